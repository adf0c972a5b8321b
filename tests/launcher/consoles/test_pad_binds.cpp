// The input.ini pad mapping store with the ZAD, SNES and N64 descriptions:
// new files and one pad's changes against hand-written fixtures, the reading
// rules, the healing and legacy rewrites, the 16-pad and 4-store limits, the
// lines the store keeps, and files it must not write over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/consoles/n64_pad_binds.h"
#include "launcher/consoles/snes_pad_binds.h"
#include "launcher/consoles/zad_pad_binds.h"
#include "tests/launcher/consoles/console_test_util.h"

namespace {

// Drives the pad mapping store through its C functions, for three descriptions that differ in
// their inputs and reading rules. A test usually creates or writes an input.ini in its own scratch
// folder, makes calls with that path, and checks both the answers and the text left on disk.
// Mappings stay in memory between calls while init reads the file again, so tests that replace the
// text under a used path call init before they ask. The GUID argument picks one pad's layout, and
// an empty GUID stands for the global [mapping] layout.
const char kGuid[] = "030000005e0400008e02000010010000";

// Input numbers follow the ZAD order: 0 to 3 are up, down, left and right, then come 4 triangle, 5
// circle and 6 cross. The store cuts a label to the buffer size it is given, so the buffer must be
// longer than the labels compared here.
std::string zad_label(const std::string &path, const char *guid, int input) {
    char out[64];
    qui_zad_pad_binds_label(path.c_str(), guid, input, out, sizeof out);
    return out;
}

TEST(PadBindsGolden, NewFilesMatchTheFixtures) {
    ScratchDir dir("padbinds");
    qui_zad_pad_binds_init((dir / "zad.ini").c_str());
    EXPECT_EQ(slurp(dir / "zad.ini"), fixture("zad_input_new.ini"));
    qui_snes_pad_binds_init((dir / "snes.ini").c_str());
    EXPECT_EQ(slurp(dir / "snes.ini"), fixture("snes_input_new.ini"));
    qui_n64_pad_binds_init((dir / "n64.ini").c_str());
    EXPECT_EQ(slurp(dir / "n64.ini"), fixture("n64_input_new.ini"));
}

TEST(PadBindsGolden, RememberRenameAndSetOfOnePad) {
    ScratchDir dir("padbinds");
    const std::string path = dir / "input.ini";
    qui_zad_pad_binds_remember(path.c_str(), kGuid, "Xbox Controller", 25);
    qui_zad_pad_binds_rename(path.c_str(), kGuid, "My Pad");
    // The last three arguments are kind, index and direction. Kind 2 is an axis, SDL's axis 4 is
    // the left trigger and -1 is its negative side, so cross reads "lefttrigger-" below.
    qui_zad_pad_binds_set(path.c_str(), kGuid, 6, 2, 4, -1);
    EXPECT_EQ(slurp(path), fixture("zad_input_one_pad.ini"));
    // Read back by a fresh load of the same file.
    qui_zad_pad_binds_init(path.c_str());
    EXPECT_EQ(zad_label(path, kGuid, 6), "lefttrigger-");
    // The change belongs to one pad, so cross keeps its default in the global layout.
    EXPECT_EQ(zad_label(path, "", 6), "a");
    EXPECT_EQ(qui_zad_pad_binds_deadzone(path.c_str(), kGuid), 25);
    // Loading a file the store wrote itself must leave it byte for byte; otherwise just opening it
    // would alter it.
    EXPECT_EQ(slurp(path), fixture("zad_input_one_pad.ini"));
}

// A file of the runtime's own with the given [mapping] lines and a stick line
// (so the legacy probe does not rewrite it).
std::string zad_file(const std::string &mapping) {
    // The caller's text goes last so that its lines fall inside [mapping].
    return "; mine\n[controller]\ndevice = 1\n\n[mapping]\nls_up = lefty-\n" + mapping;
}

// A direction is healed when it holds its opposite's token and the opposite holds that token too.
// With up and down both on dpdown, up returns to dpup; with down on x, up may keep dpdown. Of a
// comma list the first token counts, and of two lines for one input the last wins. Names and
// tokens ignore case, and a line without "=" or with an unknown name leaves the default in place.
TEST(PadBindsRead, TheMappingRule) {
    struct Case {
        const char *mapping;
        int input;
        const char *label;
        // Tells whether the load alone changes the file. In these rows only healing does:
        // spellings such as DISABLED are understood but stay on disk until something else causes a
        // write.
        bool rewritten;
    } cases[] = {
        {"up = dpdown\ndown = dpdown\n", 0, "dpup", true},  // healed: down still has its default
        {"up = dpdown\ndown = x\n", 0, "dpdown", false},
        {"left = dpright\n", 2, "dpleft", true},
        {"triangle = y, x\n", 4, "y", false},
        {"TRIANGLE = Lefttrigger+ , b\n", 4, "lefttrigger+", false},
        {"circle = DISABLED\n", 5, "(unbound)", false},
        {"circle = none\n", 5, "(unbound)", false},
        {"circle = a\ncircle = x\n", 5, "x", false},
        {"circle\n", 5, "b", false},
        {"frobnicate = a\n", 5, "b", false},
    };
    for (const Case &c : cases) {
        ScratchDir dir("padbinds");
        const std::string path = dir / "input.ini";
        spit(path, zad_file(c.mapping));
        qui_zad_pad_binds_init(path.c_str());
        EXPECT_EQ(zad_label(path, "", c.input), c.label) << c.mapping;
        EXPECT_EQ(slurp(path) != zad_file(c.mapping), c.rewritten) << c.mapping;
    }
}

// The DISABLED line would not cause a rewrite by itself. Healing up writes the whole mapping out,
// and circle is then spelled in the store's own way.
TEST(PadBindsRead, HealingRewritesAtOnceAndUnboundIsWrittenAsNone) {
    ScratchDir dir("padbinds");
    const std::string path = dir / "input.ini";
    spit(path, zad_file("up = dpdown\ndown = dpdown\ncircle = DISABLED\n"));
    qui_zad_pad_binds_init(path.c_str());
    const std::string text = slurp(path);
    EXPECT_NE(text.find("up        = dpup\n"), std::string::npos) << text;
    EXPECT_NE(text.find("circle    = none\n"), std::string::npos) << text;
}

// Two opposite C directions on one token are accepted as they stand, while the same clash on the
// d-pad is repaired and saved. The healing pairs therefore belong to the description and not to
// the reader in general.
TEST(PadBindsRead, N64HealsTheDpadOnly) {
    ScratchDir dir("padbinds");
    const std::string path = dir / "input.ini";
    const std::string cstick = "[mapping]\nc_up = righty+\nc_down = righty+\n";
    spit(path, cstick);
    qui_n64_pad_binds_init(path.c_str());
    EXPECT_EQ(slurp(path), cstick);  // no probe, nothing healed: not rewritten
    char out[32];
    qui_n64_pad_binds_source(path.c_str(), "", 10, out, sizeof out);
    EXPECT_STREQ(out, "righty+");
    spit(path, "[mapping]\ndpad_up = dpdown\ndpad_down = dpdown\n");
    // The path was loaded before with other text, so a second init is needed to take in the new
    // lines.
    qui_n64_pad_binds_init(path.c_str());
    qui_n64_pad_binds_source(path.c_str(), "", 4, out, sizeof out);
    EXPECT_STREQ(out, "dpup");
    EXPECT_NE(slurp(path).find("dpad_up     = dpup\n"), std::string::npos);
}

// A mapping without stick lines is taken as the old form and gets the stick defaults written in.
// One stick line, even indented, is enough to stop that, although the other inputs are still
// absent from the file.
TEST(PadBindsRead, LegacyProbeRewritesOnlyFilesWithoutStickLines) {
    ScratchDir dir("padbinds");
    const std::string path = dir / "input.ini";
    const std::string old = "[mapping]\nup = dpup\n";
    spit(path, old);
    qui_zad_pad_binds_init(path.c_str());
    EXPECT_NE(slurp(path).find("rs_right  = rightx+\n"), std::string::npos);
    const std::string with_stick = "[mapping]\n  rs_left = rightx-\n";
    spit(path, with_stick);
    qui_zad_pad_binds_init(path.c_str());
    EXPECT_EQ(slurp(path), with_stick);
    // The SNES description has no probe.
    const std::string snes = dir / "snes.ini";
    spit(snes, old);
    qui_snes_pad_binds_init(snes.c_str());
    EXPECT_EQ(slurp(snes), old);
}

TEST(PadBindsRead, PadSectionsDeadzoneNamesAndCase) {
    ScratchDir dir("padbinds");
    const std::string path = dir / "input.ini";
    // Four pads become known here: two from [gamepads], one of which also has a section, plus pad1
    // and pad2. Their order matters, because a pad's starting layout depends on whether it is met
    // before or after [mapping].
    spit(path,
         "ls_up = x\n[gamepads]\nABCDEF0123456789 = Upper Pad\nnamedonly = Only Named\n\n[mapping]\nup = x\n"
         "[mapping.pad1]\ndeadzone = 250\nname = From Section\nname_custom = 7\n[mapping.pad2]\ndeadzone = -5\n"
         "name = First\nname = Second\n[Mapping.ABCDEF0123456789]\ncross = b\n");
    const char *p = path.c_str();
    EXPECT_EQ(qui_zad_pad_binds_known_count(p), 4);
    // Deadzones are clamped to 0..100, so 250 reads as 100 and -5 as 0. An unknown pad and the
    // empty GUID get the description's default of 10.
    EXPECT_EQ(qui_zad_pad_binds_deadzone(p, "pad1"), 100);
    EXPECT_EQ(qui_zad_pad_binds_deadzone(p, "pad2"), 0);
    EXPECT_EQ(qui_zad_pad_binds_deadzone(p, "unknown"), 10);
    EXPECT_EQ(qui_zad_pad_binds_deadzone(p, ""), 10);
    // A nonzero flag reads as 1, so 7 does not come back as 7; without the line the flag is 0.
    EXPECT_EQ(qui_zad_pad_binds_name_is_custom(p, "pad1"), 1);
    EXPECT_EQ(qui_zad_pad_binds_name_is_custom(p, "pad2"), 0);
    char name[64];
    qui_zad_pad_binds_name(p, "pad1", name, sizeof name);
    EXPECT_STREQ(name, "From Section");
    qui_zad_pad_binds_name(p, "pad2", name, sizeof name);
    // For a repeated name line the first one stays, the reverse of input lines, where the last
    // wins.
    EXPECT_STREQ(name, "First");
    // Upper-case GUIDs are read in lower case and known only so.
    qui_zad_pad_binds_name(p, "abcdef0123456789", name, sizeof name);
    EXPECT_STREQ(name, "Upper Pad");
    EXPECT_EQ(zad_label(path, "abcdef0123456789", 6), "b");
    EXPECT_EQ(zad_label(path, "ABCDEF0123456789", 6), "a");  // unknown: the global layout
    // A pad claimed in [gamepads] before [mapping] starts from the defaults.
    EXPECT_EQ(zad_label(path, "namedonly", 0), "dpup");
    // pad1 has no line for up. Its section comes after [mapping], so it starts from the global
    // layout and takes x from there.
    EXPECT_EQ(zad_label(path, "pad1", 0), "x");
    EXPECT_EQ(zad_label(path, "", 0), "x");
    // The written file has [gamepads] first and a section per pad.
    qui_zad_pad_binds_save_profile(p, "namedonly", "", 0, -1);
    const std::string text = slurp(path);
    EXPECT_LT(text.find("[gamepads]\n"), text.find("[mapping]\n"));
    EXPECT_NE(text.find("[mapping.namedonly]\ndeadzone  = 10\nname_custom = 0\nup        = dpup\n"),
              std::string::npos);
    EXPECT_NE(text.find("[mapping.abcdef0123456789]\n"), std::string::npos);
}

TEST(PadBindsRemember, GamepadNameAndUserNames) {
    ScratchDir dir("padbinds");
    const std::string path = dir / "input.ini";
    const char *p = path.c_str();
    char name[64];
    // "Gamepad" is treated as a generic name and is not stored, and -1 means no deadzone is given.
    // The pad still becomes known.
    qui_zad_pad_binds_remember(p, kGuid, "Gamepad", -1);
    qui_zad_pad_binds_name(p, kGuid, name, sizeof name);
    EXPECT_STREQ(name, "");
    char guid[40], shown[64];
    ASSERT_EQ(qui_zad_pad_binds_known_at(p, 0, guid, sizeof guid, shown, sizeof shown), 1);
    EXPECT_STREQ(guid, kGuid);
    // A nameless pad is shown with the last eight characters of its GUID. The literal is split
    // because a hex escape takes in every hex digit after it, so "\xA6" followed directly by
    // 10010000 would not be one byte.
    EXPECT_STREQ(shown, "Controller \xE2\x80\xA6" "10010000");
    EXPECT_EQ(qui_zad_pad_binds_known_at(p, 1, guid, sizeof guid, shown, sizeof shown), 0);
    // 300 is stored as 100. The next call then changes neither value, since a generic name does
    // not replace a real one and a negative deadzone is skipped.
    qui_zad_pad_binds_remember(p, kGuid, "Pad One", 300);
    qui_zad_pad_binds_remember(p, kGuid, "Gamepad", -7);
    qui_zad_pad_binds_name(p, kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Pad One");
    EXPECT_EQ(qui_zad_pad_binds_deadzone(p, kGuid), 100);
    qui_zad_pad_binds_rename(p, kGuid, "Mine");
    // Once the user has renamed a pad, the name its driver reports no longer replaces the chosen
    // one.
    qui_zad_pad_binds_remember(p, kGuid, "Pad One", 5);
    qui_zad_pad_binds_name(p, kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Mine");
    EXPECT_EQ(qui_zad_pad_binds_name_is_custom(p, kGuid), 1);
    // This GUID is shorter than eight characters, so no tail is shown. The lookup below also
    // accepts a null GUID buffer of size 0 when only the name is wanted.
    qui_zad_pad_binds_remember(p, "ab", "", -1);
    ASSERT_EQ(qui_zad_pad_binds_known_at(p, 1, nullptr, 0, shown, sizeof shown), 1);
    EXPECT_STREQ(shown, "Controller");
    // Deleting forgets the pad; an unknown GUID writes nothing.
    qui_zad_pad_binds_delete(p, kGuid);
    EXPECT_EQ(qui_zad_pad_binds_known_count(p), 1);
    EXPECT_EQ(slurp(path).find(kGuid), std::string::npos);
    // The added line falls in a mapping section, whose comments are lost on a write, so even a
    // rewrite with equal contents would show.
    spit(path, slurp(path) + "; hand edit\n");
    const std::string before = slurp(path);
    qui_zad_pad_binds_delete(p, "nobody");
    EXPECT_EQ(slurp(path), before);
}

TEST(PadBindsSet, KindsResetAndLabels) {
    ScratchDir dir("padbinds");
    const std::string path = dir / "input.ini";
    const char *p = path.c_str();
    // Kind 1 is a button, 2 an axis with a direction, and 0 unbinds. An unnamed axis keeps a
    // placeholder label with its sign, while an unnamed button reads as unbound. An input past the
    // end or an empty GUID is ignored, so this call cannot change the global layout.
    qui_zad_pad_binds_set(p, kGuid, 0, 1, 11, 0);  // d-pad up
    qui_zad_pad_binds_set(p, kGuid, 1, 2, 1, 1);
    qui_zad_pad_binds_set(p, kGuid, 2, 2, 99, -1);  // an axis SDL does not name
    qui_zad_pad_binds_set(p, kGuid, 3, 1, 99, 0);   // a button SDL does not name
    qui_zad_pad_binds_set(p, kGuid, 4, 0, 0, 0);
    qui_zad_pad_binds_set(p, kGuid, 24, 1, 0, 0);  // past the inputs
    qui_zad_pad_binds_set(p, "", 5, 1, 0, 0);      // no GUID
    EXPECT_EQ(zad_label(path, kGuid, 0), "dpup");
    EXPECT_EQ(zad_label(path, kGuid, 1), "lefty+");
    EXPECT_EQ(zad_label(path, kGuid, 2), "axis-");
    EXPECT_EQ(zad_label(path, kGuid, 3), "(unbound)");
    EXPECT_EQ(zad_label(path, kGuid, 4), "(unbound)");
    EXPECT_EQ(zad_label(path, kGuid, 24), "(unbound)");
    EXPECT_EQ(zad_label(path, "", 5), "b");
    char small[4];
    // Four bytes hold three characters and the terminating zero, so the label is cut to "(un".
    qui_zad_pad_binds_label(p, kGuid, 4, small, sizeof small);
    EXPECT_STREQ(small, "(un");
    qui_zad_pad_binds_reset(p, kGuid);
    EXPECT_EQ(zad_label(path, kGuid, 2), "dpleft");
    EXPECT_EQ(zad_label(path, kGuid, 4), "y");
}

// 17 pad sections: the 17th is ignored and no changing operation takes it.
TEST(PadBindsLimit, TheSeventeenthPadIsRefused) {
    ScratchDir dir("padbinds");
    const std::string path = dir / "input.ini";
    std::string text = "[mapping]\nls_up = lefty-\n";
    for (int i = 0; i < 17; ++i) text += "[mapping.pad" + std::to_string(i) + "]\ncross = x\n";
    spit(path, text);
    const char *p = path.c_str();
    EXPECT_EQ(qui_zad_pad_binds_known_count(p), 16);
    EXPECT_EQ(zad_label(path, "pad15", 6), "x");
    // The refused pad is unknown, so it answers with the global layout's a and not with the x from
    // its own section.
    EXPECT_EQ(zad_label(path, "pad16", 6), "a");
    qui_zad_pad_binds_delete(p, "pad0");  // writes the 16 known pads
    // The delete freed one of the sixteen places and this call fills it again, so the store is
    // full when the refusals below are tried.
    qui_zad_pad_binds_remember(p, "pad0", "", -1);
    const std::string full = slurp(path);
    EXPECT_EQ(full.find("pad16"), std::string::npos);
    qui_zad_pad_binds_remember(p, "pad16", "New", 5);
    qui_zad_pad_binds_set(p, "pad16", 6, 1, 0, 0);
    qui_zad_pad_binds_rename(p, "pad16", "New");
    qui_zad_pad_binds_reset(p, "pad16");
    qui_zad_pad_binds_save_profile(p, "pad16", "New", 1, 5);
    EXPECT_EQ(slurp(path), full);
    EXPECT_EQ(qui_zad_pad_binds_known_count(p), 16);
}

TEST(PadBindsLimit, AFifthSpecGetsNoStore) {
    static const char *const names[1] = {"go"};
    static const char *const defaults[1] = {"a"};
    static const qui_pad_binds_spec fourth = {names, defaults, 1, 0, 33, 0, nullptr, nullptr, 0};
    // The two specs differ only in the deadzone, so the 44 returned later shows that a spec
    // without a store still answers from its own description.
    static const qui_pad_binds_spec fifth = {names, defaults, 1, 0, 44, 0, nullptr, nullptr, 0};
    ScratchDir dir("padbinds");
    const std::string path = dir / "input.ini";
    const char *p = path.c_str();
    // These four calls claim the four stores, one for each spec, even though they share a path.
    // The fifth spec must come after them.
    qui_zad_pad_binds_init(p);
    qui_snes_pad_binds_init(p);
    qui_n64_pad_binds_init(p);
    qui_pad_binds_init(&fourth, p);
    const std::string before = slurp(path);
    char line[128];
    std::snprintf(line, sizeof line, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise QUI_PAD_MAX_STORES\n",
                  static_cast<const void *>(&fifth));
    // Run in a child process to catch its error stream. Five calls on the fifth spec are made in
    // there: set, label, name, known count and deadzone. Each one prints the refusal line, which
    // is why five copies are expected before "empty".
    const std::string err = child_stream(2, [&] {
        qui_pad_binds_set(&fifth, p, kGuid, 0, 1, 1, 0);
        // Filled beforehand, so the check can tell a buffer that was written from one left alone.
        char out[16] = "x";
        qui_pad_binds_label(&fifth, p, "", 0, out, sizeof out);
        char name[16] = "x";
        qui_pad_binds_name(&fifth, p, kGuid, name, sizeof name);
        const bool empty = std::strcmp(out, "(unbound)") == 0 && name[0] == '\0' &&
                           qui_pad_binds_known_count(&fifth, p) == 0 && qui_pad_binds_deadzone(&fifth, p, kGuid) == 44;
        std::fputs(empty ? "empty\n" : "answers\n", stderr);
    });
    EXPECT_EQ(err, std::string(line) + line + line + line + line + "empty\n");
    EXPECT_EQ(slurp(path), before);
}

// Sections the store does not own are kept in their order and indentation and moved above its own.
// [other] follows [gamepads] in the input but precedes it in the output. A comment inside
// [Mapping] goes, because that section is generated anew.
TEST(PadBindsWrite, ForeignLinesSurviveBlankLinesDoNot) {
    ScratchDir dir("padbinds");
    const std::string path = dir / "input.ini";
    spit(path,
         "; top\n\n[controller]\nenabled = false\n\n[Mapping]\nup = dpup\n# gone with its section\n"
         "[gamepads]\nx = y\n  [other]\nkey = v\n\n");
    qui_zad_pad_binds_set(path.c_str(), "x", 0, 1, 0, 0);
    const std::string text = slurp(path);
    EXPECT_EQ(text.substr(0, text.find("[gamepads]")), "; top\n[controller]\nenabled = false\n  [other]\nkey = v\n");
    EXPECT_EQ(text.find("# gone"), std::string::npos);
    EXPECT_NE(text.find("[gamepads]\nx = y\n\n[mapping]\n"), std::string::npos);
    EXPECT_NE(text.find("[mapping.x]\n"), std::string::npos);
}

// The name replaces whatever follows the last separator, be it a slash or a backslash. A base
// without a separator, or a null base, gives the name alone, and a null or empty name gives an
// empty string. With size 8, "/abc/input.ini" is cut to seven characters and the zero.
TEST(PadBindsPaths, SiblingPathAndN64Path) {
    struct Case {
        const char *base, *name;
        int size;
        const char *out;
    } cases[] = {
        {"/a/b/input.cfg", "input.ini", 64, "/a/b/input.ini"},
        {"C:\\games\\n64\\input.cfg", "input.ini", 64, "C:\\games\\n64\\input.ini"},
        {"a\\b/c\\d.cfg", "x", 64, "a\\b/c\\x"},
        {"a/b\\c/d.cfg", "x", 64, "a/b\\c/x"},
        {"input.cfg", "input.ini", 64, "input.ini"},
        {nullptr, "input.ini", 64, "input.ini"},
        {"/a/b/c", "", 64, ""},
        {"/a/b/c", nullptr, 64, ""},
        {"/abc/def", "input.ini", 8, "/abc/in"},
    };
    for (const Case &c : cases) {
        // The filler proves that the empty results are really written.
        char out[64] = "unchanged";
        qui_pad_binds_sibling_path(c.base, c.name, out, c.size);
        EXPECT_STREQ(out, c.out) << (c.base ? c.base : "(null)");
    }
    char out[4] = "abc";
    // Size 0 leaves no room even for the terminating zero, so the buffer must stay untouched.
    qui_pad_binds_sibling_path("/x", "y", out, 0);
    EXPECT_STREQ(out, "abc");
    qui_pad_binds_sibling_path("/x", "y", nullptr, 4);
    char n64[64];
    qui_n64_pad_binds_path("/games/n64/input.cfg", n64, sizeof n64);
    EXPECT_STREQ(n64, "/games/n64/input.ini");
}

// Old button names are matched without regard to case, and several of them can lead to one token.
// Names outside the table, the empty string, null and an overlong word give null, so callers must
// check the result.
TEST(PadBindsSnes, LegacyTokensAndScreenOrder) {
    EXPECT_STREQ(qui_snes_pad_binds_legacy_token("LB"), "leftshoulder");
    EXPECT_STREQ(qui_snes_pad_binds_legacy_token("l1"), "leftshoulder");
    EXPECT_STREQ(qui_snes_pad_binds_legacy_token("DpadRight"), "dpright");
    EXPECT_STREQ(qui_snes_pad_binds_legacy_token("r3"), "rightstick");
    EXPECT_EQ(qui_snes_pad_binds_legacy_token("dpad_up"), nullptr);
    EXPECT_EQ(qui_snes_pad_binds_legacy_token(""), nullptr);
    EXPECT_EQ(qui_snes_pad_binds_legacy_token(nullptr), nullptr);
    EXPECT_EQ(qui_snes_pad_binds_legacy_token("aaaaaaaaaaaaaaaaaaaaaaaaa"), nullptr);
    // Pairs of screen index and store index. The directions keep their number, screen 4 to 9 move
    // up by two, 10 and 11 become 5 and 4, and numbers outside the range give -1.
    const int expected[14][2] = {{-1, -1}, {0, 0}, {3, 3}, {4, 6}, {5, 7}, {6, 8}, {7, 9},
                                 {8, 10}, {9, 11}, {10, 5}, {11, 4}, {12, -1}, {100, -1}, {2, 2}};
    for (const auto &e : expected) EXPECT_EQ(qui_snes_pad_binds_index_from_ui(e[0]), e[1]) << e[0];
}

// The result codes tell the failures apart: 1 means the global layout did not fall back to the
// defaults, 2 that the change was lost from memory. The file's up = x must not show, since it
// could not be read.
TEST(PadBindsMends, UnreadableFileIsNeverWritten) {
    expect_unreadable_file_kept("input.ini", "[mapping]\nup = x\n", [](const std::string &path) {
        const char *p = path.c_str();
        qui_zad_pad_binds_set(p, kGuid, 0, 1, 0, 0);
        qui_zad_pad_binds_remember(p, kGuid, "Pad", 5);
        char out[32];
        qui_zad_pad_binds_label(p, "", 0, out, sizeof out);
        if (std::strcmp(out, "dpup") != 0) return 1;  // defaults in memory
        qui_zad_pad_binds_label(p, kGuid, 0, out, sizeof out);
        return std::strcmp(out, "a") == 0 ? 0 : 2;  // the change stays in memory
    });
}

// A path that can be neither read as a file nor written still has to work for the session, so the
// new binding is answered from memory.
TEST(PadBindsMends, AFolderInTheFilesPlace) {
    expect_folder_left_alone("input.ini", [](const std::string &path) {
        qui_zad_pad_binds_set(path.c_str(), kGuid, 0, 1, 0, 0);
        char out[32];
        qui_zad_pad_binds_label(path.c_str(), kGuid, 0, out, sizeof out);
        EXPECT_STREQ(out, "a");
    });
}

}  // namespace
