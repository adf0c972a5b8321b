/*
 * Checks the datagram encoders, the decoder and the input ring of the qnet protocol. Most tests
 * build a datagram with an encoder through encoded(), run it through decoded() and compare fields,
 * while the refusal tests alter a good datagram, rebuild its checksum and expect -1. As the shown
 * tests have it, a datagram is a 4-byte tag, a 2-byte type, a 4-byte session id, the payload and a
 * 4-byte checksum, with integers low byte first. Byte offsets and lengths are written out as
 * literal numbers, so a change to the wire layout has to be followed here by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/core/qnet_proto.h"

namespace {

constexpr uint32_t kTag = QNET_TAG_QNET;
// Four different bytes, so a session id written or read in the wrong byte order cannot compare
// equal.
constexpr uint32_t kSid = 0xA1B2C3D4;
using Bytes = std::vector<uint8_t>;

// Recomputes the trailer after a test edited a datagram's body.
void reseal(Bytes& d) {
    // The checksum covers everything except its own last four bytes. The datagram must hold at
    // least 4 bytes, since size() - 4 is unsigned and would wrap to a huge length.
    uint32_t h = qnet_proto_checksum(d.data(), d.size() - 4);
    // Low byte first: a hash of 0x811C9DC5 is stored as C5 9D 1C 81.
    for (int i = 0; i < 4; ++i) d[d.size() - 4 + i] = uint8_t(h >> (8 * i));
}

// Builds a frame that is marked valid, even with an empty list, which gives length 0. The list is
// copied with no size check, so it must fit in f.bytes; f{} leaves the unused bytes zero.
qnet_input_frame frame(uint32_t tick, std::initializer_list<uint8_t> bytes) {
    qnet_input_frame f{};
    f.tick = tick;
    f.length = uint16_t(bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.bytes);
    f.valid = 1;
    return f;
}

// Runs one encoder on a buffer of cap bytes and trims the result to the length the encoder
// returned, so the size of the vector is the size of the datagram.
Bytes encoded(const std::function<int(uint8_t*, int)>& enc, int cap = QNET_MAX_DATAGRAM) {
    Bytes b(static_cast<size_t>(cap));
    int n = enc(b.data(), cap);
    // A refusal becomes an empty vector and the error code is lost; tests that could meet one
    // compare the size before using the bytes.
    if (n < 0) return {};
    b.resize(size_t(n));
    return b;
}

// Decodes with the tag the encoders were given and hands the result code back through rc. The
// message is not initialised here, so its fields mean something only when *rc is 0, and a default
// such as process_id 0 has to come from the decoder.
qnet_wire_msg decoded(const Bytes& d, int* rc) {
    qnet_wire_msg m;
    *rc = qnet_proto_decode(d.data(), int(d.size()), kTag, &m);
    return m;
}

// Pins the exact bytes of one message, which a round trip cannot do: an encoder and a decoder that
// share the same mistake would still agree with each other.
TEST(QnetProto, HelloWireBytes) {
    uint8_t b[64];
    ASSERT_EQ(qnet_proto_encode_hello(b, sizeof b, kTag, 1, 1, 2, 4), 18);
    // Tag, type 1, session id 1, then sender 1, seat count 2, input delay 4 and the wire version
    // 3, which the encoder adds by itself. That is 14 bytes, and the checksum brings it to 18.
    const uint8_t head[14] = {'T', 'E', 'N', 'Q', 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x04, 0x03};
    EXPECT_EQ(0, std::memcmp(b, head, 14));
    // FNV-1a-32 of the 14 bytes, little-endian.
    uint32_t h = 0x811C9DC5u;
    // The order matters: FNV-1a xors the byte in first and multiplies afterwards. The product is
    // meant to wrap at 32 bits.
    for (uint8_t c : head) h = (h ^ c) * 16777619u;
    // The cast keeps the top byte from being shifted into the sign bit of an int and makes the
    // whole expression unsigned for the comparison with h.
    EXPECT_EQ(b[14] | b[15] << 8 | b[16] << 16 | uint32_t(b[17]) << 24, h);
    // With no input the hash is just the FNV starting value; the next line is the known result for
    // a single letter.
    EXPECT_EQ(qnet_proto_checksum("", 0), 0x811C9DC5u);
    EXPECT_EQ(qnet_proto_checksum("a", 1), 0xE40C292Cu);
}

// One row of the round-trip table: an encoder call, the type and total length it must produce
// (checksum included), and the field checks to run once decoding has succeeded.
struct RoundTrip {
    const char* name;
    int type;
    int length;
    std::function<int(uint8_t*, int)> encode;
    std::function<void(const qnet_wire_msg&)> check;
};

// Every type, every field a distinct value, decoded back field for field.
TEST(QnetProto, AllTypesRoundTrip) {
    // The three frames cover a short, an empty and a 32-byte payload, so the decoder has to step
    // by each frame's own length to find the next tick.
    const qnet_input_frame frames[3] = {frame(0x01020304, {0xAA, 0xBB}), frame(0x05060708, {}),
                                        frame(0x090A0B0C, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                                           18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32})};
    const uint32_t acks[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    const uint8_t chunk[5] = {9, 8, 7, 6, 5};
    uint8_t staged[2][QNET_SEAL_ROW_STAGED];
    // Row 0 counts up from 0x40 and row 1 from 0x50, so a row taken from the wrong offset shows up
    // in the comparison.
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < QNET_SEAL_ROW_STAGED; ++i) staged[r][i] = uint8_t(0x40 + 16 * r + i);
    // Shared by both INPUT rows. A failed ASSERT leaves only this lambda, not the test, but it
    // does keep the loop from reading frames that were not decoded.
    auto check_frames = [&](const qnet_wire_msg& m) {
        ASSERT_EQ(m.frame_count, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m.frames[i].tick, frames[i].tick);
            EXPECT_EQ(m.frames[i].length, frames[i].length);
            EXPECT_EQ(0, std::memcmp(m.frames[i].bytes, frames[i].bytes, frames[i].length));
            EXPECT_EQ(m.frames[i].valid, 1);
        }
        EXPECT_EQ(m.sender, 0x05);
        EXPECT_EQ(m.epoch, 0x1234);
        EXPECT_EQ(m.ack_tick, 0xCAFEF00Du);
    };
    // 22 fixed bytes are the 10-byte header, 8 bytes of sender, count, epoch and ack tick, and the
    // checksum. Each frame adds a 4-byte tick, a 2-byte length and its data: 22 + 8 + 6 + 38 = 74.
    const int input_len = 22 + (6 + 2) + 6 + (6 + 32);
    // Rows of the same type must stay next to each other, because the count of types at the end
    // only compares with the previous row. The lambdas that capture by reference use the arrays
    // above, so the table must not outlive this function.
    const std::vector<RoundTrip> table = {
        {"HELLO", QNET_MSG_HELLO, 18, [](uint8_t* b, int c) { return qnet_proto_encode_hello(b, c, kTag, kSid, 3, 7, 9); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 3);
             EXPECT_EQ(m.seat_count, 7);
             EXPECT_EQ(m.input_delay, 9);
             // Not an argument of the encoder; it is the version the encoder writes itself.
             EXPECT_EQ(m.wire_version, 3);
         }},
        {"HELLO+process id", QNET_MSG_HELLO, 22,
         [](uint8_t* b, int c) { return qnet_proto_encode_hello_from(b, c, kTag, kSid, 3, 7, 9, 0xA1B2C3D4); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 3);
             EXPECT_EQ(m.seat_count, 7);
             EXPECT_EQ(m.input_delay, 9);
             EXPECT_EQ(m.wire_version, 3);
             EXPECT_EQ(m.process_id, 0xA1B2C3D4u);
         }},
        {"READY", QNET_MSG_READY, 18, [](uint8_t* b, int c) { return qnet_proto_encode_ready(b, c, kTag, kSid, 6); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 6);
             // The short form carries no process id, and the decoder reports that as 0. The longer
             // form below adds exactly four bytes, 18 to 22.
             EXPECT_EQ(m.process_id, 0u);
         }},
        {"READY+process id", QNET_MSG_READY, 22,
         [](uint8_t* b, int c) { return qnet_proto_encode_ready_from(b, c, kTag, kSid, 6, 0x01020304); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 6);
             EXPECT_EQ(m.process_id, 0x01020304u);
         }},
        {"START", QNET_MSG_START, 18, [](uint8_t* b, int c) { return qnet_proto_encode_start(b, c, kTag, kSid, 0x89ABCDEF); },
         [](const qnet_wire_msg& m) { EXPECT_EQ(m.start_tick, 0x89ABCDEFu); }},
        {"START+process id", QNET_MSG_START, 22,
         [](uint8_t* b, int c) { return qnet_proto_encode_start_from(b, c, kTag, kSid, 0x89ABCDEF, 0x55667788); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.start_tick, 0x89ABCDEFu);
             EXPECT_EQ(m.process_id, 0x55667788u);
         }},
        {"INPUT", QNET_MSG_INPUT, input_len,
         [&](uint8_t* b, int c) { return qnet_proto_encode_input(b, c, kTag, kSid, 5, 0x1234, 0xCAFEF00D, frames, 3); },
         [&](const qnet_wire_msg& m) {
             check_frames(m);
             // Without the ack trailer the count reads as 0. The next row adds 17 bytes for it:
             // one count byte and four 4-byte values.
             EXPECT_EQ(m.ack_count, 0);
         }},
        {"INPUT+acks", QNET_MSG_INPUT, input_len + 17,
         [&](uint8_t* b, int c) {
             return qnet_proto_encode_input_acks(b, c, kTag, kSid, 5, 0x1234, 0xCAFEF00D, frames, 3, acks, 4);
         },
         [&](const qnet_wire_msg& m) {
             check_frames(m);
             ASSERT_EQ(m.ack_count, 4);
             for (int i = 0; i < 4; ++i) EXPECT_EQ(m.acks[i], acks[i]);
         }},
        {"DELAY_SYNC", QNET_MSG_DELAY_SYNC, 22,
         [](uint8_t* b, int c) { return qnet_proto_encode_delay_sync(b, c, kTag, kSid, 12, 0x01234567); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.new_delay, 12);
             EXPECT_EQ(m.effective_tick, 0x01234567u);
         }},
        {"INPUT_CONFIRM", QNET_MSG_INPUT_CONFIRM, 26,
         [](uint8_t* b, int c) { return qnet_proto_encode_input_confirm(b, c, kTag, kSid, 2, 0xBEEF, 77, 0xDEADBEEF); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 2);
             EXPECT_EQ(m.epoch, 0xBEEF);
             EXPECT_EQ(m.tick, 77u);
             EXPECT_EQ(m.confirm_value, 0xDEADBEEFu);
         }},
        {"BYE", QNET_MSG_BYE, 18, [](uint8_t* b, int c) { return qnet_proto_encode_bye(b, c, kTag, kSid, 4); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 4);
             // Both BYE forms are 18 bytes long, so the reason takes no extra room, and the plain
             // encoder reads back as QNET_BYE_LEAVING.
             EXPECT_EQ(m.bye_reason, QNET_BYE_LEAVING);
         }},
        {"BYE+reason", QNET_MSG_BYE, 18,
         [](uint8_t* b, int c) { return qnet_proto_encode_bye_reason(b, c, kTag, kSid, 4, QNET_BYE_MATCH_OVER); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 4);
             EXPECT_EQ(m.bye_reason, QNET_BYE_MATCH_OVER);
         }},
        {"STATE_BEGIN", QNET_MSG_STATE_BEGIN, 30,
         [](uint8_t* b, int c) { return qnet_proto_encode_state_begin(b, c, kTag, kSid, 1, 2, 3, 0x1000, 0x2000, 0x3000); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 1);
             EXPECT_EQ(m.op, 2);
             EXPECT_EQ(m.sub_op, 3);
             EXPECT_EQ(m.transfer_id, 0x1000u);
             EXPECT_EQ(m.size, 0x2000u);
             EXPECT_EQ(m.blob_checksum, 0x3000u);
         }},
        {"STATE_CHUNK", QNET_MSG_STATE_CHUNK, 35,
         [&](uint8_t* b, int c) { return qnet_proto_encode_state_chunk(b, c, kTag, kSid, 7, 41, 1200, chunk, 5); },
         [&](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 7);
             EXPECT_EQ(m.transfer_id, 41u);
             EXPECT_EQ(m.offset, 1200u);
             // Must hold before the memcmp, which reads five bytes whatever length was decoded.
             ASSERT_EQ(m.chunk_len, 5);
             EXPECT_EQ(0, std::memcmp(m.chunk, chunk, 5));
         }},
        {"STATE_ACK", QNET_MSG_STATE_ACK, 26,
         [](uint8_t* b, int c) { return qnet_proto_encode_state_ack(b, c, kTag, kSid, 3, 99, 4096); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 3);
             EXPECT_EQ(m.transfer_id, 99u);
             EXPECT_EQ(m.acked, 4096u);
         }},
        {"STATE_PROBE", QNET_MSG_STATE_PROBE, 26,
         [](uint8_t* b, int c) { return qnet_proto_encode_state_probe_ex(b, c, kTag, kSid, 1, 4, 5, 600, 0x700, 0x0B); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 1);
             EXPECT_EQ(m.op, 4);
             EXPECT_EQ(m.sub_op, 5);
             EXPECT_EQ(m.replied_mask, 0x0B);
             EXPECT_EQ(m.size, 600u);
             EXPECT_EQ(m.blob_checksum, 0x700u);
         }},
        {"STATE_PROBE_REPLY", QNET_MSG_STATE_PROBE_REPLY, 26,
         [](uint8_t* b, int c) { return qnet_proto_encode_state_probe_reply(b, c, kTag, kSid, 2, 6, 7, 55, 800, 0x900); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 2);
             EXPECT_EQ(m.op, 6);
             EXPECT_EQ(m.sub_op, 7);
             EXPECT_EQ(m.matches, 1);  // any non-zero becomes 1
             EXPECT_EQ(m.size, 800u);
             EXPECT_EQ(m.blob_checksum, 0x900u);
         }},
        {"SIO_MULTI_XFER", QNET_MSG_SIO_MULTI_XFER, 24,
         [](uint8_t* b, int c) { return qnet_proto_encode_sio_multi_xfer(b, c, kTag, kSid, 6, 0xA5, 0x10203040, 0x5060, 0x7080); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 6);
             EXPECT_EQ(m.sio_a, 0xA5);
             EXPECT_EQ(m.sio_b, 0x10203040u);
             EXPECT_EQ(m.sio_c, 0x5060);
             EXPECT_EQ(m.sio_d, 0x7080);
         }},
        {"STATE_PROBE_DONE", QNET_MSG_STATE_PROBE_DONE, 26,
         [](uint8_t* b, int c) { return qnet_proto_encode_state_probe_done(b, c, kTag, kSid, 3, 8, 9, 1000, 0xB00); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 3);
             EXPECT_EQ(m.op, 8);
             EXPECT_EQ(m.sub_op, 9);
             EXPECT_EQ(m.size, 1000u);
             EXPECT_EQ(m.blob_checksum, 0xB00u);
         }},
        {"RB_SYNC", QNET_MSG_RB_SYNC, 34,
         [](uint8_t* b, int c) { return qnet_proto_encode_rb_sync(b, c, kTag, kSid, 1, 11, 22, 33, 44, 5, 6, 7); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 1);
             EXPECT_EQ(m.words[0], 11u);
             EXPECT_EQ(m.words[1], 22u);
             EXPECT_EQ(m.words[2], 33u);
             EXPECT_EQ(m.words[3], 44u);
             EXPECT_EQ(m.rb_arg, 5);
             EXPECT_EQ(m.rb_kind, 6);
             EXPECT_EQ(m.rb_flags, 7);
         }},
        {"RB_SEAL_ROWS", QNET_MSG_RB_SEAL_ROWS, 34 + 18,
         [&](uint8_t* b, int c) { return qnet_proto_encode_rb_seal_rows(b, c, kTag, kSid, 2, 101, 102, 103, 9, 104, &staged[0][0], 2); },
         [&](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 2);
             EXPECT_EQ(m.words[0], 101u);
             EXPECT_EQ(m.words[1], 102u);
             EXPECT_EQ(m.words[2], 103u);
             // The encoder takes rb_arg before the fourth word: 9 and then 104 in the call come
             // back as rb_arg 9 and words[3] 104.
             EXPECT_EQ(m.words[3], 104u);
             EXPECT_EQ(m.rb_arg, 9);
             ASSERT_EQ(m.row_count, 2);
             // Each row costs 9 bytes on the wire (34 + 18 for two), and only the first
             // QNET_SEAL_ROW_BYTES of a staged row are compared.
             for (int r = 0; r < 2; ++r) EXPECT_EQ(0, std::memcmp(m.rows[r], staged[r], QNET_SEAL_ROW_BYTES));
         }},
        {"RB_BASELINE", QNET_MSG_RB_BASELINE, 40,
         [](uint8_t* b, int c) { return qnet_proto_encode_rb_baseline(b, c, kTag, kSid, 3, 1, 2, 3, 4, 5, 6); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 3);
             for (int i = 0; i < 6; ++i) EXPECT_EQ(m.words[i], uint32_t(i + 1));
         }},
        {"RB_POST", QNET_MSG_RB_POST, 32,
         [](uint8_t* b, int c) { return qnet_proto_encode_rb_post(b, c, kTag, kSid, 4, 91, 92, 93, 94, 200); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 4);
             for (int i = 0; i < 4; ++i) EXPECT_EQ(m.words[i], uint32_t(91 + i));
             // 200 was passed in; the flag arrives as 1, like matches in STATE_PROBE_REPLY.
             EXPECT_EQ(m.post_flag, 1);
         }},
        {"RB_FRAME_COMMIT", QNET_MSG_RB_FRAME_COMMIT, 24,
         [](uint8_t* b, int c) { return qnet_proto_encode_rb_frame_commit(b, c, kTag, kSid, 5, 0x55, 0x66); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 5);
             EXPECT_EQ(m.words[0], 0x55u);
             EXPECT_EQ(m.words[1], 0x66u);
         }},
        {"RB_RESOLVED", QNET_MSG_RB_RESOLVED, 20,
         [](uint8_t* b, int c) { return qnet_proto_encode_rb_resolved(b, c, kTag, kSid, 6, 0x77777777); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 6);
             EXPECT_EQ(m.words[0], 0x77777777u);
         }},
        {"MODSET", QNET_MSG_MODSET, 18 + 9,
         [](uint8_t* b, int c) { return qnet_proto_encode_modset(b, c, kTag, kSid, 7, "nes-mods/"); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 7);
             EXPECT_EQ(m.text_len, 9);
             // The wire holds the 9 characters without a terminator (18 + 9), so the decoder has
             // to add one for this string comparison to work.
             EXPECT_STREQ(m.text, "nes-mods/");
         }},
        {"MODSET_ACK", QNET_MSG_MODSET_ACK, 18 + 2,
         [](uint8_t* b, int c) { return qnet_proto_encode_modset_ack(b, c, kTag, kSid, 1, 3, "ok"); },
         [](const qnet_wire_msg& m) {
             EXPECT_EQ(m.sender, 1);
             EXPECT_EQ(m.status, 3);
             EXPECT_STREQ(m.ack_text, "ok");
         }},
    };
    std::vector<int> types;
    for (const RoundTrip& t : table) {
        SCOPED_TRACE(t.name);
        Bytes d = encoded(t.encode);
        // Also catches a refused encode, which arrives here as size 0. An ASSERT in this loop ends
        // the whole test, so later rows are then not run.
        ASSERT_EQ(int(d.size()), t.length);
        // One byte short of the length is refused (every encoder checks its room).
        EXPECT_EQ(t.encode(Bytes(size_t(t.length - 1)).data(), t.length - 1), -1);
        int rc;
        qnet_wire_msg m = decoded(d, &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(m.type, t.type);
        EXPECT_EQ(m.session_id, kSid);
        t.check(m);
        // Counts a type once even when it has two rows, such as READY with and without a process
        // id.
        if (types.empty() || types.back() != t.type) types.push_back(t.type);
        // A wrong tag is refused.
        EXPECT_EQ(qnet_proto_decode(d.data(), int(d.size()), kTag + 1, &m), -1);
    }
    // The table has 27 rows, five of them second forms of a type already listed, which leaves 22
    // types. A new message type needs both a row and a higher number here.
    EXPECT_EQ(types.size(), 22u);
}

// Covers arguments the encoders must refuse with -1, and the few they adjust instead: too many
// seal rows and missing text.
TEST(QnetProto, EncoderRangeChecks) {
    uint8_t b[QNET_MAX_DATAGRAM];
    // One more frame than is accepted, so the case with 22 frames is refused for its count while
    // its frames are all real.
    qnet_input_frame f[22];
    for (int i = 0; i < 22; ++i) f[i] = frame(uint32_t(i), {1});
    // Holds 8 values although one case passes a count of 9; the encoder has to refuse the count
    // before it reads the array.
    const uint32_t acks[8] = {};
    // The calls run while the array is being initialised and all write to the same b, so only
    // their return values can be checked afterwards.
    struct Case {
        const char* name;
        int result;
    } cases[] = {
        {"input 0 frames", qnet_proto_encode_input(b, sizeof b, kTag, 1, 0, 0, 0, f, 0)},
        {"input 22 frames", qnet_proto_encode_input(b, sizeof b, kTag, 1, 0, 0, 0, f, 22)},
        {"input no frames", qnet_proto_encode_input(b, sizeof b, kTag, 1, 0, 0, 0, nullptr, 1)},
        {"input capacity 31", qnet_proto_encode_input(b, 31, kTag, 1, 0, 0, 0, f, 1)},
        {"acks 2", qnet_proto_encode_input_acks(b, sizeof b, kTag, 1, 0, 0, 0, f, 1, acks, 2)},
        {"acks 9", qnet_proto_encode_input_acks(b, sizeof b, kTag, 1, 0, 0, 0, f, 1, acks, 9)},
        {"acks missing", qnet_proto_encode_input_acks(b, sizeof b, kTag, 1, 0, 0, 0, f, 1, nullptr, 3)},
        {"chunk 0", qnet_proto_encode_state_chunk(b, sizeof b, kTag, 1, 0, 0, 0, b, 0)},
        {"chunk 1121", qnet_proto_encode_state_chunk(b, sizeof b, kTag, 1, 0, 0, 0, b, 1121)},
        {"chunk no data", qnet_proto_encode_state_chunk(b, sizeof b, kTag, 1, 0, 0, 0, nullptr, 4)},
        {"seal rows missing", qnet_proto_encode_rb_seal_rows(b, sizeof b, kTag, 1, 0, 0, 0, 0, 0, 0, nullptr, 1)},
        {"no buffer", qnet_proto_encode_bye(nullptr, 64, kTag, 1, 0)},
        {"hello capacity 19", qnet_proto_encode_hello(b, 19, kTag, 1, 0, 2, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, -1) << c.name;

    // Set only after the cases above have run, since they need f[0] to be valid. The length is
    // changed by hand because frame() would copy 33 bytes without checking the room.
    f[0].length = 33;
    EXPECT_EQ(qnet_proto_encode_input(b, sizeof b, kTag, 1, 0, 0, 0, f, 1), -1) << "frame of 33 bytes";
    // Seal rows beyond 24 are cut to 24; zero rows need no row pointer.
    std::vector<uint8_t> rows(30 * QNET_SEAL_ROW_STAGED, 1);
    // 30 rows are offered and 24 sent, so the result is 34 + 216 = 250 bytes rather than a
    // refusal.
    EXPECT_EQ(qnet_proto_encode_rb_seal_rows(b, sizeof b, kTag, 1, 0, 0, 0, 0, 0, 0, rows.data(), 30), 34 + 9 * 24);
    EXPECT_EQ(qnet_proto_encode_rb_seal_rows(b, sizeof b, kTag, 1, 0, 0, 0, 0, 0, 0, nullptr, 0), 34);
    // A missing mod-set text is empty.
    EXPECT_EQ(qnet_proto_encode_modset(b, sizeof b, kTag, 1, 0, nullptr), 18);
    // Same length as the empty mod-set: header, four payload bytes and checksum, with no text.
    EXPECT_EQ(qnet_proto_encode_modset_ack(b, sizeof b, kTag, 1, 0, 0, nullptr), 18);
}

// The decoder's refusals and limits.
TEST(QnetProto, DecoderEdgeCases) {
    // Gives a 30-byte datagram. The edits below rely on its layout: frame count at byte 11, frame
    // length at 22 and 23, data at 24 and 25, checksum from 26.
    const qnet_input_frame one = frame(5, {1, 2});
    const Bytes input = encoded([&](uint8_t* b, int c) { return qnet_proto_encode_input(b, c, kTag, 1, 0, 0, 0, &one, 1); });
    const Bytes sync = encoded([](uint8_t* b, int c) { return qnet_proto_encode_rb_sync(b, c, kTag, 1, 0, 1, 2, 3, 4, 0, 0, 0); });
    // The chunk length sits at bytes 22 and 23 and the data starts at 26. For the 1121 case, 1120
    // bytes are added to the one already there, so only the limit can cause the refusal.
    const Bytes chunk = encoded([](uint8_t* b, int c) { return qnet_proto_encode_state_chunk(b, c, kTag, 1, 0, 0, 0, "x", 1); });
    // The text length is at bytes 12 and 13 and the text starts at 14. The oversized cases pad it
    // to match the length they claim: 3 + 1021 = 1024 and, as a MODSET_ACK, 3 + 93 = 96.
    const Bytes modset = encoded([](uint8_t* b, int c) { return qnet_proto_encode_modset(b, c, kTag, 1, 0, "abc"); });
    // Base for the unknown types, since the type is at bytes 4 and 5. A 1 in byte 5 leaves the low
    // byte at HELLO, so it is refused only if the high byte is read too. The short baseline is 18
    // + 21 = 39 bytes, one under the 40 it needs.
    const Bytes hello = encoded([](uint8_t* b, int c) { return qnet_proto_encode_hello(b, c, kTag, 1, 0, 2, 0); });

    // Takes the datagram by value, so the base stays unchanged for the next case. Rebuilding the
    // checksum matters: without it each edit would be refused for its trailer and the field check
    // would never be reached.
    auto edit = [](Bytes d, const std::function<void(Bytes&)>& f) {
        f(d);
        reseal(d);
        return d;
    };
    // Adds zero bytes in front of the checksum, not after it, so that reseal() overwrites the old
    // trailer. The inner lambda copies extra because it is used after grow() has returned.
    auto grow = [](size_t extra) { return [extra](Bytes& d) { d.insert(d.end() - 4, extra, 0); }; };
    // The first two entries bypass edit() on purpose: one is below the 14 bytes that header and
    // checksum need, the other must keep its broken checksum. RB_SYNC is tried with 1 and 3 extra
    // bytes because exactly 2 are an epoch, as shown further down.
    struct Case {
        const char* name;
        Bytes d;
    } bad[] = {
        {"13 bytes", Bytes(hello.begin(), hello.begin() + 13)},
        {"bad trailer", [&] { Bytes d = hello; d[17] ^= 0x80; return d; }()},
        {"input 0 frames", edit(input, [](Bytes& d) { d[11] = 0; })},
        {"input 22 frames", edit(input, [](Bytes& d) { d[11] = 22; })},
        {"input frame length 33",
         edit(input, [](Bytes& d) { d[22] = 33; d.insert(d.end() - 4, 31, 0); })},
        {"input frame runs past the end", edit(input, [](Bytes& d) { d[22] = 3; })},
        {"input 2 trailing bytes", edit(input, grow(2))},
        {"input ack count 2", edit(input, [](Bytes& d) { Bytes t = {2, 0, 0, 0, 0, 0, 0, 0, 0}; d.insert(d.end() - 4, t.begin(), t.end()); })},
        {"input ack count 3 short", edit(input, [](Bytes& d) { Bytes t(12, 0); t[0] = 3; d.insert(d.end() - 4, t.begin(), t.end()); })},
        {"rb_sync 1 extra", edit(sync, grow(1))},
        {"rb_sync 3 extra", edit(sync, grow(3))},
        {"rb_sync short", edit(sync, [](Bytes& d) { d.erase(d.end() - 5); })},
        {"chunk length 0", edit(chunk, [](Bytes& d) { d[22] = 0; })},
        {"chunk length 1121",
         edit(chunk, [](Bytes& d) { d[22] = 1121 & 0xFF; d[23] = 1121 >> 8; d.insert(d.end() - 4, 1120, 0); })},
        {"chunk past the end", edit(chunk, [](Bytes& d) { d[22] = 2; })},
        {"modset length 1024",
         edit(modset, [](Bytes& d) { d[12] = 0; d[13] = 4; d.insert(d.end() - 4, 1021, 'a'); })},
        {"modset past the end", edit(modset, [](Bytes& d) { d[12] = 4; })},
        {"modset_ack length 96",
         edit(modset, [](Bytes& d) { d[4] = QNET_MSG_MODSET_ACK; d[12] = 96; d.insert(d.end() - 4, 93, 'a'); })},
        {"type 15", edit(hello, [](Bytes& d) { d[4] = 15; })},
        {"type 19", edit(hello, [](Bytes& d) { d[4] = 19; })},
        {"type 28", edit(hello, [](Bytes& d) { d[4] = 28; })},
        {"type 0", edit(hello, [](Bytes& d) { d[4] = 0; })},
        {"type 0x0104", edit(hello, [](Bytes& d) { d[5] = 1; })},
        {"baseline short", edit(hello, [](Bytes& d) { d[4] = QNET_MSG_RB_BASELINE; d.insert(d.end() - 4, 21, 0); })},
    };
    for (const Case& c : bad) {
        qnet_wire_msg m;
        EXPECT_EQ(qnet_proto_decode(c.d.data(), int(c.d.size()), kTag, &m), -1) << c.name;
    }

    int rc;
    qnet_wire_msg m;
    m = decoded(sync, &rc);
    EXPECT_EQ(rc, 0);
    // An untagged rollback message is accepted and reads as epoch 0.
    EXPECT_EQ(m.epoch, 0);
    // The tagged copy is two bytes longer and carries the epoch.
    Bytes tagged = sync;
    // Makes room first, because the tag is written in place: the call gets the 34 bytes in use and
    // the 36 available. The decode that follows succeeds only if the checksum was rebuilt over the
    // epoch as well.
    tagged.resize(sync.size() + 2);
    ASSERT_EQ(qnet_proto_tag_rb_epoch(tagged.data(), int(sync.size()), int(tagged.size()), 0x4321), 36);
    m = decoded(tagged, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(m.epoch, 0x4321);
    // The last word is still intact, so the epoch was put after the payload and not over it.
    EXPECT_EQ(m.words[3], 4u);
    // Bytes after a fixed payload are ignored outside the rollback types.
    m = decoded(edit(hello, grow(5)), &rc);
    EXPECT_EQ(rc, 0);
    // An ack trailer of exactly 3 values decodes.
    m = decoded(edit(input, [](Bytes& d) { Bytes t(13, 0); t[0] = 3; t[5] = 9; d.insert(d.end() - 4, t.begin(), t.end()); }), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(m.ack_count, 3);
    // Byte 0 of the trailer is the count and bytes 1 to 4 the first value, so the 9 in byte 5 is
    // the low byte of the second.
    EXPECT_EQ(m.acks[1], 9u);
    // Tagging refusals: 13 bytes, capacity n + 1, no buffer.
    uint8_t small[64] = {};
    // The smallest datagram is 14 bytes, and the tag needs two free bytes: 34 used with room for
    // 35 is one too few.
    EXPECT_EQ(qnet_proto_tag_rb_epoch(small, 13, 64, 1), -1);
    EXPECT_EQ(qnet_proto_tag_rb_epoch(small, 34, 35, 1), -1);
    EXPECT_EQ(qnet_proto_tag_rb_epoch(nullptr, 34, 64, 1), -1);
    EXPECT_EQ(qnet_proto_decode(nullptr, 18, kTag, &m), -1);
    EXPECT_EQ(qnet_proto_decode(hello.data(), int(hello.size()), kTag, nullptr), -1);
    // The rollback range is 20 to 25 with both ends included; 19 and 26 are the neighbours just
    // outside.
    EXPECT_EQ(qnet_proto_is_rb_control(19), 0);
    EXPECT_EQ(qnet_proto_is_rb_control(20), 1);
    EXPECT_EQ(qnet_proto_is_rb_control(25), 1);
    EXPECT_EQ(qnet_proto_is_rb_control(26), 0);
}

// Over-long text is shortened by the encoders, not refused. Their limits of 1023 and 95 are one
// below the lengths the decoder refuses, so the two sides have to be changed together or cut text
// would stop decoding.
TEST(QnetProto, ModsetTextIsCut) {
    const std::string long_text(2000, 'm');
    Bytes d = encoded([&](uint8_t* b, int c) { return qnet_proto_encode_modset(b, c, kTag, 1, 0, long_text.c_str()); });
    ASSERT_EQ(d.size(), 18u + 1023u);
    int rc;
    qnet_wire_msg m = decoded(d, &rc);
    ASSERT_EQ(rc, 0);
    // Building a string from m.text relies on a terminator after the 1023rd character.
    EXPECT_EQ(std::string(m.text), std::string(1023, 'm'));
    d = encoded([&](uint8_t* b, int c) { return qnet_proto_encode_modset_ack(b, c, kTag, 1, 0, 2, long_text.c_str()); });
    ASSERT_EQ(d.size(), 18u + 95u);
    m = decoded(d, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(std::string(m.ack_text), std::string(95, 'm'));
}

// Ticks 172 and 300 are 128 apart and share one entry, so the steps below show when an entry is
// kept, replaced or reported as absent. Their order matters, as each step builds on what the ring
// already holds.
TEST(QnetProto, InputRing) {
    qnet_input_ring ring;
    // The ring is a plain local variable with no initialiser, so it has to be cleared before its
    // first use.
    qnet_ring_clear(&ring);
    qnet_input_frame out{};
    // An empty ring answers 0, which cannot be told apart from a ring whose highest tick is 0.
    EXPECT_EQ(qnet_ring_highest_valid(&ring), 0u);
    qnet_input_frame f = frame(172, {7});
    qnet_ring_store(&ring, &f);
    // A lookup compares the stored tick as well as the entry, otherwise asking for 300 would
    // return the input of tick 172.
    EXPECT_EQ(qnet_ring_get(&ring, 300, &out), 0);  // entry 44 holds tick 172
    ASSERT_EQ(qnet_ring_get(&ring, 172, &out), 1);
    EXPECT_EQ(out.bytes[0], 7);
    qnet_input_frame invalid = frame(300, {9});
    // If the ring stored this frame, it would push tick 172 out of the shared entry, which the
    // next lookup would notice.
    invalid.valid = 0;
    qnet_ring_store(&ring, &invalid);  // ignored
    EXPECT_EQ(qnet_ring_get(&ring, 172, &out), 1);
    // Close to the top of the 32-bit range: compared as signed numbers it would be negative, and
    // 172 would wrongly win as the highest tick.
    qnet_input_frame high = frame(0xFFFFFF00u, {});
    qnet_ring_store(&ring, &high);
    EXPECT_EQ(qnet_ring_highest_valid(&ring), 0xFFFFFF00u);
    qnet_input_frame replace = frame(300, {});
    qnet_ring_store(&ring, &replace);  // replaces entry 44
    // The older tick is gone for good once a valid frame takes its entry; the ring keeps no second
    // copy.
    EXPECT_EQ(qnet_ring_get(&ring, 172, &out), 0);
    EXPECT_EQ(qnet_ring_get(&ring, 300, &out), 1);
    EXPECT_EQ(qnet_ring_get(nullptr, 300, &out), 0);
    // Has no result to check; it only must not crash. The null lookups around it answer 0, the
    // same as for a missing tick or an empty ring.
    qnet_ring_store(nullptr, &f);
    EXPECT_EQ(qnet_ring_highest_valid(nullptr), 0u);
}

}  // namespace
