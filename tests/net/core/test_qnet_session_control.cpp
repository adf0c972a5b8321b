// Rollback control queues: de-duplication, replacement, eviction and drop
// reports, the rollback peer filter, stale epochs, seal-row round trips, the
// mod-set pair and local input placement.
#include <gtest/gtest.h>

#include "tests/net/core/session_test_util.h"

namespace {

// A running host (3 seats) with the wire peer speaking for seats 1 and 2.
struct Ctrl {
    // The wire peer starts out as seat 1, and helpers that pass no seat of their own speak for
    // whichever slot it currently holds.
    WireRig r{session_test_config(3, 0), 1};
    Ctrl() {
        // One socket plays both remote seats: it sends HELLO and READY as seat 1, switches the
        // slot to send READY as seat 2, then switches back. The loop gives up after 20 rounds
        // without failing, so each test must assert that the session is running before it relies
        // on the rig.
        for (int i = 0; i < 20 && !qnet_session_is_running(r.s); ++i) {
            r.peer->hello(3, 3);
            r.peer->ready();
            r.peer->slot = 2;
            r.peer->ready();
            r.peer->slot = 1;
            qnet_session_pump(r.s);
        }
    }
    // This single scratch buffer is shared by the encoders and send(), so a message must be sent
    // before the next one is encoded.
    uint8_t *b() { return r.peer->buf.data(); }
    // Sends an encoded control message tagged with an epoch.
    void send(int n, uint16_t epoch = 0) {
        // Tagging works in place on the encoded bytes and returns the length to put on the wire,
        // so the encoder's own length must not be used after it.
        n = qnet_proto_tag_rb_epoch(b(), n, 1200, epoch);
        r.peer->send(n);
    }
    // Only the sender, the first two words and the epoch vary. Two calls with the same arguments
    // therefore build identical messages, which the de-duplication test depends on.
    void sync(uint8_t from, uint32_t w1, uint32_t w2 = 0, uint16_t epoch = 0) {
        send(qnet_proto_encode_rb_sync(b(), 1200, QNET_TAG_QNET, 1, from, w1, w2, 3, 4, 5, 1, 0), epoch);
    }
    // Sends a single row from seat 1. The tests use w1 as the word that decides eviction and w2 as
    // a label that tells entries apart.
    void rows(uint32_t w1, uint32_t w2) {
        uint8_t staged[QNET_SEAL_ROW_STAGED] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
        send(qnet_proto_encode_rb_seal_rows(b(), 1200, QNET_TAG_QNET, 1, 1, w1, w2, 0, 0, 100, staged, 1));
    }
    void drain() {
        for (int i = 0; i < 10; ++i) qnet_session_pump(r.s);
    }
};

TEST(QnetSessionControl, SyncDeduplicatesAndReportsDropsAtOneAndEvery64) {
    Ctrl c;
    ASSERT_TRUE(qnet_session_is_running(c.r.s));
    // Five identical messages must leave one entry, so the second take below finds the queue
    // empty.
    for (int i = 0; i < 5; ++i) c.sync(1, 77);
    c.drain();
    uint32_t w1 = 0;
    uint8_t kind = 0;
    ASSERT_EQ(qnet_session_take_rb_sync(c.r.s, &w1, nullptr, nullptr, nullptr, nullptr, &kind, nullptr), 1);
    EXPECT_EQ(w1, 77u);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(qnet_session_rb_last_take_from(c.r.s), 1);
    EXPECT_EQ(qnet_session_take_rb_sync(c.r.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    testing::internal::CaptureStderr();
    // All 96 first words differ, so nothing is merged: 32 fill the queue and the other 64 are
    // dropped. Pumping after each 16 keeps few datagrams waiting on the socket.
    for (uint32_t i = 0; i < 96; ++i) {
        c.sync(1, 1000 + i);
        if (i % 16 == 15) c.drain();
    }
    c.drain();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(qnet_session_rb_ctrl_dropped(c.r.s), 64u);
    // The exact match also proves that drops 2 to 63 print nothing.
    EXPECT_EQ(err,
              "qarn_net: RB_SYNC dropped -- episode-control queue full (32 entries, 1 dropped this session); the host "
              "is not draining rb_* messages between pumps\n"
              "qarn_net: RB_SYNC dropped -- episode-control queue full (32 entries, 64 dropped this session); the "
              "host is not draining rb_* messages between pumps\n");
    // A full SYNC queue refuses the newcomer and keeps what it holds, so the survivors are the
    // oldest values, 1000 to 1031, in arrival order.
    for (uint32_t i = 0; i < 32; ++i) {
        ASSERT_EQ(qnet_session_take_rb_sync(c.r.s, &w1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(w1, 1000 + i);
    }
}

TEST(QnetSessionControl, QueueRulesPerMessage) {
    Ctrl c;
    ASSERT_TRUE(qnet_session_is_running(c.r.s));
    // SEAL_ROWS: 32 entries with first word 5; 6 evicts the oldest, 5 is dropped.
    testing::internal::CaptureStderr();
    // The second word differs in each message, so the 32 entries stay separate and fill the queue.
    for (uint32_t i = 0; i < 32; ++i) c.rows(5, i);
    c.drain();
    // Order matters here. The message with 6 pushes out entry (5, 0) and leaves the queue full
    // again, so the following 5 meets only entries with an equal or higher first word and is
    // refused.
    c.rows(6, 0);
    c.rows(5, 99);
    c.drain();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("qarn_net: RB_SEAL_ROWS dropped"), std::string::npos);
    uint32_t w1 = 0, w2 = 0;
    ASSERT_EQ(qnet_session_take_rb_seal_rows(c.r.s, &w1, &w2, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(w2, 1u);  // entry 0 was evicted
    // These 31 takes empty the queue, and w1 and w2 keep the values of the last one. Seeing 6
    // there shows that the newcomer went to the back and that (5, 99) was never queued.
    for (int i = 0; i < 31; ++i)
        qnet_session_take_rb_seal_rows(c.r.s, &w1, &w2, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(w1, 6u);
    EXPECT_EQ(qnet_session_take_rb_seal_rows(c.r.s, &w1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    // BASELINE and POST: equal first two words replace the rest.
    c.send(qnet_proto_encode_rb_baseline(c.b(), 1200, QNET_TAG_QNET, 1, 1, 1, 2, 3, 4, 5, 6));
    c.send(qnet_proto_encode_rb_baseline(c.b(), 1200, QNET_TAG_QNET, 1, 1, 1, 2, 30, 40, 50, 60));
    c.send(qnet_proto_encode_rb_post(c.b(), 1200, QNET_TAG_QNET, 1, 1, 1, 2, 3, 4, 0));
    c.send(qnet_proto_encode_rb_post(c.b(), 1200, QNET_TAG_QNET, 1, 1, 1, 2, 33, 44, 1));
    // RESOLVED 10, 7, 12 from one seat: one entry of 12.
    for (uint32_t v : {10u, 7u, 12u}) c.send(qnet_proto_encode_rb_resolved(c.b(), 1200, QNET_TAG_QNET, 1, 1, v));
    c.drain();
    uint32_t words[6] = {};
    // The single entry carries the second message's words, and the empty take after it shows that
    // the first was overwritten rather than queued beside it.
    ASSERT_EQ(qnet_session_take_rb_baseline(c.r.s, words), 1);
    EXPECT_EQ(words[2], 30u);
    EXPECT_EQ(words[5], 60u);
    EXPECT_EQ(qnet_session_take_rb_baseline(c.r.s, words), 0);
    uint8_t flag = 0;
    ASSERT_EQ(qnet_session_take_rb_post(c.r.s, words, &flag), 1);
    EXPECT_EQ(words[2], 33u);
    EXPECT_EQ(words[3], 44u);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(qnet_session_take_rb_post(c.r.s, words, &flag), 0);
    ASSERT_EQ(qnet_session_take_rb_resolved(c.r.s, &w1), 1);
    EXPECT_EQ(w1, 12u);
    EXPECT_EQ(qnet_session_take_rb_resolved(c.r.s, &w1), 0);

    // 300 FRAME_COMMIT without a take: the newest 256 remain.
    for (uint32_t i = 0; i < 300; ++i) {
        c.send(qnet_proto_encode_rb_frame_commit(c.b(), 1200, QNET_TAG_QNET, 1, 1, i, 0));
        // 300 is not a multiple of 32, so the last 12 messages are handled by the drain after the
        // loop.
        if (i % 32 == 31) c.drain();
    }
    c.drain();
    int n = 0;
    uint32_t first = 0;
    while (qnet_session_take_rb_frame_commit(c.r.s, &w1, &w2)) {
        // Only the first take is remembered. With 300 sent and 256 kept, the oldest 44 (0 to 43)
        // are gone and the first one left is 44.
        if (n++ == 0) first = w1;
    }
    EXPECT_EQ(n, 256);
    EXPECT_EQ(first, 44u);
}

TEST(QnetSessionControl, RollbackPeerFilterAndStaleEpochs) {
    Ctrl c;
    ASSERT_TRUE(qnet_session_is_running(c.r.s));
    // With the filter on seat 1, POST and SYNC from seat 2 are discarded, while FRAME_COMMIT from
    // seat 2 still gets through.
    qnet_session_set_rb_peer_slot(c.r.s, 1);
    c.send(qnet_proto_encode_rb_post(c.b(), 1200, QNET_TAG_QNET, 1, 2, 1, 2, 3, 4, 0));
    c.send(qnet_proto_encode_rb_frame_commit(c.b(), 1200, QNET_TAG_QNET, 1, 2, 8, 9));
    c.sync(2, 5);
    c.drain();
    uint32_t words[4], a = 0, b = 0;
    EXPECT_EQ(qnet_session_take_rb_post(c.r.s, words, nullptr), 0);
    EXPECT_EQ(qnet_session_take_rb_sync(c.r.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qnet_session_take_rb_frame_commit(c.r.s, &a, &b), 1);
    EXPECT_EQ(a, 8u);
    EXPECT_EQ(qnet_session_rb_last_take_from(c.r.s), 2);
    // The session's own wire slot is never taken.
    c.send(qnet_proto_encode_rb_frame_commit(c.b(), 1200, QNET_TAG_QNET, 1, 0, 1, 1));
    c.drain();
    EXPECT_EQ(qnet_session_take_rb_frame_commit(c.r.s, &a, &b), 0);
    // After a hard resync (epoch 1) epoch-0 messages are stale.
    qnet_session_set_rb_peer_slot(c.r.s, -1);
    qnet_session_hard_resync(c.r.s);
    // Both messages come from the same seat and differ in epoch and first word, so receiving 41
    // alone shows that the epoch decided.
    c.sync(1, 40, 0, 0);
    c.sync(1, 41, 0, 1);
    c.drain();
    uint32_t w1 = 0;
    ASSERT_EQ(qnet_session_take_rb_sync(c.r.s, &w1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(w1, 41u);
    EXPECT_EQ(qnet_session_take_rb_sync(c.r.s, &w1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(QnetSessionControl, SealRowsRoundTripAndSendsTagTheEpoch) {
    LocalPair p;
    ASSERT_TRUE(p.link());
    qnet_input_row rows[30];
    for (int i = 0; i < 30; ++i) {
        rows[i] = qnet_input_row{};
        rows[i].tick = 9999;  // not sent
        // Values change with the index and the stick values have opposite signs, so rows in the
        // wrong order, swapped axes or a lost sign would show up in the byte comparison.
        rows[i].buttons = uint16_t(0x1234 + i);
        rows[i].stick_x = int8_t(-5 - i);
        rows[i].stick_y = int8_t(7 + i);
        rows[i].aux0 = uint8_t(i);
        rows[i].predicted = 1;
        rows[i].present = uint8_t(i & 1);
        rows[i].aux1 = 0xAA;
        rows[i].aux2 = 0x55;
    }
    // Sending 30 rows still returns 0. The surplus is cut off without an error, and the caller
    // learns of it only from the receiver's count.
    ASSERT_EQ(qnet_session_send_rb_seal_rows(p.h, 1, 2, 3, 4, 500, rows, 30), 0);
    p.pump(2);
    qnet_input_row got[QNET_SEAL_ROWS_MAX];
    uint32_t w1 = 0, first = 0;
    uint16_t count = 0;
    uint8_t arg = 0;
    ASSERT_EQ(qnet_session_take_rb_seal_rows(p.g, &w1, nullptr, nullptr, &arg, &first, got, &count), 1);
    EXPECT_EQ(count, 24);  // rows beyond 24 are not sent
    EXPECT_EQ(first, 500u);
    EXPECT_EQ(arg, 4);
    for (int i = 0; i < count; ++i) {
        qnet_input_row want = rows[i];
        // The receiver rebuilds each tick from the first tick and the row's position, so row 3
        // comes back as 503 and not 9999.
        want.tick = 500 + uint32_t(i);
        EXPECT_EQ(std::memcmp(&got[i], &want, sizeof want), 0) << i;
    }
    EXPECT_EQ(qnet_session_rb_last_take_from(p.g), 0);
    // Both peers resynchronised to epoch 1 still talk.
    qnet_session_hard_resync(p.h);
    // Each side counts its own epoch, so both must resync. If only one did, the other would see
    // its messages as carrying a different epoch.
    qnet_session_hard_resync(p.g);
    ASSERT_EQ(qnet_session_send_rb_resolved(p.h, 5), 0);
    p.pump(2);
    ASSERT_EQ(qnet_session_take_rb_resolved(p.g, &w1), 1);
    EXPECT_EQ(w1, 5u);
    // Sends need the running state.
    SessionUser u;
    qnet_session_config cfg = session_test_config(2, 0);
    qnet_session_callbacks cb = session_test_callbacks(&u);
    // This session is created but never started, so its sends must return -1.
    qnet_session *idle = qnet_session_create(&cfg, &cb);
    EXPECT_EQ(qnet_session_send_rb_sync(idle, 1, 2, 3, 4, 0, 1, 0), -1);
    EXPECT_EQ(qnet_session_send_modset(idle, "x"), -1);
    qnet_session_destroy(idle);
}

TEST(QnetSessionControl, ModSetPair) {
    LocalPair p;
    ASSERT_TRUE(p.link());
    ASSERT_EQ(qnet_session_send_modset(p.h, "0123456789abcdefghij"), 0);
    p.pump(2);
    char small[10], big[64];
    // The 20-character text does not fit in 10 bytes. The take returns 0 and still uses up the
    // message, so a retry with a larger buffer finds nothing.
    EXPECT_EQ(qnet_session_take_modset(p.g, small, sizeof small), 0);
    EXPECT_EQ(qnet_session_take_modset(p.g, big, sizeof big), 0);  // consumed
    ASSERT_EQ(qnet_session_send_modset(p.h, "mods=a,b"), 0);
    p.pump(2);
    ASSERT_EQ(qnet_session_take_modset(p.g, big, sizeof big), 1);
    EXPECT_STREQ(big, "mods=a,b");
    ASSERT_EQ(qnet_session_send_modset_ack(p.g, 3, "ok, same set"), 0);
    p.pump(2);
    uint8_t status = 0;
    char ack[5];
    // Unlike the mod-set text, an acknowledgement that is too long is shortened and still
    // delivered: five bytes hold "ok, " and the terminator.
    ASSERT_EQ(qnet_session_take_modset_ack(p.h, &status, ack, sizeof ack), 1);
    EXPECT_EQ(status, 3);
    EXPECT_STREQ(ack, "ok, ");
    EXPECT_EQ(qnet_session_rb_last_take_from(p.h), 1);
    EXPECT_EQ(qnet_session_take_modset_ack(p.h, &status, ack, sizeof ack), 0);
}

TEST(QnetSessionControl, LocalTipPlacement) {
    WireRig r(session_test_config(2, 0));
    ASSERT_TRUE(r.link_as_guest_peer());
    // The session is at tick 0, so a request for tick 1 is refused before the sampling callback
    // runs.
    EXPECT_EQ(qnet_session_prepare_local_tip(r.s, 1), 0);
    EXPECT_TRUE(r.user.sampled.empty());
    ASSERT_EQ(qnet_session_prepare_local_tip(r.s, 0), 1);
    // The callback is given the simulation tick, 0, while the sample is stored at tick 3, which is
    // 0 plus the input delay of 3.
    EXPECT_EQ(r.user.sampled, std::vector<uint32_t>{0});
    qnet_input_frame f, want{};
    session_test_sample_bytes(0, 0, &want);
    ASSERT_TRUE(qnet_session_peek_input(r.s, 0, 3, &f));
    EXPECT_EQ(f.length, want.length);
    EXPECT_EQ(std::memcmp(f.bytes, want.bytes, 32), 0);
    ASSERT_TRUE(qnet_session_peek_input(r.s, 0, 2, &f));
    EXPECT_EQ(f.length, 0);  // the start's neutral frame stays
    // After clearing everything the one sample fills the whole gap.
    qnet_ring_clear(&r.s->local_ring);
    // With the ring empty and the simulation at 10, the tip is 10 + 3 = 13. Ticks 10 to 13 all
    // have to be filled, and the sample count rises only from 1 to 2.
    qnet_session_set_sim_tick(r.s, 10);
    ASSERT_EQ(qnet_session_prepare_local_tip(r.s, 10), 1);
    EXPECT_EQ(r.user.sampled.size(), 2u);
    for (uint32_t t = 10; t <= 13; ++t) {
        ASSERT_TRUE(qnet_session_peek_input(r.s, 0, t, &f)) << t;
        EXPECT_EQ(f.tick, t);
    }
    uint32_t tip = 0;
    r.peer->input({11, 12}, 0);
    qnet_session_pump(r.s);
    ASSERT_EQ(qnet_session_remote_tip(r.s, 1, &tip), 1);
    EXPECT_EQ(tip, 12u);
    // The local seat has no remote tip, so the query returns 0.
    EXPECT_EQ(qnet_session_remote_tip(r.s, 0, &tip), 0);
}

}  // namespace
