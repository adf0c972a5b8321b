// A hold buffer for ICE signals that arrive before the link they belong to
// exists: up to 8 keys (player ids), each with up to 24 signals, kept until
// the link opens (then replayed and dropped) or they grow too old.
//
// Invariants: a slot's array is allocated when its key is first used and
// freed when the slot is dropped, cleared or expired; a refused signal is
// counted in `refused`.
#pragma once

#include <cstddef>
#include <cstdint>

#define QNET_SIG_HOLD_SLOTS 8
#define QNET_SIG_HOLD_PER_KEY 24

struct qnet_sig_held {
    int32_t kind;
    uint8_t flag;
    uint8_t marker;  // 0xFF
    char text[2048];
    int32_t seat;
};

struct qnet_sig_hold_slot {
    char key[64];
    qnet_sig_held* items;  // null when the slot is empty
    int32_t count;
    uint64_t opened_ms;
};

struct qnet_sig_hold {
    qnet_sig_hold_slot slots[QNET_SIG_HOLD_SLOTS];
    uint32_t refused;
};

// Holds one signal (kind, flag, text cut to 2047 bytes) under key. 0, or -1
// for a null buffer/key/text, an empty key, no free slot, a failed
// allocation or a full slot (the last three counted as refusals).
int qnet_sig_hold_push(qnet_sig_hold* hold, const char* key, int seat, int kind, int flag, const char* text,
                       uint64_t now_ms);
// Signals held under key (0 for an unknown key or null arguments).
int qnet_sig_hold_count(const qnet_sig_hold* hold, const char* key);
// The index-th signal held under key, or null.
const qnet_sig_held* qnet_sig_hold_get(const qnet_sig_hold* hold, const char* key, int index);
// Frees and empties the key's slot.
void qnet_sig_hold_drop(qnet_sig_hold* hold, const char* key);
// Frees and empties every slot.
void qnet_sig_hold_clear(qnet_sig_hold* hold);
// Empties every slot opened more than age_ms before now (a slot stamped in
// the future stays).
void qnet_sig_hold_expire(qnet_sig_hold* hold, uint64_t now_ms, uint64_t age_ms);
