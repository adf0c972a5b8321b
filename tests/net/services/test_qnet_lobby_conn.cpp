// The lobby client's connection against the test lobby server process over
// real loopback sockets, each test in a fresh network namespace: the
// upgrade, the handshake outcomes, the frame reader over raw server bytes,
// the send path and the server ping.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_auth.h"
#include "net/services/qnet_cred_store.h"
#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_lobby_ops.h"
#include "tests/net/services/lobby_test_util.h"

namespace {

std::string hex_of(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// An unmasked server frame (FIN set) with the 7- or 16-bit length form.
std::string sframe(int opcode, const std::string& payload, bool fin = true) {
    std::string f;
    f += (char)((fin ? 0x80 : 0) | opcode);
    if (payload.size() < 126) {
        f += (char)payload.size();
    } else {
        f += (char)126;
        f += (char)(payload.size() >> 8);
        f += (char)(payload.size() & 0xff);
    }
    return f + payload;
}

std::string chat(const std::string& text) {
    return "{\"op\":\"server_chat\",\"from\":\"srv\",\"text\":\"" + text + "\"}";
}

bool open_ready() { return qnet_lobby_ready() == 1; }

// Connects to the server and waits for the welcome.
void connect_ready(const WsServer& srv) {
    ASSERT_EQ(qnet_lobby_connect(srv.url().c_str()), 0);
    ASSERT_TRUE(pump_until(open_ready));
}

int server_chat_count() { return qnet_lobby_chat_count(1); }

std::string server_chat_text(int i) {
    qnet_lobby_chat_line l;
    return qnet_lobby_chat_get(1, i, &l) ? std::string(l.text) : std::string("<none>");
}

TEST(LobbyConn, UpgradeRequestIsTheSixLines) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    connect_ready(srv);
    std::string req = srv.request(0);
    std::string key = req.substr(req.find("Sec-WebSocket-Key: ") + 19, 24);
    std::string want = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(srv.port) +
                       "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                       "\r\nSec-WebSocket-Version: 13\r\n";
    EXPECT_EQ(req, want);
    EXPECT_EQ(qnet_lobby_url(), srv.url());
    // Ping, hello, list and TURN request, in that order, every frame masked with a fresh key.
    // (The server records each frame as it reads it: wait for all four.)
    ASSERT_TRUE(pump_until([&] { return srv.frames(0).size() >= 4; }));
    std::vector<std::string> f = srv.frames(0);
    ASSERT_GE(f.size(), 4u);
    for (const std::string& l : f) EXPECT_EQ(l.find("violation"), std::string::npos) << l;
    EXPECT_EQ(f[0], "1 {\"op\":\"ping\"}");  // queued by the first pump, before the handshake
    EXPECT_EQ(f[1], "1 {\"op\":\"hello\",\"display_name\":\"\",\"game_name\":\"\"}");
    EXPECT_EQ(f[2], "1 {\"op\":\"list\",\"game_name\":\"\",\"game_version\":\"dev\"}");
    EXPECT_EQ(f[3], "1 {\"op\":\"get_turn_credentials\"}");
}

TEST(LobbyConn, HandshakeFailuresClose) {
    QNET_TEST_NETNS_OR_SKIP();
    struct Case {
        const char* mode;
    } cases[] = {{"wrong"}, {"no101"}, {"noblank"}, {"close"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        WsServer srv;
        srv.config(std::string("{\"accept\":\"") + c.mode + "\"}");
        ASSERT_EQ(qnet_lobby_connect(srv.url().c_str()), 0);
        EXPECT_EQ(qnet_lobby_connected(), 1);
        EXPECT_EQ(qnet_lobby_open(), 0);
        EXPECT_TRUE(pump_until([] { return qnet_lobby_connected() == 0; }));
        EXPECT_EQ(qnet_lobby_ready(), 0);
        EXPECT_STREQ(qnet_lobby_url(), "");
        EXPECT_STREQ(qnet_lobby_conn_error(), "lobby_unreachable");
    }
}

TEST(LobbyConn, ConnectResults) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    std::string wss = "wss://127.0.0.1:" + std::to_string(srv.port) + "/ws";
    EXPECT_EQ(qnet_lobby_connect(wss.c_str()), -1);
    EXPECT_EQ(srv.clients(), 0);
    EXPECT_EQ(qnet_lobby_connect("ws://no-such-host.invalid:8765/"), -2);
    // A malformed port is refused before any lookup (no guessed port).
    for (const char* bad : {"ws://127.0.0.1:80x/", "127.0.0.1:notaport", "ws://127.0.0.1:/", "127.0.0.1:70000"})
        EXPECT_EQ(qnet_lobby_connect(bad), -1) << bad;
    EXPECT_EQ(srv.clients(), 0);
    int free_port = qnet_udp_find_free_port(20000, 100);  // nothing listens on TCP there either
    std::string closed = "ws://127.0.0.1:" + std::to_string(free_port) + "/";
    EXPECT_EQ(qnet_lobby_connect(closed.c_str()), -3);
    EXPECT_EQ(qnet_lobby_connected(), 0);
    // Bare host and port: path "/".
    std::string bare = "127.0.0.1:" + std::to_string(srv.port);
    ASSERT_EQ(qnet_lobby_connect(bare.c_str()), 0);
    ASSERT_TRUE(pump_until(open_ready));
    EXPECT_EQ(srv.request(0).rfind("GET / HTTP/1.1\r\n", 0), 0u);
}

TEST(LobbyConn, PathWithoutPortUsesDefaultPort) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    // Nothing listens on 8765 in the fresh namespace: refused after the split.
    EXPECT_EQ(qnet_lobby_connect("ws://127.0.0.1/lobby/path"), -3);
    EXPECT_EQ(qnet_lobby_connect("127.0.0.1"), -3);
}

// Frames from the server as raw bytes over the socket, one case per row.
TEST(LobbyConn, FrameReaderTable) {
    QNET_TEST_NETNS_OR_SKIP();
    // Lobby lists of exactly n bytes: rows of the client's (empty) game, padded.
    auto lobby_list = [](size_t n, int rows) {
        std::string m = "{\"op\":\"lobby_list\",\"lobbies\":[";
        for (int i = 0; i < rows; ++i) m += std::string(i ? "," : "") + "{\"lobby_id\":\"L" + std::to_string(i) + "\"}";
        m += "],\"pad\":\"";
        m += std::string(n - m.size() - 2, 'p') + "\"}";
        return m;
    };
    std::string list4093 = lobby_list(4093, 3), list65535 = lobby_list(65535, 32);
    ASSERT_EQ(list65535.size(), 65535u);
    ASSERT_EQ(list4093.size(), 4093u);

    struct Case {
        const char* name;
        std::string bytes;
        std::string chunks;       // split over writes ("" one write)
        int want_chats;           // server chat lines stored afterwards
        bool want_connected;
        std::string last_text;    // text of the last stored line
    };
    std::string a = sframe(1, chat("A")), b = sframe(1, chat("B"));
    std::string masked = a;
    masked[1] = (char)(masked[1] | 0x80);
    const std::string chat_l = chat("L");
    std::string len64 = std::string("\x81\x7f", 2) + std::string(7, '\0') + (char)chat_l.size() + chat_l;
    Case cases[] = {
        {"split over reads", a, "[1,1,3,5]", 1, true, "A"},
        {"two in one read", a + b, "", 2, true, "B"},
        {"ping binary continuation skipped", sframe(9, "p") + sframe(2, "bin") + sframe(0, "x") + a, "", 1, true, "A"},
        {"close after chat", a + sframe(8, std::string("\x03\xe8", 2)), "", 0, false, ""},
        {"masked frame empties the buffer", masked, "", 0, true, ""},
        {"64-bit length form is read", len64, "[3,7]", 1, true, "L"},
        {"list of 4093 bytes", sframe(1, list4093), "", 0, true, ""},
        {"list of 65535 bytes", sframe(1, list65535), "", 0, true, ""},
    };
    const int want_lobbies[] = {0, 0, 0, 0, 0, 0, 3, 32};
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int lobbies = want_lobbies[row++];
        WsServer srv;
        connect_ready(srv);
        pump_for(150);  // the welcome's answers (pong, list, TURN) are in
        int sent_before = (int)srv.frames(0).size();
        unsigned handled_before = qnet_lobby_test_handled();
        srv.send_hex(0, hex_of(c.bytes), c.chunks);
        if (c.want_connected) {
            pump_until([&] { return server_chat_count() >= c.want_chats && c.want_chats > 0; }, 600);
            if (lobbies) {
                EXPECT_TRUE(pump_until([&] { return qnet_lobby_list_count() == lobbies; }, 1500));
            }
            EXPECT_EQ(qnet_lobby_connected(), 1);
            EXPECT_EQ(server_chat_count(), c.want_chats);
            if (c.want_chats) {
                EXPECT_EQ(server_chat_text(c.want_chats - 1), c.last_text);
            }
            // The next frame still works.
            srv.send_hex(0, hex_of(sframe(1, chat("next"))));
            EXPECT_TRUE(pump_until([&] { return server_chat_count() == c.want_chats + 1; }, 1500));
            EXPECT_EQ(server_chat_text(c.want_chats), "next");
        } else {
            EXPECT_TRUE(pump_until([] { return qnet_lobby_connected() == 0; }, 1500));
            EXPECT_EQ(qnet_lobby_test_handled() - handled_before, 1u);  // the chat came first
        }
        // Nothing was sent back for skipped frames (no pong, no close echo).
        pump_for(50);
        for (size_t i = (size_t)sent_before; i < srv.frames(0).size(); ++i) {
            EXPECT_EQ(srv.frames(0)[i].rfind("1 ", 0), 0u) << srv.frames(0)[i];
        }
        qnet_lobby_disconnect();
    }
}

TEST(LobbyConn, FramesGluedToThe101AreRead) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    srv.config("{\"glue_hex\":\"" + hex_of(sframe(1, chat("glued"))) + "\"}");
    connect_ready(srv);
    EXPECT_EQ(server_chat_count(), 1);
    EXPECT_EQ(server_chat_text(0), "glued");
}

TEST(LobbyConn, QueueBeforeHandshakeKeepsEightInOrder) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    srv.config("{\"welcome\":false}");
    ASSERT_EQ(qnet_lobby_connect(srv.url().c_str()), 0);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 9; ++i) {
        qnet_lobby_create(("room" + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2);
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    const std::string dropped =
        "qnet_lobby: send queue full before the handshake; dropping {\"op\":\"create\",\"name\":\"room8\"";
    EXPECT_NE(err.find(dropped), std::string::npos)
        << err;
    ASSERT_TRUE(pump_until([&] { return srv.ops("create", 0).size() >= 8; }));
    pump_for(100);
    std::vector<std::string> creates = srv.ops("create", 0);
    ASSERT_EQ(creates.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(creates[i].find("\"name\":\"room" + std::to_string(i) + "\""), std::string::npos) << creates[i];
}

TEST(LobbyConn, LargestMessageAndRefusal) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    connect_ready(srv);
    ASSERT_EQ(qnet_lobby_create("r", nullptr, nullptr, nullptr, nullptr, nullptr, 2), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_in_lobby() == 1; }));
    // A signal of exactly 12287 bytes goes out; 12288 is refused with its line.
    std::string head = "{\"op\":\"signal\",\"lobby_id\":\"" + std::string(qnet_lobby_join_info()->lobby_id) +
                       "\",\"to_player_id\":\"p0\",\"type\":7,\"flag\":0,\"text\":\"";
    std::string text(12287 - head.size() - 2, 'x');
    ASSERT_EQ(head.size() + text.size() + 2, 12287u);
    // The signal writer caps its text at 4095 bytes, so send through the relay sender's path.
    ::testing::internal::CaptureStderr();
    qnet_lobby_test_send(( head + text + "\"}").c_str());
    qnet_lobby_test_send((head + text + "x\"}").c_str());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("qnet_lobby: refusing to send a 12288-byte frame (limit 12287): {\"op\":\"signal\""),
              std::string::npos)
        << err;
    ASSERT_TRUE(pump_until([&] { return !srv.ops("signal", 0).empty(); }));
    pump_for(100);
    std::vector<std::string> sig = srv.ops("signal", 0);
    ASSERT_EQ(sig.size(), 1u);
    EXPECT_EQ(sig[0].size(), 12287u);
}

TEST(LobbyConn, ServerThatStopsReadingBreaksOnce) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    connect_ready(srv);
    ASSERT_EQ(qnet_lobby_create("r", nullptr, nullptr, nullptr, nullptr, nullptr, 2), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_in_lobby() == 1; }));
    qnet_lobby_disconnect();
    srv.config("{\"stop_reading\":true}");
    qnet_lobby_set_display_name("Stuck");
    connect_ready(srv);
    std::string big(12000, 'z');
    std::string msg = "{\"op\":\"chat\",\"text\":\"" + big + "\"}";
    ::testing::internal::CaptureStderr();
    int sends = 0;
    while (qnet_lobby_test_broken() == 0 && sends < 5000) {
        qnet_lobby_test_send(msg.c_str());
        ++sends;
    }
    qnet_lobby_test_send(msg.c_str());  // after the break: refused quietly
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(qnet_lobby_test_broken(), 1);
    const std::string line = "qnet_lobby: lobby connection lost on send: outbound backlog over its cap (server not reading)";
    size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err.substr(0, 400);
    EXPECT_EQ(err.find(line, at + 1), std::string::npos);
    EXPECT_EQ(qnet_lobby_connected(), 1);
    qnet_lobby_pump();
    EXPECT_EQ(qnet_lobby_connected(), 0);
    EXPECT_STREQ(qnet_lobby_display_name(), "Stuck");
    EXPECT_STREQ(qnet_lobby_player_id(), "");
    EXPECT_EQ(qnet_lobby_in_lobby(), 0);
    srv.close_client(-1, "tcp");
}

TEST(LobbyConn, ServerPingTiming) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    srv.config("{\"welcome\":false,\"pong\":false}");
    qnet_os_test_clock_enable(1000000);
    ASSERT_EQ(qnet_lobby_connect(srv.url().c_str()), 0);
    // Sent at connect (kept for the handshake, then first out).
    ASSERT_TRUE(pump_until([&] { return srv.ops("ping", 0).size() == 1; }));
    // A list request wants one, but none goes while one is outstanding.
    qnet_lobby_request_list();
    pump_for(150);
    EXPECT_EQ(srv.ops("ping", 0).size(), 1u);
    qnet_os_test_clock_advance_micros(10000ull * 1000);
    pump_for(100);
    EXPECT_EQ(srv.ops("ping", 0).size(), 1u);  // 10000 ms: still outstanding
    qnet_os_test_clock_advance_micros(1000);   // 10001 ms: forgotten, the wanted one goes
    ASSERT_TRUE(pump_until([&] { return srv.ops("ping", 0).size() == 2u; }, 1000));
    pump_for(100);
    EXPECT_EQ(srv.ops("ping", 0).size(), 2u);  // not wanted again until the next list request
    qnet_os_test_clock_advance_micros(20000ull * 1000);
    pump_for(100);
    EXPECT_EQ(srv.ops("ping", 0).size(), 2u);
    qnet_lobby_request_list();
    ASSERT_TRUE(pump_until([&] { return srv.ops("ping", 0).size() == 3u; }, 1000));
    std::vector<std::string> f = srv.frames(0);
    EXPECT_EQ(f[0], "1 {\"op\":\"ping\"}");
    qnet_os_test_clock_disable();
}

}  // namespace

namespace {

TEST(LobbyConn, HelloCarriesTheAccountSession) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    srv.script(R"({"known":{"p-1":"s3cret"}})");
    qnet_cred_store* store = qnet_cred_store_memory_create(0);
    ASSERT_EQ(store->store(store->self, "netplay_secret", "p-1", "s3cret"), 0);
    qnet_account_test_use_store(store);
    qnet_account_init(srv.url().c_str());
    qnet_account_pump();
    for (int i = 0; i < 2000 && qnet_account_test_busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_STREQ(qnet_account_session(), "sess-resumed");
    qnet_lobby_set_display_name("Hero \"1\"");
    connect_ready(srv);
    ASSERT_TRUE(pump_until([&] { return !srv.ops("hello", 0).empty(); }));
    EXPECT_EQ(srv.ops("hello", 0)[0],
              "{\"op\":\"hello\",\"display_name\":\"Hero \\\"1\\\"\",\"game_name\":\"\",\"session\":\"sess-resumed\"}");
    qnet_lobby_disconnect();
    qnet_account_test_use_store(nullptr);
    qnet_cred_store_memory_destroy(store);
}

}  // namespace

namespace {

TEST(LobbyConn, AutomatchProbeOnceWithItsToken) {
    QNET_TEST_NETNS_OR_SKIP();
    int r = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(r, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t al = sizeof a;
    getsockname(r, reinterpret_cast<sockaddr*>(&a), &al);
    const int port = ntohs(a.sin_port);
    qnet_os_test_clock_enable(5000);
    automatch_ingest_probe(("{\"endpoint\":\"127.0.0.1:" + std::to_string(port) + "\",\"magic\":4000000001}").c_str());
    ASSERT_EQ(automatch_probe_send(), 0);
    EXPECT_EQ(automatch_probe_send(), -1);  // one outstanding
    uint8_t d[64];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ASSERT_EQ(recvfrom(r, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&from), &fl), 14);
    const uint32_t magic = 4000000001u;
    EXPECT_EQ(d[0] | d[1] << 8 | d[2] << 16 | (uint32_t)d[3] << 24, magic);
    EXPECT_EQ(d[4] | d[5] << 8, 200);
    EXPECT_EQ(d[10] | d[11] | d[12] | d[13], 0);
    // A reply with another token is skipped; the right one gives the time.
    uint8_t wrong[14];
    std::memcpy(wrong, d, 14);
    wrong[6] ^= 0xff;
    sendto(r, wrong, 14, 0, reinterpret_cast<sockaddr*>(&from), fl);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    qnet_lobby_pump();
    EXPECT_EQ(qnet_lobby_test_automatch_probe_rtt(), -1);
    qnet_os_test_clock_advance_micros(37 * 1000);
    ::testing::internal::CaptureStderr();
    sendto(r, d, 14, 0, reinterpret_cast<sockaddr*>(&from), fl);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    qnet_lobby_pump();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(qnet_lobby_test_automatch_probe_rtt(), 37);
    EXPECT_NE(err.find("qnet_lobby: automatch probe 127.0.0.1:" + std::to_string(port) + " rtt=37 ms"), std::string::npos)
        << err;
    // Unanswered: times out after 2000 ms with its line.
    ASSERT_EQ(automatch_probe_send(), 0);
    qnet_os_test_clock_advance_micros(2000 * 1000);
    qnet_lobby_pump();
    EXPECT_EQ(automatch_probe_send(), -1);  // still outstanding at 2000 ms
    qnet_os_test_clock_advance_micros(1000);
    ::testing::internal::CaptureStderr();
    qnet_lobby_pump();
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("qnet_lobby: automatch probe timed out (127.0.0.1:" + std::to_string(port) +
                       ") -- queueing without a latency estimate"),
              std::string::npos)
        << err;
    EXPECT_EQ(automatch_probe_send(), 0);
    EXPECT_EQ(automatch_first_pool("{\"titles\":[{\"pool\":3},{\"pool\":4}]}"), 3);
    EXPECT_EQ(automatch_first_pool("{\"titles\":[]}"), 0);
    close(r);
    qnet_os_test_clock_disable();
}

// A probe object whose endpoint does not split into a host and a port
// leaves no probe to send, instead of keeping the previous endpoint.
TEST(LobbyConn, MalformedAutomatchEndpointClearsTheOldProbe) {
    QNET_TEST_NETNS_OR_SKIP();
    int r = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(r, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t al = sizeof a;
    getsockname(r, reinterpret_cast<sockaddr*>(&a), &al);
    const std::string port = std::to_string(ntohs(a.sin_port));
    const std::string good = "{\"endpoint\":\"127.0.0.1:" + port + "\"}";
    qnet_os_test_clock_enable(5000);
    qnet_os_test_clock_advance_micros(3000 * 1000);  // no earlier probe outstanding
    qnet_lobby_pump();
    const std::string bad[] = {
        "{\"endpoint\":\"127.0.0.1\"}",
        "{\"endpoint\":\"127.0.0.1:\"}",
        "{\"endpoint\":\"127.0.0.1:" + port + "x\"}",
        "{\"endpoint\":\"127.0.0.1:-" + port + "\"}",
        "{\"endpoint\":\":" + port + "\"}",
        "{\"endpoint\":\"127.0.0.1:99999\"}",
        "{\"endpoint\":5}",
        "{\"magic\":1}",
    };
    uint8_t d[64];
    for (const std::string& b : bad) {
        SCOPED_TRACE(b);
        automatch_ingest_probe(good.c_str());
        automatch_ingest_probe(b.c_str());
        EXPECT_EQ(automatch_probe_send(), -1);
        EXPECT_EQ(recv(r, d, sizeof d, 0), -1);
    }
    // The well-formed endpoint alone is probed.
    automatch_ingest_probe(good.c_str());
    EXPECT_EQ(automatch_probe_send(), 0);
    pollfd p{r, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_EQ(recv(r, d, sizeof d, 0), 14);
    close(r);
    qnet_os_test_clock_disable();
}

}  // namespace

namespace {

// A message as the text of the server's /test/ws/text control body.
std::string escaped(const std::string& json) {
    std::string out;
    for (char c : json) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

TEST(LobbyConn, ListLatencyEstimatesOnceTheServerRoundTripIsKnown) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    srv.config("{\"pong\":false}");
    qnet_os_test_clock_enable(1000000);
    qnet_lobby_set_game_identity("Vorlen", "1.0");
    connect_ready(srv);
    ASSERT_TRUE(pump_until([&] { return srv.ops("ping", 0).size() == 1; }));
    // The server answers in order, so once the TURN answer is in, so is its
    // (empty) answer to the list request sent before it.
    ASSERT_TRUE(pump_until([] {
        const qnet_turn_credentials* t = qnet_lobby_turn_credentials();
        return t && t->valid;
    }));
    // Row 0 carries the host's time to the server, row 1 none.
    srv.send_text(0, escaped("{\"op\":\"lobby_list\",\"lobbies\":["
                             "{\"lobby_id\":\"A\",\"game_name\":\"Vorlen\",\"game_version\":\"1.0\",\"host_rtt_ms\":20},"
                             "{\"lobby_id\":\"B\",\"game_name\":\"Vorlen\",\"game_version\":\"1.0\"}]}"));
    ASSERT_TRUE(pump_until([] { return qnet_lobby_list_count() == 2; }));
    int measured = 7;
    EXPECT_EQ(qnet_lobby_server_rtt_ms(), -1);
    EXPECT_EQ(qnet_lobby_list_latency_estimate_ms(0), -1);  // the ping is still unanswered
    EXPECT_EQ(qnet_lobby_list_latency_ms(0, &measured), -1);
    EXPECT_EQ(measured, 0);
    // The pong 40 ms after the ping: the estimate is the host's time plus ours.
    qnet_os_test_clock_advance_micros(40 * 1000);
    srv.send_text(0, escaped("{\"op\":\"pong\"}"));
    ASSERT_TRUE(pump_until([] { return qnet_lobby_server_rtt_ms() >= 0; }));
    EXPECT_EQ(qnet_lobby_server_rtt_ms(), 40);
    struct Row {
        int index, want;
    } rows[] = {{0, 60}, {1, -1}, {2, -1}, {-1, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        measured = 7;
        EXPECT_EQ(qnet_lobby_list_latency_estimate_ms(r.index), r.want);
        EXPECT_EQ(qnet_lobby_list_latency_ms(r.index, &measured), r.want);
        EXPECT_EQ(measured, 0);  // an estimate, not a probe's measurement
    }
    EXPECT_EQ(qnet_lobby_list_latency_ms(0, nullptr), 60);
    // Not connected: unknown again, though the rows stay.
    qnet_lobby_disconnect();
    EXPECT_EQ(qnet_lobby_list_latency_estimate_ms(0), -1);
    EXPECT_EQ(qnet_lobby_list_latency_ms(0, &measured), -1);
    EXPECT_EQ(qnet_lobby_server_rtt_ms(), -1);
    qnet_os_test_clock_disable();
}

// Waits up to a second for one datagram on the socket; its size, or -1.
int recv_probe(int fd, uint8_t* d, size_t size, sockaddr_in* from, socklen_t* fl) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) return -1;
    *fl = sizeof *from;
    return (int)recvfrom(fd, d, size, 0, reinterpret_cast<sockaddr*>(from), fl);
}

// The automatch probe along the real flow: the rulesets name this test's
// own UDP socket as the probe's endpoint, so the test decides what answers.
TEST(LobbyConn, AutomatchProbeOverUdpAlongTheQueue) {
    QNET_TEST_NETNS_OR_SKIP();
    int r = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(r, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t al = sizeof a;
    getsockname(r, reinterpret_cast<sockaddr*>(&a), &al);
    const std::string ep = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    srv.config("{\"pong\":false,\"am_probe_endpoint\":\"" + ep + "\"}");
    qnet_os_test_clock_enable(5000000);
    qnet_lobby_set_game_identity("Vorlen", "1.0");
    qnet_lobby_set_disc_fp(std::string(64, 'c').c_str());
    connect_ready(srv);

    // The rulesets send the probe with the server's magic and type.
    ASSERT_EQ(qnet_lobby_automatch_request_rulesets(), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_automatch_available() == 1; }));
    uint8_t d[64];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ASSERT_EQ(recv_probe(r, d, sizeof d, &from, &fl), 14);
    EXPECT_EQ(d[0] | d[1] << 8 | d[2] << 16 | (uint32_t)d[3] << 24, 1364217153u);
    EXPECT_EQ(d[4] | d[5] << 8, 201);

    // Unanswered: nothing at 2000 ms, the timeout line just after.
    ::testing::internal::CaptureStderr();
    qnet_os_test_clock_advance_micros(2000 * 1000);
    pump_for(50);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("timed out"), std::string::npos) << err;
    ::testing::internal::CaptureStderr();
    qnet_os_test_clock_advance_micros(1000);
    pump_for(50);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("qnet_lobby: automatch probe timed out (" + ep + ") -- queueing without a latency estimate\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(qnet_lobby_test_automatch_probe_rtt(), -1);

    // Queueing without an estimate: the ticket goes without "rtt_ms" and a
    // fresh probe goes out beside it.
    ASSERT_EQ(qnet_lobby_automatch_queue("duel", 0, ""), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_automatch_state() == 1; }));
    ASSERT_EQ(srv.ops("automatch_queue", 0).size(), 1u);
    EXPECT_EQ(srv.ops("automatch_queue", 0)[0].find("rtt_ms"), std::string::npos) << srv.ops("automatch_queue", 0)[0];
    ASSERT_EQ(recv_probe(r, d, sizeof d, &from, &fl), 14);

    // A reply with another token, and one too short to hold a token, are skipped.
    uint8_t wrong[14];
    std::memcpy(wrong, d, 14);
    wrong[9] ^= 0x01;
    ::testing::internal::CaptureStderr();
    sendto(r, wrong, sizeof wrong, 0, reinterpret_cast<sockaddr*>(&from), fl);
    sendto(r, d, 9, 0, reinterpret_cast<sockaddr*>(&from), fl);
    pump_for(100);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("automatch probe"), std::string::npos) << err;
    EXPECT_EQ(qnet_lobby_test_automatch_probe_rtt(), -1);

    // The right token 37 ms after sending: its line, and, as the ticket is
    // queued without a time, the time is reported once.
    qnet_os_test_clock_advance_micros(37 * 1000);
    ::testing::internal::CaptureStderr();
    sendto(r, d, 14, 0, reinterpret_cast<sockaddr*>(&from), fl);
    bool got = pump_until([] { return qnet_lobby_test_automatch_probe_rtt() >= 0; });
    err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(got);
    EXPECT_EQ(qnet_lobby_test_automatch_probe_rtt(), 37);
    EXPECT_NE(err.find("qnet_lobby: automatch probe " + ep + " rtt=37 ms\n"), std::string::npos) << err;
    ASSERT_TRUE(pump_until([&] { return !srv.ops("automatch_rtt", 0).empty(); }));
    pump_for(100);
    std::vector<std::string> rtt = srv.ops("automatch_rtt", 0);
    ASSERT_EQ(rtt.size(), 1u);
    EXPECT_EQ(rtt[0], "{\"op\":\"automatch_rtt\",\"rtt_ms\":37}");
    close(r);
    qnet_os_test_clock_disable();
}

}  // namespace

namespace {

// The 64-bit length form of a server text frame's header.
std::string len64_header(uint64_t n) {
    std::string h("\x81\x7f", 2);
    for (int i = 7; i >= 0; --i) h += (char)(n >> (8 * i));
    return h;
}

// A server chat message of exactly n bytes (padded with an extra member).
std::string chat_of_size(size_t n) {
    const std::string head = "{\"op\":\"server_chat\",\"from\":\"srv\",\"text\":\"big\",\"pad\":\"", tail = "\"}";
    return head + std::string(n - head.size() - tail.size(), 'p') + tail;
}

// Frames of up to a mebibyte are read whole; a longer one (by its header
// alone) ends the connection with its reason, and the buffer never grows
// past one bounded frame.
TEST(LobbyConn, FrameBound) {
    QNET_TEST_NETNS_OR_SKIP();
    struct Case {
        const char* name;
        std::string bytes;
        bool connected;
        const char* error;
    } cases[] = {
        {"a chat of exactly 1 MiB", len64_header(QNET_LOBBY_MAX_FRAME) + chat_of_size(QNET_LOBBY_MAX_FRAME), true, ""},
        {"a header claiming one byte more", len64_header(QNET_LOBBY_MAX_FRAME + 1), false, "lobby_message_too_large"},
        {"a header claiming 4 GiB", len64_header(uint64_t(1) << 32), false, "lobby_message_too_large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WsServer srv;
        connect_ready(srv);
        srv.send_hex(0, hex_of(c.bytes));
        if (c.connected) {
            EXPECT_TRUE(pump_until([] { return server_chat_count() == 1; }, 5000));
            EXPECT_EQ(server_chat_text(0), "big");
        } else {
            EXPECT_TRUE(pump_until([] { return qnet_lobby_connected() == 0; }, 5000));
        }
        EXPECT_EQ(qnet_lobby_connected(), c.connected ? 1 : 0);
        EXPECT_STREQ(qnet_lobby_conn_error(), c.error);
        EXPECT_LE(qnet_lobby_test_rx_capacity(), (size_t)QNET_LOBBY_RX_MAX);
        qnet_lobby_disconnect();
    }
}

// A busy server's list (3,000 rooms, past 500 KB in the 64-bit length form):
// every room of this game is kept, the last one from the list's very end,
// the players after the rooms are counted, on every refresh; a list over
// the bound closes the connection with its reason instead of emptying it.
TEST(LobbyConn, LongListIsReadWhole) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    srv.config("{\"list_extra_rooms\":3000,\"list_extra_players\":40}");
    qnet_lobby_set_game_identity("Vorlen", "1.0");
    qnet_lobby_set_display_name("Me");
    connect_ready(srv);
    for (int refresh = 0; refresh < 2; ++refresh) {
        SCOPED_TRACE(refresh);
        if (refresh) {
            ASSERT_EQ(qnet_lobby_request_list(), 0);
            pump_for(50);
        }
        ASSERT_TRUE(pump_until([] { return qnet_lobby_list_count() == 30 && qnet_lobby_online_count() == 41; }, 5000))
            << qnet_lobby_list_count() << " rooms, " << qnet_lobby_online_count() << " players";
        qnet_lobby_info last;
        ASSERT_EQ(qnet_lobby_list_get(29, &last), 1);
        EXPECT_STREQ(last.lobby_id, "X02999");
        EXPECT_STREQ(last.name, "Busy room 2999");
        EXPECT_EQ(qnet_lobby_connected(), 1);
    }
    EXPECT_LE(qnet_lobby_test_rx_capacity(), (size_t)QNET_LOBBY_RX_MAX);
    srv.config("{\"list_extra_rooms\":7000}");  // about 1.2 MB
    ASSERT_EQ(qnet_lobby_request_list(), 0);
    EXPECT_TRUE(pump_until([] { return qnet_lobby_connected() == 0; }, 5000));
    EXPECT_STREQ(qnet_lobby_conn_error(), "lobby_message_too_large");
    EXPECT_LE(qnet_lobby_test_rx_capacity(), (size_t)QNET_LOBBY_RX_MAX);
}

// The upgrade and a create each wait 5 s (real time) for the server, then
// give up with their reasons; a create that was answered waits for nothing.
TEST(LobbyConn, UnansweredWaitsEnd) {
    QNET_TEST_NETNS_OR_SKIP();
    using clock = std::chrono::steady_clock;
    auto ms_since = [](clock::time_point t) {
        return (long)std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t).count();
    };
    {
        SCOPED_TRACE("upgrade never answered");
        WsServer srv;
        srv.config("{\"accept\":\"silent\"}");
        const clock::time_point start = clock::now();
        ASSERT_EQ(qnet_lobby_connect(srv.url().c_str()), 0);
        pump_for(4500);
        EXPECT_EQ(qnet_lobby_connected(), 1);
        EXPECT_STREQ(qnet_lobby_conn_error(), "");
        EXPECT_TRUE(pump_until([] { return qnet_lobby_connected() == 0; }, 2500));
        EXPECT_GE(ms_since(start), 4900);
        EXPECT_STREQ(qnet_lobby_conn_error(), "lobby_unreachable");
    }
    {
        SCOPED_TRACE("a create answered, then one ignored 1.5 s later");
        WsServer srv;
        connect_ready(srv);
        const clock::time_point first = clock::now();
        ASSERT_EQ(qnet_lobby_create("a", nullptr, nullptr, nullptr, nullptr, nullptr, 2), 0);
        ASSERT_TRUE(pump_until([] { return qnet_lobby_in_lobby() == 1; }));
        srv.config("{\"refuse_create\":\"ignore\"}");
        pump_for(1500 - (int)ms_since(first));
        const clock::time_point second = clock::now();
        ASSERT_EQ(qnet_lobby_create("b", nullptr, nullptr, nullptr, nullptr, nullptr, 2), 0);
        pump_for(5500 - (int)ms_since(first));
        EXPECT_STREQ(qnet_lobby_conn_error(), "") << "the answered create waits for nothing";
        EXPECT_TRUE(pump_until([] { return qnet_lobby_conn_error()[0] != 0; }, 2500));
        EXPECT_GE(ms_since(second), 4900);
        EXPECT_STREQ(qnet_lobby_conn_error(), "lobby_no_answer");
        EXPECT_EQ(qnet_lobby_connected(), 1) << "no answer is no reason to close";
    }
}

// An open connection that ends by the server's doing says it was lost; one
// this side closes says nothing.
TEST(LobbyConn, LostConnectionLeavesItsReason) {
    QNET_TEST_NETNS_OR_SKIP();
    struct Case {
        const char* name;
        const char* how;  // the server's close, or "" for our own
        const char* error;
    } cases[] = {
        {"the server drops the TCP connection", "tcp", "lobby_lost"},
        {"the server's close frame", "frame", "lobby_lost"},
        {"our own disconnect", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WsServer srv;
        connect_ready(srv);
        ASSERT_EQ(qnet_lobby_create("r", nullptr, nullptr, nullptr, nullptr, nullptr, 2), 0);
        ASSERT_TRUE(pump_until([] { return qnet_lobby_in_lobby() == 1; }));
        if (c.how[0]) {
            srv.close_client(0, c.how);
            EXPECT_TRUE(pump_until([] { return qnet_lobby_connected() == 0; }));
        } else {
            qnet_lobby_disconnect();
        }
        EXPECT_EQ(qnet_lobby_in_lobby(), 0);
        EXPECT_STREQ(qnet_lobby_conn_error(), c.error);
        qnet_lobby_clear_last_error();
        EXPECT_STREQ(qnet_lobby_conn_error(), "");
    }
}

// A connect whose packets are dropped (nftables in the private namespace)
// returns at once, every pump returns at once while it waits, and it fails
// after 5 s as an unreachable server.
TEST(LobbyConn, ConnectThatIsNeverAnsweredDoesNotBlock) {
    QNET_TEST_NETNS_OR_SKIP();
    if (std::system("command -v nft >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs nft (Debian's nftables) to drop packets in the private namespace";
    ASSERT_EQ(std::system("nft add table inet lobbytest && nft add chain inet lobbytest out "
                          "'{ type filter hook output priority 0; }' && "
                          "nft add rule inet lobbytest out tcp dport 9 drop"),
              0);
    using clock = std::chrono::steady_clock;
    auto ms_since = [](clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t).count();
    };
    const clock::time_point start = clock::now();
    ASSERT_EQ(qnet_lobby_connect("ws://127.0.0.1:9/"), 0);
    EXPECT_LT(ms_since(start), 200);
    EXPECT_EQ(qnet_lobby_connected(), 1);
    EXPECT_EQ(qnet_lobby_open(), 0);
    long longest = 0;
    while (qnet_lobby_connected() && ms_since(start) < 15000) {
        const clock::time_point t = clock::now();
        qnet_lobby_pump();
        longest = std::max<long>(longest, ms_since(t));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const long took = ms_since(start);
    EXPECT_EQ(qnet_lobby_connected(), 0);
    EXPECT_GE(took, 4900);
    EXPECT_LT(took, 7000);
    EXPECT_LT(longest, 50) << "a pump waited";
    EXPECT_STREQ(qnet_lobby_conn_error(), "lobby_unreachable");
}

}  // namespace
