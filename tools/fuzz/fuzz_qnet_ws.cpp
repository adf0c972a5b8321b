// The WebSocket outbound queue against a fake socket that accepts an
// input-chosen number of bytes, blocks, is interrupted or fails. After every
// operation done <= sent <= len <= cap; at the end the bytes the socket took
// parse back into exactly the texts that were queued, in order.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    qnet_ws_tx_free(&q);
    return 0;
}
