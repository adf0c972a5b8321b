// Command-line refusals and parsing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cyc/cyc_options.h"
#include "cyc/cyc_session.h"
#include "tests/slurp.h"

namespace {
// These tests turn argument lists into cyc_options through the real parser and check three things
// together: the return code, the exact text printed and the fields that were set. The code is -1
// when the program should go on, 0 after help and 2 after a refusal. parse() resets the session,
// adds the program name and captures stderr, so a case is just its arguments. A second group
// compares the usage text with a stored copy and with the kWalks table, so the option rows, the
// help and the tests have to change together. The two game options here reach the parser through
// cyc_host_extras().
const cyc_host_option kGameOptions[] = {{"--skin", 1, "sheet"}, {"--coop", 0, nullptr}};
// Starts from a zeroed table, so the hooks a game could supply but this test does not stay empty.
// option_count must match the length of kGameOptions.
cyc_host_extras_table g_table = [] {
    cyc_host_extras_table t{};
    t.options = kGameOptions;
    t.option_count = 2;
    return t;
}();

struct Parsed {
    int code;
    std::string err;
    cyc_options opts;
};

// Runs one command line from a fresh session. Options taken by the game are kept in the session,
// so without the reset one case would show up in the next.
Parsed parse(std::vector<const char *> args) {
    cyc_session_reset_for_test();
    // The parser expects argv[0] to be the program name, as main() gets it. The name also appears
    // in the usage text, so it must agree with the one in the stored copy.
    args.insert(args.begin(), "vorlen2");
    Parsed p;
    testing::internal::CaptureStderr();
    // The const_cast is needed because argv is passed as char **, while the cases are string
    // literals; the parser must not write through these pointers.
    p.code = cyc_options_parse(static_cast<int>(args.size()), const_cast<char **>(args.data()), &p.opts);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}
}  // namespace

// Defined outside the anonymous namespace because the parser calls it by its external name. This
// is how --skin and --coop become known options in this test program.
const cyc_host_extras_table *cyc_host_extras() { return &g_table; }

TEST(CycOptions, Refusals) {
    // A built-in option without its value is reported as an unknown argument, while a game option
    // in the same position says that it needs a value. Ranges are tried just outside their ends,
    // such as 0 and 9 for a scale of 1..8, and numbers with trailing text such as 2x are refused
    // whole.
    const struct {
        std::vector<const char *> args;
        const char *message;
    } cases[] = {
        {{"rom.nes", "--bogus"}, "unknown argument: --bogus\n"},
        {{"rom.nes", "--frames"}, "unknown argument: --frames\n"},
        {{"rom.nes", "other"}, "unknown argument: other\n"},
        {{"rom.nes", "--spam", "1"}, "unknown argument: --spam\n"},
        {{"rom.nes", "--skin"}, "--skin needs a value\n"},
        {{"--frames", "abc"}, "--frames: expected a whole number of 0 or more, got abc\n"},
        {{"--frames", "-5"}, "--frames: expected a whole number of 0 or more, got -5\n"},
        {{"--shot-every", "2x"}, "--shot-every: expected a whole number of 0 or more, got 2x\n"},
        {{"--trace-frame", ""}, "--trace-frame: expected a whole number, got \n"},
        // The window scales config.ini's WindowScale allows.
        {{"--scale", "big"}, "--scale: 1..8\n"},
        {{"--scale", "0"}, "--scale: 1..8\n"},
        {{"--scale", "9"}, "--scale: 1..8\n"},
        {{"--scale", "99999"}, "--scale: 1..8\n"},
        {{"--ram-init", "random"}, "--ram-init: zeros, ones or pattern\n"},
        {{"--region", "dendy"}, "--region: ntsc or pal\n"},
        {{"--console", "snes"}, "--console: nes, famicom or default\n"},
        {{"--extra-scanlines", "263"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "12x"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "-1"}, "--extra-scanlines: 0..262\n"},
        {{"--zapper-port", "3"}, "--zapper-port: 0, 1 or 2\n"},
        {{"--zapper-port", "11"}, "--zapper-port: 0, 1 or 2\n"},
        {{"--save-state", "x:file"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", "-1:file"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", "10:"}, "--save-state: FRAME:FILE\n"},
        {{"--frame-log-frames", "5:3"}, "--frame-log-frames: expected FIRST:LAST\n"},
        {{"--frame-log-frames", "5:7x"}, "--frame-log-frames: expected FIRST:LAST\n"},
        {{"--ring-frames", "a:b"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--frame-log-at", "hblank"}, "--frame-log-at: vblank or mesen\n"},
        {{"--ring-out", "r.bin"},
         "--ring-out: this is a player build without the event ring; use a development build\n"},
        {{"--present-size", "0x240"}, "--present-size: WxH\n"},
        {{"--present-size", "256x240x"}, "--present-size: WxH\n"},
        {{"--replay-view", "-2"}, "--replay-view: nonnegative view mode\n"},
        {{"--replay-view", "3a"}, "--replay-view: nonnegative view mode\n"},
        {{"--replay-video", "1,2,3"}, "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n"},
        {{"--replay-video", "-1,2,3,4"}, "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n"},
        {{"--fds-boot-disk", "3C"}, "--fds-boot-disk: none or a side\n"},
        {{"--fds-event", "10:spin"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "10:select"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-profile", "x"}, "--fds-profile: mesen, mesen2 or hardware\n"},
        {{"--fds-crc", "x"}, "--fds-crc: computed or mesen\n"},
        {{"--fds-write-at", "x"}, "--fds-write-at: head or mesen\n"},
        {{"rom.nes", "--desktop-shortcut"}, "This launcher build does not provide shortcut creation.\n"},
        {{"--steam-shortcut"}, "This launcher build does not provide shortcut creation.\n"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.code, 2) << c.message;
        // The whole of stderr is compared, so a second message or a usage dump after the refusal
        // would fail the case as well.
        EXPECT_EQ(p.err, c.message);
    }
}

TEST(CycOptions, AcceptedForms) {
    // The ROM stands between options here, so its place is free. --save-state is given twice to
    // show that it adds to a list, and --frame-log-frames 3:3 that a range may start and end on
    // the same frame.
    Parsed p = parse({"--headless", "game.nes", "--frames", "120", "--hash-out", "h.txt", "--region", "pal", "--align",
                      "4", "--save-state", "30:a.st", "--save-state", "40:b.st", "--skin", "red", "--coop",
                      "--fds-event", "12:insert=1B", "--fds-boot-disk", "2A", "--mods-root", "mods", "--hidden",
                      "--present-size", "640x480", "--replay-video", "1,300,640,480", "--frame-log-frames", "3:3"});
    ASSERT_EQ(p.code, -1) << p.err;
    const cyc_options &o = p.opts;
    EXPECT_EQ(o.rom, "game.nes");
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 120);
    EXPECT_EQ(o.region, 1);
    EXPECT_EQ(o.align, 4);
    ASSERT_EQ(o.save_states.size(), 2u);
    EXPECT_EQ(o.save_states[1].second, "b.st");
    // Disk sides are numbered from 0, two to a disk, so 2A is (2 - 1) x 2 + 0 = 2. A letter alone
    // means the first disk: B gives 1 in the table further down.
    EXPECT_EQ(o.fds_boot_side, 2);
    EXPECT_EQ(o.fds_events.size(), 1u);
    EXPECT_EQ(o.mods_root, "mods");
    // The two entries are --mods-root and --hidden, which are handed on to the window as name and
    // value pairs. --mods-root fills its own field too.
    EXPECT_EQ(o.window.size(), 2u);
    EXPECT_EQ(o.present_w, 640);
    EXPECT_EQ(o.replay_video[1], 300);
    EXPECT_EQ(o.frame_log_last, 3);
    char buf[128];
    cyc_session_taken_options(buf, sizeof buf);
    // Game options are recorded one to a line, with the value after the name when there is one.
    EXPECT_STREQ(buf, "OPTION --skin red\nOPTION --coop\n");
}

TEST(CycOptions, NoSaveWinsAndWindowedByDefault) {
    // --no-save comes second here; the kWalks row has the two the other way round. The file name
    // must end up empty in both orders, so the result does not depend on which was read last.
    Parsed p = parse({"--save-file", "x.sav", "--no-save", "game.nes"});
    ASSERT_EQ(p.code, -1);
    EXPECT_TRUE(p.opts.save_file.empty());
    EXPECT_FALSE(p.opts.headless);
    // An empty command line is accepted: a missing ROM is not a parse error, it just leaves the
    // name empty.
    EXPECT_TRUE(parse({}).opts.rom.empty());
}

namespace {
// One option walked through a value it takes and one it refuses. `check`
// looks at where the good value went (null: the option takes no value); `bad_code` is 2 for a refusal printed
// by the parser, -1 where the parser keeps the value for the start to refuse.
struct Walk {
    // The first entry must be the option's own name, because the check of the usage text looks it
    // up there. Further entries are its value, or a second option that takes part in the same
    // case.
    std::vector<const char *> good;
    // With null the good case is not parsed at all, and the row still counts as covering its name
    // in the usage check.
    bool (*check)(const cyc_options &);
    std::vector<const char *> bad;
    // Compared with the whole of stderr, so it includes the newline. It is empty where the parser
    // accepts the value and leaves the refusal for later.
    const char *message;
    int bad_code = 2;
};

// Looks for an exact name and value among the pairs meant for the window. Flags without a value
// are stored with an empty string, so they are looked up with "".
bool window_has(const cyc_options &o, const char *name, const char *value) {
    for (const auto &w : o.window)
        if (w.first == name && w.second == value) return true;
    return false;
}

using O = const cyc_options &;
// Many checks also test headless, because some options switch it on by themselves: --frames does,
// while --save-file and --window-input do not. --align keeps its text beside the number, so 256 is
// parsed as -1 and can still be refused later by what was typed. --barcode-frame takes -7 where
// --frames refuses -5. --ring-frames is checked for form but leaves the frame log range at 0 and
// -1. Flags are matched as whole words, so --hidden=1 is unknown.
const Walk kWalks[] = {
    {{"--interp-only"},
     [](O o) { return o.interp_only && !o.headless; },
     {"--interp-only=1"},
     "unknown argument: --interp-only=1\n"},
    {{"--align", "3"},
     [](O o) { return o.align == 3 && o.align_given && o.align_text == "3"; },
     {"--align", "x"},
     "",
     -1},
    {{"--align", "256"},
     [](O o) { return o.align == -1 && o.align_text == "256"; },
     {"--align"},
     "unknown argument: --align\n"},
    {{"--scale", "8"},
     [](O o) { return o.scale == 8; },
     {"--scale", "-3"},
     "--scale: 1..8\n"},
    {{"--ram-init", "ones"},
     [](O o) { return o.ram_init == 2; },
     {"--ram-init", "Ones"},
     "--ram-init: zeros, ones or pattern\n"},
    {{"--ram-init", "zeros"},
     [](O o) { return o.ram_init == 1; },
     {"--ram-init", ""},
     "--ram-init: zeros, ones or pattern\n"},
    {{"--region", "pal"},
     [](O o) { return o.region == 1 && o.region_given; },
     {"--region", "ntsc "},
     "--region: ntsc or pal\n"},
    {{"--console", "default"},
     [](O o) { return o.console == 0; },
     {"--console", "famicom2"},
     "--console: nes, famicom or default\n"},
    {{"--console", "famicom"}, [](O o) { return o.console == 2; }, {"--console"}, "unknown argument: --console\n"},
    {{"--extra-scanlines", "262"},
     [](O o) { return o.extra_scanlines == 262; },
     {"--extra-scanlines", "+5"},
     "--extra-scanlines: 0..262\n"},
    {{"--zapper-port", "2"},
     [](O o) { return o.zapper_port == 2; },
     {"--zapper-port", "-1"},
     "--zapper-port: 0, 1 or 2\n"},
    {{"--save-file", "a.sav"},
     [](O o) { return o.save_file == "a.sav" && o.save_file_given && !o.headless; },
     {"--save-file"},
     "unknown argument: --save-file\n"},
    {{"--datach-save-file", "d.sav"},
     [](O o) { return o.datach_save_file == "d.sav"; },
     {"--datach-save-file"},
     "unknown argument: --datach-save-file\n"},
    {{"--no-save", "--save-file", "a.sav"},
     [](O o) { return o.no_save && o.save_file.empty() && o.save_file_given; },
     {"--no-save=1"},
     "unknown argument: --no-save=1\n"},
    {{"--save-state", "0:s:t"},
     [](O o) {
         // The text is split at the first colon: 0:s:t is frame 0 and the file s:t. A file name
         // may therefore contain colons, and frame 0 is a valid choice.
         return o.save_states.size() == 1 && o.save_states[0].first == 0 && o.save_states[0].second == "s:t" &&
                o.headless;
     },
     {"--save-state", "5"},
     "--save-state: FRAME:FILE\n"},
    {{"--load-state", "s.st"},
     [](O o) { return o.load_state == "s.st" && o.headless; },
     {"--load-state"},
     "unknown argument: --load-state\n"},
    {{"--headless"}, [](O o) { return o.headless; }, {"--headless=1"}, "unknown argument: --headless=1\n"},
    {{"--frames", "0"},
     [](O o) { return o.frames == 0 && o.frames_given && o.headless; },
     {"--frames", "1e3"},
     "--frames: expected a whole number of 0 or more, got 1e3\n"},
    {{"--realtime"},
     [](O o) { return o.realtime && o.headless; },
     {"--realtime=1"},
     "unknown argument: --realtime=1\n"},
    {{"--replay-exact"},
     [](O o) { return o.replay_exact && o.headless; },
     {"--replay-exact=1"},
     "unknown argument: --replay-exact=1\n"},
    {{"--input", "in.txt"},
     [](O o) { return o.input == "in.txt" && o.headless; },
     {"--input"},
     "unknown argument: --input\n"},
    {{"--window-input", "w.txt"},
     [](O o) { return o.window_input == "w.txt" && !o.headless; },
     {"--window-input"},
     "unknown argument: --window-input\n"},
    {{"--zapper-input", "z.txt"},
     [](O o) { return o.zapper_input == "z.txt" && o.headless; },
     {"--zapper-input"},
     "unknown argument: --zapper-input\n"},
    {{"--barcode", "12345670"},
     [](O o) { return o.barcode == "12345670" && o.headless; },
     {"--barcode"},
     "unknown argument: --barcode\n"},
    {{"--barcode-frame", "-7"},
     [](O o) { return o.barcode_frame == -7 && !o.headless; },
     {"--barcode-frame", "x"},
     "--barcode-frame: expected a whole number, got x\n"},
    {{"--barcode-module-cycles", "500"},
     [](O o) { return o.barcode_module_cycles == 500; },
     {"--barcode-module-cycles", "5 "},
     "--barcode-module-cycles: expected a whole number, got 5 \n"},
    {{"--acccoin"}, [](O o) { return o.acccoin && o.headless; }, {"--acccoin=1"}, "unknown argument: --acccoin=1\n"},
    {{"--spam", "-1", "7"},
     [](O o) { return o.spam && o.headless && o.spam_page == -1 && o.spam_row == 7; },
     {"--spam", "1", "r", "x"},
     "--spam: PAGE ROW\n"},
    {{"--spam-seed", "99"},
     [](O o) { return o.spam_seed == 99; },
     {"--spam-seed", "-1"},
     "--spam-seed: expected a whole number of 0 or more, got -1\n"},
    {{"--spam-no-dpad"},
     [](O o) { return !o.spam_dpad; },
     {"--spam-no-dpad=1"},
     "unknown argument: --spam-no-dpad=1\n"},
    {{"--hash-out", "h.txt"},
     [](O o) { return o.hash_out == "h.txt" && o.headless; },
     {"--hash-out"},
     "unknown argument: --hash-out\n"},
    {{"--trace-frame", "-2"},
     [](O o) { return o.trace_frame == -2 && o.headless; },
     {"--trace-frame", "two"},
     "--trace-frame: expected a whole number, got two\n"},
    {{"--trace-out", "t.txt"},
     [](O o) { return o.trace_out == "t.txt" && o.headless; },
     {"--trace-out"},
     "unknown argument: --trace-out\n"},
    {{"--state-frame", "4"},
     [](O o) { return o.state_frame == 4 && o.headless; },
     {"--state-frame", "4.0"},
     "--state-frame: expected a whole number, got 4.0\n"},
    {{"--state-out", "s.txt"},
     [](O o) { return o.state_out == "s.txt" && o.headless; },
     {"--state-out"},
     "unknown argument: --state-out\n"},
    {{"--mem-frame", "5"},
     [](O o) { return o.mem_frame == 5 && o.headless; },
     {"--mem-frame", "0x5"},
     "--mem-frame: expected a whole number, got 0x5\n"},
    {{"--mem-out", "m.txt"},
     [](O o) { return o.mem_out == "m.txt" && o.headless; },
     {"--mem-out"},
     "unknown argument: --mem-out\n"},
    {{"--screenshot", "s.png"},
     [](O o) { return o.screenshot == "s.png" && o.headless; },
     {"--screenshot"},
     "unknown argument: --screenshot\n"},
    {{"--shot-every", "10"},
     [](O o) { return o.shot_every == 10 && o.headless; },
     {"--shot-every", "-10"},
     "--shot-every: expected a whole number of 0 or more, got -10\n"},
    {{"--wav-out", "a.wav"},
     [](O o) { return o.wav_out == "a.wav" && o.headless; },
     {"--wav-out"},
     "unknown argument: --wav-out\n"},
    {{"--frame-log", "f.log"},
     [](O o) { return o.frame_log == "f.log" && o.headless; },
     {"--frame-log"},
     "unknown argument: --frame-log\n"},
    {{"--frame-log-frames", "2:9"},
     [](O o) { return o.frame_log_first == 2 && o.frame_log_last == 9 && !o.headless; },
     {"--frame-log-frames", "-1:9"},
     "--frame-log-frames: expected FIRST:LAST\n"},
    {{"--frame-log-at", "mesen"},
     [](O o) { return o.frame_log_mesen; },
     {"--frame-log-at", "MESEN"},
     "--frame-log-at: vblank or mesen\n"},
    {{"--ring-out"},
     nullptr,
     {"--ring-out", "r.bin"},
     "--ring-out: this is a player build without the event ring; use a development build\n"},
    {{"--ring-frames", "1:1"},
     [](O o) { return o.frame_log_first == 0 && o.frame_log_last == -1; },
     {"--ring-frames", "1:"},
     "--ring-frames: expected FIRST:LAST\n"},
    {{"--miss-log", "m.log"},
     [](O o) { return o.miss_log == "m.log" && o.headless; },
     {"--miss-log"},
     "unknown argument: --miss-log\n"},
    {{"--capture-log", "c.log"},
     [](O o) { return o.capture_log == "c.log" && o.headless; },
     {"--capture-log"},
     "unknown argument: --capture-log\n"},
    {{"--ram-view-list", "r.txt"},
     [](O o) { return o.ram_view_list == "r.txt" && o.headless; },
     {"--ram-view-list"},
     "unknown argument: --ram-view-list\n"},
    {{"--present-out", "p.png"},
     [](O o) { return o.present_out == "p.png" && !o.headless; },
     {"--present-out"},
     "unknown argument: --present-out\n"},
    {{"--present-every", "30"},
     [](O o) { return o.present_every == 30; },
     {"--present-every", "-30"},
     "--present-every: expected a whole number of 0 or more, got -30\n"},
    {{"--present-size", "426x240"},
     [](O o) { return o.present_w == 426 && o.present_h == 240; },
     {"--present-size", "426*240"},
     "--present-size: WxH\n"},
    {{"--replay-view", "0"},
     [](O o) { return o.replay_view == 0; },
     {"--replay-view", "+1"},
     "--replay-view: nonnegative view mode\n"},
    {{"--replay-video", "2,1,3,4"},
     [](O o) { return o.replay_video_given && o.replay_video[0] == 2 && o.replay_video[3] == 4; },
     {"--replay-video", "1,2,3,4,5"},
     "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n"},
    {{"--fds-bios", "b.rom"},
     [](O o) { return o.fds_bios == "b.rom"; },
     {"--fds-bios"},
     "unknown argument: --fds-bios\n"},
    {{"--fds-boot-disk", "B"},
     [](O o) { return o.fds_boot_side == 1; },
     {"--fds-boot-disk", "256"},
     "--fds-boot-disk: none or a side\n"},
    {{"--fds-boot-disk", "2A", "--fds-boot-disk", "none"},
     [](O o) { return o.fds_boot_side == -1; },
     {"--fds-boot-disk", "0A"},
     "--fds-boot-disk: none or a side\n"},
    {{"--fds-event", "7:eject"},
     [](O o) { return o.fds_events.size() == 1 && o.fds_events[0].second == "eject"; },
     {"--fds-event", "7:insert=0Z"},
     "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
    {{"--fds-profile", "mesen2"},
     [](O o) { return o.window.empty(); },
     {"--fds-profile"},
     "unknown argument: --fds-profile\n"},
    {{"--fds-crc", "computed"},
     [](O o) { return o.window.empty(); },
     {"--fds-crc", ""},
     "--fds-crc: computed or mesen\n"},
    {{"--fds-write-at", "head"},
     [](O o) { return o.window.empty(); },
     {"--fds-write-at", "tail"},
     "--fds-write-at: head or mesen\n"},
    {{"--fds-crc-check"},
     [](O o) { return o.window.empty(); },
     {"--fds-crc-check=1"},
     "unknown argument: --fds-crc-check=1\n"},
    {{"--fds-write-protect"},
     [](O o) { return o.window.empty(); },
     {"--fds-write-protect=1"},
     "unknown argument: --fds-write-protect=1\n"},
    {{"--fds-import-ips", "-x"},
     [](O o) { return o.window.empty(); },
     {"--fds-import-ips"},
     "unknown argument: --fds-import-ips\n"},
    {{"--fds-export-ips", "e.ips"},
     [](O o) { return o.window.empty(); },
     {"--fds-export-ips"},
     "unknown argument: --fds-export-ips\n"},
    {{"--fds-hle", "1"}, [](O o) { return o.window.empty(); }, {"--fds-hle"}, "unknown argument: --fds-hle\n"},
    {{"--mods-root", "m"},
     [](O o) { return o.mods_root == "m" && window_has(o, "--mods-root", "m"); },
     {"--mods-root"},
     "unknown argument: --mods-root\n"},
    {{"--virtual-pad", "on"},
     [](O o) { return window_has(o, "--virtual-pad", "on") && o.mods_root.empty(); },
     {"--virtual-pad"},
     "unknown argument: --virtual-pad\n"},
    {{"--exit-after", "x"},
     [](O o) { return window_has(o, "--exit-after", "x"); },
     {"--exit-after"},
     "unknown argument: --exit-after\n"},
    {{"--config", "c.ini"},
     [](O o) { return window_has(o, "--config", "c.ini"); },
     {"--config"},
     "unknown argument: --config\n"},
    {{"--tcp", "4000"}, [](O o) { return window_has(o, "--tcp", "4000"); }, {"--tcp"}, "unknown argument: --tcp\n"},
    {{"--hidden"}, [](O o) { return window_has(o, "--hidden", ""); }, {"--hidden=1"}, "unknown argument: --hidden=1\n"},
    {{"--uncapped"},
     [](O o) { return window_has(o, "--uncapped", ""); },
     {"--uncapped=1"},
     "unknown argument: --uncapped=1\n"},
    {{"--pause-unfocused"},
     [](O o) { return window_has(o, "--pause-unfocused", ""); },
     {"--pause-unfocused=1"},
     "unknown argument: --pause-unfocused=1\n"},
    {{"--paused"},
     [](O o) { return window_has(o, "--paused", "") && o.window.size() == 1; },
     {"--paused=1"},
     "unknown argument: --paused=1\n"},
};
}  // namespace

// Each option with a value it takes (and where that value lands) and a value
// it refuses (message and exit code), after the ROM so a stray value would
// show as an unknown argument.
TEST(CycOptions, EveryOptionGoodAndBad) {
    for (const Walk &w : kWalks) {
        Parsed p;
        // The ROM goes first so that the single free place is already taken. If an option failed
        // to consume its value, that value would be reported as an unknown argument instead of
        // passing for the ROM.
        std::vector<const char *> good = {"rom.nes"};
        good.insert(good.end(), w.good.begin(), w.good.end());
        if (w.check) {
            // Both halves go through parse(), which starts from a fresh session and new options,
            // so a row does not depend on the rows before it.
            p = parse(good);
            EXPECT_EQ(p.code, -1) << w.good[0] << ": " << p.err;
            EXPECT_EQ(p.err, "") << w.good[0];
            EXPECT_EQ(p.opts.rom, "rom.nes") << w.good[0];
            EXPECT_TRUE(w.check(p.opts)) << w.good[0];
        }

        std::vector<const char *> bad = {"rom.nes"};
        bad.insert(bad.end(), w.bad.begin(), w.bad.end());
        p = parse(bad);
        // The code is checked apart from the text because a row may expect -1 with no message, as
        // --align x does. The name is printed on failure, since one loop covers the whole table.
        EXPECT_EQ(p.code, w.bad_code) << w.bad[0];
        EXPECT_EQ(p.err, w.message) << w.bad[0];
    }
}

// Every option the usage text lists is walked above.
TEST(CycOptions, EveryListedOptionIsWalked) {
    testing::internal::CaptureStderr();
    cyc_options_usage("vorlen2");
    const std::string usage = testing::internal::GetCapturedStderr();
    // Cuts the text at the game heading, so --skin and --coop are not looked for in kWalks. The
    // heading must match the printed text exactly; without a match the whole text would be scanned
    // and the game options would fail the lookup.
    std::string core = usage.substr(0, usage.find("       game options:"));
    size_t listed = 0;
    for (size_t at = core.find("--"); at != std::string::npos; at = core.find("--", at)) {
        // A name ends at a space, a closing bracket or a newline, so [--name] and --name VALUE
        // both give the bare name.
        size_t end = core.find_first_of(" ]\n", at);
        const std::string name = core.substr(at, end - at);
        bool walked = false;
        for (const Walk &w : kWalks) walked = walked || name == w.good[0];
        EXPECT_TRUE(walked) << name;
        ++listed;
        // The search goes on from the end of the name. If no end was found this is npos, the next
        // find gives npos as well and the loop stops.
        at = end;
    }
    // The total guards the scan itself: a loop that found no names would pass without it. It
    // counts places in the text, so a name printed twice counts twice, and it has to be raised
    // when an option is added to the usage text.
    EXPECT_EQ(listed, 70u);
}

// The usage text, byte for byte, against the committed copy.
TEST(CycOptions, UsageMatchesCommittedCopy) {
    testing::internal::CaptureStderr();
    cyc_options_usage("vorlen2");
    const std::string usage = testing::internal::GetCapturedStderr();
    const std::string copy = slurp(CYC_USAGE_COPY);
    // Stops here with the path when the copy is missing or empty, since comparing with an empty
    // text would say little about the cause.
    ASSERT_FALSE(copy.empty()) << CYC_USAGE_COPY;
    EXPECT_EQ(usage, copy);
}

// A row added to the table is both parsed and listed: in its group's line
// (wrapped like the rest), or in a line of its own for a new group.
TEST(CycOptions, AddedRowIsParsedAndListed) {
    size_t count;
    const cyc_option_row *program = cyc_options_rows(&count);
    // The rows are copied, so the additions below touch neither the program's table nor the other
    // tests. The last check relies on this: the normal parser still calls --speed unknown.
    std::vector<cyc_option_row> rows(program, program + count);
    size_t at = 0;
    while (at < rows.size() && std::string(rows[at].name) != "--zapper-port") ++at;
    ASSERT_LT(at, rows.size());
    // Placed right after --zapper-port, the last option on the line of the machine group, so the
    // expected text needs a change in a single place. low = 1 sets the smallest value taken, and
    // store writes to scale, an existing field that can be read back.
    rows.insert(rows.begin() + static_cast<long>(at) + 1,
                {.name = "--speed",
                 .kind = CYC_OPTION_NUMBER,
                 .arg = "N",
                 .group = "machine",
                 .low = 1,
                 .store = [](cyc_options *o, const char *, long n) { o->scale = static_cast<int>(n); }});
    // No row has used the group net before, so this must open a new line in the usage text. With
    // CYC_OPTION_WINDOW the value needs no store of its own: it is handed to the window as a pair.
    rows.push_back(
        {.name = "--peer", .kind = CYC_OPTION_TEXT, .arg = "HOST", .group = "net", .flags = CYC_OPTION_WINDOW});

    testing::internal::CaptureStderr();
    cyc_options_print_usage(rows.data(), rows.size(), stderr, "vorlen2");
    const std::string usage = testing::internal::GetCapturedStderr();
    // The expected text is the stored copy with two edits, so a later change to the other options
    // does not have to be repeated here.
    std::string expected = slurp(CYC_USAGE_COPY);
    const std::string port = "--zapper-port 0|1|2\n";
    ASSERT_NE(expected.find(port), std::string::npos);
    // The searched text ends in a newline, which ties the edit to the end of that line. Options on
    // a line are two spaces apart, and the new one is followed by the name of its argument.
    expected.replace(expected.find(port), port.size(), "--zapper-port 0|1|2  --speed N\n");
    const std::string game = "       game options:";
    expected.insert(expected.find(game), "       net: --peer HOST\n");
    EXPECT_EQ(usage, expected);

    // The same steps as parse(), but with the extended rows, which are captured by reference and
    // so must stay unchanged in size while the parser reads them.
    auto parse_rows = [&](std::vector<const char *> args) {
        cyc_session_reset_for_test();
        args.insert(args.begin(), "vorlen2");
        Parsed p;
        testing::internal::CaptureStderr();
        p.code = cyc_options_parse_rows(rows.data(), rows.size(), static_cast<int>(args.size()),
                                        const_cast<char **>(args.data()), &p.opts);
        p.err = testing::internal::GetCapturedStderr();
        return p;
    };
    Parsed p = parse_rows({"--speed", "4", "--peer", "h:1", "game.nes"});
    EXPECT_EQ(p.code, -1) << p.err;
    EXPECT_EQ(p.opts.scale, 4);
    EXPECT_TRUE(window_has(p.opts, "--peer", "h:1"));
    p = parse_rows({"--speed", "0"});
    EXPECT_EQ(p.code, 2);
    // The lower bound in the message comes from the row: low = 1 gives "1 or more", where --frames
    // says "0 or more".
    EXPECT_EQ(p.err, "--speed: expected a whole number of 1 or more, got 0\n");
    // The program's own table does not know it.
    EXPECT_EQ(parse({"--speed", "4"}).err, "unknown argument: --speed\n");
}

// --help and -h print the usage on stdout, wherever they stand, and end 0;
// a refusal before them still wins.
TEST(CycOptions, HelpPrintsUsageAndEndsZero) {
    const std::string copy = slurp(CYC_USAGE_COPY);
    // The third list has a good option before -h and an unknown one after it. The result is still
    // 0 with nothing on stderr, so parsing ends at -h and --bogus is not reported.
    for (std::vector<const char *> args :
         {std::vector<const char *>{"--help"}, {"-h"}, {"rom.nes", "--frames", "9", "-h", "--bogus"}}) {
        // parse() captures stderr itself while this capture of stdout is open. The two streams are
        // captured separately, so they may overlap, and the help must be on stdout alone.
        testing::internal::CaptureStdout();
        Parsed p = parse(args);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(p.code, 0) << args.back() << p.err;
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(out, copy);
    }
    // Arguments are handled from left to right, so the bad number is refused before --help is
    // reached.
    Parsed p = parse({"--frames", "x", "--help"});
    EXPECT_EQ(p.code, 2);
    EXPECT_EQ(p.err, "--frames: expected a whole number of 0 or more, got x\n");
}
