// The rollback structures composed on the synthetic game, two seats: the
// remote seat's rows arrive late and are invented hold-last meanwhile;
// every tick is snapshotted; a corrected row that the core calls a
// misprediction opens an episode that seals the span, loads the snapshot
// before it and replays; the digest window then confirms the replayed run
// against a run that had the true inputs from the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "net/core/qnet_hash_confirm.h"
#include "net/core/qnet_input_history.h"
#include "net/core/qnet_rollback.h"
#include "net/core/rbe_snap_ring.h"
#include "tests/net/synth_game.h"

namespace {

constexpr uint32_t kTicks = 300;
constexpr uint32_t kSeed = 77;

// When the remote row of tick k reaches this side: a 4-tick lag with
// bursts (every 16th row waits 6 more ticks and the next ones queue behind).
uint32_t arrival(uint32_t k) { return k + 4 + ((k % 16) == 0 ? 6 : 0); }

bool history_row(void *user, int seat, uint32_t tick, qnet_input_row *out) {
    return qnet_ih_get(static_cast<const qnet_ih *>(user), seat, tick, out) == 1;
}
bool ok(void *, uint32_t) { return true; }

// Digests of the run with the true inputs from the start.
std::vector<uint32_t> true_digests() {
    synth_game g;
    synth_game_reset(&g, kSeed);
    std::vector<uint32_t> out;
    for (uint32_t t = 0; t < kTicks; ++t) {
        qnet_input_row rows[2] = {synth_script_row(0, t, kSeed), synth_script_row(1, t, kSeed)};
        synth_game_step(&g, rows, 2);
        out.push_back(synth_game_digest(&g));
    }
    return out;
}

struct Peer {
    qnet_ih ih{};
    synth_game game{};
    qnet_hc hc{};
    qnet_rb *rb = nullptr;
    rbe_snap_ring *ring = nullptr;
    rbe_snap_codec codec{};
    uint32_t delivered = 0;  // remote rows delivered: ticks 0..delivered-1
    uint32_t episodes = 0, mispredictions = 0, replayed = 0;
    uint32_t epoch = 0;
    bool rollback = true;
    std::vector<uint32_t> peer_digests;  // the true run's, arriving 8 ticks late
    uint32_t peer_noted = 0;

    Peer() {
        qnet_ih_reset(&ih, 2);
        synth_game_reset(&game, kSeed);
        qnet_hc_reset(&hc);
        qnet_rb_ops ops{};
        ops.user = &ih;
        ops.load_state = ok;
        ops.advance_sim = ok;
        ops.get_input_row = history_row;
        qnet_rb_config config{0, 3, 64, 2, 0, 0, 0, 0, 0};
        rb = qnet_rb_create(&config, &ops);
        ring = rbe_snap_ring_create(0);
        codec = synth_game_codec(&game);
    }
    ~Peer() {
        qnet_rb_destroy(rb);
        rbe_snap_ring_destroy(ring);
    }

    void step(uint32_t t, const qnet_input_row rows[2]) {
        synth_game_step(&game, rows, 2);
        qnet_hc_note_local(&hc, t, synth_game_digest(&game));
    }

    // Delivers the remote rows that arrived by `now`, in tick order; returns
    // the first tick whose correction needs a replay, or -1.
    int64_t deliver(uint32_t now, uint32_t last_needed) {
        int64_t first = -1;
        while (delivered <= last_needed && arrival(delivered) <= now) {
            uint32_t k = delivered++;
            qnet_input_row real = synth_script_row(1, k, kSeed), old{};
            if (qnet_ih_get(&ih, 1, k, &old) && old.predicted) {
                qnet_input_contract_frame of{}, nf{};
                qnet_ih_frame_to_contract(&old, &of);
                qnet_ih_frame_to_contract(&real, &nf);
                if (qnet_rb_decide_stick_replace(rb, &of, &nf, 1) < 2) {
                    ++mispredictions;
                    if (first < 0) first = k;
                }
                qnet_ih_promote(&ih, 1, &real);
            } else {
                qnet_ih_put(&ih, 1, &real);
            }
        }
        return first;
    }

    // Replays m..last on the sealed rows (and fresh predictions past them).
    void replay(uint32_t m, uint32_t last) {
        qnet_rb_episode e{++epoch << 3 | 1, m, m, last, 1, 1, 0, 0, 0};
        ASSERT_EQ(qnet_rb_begin_episode(rb, &e), 1);
        uint32_t sealed_to = std::min(last, delivered - 1);
        ASSERT_EQ(qnet_rb_seal_inputs(rb, m, sealed_to), 1);
        ASSERT_TRUE(qnet_rb_all_peer_seal_rows_complete(rb));
        qnet_rb_set_phase(rb, QNET_RB_PHASE_LOADING);
        ASSERT_EQ(rbe_snap_ring_load(ring, m, &codec), 1);
        ASSERT_EQ(game.tick, m);
        qnet_rb_set_phase(rb, QNET_RB_PHASE_REPLAYING);
        for (uint32_t i = m; i <= last; ++i) {
            qnet_input_row rows[2];
            if (qnet_rb_tick_in_sealed_span(rb, i)) {
                ASSERT_EQ(qnet_rb_get_sealed_frame(rb, 0, i, &rows[0]), 1);
                ASSERT_EQ(qnet_rb_get_sealed_frame(rb, 1, i, &rows[1]), 1);
                ASSERT_EQ(rows[1].predicted, 0);
            } else {
                ASSERT_EQ(qnet_ih_get(&ih, 0, i, &rows[0]), 1);
                qnet_ih_invent_hold_last(&ih, 1, i, &rows[1]);
            }
            if (i != m) rbe_snap_ring_save(ring, i, &codec);
            step(i, rows);
            ++replayed;
        }
        qnet_rb_set_phase(rb, QNET_RB_PHASE_VERIFYING);
        qnet_rb_on_post_match(rb);
        ++episodes;
    }

    void handle(int64_t mismatch, uint32_t last_run) {
        if (mismatch >= 0 && rollback) replay(static_cast<uint32_t>(mismatch), last_run);
    }

    void run() {
        for (uint32_t t = 0; t < kTicks; ++t) {
            if (t > 0) handle(deliver(t, t - 1), t - 1);
            qnet_input_row rows[2] = {synth_script_row(0, t, kSeed), {}};
            qnet_ih_put(&ih, 0, &rows[0]);
            if (!qnet_ih_get(&ih, 1, t, &rows[1])) qnet_ih_invent_hold_last(&ih, 1, t, &rows[1]);
            ASSERT_EQ(rbe_snap_ring_save(ring, t, &codec), 1);
            step(t, rows);
            for (; peer_noted + 8 <= t; ++peer_noted) qnet_hc_note_peer(&hc, peer_noted, peer_digests[peer_noted]);
        }
        handle(deliver(UINT32_MAX, kTicks - 1), kTicks - 1);
        // The last digests arrive in reverse order.
        for (uint32_t t = kTicks; t-- > peer_noted;) qnet_hc_note_peer(&hc, t, peer_digests[t]);
    }
};

TEST(RollbackComposition, ReplayedRunConfirmsAgainstTrueRun) {
    auto peer = std::make_unique<Peer>();
    std::vector<uint32_t> truth = true_digests();
    peer->peer_digests = truth;
    peer->run();
    EXPECT_GT(peer->ih.invented, kTicks / 2) << "the remote seat was mostly predicted";
    EXPECT_GT(peer->mispredictions, 10u);
    EXPECT_GT(peer->episodes, 10u);
    EXPECT_GT(peer->replayed, peer->episodes * 4);
    EXPECT_EQ(rbe_snap_ring_count(peer->ring), 40u);
    EXPECT_TRUE(qnet_hc_confirm_through(&peer->hc, kTicks - 1));
    EXPECT_EQ(qnet_hc_resolved_through(&peer->hc), kTicks - 1);
    EXPECT_EQ(synth_game_digest(&peer->game), truth.back());
}

TEST(RollbackComposition, WithoutReplayTheDigestsDisagree) {
    auto peer = std::make_unique<Peer>();
    peer->rollback = false;
    peer->peer_digests = true_digests();
    peer->run();
    EXPECT_GT(peer->mispredictions, 10u);
    EXPECT_FALSE(qnet_hc_confirm_through(&peer->hc, kTicks - 1));
    EXPECT_LT(qnet_hc_resolved_through(&peer->hc), 20u) << "held at the first misprediction";
}

} // namespace
