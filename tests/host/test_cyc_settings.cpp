// config.ini: reader, writer with the carried sections, failures, profiles.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/cyc_settings.h"
#include "platform/plat_process.h"
#include "platform/qarn_atomic_file.h"
#include "tests/child_process.h"
#include "tests/host/settings_compare.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

namespace fs = std::filesystem;

// How many files beside `path` are named "<its name>.tmp" or begin so: the
// temporary files of saves.
int temporaries(const std::string &path) {
    const fs::path p(path);
    const std::string prefix = p.filename().string() + ".tmp";
    int n = 0;
    for (const auto &e : fs::directory_iterator(p.parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
}

std::string fixture(const char *name) { return slurp(std::string(SETTINGS_FIXTURES) + "/" + name); }

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// Hooks that remember the [Game] keys they are given and write one line.
struct GameKeys {
    std::vector<std::pair<std::string, std::string>> seen;
    cyc_settings_hooks hooks{this, load, save};
    static void load(void *user, const char *key, const char *value) {
        static_cast<GameKeys *>(user)->seen.emplace_back(key, value);
    }
    static void save(void *, FILE *f) { std::fputs("Speed = fast\n", f); }
};

// Loads over defaults, collecting the warnings.
struct Loaded {
    cyc_settings s;
    std::string warnings;
    int result;
};

Loaded load(const std::string &path, const cyc_settings_hooks *hooks, bool with_warnings = true) {
    Loaded l;
    cyc_settings_default(&l.s);
    char *buf = nullptr;
    size_t size = 0;
    FILE *w = with_warnings ? open_memstream(&buf, &size) : nullptr;
    l.result = cyc_settings_load(&l.s, path.c_str(), w, hooks);
    if (w) std::fclose(w);
    if (buf) l.warnings.assign(buf, size);
    std::free(buf);
    return l;
}

cyc_settings edge_expected() {
    cyc_settings e;
    cyc_settings_default(&e);
    e.window_scale = 8;
    e.fullscreen = 0;
    e.integer_scale = 0;
    e.linear_filter = 1;
    std::snprintf(e.hd_pack_dir, sizeof e.hd_pack_dir, "%s", std::string(511, 'h').c_str());
    e.bindings.deadzone[0] = 100;
    e.bindings.source[1] = 1;
    std::snprintf(e.bindings.device[0], sizeof e.bindings.device[0], "abc");
    std::snprintf(e.game_profile, sizeof e.game_profile, "vorlen-test");
    e.volume = 0;
    e.synthesis = 1;
    e.audio_enabled = 0;
    e.rewind_depth = 4;
    e.rewind_interval = 60;
    e.zapper_mouse = 0;
    e.zapper_crosshair = 1;
    e.zapper_keys = 3;
    std::snprintf(e.player_name, sizeof e.player_name, "Ana Lyst");
    e.view_mode = 2;
    e.bindings.button[0][1].key = 225;
    e.bindings.button[1][0].pad = 1003;
    e.bindings.button[1][1].pad = 101;
    e.bindings.shortcut[CYC_SHORTCUT_MENU].pad = 0;
    e.bindings.shortcut[CYC_SHORTCUT_REWIND].key = 66;
    std::snprintf(e.fds_bios, sizeof e.fds_bios, "/bios/disksys.rom");
    e.skip_launcher = 1;
    return e;
}

// What the reader says about the edge-case file: refused values, values out
// of range, unknown keys of its own sections and lines that are no setting
// (the first ten of the last three kinds one by one), then how many lines it
// did not read.
std::string edge_warnings(const std::string &path) {
    const std::string refused = ": cannot read ", kept = " (kept the default)\n";
    const std::string ignored = ": ignored ", no_such = " (no such setting here)\n";
    const std::string range = " is out of range (read as the nearest value)\n";
    const std::pair<int, std::string> lines[] = {
        {1, ignored + "WindowScale = 5" + no_such},
        {4, ": windowscale = 9" + range},
        {5, ": Fullscreen = -3" + range},
        {8, refused + "VSync = x" + kept},
        {9, ": ignored a line that is no setting\n"},
        {10, refused + "Shader = " + std::string(512, 's') + kept},
        {15, ": Player1Deadzone = 250" + range},
        {17, ignored + "player1source = 2" + no_such},
        {19, ignored + "Player3Source = 0" + no_such},
        {22, ": Volume = -5" + range},
        {24, refused + "Synthesis = " + kept},
        {27, ": Depth = 1" + range},
        {28, ": Interval = 61" + range},
        {31, refused + "Bogus = maybe" + kept},
        {41, refused + "start = nope" + kept},
        {48, refused + "disk = foo" + kept},
        {56, refused + "SkipLauncher = later" + kept}};
    std::string out;
    for (const auto &l : lines) out += path + ":" + std::to_string(l.first) + l.second;
    // "x = y" of [Gamepad.Player2] is the eleventh line said only in the count.
    return out + path + ": 1 more line not read\n" + path + ": 18 lines not read; the file is kept as " + path +
           ".bak when it is next saved\n";
}

TEST(SettingsRead, EdgeCasesInEveryLineEnding) {
    ScratchDir dir("settings");
    const std::string lf = fixture("edge_cases.ini");
    ASSERT_FALSE(lf.empty());
    const std::pair<const char *, std::string> copies[] = {
        {"lf.ini", lf}, {"crlf.ini", replace_all(lf, "\n", "\r\n")}, {"cr.ini", replace_all(lf, "\n", "\r")}};
    for (const auto &c : copies) {
        const std::string path = dir / c.first;
        spit(path, c.second);
        GameKeys game;
        const Loaded l = load(path, &game.hooks);
        EXPECT_EQ(l.result, 1) << c.first;
        const cyc_settings want = edge_expected();
        EXPECT_EQ(settings_carried_difference(l.s, want), nullptr) << c.first;
        EXPECT_EQ(l.s.zapper_keys, 3u) << c.first;
        EXPECT_EQ(l.s.fds_override, 0xFFFF) << c.first;
        EXPECT_EQ(l.warnings, edge_warnings(path)) << c.first;
        ASSERT_EQ(game.seen.size(), 1u) << c.first;
        EXPECT_EQ(game.seen[0].first, "Speed");
        EXPECT_EQ(game.seen[0].second, "fast");
    }
}

TEST(SettingsRead, NullWarningsAndHooks) {
    ScratchDir dir("settings");
    const std::string path = dir / "config.ini";
    spit(path, fixture("edge_cases.ini"));
    const Loaded quiet = load(path, nullptr, false);
    EXPECT_EQ(quiet.result, 1);
    EXPECT_EQ(settings_carried_difference(quiet.s, edge_expected()), nullptr);
    cyc_settings_hooks no_load{nullptr, nullptr, nullptr};
    EXPECT_EQ(load(path, &no_load).result, 1);
}

TEST(SettingsRead, LongLinesAreReadInPieces) {
    ScratchDir dir("settings");
    const std::string path = dir / "config.ini";
    // 1023 characters make one line; a terminator right after belongs to it.
    spit(path, "[Netplay]\nPlayerName = " + std::string(1010, 'n') + "\nVSync = x\n" + "PlayerName = " +
                   std::string(1010, 'n') + "PlayerName = Tail\n[Display]\nVSync = y\n");
    const Loaded l = load(path, nullptr);
    EXPECT_STREQ(l.s.player_name, "Tail");
    EXPECT_EQ(l.warnings, path + ":3: ignored VSync = x (no such setting here)\n" + path +
                              ":7: cannot read VSync = y (kept the default)\n" + path +
                              ": 2 lines not read; the file is kept as " + path + ".bak when it is next saved\n");
}

TEST(SettingsRead, MissingFileOrFolder) {
    ScratchDir dir("settings");
    EXPECT_EQ(load(dir / "absent.ini", nullptr).result, 0);
    EXPECT_EQ(load(dir.path, nullptr).result, 0);
}

// An editor's UTF-8 byte-order mark before the first line: the first section
// is read (or carried, when it is another's) and nothing is said; the first
// save needs no .bak. A mark anywhere else is no mark.
TEST(SettingsRead, ByteOrderMarkIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char *what;
        std::string file;
        int32_t scale, volume;
        const char *carried;  // expected in the saved file, or null
        bool said;
    } cases[] = {
        {"before the first section", bom + "[Display]\nWindowScale = 5\n[Audio]\nVolume = 40\n", 5, 40, nullptr,
         false},
        {"before a carried section", bom + "[KeyMap]\nReset = X\n[Display]\nWindowScale = 2\n", 2, 100,
         "\n[KeyMap]\nReset = X\n", false},
        {"before a comment", bom + "# mine\n[Display]\nWindowScale = 6\n", 6, 100, nullptr, false},
        {"inside the file", "[Audio]\nVolume = 40\n" + bom + "[Display]\nWindowScale = 5\n", 3, 40, nullptr,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("settings");
        const std::string path = dir / "config.ini";
        spit(path, c.file);
        Loaded l = load(path, nullptr);
        EXPECT_EQ(l.result, 1);
        EXPECT_EQ(l.s.window_scale, c.scale);
        EXPECT_EQ(l.s.volume, c.volume);
        EXPECT_EQ(l.warnings.empty(), !c.said) << l.warnings;
        ASSERT_EQ(cyc_settings_save(&l.s, path.c_str(), nullptr), 1);
        EXPECT_EQ(fs::exists(path + ".bak"), c.said);
        if (c.carried) {
            EXPECT_NE(slurp(path).find(c.carried), std::string::npos) << slurp(path);
        }
    }
}

// A file that exists but cannot be opened is said with the reason; a missing
// one is not (it is created). Tests run as root, who reads everything, so the
// load of a file without read permission runs in a child that has dropped to
// an unprivileged user.
TEST(SettingsRead, AFileThatCannotBeOpenedIsSaid) {
    ScratchDir dir("settings");
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const std::string locked = dir / "locked.ini";
    spit(locked, "[Display]\nWindowScale = 5\n");
    if (getuid() == 0) {
        ASSERT_EQ(chown(locked.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(locked.c_str(), 0200), 0);
    ChildExit r = run_timed(
        [&] {
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
            const Loaded l = load(locked, nullptr);
            std::fputs(l.warnings.c_str(), stdout);
            return l.result;
        },
        dir / "out", dir / "err", 20);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "cannot read " + locked + ": Permission denied\n");
    EXPECT_EQ(slurp(locked), "[Display]\nWindowScale = 5\n");

    const std::string folder = dir / "folder.ini";
    ASSERT_TRUE(fs::create_directory(folder));
    EXPECT_EQ(load(folder, nullptr).warnings, "cannot read " + folder + ": Is a directory\n");
    EXPECT_EQ(load(dir / "absent.ini", nullptr).warnings, "");
}

TEST(SettingsRead, IntegersAndTruths) {
    ScratchDir dir("settings");
    const std::string path = dir / "config.ini";
    struct Case {
        const char *line;
        int32_t want;  // window scale, or the mouse flag for [Zapper] lines
        bool warned;  // refused, or read as the nearest value in range
    } cases[] = {{"WindowScale = +2", 2, false},       {"WindowScale = 2x", 3, true},
                 {"WindowScale = -", 3, true},         {"WindowScale = 99999999999999999999", 8, true},
                 {"WindowScale = -99999999999999999999", 1, true}, {"WindowScale = 0x4", 3, true},
                 {"[Zapper]\nMouse = 0", 0, false},    {"[Zapper]\nMouse = FALSE", 0, false},
                 {"[Zapper]\nMouse = True", 1, false}, {"[Zapper]\nMouse = 12", 1, false},
                 {"[Zapper]\nMouse = yes", 1, true}};
    for (const Case &c : cases) {
        spit(path, std::string("[Display]\n") + c.line + "\n");
        const Loaded l = load(path, nullptr);
        const bool zapper = std::string(c.line).find("Zapper") != std::string::npos;
        EXPECT_EQ(zapper ? l.s.zapper_mouse : l.s.window_scale, c.want) << c.line;
        EXPECT_EQ(!l.warnings.empty(), c.warned) << c.line;
        if (zapper) {
            EXPECT_EQ(l.s.zapper_keys, c.warned ? 0u : 1u) << c.line;
        }
    }
}

// A record with every field the file carries off its default.
cyc_settings everything_changed() {
    cyc_settings s;
    cyc_settings_default(&s);
    s.window_scale = 5;
    s.fullscreen = 2;
    s.integer_scale = 0;
    s.linear_filter = 1;
    s.sharp_filter = 1;
    std::snprintf(s.shader, sizeof s.shader, "shaders/crt lottes.glslp");
    s.vsync = 0;
    s.audio_enabled = 0;
    s.volume = 42;
    s.skip_launcher = 1;
    s.rewind_enabled = 0;
    s.rewind_depth = 240;
    s.rewind_interval = 60;
    std::snprintf(s.player_name, sizeof s.player_name, "Ana = Lyst #1");
    s.view_mode = 1;
    s.zapper_mouse = 0;
    s.zapper_crosshair = 0;
    s.hd_pack_enabled = 0;
    std::snprintf(s.hd_pack_dir, sizeof s.hd_pack_dir, "/packs/hd");
    std::snprintf(s.fds_bios, sizeof s.fds_bios, "/bios/disksys.rom");
    s.bindings.source[0] = 2;
    s.bindings.source[1] = 0;
    std::snprintf(s.bindings.device[0], sizeof s.bindings.device[0], "03000000de280000ff11000001000000");
    std::snprintf(s.bindings.device[1], sizeof s.bindings.device[1], "0300");
    s.bindings.deadzone[0] = 0;
    s.bindings.deadzone[1] = 100;
    for (int p = 0; p < CYC_PLAYERS; ++p)
        for (int i = 0; i < CYC_BUTTONS; ++i) s.bindings.button[p][i] = {4 + p * 10 + i, p ? 100 + i : 1 + 2 * i};
    for (int k = 0; k < CYC_SHORTCUTS; ++k) s.bindings.shortcut[k] = {58 + k, 1000 + (3 << k)};
    s.bindings.game_button[0][0] = {225, 104};
    s.bindings.game_button[0][1] = {229, 1};
    s.bindings.game_button[1][0] = {224, 2};
    s.bindings.game_button[1][1] = {228, 1006};
    std::snprintf(s.game_profile, sizeof s.game_profile, "vorlen-test-2");
    s.synthesis = 1;
    return s;
}

TEST(SettingsWrite, DefaultsMatchTheExpectedFile) {
    ScratchDir dir("settings");
    const std::string path = dir / "config.ini";
    cyc_settings s;
    cyc_settings_default(&s);
    GameKeys game;
    ASSERT_EQ(cyc_settings_save(&s, path.c_str(), &game.hooks), 1);
    EXPECT_EQ(slurp(path), fixture("defaults.ini"));
    EXPECT_EQ(temporaries(path), 0);
    // The default select key is a single backslash and reads back as itself.
    const Loaded l = load(path, nullptr);
    EXPECT_EQ(l.s.bindings.button[0][2].key, 49);
    EXPECT_EQ(settings_carried_difference(l.s, s), nullptr);
    EXPECT_EQ(l.warnings, "");
}

TEST(SettingsWrite, EveryFieldRoundTrips) {
    ScratchDir dir("settings");
    const std::string path = dir / "config.ini";
    const cyc_settings s = everything_changed();
    ASSERT_EQ(cyc_settings_save(&s, path.c_str(), nullptr), 1);
    const Loaded l = load(path, nullptr);
    EXPECT_EQ(l.warnings, "");
    const char *diff = settings_carried_difference(l.s, s);
    EXPECT_EQ(diff, nullptr) << diff;
    EXPECT_EQ(l.s.zapper_keys, 3u);
}

TEST(SettingsWrite, TextsCannotAddLines) {
    ScratchDir dir("settings");
    const std::string path = dir / "config.ini";
    cyc_settings s;
    cyc_settings_default(&s);
    std::snprintf(s.player_name, sizeof s.player_name, "Eve\n[Display]\nWindowScale = 8");
    ASSERT_EQ(cyc_settings_save(&s, path.c_str(), nullptr), 1);
    const Loaded l = load(path, nullptr);
    EXPECT_STREQ(l.s.player_name, "Eve");
    EXPECT_EQ(l.s.window_scale, 3);
}

const char *kOldFile =
    "; written by hand\n"
    "[Display]\n"
    "WindowScale = 2\n"
    "# a comment that goes\n"
    "Unknown = 1\n"
    "[KeyMap]\n"
    "# launcher hotkeys\n"
    "Pause=P\n"
    "  \n"
    "QuickSave = F5\n"
    "[keyboard.Player1]\n"
    "a = Q\n"
    "  [Custom Stuff] ; note\r\n"
    "; kept comment\r\n"
    "\r\n"
    "x=1\n"
    "[Game]\n"
    "ViewMode = 1\n"
    "Other = 2\n"
    "[keyboard.Player1]\n"
    "tail";

const char *kCarried =
    "[KeyMap]\n"
    "# launcher hotkeys\n"
    "Pause=P\n"
    "  \n"
    "QuickSave = F5\n"
    "[keyboard.Player1]\n"
    "a = Q\n"
    "  [Custom Stuff] ; note\r\n"
    "; kept comment\r\n"
    "\r\n"
    "x=1\n"
    "[keyboard.Player1]\n"
    "tail";

// What the writer itself produces for a record, with no file to carry from.
std::string own_part(const cyc_settings &s, const cyc_settings_hooks *hooks) {
    ScratchDir dir("settings-own");
    const std::string path = dir / "config.ini";
    EXPECT_EQ(cyc_settings_save(&s, path.c_str(), hooks), 1);
    return slurp(path);
}

TEST(SettingsWrite, UnknownSectionsAreCarriedAfterGame) {
    ScratchDir dir("settings");
    const std::string path = dir / "config.ini";
    spit(path, kOldFile);
    GameKeys game;
    Loaded l = load(path, &game.hooks);
    EXPECT_EQ(l.s.window_scale, 2);
    EXPECT_EQ(l.s.view_mode, 1);
    ASSERT_EQ(cyc_settings_save(&l.s, path.c_str(), &game.hooks), 1);
    const std::string first = slurp(path);
    EXPECT_EQ(first, own_part(l.s, &game.hooks) + kCarried);
    EXPECT_EQ(first.find("Unknown"), std::string::npos);
    EXPECT_EQ(first.find("Other"), std::string::npos);
    EXPECT_EQ(first.find("written by hand"), std::string::npos);
    // A second save over the result gives the same bytes.
    l = load(path, &game.hooks);
    ASSERT_EQ(cyc_settings_save(&l.s, path.c_str(), &game.hooks), 1);
    EXPECT_EQ(slurp(path), first);
    EXPECT_EQ(temporaries(path), 0);
}

// A file the reader could not read whole is kept as config.ini.bak by the
// first save that replaces it (later saves keep that copy); a file it reads
// whole gets no copy. When the copy cannot be written, the file stays.
TEST(SettingsWrite, UnreadFileIsKeptOnceAsBak) {
    std::string noise;
    uint32_t x = 0x9E3779B9u;
    for (int i = 0; i < 4096; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        noise.push_back(static_cast<char>(x & 0xFF));
    }
    struct Case {
        const char *name;
        std::string file;
        bool kept;
    } cases[] = {
        {"random bytes", noise, true},
        {"out of range", "[Display]\nWindowScale = 99\n[Audio]\nVolume = 100\n", true},
        {"unknown key", "[Audio]\nVolume = 50\nLoudness = 11\n", true},
        {"read whole", own_part(everything_changed(), nullptr) + "[KeyMap]\nAnything = at all\n", false},
    };
    for (const Case &c : cases) {
        ScratchDir dir("settings");
        const std::string path = dir / "config.ini", bak = path + ".bak";
        spit(path, c.file);
        Loaded l = load(path, nullptr);
        EXPECT_EQ(l.warnings.find(path + ".bak when it is next saved\n") != std::string::npos, c.kept)
            << c.name << "\n" << l.warnings;
        ASSERT_EQ(cyc_settings_save(&l.s, path.c_str(), nullptr), 1) << c.name;
        EXPECT_EQ(fs::exists(bak), c.kept) << c.name;
        if (!c.kept) continue;
        EXPECT_EQ(slurp(bak), c.file) << c.name;
        EXPECT_EQ(load(path, nullptr).warnings, "") << c.name;
        l.s.volume = 7;
        ASSERT_EQ(cyc_settings_save(&l.s, path.c_str(), nullptr), 1) << c.name;
        EXPECT_EQ(slurp(bak), c.file) << c.name;
        EXPECT_EQ(load(path, nullptr).s.volume, 7) << c.name;
    }
    ScratchDir dir("settings");
    const std::string path = dir / "config.ini";
    spit(path, noise);
    fs::create_directory(path + ".bak");
    const Loaded l = load(path, nullptr);
    EXPECT_EQ(cyc_settings_save(&l.s, path.c_str(), nullptr), 0);
    EXPECT_EQ(slurp(path), noise);
    EXPECT_EQ(temporaries(path), 0);
}

// config.ini kept as a link into a synced folder, private to its owner: a
// save writes the file the link points at, the link stays, and the file and
// its .bak copy keep mode 0600.
TEST(SettingsWrite, ALinkedPrivateFileStaysLinkedAndPrivate) {
    ScratchDir dir("settings");
    ASSERT_TRUE(fs::create_directory(dir / "synced"));
    const std::string real = dir / "synced/config.ini", path = dir / "config.ini";
    const std::string old = "[Audio]\nVolume = 40\nLoudness = 11\n[KeyMap]\nReset = X\n";
    spit(real, old);
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    fs::create_symlink("synced/config.ini", path);
    Loaded l = load(path, nullptr);
    l.s.window_scale = 5;
    ASSERT_EQ(cyc_settings_save(&l.s, path.c_str(), nullptr), 1);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(slurp(real), own_part(l.s, nullptr) + "[KeyMap]\nReset = X\n");
    EXPECT_EQ(load(path, nullptr).s.window_scale, 5);
    for (const std::string &file : {real, path + ".bak"}) {
        struct stat st {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0) << file;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    EXPECT_EQ(slurp(path + ".bak"), old);
    EXPECT_EQ(temporaries(path), 0);
    EXPECT_EQ(temporaries(real), 0);
}

TEST(SettingsWrite, KeyMapChangedOnDiskAfterLoadSurvives) {
    ScratchDir dir("settings");
    const std::string path = dir / "config.ini";
    spit(path, kOldFile);
    Loaded l = load(path, nullptr);
    const std::string changed = replace_all(kOldFile, "QuickSave = F5", "QuickSave = F6\nQuickLoad = F9");
    spit(path, changed);
    ASSERT_EQ(cyc_settings_save(&l.s, path.c_str(), nullptr), 1);
    EXPECT_EQ(slurp(path), own_part(l.s, nullptr) + replace_all(kCarried, "QuickSave = F5", "QuickSave = F6\nQuickLoad = F9"));
}

TEST(SettingsWrite, LongLinesAreCarriedAsTheReaderSeesThem) {
    ScratchDir dir("settings");
    const std::string path = dir / "config.ini";
    // The tail of a long line in [KeyMap] opens [Display], which is owned; the
    // long line's first piece stays with [KeyMap].
    const std::string head = "# " + std::string(1021, 'k');
    spit(path, "[KeyMap]\n" + head + "[Display]\nWindowScale = 6\n[Other]\nk=v");
    const Loaded l = load(path, nullptr);
    EXPECT_EQ(l.s.window_scale, 6);
    ASSERT_EQ(cyc_settings_save(&l.s, path.c_str(), nullptr), 1);
    const std::string first = slurp(path);
    EXPECT_EQ(first, own_part(l.s, nullptr) + "[KeyMap]\n" + head + "[Other]\nk=v");
    const Loaded again = load(path, nullptr);
    EXPECT_EQ(settings_carried_difference(again.s, l.s), nullptr);
    ASSERT_EQ(cyc_settings_save(&again.s, path.c_str(), nullptr), 1);
    EXPECT_EQ(slurp(path), first);
}

int failing_rename(const char *, const char *) {
    errno = EXDEV;
    return -1;
}

TEST(SettingsWrite, FailuresLeaveTheTargetAndNoTemporary) {
    ScratchDir dir("settings");
    cyc_settings s;
    cyc_settings_default(&s);
    const std::string old = "[KeyMap]\nPause=P\n";

    const std::string missing = dir / "missing/config.ini";
    EXPECT_EQ(cyc_settings_save(&s, missing.c_str(), nullptr), 0);
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // A long path is no limit of its own; a name that leaves no room for its
    // temporary file's name beside it is.
    std::string deep = dir.path;
    while (deep.size() < 1096 - 250) deep += "/" + std::string(200, 'd');
    ASSERT_TRUE(fs::create_directories(deep));
    const std::string long_path = deep + "/" + std::string(1096 - deep.size() - 1, 'c');
    spit(long_path, old);
    EXPECT_EQ(cyc_settings_save(&s, long_path.c_str(), nullptr), 1);
    EXPECT_EQ(slurp(long_path), own_part(s, nullptr) + old);
    EXPECT_EQ(temporaries(long_path), 0);
    const std::string long_name = dir / std::string(250, 'n');
    spit(long_name, old);
    EXPECT_EQ(cyc_settings_save(&s, long_name.c_str(), nullptr), 0);
    EXPECT_EQ(slurp(long_name), old);
    EXPECT_EQ(temporaries(long_name), 0);

    const std::string folder = dir / "folder.ini";
    ASSERT_TRUE(fs::create_directory(folder));
    EXPECT_EQ(cyc_settings_save(&s, folder.c_str(), nullptr), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(temporaries(folder), 0);

    const std::string path = dir / "config.ini";
    spit(path, old);
    qarn_file_rename_step = failing_rename;
    EXPECT_EQ(cyc_settings_save(&s, path.c_str(), nullptr), 0);
    qarn_file_rename_step = ::rename;
    EXPECT_EQ(slurp(path), old);
    EXPECT_EQ(temporaries(path), 0);

    // A stale temporary file of an interrupted save does not stop the next,
    // which leaves it alone (it may be another saver's).
    spit(path + ".tmp", "stale");
    EXPECT_EQ(cyc_settings_save(&s, path.c_str(), nullptr), 1);
    EXPECT_EQ(slurp(path), own_part(s, nullptr) + old);
    EXPECT_EQ(slurp(path + ".tmp"), "stale");
    EXPECT_EQ(temporaries(path), 1);
}

// A save that starts while another is between writing its temporary file and
// renaming it (two windows saving at once) has a temporary file of its own:
// both succeed and the later rename's bytes are the file.
const char *g_inner_path;
cyc_settings g_inner;
int g_inner_result = -1;
int rename_after_inner_save(const char *from, const char *to) {
    qarn_file_rename_step = ::rename;
    g_inner_result = cyc_settings_save(&g_inner, g_inner_path, nullptr);
    return ::rename(from, to);
}

TEST(SettingsWrite, SavesAtOnceUseTheirOwnTemporaryFiles) {
    ScratchDir dir("settings");
    const std::string path = dir / "config.ini";
    cyc_settings outer;
    cyc_settings_default(&outer);
    outer.window_scale = 5;
    cyc_settings_default(&g_inner);
    g_inner.window_scale = 2;
    g_inner_path = path.c_str();
    qarn_file_rename_step = rename_after_inner_save;
    const int outer_result = cyc_settings_save(&outer, path.c_str(), nullptr);
    qarn_file_rename_step = ::rename;
    EXPECT_EQ(g_inner_result, 1);
    EXPECT_EQ(outer_result, 1);
    EXPECT_EQ(slurp(path), own_part(outer, nullptr));
    EXPECT_EQ(temporaries(path), 0);
}

TEST(SettingsProfile, OnlyDefaultShortcutsChangeOncePerId) {
    cyc_settings s;
    cyc_settings_default(&s);
    s.bindings.shortcut[CYC_SHORTCUT_MENU].pad = 12;
    cyc_input_profile p{};
    p.id = "test-profile";
    p.pad_l = "y";
    p.shortcut_pad[CYC_SHORTCUT_DISK] = "y";
    p.shortcut_pad[CYC_SHORTCUT_MENU] = "x";
    p.shortcut_pad[CYC_SHORTCUT_FAST_FORWARD] = "garbage";
    cyc_settings want = s;
    cyc_settings_profile(&s, &p);
    want.bindings.shortcut[CYC_SHORTCUT_DISK].pad = 4;
    std::snprintf(want.game_profile, sizeof want.game_profile, "test-profile");
    EXPECT_EQ(settings_carried_difference(s, want), nullptr);
    // The same id again changes nothing, not even a shortcut back at its default.
    s.bindings.shortcut[CYC_SHORTCUT_DISK].pad = 10;
    want = s;
    cyc_settings_profile(&s, &p);
    EXPECT_EQ(settings_carried_difference(s, want), nullptr);
    // A long id is stored cut to 63 characters and still counts as the same.
    const std::string long_id(100, 'i');
    p.id = long_id.c_str();
    cyc_settings_profile(&s, &p);
    EXPECT_EQ(std::string(s.game_profile), std::string(63, 'i'));
    EXPECT_EQ(s.bindings.shortcut[CYC_SHORTCUT_DISK].pad, 4);
    s.bindings.shortcut[CYC_SHORTCUT_DISK].pad = 10;
    cyc_settings_profile(&s, &p);
    EXPECT_EQ(s.bindings.shortcut[CYC_SHORTCUT_DISK].pad, 10);
    // No profile, no id: nothing.
    want = s;
    cyc_settings_profile(&s, nullptr);
    p.id = nullptr;
    cyc_settings_profile(&s, &p);
    EXPECT_EQ(settings_carried_difference(s, want), nullptr);
}

TEST(SettingsPath, BesideTheExecutable) {
    const std::string exe = plat_executable_path();
    const std::string want = exe.substr(0, exe.rfind('/')) + "/config.ini";
    EXPECT_EQ(std::string(cyc_settings_default_path()), want);
}

}  // namespace
