// Input history: fixed 8 x 128 cells, no allocation. Looking back for the
// last real row stops at 127 ticks and ignores cells of other ticks that
// share an index.
#include "net/core/qnet_input_history.h"

#include <cstring>

namespace {

// A history whose slots is still 0 rejects every seat. The separate test against QNET_IH_SEATS
// keeps the array access in bounds even if slots held a larger number.
bool seat_ok(const qnet_ih *ih, int seat) { return ih && seat >= 0 && seat < ih->slots && seat < QNET_IH_SEATS; }

// Checks nothing itself, so callers run seat_ok first. Ticks 2 and 130 both map to index 2, so
// writing the newer one replaces the older.
qnet_input_row &cell(qnet_ih *ih, int seat, uint32_t tick) { return ih->rows[seat][tick % QNET_IH_DEPTH]; }

// The last row present before the tick within 127 ticks, or null.
const qnet_input_row *last_row(const qnet_ih *ih, int seat, uint32_t tick) {
    // The j <= tick bound stops tick - j from wrapping below zero: for tick 3 the search looks at
    // 2, 1 and 0.
    for (uint32_t j = 1; j <= tick && j < QNET_IH_DEPTH; ++j) {
        const qnet_input_row &r = ih->rows[seat][(tick - j) % QNET_IH_DEPTH];
        // Predicted rows qualify too, so one invented row can be the source of the next.
        if (r.present && r.tick == tick - j) return &r;
    }
    return nullptr;
}

int invent(qnet_ih *ih, int seat, uint32_t tick, qnet_input_row *out, bool hold_last) {
    if (!seat_ok(ih, seat)) return 0;
    const qnet_input_row &n = ih->neutral[seat];
    const qnet_input_row *found = last_row(ih, seat, tick);
    qnet_input_row row{};
    row.tick = tick;
    // With no earlier row in reach, hold-last falls back to the neutral row.
    const qnet_input_row &src = hold_last && found ? *found : n;
    row.buttons = src.buttons;
    row.stick_x = src.stick_x;
    row.stick_y = src.stick_y;
    row.aux0 = found ? found->aux0 : n.aux0;
    row.aux1 = src.aux1;
    row.aux2 = src.aux2;
    row.predicted = 1;
    row.present = 1;
    // Replaces whatever the cell held. The found row is 1 to 127 ticks back, so it never sits in
    // this cell.
    cell(ih, seat, tick) = row;
    ih->invented++;
    if (out) *out = row;
    return 1;
}

} // namespace

int qnet_ih_reset(qnet_ih *ih, int seats) {
    if (!ih) return 0;
    // Clearing present matters most: a zeroed cell has tick 0 and would otherwise pass for a row
    // of tick 0.
    std::memset(ih, 0, sizeof *ih);
    for (auto &n : ih->neutral) n.buttons = 0xFFFF;
    ih->slots = seats < 1 ? 1 : seats > QNET_IH_SEATS ? QNET_IH_SEATS : seats;
    return 1;
}

int qnet_ih_set_neutral(qnet_ih *ih, int seat, const qnet_input_row *row) {
    // Tests the full seat range instead of slots. Since a reset wipes the neutral rows, set them
    // after it.
    if (!ih || !row || seat < 0 || seat >= QNET_IH_SEATS) return 0;
    qnet_input_row n{};
    n.buttons = row->buttons;
    n.stick_x = row->stick_x;
    n.stick_y = row->stick_y;
    n.aux0 = row->aux0;
    n.aux1 = row->aux1;
    n.aux2 = row->aux2;
    ih->neutral[seat] = n;
    return 1;
}

void qnet_ih_frame_to_contract(const qnet_input_row *row, qnet_input_contract_frame *out) {
    if (!out) return;
    *out = qnet_input_contract_frame{};
    if (!row) return;
    out->tick = row->tick;
    out->buttons = row->buttons;
    out->stick_x = row->stick_x;
    out->stick_y = row->stick_y;
    out->predicted = row->predicted ? 1 : 0;
}

// Keeps the row's own predicted flag, unlike promote, which clears it.
int qnet_ih_put(qnet_ih *ih, int seat, const qnet_input_row *row) {
    if (!seat_ok(ih, seat) || !row || !row->present) return 0;
    qnet_input_row &c = cell(ih, seat, row->tick);
    c = *row;
    c.present = 1;
    return 1;
}

int qnet_ih_get(const qnet_ih *ih, int seat, uint32_t tick, qnet_input_row *out) {
    if (!seat_ok(ih, seat) || !out) return 0;
    const qnet_input_row &c = ih->rows[seat][tick % QNET_IH_DEPTH];
    if (!c.present || c.tick != tick) return 0;
    *out = c;
    return 1;
}

int qnet_ih_first_predicted(const qnet_ih *ih, uint32_t seat_mask, uint32_t from, uint32_t to,
                            uint32_t *tick_out, int *seat_out) {
    if (!ih || from >= to) return 0;
    // The bound shrinks to the lowest match so far. With predicted rows at 15 for seat 0 and at 12
    // for seats 1 and 2, it ends at 12 with seat 1, because an equal tick fails the strict
    // comparison.
    uint32_t bound = to;
    int seat = -1;
    for (int s = 0; s < ih->slots && s < QNET_IH_SEATS; ++s) {
        if (!(seat_mask & (1u << s))) continue;
        for (const qnet_input_row &r : ih->rows[s]) {
            if (r.present && r.predicted && r.tick >= from && r.tick < bound) {
                bound = r.tick;
                seat = s;
            }
        }
    }
    if (seat < 0) return 0;
    if (tick_out) *tick_out = bound;
    if (seat_out) *seat_out = seat;
    return 1;
}

int qnet_ih_invent_hold_last(qnet_ih *ih, int seat, uint32_t tick, qnet_input_row *out) {
    return invent(ih, seat, tick, out, true);
}

int qnet_ih_invent_idle(qnet_ih *ih, int seat, uint32_t tick, qnet_input_row *out) {
    return invent(ih, seat, tick, out, false);
}

// Needs no earlier prediction in the cell; the counter rises either way.
int qnet_ih_promote(qnet_ih *ih, int seat, const qnet_input_row *row) {
    if (!seat_ok(ih, seat) || !row || !row->present) return 0;
    qnet_input_row &c = cell(ih, seat, row->tick);
    c.tick = row->tick;
    c.buttons = row->buttons;
    c.stick_x = row->stick_x;
    c.stick_y = row->stick_y;
    c.aux0 = row->aux0;
    c.aux1 = row->aux1;
    c.aux2 = row->aux2;
    c.predicted = 0;
    c.present = 1;
    ih->promoted++;
    return 1;
}
