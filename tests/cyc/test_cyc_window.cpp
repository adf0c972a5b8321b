// The windowed run of the program in a private Xvfb display: each case copies
// the executable into its own folder (config.ini and saves/ go beside it) and
// runs it hidden, with SDL's dummy audio, under a time-out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "tests/audio_pitch.h"
#include "tests/child_process.h"
#include "tests/diagnostics_note.h"
#include "tests/cyc/battery_cart.h"
#include "tests/cyc/window_session.h"
#include "tests/host/shader_texts.h"
#include "tests/host/port_hold.h"
#include "tests/host/xvfb_display.h"
#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

using Exit = ChildExit;

// A private copy of the executable in `dir`.
std::string private_exe(const ScratchDir &dir) {
    const std::string exe = dir / "vorlen2";
    std::filesystem::copy_file(VORLEN2, exe, std::filesystem::copy_options::overwrite_existing);
    return exe;
}

int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs `exe` with `args` (stdout and stderr in one file) under a 60 s limit.
Exit run(const ScratchDir &dir, const std::string &exe, const std::vector<std::string> &args,
         const std::vector<std::string> &env = {}) {
    std::vector<std::string> argv{"timeout", "60", exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> child_env = window_session::program_env(dir);
    child_env.insert(child_env.end(), env.begin(), env.end());
    // Files the run writes in its working folder (screenshots) stay in dir.
    return run_program({.argv = argv, .out_path = dir / "out.txt", .dir = dir.path, .env = child_env});
}

class Window : public XvfbSuite {};

TEST_F(Window, UncappedRunPrintsTheBenchmarkLinesOnceAfterTheLoop) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "120", VORLEN_DEMO_ROM});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(count(r.out, "window_backend: video_driver=x11 "), 1) << r.out;
    EXPECT_EQ(count(r.out, "window benchmark: ppu="), 1) << r.out;
    const size_t at = r.out.find("window benchmark: ppu=");
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(line.find(" frames=120 "), std::string::npos) << line;
    EXPECT_NE(line.find(" audio_device=1 audio_enabled=1 "), std::string::npos) << line;
    EXPECT_EQ(count(r.out, "native_intervals: cycles="), 1) << r.out;
    // They come after the loop, i.e. after the start-up report.
    EXPECT_LT(r.out.find("[path] report startup"), r.out.find("window benchmark:"));
    // A fresh executable folder gets config.ini with the defaults.
    const std::string ini = slurp(dir / "config.ini");
    EXPECT_NE(ini.find("WindowScale"), std::string::npos) << ini;
}

// A config.ini with lines the reader cannot take: each is said on stderr and
// in the session log, and the file is kept as config.ini.bak when the run
// rewrites it.
TEST_F(Window, UnreadSettingsLinesAreSaidAndTheFileIsKept) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    const std::string ini = dir / "config.ini";
    const std::string old_file = "[Display]\nWindowScale = 99\nnot a setting\n[Audio]\nVolume = 40\n";
    std::ofstream(ini) << old_file;
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "5", VORLEN_DEMO_ROM});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string said[] = {ini + ":2: WindowScale = 99 is out of range (read as the nearest value)\n",
                                ini + ":3: ignored a line that is no setting\n",
                                ini + ": 2 lines not read; the file is kept as " + ini + ".bak when it is next saved\n"};
    std::string log;
    for (const auto &e : std::filesystem::directory_iterator(dir / "diagnostics"))
        if (e.path().extension() == ".log") log += slurp(e.path());
    for (const std::string &line : said) {
        EXPECT_EQ(count(r.out, line), 1) << line << r.out;
        EXPECT_EQ(count(log, line), 1) << line << log;
    }
    EXPECT_EQ(slurp(ini + ".bak"), old_file);
    const std::string now = slurp(ini);
    EXPECT_NE(now.find("WindowScale = 8\n"), std::string::npos) << now;
    EXPECT_NE(now.find("Volume = 40\n"), std::string::npos) << now;
}

// config.ini as players keep it, through a whole run: a link to a private
// file in a synced folder stays a link to a file of mode 0600 that the run
// rewrote; an editor's byte-order mark loses no section; a config.ini that
// cannot be read is said and left as it is, and the start writes nothing
// (later saves still say that they cannot write it).
TEST_F(Window, SettingsFileAsPlayersKeepIt) {
    namespace fs = std::filesystem;
    struct Case {
        const char *what;
        void (*make)(const ScratchDir &);
        void (*check)(const ScratchDir &, const std::string &out);
    } cases[] = {
        {"a link to a private file",
         [](const ScratchDir &d) {
             fs::create_directory(d / "synced");
             std::ofstream(d / "synced/config.ini") << "[Audio]\nVolume = 40\n";
             chmod((d / "synced/config.ini").c_str(), 0600);
             fs::create_symlink("synced/config.ini", d / "config.ini");
         },
         [](const ScratchDir &d, const std::string &) {
             EXPECT_TRUE(fs::is_symlink(d / "config.ini"));
             struct stat st {};
             ASSERT_EQ(stat((d / "synced/config.ini").c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 0777, 0600u);
             const std::string now = slurp(d / "synced/config.ini");
             EXPECT_NE(now.find("[Display]\nWindowScale = 3\n"), std::string::npos) << now;
             EXPECT_NE(now.find("Volume = 40\n"), std::string::npos) << now;
         }},
        {"a byte-order mark",
         [](const ScratchDir &d) { std::ofstream(d / "config.ini") << "\xEF\xBB\xBF[Display]\nWindowScale = 2\n"; },
         [](const ScratchDir &d, const std::string &out) {
             EXPECT_EQ(out.find("config.ini:"), std::string::npos) << out;
             EXPECT_FALSE(fs::exists(d / "config.ini.bak"));
             EXPECT_NE(slurp(d / "config.ini").find("WindowScale = 2\n"), std::string::npos);
         }},
        {"a folder in its place",
         [](const ScratchDir &d) { fs::create_directory(d / "config.ini"); },
         [](const ScratchDir &d, const std::string &out) {
             const std::string said = "cannot read " + d / "config.ini" + ": Is a directory\n";
             EXPECT_EQ(count(out, said), 1) << out;
             std::string log;
             for (const auto &e : fs::directory_iterator(d / "diagnostics"))
                 if (e.path().extension() == ".log") log += slurp(e.path());
             EXPECT_EQ(count(log, said), 1) << log;
             // The start does not try to write it; only the save at the end
             // of the run (which would keep the run's changes) says it cannot.
             EXPECT_EQ(count(out, "cannot write the settings file"), 1) << out;
             EXPECT_TRUE(fs::is_directory(d / "config.ini"));
             EXPECT_TRUE(fs::is_empty(d / "config.ini"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("window");
        const std::string exe = private_exe(dir);
        c.make(dir);
        Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "5", VORLEN_DEMO_ROM});
        EXPECT_EQ(r.code, 0) << r.out;
        c.check(dir, r.out);
    }
}

TEST_F(Window, RefusedStartsExitTwo) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const std::string bad = dir / "bad.nes";
    std::ofstream(bad) << "not a cartridge";
    const Case cases[] = {
        {{"--hidden", "--uncapped", VORLEN_DEMO_ROM}, "--uncapped requires a positive --exit-after frame limit\n"},
        {{"--hidden", "--uncapped", "--exit-after", "0", VORLEN_DEMO_ROM},
         "--uncapped requires a positive --exit-after frame limit\n"},
        {{"--hidden", bad}, "cannot load selected ROM (invalid or unsupported cartridge)\n"},
    };
    for (const Case &c : cases) {
        Exit r = run(dir, exe, c.args);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // Refused before SDL: no window was made, no benchmark printed.
        EXPECT_EQ(r.out.find("window benchmark"), std::string::npos) << r.out;
    }
}

// The battery fixture (Namco 163 work RAM) counts its saved byte up by $11 on
// every run: the default save file beside the executable carries it over.
TEST_F(Window, BatterySaveBesideTheExecutableCarriesOver) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    const std::string rom = write_battery_cart(dir);
    ASSERT_FALSE(rom.empty());
    const std::string sav = dir / "saves/battery.game.sav";
    for (int round = 1; round <= 2; ++round) {
        Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "5", rom});
        ASSERT_EQ(r.code, 0) << r.out;
        const std::string file = slurp(sav);
        ASSERT_EQ(file.size(), 8320u) << "round " << round;
        EXPECT_EQ(static_cast<u8>(file[5]), 0x11 * round) << "round " << round;
    }
}

TEST_F(Window, ControlPortAnswersHelpWhileFramesRun) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    const PortHold hold;
    const int port = hold.port();
    ASSERT_NE(port, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    const std::string out = dir / "out.txt";
    const pid_t pid = start_program(
        {.argv = {"timeout", "60", exe, "--hidden", "--tcp", std::to_string(port), "--exit-after", "1200",
                  VORLEN_DEMO_ROM},
         .out_path = out,
         .env = {"SDL_AUDIODRIVER=dummy", "ZUVUDOZ_NO_LAUNCHER=1",
                 "ZUVUDOZ_DIAGNOSTICS_DIR=" + (dir / "diagnostics")}});
    // Paced at the frame rate the run takes 20 s: connect while it runs.
    int c = -1;
    for (int i = 0; i < 200 && c < 0; ++i) {
        usleep(50000);
        c = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(c);
            c = -1;
        }
    }
    ASSERT_GE(c, 0) << slurp(out);
    const char request[] = "{\"id\":7,\"cmd\":\"help\"}\n";
    ASSERT_EQ(write(c, request, sizeof request - 1), static_cast<ssize_t>(sizeof request - 1));
    std::string reply;
    char buf[4096];
    timeval tv{10, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (reply.find('\n') == std::string::npos) {
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(c);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_NE(reply.find("\"id\":7"), std::string::npos) << reply;
    EXPECT_NE(reply.find("help"), std::string::npos) << reply;
    EXPECT_NE(slurp(out).find("[cyc tcp] listening on 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << slurp(out);
}

// A loopback connection to the port (retried for up to 10 s while the program
// starts), with the receive buffer set before connecting when rcvbuf is not 0;
// -1 when none could be made.
int connect_port(int port, int rcvbuf = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 200; ++i) {
        const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (rcvbuf) setsockopt(c, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        if (connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return c;
        close(c);
        usleep(50000);
    }
    return -1;
}

// The first line the connection receives within `seconds`; "" when none.
std::string first_line(int fd, int seconds) {
    timeval tv{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        else if (n == 0) break;
    }
    const size_t nl = got.find('\n');
    return nl == std::string::npos ? "" : got.substr(0, nl);
}

// The windowed program with its control port, for the tests of a client
// that holds the port's one slot.
struct PortRun {
    ScratchDir dir{"window"};
    PortHold hold;
    pid_t pid = -1;
    PortRun() {
        const std::string exe = private_exe(dir);
        pid = start_program({.argv = {"timeout", "90", exe, "--hidden", "--tcp", std::to_string(hold.port()),
                                      "--exit-after", "5000", VORLEN_DEMO_ROM},
                             .out_path = dir / "out.txt",
                             .dir = dir.path,
                             .env = window_session::program_env(dir)});
    }
    ~PortRun() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::string out() const { return slurp(dir / "out.txt"); }
};

// A connection that holds the slot and never sends gives way to a waiting
// one after 30 s, with one line on stderr; the waiting client is answered.
TEST_F(Window, ControlPortSilentHolderGivesWayToAWaitingClient) {
    PortRun run;
    const int silent = connect_port(run.hold.port());
    ASSERT_GE(silent, 0) << run.out();
    // The silent connection is accepted first; then the next one waits.
    usleep(500000);
    const int waiting = connect_port(run.hold.port());
    ASSERT_GE(waiting, 0);
    const auto asked = std::chrono::steady_clock::now();
    const char ping[] = "{\"id\":5,\"cmd\":\"ping\"}\n";
    ASSERT_EQ(send(waiting, ping, sizeof ping - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof ping - 1));
    const std::string reply = first_line(waiting, 45);
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(reply.rfind("{\"id\":5,\"ok\":true,", 0), 0u) << reply << "\n" << run.out();
    EXPECT_GE(took, std::chrono::seconds(25));
    EXPECT_EQ(first_line(silent, 1), "");  // closed without a word
    char byte;
    const ssize_t n = recv(silent, &byte, 1, MSG_DONTWAIT);
    EXPECT_TRUE(n == 0 || (n < 0 && errno != EAGAIN)) << "the silent connection is still open";
    close(silent);
    close(waiting);
    EXPECT_EQ(count(run.out(), "[cyc tcp] closed a client that sent nothing for 30 s while another connection waited\n"),
              1)
        << run.out();
}

// A client that floods requests and never reads its replies is closed when
// they have not moved for 10 s; a waiting client is answered then.
TEST_F(Window, ControlPortClientThatStopsReadingIsClosed) {
    PortRun run;
    const int flood = connect_port(run.hold.port(), 4096);
    ASSERT_GE(flood, 0) << run.out();
    fcntl(flood, F_SETFL, fcntl(flood, F_GETFL) | O_NONBLOCK);
    std::string requests;
    for (int i = 0; i < 4000; ++i) requests += "{\"cmd\":\"help\"}\n";
    size_t sent = 0;
    for (int i = 0; i < 100 && sent < requests.size(); ++i) {
        const ssize_t n = send(flood, requests.data() + sent, requests.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<size_t>(n);
        usleep(20000);
    }
    const int waiting = connect_port(run.hold.port());
    ASSERT_GE(waiting, 0);
    const char ping[] = "{\"id\":6,\"cmd\":\"ping\"}\n";
    ASSERT_EQ(send(waiting, ping, sizeof ping - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof ping - 1));
    const std::string reply = first_line(waiting, 30);
    EXPECT_EQ(reply.rfind("{\"id\":6,\"ok\":true,", 0), 0u) << reply << "\n" << run.out();
    close(flood);
    close(waiting);
    EXPECT_EQ(count(run.out(), "[cyc tcp] closed a client that has not taken its replies for 10 s\n"), 1) << run.out();
}

}  // namespace

namespace {

// PNG width and height from the IHDR chunk; 0 × 0 when it is not a PNG.
std::pair<unsigned, unsigned> png_size(const std::string &file) {
    if (file.size() < 24 || file.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be = [&](size_t at) {
        return (static_cast<unsigned>(static_cast<u8>(file[at])) << 24) |
               (static_cast<unsigned>(static_cast<u8>(file[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<u8>(file[at + 2])) << 8) | static_cast<u8>(file[at + 3]);
    };
    return {be(16), be(20)};
}

TEST_F(Window, PresentOutWritesTheWindowEverySixtiethPresent) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    std::filesystem::create_directory(dir / "shots");
    Exit r = run(dir, exe,
                 {"--hidden", "--uncapped", "--exit-after", "121", "--present-out", dir / "shots/run.png",
                  "--present-every", "60", VORLEN_DEMO_ROM});
    ASSERT_EQ(r.code, 0) << r.out;
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir / "shots")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"run_00001.png", "run_00061.png", "run_00121.png"}));
    // The whole window: 256 × 240 at the default scale 3.
    for (const std::string &n : names) EXPECT_EQ(png_size(slurp(dir / ("shots/" + n))), std::make_pair(768u, 720u)) << n;

    // A folder that does not exist: the start is refused, nothing written.
    r = run(dir, exe,
            {"--hidden", "--uncapped", "--exit-after", "2", "--present-out", dir / "none/run.png",
             "--present-every", "1", VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("cannot write " + dir / "none/run.png: the folder"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

}  // namespace

namespace {

// Runs and returns the child's CPU seconds; `wall` gets the wall seconds.
double timed(const ScratchDir &dir, const std::string &exe, const std::vector<std::string> &args,
             const std::vector<std::string> &env, double *wall) {
    const auto start = std::chrono::steady_clock::now();
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    Exit r = run(dir, exe, args, env);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, 0) << r.out;
    auto sec = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return sec(after.ru_utime) - sec(before.ru_utime) + sec(after.ru_stime) - sec(before.ru_stime);
}

// Paced at the frame rate for 10 s: the frame starts of ZUVUDOZ_PACING_LOG
// hold 60.0988 frames per second within 0.1 %, and the wait sleeps (the
// process's CPU time stays well below the wall time).
TEST_F(Window, RealTimePacingHoldsTheFrameRate) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    const std::string log = dir / "pacing.csv";
    const std::string env = "ZUVUDOZ_PACING_LOG=" + log;
    // The same frames uncapped: the work of a frame without any wait.
    double wall_uncapped = 0;
    const double cpu_uncapped =
        timed(dir, exe, {"--hidden", "--uncapped", "--exit-after", "601", VORLEN_DEMO_ROM}, {}, &wall_uncapped);
    double wall = 0;
    const double cpu = timed(dir, exe, {"--hidden", "--exit-after", "601", VORLEN_DEMO_ROM}, {env}, &wall);
    // And headless, for the speed of the window against it (whole processes).
    double wall_headless = 0;
    timed(dir, exe, {"--headless", "--frames", "601", VORLEN_DEMO_ROM}, {}, &wall_headless);
    std::printf("speed: uncapped window %.1f fps, headless %.1f fps, ratio %.2f\n", 601 / wall_uncapped,
                601 / wall_headless, wall_headless / wall_uncapped);

    std::ifstream in(log);
    std::string header;
    std::getline(in, header);
    unsigned long long freq = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(header.c_str(), "frequency,%llu,seconds,%lf", &freq, &seconds), 2) << header;
    std::vector<unsigned long long> now;
    std::string line;
    while (std::getline(in, line)) {
        long frame = 0;
        unsigned long long t = 0, end = 0;
        if (std::sscanf(line.c_str(), "%ld,%llu,%llu", &frame, &t, &end) == 3) now.push_back(t);
    }
    ASSERT_EQ(now.size(), 601u);
    // Skip the first second (start-up); the rate is the least-squares slope
    // of the rest, so one frame's work at either end does not move it.
    const size_t first = 60;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(now.size() - first);
    for (size_t i = first; i < now.size(); ++i) {
        const double x = static_cast<double>(i);
        const double y = static_cast<double>(now[i] - now[first]) / static_cast<double>(freq);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double fps = 1.0 / ((n * sxy - sx * sy) / (n * sxx - sx * sx));
    EXPECT_NEAR(fps, 60.0988, 60.0988 * 0.001) << "measured " << fps;
    double lo = 1e9, hi = 0;
    for (size_t i = first + 1; i < now.size(); ++i) {
        const double d = static_cast<double>(now[i] - now[i - 1]) * 1000.0 / static_cast<double>(freq);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    const double per = cpu * 1000.0 / 601.0, per_uncapped = cpu_uncapped * 1000.0 / 601.0;
    std::printf("pacing: %.4f fps, frame interval %.3f..%.3f ms, CPU %.2f ms per frame paced (%.1f s CPU in %.1f s), "
                "%.2f ms uncapped (%.1f s)\n",
                fps, lo, hi, per, cpu, wall, per_uncapped, wall_uncapped);
    // A spinning wait would add the frame's idle time to its CPU time.
    const double idle = 1000.0 / 60.0988 - wall_uncapped * 1000.0 / 601.0;
    EXPECT_LT(per - per_uncapped, std::max(2.0, 0.5 * idle));
}

}  // namespace

namespace {

// The test variant of the program with the logging contract.
std::string contract_exe(const ScratchDir &dir) {
    const std::string exe = dir / "vorlen2_window_test";
    std::filesystem::copy_file(VORLEN2_WINDOW_TEST, exe, std::filesystem::copy_options::overwrite_existing);
    return exe;
}

std::vector<std::string> lines_starting(const std::string &text, const std::string &head) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, head.size(), head) == 0) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

TEST_F(Window, FittedWidthOpensTheWideWindow) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string log = dir / "contract.log";
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "30", VORLEN_DEMO_ROM},
                 {"WINDOW_CONTRACT_LOG=" + log, "WINDOW_CONTRACT_FIT=426"});
    ASSERT_EQ(r.code, 0) << r.out;
    // 426 wide at WindowScale 3: 1278 × 720.
    EXPECT_NE(r.out.find(" window_w=1278 window_h=720 drawable_w=1278 drawable_h=720 "), std::string::npos) << r.out;
    const std::vector<std::string> frames = lines_starting(slurp(log), "frame ");
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_NE(frames.back().find(" width 426 "), std::string::npos) << frames.back();
}

TEST_F(Window, ResizedFromOutsideTheWidthFollowsAtTheNextFrame) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string log = dir / "contract.log";
    const std::string rom = dir / "resizeme.nes";
    std::filesystem::copy_file(VORLEN_DEMO_ROM, rom);
    const std::string out = dir / "out.txt";
    const pid_t pid = start_program({.argv = {"timeout", "60", exe, "--exit-after", "3000", rom},
                                     .out_path = out,
                                     .env = {"SDL_AUDIODRIVER=dummy", "ZUVUDOZ_DIAGNOSTICS_DIR=" + (dir / "diagnostics"),
                                             "WINDOW_CONTRACT_LOG=" + log, "WINDOW_CONTRACT_FIT=426"}});
    auto wait_for = [&](const std::string &what) {
        for (int i = 0; i < 300; ++i) {
            if (slurp(log).find(what) != std::string::npos) return true;
            usleep(50000);
        }
        return false;
    };
    EXPECT_TRUE(wait_for(" width 426 ")) << slurp(log).substr(0, 2000) << slurp(out);
    // 1000 × 500 fits a 480-wide picture.
    EXPECT_EQ(std::system("xdotool search --sync --name '^resizeme$' windowsize 1000 500 >/dev/null 2>&1"), 0);
    EXPECT_TRUE(wait_for(" width 480 ")) << slurp(out);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Once the new width shows, it stays.
    const std::vector<std::string> frames = lines_starting(slurp(log), "frame ");
    bool seen = false;
    for (const std::string &f : frames) {
        if (f.find(" width 480 ") != std::string::npos) {
            seen = true;
        } else if (seen) {
            ADD_FAILURE() << "width went back: " << f;
        }
    }
}

TEST_F(Window, WindowInputScriptReachesTheSessionInput) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string log = dir / "contract.log";
    const std::string script = dir / "pads.txt";
    std::ofstream(script) << "3 a+start\n5 -\n6 2:left\n";
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "8", "--window-input", script, VORLEN_DEMO_ROM},
                 {"WINDOW_CONTRACT_LOG=" + log});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<std::string> in = lines_starting(slurp(log), "input ");
    const std::vector<std::string> want = {"input 0 0",   "input 0 0",   "input 0 0", "input 144 0",
                                           "input 144 0", "input 0 0",   "input 0 2", "input 0 2"};
    EXPECT_EQ(in, want);
}

TEST_F(Window, NetplayBootFailureAndPausedOnlineSkipTheLoop) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string log = dir / "contract.log";
    struct Case {
        std::vector<std::string> args, env;
        const char *message;
        int code;  // a match configured by the environment: 2 with a netplay error, else 0
    } cases[] = {
        {{"--hidden", "--exit-after", "5", VORLEN_DEMO_ROM},
         {"WINDOW_NET_BOOT=1", "WINDOW_NET_ACTIVE=1", "WINDOW_NET_ERROR=connect_timeout"},
         nullptr,
         2},
        {{"--hidden", "--paused", "--exit-after", "5", VORLEN_DEMO_ROM},
         {"WINDOW_NET_BOOT=0", "WINDOW_NET_ACTIVE=1"},
         "--paused requires offline play\n",
         0},
    };
    for (Case &c : cases) {
        c.env.push_back("WINDOW_CONTRACT_LOG=" + log);
        Exit r = run(dir, exe, c.args, c.env);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_TRUE(lines_starting(slurp(log), "frame ").empty()) << "the loop ran";
        if (c.message) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        }
    }
}

// In-between pictures at 240 per second with frames on "nes-emulation": at
// most three per period, phases a quarter period apart, drawn on the main
// thread, and the frames' pictures the same as without the thread.
TEST_F(Window, EmulationThreadRunsTheFramesWithTheSamePictures) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    auto frames_of = [&](const std::vector<std::string> &env, std::string *log_text) {
        const std::string log = dir / "contract.log";
        std::vector<std::string> e = env;
        e.push_back("WINDOW_CONTRACT_LOG=" + log);
        e.push_back("WINDOW_CONTRACT_IB_SLEEP_US=3000");
        Exit r = run(dir, exe, {"--hidden", "--exit-after", "90", VORLEN_DEMO_ROM}, e);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("thread"), std::string::npos) << r.out;
        *log_text = slurp(log);
        return lines_starting(*log_text, "frame ");
    };
    auto hashes = [](const std::vector<std::string> &frames) {
        std::vector<std::string> out;
        for (const std::string &f : frames) out.push_back(f.substr(0, f.find(" emu ")));
        return out;
    };
    auto any_thread = [](const std::vector<std::string> &frames) {
        for (const std::string &f : frames)
            if (f.find(" emu 1") != std::string::npos) return true;
        return false;
    };
    std::string single_log, threaded_log, rate0_log, failed_log;
    const auto single = frames_of({"WINDOW_CONTRACT_IB_RATE=240", "WINDOW_CONTRACT_IB_MODE=0"}, &single_log);
    // In-between pictures need frames that finish within their period (not
    // so in an unoptimised sanitizer build).
    if (lines_starting(single_log, "ib ").empty()) GTEST_SKIP() << "frames take longer than a period here";
    const auto threaded = frames_of({"WINDOW_CONTRACT_IB_RATE=240", "WINDOW_CONTRACT_IB_MODE=1"}, &threaded_log);
    const auto rate0 = frames_of({"WINDOW_CONTRACT_IB_RATE=0", "WINDOW_CONTRACT_IB_MODE=1"}, &rate0_log);
    // SDL cannot give a thread a terabyte of stack: creation fails.
    const auto failed = frames_of({"WINDOW_CONTRACT_IB_RATE=240", "WINDOW_CONTRACT_IB_MODE=1",
                                   "SDL_THREAD_STACK_SIZE=1099511627776"},
                                  &failed_log);
    ASSERT_EQ(single.size(), 90u);
    EXPECT_FALSE(any_thread(single));
    EXPECT_TRUE(any_thread(threaded));
    EXPECT_FALSE(any_thread(rate0));
    EXPECT_FALSE(any_thread(failed));
    EXPECT_EQ(hashes(threaded), hashes(single));
    EXPECT_EQ(hashes(rate0), hashes(single));
    EXPECT_EQ(hashes(failed), hashes(single));
    EXPECT_TRUE(lines_starting(rate0_log, "ib ").empty());

    // Per period (between two frame lines): at most three pictures, phases
    // 1/4, 2/4, 3/4 of the step over the period, on the main thread.
    int in_period = 0, pictures = 0;
    for (const std::string &l : lines_starting(threaded_log, "")) {
        if (l.rfind("frame ", 0) == 0) {
            in_period = 0;
        } else if (l.rfind("ib ", 0) == 0) {
            ++in_period;
            ++pictures;
            EXPECT_LE(in_period, 3) << l;
            double phase = 0;
            int main_thread = 0;
            ASSERT_EQ(std::sscanf(l.c_str(), "ib %lf main %d", &phase, &main_thread), 2) << l;
            EXPECT_EQ(main_thread, 1) << l;
            const double unit = (1.0 / 240.0) / 0.016639267339780495;
            const double k = phase / unit;
            EXPECT_NEAR(k, static_cast<double>(static_cast<int>(k + 0.5)), 0.01) << l;
            EXPECT_LE(static_cast<int>(k + 0.5), 3) << l;
        }
    }
    EXPECT_GT(pictures, 0);
}

}  // namespace

namespace {

// One pixel (0xRRGGBB) of a PNG file; ~0u when it cannot be read.
unsigned pixel(const std::string &path, int x, int y) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!px || x >= w || y >= h) {
        stbi_image_free(px);
        return ~0u;
    }
    const unsigned char *p = px + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
    const unsigned rgb = (static_cast<unsigned>(p[0]) << 16) | (static_cast<unsigned>(p[1]) << 8) | p[2];
    stbi_image_free(px);
    return rgb;
}

unsigned swap_rb(unsigned rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// The configured shader through the whole window on SDL's "opengl" renderer:
// the present-out picture shows what it drew.
TEST_F(Window, ShaderDrawsThePictureThroughTheWindow) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    const std::string swap = swap_rb_shader();
    std::ofstream(dir / "pass.glsl") << kPassThroughShader;
    std::ofstream(dir / "swap.glsl") << swap;
    std::ofstream(dir / "swap.glslp") << "shaders = 1\nshader0 = swap.glsl\nfilter_linear0 = false\n";
    std::ofstream(dir / "bad.glsl") << "#version 330 core\nvoid main() { oops }\n";
    struct Case {
        const char *shader;  // "" none
        bool swapped;
        const char *message;  // expected once, or null for no "[Video shader]" line
    } cases[] = {
        {"", false, nullptr},
        {"pass.glsl", false, nullptr},
        {"swap.glsl", true, nullptr},
        {"swap.glslp", true, nullptr},
        {"bad.glsl", false, "[Video shader] unavailable; using standard SDL output\n"},
    };
    unsigned plain = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shader);
        std::ofstream(dir / "config.ini") << "[Display]\nVSync = 0\n"
                                          << (c.shader[0] ? "Shader = " + dir / c.shader + "\n" : "");
        const std::string shot = dir / "shot.png";
        Exit r = run(dir, exe,
                     {"--hidden", "--uncapped", "--exit-after", "30", "--present-out", shot, "--present-every", "29",
                      VORLEN_DEMO_ROM});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(" renderer=opengl "), std::string::npos) << r.out;
        if (c.message) {
            EXPECT_EQ(count(r.out, "[Video shader] compile: "), 1) << r.out;
            EXPECT_EQ(count(r.out, c.message), 1) << r.out;
            EXPECT_LT(r.out.find("[Video shader] compile: "), r.out.find(c.message));
        } else {
            EXPECT_EQ(r.out.find("[Video shader]"), std::string::npos) << r.out;
        }
        // The sky in the top left corner of the last picture.
        const unsigned px = pixel(dir / "shot_00030.png", 20, 20);
        ASSERT_NE(px, ~0u);
        if (!c.shader[0]) {
            plain = px;
            ASSERT_NE(swap_rb(plain), plain) << "the sky must not be grey";
        } else {
            EXPECT_EQ(px, c.swapped ? swap_rb(plain) : plain) << std::hex << px;
        }
    }
}

}  // namespace

namespace {

double rms(const std::vector<double> &x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += x[i] * x[i];
    return std::sqrt(s / static_cast<double>(to - from));
}

// The demo windowed at normal pacing for 10 s on SDL's disk audio driver:
// the device's raw output against the headless WAV of the same frames.
TEST_F(Window, RealTimeSoundMatchesTheHeadlessSound) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    const std::string wav = dir / "headless.wav", raw = dir / "device.raw";
    Exit h = run(dir, exe, {"--headless", "--frames", "601", "--wav-out", wav, VORLEN_DEMO_ROM});
    ASSERT_EQ(h.code, 0) << h.out;
    const auto start = std::chrono::steady_clock::now();
    Exit w = run(dir, exe, {"--hidden", "--exit-after", "601", VORLEN_DEMO_ROM},
                 {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(w.code, 0) << w.out;
    const std::vector<double> hs = samples16(slurp(wav), 44), ws = samples16(slurp(raw), 0);
    const double rate = 48000;
    ASSERT_GT(hs.size(), static_cast<size_t>(9.9 * rate));
    ASSERT_GT(ws.size(), static_cast<size_t>(9 * rate));

    // The bridge's figures: no stall silence.
    const std::string note = diagnostics_note(dir / "diagnostics", "audio bridge: pushed=");
    ASSERT_FALSE(note.empty());
    EXPECT_NE(note.find(" stall_silences=0"), std::string::npos) << note;
    std::printf("%s; disk driver %.0f samples/s (%zu samples in %.2f s)\n", note.c_str(),
                static_cast<double>(ws.size()) / wall, ws.size(), wall);

    // Same level over the middle of the run.
    const double level_h = rms(hs, static_cast<size_t>(rate), static_cast<size_t>(8 * rate));
    const double level_w = rms(ws, static_cast<size_t>(rate), static_cast<size_t>(8 * rate));
    EXPECT_NEAR(level_w / level_h, 1.0, 0.1) << level_w << " against " << level_h;

    // The headless sound has no silent stretch of 50 ms after its start, so
    // the device's output must have none between its first sound and its end.
    const size_t gap = static_cast<size_t>(0.05 * rate);
    // (The first 0.1 s of the game has a silent stretch of its own.)
    ASSERT_EQ(silent_stretch(hs, static_cast<size_t>(0.1 * rate), hs.size(), gap, 50), hs.size());
    // The device plays silence before the first sound and after the last,
    // while the program starts and shuts down (longer on a loaded machine):
    // the check runs from the first sound to the last, and the sound between
    // them must be the whole run's (601 frames, 10 s; at least 9.5 s).
    size_t first = 0;
    while (first < ws.size() && std::fabs(ws[first]) < 50) ++first;
    size_t last = ws.size();
    while (last > first && std::fabs(ws[last - 1]) < 50) --last;
    EXPECT_GE(static_cast<double>(last - first) / rate, 9.5) << "sound from " << static_cast<double>(first) / rate
                                                              << " s to " << static_cast<double>(last) / rate << " s";
    const size_t quiet = silent_stretch(ws, first + static_cast<size_t>(0.15 * rate), last, gap, 50);
    EXPECT_EQ(quiet, last) << "silence at " << static_cast<double>(quiet) / rate << " s";

    // Same notes: each 50 ms window of the headless sound is found in the
    // device's output, and has the same pitch there. (The bridge's steering
    // stretches a window slightly: not a perfect match; two notes of near
    // level in one window can trade the peak between the two copies, so the
    // pitch is compared over the windows found.)
    const NotesFollowed notes = follow_notes(hs, ws, rate, 0.5, 8);
    const int windows = notes.windows, matched = notes.matched, same_pitch = notes.same_pitch;
    std::printf("sound: %d of %d windows found, %d with the same pitch, last lag %.1f ms\n", matched, windows,
                same_pitch, static_cast<double>(notes.lag) * 1000.0 / rate);
    EXPECT_GE(matched * 10, windows * 9);
    EXPECT_GE(same_pitch * 20, matched * 19);
}

// Online, a rollback's replayed ticks push no sound and leave the bridge
// playing what it holds: with every other tick replayed by the netplay
// double, the device's output (SDL's disk driver) has no silent stretch of
// 50 ms between its first sound and its last (the demo's song has none).
TEST_F(Window, RealTimeReplayedTicksKeepTheSoundPlaying) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string raw = dir / "device.raw";
    Exit w = run(dir, exe, {"--hidden", VORLEN_DEMO_ROM},
                 {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, "WINDOW_NET_ACTIVE=1", "WINDOW_NET_TICKS=1",
                  "WINDOW_NET_REPLAY=2", "WINDOW_NET_LEAVE=600"});
    ASSERT_EQ(w.code, 0) << w.out;
    const std::vector<double> ws = samples16(slurp(raw), 0);
    const double rate = 48000;
    size_t first = 0, last = ws.size();
    while (first < ws.size() && std::fabs(ws[first]) < 50) ++first;
    while (last > first && std::fabs(ws[last - 1]) < 50) --last;
    // 300 live ticks: 5 s of sound.
    EXPECT_GE(static_cast<double>(last - first) / rate, 4.5) << "sound from " << static_cast<double>(first) / rate
                                                              << " s to " << static_cast<double>(last) / rate << " s";
    const size_t quiet = silent_stretch(ws, first + static_cast<size_t>(0.15 * rate), last,
                                        static_cast<size_t>(0.05 * rate), 50);
    EXPECT_EQ(quiet, last) << "silence at " << static_cast<double>(quiet) / rate << " s";
}

}  // namespace

namespace {

// The control port's window screenshot, asked for directly: the whole
// window as a PNG; a file that cannot be written leaves nothing.
TEST_F(Window, PendingWindowScreenshotWritesTheWholeWindow) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "12", VORLEN_DEMO_ROM},
                 {"WINDOW_CONTRACT_SHOT=" + dir / "window.png"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(png_size(slurp(dir / "window.png")), std::make_pair(768u, 720u));
    r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "12", VORLEN_DEMO_ROM},
            {"WINDOW_CONTRACT_SHOT=" + dir / "none/window.png"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

}  // namespace

namespace {

// Lines of `text` from the first one starting with `from`, each cut at its
// end; empty when `from` never starts a line.
std::vector<std::string> lines_of(const std::string &text) { return lines_starting(text, ""); }

size_t index_of(const std::vector<std::string> &lines, const std::string &line, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i] == line) return i;
    return std::string::npos;
}

// Hold counters set at the end of frame 5, as the control port would: a key
// hold of 3 keeps Z (player 1's A) down for two frames and sends exactly one
// key-up on the third iteration; an NES-button hold of 2 sets player 2's
// Left for one frame; a game-button hold of 2 sets player 1's R once and a
// hold of 1 never shows; a screenshot shortcut held for five frames takes one
// picture, at the next free number.
TEST_F(Window, HoldsSetTheirBitsAndAKeyHoldSendsOneKeyUp) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string log = dir / "contract.log";
    std::ofstream(dir / "cyc_shot_0000.png") << "keep";
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "12", VORLEN_DEMO_ROM},
                 {"WINDOW_CONTRACT_LOG=" + log,
                  "WINDOW_CONTRACT_HOLDS=5:key:29:3,5:act:14:2,5:game:1:2,5:game:2:1,5:sc:3:5"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<std::string> in = lines_starting(slurp(log), "input ");
    ASSERT_EQ(in.size(), 12u);
    const std::vector<std::string> want = {"input 0 0",   "input 0 0", "input 0 0", "input 0 0",
                                           "input 0 0",   "input 128 2", "input 128 0", "input 0 0",
                                           "input 0 0",   "input 0 0", "input 0 0", "input 0 0"};
    EXPECT_EQ(in, want);
    const std::vector<std::string> game = lines_starting(slurp(log), "game ");
    ASSERT_EQ(game.size(), 12u);
    for (size_t i = 0; i < game.size(); ++i) EXPECT_EQ(game[i], i == 5 ? "game 2 0" : "game 0 0") << i;
    // One key-up, between the seventh and the eighth frame's input.
    const std::vector<std::string> all = lines_of(slurp(log));
    EXPECT_EQ(lines_starting(slurp(log), "event key").size(), 1u) << slurp(log);
    const size_t up = index_of(all, "event keyup 29 player -1");
    ASSERT_NE(up, std::string::npos) << slurp(log);
    const size_t seventh = index_of(all, "input 128 0");
    ASSERT_NE(seventh, std::string::npos);
    EXPECT_LT(seventh, up);
    EXPECT_EQ(all[up + 1], "input 0 0");
    // The screenshot: one file, the existing one kept.
    EXPECT_EQ(slurp(dir / "cyc_shot_0000.png"), "keep");
    EXPECT_EQ(count(r.out, "saved cyc_shot_"), 1) << r.out;
    EXPECT_NE(r.out.find("saved cyc_shot_0001.png\n"), std::string::npos) << r.out;
    EXPECT_EQ(png_size(slurp(dir / "cyc_shot_0001.png")), std::make_pair(256u, 240u));
    EXPECT_FALSE(std::filesystem::exists(dir / "cyc_shot_0002.png"));
}

// The virtual pad: steps apply from their frame (a step already due at the
// start at once, two on one frame both, the later winning), the controller
// reaches player 1 through the default bindings, a virtual-pad hold presses
// a button and releases it when it runs out.
TEST_F(Window, VirtualPadPlaysItsScriptThroughTheBindings) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string log = dir / "contract.log";
    const std::string script = dir / "pad.txt";
    // NES B is the controller's x by default.
    std::ofstream(script) << "# demo\n0 -\n3 a\n3 x start\n6 -\n";
    Exit r = run(dir, exe,
                 {"--hidden", "--uncapped", "--exit-after", "12", "--virtual-pad", script, VORLEN_DEMO_ROM},
                 {"WINDOW_CONTRACT_LOG=" + log, "WINDOW_CONTRACT_HOLDS=8:pad:0:3"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[cyc input] virtual controller attached (4 steps)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[cyc input] controller 0: ZUVUdoz virtual controller ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[cyc input] f=0 virtual controller step 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[cyc input] f=3 virtual controller step 3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[cyc input] f=6 virtual controller step 4\n"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "virtual controller step"), 3) << r.out;
    const std::vector<std::string> in = lines_starting(slurp(log), "input ");
    const std::vector<std::string> want = {"input 0 0",  "input 0 0",   "input 0 0",  "input 80 0",
                                           "input 80 0", "input 80 0",  "input 0 0",  "input 0 0",
                                           "input 128 0", "input 128 0", "input 0 0", "input 0 0"};
    EXPECT_EQ(in, want);
}

// The start-up's order: the audio device before the virtual pad (so its
// note counts no controller yet), then the virtual pad, the control port and
// the pads, which find the virtual controller.
TEST_F(Window, StartUpOpensTheAudioThenTheVirtualPadThenThePortThenThePads) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    const std::string script = dir / "pad.txt";
    std::ofstream(script) << "0 a\n";
    const PortHold hold;
    ASSERT_NE(hold.port(), 0);
    Exit r = run(dir, exe,
                 {"--hidden", "--uncapped", "--exit-after", "3", "--tcp", std::to_string(hold.port()), "--virtual-pad",
                  script, VORLEN_DEMO_ROM});
    ASSERT_EQ(r.code, 0) << r.out;
    const size_t pad = r.out.find("[cyc input] virtual controller attached (1 steps)\n");
    const size_t port = r.out.find("[cyc tcp] listening on 127.0.0.1:" + std::to_string(hold.port()));
    const size_t pads = r.out.find("[cyc input] controller 0: ZUVUdoz virtual controller (");
    ASSERT_NE(pad, std::string::npos) << r.out;
    ASSERT_NE(port, std::string::npos) << r.out;
    ASSERT_NE(pads, std::string::npos) << r.out;
    EXPECT_LT(pad, port) << r.out;
    EXPECT_LT(port, pads) << r.out;
    const std::string note = diagnostics_note(dir / "diagnostics", "audio device=");
    EXPECT_NE(note.find(" game_controllers=0"), std::string::npos) << note;
}

TEST_F(Window, VirtualPadScriptFailuresLeaveNoVirtualPad) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string script = dir / "pad.txt";
    std::ofstream(script) << "1 a\n2 jump\n3 b\n";
    struct Case {
        std::string path, message;
    } cases[] = {
        {script, script + ": unknown controller input jump\n"},
        {dir / "missing.txt", "cannot read " + dir / "missing.txt" + "\n"},
    };
    for (const Case &c : cases) {
        Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "5", "--virtual-pad", c.path,
                                VORLEN_DEMO_ROM});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("virtual controller attached"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("virtual controller step"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("[cyc input] controller "), std::string::npos) << r.out;
    }
}

// The quick slot through the interface's record: a load before any save is
// refused, a save writes saves/my.game.vovodaze beside the executable, a
// later load takes the frame counter back to the state's frame, a state
// loaded from memory shows no note; each note becomes the toast.
TEST_F(Window, QuickSlotSavesAndLoadsWithNotes) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string ui = dir / "ui.log";
    const std::string rom = dir / "my.game.nes";
    std::filesystem::copy_file(VORLEN_DEMO_ROM, rom);
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "14", rom},
                 {"WINDOW_UI_LOG=" + ui, "WINDOW_UI_SCRIPT=3:load,5:save,9:load,11:blob"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string slot = dir / "saves/my.game.vovodaze";
    EXPECT_TRUE(std::filesystem::exists(slot));
    const std::string u = slurp(ui);
    EXPECT_NE(u.find("init slot " + slot + "\n"), std::string::npos) << u;
    EXPECT_NE(r.out.find("[cyc state] f=3 STATE NOT LOADED: no save state there\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[cyc state] f=5 STATE SAVED\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[cyc state] f=5 STATE LOADED\n"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "[cyc state] "), 3) << r.out;
    EXPECT_NE(u.find("save 1\n"), std::string::npos) << u;
    EXPECT_NE(u.find("load 1 frames 5\n"), std::string::npos) << u;
    EXPECT_NE(u.find("blob 1 \n"), std::string::npos) << u;
    EXPECT_NE(u.find("toast STATE NOT LOADED|no save state there\n"), std::string::npos) << u;
    EXPECT_NE(u.find("toast STATE SAVED|\n"), std::string::npos) << u;
    EXPECT_NE(u.find("toast STATE LOADED|\n"), std::string::npos) << u;
}

// Online (a double admitting every tick) each quick-slot service refuses.
TEST_F(Window, OnlineQuickSlotAndStateLoadingRefuse) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string ui = dir / "ui.log";
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "8", VORLEN_DEMO_ROM},
                 {"WINDOW_UI_LOG=" + ui, "WINDOW_UI_SCRIPT=2:save,3:load,4:blob", "WINDOW_NET_ACTIVE=1",
                  "WINDOW_NET_TICKS=1"});
    EXPECT_EQ(r.code, 0) << r.out;  // the match ended without a netplay error
    EXPECT_NE(r.out.find("STATE NOT SAVED: Save states are unavailable during online play\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("STATE NOT LOADED: Load state is unavailable during online play\n"), std::string::npos)
        << r.out;
    EXPECT_NE(slurp(ui).find("blob 0 State loading is unavailable during online play\n"), std::string::npos)
        << slurp(ui);
    EXPECT_FALSE(std::filesystem::exists(dir / "saves"));
}

// Online admission: without a tick nothing runs; the local input is held
// back while the menu is open; a replayed tick is not presented; leaving ends
// the loop.
TEST_F(Window, OnlineAdmissionDecidesWhatRuns) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string log = dir / "contract.log", net = dir / "net.log";
    // Every third call admits; the match ends after 6 ticks.
    Exit r = run(dir, exe, {"--hidden", "--exit-after", "1000", VORLEN_DEMO_ROM},
                 {"WINDOW_CONTRACT_LOG=" + log, "WINDOW_NET_LOG=" + net, "WINDOW_NET_ACTIVE=1",
                  "WINDOW_NET_TICKS=3", "WINDOW_NET_LEAVE=6", "WINDOW_CONTRACT_HOLDS=2:act:0:30,2:sc:1:2"});
    EXPECT_EQ(r.code, 0) << r.out;  // the match ended without a netplay error
    const std::vector<std::string> admits = lines_starting(slurp(net), "admit ");
    EXPECT_EQ(admits.size(), 18u) << slurp(net);
    EXPECT_EQ(lines_starting(slurp(log), "frame ").size(), 6u);
    // The menu opened after frame 2 (shortcut hold): from then on the local
    // input (A held) is held back.
    EXPECT_NE(r.out.find("[cyc ui] f=2 menu open\n"), std::string::npos) << r.out;
    size_t held = 0;
    for (const std::string &a : admits) held += a.find(" held 1 ") != std::string::npos ? 1 : 0;
    EXPECT_GE(held, 12u) << slurp(net);
    for (const std::string &a : admits) {
        if (a.find(" held 1 ") != std::string::npos) {
            EXPECT_EQ(a.substr(0, 16), "admit 0 0 0 0 he") << a;
        }
    }
}

}  // namespace

namespace {

// A visible run of the test variant in the background, driven with real X
// events (XTest through xdotool) after its window got the input focus. The
// window's title is the ROM's name, so each run copies the demo ROM under a
// name of its own.
class VisibleRun {
  public:
    VisibleRun(const ScratchDir &dir, const std::string &title, const std::vector<std::string> &args,
               const std::vector<std::string> &env)
        : dir_(dir), title_(title), log_(dir / "contract.log"), ui_(dir / "ui.log"), out_(dir / "out.txt") {
        const std::string exe = contract_exe(dir);
        const std::string rom = dir / (title + ".nes");
        std::filesystem::copy_file(VORLEN_DEMO_ROM, rom, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> argv{"timeout", "60", exe};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(rom);
        std::vector<std::string> child_env = window_session::program_env(dir);
        child_env.push_back("WINDOW_CONTRACT_LOG=" + log_);
        child_env.push_back("WINDOW_UI_LOG=" + ui_);
        child_env.insert(child_env.end(), env.begin(), env.end());
        pid_ = start_program({.argv = argv, .out_path = out_, .dir = dir.path, .env = child_env});
    }
    ~VisibleRun() { stop(); }
    int stop() {
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }
    // Waits up to 60 s for `what` in the contract log (or in the file given):
    // a window under the sanitizers on a loaded machine takes a while to start.
    bool wait_for(const std::string &what, const std::string &file = "") const {
        for (int i = 0; i < 1200; ++i) {
            if (slurp(file.empty() ? log_ : file).find(what) != std::string::npos) return true;
            usleep(50000);
        }
        return false;
    }
    // Runs xdotool with `commands` on this window ("%1" is the window).
    bool xdo(const std::string &commands) const {
        const std::string cmd = "xdotool search --sync --name '^" + title_ + "$' " + commands + " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }
    bool focus() const { return xdo("windowfocus --sync"); }
    // Presses raw keys without a window (the focused window gets them).
    static bool keys(const std::string &commands) {
        return std::system(("xdotool " + commands + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::string log() const { return slurp(log_); }
    std::string ui() const { return slurp(ui_); }
    std::string out() const { return slurp(out_); }
    size_t frames() const { return lines_starting(log(), "frame ").size(); }

  private:
    const ScratchDir &dir_;
    std::string title_, log_, ui_, out_;
    pid_t pid_ = -1;
    int status_ = -1;
};

bool have_xdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// Keyboard through the default bindings (Z is player 1's A), and the
// Alt+Enter chord: Return reaches neither the game's event slot nor the pad
// (Return is Start) while Alt is down, nor after Alt is let go while Return
// stays down, until Return is released; the chord toggles fullscreen once.
TEST_F(Window, KeyboardReachesThePadsAndAltEnterNeverLeaksReturn) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("window");
    VisibleRun run(dir, "kbd", {"--exit-after", "3000"}, {});
    ASSERT_TRUE(run.wait_for("frame 3 ")) << run.out();
    ASSERT_TRUE(run.focus()) << run.out();
    ASSERT_TRUE(VisibleRun::keys("keydown z sleep 0.3 keyup z sleep 0.2"));
    EXPECT_TRUE(run.wait_for("event keydown 29 player -1")) << run.log().substr(0, 3000);
    EXPECT_TRUE(run.wait_for("input 128 0"));
    EXPECT_TRUE(run.wait_for("event keyup 29 player -1"));
    ASSERT_TRUE(VisibleRun::keys("keydown alt keydown Return sleep 0.3 keyup alt sleep 0.3 keyup Return sleep 0.3"));
    // A key after the chord shows the events went on.
    ASSERT_TRUE(VisibleRun::keys("key x sleep 0.3"));
    EXPECT_TRUE(run.wait_for("event keyup 27 player -1"));
    run.stop();
    const std::string log = run.log();
    EXPECT_EQ(log.find("event keydown 40 "), std::string::npos);
    EXPECT_EQ(log.find("event keyup 40 "), std::string::npos);
    for (const std::string &in : lines_starting(log, "input ")) {
        const unsigned p1 = static_cast<unsigned>(std::stoul(in.substr(6)));
        EXPECT_EQ(p1 & 0x10u, 0u) << in;
    }
    // Fullscreen toggled once by the chord and written to config.ini.
    EXPECT_NE(slurp(dir / "config.ini").find("Fullscreen = 1"), std::string::npos) << slurp(dir / "config.ini");
}

// The menu through the interface double: the menu key opens it; while open
// no frame runs and keys navigate (Escape is not "back" while it is the menu
// key); after closing, the pads stay 0 until every key is up.
TEST_F(Window, MenuNavigatesAndHoldsInputBackUntilReleased) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("window");
    VisibleRun run(dir, "menu", {"--exit-after", "3000"}, {});
    ASSERT_TRUE(run.wait_for("frame 3 ")) << run.out();
    ASSERT_TRUE(run.focus());
    // Shortcuts read the key state once a frame: hold each press a while.
    ASSERT_TRUE(VisibleRun::keys("keydown Escape sleep 0.1 keyup Escape"));
    ASSERT_TRUE(run.wait_for("menu 1", dir / "ui.log")) << run.ui();
    usleep(200000);
    const size_t frozen = run.frames();
    ASSERT_TRUE(VisibleRun::keys("key Down sleep 0.1 key BackSpace sleep 0.1 key Return sleep 0.1 key Left "
                                 "sleep 0.1 keydown z sleep 0.1"));
    EXPECT_TRUE(run.wait_for("nav 4 0", dir / "ui.log")) << run.ui();
    EXPECT_EQ(run.frames(), frozen);
    // Close with z still held: the frames run with the pads at 0.
    ASSERT_TRUE(VisibleRun::keys("keydown Escape sleep 0.1 keyup Escape sleep 0.5"));
    ASSERT_TRUE(run.wait_for("menu 0", dir / "ui.log")) << run.ui();
    const size_t closed_at = run.frames();
    usleep(300000);
    ASSERT_TRUE(VisibleRun::keys("keyup z sleep 0.3 keydown z sleep 0.3 keyup z sleep 0.3"));
    run.stop();
    const std::string ui = run.ui();
    const std::string out = run.out();
    EXPECT_NE(out.find(" menu open\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" menu closed\n"), std::string::npos) << out;
    EXPECT_NE(ui.find("nav 3 0\n"), std::string::npos) << ui;  // Down
    EXPECT_NE(ui.find("nav 1 0\n"), std::string::npos) << ui;  // Backspace
    EXPECT_NE(ui.find("nav 6 0\n"), std::string::npos) << ui;  // Return
    EXPECT_NE(ui.find("nav 4 0\n"), std::string::npos) << ui;  // Left
    EXPECT_EQ(count(ui, "nav 1 "), 1) << ui;                   // Escape is the menu key
    const std::vector<std::string> in = lines_starting(run.log(), "input ");
    ASSERT_GT(in.size(), closed_at + 10);
    // Right after closing, z is held but held back; the second press shows.
    size_t first_a = in.size();
    for (size_t i = closed_at; i < in.size(); ++i)
        if (in[i] == "input 128 0") first_a = std::min(first_a, i);
    EXPECT_LT(first_a, in.size()) << "the second press never reached the pad";
    EXPECT_GT(first_a, closed_at + 5);
}

// With the menu bound to F1, Escape in the open menu is "back".
TEST_F(Window, EscapeIsBackWhenTheMenuHasAnotherKey) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("window");
    std::ofstream(dir / "config.ini") << "[Keyboard.Shortcuts]\nmenu = F1\n";
    VisibleRun run(dir, "menuf1", {"--exit-after", "3000"}, {});
    ASSERT_TRUE(run.wait_for("frame 3 ")) << run.out();
    ASSERT_TRUE(run.focus());
    ASSERT_TRUE(VisibleRun::keys("keydown F1 sleep 0.1 keyup F1"));
    ASSERT_TRUE(run.wait_for("menu 1", dir / "ui.log")) << run.ui() << run.out();
    ASSERT_TRUE(VisibleRun::keys("key Escape"));
    EXPECT_TRUE(run.wait_for("nav 1 0", dir / "ui.log")) << run.ui();
    ASSERT_TRUE(VisibleRun::keys("keydown F1 sleep 0.1 keyup F1"));
    EXPECT_TRUE(run.wait_for("menu 0", dir / "ui.log")) << run.ui();
}

}  // namespace

namespace {

// The fullscreen shortcut (F11) held for a second toggles once into desktop
// fullscreen and writes Fullscreen = 1; the next press writes 0 and brings
// back the window's own size, also after an X resize made meanwhile.
TEST_F(Window, FullscreenShortcutTogglesOnceAndRestoresTheSize) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("window");
    VisibleRun run(dir, "fs", {"--exit-after", "3000"}, {});
    ASSERT_TRUE(run.wait_for("frame 3 ")) << run.out();
    ASSERT_TRUE(run.focus());
    ASSERT_TRUE(run.wait_for("window fs=0 size=768x720")) << run.log().substr(0, 2000);
    ASSERT_TRUE(VisibleRun::keys("keydown F11 sleep 1 keyup F11"));
    ASSERT_TRUE(run.wait_for("window fs=1 ")) << run.log().substr(0, 4000);
    EXPECT_NE(slurp(dir / "config.ini").find("Fullscreen = 1"), std::string::npos);
    ASSERT_TRUE(run.xdo("windowsize 500 400"));
    usleep(300000);
    ASSERT_TRUE(VisibleRun::keys("keydown F11 sleep 0.2 keyup F11 sleep 0.5"));
    EXPECT_TRUE(run.wait_for("window fs=0 size=768x720\n", "")) << run.log().substr(0, 4000);
    run.stop();
    EXPECT_NE(slurp(dir / "config.ini").find("Fullscreen = 0"), std::string::npos);
    // One toggle each way (sizes may change inside fullscreen).
    int toggles = 0;
    std::string was = "fs=0";
    for (const std::string &w : lines_starting(run.log(), "window ")) {
        const std::string fs = w.substr(7, 4);
        toggles += fs != was ? 1 : 0;
        was = fs;
    }
    EXPECT_EQ(toggles, 2) << run.log().substr(0, 4000);
}

// The Zapper on port 2 aimed with the pointer: the crosshair point and the
// Zapper's aim follow the pointer; with the pointer outside, or Mouse = 0,
// the aim is off screen.
TEST_F(Window, MouseAimsTheZapperUnderTheCrosshair) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("window");
    {
        VisibleRun run(dir, "zap", {"--exit-after", "3000", "--zapper-port", "2"}, {});
        ASSERT_TRUE(run.wait_for("frame 3 ")) << run.out();
        ASSERT_TRUE(run.focus());
        // Window 768 × 720 for a 256 × 240 picture: three window pixels each.
        ASSERT_TRUE(run.xdo("mousemove --window %1 --sync 301 151"));
        EXPECT_TRUE(run.wait_for("zapper 100 50 0 aim 100 50\n")) << run.log().substr(0, 3000);
        ASSERT_TRUE(run.xdo("mousemove --window %1 --sync 600 300"));
        EXPECT_TRUE(run.wait_for("zapper 200 100 0 aim 200 100\n")) << run.log().substr(0, 3000);
        ASSERT_TRUE(VisibleRun::keys("mousedown 1 sleep 0.2"));
        EXPECT_TRUE(run.wait_for("zapper 200 100 1 aim 200 100\n")) << run.log().substr(0, 3000);
        ASSERT_TRUE(VisibleRun::keys("mouseup 1 mousemove --sync 5 5 sleep 0.3"));
        EXPECT_TRUE(run.wait_for("zapper -1 -1 0 aim -1 -1\n")) << run.log().substr(0, 3000);
    }
    std::ofstream(dir / "config.ini") << "[Zapper]\nMouse = 0\n";
    VisibleRun run(dir, "zapoff", {"--exit-after", "3000", "--zapper-port", "2"}, {});
    ASSERT_TRUE(run.wait_for("frame 3 ")) << run.out();
    ASSERT_TRUE(run.focus());
    ASSERT_TRUE(run.xdo("mousemove --window %1 --sync 301 151"));
    usleep(500000);
    run.stop();
    EXPECT_EQ(run.log().find("zapper 100 50"), std::string::npos) << run.log().substr(0, 3000);
    EXPECT_NE(run.log().find("aim -1 -1"), std::string::npos) << run.log().substr(0, 3000);
}

}  // namespace

namespace {

// Controllers: nine connected → the first eight open (each add reopens all);
// a removal reopens them; an axis event carries the player whose controller
// sent it (player 1 reads the first, player 2 the second), other
// controllers' axes player -1.
TEST_F(Window, ControllersOpenUpToEightAndAxisEventsNameTheirPlayer) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string log = dir / "contract.log";
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "12", VORLEN_DEMO_ROM},
                 {"WINDOW_CONTRACT_LOG=" + log,
                  "WINDOW_CONTRACT_PADS=2:attach:9,4:axis:0:0:20000,5:axis:1:1:-20000,6:axis:2:0:20000,"
                  "8:detach:0"});
    ASSERT_EQ(r.code, 0) << r.out;
    // The reopening after the last add lists eight, never a ninth.
    EXPECT_EQ(r.out.find("[cyc input] controller 8:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[cyc input] controller 7: extra 7 ("), std::string::npos) << r.out;
    // After the removal the list starts with the second one.
    const size_t removed = r.out.rfind("[cyc input] controller 0: ");
    ASSERT_NE(removed, std::string::npos);
    EXPECT_EQ(r.out.compare(removed, 35, "[cyc input] controller 0: extra 1 ("), 0) << r.out.substr(removed, 200);
    EXPECT_NE(r.out.find("[cyc input] controller 7: extra 8 (", removed), std::string::npos) << r.out;
    const std::string l = slurp(log);
    EXPECT_NE(l.find("event axis 0 player 0\n"), std::string::npos) << l;
    EXPECT_NE(l.find("event axis 1 player 1\n"), std::string::npos) << l;
    EXPECT_NE(l.find("event axis 0 player -1\n"), std::string::npos) << l;
}

}  // namespace

namespace {

// End to end: a quick slot saved after the virtual pad pressed A twice and
// walked the player right loads in a headless run, whose status block counts
// the two presses and has the player further right than without the pad.
std::string status_line_after(const ScratchDir &dir, const std::string &exe, const std::string &rom,
                              const std::string &script) {
    std::vector<std::string> args = {"--hidden", "--uncapped", "--exit-after", "100", rom};
    if (!script.empty()) args.insert(args.begin(), {"--virtual-pad", script});
    Exit r = run(dir, exe, args, {"WINDOW_UI_SCRIPT=90:save", "WINDOW_CONTRACT_LOG=" + dir / "contract.log"});
    EXPECT_NE(r.out.find("[cyc state] f=90 STATE SAVED\n"), std::string::npos) << r.out;
    const std::string mem = dir / "mem.txt";
    // The same program loads it headless and continues at the state's frame (90).
    r = run(dir, exe, {"--headless", rom, "--load-state", dir / "saves/demo.vovodaze", "--frames", "92",
                           "--mem-frame", "90", "--mem-out", mem});
    EXPECT_NE(r.out.find("continuing at frame 90\n"), std::string::npos) << r.out;
    const std::string dump = slurp(mem);
    const size_t at = dump.find("\nwram 0000:");
    if (at == std::string::npos) return "";
    return dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
}

// "wram 0000:" then " XX" per byte.
unsigned status_byte(const std::string &line, unsigned offset) {
    return static_cast<unsigned>(std::stoul(line.substr(10 + 3 * offset + 1, 2), nullptr, 16));
}

TEST_F(Window, QuickSlotSavedInTheWindowLoadsHeadless) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string script = dir / "pad.txt";
    std::ofstream(script) << "20 dpright\n60 a\n65 -\n70 a\n75 -\n";
    const std::string rom = dir / "demo.nes";
    std::filesystem::copy_file(VORLEN_DEMO_ROM, rom);
    const std::string still = status_line_after(dir, exe, rom, "");
    const std::string walked = status_line_after(dir, exe, rom, script);
    ASSERT_EQ(still.substr(0, 22), "wram 0000: 44 45 4D 4F") << still;  // "DEMO"
    ASSERT_EQ(walked.substr(0, 22), "wram 0000: 44 45 4D 4F") << walked;
    EXPECT_EQ(status_byte(still, 0x14), 0u);
    EXPECT_EQ(status_byte(walked, 0x14), 2u) << walked;  // A presses
    EXPECT_GT(status_byte(walked, 0x0B), status_byte(still, 0x0B) + 20) << still << "\n" << walked;  // player X
    // The input log shows Right (bit 0) reaching player 1 from frame 21 on.
    const std::vector<std::string> in = lines_starting(slurp(dir / "contract.log"), "input ");
    ASSERT_GT(in.size(), 40u);
    EXPECT_EQ(in[19], "input 0 0");
    EXPECT_EQ(in[20], "input 1 0");
    EXPECT_EQ(in[40], "input 1 0");
}

}  // namespace

namespace {

std::string session_logs(const ScratchDir &dir) {
    std::string all;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir / "diagnostics", ec))
        if (e.path().extension() == ".log") all += slurp(e.path().string());
    return all;
}

// The launcher gate: ZUVUDOZ_NO_LAUNCHER unset, "" or "0" runs it unless
// SkipLauncher is on; "1" skips it. It runs, noted, and config.ini is written
// after it with the launcher's [KeyMap] kept as it was.
TEST_F(Window, LauncherRunsUnlessSkipped) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    struct Case {
        const char *env;  // null: unset
        int skip;
        bool force;  // after a lobby match
        bool runs;
    } cases[] = {
        {nullptr, 0, false, true}, {"", 0, false, true},  {"0", 0, false, true},  {"1", 0, false, false},
        {nullptr, 1, false, false}, {"", 1, false, false}, {"0", 1, false, false}, {"1", 1, false, false},
        {nullptr, 0, true, true},  {"1", 0, true, true},   {"0", 1, true, true},   {"1", 1, true, true},
    };
    for (const Case &c : cases) {
        const std::string what = std::string("env ") + (c.env ? "\"" + std::string(c.env) + "\"" : "unset") +
                                 " skip " + std::to_string(c.skip) + " force " + std::to_string(c.force);
        std::filesystem::remove_all(dir / "diagnostics");
        std::ofstream(dir / "config.ini") << "[Launcher]\nSkipLauncher = " << c.skip
                                          << "\n[KeyMap]\nodd line kept  = as is\n";
        std::vector<std::string> env = {"WINDOW_LAUNCHER_SCALE=2",
                                        c.force ? "WINDOW_CONTRACT_FORCE_LAUNCHER=1" : "WINDOW_CONTRACT_FORCE_LAUNCHER=0"};
        std::string setting;
        if (c.env) env.push_back(setting = std::string("ZUVUDOZ_NO_LAUNCHER=") + c.env);
        else env.push_back("ZUVUDOZ_NO_LAUNCHER");  // putenv without '=' removes it
        Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "2", VORLEN_DEMO_ROM}, env);
        ASSERT_EQ(r.code, 0) << what << r.out;
        EXPECT_EQ(r.out.find("launcher double: rom=") != std::string::npos, c.runs) << what << r.out;
        EXPECT_EQ(session_logs(dir).find("launcher handoff result=0") != std::string::npos, c.runs) << what;
        const std::string ini = slurp(dir / "config.ini");
        EXPECT_NE(ini.find("[KeyMap]\nodd line kept  = as is\n"), std::string::npos) << what << ini;
        EXPECT_EQ(ini.find("WindowScale = 2") != std::string::npos, c.runs) << what << ini;
    }
}

// The launcher's result: 1 ends the run with 0, 2-4 with 2, before any
// window; 0 plays the image the launcher chose.
TEST_F(Window, LauncherResultDecidesTheRun) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string chosen = dir / "chosen.nes";
    std::filesystem::copy_file(VORLEN_DEMO_ROM, chosen);
    const std::string missing = dir / "missing.nes";
    struct Case {
        const char *result;
        int code;
    } cases[] = {{"1", 0}, {"2", 2}, {"3", 2}, {"4", 2}};
    for (const Case &c : cases) {
        Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "2", VORLEN_DEMO_ROM},
                     {"ZUVUDOZ_NO_LAUNCHER=0", std::string("WINDOW_LAUNCHER_RESULT=") + c.result});
        EXPECT_EQ(r.code, c.code) << c.result << r.out;
        EXPECT_NE(r.out.find("launcher double: rom="), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("window benchmark"), std::string::npos) << r.out;
    }
    // Play with the image the launcher chose: the given one need not exist.
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "2", missing},
                 {"ZUVUDOZ_NO_LAUNCHER=0", "WINDOW_LAUNCHER_RESULT=0", "WINDOW_LAUNCHER_ROM=" + chosen});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("window benchmark: "), std::string::npos) << r.out;
}

// keybinds.ini beside the executable gives config.ini the Zapper keys it
// lacks, each on its own.
TEST_F(Window, LauncherZapperKeysFillWhatConfigLacks) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    struct Case {
        const char *config, *keybinds;
        int mouse, crosshair;
    } cases[] = {
        {"", "[Zapper]\nMouse = 0\nCrosshair = 0\n", 0, 0},
        {"[Zapper]\nMouse = 1\n", "[Zapper]\nMouse = 0\nCrosshair = 0\n", 1, 0},
        {"[Zapper]\nCrosshair = 1\n", "[Zapper]\nMouse = 0\nCrosshair = 0\n", 0, 1},
        {"[Zapper]\nMouse = 1\nCrosshair = 1\n", "[Zapper]\nMouse = 0\nCrosshair = 0\n", 1, 1},
        {"[Zapper]\nMouse = 0\nCrosshair = 0\n", "", 0, 0},
        {"", "", 1, 1},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(dir / "config.ini");
        std::filesystem::remove(dir / "keybinds.ini");
        if (*c.config) std::ofstream(dir / "config.ini") << c.config;
        if (*c.keybinds) std::ofstream(dir / "keybinds.ini") << c.keybinds;
        Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "2", VORLEN_DEMO_ROM});
        ASSERT_EQ(r.code, 0) << r.out;
        const std::string ini = slurp(dir / "config.ini");
        const std::string what = std::string(c.config) + " | " + c.keybinds;
        EXPECT_NE(ini.find("Mouse = " + std::to_string(c.mouse) + "\n"), std::string::npos) << what << ini;
        EXPECT_NE(ini.find("Crosshair = " + std::to_string(c.crosshair) + "\n"), std::string::npos) << what << ini;
    }
}

TEST_F(Window, TooLongModsRootRefusesTheStart) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    Exit r = run(dir, exe,
                 {"--hidden", "--uncapped", "--exit-after", "2", "--mods-root", std::string(1100, 'm'), VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("Mods catalog path is too long\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("window benchmark"), std::string::npos) << r.out;
    r = run(dir, exe,
            {"--hidden", "--uncapped", "--exit-after", "2", "--mods-root", std::string(1099, 'm'), VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 0) << r.out;
}

// Online, replayed ticks push no audio and are never presented.
TEST_F(Window, ReplayedOnlineTicksAreNotPresented) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string log = dir / "contract.log";
    Exit r = run(dir, exe, {"--hidden", "--present-out", dir / "p.png", "--present-every", "1", VORLEN_DEMO_ROM},
                 {"WINDOW_CONTRACT_LOG=" + log, "WINDOW_NET_ACTIVE=1", "WINDOW_NET_TICKS=1", "WINDOW_NET_REPLAY=1",
                  "WINDOW_NET_LEAVE=10"});
    EXPECT_EQ(r.code, 0) << r.out;  // the match ended without a netplay error
    EXPECT_EQ(lines_starting(slurp(log), "frame ").size(), 10u);
    size_t pictures = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path))
        pictures += e.path().extension() == ".png" ? 1 : 0;
    EXPECT_EQ(pictures, 0u);
    // Without replay the ticks are presented (late frames may be skipped by
    // the pacing, so only "some").
    r = run(dir, exe, {"--hidden", "--present-out", dir / "p.png", "--present-every", "1", VORLEN_DEMO_ROM},
            {"WINDOW_CONTRACT_LOG=" + log, "WINDOW_NET_ACTIVE=1", "WINDOW_NET_TICKS=1", "WINDOW_NET_LEAVE=10"});
    EXPECT_EQ(r.code, 0) << r.out;  // the match ended without a netplay error
    for (const auto &e : std::filesystem::directory_iterator(dir.path))
        pictures += e.path().extension() == ".png" ? 1 : 0;
    EXPECT_GE(pictures, 1u);
}

}  // namespace

namespace {

// The state-menu and rewind shortcuts hand the interface the picture and
// open the browser or the rewind view; a shortcut held stays one edge.
TEST_F(Window, StateShortcutsOpenTheBrowserWithThePicture) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string ui = dir / "ui.log";
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "12", VORLEN_DEMO_ROM},
                 {"WINDOW_UI_LOG=" + ui, "WINDOW_CONTRACT_HOLDS=3:sc:5:4,8:sc:6:3"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<std::string> lines = lines_of(slurp(ui));
    const std::vector<std::string> want = {"picture 256 240", "states 0", "states 1"};
    std::vector<std::string> got;
    for (const std::string &l : lines)
        if (l.rfind("picture ", 0) == 0 || l.rfind("states ", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, want) << slurp(ui);
}

// Under --pause-unfocused nothing reaches the game while another window has
// the focus (the pointer moving over it included); with the focus back the
// frames and events go on.
TEST_F(Window, PauseUnfocusedKeepsEventsFromTheGame) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("window");
    ScratchDir other_dir("window");
    VisibleRun run(dir, "paused", {"--exit-after", "3000", "--pause-unfocused"}, {});
    VisibleRun other(other_dir, "other", {"--exit-after", "3000"}, {});
    ASSERT_TRUE(run.focus());
    ASSERT_TRUE(run.wait_for("frame 3 ")) << run.out();
    ASSERT_TRUE(other.focus());
    ASSERT_TRUE(other.wait_for("frame 3 ")) << other.out();
    usleep(300000);
    const std::string before = run.log();
    ASSERT_TRUE(run.xdo("mousemove --window %1 --sync 100 100 sleep 0.1 mousemove --window %1 --sync 200 200"));
    ASSERT_TRUE(VisibleRun::keys("keydown z sleep 0.2 keyup z sleep 0.3"));
    EXPECT_EQ(run.log(), before) << "something reached the unfocused game";
    ASSERT_TRUE(run.focus());
    EXPECT_TRUE(run.wait_for("frame " + std::to_string(run.frames() + 5) + " "));
    ASSERT_TRUE(VisibleRun::keys("keydown z sleep 0.2 keyup z sleep 0.2"));
    EXPECT_TRUE(run.wait_for("event keydown 29 player -1")) << run.log().substr(before.size());
}

}  // namespace

namespace {

// A build with a mods identity opens the catalog beside config.ini; a
// catalog that cannot be read ends the start with 2, its message and the
// "Mods" error note (no box under --hidden).
TEST_F(Window, ModCatalogFailureEndsTheStart) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "2", VORLEN_DEMO_ROM},
                 {"WINDOW_CONTRACT_MODS_TARGET=XYZ"});
    EXPECT_EQ(r.code, 2) << r.out;
    const std::string message = "cannot read the mod catalog " + dir / "mods" + ": invalid NES mod target identity";
    EXPECT_NE(r.out.find(message + "\n"), std::string::npos) << r.out;
    EXPECT_NE(session_logs(dir).find("error title=Mods text=" + message), std::string::npos) << session_logs(dir);
    EXPECT_EQ(r.out.find("window benchmark"), std::string::npos) << r.out;
}

// A windowed start refused for its ROM names the file and why in the box
// (noted in the session log; no box under --hidden).
TEST_F(Window, RomRefusalBoxNamesTheFileAndWhy) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    const std::string empty = dir / "empty.nes", corrupt = dir / "corrupt.nes";
    std::ofstream(empty).flush();
    std::ofstream(corrupt) << "not a cartridge";
    const struct {
        std::string path;
        const char *reason;
    } cases[] = {
        {dir / "missing.nes", "the file does not exist"},
        {empty, "the file is empty"},
        {corrupt, "it is not an NES cartridge image"},
    };
    for (const auto &c : cases) {
        Exit r = run(dir, exe, {"--hidden", c.path});
        EXPECT_EQ(r.code, 2) << r.out;
        const std::string text = "Cannot use the selected ROM \"" + c.path + "\": " + c.reason +
                                 ". Select the original ROM again in the launcher.";
        EXPECT_NE(session_logs(dir).find("error title=Cannot start game text=" + text + "\n"), std::string::npos)
            << session_logs(dir);
    }
}

// A --save-file in a folder that does not exist ends the windowed start
// before the window opens, with the message and the box (noted in the session
// log): nothing is made, not even the default saves folder. Without the
// option the default saves folder beside the executable is made as before.
TEST_F(Window, SaveInAMissingFolderIsRefusedBeforeTheWindow) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    const std::string rom = write_battery_cart(dir);
    ASSERT_FALSE(rom.empty());
    const std::string save = dir / "mysaves/game.sav";
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "5", "--save-file", save, rom});
    EXPECT_EQ(r.code, 2) << r.out;
    const std::string reason = "the folder " + dir / "mysaves" + " does not exist";
    EXPECT_NE(r.out.find("cannot write " + save + ": " + reason + "\n"), std::string::npos) << r.out;
    EXPECT_NE(session_logs(dir).find("error title=Cannot start game text=Cannot keep the save file \"" + save +
                                     "\": " + reason + ".\n"),
              std::string::npos)
        << session_logs(dir);
    EXPECT_EQ(r.out.find("window benchmark"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "mysaves"));
    EXPECT_FALSE(std::filesystem::exists(dir / "saves"));

    r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "5", rom});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(slurp(dir / "saves/battery.game.sav").size(), 8320u);
}

// Replay capture of a windowed run driven by the virtual pad: every
// recorded segment re-runs headless to the same hash lines.
TEST_F(Window, VirtualPadRunRecordsReplaysThatReRunTheSame) {
    ScratchDir dir("window");
    const std::string exe = private_exe(dir);
    const std::string script = dir / "pad.txt";
    std::ofstream(script) << "30 a\n34 -\n40 dpright\n70 x\n72 -\n";
    Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "100", "--virtual-pad", script, VORLEN_DEMO_ROM});
    ASSERT_EQ(r.code, 0) << r.out;
    std::vector<std::string> segs;
    for (const auto &e : std::filesystem::directory_iterator(dir / "diagnostics"))
        if (e.path().extension() == ".cycreplay") segs.push_back(e.path().string());
    ASSERT_FALSE(segs.empty()) << r.out;
    bool pressed = false;
    for (const std::string &seg : segs) {
        pressed = pressed || slurp(seg).find(" 80 00 80 00 00 00 80 00\n") != std::string::npos;
        const std::string cmd = std::string("python3 ") + REPLAY_CHECK + " " + VORLEN2 + " " + VORLEN_DEMO_ROM + " " +
                                seg + " > " + dir / "check.txt" + " 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(dir / "check.txt");
        EXPECT_NE(slurp(dir / "check.txt").find(" 0 mismatches"), std::string::npos) << slurp(dir / "check.txt");
    }
    EXPECT_TRUE(pressed) << "no recorded frame has A pressed";
}

}  // namespace

namespace {

// A note is the toast for 2.5 seconds, then the toast is cleared (paced run).
TEST_F(Window, NoteToastLastsTwoAndAHalfSeconds) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string ui = dir / "ui.log";
    // 240 paced frames take 4 s: the toast is gone before the end.
    Exit r = run(dir, exe, {"--hidden", "--exit-after", "240", VORLEN_DEMO_ROM},
                 {"WINDOW_UI_LOG=" + ui, "WINDOW_UI_SCRIPT=10:save"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<std::string> toasts = lines_starting(slurp(ui), "toast ");
    const std::vector<std::string> want = {"toast STATE SAVED|", "toast none"};
    EXPECT_EQ(toasts, want) << slurp(ui);
}

}  // namespace

namespace {

// After the menu closes, the Zapper's trigger stays off while the mouse
// button that was down stays down; a new press fires.
TEST_F(Window, ZapperTriggerWaitsForTheButtonAfterTheMenu) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("window");
    VisibleRun run(dir, "zapmenu", {"--exit-after", "3000", "--zapper-port", "2"}, {});
    ASSERT_TRUE(run.wait_for("frame 3 ")) << run.out();
    ASSERT_TRUE(run.focus());
    ASSERT_TRUE(run.xdo("mousemove --window %1 --sync 301 151"));
    ASSERT_TRUE(VisibleRun::keys("mousedown 1"));
    ASSERT_TRUE(run.wait_for("zapper 100 50 1 aim 100 50\n")) << run.log().substr(0, 3000);
    ASSERT_TRUE(VisibleRun::keys("keydown Escape sleep 0.1 keyup Escape"));
    ASSERT_TRUE(run.wait_for("menu 1", dir / "ui.log")) << run.ui();
    ASSERT_TRUE(VisibleRun::keys("sleep 0.2 keydown Escape sleep 0.1 keyup Escape"));
    ASSERT_TRUE(run.wait_for("menu 0", dir / "ui.log")) << run.ui();
    EXPECT_TRUE(run.wait_for("zapper 100 50 0 aim 100 50\n")) << run.log().substr(0, 3000);
    usleep(300000);
    const std::string held = run.log();
    const size_t off = held.rfind("zapper ");
    ASSERT_NE(off, std::string::npos);
    EXPECT_EQ(held.compare(off, 26, "zapper 100 50 0 aim 100 50"), 0) << held.substr(off, 60);
    ASSERT_TRUE(VisibleRun::keys("mouseup 1 sleep 0.2 mousedown 1 sleep 0.2"));
    bool fired = false;
    for (int i = 0; i < 100 && !fired; ++i, usleep(50000))
        fired = run.log().find("zapper 100 50 1 aim 100 50\n", off) != std::string::npos;
    EXPECT_TRUE(fired) << run.log().substr(off);
    ASSERT_TRUE(VisibleRun::keys("mouseup 1"));
}

}  // namespace

namespace {

// Online, under --pause-unfocused, a window that lost the focus stages no
// local input (the ticks still run); with the focus back it does.
TEST_F(Window, OnlineUnfocusedHoldsTheLocalInputBack) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("window");
    ScratchDir other_dir("window");
    const std::string net = dir / "net.log";
    VisibleRun run(dir, "onlinefocus", {"--exit-after", "100000", "--pause-unfocused"},
                   {"WINDOW_NET_LOG=" + net, "WINDOW_NET_ACTIVE=1", "WINDOW_NET_TICKS=1",
                    "WINDOW_CONTRACT_HOLDS=1:act:0:100000"});
    ASSERT_TRUE(run.focus());
    ASSERT_TRUE(run.wait_for("admit 128 0 0 0 held 0 tick 1", net)) << slurp(net).substr(0, 2000) << run.out();
    VisibleRun other(other_dir, "otherfocus", {"--exit-after", "3000"}, {});
    ASSERT_TRUE(other.wait_for("frame 3 ")) << other.out();
    ASSERT_TRUE(other.focus());
    // Waits (up to 10 s) for `more` admissions after the first `from`.
    auto admits_after = [&](size_t from, size_t more) {
        std::vector<std::string> a;
        for (int i = 0; i < 200; ++i, usleep(50000))
            if ((a = lines_starting(slurp(net), "admit ")).size() >= from + more) break;
        return a;
    };
    usleep(300000);
    const size_t from = lines_starting(slurp(net), "admit ").size();
    std::vector<std::string> admits = admits_after(from, 6);
    ASSERT_GE(admits.size(), from + 6);
    for (size_t i = from; i < admits.size(); ++i) EXPECT_EQ(admits[i], "admit 0 0 0 0 held 1 tick 1") << i;
    ASSERT_TRUE(run.focus());
    usleep(300000);
    const size_t back = lines_starting(slurp(net), "admit ").size();
    admits = admits_after(back, 6);
    ASSERT_GE(admits.size(), back + 6);
    for (size_t i = back; i < admits.size(); ++i) EXPECT_EQ(admits[i], "admit 128 0 0 0 held 0 tick 1") << i;
}

}  // namespace

namespace {

long field_of(const std::string &text, const std::string &name) {
    const size_t at = text.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::stol(text.substr(at + name.size() + 2));
}

// While fast-forward is held nothing is pushed to the audio device.
TEST_F(Window, FastForwardPushesNoSound) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    Exit plain = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "60", VORLEN_DEMO_ROM});
    ASSERT_EQ(plain.code, 0) << plain.out;
    Exit fast = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "60", VORLEN_DEMO_ROM},
                    {"WINDOW_CONTRACT_HOLDS=2:sc:2:1000"});
    ASSERT_EQ(fast.code, 0) << fast.out;
    const long produced = field_of(fast.out, "produced_samples"), queued = field_of(fast.out, "queued_samples");
    const long plain_queued = field_of(plain.out, "queued_samples");
    EXPECT_GT(plain_queued, produced / 2) << plain.out;
    // Only the first two frames (before the hold) pushed theirs.
    EXPECT_GT(produced, 0) << fast.out;
    EXPECT_LT(queued, produced / 10) << fast.out;
}

}  // namespace

namespace {

// The window's per-present pacing lines ("\nN frame: ... vsync V ..."): the
// frame counter and the VSync state of each present.
std::vector<std::pair<long, int>> vsync_by_present(const std::string &csv) {
    std::vector<std::pair<long, int>> out;
    for (size_t at = csv.find(" frame: "); at != std::string::npos; at = csv.find(" frame: ", at + 1)) {
        const size_t start = csv.rfind('\n', at) + 1;
        const size_t v = csv.find(" vsync ", at);
        if (v == std::string::npos) break;
        out.emplace_back(std::stol(csv.substr(start, at - start)), std::stoi(csv.substr(v + 7)));
    }
    return out;
}

// Fast-forward held from frame 31 to frame 129 (a shortcut hold of 100 set
// at frame 30's end) turns VSync off for exactly those frames and back on
// after; the other frames present with VSync.
TEST_F(Window, FastForwardTurnsVSyncOffOnlyWhileHeld) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string csv = dir / "pacing.csv";
    Exit r = run(dir, exe, {"--hidden", "--exit-after", "200", VORLEN_DEMO_ROM},
                 {"CYC_PACING_LOG=" + csv, "WINDOW_CONTRACT_HOLDS=30:sc:2:100"});
    ASSERT_EQ(r.code, 0) << r.out;
    if (r.out.find("vsync available") == std::string::npos) GTEST_SKIP() << "no VSync here: " << r.out;
    const std::vector<std::pair<long, int>> presents = vsync_by_present(slurp(csv));
    ASSERT_GT(presents.size(), 100u) << slurp(csv).substr(0, 2000);
    int before = 0, during = 0, after = 0;
    for (const auto &[frame, vsync] : presents) {
        const bool held = frame >= 31 && frame <= 129;
        EXPECT_EQ(vsync, held ? 0 : 1) << "frame " << frame;
        (frame < 31 ? before : held ? during : after) += 1;
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(during, 0);
    EXPECT_GT(after, 0);
}

// Medians of the wall intervals between loop iterations (ZUVUDOZ_PACING_LOG)
// for frames in [from, to].
double median_interval(const std::string &log, long from, long to, double *period) {
    std::vector<double> gaps;
    double freq = 0;
    long last_frame = -1;
    unsigned long long last = 0;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        if (line.rfind("frequency,", 0) == 0) {
            double seconds = 0;
            std::sscanf(line.c_str(), "frequency,%lf,seconds,%lf", &freq, &seconds);
            *period = seconds;
            continue;
        }
        long frame = 0;
        unsigned long long now = 0, present = 0;
        if (std::sscanf(line.c_str(), "%ld,%llu,%llu", &frame, &now, &present) != 3) continue;
        if (last_frame >= from && frame <= to && freq > 0) gaps.push_back(static_cast<double>(now - last) / freq);
        last_frame = frame;
        last = now;
    }
    if (gaps.empty()) return -1;
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

// Fast-forward held: the loop waits for no frame period (its iterations come
// far faster than the paced ones of the same run). Real time, so optimised
// builds only.
TEST_F(Window, RealTimeFastForwardSkipsThePacingWait) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string log = dir / "loop.csv";
    Exit r = run(dir, exe, {"--hidden", "--exit-after", "200", VORLEN_DEMO_ROM},
                 {"ZUVUDOZ_PACING_LOG=" + log, "WINDOW_CONTRACT_HOLDS=30:sc:2:100"});
    ASSERT_EQ(r.code, 0) << r.out;
    double period = 0;
    const std::string text = slurp(log);
    const double paced = median_interval(text, 140, 200, &period);
    const double fast = median_interval(text, 40, 125, &period);
    ASSERT_GT(period, 0.0) << text.substr(0, 200);
    EXPECT_GT(paced, 0.8 * period) << "paced " << paced << " fast " << fast;
    EXPECT_LT(fast, 0.6 * period) << "paced " << paced << " fast " << fast;
    EXPECT_LT(fast, paced / 1.5) << "paced " << paced << " fast " << fast;
}

// The menu opened (a shortcut hold at frame 3's end): no frame runs while it
// is open, the window keeps presenting at about the frame rate (not
// unpaced), and the audio bridge is empty at every present.
TEST_F(Window, MenuOpenRunsNoFrameFlushesTheSoundAndKeepsPresenting) {
    ScratchDir dir("window");
    VisibleRun run(dir, "menuopen", {"--hidden", "--exit-after", "100000"}, {"WINDOW_CONTRACT_HOLDS=3:sc:1:2"});
    ASSERT_TRUE(run.wait_for("menu 1", dir / "ui.log")) << run.out();
    ASSERT_TRUE(run.wait_for("shown fed", dir / "ui.log")) << run.ui();
    const size_t frames = run.frames();
    const auto t0 = std::chrono::steady_clock::now();
    const int shown0 = count(run.ui(), "shown fed ");
    usleep(1500000);
    const int shown1 = count(run.ui(), "shown fed ");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(run.frames(), frames);
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(run.stop(), 0) << run.out();
    const std::string ui = run.ui();
    EXPECT_EQ(count(ui, "shown fed 1"), 0) << ui.substr(0, 2000);
    // At about 60 a second; a present that waited for nothing would come
    // thousands of times a second, a stopped one not at all.
    const double rate = (shown1 - shown0) / seconds;
    EXPECT_GT(rate, 5.0) << shown0 << " " << shown1 << " " << seconds;
    EXPECT_LT(rate, 150.0) << shown0 << " " << shown1 << " " << seconds;
}

// The force-launcher flag (set after a lobby match) runs the launcher even
// when the environment skips it, and that run clears the flag.
TEST_F(Window, ForcedLauncherRunClearsTheFlag) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string log = dir / "contract.log";
    for (const bool force : {false, true}) {
        Exit r = run(dir, exe, {"--hidden", "--uncapped", "--exit-after", "2", VORLEN_DEMO_ROM},
                     {"WINDOW_CONTRACT_LOG=" + log, "ZUVUDOZ_NO_LAUNCHER=1",
                      force ? "WINDOW_CONTRACT_FORCE_LAUNCHER=1" : "WINDOW_CONTRACT_FORCE_LAUNCHER=0"});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("launcher double: rom=") != std::string::npos, force) << r.out;
        EXPECT_NE(slurp(log).find("launcher force 0\n"), std::string::npos) << force << slurp(log);
    }
}

// Online, a release pending after the menu closes holds the local input back:
// A stays held across the menu (open after frame 2, closed after frame 6), so
// every admission up to A's release stages zero input, far past the menu's
// few ticks; a new press after the release reaches the match.
TEST_F(Window, OnlinePendingReleaseStagesNoLocalInput) {
    ScratchDir dir("window");
    const std::string exe = contract_exe(dir);
    const std::string net = dir / "net.log";
    Exit r = run(dir, exe, {"--hidden", "--exit-after", "1000", VORLEN_DEMO_ROM},
                 {"WINDOW_NET_LOG=" + net, "WINDOW_NET_ACTIVE=1", "WINDOW_NET_TICKS=1", "WINDOW_NET_LEAVE=40",
                  "WINDOW_CONTRACT_HOLDS=2:act:0:20,2:sc:1:2,6:sc:1:2,30:act:0:4"});
    EXPECT_EQ(r.code, 0) << r.out;  // the match ended without a netplay error
    EXPECT_NE(r.out.find(" menu open\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" menu closed\n"), std::string::npos) << r.out;
    const std::vector<std::string> admits = lines_starting(slurp(net), "admit ");
    ASSERT_EQ(admits.size(), 40u) << slurp(net);
    // One admission (and one frame) per iteration: admission i follows frame i.
    size_t held = 0, pressed = 0;
    for (size_t i = 0; i < admits.size(); ++i) {
        if (admits[i].find(" held 1 ") != std::string::npos) {
            ++held;
            EXPECT_EQ(admits[i], "admit 0 0 0 0 held 1 tick 1") << i;
        }
        if (admits[i].rfind("admit 0 0 0 0 ", 0) != 0) {
            EXPECT_GT(i, 29u) << "A reached the match before its release: " << admits[i];
            pressed += admits[i] == "admit 128 0 0 0 held 0 tick 1" ? 1 : 0;
        }
    }
    // The menu is open for 4 iterations; A's first hold lasts 19.
    EXPECT_GE(held, 15u) << slurp(net);
    EXPECT_GE(pressed, 1u) << slurp(net);
}

}  // namespace
