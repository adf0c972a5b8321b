// The game's launcher bridge in process, over recording doubles of the
// launcher entry and the lobby descriptor: the settings both ways with the
// runtime's clamps and the button order, the game description, the results
// and the ROM path, the lobby return and the pending match, the BIOS check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_native_tables.h"
#include "cyc/cyc_session.h"
#include "host/cyc_settings.h"
#include "launcher/core/cyc_ui_launcher_internal.h"
#include "launcher/cyc_launcher.h"
#include "nes/cyc_disk.h"
#include "tests/launcher/core/bridge_doubles.h"
#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

constexpr const char *kDemo = "/games/demo.nes";

class Bridge : public ::testing::Test {
 protected:
    cyc_settings settings{};
    char rom[1024] = {};
    const char *cli_bios = nullptr;  // the launch record's --fds-bios

    void SetUp() override {
        g_entry = EntryScript{};
        g_lobby = LobbyScript{};
        nes_netplay_set_pending_config(nullptr);
        cyc_settings_default(&settings);
        std::snprintf(rom, sizeof rom, "%s", kDemo);
    }
    int run(bool fds = false, const cyc_host_extras_table *extras = nullptr, size_t rom_size = 1024,
            const QarnLauncherCModProvider *mods = nullptr, const char *settings_path = "/opt/game/config.ini") {
        const cyc_launch_record launch = {cli_bios, {0, 0}, 0};
        return cyc_ui_launcher(&settings, settings_path, extras, rom, rom_size, fds, &launch, mods);
    }
    std::vector<std::string> hotkey_labels() const {
        std::vector<std::string> v;
        for (int i = 0; i < g_entry.game.hotkey_count; ++i) v.push_back(g_entry.game.hotkey_labels[i]);
        return v;
    }
};

// Every field of the runtime record reaches its launcher field.
TEST_F(Bridge, RuntimeSettingsReachTheLauncher) {
    settings.window_scale = 5;
    settings.fullscreen = 1;
    settings.integer_scale = 0;
    settings.linear_filter = 1;
    settings.sharp_filter = 0;
    std::snprintf(settings.shader, sizeof settings.shader, "shaders/crt.glsl");
    settings.vsync = 0;
    settings.audio_enabled = 0;
    settings.volume = 55;
    settings.skip_launcher = 1;
    settings.rewind_enabled = 0;
    settings.rewind_depth = 150;
    settings.rewind_interval = 8;
    std::snprintf(settings.player_name, sizeof settings.player_name, "Ana");
    settings.hd_pack_enabled = 1;
    std::snprintf(settings.hd_pack_dir, sizeof settings.hd_pack_dir, "hd/pack");
    settings.zapper_mouse = 0;
    settings.zapper_crosshair = 1;
    std::snprintf(settings.fds_bios, sizeof settings.fds_bios, "bios/disksys.rom");
    settings.bindings.source[0] = 2;
    settings.bindings.source[1] = 1;
    settings.bindings.deadzone[0] = 10;
    settings.bindings.deadzone[1] = 45;
    std::snprintf(settings.bindings.device[0], 40, "guid-one");
    std::snprintf(settings.bindings.device[1], 40, "guid-two");
    g_entry.result = 1;
    ASSERT_EQ(run(), CYC_LAUNCHER_CLOSED);
    const QarnLauncherCSettings &l = g_entry.settings;
    const struct {
        const char *field;
        int got, want;
    } ints[] = {
        {"window scale", l.window_scale, 5},  {"fullscreen", l.Fullscreen, 1},
        {"integer scale", l.integer_scale, 0}, {"linear", l.LinearFiltering, 1},
        {"sharp", l.sharp_fractional, 0},      {"vsync off", l.VSync, 2},
        {"audio", l.EnableAudio, 0},           {"volume", l.Volume, 55},
        {"skip", l.skip_launcher, 1},          {"rewind", l.rewind_enabled, 0},
        {"depth", l.rewind_depth, 150},        {"interval", l.rewind_interval, 8},
        {"hd pack", l.hdpack_enabled, 1},      {"zapper mouse 0", l.zapper_mouse, -1},
        {"crosshair 1", l.zapper_crosshair, 1}, {"source 1", l.source[0], 2},
        {"source 2", l.source[1], 1},          {"deadzone 1", l.deadzone[0], 10},
        {"deadzone 2", l.deadzone[1], 45},
    };
    for (const auto &c : ints) EXPECT_EQ(c.got, c.want) << c.field;
    EXPECT_STREQ(l.Shader, "shaders/crt.glsl");
    EXPECT_STREQ(l.player_name, "Ana");
    EXPECT_STREQ(l.hdpack_dir, "hd/pack");
    EXPECT_STREQ(l.bios_path, "bios/disksys.rom");
    EXPECT_STREQ(l.pad_guid[0], "guid-one");
    EXPECT_STREQ(l.pad_guid[1], "guid-two");
    // Any VSync but 0 is On.
    settings.vsync = 1;
    run();
    EXPECT_EQ(g_entry.settings.VSync, 1);
}

// What the launcher hands back is clamped to what the runtime takes.
TEST_F(Bridge, LauncherSettingsComeBackClamped) {
    using Edit = void (*)(QarnLauncherCSettings *);
    using Check = int (*)(const cyc_settings &);
    const struct {
        const char *what;
        Edit edit;
        Check got;
        int want;
    } cases[] = {
        {"scale 9", [](QarnLauncherCSettings *l) { l->window_scale = 9; },
         [](const cyc_settings &s) { return s.window_scale; }, 8},
        {"scale 0", [](QarnLauncherCSettings *l) { l->window_scale = 0; },
         [](const cyc_settings &s) { return s.window_scale; }, 1},
        {"fullscreen 3", [](QarnLauncherCSettings *l) { l->Fullscreen = 3; },
         [](const cyc_settings &s) { return s.fullscreen; }, 2},
        {"volume 130", [](QarnLauncherCSettings *l) { l->Volume = 130; },
         [](const cyc_settings &s) { return s.volume; }, 100},
        {"volume -5", [](QarnLauncherCSettings *l) { l->Volume = -5; },
         [](const cyc_settings &s) { return s.volume; }, 0},
        {"depth 2", [](QarnLauncherCSettings *l) { l->rewind_depth = 2; },
         [](const cyc_settings &s) { return s.rewind_depth; }, 4},
        {"depth 300", [](QarnLauncherCSettings *l) { l->rewind_depth = 300; },
         [](const cyc_settings &s) { return s.rewind_depth; }, 240},
        {"interval 0", [](QarnLauncherCSettings *l) { l->rewind_interval = 0; },
         [](const cyc_settings &s) { return s.rewind_interval; }, 1},
        {"interval 61", [](QarnLauncherCSettings *l) { l->rewind_interval = 61; },
         [](const cyc_settings &s) { return s.rewind_interval; }, 60},
        {"vsync 1", [](QarnLauncherCSettings *l) { l->VSync = 1; }, [](const cyc_settings &s) { return s.vsync; }, 1},
        {"vsync 2", [](QarnLauncherCSettings *l) { l->VSync = 2; }, [](const cyc_settings &s) { return s.vsync; }, 0},
        {"vsync 3 adaptive", [](QarnLauncherCSettings *l) { l->VSync = 3; },
         [](const cyc_settings &s) { return s.vsync; }, 1},
        {"vsync 4 vrr", [](QarnLauncherCSettings *l) { l->VSync = 4; },
         [](const cyc_settings &s) { return s.vsync; }, 0},
        {"both filters: sharp", [](QarnLauncherCSettings *l) { l->LinearFiltering = 1; l->sharp_fractional = 1; },
         [](const cyc_settings &s) { return s.sharp_filter; }, 1},
        {"both filters: no linear", [](QarnLauncherCSettings *l) { l->LinearFiltering = 1; l->sharp_fractional = 1; },
         [](const cyc_settings &s) { return s.linear_filter; }, 0},
        {"linear alone", [](QarnLauncherCSettings *l) { l->LinearFiltering = 5; l->sharp_fractional = 0; },
         [](const cyc_settings &s) { return s.linear_filter; }, 1},
        {"integer 7", [](QarnLauncherCSettings *l) { l->integer_scale = 7; },
         [](const cyc_settings &s) { return s.integer_scale; }, 1},
        {"zapper -1", [](QarnLauncherCSettings *l) { l->zapper_mouse = -1; },
         [](const cyc_settings &s) { return s.zapper_mouse; }, 0},
        {"zapper 0", [](QarnLauncherCSettings *l) { l->zapper_mouse = 0; },
         [](const cyc_settings &s) { return s.zapper_mouse; }, 1},
        {"zapper 1", [](QarnLauncherCSettings *l) { l->zapper_mouse = 1; },
         [](const cyc_settings &s) { return s.zapper_mouse; }, 1},
        {"crosshair -1", [](QarnLauncherCSettings *l) { l->zapper_crosshair = -1; },
         [](const cyc_settings &s) { return s.zapper_crosshair; }, 0},
        {"crosshair 0", [](QarnLauncherCSettings *l) { l->zapper_crosshair = 0; },
         [](const cyc_settings &s) { return s.zapper_crosshair; }, 1},
        {"audio 3", [](QarnLauncherCSettings *l) { l->EnableAudio = 3; },
         [](const cyc_settings &s) { return s.audio_enabled; }, 1},
        {"skip 2", [](QarnLauncherCSettings *l) { l->skip_launcher = 2; },
         [](const cyc_settings &s) { return s.skip_launcher; }, 1},
        {"source 4", [](QarnLauncherCSettings *l) { l->source[1] = 4; },
         [](const cyc_settings &s) { return s.bindings.source[1]; }, 2},
        {"deadzone 120", [](QarnLauncherCSettings *l) { l->deadzone[0] = 120; },
         [](const cyc_settings &s) { return s.bindings.deadzone[0]; }, 100},
        {"deadzone -3", [](QarnLauncherCSettings *l) { l->deadzone[1] = -3; },
         [](const cyc_settings &s) { return s.bindings.deadzone[1]; }, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        g_entry.edit = c.edit;
        ASSERT_EQ(run(), CYC_LAUNCHER_PLAY) << c.what;
        EXPECT_EQ(c.got(settings), c.want) << c.what;
    }
    // Texts come back as the launcher left them.
    SetUp();
    g_entry.edit = [](QarnLauncherCSettings *l) {
        std::snprintf(l->Shader, sizeof l->Shader, "s.glslp");
        std::snprintf(l->player_name, sizeof l->player_name, "Bo");
        std::snprintf(l->hdpack_dir, sizeof l->hdpack_dir, "packs");
        std::snprintf(l->bios_path, sizeof l->bios_path, "b.rom");
        std::snprintf(l->pad_guid[1], sizeof l->pad_guid[1], "pad-2");
    };
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    EXPECT_STREQ(settings.shader, "s.glslp");
    EXPECT_STREQ(settings.player_name, "Bo");
    EXPECT_STREQ(settings.hd_pack_dir, "packs");
    EXPECT_STREQ(settings.fds_bios, "b.rom");
    EXPECT_STREQ(settings.bindings.device[1], "pad-2");
}

// Launcher pad slots Up, Down, Left, Right, A, B, Start, Select; the hotkeys
// are the shown shortcuts, then both players' game buttons. Every binding
// comes back unchanged.
TEST_F(Bridge, BindingsKeepTheirPlacesBothWays) {
    for (bool fds : {false, true}) {
        SetUp();
        cyc_bindings &b = settings.bindings;
        for (int p = 0; p < CYC_PLAYERS; ++p)
            for (int k = 0; k < CYC_BUTTONS; ++k) b.button[p][k] = {10 + 20 * p + k, 200 + 20 * p + k};
        for (int k = 0; k < CYC_SHORTCUTS; ++k) b.shortcut[k] = {60 + k, 300 + k};
        for (int p = 0; p < CYC_PLAYERS; ++p)
            for (int g = 0; g < CYC_GAME_BUTTONS; ++g) b.game_button[p][g] = {80 + 2 * p + g, 400 + 2 * p + g};
        const cyc_bindings before = b;
        ASSERT_EQ(run(fds), CYC_LAUNCHER_PLAY);
        const QarnLauncherCSettings &l = g_entry.settings;
        const int order[8] = {4, 5, 6, 7, 0, 1, 3, 2};
        for (int p = 0; p < CYC_PLAYERS; ++p)
            for (int slot = 0; slot < 8; ++slot) {
                EXPECT_EQ(l.key_binds[p][slot], 10 + 20 * p + order[slot]) << p << " " << slot;
                EXPECT_EQ(l.pad_binds[p][slot], 200 + 20 * p + order[slot]) << p << " " << slot;
            }
        const int n = fds ? 7 : 6;
        for (int i = 0; i < n; ++i) {
            const int shortcut = fds ? i : i + 1;
            EXPECT_EQ(l.assist_keys[i], 60 + shortcut) << i;
            EXPECT_EQ(l.assist_pads[i], 300 + shortcut) << i;
        }
        for (int g = 0; g < 4; ++g) {
            EXPECT_EQ(l.assist_keys[n + g], 80 + g) << g;
            EXPECT_EQ(l.assist_pads[n + g], 400 + g) << g;
        }
        EXPECT_EQ(std::memcmp(&b.button, &before.button, sizeof b.button), 0) << fds;
        EXPECT_EQ(std::memcmp(&b.game_button, &before.game_button, sizeof b.game_button), 0) << fds;
        const int first = fds ? 0 : 1;  // the disk shortcut is not shown for a cartridge
        for (int k = first; k < CYC_SHORTCUTS; ++k) {
            EXPECT_EQ(b.shortcut[k].key, before.shortcut[k].key) << k;
            EXPECT_EQ(b.shortcut[k].pad, before.shortcut[k].pad) << k;
        }
        // A rebinding in the launcher lands on the runtime's button.
        SetUp();
        g_entry.edit = [](QarnLauncherCSettings *s) {
            s->key_binds[1][7] = 99;   // player 2's Select
            s->assist_keys[0] = 98;    // the first shown shortcut
            s->assist_pads[9] = 97;    // player 2's Game R on a cartridge
        };
        ASSERT_EQ(run(false), CYC_LAUNCHER_PLAY);
        EXPECT_EQ(settings.bindings.button[1][2].key, 99);
        EXPECT_EQ(settings.bindings.shortcut[CYC_SHORTCUT_MENU].key, 98);
        EXPECT_EQ(settings.bindings.game_button[1][1].pad, 97);
    }
}

TEST_F(Bridge, DescribesTheNesGame) {
    cyc_settings d;
    cyc_settings_default(&d);
    for (bool fds : {false, true}) {
        SetUp();
        ASSERT_EQ(run(fds), CYC_LAUNCHER_PLAY);
        const QarnLauncherCGameConfig &g = g_entry.game;
        EXPECT_STREQ(g.console_name, fds ? "FAMICOM DISK SYSTEM" : "NINTENDO ENTERTAINMENT SYSTEM");
        EXPECT_STREQ(g.platform_id, "nes");
        EXPECT_STREQ(g.media_noun, fds ? "Disk" : "ROM");
        EXPECT_EQ(g.players, 2);
        const struct {
            const char *flag;
            int got, want;
        } flags[] = {
            {"widescreen", g.widescreen_offered, 0},     {"renderer", g.renderer_offered, 0},
            {"hd pack", g.hdpack_offered, 0},            {"sharp", g.sharp_fractional_offered, 1},
            {"rewind", g.rewind_offered, 1},             {"vsync", g.vsync_offered, 1},
            {"integer", g.integer_scale_offered, 1},     {"holds bindings", g.game_holds_bindings, 1},
            {"shaders", g.shader_presets_offered, 1},    {"netplay", g.netplay_enabled, 0},
            {"bios used", g.bios_used, 1},               {"sidecar read-only", g.rom_sidecar_read_only, fds ? 1 : 0},
        };
        for (const auto &f : flags) EXPECT_EQ(f.got, f.want) << f.flag << " fds " << fds;
        EXPECT_EQ(g.subtitle, nullptr);
        EXPECT_STREQ(g.config_path, "/opt/game/config.ini");
        EXPECT_STREQ(g.rom_cfg_path, "/opt/game/rom.cfg");
        std::vector<std::string> want = {"Menu", "Fast-forward (hold)", "Screenshot", "Fullscreen", "Save-state menu",
                                         "Rewind", "Player 1: Game L", "Player 1: Game R", "Player 2: Game L",
                                         "Player 2: Game R"};
        if (fds) want.insert(want.begin(), "Disk (show / swap side)");
        EXPECT_EQ(hotkey_labels(), want);
        const int n = fds ? 7 : 6;
        for (int i = 0; i < n; ++i) {
            const int shortcut = fds ? i : i + 1;
            EXPECT_EQ(g.default_hotkey_keys[i], d.bindings.shortcut[shortcut].key) << i;
            EXPECT_EQ(g.default_hotkey_pads[i], d.bindings.shortcut[shortcut].pad) << i;
        }
        EXPECT_EQ(g.default_hotkey_keys[n + 1], d.bindings.game_button[0][1].key);
        EXPECT_EQ(g.default_hotkey_pads[n + 2], d.bindings.game_button[1][0].pad);
        ASSERT_NE(g.defaults, nullptr);
        EXPECT_EQ(g.defaults->window_scale, 3);
        EXPECT_EQ(g.defaults->VSync, 1);
        if (fds) {
            ASSERT_EQ(g.media_pattern_count, 2);
            EXPECT_STREQ(g.media_patterns[0], "*.fds");
            EXPECT_STREQ(g.media_patterns[1], "*.qd");
            EXPECT_STREQ(g.media_picker_label, "Famicom Disk System image (.fds, .qd)");
        } else {
            EXPECT_EQ(g.media_pattern_count, 0);
        }
        EXPECT_STREQ(g.bios_name, "FDS BIOS");
        ASSERT_EQ(g.bios_pattern_count, 3);
        EXPECT_STREQ(g.bios_patterns[2], "*.*");
        EXPECT_STREQ(g.bios_picker_label, "Famicom Disk System BIOS");
        ASSERT_NE(g.bios_verify, nullptr);
        const auto *lookup = static_cast<const cyc_fds_bios_lookup *>(g.bios_verify_user);
        ASSERT_NE(lookup, nullptr);
        EXPECT_EQ(lookup->bios_path, nullptr);
        EXPECT_STREQ(lookup->test_path, "");
        EXPECT_EQ(lookup->disk_mode, fds ? 1 : 0);
        EXPECT_EQ(g_entry.title, "demo - Launcher");
        EXPECT_EQ(g_entry.preserve_sdl, 1);
        EXPECT_EQ(g_entry.input_rom, kDemo);
        EXPECT_EQ(g_entry.out_size, 1024u);
        EXPECT_FALSE(g_entry.assets.empty());
        EXPECT_EQ(g_lobby.init_calls, 1);
        EXPECT_EQ(g_lobby.init_title, "demo");
        EXPECT_EQ(g_lobby.init_rom, kDemo);
    }
}

// The command line's BIOS in the launch record is the one the BIOS check
// names for a disk image.
TEST_F(Bridge, TheCommandLineBiosReachesTheBiosCheck) {
    cli_bios = "/bios/cli.rom";
    ASSERT_EQ(run(true), CYC_LAUNCHER_PLAY);
    const QarnLauncherCGameConfig &g = g_entry.game;
    ASSERT_NE(g.bios_verify, nullptr);
    const auto *lookup = static_cast<const cyc_fds_bios_lookup *>(g.bios_verify_user);
    ASSERT_NE(lookup, nullptr);
    EXPECT_STREQ(lookup->bios_path, "/bios/cli.rom");
    QarnLauncherCBiosResult r{};
    EXPECT_EQ(g.bios_verify(g.bios_verify_user, "", "x.fds", &r), 1);
    EXPECT_STREQ(r.text, " (--fds-bios, this run)");
}

// The battery size the description gives for an image is the size the
// runtime's start-up accepts for it; 0 (any) where there is nothing to check.
TEST_F(Bridge, BatterySaveSizeOfTheChosenImage) {
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    const QarnLauncherCGameConfig &g = g_entry.game;
    ASSERT_NE(g.native_save_size_fn, nullptr);
    ScratchDir dir("bridge-save-size");
    const struct {
        const char *name;
        std::vector<u8> bytes;  // empty: no file
        uint64_t size;
    } images[] = {
        {"mmc1.nes", ines::Builder::ines(1, 16, 0).battery().prg_ram_units(1).bytes(), 8192},
        {"namco.nes", ines::Builder::ines(19, 2, 1).battery().bytes(), 8320},
        {"plain.nes", ines::Builder::ines(1, 16, 0).prg_ram_units(1).bytes(), 0},
        {"text.nes", {'n', 'o', 't', ' ', 'a', ' ', 'r', 'o', 'm'}, 0},
        {"missing.nes", {}, 0},
    };
    for (const auto &image : images) {
        const std::string path = dir / image.name;
        if (!image.bytes.empty()) spit_bytes(path, image.bytes);
        EXPECT_EQ(g.native_save_size_fn(g.native_save_user, path.c_str()), image.size) << image.name;
    }
    EXPECT_EQ(g.native_save_size_fn(g.native_save_user, ""), 0u);
    EXPECT_EQ(g.native_save_size_fn(g.native_save_user, nullptr), 0u);
}

// The game's controller profile names its buttons and sets their defaults.
TEST_F(Bridge, ProfileLabelsAndDefaults) {
    cyc_input_profile profile{};
    profile.id = "test-profile";
    profile.label_l = "Weapon Left";
    profile.key_r = "K";
    cyc_host_extras_table extras{};
    extras.input_profile = &profile;
    ASSERT_EQ(run(false, &extras), CYC_LAUNCHER_PLAY);
    const std::vector<std::string> labels = hotkey_labels();
    ASSERT_EQ(labels.size(), 10u);
    EXPECT_EQ(labels[6], "Player 1: Weapon Left");
    EXPECT_EQ(labels[7], "Player 1: Game R");
    EXPECT_EQ(labels[8], "Player 2: Weapon Left");
    int32_t k = 0;
    ASSERT_TRUE(cyc_key_parse("K", &k));
    EXPECT_EQ(g_entry.game.default_hotkey_keys[7], k);
    EXPECT_EQ(g_entry.game.defaults->assist_keys[7], k);
}

TEST_F(Bridge, NetplayTableAndModProvider) {
    const auto *table = reinterpret_cast<const QarnLauncherCNetplayCallbacks *>(&g_lobby);
    g_lobby.table = table;
    QarnLauncherCModProvider mods{};
    ASSERT_EQ(run(false, nullptr, 1024, &mods), CYC_LAUNCHER_PLAY);
    EXPECT_EQ(g_entry.game.netplay, table);
    EXPECT_EQ(g_entry.game.netplay_enabled, 1);
    // The provider comes as the diagnostics' logging copy.
    ASSERT_NE(g_entry.game.mod_provider, nullptr);
    EXPECT_NE(g_entry.game.mod_provider, &mods);
    SetUp();
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    EXPECT_EQ(g_entry.game.mod_provider, nullptr);
}

TEST(BridgeTitle, Fallbacks) {
    const std::string long_name(300, 'x');
    const std::string long_path = "/roms/" + long_name + ".nes";
    const struct {
        const char *display, *program, *rom, *want;
    } cases[] = {
        {"Vorlen 2", "vorlen2", "/a/b.nes", "Vorlen 2"},
        {nullptr, "vorlen2", "/a/b.nes", "vorlen2"},
        {"", "", "/games/name.v1.1.nes", "name.v1.1"},
        {nullptr, nullptr, "C:\\games\\name.v1.1.nes", "name.v1.1"},
        {nullptr, nullptr, "games\\sub/name.v1.1.nes", "name.v1.1"},
        {nullptr, nullptr, "plain", "plain"},
        {nullptr, nullptr, nullptr, "NES"},
        {nullptr, nullptr, "", "NES"},
        {nullptr, nullptr, "/games/.nes", "NES"},
        {nullptr, nullptr, long_path.c_str(), nullptr},
    };
    for (const auto &c : cases) {
        char out[256];
        cyc_ui_launcher_title(c.display, c.program, c.rom, out, sizeof out);
        if (c.want) EXPECT_STREQ(out, c.want) << (c.rom ? c.rom : "(null)");
        else EXPECT_EQ(std::string(out), long_name.substr(0, 255));
    }
}

TEST(BridgeRomCfg, BesideTheSettings) {
    const struct {
        const char *settings, *want;
    } cases[] = {
        {"/opt/game/config.ini", "/opt/game/rom.cfg"},
        {"C:\\Games\\V2\\config.ini", "C:\\Games\\V2\\rom.cfg"},
        {"a/b\\config.ini", "a/b\\rom.cfg"},
        {"config.ini", "rom.cfg"},
        {nullptr, "rom.cfg"},
        {"/config.ini", "/rom.cfg"},
    };
    for (const auto &c : cases) {
        char out[1100];
        cyc_ui_launcher_rom_cfg_path(c.settings, out, sizeof out);
        EXPECT_STREQ(out, c.want) << (c.settings ? c.settings : "(null)");
    }
}

TEST_F(Bridge, ExpectedDigestFromTheGameData) {
    const std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
    std::string lower = upper;
    for (char &ch : lower) ch = char(std::tolower(ch));
    const std::string short63 = upper.substr(0, 63);
    std::string bad = upper;
    bad[40] = 'g';
    const std::string long65 = upper + "0";
    const struct {
        const char *text;
        uint64_t count;
    } cases[] = {
        {upper.c_str(), 1}, {lower.c_str(), 1}, {short63.c_str(), 0}, {bad.c_str(), 0},
        {long65.c_str(), 0}, {"", 0}, {nullptr, 0},
    };
    const char *const untranslated = cyc_native_image_sha256;
    EXPECT_EQ(untranslated, nullptr) << "the untranslated build carries no digest";
    for (const auto &c : cases) {
        SetUp();
        cyc_native_image_sha256 = c.text;
        ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
        EXPECT_EQ(g_entry.game.sha256_count, c.count) << (c.text ? c.text : "(null)");
        if (c.count) {
            ASSERT_NE(g_entry.game.sha256_list, nullptr);
            EXPECT_EQ(g_entry.game.sha256_list[0][0], 0x00);
            EXPECT_EQ(g_entry.game.sha256_list[0][10], 0xAA);
            EXPECT_EQ(g_entry.game.sha256_list[0][31], 0xFF);
        } else {
            EXPECT_EQ(g_entry.game.sha256_list, nullptr);
        }
    }
    cyc_native_image_sha256 = untranslated;
}

// Results: play takes the chosen path (or keeps the input), everything else
// keeps the input; 2, 3 and 4 all end as 2; the settings come back always.
TEST_F(Bridge, ResultsAndTheRomPath) {
    const struct {
        unsigned entry;
        const char *chosen;
        int want;
        const char *rom;
        int scale;  // 4 after a commit, else the runtime's own 3
    } cases[] = {
        {0, "/picked/other.nes", CYC_LAUNCHER_PLAY, "/picked/other.nes", 4},
        {0, "", CYC_LAUNCHER_PLAY, kDemo, 4},
        {1, "/picked/other.nes", CYC_LAUNCHER_CLOSED, kDemo, 4},
        {2, "/picked/other.nes", CYC_LAUNCHER_FAILURE, kDemo, 3},
        {3, "/picked/other.nes", CYC_LAUNCHER_FAILURE, kDemo, 4},
        {4, "/picked/other.nes", CYC_LAUNCHER_FAILURE, kDemo, 3},
    };
    for (const auto &c : cases) {
        SetUp();
        g_entry.result = c.entry;
        g_entry.chosen = c.chosen;
        g_entry.edit = [](QarnLauncherCSettings *l) { l->window_scale = 4; };
        EXPECT_EQ(run(), c.want) << c.entry;
        EXPECT_STREQ(rom, c.rom) << c.entry;
        EXPECT_EQ(settings.window_scale, c.scale) << c.entry;
    }
}

// A chosen path that would not fit the caller's buffer is refused whole.
TEST_F(Bridge, OverlongChosenPathIsRefused) {
    const std::string fits(31, 'a'), too_long(32, 'b');
    for (const std::string &chosen : {fits, too_long}) {
        SetUp();
        g_entry.chosen = chosen;
        g_entry.edit = [](QarnLauncherCSettings *l) {
            l->launch.valid = 1;
            l->launch.session_id = 9;
        };
        testing::internal::CaptureStderr();
        const int r = run(false, nullptr, 32);
        const std::string err = testing::internal::GetCapturedStderr();
        if (chosen == fits) {
            EXPECT_EQ(r, CYC_LAUNCHER_PLAY);
            EXPECT_EQ(rom, fits);
            EXPECT_EQ(err, "");
            EXPECT_TRUE(nes_netplay_pending());
        } else {
            EXPECT_EQ(r, CYC_LAUNCHER_FAILURE);
            EXPECT_STREQ(rom, kDemo);
            EXPECT_EQ(err, "launcher: the chosen ROM path is longer than 31 characters; not started\n");
            EXPECT_FALSE(nes_netplay_pending());
        }
    }
}

TEST_F(Bridge, LobbyReturnReachesTheNextLauncherOnce) {
    const std::string error(120, 'e');
    cyc_ui_net_returned(error.c_str());
    EXPECT_EQ(std::string(cyc_ui_net_returned_text()), error.substr(0, 95));
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    EXPECT_EQ(g_lobby.returned_calls, 1);
    EXPECT_EQ(g_lobby.returned_error, error.substr(0, 95));
    ASSERT_NE(g_lobby.returned_game, nullptr);
    EXPECT_STREQ(g_lobby.returned_game->title, "demo");
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    EXPECT_EQ(g_lobby.returned_calls, 1);
    // A clean end (null) is reported as an empty text.
    cyc_ui_net_returned(nullptr);
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    EXPECT_EQ(g_lobby.returned_calls, 2);
    EXPECT_EQ(g_lobby.returned_error, "");
}

TEST_F(Bridge, ArrangedMatchBecomesThePendingStart) {
    const auto fill = [](QarnLauncherCSettings *l) {
        l->launch.valid = 1;
        l->launch.local_slot = 1;
        l->launch.session_id = 4242;
        std::snprintf(l->launch.peer, sizeof l->launch.peer, "127.0.0.1:7000");
    };
    g_entry.edit = fill;
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    EXPECT_EQ(g_lobby.convert_calls, 1);
    ASSERT_TRUE(nes_netplay_pending());
    nes_netplay_config c{};
    ASSERT_EQ(nes_netplay_take_pending_config(&c), 1);
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.slot, 1);
    EXPECT_EQ(c.session_id, 4242u);
    EXPECT_STREQ(c.peer, "127.0.0.1:7000");

    // The descriptor refuses: nothing pending, the game starts offline.
    SetUp();
    g_entry.edit = fill;
    g_lobby.convert = false;
    EXPECT_EQ(run(), CYC_LAUNCHER_PLAY);
    EXPECT_EQ(g_lobby.convert_calls, 1);
    EXPECT_FALSE(nes_netplay_pending());

    // No match arranged, or the launcher closed: the descriptor is not asked.
    for (unsigned result : {0u, 1u}) {
        SetUp();
        g_entry.result = result;
        if (result == 1) g_entry.edit = fill;
        run();
        EXPECT_EQ(g_lobby.convert_calls, 0) << result;
        EXPECT_FALSE(nes_netplay_pending()) << result;
    }
}

// The description's BIOS check over this build's disk-less functions (the
// check and the locate answer 1 with an empty text).
TEST(BridgeBios, Verify) {
    const struct {
        const char *what;
        const char *cli_bios;  // the lookup's own BIOS (from the command line)
        int disk_mode;
        const char *chosen;
        const char *media;
        int answer, verdict, not_needed;
        const char *text;
    } cases[] = {
        {"cartridge", nullptr, 0, "b.rom", "/games/demo.nes", 1, 1, 1, ""},
        {"cartridge, no media", nullptr, 0, nullptr, nullptr, 1, 1, 1, ""},
        {"disk, located through the chosen path", nullptr, 1, "b.rom", "/games/demo.nes", 1, 0, 0, ""},
        {"command-line BIOS, chosen path fails its check", "cli.rom", 1, "b.rom", "x.fds", 1, 0, 0, ""},
        {"command-line BIOS, nothing chosen", "cli.rom", 1, "", "x.fds", 1, 0, 0, " (--fds-bios, this run)"},
        {"command-line BIOS, null chosen", "cli.rom", 1, nullptr, "x.fds", 1, 0, 0, " (--fds-bios, this run)"},
    };
    for (const auto &c : cases) {
        cyc_fds_bios_lookup lookup = {c.cli_bios, "", c.disk_mode};
        QarnLauncherCBiosResult r;
        std::memset(&r, 0x5A, sizeof r);
        EXPECT_EQ(cyc_ui_bios_verify(&lookup, c.chosen, c.media, &r), c.answer) << c.what;
        EXPECT_EQ(r.verdict, c.verdict) << c.what;
        EXPECT_EQ(r.not_needed, c.not_needed) << c.what;
        EXPECT_EQ(r.warning, 0) << c.what;
        EXPECT_STREQ(r.text, c.text) << c.what;
    }
    QarnLauncherCBiosResult r;
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(cyc_ui_bios_verify(nullptr, "b.rom", "x.nes", &r), 0);
    EXPECT_EQ(r.verdict, 0);
    EXPECT_STREQ(r.text, "");
}

}  // namespace
