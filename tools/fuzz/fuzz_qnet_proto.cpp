// The netplay datagram decoder over arbitrary bytes (the tag taken from the
// input so most inputs reach the payload rules). The input lives in a buffer
// of exactly its size, so any read past the length is caught. Whatever the
// decoder accepts must re-encode and decode to the same fields, normalised
// as the encoders normalise them (the wire version, the 0/1 flags, a mod-set
// text up to its first NUL).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/core/qnet_proto.h"

namespace {

// Rewrites, in place, the fields that a round trip may change, so that two decoded messages can be
// compared as raw memory. It runs on the first message before re-encoding and on the second before
// the comparison.
void normalise(qnet_wire_msg* m) {
    if (m->type == QNET_MSG_HELLO) m->wire_version = QNET_WIRE_VERSION;
    if (m->type == QNET_MSG_STATE_PROBE_REPLY) m->matches = m->matches ? 1 : 0;
    // A flag that arrived as 5 becomes 1 here, so it can equal the flag read back after encoding.
    if (m->type == QNET_MSG_RB_POST) m->post_flag = m->post_flag ? 1 : 0;
    if (m->type == QNET_MSG_MODSET || m->type == QNET_MSG_MODSET_ACK) {
        char* text = m->type == QNET_MSG_MODSET ? m->text : m->ack_text;
        size_t cap = m->type == QNET_MSG_MODSET ? sizeof m->text : sizeof m->ack_text;
        size_t n = strnlen(text, cap);
        // The tail is cleared because the final memcmp covers the whole array, including bytes
        // after the NUL. For "ab", NUL, "cd", n is 2, the old "cd" is wiped and text_len becomes
        // 2. Text that fills the array gives n equal to cap, and nothing is cleared.
        std::memset(text + n, 0, cap - n);
        m->text_len = uint16_t(n);
    }
}

// Picks the encoder from the message type and returns the encoded length, or a negative value on
// failure. The caller traps on a negative result, so a type the decoder accepts needs a case here.
int reencode(const qnet_wire_msg& m, uint32_t tag, uint8_t* b, int cap) {
    const uint32_t sid = m.session_id;
    const uint32_t* w = m.words;
    switch (m.type) {
    case QNET_MSG_HELLO:
        return qnet_proto_encode_hello_from(b, cap, tag, sid, m.sender, m.seat_count, m.input_delay, m.process_id);
    case QNET_MSG_READY: return qnet_proto_encode_ready_from(b, cap, tag, sid, m.sender, m.process_id);
    case QNET_MSG_START: return qnet_proto_encode_start_from(b, cap, tag, sid, m.start_tick, m.process_id);
    case QNET_MSG_INPUT:
        // A nonzero ack_count selects the encoder that also carries the ack list; with zero acks
        // the plain input form is used.
        if (m.ack_count)
            return qnet_proto_encode_input_acks(b, cap, tag, sid, m.sender, m.epoch, m.ack_tick, m.frames,
                                                m.frame_count, m.acks, m.ack_count);
        return qnet_proto_encode_input(b, cap, tag, sid, m.sender, m.epoch, m.ack_tick, m.frames, m.frame_count);
    case QNET_MSG_DELAY_SYNC: return qnet_proto_encode_delay_sync(b, cap, tag, sid, m.new_delay, m.effective_tick);
    case QNET_MSG_INPUT_CONFIRM:
        return qnet_proto_encode_input_confirm(b, cap, tag, sid, m.sender, m.epoch, m.tick, m.confirm_value);
    case QNET_MSG_BYE: return qnet_proto_encode_bye_reason(b, cap, tag, sid, m.sender, m.bye_reason);
    case QNET_MSG_STATE_BEGIN:
        return qnet_proto_encode_state_begin(b, cap, tag, sid, m.sender, m.op, m.sub_op, m.transfer_id, m.size,
                                             m.blob_checksum);
    case QNET_MSG_STATE_CHUNK:
        return qnet_proto_encode_state_chunk(b, cap, tag, sid, m.sender, m.transfer_id, m.offset, m.chunk, m.chunk_len);
    case QNET_MSG_STATE_ACK: return qnet_proto_encode_state_ack(b, cap, tag, sid, m.sender, m.transfer_id, m.acked);
    case QNET_MSG_STATE_PROBE:
        return qnet_proto_encode_state_probe_ex(b, cap, tag, sid, m.sender, m.op, m.sub_op, m.size, m.blob_checksum,
                                                m.replied_mask);
    case QNET_MSG_STATE_PROBE_REPLY:
        return qnet_proto_encode_state_probe_reply(b, cap, tag, sid, m.sender, m.op, m.sub_op, m.matches, m.size,
                                                   m.blob_checksum);
    case QNET_MSG_STATE_PROBE_DONE:
        return qnet_proto_encode_state_probe_done(b, cap, tag, sid, m.sender, m.op, m.sub_op, m.size, m.blob_checksum);
    case QNET_MSG_SIO_MULTI_XFER:
        return qnet_proto_encode_sio_multi_xfer(b, cap, tag, sid, m.sender, m.sio_a, m.sio_b, m.sio_c, m.sio_d);
    case QNET_MSG_RB_SYNC:
        return qnet_proto_encode_rb_sync(b, cap, tag, sid, m.sender, w[0], w[1], w[2], w[3], m.rb_arg, m.rb_kind,
                                         m.rb_flags);
    case QNET_MSG_RB_SEAL_ROWS: {
        // The encoder takes one flat pointer, so rows are laid out at a stride of
        // QNET_SEAL_ROW_STAGED. QNET_SEAL_ROW_BYTES of each are copied and the rest stays zero.
        // row_count is used unchecked, so it relies on the decoder's bound.
        uint8_t staged[QNET_SEAL_ROWS_MAX][QNET_SEAL_ROW_STAGED] = {};
        for (int r = 0; r < m.row_count; ++r) std::memcpy(staged[r], m.rows[r], QNET_SEAL_ROW_BYTES);
        // Here w[3] follows rb_arg, whereas the rb_sync call passes it before.
        return qnet_proto_encode_rb_seal_rows(b, cap, tag, sid, m.sender, w[0], w[1], w[2], m.rb_arg, w[3],
                                              &staged[0][0], m.row_count);
    }
    case QNET_MSG_RB_BASELINE:
        return qnet_proto_encode_rb_baseline(b, cap, tag, sid, m.sender, w[0], w[1], w[2], w[3], w[4], w[5]);
    case QNET_MSG_RB_POST: return qnet_proto_encode_rb_post(b, cap, tag, sid, m.sender, w[0], w[1], w[2], w[3], m.post_flag);
    case QNET_MSG_RB_FRAME_COMMIT: return qnet_proto_encode_rb_frame_commit(b, cap, tag, sid, m.sender, w[0], w[1]);
    case QNET_MSG_RB_RESOLVED: return qnet_proto_encode_rb_resolved(b, cap, tag, sid, m.sender, w[0]);
    case QNET_MSG_MODSET: return qnet_proto_encode_modset(b, cap, tag, sid, m.sender, m.text);
    case QNET_MSG_MODSET_ACK: return qnet_proto_encode_modset_ack(b, cap, tag, sid, m.sender, m.status, m.ack_text);
    default: return -1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<uint8_t> exact(data, data + size);  // ASan sees any read past the end
    uint32_t tag = 0;
    // Inputs shorter than four bytes leave the tag at 0; the decoder must still refuse them, as
    // the QNET_MIN_DATAGRAM check below enforces.
    if (size >= 4) std::memcpy(&tag, data, 4);
    static qnet_wire_msg first, second;
    if (qnet_proto_decode(exact.data(), int(size), tag, &first) != 0) return 0;
    if (size < QNET_MIN_DATAGRAM) __builtin_trap();
    normalise(&first);
    // Room for a full datagram, the two bytes an epoch tag adds, and slack as large as the biggest
    // input accepted above.
    static uint8_t out[QNET_MAX_DATAGRAM + 2 + 4096];
    int n = reencode(first, tag, out, int(sizeof out));
    if (n < 0) __builtin_trap();
    // A rollback control message that came tagged is tagged again.
    if (qnet_proto_is_rb_control(first.type) && size_t(n) + 2 <= size) {
        // reencode passes no epoch for these messages, so the length tells whether one was
        // present. If the untagged form is 40 bytes, a 42-byte input is tagged again, while a
        // 40-byte one is left as it is.
        n = qnet_proto_tag_rb_epoch(out, n, int(sizeof out), first.epoch);
        if (n < 0) __builtin_trap();
    }
    if (qnet_proto_decode(out, n, tag, &second) != 0) __builtin_trap();
    normalise(&second);
    // Compares decoded messages, not datagrams, since normalised values may differ from the input
    // bytes. The whole struct counts, so both decodes must also leave unused fields and padding
    // alike, although the two objects are static and persist between runs.
    if (std::memcmp(&first, &second, sizeof first) != 0) __builtin_trap();
    return 0;
}
