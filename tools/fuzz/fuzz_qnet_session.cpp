// A running peer session (host of three seats) pumped with fuzzer-made
// datagrams through the callback transport. The input is a sequence of
// records: u16 length, that many body bytes, one action byte. The harness
// writes the session's tag and id into each body and appends the FNV-1a
// trailer, so most records pass decoding and reach the session's rules.
// Between records the action byte drives the caller's side (pumps, local
// inputs, queue takes, blob takes and finishes, admission, resync) on a
// clock that advances 7 ms per read. Checks: no crash or sanitizer report,
// and the session's blob memory stays within one 8 MiB buffer per seat
// plus its own outgoing copy.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "net/core/qnet_session.h"
#include "net/core/qnet_session_impl.h"

namespace {

struct Harness {
    std::deque<std::vector<uint8_t>> inbox;
    uint64_t now = 1000;
};

int send_cb(void *, const uint8_t *, int len) { return len; }

int recv_cb(void *user, uint8_t *buf, int size, int *out_len) {
    auto *h = static_cast<Harness *>(user);
    if (h->inbox.empty()) return 1;
    std::vector<uint8_t> d = std::move(h->inbox.front());
    h->inbox.pop_front();
    if (int(d.size()) > size) return 1;
    std::memcpy(buf, d.data(), d.size());
    *out_len = int(d.size());
    return 0;
}

uint64_t clock_cb(void *user) { return static_cast<Harness *>(user)->now += 7; }
void sample_cb(uint32_t tick, qnet_input_frame *f, void *) {
    f->length = 2;
    f->bytes[0] = uint8_t(tick);
}
void publish_cb(uint32_t, const qnet_input_frame *, int, void *) {}

void push_sealed(Harness &h, std::vector<uint8_t> body) {
    if (body.size() < 10) body.resize(10);
    const uint32_t tag = QNET_TAG_QNET, sid = 1;
    std::memcpy(body.data(), &tag, 4);
    std::memcpy(body.data() + 6, &sid, 4);
    uint32_t c = qnet_proto_checksum(body.data(), body.size());
    const uint8_t *cb = reinterpret_cast<const uint8_t *>(&c);
    body.insert(body.end(), cb, cb + 4);
    h.inbox.push_back(std::move(body));
}

void act(qnet_session *s, uint8_t a) {
    uint32_t w[6];
    qnet_input_row rows[QNET_SEAL_ROWS_MAX];
    char text[64];
    switch (a % 12) {
    case 0: qnet_session_prepare_local_tip(s, qnet_session_sim_tick(s)); break;
    case 1: qnet_session_set_sim_tick(s, qnet_session_sim_tick(s) + 1 + a / 12); break;
    case 2:
        while (qnet_session_take_rb_sync(s, w, w + 1, w + 2, w + 3, nullptr, nullptr, nullptr)) {
        }
        while (qnet_session_take_rb_seal_rows(s, w, w + 1, w + 2, nullptr, w + 3, rows, nullptr)) {
        }
        while (qnet_session_take_rb_baseline(s, w) || qnet_session_take_rb_post(s, w, nullptr) ||
               qnet_session_take_rb_frame_commit(s, w, w + 1) || qnet_session_take_rb_resolved(s, w)) {
        }
        break;
    case 3: {
        int seat = -1;
        const uint8_t *data = nullptr;
        uint32_t size = 0;
        if (qnet_session_state_take_ready_from(s, &seat, nullptr, nullptr, &data, &size) && size)
            w[0] = data[0] + data[size - 1];
        qnet_session_state_finish(s, 0);
        break;
    }
    case 4: qnet_session_try_admit(s, qnet_session_sim_tick(s)); break;
    case 5: qnet_session_take_modset(s, text, sizeof text); qnet_session_take_modset_ack(s, nullptr, text, 8); break;
    case 6: qnet_session_state_probe_reply(s, a & 1); qnet_session_state_probe_finish(s); break;
    case 7: {
        static const uint8_t blob[3000] = {1, 2, 3};
        qnet_session_state_begin(s, 2, 0, blob, 1 + a * 11u);
        break;
    }
    case 8: qnet_session_state_drop_peer(s, a % 8); break;
    case 9: {
        qnet_session_stats st;
        qnet_session_get_stats(s, &st);
        qnet_session_request_delay_change(s, a / 12);
        break;
    }
    case 10: {
        const uint8_t idle[2] = {0, 0};
        if (a & 0x80) qnet_session_hard_resync(s);
        qnet_session_prime_delay_inputs(s, idle, 2);
        break;
    }
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Harness h;
    qnet_session_config cfg{};
    cfg.slots = 3;
    cfg.local_slot = 0;
    cfg.input_delay = 3;
    cfg.input_window = 3;
    cfg.session_id = 1;
    cfg.tag = QNET_TAG_QNET;
    qnet_session_callbacks cb{};
    cb.sample_local = sample_cb;
    cb.publish = publish_cb;
    cb.clock = clock_cb;
    cb.user = &h;
    qnet_session *s = qnet_session_create(&cfg, &cb);
    if (!s) __builtin_trap();
    qnet_transport_start_callbacks(&s->transport, send_cb, recv_cb, &h);
    s->started = 1;
    s->state = 1;
    // Seats 1 and 2 say READY, so the host runs before the fuzzed records.
    for (uint8_t seat : {1, 2}) {
        std::vector<uint8_t> ready(11, 0);
        ready[4] = QNET_MSG_READY;
        ready[10] = seat;
        push_sealed(h, ready);
    }
    qnet_session_pump(s);
    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = data[at] | size_t(data[at + 1]) << 8;
        at += 2;
        n = std::min(n, std::min<size_t>(size - at, QNET_MAX_DATAGRAM - 4));
        push_sealed(h, std::vector<uint8_t>(data + at, data + at + n));
        at += n;
        uint8_t a = at < size ? data[at++] : 0;
        qnet_session_pump(s);
        act(s, a);
        uint64_t held = s->out.active ? s->out.size : 0;
        for (const qnet_in_xfer &x : s->in)
            if (x.buf) held += x.size;
        if (held > uint64_t(QNET_STATE_MAX_BYTES) * 9) __builtin_trap();
    }
    qnet_session_destroy(s);
    return 0;
}
