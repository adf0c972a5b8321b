// The WebSocket outbound queue against a fake socket that accepts an
// input-chosen number of bytes, blocks, is interrupted or fails. After every
// operation done <= sent <= len <= cap; at the end the bytes the socket took
// parse back into exactly the texts that were queued, in order, and the
// header reader walks them frame by frame. The header reader also reads the
// input itself under the lobby's frame bound: every prefix of a header
// agrees with the whole (wait, then the same answer), and a header read
// never claims more than the bound.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_ws.h"

namespace {

struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
};

struct FakeSocket {
    Input* in;
    std::vector<uint8_t> wire;
    bool always_accept = false;
};

long fake_send(void* ctx, const uint8_t* data, size_t n, int* why) {
    FakeSocket* s = static_cast<FakeSocket*>(ctx);
    if (s->always_accept) {
        s->wire.insert(s->wire.end(), data, data + n);
        return long(n);
    }
    uint8_t b = s->in->byte();
    switch (b & 3) {
    case 0: *why = QNET_WS_SEND_WOULD_BLOCK; return -1;
    case 1: *why = (b & 4) ? QNET_WS_SEND_INTR : QNET_WS_SEND_ERROR; return -1;
    default: {
        size_t take = (size_t(b >> 2) * 97 + 1) % (n + 1);
        s->wire.insert(s->wire.end(), data, data + take);
        return long(take);
    }
    }
}

void check(const qnet_ws_tx& q) {
    if (!(q.done <= q.sent && q.sent <= q.len && q.len <= q.cap)) __builtin_trap();
}

bool parse(const std::vector<uint8_t>& w, std::vector<std::string>* texts) {
    size_t at = 0;
    while (at < w.size()) {
        if (w.size() - at < 2 || w[at] != 0x81) return false;
        bool masked = w[at + 1] & 0x80;
        size_t len = w[at + 1] & 0x7F, h = 2;
        if (len == 127) return false;
        if (len == 126) {
            if (w.size() - at < 4) return false;
            len = size_t(w[at + 2]) << 8 | w[at + 3];
            h = 4;
        }
        size_t key_at = at + h;
        if (masked) h += 4;
        if (w.size() - at < h + len) return false;
        std::string t(len, '\0');
        for (size_t i = 0; i < len; ++i) t[i] = char(w[at + h + i] ^ (masked ? w[key_at + (i & 3)] : 0));
        texts->push_back(t);
        at += h + len;
    }
    return true;
}

// The header reader on the input's first bytes under the lobby's bound.
void check_header(const uint8_t* p, size_t n) {
    qnet_ws_header whole{}, part{};
    const int r = qnet_ws_read_header(p, n, QNET_LOBBY_MAX_FRAME, &whole);
    if (r == 1 && (whole.payload_len > QNET_LOBBY_MAX_FRAME || whole.header_len > 14 || whole.header_len > n))
        __builtin_trap();
    bool refused = false;
    for (size_t k = 0; k <= n && k <= 14; ++k) {
        const int rk = qnet_ws_read_header(p, k, QNET_LOBBY_MAX_FRAME, &part);
        if (rk == 0 && refused) __builtin_trap();  // a refusal stays one with more bytes
        refused = rk == -1;
        if (r == 0 && rk != 0) __builtin_trap();
        if (r == -1 && rk == 1) __builtin_trap();
        if (r == 1 && rk != (k >= whole.header_len ? 1 : 0)) __builtin_trap();
        if (rk == 1 && (part.header_len != whole.header_len || part.payload_len != whole.payload_len ||
                        part.opcode != whole.opcode || part.masked != whole.masked || part.fin != whole.fin))
            __builtin_trap();
    }
}

// The frames of the queue's own wire, walked with the header reader: the
// count and the payload sizes of the texts parse() found.
void check_walk(const std::vector<uint8_t>& w, const std::vector<std::string>& texts) {
    size_t at = 0, i = 0;
    while (at < w.size()) {
        qnet_ws_header h{};
        if (qnet_ws_read_header(w.data() + at, w.size() - at, QNET_WS_MAX_TEXT, &h) != 1) __builtin_trap();
        if (i >= texts.size() || h.payload_len != texts[i].size() || h.opcode != 1 || !h.fin) __builtin_trap();
        at += h.header_len + size_t(h.payload_len);
        ++i;
    }
    if (at != w.size() || i != texts.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_header(data, size);
    Input in{data, size};
    FakeSocket sock{&in, {}, false};
    qnet_ws_tx q{};
    q.limit = uint64_t(in.byte()) << 10;  // 0 keeps the default
    std::vector<std::string> queued;
    for (int ops = 0; in.n && ops < 64; ++ops) {
        uint8_t op = in.byte();
        if (op & 1) {
            size_t len = (size_t(in.byte()) << 8 | in.byte()) + ((op & 2) ? 1 : 0);
            if (op & 4) len &= 0x3FF;
            std::string text(len, char('a' + op % 26));
            int rc = qnet_ws_tx_queue_text(&q, text.c_str(), op & 8);
            if (rc == 0) queued.push_back(text);
            else if (rc != -1 && rc != -2) __builtin_trap();
            if (rc == -1 && len <= QNET_WS_MAX_TEXT) __builtin_trap();
        } else {
            int rc = qnet_ws_tx_flush_with(&q, fake_send, &sock);
            if (rc > 0 && uint64_t(rc) != qnet_ws_tx_pending(&q)) __builtin_trap();
            if (rc == 0 && q.len != 0) __builtin_trap();
        }
        check(q);
    }
    sock.always_accept = true;
    if (qnet_ws_tx_flush_with(&q, fake_send, &sock) != 0) __builtin_trap();
    check(q);
    std::vector<std::string> got;
    if (!parse(sock.wire, &got) || got != queued) __builtin_trap();
    check_walk(sock.wire, got);
    qnet_ws_tx_free(&q);
    return 0;
}
