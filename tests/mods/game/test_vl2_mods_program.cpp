// Slowdown reduction in the real program on the lag cartridge: every lag-log
// row follows from the cartridge's cycle counts (lag exactly on its long
// frames, the skipped NMI and the cost counted where the long work ends), the
// extra scanlines stop the lag, a state from a run with them loads back to
// stock timing, an NROM board refuses and runs on; the "vl2_slowdown"
// control command over a loopback connection to a windowed run; weapon
// cycling's block in states of the demo cartridge; Brask's sheets and block.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/cyc/window_session.h"
#include "tests/host/port_hold.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// The cartridge's tables (tests/roms/lag/lag.inc).
constexpr int kWork[16] = {5, 5, 5, 5, 40, 5, 5, 45, 5, 5, 5, 35, 5, 5, 5, 50};
constexpr int kRender[16] = {0x00, 0x18, 0x08, 0xE7, 0x10, 0x00, 0x18, 0x00,
                             0x00, 0x08, 0x00, 0x18, 0x10, 0x00, 0xE7, 0x18};
// Work that takes longer than one NTSC frame period (29780.67 cycles).
bool long_work(int i) { return kWork[i] * 1001 > 29781; }

int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

using Exit = ChildExit;

// Runs `exe` (stdout and stderr in one file) under a 60 s limit.
Exit run(const ScratchDir &dir, const std::string &exe, const std::vector<std::string> &args) {
    std::vector<std::string> argv{"timeout", "60", exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program({.argv = argv, .out_path = dir / "out.txt", .env = window_session::program_env(dir)});
}

struct Row {
    unsigned long long frame;
    unsigned lag, render, stage, status, skipped, cost_max, cost_avg, games;
};

// The log's rows; false when the header or a row is malformed.
bool read_log(const std::string &path, std::vector<Row> *rows) {
    std::istringstream in(slurp(path));
    std::string line;
    if (!std::getline(in, line) || line != "frame,lag,render,stage,status,skipped_nmis,cost_max,cost_avg,games")
        return false;
    while (std::getline(in, line)) {
        Row r{};
        char tail = 0;
        if (std::sscanf(line.c_str(), "%llu,%u,%u,%u,%u,%u,%u,%u,%u%c", &r.frame, &r.lag, &r.render, &r.stage,
                        &r.status, &r.skipped, &r.cost_max, &r.cost_avg, &r.games, &tail) != 9)
            return false;
        rows->push_back(r);
    }
    return true;
}

std::string show(const Row &r) {
    char b[128];
    std::snprintf(b, sizeof b, "%llu,%u,%u,%u,%u,%u,%u,%u,%u", r.frame, r.lag, r.render, r.stage, r.status, r.skipped,
                  r.cost_max, r.cost_avg, r.games);
    return b;
}

// Checks the rows from the first finished table entry on against what the
// cartridge must give: an entry's work starts at an NMI and its values show
// in the row where it ends. Stock timing: a long entry leaves one row in lag
// (with the previous entry's values) and ends in the next, where the NMI
// that came meanwhile is counted as skipped (by the probe). With the costs: 1001 N + 64..67
// cycles from the vector fetch to the write of 0 (the wait loop's spread),
// 25 more with an NMI inside. Returns the number of rows checked.
int expect_rows(const std::vector<Row> &rows, bool extra_lines, bool costs) {
    size_t at = 0;
    while (at < rows.size() && !(rows[at].stage == 0 && rows[at].status == static_cast<unsigned>(kWork[0]))) ++at;
    EXPECT_LT(at, 6u) << "the cartridge's first entry never ended";
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r].frame, r + 1);
    int checked = 0;
    for (int i = 0; at < rows.size(); i = (i + 1) % 16) {
        const int prev = (i + 15) % 16;
        const bool lags = long_work(i) && !extra_lines && checked > 0;
        if (lags) {
            const Row &r = rows[at++];
            EXPECT_EQ(show(r), std::to_string(r.frame) + ",1," + ((kRender[prev] & 0x18) ? "1" : "0") + "," +
                                   std::to_string(prev) + "," + std::to_string(kWork[prev]) + ",0,0,0,0");
            ++checked;
            if (at == rows.size()) break;
        }
        const Row &r = rows[at++];
        EXPECT_EQ(r.lag, 0u) << show(r);
        EXPECT_EQ(r.render, (kRender[i] & 0x18) ? 1u : 0u) << show(r);
        EXPECT_EQ(r.stage, static_cast<unsigned>(i)) << show(r);
        EXPECT_EQ(r.status, static_cast<unsigned>(kWork[i])) << show(r);
        EXPECT_EQ(r.skipped, lags && costs ? 1u : 0u) << show(r);  // counted by the probe
        if (costs) {
            const unsigned base = 1001u * static_cast<unsigned>(kWork[i]) + (lags ? 25u : 0u);
            EXPECT_GE(r.cost_max, base + 64) << show(r);
            EXPECT_LE(r.cost_max, base + 67) << show(r);
            EXPECT_EQ(r.cost_avg, r.cost_max) << show(r);
            EXPECT_EQ(r.games, 1u) << show(r);
        } else {
            EXPECT_EQ(r.cost_max + r.cost_avg + r.games, 0u) << show(r);
        }
        ++checked;
    }
    return checked;
}

class SlowdownProgram : public testing::Test {
protected:
    ScratchDir dir{"vl2lag"};
    std::string log = dir / "lag.csv";
    Exit headless(std::vector<std::string> args, const char *rom = LAG_UXROM) {
        args.insert(args.begin(), "--headless");
        args.push_back(rom);
        return run(dir, VORLEN2, args);
    }
};

TEST_F(SlowdownProgram, LagLogRowsFollowTheCartridge) {
    for (const bool costs : {true, false}) {
        std::vector<std::string> args = {"--frames", "90", "--vl2-lag-log", log};
        if (costs) args.push_back("--vl2-lag-cost");
        const Exit r = headless(args);
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("[Mods]"), std::string::npos) << r.out;
        std::vector<Row> rows;
        ASSERT_TRUE(read_log(log, &rows)) << slurp(log);
        ASSERT_EQ(rows.size(), 90u);
        EXPECT_GT(expect_rows(rows, false, costs), 80) << slurp(log);
        int lag = 0;
        for (const Row &row : rows) lag += row.lag && row.frame > 1;
        EXPECT_GE(lag, 15) << slurp(log);
    }
}

TEST_F(SlowdownProgram, ExtraScanlinesStopTheLag) {
    for (const char *value : {"on", "262"}) {
        const Exit r = headless({"--frames", "60", "--vl2-slowdown", value, "--vl2-lag-log", log, "--vl2-lag-cost"});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(count(r.out, "[Mods] slowdown reduction: 262 extra scanlines per frame\n"), 1) << r.out;
        std::vector<Row> rows;
        ASSERT_TRUE(read_log(log, &rows));
        ASSERT_EQ(rows.size(), 60u);
        EXPECT_GT(expect_rows(rows, true, true), 50) << slurp(log);
        for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].lag, 0u) << show(rows[i]);
    }
}

TEST_F(SlowdownProgram, StateFromASlowdownRunLoadsBackToStockTiming) {
    const std::string state = dir / "on.state";
    Exit r = headless({"--frames", "24", "--vl2-slowdown", "on", "--save-state", "20:" + state});
    ASSERT_EQ(r.code, 0) << r.out;
    r = headless({"--frames", "60", "--load-state", state, "--vl2-lag-log", log});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(count(r.out, "[Mods] slowdown reduction: 0 extra scanlines per frame (stock timing)\n"), 1) << r.out;
    std::vector<Row> rows;
    ASSERT_TRUE(read_log(log, &rows));
    // Stock timing again: each long entry lags one frame, with the previous
    // entry's values still in place.
    int lagged = 0;
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        if (!rows[i].lag) continue;
        ++lagged;
        EXPECT_TRUE(long_work(static_cast<int>(rows[i + 1].stage))) << show(rows[i + 1]);
        EXPECT_EQ(rows[i + 1].lag, 0u);
    }
    EXPECT_GE(lagged, 6) << slurp(log);
    // Loaded in a run with the extra lines, the state keeps them: nothing
    // printed, no lag.
    r = headless({"--frames", "30", "--load-state", state, "--vl2-slowdown", "on", "--vl2-lag-log", log});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(count(r.out, "[Mods] slowdown reduction:"), 1) << r.out;  // the option's, before power-on
    rows.clear();
    ASSERT_TRUE(read_log(log, &rows));
    for (const Row &row : rows) EXPECT_EQ(row.lag, 0u) << show(row);
}

TEST_F(SlowdownProgram, NromBoardRefusesAtTheOptionAndAtPowerOnAndRunsOn) {
    const Exit r = headless({"--frames", "40", "--vl2-slowdown", "on", "--vl2-lag-log", log}, LAG_NROM);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(count(r.out, "[Mods] slowdown reduction: the cartridge does not support extra CPU time\n"), 2) << r.out;
    std::vector<Row> rows;
    ASSERT_TRUE(read_log(log, &rows));
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_GT(expect_rows(rows, false, false), 30) << slurp(log);
}

TEST_F(SlowdownProgram, InvalidValuesStopTheStart) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--vl2-slowdown", "300"}, "--vl2-slowdown: invalid value 300"},
        {{"--vl2-slowdown", "-1"}, "--vl2-slowdown: invalid value -1"},
        {{"--vl2-slowdown", "on2"}, "--vl2-slowdown: invalid value on2"},
        {{"--vl2-lag-log", dir / "no/such/folder.csv"}, "--vl2-lag-log: invalid value"},
    };
    for (const auto &[opts, message] : cases) {
        std::vector<std::string> args = {"--frames", "2"};
        args.insert(args.end(), opts.begin(), opts.end());
        const Exit r = headless(args);
        EXPECT_EQ(r.code, 2) << opts[1];
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    }
}

using WeaponsProgram = SlowdownProgram;
using BraskProgram = SlowdownProgram;

// Brask in the real program: the built-in sheet, the committed copy named
// with --brask-sheet, any other file refused at the option (exit 2), and a
// state saved with the character on loading again only with it on.
TEST_F(BraskProgram, SheetsAndStates) {
    const std::string state = dir / "brask.state";
    Exit r = headless({"--frames", "12", "--brask", "on", "--brask-mode", "brask", "--save-state", "10:" + state},
                      VORLEN_DEMO_ROM);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("[Mods]"), std::string::npos) << r.out;
    r = headless({"--frames", "12", "--brask-sheet", VL2_BRASK_SHEET, "--brask", "on"}, VORLEN_DEMO_ROM);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("[Mods]"), std::string::npos) << r.out;

    std::string other = slurp(VL2_BRASK_SHEET);
    ASSERT_EQ(other.size(), 44372u);
    other[300] ^= 1;
    std::ofstream(dir / "other.png", std::ios::binary) << other;
    std::ofstream(dir / "short.png", std::ios::binary) << other.substr(0, 1000);
    struct Case {
        std::string file, message;
    };
    const Case cases[] = {{dir / "other.png", "[Mods] Brask: Unsupported character PNG revision\n"},
                          {dir / "short.png", "[Mods] Brask: Unsupported character sheet size\n"},
                          {dir / "none.png", "[Mods] Brask: Cannot open the character PNG\n"}};
    for (const Case &c : cases) {
        r = headless({"--frames", "4", "--brask-sheet", c.file, "--brask", "on"}, VORLEN_DEMO_ROM);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }

    const std::string refused = "mod state 'vl2.brask' is incompatible; nothing loaded";
    struct Load {
        std::vector<std::string> options;
        bool loads;
    };
    const Load loads[] = {{{"--brask", "on", "--brask-mode", "brask"}, true},
                          {{}, false},
                          {{"--brask", "on"}, true},  // the initial mode is full abilities
                          {{"--brask", "on", "--brask-mode", "vorlen"}, false},  // reskin: another mode record
                          {{"--brask", "off"}, false}};
    for (const Load &l : loads) {
        std::vector<std::string> args = {"--frames", "14", "--load-state", state};
        args.insert(args.end(), l.options.begin(), l.options.end());
        r = headless(args, VORLEN_DEMO_ROM);
        EXPECT_EQ(r.code, l.loads ? 0 : 2) << l.options.size() << r.out;
        EXPECT_EQ(r.out.find(refused) == std::string::npos, l.loads) << r.out;
    }
}

TEST_F(WeaponsProgram, StateLoadsOnlyWithTheSameSwitch) {
    const std::string on = dir / "on.state", off = dir / "off.state";
    Exit r = headless({"--frames", "12", "--weapon-cycle", "on", "--save-state", "10:" + on}, VORLEN_DEMO_ROM);
    ASSERT_EQ(r.code, 0) << r.out;
    r = headless({"--frames", "12", "--save-state", "10:" + off}, VORLEN_DEMO_ROM);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string refused = "mod state 'vl2.weapons' is incompatible; nothing loaded";
    struct Case {
        std::string state;
        std::vector<std::string> options;
        bool loads;
    };
    const std::vector<Case> cases = {{on, {"--weapon-cycle", "on"}, true},
                                     {on, {}, false},
                                     {on, {"--weapon-cycle", "off"}, false},
                                     {off, {"--weapon-cycle", "on"}, false},
                                     {off, {"--weapon-cycle", "0"}, true}};
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--frames", "14", "--load-state", c.state};
        args.insert(args.end(), c.options.begin(), c.options.end());
        r = headless(args, VORLEN_DEMO_ROM);
        EXPECT_EQ(r.code, c.loads ? 0 : 2) << c.state << " " << c.options.size() << r.out;
        EXPECT_EQ(r.out.find(refused) == std::string::npos, c.loads) << r.out;
    }
}

// The full command with the generated sister image: the charge and weapon
// cycling on, each frame's log line says so; the state loads back with the
// same options and is refused without weapon cycling.
TEST_F(WeaponsProgram, ChargeAndWeaponCyclingWithTheGeneratedImage) {
    if (std::string(VL4_BUILD_CRC) == "00000000")
        GTEST_SKIP() << "VORLEN_VL4_CRC32 is the placeholder, which refuses every image";
    const std::string image = std::string(VL4_IMAGE_DIR) + "/vl4_synth.nes";
    const std::string log = dir / "bp.jsonl", state = dir / "cw.state";
    const std::vector<std::string> options = {"--vl4-rom", image, "--charge", "on", "--weapon-cycle", "on"};
    std::vector<std::string> args = {"--frames", "12", "--save-state", "10:" + state, "--vl2bp-log", log};
    args.insert(args.begin(), options.begin(), options.end());
    Exit r = headless(args, VORLEN_DEMO_ROM);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string lines = slurp(log);
    EXPECT_EQ(count(lines, "\n"), 12) << lines;
    EXPECT_EQ(count(lines, "\"charge\":{\"on\":1,"), 12) << lines;
    EXPECT_EQ(count(lines, "\"weapons\":{\"on\":1,"), 12) << lines;
    const std::string refused = "mod state 'vl2.weapons' is incompatible; nothing loaded";
    args = {"--frames", "14", "--load-state", state};
    args.insert(args.end(), options.begin(), options.end());
    r = headless(args, VORLEN_DEMO_ROM);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("incompatible"), std::string::npos) << r.out;
    r = headless({"--frames", "14", "--load-state", state, "--vl4-rom", image, "--charge", "on"}, VORLEN_DEMO_ROM);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find(refused), std::string::npos) << r.out;
}

// The windowed runs, in a private X server.
class SlowdownWindow : public XvfbSuite {};

// A windowed run of a private executable copy with the control port open;
// send() writes one request line and returns the reply line.
class Session {
public:
    Session(const ScratchDir &dir, const char *rom, const std::vector<std::string> &extra = {})
        : out_(dir / "window.txt") {
        const std::string exe = dir / "vorlen2";
        std::filesystem::copy_file(VORLEN2, exe, std::filesystem::copy_options::overwrite_existing);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(hold_.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string p = std::to_string(hold_.port());
        std::vector<std::string> args = {"timeout", "60", exe, "--hidden", "--tcp", p, "--exit-after", "3000"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(rom);
        pid_ = start_program({.argv = args, .out_path = out_, .env = window_session::program_env(dir)});
        for (int i = 0; i < 200 && c_ < 0; ++i) {
            usleep(50000);
            c_ = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(c_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                close(c_);
                c_ = -1;
            }
        }
        timeval tv{10, 0};
        if (c_ >= 0) setsockopt(c_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Session() {
        if (c_ >= 0) close(c_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool connected() const { return c_ >= 0; }
    std::string output() const { return slurp(out_); }
    std::string send(const std::string &request) {
        const std::string line = request + "\n";
        // A program that has gone gives "" (SIGPIPE would end the whole test process).
        if (::send(c_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "";
        while (pending_.find('\n') == std::string::npos) {
            char buf[4096];
            const ssize_t n = read(c_, buf, sizeof buf);
            if (n <= 0) return "";
            pending_.append(buf, static_cast<size_t>(n));
        }
        const size_t end = pending_.find('\n');
        std::string reply = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return reply;
    }

private:
    PortHold hold_;  // the control port, kept from other tests until the program listens on it
    std::string out_;
    pid_t pid_ = -1;
    int c_ = -1;
    std::string pending_;
};

// The value of a numeric member of a reply, or -1.
long long member(const std::string &reply, const std::string &name) {
    const size_t at = reply.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::atoll(reply.c_str() + at + name.size() + 3);
}

TEST_F(SlowdownWindow, CommandQueriesAndSetsTheExtraScanlines) {
    ScratchDir dir("vl2lagwin");
    Session s(dir, VORLEN_DEMO_ROM);
    ASSERT_TRUE(s.connected()) << s.output();
    std::string reply = s.send(R"({"id":3,"cmd":"vl2_slowdown"})");
    EXPECT_EQ(reply.rfind(R"({"id":3,"ok":true,"extra_scanlines":0,"frames":)", 0), 0u) << reply;
    EXPECT_GE(member(reply, "frames"), 0) << reply;
    EXPECT_GE(member(reply, "lag"), 0) << reply;
    EXPECT_GE(member(reply, "lag_rendering"), 0) << reply;
    EXPECT_LE(member(reply, "lag_rendering"), member(reply, "lag")) << reply;
    const long long frames = member(reply, "frames");
    reply = s.send(R"({"id":4,"cmd":"vl2_slowdown","enabled":true})");
    EXPECT_EQ(member(reply, "extra_scanlines"), 262) << reply;
    EXPECT_NE(reply.find(R"("id":4,"ok":true)"), std::string::npos) << reply;
    usleep(200000);
    reply = s.send(R"({"id":5,"cmd":"vl2_slowdown"})");
    EXPECT_EQ(member(reply, "extra_scanlines"), 262) << reply;
    EXPECT_GT(member(reply, "frames"), frames) << reply;
    reply = s.send(R"({"id":6,"cmd":"vl2_slowdown","enabled":false})");
    EXPECT_EQ(member(reply, "extra_scanlines"), 0) << reply;
    EXPECT_EQ(s.output().find("[Mods]"), std::string::npos) << s.output();
}

TEST_F(SlowdownWindow, NromBoardAnswersUnavailable) {
    ScratchDir dir("vl2lagwin");
    Session s(dir, LAG_NROM);
    ASSERT_TRUE(s.connected()) << s.output();
    EXPECT_EQ(s.send(R"({"id":9,"cmd":"vl2_slowdown","enabled":true})"),
              R"({"id":9,"ok":false,"err":"CPU budget enhancement unavailable"})");
    EXPECT_EQ(member(s.send(R"({"id":10,"cmd":"vl2_slowdown"})"), "extra_scanlines"), 0);
    EXPECT_EQ(s.output().find("[Mods]"), std::string::npos) << s.output();
}

}  // namespace

// The backports on the demo cartridge with the synthetic sister image. The
// image carries the build's expected CRC-32; a build left at the
// placeholder refuses every image, so only the refusals run there.
namespace {

const std::string kVl4 = std::string(VL4_IMAGE_DIR) + "/vl4_synth.nes";
bool placeholder() { return std::string(VL4_BUILD_CRC) == "00000000"; }

using BackportsProgram = SlowdownProgram;

TEST_F(BackportsProgram, Vl4RomRefusalsExitTwoWithTheirText) {
    const std::string tiny = dir / "tiny.nes", other = dir / "other.nes";
    std::ofstream(tiny) << "NES";
    std::string bytes = slurp(kVl4);
    ASSERT_EQ(bytes.size(), 16u + 524288u);
    bytes[1000] ^= 0x5A;
    std::ofstream(other, std::ios::binary) << bytes;
    const std::string revision = "--vl4-rom: that is not the Vorlen 4 (USA) revision (payload CRC32 " +
                                 std::string(VL4_BUILD_CRC) + ")";
    struct Case {
        std::string value, says;
    };
    const std::vector<Case> cases = {
        {dir / "none.nes", "--vl4-rom: cannot open the Vorlen 4 ROM"},
        {tiny, "--vl4-rom: that is not an iNES Vorlen 4 (512 KiB PRG, CHR-RAM) image"},
        {other, revision},
    };
    for (const Case &c : cases) {
        const Exit r = headless({"--frames", "2", "--vl4-rom", c.value}, VORLEN_DEMO_ROM);
        EXPECT_EQ(r.code, 2) << c.value << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    const Exit r = headless({"--frames", "2", "--slide", "on"}, VORLEN_DEMO_ROM);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("--slide on needs --vl4-rom FILE first"), std::string::npos) << r.out;
    if (placeholder()) {
        const Exit p = headless({"--frames", "2", "--vl4-rom", kVl4}, VORLEN_DEMO_ROM);
        EXPECT_EQ(p.code, 2) << p.out;
        EXPECT_NE(p.out.find("(payload CRC32 00000000)"), std::string::npos) << p.out;
    }
}

TEST_F(BackportsProgram, SlideRunsLogsAndItsStateNeedsTheSlide) {
    if (placeholder()) GTEST_SKIP() << "VORLEN_VL4_CRC32 is the placeholder: every image is refused";
    const std::string log = dir / "bp.jsonl", state = dir / "slide.state";
    Exit r = headless({"--frames", "12", "--vl4-rom", kVl4, "--slide", "on", "--vl2bp-log", log, "--save-state",
                       "10:" + state},
                      VORLEN_DEMO_ROM);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string lines = slurp(log);
    EXPECT_EQ(count(lines, "\n"), 12) << lines;
    EXPECT_EQ(count(lines, "\"slide\":{\"on\":1,"), 12) << lines;
    EXPECT_EQ(lines.rfind("{\"frame\":1,", 0), 0u) << lines;
    r = headless({"--frames", "14", "--vl4-rom", kVl4, "--slide", "on", "--load-state", state}, VORLEN_DEMO_ROM);
    EXPECT_EQ(r.code, 0) << r.out;
    r = headless({"--frames", "14", "--vl4-rom", kVl4, "--load-state", state}, VORLEN_DEMO_ROM);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("mod state 'vl2.backports' is incompatible; nothing loaded"), std::string::npos) << r.out;
}

TEST_F(BackportsProgram, ChrDumpWritesTheChrRam) {
    const std::string chr = dir / "chr.bin";
    const Exit r = headless({"--frames", "32", "--vl2bp-chr-dump", "30:" + chr}, VORLEN_DEMO_ROM);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string bytes = slurp(chr);
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_NE(bytes.find_first_not_of('\0'), std::string::npos);  // the demo's tiles are there
}

TEST_F(SlowdownWindow, BackportsStateCommandAndHelp) {
    if (placeholder()) GTEST_SKIP() << "VORLEN_VL4_CRC32 is the placeholder: every image is refused";
    ScratchDir dir("vl2bpwin");
    Session s(dir, VORLEN_DEMO_ROM, {"--vl4-rom", kVl4, "--slide", "on"});
    ASSERT_TRUE(s.connected()) << s.output();
    std::string reply = s.send(R"({"id":3,"cmd":"vl2_bp_state"})");
    EXPECT_EQ(reply.rfind(R"({"id":3,"ok":true,"slide_on":1,"charge_on":0,"player":[)", 0), 0u) << reply;
    EXPECT_NE(reply.find(R"("slide":{"on":1,)"), std::string::npos) << reply;
    reply = s.send(R"({"id":4,"cmd":"help"})");
    EXPECT_NE(reply.find("vl2_bp_state"), std::string::npos) << reply;
    EXPECT_NE(reply.find("VL4 backports: slide and charge state"), std::string::npos) << reply;
}

}  // namespace
