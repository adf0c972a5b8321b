// The netplay datagram codec: encoders for the 22 message types, the
// FNV-1a-32 trailer, rollback epoch tagging and the checked decoder.
// Every encoder writes header, payload (bytes marked zero written as 0) and
// trailer; every check in the decoder is a bounds check against the given
// length, so a malformed datagram can never be read past its end.
#include "net/core/qnet_proto.h"

#include <cstring>

#include "net/services/qhash_fnv1a.h"

namespace {

// Storing byte by byte makes the wire little-endian whatever the host's byte order, and lets a
// field sit at an odd offset such as the epoch at byte 11 of INPUT_CONFIRM.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Low byte first: the tag 0x514E4554 goes out as 54 45 4E 51.
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Each byte is widened to uint32_t before its shift; as a promoted int, a top byte of 0x80 or more
// shifted by 24 would not fit the signed type.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Zeroes the first `body` bytes and writes the header; the caller fills the
// payload and calls finish(). -1 when the buffer or capacity is short.
int begin(uint8_t* out, int cap, int need, int body, uint32_t tag, uint16_t type, uint32_t sid) {
    // `need` is the capacity a message type demands and may exceed its real length. The second
    // test guarantees the room finish() writes into, since finish() has no capacity of its own to
    // check. A refusal here leaves the buffer untouched.
    if (!out || cap < need || cap < body + QNET_TRAILER_BYTES) return -1;
    // Payload bytes that an encoder does not set go out as 0 because of this, so the same fields
    // always give the same bytes and the same checksum.
    std::memset(out, 0, size_t(body));
    put32(out, tag);
    put16(out + 4, type);
    put32(out + 6, sid);
    return 0;
}

// Appends the trailer after `body` bytes; returns the datagram length.
int finish(uint8_t* out, int body) {
    // The hash covers header and payload, so every payload byte must be in place before this call;
    // a later change to the buffer makes the decoder refuse the datagram.
    put32(out + body, qnet_proto_checksum(out, size_t(body)));
    return body + QNET_TRAILER_BYTES;
}

// The four-field probe family (STATE_PROBE, _REPLY, _DONE): byte 13 varies.
int encode_probe(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint16_t type, uint8_t sender, uint8_t op,
                 uint8_t sub_op, uint8_t byte13, uint32_t size, uint32_t sum) {
    // 22 payload-end bytes plus the trailer make a 26-byte datagram, but a capacity of 28 is
    // demanded.
    if (begin(out, cap, 28, 22, tag, type, sid) < 0) return -1;
    out[10] = sender;
    out[11] = op;
    out[12] = sub_op;
    // Holds the replied mask for STATE_PROBE, 0 or 1 for STATE_PROBE_REPLY, and 0 for
    // STATE_PROBE_DONE.
    out[13] = byte13;
    put32(out + 14, size);
    put32(out + 18, sum);
    return finish(out, 22);
}

// Writes the INPUT frames from offset 18; returns the end offset or -1.
int write_frames(uint8_t* out, int cap, const qnet_input_frame* frames, int count, int extra) {
    // The first pass only validates and measures, so no frame is written unless all of them fit.
    // `extra` reserves room for the acknowledgement trailer, which the caller appends afterwards.
    int end = 18;
    for (int i = 0; i < count; ++i) {
        if (frames[i].length > QNET_INPUT_MAX_BYTES) return -1;
        end += 6 + frames[i].length;
    }
    // The fixed floor of 32 applies even to smaller datagrams: one frame of length 0 needs only 18
    // + 6 + 4 = 28 bytes. At the other end, 21 full frames with 8 acknowledgements take 18 + 21 *
    // 38 + 33 + 4 = 853 bytes.
    if (cap < 32 || cap < end + extra + QNET_TRAILER_BYTES) return -1;
    int at = 18;
    for (int i = 0; i < count; ++i) {
        put32(out + at, frames[i].tick);
        put16(out + at + 4, frames[i].length);
        // Only `length` bytes are sent, so a neutral frame costs just its 6-byte tick and length
        // prefix.
        std::memcpy(out + at + 6, frames[i].bytes, frames[i].length);
        at += 6 + frames[i].length;
    }
    return at;
}

// Shared by both INPUT encoders. The header is written directly instead of through begin() because
// the body length is known only once write_frames() has measured the frames. A failure there
// returns -1 with the first 18 bytes already overwritten.
int encode_input_impl(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint16_t epoch,
                      uint32_t ack_tick, const qnet_input_frame* frames, int count, const uint32_t* acks,
                      int ack_count) {
    if (!out || !frames || count < 1 || count > QNET_INPUT_MAX_FRAMES) return -1;
    // One count byte plus four bytes per tick: 3 acknowledgements add 13 bytes and 8 add 33. With
    // none, even the count byte is left out, which is how the decoder recognises a datagram
    // without the trailer.
    int extra = ack_count ? 1 + 4 * ack_count : 0;
    // Covers the fixed fields written just below; write_frames() makes the full capacity check
    // later. No zeroing is needed, because bytes 0 to 17 are all assigned here.
    if (cap < 18) return -1;
    put32(out, tag);
    put16(out + 4, QNET_MSG_INPUT);
    put32(out + 6, sid);
    out[10] = sender;
    out[11] = uint8_t(count);
    put16(out + 12, epoch);
    put32(out + 14, ack_tick);
    int at = write_frames(out, cap, frames, count, extra);
    if (at < 0) return -1;
    if (ack_count) {
        out[at++] = uint8_t(ack_count);
        for (int i = 0; i < ack_count; ++i, at += 4) put32(out + at, acks[i]);
    }
    return finish(out, at);
}

// Stops at `max` without looking at the byte there, so a text that fills its limit need not be
// terminated within it. Null counts as empty.
size_t bounded_strlen(const char* s, size_t max) {
    if (!s) return 0;
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

// Common form of MODSET and MODSET_ACK: sender, status, u16 length, then the text without a
// terminator. Text longer than `max` is cut silently, and the length field states the cut length.
int encode_text(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint16_t type, uint8_t sender,
                uint8_t status, const char* text, size_t max) {
    int len = int(bounded_strlen(text, max));
    if (begin(out, cap, 18 + len, 14 + len, tag, type, sid) < 0) return -1;
    out[10] = sender;
    out[11] = status;
    put16(out + 12, uint16_t(len));
    // The guard keeps a null text, which measured as length 0, away from memcpy.
    if (len) std::memcpy(out + 14, text, size_t(len));
    return finish(out, 14 + len);
}

// Minimum payload bytes (length - 14) per type; 0 for the unknown types.
int min_payload(int type) {
    switch (type) {
    case QNET_MSG_HELLO:
    case QNET_MSG_READY:
    case QNET_MSG_BYE:
    case QNET_MSG_START:
    case QNET_MSG_MODSET:
    case QNET_MSG_MODSET_ACK: return 4;
    case QNET_MSG_INPUT:
    case QNET_MSG_DELAY_SYNC: return 8;
    case QNET_MSG_INPUT_CONFIRM:
    case QNET_MSG_STATE_ACK:
    case QNET_MSG_STATE_PROBE:
    case QNET_MSG_STATE_PROBE_REPLY:
    case QNET_MSG_STATE_PROBE_DONE: return 12;
    case QNET_MSG_STATE_BEGIN:
    case QNET_MSG_STATE_CHUNK: return 16;
    case QNET_MSG_SIO_MULTI_XFER:
    case QNET_MSG_RB_FRAME_COMMIT: return 10;
    case QNET_MSG_RB_SYNC:
    case QNET_MSG_RB_SEAL_ROWS: return 20;
    case QNET_MSG_RB_BASELINE: return 26;
    case QNET_MSG_RB_POST: return 18;
    case QNET_MSG_RB_RESOLVED: return 6;
    // Also the answer for the gap 15 to 19; the caller treats 0 as a refusal, so a type missing
    // from this table is never decoded.
    default: return 0;
    }
}

// INPUT frames and the optional acknowledgement trailer; body = length - 4.
int decode_input(const uint8_t* d, int body, qnet_wire_msg* m) {
    m->epoch = get16(d + 12);
    m->ack_tick = get32(d + 14);
    int count = d[11];
    if (count < 1 || count > QNET_INPUT_MAX_FRAMES) return -1;
    m->frame_count = uint8_t(count);
    int at = 18;
    for (int i = 0; i < count; ++i) {
        // Tick and length take 6 bytes and must be present before either is read.
        if (body - at < 6) return -1;
        qnet_input_frame& f = m->frames[i];
        f.tick = get32(d + at);
        f.length = get16(d + at + 4);
        // The first test protects the 32-byte destination, the second the source. A frame may end
        // exactly at `body`.
        if (f.length > QNET_INPUT_MAX_BYTES || body - at - 6 < f.length) return -1;
        std::memcpy(f.bytes, d + at + 6, f.length);
        f.valid = 1;
        at += 6 + f.length;
    }
    // What remains after the last frame must be either nothing or exactly one acknowledgement
    // block. Stray bytes are refused here, unlike after the fixed fields of HELLO or START.
    int rest = body - at;
    if (rest == 0) return 0;
    int acks = d[at];
    // The count must explain every remaining byte: a count of 3 needs rest 13, a count of 8 needs
    // rest 33. The upper limit also keeps the loop below inside acks[8].
    if (acks < QNET_INPUT_ACKS_MIN || acks > QNET_INPUT_ACKS_MAX || rest != 1 + 4 * acks) return -1;
    m->ack_count = uint8_t(acks);
    for (int i = 0; i < acks; ++i) m->acks[i] = get32(d + at + 1 + 4 * i);
    return 0;
}

// Rollback control payloads; `end` is where the fixed payload (and rows)
// stop, after which exactly 0 or 2 epoch bytes may follow.
int decode_rb(const uint8_t* d, int body, qnet_wire_msg* m) {
    int end = 0;
    switch (m->type) {
    case QNET_MSG_RB_SYNC:
        m->rb_arg = d[11];
        m->rb_kind = d[12];
        m->rb_flags = d[13];
        for (int i = 0; i < 4; ++i) m->words[i] = get32(d + 14 + 4 * i);
        end = 30;
        break;
    case QNET_MSG_RB_SEAL_ROWS: {
        m->rb_arg = d[11];
        int rows = get16(d + 12);
        for (int i = 0; i < 4; ++i) m->words[i] = get32(d + 14 + 4 * i);
        // The row limit is tested first, so the copy fits rows[24][9]. A full set has body 30 +
        // 216 = 246, or 248 with the epoch.
        if (rows > QNET_SEAL_ROWS_MAX || body < 30 + QNET_SEAL_ROW_BYTES * rows) return -1;
        m->row_count = uint16_t(rows);
        std::memcpy(m->rows, d + 30, size_t(QNET_SEAL_ROW_BYTES * rows));
        end = 30 + QNET_SEAL_ROW_BYTES * rows;
        break;
    }
    case QNET_MSG_RB_BASELINE:
        for (int i = 0; i < 6; ++i) m->words[i] = get32(d + 12 + 4 * i);
        end = 36;
        break;
    case QNET_MSG_RB_POST:
        m->post_flag = d[11];
        for (int i = 0; i < 4; ++i) m->words[i] = get32(d + 12 + 4 * i);
        end = 28;
        break;
    case QNET_MSG_RB_FRAME_COMMIT:
        m->words[0] = get32(d + 12);
        m->words[1] = get32(d + 16);
        end = 20;
        break;
    case QNET_MSG_RB_RESOLVED:
        m->words[0] = get32(d + 12);
        end = 16;
        break;
    default: return -1;
    }
    // Without the tag, epoch stays 0 from the decoder's clearing, so an untagged message and one
    // tagged with epoch 0 look the same to the caller.
    if (body == end) return 0;
    if (body != end + 2) return -1;
    m->epoch = get16(d + end);
    return 0;
}

// Runs after the checksum and the minimum length have been checked, which is why the fixed offsets
// are read directly. Only the optional and variable-length parts are compared with `body` here.
int decode_payload(const uint8_t* d, int body, qnet_wire_msg* m) {
    switch (m->type) {
    case QNET_MSG_HELLO:
        m->seat_count = d[11];
        m->input_delay = d[12];
        m->wire_version = d[13];
        // The shorter form has body 14 and leaves process_id at 0. READY and START use the same
        // test at the same offset.
        if (body >= 18) m->process_id = get32(d + 14);
        return 0;
    case QNET_MSG_READY:
        if (body >= 18) m->process_id = get32(d + 14);
        return 0;
    case QNET_MSG_BYE: m->bye_reason = d[11]; return 0;
    case QNET_MSG_START:
        m->start_tick = get32(d + 10);
        if (body >= 18) m->process_id = get32(d + 14);
        return 0;
    case QNET_MSG_INPUT: return decode_input(d, body, m);
    case QNET_MSG_DELAY_SYNC:
        m->new_delay = d[10];
        m->effective_tick = get32(d + 14);
        return 0;
    case QNET_MSG_INPUT_CONFIRM:
        // The epoch occupies bytes 11 and 12; byte 13 is padding, so the tick starts at 14.
        m->epoch = get16(d + 11);
        m->tick = get32(d + 14);
        m->confirm_value = get32(d + 18);
        return 0;
    case QNET_MSG_STATE_BEGIN:
        m->op = d[11];
        m->sub_op = d[12];
        m->transfer_id = get32(d + 14);
        m->size = get32(d + 18);
        m->blob_checksum = get32(d + 22);
        return 0;
    case QNET_MSG_STATE_CHUNK:
        m->transfer_id = get32(d + 14);
        m->offset = get32(d + 18);
        m->chunk_len = get16(d + 22);
        // An empty chunk is refused along with an oversized one. The limit protects chunk[1120],
        // and the body test ensures that the announced bytes are really present.
        if (m->chunk_len < 1 || m->chunk_len > QNET_CHUNK_MAX || body < 26 + m->chunk_len) return -1;
        std::memcpy(m->chunk, d + 26, m->chunk_len);
        return 0;
    case QNET_MSG_STATE_ACK:
        m->transfer_id = get32(d + 14);
        m->acked = get32(d + 18);
        return 0;
    case QNET_MSG_STATE_PROBE:
    case QNET_MSG_STATE_PROBE_REPLY:
    case QNET_MSG_STATE_PROBE_DONE:
        m->op = d[11];
        m->sub_op = d[12];
        // The three probe types share one layout, and byte 13 is stored only under the field that
        // belongs to the type.
        if (m->type == QNET_MSG_STATE_PROBE) m->replied_mask = d[13];
        if (m->type == QNET_MSG_STATE_PROBE_REPLY) m->matches = d[13];
        m->size = get32(d + 14);
        m->blob_checksum = get32(d + 18);
        return 0;
    case QNET_MSG_SIO_MULTI_XFER:
        m->sio_a = d[11];
        m->sio_b = get32(d + 12);
        m->sio_c = get16(d + 16);
        m->sio_d = get16(d + 18);
        return 0;
    case QNET_MSG_MODSET:
    case QNET_MSG_MODSET_ACK: {
        int len = get16(d + 12);
        bool ack = m->type == QNET_MSG_MODSET_ACK;
        // Each limit is one below the size of its destination, 1023 of 1024 and 95 of 96, which
        // leaves room for the terminator written below.
        if (len > (ack ? QNET_MODSET_ACK_MAX : QNET_MODSET_MAX) || body < 14 + len) return -1;
        m->text_len = uint16_t(len);
        if (ack) {
            m->status = d[11];
            std::memcpy(m->ack_text, d + 14, size_t(len));
            m->ack_text[len] = 0;
        } else {
            std::memcpy(m->text, d + 14, size_t(len));
            m->text[len] = 0;
        }
        return 0;
    }
    // Types unknown to min_payload() were refused before this point, so only the rollback control
    // types get here.
    default: return decode_rb(d, body, m);
    }
}

}  // namespace

uint32_t qnet_proto_checksum(const void* data, size_t len) {
    // Null data hashes as empty input, whatever `len` says.
    if (!data) return qhash_fnv1a32(nullptr, 0);
    return qhash_fnv1a32(data, len);
}

// Depends on the control types being numbered without gaps from 20 to 25; MODSET at 26 lies
// outside.
int qnet_proto_is_rb_control(int type) { return type >= QNET_MSG_RB_SYNC && type <= QNET_MSG_RB_RESOLVED; }

// `n` is the length an encoder returned. For a 20-byte RB_RESOLVED the epoch replaces bytes 16 and
// 17, the new trailer starts at 18 and the result is 22. Tag a message only once: a second call
// would leave four extra bytes before the trailer, and decode_rb() accepts none or two.
int qnet_proto_tag_rb_epoch(uint8_t* buf, int n, int cap, uint16_t epoch) {
    if (!buf || n <= 13 || cap < n + 2) return -1;
    put16(buf + n - 4, epoch);
    // Hashes n - 2 bytes, the old body plus the epoch, so the epoch is covered by the trailer as
    // well.
    put32(buf + n - 2, qnet_proto_checksum(buf, size_t(n - 2)));
    return n + 2;
}

// Checks run in a fixed order: length, tag, checksum, known type with enough payload, then the
// payload itself. Each later step relies on the earlier ones, and a -1 after the tag matched can
// leave a partly filled record.
int qnet_proto_decode(const uint8_t* data, int len, uint32_t expected_tag, qnet_wire_msg* out) {
    if (!data || !out) return -1;
    // Optional fields that a datagram does not carry read as 0 because of this, and input bytes
    // past a frame's length are 0 too.
    std::memset(out, 0, sizeof *out);
    // 14 bytes is a header and trailer with no payload, so the reads of tag, type, session id and
    // trailer below stay within bounds. A negative length fails here as well.
    if (len < QNET_MIN_DATAGRAM) return -1;
    if (get32(data) != expected_tag) return -1;
    out->type = get16(data + 4);
    out->session_id = get32(data + 6);
    int body = len - QNET_TRAILER_BYTES;
    if (get32(data + body) != qnet_proto_checksum(data, size_t(body))) return -1;
    int need = min_payload(out->type);
    // Compares payload bytes only: a STATE_BEGIN needs 16, hence a datagram of at least 30 bytes.
    if (need == 0 || len - QNET_MIN_DATAGRAM < need) return -1;
    // START and DELAY_SYNC carry no sender: byte 10 is then the low byte of start_tick or the new
    // delay, so `sender` has no meaning for those two types.
    out->sender = data[10];
    return decode_payload(data, body, out);
}

// HELLO, READY and START carry the sender's process id after their fixed
// payload when it is non-zero (older peers ignore the extra bytes).
int qnet_proto_encode_hello_from(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                 uint8_t seat_count, uint8_t input_delay, uint32_t process_id) {
    // Body 14 gives 18 bytes and body 18 gives 22. The capacity demanded below is two bytes more
    // than that, 20 or 24.
    const int body = process_id ? 18 : 14;
    if (begin(out, cap, body + 6, body, tag, QNET_MSG_HELLO, sid) < 0) return -1;
    out[10] = sender;
    out[11] = seat_count;
    out[12] = input_delay;
    out[13] = QNET_WIRE_VERSION;
    if (process_id) put32(out + 14, process_id);
    return finish(out, body);
}

int qnet_proto_encode_hello(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint8_t seat_count,
                            uint8_t input_delay) {
    return qnet_proto_encode_hello_from(out, cap, tag, sid, sender, seat_count, input_delay, 0);
}

int qnet_proto_encode_ready_from(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                 uint32_t process_id) {
    const int body = process_id ? 18 : 14;
    // Unlike HELLO and START, READY demands exactly the length it writes, 18 or 22 bytes.
    if (begin(out, cap, body + 4, body, tag, QNET_MSG_READY, sid) < 0) return -1;
    out[10] = sender;
    if (process_id) put32(out + 14, process_id);
    return finish(out, body);
}

int qnet_proto_encode_ready(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender) {
    return qnet_proto_encode_ready_from(out, cap, tag, sid, sender, 0);
}

int qnet_proto_encode_start_from(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint32_t start_tick,
                                 uint32_t process_id) {
    const int body = process_id ? 18 : 14;
    if (begin(out, cap, body + 6, body, tag, QNET_MSG_START, sid) < 0) return -1;
    // Takes bytes 10 to 13, the place where other messages put the sender. The process id
    // therefore still lands at offset 14, as in HELLO and READY.
    put32(out + 10, start_tick);
    if (process_id) put32(out + 14, process_id);
    return finish(out, body);
}

int qnet_proto_encode_start(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint32_t start_tick) {
    return qnet_proto_encode_start_from(out, cap, tag, sid, start_tick, 0);
}

int qnet_proto_encode_input(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint16_t epoch,
                            uint32_t ack_tick, const qnet_input_frame* frames, int count) {
    return encode_input_impl(out, cap, tag, sid, sender, epoch, ack_tick, frames, count, nullptr, 0);
}

int qnet_proto_encode_input_acks(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                 uint16_t epoch, uint32_t ack_tick, const qnet_input_frame* frames, int count,
                                 const uint32_t* acks, int ack_count) {
    // The decoder refuses counts outside 3 to 8, so they are refused here before anything is
    // written.
    if (!acks || ack_count < QNET_INPUT_ACKS_MIN || ack_count > QNET_INPUT_ACKS_MAX) return -1;
    return encode_input_impl(out, cap, tag, sid, sender, epoch, ack_tick, frames, count, acks, ack_count);
}

int qnet_proto_encode_delay_sync(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t new_delay,
                                 uint32_t effective_tick) {
    if (begin(out, cap, 24, 18, tag, QNET_MSG_DELAY_SYNC, sid) < 0) return -1;
    // The delay takes the place of the sender slot; bytes 11 to 13 stay 0 and the tick starts at
    // 14.
    out[10] = new_delay;
    put32(out + 14, effective_tick);
    return finish(out, 18);
}

int qnet_proto_encode_input_confirm(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                    uint16_t epoch, uint32_t tick, uint32_t value) {
    if (begin(out, cap, 28, 22, tag, QNET_MSG_INPUT_CONFIRM, sid) < 0) return -1;
    out[10] = sender;
    put16(out + 11, epoch);
    put32(out + 14, tick);
    put32(out + 18, value);
    return finish(out, 22);
}

int qnet_proto_encode_bye_reason(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                 uint8_t reason) {
    if (begin(out, cap, 18, 14, tag, QNET_MSG_BYE, sid) < 0) return -1;
    out[10] = sender;
    // The reason is written as given, with no range check here or in the decoder, so a receiver
    // must cope with values outside qnet_bye_reason.
    out[11] = reason;
    return finish(out, 14);
}

int qnet_proto_encode_bye(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender) {
    return qnet_proto_encode_bye_reason(out, cap, tag, sid, sender, QNET_BYE_LEAVING);
}

int qnet_proto_encode_state_begin(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint8_t op,
                                  uint8_t sub_op, uint32_t transfer_id, uint32_t size, uint32_t blob_checksum) {
    if (begin(out, cap, 32, 26, tag, QNET_MSG_STATE_BEGIN, sid) < 0) return -1;
    out[10] = sender;
    out[11] = op;
    out[12] = sub_op;
    put32(out + 14, transfer_id);
    put32(out + 18, size);
    put32(out + 22, blob_checksum);
    return finish(out, 26);
}

int qnet_proto_encode_state_chunk(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                  uint32_t transfer_id, uint32_t offset, const void* data, int len) {
    // The same limits as in the decoder. The largest chunk makes a datagram of 30 + 1120 = 1150
    // bytes, below the 1200-byte maximum.
    if (!data || len < 1 || len > QNET_CHUNK_MAX) return -1;
    if (begin(out, cap, 30 + len, 26 + len, tag, QNET_MSG_STATE_CHUNK, sid) < 0) return -1;
    out[10] = sender;
    put32(out + 14, transfer_id);
    put32(out + 18, offset);
    put16(out + 22, uint16_t(len));
    std::memcpy(out + 26, data, size_t(len));
    return finish(out, 26 + len);
}

int qnet_proto_encode_state_ack(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                uint32_t transfer_id, uint32_t acked) {
    if (begin(out, cap, 26, 22, tag, QNET_MSG_STATE_ACK, sid) < 0) return -1;
    out[10] = sender;
    put32(out + 14, transfer_id);
    put32(out + 18, acked);
    return finish(out, 22);
}

int qnet_proto_encode_state_probe(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint8_t op,
                                  uint8_t sub_op, uint32_t size, uint32_t blob_checksum) {
    return encode_probe(out, cap, tag, sid, QNET_MSG_STATE_PROBE, sender, op, sub_op, 0, size, blob_checksum);
}

int qnet_proto_encode_state_probe_ex(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                     uint8_t op, uint8_t sub_op, uint32_t size, uint32_t blob_checksum,
                                     uint8_t replied_mask) {
    return encode_probe(out, cap, tag, sid, QNET_MSG_STATE_PROBE, sender, op, sub_op, replied_mask, size,
                        blob_checksum);
}

int qnet_proto_encode_state_probe_reply(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                        uint8_t op, uint8_t sub_op, int matches, uint32_t size,
                                        uint32_t blob_checksum) {
    // Any non-zero `matches` is sent as 1.
    return encode_probe(out, cap, tag, sid, QNET_MSG_STATE_PROBE_REPLY, sender, op, sub_op, matches ? 1 : 0, size,
                        blob_checksum);
}

int qnet_proto_encode_state_probe_done(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                       uint8_t op, uint8_t sub_op, uint32_t size, uint32_t blob_checksum) {
    return encode_probe(out, cap, tag, sid, QNET_MSG_STATE_PROBE_DONE, sender, op, sub_op, 0, size, blob_checksum);
}

int qnet_proto_encode_sio_multi_xfer(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint8_t a,
                                     uint32_t b, uint16_t c, uint16_t d) {
    if (begin(out, cap, 24, 20, tag, QNET_MSG_SIO_MULTI_XFER, sid) < 0) return -1;
    out[10] = sender;
    out[11] = a;
    put32(out + 12, b);
    put16(out + 16, c);
    put16(out + 18, d);
    return finish(out, 20);
}

int qnet_proto_encode_rb_sync(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint32_t w1,
                              uint32_t w2, uint32_t w3, uint32_t w4, uint8_t arg, uint8_t kind, uint8_t flags) {
    // The message itself takes 34 bytes; the 36 demanded is its length once
    // qnet_proto_tag_rb_epoch() has added the epoch.
    if (begin(out, cap, 36, 30, tag, QNET_MSG_RB_SYNC, sid) < 0) return -1;
    out[10] = sender;
    out[11] = arg;
    out[12] = kind;
    out[13] = flags;
    put32(out + 14, w1);
    put32(out + 18, w2);
    put32(out + 22, w3);
    put32(out + 26, w4);
    return finish(out, 30);
}

// `arg` stands before w4 in the parameter list but goes to byte 11, ahead of all four words.
int qnet_proto_encode_rb_seal_rows(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint32_t w1,
                                   uint32_t w2, uint32_t w3, uint8_t arg, uint32_t w4, const uint8_t* rows,
                                   int row_count) {
    if (row_count < 0 || (row_count > 0 && !rows)) return -1;
    // Rows past the 24th are dropped without an error and the count field states the cut number,
    // so a caller with more rows must send the rest itself.
    if (row_count > QNET_SEAL_ROWS_MAX) row_count = QNET_SEAL_ROWS_MAX;
    int body = 30 + QNET_SEAL_ROW_BYTES * row_count;
    if (begin(out, cap, body + 4, body, tag, QNET_MSG_RB_SEAL_ROWS, sid) < 0) return -1;
    out[10] = sender;
    out[11] = arg;
    put16(out + 12, uint16_t(row_count));
    put32(out + 14, w1);
    put32(out + 18, w2);
    put32(out + 22, w3);
    put32(out + 26, w4);
    // Source and wire strides differ: row 2 is read from rows + 20 and written at offset 30 + 18 =
    // 48. The tenth byte of each staged row is never sent.
    for (int i = 0; i < row_count; ++i)
        std::memcpy(out + 30 + QNET_SEAL_ROW_BYTES * i, rows + QNET_SEAL_ROW_STAGED * i, QNET_SEAL_ROW_BYTES);
    return finish(out, body);
}

int qnet_proto_encode_rb_baseline(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint32_t w1,
                                  uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6) {
    // Exactly the untagged length. Adding the epoch afterwards needs a buffer of 42 bytes, so pass
    // the larger capacity to qnet_proto_tag_rb_epoch(). RB_POST, RB_FRAME_COMMIT and RB_RESOLVED
    // likewise need two bytes beyond the capacity checked here.
    if (begin(out, cap, 40, 36, tag, QNET_MSG_RB_BASELINE, sid) < 0) return -1;
    out[10] = sender;
    const uint32_t w[6] = {w1, w2, w3, w4, w5, w6};
    for (int i = 0; i < 6; ++i) put32(out + 12 + 4 * i, w[i]);
    return finish(out, 36);
}

int qnet_proto_encode_rb_post(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint32_t w1,
                              uint32_t w2, uint32_t w3, uint32_t w4, int flag) {
    if (begin(out, cap, 32, 28, tag, QNET_MSG_RB_POST, sid) < 0) return -1;
    out[10] = sender;
    // Reduced to 0 or 1 so that a wider int never loses its set bits in the cast to one byte.
    out[11] = flag ? 1 : 0;
    put32(out + 12, w1);
    put32(out + 16, w2);
    put32(out + 20, w3);
    put32(out + 24, w4);
    return finish(out, 28);
}

int qnet_proto_encode_rb_frame_commit(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                      uint32_t w1, uint32_t w2) {
    if (begin(out, cap, 24, 20, tag, QNET_MSG_RB_FRAME_COMMIT, sid) < 0) return -1;
    out[10] = sender;
    put32(out + 12, w1);
    put32(out + 16, w2);
    return finish(out, 20);
}

int qnet_proto_encode_rb_resolved(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, uint32_t w1) {
    if (begin(out, cap, 20, 16, tag, QNET_MSG_RB_RESOLVED, sid) < 0) return -1;
    out[10] = sender;
    put32(out + 12, w1);
    return finish(out, 16);
}

int qnet_proto_encode_modset(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender, const char* text) {
    // The status byte is always 0 for MODSET and the decoder does not read it. The longest text
    // gives a datagram of 18 + 1023 = 1041 bytes.
    return encode_text(out, cap, tag, sid, QNET_MSG_MODSET, sender, 0, text, QNET_MODSET_MAX);
}

int qnet_proto_encode_modset_ack(uint8_t* out, int cap, uint32_t tag, uint32_t sid, uint8_t sender,
                                 uint8_t status, const char* text) {
    return encode_text(out, cap, tag, sid, QNET_MSG_MODSET_ACK, sender, status, text, QNET_MODSET_ACK_MAX);
}
