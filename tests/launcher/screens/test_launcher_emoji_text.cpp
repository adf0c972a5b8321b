// Emoji text over the test renderer (emoji_double): the display form's
// sprite characters, the sprite store's growth and limits, the way back to
// the stored form, and the edit callback that keeps a field in display form.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "launcher/screens/launcher_widgets.h"
#include "tests/launcher/screens/emoji_double.h"

using namespace qui;

namespace {

// Both sequences take four bytes of UTF-8, while the sprite character that stands for one takes
// three. The capacity and caret numbers below rest on that difference.
const std::string kSmile = "\xF0\x9F\x98\x80", kPad = "\xF0\x9F\x8E\xAE";

// Packs a code point into the three-byte UTF-8 form, so it is right from 0x800 to 0xFFFF only.
// 0xE000, the character of sprite 0, becomes EE 80 80.
std::string cp_utf8(uint32_t cp) {
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

// The sprite store lives in globals, so each test starts by emptying the list, the lookup, the
// byte count and the dirty flag together; clearing just some of them would leave indices or sizes
// from the test before.
struct EmojiText : ::testing::Test {
    void SetUp() override {
        g_emoji_sprites.clear();
        g_emoji_lookup.clear();
        g_emoji_sprite_bytes = 0;
        g_emoji_atlas_dirty = false;
        g_emoji_px = 18;  // an atlas has been built
        g_emoji_double = EmojiDouble{};
    }
    // SetUp leaves the pixel size at 18, so it is put back to 0 afterwards, the state before the
    // first atlas.
    void TearDown() override { SetUp(), g_emoji_px = 0; }
    // The buffer is eight bytes longer than the capacity passed on and filled with '#'. The result
    // is read up to the first NUL, so a terminator that was not written would show up as trailing
    // '#' characters.
    static std::string display(const std::string &text, size_t cap = 1024) {
        std::string out(cap + 8, '#');
        emoji_display(text.c_str(), out.data(), cap);
        return out.c_str();
    }
    static std::string restore(const std::string &text) {
        char out[kEmojiRestoreCap];
        emoji_restore(text.c_str(), out);
        return out;
    }
};

TEST_F(EmojiText, BeforeTheFirstAtlasNothingChanges) {
    g_emoji_px = 0;
    EXPECT_EQ(display("hi " + kSmile + "!"), "hi " + kSmile + "!");
    EXPECT_TRUE(g_emoji_sprites.empty());
    EXPECT_EQ(g_emoji_double.renders, 0);
}

TEST_F(EmojiText, ASequenceShownTwiceMakesOneSprite) {
    const std::string shown = display(kSmile + "a" + kSmile);
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_EQ(g_emoji_double.renders, 1);
    EXPECT_EQ(g_emoji_double.last_px, 18);
    EXPECT_TRUE(g_emoji_atlas_dirty);
    EXPECT_EQ(g_emoji_sprite_bytes, 18u * 18u * 4u);
    const std::string glyph = cp_utf8(0xE000);
    EXPECT_EQ(shown, glyph + "a" + glyph);
    EXPECT_EQ(display(kPad + kSmile), cp_utf8(0xE001) + glyph);
}

TEST_F(EmojiText, AFailingSequenceIsRecordedOnceAndShownAsItself) {
    g_emoji_double.fail_key = kPad;
    EXPECT_EQ(display("x" + kPad), "x" + kPad);
    // The failed pad keeps index 0 in the store, so the smile is sprite 1 and shows as 0xE001, not
    // 0xE000.
    EXPECT_EQ(display(kPad + kSmile), kPad + cp_utf8(0xE001));
    EXPECT_EQ(g_emoji_double.renders, 2);  // the pad once, the smile once
    ASSERT_EQ(g_emoji_sprites.size(), 2u);
    EXPECT_FALSE(g_emoji_sprites[0].rendered);
    EXPECT_TRUE(g_emoji_sprites[0].pixels.empty());
}

TEST_F(EmojiText, CapacityCutsAtWholeCharacters) {
    // The capacity includes the terminator: three bytes of sprite character plus the NUL fill 4
    // exactly, and with 3 nothing fits. In the same way "ab" plus three bytes plus the NUL fills
    // 6, which leaves no room for "cd".
    EXPECT_EQ(display(kSmile, 4), cp_utf8(0xE000));
    EXPECT_EQ(display(kSmile, 3), "");
    EXPECT_EQ(display("ab" + kSmile + "cd", 6), "ab" + cp_utf8(0xE000));
    EXPECT_EQ(display("a\xC3\xA9", 3), "a");  // no half of the é
    EXPECT_EQ(display("", 8), "");
    g_emoji_double.fail_key = kPad;
    EXPECT_EQ(display("a" + kPad + "b", 5), "a");  // the unrendered sequence does not fit whole
    char one[1] = {'#'};
    emoji_display("abc", one, 1);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(EmojiText, RestoreLeavesCharactersWithoutASpriteAlone) {
    display(kSmile);
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_EQ(restore(cp_utf8(0xE000) + "|" + cp_utf8(0xE001) + cp_utf8(0xE3FF)),
              kSmile + "|" + cp_utf8(0xE001) + cp_utf8(0xE3FF));
    // 0xDFFF lies one below the first sprite character, so this holds the lower edge of the range.
    EXPECT_EQ(restore(cp_utf8(0xDFFF)), cp_utf8(0xDFFF));
    // A text of 1023 bytes whose last sprite character would grow past it.
    const std::string long_text = std::string(1020, 'a') + cp_utf8(0xE000);
    // Restoring turns three bytes into four, and 1020 + 4 = 1024 leaves no room for the
    // terminator. The emoji is dropped whole and the text before it stays.
    EXPECT_EQ(restore(long_text), std::string(1020, 'a'));
}

TEST_F(EmojiText, DisplayThenRestoreGivesTheTextBack) {
    const std::vector<std::string> pieces = {
        "a", "Z", " ", "\xC3\xA9", "\xE6\x97\xA5", "\xE2\x80\xA6", kSmile, kPad,
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                                              // thumbs up, skin tone
        "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",                                              // a flag
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",      // a joined family
        "\xE2\x9D\xA4\xEF\xB8\x8F", "1\xEF\xB8\x8F\xE2\x83\xA3", "\xF0\x9D\x84\x9E"};  // heart, keycap, clef
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(65);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const size_t target = rng() % 1024;
        while (true) {
            const std::string &p = pieces[rng() % pieces.size()];
            if (text.size() + p.size() > target) break;
            text += p;
        }
        ASSERT_LE(text.size(), 1023u);
        const std::string shown = display(text);
        ASSERT_EQ(restore(shown), text) << "round " << round;
    }
    EXPECT_GT(g_emoji_sprites.size(), 4u);
}

// Builds the data ImGui hands over after an edit, with an empty selection at the caret. The buffer
// is used in place, so the callback's changes land in the caller's array.
ImGuiInputTextCallbackData edit_event(char *buf, int size, int cursor) {
    ImGuiInputTextCallbackData d;
    d.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    d.Buf = buf;
    d.BufSize = size;
    d.BufTextLen = static_cast<int>(std::strlen(buf));
    d.CursorPos = d.SelectionStart = d.SelectionEnd = cursor;
    return d;
}

TEST_F(EmojiText, InputCallbackShowsTypedEmojiAndKeepsTheCaret) {
    char plain[64] = "hello";
    ImGuiInputTextCallbackData d = edit_event(plain, sizeof plain, 5);
    EXPECT_EQ(emoji_input_callback(&d), 0);
    EXPECT_FALSE(d.BufDirty);
    EXPECT_STREQ(plain, "hello");

    char typed[64];
    std::snprintf(typed, sizeof typed, "ab%sc", kSmile.c_str());
    d = edit_event(typed, sizeof typed, 6);  // the caret after the emoji
    EXPECT_EQ(emoji_input_callback(&d), 0);
    EXPECT_TRUE(d.BufDirty);
    EXPECT_EQ(std::string(typed), "ab" + cp_utf8(0xE000) + "c");
    // The caret was at 2 + 4 = 6 and moves to 2 + 3 = 5, because the emoji before it shrank by one
    // byte.
    EXPECT_EQ(d.CursorPos, 5);
    EXPECT_EQ(d.SelectionStart, 5);
    EXPECT_EQ(d.SelectionEnd, 5);

    // Other events are not touched.
    std::snprintf(typed, sizeof typed, "%s", kPad.c_str());
    d = edit_event(typed, sizeof typed, 4);
    d.EventFlag = ImGuiInputTextFlags_CallbackAlways;
    emoji_input_callback(&d);
    EXPECT_EQ(std::string(typed), kPad);
}

TEST_F(EmojiText, SpriteCapAndByteBudgetStopNewSprites) {
    // Fills the store through the add function alone, which hands out indices in order and renders
    // nothing; that is why the render count is still 0 below.
    for (int i = 0; i < kEmojiSpriteCap; ++i) ASSERT_EQ(emoji_sprite_add("k" + std::to_string(i)), i);
    EXPECT_EQ(display(kSmile), kSmile);
    EXPECT_EQ(g_emoji_double.renders, 0);
    EXPECT_EQ(g_emoji_sprites.size(), static_cast<size_t>(kEmojiSpriteCap));

    // Empties the full store so that the byte budget alone decides the next part.
    SetUp();
    g_emoji_sprite_bytes = kEmojiByteBudget + 1;
    EXPECT_EQ(display(kSmile), kSmile);
    EXPECT_TRUE(g_emoji_sprites.empty());
    g_emoji_sprite_bytes = kEmojiByteBudget;  // at the budget a sprite is still made
    EXPECT_EQ(display(kSmile), cp_utf8(0xE000));
}

}  // namespace
