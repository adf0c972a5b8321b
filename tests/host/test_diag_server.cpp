// The loopback line server over real sockets, polled from the test loop:
// framing, served slots, the command mode, the output cap, the closing
// controls and a client that leaves while a large reply is pending.
#include "host/diagnostics_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/loopback_client.h"

namespace {

// Lets unique_ptr release the C handle, so a test that leaves early on a failed ASSERT still
// destroys its server.
struct ServerDeleter {
    void operator()(diag_server *s) const { diag_server_destroy(s); }
};
using Server = std::unique_ptr<diag_server, ServerDeleter>;

// What a raw-mode server saw.
struct Seen {
    // Both vectors are in order of arrival and shared by all clients of the server, so a test with
    // several clients tells them apart by the text they send.
    std::vector<std::string> lines, framing;
    // Optional hook, run after the line is stored and still inside the server's callback, where a
    // test can reply, disconnect or arm something. Left empty, lines are recorded without an
    // answer.
    std::function<void(diag_server *, const std::string &)> on_line;
};

// The user pointer must be the Seen given at registration. The text is copied into a std::string,
// so the test can compare it after the callback has returned.
void record_line(void *user, diag_server *s, const char *text) {
    auto *seen = static_cast<Seen *>(user);
    seen->lines.push_back(text);
    if (seen->on_line) seen->on_line(s, text);
}

// Answers each framing error with one line, "error: " plus the message. FramingTable rebuilds
// exactly this text to check what the client received.
void record_framing(void *user, diag_server *s, const char *message) {
    static_cast<Seen *>(user)->framing.push_back(message);
    diag_server_reply(s, (std::string("error: ") + message).c_str());
}

// Port 0 lets the system pick a free port, which the tests read back with diag_server_port. The
// server keeps the address of seen, so seen must be declared before the returned Server and
// outlive it. Without the framing callback the protocol call is skipped and the server keeps its
// defaults. The checks are EXPECT because a fatal gtest assertion needs a function returning void.
Server raw_server(Seen &seen, bool framing_callback = true) {
    Server s(diag_server_create(0));
    EXPECT_TRUE(s);
    EXPECT_NE(diag_server_port(s.get()), 0);
    EXPECT_TRUE(diag_server_raw_handler(s.get(), record_line, &seen));
    if (framing_callback) {
        // 8191 is the longest accepted line. The output cap of 67108864 bytes (64 MiB) leaves room
        // for the multi-megabyte replies of later tests; ProtocolLimits shows that one byte more
        // is refused.
        EXPECT_TRUE(diag_server_protocol(s.get(), 8191, 67108864, record_framing, &seen));
    }
    return s;
}

// The closure holds a bare pointer, so it must not be used after the server is destroyed. Client
// helpers call it while they wait, which lets one thread drive both ends.
std::function<void()> poller(diag_server *s) {
    return [s] { diag_server_poll(s); };
}

// Sends each chunk and polls until it has been read, so that every chunk
// arrives in its own receive.
void send_chunks(diag_server *s, LoopClient &c, const std::vector<std::string> &chunks) {
    for (const std::string &chunk : chunks) {
        // A failed ASSERT here leaves this helper but not the calling test, which goes on to its
        // own checks.
        ASSERT_TRUE(c.send_bytes(chunk));
        // A short chunk gets 3 polls and one of 8192 bytes gets 8192 / 4096 + 3 = 5, so longer
        // chunks have more chances to be read before the next is sent.
        for (size_t i = 0; i < chunk.size() / 4096 + 3; i++) diag_server_poll(s);
    }
}

}  // namespace

TEST(DiagServer, FramingTable) {
    // One below, at and one above the limit of 8191. A CR counts towards the length until the LF
    // arrives: 8190 characters and a CR make 8191 and pass, while 8191 and a CR make 8192 and are
    // refused.
    const std::string x8190(8190, 'x'), x8191(8191, 'x'), x8192(8192, 'x');
    struct Case {
        const char *what;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        std::vector<std::string> framing;
    } cases[] = {
        {"8191 characters and LF", {x8191 + "\n"}, {x8191}, {}},
        {"8191 characters in pieces", {x8191.substr(0, 5000), x8191.substr(5000), "\n"}, {x8191}, {}},
        {"8190 characters and CR LF", {x8190 + "\r\n"}, {x8190}, {}},
        {"8191 characters and CR LF", {x8191 + "\r\nnext\n"}, {"next"}, {"command line too long"}},
        {"8192 characters", {x8192 + "yyyy\nnext\n"}, {"next"}, {"command line too long"}},
        {"rest of a long line in a later receive", {x8192, "zzz", "\nnext\n"}, {"next"}, {"command line too long"}},
        {"CR LF", {"ping\r\n"}, {"ping"}, {}},
        {"bare LF", {"ping\n"}, {"ping"}, {}},
        {"LF in a later receive", {"ping", "\n"}, {"ping"}, {}},
        {"CR and LF in separate receives", {"pi", "ng\r", "\n"}, {"ping"}, {}},
        {"two lines in one receive", {"a\nb\n"}, {"a", "b"}, {}},
        {"NUL byte", {std::string("a\0b\nnext\n", 9)}, {"next"}, {"NUL byte in command line"}},
        {"blank lines", {"\n\r\n\n"}, {}, {}},
        {"inner CR kept", {"a\rb\n"}, {"a\rb"}, {}},
    };
    // Each row has its own server and client, so a half-read or discarded line cannot leak into
    // the next row.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Seen seen;
        Server s = raw_server(seen);
        LoopClient c;
        ASSERT_TRUE(c.connect_to(diag_server_port(s.get())));
        send_chunks(s.get(), c, k.chunks);
        // END is a sentinel. TCP keeps the order of bytes, so once it is the last recorded line,
        // everything the row sent has been handled. It also proves that the server found the next
        // line start after a framing error.
        ASSERT_TRUE(c.send_bytes("END\n"));
        ASSERT_TRUE(c.pump_until(poller(s.get()), [&] { return !seen.lines.empty() && seen.lines.back() == "END"; }));
        seen.lines.pop_back();
        EXPECT_EQ(seen.lines, k.lines);
        EXPECT_EQ(seen.framing, k.framing);
        std::string replies;
        // Ordinary lines get no reply because on_line is unset, so the framing errors account for
        // all expected output.
        for (const std::string &m : k.framing) replies += "error: " + m + "\n";
        // Keeps pumping a little longer, so that the last replies arrive and a surplus one would
        // show up in the comparison.
        c.pump_for(poller(s.get()), 20);
        EXPECT_EQ(c.received, replies);
    }
}

TEST(DiagServer, PartialLineAtDisconnectIsDropped) {
    Seen seen;
    Server s = raw_server(seen);
    LoopClient c;
    ASSERT_TRUE(c.connect_to(diag_server_port(s.get())));
    send_chunks(s.get(), c, {"done\npartial"});
    c.close_now();
    // The server learns of the disconnect while polling, so the state is checked after a bounded
    // number of polls.
    for (int i = 0; i < 20; i++) diag_server_poll(s.get());
    EXPECT_FALSE(diag_server_connected(s.get()));
    EXPECT_EQ(seen.lines, std::vector<std::string>{"done"});
}

TEST(DiagServer, FramingErrorWithoutCallbackCloses) {
    Seen seen;
    Server s = raw_server(seen, false);
    LoopClient c;
    ASSERT_TRUE(c.connect_to(diag_server_port(s.get())));
    // The explicit length of 18 is needed because the constructor from a plain C string would stop
    // at the NUL. The bad line sits between two good ones: "ok" must be delivered and "later" must
    // not, as the connection closes at the error.
    ASSERT_TRUE(c.send_bytes(std::string("ok\nbad\0line\nlater\n", 18)));
    EXPECT_TRUE(c.wait_closed(poller(s.get())));
    EXPECT_EQ(seen.lines, std::vector<std::string>{"ok"});
}

TEST(DiagServer, ServedSlots) {
    Seen seen;
    Server s = raw_server(seen);
    const uint16_t port = diag_server_port(s.get());
    // One served slot: a second client completes its handshake but waits.
    LoopClient a, b;
    ASSERT_TRUE(a.connect_to(port));
    ASSERT_TRUE(b.connect_to(port));
    // b sends before a, yet a is served first: the slot goes by order of connection, not by whose
    // data came first.
    ASSERT_TRUE(b.send_bytes("from b\n"));
    ASSERT_TRUE(a.send_bytes("from a\n"));
    a.pump_for(poller(s.get()), 100);
    EXPECT_EQ(seen.lines, std::vector<std::string>{"from a"});
    EXPECT_FALSE(diag_server_client_limit(s.get(), 3));  // a client is connected
    a.close_now();
    // Closing a frees the slot. The line b sent earlier has been waiting in its socket and is read
    // now, without b sending it again.
    ASSERT_TRUE(b.pump_until(poller(s.get()), [&] { return seen.lines.size() == 2; }));
    EXPECT_EQ(seen.lines[1], "from b");
    b.close_now();
    b.pump_for(poller(s.get()), 30);
    EXPECT_FALSE(diag_server_connected(s.get()));

    EXPECT_FALSE(diag_server_client_limit(s.get(), 0));
    EXPECT_FALSE(diag_server_client_limit(s.get(), 9));
    // The same value was refused above while a client was connected; it is accepted now that both
    // have gone.
    ASSERT_TRUE(diag_server_client_limit(s.get(), 3));
    seen.lines.clear();
    LoopClient c[4];
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(c[i].connect_to(port));
        ASSERT_TRUE(c[i].send_bytes("client " + std::to_string(i) + "\n"));
    }
    c[0].pump_for(poller(s.get()), 100);
    // Sorted because the order in which different clients are read is not part of the check. What
    // matters is that three of the four were served and "client 3" still waits.
    std::sort(seen.lines.begin(), seen.lines.end());
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"client 0", "client 1", "client 2"}));
}

namespace {

// Appends each reason, so the tests can check both why a client was closed and how often the
// callback ran.
void record_hold(void *user, int reason) { static_cast<std::vector<int> *>(user)->push_back(reason); }

}  // namespace

// A client that sends nothing keeps its slot while nobody waits; once another
// connection waits, it is closed after the idle limit (the callback hears
// why, once) and the waiting client is served. A client that keeps sending
// is not idle.
TEST(DiagServer, IdleClientGivesWayToAWaitingOne) {
    Seen seen;
    Server s = raw_server(seen);
    std::vector<int> held;
    // The third argument is the idle limit, 300 ms here; the second, the stall limit, is 0 in this
    // test.
    ASSERT_TRUE(diag_server_hold_limits(s.get(), 0, 300, record_hold, &held));
    const uint16_t port = diag_server_port(s.get());
    LoopClient quiet, busy, waiting;
    ASSERT_TRUE(quiet.connect_to(port));
    // 500 ms is well past the idle limit, but with no other connection waiting the silent client
    // must stay.
    quiet.pump_for(poller(s.get()), 500);
    EXPECT_FALSE(quiet.peer_closed);
    EXPECT_TRUE(held.empty());
    ASSERT_TRUE(waiting.connect_to(port));
    ASSERT_TRUE(waiting.send_bytes("ping\n"));
    ASSERT_TRUE(quiet.wait_closed(poller(s.get())));
    EXPECT_EQ(held, std::vector<int>{DIAG_HOLD_IDLE});
    ASSERT_TRUE(waiting.pump_until(poller(s.get()), [&] { return seen.lines.size() == 1; }));
    EXPECT_EQ(seen.lines[0], "ping");
    // The served client now sends a line every 100 ms: it keeps the slot.
    ASSERT_TRUE(busy.connect_to(port));
    // Eight rounds of 100 ms come to about 800 ms, more than twice the idle limit, so the slot is
    // kept because each line restarts the idle time.
    for (int i = 0; i < 8; i++) {
        ASSERT_TRUE(waiting.send_bytes("more\n"));
        waiting.pump_for(poller(s.get()), 100);
    }
    EXPECT_FALSE(waiting.peer_closed);
    EXPECT_EQ(held.size(), 1u);
    // One "ping" and eight "more" lines.
    EXPECT_EQ(seen.lines.size(), 9u);
}

// A client that stops reading while a large reply is pending is closed when
// its output has not moved for the stall limit, without waiting for anyone
// else; a reader that takes its replies is not.
TEST(DiagServer, ClientWhoseRepliesDoNotMoveIsClosed) {
    Seen seen;
    Server s = raw_server(seen);
    std::vector<int> held;
    ASSERT_TRUE(diag_server_hold_limits(s.get(), 300, 0, record_hold, &held));
    // 4 MiB per reply. Even the three replies asked for by the stuck client total about 12 MiB,
    // far below the 64 MiB cap, so the close below comes from the stall limit and not from the
    // cap.
    const std::string big(4 << 20, 'r');
    seen.on_line = [&](diag_server *srv, const std::string &) { diag_server_reply(srv, big.c_str()); };
    const uint16_t port = diag_server_port(s.get());
    LoopClient reader;
    ASSERT_TRUE(reader.connect_to(port));
    ASSERT_TRUE(reader.send_bytes("one\ntwo\n"));
    ASSERT_TRUE(reader.wait_lines(poller(s.get()), 2, 10000));
    EXPECT_FALSE(reader.peer_closed);
    // There is one served slot, so the reader has to leave before the stuck client can be served.
    reader.close_now();
    LoopClient stuck;
    ASSERT_TRUE(stuck.connect_to(port));
    ASSERT_TRUE(stuck.send_bytes("one\ntwo\nthree\n"));
    const auto pump = poller(s.get());
    // Taken before the first poll that can serve this client, so the measured time cannot come out
    // shorter than the stall itself.
    const auto start = std::chrono::steady_clock::now();
    // Polls the server alone and never reads from stuck, so its socket buffers fill and the output
    // stops moving. The loop ends at the first callback, or after 5000 rounds if none comes.
    for (int i = 0; i < 5000 && held.empty(); i++) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(held, std::vector<int>{DIAG_HOLD_STALLED});
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_FALSE(diag_server_connected(s.get()));
    EXPECT_TRUE(stuck.wait_closed(pump));
}

namespace {

// Stores the argument text and echoes it behind "args=", so a command sent without arguments still
// gives a visible reply.
void echo_args(void *user, diag_server *s, const char *text) {
    *static_cast<std::string *>(user) = text;
    diag_server_reply(s, (std::string("args=") + text).c_str());
}

}  // namespace

TEST(DiagServer, CommandMode) {
    Server s(diag_server_create(0));
    ASSERT_TRUE(s);
    std::string args;
    LoopClient c;
    ASSERT_TRUE(c.connect_to(diag_server_port(s.get())));
    ASSERT_TRUE(c.send_bytes("capabilities\n"));
    ASSERT_TRUE(c.wait_lines(poller(s.get()), 1));
    // "capabilities" is built in: it answers before anything is registered and, below, cannot be
    // registered again.
    EXPECT_EQ(c.received, "{\"commands\":[]}\n");

    EXPECT_TRUE(diag_server_register(s.get(), "alpha", echo_args, &args));
    EXPECT_TRUE(diag_server_register(s.get(), "beta-2_B", echo_args, &args));
    // A built-in name, a space, an empty name, a duplicate, a dot and a quote are refused. The two
    // names accepted above show that letters, digits, hyphen and underscore are allowed.
    const char *refused[] = {"capabilities", "with space", "", "alpha", "a.b", "x\"y"};
    for (const char *name : refused) EXPECT_FALSE(diag_server_register(s.get(), name, echo_args, &args)) << name;
    EXPECT_FALSE(diag_server_register(s.get(), "gamma", nullptr, &args));
    EXPECT_FALSE(diag_server_register(s.get(), nullptr, echo_args, &args));
    EXPECT_FALSE(diag_server_register(nullptr, "gamma", echo_args, &args));

    c.received.clear();
    // Four commands in one send, answered in order. Spaces between name and arguments are skipped
    // but inner ones are kept, so "alpha   x  y" passes "x  y". The list names the latest
    // registration first, and an unknown command gets an error reply with the connection left
    // open.
    ASSERT_TRUE(c.send_bytes("capabilities\nalpha   x  y\nbeta-2_B\nnope 1\n"));
    ASSERT_TRUE(c.wait_lines(poller(s.get()), 4));
    EXPECT_EQ(c.received,
              "{\"commands\":[\"beta-2_B\",\"alpha\"]}\n"
              "args=x  y\n"
              "args=\n"
              "{\"error\":\"unsupported command\"}\n");
}

TEST(DiagServer, RepliesOutsideATurn) {
    Seen seen;
    Server s = raw_server(seen);
    EXPECT_FALSE(diag_server_connected(s.get()));
    EXPECT_FALSE(diag_server_reply(s.get(), "nobody"));
    EXPECT_EQ(diag_server_pending_output(s.get()), 0u);
    LoopClient c;
    ASSERT_TRUE(c.connect_to(diag_server_port(s.get())));
    diag_server_poll(s.get());
    ASSERT_TRUE(diag_server_connected(s.get()));
    EXPECT_TRUE(diag_server_reply(s.get(), "later"));
    // Five characters and the added LF. Nothing has polled since the reply, so all 6 bytes are
    // still queued; the polls inside wait_lines send them.
    EXPECT_EQ(diag_server_pending_output(s.get()), 6u);
    ASSERT_TRUE(c.wait_lines(poller(s.get()), 1));
    EXPECT_EQ(c.received, "later\n");
    EXPECT_EQ(diag_server_pending_output(s.get()), 0u);
}

TEST(DiagServer, ProtocolLimits) {
    Seen seen;
    Server s = raw_server(seen);
    // Zero and one above the maximum are refused for both limits: 16777216 (2^24) for the line
    // length and 67108864 (2^26) for the output.
    EXPECT_FALSE(diag_server_protocol(s.get(), 0, 100, nullptr, nullptr));
    EXPECT_FALSE(diag_server_protocol(s.get(), 16777217, 100, nullptr, nullptr));
    EXPECT_FALSE(diag_server_protocol(s.get(), 100, 0, nullptr, nullptr));
    EXPECT_FALSE(diag_server_protocol(s.get(), 100, 67108865, nullptr, nullptr));
    EXPECT_FALSE(diag_server_protocol(nullptr, 100, 100, nullptr, nullptr));
    EXPECT_FALSE(diag_server_raw_handler(s.get(), nullptr, nullptr));
    // A small line limit takes effect for the next connection.
    ASSERT_TRUE(diag_server_protocol(s.get(), 4, 1000, record_framing, &seen));
    LoopClient c;
    ASSERT_TRUE(c.connect_to(diag_server_port(s.get())));
    // With a limit of 4, "abcd" just fits, "abcde" is reported as a framing error, and "ok" shows
    // that reading resumes at the next line.
    ASSERT_TRUE(c.send_bytes("abcd\nabcde\nok\n"));
    ASSERT_TRUE(c.pump_until(poller(s.get()), [&] { return seen.lines.size() == 2; }));
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"abcd", "ok"}));
    EXPECT_FALSE(diag_server_protocol(s.get(), 100, 100, nullptr, nullptr));  // connected
}

TEST(DiagServer, OutputCapClosesAfterEarlierRepliesWereDelivered) {
    Seen seen;
    Server s = raw_server(seen);
    ASSERT_TRUE(diag_server_protocol(s.get(), 8191, 100, record_framing, &seen));
    const std::string sixty(60, 'r');
    seen.on_line = [&](diag_server *srv, const std::string &line) {
        EXPECT_TRUE(diag_server_reply(srv, sixty.c_str()));
        if (line == "two") {
            EXPECT_FALSE(diag_server_reply(srv, sixty.c_str()));  // 122 > 100
        }
    };
    LoopClient c;
    ASSERT_TRUE(c.connect_to(diag_server_port(s.get())));
    ASSERT_TRUE(c.send_bytes("one\n"));
    // The first reply, 61 bytes with its LF, must be out before "two" is sent. Were it still
    // queued, the first reply to "two" would already reach 122 and break the cap of 100.
    ASSERT_TRUE(c.wait_lines(poller(s.get()), 1));
    ASSERT_TRUE(c.send_bytes("two\n"));
    EXPECT_TRUE(c.wait_closed(poller(s.get())));
    // The first reply to "two" was accepted, but it was still queued when the second broke the
    // cap, so it is dropped with the connection.
    EXPECT_EQ(c.received, sixty + "\n");
}

TEST(DiagServer, CloseAfterReplyAndAfterReplyCallback) {
    Seen seen;
    Server s = raw_server(seen);
    int called = 0;
    seen.on_line = [&](diag_server *srv, const std::string &line) {
        diag_server_reply(srv, ("re " + line).c_str());
        if (line == "arm") {
            EXPECT_TRUE(diag_server_after_reply(
                srv, [](void *user) { ++*static_cast<int *>(user); }, &called));
            EXPECT_FALSE(diag_server_after_reply(
                srv, [](void *) {}, nullptr));  // one at a time
            EXPECT_FALSE(diag_server_poll(srv));  // no polling from a handler
        }
        if (line == "bye") diag_server_close_after_reply(srv);
    };
    EXPECT_FALSE(diag_server_after_reply(s.get(), [](void *) {}, nullptr));  // outside a turn
    LoopClient c;
    ASSERT_TRUE(c.connect_to(diag_server_port(s.get())));
    ASSERT_TRUE(c.send_bytes("arm\n"));
    ASSERT_TRUE(c.wait_lines(poller(s.get()), 1));
    // More polls after delivery, to show that the callback runs once and not on each poll.
    c.pump_for(poller(s.get()), 20);
    EXPECT_EQ(called, 1);
    // Both lines go out in one send, so "ignored" may already be in the server's buffer when "bye"
    // asks for the close; it must still not reach the handler.
    ASSERT_TRUE(c.send_bytes("bye\nignored\n"));
    EXPECT_TRUE(c.wait_closed(poller(s.get())));
    EXPECT_EQ(c.received, "re arm\nre bye\n");
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"arm", "bye"}));
    // The callback was used up by "arm"; the delivered reply to "bye" does not run it again.
    EXPECT_EQ(called, 1);
}

TEST(DiagServer, DisconnectFromAHandler) {
    Seen seen;
    Server s = raw_server(seen);
    seen.on_line = [&](diag_server *srv, const std::string &) { diag_server_disconnect(srv); };
    LoopClient c;
    ASSERT_TRUE(c.connect_to(diag_server_port(s.get())));
    // Both lines are sent together, so the server has to stop handing out buffered lines once the
    // handler has disconnected the client.
    ASSERT_TRUE(c.send_bytes("first\nsecond\n"));
    EXPECT_TRUE(c.wait_closed(poller(s.get())));
    EXPECT_EQ(seen.lines, std::vector<std::string>{"first"});
}

TEST(DiagServer, ClientLeavingDuringALargeReply) {
    Seen seen;
    Server s = raw_server(seen);
    // 32 MiB is more than the socket buffers take in five polls, so output is still pending when
    // the client leaves, yet it stays under the 64 MiB cap and the reply is accepted.
    const std::string big(32 << 20, 'b');
    seen.on_line = [&](diag_server *srv, const std::string &) { EXPECT_TRUE(diag_server_reply(srv, big.c_str())); };
    LoopClient c;
    ASSERT_TRUE(c.connect_to(diag_server_port(s.get())));
    ASSERT_TRUE(c.send_bytes("big\n"));
    for (int i = 0; i < 5; i++) diag_server_poll(s.get());
    ASSERT_GT(diag_server_pending_output(s.get()), 0u);
    c.close_now();  // unread data: the kernel resets the connection
    LoopClient idle;
    // idle never connects; it lends its pump loop, which polls until the server has noticed the
    // reset.
    ASSERT_TRUE(idle.pump_until(poller(s.get()), [&] { return !diag_server_connected(s.get()); }));
    EXPECT_EQ(diag_server_pending_output(s.get()), 0u);
    // Still here (no SIGPIPE) and still serving.
    LoopClient next;
    // Without this, "after" would queue another 32 MiB reply.
    seen.on_line = nullptr;
    ASSERT_TRUE(next.connect_to(diag_server_port(s.get())));
    ASSERT_TRUE(next.send_bytes("after\n"));
    ASSERT_TRUE(next.pump_until(poller(s.get()), [&] { return seen.lines.size() == 2; }));
}

TEST(DiagServer, PortInUseAndNulls) {
    Server s(diag_server_create(0));
    ASSERT_TRUE(s);
    // The port is held by the live server s, so creating a second one on it must fail with null.
    EXPECT_EQ(diag_server_create(diag_server_port(s.get())), nullptr);  // no second listener
    EXPECT_EQ(diag_server_port(nullptr), 0);
    EXPECT_FALSE(diag_server_poll(nullptr));
    EXPECT_FALSE(diag_server_connected(nullptr));
    EXPECT_EQ(diag_server_pending_output(nullptr), 0u);
    EXPECT_FALSE(diag_server_write(s.get(), "x", 1));  // no client
    diag_server_destroy(nullptr);
}
