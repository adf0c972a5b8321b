// Netplay datagram protocol: header, the 22 message types, the FNV-1a-32
// trailer, the epoch tag of rollback control messages, the decoder's rules,
// and the 128-entry input ring.
//
// Wire form: u32 tag, u16 type, u32 session id, payload, u32 FNV-1a-32 of
// every preceding byte; all fields little-endian and unaligned. The codec is
// pure: encoders write into the caller's buffer and return the length (-1 when
// the capacity is too small or a field is out of range, the buffer then partly
// written); the decoder fills a caller's record and never reads past the
// given length. Nothing is allocated or logged.
#pragma once

#include <cstddef>
#include <cstdint>

// "QNET" packed with 'Q' most significant: the wire starts T, E, N, Q.
#define QNET_TAG_QNET 0x514E4554u

#define QNET_WIRE_VERSION 3
#define QNET_HEADER_BYTES 10
#define QNET_TRAILER_BYTES 4
#define QNET_MIN_DATAGRAM 14
#define QNET_MAX_DATAGRAM 1200
#define QNET_INPUT_MAX_BYTES 32
#define QNET_INPUT_MAX_FRAMES 21
#define QNET_INPUT_ACKS_MIN 3
#define QNET_INPUT_ACKS_MAX 8
#define QNET_CHUNK_MAX 1120
#define QNET_SEAL_ROWS_MAX 24
#define QNET_SEAL_ROW_BYTES 9      // bytes of a seal row on the wire
#define QNET_SEAL_ROW_STAGED 10    // stride of the staged rows given to the encoder
#define QNET_MODSET_MAX 1023
#define QNET_MODSET_ACK_MAX 95
#define QNET_RING_SIZE 128

enum qnet_msg_type {
    QNET_MSG_HELLO = 1,
    QNET_MSG_READY = 2,
    QNET_MSG_START = 3,
    QNET_MSG_INPUT = 4,
    QNET_MSG_DELAY_SYNC = 5,
    QNET_MSG_INPUT_CONFIRM = 6,
    QNET_MSG_BYE = 7,
    QNET_MSG_STATE_BEGIN = 8,
    QNET_MSG_STATE_CHUNK = 9,
    QNET_MSG_STATE_ACK = 10,
    QNET_MSG_STATE_PROBE = 11,
    QNET_MSG_STATE_PROBE_REPLY = 12,
    QNET_MSG_SIO_MULTI_XFER = 13,
    QNET_MSG_STATE_PROBE_DONE = 14,
    QNET_MSG_RB_SYNC = 20,
    QNET_MSG_RB_SEAL_ROWS = 21,
    QNET_MSG_RB_BASELINE = 22,
    QNET_MSG_RB_POST = 23,
    QNET_MSG_RB_FRAME_COMMIT = 24,
    QNET_MSG_RB_RESOLVED = 25,
    QNET_MSG_MODSET = 26,
    QNET_MSG_MODSET_ACK = 27,
};

// Why a peer says BYE (byte 11 of BYE). A peer of an older build always
// sends 0.
enum qnet_bye_reason {
    QNET_BYE_LEAVING = 0,        // leaving, no reason given
    QNET_BYE_OTHER_BUILD = 1,    // refused: the peer runs another build of the program
    QNET_BYE_OTHER_CONTENT = 2,  // refused: the peer has another game file
    QNET_BYE_REFUSED = 3,        // refused for another start-up difference
    QNET_BYE_MATCH_OVER = 4,     // the match the peer reached is over (it restarted mid-match)
};

// One seat's input for one tick. Bytes beyond `length` are zero when the
// session stores a frame. A neutral frame is a valid frame of length 0.
struct qnet_input_frame {
    uint32_t tick;
    uint16_t length;
    uint8_t bytes[QNET_INPUT_MAX_BYTES];
    uint8_t valid;
};

// The frame of tick t lives at entry t % 128.
struct qnet_input_ring {
    qnet_input_frame frames[QNET_RING_SIZE];
};

struct qnet_wire_header {
    uint32_t tag;
    uint16_t type;
    uint32_t session_id;
};

// The decoded datagram, zeroed by the decoder first. Fields are shared by the
// types whose payloads carry the same field.
struct qnet_wire_msg {
    uint16_t type;
    uint32_t session_id;
    uint8_t sender;             // byte 10 (READY/BYE/INPUT/... sender slot)
    uint16_t epoch;             // INPUT/INPUT_CONFIRM field, or the rollback tag; 0 when absent

    // HELLO
    uint8_t seat_count;
    uint8_t input_delay;
    uint8_t wire_version;
    // HELLO, READY, START: the sender's process id (offset 14), 0 when not
    // carried; a new process on the same address has another one
    uint32_t process_id;
    // BYE: why the sender leaves (byte 11, qnet_bye_reason)
    uint8_t bye_reason;
    // START
    uint32_t start_tick;
    // INPUT
    uint32_t ack_tick;
    uint8_t frame_count;
    qnet_input_frame frames[QNET_INPUT_MAX_FRAMES];  // decoded frames are valid
    uint8_t ack_count;                               // 0 without the acknowledgement trailer
    uint32_t acks[QNET_INPUT_ACKS_MAX];
    // DELAY_SYNC
    uint8_t new_delay;
    uint32_t effective_tick;
    // INPUT_CONFIRM
    uint32_t tick;
    uint32_t confirm_value;
    // STATE_BEGIN, STATE_PROBE, STATE_PROBE_REPLY, STATE_PROBE_DONE
    uint8_t op;
    uint8_t sub_op;
    uint8_t replied_mask;       // STATE_PROBE
    uint8_t matches;            // STATE_PROBE_REPLY
    uint32_t size;              // blob size
    uint32_t blob_checksum;     // FNV-1a-32 of the blob
    // STATE_BEGIN, STATE_CHUNK, STATE_ACK
    uint32_t transfer_id;
    // STATE_CHUNK
    uint32_t offset;
    uint16_t chunk_len;
    uint8_t chunk[QNET_CHUNK_MAX];
    // STATE_ACK
    uint32_t acked;
    // SIO_MULTI_XFER
    uint8_t sio_a;
    uint32_t sio_b;
    uint16_t sio_c;
    uint16_t sio_d;
    // RB_SYNC (arg, kind, flags, words 0-3), RB_SEAL_ROWS (arg, words 0-3, rows),
    // RB_BASELINE (words 0-5), RB_POST (words 0-3, post_flag),
    // RB_FRAME_COMMIT (words 0-1), RB_RESOLVED (word 0)
    uint8_t rb_arg;
    uint8_t rb_kind;
    uint8_t rb_flags;
    uint8_t post_flag;
    uint32_t words[6];
    uint16_t row_count;
    uint8_t rows[QNET_SEAL_ROWS_MAX][QNET_SEAL_ROW_BYTES];
    // MODSET, MODSET_ACK
    uint8_t status;             // MODSET_ACK
    uint16_t text_len;
    char text[QNET_MODSET_MAX + 1];          // MODSET text, terminated
    char ack_text[QNET_MODSET_ACK_MAX + 1];  // MODSET_ACK text, terminated
};

// FNV-1a-32 of len bytes (0x811C9DC5 start, 16777619 multiplier).
uint32_t qnet_proto_checksum(const void* data, size_t len);
// 1 for the rollback control types 20..25.
int qnet_proto_is_rb_control(int type);
// Writes the u16 epoch over the old trailer and a new trailer after it:
// the new length n + 2, or -1 when n <= 13 or cap < n + 2.
int qnet_proto_tag_rb_epoch(uint8_t* buf, int n, int cap, uint16_t epoch);
// 0 and *out filled, or -1 for any malformed datagram or a tag mismatch
// (out->type and session_id are then set when the tag matched).
int qnet_proto_decode(const uint8_t* data, int len, uint32_t expected_tag, qnet_wire_msg* out);

// Encoders: buffer, capacity, tag, session id, then the fields in payload
// order. Each returns the datagram length or -1.
int qnet_proto_encode_hello(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                            uint8_t seat_count, uint8_t input_delay);
// HELLO with the sender's process id: 22 bytes (capacity 24), or the plain
// 18 when the id is 0.
int qnet_proto_encode_hello_from(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                 uint8_t seat_count, uint8_t input_delay, uint32_t process_id);
int qnet_proto_encode_ready(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender);
// READY with the sender's process id: 22 bytes, or the plain 18 when it is 0.
int qnet_proto_encode_ready_from(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                 uint32_t process_id);
int qnet_proto_encode_start(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint32_t start_tick);
// START with the sender's process id: 22 bytes, or the plain 18 when it is 0.
int qnet_proto_encode_start_from(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint32_t start_tick,
                                 uint32_t process_id);
int qnet_proto_encode_input(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint16_t epoch,
                            uint32_t ack_tick, const qnet_input_frame* frames, int count);
int qnet_proto_encode_input_acks(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                 uint16_t epoch, uint32_t ack_tick, const qnet_input_frame* frames, int count,
                                 const uint32_t* acks, int ack_count);
int qnet_proto_encode_delay_sync(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t new_delay,
                                 uint32_t effective_tick);
int qnet_proto_encode_input_confirm(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                    uint16_t epoch, uint32_t tick, uint32_t value);
int qnet_proto_encode_bye(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender);
// BYE with its reason in byte 11 (older peers read that byte as zero padding).
int qnet_proto_encode_bye_reason(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                 uint8_t reason);
int qnet_proto_encode_state_begin(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint8_t op,
                                  uint8_t sub_op, uint32_t transfer_id, uint32_t size, uint32_t blob_checksum);
int qnet_proto_encode_state_chunk(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                  uint32_t transfer_id, uint32_t offset, const void* data, int len);
int qnet_proto_encode_state_ack(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                uint32_t transfer_id, uint32_t acked);
int qnet_proto_encode_state_probe(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint8_t op,
                                  uint8_t sub_op, uint32_t size, uint32_t blob_checksum);
int qnet_proto_encode_state_probe_ex(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                     uint8_t op, uint8_t sub_op, uint32_t size, uint32_t blob_checksum,
                                     uint8_t replied_mask);
int qnet_proto_encode_state_probe_reply(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                        uint8_t op, uint8_t sub_op, int matches, uint32_t size,
                                        uint32_t blob_checksum);
int qnet_proto_encode_state_probe_done(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                       uint8_t op, uint8_t sub_op, uint32_t size, uint32_t blob_checksum);
int qnet_proto_encode_sio_multi_xfer(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                     uint8_t a, uint32_t b, uint16_t c, uint16_t d);
int qnet_proto_encode_rb_sync(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint32_t w1,
                              uint32_t w2, uint32_t w3, uint32_t w4, uint8_t arg, uint8_t kind, uint8_t flags);
// rows: row_count staged rows of QNET_SEAL_ROW_STAGED bytes each; the first
// 9 bytes of each go on the wire. More than 24 rows are cut to 24.
int qnet_proto_encode_rb_seal_rows(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                   uint32_t w1, uint32_t w2, uint32_t w3, uint8_t arg, uint32_t w4,
                                   const uint8_t* rows, int row_count);
int qnet_proto_encode_rb_baseline(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                  uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6);
int qnet_proto_encode_rb_post(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint32_t w1,
                              uint32_t w2, uint32_t w3, uint32_t w4, int flag);
int qnet_proto_encode_rb_frame_commit(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                      uint32_t w1, uint32_t w2);
int qnet_proto_encode_rb_resolved(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                  uint32_t w1);
// text may be null (empty); cut at 1023 bytes (MODSET) / 95 bytes (MODSET_ACK).
int qnet_proto_encode_modset(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                             const char* text);
int qnet_proto_encode_modset_ack(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                 uint8_t status, const char* text);

// Input ring. Null rings are ignored (get answers 0).
void qnet_ring_clear(qnet_input_ring* ring);
// Copies a valid frame whole into entry tick % 128; invalid frames are ignored.
void qnet_ring_store(qnet_input_ring* ring, const qnet_input_frame* frame);
// 1 and a copy when entry tick % 128 is valid and holds exactly that tick.
int qnet_ring_get(const qnet_input_ring* ring, uint32_t tick, qnet_input_frame* out);
// Largest tick among the valid entries; 0 when none.
uint32_t qnet_ring_highest_valid(const qnet_input_ring* ring);
