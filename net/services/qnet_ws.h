// The client side of WebSocket framing (RFC 6455) for text messages: single
// unfragmented FIN text frames (masked as a client must), an outbound queue
// for a non-blocking socket that only ever drops whole sent frames, the
// reader of a frame's header (all three length forms, with a payload bound),
// the handshake's accept value, and base64.
//
// Queue invariants: done <= sent <= len <= cap; data holds whole frames back
// to back; bytes before `done` are dead and dropped by the next queue
// operation, so a frame that went out partly stays whole at the front.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/core/qnet_platform.h"

#define QNET_WS_GUID "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
#define QNET_WS_MAX_TEXT 65535
#define QNET_WS_MAX_HEADER 8
#define QNET_WS_DEFAULT_LIMIT 262144

// The outbound frame queue of one connection; all zero is a valid empty
// queue with the default limit.
struct qnet_ws_tx {
    uint8_t* data;          // whole frames back to back, owned by the queue
    uint64_t len;           // bytes of frames in data
    uint64_t sent;          // bytes already handed to the socket
    uint64_t done;          // end of the last frame that went out whole
    uint64_t cap;           // allocated size of data
    uint64_t limit;         // most bytes that may wait unsent; 0 = 262144
    uint64_t frames;        // frames queued since the queue was last freed
    uint64_t would_blocks;  // flushes stopped because the socket would block
    uint64_t mid_frame;     // such stops that left a frame partly sent
    uint64_t peak;          // most bytes that ever waited unsent
};

// A frame's header as qnet_ws_read_header found it.
struct qnet_ws_header {
    int fin;               // the FIN bit
    int opcode;            // the low four bits of the first byte
    int masked;            // the mask bit (a mask key follows the length)
    size_t header_len;     // bytes before the payload, the mask key included
    uint64_t payload_len;  // bytes of payload after the header
};

// What a flush's sender reports besides its count.
enum { QNET_WS_SEND_OK = 0, QNET_WS_SEND_INTR = 1, QNET_WS_SEND_WOULD_BLOCK = 2, QNET_WS_SEND_ERROR = 3 };
// Sends up to n bytes: the count accepted (>= 0), or -1 with *why set.
typedef long (*qnet_ws_send_fn)(void* ctx, const uint8_t* data, size_t n, int* why);

// Standard base64 ("=" padded) of n bytes into out (NUL-terminated): the
// text length, or -1 when out_size is too small or an argument is null.
int qnet_base64_encode(const void* data, size_t n, char* out, size_t out_size);
// The accept value a server must answer to client_key: 28 base64 characters
// and a NUL into out (at least 29 bytes). 0, or -1 for a null argument or
// when key + GUID would be longer than 127 characters.
int qnet_ws_accept_key(const char* client_key, char* out);
// Frames a NUL-terminated text (at most 65535 bytes) as one FIN text frame,
// masked with a fresh random key when masked is nonzero: the frame length,
// or -1 (null argument, text too long, buffer too small, no random key).
int qnet_ws_frame_text(const char* text, int masked, uint8_t* out, size_t out_size);
// Reads the header of the frame that starts at p (n bytes present), whose
// payload may be at most max_payload bytes: 1 with *out filled; 0 when more
// bytes are needed to know it; -1 when the payload is longer than
// max_payload, or the 64-bit length has its top bit set (RFC 6455 forbids
// it), or out is null (p may be null only when n is 0). A length in a
// longer form than it needs is read as it is.
int qnet_ws_read_header(const uint8_t* p, size_t n, uint64_t max_payload, qnet_ws_header* out);
// Blocking write of one frame: 0 when every byte went out, else -1.
int qnet_ws_write_text(qnet_socket s, const char* text, int masked);
// Queues one frame: 0; -1 null argument, text over 65535 bytes or framing
// failure; -2 the unsent bytes would exceed the limit; -3 out of memory.
// A refusal keeps every queued frame.
int qnet_ws_tx_queue_text(qnet_ws_tx* q, const char* text, int masked);
// Sends what waits with non-blocking sends: 0 when all went out (the queue
// is reset, its buffer kept); the bytes still waiting when the socket would
// block; -1 on a socket error or a send that accepted 0 bytes (sent and done
// are kept).
int qnet_ws_tx_flush(qnet_ws_tx* q, qnet_socket s);
// qnet_ws_tx_flush over any sender (the socket flush uses send(2)).
int qnet_ws_tx_flush_with(qnet_ws_tx* q, qnet_ws_send_fn send, void* ctx);
// Bytes not yet sent; 0 for a null queue.
uint64_t qnet_ws_tx_pending(const qnet_ws_tx* q);
// Frees data and zeroes every field but limit.
void qnet_ws_tx_free(qnet_ws_tx* q);
