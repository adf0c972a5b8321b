/*
 * Exercises the WebSocket framing and send queue through their C interface, first on plain
 * buffers, then over a real loopback TCP connection. What the writer produces is read back by a
 * small parser kept here apart from the code under test, so a header or masking mistake cannot
 * cancel itself out. The table tests sit on the edges of the length forms and limits. The socket
 * tests shrink the kernel buffers so that a flush stops partway through a frame, then check that
 * the stream still arrives whole and in order.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "net/services/qnet_ws.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The 16 spare bytes cover the longest header used here: 2 bytes, 2 of extended length and 4 of
// mask key. A refused text comes back as an empty vector, so callers see the failure as a wrong
// size.
Bytes frame(const std::string& text, int masked) {
    Bytes out(text.size() + 16);
    int n = qnet_ws_frame_text(text.c_str(), masked, out.data(), out.size());
    if (n < 0) return {};
    out.resize(size_t(n));
    return out;
}

// Parses client frames back into texts (unmasking); false on a malformed stream.
bool parse_frames(const Bytes& stream, std::vector<std::string>* texts) {
    size_t at = 0;
    while (at < stream.size()) {
        // 0x81 is the final-fragment bit plus the text opcode, so a fragmented, binary or control
        // frame counts as malformed.
        if (stream.size() - at < 2 || stream[at] != 0x81) return false;
        bool masked = stream[at + 1] & 0x80;
        size_t len = stream[at + 1] & 0x7F, h = 2;
        // 127 announces a 64-bit length. The writer refuses texts over 65535 bytes, so that form
        // must not appear in its output.
        if (len == 127) return false;
        if (len == 126) {
            if (stream.size() - at < 4) return false;
            // The extended length is big-endian: 0x01 0x00 means 256.
            len = size_t(stream[at + 2]) << 8 | stream[at + 3];
            h = 4;
        }
        const uint8_t* key = &stream[at + h];
        if (masked) h += 4;
        // For a masked frame h already counts the four key bytes, so this one check covers key and
        // payload before either is read. A stream cut inside its last frame gives false, with the
        // texts before it already appended.
        if (stream.size() - at < h + len) return false;
        std::string t(len, '\0');
        for (size_t i = 0; i < len; ++i) t[i] = char(stream[at + h + i] ^ (masked ? key[i & 3] : 0));
        texts->push_back(t);
        at += h + len;
    }
    return true;
}

TEST(QnetWs, AcceptKeyAndBase64) {
    // A SHA-1 digest is 20 bytes, which base64 turns into 28 characters; the 29th byte holds the
    // NUL.
    char out[29];
    ASSERT_EQ(qnet_ws_accept_key("dGhlIHNhbXBsZSBub25jZQ==", out), 0);
    EXPECT_STREQ(out, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(qnet_ws_accept_key(nullptr, out), -1);
    EXPECT_EQ(qnet_ws_accept_key("k", nullptr), -1);
    // The GUID appended to the key has 36 characters: 91 + 36 = 127 still fits, 92 + 36 = 128 does
    // not.
    EXPECT_EQ(qnet_ws_accept_key(std::string(91, 'k').c_str(), out), 0);
    EXPECT_EQ(qnet_ws_accept_key(std::string(92, 'k').c_str(), out), -1) << "key and GUID over 127 characters";
    // The inputs cover each remainder modulo three, hence two, one and no padding characters. The
    // returned length leaves out the NUL.
    struct {
        const char* in;
        const char* out;
    } b64[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : b64) {
        char buf[16];
        EXPECT_EQ(qnet_base64_encode(c.in, std::strlen(c.in), buf, sizeof buf), int(std::strlen(c.out)));
        EXPECT_STREQ(buf, c.out);
    }
    // "foo" encodes to four characters, so the smallest buffer that works is five bytes.
    char small[4];
    EXPECT_EQ(qnet_base64_encode("foo", 3, small, sizeof small), -1) << "no room for the NUL";
}

// The lengths sit on both sides of the switch from the 7-bit to the 16-bit form (125 and 126) and
// at the largest 16-bit value. Masking must change only the top bit of the second byte and add the
// key.
TEST(QnetWs, FramingTable) {
    struct Case {
        size_t len;
        int masked;
        Bytes head;  // expected header without the key
    } cases[] = {
        {0, 0, {0x81, 0x00}},
        {0, 1, {0x81, 0x80}},
        {125, 0, {0x81, 125}},
        {125, 1, {0x81, 0x80 | 125}},
        {126, 0, {0x81, 126, 0x00, 0x7E}},
        {126, 1, {0x81, 0x80 | 126, 0x00, 0x7E}},
        {65535, 0, {0x81, 126, 0xFF, 0xFF}},
        {65535, 1, {0x81, 0x80 | 126, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        std::string text(c.len, 'x');
        // A repeating alphabet, unlike a run of one letter, shows a payload that was shifted or
        // unmasked with the wrong key byte.
        for (size_t i = 0; i < c.len; ++i) text[i] = char('a' + i % 26);
        Bytes f = frame(text, c.masked);
        // For 126 masked bytes this is 4 + 4 = 8, so the whole frame must be 134 bytes.
        size_t h = c.head.size() + (c.masked ? 4 : 0);
        ASSERT_EQ(f.size(), h + c.len) << c.len << "/" << c.masked;
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), f.begin())) << c.len << "/" << c.masked;
        std::vector<std::string> back;
        ASSERT_TRUE(parse_frames(f, &back));
        EXPECT_EQ(back, std::vector<std::string>{text});
        // One byte too little room fails.
        Bytes tight(f.size() - 1);
        EXPECT_EQ(qnet_ws_frame_text(text.c_str(), c.masked, tight.data(), tight.size()), -1);
    }
    const std::string too_long(65536, 'x');
    // Large enough for the text and its header, so the refusal below can only come from the length
    // and not from lack of room.
    Bytes big(70000);
    EXPECT_EQ(qnet_ws_frame_text(too_long.c_str(), 0, big.data(), big.size()), -1);
    EXPECT_EQ(qnet_ws_frame_text(nullptr, 0, big.data(), big.size()), -1);
    EXPECT_EQ(qnet_ws_frame_text("x", 0, nullptr, 10), -1);
    qnet_ws_tx q{};
    // A text too long for any frame gives -1; the -2 in QueueLimit is kept for a queue that is
    // full at the moment.
    EXPECT_EQ(qnet_ws_tx_queue_text(&q, too_long.c_str(), 1), -1);
    EXPECT_EQ(qnet_ws_tx_queue_text(nullptr, "x", 1), -1);
    qnet_ws_tx_free(&q);
}

// The header reader over each length form, a mask key, short input and the
// payload bound (1 MiB here, as the lobby reads).
TEST(QnetWs, HeaderReaderTable) {
    const uint64_t bound = 1048576;
    // Writes the length as eight big-endian bytes after the 127 marker: 70000 becomes 00 00 00 00
    // 00 01 11 70.
    auto len64 = [](uint8_t b0, uint64_t n) {
        Bytes h = {b0, 127};
        for (int i = 7; i >= 0; --i) h.push_back(uint8_t(n >> (8 * i)));
        return h;
    };
    struct Row {
        const char* name;
        Bytes bytes;
        // 1 is a complete header, 0 means more bytes are needed, -1 refuses the frame.
        int want;
        size_t header_len;
        uint64_t payload_len;
    } rows[] = {
        {"empty", {}, 0, 0, 0},
        {"one byte", {0x81}, 0, 0, 0},
        {"7-bit", {0x81, 5}, 1, 2, 5},
        {"16-bit needs its length", {0x81, 126, 0x01}, 0, 0, 0},
        {"16-bit", {0x81, 126, 0xFF, 0xFF}, 1, 4, 65535},
        {"64-bit needs all eight", {0x82, 127, 0, 0, 0, 0, 0, 1}, 0, 0, 0},
        {"64-bit of 70000", len64(0x81, 70000), 1, 10, 70000},
        {"64-bit at the bound", len64(0x81, bound), 1, 10, bound},
        {"64-bit one over the bound", len64(0x81, bound + 1), -1, 0, 0},
        {"64-bit top bit set", len64(0x81, uint64_t(1) << 63), -1, 0, 0},
        {"masked waits for its key", {0x81, 0x85, 1, 2}, 0, 0, 0},
        {"masked", {0x81, 0x85, 1, 2, 3, 4}, 1, 6, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        qnet_ws_header h{};
        ASSERT_EQ(qnet_ws_read_header(r.bytes.data(), r.bytes.size(), bound, &h), r.want);
        // The header fields are compared only for a complete header; the other rows check the
        // return code alone.
        if (r.want != 1) continue;
        EXPECT_EQ(h.header_len, r.header_len);
        EXPECT_EQ(h.payload_len, r.payload_len);
        EXPECT_EQ(h.opcode, r.bytes[0] & 0x0F);
        EXPECT_EQ(h.fin, 1);
    }
    // A length over the bound is refused as soon as it is known, before a mask key.
    Bytes over = len64(0x81, bound + 1);
    // The mask bit is set but no key bytes follow. A reader that waited for the key first would
    // answer 0 here instead of -1.
    over[1] |= 0x80;
    qnet_ws_header h{};
    EXPECT_EQ(qnet_ws_read_header(over.data(), over.size(), bound, &h), -1);
    // A null pointer with a nonzero size is an error, while the empty row above, with size 0, just
    // asks for more bytes.
    EXPECT_EQ(qnet_ws_read_header(nullptr, 2, bound, &h), -1);
}

TEST(QnetWs, MaskingTwiceRestoresAndKeysAreFresh) {
    const std::string text = "{\"op\":\"hello\",\"payload\":\"masked text\"}";
    Bytes a = frame(text, 1), b = frame(text, 1);
    // The text is 38 bytes, so the short form applies: 2 header bytes and 4 key bytes, with the
    // payload starting at offset 6.
    ASSERT_EQ(a.size(), 6 + text.size());
    EXPECT_NE(Bytes(a.begin() + 2, a.begin() + 6), Bytes(b.begin() + 2, b.begin() + 6)) << "a fresh key per frame";
    EXPECT_NE(std::string(a.begin() + 6, a.end()), text) << "the payload is masked";
    // XOR with the same key again gives the text back.
    for (size_t i = 0; i < text.size(); ++i) a[6 + i] ^= a[2 + i % 4];
    EXPECT_EQ(std::string(a.begin() + 6, a.end()), text);
}

TEST(QnetWs, QueueLimit) {
    // A zeroed queue is ready for use. Its limit of 0 stands for the default, which the sums below
    // put at 262,144 bytes.
    qnet_ws_tx q{};
    // 200,000 bytes waiting: three 65,539-byte frames and one of 3,383.
    const std::string full(65535, 'f');
    for (int i = 0; i < 3; ++i) ASSERT_EQ(qnet_ws_tx_queue_text(&q, full.c_str(), 0), 0);
    ASSERT_EQ(qnet_ws_tx_queue_text(&q, std::string(3379, 'g').c_str(), 0), 0);
    ASSERT_EQ(qnet_ws_tx_pending(&q), 200000u);
    const uint64_t len = q.len, frames = q.frames;
    // 62137 bytes and an 8-byte masked header on top of 200,000 make 262,145, one over the limit.
    // One byte less lands exactly on it and is accepted.
    EXPECT_EQ(qnet_ws_tx_queue_text(&q, std::string(62137, 'h').c_str(), 1), -2);
    EXPECT_EQ(q.len, len) << "a refusal changes nothing";
    EXPECT_EQ(q.frames, frames);
    EXPECT_EQ(qnet_ws_tx_queue_text(&q, std::string(62136, 'h').c_str(), 1), 0);
    EXPECT_EQ(qnet_ws_tx_pending(&q), 200000u + 62136u + 8u);
    EXPECT_EQ(q.peak, 262144u);
    EXPECT_EQ(q.frames, 5u);
    EXPECT_LE(q.len, q.cap);
    qnet_ws_tx_free(&q);
    EXPECT_EQ(q.data, nullptr);
    EXPECT_EQ(q.frames, 0u);
    // A configured limit holds; the buffer starts at 4096.
    q.limit = 100;
    // The limit check counts eight header bytes even for an unmasked frame that needs two: 93 + 8
    // = 101 is over 100, 92 + 8 = 100 fits.
    EXPECT_EQ(qnet_ws_tx_queue_text(&q, std::string(93, 'x').c_str(), 0), -2);
    EXPECT_EQ(qnet_ws_tx_queue_text(&q, std::string(92, 'x').c_str(), 0), 0);
    EXPECT_EQ(q.cap, 4096u);
    qnet_ws_tx_free(&q);
    EXPECT_EQ(q.limit, 100u) << "free keeps the limit";
    EXPECT_EQ(qnet_ws_tx_pending(nullptr), 0u);
}

// A connected loopback TCP pair: a non-blocking client with a small send
// buffer and a server end with a small receive buffer.
struct TcpPair {
    // If any step of the setup fails, server stays -1, so tests assert on it before they use the
    // pair.
    int client = -1, server = -1;
    TcpPair() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the kernel picks a free one; getsockname below writes it back into
        // the same address for connect to use.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int small = 4096;
        // Set on the listener because the accepted socket inherits it, and the window is
        // negotiated during the handshake, before accept returns.
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            close(listener);
            return;
        }
        client = socket(AF_INET, SOCK_STREAM, 0);
        setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        // One thread can do both ends: the kernel completes the handshake into the listen backlog,
        // so connect returns before accept is called.
        if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) server = accept(listener, nullptr, nullptr);
        close(listener);
        // Switched only now, since a non-blocking connect could return before the connection is
        // made and be taken for a failure.
        fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
        fcntl(server, F_SETFL, fcntl(server, F_GETFL) | O_NONBLOCK);
    }
    ~TcpPair() {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }
    // Reads what has arrived so far.
    void read_some(Bytes* into) const {
        // Stops at the first recv that yields nothing, whether the socket is drained or the peer
        // has closed, so it never waits.
        uint8_t buf[8192];
        ssize_t n;
        while ((n = recv(server, buf, sizeof buf, 0)) > 0) into->insert(into->end(), buf, buf + n);
    }
};

TEST(QnetWs, MidFrameFlushOverARealSocket) {
    TcpPair pair;
    ASSERT_GE(pair.server, 0);
    qnet_ws_tx q{};
    std::vector<std::string> texts;
    // Texts grow from about 1,000 to 56,000 bytes, some 342,000 in all. That is more than the
    // queue's default limit, so the drain loop below has to cope with refusals. Each text has its
    // own letter and number, which shows up any mix or reordering.
    for (int i = 0; i < 12; ++i) {
        std::string t(size_t(1000 + i * 5000), char('A' + i));
        t += "|" + std::to_string(i);
        texts.push_back(t);
    }
    // Fill until the socket would block inside a frame.
    size_t queued = 0;
    int rc = 0;
    // Nobody reads the server end during this loop, so the small buffers fill and the flush must
    // stop partway.
    while (queued < texts.size() && q.mid_frame == 0) {
        ASSERT_EQ(qnet_ws_tx_queue_text(&q, texts[queued++].c_str(), 1), 0);
        rc = qnet_ws_tx_flush(&q, qnet_socket(pair.client));
        ASSERT_GE(rc, 0);
    }
    ASSERT_EQ(q.mid_frame, 1u) << "the flush stopped inside a frame";
    ASSERT_GE(q.would_blocks, 1u);
    // A flush that does not fail returns the number of bytes still waiting.
    EXPECT_EQ(uint64_t(rc), q.len - q.sent);
    // `sent` counts bytes given to the socket and `done` marks the end of the last whole frame
    // among them, so their difference is the part of the current frame already on the wire.
    EXPECT_LT(q.done, q.sent);
    const uint64_t partly_sent = q.sent - q.done;
    // The next queue operation drops the whole frames before `done` and keeps
    // the partly sent frame whole at the front.
    ASSERT_LT(queued, texts.size());
    // Queuing moves the buffer down by `done` bytes: `done` becomes 0 and `sent` keeps only the
    // partial frame's share. Dropping those sent bytes as well would leave the queue starting in
    // the middle of a frame.
    ASSERT_EQ(qnet_ws_tx_queue_text(&q, texts[queued++].c_str(), 1), 0);
    EXPECT_EQ(q.done, 0u);
    EXPECT_EQ(q.sent, partly_sent);
    EXPECT_EQ(q.data[0], 0x81);
    EXPECT_LE(q.done, q.sent);
    EXPECT_LE(q.sent, q.len);
    EXPECT_LE(q.len, q.cap);
    // Drain: the reader gets every text intact and in order.
    Bytes stream;
    // The spin count is bounded so that a queue that stops moving fails the assertion after the
    // loop instead of hanging the test.
    for (int spins = 0; spins < 100000 && (queued < texts.size() || qnet_ws_tx_pending(&q) > 0); ++spins) {
        // A refused text does not advance the index, so the same one is offered again on the next
        // spin and the order holds.
        if (queued < texts.size() && qnet_ws_tx_queue_text(&q, texts[queued].c_str(), 1) == 0) ++queued;
        ASSERT_GE(qnet_ws_tx_flush(&q, qnet_socket(pair.client)), 0);
        // Reading in the same loop is what frees room in the small buffers; without it the flush
        // would stall.
        pair.read_some(&stream);
    }
    ASSERT_EQ(qnet_ws_tx_pending(&q), 0u);
    // An empty queue only means the kernel has taken the bytes. Some may still be on their way, so
    // this waits for about a second or a little longer.
    for (int spins = 0; spins < 1000; ++spins) {
        pair.read_some(&stream);
        usleep(1000);
        std::vector<std::string> got;
        // A stream that happens to end between two frames parses well too, so the count is checked
        // along with the result.
        if (parse_frames(stream, &got) && got.size() == texts.size()) break;
    }
    std::vector<std::string> got;
    ASSERT_TRUE(parse_frames(stream, &got));
    EXPECT_EQ(got, texts);
    EXPECT_EQ(q.len, 0u) << "a complete flush resets the queue";
    EXPECT_NE(q.data, nullptr) << "and keeps its buffer";
    qnet_ws_tx_free(&q);
}

TEST(QnetWs, ClosedPeerGivesMinusOne) {
    TcpPair pair;
    ASSERT_GE(pair.server, 0);
    linger hard{1, 0};  // close with a reset
    setsockopt(pair.server, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(pair.server);
    // Keeps the destructor from closing a descriptor number that may by then belong to something
    // else.
    pair.server = -1;
    // Gives the reset time to reach the client before the first write.
    usleep(20000);
    qnet_ws_tx q{};
    ASSERT_EQ(qnet_ws_tx_queue_text(&q, "after close", 1), 0);
    int rc = qnet_ws_tx_flush(&q, qnet_socket(pair.client));
    // The first flush may still hand its bytes to the kernel if the reset has not been noticed;
    // the next one must fail.
    if (rc != -1) rc = qnet_ws_tx_flush(&q, qnet_socket(pair.client));
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(qnet_ws_write_text(qnet_socket(pair.client), "again", 1), -1) << "no SIGPIPE, just -1";
    EXPECT_EQ(qnet_ws_tx_flush(nullptr, qnet_socket(pair.client)), -1);
    qnet_ws_tx_free(&q);
}

TEST(QnetWs, BlockingWrite) {
    TcpPair pair;
    ASSERT_GE(pair.server, 0);
    int flags = fcntl(pair.server, F_GETFL);
    // The server end blocks again so that the single recv below waits for the frame instead of
    // returning empty-handed.
    fcntl(pair.server, F_SETFL, flags & ~O_NONBLOCK);
    ASSERT_EQ(qnet_ws_write_text(qnet_socket(pair.client), "short", 1), 0);
    Bytes stream(64);
    ssize_t n = recv(pair.server, stream.data(), stream.size(), 0);
    ASSERT_GT(n, 0);
    stream.resize(size_t(n));
    std::vector<std::string> got;
    ASSERT_TRUE(parse_frames(stream, &got));
    EXPECT_EQ(got, std::vector<std::string>{"short"});
    EXPECT_EQ(qnet_ws_write_text(QNET_INVALID_SOCKET, "x", 1), -1);
}

}  // namespace
