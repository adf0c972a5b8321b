// WebSocket client framing, the outbound queue and the accept key.
#include "net/services/qnet_ws.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

#include "net/services/qnet_sha1.h"

namespace {

// Payloads up to 125 bytes fit the 2-byte header; longer ones add a 16-bit length, and masking
// adds a 4-byte key.
size_t header_size(size_t payload, bool masked) { return (payload < 126 ? 2 : 4) + (masked ? 4 : 0); }

// The size of the whole frame at p, one the queue framed itself (so its
// header is whole and uses the 7- or 16-bit form).
uint64_t frame_size(const uint8_t* p) {
    qnet_ws_header h{};
    qnet_ws_read_header(p, QNET_WS_MAX_HEADER, UINT64_MAX, &h);
    return h.header_len + h.payload_len;
}

// The qnet_ws_send_fn used for real sockets. MSG_DONTWAIT keeps a flush from blocking even on a
// blocking socket, and MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
long socket_send(void* ctx, const uint8_t* data, size_t n, int* why) {
    qnet_socket s = *static_cast<const qnet_socket*>(ctx);
    ssize_t r = send(int(s), data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r >= 0) {
        *why = QNET_WS_SEND_OK;
        return long(r);
    }
    if (errno == EINTR)
        *why = QNET_WS_SEND_INTR;
    else if (errno == EAGAIN || errno == EWOULDBLOCK)
        *why = QNET_WS_SEND_WOULD_BLOCK;
    else
        *why = QNET_WS_SEND_ERROR;
    return -1;
}

}  // namespace

int qnet_base64_encode(const void* data, size_t n, char* out, size_t out_size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if ((!data && n) || !out) return -1;
    // Every started group of 3 bytes gives 4 characters, so 20 bytes need 28, plus the terminator
    // checked below.
    size_t need = (n + 2) / 3 * 4;
    if (out_size < need + 1 || need > 0x7FFFFFFF) return -1;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    char* o = out;
    for (size_t i = 0; i < n; i += 3) {
        // Packs up to 3 bytes into 24 bits and cuts them into four 6-bit indexes; missing bytes
        // become '='. The single byte 0x4D gives indexes 19 and 16, so "TQ==".
        uint32_t v = uint32_t(p[i]) << 16;
        if (i + 1 < n) v |= uint32_t(p[i + 1]) << 8;
        if (i + 2 < n) v |= p[i + 2];
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
        *o++ = i + 2 < n ? alphabet[v & 63] : '=';
    }
    *o = 0;
    return int(need);
}

// out must have room for 29 bytes: a 20-byte digest always encodes to 28 characters and a
// terminator.
int qnet_ws_accept_key(const char* client_key, char* out) {
    if (!client_key || !out) return -1;
    char joined[128];
    size_t klen = std::strlen(client_key), glen = sizeof QNET_WS_GUID - 1;
    if (klen + glen == 0 || klen + glen > 127) return -1;
    std::memcpy(joined, client_key, klen);
    std::memcpy(joined + klen, QNET_WS_GUID, glen);
    uint8_t digest[20];
    qnet_sha1(joined, klen + glen, digest);
    return qnet_base64_encode(digest, sizeof digest, out, 29) == 28 ? 0 : -1;
}

// The frame carries no terminator. On failure out may already be partly written, so its content
// counts only when a length is returned.
int qnet_ws_frame_text(const char* text, int masked, uint8_t* out, size_t out_size) {
    if (!text || !out) return -1;
    size_t n = std::strlen(text);
    if (n > QNET_WS_MAX_TEXT) return -1;
    size_t h = header_size(n, masked);
    if (out_size < h + n) return -1;
    // Final fragment with the text opcode: each message is a single frame.
    out[0] = 0x81;
    uint8_t mask_bit = masked ? 0x80 : 0;
    if (n < 126) {
        out[1] = uint8_t(mask_bit | n);
    } else {
        // The value 126 announces a 16-bit big-endian length, so QNET_WS_MAX_TEXT must not exceed
        // 65535. A text of 300 bytes is written as 0x01 0x2C.
        out[1] = uint8_t(mask_bit | 126);
        out[2] = uint8_t(n >> 8);
        out[3] = uint8_t(n);
    }
    uint8_t* payload = out + h;
    std::memcpy(payload, text, n);
    if (masked) {
        // The key fills the last 4 header bytes, right before the payload, and is drawn anew for
        // each frame.
        uint8_t* key = payload - 4;
        if (qnet_os_random_bytes(key, 4) != 0) return -1;
        for (size_t i = 0; i < n; ++i) payload[i] ^= key[i & 3];
    }
    return int(h + n);
}

// Returns 1 for a whole header, 0 when more bytes are needed and -1 for bad arguments or length;
// out is filled only on 1. The bytes 81 FE 01 2C plus a 4-byte key give header_len 8 and
// payload_len 300.
int qnet_ws_read_header(const uint8_t* p, size_t n, uint64_t max_payload, qnet_ws_header* out) {
    if ((!p && n) || !out) return -1;
    if (n < 2) return 0;
    const uint64_t l7 = p[1] & 0x7F;
    const size_t len_bytes = l7 == 127 ? 8 : l7 == 126 ? 2 : 0;
    const int masked = (p[1] & 0x80) != 0;
    const size_t header_len = 2 + len_bytes + (masked ? 4 : 0);
    if (n < 2 + len_bytes) return 0;
    uint64_t len = len_bytes ? 0 : l7;
    for (size_t i = 0; i < len_bytes; ++i) len = len << 8 | p[2 + i];
    // Checked before the mask key has arrived, so an oversized frame is refused as early as
    // possible. A 64-bit length may not have its top bit set.
    if (len >> 63 || len > max_payload) return -1;
    if (n < header_len) return 0;
    out->fin = (p[0] & 0x80) != 0;
    out->opcode = p[0] & 0x0F;
    out->masked = masked;
    out->header_len = header_len;
    out->payload_len = len;
    return 1;
}

// Meant for a blocking socket: send may take part of the frame, so the loop continues from at, but
// a send that would block counts as failure and can leave a frame half sent.
int qnet_ws_write_text(qnet_socket s, const char* text, int masked) {
    if (!text || s == QNET_INVALID_SOCKET) return -1;
    size_t need = std::strlen(text) + QNET_WS_MAX_HEADER;
    uint8_t local[2048];
    uint8_t* buf = need <= sizeof local ? local : static_cast<uint8_t*>(std::malloc(need));
    if (!buf) return -1;
    int total = qnet_ws_frame_text(text, masked, buf, need);
    int rc = total < 0 ? -1 : 0;
    for (int at = 0; rc == 0 && at < total;) {
        ssize_t r = send(int(s), buf + at, size_t(total - at), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) rc = -1;
        else at += int(r);
    }
    if (buf != local) std::free(buf);
    return rc;
}

// The buffer holds three regions in order: whole frames already sent up to done, the sent part of
// the current frame up to sent, and unsent bytes up to len. So done <= sent <= len holds
// throughout.
int qnet_ws_tx_queue_text(qnet_ws_tx* q, const char* text, int masked) {
    if (!q || !text) return -1;
    size_t n = std::strlen(text);
    if (n > QNET_WS_MAX_TEXT) return -1;
    uint64_t limit = q->limit ? q->limit : QNET_WS_DEFAULT_LIMIT;
    // Counts unsent bytes only, with the largest possible header, so the limit cannot be passed
    // whichever header form is used.
    if ((q->len - q->sent) + n + QNET_WS_MAX_HEADER > limit) return -2;
    // Compacts from done rather than sent, because the flush must still read the header of a
    // half-sent frame. For example, done 200, sent 250 and len 300 become 0, 50 and 100.
    if (q->done > 0) {
        std::memmove(q->data, q->data + q->done, size_t(q->len - q->done));
        q->len -= q->done;
        q->sent -= q->done;
        q->done = 0;
    }
    uint64_t need = q->len + n + QNET_WS_MAX_HEADER;
    if (q->cap < need) {
        uint64_t cap;
        if (q->data && q->cap) {
            cap = q->cap;
            while (cap < need) cap *= 2;
        } else if (need <= 4096) {
            cap = 4096;
        } else {
            cap = 8192;
            while (cap < need) cap *= 2;
        }
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(q->data, size_t(cap)));
        // A failed realloc leaves the old block alive, so the frames already queued survive.
        if (!grown) return -3;
        q->data = grown;
        q->cap = cap;
    }
    int f = qnet_ws_frame_text(text, masked, q->data + q->len, size_t(q->cap - q->len));
    // len has not moved yet, so a failed framing leaves nothing in the queue.
    if (f < 0) return -1;
    ++q->frames;
    q->len += uint64_t(f);
    if (q->len - q->sent > q->peak) q->peak = q->len - q->sent;
    return 0;
}

// Returns 0 when drained, the unsent byte count when the sender would block, and -1 on error, with
// the unsent bytes kept.
int qnet_ws_tx_flush_with(qnet_ws_tx* q, qnet_ws_send_fn send_fn, void* ctx) {
    if (!q || !send_fn) return -1;
    while (q->sent < q->len) {
        int why = QNET_WS_SEND_OK;
        long r = send_fn(ctx, q->data + q->sent, size_t(q->len - q->sent), &why);
        if (r > 0) {
            q->sent += uint64_t(r) > q->len - q->sent ? q->len - q->sent : uint64_t(r);
            // Moves done over each frame that is now fully sent. With two 100-byte frames and 150
            // bytes sent, done stops at 100; blocking there returns 50 and counts in mid_frame.
            while (q->done < q->len && q->done + frame_size(q->data + q->done) <= q->sent)
                q->done += frame_size(q->data + q->done);
            continue;
        }
        if (r == 0) return -1;
        if (why == QNET_WS_SEND_INTR) continue;
        if (why == QNET_WS_SEND_WOULD_BLOCK) {
            ++q->would_blocks;
            if (q->sent != q->done) ++q->mid_frame;
            return int(q->len - q->sent);
        }
        return -1;
    }
    // Rewinds to the start but keeps the allocation for the next texts.
    q->len = q->sent = q->done = 0;
    return 0;
}

int qnet_ws_tx_flush(qnet_ws_tx* q, qnet_socket s) {
    if (!q) return -1;
    // An empty queue flushes successfully even without a valid socket.
    if (q->sent < q->len && s == QNET_INVALID_SOCKET) return -1;
    return qnet_ws_tx_flush_with(q, socket_send, &s);
}

uint64_t qnet_ws_tx_pending(const qnet_ws_tx* q) { return q ? q->len - q->sent : 0; }

void qnet_ws_tx_free(qnet_ws_tx* q) {
    if (!q) return;
    std::free(q->data);
    // The limit is the caller's setting, so it outlives the reset; buffer, positions and counters
    // start over and the queue can be used again.
    uint64_t limit = q->limit;
    std::memset(q, 0, sizeof *q);
    q->limit = limit;
}
