// Whole matches through the program: two headless peers (private copies of
// the translated netplay variant of the demo: battery RAM, a second player
// on controller 2) in a fresh loopback-only namespace play a match set up by
// NES_NETPLAY and the NES_NET_ variables, with forced mispredictions, each
// with its own battery save; and the differences and refusals each end the
// start or the match with their line and exit code 2. A pair on a slow link
// is timed against a plain one: the automatic delay keeps it in real time.
// A refused guest and a peer restarted mid-match are timed from their start
// to the line that says why they leave.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "net/game/nes_netplay_boot.h"
#include "net/game/nes_netplay_identity.h"
#include "net/game/nes_netplay_state.h"
#include "tests/audio_pitch.h"
#include "tests/child_process.h"
#include "tests/diagnostics_note.h"
#include "tests/host/x_items.h"
#include "tests/host/xvfb_display.h"
#include "tests/net/services/netns_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

struct Peer {
    std::string exe;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool windowed = false;  // a hidden window, unpaced, no launcher, dummy audio (the peer's env may override)
    bool paced = false;     // a window at the normal pace
    std::string rom = VORLEN_DEMO_NETPLAY_ROM;
};

struct Match {
    int host = -1, guest = -1;  // exit codes (-2 timed out, -1 not run)
    std::string host_out, guest_out;
};

// A private copy of the program (optionally with `extra` bytes appended).
std::string program_copy(const ScratchDir &dir, const std::string &name, const std::string &extra = "",
                         const char *program = VORLEN2_DEMO_NETPLAY) {
    const std::string path = dir / name;
    std::filesystem::copy_file(program, path, std::filesystem::copy_options::overwrite_existing);
    if (!extra.empty()) std::ofstream(path, std::ios::binary | std::ios::app) << extra;
    chmod(path.c_str(), 0755);
    return path;
}

// Battery saves of different bytes for the two peers.
void write_saves(const ScratchDir &dir) {
    std::string host(8192, 0), guest(8192, 'g');
    for (size_t i = 0; i < host.size(); ++i) host[i] = char(i * 13 + 1);
    std::ofstream(dir / "host.sav", std::ios::binary) << host;
    std::ofstream(dir / "guest.sav", std::ios::binary) << guest;
}

// Seat `slot` of a pair whose host listens on `port` (the guest on port + 1).
std::vector<std::string> base_env(int slot, int port = 47700) {
    std::vector<std::string> env = {"NES_NETPLAY=1", "NES_NET_SLOT=" + std::to_string(slot),
                                    "NES_NET_BIND=127.0.0.1:" + std::to_string(port + slot)};
    if (slot == 1) env.push_back("NES_NET_PEER=127.0.0.1:" + std::to_string(port));
    return env;
}

ChildProgram program(const ScratchDir &dir, const Peer &p, const std::string &out) {
    ChildProgram c;
    c.argv = {p.exe, p.rom};
    if (p.windowed)
        c.argv.insert(c.argv.end(), {"--hidden", "--exit-after", "100000"});
    if (p.windowed && !p.paced)
        c.argv.push_back("--uncapped");
    else if (!p.windowed)
        c.argv.push_back("--headless");
    // Both peers open the same (empty) mod catalog, so their mod sets agree.
    std::filesystem::create_directories(dir / "mods");
    c.argv.insert(c.argv.end(), {"--mods-root", dir / "mods"});
    c.argv.insert(c.argv.end(), p.args.begin(), p.args.end());
    c.out_path = out;
    c.dir = dir.path;
    // The sanitizer build: D-Bus, which SDL starts, keeps its own allocations.
    if (p.windowed)
        c.env = {"SDL_AUDIODRIVER=dummy", "ZUVUDOZ_NO_LAUNCHER=1", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    c.env.insert(c.env.end(), p.env.begin(), p.env.end());
    return c;
}

// Runs both peers in one fresh namespace (the guest 200 ms after the host);
// `host_alive_ms` > 0 kills the host that long after the guest passed the
// boot barrier.
Match run_match(const ScratchDir &dir, const Peer &host, const Peer &guest, int seconds = 90,
                int host_alive_ms = 0) {
    const std::string codes = dir / "codes";
    const ChildExit e = run_timed(
        [&] {
            if (!qnet_test_enter_netns().empty()) return 77;
            const pid_t h = start_program(program(dir, host, dir / "host.out"));
            usleep(200 * 1000);
            const pid_t g = start_program(program(dir, guest, dir / "guest.out"));
            if (host_alive_ms > 0) {
                // Mid-match: once the guest passed the barrier (slow builds
                // take a while to get there).
                for (int waited = 0; waited < 30000; waited += 50) {
                    if (slurp(dir / "guest.out").find("boot barrier passed") != std::string::npos) break;
                    usleep(50 * 1000);
                }
                usleep(host_alive_ms * 1000);
                kill(h, SIGKILL);
            }
            const ChildExit he = child_wait(h, seconds), ge = child_wait(g, seconds);
            std::ofstream(codes) << (he.timed_out ? -2 : he.code) << " " << (ge.timed_out ? -2 : ge.code);
            return 0;
        },
        dir / "run.out", dir / "run.err", seconds * 2 + 10);
    Match m;
    if (e.code == 77) return m;
    std::ifstream(codes) >> m.host >> m.guest;
    m.host_out = slurp(dir / "host.out");
    m.guest_out = slurp(dir / "guest.out");
    return m;
}

// Times a file that a running program writes: the seconds between the first
// line that holds `from` and the first later line that holds `to`, as seen by
// polling (-1 until both were seen).
class LineStopwatch {
  public:
    LineStopwatch(std::string path, std::string from, std::string to)
        : path_(std::move(path)), from_(std::move(from)), to_(std::move(to)) {}
    // Reads what was written since the last poll.
    void poll() {
        std::ifstream in(path_, std::ios::binary);
        if (!in) return;
        in.seekg(std::streamoff(offset_));
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        offset_ += chunk.size();
        partial_ += chunk;
        const auto now = std::chrono::steady_clock::now();
        size_t end;
        while ((end = partial_.find('\n')) != std::string::npos) {
            const std::string line = partial_.substr(0, end);
            partial_.erase(0, end + 1);
            if (!started_ && line.find(from_) != std::string::npos) {
                started_ = true;
                t_from_ = now;
            } else if (started_ && !stopped_ && line.find(to_) != std::string::npos) {
                stopped_ = true;
                t_to_ = now;
            }
        }
    }
    double seconds() const {
        return stopped_ ? std::chrono::duration<double>(t_to_ - t_from_).count() : -1;
    }

  private:
    std::string path_, from_, to_, partial_;
    size_t offset_ = 0;
    bool started_ = false, stopped_ = false;
    std::chrono::steady_clock::time_point t_from_, t_to_;
};

// The last line that begins with `prefix` ("" when none).
std::string last_line(const std::string &text, const std::string &prefix) {
    std::string found;
    size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') found = text.substr(at, text.find('\n', at) - at);
        ++at;
    }
    return found;
}

long field(const std::string &line, const std::string &key) {
    const size_t at = line.find(" " + key + "=");
    return at == std::string::npos ? -1 : std::stol(line.substr(at + key.size() + 2));
}

#define REQUIRE_NETNS()                                                                  \
    do {                                                                                 \
        if (!netns_available()) GTEST_SKIP() << "needs private network namespaces";     \
    } while (0)

bool netns_available() {
    ScratchDir dir("netns-probe");
    const ChildExit e = run_timed([] { return qnet_test_enter_netns().empty() ? 0 : 1; }, dir / "o", dir / "e", 10);
    return e.code == 0;
}

// The match both peers play: test pads seeded 3 and 5, a forced
// misprediction every 7 ticks, the tick 300 digest printed, 600 frames.
// A windowed peer ends the match by NES_NET_MATCH_TICKS, a headless one by
// --frames.
void expect_clean_match(const std::vector<std::string> &extra_env, bool host_windowed = false,
                        bool guest_windowed = false) {
    ScratchDir dir("netplay-match");
    write_saves(dir);
    const std::string host_save = slurp(dir / "host.sav"), guest_save = slurp(dir / "guest.sav");
    Peer host{program_copy(dir, "host"), {"--save-file", "host.sav"}, base_env(0), host_windowed};
    Peer guest{program_copy(dir, "guest"), {"--save-file", "guest.sav"}, base_env(1), guest_windowed};
    for (Peer *p : {&host, &guest}) {
        if (p->windowed)
            p->env.push_back("NES_NET_MATCH_TICKS=600");
        else
            p->args.insert(p->args.end(), {"--frames", "600"});
        p->env.insert(p->env.end(), {"NES_RB_FORCE_MISPREDICT=7", "NES_NET_SHOT_TICK=300"});
        p->env.insert(p->env.end(), extra_env.begin(), extra_env.end());
    }
    host.env.push_back("NES_NET_TEST_PAD=3");
    guest.env.push_back("NES_NET_TEST_PAD=5");
    const Match m = run_match(dir, host, guest);
    EXPECT_EQ(m.host, 0) << m.host_out.substr(m.host_out.size() > 4000 ? m.host_out.size() - 4000 : 0);
    ASSERT_EQ(m.guest, 0) << m.guest_out.substr(m.guest_out.size() > 6000 ? m.guest_out.size() - 6000 : 0);
    const std::regex barrier("nes_netplay: boot barrier passed after [0-9]+ ms \\(sram=host-authoritative\\)");
    EXPECT_TRUE(std::regex_search(m.host_out, barrier)) << m.host_out;
    EXPECT_TRUE(std::regex_search(m.guest_out, barrier)) << m.guest_out;
    const std::string sealed = last_line(m.host_out, "NET_PROFILE_SEALED profile=");
    EXPECT_FALSE(sealed.empty());
    EXPECT_EQ(sealed, last_line(m.guest_out, "NET_PROFILE_SEALED profile="));
    for (const std::string *out : {&m.host_out, &m.guest_out}) {
        const std::string driver = last_line(*out, "NETPLAY_DRIVER ");
        EXPECT_EQ(field(driver, "desyncs"), 0) << driver;
        EXPECT_GT(field(driver, "episodes"), 0) << driver;
        EXPECT_GT(field(driver, "resim_ticks"), 0) << driver;
        // The drain stops sending inputs, so the last ticks of the runway
        // (up to 12) stay predicted: 588 to 599 were seen.
        EXPECT_GE(field(driver, "confirmed"), 580) << driver;
        EXPECT_FALSE(last_line(*out, "NETPLAY_FIELDS live=").empty());
        // Replayed ticks draw no picture (the machine's report counts them).
        const size_t undrawn = out->find(" frames_undrawn=");
        if (undrawn != std::string::npos) {
            EXPECT_GT(std::stol(out->substr(undrawn + 16)), 0) << driver;
        }
    }
    // The digests of tick 300, as each peer last computed them, agree.
    const auto digests = [](const std::string &out) {
        const std::string line = last_line(out, "NET_TICK_DIGEST tick=300 ");
        return line.empty() ? std::string("<none>") : line.substr(line.find("master="));
    };
    EXPECT_EQ(digests(m.host_out), digests(m.guest_out));
    // The guest never touches its save; the host writes its own.
    EXPECT_EQ(slurp(dir / "guest.sav"), guest_save);
    const std::string host_after = slurp(dir / "host.sav");
    EXPECT_EQ(host_after.size(), 8192u);
    EXPECT_NE(host_after, host_save);
}

// All pairs at once in one fresh namespace (each guest 200 ms after its
// host), each in its own folder; every pair's host is timed from its boot
// barrier to its digest of the last tick, `last_tick`, polled every 10 ms.
std::vector<Match> run_pairs_timed(const std::vector<const ScratchDir *> &dirs, const std::vector<Peer> &hosts,
                                   const std::vector<Peer> &guests, std::vector<double> *seconds,
                                   int last_tick = 1199) {
    ScratchDir codes_dir("netplay-pairs");
    const std::string codes = codes_dir / "codes";
    const size_t n = dirs.size();
    const pid_t runner = start_function(
        [&] {
            if (!qnet_test_enter_netns().empty()) return 77;
            std::vector<pid_t> pids;
            for (size_t i = 0; i < n; ++i) pids.push_back(start_program(program(*dirs[i], hosts[i], *dirs[i] / "host.out")));
            usleep(200 * 1000);
            for (size_t i = 0; i < n; ++i)
                pids.push_back(start_program(program(*dirs[i], guests[i], *dirs[i] / "guest.out")));
            std::ofstream out(codes);
            for (pid_t pid : pids) {
                const ChildExit e = child_wait(pid, 120);
                out << (e.timed_out ? -2 : e.code) << " ";
            }
            return 0;
        },
        codes_dir / "run.out", codes_dir / "run.err");
    std::vector<LineStopwatch> clocks;
    for (size_t i = 0; i < n; ++i)
        clocks.emplace_back(*dirs[i] / "host.out", "boot barrier passed",
                            "NET_TICK_DIGEST tick=" + std::to_string(last_tick) + " ");
    ChildExit e;
    for (int waited = 0;; waited += 10) {
        for (auto &c : clocks) c.poll();
        int status = 0;
        if (waitpid(runner, &status, WNOHANG) == runner) {
            e.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (waited > 300 * 1000) {
            kill(runner, SIGKILL);
            e = child_wait(runner, 0);
            break;
        }
        usleep(10 * 1000);
    }
    std::vector<Match> matches(n);
    if (e.code == 77) return matches;
    std::ifstream in(codes);
    for (auto &m : matches) in >> m.host;
    for (auto &m : matches) in >> m.guest;
    for (size_t i = 0; i < n; ++i) {
        clocks[i].poll();
        matches[i].host_out = slurp(*dirs[i] / "host.out");
        matches[i].guest_out = slurp(*dirs[i] / "guest.out");
        seconds->push_back(clocks[i].seconds());
    }
    return matches;
}

// The phase-control lines ("rbe: phase ctrl ... sim=S ... lead_avg=A ... D=N")
// of ticks below `below`: each line's lead average and delay, in order.
struct PhaseLine {
    long sim, lead_avg, delay;
};
std::vector<PhaseLine> phase_lines(const std::string &out, long below) {
    std::vector<PhaseLine> lines;
    const std::regex re("rbe: phase ctrl slot=[0-9]+ sim=([0-9]+) lead=-?[0-9]+ lead_avg=(-?[0-9]+) .* D=([0-9]+)");
    std::istringstream in(out);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, re) && std::stol(m[1]) < below)
            lines.push_back({std::stol(m[1]), std::stol(m[2]), std::stol(m[3])});
    return lines;
}

// The mean lead average of the last `n` lines (about one a second).
double settled_lead(const std::vector<PhaseLine> &lines, size_t n) {
    const size_t from = lines.size() > n ? lines.size() - n : 0;
    double sum = 0;
    for (size_t i = from; i < lines.size(); ++i) sum += double(lines[i].lead_avg);
    return lines.size() > from ? sum / double(lines.size() - from) : 0;
}

}  // namespace

TEST(NetplayMatch, HeadlessPair) {
    REQUIRE_NETNS();
    expect_clean_match({});
}

// Lost datagrams: episodes must still commit before their load snapshot
// leaves the ring, or a correction is lost and the peers fork.
TEST(NetplayMatch, HeadlessPairOnABadNetwork) {
    REQUIRE_NETNS();
    expect_clean_match({"QNET_SIM_LATENCY_MS=60", "QNET_SIM_JITTER_MS=30", "QNET_SIM_LOSS_PCT=10"});
}

// A link of 90 ms each way, the match started at delay 4 with a prediction
// window of 8: the host's automatic delay raises the delay, both peers commit
// the raise through the session, the match stays in step, and its 1200 ticks
// take at most 1.10 times as long as on a plain link played at the same time
// (the ratio, not a fixed time, so the machine's load moves both alike).
TEST(NetplayMatch, HeadlessPairOnA90MsLinkPlaysInRealTime) {
    REQUIRE_NETNS();
    ScratchDir plain_dir("netplay-plain"), slow_dir("netplay-90ms");
    std::vector<const ScratchDir *> dirs = {&plain_dir, &slow_dir};
    std::vector<Peer> hosts, guests;
    for (size_t i = 0; i < dirs.size(); ++i) {
        const int port = 47700 + 10 * int(i);
        Peer host{program_copy(*dirs[i], "host"), {"--realtime", "--frames", "1200"}, base_env(0, port)};
        Peer guest{program_copy(*dirs[i], "guest"), {"--realtime", "--frames", "1200"}, base_env(1, port)};
        for (Peer *p : {&host, &guest}) {
            p->env.insert(p->env.end(), {"NES_NET_DELAY=4", "NES_NET_PREDICTION=8", "NES_NET_SHOT_TICK=1199"});
            if (i == 1) p->env.push_back("QNET_SIM_LATENCY_MS=90");
        }
        host.env.push_back("NES_NET_TEST_PAD=3");
        guest.env.push_back("NES_NET_TEST_PAD=5");
        hosts.push_back(host);
        guests.push_back(guest);
    }
    std::vector<double> seconds;
    const std::vector<Match> m = run_pairs_timed(dirs, hosts, guests, &seconds);
    if (m[0].host == -1 && seconds.empty()) GTEST_SKIP() << "needs private network namespaces";
    for (const Match &pair : m) {
        ASSERT_EQ(pair.host, 0) << pair.host_out.substr(pair.host_out.size() > 4000 ? pair.host_out.size() - 4000 : 0);
        ASSERT_EQ(pair.guest, 0) << pair.guest_out.substr(pair.guest_out.size() > 4000 ? pair.guest_out.size() - 4000 : 0);
        for (const std::string *out : {&pair.host_out, &pair.guest_out})
            EXPECT_EQ(field(last_line(*out, "NETPLAY_DRIVER "), "desyncs"), 0) << last_line(*out, "NETPLAY_DRIVER ");
        const auto digest = [](const std::string &out) {
            const std::string line = last_line(out, "NET_TICK_DIGEST tick=1199 ");
            return line.empty() ? std::string("<none>") : line.substr(line.find("master="));
        };
        EXPECT_NE(digest(pair.host_out), "<none>");
        EXPECT_EQ(digest(pair.host_out), digest(pair.guest_out));
    }
    // The host raises the delay; both peers commit that value.
    const Match &slow = m[1];
    std::smatch raised;
    ASSERT_TRUE(std::regex_search(slow.host_out, raised, std::regex("rbe: auto delay 4 → ([0-9]+) ")))
        << last_line(slow.host_out, "rbe: scorecard ");
    const int d = std::stoi(raised[1]);
    EXPECT_GT(d, 4);
    const std::string committed = "rbe: delay committed 4 → " + std::to_string(d) + " (session)";
    EXPECT_NE(slow.host_out.find(committed), std::string::npos);
    EXPECT_NE(slow.guest_out.find(committed), std::string::npos);
    ASSERT_GT(seconds[0], 15.0);
    ASSERT_GT(seconds[1], 0.0);
    EXPECT_LE(seconds[1], 1.10 * seconds[0]) << "plain " << seconds[0] << " s, 90 ms " << seconds[1] << " s";
    std::printf("1200 ticks: plain link %.2f s, 90 ms each way %.2f s (%.3fx), delay 4 -> %d\n", seconds[0],
                seconds[1], seconds[1] / seconds[0], d);
}

// Links of 50, 90 and 120 ms each way beside a plain one, all at once, 3600
// ticks from delay 4 with a prediction window of 8: the peers come into
// phase, so the automatic delay settles at what the link needs (at most
// ceil(one-way ms / 16.7) + 4) instead of climbing, both sides' leads end
// within 2 ticks of each other, and every match keeps real time.
TEST(NetplayMatch, HeadlessPairsOnSlowLinksSettleInPhaseInRealTime) {
    REQUIRE_NETNS();
    struct Link {
        const char *name;
        int one_way_ms;
        long max_delay;
    };
    const Link links[] = {{"plain", 0, 4}, {"50 ms", 50, 7}, {"90 ms", 90, 10}, {"120 ms", 120, 12}};
    const int ticks = 3600;
    ScratchDir plain("netplay-plain"), d50("netplay-50ms"), d90("netplay-90ms"), d120("netplay-120ms");
    const std::vector<const ScratchDir *> dirs = {&plain, &d50, &d90, &d120};
    std::vector<Peer> hosts, guests;
    for (size_t i = 0; i < std::size(links); ++i) {
        const ScratchDir &folder = *dirs[i];
        const int port = 47700 + 10 * int(i);
        const std::vector<std::string> args = {"--realtime", "--frames", std::to_string(ticks)};
        Peer host{program_copy(folder, "host"), args, base_env(0, port)};
        Peer guest{program_copy(folder, "guest"), args, base_env(1, port)};
        for (Peer *p : {&host, &guest}) {
            p->env.insert(p->env.end(), {"NES_NET_DELAY=4", "NES_NET_PREDICTION=8",
                                         "NES_NET_SHOT_TICK=" + std::to_string(ticks - 1)});
            if (links[i].one_way_ms) p->env.push_back("QNET_SIM_LATENCY_MS=" + std::to_string(links[i].one_way_ms));
        }
        host.env.push_back("NES_NET_TEST_PAD=3");
        guest.env.push_back("NES_NET_TEST_PAD=5");
        hosts.push_back(host);
        guests.push_back(guest);
    }
    std::vector<double> seconds;
    const std::vector<Match> m = run_pairs_timed(dirs, hosts, guests, &seconds, ticks - 1);
    if (m[0].host == -1 && seconds.empty()) GTEST_SKIP() << "needs private network namespaces";
    ASSERT_GT(seconds[0], 50.0);
    for (size_t i = 0; i < std::size(links); ++i) {
        SCOPED_TRACE(links[i].name);
        const Match &pair = m[i];
        ASSERT_EQ(pair.host, 0) << pair.host_out.substr(pair.host_out.size() > 4000 ? pair.host_out.size() - 4000 : 0);
        ASSERT_EQ(pair.guest, 0) << pair.guest_out.substr(pair.guest_out.size() > 4000 ? pair.guest_out.size() - 4000 : 0);
        for (const std::string *out : {&pair.host_out, &pair.guest_out})
            EXPECT_EQ(field(last_line(*out, "NETPLAY_DRIVER "), "desyncs"), 0) << last_line(*out, "NETPLAY_DRIVER ");
        const std::string shot = "NET_TICK_DIGEST tick=" + std::to_string(ticks - 1) + " ";
        const auto digest = [&shot](const std::string &out) {
            const std::string line = last_line(out, shot);
            return line.empty() ? std::string("<none>") : line.substr(line.find("master="));
        };
        EXPECT_NE(digest(pair.host_out), "<none>");
        EXPECT_EQ(digest(pair.host_out), digest(pair.guest_out));
        const std::vector<PhaseLine> host = phase_lines(pair.host_out, ticks), guest = phase_lines(pair.guest_out, ticks);
        ASSERT_GE(host.size(), 10u);
        ASSERT_GE(guest.size(), 10u);
        EXPECT_LE(host.back().delay, links[i].max_delay);
        EXPECT_LE(guest.back().delay, links[i].max_delay);
        const double host_lead = settled_lead(host, 10), guest_lead = settled_lead(guest, 10);
        EXPECT_LE(std::fabs(host_lead - guest_lead), 2.0) << "host " << host_lead << ", guest " << guest_lead;
        EXPECT_GT(seconds[i], 0.0);
        EXPECT_LE(seconds[i], 1.10 * seconds[0]) << "plain " << seconds[0] << " s, this link " << seconds[i] << " s";
        std::printf("%s: %d ticks %.2f s (%.3fx), delay %ld, lead host %.1f guest %.1f\n", links[i].name, ticks,
                    seconds[i], seconds[i] / seconds[0], host.back().delay, host_lead, guest_lead);
    }
}

// The image does not depend on the run's kind: two windowed peers, and a
// headless host with a windowed guest, play the same match.
class NetplayWindowedMatch : public XvfbSuite {};

TEST_F(NetplayWindowedMatch, TwoWindowedPeers) {
    REQUIRE_NETNS();
    expect_clean_match({}, true, true);
}

TEST_F(NetplayWindowedMatch, HeadlessHostWindowedGuest) {
    REQUIRE_NETNS();
    expect_clean_match({}, false, true);
}

// A paced windowed host recorded by SDL's disk driver against a headless
// guest that writes its WAV; `host_env` and `guest_env` are added to the
// peers' own. The host's sound must have no stall silence, and no silent
// stretch of 50 ms from its first sound to its last (the guest's song has
// none after its first 0.1 s).
struct PacedSound {
    Match m;
    std::vector<double> host, guest;  // the host's sound from its first sound on
};
PacedSound paced_host_match(const ScratchDir &dir, const std::vector<std::string> &host_env,
                            const std::vector<std::string> &guest_env) {
    PacedSound r;
    write_saves(dir);
    const std::string raw = dir / "host.raw", wav = dir / "guest.wav";
    Peer host{program_copy(dir, "host"), {"--save-file", "host.sav"}, base_env(0), true, true};
    host.env.insert(host.env.end(), {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, "NES_NET_MATCH_TICKS=600"});
    host.env.insert(host.env.end(), host_env.begin(), host_env.end());
    Peer guest{program_copy(dir, "guest"), {"--save-file", "guest.sav", "--frames", "600", "--wav-out", wav},
               base_env(1)};
    guest.env.insert(guest.env.end(), guest_env.begin(), guest_env.end());
    r.m = run_match(dir, host, guest);
    EXPECT_EQ(r.m.host, 0) << r.m.host_out;
    EXPECT_EQ(r.m.guest, 0) << r.m.guest_out;
    if (r.m.host != 0 || r.m.guest != 0) return r;
    const std::string note = diagnostics_note(dir / "diagnostics", "audio bridge: pushed=");
    EXPECT_NE(note.find(" stall_silences=0"), std::string::npos) << note;

    const double rate = 48000;
    const std::vector<double> gs = samples16(slurp(wav), 44), hs = samples16(slurp(raw), 0);
    EXPECT_GT(gs.size(), size_t(9.5 * rate));
    EXPECT_GT(hs.size(), size_t(9 * rate));
    const size_t gap = size_t(0.05 * rate);
    EXPECT_EQ(silent_stretch(gs, size_t(0.1 * rate), gs.size(), gap, 50), gs.size());
    size_t first = 0, last = hs.size();
    while (first < hs.size() && std::fabs(hs[first]) < 50) ++first;
    while (last > first && std::fabs(hs[last - 1]) < 50) --last;
    EXPECT_GE(double(last - first) / rate, 9.0);
    const size_t quiet = silent_stretch(hs, first + size_t(0.15 * rate), last, gap, 50);
    EXPECT_EQ(quiet, last) << "silence at " << double(quiet) / rate << " s";
    r.host.assign(hs.begin() + long(first), hs.end());
    r.guest = gs;
    return r;
}

// The song the headless guest wrote for its live ticks, played by the host
// at pitch. (Nobody presses a button, so both peers' live ticks sound alike.)
TEST_F(NetplayWindowedMatch, PacedWindowedHostPlaysTheSongAtPitch) {
    REQUIRE_NETNS();
    ScratchDir dir("netplay-sound");
    const PacedSound s = paced_host_match(dir, {}, {});
    if (HasFailure()) return;
    // The notes at pitch: the host's sound against the guest's, from the
    // host's first sound (the window opens and the barrier passes first).
    // The first 2 s are left out: while the peers' clocks settle, ticks come
    // in bursts and the bridge trims its latency (the lag moves by ~80 ms);
    // later on a loaded machine it still moves by up to 60 ms a window.
    const NotesFollowed notes = follow_notes(s.guest, s.host, 48000, 2.0, 8.5, 0.06);
    EXPECT_GE(notes.matched * 10, notes.windows * 9) << notes.matched << " of " << notes.windows;
    EXPECT_GE(notes.same_pitch * 20, notes.matched * 19) << notes.same_pitch << " of " << notes.matched;
}

// Rollbacks keep the host's sound playing: the guest presses buttons, so
// the host mispredicts (and mispredictions are forced on both), and the
// replayed ticks push nothing but leave the bridge playing what it holds.
TEST_F(NetplayWindowedMatch, PacedWindowedHostKeepsTheSoundThroughRollbacks) {
    REQUIRE_NETNS();
    ScratchDir dir("netplay-rollback-sound");
    const PacedSound s =
        paced_host_match(dir, {"NES_RB_FORCE_MISPREDICT=7"}, {"NES_RB_FORCE_MISPREDICT=7", "NES_NET_TEST_PAD=5"});
    const std::string driver = last_line(s.m.host_out, "NETPLAY_DRIVER ");
    EXPECT_GT(field(driver, "episodes"), 0) << driver;
    EXPECT_GT(field(driver, "resim_ticks"), 0) << driver;
    EXPECT_EQ(field(driver, "desyncs"), 0) << driver;
}

// A match arranged in the launcher goes back to the launcher step after the
// match and after a refused start; the launcher glue hears the error.
TEST_F(NetplayWindowedMatch, LauncherMatchReturnsToTheLauncher) {
    REQUIRE_NETNS();
    struct Row {
        const char *name, *slots;
        std::vector<std::string> env;
        const char *says;
    };
    const Row rows[] = {
        {"refused start", "3", {}, "[cycle netplay] start refused: seats_unsupported"},
        {"the match ends", "2", {"NES_NET_CONNECT_TIMEOUT_MS=500"}, "nes_netplay: peers not connected after "},
    };
    for (const Row &r : rows) {
        ScratchDir dir("netplay-launcher");
        const std::string exe = dir / "launcher_match";
        std::filesystem::copy_file(VORLEN2_LAUNCHER_MATCH, exe);
        ChildProgram c;
        c.argv = {exe, VORLEN_DEMO_NETPLAY_ROM, "--hidden", "--no-save"};
        c.out_path = dir / "out";
        c.dir = dir.path;
        c.env = {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                 std::string("WINDOW_LAUNCHER_MATCH=") + r.slots, "WINDOW_LAUNCHER_RESULT_AGAIN=1"};
        c.env.insert(c.env.end(), r.env.begin(), r.env.end());
        const ChildExit e = run_timed(
            [&] {
                if (!qnet_test_enter_netns().empty()) return 77;
                return run_program(c, 40).code;
            },
            dir / "run.out", dir / "run.err", 50);
        const std::string out = slurp(c.out_path);
        EXPECT_EQ(e.code, 0) << r.name << "\n" << out;
        EXPECT_NE(out.find(r.says), std::string::npos) << r.name << "\n" << out;
        const std::string tag = r.slots == std::string("3") ? "seats_unsupported" : "connect_timeout";
        EXPECT_NE(out.find("launcher double: net returned error=" + tag), std::string::npos) << r.name << "\n" << out;
        size_t launches = 0;
        for (size_t at = 0; (at = out.find("launcher double: rom=", at)) != std::string::npos; ++at) ++launches;
        EXPECT_EQ(launches, 2u) << r.name << "\n" << out;
    }
}

// Escape in the visible window of a guest waiting at the boot barrier leaves
// the match ("left_before_boot"), exit 2.
TEST_F(NetplayWindowedMatch, EscapeDuringTheBarrierLeaves) {
    REQUIRE_NETNS();
    ScratchDir dir("netplay-escape");
    ChildProgram c;
    c.argv = {program_copy(dir, "guest"), VORLEN_DEMO_NETPLAY_ROM, "--no-save"};
    c.out_path = dir / "out";
    c.dir = dir.path;
    c.env = base_env(1);
    c.env.insert(c.env.end(), {"SDL_AUDIODRIVER=dummy", "ZUVUDOZ_NO_LAUNCHER=1",
                               "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
    const pid_t pid = start_function(
        [&] {
            if (!qnet_test_enter_netns().empty()) return 77;
            return run_program(c, 40).code;
        },
        dir / "run.out", dir / "run.err");
    // The window appears before the barrier; focus it and press Escape.
    ChildProgram find{{"timeout", "20", "xdotool", "search", "--sync", "--name", "Vorlen demo"}, dir / "window"};
    const ChildExit found = run_program(find, 30);
    const std::string id = found.out.substr(0, found.out.find('\n'));
    ChildProgram press{{"xdotool", "windowfocus", "--sync", id, "key", "Escape"}, dir / "press"};
    usleep(500 * 1000);
    run_program(press, 10);
    const ChildExit e = child_wait(pid, 60);
    const std::string out = slurp(c.out_path);
    ASSERT_FALSE(id.empty()) << found.out;
    EXPECT_EQ(e.code, 2) << out;
    EXPECT_NE(out.find("nes_netplay: match refused (left_before_boot) — returning to the lobby"), std::string::npos)
        << out;
}

// Differences caught in the match: another alignment forks the boot state;
// another build is refused at the host.
TEST(NetplayMatch, Differences) {
    REQUIRE_NETNS();
    struct Row {
        const char *name;
        std::vector<std::string> host_env, guest_env, guest_args;
        std::string guest_extra_bytes;
        int host_code, guest_code;
        const char *host_says, *guest_says;
    };
    const Row rows[] = {
        {"another --align", {}, {}, {"--align", "1"}, "", 2, 2,
         "nes_netplay: match refused (boot_digest_mismatch) — returning to the lobby",
         "nes_netplay: match refused (boot_digest_mismatch) — returning to the lobby"},
        {"another build", {}, {}, {}, "x", 2, 2, "peer_capability_mismatch", ""},
        {"no battery sync", {"NES_NET_SRAM_SYNC=0"}, {}, {}, "", 2, 2,
         "nes_netplay: boot barrier passed after", "match refused (boot_digest_mismatch)"},
    };
    for (const Row &r : rows) {
        ScratchDir dir("netplay-diff");
        write_saves(dir);
        Peer host{program_copy(dir, "host"), {"--frames", "300", "--save-file", "host.sav"}, base_env(0)};
        Peer guest{program_copy(dir, "guest", r.guest_extra_bytes), {"--frames", "300", "--save-file", "guest.sav"},
                   base_env(1)};
        host.env.insert(host.env.end(), r.host_env.begin(), r.host_env.end());
        guest.env.insert(guest.env.end(), r.guest_env.begin(), r.guest_env.end());
        guest.env.push_back("NES_NET_CONNECT_TIMEOUT_MS=8000");
        guest.args.insert(guest.args.end(), r.guest_args.begin(), r.guest_args.end());
        const Match m = run_match(dir, host, guest, 60);
        EXPECT_EQ(m.host, r.host_code) << r.name << "\n" << m.host_out;
        EXPECT_EQ(m.guest, r.guest_code) << r.name << "\n" << m.guest_out;
        EXPECT_NE(m.host_out.find(r.host_says), std::string::npos) << r.name << "\n" << m.host_out;
        EXPECT_NE(m.guest_out.find(r.guest_says), std::string::npos) << r.name << "\n" << m.guest_out;
        if (std::string(r.name) == "no battery sync") {
            EXPECT_NE(m.host_out.find("(sram=none)"), std::string::npos) << m.host_out;
            EXPECT_NE(m.host_out.find("match refused (boot_digest_mismatch)"), std::string::npos) << m.host_out;
        }
        if (std::string(r.name) == "another --align") {
            EXPECT_EQ(m.host_out.find("NET_TICK_DIGEST"), std::string::npos);
            // Only the boot tick ran: its digest is what was compared.
            EXPECT_LE(field(last_line(m.host_out, "NETPLAY_DRIVER "), "sim"), 1) << m.host_out;
        }
    }
}

// With the boot fork allowed both peers play on and count the desync. The
// desync is seen on a confirmed tick: 600 frames give a loaded machine time
// to confirm some (one peer once confirmed none in 300).
TEST(NetplayMatch, BootForkAllowed) {
    REQUIRE_NETNS();
    ScratchDir dir("netplay-fork");
    Peer host{program_copy(dir, "host"), {"--frames", "600"}, base_env(0)};
    Peer guest{program_copy(dir, "guest"), {"--frames", "600", "--align", "1"}, base_env(1)};
    for (Peer *p : {&host, &guest}) p->env.insert(p->env.end(), {"NES_RB_ALLOW_BOOT_FORK=1", "NES_RB_FORCE_MISPREDICT=7"});
    host.env.push_back("NES_NET_TEST_PAD=3");
    guest.env.push_back("NES_NET_TEST_PAD=5");
    const Match m = run_match(dir, host, guest, 600);  // a bound, not a pace: it returns when both end
    for (const std::string *out : {&m.host_out, &m.guest_out}) {
        const std::string driver = last_line(*out, "NETPLAY_DRIVER ");
        EXPECT_GE(field(driver, "desyncs"), 1) << *out;
        EXPECT_GT(field(driver, "sim"), 250) << driver;
    }
}

// Refusals of one peer: scripted input online, three seats, a lone guest
// that times out, a guest whose host dies mid-match.
TEST(NetplayMatch, Refusals) {
    REQUIRE_NETNS();
    struct Row {
        const char *name;
        std::vector<std::string> env, args;
        const char *says;
        const char *program = VORLEN2_DEMO_NETPLAY;
        int slot = 1;
    };
    const std::string scripted = "[cycle netplay] input scripts, load states, disk games and light guns are "
                                 "unavailable online";
    const Row rows[] = {
        {"--input", {}, {"--input", "none.txt"}, scripted.c_str()},
        {"--load-state", {}, {"--load-state", "none.state"}, scripted.c_str()},
        {"--zapper-port 1", {}, {"--zapper-port", "1"}, scripted.c_str()},
        {"three seats", {"NES_NET_SLOTS=3"}, {}, "[cycle netplay] start refused: seats_unsupported"},
        {"a lone guest", {"NES_NET_CONNECT_TIMEOUT_MS=500"}, {}, "nes_netplay: peers not connected after "},
#ifdef VORLEN2_UNTRANSLATED
        // Without translated code there is no mod catalog, so no co-op: the
        // host's own settings do not apply.
        {"the untranslated program", {"NES_NET_CONNECT_TIMEOUT_MS=500"}, {},
         "[cycle netplay] start refused: session_config_refused", VORLEN2_UNTRANSLATED, 0},
#endif
    };
    for (const Row &r : rows) {
        ScratchDir dir("netplay-refuse");
        ChildProgram c;
        c.argv = {program_copy(dir, "peer", "", r.program), VORLEN_DEMO_NETPLAY_ROM, "--headless"};
        c.argv.insert(c.argv.end(), r.args.begin(), r.args.end());
        c.out_path = dir / "out";
        c.dir = dir.path;
        c.env = base_env(r.slot);
        c.env.insert(c.env.end(), r.env.begin(), r.env.end());
        const ChildExit e = run_timed(
            [&] {
                if (!qnet_test_enter_netns().empty()) return 77;
                return run_program(c, 30).code;
            },
            dir / "run.out", dir / "run.err", 40);
        const std::string out = slurp(c.out_path);
        EXPECT_EQ(e.code, 2) << r.name << "\n" << out;
        EXPECT_NE(out.find(r.says), std::string::npos) << r.name << "\n" << out;
        EXPECT_EQ(out.find("boot barrier passed"), std::string::npos) << r.name << "\n" << out;
    }

    // The host killed mid-match: the guest leaves after 1.5 s of silence.
    ScratchDir dir("netplay-gone");
    Peer host{program_copy(dir, "host"), {"--frames", "100000"}, base_env(0)};
    Peer guest{program_copy(dir, "guest"), {"--frames", "100000"}, base_env(1)};
    const Match m = run_match(dir, host, guest, 60, 1000);
    EXPECT_EQ(m.guest, 2) << m.guest_out;
    EXPECT_NE(m.guest_out.find("nes_netplay: peer gone (silent 1.5 s; "), std::string::npos) << m.guest_out;
}

// A guest that sends a well-formed bootstrap blob (operation 2): the channel
// does not carry it from a guest, and the host never applies it.
TEST(NetplayMatch, GuestBootstrapBlobIsNeverApplied) {
    REQUIRE_NETNS();
    ScratchDir dir("netplay-boot-blob");
    g_np = nes_netplay_state{};
    g_np.slots = 2;
    std::vector<uint8_t> blob;
    ASSERT_TRUE(nes_netplay_bootstrap_build("nes-session/1\n", NES_PROFILE_NATIVE | NES_PROFILE_WAITS, nullptr, 0,
                                            &blob));
    std::ofstream(dir / "blob", std::ios::binary).write(reinterpret_cast<const char *>(blob.data()),
                                                         std::streamsize(blob.size()));
    Peer host{program_copy(dir, "host"), {"--frames", "60"}, base_env(0)};
    host.env.push_back("NES_NET_CONNECT_TIMEOUT_MS=5000");
    const std::string codes = dir / "codes";
    run_timed(
        [&] {
            if (!qnet_test_enter_netns().empty()) return 77;
            const pid_t h = start_program(program(dir, host, dir / "host.out"));
            usleep(200 * 1000);
            ChildProgram guest;
            guest.argv = {RB_PEER, "--seat", "1", "--bind", "127.0.0.1:47701", "--peer", "127.0.0.1:47700",
                          "--identity", "1,1", "--bootstrap", dir / "blob"};
            guest.out_path = dir / "guest.out";
            const ChildExit g = run_program(guest, 30);
            const ChildExit he = child_wait(h, 30);
            std::ofstream(codes) << he.code << " " << g.code;
            return 0;
        },
        dir / "run.out", dir / "run.err", 70);
    int host_code = -1, guest_code = -1;
    std::ifstream(codes) >> host_code >> guest_code;
    const std::string host_out = slurp(dir / "host.out"), guest_out = slurp(dir / "guest.out");
    EXPECT_EQ(guest_code, 0) << guest_out;
    EXPECT_NE(guest_out.find("rb_peer: bootstrap blob taken=0"), std::string::npos) << guest_out;
    EXPECT_EQ(host_code, 2) << host_out;
    EXPECT_EQ(host_out.find("NET_PROFILE_SEALED"), std::string::npos) << host_out;
    EXPECT_EQ(host_out.find("boot barrier passed"), std::string::npos) << host_out;
    // The host refuses the blob if it ever arrives, else waits until the
    // peer says BYE as it exits (or, without that BYE, times out).
    const bool refused = host_out.find("match refused (unexpected_bootstrap_blob)") != std::string::npos ||
                         host_out.find("match refused (peer_left)") != std::string::npos ||
                         host_out.find("nes_netplay: peers not connected after ") != std::string::npos ||
                         host_out.find("match refused (connect_timeout)") != std::string::npos;
    EXPECT_TRUE(refused) << host_out;
}

namespace {

using Clock = std::chrono::steady_clock;

// One program watched while it runs: the seconds from the watch's start to
// its session's start line, to the first line of its output that holds
// `line` (each -1 when none) and to its exit, and its exit code (-2 when it
// was killed at the limit).
struct Watched {
    pid_t pid;
    std::string out, line;
    double start_s = -1, line_s = -1, exit_s = -1;
    int code = -1;
    void look(double now) {
        const std::string text = slurp(out);
        if (start_s < 0 && text.find("nes_netplay: started transport=") != std::string::npos) start_s = now;
        if (line_s < 0 && text.find(line) != std::string::npos) line_s = now;
    }
};

// Polls every 10 ms until every program ended, killing those that run
// longer than `limit` seconds after `t0`.
void watch(std::vector<Watched> &programs, Clock::time_point t0, double limit) {
    for (;;) {
        const double now = std::chrono::duration<double>(Clock::now() - t0).count();
        bool running = false;
        for (Watched &w : programs) {
            if (w.exit_s >= 0) continue;
            w.look(now);
            int status = 0;
            if (waitpid(w.pid, &status, WNOHANG) == w.pid) {
                w.exit_s = now;
                w.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                w.look(now);
            } else if (now > limit) {
                kill(w.pid, SIGKILL);
                waitpid(w.pid, &status, 0);
                w.exit_s = now;
                w.code = -2;
            } else {
                running = true;
            }
        }
        if (!running) return;
        usleep(10 * 1000);
    }
}

// Runs `fn` (which fills `programs`) in a fresh namespace and reads the
// watched results back; false when there is no namespace.
bool watched_in_netns(const ScratchDir &dir, const std::function<void(std::vector<Watched> &)> &fn,
                      std::vector<Watched> *programs, int seconds) {
    const std::string results = dir / "watched";
    const ChildExit e = run_timed(
        [&] {
            if (!qnet_test_enter_netns().empty()) return 77;
            std::vector<Watched> w;
            fn(w);
            std::ofstream out(results);
            for (const Watched &p : w) out << p.code << " " << p.start_s << " " << p.line_s << " " << p.exit_s << "\n";
            return 0;
        },
        dir / "run.out", dir / "run.err", seconds);
    if (e.code == 77) return false;
    std::ifstream in(results);
    for (Watched &p : *programs) in >> p.code >> p.start_s >> p.line_s >> p.exit_s;
    return true;
}

// The demo cartridge with one header byte changed that the loader ignores
// (byte 15 of its NES 2.0 header): the same game, another file.
std::string another_dump(const ScratchDir &dir) {
    std::string rom = slurp(VORLEN_DEMO_NETPLAY_ROM);
    rom[15] = char(rom[15] ^ 0x01);
    const std::string path = dir / "other_dump.nes";
    std::ofstream(path, std::ios::binary) << rom;
    return path;
}

}  // namespace

// A guest the host refuses (another build of the program, or another dump
// of the game) hears the host's BYE and leaves at once with the host's
// reason, also when it would otherwise wait for ever; the host names the
// difference.
TEST(NetplayMatch, RefusedGuestHearsWhyAtOnce) {
    REQUIRE_NETNS();
    struct Row {
        const char *name;
        std::string guest_extra_bytes;
        bool other_dump;
        const char *guest_timeout, *guest_tag, *guest_says, *host_says;
    };
    const Row rows[] = {
        {"another build", "x", false, "20000", "peer_other_build",
         "nes_netplay: the peer at seat 0 refused this peer: it runs another build of the program",
         "nes_netplay: the peer at seat 1 runs another build of the program"},
        {"another dump of the game", "", true, "0", "peer_other_game_file",
         "nes_netplay: the peer at seat 0 refused this peer: its game file is another dump of the game",
         "nes_netplay: the peer at seat 1 has another game file (another dump of the game)"},
    };
    for (const Row &r : rows) {
        ScratchDir dir("netplay-refused");
        Peer host{program_copy(dir, "host"), {"--frames", "300"}, base_env(0)};
        Peer guest{program_copy(dir, "guest", r.guest_extra_bytes), {"--frames", "300"}, base_env(1)};
        if (r.other_dump) guest.rom = another_dump(dir);
        guest.env.push_back(std::string("NES_NET_CONNECT_TIMEOUT_MS=") + r.guest_timeout);
        std::vector<Watched> w(2);
        ASSERT_TRUE(watched_in_netns(
            dir,
            [&](std::vector<Watched> &p) {
                p.push_back({start_program(program(dir, host, dir / "host.out")), dir / "host.out", "match refused ("});
                usleep(200 * 1000);
                const Clock::time_point t0 = Clock::now();
                p.push_back({start_program(program(dir, guest, dir / "guest.out")), dir / "guest.out",
                             "match refused ("});
                watch(p, t0, 25);
            },
            &w, 60));
        const std::string host_out = slurp(dir / "host.out"), guest_out = slurp(dir / "guest.out");
        EXPECT_EQ(w[0].code, 2) << r.name << "\n" << host_out;
        EXPECT_NE(host_out.find("match refused (peer_capability_mismatch)"), std::string::npos) << r.name << "\n" << host_out;
        EXPECT_NE(host_out.find(r.host_says), std::string::npos) << r.name << "\n" << host_out;
        EXPECT_EQ(w[1].code, 2) << r.name << "\n" << guest_out;
        EXPECT_NE(guest_out.find(std::string("nes_netplay: match refused (") + r.guest_tag + ")"), std::string::npos)
            << r.name << "\n" << guest_out;
        EXPECT_NE(guest_out.find(r.guest_says), std::string::npos) << r.name << "\n" << guest_out;
        EXPECT_EQ(guest_out.find("peers not connected"), std::string::npos) << r.name << "\n" << guest_out;
        // The guest ends its barrier as soon as the host's BYE arrives, right
        // after the host refused it.
        EXPECT_GE(w[0].line_s, 0) << r.name;
        EXPECT_GE(w[1].line_s, 0) << r.name;
        EXPECT_LT(w[1].line_s - w[0].line_s, 1.5) << r.name << "\n" << guest_out;
        std::printf("%s: the guest gave the host's reason %.2f s after its session started, %.2f s after the host "
                    "refused it (exit %d after %.2f s)\n",
                    r.name, w[1].line_s - w[1].start_s, w[1].line_s - w[0].line_s, w[1].code, w[1].exit_s);
    }
}

// A peer killed mid-match and started again at once on the same address
// and port (the same session id): the survivor leaves as "peer gone" within
// 1.5 s of the kill, and the newcomer is told at once that the match it
// reached is over, also when it would otherwise wait for ever. Both ways.
TEST(NetplayMatch, RestartedPeerEndsTheOldMatch) {
    REQUIRE_NETNS();
    struct Row {
        const char *name;
        int restarted;                // the seat killed and started again
        const char *newcomer_timeout;  // NES_NET_CONNECT_TIMEOUT_MS of the newcomer ("" unset)
    };
    const Row rows[] = {
        {"restarted guest", 1, ""},
        {"restarted guest that waits for ever", 1, "0"},
        {"restarted host", 0, ""},
        {"restarted host that waits for ever", 0, "0"},
    };
    for (const Row &r : rows) {
        ScratchDir dir("netplay-restart");
        Peer host{program_copy(dir, "host"), {"--frames", "100000"}, base_env(0)};
        Peer guest{program_copy(dir, "guest"), {"--frames", "100000"}, base_env(1)};
        Peer newcomer = r.restarted == 0 ? host : guest;
        if (r.newcomer_timeout[0]) newcomer.env.push_back(std::string("NES_NET_CONNECT_TIMEOUT_MS=") + r.newcomer_timeout);
        const std::string survivor_out = dir / (r.restarted == 0 ? "guest.out" : "host.out");
        std::vector<Watched> w(2);
        ASSERT_TRUE(watched_in_netns(
            dir,
            [&](std::vector<Watched> &p) {
                const pid_t h = start_program(program(dir, host, dir / "host.out"));
                usleep(200 * 1000);
                const pid_t g = start_program(program(dir, guest, dir / "guest.out"));
                // A second into the match (both passed the barrier).
                for (int waited = 0; waited < 30000; waited += 20) {
                    if (slurp(dir / "guest.out").find("boot barrier passed") != std::string::npos &&
                        slurp(dir / "host.out").find("boot barrier passed") != std::string::npos)
                        break;
                    usleep(20 * 1000);
                }
                usleep(1000 * 1000);
                const pid_t dead = r.restarted == 0 ? h : g;
                kill(dead, SIGKILL);
                waitpid(dead, nullptr, 0);
                const Clock::time_point t0 = Clock::now();
                p.push_back({r.restarted == 0 ? g : h, survivor_out, "nes_netplay: peer gone ("});
                p.push_back({start_program(program(dir, newcomer, dir / "newcomer.out")), dir / "newcomer.out",
                             "match refused ("});
                watch(p, t0, 25);
            },
            &w, 90));
        const std::string out = slurp(survivor_out), newcomer_out = slurp(dir / "newcomer.out");
        ASSERT_NE(out.find("boot barrier passed"), std::string::npos) << r.name << "\n" << out;
        EXPECT_EQ(w[0].code, 2) << r.name << "\n" << out;
        EXPECT_GE(w[0].line_s, 0) << r.name << "\n" << out;
        EXPECT_LE(w[0].line_s, 2.0) << r.name << "\n" << out;
        EXPECT_EQ(newcomer_out.find("boot barrier passed"), std::string::npos) << r.name << "\n" << newcomer_out;
        std::printf("%s: the survivor said peer gone %.2f s after the kill; the newcomer's session started after "
                    "%.2f s and heard the match is over after %.2f s (exits %d, %d)\n",
                    r.name, w[0].line_s, w[1].start_s, w[1].line_s, w[0].code, w[1].code);
        // A newcomer whose session came up only after the survivor had left
        // (a slow start, as in a sanitizer build) reached nobody: nothing to
        // tell it then.
        if (w[0].line_s >= 0 && (w[1].start_s < 0 || w[1].start_s > w[0].line_s)) {
            std::printf("%s: the newcomer started after the survivor left\n", r.name);
            continue;
        }
        EXPECT_EQ(w[1].code, 2) << r.name << "\n" << newcomer_out;
        EXPECT_NE(newcomer_out.find("nes_netplay: match refused (match_over)"), std::string::npos)
            << r.name << "\n" << newcomer_out;
        EXPECT_EQ(newcomer_out.find("peers not connected"), std::string::npos) << r.name << "\n" << newcomer_out;
        EXPECT_GE(w[1].line_s, 0) << r.name;
        EXPECT_LT(w[1].line_s - w[1].start_s, 3.0) << r.name << "\n" << newcomer_out;
    }
}

// A launcher match whose host refuses the guest (another dump of the game):
// the guest's launcher glue hears the host's reason at once, not a time-out
// (the guest would wait for ever), and the guest goes back to the launcher.
TEST_F(NetplayWindowedMatch, RefusedLauncherGuestHearsWhy) {
    REQUIRE_NETNS();
    ScratchDir dir("netplay-launcher-refused");
    Peer host{program_copy(dir, "host", "", VORLEN2_LAUNCHER_MATCH), {"--frames", "300"}, base_env(0)};
    ChildProgram guest;
    guest.argv = {program_copy(dir, "guest", "", VORLEN2_LAUNCHER_MATCH), another_dump(dir), "--hidden", "--no-save"};
    guest.out_path = dir / "guest.out";
    guest.dir = dir.path;
    guest.env = {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "WINDOW_LAUNCHER_MATCH=2",
                 "WINDOW_LAUNCHER_RESULT_AGAIN=1", "NES_NET_CONNECT_TIMEOUT_MS=0"};
    for (const std::string &e : base_env(1)) guest.env.push_back(e);
    std::vector<Watched> w(2);
    ASSERT_TRUE(watched_in_netns(
        dir,
        [&](std::vector<Watched> &p) {
            p.push_back({start_program(program(dir, host, dir / "host.out")), dir / "host.out", "match refused ("});
            usleep(200 * 1000);
            const Clock::time_point t0 = Clock::now();
            p.push_back({start_program(guest), guest.out_path, "launcher double: net returned error="});
            watch(p, t0, 25);
        },
        &w, 60));
    const std::string out = slurp(guest.out_path);
    EXPECT_EQ(w[1].code, 0) << out;
    EXPECT_NE(out.find("launcher double: net returned error=peer_other_game_file\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("peers not connected"), std::string::npos) << out;
    EXPECT_GE(w[0].line_s, 0) << slurp(dir / "host.out");
    EXPECT_GE(w[1].line_s, 0) << out;
    EXPECT_LT(w[1].line_s - w[0].line_s, 3.0) << out;
    std::printf("the launcher heard the reason %.2f s after the host refused the guest\n", w[1].line_s - w[0].line_s);
}

namespace {

// One launcher of a scripted LAN room: a private copy of the program in its
// own folder (its own config and saves), the demo cartridge unless `rom` is
// false, the same empty mods root as the other launcher, the launcher's
// hidden window and a "netplay:" script.
struct RoomLauncher {
    std::string dir, exe;
    ChildProgram program;
    RoomLauncher(const ScratchDir &scratch, const std::string &name, const std::string &script, bool rom) {
        dir = scratch / name;
        std::filesystem::create_directories(dir);
        exe = dir + "/vorlen2";
        std::filesystem::copy_file(VORLEN2_DEMO_NETPLAY, exe);
        chmod(exe.c_str(), 0755);
        std::filesystem::create_directories(scratch / "mods");
        program.argv = {exe};
        if (rom) {
            std::filesystem::copy_file(VORLEN_DEMO_NETPLAY_ROM, dir + "/demo.nes");
            program.argv.push_back(dir + "/demo.nes");
        }
        program.argv.insert(program.argv.end(),
                            {"--hidden", "--no-save", "--exit-after", "240", "--mods-root", scratch / "mods"});
        program.out_path = dir + "/out.txt";
        program.dir = dir;
        program.env = {"SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "VIZ_TEST_HIDDEN=1",
                       "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "VIZ_SCRIPT=" + script};
    }
};

// Runs host and guest in one fresh namespace (the guest a second after the
// host) for at most `seconds`, `during` (inside the namespace, with the two
// pids) once both started; then their outputs.
std::pair<std::string, std::string> run_room(const ScratchDir &dir, const RoomLauncher &host,
                                             const RoomLauncher &guest, int seconds,
                                             const std::function<void(pid_t, pid_t)> &during = {}) {
    run_timed(
        [&] {
            if (!qnet_test_enter_netns().empty()) return 77;
            const pid_t h = start_program(host.program);
            usleep(1000 * 1000);
            const pid_t g = start_program(guest.program);
            if (during) during(h, g);
            child_wait(h, seconds);
            child_wait(g, seconds);
            return 0;
        },
        dir / "run.out", dir / "run.err", seconds * 2 + 10);
    return {slurp(host.program.out_path), slurp(guest.program.out_path)};
}

std::string shot_path(const char *name) {
    std::filesystem::create_directories(SCREENSHOT_DIR);
    return std::string(SCREENSHOT_DIR) + "/" + name;
}

}  // namespace

// Two launchers set up a LAN room through their scripts and end with PLAY:
// both take the launch (seats 0 and 1, one delay), and both runtimes start
// the same match.
TEST_F(NetplayWindowedMatch, ScriptedLanRoomEndsBothLaunchersWithPlay) {
    REQUIRE_NETNS();
    ScratchDir dir("lobby-room-play");
    const RoomLauncher host(dir, "host",
                            "netplay:host=127.0.0.1:47777;netplay:wait-players=2;netplay:wait-chat=1;wait:40;shot:" +
                                shot_path("lobby_room_host.png") + ";netplay:play;netplay:wait-start",
                            true);
    const RoomLauncher guest(dir, "guest",
                             "netplay:join=127.0.0.1:47777,0.0.0.0:47778;netplay:wait-players=2;netplay:chat=hello;wait:5;shot:" +
                                 shot_path("lobby_room_guest.png") + ";netplay:wait-start",
                             true);
    const auto [h, g] = run_room(dir, host, guest, 60);
    const std::regex launch(R"(\[dbg\] netplay-launch delay=(\d+) slot=(\d) enabled=1)");
    std::smatch hm, gm;
    ASSERT_TRUE(std::regex_search(h, hm, launch)) << h;
    ASSERT_TRUE(std::regex_search(g, gm, launch)) << g;
    EXPECT_EQ(hm[2], "0");
    EXPECT_EQ(gm[2], "1");
    EXPECT_EQ(hm[1], gm[1]) << "one delay for both";
    EXPECT_NE(h.find("[dbg] netplay-host seated=1 auto=1\n"), std::string::npos) << h;
    EXPECT_NE(h.find("[dbg] netplay-start rtt_ms="), std::string::npos) << h;
    EXPECT_EQ(g.find("[dbg] netplay-start"), std::string::npos) << g;
    for (const std::string *out : {&h, &g}) {
        EXPECT_NE(out->find("nes_netplay: started transport=lan"), std::string::npos) << *out;
        EXPECT_NE(out->find("boot barrier passed"), std::string::npos) << *out;
        for (const char *refusal : {"launch refused", "start refused", "match refused"})
            EXPECT_EQ(out->find(refusal), std::string::npos) << *out;
    }
    const std::regex session(R"(nes_netplay: started transport=lan slot=\d slots=2 spectator=0 session=(\d+) delay=(\d+))");
    ASSERT_TRUE(std::regex_search(h, hm, session)) << h;
    ASSERT_TRUE(std::regex_search(g, gm, session)) << g;
    EXPECT_EQ(hm[1], gm[1]) << "the same match";
    EXPECT_EQ(hm[2], gm[2]);
}

// The guest dies mid-match: the host's game ends the match ("peer gone")
// and its launcher opens again on the LAN room with seat P2 open and the
// room's status line saying why.
TEST_F(NetplayWindowedMatch, GuestGoneMidMatchLeavesTheHostsRoomSayingSo) {
    REQUIRE_NETNS();
    ScratchDir dir("lobby-room-guest-gone");
    RoomLauncher host(dir, "host",
                      "netplay:host=127.0.0.1:47777;netplay:wait-players=2;netplay:play;netplay:wait-start;wait:3000",
                      true);
    const RoomLauncher guest(dir, "guest", "netplay:join=127.0.0.1:47777,0.0.0.0:47778;netplay:wait-start", true);
    const std::string items = dir / "host/items.txt", steps = dir / "steps.txt";
    host.program.env.push_back("VIZ_ITEMS_OUT=" + items);
    const auto [h, g] = run_room(dir, host, guest, 60, [&](pid_t hp, pid_t gp) {
        const auto passed = [](const RoomLauncher &l) {
            return slurp(l.program.out_path).find("boot barrier passed") != std::string::npos;
        };
        const auto playing = [&] { return passed(host) && passed(guest); };
        for (int i = 0; i < 400 && !playing(); ++i) usleep(100 * 1000);
        // The launcher closed at the launch: the room found below is the one
        // it opens again after the match.
        std::filesystem::remove(items);
        std::string why;
        XItem it;
        const bool started = playing();
        if (started) kill(gp, SIGKILL);
        if (!started)
            why = "the match never started";
        else if (!x_item_settled(items, "room/P2/status", &it, 30, [](const XItem &i) { return i.shown == "Waiting"; }))
            why = "the host's room never showed P2 open";
        else if (!x_item_settled(items, "room/status", &it, 10))
            why = "the host's room shows no status";
        else
            why = it.shown;
        std::ofstream(steps) << why;
        kill(hp, SIGTERM);
    });
    EXPECT_EQ(slurp(steps), "The other player stopped responding. Rejoin to retry.") << h;
    EXPECT_NE(h.find("nes_netplay: peer gone"), std::string::npos) << h;
}

// A LAN room match whose guest has another dump of the game: the host
// refuses it, and both launchers open again on the room, each status line
// naming the difference (the guest's the host's reason, at once: it would
// otherwise wait for ever).
TEST_F(NetplayWindowedMatch, RefusedGuestsRoomSaysWhy) {
    REQUIRE_NETNS();
    ScratchDir dir("lobby-room-refused");
    RoomLauncher host(dir, "host",
                      "netplay:host=127.0.0.1:47777;netplay:wait-players=2;netplay:play;netplay:wait-start;wait:3000",
                      true);
    RoomLauncher guest(dir, "guest", "netplay:join=127.0.0.1:47777,0.0.0.0:47778;netplay:wait-start;wait:3000", true);
    {
        std::string rom = slurp(guest.dir + "/demo.nes");
        rom[15] = char(rom[15] ^ 0x01);  // a header byte the loader ignores
        std::ofstream(guest.dir + "/demo.nes", std::ios::binary) << rom;
    }
    guest.program.env.push_back("NES_NET_CONNECT_TIMEOUT_MS=0");
    const std::string host_items = dir / "host/items.txt", guest_items = dir / "guest/items.txt",
                      steps = dir / "steps.txt";
    host.program.env.push_back("VIZ_ITEMS_OUT=" + host_items);
    guest.program.env.push_back("VIZ_ITEMS_OUT=" + guest_items);
    const auto [h, g] = run_room(dir, host, guest, 60, [&](pid_t hp, pid_t gp) {
        const auto refused = [](const RoomLauncher &l) {
            return slurp(l.program.out_path).find("match refused (") != std::string::npos;
        };
        for (int i = 0; i < 400 && !(refused(host) && refused(guest)); ++i) usleep(100 * 1000);
        std::string lines;
        for (const std::string *items : {&host_items, &guest_items}) {
            XItem it;
            lines += x_item_settled(*items, "room/status", &it, 30) ? it.shown : std::string("(no status)");
            lines += "\n";
        }
        std::ofstream(steps) << lines;
        kill(hp, SIGTERM);
        kill(gp, SIGTERM);
    });
    EXPECT_NE(g.find("nes_netplay: match refused (peer_other_game_file)"), std::string::npos) << g;
    EXPECT_EQ(g.find("peers not connected"), std::string::npos) << g;
    EXPECT_EQ(slurp(steps),
              "The other player's game differs from yours: another build or another game file.\n"
              "The other player's game file is another dump of the game. Both players need the same ROM file.\n")
        << h << "\n" << g;
}

// A host started without its game copy waits at "play" under "Game ROM
// needed" while the guest is ready; nobody launches.
TEST_F(NetplayWindowedMatch, HostWithoutTheGameWaitsAtPlay) {
    REQUIRE_NETNS();
    ScratchDir dir("lobby-room-norom");
    const RoomLauncher host(dir, "host",
                            "netplay:host=127.0.0.1:47777;netplay:wait-players=2;wait:30;shot:" +
                                shot_path("lobby_room_rom_needed.png") + ";netplay:play;netplay:wait-start",
                            false);
    const RoomLauncher guest(dir, "guest", "netplay:join=127.0.0.1:47777,0.0.0.0:47778;netplay:wait-start", true);
    const auto [h, g] = run_room(dir, host, guest, 12);
    EXPECT_NE(h.find("[dbg] netplay-host seated=1"), std::string::npos) << h;
    EXPECT_EQ(h.find("[dbg] netplay-start"), std::string::npos) << h;
    EXPECT_EQ(h.find("[dbg] netplay-launch"), std::string::npos) << h;
    EXPECT_EQ(g.find("[dbg] netplay-launch"), std::string::npos) << g;
    EXPECT_TRUE(std::filesystem::exists(shot_path("lobby_room_rom_needed.png"))) << h;
}

namespace {

bool quiet(const std::string &command) { return x_run("", command); }

// The guest's part by hand, with xdotool on its shown window: NETPLAY,
// "LAN / Direct IP", the footer's Join Direct, the host's address and port
// typed over the fields' defaults, a capture of the filled dialog, then the
// dialog's Join Direct. "" when every step ran, else the step that failed.
std::string join_direct_by_hand(const std::string &items, const std::string &dialog_shot) {
    XWindow window;
    if (std::string why = x_window_take(X_TOOL, "", "Vorlen demo - Launcher", 40, &window); !why.empty()) return why;
    auto click = [&](const std::string &name) { return x_click(window, items, name); };
    // A field's default text is typed over; "" once the field shows the text.
    auto type_over = [&](const std::string &field, const std::string &text) {
        return click(field) ? x_type_into(window, items, field, text, true) : "click " + field;
    };
    for (const char *name : {"footer/NETPLAY", "np_mode/lan"})
        if (!click(name)) return std::string("click ") + name;
    // The lobby list asks for a player name first; Return saves it.
    if (std::string why = type_over("player/name", "Guest Two"); !why.empty()) return why;
    if (!quiet("xdotool keydown Return sleep 0.2 keyup Return")) return "press Return";
    if (!x_item_gone(items, "player/name")) return "the name prompt stayed open";
    if (!click("footer/join_direct")) return "click footer/join_direct";
    for (const auto &[field, text] : {std::pair{"direct/host", "127.0.0.1"}, std::pair{"direct/port", "47777"}})
        if (std::string why = type_over(field, text); !why.empty()) return why;
    XItem host, port;
    if (!x_item_settled(items, "direct/host", &host) || host.shown != "127.0.0.1")
        return "the host field shows " + host.shown;
    if (!x_item_settled(items, "direct/port", &port) || port.shown != "47777")
        return "the port field shows " + port.shown;
    usleep(300 * 1000);
    if (!quiet(std::string(X_TOOL) + " capture " + dialog_shot)) return "capture";
    if (!click("direct/join")) return "click direct/join";
    return "";
}

}  // namespace

// Join Direct by hand: one launcher waits in a LAN room on 127.0.0.1; the
// other, in a shown window, opens Join Direct from NETPLAY with real clicks,
// types a player name, the room's address and port with real keys and
// presses Join Direct. Then the host sees the guest with a measured latency
// and the guest, in the room, counts two members: each script waits for
// that before its screenshot (the guest's has no join step of its own).
TEST_F(NetplayWindowedMatch, JoinDirectTypedByHandLandsInTheLanRoom) {
    REQUIRE_NETNS();
    if (!quiet("command -v xdotool")) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir("lobby-room-direct");
    const std::string host_shot = shot_path("join_direct_room_host.png"),
                      guest_shot = shot_path("join_direct_room_guest.png"),
                      dialog_shot = shot_path("join_direct_typed.png");
    for (const std::string &shot : {host_shot, guest_shot, dialog_shot}) std::filesystem::remove(shot);
    const RoomLauncher host(dir, "host",
                            "netplay:host=127.0.0.1:47777;netplay:wait-rtt=0;wait:20;shot:" + host_shot + ";wait:300",
                            true);
    RoomLauncher guest(dir, "guest", "netplay:wait-players=2;wait:60;shot:" + guest_shot, true);
    std::erase(guest.program.env, std::string("VIZ_TEST_HIDDEN=1"));
    const std::string items = dir / "guest/items.txt", steps = dir / "steps.txt";
    guest.program.env.push_back("VIZ_ITEMS_OUT=" + items);
    const auto [h, g] =
        run_room(dir, host, guest, 90, [&](pid_t, pid_t) { std::ofstream(steps) << join_direct_by_hand(items, dialog_shot); });
    EXPECT_EQ(slurp(steps), "") << slurp(items) << "\n" << g;
    EXPECT_NE(h.find("[dbg] netplay-host seated=1"), std::string::npos) << h;
    // The host sees the guest as a member with a measured latency; the
    // guest, in the room, counts two members.
    EXPECT_NE(h.find("[dbg] netplay-room peers=1 "), std::string::npos) << h;
    for (const std::string *out : {&h, &g})
        EXPECT_EQ(out->find("netplay command refused"), std::string::npos) << *out;
    // Written only once those waits passed.
    EXPECT_TRUE(std::filesystem::exists(host_shot)) << h;
    EXPECT_TRUE(std::filesystem::exists(guest_shot)) << g;
    EXPECT_TRUE(std::filesystem::exists(dialog_shot));
}
