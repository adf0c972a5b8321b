// Runs rollback peers as separate processes (rb_peer) on loopback and reads
// what they leave: the driver's log lines, the SUMMARY line and the
// confirmed digests of every tick.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/child_process.h"
#include "tests/net/core/qnet_net_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

// A free UDP port on 127.0.0.1 (bound and released).
inline uint16_t rb_free_port() {
    TestSocket s;
    return s.port();
}

struct RbPeerRun {
    int seat = 0;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string log_path, digest_path;
    pid_t pid = -1;
    int status = -1;

    std::string log_text() const { return slurp(log_path); }
    bool has(const std::string &s) const { return log_text().find(s) != std::string::npos; }
    int count(const std::string &s) const {
        std::string t = log_text();
        int n = 0;
        for (size_t p = t.find(s); p != std::string::npos; p = t.find(s, p + 1)) ++n;
        return n;
    }
    // The SUMMARY fields (key=value).
    std::map<std::string, std::string> summary() const {
        std::map<std::string, std::string> out;
        std::string t = log_text();
        size_t p = t.rfind("SUMMARY ");
        if (p == std::string::npos) return out;
        std::istringstream is(t.substr(p + 8, t.find('\n', p) - p - 8));
        std::string kv;
        while (is >> kv) {
            size_t e = kv.find('=');
            if (e != std::string::npos) out[kv.substr(0, e)] = kv.substr(e + 1);
        }
        return out;
    }
    // The "still owed" count of the "RB quiesced" line; -1 without one.
    long quiesce_owed() const {
        std::string t = log_text();
        size_t p = t.find("RB quiesced at ");
        if (p == std::string::npos) return -1;
        size_t q = t.find("still owed: ", p);
        if (q == std::string::npos || q > t.find('\n', p)) return -1;
        return std::atol(t.c_str() + q + 12);
    }
    long num(const std::string &key) const {
        auto s = summary();
        return s.count(key) ? std::atol(s[key].c_str()) : -1;
    }
    std::map<uint32_t, std::string> digests() const {
        std::map<uint32_t, std::string> out;
        std::ifstream f(digest_path);
        uint32_t t;
        std::string d;
        while (f >> t >> d) out[t] = d;
        return out;
    }
};

// A match of N peers: seat 0 binds its port and learns the others, the
// others aim at it. Every peer gets the common env plus its own.
struct RbMatch {
    ScratchDir dir{"rbmatch"};
    std::vector<RbPeerRun> peers;

    RbMatch(int seats, uint32_t ticks, const std::vector<std::pair<std::string, std::string>> &common_env,
            const std::vector<std::string> &common_args = {}) {
        std::vector<uint16_t> ports;
        for (int s = 0; s < seats; ++s) ports.push_back(rb_free_port());
        for (int s = 0; s < seats; ++s) {
            RbPeerRun p;
            p.seat = s;
            p.log_path = dir / ("peer" + std::to_string(s) + ".log");
            p.digest_path = dir / ("peer" + std::to_string(s) + ".dig");
            p.args = {"--seat", std::to_string(s), "--slots", std::to_string(seats), "--bind",
                      "127.0.0.1:" + std::to_string(ports[size_t(s)]), "--ticks", std::to_string(ticks), "--log",
                      p.log_path, "--digests", p.digest_path};
            if (s == 0 && seats > 2) p.args.push_back("--hub");  // a star through seat 0
            if (s != 0) {
                p.args.push_back("--peer");
                p.args.push_back("127.0.0.1:" + std::to_string(ports[0]));
            }
            for (const auto &a : common_args) p.args.push_back(a);
            p.env = common_env;
            peers.push_back(p);
        }
    }

    // Starts every peer, waits for all (killing them after timeout_ms); true when all exited.
    bool run(int timeout_ms = 60000) {
        for (auto &p : peers) {
            // The simulated network conditions come from each peer's own
            // env only (a name without '=' removes the variable).
            std::vector<std::string> env = {"QNET_SIM_LATENCY_MS", "QNET_SIM_JITTER_MS", "QNET_SIM_LOSS_PCT",
                                            "QNET_SIM_SEED"};
            for (const auto &e : p.env) env.push_back(e.first + "=" + e.second);
            std::vector<std::string> argv = {RB_PEER_PATH};
            argv.insert(argv.end(), p.args.begin(), p.args.end());
            p.pid = start_program({.argv = argv, .out_path = "/dev/null", .env = env});
        }
        bool ok = true;
        uint64_t end = qnet_os_monotonic_ms() + uint64_t(timeout_ms);
        for (auto &p : peers) {
            for (;;) {
                int st = 0;
                pid_t r = waitpid(p.pid, &st, WNOHANG);
                if (r == p.pid) {
                    p.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                    break;
                }
                if (qnet_os_monotonic_ms() > end) {
                    kill(p.pid, SIGKILL);
                    waitpid(p.pid, &st, 0);
                    ok = false;
                    break;
                }
                usleep(20000);
            }
        }
        return ok;
    }

    // The ticks below `ticks` that a peer did not confirm, as "t t t" (for failure messages).
    std::string unconfirmed(int seat, uint32_t ticks) const {
        auto d = peers[size_t(seat)].digests();
        std::string out;
        for (uint32_t t = 0; t < ticks; ++t)
            if (!d.count(t)) out += std::to_string(t) + " ";
        return out;
    }

    // Ticks both peers confirmed, and how many of them differ.
    std::pair<int, int> compare(int a = 0, int b = 1) const {
        auto da = peers[size_t(a)].digests(), db = peers[size_t(b)].digests();
        int common = 0, bad = 0;
        for (const auto &kv : da) {
            auto it = db.find(kv.first);
            if (it == db.end()) continue;
            ++common;
            if (it->second != kv.second) ++bad;
        }
        return {common, bad};
    }
};
