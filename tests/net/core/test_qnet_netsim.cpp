/*
 * Checks a receive-side link simulator that delays, reorders and drops datagrams according to
 * environment variables. Some tests send real loopback datagrams through a transport, which passes
 * them to the simulator and later delivers what is due; others call the simulator directly. The
 * environment, the test clock and the stderr capture are shared by the whole process, so each test
 * sets the variables before the simulator is created and switches the clock off again if it used
 * it. Expected delays and drops come from a second generator run from the same seed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/core/qnet_netsim.h"
#include "net/core/qnet_transport.h"
#include "tests/net/core/qnet_net_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The two arrays are parallel. A null value removes its variable, so a setting from an earlier
// test cannot linger, while an empty string stays set and is a separate case for the parser.
void set_env(const char* latency, const char* loss, const char* jitter = nullptr, const char* seed = nullptr) {
    const char* names[] = {"QNET_SIM_LATENCY_MS", "QNET_SIM_LOSS_PCT", "QNET_SIM_JITTER_MS", "QNET_SIM_SEED"};
    const char* values[] = {latency, loss, jitter, seed};
    for (int i = 0; i < 4; ++i) {
        if (values[i])
            setenv(names[i], values[i], 1);
        else
            unsetenv(names[i]);
    }
}

// The published 32-bit xorshift (13, 17, 5), written out independently.
struct Xorshift {
    uint32_t s;
    // The returned number is also the next state, so a state of 0 would yield 0 for ever and the
    // seed must not be 0. Starting from 1 the three steps give 8193, 8193 and 270369. The unsigned
    // type makes bits shifted out at the top vanish without undefined behaviour.
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// Builds the line for a simulator that has handled nothing yet, hence the zero counters. The queue
// size is spelled out as 8514, so changing the capacity means changing this text as well.
std::string engaged(unsigned lat, unsigned jit, unsigned loss) {
    return "qnet: *** LINK SIMULATOR ENGAGED *** +" + std::to_string(lat) + "ms recv delay, +/-" + std::to_string(jit) +
           "ms jitter, " + std::to_string(loss) +
           "% loss (this side only; peer adds its own). held=0 dropped=0 overflow=0 queue=0/8514\n";
}

// Too much latency refuses to engage, while too much loss or jitter is clamped and reported before
// the engaged line. Jitter alone never engages, because it cannot exceed a latency of 0. Numbers
// are read from the front: "12ms" gives 12, and "x10" gives no number and leaves the simulator
// off.
TEST(QnetNetsim, EnvironmentRules) {
    struct Case {
        const char *latency, *loss, *jitter;
        bool on;
        unsigned lat, jit, pct;
        std::string lines;
    } cases[] = {
        {"2001", nullptr, nullptr, false, 0, 0, 0,
         "qnet: QNET_SIM_LATENCY_MS=2001 exceeds the 2000 ms ceiling — refusing to engage (a hold that long is "
         "indistinguishable from a hung link)\n"},
        {nullptr, "95", nullptr, true, 0, 0, 90,
         "qnet: QNET_SIM_LOSS_PCT=95 clamped to 90 — above that the handshakes never complete and the run measures "
         "nothing\n" + engaged(0, 0, 90)},
        {"50", nullptr, "80", true, 50, 50, 0,
         "qnet: QNET_SIM_JITTER_MS=80 clamped to the 50 ms latency (a wider spread would need negative delay)\n" +
             engaged(50, 50, 0)},
        {nullptr, "0", nullptr, false, 0, 0, 0, ""},
        {"0", "0", "5", false, 0, 0, 0, ""},
        {nullptr, nullptr, "5", false, 0, 0, 0, ""},
        {"", "x10", nullptr, false, 0, 0, 0, ""},
        {"2000", "7", "3", true, 2000, 3, 7, engaged(2000, 3, 7)},
        {"12ms", nullptr, nullptr, true, 12, 0, 0, engaged(12, 0, 0)},
    };
    for (const Case& c : cases) {
        set_env(c.latency, c.loss, c.jitter);
        CaptureStderr();
        // A null result is the normal way of saying that the simulation is off, not only a
        // failure.
        qnet_netsim* s = qnet_netsim_create();
        std::string out = GetCapturedStderr();
        EXPECT_EQ(s != nullptr, c.on) << (c.latency ? c.latency : "-") << "/" << (c.loss ? c.loss : "-");
        // The whole output is compared, so an extra line, or one in the wrong order, fails too.
        EXPECT_EQ(out, c.lines);
        if (s) {
            EXPECT_EQ(s->latency_ms, c.lat);
            EXPECT_EQ(s->jitter_ms, c.jit);
            EXPECT_EQ(s->loss_pct, c.pct);
            // The state still equals the seed, which shows that creation draws no random numbers.
            // The sequences predicted in the later tests depend on that.
            EXPECT_EQ(s->rng, QNET_NETSIM_DEFAULT_SEED);
            // Destroying prints a release line; this capture only keeps it out of the test output.
            CaptureStderr();
            qnet_netsim_destroy(s);
            GetCapturedStderr();
        }
    }
    set_env("10", nullptr, nullptr, "77");
    CaptureStderr();
    qnet_netsim* s = qnet_netsim_create();
    GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rng, 77u);
    CaptureStderr();
    qnet_netsim_destroy(s);
    GetCapturedStderr();
}

struct Link {
    qnet_transport rx;
    TestSocket tx;
    Link() {
        qnet_transport_init(&rx);
        // Port 0 lets the kernel choose a free port, which send() looks up later. EXPECT is used
        // because a fatal assertion returns from its function and cannot be used in a constructor.
        EXPECT_EQ(qnet_transport_start_lan(&rx, "127.0.0.1:0", nullptr), 0);
    }
    // Shutting down the transport is what prints the simulator's release line, so tests that check
    // it let the Link go out of scope before they read the captured output.
    ~Link() { qnet_transport_shutdown(&rx); }
    // The sequence number is copied in host byte order, which works because next() reads it back
    // in the same process.
    void send(uint32_t seq) {
        Bytes d(20, 0);
        std::memcpy(d.data(), &seq, 4);
        tx.send_to(qnet_test_port_of(rx.sock), d);
    }
    // The sequence number of the next delivered datagram, or -1.
    long long next() {
        uint8_t buf[64];
        int n = qnet_transport_recv(&rx, buf, sizeof buf);
        if (n <= 0) return -1;
        uint32_t seq;
        std::memcpy(&seq, buf, 4);
        return seq;
    }
};

TEST(QnetNetsim, LatencyDelaysToTheFirstReceiveAfterIt) {
    set_env("100", nullptr);
    qnet_os_test_clock_enable(1000);
    CaptureStderr();
    {
        Link link;
        link.send(1);
        EXPECT_EQ(link.next(), -1) << "held at t";
        ASSERT_NE(link.rx.netsim, nullptr);
        EXPECT_EQ(link.rx.pending_valid, 0);
        qnet_os_test_clock_advance_micros(99 * 1000);
        link.send(2);  // held until t + 99 + 100
        // This receive does more than find nothing due: it takes datagram 2 off the socket, and
        // its delay starts only then. Both datagrams are now queued, which gives the peak of 2
        // checked at the end.
        EXPECT_EQ(link.next(), -1) << "t + 99";
        qnet_os_test_clock_advance_micros(1000);
        EXPECT_EQ(link.next(), 1) << "t + 100";
        EXPECT_EQ(link.rx.pending_valid, 1) << "the held datagram's sender is remembered";
        EXPECT_EQ(link.next(), -1);
        // The clock jumps to t + 600, well past the due time of t + 199.
        qnet_os_test_clock_advance_micros(500 * 1000);
        EXPECT_EQ(link.next(), 2) << "long overdue: delivered at once";
    }
    std::string out = GetCapturedStderr();
    EXPECT_NE(out.find(engaged(100, 0, 0)), std::string::npos) << out;
    EXPECT_NE(out.find("qnet: link simulator released — held=2 dropped=0 overflow=0 peak queue=2\n"), std::string::npos)
        << out;
    qnet_os_test_clock_disable();
}

// A burst received at one time comes out in due order, the jitter drawn from
// the default seed; equal due times keep their arrival order.
TEST(QnetNetsim, JitterReordersABurstIntoDueOrder) {
    set_env("50", nullptr, "40");
    qnet_os_test_clock_enable(0);
    CaptureStderr();
    std::vector<std::pair<uint32_t, uint32_t>> expected;  // (delay, seq)
    Xorshift g{QNET_NETSIM_DEFAULT_SEED};
    // One draw is made per datagram, in arrival order; an additional draw anywhere would shift all
    // later delays. The remainder 0..80 less 40 gives a jitter of -40..40 and so a delay of 10..90
    // ms. Adding 50 before subtracting 40 keeps the unsigned sum from wrapping.
    for (uint32_t i = 0; i < 40; ++i) expected.push_back({50 + g.next() % 81 - 40, i});
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    {
        Link link;
        for (uint32_t i = 0; i < 40; ++i) link.send(i);
        // The clock stands at 0 and the shortest possible delay is 10 ms, so this receive queues
        // the burst and delivers nothing.
        EXPECT_EQ(link.next(), -1);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (uint32_t ms = 0; ms <= 100; ++ms) {
            // All that is due is drained before the clock moves on; otherwise a datagram would be
            // recorded under a later millisecond than its own.
            for (long long seq; (seq = link.next()) >= 0;) got.push_back({ms, uint32_t(seq)});
            qnet_os_test_clock_advance_micros(1000);
        }
        EXPECT_EQ(got, expected);
        // If the draws happened to be in rising order, a plain first-in, first-out queue would
        // pass as well. This makes sure that the seed really exercises reordering.
        bool reordered = false;
        for (size_t i = 1; i < got.size(); ++i) reordered = reordered || got[i].second < got[i - 1].second;
        EXPECT_TRUE(reordered);
    }
    GetCapturedStderr();
    qnet_os_test_clock_disable();
}

// Which datagrams the default seed drops, checked against the generator and
// repeated by a second simulator.
TEST(QnetNetsim, DefaultSeedRepeatsItsDrops) {
    set_env(nullptr, "30");
    CaptureStderr();
    std::vector<uint32_t> expected;
    Xorshift g{QNET_NETSIM_DEFAULT_SEED};
    // A remainder of 29 is dropped and one of 30 is kept. With no jitter configured, the loss
    // decision is the only draw per datagram.
    for (uint32_t i = 0; i < 300; ++i)
        if (g.next() % 100 >= 30) expected.push_back(i);
    for (int run = 0; run < 2; ++run) {
        Link link;
        std::vector<uint32_t> got;
        // Batches of 50 are drained before the next is sent, so the socket buffer never has to
        // hold all 300. Without latency the kept ones are due at once and no test clock is needed.
        for (uint32_t i = 0; i < 300; i += 50) {
            for (uint32_t k = i; k < i + 50; ++k) link.send(k);
            for (long long seq; (seq = link.next()) >= 0;) got.push_back(uint32_t(seq));
        }
        EXPECT_EQ(got, expected) << "run " << run;
        // Read while the Link is alive, because the simulator goes away with it.
        EXPECT_EQ(link.rx.netsim->dropped_count, 300 - expected.size());
    }
    std::string out = GetCapturedStderr();
    // Each receive reads the whole waiting batch into the queue before the
    // first delivery: the peak is the largest batch kept.
    size_t peak = 0;
    for (uint32_t i = 0; i < 300; i += 50)
        peak = std::max<size_t>(peak, std::count_if(expected.begin(), expected.end(),
                                                    [i](uint32_t k) { return k >= i && k < i + 50; }));
    const std::string release = "qnet: link simulator released — held=" + std::to_string(expected.size()) +
                                " dropped=" + std::to_string(300 - expected.size()) +
                                " overflow=0 peak queue=" + std::to_string(peak) + "\n";
    EXPECT_NE(out.find(release), std::string::npos) << out;
}

TEST(QnetNetsim, FullQueueDeliversUndelayed) {
    set_env("1000", nullptr);
    qnet_os_test_clock_enable(0);
    CaptureStderr();
    qnet_netsim* s = qnet_netsim_create();
    GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    uint8_t d[8] = {1};
    // A return of 1 means that the simulator has taken the datagram; 0 leaves it to the caller to
    // deliver. ASSERT stops at the first refusal instead of reporting thousands.
    for (int i = 0; i < QNET_NETSIM_SLOTS; ++i) ASSERT_EQ(qnet_netsim_hold(s, d, sizeof d, nullptr), 1) << i;
    CaptureStderr();
    EXPECT_EQ(qnet_netsim_hold(s, d, sizeof d, nullptr), 0);
    EXPECT_EQ(qnet_netsim_hold(s, d, sizeof d, nullptr), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "qnet: LINK SIMULATOR OVERFLOW — hold queue full at 8514, delivering undelayed (total 1). Timings in this "
              "run are NOT the configured ones.\n"
              "qnet: LINK SIMULATOR OVERFLOW — hold queue full at 8514, delivering undelayed (total 2). Timings in this "
              "run are NOT the configured ones.\n");
    // Empty and oversized datagrams are never taken.
    EXPECT_EQ(qnet_netsim_hold(s, d, 0, nullptr), 0);
    // 1201 bytes is already oversized. The overflow counter still reads 2 in the heartbeat below,
    // so refusals for size are not counted as overflow even while the queue is full.
    std::vector<uint8_t> big(1201);
    EXPECT_EQ(qnet_netsim_hold(s, big.data(), big.size(), nullptr), 0);
    // A due datagram too large for the caller is dropped with its line.
    qnet_os_test_clock_advance_micros(1000 * 1000);
    uint8_t out[4];
    CaptureStderr();
    // The clock now stands at the due time of all held datagrams. The one lost here does not raise
    // the dropped counter, which counts simulated loss only.
    EXPECT_EQ(qnet_netsim_due(s, out, sizeof out, nullptr), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "qnet: link simulator dropping a 8-byte datagram into a 4-byte buffer — this is a caller bug, not "
              "simulated loss\n");
    uint8_t fits[8];
    // The previous call removed the datagram that did not fit, so this one returns the next in the
    // queue.
    EXPECT_EQ(qnet_netsim_due(s, fits, sizeof fits, nullptr), 8);
    // Heartbeat: the engaged line again every 10 s, with the counters.
    CaptureStderr();
    qnet_netsim_heartbeat(s);  // t = 1 s
    qnet_os_test_clock_advance_micros(8999 * 1000);
    qnet_netsim_heartbeat(s);  // t = 9.999 s
    EXPECT_EQ(GetCapturedStderr(), "");
    qnet_os_test_clock_advance_micros(1000);
    CaptureStderr();
    qnet_netsim_heartbeat(s);  // t = 10 s
    std::string beat = GetCapturedStderr();
    EXPECT_EQ(beat,
              "qnet: *** LINK SIMULATOR ENGAGED *** +1000ms recv delay, +/-0ms jitter, 0% loss (this side only; peer "
              "adds its own). held=8514 dropped=0 overflow=2 queue=8514/8514\n");
    CaptureStderr();
    // Moves the clock to 19.999 s, one millisecond short of the next heartbeat.
    qnet_os_test_clock_advance_micros(9999 * 1000);
    qnet_netsim_heartbeat(s);
    EXPECT_EQ(GetCapturedStderr(), "") << "the next heartbeat is 10 s after the last";
    CaptureStderr();
    qnet_netsim_destroy(s);
    EXPECT_EQ(GetCapturedStderr(),
              "qnet: link simulator released — held=8514 dropped=0 overflow=2 peak queue=8514\n");
    // Left enabled, the frozen clock would carry over into later tests.
    qnet_os_test_clock_disable();
}

}  // namespace
