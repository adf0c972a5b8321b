// Session core against a wire peer and against a second real session in the
// same thread: creation, the handshake, bundles and their acknowledgement,
// the acceptance window, delay changes, liveness and the hard resync.
#include <gtest/gtest.h>

#include "tests/net/core/session_test_util.h"

namespace {

TEST(QnetSessionCore, CreateRefusesInvalidConfigs) {
    SessionUser u;
    qnet_session_callbacks cb = session_test_callbacks(&u);
    struct Case {
        uint8_t slots, local, observer_slot;
        bool ok;
    } cases[] = {{1, 0, 0, false}, {9, 0, 0, false}, {2, 3, 0, false}, {2, 2, 1, false}, {4, 4, 2, false},
                 {2, 2, 0, true},  {2, 2, 2, true},  {2, 2, 200, true}, {8, 7, 0, true}, {2, 1, 0, true}};
    for (const Case &c : cases) {
        qnet_session_config cfg = session_test_config(c.slots, c.local);
        cfg.observer_slot = c.observer_slot;
        qnet_session *s = qnet_session_create(&cfg, &cb);
        EXPECT_EQ(s != nullptr, c.ok) << int(c.slots) << "/" << int(c.local) << "/" << int(c.observer_slot);
        qnet_session_destroy(s);
    }
    qnet_session_config cfg = session_test_config(2, 0);
    qnet_session_callbacks missing = cb;
    missing.publish = nullptr;
    EXPECT_EQ(qnet_session_create(&cfg, &missing), nullptr);
    missing = cb;
    missing.sample_local = nullptr;
    EXPECT_EQ(qnet_session_create(&cfg, &missing), nullptr);
    EXPECT_EQ(qnet_session_create(nullptr, &cb), nullptr);
    EXPECT_EQ(qnet_session_create(&cfg, nullptr), nullptr);
    // Null sessions answer as nothing.
    EXPECT_EQ(qnet_session_local_slot(nullptr), -1);
    EXPECT_EQ(qnet_session_send_bye(nullptr), -1);
    EXPECT_EQ(qnet_session_is_running(nullptr), 0);
    qnet_session_stats st;
    st.sim_tick = 7;
    qnet_session_get_stats(nullptr, &st);
    EXPECT_EQ(st.sim_tick, 0u);
    EXPECT_STREQ(qnet_version_string(), "0.1.0");
    EXPECT_EQ(qnet_session_start_ice(nullptr, nullptr), -1);
}

TEST(QnetSessionCore, HelloWithAnotherSeatCountOrWireVersion) {
    WireRig r(session_test_config(2, 1), 0);  // the session is the guest, the wire peer seat 0
    qnet_session_pump(r.s);
    r.peer->hello(3, 3, 2, 0);  // another seat count: ignored entirely, even its version
    qnet_session_pump(r.s);
    EXPECT_EQ(r.s->state, 1);
    EXPECT_EQ(qnet_session_peer_wire_version_mismatch(r.s), 0);
    testing::internal::CaptureStderr();
    r.peer->hello(2, 3, 2, 0);
    qnet_session_pump(r.s);
    r.peer->hello(2, 3, 2, 0);
    qnet_session_pump(r.s);
    std::string err = testing::internal::GetCapturedStderr();
    const std::string line =
        "qarn-net: peer slot 0 speaks wire version 2, this build 3 — not linking (update both to the same build)\n";
    EXPECT_EQ(err, line);
    EXPECT_EQ(r.s->state, 1);
    EXPECT_EQ(qnet_session_peer_wire_version_mismatch(r.s), 2);
    EXPECT_EQ(qnet_session_peer_slot_disconnected(r.s, 0, 1500), 0);

    WireRig r0(session_test_config(2, 1), 0);
    testing::internal::CaptureStderr();
    r0.peer->hello(2, 3, 0, 0);
    qnet_session_pump(r0.s);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(qnet_session_peer_wire_version_mismatch(r0.s), -1);
    r0.peer->hello(2, 3, 3, 0);  // a good HELLO links
    qnet_session_pump(r0.s);
    EXPECT_EQ(r0.s->state, 2);
}

TEST(QnetSessionCore, GuestAdoptsTheHostDelayOnlyBeforeTheMatchIsUnderWay) {
    WireRig r(session_test_config(2, 1, 2), 0);
    qnet_session_pump(r.s);
    r.peer->hello(2, 5, 3, 0);
    qnet_session_pump(r.s);
    EXPECT_EQ(qnet_session_committed_delay(r.s), 5);
    EXPECT_EQ(r.s->cfg.input_delay, 5);
    for (uint32_t t = 0; t < 5; ++t) {
        qnet_input_frame f;
        ASSERT_TRUE(qnet_session_peek_input(r.s, 1, t, &f)) << t;
        EXPECT_EQ(f.length, 0);
    }
    r.peer->hello(2, 21, 3, 0);  // out of 2..20: ignored
    qnet_session_pump(r.s);
    EXPECT_EQ(qnet_session_committed_delay(r.s), 5);
    r.peer->start(0);
    qnet_session_pump(r.s);
    ASSERT_TRUE(qnet_session_is_running(r.s));
    r.peer->hello(2, 6, 3, 0);  // running at tick 0: still adopted
    qnet_session_pump(r.s);
    EXPECT_EQ(qnet_session_committed_delay(r.s), 6);
    qnet_session_set_sim_tick(r.s, 1);
    testing::internal::CaptureStderr();
    r.peer->hello(2, 7, 3, 0);
    qnet_session_pump(r.s);
    r.peer->hello(2, 8, 3, 0);
    qnet_session_pump(r.s);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "qarn-net: HELLO delay mismatch local=6 peer=7 after RUNNING — not adopting\n");
    EXPECT_EQ(qnet_session_committed_delay(r.s), 6);
}

TEST(QnetSessionCore, SlotMaskStartsWithoutAnEmptySeatAndLateReadyResendsStart) {
    qnet_session_config cfg = session_test_config(3, 0);
    cfg.slot_mask = 0b101;
    WireRig r(cfg, 2);
    r.peer->hello(3, 3);
    r.peer->ready();
    qnet_session_pump(r.s);
    ASSERT_TRUE(qnet_session_is_running(r.s));
    EXPECT_EQ(of_type(r.peer->recv(), QNET_MSG_START).size(), 1u);
    r.peer->ready();  // a guest that missed START
    qnet_session_pump(r.s);
    EXPECT_EQ(of_type(r.peer->recv(), QNET_MSG_START).size(), 1u);
    qnet_input_frame f;
    EXPECT_EQ(qnet_session_peek_remote_input(r.s, 1, 12, &f), 1);  // the empty seat reads neutral
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(f.tick, 12u);

    // A running guest ignores a repeated START.
    WireRig g(session_test_config(2, 1), 0);
    qnet_session_pump(g.s);
    g.peer->start(0);
    qnet_session_pump(g.s);
    ASSERT_TRUE(qnet_session_is_running(g.s));
    qnet_session_set_sim_tick(g.s, 9);
    g.peer->start(0);
    qnet_session_pump(g.s);
    EXPECT_EQ(qnet_session_sim_tick(g.s), 9u);
}

// Frames of the host's INPUT datagrams the wire peer received, per datagram.
std::vector<std::vector<uint32_t>> bundle_ticks(WirePeer &p) {
    std::vector<std::vector<uint32_t>> out;
    for (const auto &m : of_type(p.recv(), QNET_MSG_INPUT)) {
        std::vector<uint32_t> t;
        for (int i = 0; i < m.frame_count; ++i) t.push_back(m.frames[i].tick);
        out.push_back(t);
    }
    return out;
}

// The peer's own lead from its input bundles: its acknowledgement of our
// inputs less its simulation tick (the tip it sent less the delay, 3); unknown
// before the peer acknowledged anything.
TEST(QnetSessionCore, StatsCarryThePeersLeadFromItsBundles) {
    WireRig r(session_test_config(2, 0));
    ASSERT_TRUE(r.link_as_guest_peer());
    qnet_session_stats st;
    qnet_session_get_stats(r.s, &st);
    EXPECT_EQ(st.peer_lead_have, 0);
    const struct {
        uint32_t tip, ack;
        int32_t lead;
    } rows[] = {{20, 19, 2}, {30, 25, -2}, {40, 37, 0}};
    for (const auto &row : rows) {
        qnet_session_set_sim_tick(r.s, row.tip - 2);
        r.peer->input({row.tip - 1, row.tip}, row.ack);
        qnet_session_wait_recv(r.s, 50);
        qnet_session_pump(r.s);
        qnet_session_get_stats(r.s, &st);
        EXPECT_EQ(st.peer_lead_have, 1) << row.tip;
        EXPECT_EQ(st.peer_lead, row.lead) << row.tip;
    }
}

TEST(QnetSessionCore, BundlesRepeatTheWindowAndEverythingUnacknowledged) {
    WireRig r(session_test_config(2, 0));
    ASSERT_TRUE(r.link_as_guest_peer());
    // Nothing acknowledged (ack 0): at tip 3 the bundle holds 0..3.
    auto b = bundle_ticks(*r.peer);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.back(), (std::vector<uint32_t>{0, 1, 2}));  // tick 3 is not sampled yet
    // 100 unacknowledged ticks: the bundle starts at tip - 63, in 21 + 21 + 21 + 1 frames.
    for (uint32_t t = 0; t < 100; ++t) {
        ASSERT_EQ(qnet_session_prepare_local_tip(r.s, t), 1);
        qnet_session_set_sim_tick(r.s, t + 1);
    }
    r.peer->recv();
    ASSERT_EQ(qnet_session_prepare_local_tip(r.s, 100), 1);
    b = bundle_ticks(*r.peer);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].size(), 21u);
    EXPECT_EQ(b[1].size(), 21u);
    EXPECT_EQ(b[2].size(), 21u);
    EXPECT_EQ(b[3], std::vector<uint32_t>{103});
    EXPECT_EQ(b[0].front(), 40u);
    // The same tip again within 8 ms: nothing; the peer acknowledges 103: the
    // next bundle holds only the redundancy window (delay 3 + 1 = 4 ticks).
    qnet_session_prepare_local_tip(r.s, 100);
    r.peer->input({1, 2}, 103);
    qnet_session_pump(r.s);
    r.peer->recv();
    qnet_session_set_sim_tick(r.s, 101);
    qnet_session_prepare_local_tip(r.s, 101);
    b = bundle_ticks(*r.peer);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], (std::vector<uint32_t>{101, 102, 103, 104}));
    // An acknowledgement lower than the stored one is not taken.
    r.peer->input({3}, 50);
    qnet_session_pump(r.s);
    EXPECT_EQ(r.s->peer_ack, 103u);
}

TEST(QnetSessionCore, AcceptanceWindowAndFirstCopyWins) {
    WireRig r(session_test_config(2, 0));
    ASSERT_TRUE(r.link_as_guest_peer());
    qnet_session_set_sim_tick(r.s, 1000);
    auto held = [&](uint32_t t) {
        qnet_input_frame f;
        return qnet_session_peek_remote_input(r.s, 1, t, &f) == 1;
    };
    r.peer->input({1014, 1015, 935}, 0);
    qnet_session_pump(r.s);
    EXPECT_TRUE(held(1014));
    EXPECT_FALSE(held(1015));
    EXPECT_FALSE(held(935));
    r.peer->input({988}, 0);  // older than the held 1014: dropped
    qnet_session_pump(r.s);
    EXPECT_FALSE(held(988));
    qnet_session_clear_remote_inputs(r.s);
    r.peer->input({988}, 0);  // newer than everything held: kept
    qnet_session_pump(r.s);
    EXPECT_TRUE(held(988));
    // First copy wins.
    r.peer->input({1001}, 0);
    r.peer->input({1001}, 0, 0, {}, 99);
    qnet_session_pump(r.s);
    qnet_input_frame f, want{};
    ASSERT_TRUE(qnet_session_peek_remote_input(r.s, 1, 1001, &f));
    session_test_sample_bytes(1, 1001, &want);
    EXPECT_EQ(f.bytes[0], want.bytes[0]);
    EXPECT_GE(qnet_session_remote_arrival_age_ms(r.s, 1, 1001), 0);
    EXPECT_EQ(qnet_session_remote_arrival_age_ms(r.s, 1, 1001 + 128), -1);
    EXPECT_EQ(qnet_session_remote_arrival_age_ms(r.s, 0, 1001), -1);
    // A wrong epoch is dropped.
    r.peer->input({1002}, 0, 1);
    qnet_session_pump(r.s);
    EXPECT_FALSE(held(1002));
}

TEST(QnetSessionCore, DelaySyncOutsideTheRangeIsDroppedWithTheRingIntact) {
    WireRig r(session_test_config(2, 0));
    ASSERT_TRUE(r.link_as_guest_peer());
    for (uint32_t t = 0; t < 10; ++t) {
        qnet_session_prepare_local_tip(r.s, t);
        qnet_session_set_sim_tick(r.s, t + 1);
    }
    for (uint8_t d : {0, 1, 21, 200}) {
        r.peer->delay_sync(d, 5);  // effective already: would commit at once
        r.peer->delay_sync(d, 50);
        qnet_session_pump(r.s);
        EXPECT_EQ(qnet_session_committed_delay(r.s), 3) << int(d);
        EXPECT_EQ(r.s->pending, 0) << int(d);
    }
    qnet_session_prepare_local_tip(r.s, 10);
    for (uint32_t t = 0; t <= 13; ++t) {
        qnet_input_frame f;
        EXPECT_TRUE(qnet_session_peek_input(r.s, 0, t, &f)) << t;
    }
    // A valid one is pending until its tick.
    r.peer->delay_sync(6, 20);
    qnet_session_pump(r.s);
    EXPECT_EQ(r.s->pending, 1);
    qnet_session_set_sim_tick(r.s, 19);
    EXPECT_EQ(qnet_session_committed_delay(r.s), 3);
    qnet_session_advance(r.s);
    EXPECT_EQ(qnet_session_committed_delay(r.s), 6);
}

TEST(QnetSessionCore, DelayChangeCommitsOnBothSidesAtTheSameTick) {
    LocalPair p(2);
    ASSERT_TRUE(p.link());
    EXPECT_EQ(qnet_session_request_delay_change(p.h, 1), 0);  // clamped to 2 = committed
    EXPECT_EQ(qnet_session_request_delay_change(p.h, 30), 1);
    EXPECT_EQ(p.h->pending_delay, 20);
    EXPECT_EQ(p.h->pending_tick, 0u + 2 * 2 + 8);
    EXPECT_EQ(qnet_session_request_delay_change(p.h, 30), 1);  // repeated
    EXPECT_EQ(qnet_session_request_delay_change(p.h, 9), 1);   // replaced
    EXPECT_EQ(p.h->pending_delay, 9);
    p.pump(3);
    ASSERT_EQ(p.g->pending, 1);
    EXPECT_EQ(p.g->pending_delay, 9);
    EXPECT_EQ(p.g->pending_tick, 12u);
    for (uint32_t t = 1; t <= 12; ++t) {
        qnet_session_set_sim_tick(p.h, t);
        qnet_session_advance(p.g);
        int want = t < 12 ? 2 : 9;
        EXPECT_EQ(qnet_session_committed_delay(p.h), want) << t;
        EXPECT_EQ(qnet_session_committed_delay(p.g), want) << t;
    }
    EXPECT_EQ(qnet_session_request_delay_change(p.h, 9), 0);
}

TEST(QnetSessionCore, ByeMarksThePeerGoneAtOnce) {
    LocalPair p;
    ASSERT_TRUE(p.link());
    EXPECT_EQ(qnet_session_peer_disconnected(p.h, 1500), 0);
    EXPECT_EQ(qnet_session_peer_bye_reason(p.h, 1), -1);
    qnet_session_set_bye_reason(p.g, QNET_BYE_OTHER_CONTENT);
    EXPECT_EQ(qnet_session_send_bye(p.g), 0);
    qnet_session_pump(p.h);
    EXPECT_EQ(qnet_session_peer_bye_reason(p.h, 1), QNET_BYE_OTHER_CONTENT);
    EXPECT_EQ(qnet_session_peer_bye_reason(p.h, 0), -1);
    EXPECT_EQ(qnet_session_peer_gone(p.h, 1), 1);
    EXPECT_EQ(qnet_session_peer_gone(p.h, 0), 0);
    EXPECT_EQ(qnet_session_peer_gone_mask(p.h), 0b10u);
    EXPECT_EQ(qnet_session_peer_disconnected(p.h, 1500), 1);
    EXPECT_EQ(qnet_session_peer_disconnected(p.h, 0), 1);
    EXPECT_EQ(qnet_session_disconnected_peers(p.h, 0), 0b10u);
    EXPECT_EQ(p.h->rx_count >= 3, true);
    SessionUser u;
    qnet_session_config cfg = session_test_config(2, 0);
    qnet_session_callbacks cb = session_test_callbacks(&u);
    qnet_session *idle = qnet_session_create(&cfg, &cb);
    EXPECT_EQ(qnet_session_send_bye(idle), -1);  // never started
    qnet_session_destroy(idle);
}

// A running match lives only while its peers' processes do: a HELLO or
// READY from a seat with another process id (a new process on its address)
// ends the match with that seat at once; nothing from the newcomer counts as
// liveness, and it is not started into the old match. Before the start a
// new id takes the seat over; a peer that sends no id is never taken for new.
TEST(QnetSessionCore, ANewProcessOnARunningSeatEndsItsMatch) {
    WireRig r(session_test_config(2, 0));
    r.peer->hello_from(0x1111, 2, 3);
    qnet_session_pump(r.s);
    for (int i = 0; i < 100 && !qnet_session_is_running(r.s); ++i) {
        r.peer->hello_from(0x2222, 2, 3);
        r.peer->ready_from(0x2222);
        qnet_session_pump(r.s);
    }
    ASSERT_TRUE(qnet_session_is_running(r.s));
    r.peer->hello_from(0x2222, 2, 3);
    r.peer->hello(2, 3);
    r.peer->input({0, 1, 2}, 0);
    qnet_session_pump(r.s);
    EXPECT_EQ(qnet_session_peer_replaced_mask(r.s), 0u);
    EXPECT_EQ(qnet_session_peer_disconnected(r.s, 0), 0);
    r.peer->sock.drain();
    testing::internal::CaptureStderr();
    r.peer->hello_from(0x3333, 2, 3);
    r.peer->ready_from(0x3333);
    qnet_session_pump(r.s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qarn-net: seat 1 restarted (a new process on its address) — its running match is over\n");
    EXPECT_EQ(qnet_session_peer_replaced_mask(r.s), 0b10u);
    EXPECT_EQ(qnet_session_peer_disconnected(r.s, 0), 1);
    EXPECT_EQ(qnet_session_peer_slot_disconnected(r.s, 1, 1500), 1);
    EXPECT_EQ(qnet_session_disconnected_peers(r.s, 0), 0b10u);
    EXPECT_TRUE(of_type(r.peer->recv(), QNET_MSG_START).empty());
    const uint32_t rx = r.s->rx_count;
    r.peer->input({3, 4}, 0);
    r.peer->hello_from(0x3333, 2, 3);
    qnet_session_pump(r.s);
    EXPECT_EQ(r.s->rx_count, rx);
    qnet_session_stats st;
    qnet_session_get_stats(r.s, &st);
    EXPECT_EQ(st.replaced_mask, 0b10u);

    // A guest whose host restarted: the START it ran with named the old one.
    WireRig g(session_test_config(2, 1), 0);
    qnet_session_pump(g.s);
    g.peer->start_from(0x4444);
    qnet_session_pump(g.s);
    ASSERT_TRUE(qnet_session_is_running(g.s));
    g.peer->start_from(0x4444);
    qnet_session_pump(g.s);
    EXPECT_EQ(qnet_session_peer_replaced_mask(g.s), 0u);
    testing::internal::CaptureStderr();
    g.peer->hello_from(0x5555, 2, 3);
    qnet_session_pump(g.s);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(qnet_session_peer_replaced_mask(g.s), 0b01u);
    EXPECT_EQ(qnet_session_peer_disconnected(g.s, 0), 1);
}

// Pumps the session for ms, playing a game that keeps ticking.
void pump_ticking(qnet_session *s, int ms) {
    uint64_t end = qnet_os_monotonic_ms() + uint64_t(ms);
    uint32_t t = s->sim_tick;
    while (qnet_os_monotonic_ms() < end) {
        qnet_session_prepare_local_tip(s, t);
        qnet_session_set_sim_tick(s, ++t);
        qnet_session_pump(s);
        qnet_session_wait_recv(s, 4);
    }
}

TEST(QnetSessionCore, ADepartedPeerIsSentNothingMore) {
    WireRig r(session_test_config(2, 0));
    ASSERT_TRUE(r.link_as_guest_peer());
    pump_ticking(r.s, 100);
    EXPECT_FALSE(of_type(r.peer->recv(), QNET_MSG_INPUT).empty());
    // Both seats say BYE; the session goes on pumping for half a second.
    EXPECT_EQ(qnet_session_send_bye(r.s), 0);
    r.peer->bye();
    ASSERT_TRUE(pump_until(r.s, [&] { return qnet_session_peer_gone(r.s, 1) == 1; }));
    r.peer->sock.drain();
    pump_ticking(r.s, 500);
    EXPECT_EQ(r.peer->sock.drain().size(), 0u);
    EXPECT_EQ(qnet_session_send_bye(r.s), 0);
    EXPECT_EQ(r.peer->sock.drain().size(), 0u);
}

// A hub sends and relays nothing more to the seat that left; the others
// still get its bundles and each other's datagrams.
TEST(QnetSessionCore, AHubSendsNothingMoreToTheSeatThatLeft) {
    SessionUser u;
    qnet_session_config cfg = session_test_config(3, 0);
    qnet_session_callbacks cb = session_test_callbacks(&u);
    qnet_session *hub = qnet_session_create(&cfg, &cb);
    ASSERT_EQ(qnet_session_start_lan_hub(hub, "127.0.0.1:0"), 0);
    WirePeer one(hub, 1), two(hub, 2);
    for (int i = 0; i < 100 && !qnet_session_is_running(hub); ++i) {
        for (WirePeer *p : {&one, &two}) {
            p->hello(3, 3);
            p->ready();
        }
        qnet_session_pump(hub);
    }
    ASSERT_TRUE(qnet_session_is_running(hub));
    two.bye();
    ASSERT_TRUE(pump_until(hub, [&] { return qnet_session_peer_gone(hub, 2) == 1; }));
    one.sock.drain();
    two.sock.drain();
    uint64_t end = qnet_os_monotonic_ms() + 300;
    for (uint32_t t = 0; qnet_os_monotonic_ms() < end; ++t) {
        one.input({t}, 0);
        pump_ticking(hub, 10);
    }
    auto to_one = one.recv();
    EXPECT_FALSE(of_type(to_one, QNET_MSG_INPUT).empty());
    EXPECT_EQ(two.sock.drain().size(), 0u);
    qnet_session_destroy(hub);
}

TEST(QnetSessionCore, SilenceDisconnectsOnTheClock) {
    ClockGuard clock(1000000);
    LocalPair p;
    ASSERT_TRUE(p.link());
    p.pump(2);
    qnet_os_test_clock_advance_micros(1499 * 1000);
    EXPECT_EQ(qnet_session_peer_disconnected(p.h, 1500), 0);
    EXPECT_EQ(qnet_session_peer_slot_disconnected(p.h, 1, 1500), 0);
    EXPECT_EQ(qnet_session_peer_rx_age_ms(p.h, 1), 1499);
    qnet_os_test_clock_advance_micros(1000);
    EXPECT_EQ(qnet_session_peer_disconnected(p.h, 1500), 1);
    EXPECT_EQ(qnet_session_peer_slot_disconnected(p.h, 1, 1500), 1);
    EXPECT_EQ(qnet_session_disconnected_peers(p.h, 1500), 0b10u);
    EXPECT_EQ(qnet_session_peer_disconnected(p.h, 0), 0);
    qnet_session_touch_peer_liveness(p.h);
    EXPECT_EQ(qnet_session_peer_disconnected(p.h, 1500), 0);
    qnet_session_stats st;
    qnet_session_get_stats(p.h, &st);
    EXPECT_EQ(st.slot_age_ms[1], 0);
    EXPECT_EQ(st.slot_age_ms[0], -1);
    EXPECT_EQ(st.slot_age_ms[2], -1);

    // Never heard: only after more than 90 s of linking.
    SessionUser u;
    qnet_session_config cfg = session_test_config(2, 1);
    qnet_session_callbacks cb = session_test_callbacks(&u);
    qnet_session *lonely = qnet_session_create(&cfg, &cb);
    ASSERT_EQ(qnet_session_start_lan(lonely, "127.0.0.1:0", "127.0.0.1:9"), 0);
    qnet_session_pump(lonely);
    qnet_os_test_clock_advance_micros(90000ull * 1000);
    EXPECT_EQ(qnet_session_peer_disconnected(lonely, 1500), 0);
    EXPECT_EQ(qnet_session_peer_slot_disconnected(lonely, 0, 1500), 0);
    qnet_os_test_clock_advance_micros(1000);
    EXPECT_EQ(qnet_session_peer_disconnected(lonely, 1500), 1);
    EXPECT_EQ(qnet_session_peer_slot_disconnected(lonely, 0, 1500), 1);
    EXPECT_EQ(qnet_session_peer_rx_age_ms(lonely, 0), -1);
    qnet_session_destroy(lonely);
}

TEST(QnetSessionCore, HardResyncDropsTheOldEpochAndHoldsInputsUntilPrimed) {
    WireRig r(session_test_config(2, 0));
    ASSERT_TRUE(r.link_as_guest_peer());
    qnet_session_prepare_local_tip(r.s, 0);
    qnet_session_send_rb_frame_commit(r.s, 1, 2);
    qnet_session_hard_resync(r.s);
    EXPECT_EQ(r.s->epoch, 1);
    EXPECT_EQ(qnet_session_sim_tick(r.s), 0u);
    r.peer->input({5}, 0, 0);  // the old epoch
    qnet_session_pump(r.s);
    qnet_input_frame f;
    EXPECT_EQ(qnet_session_peek_remote_input(r.s, 1, 5, &f), 0);
    r.peer->recv();
    uint32_t bundles = r.s->tx_bundles;
    int hellos = 0;
    uint64_t end = qnet_os_monotonic_ms() + 600;
    while (qnet_os_monotonic_ms() < end) {
        qnet_session_prepare_local_tip(r.s, 0);
        qnet_session_pump(r.s);
        hellos += int(of_type(r.peer->recv(), QNET_MSG_HELLO).size());
        qnet_session_wait_recv(r.s, 5);
    }
    EXPECT_EQ(r.s->tx_bundles, bundles);
    EXPECT_GE(hellos, 2);
    EXPECT_LE(hellos, 4);
    r.peer->input({5}, 0, 1);  // the new epoch
    qnet_session_pump(r.s);
    EXPECT_EQ(qnet_session_peek_remote_input(r.s, 1, 5, &f), 1);
    const uint8_t neutral[2] = {0, 0};
    qnet_session_prime_delay_inputs(r.s, neutral, 2);
    auto inputs = of_type(r.peer->recv(), QNET_MSG_INPUT);
    ASSERT_FALSE(inputs.empty());
    EXPECT_EQ(inputs.back().epoch, 1);
    EXPECT_GT(r.s->tx_bundles, bundles);
}

}  // namespace

namespace {

// An observer (wire slot 5 of a two-seat match) links like a guest, takes
// every seat's inputs, never marks a seat ready and never sends inputs.
TEST(QnetSessionCore, ObserverReceivesButNeverSendsInputs) {
    qnet_session_config cfg = session_test_config(2, 2);
    cfg.observer_slot = 5;
    WireRig r(cfg, 0);
    EXPECT_EQ(qnet_session_is_observer(r.s), 1);
    r.peer->hello(2, 3, 3, 0);  // the session learns its peer from it
    qnet_session_pump(r.s);
    auto readies = of_type(r.peer->recv(), QNET_MSG_READY);
    ASSERT_FALSE(readies.empty());
    EXPECT_EQ(readies[0].sender, 5);
    EXPECT_EQ(r.s->ready[0] + r.s->ready[1], 0);
    r.peer->start();
    qnet_session_pump(r.s);
    ASSERT_TRUE(qnet_session_is_running(r.s));
    r.peer->input({0, 1, 2}, 0);
    r.peer->slot = 1;
    r.peer->input({0, 1}, 0);
    qnet_session_pump(r.s);
    qnet_input_frame f;
    EXPECT_EQ(qnet_session_peek_remote_input(r.s, 0, 2, &f), 1);
    EXPECT_EQ(qnet_session_peek_remote_input(r.s, 1, 1, &f), 1);
    EXPECT_EQ(qnet_session_prepare_local_tip(r.s, 0), 1);
    EXPECT_TRUE(of_type(r.peer->recv(), QNET_MSG_INPUT).empty());
    EXPECT_EQ(r.s->tx_bundles, 0u);
}

}  // namespace
