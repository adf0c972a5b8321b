// Rollback core structures: input history, rollback core (creation, seal,
// target extension, peer seal rows, light tip), confirmation window and
// snapshot ring, as tables over their rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "net/core/qnet_hash_confirm.h"
#include "net/core/qnet_input_history.h"
#include "net/core/qnet_rollback.h"
#include "net/core/rbe_snap_ring.h"

namespace {

// Builds a present row whose stick follows from its buttons, so the two can be traced together.
// The mask keeps the stick in 0..127, where it fits an int8_t: buttons 0xAA give 0x2A, which is
// 42.
qnet_input_row row(uint32_t tick, uint16_t buttons, bool predicted = false, uint8_t aux0 = 0) {
    qnet_input_row r{};
    r.tick = tick;
    r.buttons = buttons;
    r.stick_x = static_cast<int8_t>(buttons & 0x7F);
    r.predicted = predicted;
    r.present = 1;
    r.aux0 = aux0;
    r.aux1 = 7;
    return r;
}

TEST(InputHistory, ResetPutGetAndLookBack) {
    static qnet_ih ih;
    // The slot count is clamped into 1..8 and the reset still reports success: 0 and -3 become 1,
    // and 12 becomes 8.
    EXPECT_EQ(qnet_ih_reset(&ih, 0), 1);
    EXPECT_EQ(ih.slots, 1);
    qnet_ih_reset(&ih, -3);
    EXPECT_EQ(ih.slots, 1);
    qnet_ih_reset(&ih, 12);
    EXPECT_EQ(ih.slots, 8);
    for (const auto &n : ih.neutral) EXPECT_EQ(n.buttons, 0xFFFF);
    qnet_ih_reset(&ih, 2);
    qnet_input_row got{};
    // Ticks 172 and 300 are 128 apart and share one cell of the history, so a get has to compare
    // the stored tick and not just find the cell filled.
    qnet_input_row r = row(172, 5);
    EXPECT_EQ(qnet_ih_put(&ih, 1, &r), 1);
    EXPECT_EQ(qnet_ih_get(&ih, 1, 300, &got), 0) << "same index, other tick";
    EXPECT_EQ(qnet_ih_get(&ih, 1, 172, &got), 1);
    EXPECT_EQ(got.buttons, 5);
    EXPECT_EQ(qnet_ih_put(&ih, 2, &r), 0) << "seat outside slots";
    r.present = 0;
    EXPECT_EQ(qnet_ih_put(&ih, 0, &r), 0) << "row not present";

    // Each case stores some rows for seat 0, invents one at tick and tells from the buttons which
    // row was copied. The look-back reaches 127 ticks: from 200 it finds 73 but not 72, whose cell
    // is the one tick 200 itself uses.
    struct {
        const char *name;
        // A zero means that the place is unused, because the loop below skips it; a stored tick 0
        // cannot be written in this table.
        uint32_t stored[3];
        uint32_t tick;
        uint16_t expect;  // buttons of the invented row
    } rows[] = {
        {"rows 3 and 7, invent 10 copies 7", {3, 7, 0}, 10, 7},
        {"nothing in 0..9, 137 shares index 9", {137, 0, 0}, 10, 0xFFFF},
        {"tick 200 sees 73 (127 back)", {73, 0, 0}, 200, 73},
        {"tick 200 ignores 72 (128 back)", {72, 0, 0}, 200, 0xFFFF},
        {"tick 0 gets neutral", {0, 0, 0}, 0, 0xFFFF},
    };
    for (const auto &t : rows) {
        // The reset empties the history and sets the invented counter back to zero, which is why
        // each case can expect a count of exactly 1.
        qnet_ih_reset(&ih, 2);
        for (uint32_t s : t.stored)
            if (s) {
                // The buttons equal the tick, so an expected value of 73 means that the row of
                // tick 73 was copied.
                qnet_input_row x = row(s, static_cast<uint16_t>(s));
                qnet_ih_put(&ih, 0, &x);
            }
        qnet_input_row out{};
        EXPECT_EQ(qnet_ih_invent_hold_last(&ih, 0, t.tick, &out), 1);
        EXPECT_EQ(out.buttons, t.expect) << t.name;
        EXPECT_EQ(out.predicted, 1);
        EXPECT_EQ(out.tick, t.tick);
        // An invented row is also stored in the history, marked as predicted, so that a later real
        // row can be compared with it.
        EXPECT_EQ(qnet_ih_get(&ih, 0, t.tick, &got), 1) << t.name;
        EXPECT_EQ(ih.invented, 1u);
    }
}

TEST(InputHistory, IdleFirstPredictedAndPromote) {
    static qnet_ih ih;
    qnet_ih_reset(&ih, 4);
    qnet_input_row neutral = row(0, 0x0F0F);
    neutral.aux0 = 9;
    neutral.aux1 = 3;
    // A neutral row can be set for any seat up to 7, even though this history was reset to 4
    // slots.
    EXPECT_EQ(qnet_ih_set_neutral(&ih, 7, &neutral), 1) << "checked against 7, not slots";
    qnet_ih_set_neutral(&ih, 0, &neutral);
    qnet_input_row real = row(20, 0x00F0, false, 1);
    qnet_ih_put(&ih, 0, &real);
    qnet_input_row out{};
    // An idle row is a mix: buttons, stick and aux1 come from the neutral row, while aux0 is
    // carried on from the last stored row. Here that gives aux1 3 from the neutral row and aux0 1
    // from tick 20, not the neutral row's 9.
    qnet_ih_invent_idle(&ih, 0, 21, &out);
    EXPECT_EQ(out.buttons, 0x0F0F);
    EXPECT_EQ(out.aux0, 1);
    EXPECT_EQ(out.aux1, 3);
    EXPECT_EQ(out.stick_x, neutral.stick_x);

    qnet_input_row p1 = row(30, 1, true), p3 = row(30, 3, true), p2 = row(28, 2, true);
    qnet_ih_put(&ih, 1, &p1);
    qnet_ih_put(&ih, 3, &p3);
    uint32_t tick = 0;
    int seat = -1;
    // Mask 0xA selects seats 1 and 3. Both hold a predicted row at tick 30, and the lower seat
    // wins the tie.
    EXPECT_EQ(qnet_ih_first_predicted(&ih, 0xA, 25, 40, &tick, &seat), 1);
    EXPECT_EQ(tick, 30u);
    EXPECT_EQ(seat, 1);
    // Seat 3 now also has a predicted row at tick 28. The earlier tick goes before the lower seat,
    // so the answer moves from seat 1 to seat 3.
    qnet_ih_put(&ih, 3, &p2);
    EXPECT_EQ(qnet_ih_first_predicted(&ih, 0xA, 25, 40, &tick, &seat), 1);
    EXPECT_EQ(tick, 28u);
    EXPECT_EQ(seat, 3);
    EXPECT_EQ(qnet_ih_first_predicted(&ih, 0x2, 25, 30, &tick, &seat), 0) << "to is exclusive";
    // Equal bounds form an empty range, so nothing is found.
    EXPECT_EQ(qnet_ih_first_predicted(&ih, 0xA, 40, 40, &tick, &seat), 0);

    qnet_input_row real30 = row(30, 0x55);
    // Promotion overwrites the predicted row of the same tick with the real one and clears its
    // mark, so the search at the end no longer finds anything for seat 1.
    EXPECT_EQ(qnet_ih_promote(&ih, 1, &real30), 1);
    qnet_input_row got{};
    qnet_ih_get(&ih, 1, 30, &got);
    EXPECT_EQ(got.predicted, 0);
    EXPECT_EQ(got.buttons, 0x55);
    EXPECT_EQ(ih.promoted, 1u);
    EXPECT_EQ(qnet_ih_first_predicted(&ih, 0x2, 0, 100, &tick, &seat), 0);
}

// A table of rows the core's get_input_row answers from.
struct Inputs {
    // The key is seat, then tick. A missing key stands for input that is not known yet.
    std::map<std::pair<int, uint32_t>, qnet_input_row> rows;
};

// The false answer matters as much as the row: sealing takes it to mean that the seat has no row
// for this tick, and leaves that place to be filled by the peer.
bool get_row(void *user, int seat, uint32_t tick, qnet_input_row *out) {
    auto &m = static_cast<Inputs *>(user)->rows;
    auto it = m.find({seat, tick});
    if (it == m.end()) return false;
    *out = it->second;
    return true;
}
// These tests drive the phases by hand, so loading and advancing just need to report success.
bool ok_tick(void *, uint32_t) { return true; }

qnet_rb_ops ops_for(Inputs *in) {
    qnet_rb_ops ops{};
    // The core asks this table again at each seal, extension and re-sign, so the table must
    // outlive the core, and rows added after creation are seen.
    ops.user = in;
    ops.load_state = ok_tick;
    ops.advance_sim = ok_tick;
    ops.get_input_row = get_row;
    return ops;
}

TEST(RollbackCore, CreationClampsAndRefusals) {
    Inputs in;
    qnet_rb_ops ops = ops_for(&in);
    struct {
        const char *name;
        qnet_rb_config config;
        bool created;
        uint32_t slots, capacity_probe_ok, depth;
        int32_t slack;
    } rows[] = {
        // name, {local, delay, cap, slots, runway, slack, depth, mask, strict}
        {"slots 0 gives 2", {0, 3, 64, 0, 0, 0, 0, 0, 0}, true, 2, 1, 16, 0},
        {"slots 12 gives 8", {0, 3, 64, 12, 0, 0, 0, 0, 0}, true, 8, 1, 16, 0},
        {"local 3 of 2 fails", {3, 3, 64, 2, 0, 0, 0, 0, 0}, false, 0, 0, 0, 0},
        {"runway 12, slack 0 gives 2", {0, 3, 64, 2, 12, 0, 0, 0, 0}, true, 2, 1, 16, 2},
        {"slack -1 gives 0", {0, 3, 64, 2, 12, -1, 0, 0, 0}, true, 2, 1, 16, 0},
        {"slack 9 gives 8", {0, 3, 64, 2, 0, 9, 0, 0, 0}, true, 2, 1, 16, 8},
        {"slack -5 (as unsigned) gives 8", {0, 3, 64, 2, 0, -5, 0, 0, 0}, true, 2, 1, 16, 8},
        {"depth 40 gives 32", {0, 3, 64, 2, 0, 0, 40, 0, 0}, true, 2, 1, 32, 0},
    };
    // The config fields are clamped one by one, and a local seat above the slot count is the case
    // that fails. Slack 0 with a runway of 12 gives 2, -1 turns slack off, and other negative
    // values are read as large unsigned numbers and cut to 8.
    for (const auto &t : rows) {
        qnet_rb *rb = qnet_rb_create(&t.config, &ops);
        EXPECT_EQ(rb != nullptr, t.created) << t.name;
        if (!rb) continue;
        // The expected peers are all slots but the local one, which is seat 0 in the created
        // cases: 2 slots give 3 without bit 0, which is 2, and 8 slots give 0xFE.
        EXPECT_EQ(qnet_rb_expected_peer_mask(rb), ((1u << t.slots) - 1) & ~1u) << t.name;
        EXPECT_EQ(qnet_rb_get_light_tip_max_depth(rb), t.depth) << t.name;
        EXPECT_EQ(qnet_rb_get_tip_seal_slack(rb), t.slack) << t.name;
        EXPECT_EQ(qnet_rb_get_corrected_slot(rb), -1);
        qnet_rb_destroy(rb);
    }
    // A local seat equal to the slot count makes an observer, which owns no row. Both seats are
    // then remote, so the mask is 3.
    qnet_rb_config observer{2, 3, 64, 2, 0, 0, 0, 0, 0};
    qnet_rb *rb = qnet_rb_create(&observer, &ops);
    ASSERT_TRUE(rb);
    EXPECT_TRUE(qnet_rb_is_observer(rb));
    EXPECT_EQ(qnet_rb_expected_peer_mask(rb), 3u);
    qnet_rb_destroy(rb);
    for (uint32_t cap : {0u, 100u}) {
        qnet_rb_config c{0, 3, cap, 2, 0, 0, 0, 0, 0};
        rb = qnet_rb_create(&c, &ops);
        // Ticks 100..163 are 64 rows, just the capacity, and 164 would be the 65th. The table of
        // inputs is empty here, so sealing succeeds even when no row is known.
        EXPECT_EQ(qnet_rb_seal_inputs(rb, 100, 163), 1) << "capacity " << cap << " becomes 64";
        EXPECT_EQ(qnet_rb_seal_inputs(rb, 100, 164), 0);
        qnet_rb_destroy(rb);
    }
    qnet_rb_ops missing = ops;
    // The row callback is required: without it no core is created, even with a config that worked
    // above.
    missing.get_input_row = nullptr;
    EXPECT_EQ(qnet_rb_create(&observer, &missing), nullptr);
    EXPECT_EQ(qnet_rb_create(nullptr, &ops), nullptr);
}

TEST(RollbackCore, NullCoreAnswers) {
    qnet_input_row r{};
    qnet_input_contract_frame f{};
    uint32_t n = 0;
    qnet_rb_episode e{};
    qnet_rb_event ev{};
    // No corrected slot is -1 rather than 0, since 0 is a valid seat.
    EXPECT_EQ(qnet_rb_get_corrected_slot(nullptr), -1);
    EXPECT_EQ(qnet_rb_get_light_tip_max_depth(nullptr), 16u);
    // The getters are added up so that one check covers them: an answer other than 0 shows in the
    // sum.
    uint32_t zeros = qnet_rb_get_phase(nullptr) + qnet_rb_get_epoch_id(nullptr) + qnet_rb_get_mismatch_tick(nullptr) +
                     qnet_rb_get_load_tick(nullptr) + qnet_rb_get_target_tick(nullptr) +
                     qnet_rb_get_corr_flags(nullptr) + qnet_rb_get_tip_runway(nullptr) +
                     static_cast<uint32_t>(qnet_rb_get_tip_seal_slack(nullptr)) + qnet_rb_get_seal_span(nullptr) +
                     qnet_rb_get_seal_base_tick(nullptr) + qnet_rb_resolved_through(nullptr) +
                     qnet_rb_expected_peer_mask(nullptr);
    EXPECT_EQ(zeros, 0u);
    bool any = qnet_rb_is_active(nullptr) || qnet_rb_is_resimulating(nullptr) || qnet_rb_is_tip_holding(nullptr) ||
               qnet_rb_is_observer(nullptr) || qnet_rb_is_from_peer_notify(nullptr) ||
               qnet_rb_recommend_light_tip(nullptr) || qnet_rb_inputs_sealed(nullptr) ||
               qnet_rb_can_extend_target(nullptr, 1) || qnet_rb_enter_tip_hold(nullptr) ||
               qnet_rb_tick_in_sealed_span(nullptr, 1) || qnet_rb_seat_row_authoritative(nullptr, 0, 1) ||
               qnet_rb_peer_seal_rows_complete(nullptr, 0) || qnet_rb_all_peer_seal_rows_complete(nullptr) ||
               qnet_rb_has_pending_events(nullptr);
    EXPECT_FALSE(any);
    int results = qnet_rb_begin_episode(nullptr, &e) + qnet_rb_seal_inputs(nullptr, 1, 2) +
                  qnet_rb_extend_target(nullptr, 3) + qnet_rb_set_phase(nullptr, 1) + qnet_rb_on_post_match(nullptr) +
                  qnet_rb_on_post_diverge(nullptr) + qnet_rb_commit_promote_sealed(nullptr) +
                  qnet_rb_set_peer_convergence(nullptr, 1) + qnet_rb_demote_resolved_through(nullptr, 1) +
                  qnet_rb_get_sealed_frame(nullptr, 0, 1, &r) +
                  qnet_rb_apply_peer_seal_rows(nullptr, 0, 0, 0, 0, 0, &r, 1) +
                  qnet_rb_export_seal_rows_chunk(nullptr, 0, 0, 1, &r, &n) +
                  qnet_rb_resign_slot_range(nullptr, 0, 0, 1) + qnet_rb_decide_stick_replace(nullptr, &f, &f, 1) +
                  qnet_rb_enqueue_event(nullptr, &ev) + qnet_rb_drain_next_event(nullptr, &ev);
    EXPECT_EQ(results, 0);
    // Without a core there is no slack to add, so the suggested tick comes back unchanged.
    EXPECT_EQ(qnet_rb_suggest_target(nullptr, 50, 48), 50u);
    qnet_rb_session_reset(nullptr);
    // Destroying null does nothing. CoreFixture relies on this in TearDown when a test ends before
    // make() has built a core.
    qnet_rb_destroy(nullptr);
}

// A test calls make() first and may fill the inputs before or after it. The fixture owns the core,
// so a test that destroys it has to put a new one in rb.
struct CoreFixture : ::testing::Test {
    Inputs in;
    qnet_rb *rb = nullptr;
    void make(uint32_t slots = 2, uint32_t local = 0, uint8_t strict = 0) {
        qnet_rb_ops ops = ops_for(&in);
        qnet_rb_config c{local, 3, 64, slots, 0, 0, 0, 0, strict};
        rb = qnet_rb_create(&c, &ops);
        // A failed assertion here leaves make() but not the calling test, which then goes on with
        // rb still null.
        ASSERT_TRUE(rb);
    }
    // Both ends are included, and the buttons equal the tick, so a sealed row shows which tick it
    // came from.
    void fill(int seat, uint32_t from, uint32_t to, bool predicted = false) {
        for (uint32_t t = from; t <= to; ++t) in.rows[{seat, t}] = row(t, static_cast<uint16_t>(t), predicted);
    }
    void TearDown() override { qnet_rb_destroy(rb); }
};

// A span of 64 rows is the edge case for completeness bits: in C++ a 64-bit value may not be
// shifted by 64, so a mask for the full span cannot be built with a plain shift.
TEST_F(CoreFixture, SealSpanAndPeerRowsCompleteAllSixtyFourBits) {
    make();
    fill(0, 100, 170);
    fill(1, 100, 130);  // the rest of seat 1 is not yet known
    // The fields in order are the epoch, the mismatch tick, the load tick and the target tick.
    // Peer rows are later matched against this epoch.
    qnet_rb_episode e{5, 100, 100, 163, 1, 1, 0, 0, 0};
    qnet_rb_begin_episode(rb, &e);
    EXPECT_EQ(qnet_rb_get_phase(rb), QNET_RB_PHASE_SEALING);
    EXPECT_EQ(qnet_rb_seal_inputs(rb, 100, 163), 1);
    EXPECT_EQ(qnet_rb_get_seal_span(rb), 64u);
    EXPECT_EQ(qnet_rb_get_target_tick(rb), 163u);
    EXPECT_TRUE(qnet_rb_seat_row_authoritative(rb, 0, 163)) << "local seat counts by its present byte";
    EXPECT_TRUE(qnet_rb_seat_row_authoritative(rb, 1, 130));
    EXPECT_FALSE(qnet_rb_seat_row_authoritative(rb, 1, 131));
    // Seat 1 has its rows up to tick 130, so the 33 rows of ticks 131..163 are still owed.
    EXPECT_FALSE(qnet_rb_peer_seal_rows_complete(rb, 1));
    EXPECT_FALSE(qnet_rb_all_peer_seal_rows_complete(rb));
    // The peer sends its rows for the rest of the span in two chunks.
    qnet_input_row rows[64];
    // The rows carry tick 0 on purpose. The core gives each one its tick from its place in the
    // span, so row 63 comes back as tick 163.
    for (uint32_t r = 0; r < 64; ++r) rows[r] = row(0, static_cast<uint16_t>(0x100 + r));
    // The first chunk starts at row 31, which is tick 131, and brings 20 rows, up to row 50. One
    // missing stretch is enough to keep the seat incomplete.
    EXPECT_EQ(qnet_rb_apply_peer_seal_rows(rb, 5, 100, 163, 1, 31, rows + 31, 20), 1);
    EXPECT_FALSE(qnet_rb_peer_seal_rows_complete(rb, 1));
    // The chunk claims 40 rows from row 51, but the span ends at row 63, so 13 are taken and the
    // rest must not be read.
    EXPECT_EQ(qnet_rb_apply_peer_seal_rows(rb, 5, 100, 163, 1, 51, rows + 51, 40), 1) << "rows past the span ignored";
    EXPECT_TRUE(qnet_rb_peer_seal_rows_complete(rb, 1));
    EXPECT_TRUE(qnet_rb_all_peer_seal_rows_complete(rb));
    qnet_input_row got{};
    EXPECT_EQ(qnet_rb_get_sealed_frame(rb, 1, 163, &got), 1);
    EXPECT_EQ(got.buttons, 0x100 + 63);
    EXPECT_EQ(got.tick, 163u);
    uint32_t n = 0;
    qnet_input_row out[64];
    // A chunk is cut at the end of the span: from row 60 just 4 of the 24 rows are left. Starting
    // at row 64 is still a success, with a count of 0.
    EXPECT_EQ(qnet_rb_export_seal_rows_chunk(rb, 1, 60, 24, out, &n), 1);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(qnet_rb_export_seal_rows_chunk(rb, 1, 64, 24, out, &n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(qnet_rb_export_seal_rows_chunk(rb, 1, 0, 24, out, nullptr), 0);

    // A seal request that fails also drops the seal held before, so the caller cannot go on with
    // the old rows as if they were the new span.
    EXPECT_EQ(qnet_rb_seal_inputs(rb, 100, 164), 0);
    EXPECT_FALSE(qnet_rb_inputs_sealed(rb));
    EXPECT_EQ(qnet_rb_seal_inputs(rb, 101, 100), 0);
    EXPECT_FALSE(qnet_rb_inputs_sealed(rb));
}

TEST_F(CoreFixture, PeerSealRowMerging) {
    make();
    fill(0, 10, 20);
    fill(1, 10, 12);
    in.rows[{1, 13}] = row(13, 0x77, true);  // predicted: not sealed for a remote seat
    qnet_rb_episode e{9, 10, 10, 15, 1, 1, 0, 0, 0};
    qnet_rb_begin_episode(rb, &e);
    qnet_rb_seal_inputs(rb, 10, 15);
    qnet_input_row got{};
    // The predicted row at tick 13 was known to the table but not sealed. A guess about a remote
    // seat does not count as that seat's input.
    EXPECT_EQ(qnet_rb_get_sealed_frame(rb, 1, 13, &got), 0);

    qnet_input_row real = row(0, 0xAA), predicted = row(0, 0xBB, true), absent{};
    qnet_input_row one[1] = {real};
    struct {
        const char *name;
        uint32_t epoch, base, target;
        int result;
    } refusals[] = {
        {"stale epoch", 8, 10, 15, 0},
        {"other base", 9, 11, 15, 0},
        {"target below the seal's", 9, 10, 14, 0},
        {"seat above 7", 9, 10, 15, 0},
    };
    for (const auto &t : refusals) {
        // The seat is chosen by the name of the case. If that name is changed here or in the
        // table, the case turns into a valid call for seat 1.
        int seat = std::strcmp(t.name, "seat above 7") == 0 ? 8 : 1;
        // Row 3 of a span with base 10 is tick 13, the empty place checked above, so a refusal
        // that still wrote something would be seen.
        EXPECT_EQ(qnet_rb_apply_peer_seal_rows(rb, t.epoch, t.base, t.target, seat, 3, one, 1), t.result) << t.name;
        EXPECT_EQ(qnet_rb_get_sealed_frame(rb, 1, 13, &got), 0) << t.name;
        EXPECT_FALSE(qnet_rb_seat_row_authoritative(rb, 1, 13)) << t.name;
    }
    // A predicted incoming row never overwrites a real cell but marks it answered.
    qnet_input_row rows[3] = {predicted, absent, predicted};
    EXPECT_EQ(qnet_rb_apply_peer_seal_rows(rb, 9, 10, 15, 1, 1, rows, 3), 1);
    EXPECT_EQ(qnet_rb_get_sealed_frame(rb, 1, 11, &got), 1);
    EXPECT_EQ(got.buttons, 11) << "the real row stays";
    EXPECT_EQ(got.predicted, 0);
    EXPECT_TRUE(qnet_rb_seat_row_authoritative(rb, 1, 11));
    EXPECT_EQ(qnet_rb_get_sealed_frame(rb, 1, 13, &got), 1) << "an empty cell takes the predicted row";
    EXPECT_EQ(got.buttons, 0xBB);
    // The row counts as answered although it is predicted, because the peer itself sent it.
    EXPECT_TRUE(qnet_rb_seat_row_authoritative(rb, 1, 13));
    EXPECT_FALSE(qnet_rb_seat_row_authoritative(rb, 1, 12 + 2)) << "absent incoming rows change nothing";
    // A real row replaces the predicted cell.
    EXPECT_EQ(qnet_rb_apply_peer_seal_rows(rb, 9, 10, 15, 1, 3, one, 1), 1);
    // The real row 0xAA has replaced the guess 0xBB; the other way round, at tick 11, the real row
    // stayed.
    qnet_rb_get_sealed_frame(rb, 1, 13, &got);
    EXPECT_EQ(got.buttons, 0xAA);
    // A later target extends the seal first (phase sealing may extend).
    fill(0, 21, 22);
    // No rows are sent, just a target of 18 in place of 15. The seal grows to ticks 10..18, which
    // is 9 rows.
    EXPECT_EQ(qnet_rb_apply_peer_seal_rows(rb, 9, 10, 18, 1, 0, one, 0), 1);
    EXPECT_EQ(qnet_rb_get_seal_span(rb), 9u);
    EXPECT_EQ(qnet_rb_get_target_tick(rb), 18u);
}

TEST_F(CoreFixture, TargetExtensionAndPhases) {
    make();
    fill(0, 0, 90);
    fill(1, 0, 90);
    EXPECT_EQ(qnet_rb_extend_target(rb, 5), 0) << "not sealed";
    qnet_rb_episode e{1, 20, 20, 30, 1, 1, 0, 0, 0};
    qnet_rb_begin_episode(rb, &e);
    qnet_rb_seal_inputs(rb, 20, 30);
    // The cases run in order on one core, so each span builds on the one before. From base 20,
    // target 40 gives 21 rows, 50 gives 31 and 83 gives 64. Target 84 would need 65, so it is
    // refused and the span stays.
    struct {
        const char *name;
        uint32_t phase, target;
        int result;
        uint32_t phase_after, span_after;
    } rows[] = {
        {"verifying, not above target: replaying", QNET_RB_PHASE_VERIFYING, 25, 1, QNET_RB_PHASE_REPLAYING, 11},
        {"verifying, above: grows and replays", QNET_RB_PHASE_VERIFYING, 40, 1, QNET_RB_PHASE_REPLAYING, 21},
        {"replaying grows", QNET_RB_PHASE_REPLAYING, 50, 1, QNET_RB_PHASE_REPLAYING, 31},
        {"capacity end", QNET_RB_PHASE_SEALING, 83, 1, QNET_RB_PHASE_SEALING, 64},
        {"past capacity", QNET_RB_PHASE_SEALING, 84, 0, QNET_RB_PHASE_SEALING, 64},
        {"matched refuses", QNET_RB_PHASE_MATCHED, 40, 0, QNET_RB_PHASE_MATCHED, 64},
        {"idle refuses", QNET_RB_PHASE_IDLE, 40, 0, QNET_RB_PHASE_IDLE, 64},
    };
    for (const auto &t : rows) {
        qnet_rb_set_phase(rb, t.phase);
        // The question and the action must agree, so the question is asked first, before the
        // extension can change the phase or the span.
        EXPECT_EQ(qnet_rb_can_extend_target(rb, t.target), t.result == 1) << t.name;
        EXPECT_EQ(qnet_rb_extend_target(rb, t.target), t.result) << t.name;
        EXPECT_EQ(qnet_rb_get_phase(rb), t.phase_after) << t.name;
        EXPECT_EQ(qnet_rb_get_seal_span(rb), t.span_after) << t.name;
    }
    qnet_input_row got{};
    EXPECT_EQ(qnet_rb_get_sealed_frame(rb, 1, 83, &got), 1) << "extension filled the new rows";
    EXPECT_EQ(got.buttons, 83);
    EXPECT_TRUE(qnet_rb_peer_seal_rows_complete(rb, 1));
    // Entering matched raised resolved-through to the target then (83).
    EXPECT_EQ(qnet_rb_resolved_through(rb), 83u);
    // Demoting lowers the mark to 60, so that the tip hold below can be seen to raise it to the
    // target of 83 again.
    qnet_rb_demote_resolved_through(rb, 60);
    qnet_rb_set_phase(rb, QNET_RB_PHASE_VERIFYING);
    EXPECT_TRUE(qnet_rb_enter_tip_hold(rb));
    EXPECT_EQ(qnet_rb_resolved_through(rb), 83u);
    EXPECT_TRUE(qnet_rb_is_tip_holding(rb));
    // Entering the hold works from the verifying phase; a second call finds the core already
    // holding and is refused.
    EXPECT_FALSE(qnet_rb_enter_tip_hold(rb));
    qnet_rb_demote_resolved_through(rb, 50);
    EXPECT_EQ(qnet_rb_resolved_through(rb), 50u);
    // Peer convergence can raise the mark but not lower it: 40 leaves it at 50. Lowering it takes
    // the demote call.
    qnet_rb_set_peer_convergence(rb, 40);
    EXPECT_EQ(qnet_rb_resolved_through(rb), 50u);
    qnet_rb_session_reset(rb);
    EXPECT_EQ(qnet_rb_resolved_through(rb), 50u) << "survives a session reset";
    EXPECT_EQ(qnet_rb_get_phase(rb), QNET_RB_PHASE_IDLE);
    EXPECT_FALSE(qnet_rb_inputs_sealed(rb));
}

// With nothing resolved, a tip may span 2 ticks. With a resolved tick before the load, it may span
// up to the depth of 16, so from load 100 target 116 passes and 117 does not. A resolved tick past
// the load, an episode from the peer, or a target before the load rules it out.
TEST_F(CoreFixture, LightTipRuleAndSuggestTarget) {
    make();
    struct {
        uint32_t resolved, load, target;
        bool from_peer, expect;
    } rows[] = {
        {0, 100, 102, false, true},  {0, 100, 103, false, false}, {90, 100, 116, false, true},
        {90, 100, 117, false, false}, {101, 100, 102, false, false}, {0, 100, 102, true, false},
        {0, 102, 100, false, false},
    };
    for (const auto &t : rows) {
        qnet_rb_session_reset(rb);
        // The session reset keeps the resolved mark and convergence can only raise it, so without
        // this step the 90 of one case would leak into the next.
        qnet_rb_demote_resolved_through(rb, 0);
        qnet_rb_set_peer_convergence(rb, t.resolved);
        qnet_rb_episode e{1, t.load, t.load, t.target, 1, 1, t.from_peer, 0, 0};
        qnet_rb_begin_episode(rb, &e);
        EXPECT_EQ(qnet_rb_recommend_light_tip(rb), t.expect) << t.resolved << " " << t.load << " " << t.target;
        // The plain function has no argument for an episode that came from the peer, so the two
        // can be compared only for own episodes.
        if (!t.from_peer) {
            EXPECT_EQ(qnet_rb_is_light_tip_candidate(t.load, t.target, t.resolved), t.expect);
        }
    }
    // The new core needs another runway, which is set at creation. TearDown then frees the new
    // one, so the first must be destroyed here.
    qnet_rb_destroy(rb);
    qnet_rb_ops ops = ops_for(&in);
    qnet_rb_config c{0, 3, 64, 2, 12, 0, 0, 0, 0};
    rb = qnet_rb_create(&c, &ops);
    // A runway of 12 with slack 0 gives a slack of 2, so 50 becomes 52. On the next line, adding 2
    // would wrap around to 0, and the tick is returned unchanged instead.
    EXPECT_EQ(qnet_rb_suggest_target(rb, 50, 48), 52u);
    EXPECT_EQ(qnet_rb_suggest_target(rb, 0xFFFFFFFEu, 3), 0xFFFFFFFEu);
}

TEST_F(CoreFixture, ResignDecideAndEvents) {
    make(2, 0, 1);
    fill(0, 0, 10);
    qnet_rb_episode e{1, 0, 0, 10, 1, 1, 0, 0, 0};
    qnet_rb_begin_episode(rb, &e);
    qnet_rb_seal_inputs(rb, 0, 10);
    EXPECT_FALSE(qnet_rb_seat_row_authoritative(rb, 1, 4));
    // These rows become known after the seal. The sealed span does not follow the table by itself,
    // so they count only once their range is signed again.
    fill(1, 3, 5);
    in.rows[{1, 6}] = row(6, 6, true);
    // Both ends of the range are included: ticks 4 and 5 become the owner's rows, 3 stays outside,
    // and 6 is skipped because its row is predicted.
    EXPECT_EQ(qnet_rb_resign_slot_range(rb, 1, 4, 6), 1);
    EXPECT_FALSE(qnet_rb_seat_row_authoritative(rb, 1, 3)) << "outside the range";
    EXPECT_TRUE(qnet_rb_seat_row_authoritative(rb, 1, 4));
    EXPECT_TRUE(qnet_rb_seat_row_authoritative(rb, 1, 5));
    EXPECT_FALSE(qnet_rb_seat_row_authoritative(rb, 1, 6)) << "predicted rows are not the owner's";
    EXPECT_EQ(qnet_rb_resign_slot_range(rb, 1, 6, 4), 0);

    // The two frames differ by 1 in a single field. With strict set in make(), even that is
    // answered with 0, while equal frames give 2.
    qnet_input_contract_frame a{7, 1, 40, 0, 0}, b{7, 1, 41, 0, 0};
    EXPECT_EQ(qnet_rb_decide_stick_replace(rb, &a, &b, 0x101), 0) << "strict rows";
    EXPECT_EQ(qnet_rb_decide_stick_replace(rb, &a, &a, 1), 2);
    EXPECT_EQ(qnet_rb_decide_stick_replace(rb, &a, nullptr, 1), 0);

    qnet_rb_event ev{};
    // The queue takes 7 events. The eighth is refused rather than overwriting the oldest, as the
    // drain below shows by returning 0..6 in order.
    for (int i = 0; i < 8; ++i) {
        ev.bytes[0] = static_cast<uint8_t>(i);
        EXPECT_EQ(qnet_rb_enqueue_event(rb, &ev), i < 7 ? 1 : 0) << i;
    }
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(qnet_rb_drain_next_event(rb, &ev), 1);
        EXPECT_EQ(ev.bytes[0], i);
    }
    EXPECT_FALSE(qnet_rb_has_pending_events(rb));
    EXPECT_EQ(qnet_rb_drain_next_event(rb, &ev), 0);
}

TEST(HashConfirm, OrderPeersMismatchAndHeal) {
    static qnet_hc hc;
    qnet_hc_reset(&hc);
    // The digest of tick 5 arrives before those of 0..4. Peer digests may come in any order and
    // wait for the local ones.
    qnet_hc_note_peer(&hc, 5, 50);
    for (uint32_t t = 0; t < 5; ++t) qnet_hc_note_peer(&hc, t, t * 10);
    // A resolved tick of 0 can mean that nothing is confirmed or that tick 0 is. The check on the
    // next line tells the two apart.
    EXPECT_EQ(qnet_hc_resolved_through(&hc), 0u);
    EXPECT_FALSE(qnet_hc_confirm_through(&hc, 0));
    // Tick 3 is left out. Confirmation runs without gaps, so it stops at 2 although 4 and 5
    // already agree.
    for (uint32_t t : {5u, 2u, 0u, 1u, 4u}) qnet_hc_note_local(&hc, t, t * 10);
    EXPECT_TRUE(qnet_hc_confirm_through(&hc, 2));
    EXPECT_FALSE(qnet_hc_confirm_through(&hc, 3));
    qnet_hc_note_local(&hc, 3, 31);
    EXPECT_EQ(qnet_hc_resolved_through(&hc), 2u) << "disagreement at 3 holds confirmation";
    uint32_t tick = 0, local = 0, peer = 0;
    EXPECT_EQ(qnet_hc_peek_mismatch(&hc, &tick, &local, &peer), 1);
    EXPECT_EQ(tick, 3u);
    EXPECT_EQ(local, 31u);
    EXPECT_EQ(peer, 30u);
    // Noting a tick again replaces its digest, as a replay does. With 3 repaired, confirmation
    // runs on over the waiting ticks 4 and 5 at once.
    qnet_hc_note_local(&hc, 3, 30);
    EXPECT_EQ(qnet_hc_resolved_through(&hc), 5u);
    EXPECT_EQ(qnet_hc_peek_mismatch(&hc, &tick, nullptr, nullptr), 0);

    // Several peers: combined once all report; a disagreeing peer is named.
    qnet_hc_reset(&hc);
    // Mask 0x0A is bits 1 and 3, so a tick needs a digest from peers 1 and 3 before it counts as
    // reported.
    qnet_hc_set_peer_mask(&hc, 0x0A);
    qnet_hc_note_local(&hc, 0, 7);
    qnet_hc_note_peer_from(&hc, 1, 0, 7);
    EXPECT_EQ(qnet_hc_peer_digest(&hc, 0, nullptr), 0) << "peer 3 not heard yet";
    qnet_hc_note_peer_from(&hc, 2, 0, 99);  // outside the mask: ignored
    qnet_hc_note_peer_from(&hc, 3, 0, 7);
    EXPECT_TRUE(qnet_hc_confirm_through(&hc, 0));
    qnet_hc_note_local(&hc, 1, 8);
    // Peer 3 reports 9 and peer 1 reports 8, like the local side. Peer 1 agrees, so the mismatch
    // must show the 9 of peer 3, and tick 1 stays unconfirmed.
    qnet_hc_note_peer_from(&hc, 3, 1, 9);
    qnet_hc_note_peer_from(&hc, 1, 1, 8);
    EXPECT_EQ(qnet_hc_resolved_through(&hc), 0u);
    EXPECT_EQ(qnet_hc_peek_mismatch(&hc, &tick, &local, &peer), 1);
    EXPECT_EQ(tick, 1u);
    EXPECT_EQ(peer, 9u) << "the first peer whose digest differs from the local one";
    EXPECT_EQ(qnet_hc_peer_mask(&hc), 0x0Au);
    qnet_hc_reset(&hc);
    EXPECT_EQ(qnet_hc_peer_mask(&hc), 0x0Au) << "kept over a reset";

    struct {
        const char *name;
        bool differing_14;
        int result;
        uint32_t resolved;
    } heal[] = {{"12 and 13 agree", false, 1, 13}, {"14 differs", true, 0, 10}};
    for (const auto &t : heal) {
        // The mask is kept over resets, so it has to be cleared here for the digests noted without
        // a peer number to count.
        qnet_hc_set_peer_mask(&hc, 0);
        // Priming after 10 makes 11 the next tick to confirm. Neither side ever notes 11, which is
        // the gap that healing is to step over.
        qnet_hc_prime_after(&hc, 10);
        for (uint32_t x : {12u, 13u}) {
            qnet_hc_note_local(&hc, x, x);
            qnet_hc_note_peer(&hc, x, x);
        }
        if (t.differing_14) {
            qnet_hc_note_local(&hc, 14, 1);
            qnet_hc_note_peer(&hc, 14, 2);
        }
        EXPECT_EQ(qnet_hc_resolved_through(&hc), 10u);
        // Healing moves on only if the ticks after the gap agree: with 12 and 13 equal it reaches
        // 13, but a difference at 14 refuses the whole step and leaves the mark at 10.
        EXPECT_EQ(qnet_hc_heal_stale_gap(&hc), t.result) << t.name;
        EXPECT_EQ(qnet_hc_resolved_through(&hc), t.resolved) << t.name;
    }
    qnet_hc_prime_after(&hc, 10);
    // The local side does have tick 11 here, so the peer's digest may still arrive, and skipping
    // the tick would confirm it unchecked.
    qnet_hc_note_local(&hc, 11, 1);
    qnet_hc_note_local(&hc, 12, 1);
    qnet_hc_note_peer(&hc, 12, 1);
    EXPECT_EQ(qnet_hc_heal_stale_gap(&hc), 0) << "11 is held by one side: no gap";
}

// Each stored blob records its tick; the codec counts loads.
void *blob(uint32_t tick) {
    // The bytes are allocated on the heap because a store that succeeds hands them to the ring.
    // After a refused store they still belong to the caller.
    uint32_t *p = static_cast<uint32_t *>(std::malloc(sizeof tick));
    *p = tick;
    return p;
}

TEST(SnapRing, CapacityReplacementAndDropAfter) {
    rbe_snap_ring *ring = rbe_snap_ring_create(0);
    ASSERT_TRUE(ring);
    EXPECT_EQ(rbe_snap_ring_depth(ring), 40u);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 0u);
    // One store more than the depth of 40 pushes out the oldest tick, so 1 is gone and 2..41
    // remain.
    for (uint32_t t = 1; t <= 41; ++t) EXPECT_EQ(rbe_snap_ring_store(ring, t, blob(t), 4), 1);
    EXPECT_EQ(rbe_snap_ring_count(ring), 40u);
    EXPECT_FALSE(rbe_snap_ring_has(ring, 1));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 2u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 41u);
    EXPECT_EQ(ring->entries[0].tick, 41u) << "tick 1's entry took tick 41";
    // A tick that is already held is replaced in its own entry. The count stays at 40 and the
    // oldest tick, 2, is not pushed out.
    EXPECT_EQ(rbe_snap_ring_store(ring, 20, blob(2020), 4), 1);
    EXPECT_EQ(rbe_snap_ring_count(ring), 40u);
    size_t size = 0;
    EXPECT_EQ(*static_cast<const uint32_t *>(rbe_snap_ring_peek(ring, 20, &size)), 2020u);
    EXPECT_EQ(size, 4u);
    EXPECT_TRUE(rbe_snap_ring_has(ring, 2));
    // A missing tick also sets the size to 0, so the 4 from the peek before does not stay behind.
    EXPECT_EQ(rbe_snap_ring_peek(ring, 1, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(rbe_snap_ring_store(ring, 50, nullptr, 4), 0);
    void *keep = blob(0);
    // The refused store did not take the block, so the test frees it itself on the next line.
    EXPECT_EQ(rbe_snap_ring_store(ring, 50, keep, 0), 0) << "size 0 takes nothing";
    std::free(keep);
    rbe_snap_ring_destroy(ring);

    ring = rbe_snap_ring_create(1000);
    EXPECT_EQ(rbe_snap_ring_depth(ring), 512u);
    rbe_snap_ring_destroy(ring);

    ring = rbe_snap_ring_create(40);
    for (uint32_t t = 1; t <= 40; ++t) rbe_snap_ring_store(ring, t, blob(t), 4);
    // Ticks 26..40 are dropped, which is 15 entries; 25 itself is kept.
    EXPECT_EQ(rbe_snap_ring_drop_after(ring, 25), 15u);
    EXPECT_EQ(rbe_snap_ring_count(ring), 25u);
    // These 15 stores, for ticks 126..140, just fill the freed entries. The next store, tick 200,
    // is the first to find the ring full and pushes out tick 1.
    for (uint32_t t = 26; t <= 40; ++t) rbe_snap_ring_store(ring, 100 + t, blob(t), 4);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 1u) << "freed entries filled before anything old is replaced";
    EXPECT_EQ(rbe_snap_ring_count(ring), 40u);
    rbe_snap_ring_store(ring, 200, blob(200), 4);
    EXPECT_FALSE(rbe_snap_ring_has(ring, 1));
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 2), 1);
    // The second drop finds nothing and answers 0, so the count falls by just one, from 40 to 39.
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 2), 0);
    EXPECT_EQ(rbe_snap_ring_count(ring), 39u);
    rbe_snap_ring_clear(ring);
    EXPECT_EQ(rbe_snap_ring_count(ring), 0u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 0u);
    rbe_snap_ring_destroy(ring);
}

TEST(SnapRing, CodecSaveAndLoad) {
    struct State {
        uint32_t value = 0;
        bool fail = false;
    } st;
    rbe_snap_codec codec{};
    codec.user = &st;
    // The callbacks are plain function pointers and cannot capture, so the state comes in through
    // user. On success the new block passes to the ring; on failure neither output is set.
    codec.serialize = [](void *u, uint32_t, void **bytes, size_t *size) {
        auto *s = static_cast<State *>(u);
        if (s->fail) return 0;
        *bytes = blob(s->value);
        *size = 4;
        return 1;
    };
    codec.deserialize = [](void *u, uint32_t, const void *bytes, size_t size) {
        if (size != 4) return 0;
        std::memcpy(&static_cast<State *>(u)->value, bytes, 4);
        // The result is 7 rather than 1, so the test can tell a value passed back from one that
        // the ring made up itself.
        return 7;
    };
    rbe_snap_ring *ring = rbe_snap_ring_create(4);
    st.value = 11;
    EXPECT_EQ(rbe_snap_ring_save(ring, 3, &codec), 1);
    st.fail = true;
    // When serialize fails, nothing is stored for tick 4, which is why the load of tick 4 further
    // down answers 0.
    EXPECT_EQ(rbe_snap_ring_save(ring, 4, &codec), 0);
    // The value is cleared so that the 11 checked below can come only from the stored snapshot.
    st.value = 0;
    EXPECT_EQ(rbe_snap_ring_load(ring, 3, &codec), 7) << "deserialize's result is passed back";
    EXPECT_EQ(st.value, 11u);
    EXPECT_EQ(rbe_snap_ring_load(ring, 4, &codec), 0);
    // Tick 3 is still in the ring, so the refused load below is due to the missing callback alone.
    rbe_snap_codec no_load = codec;
    no_load.deserialize = nullptr;
    EXPECT_EQ(rbe_snap_ring_load(ring, 3, &no_load), 0);
    EXPECT_EQ(rbe_snap_ring_count(nullptr) + rbe_snap_ring_depth(nullptr), 0u);
    rbe_snap_ring_destroy(ring);
}

} // namespace
