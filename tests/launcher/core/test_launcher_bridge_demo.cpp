// The bridge in a build translated from the demo cartridge: the description
// carries that image's SHA-256 (after its 16-byte header), computed here by
// the system's sha256sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/cyc_settings.h"
#include "launcher/cyc_launcher.h"
#include "tests/launcher/core/bridge_doubles.h"

namespace {

std::string sha256sum_after_header(const char *path) {
    const std::string command = std::string("tail -c +17 '") + path + "' | sha256sum";
    std::FILE *p = popen(command.c_str(), "r");
    if (!p) return "";
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return got ? std::string(line, 64) : "";
}

TEST(BridgeDemoBuild, DescriptionCarriesTheTranslatedImagesDigest) {
    const std::string want = sha256sum_after_header(VORLEN_DEMO_ROM);
    ASSERT_EQ(want.size(), 64u);
    cyc_settings settings;
    cyc_settings_default(&settings);
    char rom[1024] = VORLEN_DEMO_ROM;
    const cyc_launch_record launch = {nullptr, {0, 0}, 0};
    ASSERT_EQ(cyc_ui_launcher(&settings, "config.ini", nullptr, rom, sizeof rom, false, &launch, nullptr),
              CYC_LAUNCHER_PLAY);
    ASSERT_EQ(g_entry.game.sha256_count, 1u);
    std::string got;
    char hex[3];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", g_entry.game.sha256_list[0][i]);
        got += hex;
    }
    EXPECT_EQ(got, want);
}

}  // namespace
