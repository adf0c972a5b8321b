// Lockstep admission with input confirmation (two threads, and the wire peer
// as a disagreeing peer), stall bookkeeping, and profile negotiation.
#include <gtest/gtest.h>

#include "tests/net/core/session_test_util.h"

namespace {

// Each thread drives one session through 100 admitted ticks, then both published histories are
// compared row by row. The sessions talk only through their sockets, so equal rows mean the
// exchange and the confirmations worked under real timing.
TEST(QnetSessionLockstep, TwoThreadsAdmitTheSameRows) {
    LocalPair p;
    std::atomic<int> done{0};
    auto run = [&](qnet_session *s) {
        uint64_t t0 = qnet_os_monotonic_ms(), frame = 0;
        bool mine = false;
        // A thread that has reached tick 100 keeps pumping until the other has too, since the
        // slower side may still need its inputs and confirmations. The 20 second limit ends the
        // loop if one side stalls.
        while (done < 2 && qnet_os_monotonic_ms() - t0 < 20000) {
            qnet_session_pump(s);
            // Once mine is set, no further tick is admitted, which is why exactly 100 rows are
            // expected below.
            if (!mine && qnet_session_try_admit(s, qnet_session_sim_tick(s))) {
                qnet_session_advance(s);
                if (qnet_session_sim_tick(s) == 100) {
                    mine = true;
                    ++done;
                }
            }
            // Deadlines are computed from t0 rather than from the previous frame, so integer
            // rounding does not add up: frames 1, 2 and 3 end at 16, 33 and 50 ms. A late frame
            // skips the wait and catches up.
            uint64_t deadline = t0 + ++frame * 1000 / 60;
            for (uint64_t now = qnet_os_monotonic_ms(); now < deadline; now = qnet_os_monotonic_ms())
                if (qnet_session_wait_recv(s, int(deadline - now))) qnet_session_pump(s);
        }
    };
    std::thread th(run, p.h), tg(run, p.g);
    th.join();
    tg.join();
    // The sizes are asserted first because the loop indexes both histories without bounds checks.
    ASSERT_EQ(p.hu.published.size(), 100u);
    ASSERT_EQ(p.gu.published.size(), 100u);
    for (uint32_t t = 0; t < 100; ++t) {
        EXPECT_EQ(p.hu.published[t], t);
        EXPECT_EQ(p.hu.rows[t], p.gu.rows[t]) << "tick " << t;
    }
    // Past the neutral start the rows carry both seats' sampled bytes.
    qnet_input_frame h50{}, g50{};
    // With an input delay of 3, the row of tick 50 holds what each seat sampled at tick 47.
    session_test_sample_bytes(0, 50 - 3, &h50);
    session_test_sample_bytes(1, 50 - 3, &g50);
    // A published row is one length byte followed by that many input bytes, seat 0 first and then
    // seat 1.
    std::vector<uint8_t> want{uint8_t(h50.length)};
    want.insert(want.end(), h50.bytes, h50.bytes + h50.length);
    want.push_back(uint8_t(g50.length));
    want.insert(want.end(), g50.bytes, g50.bytes + g50.length);
    EXPECT_EQ(p.hu.rows[50], want);
    qnet_session_stats st;
    qnet_session_get_stats(p.h, &st);
    EXPECT_EQ(st.admitted, 100u);
    EXPECT_EQ(st.input_desync, 0);
}

// FNV-1a-32 of a two-seat row as the admission computes it.
uint32_t row_value(uint32_t tick, const qnet_input_frame &a, const qnet_input_frame &b) {
    std::vector<uint8_t> bytes;
    // The tick goes in as four bytes, lowest first: tick 258 gives 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(tick >> (8 * i)));
    for (const auto *f : {&a, &b}) {
        // Each length takes two bytes, low byte first, so a neutral frame of length 0 still adds
        // two zero bytes. The published rows use a single length byte and carry no tick.
        bytes.push_back(uint8_t(f->length));
        bytes.push_back(0);
        bytes.insert(bytes.end(), f->bytes, f->bytes + f->length);
    }
    return qnet_checksum(bytes.data(), bytes.size());
}

// The wire peer plays seat 1, so the test picks the confirmation values itself: a matching one
// admits tick 0, a differing one blocks tick 1 permanently.
TEST(QnetSessionLockstep, DifferingConfirmationRecordsADesyncAndStallsForGood) {
    WireRig r(session_test_config(2, 0));
    ASSERT_TRUE(r.link_as_guest_peer());
    r.peer->input({0, 1, 2, 3, 4}, 0);
    qnet_session_pump(r.s);
    // Both inputs for tick 0 are present, so only the peer's confirmation is lacking. This attempt
    // also sends the host's own confirmation, which is read back below.
    EXPECT_EQ(qnet_session_try_admit(r.s, 0), 0);
    qnet_session_stats st;
    qnet_session_get_stats(r.s, &st);
    EXPECT_EQ(st.stall_reason, QNET_ADMIT_WAIT_CONFIRM);
    EXPECT_EQ(st.stall_episodes, 1u);
    // The wire peer received the host's confirmation of tick 0.
    qnet_input_frame neutral{}, remote{};
    // The host's own input is still the neutral frame at these early ticks, so only the remote
    // bytes have to be regenerated.
    session_test_sample_bytes(1, 0, &remote);
    uint32_t v0 = row_value(0, neutral, remote);
    bool saw = false;
    for (const auto &m : of_type(r.peer->recv(), QNET_MSG_INPUT_CONFIRM))
        if (m.tick == 0) saw = saw || m.confirm_value == v0;
    EXPECT_TRUE(saw);
    auto confirm = [&](uint32_t tick, uint32_t value) {
        r.peer->send(qnet_proto_encode_input_confirm(r.peer->buf.data(), 1200, QNET_TAG_QNET, 1, 1, 0, tick, value));
        qnet_session_pump(r.s);
    };
    confirm(0, v0);
    ASSERT_EQ(qnet_session_try_admit(r.s, 0), 1);
    EXPECT_EQ(r.user.published, std::vector<uint32_t>{0});
    qnet_session_advance(r.s);
    EXPECT_EQ(qnet_session_try_admit(r.s, 1), 0);  // builds and sends its confirmation of tick 1
    confirm(1, 0xDEADBEEF);
    uint32_t tick = 0, local = 0, remote_v = 0;
    ASSERT_EQ(qnet_session_input_desync(r.s, &tick, &local, &remote_v), 1);
    EXPECT_EQ(tick, 1u);
    EXPECT_EQ(remote_v, 0xDEADBEEFu);
    session_test_sample_bytes(1, 1, &remote);
    EXPECT_EQ(local, row_value(1, neutral, remote));
    // Retrying does not clear a desync.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qnet_session_try_admit(r.s, 1), 0);
    qnet_session_get_stats(r.s, &st);
    EXPECT_EQ(st.stall_reason, QNET_ADMIT_DESYNC);
    EXPECT_EQ(st.input_desync, 1);
    EXPECT_EQ(st.desync_tick, 1u);
    EXPECT_EQ(st.admitted, 1u);
    // The first episode ended when tick 0 was admitted. The second began with the wait for
    // confirmation of tick 1 and continues through the change of reason to desync.
    EXPECT_EQ(st.stall_episodes, 2u);
    // One attempt before the differing confirmation plus the three retries after it.
    EXPECT_EQ(st.stall_streak, 4u);
}

TEST(QnetSessionLockstep, StallBookkeepingAndNames) {
    const char *names[] = {"ok",     "not_running",      "state_xfer",        "sim_mismatch", "desync",
                           "wait_local_input", "wait_remote_input", "wait_confirm", "unknown"};
    // Index 8 lies just past the last named reason, so it checks the upper bound as -1 checks the
    // lower.
    for (int i = 0; i <= 8; ++i) EXPECT_STREQ(qnet_admit_stall_name(i), names[i]);
    EXPECT_STREQ(qnet_admit_stall_name(-1), "unknown");
    SessionUser u;
    qnet_session_config cfg = session_test_config(2, 0);
    qnet_session_callbacks cb = session_test_callbacks(&u);
    qnet_session *s = qnet_session_create(&cfg, &cb);
    EXPECT_EQ(qnet_session_try_admit(s, 0), 0);
    qnet_session_stats st;
    qnet_session_get_stats(s, &st);
    EXPECT_EQ(st.stall_reason, QNET_ADMIT_NOT_RUNNING);
    qnet_session_destroy(s);
    WireRig r(session_test_config(2, 0));
    ASSERT_TRUE(r.link_as_guest_peer());
    // The session is still at tick 0, so asking for tick 5 is refused before inputs matter. The
    // second identical attempt lengthens the streak without opening another episode.
    EXPECT_EQ(qnet_session_try_admit(r.s, 5), 0);
    EXPECT_EQ(qnet_session_try_admit(r.s, 5), 0);
    qnet_session_get_stats(r.s, &st);
    EXPECT_EQ(st.stall_reason, QNET_ADMIT_SIM_MISMATCH);
    EXPECT_EQ(st.stall_episodes, 1u);  // one stall in progress
    EXPECT_EQ(st.stall_streak, 2u);
    // The tick now matches, but the wire peer has sent no input.
    EXPECT_EQ(qnet_session_try_admit(r.s, 0), 0);
    qnet_session_get_stats(r.s, &st);
    EXPECT_EQ(st.stall_reason, QNET_ADMIT_WAIT_REMOTE_INPUT);
    uint8_t b[2] = {1, 2};
    // The remote input is still absent, yet the reason changes: a state transfer in progress is
    // reported ahead of missing input.
    ASSERT_EQ(qnet_session_state_begin(r.s, 2, 0, b, 2), 0);
    // Keeps anything the attempt prints to stderr out of the test log; the capture has to be
    // closed again by GetCapturedStderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(qnet_session_try_admit(r.s, 0), 0);
    testing::internal::GetCapturedStderr();
    qnet_session_get_stats(r.s, &st);
    EXPECT_EQ(st.stall_reason, QNET_ADMIT_STATE_XFER);
}

TEST(QnetSessionLockstep, ProfilesAgreeOnTheCommonBit) {
    LocalPair p(3, false);
    const uint32_t hp[4] = {1, 2, 0b1101, 7}, gp[4] = {3, 4, 0b0111, 9};
    // Two proposals that must be refused: one whose mask lacks bit 0, and one whose last word is
    // 256.
    const uint32_t even[4] = {1, 2, 0b1100, 7}, wide[4] = {1, 2, 1, 256};
    EXPECT_EQ(qnet_session_profiles_begin(p.h, 0x1234, even), -1);
    EXPECT_EQ(qnet_session_profiles_begin(p.h, 0x1234, wide), -1);
    EXPECT_EQ(qnet_session_profiles_begin(p.h, 0, hp), -1);
    // The refused calls left nothing active, so a valid proposal is still accepted.
    ASSERT_EQ(qnet_session_profiles_begin(p.h, 0x1234, hp), 0);
    EXPECT_EQ(qnet_session_profiles_begin(p.h, 0x1234, hp), -1);  // already active
    ASSERT_EQ(qnet_session_profiles_begin(p.g, 0x1234, gp), 0);
    // Zero means still undecided; both output pointers may be null.
    EXPECT_EQ(qnet_session_profiles_status(p.h, nullptr, nullptr), 0);
    p.start();
    ASSERT_TRUE(p.link());
    uint32_t hb = 0, ht = 0, gb = 0, gt = 0;
    // The guest is queried only once the host has agreed, so both results are read again after the
    // loop.
    for (int i = 0; i < 50 && !(qnet_session_profiles_status(p.h, &hb, &ht) == 1 &&
                                qnet_session_profiles_status(p.g, &gb, &gt) == 1);
         ++i) {
        p.pump(1);
        qnet_session_wait_recv(p.h, 2);
    }
    ASSERT_EQ(qnet_session_profiles_status(p.h, &hb, &ht), 1);
    ASSERT_EQ(qnet_session_profiles_status(p.g, &gb, &gt), 1);
    // The masks 1101 and 0111 share bits 0 and 2, and the higher one is chosen.
    EXPECT_EQ(hb, 2u);
    EXPECT_EQ(gb, 2u);
    EXPECT_EQ(ht, gt);
    uint32_t seen[4];
    ASSERT_EQ(qnet_session_profiles_peer(p.h, 1, seen), 1);
    EXPECT_EQ(std::vector<uint32_t>(seen, seen + 4), std::vector<uint32_t>(gp, gp + 4));
    // A two-seat session has no seat 2, so there is no proposal to return.
    EXPECT_EQ(qnet_session_profiles_peer(p.h, 2, seen), 0);
    // Kinds 7 and 8 never reach the driver's queue.
    EXPECT_EQ(qnet_session_take_rb_sync(p.h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(QnetSessionLockstep, AnotherProposalFailsTheNegotiation) {
    LocalPair p(3, false);
    // The masks are identical here, so the differing first values, 0x1234 and 0x9999, are what
    // makes the negotiation fail.
    const uint32_t hp[4] = {1, 2, 0b11, 7}, gp[4] = {3, 4, 0b11, 9};
    ASSERT_EQ(qnet_session_profiles_begin(p.h, 0x1234, hp), 0);
    ASSERT_EQ(qnet_session_profiles_begin(p.g, 0x9999, gp), 0);
    p.start();
    ASSERT_TRUE(p.link());
    p.pump(5);
    // The guest heard the host's other value first and failed; a failed side
    // sends nothing more, so the host never agrees.
    EXPECT_EQ(qnet_session_profiles_status(p.g, nullptr, nullptr), -1);
    EXPECT_EQ(qnet_session_profiles_status(p.h, nullptr, nullptr), 0);
    // Although linked, neither side may admit a tick: a failed negotiation and an undecided one
    // both count as not running.
    for (qnet_session *s : {p.h, p.g}) {
        EXPECT_EQ(qnet_session_try_admit(s, 0), 0);
        qnet_session_stats st;
        qnet_session_get_stats(s, &st);
        EXPECT_EQ(st.stall_reason, QNET_ADMIT_NOT_RUNNING);
    }
}

}  // namespace
