// Replay capture over the whole machine on the demo cartridge, driven the
// way the window loop drives it: inputs, frame begin, the frame, frame end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cyc/cyc_cheat.h"
#include "cyc/cyc_host_files.h"
#include "cyc/cyc_replay.h"
#include "cyc/cyc_run.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_state.h"
#include "nes/cyc_trace.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "tests/child_process.h"
#include "tests/diagnostics/diag_test_util.h"

namespace fs = std::filesystem;

namespace {

using diagtest::scratch;
using diagtest::slurp;

std::vector<std::string> lines(const std::string &text) { return diagtest::lines_of(text); }

// Matches on the last extension alone, so the ".cycreplay.state" and ".cycreplay.config.ini" files
// beside a segment stay out. Folder iteration has no fixed order; the sort puts one session's
// segments in recording order, because their names differ only in a zero-padded six-digit number.
std::vector<fs::path> segments(const fs::path &dir) {
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ".cycreplay") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string why_of(const fs::path &segment) {
    for (const std::string &l : lines(slurp(segment)))
        if (l.rfind("WHY ", 0) == 0) return l.substr(4);
    return "<none>";
}

// Brings the machine to the same starting point for each test, with frame numbers counting from 0.
// The cartridge bytes are static: they are read once and stay in memory for the whole process. A
// failed assertion here leaves only this function, not the test that called it.
void boot() {
    static std::vector<u8> rom;
    if (rom.empty()) {
        std::ifstream in(VORLEN_DEMO_ROM, std::ios::binary);
        rom.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_TRUE(cyc_load_ines(rom.data(), rom.size()));
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_state_set_host(&HOST_STATE);
}

// The policy word that play_frame hands to the recorder before each recorded frame. Changing it
// between two frames is how a test provokes a "settings changed" segment.
int g_policy = 0;

// One frame as the window runs it, with inputs that change over time.
void play_frame(bool record = true) {
    // The inputs depend on the frame number alone, so a run can be repeated exactly. Frame 21
    // gives 21 / 7 = 3, divisible by 3, so pad one is 0x10. Frame 8 gives 8 / 7 = 1, so pad one is
    // 8 * 37 = 0x128 masked with 0xCF, which is 0x08.
    const u32 f = cyc_ring_frame;
    u8 pads[2] = {static_cast<u8>((f / 7) % 3 == 0 ? 0x10 : (f * 37) & 0xCF), static_cast<u8>((f / 5) & 0x81)};
    // Copied before pads goes through cyc_session_input, so the recorder receives the values from
    // before that call as well as those after it.
    const u8 pads_in[2] = {pads[0], pads[1]};
    const u8 raw[4] = {pads[0], pads[1], 0, 0};
    u32 words[4] = {f % 4, (f / 3) % 4, 0, (f / 11) % 2};
    u8 logical[4] = {pads[0], pads[1], 0, 0};
    cyc_session_logical_input(logical, 4);
    cyc_session_game_input(words, 4);
    cyc_session_input(pads);
    cyc_set_controller(0, pads[0]);
    cyc_set_controller(1, pads[1]);
    // Cheats run ahead of the recorder's frame begin and of the machine's frame, so their writes
    // can be recorded as P lines belonging to the frame about to run.
    cyc_cheat_frame(static_cast<i32>(f));
    // With record false the machine still advances but the recorder is told nothing. The next
    // recorded frame then shows it a gap in the frame numbers.
    if (record) {
        cyc_replay_set_policy(g_policy);
        cyc_replay_frame_begin(pads_in, raw, pads);
    }
    // The recorder's begin and end enclose the session's, which enclose the machine's frame. Keep
    // this nesting: the recorder must see the machine before anything of the frame has run and
    // again once the frame is complete.
    cyc_session_frame_begin();
    cyc_run_frame();
    cyc_session_frame_end();
    if (record) cyc_replay_frame_end();
}

// The replay folder and knobs for one test; the knobs are read at init.
void knobs(const fs::path &dir, const char *segment_frames = nullptr) {
    // Call this before cyc_replay_init. Each call sets or clears all four variables, so no value
    // from an earlier test leaks in.
    setenv("ZUVUDOZ_REPLAY_DIR", dir.c_str(), 1);
    if (segment_frames)
        setenv("ZUVUDOZ_REPLAY_SEGMENT_FRAMES", segment_frames, 1);
    else
        unsetenv("ZUVUDOZ_REPLAY_SEGMENT_FRAMES");
    // A test that wants its own history budget or recording switch has to set it after calling
    // knobs, because these two are cleared here.
    unsetenv("ZUVUDOZ_REPLAY_HISTORY_MIB");
    unsetenv("ZUVUDOZ_REPLAY_RECORD");
}

}  // namespace

TEST(ReplayCapture, LongRunSevenHundredFramesInThreeSegments) {
    fs::path dir = scratch("700");
    knobs(dir, "300");
    std::ofstream(dir / "settings.ini") << "[Video]\nScale=3\n";
    // Set before init so that every segment, the first included, gets a copy of this file as its
    // ".config.ini", which is compared below.
    cyc_replay_set_config_path((dir / "settings.ini").c_str());
    boot();
    testing::internal::CaptureStdout();
    // The title becomes part of the file name: the space, the parentheses and the dot each turn
    // into a dash, so "Game (USA).nes" is expected as "Game--USA--nes".
    ASSERT_EQ(cyc_replay_init("Game (USA).nes"), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[replay] recording to " + dir.string() + "/Game--USA--nes-replay-"), std::string::npos) << out;
    EXPECT_NE(out.find("-NNNNNN.cycreplay (background writer; one hour or 256 MiB of checkpoints;"), std::string::npos);
    for (int i = 0; i < 700; ++i) play_frame();
    EXPECT_EQ(cyc_replay_active(), 1);
    // The path names the segment now open. At 300 frames each, frames 600 to 699 go to the third.
    EXPECT_NE(std::string(cyc_replay_path()).find("-000003.cycreplay"), std::string::npos);
    testing::internal::CaptureStdout();
    cyc_replay_shutdown();
    out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start of the text, so a result of
    // 0 means "begins with". The header and record checks below use the same idiom.
    EXPECT_EQ(out.rfind("[replay] 700 frames in 3 segments (last 3); recording cost per frame: ", 0), 0u) << out;
    EXPECT_NE(out.find(" us total (begin "), std::string::npos);
    EXPECT_NE(out.find("; 3 checkpoints, mean "), std::string::npos);

    auto segs = segments(dir);
    ASSERT_EQ(segs.size(), 3u);
    const std::vector<std::string> whys = {"start", "segment length", "segment length"};
    const u32 firsts[3] = {0, 300, 600};
    const size_t counts[3] = {300, 300, 100};
    for (int s = 0; s < 3; ++s) {
        EXPECT_TRUE(fs::exists(segs[s].string() + ".state"));
        EXPECT_EQ(slurp(segs[s].string() + ".config.ini"), "[Video]\nScale=3\n");
        EXPECT_FALSE(fs::exists(segs[s].string() + ".mods.toml"));  // no mod catalog in this run
        auto ls = lines(slurp(segs[s]));
        ASSERT_GE(ls.size(), 15u);
        // Cuts the 17 characters of "-000001.cycreplay" (a dash, six digits and a ten-character
        // extension), leaving the path prefix that all segments of the session share and that the
        // SESSION line holds.
        const std::string session = segs[s].string().substr(0, segs[s].string().size() - 17);
        const std::vector<std::string> head = {
            "CYCREPLAY 2",
            "SEGMENT " + std::to_string(s + 1),
            "SESSION " + session,
            "FIRST_FRAME " + std::to_string(firsts[s]),
            "WHY " + whys[s],
        };
        EXPECT_EQ(std::vector<std::string>(ls.begin(), ls.begin() + 5), head);
        EXPECT_EQ(ls[5].rfind("PROGRAM ", 0), 0u);
        EXPECT_EQ(ls[6], "REGION ntsc");
        EXPECT_EQ(ls[7], "FDS 0");
        EXPECT_EQ(ls[8].rfind("EXTRA_SCANLINES ", 0), 0u);
        EXPECT_EQ(ls[9].rfind("NATIVE ", 0), 0u);
        EXPECT_EQ(ls[10], "POLICY 00000000");
        EXPECT_EQ(ls[11], "MODS 0");
        EXPECT_EQ(ls[12].rfind("VIDEO ", 0), 0u);
        EXPECT_EQ(ls[13], "BEGIN");
        size_t e = 0, i = 0, h = 0;
        for (const auto &l : ls) {
            e += l.rfind("E ", 0) == 0;
            i += l.rfind("I ", 0) == 0;
            h += l.rfind("H ", 0) == 0;
        }
        EXPECT_EQ(e, counts[s]);
        EXPECT_EQ(i, counts[s]);
        EXPECT_EQ(h, counts[s]);
        // Frame numbers run on through the session and do not restart: the second segment's
        // records begin with "E 300", "I 300" and "H 300", in this order.
        EXPECT_EQ(ls[14].rfind("E " + std::to_string(firsts[s]) + " ", 0), 0u);
        EXPECT_EQ(ls[15].rfind("I " + std::to_string(firsts[s]) + " ", 0), 0u);
        EXPECT_EQ(ls[16].rfind("H " + std::to_string(firsts[s]) + " ", 0), 0u);
    }
}

TEST(ReplayCapture, LongRunReplayReproducesItsRun) {
    fs::path dir = scratch("reproduce");
    knobs(dir, "120");
    boot();
    testing::internal::CaptureStdout();
    ASSERT_EQ(cyc_replay_init("demo"), 1);
    for (int i = 0; i < 250; ++i) play_frame();
    cyc_replay_shutdown();
    testing::internal::GetCapturedStdout();
    auto segs = segments(dir);
    ASSERT_EQ(segs.size(), 3u);
    // 250 frames at 120 a segment give 120, 120 and 10. The second and third are replayed because
    // they begin in the middle of the run, so the check has to start from a checkpoint and not
    // from power-on.
    for (const fs::path &seg : {segs[1], segs[2]}) {
        const std::string cmd = std::string("python3 ") + REPLAY_CHECK + " " + VORLEN2 + " " + VORLEN_DEMO_ROM + " " +
                                seg.string() + " > " + (dir / "check.txt").string() + " 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(dir / "check.txt");
        EXPECT_NE(slurp(dir / "check.txt").find(" 0 mismatches"), std::string::npos) << slurp(dir / "check.txt");
    }
    // The check notices a recording that does not match.
    std::string text = slurp(segs[1]);
    // Finds the first H line and steps over its frame number to the end of the next field. In "\nH
    // 120 0123 " with h = 0, the inner search stops at 6 and the outer one at 11, so the digit
    // changed is the 3 at index 10.
    const size_t h = text.find("\nH ");
    const size_t field = text.find(' ', text.find(' ', h + 3) + 1);
    // Swapping 0 for 1 and anything else for 0 changes the digit whatever it was, so the damaged
    // hash can never equal the recorded one.
    text[field - 1] = text[field - 1] == '0' ? '1' : '0';  // last digit of the memory hash
    std::ofstream(segs[1], std::ios::binary | std::ios::trunc) << text;
    const std::string cmd = std::string("python3 ") + REPLAY_CHECK + " " + VORLEN2 + " " + VORLEN_DEMO_ROM + " " +
                            segs[1].string() + " > " + (dir / "check.txt").string() + " 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_NE(slurp(dir / "check.txt").find(": mem recorded "), std::string::npos) << slurp(dir / "check.txt");
}

// A hold cheat rewrites the game's NMI counter before every frame; the
// check replays those writes (the P lines) and the re-run matches.
TEST(ReplayCapture, ReplayCheckReplaysCheatWrites) {
    fs::path dir = scratch("hold");
    knobs(dir, "30");
    boot();
    cyc_cheat c;
    char error[256];
    ASSERT_TRUE(cyc_cheat_parse("HOLD 0010 00", &c, error, sizeof error)) << error;
    ASSERT_TRUE(cyc_cheat_apply_now(&c));
    testing::internal::CaptureStdout();
    ASSERT_EQ(cyc_replay_init("hold"), 1);
    for (int i = 0; i < 70; ++i) play_frame();
    cyc_replay_shutdown();
    testing::internal::GetCapturedStdout();
    // The cheat list outlives the recorder, so the hold is removed here before it can write into
    // another test's run.
    cyc_cheat_reset();
    auto segs = segments(dir);
    ASSERT_EQ(segs.size(), 3u);
    const std::string text = slurp(segs[1]);
    size_t pokes = 0;
    // Counts the pokes of value 00 to address 0010; the compared tail is the last eight
    // characters, including the space before the address.
    for (const std::string &l : lines(text)) pokes += l.rfind("P ", 0) == 0 && l.substr(l.size() - 8) == " 0010 00";
    // The segment covers frames 30 to 59, so the bound lets one of its 30 frames go without such a
    // line.
    EXPECT_GE(pokes, 29u) << text;
    const ChildExit r = run_program(
        {.argv = {"python3", REPLAY_CHECK, VORLEN2, VORLEN_DEMO_ROM, segs[1].string()}, .out_path = dir / "check.txt"},
        60);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("replay_check: 30 frames from 30, 0 mismatches"), std::string::npos) << r.out;
}

TEST(ReplayCapture, EveryReasonOpensASegment) {
    fs::path dir = scratch("reasons");
    // No segment length is given, so the default of 600 applies. The dozen frames played here
    // never reach it, and each new segment below comes from the event just before it.
    knobs(dir);
    boot();
    testing::internal::CaptureStdout();
    ASSERT_EQ(cyc_replay_init("r"), 1);
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < 3; ++i) play_frame();

    void *image = nullptr;
    size_t length = 0;
    char error[256];
    // The saved image is a heap buffer that belongs to the caller, so the test frees it once it
    // has been loaded.
    ASSERT_TRUE(cyc_state_save(&image, &length, error, sizeof error));
    for (int i = 0; i < 2; ++i) play_frame();
    ASSERT_TRUE(cyc_state_load(image, length, error, sizeof error));
    std::free(image);
    play_frame();                      // save state loaded
    play_frame();
    g_policy = 5;
    play_frame();                      // settings changed (the policy word)
    play_frame(false);                 // a frame the capture did not see
    play_frame();                      // frames skipped
    testing::internal::CaptureStderr();
    cyc_replay_suspend("online play");
    // The second call finds the recording already paused and must stay silent; the comparison
    // below allows just one message.
    cyc_replay_suspend("online play");
    const std::string paused = testing::internal::GetCapturedStderr();
    EXPECT_EQ(paused, "[replay] recording paused: online play (it resumes with a new segment afterwards)\n");
    EXPECT_EQ(cyc_replay_active(), 0);
    EXPECT_STREQ(cyc_replay_path(), "");
    // Nothing has to be called to resume: the next recorded frame opens a new segment by itself.
    play_frame();                      // recording resumed
    // Cheat changes between frames are P lines of the next frame.
    cyc_cheat c;
    ASSERT_TRUE(cyc_cheat_parse("POKE 0300 5A", &c, error, sizeof error)) << error;
    ASSERT_TRUE(cyc_cheat_apply_now(&c));
    play_frame();
    testing::internal::CaptureStdout();
    cyc_replay_shutdown();
    testing::internal::GetCapturedStdout();

    auto segs = segments(dir);
    std::vector<std::string> whys;
    for (const auto &s : segs) whys.push_back(why_of(s));
    EXPECT_EQ(whys, (std::vector<std::string>{"start", "save state loaded", "settings changed",
                                              "frames skipped or machine replaced", "recording resumed"}));
    const std::string last = slurp(segs.back());
    // The counter has already moved past the last frame played, hence the minus one. The poke made
    // between frames must stand directly before that frame's E line, so a replay applies it before
    // the frame runs.
    EXPECT_NE(last.find("\nP " + std::to_string(cyc_ring_frame - 1) + " 0300 5A\nE "), std::string::npos) << last;
}

TEST(ReplayCapture, EnvironmentKnobs) {
    fs::path dir = scratch("knobs");
    boot();
    // Segment length: frames before the second segment opens.
    struct Case {
        const char *value;
        int frames;
    };
    // A length of 2 is taken as given. The values 1, 601 and 60x are refused and fall back to 600,
    // the same result as asking for 600.
    for (const Case &c : {Case{"1", 600}, Case{"601", 600}, Case{"60x", 600}, Case{"2", 2}, Case{"600", 600}}) {
        fs::path sub = dir / c.value;
        fs::create_directories(sub);
        knobs(sub, c.value);
        testing::internal::CaptureStdout();
        ASSERT_EQ(cyc_replay_init("k"), 1);
        // Frames without running the machine: the frame number moves, the cycles do not.
        const u8 pads[2] = {0, 0}, raw[4] = {0, 0, 0, 0};
        int frames = 0;
        // Stops at the frame whose begin opens the second segment, so frames holds how many the
        // first one took: with a length of 2, frames 0 and 1 fill it and the loop breaks at 2. If
        // no second segment opens, the count reaches 700 and the comparison fails.
        for (; frames < 700; ++frames) {
            // Init alone does not make the recorder active; the first frame begin does.
            ASSERT_EQ(cyc_replay_active(), frames > 0 ? 1 : 0);
            cyc_replay_frame_begin(pads, raw, pads);
            // Moves the frame number by hand, as a real frame would. Left unchanged, it would not
            // look like a run of consecutive frames to the recorder.
            ++cyc_ring_frame;
            cyc_replay_frame_end();
            if (std::string(cyc_replay_path()).find("-000002.cycreplay") != std::string::npos) break;
        }
        cyc_replay_shutdown();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(frames, c.frames) << c.value;
    }
    // History budget in the start message.
    for (auto [value, mib] : {std::pair<const char *, int>{"257", 256}, {"2", 2}, {"1", 256}, {"256", 256}}) {
        knobs(dir / "h");
        setenv("ZUVUDOZ_REPLAY_HISTORY_MIB", value, 1);
        testing::internal::CaptureStdout();
        ASSERT_EQ(cyc_replay_init("k"), 1);
        cyc_replay_shutdown();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("one hour or " + std::to_string(mib) + " MiB of checkpoints"), std::string::npos) << value;
    }
    // The recording switch.
    for (auto [value, on] : {std::pair<const char *, int>{"0abc", 0}, {"0", 0}, {"1", 1}, {"", 1}}) {
        fs::path sub = dir / (std::string("rec") + value);
        fs::create_directories(sub);
        knobs(sub);
        setenv("ZUVUDOZ_REPLAY_RECORD", value, 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(cyc_replay_init("k"), on) << value;
        cyc_replay_shutdown();
        testing::internal::GetCapturedStdout();
    }
    unsetenv("ZUVUDOZ_REPLAY_RECORD");
    unsetenv("ZUVUDOZ_REPLAY_HISTORY_MIB");
}

TEST(ReplayCapture, UnusableReplayFolderSwitchesRecordingOff) {
    fs::path dir = scratch("nofolder");
    std::ofstream(dir / "file") << "x";
    // The parent is a regular file, so the folder cannot be created below it whatever rights the
    // test runs with.
    knobs(dir / "file" / "sub");
    setenv("ZUVUDOZ_DIAGNOSTICS_DIR", dir.c_str(), 1);  // valid, but not tried
    boot();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cyc_replay_init("x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[replay] no writable diagnostics folder; replay recording is off\n");
    unsetenv("ZUVUDOZ_DIAGNOSTICS_DIR");
    EXPECT_TRUE(segments(dir).empty());
}

TEST(ReplayCapture, LongRunReportPacksTheHistory) {
    fs::path dir = scratch("report");
    knobs(dir, "50");
    boot();
    testing::internal::CaptureStdout();
    ASSERT_EQ(cyc_replay_init("rep"), 1);
    for (int i = 0; i < 120; ++i) play_frame();
    std::vector<u32> pixels(256 * 240, 0x00123456u);
    char path[2048];
    // Reported while the third segment is still open (120 frames at 50 each), so the archive must
    // also hold that segment's checkpoint. The archive's path is written to the test's own buffer
    // and stays usable after the shutdown.
    ASSERT_EQ(cyc_replay_report(pixels.data(), 256, 240, "it froze", path, sizeof path), 1);
    cyc_replay_shutdown();
    testing::internal::GetCapturedStdout();
    // Has the archive read back in full and its checksums verified, which a listing of the names
    // would not do.
    EXPECT_EQ(std::system((std::string("python3 -m zipfile -t '") + path + "' >/dev/null").c_str()), 0);
    const std::string list = std::string("python3 -m zipfile -l '") + path + "' > " + (dir / "list.txt").string();
    ASSERT_EQ(std::system(list.c_str()), 0);
    const std::string names = slurp(dir / "list.txt");
    for (const char *m : {"report.txt", "current.state", "screenshot.ppm", "-000003.cycreplay.state"})
        EXPECT_NE(names.find(m), std::string::npos) << m << "\n" << names;
}

// A second start while recording ends the first recorder and records anew
// (the sanitizer build shows a dropped session or event buffer as a leak).
TEST(ReplayCapture, SecondInitEndsTheRunningRecorder) {
    fs::path dir = scratch("reinit");
    knobs(dir);
    boot();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(cyc_replay_init("a"), 1);
    for (int i = 0; i < 3; ++i) play_frame();
    // Makes sure a recorder is really running when the second init arrives; otherwise the test
    // would only cover two plain starts.
    ASSERT_EQ(cyc_replay_active(), 1);
    ASSERT_EQ(cyc_replay_init("b"), 1);
    for (int i = 0; i < 3; ++i) play_frame();
    EXPECT_EQ(cyc_replay_active(), 1);
    cyc_replay_shutdown();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cyc_replay_active(), 0);
}

// The replay check refuses damaged segments with exit status 2 and one line
// naming the file and what is wrong, before it runs anything.
TEST(ReplayCheck, DamagedSegmentsExitTwoWithOneLine) {
    fs::path dir = scratch("damaged");
    knobs(dir);
    boot();
    testing::internal::CaptureStdout();
    ASSERT_EQ(cyc_replay_init("d"), 1);
    for (int i = 0; i < 3; ++i) play_frame();
    cyc_replay_shutdown();
    testing::internal::GetCapturedStdout();
    const auto segs = segments(dir);
    ASSERT_FALSE(segs.empty());
    const std::string good = slurp(segs[0]);
    // The added one skips the newline and points at the letter itself. If there is no such line,
    // npos plus one wraps to 0, which the assertions below reject.
    const size_t last_h = good.rfind("\nH ") + 1;
    const size_t last_i = good.rfind("\nI ") + 1;
    ASSERT_GT(last_h, 1u);
    ASSERT_GT(last_i, 1u);
    struct Case {
        const char *name;
        std::string text;
        const char *says;
    } cases[] = {
        {"cut", good.substr(0, good.size() - 7), "ends inside a line"},
        {"binary", good.substr(0, last_i + 4) + "\xff\xfe" + good.substr(last_i + 6), "not text"},
        {"short", good.substr(0, last_h) + "H 3 0123\n", "H line has 2 fields, 10 expected"},
        {"nonumber", good.substr(0, last_i) + "I x " + good.substr(last_i + 4), "I line holds a field that is no number"},
        {"short poke", good.substr(0, last_h) + "P 2 0010\n" + good.substr(last_h), "P line has 2 fields, 3 expected"},
        {"poke range", good.substr(0, last_h) + "P 2 10000 00\n" + good.substr(last_h),
         "P line address or value out of range"},
    };
    for (const Case &c : cases) {
        const fs::path seg = dir / (std::string(c.name) + ".cycreplay");
        std::ofstream(seg, std::ios::binary) << c.text;
        const ChildExit r = run_program(
            {.argv = {"python3", REPLAY_CHECK, VORLEN2, VORLEN_DEMO_ROM, seg.string()}, .out_path = dir / "check.txt"},
            60);
        EXPECT_EQ(r.code, 2) << c.name << "\n" << r.out;
        // Exactly one newline means exactly one line of output, so a Python traceback or a second
        // message fails here even when the exit status is right.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.rfind(seg.string() + ":", 0), 0u) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << "\n" << r.out;
    }
}
