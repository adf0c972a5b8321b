// Blob channel, probes and serial words between real sessions on loopback
// and against the wire peer (as scripted sender, slow or mismatching receiver).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "tests/net/core/session_test_util.h"

namespace {

// Makes repeatable noise with a 32-bit xorshift: the same size and seed give the same bytes, and
// different seeds keep one transfer from passing for another.
std::vector<uint8_t> blob(uint32_t size, uint32_t seed = 1) {
    std::vector<uint8_t> b(size);
    // The added 1 matters for seed 0: a xorshift state of 0 would stay 0 and fill the blob with
    // zeros.
    uint32_t x = seed * 2654435761u + 1;
    for (auto &v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low byte of each state is used, so every byte costs one full step.
        v = uint8_t(x);
    }
    return b;
}

// Pumps both until the receiver offers a blob or the time passes.
bool deliver(LocalPair &p, qnet_session *rx, int ms, int *seat, const uint8_t **data, uint32_t *size,
             uint8_t *op = nullptr) {
    uint64_t end = qnet_os_monotonic_ms() + uint64_t(ms);
    while (qnet_os_monotonic_ms() < end) {
        p.pump(1);
        // The offer is left open on success. The caller must read the data first and then call
        // finish itself.
        if (qnet_session_state_take_ready_from(rx, seat, op, nullptr, data, size)) return true;
        // Waiting briefly for traffic keeps the loop from spinning until the deadline.
        qnet_session_wait_recv(rx, 1);
    }
    return false;
}

TEST(QnetSessionBlobs, SizesArriveWholeAndTheLimitHolds) {
    LocalPair p;
    ASSERT_TRUE(p.link());
    // A chunk carries at most 1120 bytes, so the sizes cover a single byte, one full chunk, one
    // chunk plus a byte, one byte over 1 MiB, and the limit itself.
    for (uint32_t size : {1u, 1120u, 1121u, 1048577u, QNET_STATE_MAX_BYTES}) {
        // Seeding with the size gives each round other contents, so bytes left from the round
        // before cannot pass the comparison.
        auto b = blob(size, size);
        ASSERT_EQ(qnet_session_state_begin(p.h, 2, 7, b.data(), size), 0) << size;
        int seat = -1;
        const uint8_t *data = nullptr;
        uint32_t got = 0;
        uint8_t op = 0;
        ASSERT_TRUE(deliver(p, p.g, 20000, &seat, &data, &got, &op)) << size;
        EXPECT_EQ(seat, 0);
        EXPECT_EQ(op, 2);
        ASSERT_EQ(got, size);
        EXPECT_EQ(std::memcmp(data, b.data(), size), 0);
        EXPECT_EQ(qnet_checksum(data, size), qnet_checksum(b.data(), size));
        // Releases the guest's side only; the host keeps its own transfer until its finish below.
        qnet_session_state_finish(p.g, 0);
        // The sender offers its own copy once every receiver has it.
        for (int i = 0; i < 200 && !p.h->out.complete; ++i) p.pump(1);
        // The seat reported here is the sender's own, 0, just as the guest saw it.
        ASSERT_TRUE(qnet_session_state_take_ready_from(p.h, &seat, nullptr, nullptr, &data, &got));
        EXPECT_EQ(seat, 0);
        qnet_session_state_finish(p.h, 0);
        // Both holds must be back at 0 before the next size begins, or the rounds would affect
        // each other.
        EXPECT_EQ(p.h->hold, 0);
        EXPECT_EQ(p.g->hold, 0);
    }
    // One byte past the limit is refused at the call, before anything is announced.
    auto big = blob(QNET_STATE_MAX_BYTES + 1);
    EXPECT_EQ(qnet_session_state_begin(p.h, 2, 0, big.data(), QNET_STATE_MAX_BYTES + 1), -1);
    // The receiving side refuses the announcement too.
    WireRig r(session_test_config(2, 1), 0);
    qnet_session_pump(r.s);
    r.peer->start();
    qnet_session_pump(r.s);
    // Empties the peer's socket of handshake traffic, so the later check sees only what the
    // announcement caused.
    r.peer->recv();
    // The peer encodes the message directly and so gets past the size check in state_begin; the
    // receiver has to make its own.
    int n = qnet_proto_encode_state_begin(r.peer->buf.data(), 1200, QNET_TAG_QNET, 1, 0, 2, 0, 1,
                                          QNET_STATE_MAX_BYTES + 1, 5);
    r.peer->send(n);
    qnet_session_pump(r.s);
    // The refusal is silent: no acknowledgement goes back and no inbound seat is marked.
    EXPECT_TRUE(of_type(r.peer->recv(), QNET_MSG_STATE_ACK).empty());
    EXPECT_EQ(qnet_session_state_inbound_mask(r.s), 0u);
}

TEST(QnetSessionBlobs, OpAndRoleRefusals) {
    LocalPair p;
    ASSERT_TRUE(p.link());
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(qnet_session_state_begin(p.h, 5, 0, b, 4), -1);   // host: not op 5
    EXPECT_EQ(qnet_session_state_begin(p.g, 2, 0, b, 4), -1);   // guest: only op 5
    EXPECT_EQ(qnet_session_state_begin(p.h, 7, 0, b, 4), -1);   // no such host op
    EXPECT_EQ(qnet_session_state_begin(p.h, 2, 0, nullptr, 4), -1);
    EXPECT_EQ(qnet_session_state_begin(p.h, 2, 0, b, 0), -1);
    // The one accepted call, after the refusals. It gives the next checks an active transfer to
    // collide with.
    ASSERT_EQ(qnet_session_state_begin(p.g, 5, 0, b, 4), 0);
    EXPECT_EQ(qnet_session_state_begin(p.g, 5, 0, b, 4), -1);   // one outgoing at a time
    p.pump(3);
    // The inbound mask has one bit per sending seat, so seat 1 shows as 0b10.
    EXPECT_EQ(qnet_session_state_inbound_mask(p.h), 0b10u);
    EXPECT_EQ(qnet_session_state_begin(p.h, 2, 0, b, 4), -1);   // an incoming transfer is active
    SessionUser u;
    qnet_session_config oc = session_test_config(2, 2);
    qnet_session_callbacks cb = session_test_callbacks(&u);
    qnet_session *obs = qnet_session_create(&oc, &cb);
    // Setting the state by hand removes "not running" as a cause, so the refusal has to come from
    // the observer role.
    obs->state = 3;  // even running, an observer never sends blobs
    EXPECT_EQ(qnet_session_state_begin(obs, 2, 0, b, 4), -1);
    qnet_session_destroy(obs);
    SessionUser u2;
    qnet_session_config hc = session_test_config(2, 0);
    qnet_session_callbacks cb2 = session_test_callbacks(&u2);
    qnet_session *idle = qnet_session_create(&hc, &cb2);
    // The arguments are valid for a host; only the missing start makes this fail.
    EXPECT_EQ(qnet_session_state_begin(idle, 2, 0, b, 4), -1);  // not running
    qnet_session_destroy(idle);
}

TEST(QnetSessionBlobs, GuestCapabilityIdsLiveInTheirOwnSpace) {
    WireRig r(session_test_config(3, 2), 0);
    qnet_session_pump(r.s);
    r.peer->start();
    qnet_session_pump(r.s);
    ASSERT_TRUE(qnet_session_is_running(r.s));
    r.peer->recv();
    uint8_t b[3] = {9, 8, 7};
    ASSERT_EQ(qnet_session_state_begin(r.s, 5, 1, b, 3), 0);
    auto begins = of_type(r.peer->recv(), QNET_MSG_STATE_BEGIN);
    ASSERT_FALSE(begins.empty());
    // The id works out to 0x41000001. The high bit keeps it apart from host transfers, whose ids
    // are small numbers such as the xfer_id=1 in the loss test.
    EXPECT_EQ(begins[0].transfer_id, 0x40000000u | (1u << 24) | 1u);
    EXPECT_EQ(begins[0].op, 5);
    EXPECT_EQ(begins[0].size, 3u);
    // A guest's blob goes to the host alone, which is bit 0.
    EXPECT_EQ(r.s->out.receivers, 0b1);
}

TEST(QnetSessionBlobs, CompletesUnderLossWithProgressLines) {
    // Set before the pair is built and removed again below, so that later tests run without loss.
    setenv("QNET_SIM_LOSS_PCT", "20", 1);
    LocalPair p;
    ASSERT_TRUE(p.link());
    auto b = blob(1048577, 3);
    testing::internal::CaptureStderr();
    ASSERT_EQ(qnet_session_state_begin(p.h, 2, 0, b.data(), uint32_t(b.size())), 0);
    int seat = -1;
    const uint8_t *data = nullptr;
    uint32_t got = 0;
    // The result is only stored here and asserted after the capture has ended and the variable is
    // gone; a fatal check at this point would return early and leave both behind.
    bool ok = deliver(p, p.g, 60000, &seat, &data, &got);
    // The receiver can be done while its last acknowledgement is lost, so both sides keep running
    // until the sender knows.
    for (int i = 0; i < 2000 && !p.h->out.complete; ++i) {
        p.pump(1);
        qnet_session_wait_recv(p.h, 1);
    }
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("QNET_SIM_LOSS_PCT");
    ASSERT_TRUE(ok);
    ASSERT_EQ(got, b.size());
    EXPECT_EQ(std::memcmp(data, b.data(), got), 0);
    EXPECT_TRUE(p.h->out.complete);
    // Only the acknowledged count and the rate may vary; id, size, window, chunk count and timeout
    // are fixed text. One matching line anywhere in the output is enough.
    std::regex line(R"(qnet_state: xfer_id=1 op=2 \d+/1048577 acked \(\d+ KiB/s\) cwnd=262144 chunks=128 to=40ms\n)");
    EXPECT_TRUE(std::regex_search(err, line)) << err.substr(0, 400);
}

// The wire peer (seat 0, host) sends to the session (seat 1).
struct WireSender {
    WireRig r{session_test_config(2, 1), 0};
    WireSender() {
        // The session is pumped before the peer starts and again afterwards so that it handles the
        // peer's start; the recv then discards the handshake replies.
        qnet_session_pump(r.s);
        r.peer->start();
        qnet_session_pump(r.s);
        r.peer->recv();
    }
    // The checksum is the caller's choice and is not computed from data, which lets a test
    // announce a wrong one.
    void begin(uint32_t id, uint32_t size, uint32_t checksum) {
        r.peer->send(qnet_proto_encode_state_begin(r.peer->buf.data(), 1200, QNET_TAG_QNET, 1, 0, 2, 0, id, size,
                                                   checksum));
    }
    void chunk(uint32_t id, const std::vector<uint8_t> &b, uint32_t off) {
        // The last chunk carries the rest: for 5000 bytes at offset 4480 that is 520. The offset
        // must not exceed the blob size, because the subtraction is unsigned and would wrap.
        int len = int(std::min<size_t>(1120, b.size() - off));
        r.peer->send(qnet_proto_encode_state_chunk(r.peer->buf.data(), 1200, QNET_TAG_QNET, 1, 0, id, off,
                                                   b.data() + off, len));
    }
    // Returns the acknowledged sizes in arrival order. Each call drains the socket, and messages
    // of other types are dropped with it.
    std::vector<uint32_t> acks() {
        std::vector<uint32_t> out;
        for (const auto &m : of_type(r.peer->recv(), QNET_MSG_STATE_ACK)) out.push_back(m.acked);
        return out;
    }
};

TEST(QnetSessionBlobs, ReversedChunksAreKeptAndDuplicatesAnsweredAfterFinish) {
    WireSender w;
    auto b = blob(5000, 9);  // five chunks
    w.begin(5, 5000, qnet_checksum(b.data(), b.size()));
    qnet_session_pump(w.r.s);
    // A BEGIN is answered at once with 0, before any chunk has arrived.
    EXPECT_EQ(w.acks(), std::vector<uint32_t>{0});
    // The offset is signed because the loop ends by stepping from 0 to -1120.
    for (int off = 4480; off >= 0; off -= 1120) {
        w.chunk(5, b, uint32_t(off));
        qnet_session_pump(w.r.s);
        // The count covers only the unbroken run from the start. The chunks at 4480 down to 1120
        // are stored but leave it at 0, and the chunk at offset 0 joins them all, so it jumps to
        // 5000.
        EXPECT_EQ(w.r.s->in[0].received, off > 0 ? 0u : 5000u);
    }
    EXPECT_EQ(w.r.s->in[0].received, 5000u);
    auto acks = w.acks();
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back(), 5000u);
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(qnet_session_state_take_ready(w.r.s, nullptr, nullptr, &data, &size));
    EXPECT_EQ(std::memcmp(data, b.data(), 5000), 0);
    qnet_session_state_finish(w.r.s, 0);
    EXPECT_EQ(qnet_session_state_inbound_mask(w.r.s), 0u);
    // A sender that missed the final acknowledgement repeats its BEGIN. It gets the full size
    // again, and no new transfer is opened.
    w.begin(5, 5000, qnet_checksum(b.data(), b.size()));  // repeated after the finish
    qnet_session_pump(w.r.s);
    EXPECT_EQ(w.acks(), std::vector<uint32_t>{5000});
    EXPECT_EQ(qnet_session_state_inbound_mask(w.r.s), 0u);
    // An id below the finished one gets no answer at all, unlike the repeated one.
    w.begin(4, 5000, qnet_checksum(b.data(), b.size()));  // an older id
    qnet_session_pump(w.r.s);
    EXPECT_TRUE(w.acks().empty());
    EXPECT_EQ(qnet_session_state_inbound_mask(w.r.s), 0u);
    w.chunk(5, b, 0);  // a late chunk of the finished transfer: final acknowledgement
    qnet_session_pump(w.r.s);
    EXPECT_EQ(w.acks(), std::vector<uint32_t>{5000});
}

TEST(QnetSessionBlobs, ReceiverWithAWrongChecksumNeverCompletes) {
    WireSender w;
    auto b = blob(3000, 4);
    testing::internal::CaptureStderr();
    // Flipping the lowest bit is enough: the data arrives whole, but the announced value can never
    // match.
    w.begin(9, 3000, qnet_checksum(b.data(), b.size()) ^ 1);
    // Each round sends offsets 0, 1120 and 2240, the last with 760 bytes. The second round proves
    // that the receiver starts again from nothing and checks once more.
    for (int round = 0; round < 2; ++round)
        for (uint32_t off = 0; off < 3000; off += 1120) {
            w.chunk(9, b, off);
            qnet_session_pump(w.r.s);
        }
    std::string err = testing::internal::GetCapturedStderr();
    auto acks = w.acks();
    for (uint32_t a : acks) EXPECT_NE(a, 3000u);  // the size is never acknowledged
    EXPECT_EQ(std::count(acks.begin(), acks.end(), 0u), 3);  // the BEGIN's and one per full pass
    // One line on stderr for each completed pass.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
    // rfind with position 0 tests only for a prefix.
    EXPECT_EQ(err.rfind("qnet_state: xfer_id=9 op=2 checksum mismatch", 0), 0u) << err;
    EXPECT_FALSE(qnet_session_state_take_ready(w.r.s, nullptr, nullptr, nullptr, nullptr));
    // The failed transfer stays open, waiting for the data to be sent again.
    EXPECT_EQ(qnet_session_state_busy(w.r.s), 1);
}

TEST(QnetSessionBlobs, SenderStartsOverWhenTheReceiverReportsAMismatch) {
    WireRig r(session_test_config(2, 0));
    ASSERT_TRUE(r.link_as_guest_peer());
    auto b = blob(2500, 6);
    testing::internal::CaptureStderr();
    ASSERT_EQ(qnet_session_state_begin(r.s, 2, 0, b.data(), 2500), 0);
    // Reading the offsets drains the socket, so each call shows only the chunks sent since the
    // previous one.
    auto chunk_offsets = [&] {
        std::vector<uint32_t> offs;
        for (const auto &m : of_type(r.peer->recv(), QNET_MSG_STATE_CHUNK)) offs.push_back(m.offset);
        return offs;
    };
    // All 2500 bytes leave without waiting for an acknowledgement, the last chunk with 260.
    EXPECT_EQ(chunk_offsets(), (std::vector<uint32_t>{0, 1120, 2240}));
    auto ack = [&](uint32_t v) {
        r.peer->send(qnet_proto_encode_state_ack(r.peer->buf.data(), 1200, QNET_TAG_QNET, 1, 1, r.s->out.id, v));
        qnet_session_pump(r.s);
    };
    // Progress to 1120 first makes the following 0 a real step back for seat 1.
    ack(1120);
    ack(0);  // everything went out and the receiver's checksum did not match
    EXPECT_EQ(r.s->out.acked[1], 0u);
    EXPECT_FALSE(r.s->out.complete);
    // The whole blob goes out again from offset 0, not only the part after the last
    // acknowledgement.
    EXPECT_EQ(chunk_offsets(), (std::vector<uint32_t>{0, 1120, 2240}));
    ack(2500);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.s->out.complete);
    int seat = -1;
    EXPECT_TRUE(qnet_session_state_take_ready_from(r.s, &seat, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(seat, 0);
    ack(0);  // after the whole blob was acknowledged a stale 0 changes nothing
    EXPECT_TRUE(r.s->out.complete);
}

TEST(QnetSessionBlobs, TransferHoldsInputsAndShowsInTheStatistics) {
    WireRig r(session_test_config(2, 0));
    ASSERT_TRUE(r.link_as_guest_peer());
    auto b = blob(20000, 2);
    ASSERT_EQ(qnet_session_state_begin(r.s, 2, 3, b.data(), 20000), 0);
    testing::internal::CaptureStderr();
    r.peer->recv();
    // Four chunks of 1120 bytes are acknowledged, so the transfer stays unfinished for the whole
    // loop while its progress is not 0.
    r.peer->send(qnet_proto_encode_state_ack(r.peer->buf.data(), 1200, QNET_TAG_QNET, 1, 1, r.s->out.id, 4480));
    int inputs = 0, hellos = 0;
    uint64_t end = qnet_os_monotonic_ms() + 600;
    uint32_t t = 0;
    while (qnet_os_monotonic_ms() < end) {
        // The simulation keeps supplying ticks, so inputs would be there to send; the count of 0
        // below is therefore due to the hold.
        qnet_session_prepare_local_tip(r.s, t);
        qnet_session_set_sim_tick(r.s, ++t);
        qnet_session_pump(r.s);
        auto msgs = r.peer->recv();
        inputs += int(of_type(msgs, QNET_MSG_INPUT).size());
        hellos += int(of_type(msgs, QNET_MSG_HELLO).size());
        qnet_session_wait_recv(r.s, 5);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(inputs, 0);
    // HELLO messages continue at a slow pace during the transfer, so the hold stops inputs without
    // silencing the link.
    EXPECT_GE(hellos, 2);
    EXPECT_LE(hellos, 4);
    qnet_session_stats st;
    qnet_session_get_stats(r.s, &st);
    EXPECT_EQ(st.xfer_busy, 1);
    EXPECT_EQ(st.xfer_op, 2);
    EXPECT_EQ(st.xfer_outgoing, 1);
    EXPECT_EQ(st.xfer_size, 20000u);
    EXPECT_EQ(st.xfer_progress, 4480u);
    EXPECT_EQ(st.xfer_receivers, 0b10u);
    EXPECT_EQ(st.xfer_done_mask, 0u);
    EXPECT_EQ(st.xfer_inbound_mask, 0u);
    EXPECT_EQ(qnet_session_state_pending_receivers(r.s), 0b10u);
    uint32_t acked = 0, size = 0;
    // The call returns 1 for a seat that is receiving; seat 0 is the sender and gives 0.
    EXPECT_EQ(qnet_session_state_progress(r.s, 1, &acked, &size), 1);
    EXPECT_EQ(acked, 4480u);
    EXPECT_EQ(qnet_session_state_progress(r.s, 0, &acked, &size), 0);
    r.peer->send(qnet_proto_encode_state_ack(r.peer->buf.data(), 1200, QNET_TAG_QNET, 1, 1, r.s->out.id, 20000));
    qnet_session_pump(r.s);
    qnet_session_get_stats(r.s, &st);
    EXPECT_EQ(st.xfer_done_mask, 0b10u);
    // Once every receiver is done the session no longer reports busy, even before finish is
    // called.
    EXPECT_EQ(qnet_session_state_busy(r.s), 0);
    qnet_session_state_finish(r.s, 0);
    EXPECT_EQ(r.s->hold, 0);
    qnet_session_get_stats(r.s, &st);
    EXPECT_EQ(st.xfer_busy, 0);
    // Clears older traffic so that the INPUT messages read below come from the priming call.
    r.peer->recv();
    const uint8_t idle[2] = {0, 0};
    qnet_session_prime_delay_inputs(r.s, idle, 2);
    auto inputs_after = of_type(r.peer->recv(), QNET_MSG_INPUT);
    ASSERT_FALSE(inputs_after.empty());
    // The newest frame lies two ticks past the current simulation tick, so inputs resume where the
    // simulation now stands and not where it was when the transfer began.
    EXPECT_EQ(inputs_after.back().frames[inputs_after.back().frame_count - 1].tick, t + 2);
}

// Two receivers through the hub: seat 1 a real session, seat 2 the wire peer.
TEST(QnetSessionBlobs, TwoReceiversCompleteTogetherOrWhenTheSlowOneIsDropped) {
    SessionUser u0, u1;
    u0.seat = 0;
    u1.seat = 1;
    qnet_session_config c0 = session_test_config(3, 0), c1 = session_test_config(3, 1);
    qnet_session_callbacks cb0 = session_test_callbacks(&u0), cb1 = session_test_callbacks(&u1);
    qnet_session *h = qnet_session_create(&c0, &cb0), *g = qnet_session_create(&c1, &cb1);
    ASSERT_EQ(qnet_session_start_lan_hub(h, "127.0.0.1:0"), 0);
    ASSERT_EQ(qnet_session_start_lan(g, "127.0.0.1:0", session_endpoint(h).c_str()), 0);
    WirePeer wp(h, 2);
    auto pump = [&](int n) {
        for (int i = 0; i < n; ++i) {
            qnet_session_pump(g);
            qnet_session_pump(h);
            qnet_session_wait_recv(h, 1);
        }
    };
    // The peer repeats HELLO and READY in each turn, because the hub reaches the running state
    // only as the seats come in over several pumps.
    for (int i = 0; i < 100 && !(qnet_session_is_running(h) && qnet_session_is_running(g)); ++i) {
        wp.hello(3, 3);
        wp.ready();
        pump(1);
    }
    ASSERT_TRUE(qnet_session_is_running(h) && qnet_session_is_running(g));
    testing::internal::CaptureStderr();
    // The first round ends with the slow seat's late acknowledgement, the second with that seat
    // being dropped.
    for (int dropping = 0; dropping < 2; ++dropping) {
        auto b = blob(30000, 11 + dropping);
        ASSERT_EQ(qnet_session_state_begin(h, 2, 0, b.data(), 30000), 0);
        // Bits 1 and 2 are the two guests; the host is not a receiver of its own blob.
        EXPECT_EQ(h->out.receivers, 0b110);
        const uint8_t *data = nullptr;
        uint32_t size = 0;
        for (int i = 0; i < 500 && !qnet_session_state_take_ready(g, nullptr, nullptr, &data, &size); ++i) pump(1);
        // The loop above may run out without a blob; size is then still 0 and this check stops the
        // test.
        ASSERT_EQ(size, 30000u);
        qnet_session_state_finish(g, 0);
        // Gives the fast guest's final acknowledgement time to reach the host, so only seat 2 is
        // left pending.
        pump(20);
        EXPECT_FALSE(h->out.complete);
        EXPECT_EQ(qnet_session_state_pending_receivers(h), 0b100u);
        if (dropping) {
            // Dropping the last pending seat completes the transfer, just as its acknowledgement
            // does.
            EXPECT_EQ(qnet_session_state_drop_peer(h, 2), 1);
        } else {
            wp.send(qnet_proto_encode_state_ack(wp.buf.data(), 1200, QNET_TAG_QNET, 1, 2, h->out.id, 30000));
            pump(2);
        }
        EXPECT_TRUE(h->out.complete);
        EXPECT_TRUE(qnet_session_state_take_ready_from(h, nullptr, nullptr, nullptr, nullptr, nullptr));
        // The host allows one outgoing transfer at a time, so this must happen before the second
        // round begins.
        qnet_session_state_finish(h, 0);
    }
    std::string err = testing::internal::GetCapturedStderr();
    // This progress line was written while neither guest was done; mask 0x06 is again seats 1 and
    // 2.
    EXPECT_NE(err.find(" rcv_done=0/2 mask=0x06\n"), std::string::npos);
    qnet_session_destroy(h);
    qnet_session_destroy(g);
}

TEST(QnetSessionBlobs, ProbesAgreeOneShotAndReportANo) {
    LocalPair p;
    ASSERT_TRUE(p.link());
    struct Case {
        uint8_t op;
        int answer;
        // Whether the responder's probe is still active right after its reply. Ops 1 and 4 end
        // with a yes, op 2 stays open even then, and op 3 is tried with a no.
        bool waits_done;
    } cases[] = {{2, 1, true}, {1, 1, false}, {4, 1, false}, {3, 0, true}};  // a "no" waits for the blob
    for (const Case &c : cases) {
        ASSERT_EQ(qnet_session_state_probe(p.h, c.op, 1, 500, 0xABCD), 0) << int(c.op);
        // The asking side holds from the moment it sends the probe until its finish.
        EXPECT_EQ(p.h->hold, 1);
        uint8_t op = 0;
        uint32_t size = 0, cs = 0;
        for (int i = 0; i < 20 && !qnet_session_state_probe_pending(p.g, &op, nullptr, &size, &cs); ++i) p.pump(1);
        ASSERT_EQ(op, c.op);
        EXPECT_EQ(size, 500u);
        EXPECT_EQ(cs, 0xABCDu);
        EXPECT_EQ(qnet_session_state_busy(p.g), 1);
        ASSERT_EQ(qnet_session_state_probe_reply(p.g, c.answer), 0);
        // The first reply uses up the question, so a second one is refused even while the probe
        // itself stays active.
        EXPECT_EQ(qnet_session_state_probe_reply(p.g, c.answer), -1);  // nothing pending now
        EXPECT_EQ(p.g->probe.active != 0, c.waits_done) << int(c.op);
        // -1 is neither answer, so a result that was never written shows up as a failure.
        int all = -1;
        for (int i = 0; i < 20 && !qnet_session_state_probe_take_reply(p.h, &all); ++i) p.pump(1);
        EXPECT_EQ(all, c.answer);
        int match = -1;
        EXPECT_EQ(qnet_session_state_probe_take_reply_from(p.h, 1, &match), 1);
        EXPECT_EQ(match, c.answer);
        uint32_t e = 0, rep = 0, mat = 0;
        EXPECT_EQ(qnet_session_state_probe_replies(p.h, &e, &rep, &mat), 1);
        // The three masks are the seats asked, the seats that replied and the seats that said yes;
        // a no sets the second but not the third.
        EXPECT_EQ(e, 0b10u);
        EXPECT_EQ(rep, 0b10u);
        EXPECT_EQ(mat, c.answer ? 0b10u : 0u);
        qnet_session_state_probe_finish(p.h);
        EXPECT_EQ(p.h->hold, 0);
        // Carries the end of the probe to the guest, which the checks at the bottom of the loop
        // depend on.
        p.pump(3);
        if (!c.answer) {
            // The host sends the blob; its STATE_BEGIN ends the responder's probe.
            auto b = blob(500, 5);
            // Uses the op and size of the probe that was refused, now with the data itself.
            ASSERT_EQ(qnet_session_state_begin(p.h, c.op, 1, b.data(), 500), 0);
            const uint8_t *data = nullptr;
            uint32_t size = 0;
            int seat = -1;
            ASSERT_TRUE(deliver(p, p.g, 2000, &seat, &data, &size));
            EXPECT_EQ(p.g->probe.active, 0);
            qnet_session_state_finish(p.g, 0);
            for (int i = 0; i < 50 && !p.h->out.complete; ++i) p.pump(1);
            qnet_session_state_finish(p.h, 0);
        }
        EXPECT_EQ(p.g->probe.active, 0) << int(c.op);  // DONE ended a waiting responder
        EXPECT_EQ(p.g->hold, 0);
    }
    EXPECT_EQ(qnet_session_state_probe(p.g, 2, 0, 1, 1), -1);  // host only
    EXPECT_EQ(qnet_session_state_probe(p.h, 5, 0, 1, 1), -1);
}

TEST(QnetSessionBlobs, SerialQueueKeepsTheNewest32) {
    WireSender w;
    for (uint32_t i = 0; i < 40; ++i)
        w.r.peer->send(qnet_proto_encode_sio_multi_xfer(w.r.peer->buf.data(), 1200, QNET_TAG_QNET, 1, 0,
                                                        uint8_t(i), 1000 + i, uint16_t(i), uint16_t(2 * i)));
    // All 40 messages are handled in one pump with no polling in between, which is what overfills
    // the queue.
    qnet_session_pump(w.r.s);
    uint8_t a = 0;
    uint32_t b = 0;
    uint16_t c = 0, d = 0;
    // 40 - 32 = 8, so entries 0 to 7 were pushed out and polling starts with the ninth, in sending
    // order. Each field is derived from i, so values mixed between entries would be noticed.
    for (uint32_t i = 8; i < 40; ++i) {
        ASSERT_EQ(qnet_session_poll_sio_multi_xfer(w.r.s, &a, &b, &c, &d), 1);
        EXPECT_EQ(b, 1000 + i);
        EXPECT_EQ(a, i);
        EXPECT_EQ(c, i);
        EXPECT_EQ(d, 2 * i);
    }
    EXPECT_EQ(qnet_session_poll_sio_multi_xfer(w.r.s, &a, &b, &c, &d), 0);
    EXPECT_EQ(qnet_session_send_sio_multi_xfer(w.r.s, 1, 2, 3, 4), 0);
    // One send call puts two copies on the wire.
    EXPECT_EQ(of_type(w.r.peer->recv(), QNET_MSG_SIO_MULTI_XFER).size(), 2u);
}

}  // namespace
