// Input history of the rollback library: per seat the last 128 input rows
// by tick (row of tick t at index t mod 128, valid only while its tick is t
// and it is present), the seats' neutral rows, invention of predicted rows
// and their promotion to real rows. Storage belongs to its owner.
#pragma once
#include <cstdint>

#include "net/core/qnet_input_contract.h"

constexpr int QNET_IH_SEATS = 8;
constexpr uint32_t QNET_IH_DEPTH = 128;

// One seat's input for one tick (16 bytes).
struct qnet_input_row {
    uint32_t tick;
    uint16_t buttons;
    int8_t stick_x;
    int8_t stick_y;
    uint8_t predicted;
    uint8_t present;
    uint8_t aux0;
    uint8_t aux1;
    uint8_t aux2;
    uint8_t pad[3];
};
static_assert(sizeof(qnet_input_row) == 16);

struct qnet_ih {
    qnet_input_row rows[QNET_IH_SEATS][QNET_IH_DEPTH];
    int32_t slots;
    uint32_t invented;
    uint32_t promoted;
    qnet_input_row neutral[QNET_IH_SEATS];
};

// Every operation returns 0 for a null history, a null row where one is
// needed or a seat outside 0..slots-1 (set_neutral: 0..7).
int qnet_ih_reset(qnet_ih *ih, int seats);
int qnet_ih_set_neutral(qnet_ih *ih, int seat, const qnet_input_row *row);
// Zeroes the frame, then copies the row's fields when a row is given.
void qnet_ih_frame_to_contract(const qnet_input_row *row, qnet_input_contract_frame *out);
// Fails unless the row is present.
int qnet_ih_put(qnet_ih *ih, int seat, const qnet_input_row *row);
// 1 and a copy when the cell holds that tick, else 0.
int qnet_ih_get(const qnet_ih *ih, int seat, uint32_t tick, qnet_input_row *out);
// The lowest tick in [from, to) held by a present predicted row of a seat
// in the mask (lower seat on ties); 0 when none or from >= to.
int qnet_ih_first_predicted(const qnet_ih *ih, uint32_t seat_mask, uint32_t from, uint32_t to,
                            uint32_t *tick_out, int *seat_out);
// Invent the tick's row as a predicted row: repeating the last real row
// (hold_last) or neutral with only aux0 kept (idle); 1.
int qnet_ih_invent_hold_last(qnet_ih *ih, int seat, uint32_t tick, qnet_input_row *out);
int qnet_ih_invent_idle(qnet_ih *ih, int seat, uint32_t tick, qnet_input_row *out);
// Writes the row into its tick's cell as a real row; fails unless present.
int qnet_ih_promote(qnet_ih *ih, int seat, const qnet_input_row *row);
