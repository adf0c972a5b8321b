// Peer session over real UDP on loopback: two or three sessions, each on its
// own thread, link and exchange every tick's input intact, also through the
// link simulator and through a LAN hub.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/net/core/session_test_util.h"

namespace {

struct Pair {
    ThreadSeat host, guest;
    Pair(uint8_t delay = 3) {
        host.user.seat = 0;
        guest.user.seat = 1;
        qnet_session_config hc = session_test_config(2, 0, delay), gc = session_test_config(2, 1, delay);
        qnet_session_callbacks hcb = session_test_callbacks(&host.user), gcb = session_test_callbacks(&guest.user);
        host.s = qnet_session_create(&hc, &hcb);
        guest.s = qnet_session_create(&gc, &gcb);
    }
    ~Pair() {
        qnet_session_destroy(host.s);
        qnet_session_destroy(guest.s);
    }
    bool start() {
        if (qnet_session_start_lan(host.s, "127.0.0.1:0", "") != 0) return false;
        return qnet_session_start_lan(guest.s, "127.0.0.1:0", session_endpoint(host.s).c_str()) == 0;
    }
};

void expect_clean_run(Pair &p) {
    EXPECT_TRUE(p.host.done) << "host reached " << p.host.reached;
    EXPECT_TRUE(p.guest.done) << "guest reached " << p.guest.reached;
    for (auto *seat : {&p.host, &p.guest}) {
        EXPECT_TRUE(seat->problems.empty()) << seat->problems.front();
        // The sampler ran once per tick, in order: 0..ticks-1 at least.
        ASSERT_GE(seat->user.sampled.size(), size_t(seat->ticks));
        for (uint32_t t = 0; t < seat->ticks; ++t) ASSERT_EQ(seat->user.sampled[t], t);
    }
}

TEST(QnetSessionLink, TwoThreadsLinkFastAndExchangeEveryTick) {
    Pair p;
    ASSERT_TRUE(p.start());
    run_seats({&p.host, &p.guest}, 20000);
    EXPECT_TRUE(p.host.linked && p.guest.linked);
    EXPECT_LT(p.host.linked_ms, 1000u);  // from the start of both
    EXPECT_LT(p.guest.linked_ms, 1000u);
    expect_clean_run(p);
    qnet_session_stats st;
    qnet_session_get_stats(p.guest.s, &st);
    EXPECT_EQ(st.running, 1);
    EXPECT_EQ(st.delay, 3);
    EXPECT_EQ(st.local_slot, 1);
    EXPECT_GT(st.tx_bundles, 0u);
    EXPECT_GT(st.rx_datagrams, 0u);
    EXPECT_STREQ(st.transport, "lan");
    EXPECT_EQ(st.slot_age_ms[1], -1);
    EXPECT_GE(st.slot_age_ms[0], 0);
    EXPECT_GE(st.remote_high_tick, 300u);
}

TEST(QnetSessionLink, UnderTheLinkSimulatorNoTickIsLostOrAltered) {
    setenv("QNET_SIM_LOSS_PCT", "20", 1);
    setenv("QNET_SIM_LATENCY_MS", "100", 1);
    setenv("QNET_SIM_JITTER_MS", "50", 1);
    Pair p;
    ASSERT_TRUE(p.start());
    run_seats({&p.host, &p.guest}, 60000);
    expect_clean_run(p);
    ASSERT_NE(p.host.s->transport.netsim, nullptr);
    ASSERT_NE(p.guest.s->transport.netsim, nullptr);
    EXPECT_GT(p.host.s->transport.netsim->dropped_count, 0u);
    EXPECT_GT(p.guest.s->transport.netsim->dropped_count, 0u);
    for (const char *v : {"QNET_SIM_LOSS_PCT", "QNET_SIM_LATENCY_MS", "QNET_SIM_JITTER_MS"}) unsetenv(v);
}

// Three seats through a LAN hub on the host.
TEST(QnetSessionLink, ThreeSeatsThroughTheHubGetEveryTick) {
    ThreadSeat seats[3];
    for (int k = 0; k < 3; ++k) {
        seats[k].user.seat = k;
        qnet_session_config c = session_test_config(3, uint8_t(k));
        qnet_session_callbacks cb = session_test_callbacks(&seats[k].user);
        seats[k].s = qnet_session_create(&c, &cb);
        seats[k].ticks = 200;
    }
    ASSERT_EQ(qnet_session_start_lan_hub(seats[0].s, "127.0.0.1:0"), 0);
    std::string hub = session_endpoint(seats[0].s);
    for (int k = 1; k < 3; ++k) ASSERT_EQ(qnet_session_start_lan(seats[k].s, "127.0.0.1:0", hub.c_str()), 0);
    run_seats({&seats[0], &seats[1], &seats[2]}, 30000);
    for (auto &seat : seats) {
        EXPECT_TRUE(seat.done) << "seat " << seat.user.seat << " reached " << seat.reached;
        EXPECT_TRUE(seat.problems.empty()) << seat.problems.front();
        qnet_session_destroy(seat.s);
    }
}

// Seat 2 is the wire peer: the hub's bundles carry the three-entry gap-free
// trailer, and the wire peer's own trailer acknowledgements are taken.
TEST(QnetSessionLink, HubWirePeerSeesTrailerAndItsAcksAreTaken) {
    ThreadSeat seats[2];
    for (int k = 0; k < 2; ++k) {
        seats[k].user.seat = k;
        qnet_session_config c = session_test_config(3, uint8_t(k));
        qnet_session_callbacks cb = session_test_callbacks(&seats[k].user);
        seats[k].s = qnet_session_create(&c, &cb);
    }
    ASSERT_EQ(qnet_session_start_lan_hub(seats[0].s, "127.0.0.1:0"), 0);
    std::string hub = session_endpoint(seats[0].s);
    ASSERT_EQ(qnet_session_start_lan(seats[1].s, "127.0.0.1:0", hub.c_str()), 0);
    WirePeer wp(seats[0].s, 2);
    // Link: the wire peer says HELLO and READY while both sessions pump.
    for (int i = 0; i < 200 && !(qnet_session_is_running(seats[0].s) && qnet_session_is_running(seats[1].s)); ++i) {
        wp.hello(3, 3);
        wp.ready();
        for (auto &seat : seats) {
            qnet_session_pump(seat.s);
            qnet_session_wait_recv(seat.s, 1);
        }
    }
    ASSERT_TRUE(qnet_session_is_running(seats[0].s));
    ASSERT_TRUE(qnet_session_is_running(seats[1].s));
    // 80 ticks: both sessions advance on the wire peer's inputs; the wire peer
    // acknowledges nothing (trailer entries -1).
    uint32_t sim = 0;
    const uint32_t none = 0xFFFFFFFFu;
    for (; sim < 80; ++sim) {
        if (sim == 78) wp.recv();  // keep only the last bundles
        wp.input({sim, sim + 1, sim + 2, sim + 3}, 0, 0, {none, none, none});
        for (int round = 0; round < 50; ++round) {
            bool ok = true;
            for (auto &seat : seats) {
                qnet_session_pump(seat.s);
                qnet_session_prepare_local_tip(seat.s, sim);
                ok = ok && seat.all_remote(sim);
            }
            if (ok) break;
            qnet_session_wait_recv(seats[0].s, 1);
        }
        for (auto &seat : seats) {
            ASSERT_TRUE(seat.all_remote(sim)) << "tick " << sim << " seat " << seat.user.seat;
            qnet_session_set_sim_tick(seat.s, sim + 1);
        }
    }
    for (auto &seat : seats) {
        qnet_session_prepare_local_tip(seat.s, sim);
        qnet_session_pump(seat.s);
    }
    // The host's bundles (sender 0) carry three gap-free entries: seat 0 is
    // the host itself (-1), seat 1 and seat 2 are gap-free up to what arrived.
    auto msgs = of_type(wp.recv(), QNET_MSG_INPUT);
    bool saw_host = false, saw_old = false;
    for (const auto &m : msgs) {
        if (m.sender != 0) continue;
        saw_host = true;
        ASSERT_EQ(m.ack_count, 3);
        EXPECT_EQ(m.acks[0], none);
        EXPECT_GE(m.acks[1], 70u);
        EXPECT_GE(m.acks[2], 70u);
        if (m.frames[0].tick < 40) saw_old = true;  // nothing acknowledged by seat 2: from tip - 63
    }
    EXPECT_TRUE(saw_host);
    EXPECT_TRUE(saw_old);
    // Now the wire peer acknowledges the host's inputs up to its tip: the
    // host's bundles shrink to what seat 1 has not acknowledged (at most the
    // redundancy window beyond it).
    qnet_input_frame f;
    uint32_t tip = sim + 3;
    ASSERT_TRUE(qnet_session_peek_input(seats[0].s, 0, tip, &f));
    wp.input({sim + 4}, 0, 0, {tip, none, none});
    for (int i = 0; i < 20; ++i) {
        for (auto &seat : seats) {
            qnet_session_pump(seat.s);
            qnet_session_prepare_local_tip(seat.s, sim);
        }
        qnet_session_wait_recv(seats[0].s, 2);
    }
    EXPECT_EQ(seats[0].s->seat_ack[2], tip);
    wp.recv();
    seats[0].s->bundle_sent = 0;  // let the next bundle go out at once
    qnet_session_prepare_local_tip(seats[0].s, sim);
    auto after = of_type(wp.recv(), QNET_MSG_INPUT);
    ASSERT_FALSE(after.empty());
    for (const auto &m : after) {
        if (m.sender != 0) continue;
        EXPECT_GE(m.frames[0].tick, sim - 4) << "bundle still starts at " << m.frames[0].tick;
    }
    for (auto &seat : seats) qnet_session_destroy(seat.s);
}

}  // namespace
