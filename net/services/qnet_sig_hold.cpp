// The signal hold buffer: a fixed table of keyed slots, each with one heap
// array of signals allocated on first use.
#include "net/services/qnet_sig_hold.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A slot is in use exactly when items is non-null, so the table must start zeroed. The key is
// compared only for used slots, and the cast lets the const readers share this lookup with the
// writers.
qnet_sig_hold_slot* find(const qnet_sig_hold* hold, const char* key) {
    if (!hold || !key || !*key) return nullptr;
    for (const qnet_sig_hold_slot& s : hold->slots)
        if (s.items && std::strcmp(s.key, key) == 0) return const_cast<qnet_sig_hold_slot*>(&s);
    return nullptr;
}

// Zeroing the whole slot resets items to null, which is what marks it free for the next key.
void empty(qnet_sig_hold_slot* s) {
    std::free(s->items);
    std::memset(s, 0, sizeof *s);
}

}  // namespace

int qnet_sig_hold_push(qnet_sig_hold* hold, const char* key, int seat, int kind, int flag, const char* text,
                       uint64_t now_ms) {
    if (!hold || !key || !*key || !text) return -1;
    qnet_sig_hold_slot* s = find(hold, key);
    if (!s) {
        for (qnet_sig_hold_slot& e : hold->slots) {
            if (!e.items) {
                s = &e;
                break;
            }
        }
        if (!s) {
            ++hold->refused;
            return -1;
        }
        // The full array is allocated at once and never resized, so pointers from
        // qnet_sig_hold_get stay valid across later pushes, until the slot is emptied.
        s->items = (qnet_sig_held*)std::calloc(QNET_SIG_HOLD_PER_KEY, sizeof(qnet_sig_held));
        // items is still null here, so the slot remains free and a later push can try again.
        if (!s->items) {
            ++hold->refused;
            return -1;
        }
        std::snprintf(s->key, sizeof s->key, "%s", key);
        s->count = 0;
        // Stamped only when the slot opens; later pushes under the key do not extend its life.
        s->opened_ms = now_ms;
    }
    if (s->count >= QNET_SIG_HOLD_PER_KEY) {
        ++hold->refused;
        return -1;
    }
    qnet_sig_held& h = s->items[s->count++];
    h.kind = kind;
    h.flag = (uint8_t)flag;
    h.marker = 0xFF;
    std::snprintf(h.text, sizeof h.text, "%s", text);
    h.seat = seat;
    return 0;
}

int qnet_sig_hold_count(const qnet_sig_hold* hold, const char* key) {
    const qnet_sig_hold_slot* s = find(hold, key);
    return s ? s->count : 0;
}

const qnet_sig_held* qnet_sig_hold_get(const qnet_sig_hold* hold, const char* key, int index) {
    const qnet_sig_hold_slot* s = find(hold, key);
    if (!s || index < 0 || index >= s->count) return nullptr;
    return &s->items[index];
}

void qnet_sig_hold_drop(qnet_sig_hold* hold, const char* key) {
    qnet_sig_hold_slot* s = find(hold, key);
    if (s) empty(s);
}

void qnet_sig_hold_clear(qnet_sig_hold* hold) {
    if (!hold) return;
    for (qnet_sig_hold_slot& s : hold->slots)
        if (s.items) empty(&s);
}

void qnet_sig_hold_expire(qnet_sig_hold* hold, uint64_t now_ms, uint64_t age_ms) {
    if (!hold) return;
    // The first comparison keeps the unsigned subtraction from wrapping. The age test is strict:
    // with age_ms 5000, a slot opened at 1000 survives at 6000 and goes at 6001.
    for (qnet_sig_hold_slot& s : hold->slots)
        if (s.items && s.opened_ms <= now_ms && now_ms - s.opened_ms > age_ms) empty(&s);
}
