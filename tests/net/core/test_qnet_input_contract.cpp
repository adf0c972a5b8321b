// Input contract: every example of the rule set as table rows, hooks as a
// recording double.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/core/qnet_input_contract.h"

namespace {

// Sticks are narrowed to int8_t, so callers must stay within -128..127; 128 would turn into -128.
// Two frames built without a tick both get 10 and so count as the same tick, which most rows rely
// on. A row that needs differing ticks passes one explicitly, as the "other tick" row does with 9.
qnet_input_contract_frame frame(int x, int y, bool predicted = false, uint16_t buttons = 0, uint32_t tick = 10) {
    return {tick, buttons, static_cast<int8_t>(x), static_cast<int8_t>(y), static_cast<uint8_t>(predicted)};
}

// Returned by value so that a test can change one field, such as release_zone or dash_gate,
// without altering the parameters of another test.
qnet_input_contract_params defaults() {
    qnet_input_contract_params p;
    qnet_input_contract_params_init_defaults(&p);
    return p;
}

// Hooks that answer from fixed flags and record which were asked.
struct Recorder {
    // With all flags false the hooks decline, so a decision rests on the built-in rules while
    // calls still shows which hooks were reached.
    bool same_row = false, same_buttons = false, small = false, veto = false, predicted_small = false,
         release = false;
    std::vector<std::string> calls;
};

// The lambdas capture nothing, because only such lambdas convert to plain function pointers; they
// find the recorder through the user pointer instead. The Recorder must therefore outlive the
// hooks, and calls must be read from that same object and not from a copy.
qnet_input_contract_hooks hooks_for(Recorder *r) {
    qnet_input_contract_hooks h{};
    h.user = r;
    h.same_row_hook = [](void *u, const qnet_input_contract_frame *, uint8_t, const qnet_input_contract_params *) {
        auto *r = static_cast<Recorder *>(u);
        r->calls.push_back("same_row");
        return r->same_row;
    };
    h.same_buttons_hook = [](void *u, const qnet_input_contract_frame *, uint8_t) {
        auto *r = static_cast<Recorder *>(u);
        r->calls.push_back("same_buttons");
        return r->same_buttons;
    };
    h.small_change_hook = [](void *u, int32_t dx, int32_t dy, int32_t tiny, uint8_t pred) {
        auto *r = static_cast<Recorder *>(u);
        // std::to_string promotes the uint8_t to int, so a flag of 0 is recorded as the digit 0
        // and not as a NUL character.
        r->calls.push_back("small(" + std::to_string(dx) + "," + std::to_string(dy) + "," + std::to_string(tiny) +
                           "," + std::to_string(pred) + ")");
        return r->small;
    };
    h.veto_hook = [](void *u) {
        auto *r = static_cast<Recorder *>(u);
        r->calls.push_back("veto");
        return r->veto;
    };
    h.predicted_small_hook = [](void *u) {
        auto *r = static_cast<Recorder *>(u);
        r->calls.push_back("predicted_small");
        return r->predicted_small;
    };
    h.release_hook = [](void *u, const qnet_input_contract_frame *) {
        auto *r = static_cast<Recorder *>(u);
        r->calls.push_back("release");
        return r->release;
    };
    return h;
}

struct DecideRow {
    const char *name;
    qnet_input_contract_frame old_frame, new_frame;
    uint8_t mode;
    bool with_hooks;
    Recorder answers;
    // 0 means that no rule accepted the new frame in place of the old one. The codes 1 to 9 tell
    // which rule did, so a row also fails when the pair is accepted for the wrong reason.
    int expect;
};

// The rows pin precedence as well as ranges. In mode 0 a move from 0 to 10 gives 9 by itself but 8
// when the release hook says yes, while a move from 40 to 5 is a release in its own right and
// gives 0 even with that hook. A veto turns a tiny change, otherwise 5, into 0.
TEST(InputContract, ReplaceDecisionTable) {
    Recorder none;
    Recorder same_row;
    same_row.same_row = true;
    Recorder same_buttons;
    same_buttons.same_buttons = true;
    Recorder small;
    small.small = true;
    Recorder veto;
    veto.veto = true;
    Recorder pred_small;
    pred_small.predicted_small = true;
    Recorder release;
    release.release = true;
    // From (40,0) to (42,1) neither axis moves by more than 3, which gives 5; from 40 to 50 the
    // move of 10 is small but not tiny, which gives 6. The same move of 10 from 10 to 20 gives 0,
    // because 10 still lies inside the analog box of 12. From 40 to 60 only one side reaches the
    // dash gate at 56, so that is 0 too.
    const DecideRow rows[] = {
        {"identical rows", frame(40, 0), frame(40, 0), 1, false, none, 2},
        {"identical, predicted, no hooks", frame(40, 0, true), frame(40, 0), 1, false, none, 2},
        {"identical, predicted, hook says same", frame(40, 0, true), frame(40, 0), 1, true, same_row, 1},
        {"identical, not predicted, hook not asked", frame(40, 0), frame(40, 0), 1, true, same_row, 2},
        {"tiny change", frame(40, 0), frame(42, 1), 1, false, none, 5},
        {"small change", frame(40, 0), frame(50, 0), 1, false, none, 6},
        {"dash gate at 56 separates", frame(40, 0), frame(60, 0), 1, false, none, 0},
        {"both past the gate opposite", frame(60, 0), frame(-60, 0), 1, false, none, 0},
        {"release", frame(40, 0), frame(5, 0), 1, false, none, 0},
        {"predicted old, any difference", frame(40, 0, true), frame(41, 0), 1, false, none, 0},
        {"digital 85 is not analog", frame(85, 0), frame(80, 0), 1, false, none, 0},
        {"digital -85 is not analog", frame(0, -85), frame(0, -80), 1, false, none, 0},
        {"old inside analog box", frame(10, 0), frame(20, 0), 1, false, none, 0},
        {"change above small", frame(20, 0), frame(40, 0), 1, false, none, 0},
        {"direction flip", frame(30, 0), frame(-30, 0), 1, false, none, 0},
        {"same tick, other buttons, mode 1", frame(40, 0, false, 1), frame(40, 0, false, 2), 1, false, none, 0},
        {"same tick, other buttons, mode 0 (buttons significant)", frame(40, 0, false, 1), frame(40, 0, false, 2), 0,
         false, none, 0},
        {"mode 0 inside 12 box", frame(0, 0), frame(10, 0), 0, false, none, 9},
        {"mode 0 leaves 12 box", frame(0, 0), frame(13, 0), 0, false, none, 0},
        {"mode 0 sign flip past 4", frame(20, 0), frame(-20, 0), 0, false, none, 0},
        {"mode 0 release hook", frame(0, 0), frame(10, 0), 0, true, release, 8},
        {"mode 0 release beats hook", frame(40, 0), frame(5, 0), 0, true, release, 0},
        {"other tick, same buttons hook", frame(40, 0, false, 0, 9), frame(40, 0), 1, true, same_buttons, 3},
        {"moved stick, same buttons hook", frame(40, 0), frame(50, 0), 1, true, same_buttons, 3},
        {"small change hook", frame(40, 0), frame(50, 0), 1, true, small, 4},
        {"veto hook", frame(40, 0), frame(42, 0), 1, true, veto, 0},
        {"hooks, predicted, small, hook yes", frame(40, 0, true), frame(50, 0), 1, true, pred_small, 7},
        {"hooks, predicted, small, hook no", frame(40, 0, true), frame(50, 0), 1, true, none, 0},
        {"hooks, predicted, above small", frame(40, 0, true), frame(53, 0), 1, true, pred_small, 0},
        {"hooks, none answering, tiny", frame(40, 0), frame(42, 0), 1, true, none, 5},
        {"-128 has magnitude 128 (past the gate)", frame(-128, 0), frame(-50, 0), 1, false, none, 0},
    };
    qnet_input_contract_params p = defaults();
    for (const DecideRow &row : rows) {
        // The table is const and the hooks append to calls, so each row works on its own copy. The
        // copy has to exist before hooks_for runs, since that stores its address.
        Recorder r = row.answers;
        qnet_input_contract_hooks h = hooks_for(&r);
        // Without hooks a null pointer is passed, which is a case of its own and not the same as
        // hooks that all decline.
        EXPECT_EQ(qnet_input_contract_stick_replace_decide(&row.old_frame, &row.new_frame, row.mode, &p,
                                                           row.with_hooks ? &h : nullptr),
                  row.expect)
            << row.name;
    }
}

// All hooks decline here, so the call falls through to the built-in small change, code 6. The old
// frame is not predicted and the mode is 1, which is why same_row, predicted_small and release are
// absent from the record.
TEST(InputContract, HooksGetTheirArguments) {
    qnet_input_contract_params p = defaults();
    Recorder r;
    qnet_input_contract_hooks h = hooks_for(&r);
    qnet_input_contract_frame a = frame(40, 20), b = frame(47, 25);
    EXPECT_EQ(qnet_input_contract_stick_replace_decide(&a, &b, 1, &p, &h), 6);
    // The comparison covers order as well as content. The deltas are new minus old, 47 - 40 = 7
    // and 25 - 20 = 5, followed by the tiny limit of 3 and the predicted flag of 0. The veto comes
    // last, after the other hooks have declined.
    std::vector<std::string> want = {"same_buttons", "small(7,5,3,0)", "veto"};
    EXPECT_EQ(r.calls, want);
}

// The order of a and b matters: the rows about letting go of a digital direction have the 85 in a
// and the near-centre stick in b.
struct SigRow {
    const char *name;
    qnet_input_contract_frame a, b;
    uint8_t mode;
    bool expect;
};

TEST(InputContract, SignificanceTable) {
    // Mode 0 uses a centre box of 12 and mode 1 one of 14, so 13 leaves the first and 15 the
    // second. Outside the box a change of 10 passes and 13 does not. The flip from 4 to -4 is a
    // change of only 8 and neither side is past 4, so it does not count; the jump from 50 to 91 is
    // 41, just over 40.
    const SigRow rows[] = {
        {"inside 12 box", frame(0, 0), frame(10, 0), 0, false},
        {"leaves 12 box", frame(0, 0), frame(13, 0), 0, true},
        {"sign flip past 4", frame(20, 0), frame(-20, 0), 0, true},
        {"flip at 4 does not count", frame(4, 30), frame(-4, 30), 0, false},
        {"digital up let go near centre", frame(0, 85), frame(3, 20), 1, false},
        {"digital up let go too far", frame(0, 85), frame(3, 30), 1, true},
        {"digital right let go near centre", frame(-85, 0), frame(-20, 10), 1, false},
        {"mode 1 inside 14 box", frame(0, 0), frame(14, 0), 1, false},
        {"mode 1 leaves 14 box", frame(0, 0), frame(15, 0), 1, true},
        {"jump above 40", frame(50, 50), frame(50, 91), 1, true},
        {"change within threshold", frame(50, 50), frame(60, 50), 0, false},
        {"change above threshold", frame(50, 50), frame(63, 50), 0, true},
        {"buttons differ", frame(0, 0, false, 1), frame(0, 0, false, 2), 0, true},
    };
    qnet_input_contract_params p = defaults();
    for (const SigRow &row : rows)
        EXPECT_EQ(qnet_input_contract_correction_is_significant(&row.a, &row.b, row.mode, &p), row.expect)
            << row.name;
    // A missing frame counts as significant, the cautious answer when there is nothing to compare.
    EXPECT_TRUE(qnet_input_contract_correction_is_significant(nullptr, &rows[0].b, 0, &p));
    // With a zero threshold any stick difference matters.
    p.release_zone = 0;
    // The difference of 1 would be far within the default threshold. Comparing a with itself shows
    // that a zero threshold still does not make equal frames significant.
    qnet_input_contract_frame a = frame(50, 50), b = frame(51, 50);
    EXPECT_TRUE(qnet_input_contract_correction_is_significant(&a, &b, 0, &p));
    EXPECT_FALSE(qnet_input_contract_correction_is_significant(&a, &a, 0, &p));
}

// Differing buttons give 0 even when the sticks agree. Moving into the centre box gives 1 and out
// of it 2. Otherwise a change of 2 gives 3, one of 10 gives 4 and one of 20 gives 5. From 85 to 84
// is a change of 1 but still 5, because 85 is the digital value and not an analog position.
TEST(InputContract, ClassificationTable) {
    struct {
        qnet_input_contract_frame a, b;
        int expect;
    } rows[] = {
        {frame(30, 30, false, 1), frame(30, 30, false, 2), 0},
        {frame(30, 30), frame(5, 5), 1},
        {frame(5, 5), frame(30, 0), 2},
        {frame(30, 30), frame(32, 29), 3},
        {frame(30, 30), frame(30, 40), 4},
        {frame(30, 30), frame(-30, 30), 5},
        {frame(30, 30), frame(30, 50), 5},
        {frame(85, 30), frame(84, 30), 5},
    };
    qnet_input_contract_params p = defaults();
    // The stick values are cast to int for the message because a stream prints an int8_t as a
    // character.
    for (const auto &row : rows)
        EXPECT_EQ(qnet_input_contract_classify_correction(&row.a, &row.b, &p), row.expect)
            << int(row.a.stick_x) << "," << int(row.a.stick_y) << " -> " << int(row.b.stick_x) << ","
            << int(row.b.stick_y);
}

TEST(InputContract, Predicates) {
    qnet_input_contract_params p = defaults();
    // The box edge belongs to the box: 12 on both axes is not analog, 13 on one axis is. The
    // digital value disqualifies the stick on either axis and with either sign.
    EXPECT_FALSE(qnet_input_contract_stick_looks_analog(12, -12, &p));
    EXPECT_TRUE(qnet_input_contract_stick_looks_analog(13, 0, &p));
    EXPECT_FALSE(qnet_input_contract_stick_looks_analog(85, 0, &p));
    EXPECT_FALSE(qnet_input_contract_stick_looks_analog(20, -85, &p));
    EXPECT_TRUE(qnet_input_contract_stick_looks_analog(-128, 0, &p));
    // A digital value of 0 switches that exclusion off, so 85 counts as an ordinary analog
    // position.
    p.digital_value = 0;
    EXPECT_TRUE(qnet_input_contract_stick_looks_analog(85, 0, &p));
    p = defaults();
    // Vertical sign only matters once both reach direction_min.
    EXPECT_TRUE(qnet_input_contract_stick_same_analog_intent(30, 7, 30, -30, &p));
    // Opposite signs count once both magnitudes reach 8; at 7 they are ignored on either axis.
    EXPECT_FALSE(qnet_input_contract_stick_same_analog_intent(30, 8, 30, -8, &p));
    EXPECT_TRUE(qnet_input_contract_stick_same_analog_intent(7, 30, -30, 30, &p));
    // The gate itself counts as past it, so 55 and 56 disagree while 56 and 127 agree. Two sticks
    // past the gate on opposite sides disagree as well.
    EXPECT_TRUE(qnet_input_contract_stick_dash_gate_disagree_x(55, 56, &p));
    EXPECT_FALSE(qnet_input_contract_stick_dash_gate_disagree_x(56, 127, &p));
    EXPECT_TRUE(qnet_input_contract_stick_dash_gate_disagree_x(56, -56, &p));
    // -128 has no positive counterpart in int8_t, so its magnitude of 128 needs a wider type to
    // land past the gate.
    EXPECT_TRUE(qnet_input_contract_stick_dash_gate_disagree_x(-128, 0, &p));
    // A gate of 0 switches the check off; otherwise 0 and 100 would have to be compared against
    // it.
    p.dash_gate = 0;
    EXPECT_FALSE(qnet_input_contract_stick_dash_gate_disagree_x(0, 100, &p));
    p = defaults();
    qnet_input_contract_frame a = frame(100, 0), b = frame(80, 0), c = frame(88, 0);
    EXPECT_TRUE(qnet_input_contract_stick_replace_is_release(&a, &b, &p));  // 80 + 12 < 100; 88 + 12 is not
    EXPECT_FALSE(qnet_input_contract_stick_replace_is_release(&a, &c, &p));
    // A null frame is no release, unlike in the significance check, where null gives true.
    EXPECT_FALSE(qnet_input_contract_stick_replace_is_release(nullptr, &c, &p));
}

} // namespace
