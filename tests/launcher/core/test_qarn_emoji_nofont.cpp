// Colour emoji without a font: run with fontconfig pointed at an empty
// configuration (FONTCONFIG_FILE), the backend is "none" while flags from the
// sheet still render.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher/core/qarn_emoji.h"

namespace {

TEST(EmojiNoFont, BackendNoneAndFlagsStillRender) {
    const char *config = std::getenv("FONTCONFIG_FILE");
    ASSERT_TRUE(config && std::string(config).find("fonts-empty.conf") != std::string::npos)
        << "run with FONTCONFIG_FILE naming the empty configuration";
    EXPECT_STREQ(qarn_emoji_backend_name(), "none");
    EXPECT_STREQ(qarn_emoji_freetype_name(), "none");
    EXPECT_EQ(qarn_emoji_backend_available(), 0);
    QarnEmojiImage img{};
    EXPECT_EQ(qarn_emoji_render("\xF0\x9F\x98\x80", 4, 32, &img), 0);
    EXPECT_EQ(img.pixels, nullptr);
    ASSERT_EQ(qarn_emoji_flags_load(QARN_EMOJI_FLAG_SHEET), 1);
    ASSERT_EQ(qarn_emoji_render("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 8, 16, &img), 1);  // JP from the sheet
    EXPECT_EQ(img.width, 24);
    EXPECT_EQ(img.height, 16);
    qarn_emoji_free(&img);
    // A flag the sheet lacks has no source left.
    EXPECT_EQ(qarn_emoji_render("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 8, 16, &img), 0);
}

}  // namespace
