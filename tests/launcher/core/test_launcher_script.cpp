// The script driver's command language without SDL: splitting a script
// into commands, the 64-command cap and its message, and the decoding of
// every command with its number rules (truncation, ranges, required lists).
#include <gtest/gtest.h>

#include <string>

#include "launcher/core/launcher_debug.h"

namespace {

// Loading keeps the commands in one shared list that launcher_script_command reads by index, and
// each load replaces the list before it.
TEST(LauncherScript, SplitsDropsLeadingSpacesAndSkipsEmptyCommands) {
    // Six pieces lie between the separators, and three are empty or only spaces, which leaves 3.
    // Spaces are dropped only in front, so "wait:2 " keeps its last one.
    EXPECT_EQ(launcher_script_load("  view:settings;;  ; wait:2 ;shot:a b.png;"), 3);
    EXPECT_STREQ(launcher_script_command(0), "view:settings");
    EXPECT_STREQ(launcher_script_command(1), "wait:2 ");
    EXPECT_STREQ(launcher_script_command(2), "shot:a b.png");
    // The index equal to the count and a negative index both give null, so a caller can walk the
    // list until null.
    EXPECT_EQ(launcher_script_command(3), nullptr);
    EXPECT_EQ(launcher_script_command(-1), nullptr);
    EXPECT_EQ(launcher_script_load(""), 0);
    EXPECT_EQ(launcher_script_load(nullptr), 0);
    // The copy holds 2047 characters: a command across the cut ends there.
    const std::string long_script = std::string(2030, 'a') + ";text:abcdefghijklmnop";
    // The 2030 letters and the separator use 2031 of the 2047 characters. The 16 left hold "text:"
    // and eleven letters, so the second command ends at k.
    EXPECT_EQ(launcher_script_load(long_script.c_str()), 2);
    EXPECT_STREQ(launcher_script_command(1), "text:abcdefghijk");
}

// Goes through launcher_debug_init_script, which loads the script, reports the count on stderr and
// decides whether the driver is active.
TEST(LauncherScript, SeventyCommandsKeepSixtyFour) {
    std::string script;
    // The 70 commands take 550 characters, far below the 2047 limit, so it is the command cap that
    // cuts the list and not the text length.
    for (int i = 0; i < 70; ++i) script += "text:" + std::to_string(i) + ";";
    // GoogleTest allows one stderr capture at a time, so each capture is read, and thereby ended,
    // before the next one begins.
    testing::internal::CaptureStderr();
    launcher_debug_init_script(script.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[dbg] script: 64 commands\n");
    EXPECT_EQ(launcher_script_count(), 64);
    // The first 64 commands are kept and the later ones dropped, so the last is number 63.
    EXPECT_STREQ(launcher_script_command(63), "text:63");
    EXPECT_TRUE(launcher_debug_active());
    // Commands only of spaces and separators: none kept, not active.
    testing::internal::CaptureStderr();
    // This replaces the 64 commands loaded above, so the driver goes from active to inactive.
    launcher_debug_init_script(" ; ;");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 0 commands\n");
    EXPECT_FALSE(launcher_debug_active());
    testing::internal::CaptureStderr();
    // A null script prints nothing at all, unlike a script without commands, which still reports a
    // count of 0.
    launcher_debug_init_script(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(launcher_debug_active());
}

// Flattens every field of a decoded command into one string. A single comparison then also catches
// a value left in a field the command does not use.
std::string decoded(const char *command) {
    const LauncherScriptCommand c = launcher_script_decode(command);
    return std::to_string(c.op) + " " + std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.c) +
           " [" + c.name + "] [" + c.text + "]";
}

// Builds the wanted string in exactly the layout of decoded(), so the two must change together.
// Fields a row leaves out are still checked, as 0 or empty.
std::string expect(int op, int a = 0, int b = 0, int c = 0, const char *name = "", const char *text = "") {
    return std::to_string(op) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " [" +
           name + "] [" + text + "]";
}

// A known command whose argument breaks its rules decodes to LSCRIPT_NOTHING, while an unknown
// word gives LSCRIPT_UNKNOWN with the whole command as text. Case counts: "view:Settings" is the
// first and "View:settings" the second. A command without arguments must match whole, so
// "quit:now" is unknown.
TEST(LauncherScript, DecodesEveryCommand) {
    // An option name keeps 95 characters. The value "v" still arrives, so the colon is looked for
    // in the full command and not in the shortened name.
    const std::string long_option(100, 'o');
    const std::string long_option_cmd = "mod-option:" + long_option + ":v";
    // Whole numbers are read from the leading digits, so "12abc" is 12 and "x" is 0. What happens
    // out of range depends on the command: player:9 is pulled back to 7 and wait:-4 to 0, but
    // padbutton:32 and padaxis:2,40000 are refused. A number too long for an int is refused for
    // padaxis too.
    struct Case {
        // Click positions are cut toward zero, so 100.7 gives 100 and -5.9 gives -5, while nan and
        // 1e12 are refused. The button defaults to 1 and must be 1 to 5. For cappad the second
        // number is optional and only 1 counts, so "3,2" decodes like "3".
        std::string command, want;
    } cases[] = {
        {"view:dashboard", expect(LSCRIPT_VIEW, 0)},
        {"view:settings", expect(LSCRIPT_VIEW, 1)},
        {"view:controller", expect(LSCRIPT_VIEW, 2)},
        {"view:netplay", expect(LSCRIPT_VIEW, 3)},
        {"view:mods", expect(LSCRIPT_VIEW, 4)},
        {"view:assist_tools", expect(LSCRIPT_VIEW, 5)},
        {"view:credits", expect(LSCRIPT_VIEW, 6)},
        {"view:lobby", expect(LSCRIPT_VIEW, 7)},
        {"view:netplay_mode", expect(LSCRIPT_VIEW, 8)},
        {"view:sign_in", expect(LSCRIPT_NOTHING)},
        {"view:Settings", expect(LSCRIPT_NOTHING)},
        {"View:settings", expect(LSCRIPT_UNKNOWN, 0, 0, 0, "", "View:settings")},
        {"netplay:wait-rtt=50", expect(LSCRIPT_NETPLAY, 0, 0, 0, "", "wait-rtt=50")},
        {"mod-select:3", expect(LSCRIPT_MOD_SELECT, 3)},
        {"mod-select:x", expect(LSCRIPT_MOD_SELECT, 0)},
        {"mod-select:12abc", expect(LSCRIPT_MOD_SELECT, 12)},
        {"mod-option:speed:fast:er", expect(LSCRIPT_MOD_OPTION, 0, 0, 0, "speed", "fast:er")},
        {"mod-option:speed", expect(LSCRIPT_NOTHING)},
        {long_option_cmd, expect(LSCRIPT_MOD_OPTION, 0, 0, 0, std::string(95, 'o').c_str(), "v")},
        {"resource-import:disc:/a/b.bin", expect(LSCRIPT_RESOURCE_IMPORT, 0, 0, 0, "disc", "/a/b.bin")},
        {"import-save:/s.srm", expect(LSCRIPT_IMPORT_SAVE, 0, 0, 0, "", "/s.srm")},
        {"wait-ready", expect(LSCRIPT_WAIT_READY)},
        {"wait-ready:1", expect(LSCRIPT_UNKNOWN, 0, 0, 0, "", "wait-ready:1")},
        {"player:9", expect(LSCRIPT_PLAYER, 7)},
        {"player:-3", expect(LSCRIPT_PLAYER, 0)},
        {"tab:2", expect(LSCRIPT_TAB, 2)},
        {"start:4", expect(LSCRIPT_START, 4)},
        {"disc:1", expect(LSCRIPT_DISC, 1)},
        {"cardtab:1", expect(LSCRIPT_CARDTAB, 1)},
        {"capbtn:5", expect(LSCRIPT_CAPBTN, 5)},
        {"cappad:3", expect(LSCRIPT_CAPPAD, 3, 0)},
        {"cappad:3,1", expect(LSCRIPT_CAPPAD, 3, 1)},
        {"cappad:3,2", expect(LSCRIPT_CAPPAD, 3, 0)},
        {"cappad:", expect(LSCRIPT_NOTHING)},
        {"caphk:20", expect(LSCRIPT_CAPHK, 20)},
        {"capassist:1,1", expect(LSCRIPT_CAPASSIST, 1, 1)},
        {"capassist:1", expect(LSCRIPT_NOTHING)},
        {"padbutton:31", expect(LSCRIPT_PADBUTTON, 31)},
        {"padbutton:32", expect(LSCRIPT_NOTHING)},
        {"padbutton:-1", expect(LSCRIPT_NOTHING)},
        {"padbutton:x", expect(LSCRIPT_PADBUTTON, 0)},
        {"padaxis:2,-32768", expect(LSCRIPT_PADAXIS, 2, -32768)},
        {"padaxis:5,32767", expect(LSCRIPT_PADAXIS, 5, 32767)},
        {"padaxis:2,40000", expect(LSCRIPT_NOTHING)},
        {"padaxis:6,0", expect(LSCRIPT_NOTHING)},
        {"padaxis:2", expect(LSCRIPT_NOTHING)},
        {"padaxis:2,99999999999999999999", expect(LSCRIPT_NOTHING)},
        {"size:640x480", expect(LSCRIPT_SIZE, 640, 480)},
        {"size:0x480", expect(LSCRIPT_NOTHING)},
        {"size:640", expect(LSCRIPT_NOTHING)},
        {"size:640,480", expect(LSCRIPT_NOTHING)},
        {"click:100.7,50.2", expect(LSCRIPT_CLICK, 100, 50, 1)},
        {"click:-5.9,7,3", expect(LSCRIPT_CLICK, -5, 7, 3)},
        {"click:100,50,5", expect(LSCRIPT_CLICK, 100, 50, 5)},
        {"click:100,50,6", expect(LSCRIPT_NOTHING)},
        {"click:100,50,0", expect(LSCRIPT_NOTHING)},
        {"click:100", expect(LSCRIPT_NOTHING)},
        {"click:nan,5", expect(LSCRIPT_NOTHING)},
        {"click:1e12,5", expect(LSCRIPT_NOTHING)},
        {"key:escape", expect(LSCRIPT_KEY, 0, 0, 0, "", "escape")},
        {"text:hello; world", expect(LSCRIPT_TEXT, 0, 0, 0, "", "hello; world")},
        {"wait:2", expect(LSCRIPT_WAIT, 2)},
        {"wait:-4", expect(LSCRIPT_WAIT, 0)},
        {"wait:", expect(LSCRIPT_WAIT, 0)},
        {"shot:/tmp/a.png", expect(LSCRIPT_SHOT, 0, 0, 0, "", "/tmp/a.png")},
        {"quit", expect(LSCRIPT_QUIT)},
        {"quit:now", expect(LSCRIPT_UNKNOWN, 0, 0, 0, "", "quit:now")},
    };
    // Decoding takes one command as it stands. The row "text:hello; world" keeps its semicolon
    // because only loading splits at separators.
    for (const Case &c : cases) EXPECT_EQ(decoded(c.command.c_str()), c.want) << c.command;
}

// Separates the commands handled at window level from the rest by their name alone.
TEST(LauncherScript, WindowLevelCommands) {
    for (const char *c : {"size:1x1", "click:1,1", "key:a", "text:x", "wait:1", "shot:a.png", "quit"})
        EXPECT_TRUE(launcher_script_window_level(c)) << c;
    // Names are compared whole: "quit2", "sizes" and "wait-ready" begin with the window-level
    // names quit, size and wait and still do not count.
    for (const char *c : {"view:mods", "wait-ready", "netplay:play", "quit2", "padbutton:1", "mod-select:1", "sizes"})
        EXPECT_FALSE(launcher_script_window_level(c)) << c;
}

}  // namespace
