// The BIOS evaluation through the game's verify callback or check function,
// and the PLAY gate's media, patch, verification, BIOS and job conditions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_text.h"
#include "net/services/qnet_sha256.h"
#include "tests/launcher/core/launcher_media_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The BIOS callbacks' double: answers per path ("" is the probe).
struct BiosAnswer {
    // The callback's return value, kept apart from the result it writes: {0, {}} in a case is a
    // callback that fails, while {} is one that runs and reports verdict 0 without text.
    int ran = 1;
    QarnLauncherCBiosResult r{};
};
// Set these before init(): PlayGate asks the gate straight after it, with no refresh in between.
BiosAnswer g_probe, g_path;
std::vector<std::string> g_bios_calls;

// The zero checks come before the copy, which overwrites what they look at. They hold for each
// call, so a probe's verdict or text carried over into the result for the path fails here.
void fill(QarnLauncherCBiosResult *out, const char *path) {
    const BiosAnswer &a = path[0] ? g_path : g_probe;
    EXPECT_EQ(out->verdict, 0);
    EXPECT_EQ(out->text[0], 0);
    *out = a.r;
}
// Logs the BIOS path and the media path with a bar between them, so an empty BIOS path gives
// "verify |" plus the ROM path, which is how the tests recognize a probe.
int verify(void *user, const char *bios, const char *media, QarnLauncherCBiosResult *out) {
    EXPECT_STREQ(static_cast<const char *>(user), "verify user");
    g_bios_calls.push_back(std::string("verify ") + bios + "|" + media);
    fill(out, bios);
    return (bios[0] ? g_path : g_probe).ran;
}
// The simpler callback form: it gets neither a user pointer nor the media path, so its log entry
// holds the BIOS path alone.
int check(const char *bios, QarnLauncherCBiosResult *out) {
    g_bios_calls.push_back(std::string("check ") + bios);
    fill(out, bios);
    return (bios[0] ? g_path : g_probe).ran;
}

QarnLauncherCBiosResult result(int verdict, int warning, const char *text, int needs_prepare, int not_needed) {
    QarnLauncherCBiosResult r{};
    r.verdict = verdict;
    r.warning = warning;
    safe_copy(r.text, sizeof r.text, text);
    r.needs_prepare = needs_prepare;
    r.not_needed = not_needed;
    return r;
}

TEST_F(MediaFixture, BiosEvaluation) {
    // The case using this file has no callback, so nothing here judges its bytes. Its counterpart
    // is the path that does not exist.
    const std::string bios_file = file("disksys.rom", Bytes(8192, 1));
    struct Case {
        const char *what;
        int callbacks;  // 0 none, 1 verify, 2 check only
        const char *bios_path;
        BiosAnswer probe, path;
        int ready, builtin, warning, needs_prepare, not_needed;
        const char *status;
    };
    // The probe decides whether the built-in BIOS is offered; a chosen path then decides
    // readiness, warning and text. In "path verdict 1" the probe's verdict 0 gives builtin 0,
    // while the path's answer gives ready 1, warning 1 and "Good dump.". Verdict 0 with not_needed
    // 1 still counts as ready, and a callback that fails gives ready 0 but leaves builtin at 1.
    const Case cases[] = {
        {"no functions, no path", 0, "", {}, {}, 1, 1, 0, 0, 0, "Using OpenBIOS."},
        {"no functions, existing file", 0, bios_file.c_str(), {}, {}, 1, 1, 0, 0, 0, ""},
        {"no functions, missing file", 0, "/nowhere/bios.rom", {}, {}, 0, 1, 0, 0, 0, "BIOS file not found."},
        {"verify probe usable, no name", 1, "", {1, result(1, 0, "", 0, 0)}, {}, 1, 1, 0, 0, 0, ""},
        {"probe text wins", 1, "", {1, result(0, 1, "Cartridge: no BIOS needed", 0, 1)}, {}, 1, 1, 1, 0, 1,
         "Cartridge: no BIOS needed"},
        {"probe refuses", 1, "", {0, {}}, {}, 0, 1, 0, 0, 0, "BIOS verification failed."},
        {"probe verdict 0: no built-in", 1, "", {1, result(0, 0, "Pick the BIOS.", 0, 0)}, {}, 0, 0, 0, 0, 0,
         "Pick the BIOS."},
        {"path verdict 1", 1, "/b/fds.rom", {1, result(0, 0, "", 0, 0)}, {1, result(1, 1, "Good dump.", 0, 0)}, 1, 0,
         1, 0, 0, "Good dump."},
        {"path needs prepare", 2, "/b/fds.rom", {1, result(1, 0, "", 0, 0)}, {1, result(0, 0, "", 1, 0)}, 0, 1, 0, 1,
         0, ""},
        {"path check fails", 2, "/b/fds.rom", {1, result(1, 0, "", 0, 0)}, {0, {}}, 0, 1, 0, 0, 0,
         "BIOS verification failed."},
    };
    for (const Case &c : cases) {
        // The description is shared by all rows, so each pass sets both callbacks, one of them to
        // null, or the previous row's function would stay in use.
        game.bios_used = 1;
        game.bios_name = "FDS BIOS";
        game.bios_verify = c.callbacks == 1 ? verify : nullptr;
        game.bios_verify_user = const_cast<char *>("verify user");
        game.bios_check = c.callbacks == 2 ? check : nullptr;
        g_probe = c.probe;
        g_path = c.path;
        // The string from file() ends with this statement; later checks read the path from
        // m.rom_path.
        LauncherModel &m = init(file("cart.nes", Bytes(1024, 2)).c_str());
        safe_copy(m.settings.bios_path, c.bios_path);
        // Drops whatever was logged during init(), so entry 0 below is the probe made by this
        // refresh.
        g_bios_calls.clear();
        launcher_model_refresh_bios_status(&m);
        EXPECT_EQ(m.bios_ready, c.ready) << c.what;
        EXPECT_EQ(m.bios_builtin_offered, c.builtin) << c.what;
        EXPECT_EQ(m.bios_warning, c.warning) << c.what;
        EXPECT_EQ(m.bios_needs_prepare, c.needs_prepare) << c.what;
        EXPECT_EQ(m.bios_not_needed, c.not_needed) << c.what;
        EXPECT_STREQ(m.bios_status_text, c.status) << c.what;
        // The probe comes first and already carries the ROM path. With a BIOS path set there is
        // exactly one more call, so "/b/fds.rom" gives two entries and "" gives one.
        if (c.callbacks == 1) {
            ASSERT_FALSE(g_bios_calls.empty()) << c.what;
            EXPECT_EQ(g_bios_calls[0], "verify |" + std::string(m.rom_path)) << c.what;
            EXPECT_EQ(g_bios_calls.size(), c.bios_path[0] ? 2u : 1u) << c.what;
        }
    }
    // bios_check is still set from the last row, yet a game that uses no BIOS is ready and has no
    // text.
    game.bios_used = 0;
    LauncherModel &m = init();
    EXPECT_EQ(m.bios_ready, 1);
    EXPECT_STREQ(m.bios_status_text, "");
}

TEST_F(MediaFixture, ChoosingARomRefreshesTheBios) {
    game.bios_used = 1;
    game.bios_verify = verify;
    game.bios_verify_user = const_cast<char *>("verify user");
    g_probe = {1, result(1, 0, "", 0, 1)};
    LauncherModel &m = init();
    g_bios_calls.clear();
    const std::string rom = file("x.nes", Bytes(1024, 2));
    launcher_model_set_rom(&m, rom.c_str());
    // Comparing the whole list also catches a second evaluation. No BIOS path is set, so the one
    // entry is the probe, and it must name the new ROM.
    EXPECT_EQ(g_bios_calls, (std::vector<std::string>{"verify |" + rom}));
}

// The gate, in its order, for one verified image (SHA-256 expected) and the
// cases that refuse it.
TEST_F(MediaFixture, PlayGate) {
    const Bytes image(16384, 0x5A);
    const std::string good = file("good.nes", image);
    // Same size as the good image and different only in its fill byte, so the digest alone tells
    // them apart.
    const std::string bad = file("bad.nes", Bytes(16384, 0x5B));
    const std::string empty = file("empty.nes", {});
    uint8_t digest[1][32];
    qnet_sha256_compute(image.data(), image.size(), digest[0]);
    struct Case {
        const char *what;
        const char *rom;
        bool digests = true;
        bool patch_on_without_file = false;
        int bios = 0;  // 0 unused, 1 verdict 1 (cartridge: not needed 1), 2 verdict 0
        bool job = false;
        bool can;
    };
    // The first six rows each change one field of the "verified" row, so a refusal can be traced
    // to that field. The last two rows drop the digests: the image refused as unverified now
    // passes, while the empty one is still refused.
    const Case cases[] = {
        {"nothing chosen", nullptr, true, false, 0, false, false},
        {"empty file", empty.c_str(), true, false, 0, false, false},
        {"patching on without a patch file", good.c_str(), true, true, 0, false, false},
        {"unverified", bad.c_str(), true, false, 0, false, false},
        {"BIOS verdict 0", good.c_str(), true, false, 2, false, false},
        {"job running", good.c_str(), true, false, 0, true, false},
        {"verified, bridge-shaped BIOS callback", good.c_str(), true, false, 1, false, true},
        {"verified", good.c_str(), true, false, 0, false, true},
        {"no digests: any non-empty image", bad.c_str(), false, false, 0, false, true},
        {"no digests: an empty image still not", empty.c_str(), false, false, 0, false, false},
    };
    for (const Case &c : cases) {
        game.sha256_list = c.digests ? digest : nullptr;
        game.sha256_count = c.digests ? 1 : 0;
        // On for all rows: since "verified" may launch, offering a patch does not block PLAY by
        // itself, only enabling it without a file does.
        game.rom_patch_offered = 1;
        game.bios_used = c.bios != 0;
        game.bios_verify = c.bios ? verify : nullptr;
        game.bios_verify_user = const_cast<char *>("verify user");
        g_probe = {1, c.bios == 1 ? result(1, 0, "", 0, 1) : result(0, 0, "", 0, 0)};
        LauncherModel &m = init(c.rom);
        if (!c.rom) {
            EXPECT_FALSE(m.media_chosen) << c.what;
        }
        // The patch switch and the job flag belong to the model, not the description, so they are
        // set after init() and just before the gate is asked.
        if (c.patch_on_without_file) m.settings.rom_patch_enabled = 1;
        m.setup_job_running = c.job;
        EXPECT_EQ(launcher_model_can_launch(&m), c.can) << c.what;
    }
    EXPECT_FALSE(launcher_model_can_launch(nullptr));
}

}  // namespace
