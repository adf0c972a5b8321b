// The control port over real loopback sockets, polled from the test loop:
// requests and replies, help, framing errors, the command table's limit,
// stopping with replies pending, the start-up port decision and the refusal
// of HTTP requests that a web page could make a browser send.
#include "host/cyc_tcp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/diagnostics_server.h"
#include "tests/host/json_shape.h"
#include "tests/host/loopback_client.h"
#include "tests/scratch_dir.h"

namespace {

// Counts the runs of cmd_count since SetUp last cleared it. Because it is visible outside the
// handler, a test can show that a request was not executed, even when no reply came back.
int g_counted = 0;

// Passing nullptr as the fields gives the bare reply, for example {"id":7,"ok":true}.
void cmd_ping(int32_t id, const char *) { cyc_tcp_ok(id, nullptr); }

void cmd_count(int32_t id, const char *) {
    g_counted++;
    // The second argument is a run of members without braces, spliced in after "ok". With
    // g_counted at 1 the reply to id 3 is {"id":3,"ok":true,"n":1}.
    cyc_tcp_ok(id, ("\"n\":" + std::to_string(g_counted)).c_str());
}

void cmd_echo(int32_t id, const char *line) {
    char text[256];
    // The handler gets the whole request line and picks out its own members. A missing "text" must
    // end in an error reply and a return, or the client would wait for an answer and text would be
    // used unset.
    if (!qarn_json_str(line, "text", text, sizeof text)) {
        cyc_tcp_err(id, "text missing");
        return;
    }
    // The decoded text has to be quoted again before it goes into the reply, since a bare quote or
    // backslash in it would break the JSON. The buffer is twice the size of text, so it still fits
    // if each character gains a backslash.
    char quoted[512];
    qarn_json_quote(text, quoted, sizeof quoted);
    cyc_tcp_ok(id, (std::string("\"text\":") + quoted).c_str());
}

// The two names sit on either side of the name limit and use different letters, so the longer one
// cut to 63 characters cannot match the shorter one by accident. Both have static storage, which
// keeps the c_str() pointers handed to cyc_tcp_register valid until the program ends.
const std::string kName63(63, 'n');
const std::string kName64(64, 'm');

void register_test_commands() {
    // SetUp runs before each fixture test, but registered commands outlive cyc_tcp_stop(), so a
    // second round would add each name again. The order of the calls below matters too, because
    // help lists the commands in that order.
    static bool done = false;
    if (done) return;
    done = true;
    cyc_tcp_register("ping", "answers", cmd_ping);
    cyc_tcp_register("count", "counts its calls", cmd_count);
    cyc_tcp_register("echo", "repeats \"text\"", cmd_echo);
    cyc_tcp_register(kName63.c_str(), "long name", cmd_ping);
    cyc_tcp_register(kName64.c_str(), "longer name", cmd_ping);
}

// The server only makes progress while it is polled, so the client's waiting functions take this
// and call it as they wait. Handlers therefore run on the test's own thread, and g_counted needs
// no lock.
const std::function<void()> kPump = [] { cyc_tcp_poll(); };

class CycTcp : public testing::Test {
protected:
    void SetUp() override {
        register_test_commands();
        g_counted = 0;
        // Port 0 lets the system pick a free port, so tests do not collide with each other or with
        // a running program. The real number is then read from cyc_tcp_port(). If either check
        // fails, the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(cyc_tcp_start(0));
        ASSERT_NE(cyc_tcp_port(), 0);
    }
    // Some tests have already called cyc_tcp_stop() themselves, so stopping a stopped server has
    // to be harmless.
    void TearDown() override { cyc_tcp_stop(); }

    // Sends the bytes and returns the next n reply lines.
    std::string ask(LoopClient &c, const std::string &bytes, size_t n = 1) {
        // Clearing first makes the returned text hold only what arrives from here on. Replies read
        // before this call are lost to the caller.
        c.received.clear();
        EXPECT_TRUE(c.send_bytes(bytes));
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. After a
        // timeout the caller still gets the partial text, and its own comparison shows what was
        // missing.
        EXPECT_TRUE(c.wait_lines(kPump, n)) << c.received;
        return c.received;
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void connect(LoopClient &c) { ASSERT_TRUE(c.connect_to(static_cast<uint16_t>(cyc_tcp_port()))); }
};

}  // namespace

TEST_F(CycTcp, RequestsAndIds) {
    LoopClient c;
    connect(c);
    // The rows fix how an id is read: a missing one counts as 0, a quoted "12" as 12 and 0x10 as
    // 16. A bare word works as a command without JSON. The echo row expects \t to come back as a
    // plain t. The R"x( delimiter is needed where the text itself contains )" and would end a
    // plain raw string early.
    struct Case {
        const char *request, *reply;
    } cases[] = {
        {R"({"cmd":"ping","id":7})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"ping"})", R"({"id":7,"ok":true})"},
        {R"({"cmd":"ping"})", R"({"id":0,"ok":true})"},
        {R"({"cmd":"ping","id":"12"})", R"({"id":12,"ok":true})"},
        {R"({"cmd":"ping","id":0x10})", R"({"id":16,"ok":true})"},
        {"ping", R"({"id":0,"ok":true})"},
        {R"({"cmd":"nope","id":9})", R"x({"id":9,"ok":false,"err":"unknown command (try help)"})x"},
        {R"({"cmd":"capabilities","id":4})", R"x({"id":4,"ok":false,"err":"unknown command (try help)"})x"},
        {R"({"cmd":"echo","id":3,"text":"a\"b\\c\td"})", R"({"id":3,"ok":true,"text":"a\"b\\ctd"})"},
        {R"({"cmd":"echo","id":5})", R"({"id":5,"ok":false,"err":"text missing"})"},
    };
    // Requests end in \r\n here while replies end in \n alone, so the \r must not become part of a
    // bare command such as ping.
    for (const Case &k : cases) EXPECT_EQ(ask(c, std::string(k.request) + "\r\n"), std::string(k.reply) + "\n");
    // A 63-character name is found; 64 characters are cut to 63 and miss
    // the command registered under the longer name.
    EXPECT_EQ(ask(c, "{\"cmd\":\"" + kName63 + "\",\"id\":1}\n"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(ask(c, "{\"cmd\":\"" + kName64 + "\",\"id\":2}\n"),
              "{\"id\":2,\"ok\":false,\"err\":\"unknown command (try help)\"}\n");
    // Blank lines get no reply.
    EXPECT_EQ(ask(c, "   \r\n\r\n{\"cmd\":\"ping\",\"id\":8}\n"), "{\"id\":8,\"ok\":true}\n");
}

// A line written as an object that names no command: valid JSON is an
// unknown command, anything else is said to be no valid JSON. A line whose
// "cmd" member can be read still runs, whatever the rest of its syntax.
TEST_F(CycTcp, LinesThatAreNotValidJsonAreSaidSo) {
    LoopClient c;
    connect(c);
    // The cases hold references to these two strings, so both must outlive the table.
    const std::string unknown = "unknown command (try help)", broken = "line is not valid JSON (try help)";
    // 4000 nested arrays are valid JSON and must not be reported as broken for their depth. The
    // line has 12 + 8000 + 1 = 8013 characters, short enough not to be refused as too long.
    const std::string deep = "{\"id\":5,\"a\":" + std::string(4000, '[') + std::string(4000, ']') + "}";
    // The id is still read from a broken line, so the client can match the error to its request.
    // Only lines that start with {, after optional blanks, are judged as JSON: "[1,2" is not valid
    // either, yet it counts as an unknown command.
    struct Case {
        std::string request;
        int id;
        const std::string &err;
    } cases[] = {
        {R"({"cmd":ping,"id":6})", 6, broken},
        {R"({cmd:"ping","id":6})", 6, broken},
        {R"({"cmd":"nope","id":9,})", 9, broken},
        {R"({"id":2)", 2, broken},
        {R"( {"id":2,"a":[1,]})", 2, broken},
        {R"({"id":2,"a":01})", 2, broken},
        {R"({"id":2,"a":1.})", 2, broken},
        {R"({"id":2,"a":"\x"})", 2, broken},
        {R"({"id":2,"a":"\u12g4"})", 2, broken},
        {R"({"id":2,"a" 1})", 2, broken},
        {R"({"id":2}})", 2, broken},
        {R"({"id":2} x)", 2, broken},
        {R"({"id":2,"a":tru})", 2, broken},
        {"{\"id\":2,\"a\":\"tab\tin\"}", 2, broken},
        {R"({"id":1})", 1, unknown},
        {R"({"id":1,"a":[1,-2.5e+3,0,true,false,null,{},[],{"b":"\u00e9\n\"\\"}]})", 1, unknown},
        {"{ \"id\" : 1 ,\t\"a\" : { } }", 1, unknown},
        {deep, 5, unknown},
        {"no such words", 0, unknown},
        {"[1,2", 0, unknown},
    };
    for (const Case &k : cases) {
        char quoted[512];
        qarn_json_quote(k.err.c_str(), quoted, sizeof quoted);
        EXPECT_EQ(ask(c, k.request + "\n"),
                  "{\"id\":" + std::to_string(k.id) + ",\"ok\":false,\"err\":" + quoted + "}\n")
            << k.request.substr(0, 80);
    }
    // Requests whose command can be read are answered as before.
    EXPECT_EQ(ask(c, "{\"cmd\":\"ping\",\"id\":3\n"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(ask(c, "{\"cmd\":\"ping\",\"id\":4,}\n"), "{\"id\":4,\"ok\":true}\n");
}

TEST_F(CycTcp, HelpListsEveryCommandWithHelpLast) {
    // The entries stand in registration order, with help after the commands registered before the
    // start. The summary of echo contains quotes, which shows that summaries are escaped.
    const std::string expected = "{\"id\":0,\"ok\":true,\"commands\":["
                                 "{\"name\":\"ping\",\"summary\":\"answers\"},"
                                 "{\"name\":\"count\",\"summary\":\"counts its calls\"},"
                                 "{\"name\":\"echo\",\"summary\":\"repeats \\\"text\\\"\"},"
                                 "{\"name\":\"" + kName63 + "\",\"summary\":\"long name\"},"
                                 "{\"name\":\"" + kName64 + "\",\"summary\":\"longer name\"},"
                                 "{\"name\":\"help\",\"summary\":\"list the commands\"}]}\n";
    LoopClient c;
    connect(c);
    EXPECT_EQ(ask(c, "help\n"), expected);
    const std::string with_id = ask(c, "{\"cmd\":\"help\",\"id\":4}\n");
    // The first 7 characters, {"id":0, are replaced, so the rest of the reply must be identical
    // whatever the id.
    EXPECT_EQ(with_id, "{\"id\":4" + expected.substr(7));
    EXPECT_TRUE(json_shape::object(with_id.substr(0, with_id.size() - 1)));
}

TEST_F(CycTcp, FramingErrorsAnswerWithIdZero) {
    LoopClient c;
    connect(c);
    // The overlong line must produce exactly one error and be dropped up to its newline. If its
    // tail were taken as a new line, an extra reply would come before that of id 2.
    EXPECT_EQ(ask(c, "{\"cmd\":\"ping\",\"id\":1,\"pad\":\"" + std::string(8200, 'p') + "\"}\n{\"cmd\":\"ping\",\"id\":2}\n", 2),
              "{\"id\":0,\"ok\":false,\"err\":\"command line too long\"}\n{\"id\":2,\"ok\":true}\n");
    const char with_nul[] = "{\"cmd\":\"ping\",\0\"id\":1}\n{\"cmd\":\"ping\",\"id\":3}\n";
    // The explicit length keeps the bytes after the embedded NUL, where a string built from the
    // pointer alone would end. Subtracting 1 leaves out the terminator of the literal.
    EXPECT_EQ(ask(c, std::string(with_nul, sizeof with_nul - 1), 2),
              "{\"id\":0,\"ok\":false,\"err\":\"NUL byte in command line\"}\n{\"id\":3,\"ok\":true}\n");
}

TEST_F(CycTcp, ReplyFmtSendsOnlyMatchingFormats) {
    LoopClient c;
    connect(c);
    c.pump_for(kPump, 20);  // accepted
    // Of these four formats, the two that start with an "id" member are sent, with "ok":true
    // inserted behind the id. The other two send nothing, so three lines in all are expected once
    // ping is answered. The replies have to be read inside ask(), which clears anything received
    // earlier.
    cyc_tcp_reply_fmt("{\"id\":%d,\"x\":%d,\"s\":\"%s\"}", 5, 9, "v");
    cyc_tcp_reply_fmt("not a reply %d", 1);
    cyc_tcp_reply_fmt("{\"cmd\":%d}", 1);
    cyc_tcp_reply_fmt("{\"id\":6}");
    EXPECT_EQ(ask(c, "{\"cmd\":\"ping\",\"id\":7}\n", 3),
              "{\"id\":5,\"ok\":true,\"x\":9,\"s\":\"v\"}\n{\"id\":6,\"ok\":true}\n{\"id\":7,\"ok\":true}\n");
}

TEST_F(CycTcp, StopDeliversPendingReplies) {
    LoopClient c;
    connect(c);
    // Replies made outside a handler need an accepted client to go to, so the server is polled
    // before cyc_tcp_ok is called.
    c.pump_for(kPump, 20);
    // 8 MiB is more than a socket usually takes at once, so part of the reply is still waiting in
    // the server when it is told to stop.
    const std::string fields = "\"blob\":\"" + std::string(8 << 20, 'z') + "\"";
    cyc_tcp_ok(1, fields.c_str());
    std::atomic<size_t> got{0};
    std::atomic<bool> eof{false};
    // cyc_tcp_stop() blocks this thread while it delivers, so another thread has to drain the
    // socket at the same time. The results are atomic because both threads use them.
    std::thread reader([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char buf[65536];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{c.fd, POLLIN, 0};
            // The short timeout brings the loop back to its 10-second deadline even if no data
            // arrives, so join() cannot hang.
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            // An error ends the loop just as an orderly close does. The byte count checked
            // afterwards tells a complete delivery from one that was cut off.
            if (n <= 0) {
                eof = true;
                return;
            }
            got += static_cast<size_t>(n);
        }
    });
    cyc_tcp_stop();
    reader.join();
    EXPECT_TRUE(eof);
    // The literal is the reply without its fields, 20 bytes with the newline. The fields add
    // 8388608 + 9, so 8388637 bytes are expected.
    EXPECT_EQ(got.load(), std::strlen("{\"id\":1,\"ok\":true,}\n") + fields.size());
    EXPECT_EQ(cyc_tcp_port(), 0);
}

TEST_F(CycTcp, StopGivesUpOnAClientThatStopsReading) {
    LoopClient c;
    connect(c);
    c.pump_for(kPump, 20);
    // Nobody reads from the client here, so 48 MiB fills the socket buffers and the rest cannot
    // leave the server.
    const std::string fields = "\"blob\":\"" + std::string(48 << 20, 'z') + "\"";
    cyc_tcp_ok(1, fields.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    cyc_tcp_stop();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The lower bound shows that stopping gives a slow client about two seconds, the upper bound
    // that it does not wait on for ever.
    EXPECT_GT(s, 1.9);
    EXPECT_LT(s, 2.6);
    EXPECT_EQ(cyc_tcp_port(), 0);
}

// The expected messages need a table that is empty at the start, and commands are not removed by
// stopping. This test therefore needs a process in which no fixture test has run before it;
// otherwise a name earlier than c128 would be the first one refused.
TEST(CycTcpTable, FullTableRefusesAndHelpStillOpens) {
    static char names[CYC_TCP_MAX_COMMANDS + 1][16];
    testing::internal::CaptureStderr();
    // The loop runs one past the limit: c0 to c127 fill the 128 places and c128 is refused.
    for (int i = 0; i <= CYC_TCP_MAX_COMMANDS; i++) {
        std::snprintf(names[i], sizeof names[i], "c%d", i);
        cyc_tcp_register(names[i], "", cmd_ping);
    }
    cyc_tcp_register(nullptr, "", cmd_ping);
    // Starting is what tries to add help. The full table refuses it, yet the server must still
    // open, so stderr is collected only after this call.
    ASSERT_TRUE(cyc_tcp_start(0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[cyc tcp] command table full: c128 is not served\n"
              "[cyc tcp] command table full: (null) is not served\n"
              "[cyc tcp] command table full: help is not served\n");
    LoopClient c;
    ASSERT_TRUE(c.connect_to(static_cast<uint16_t>(cyc_tcp_port())));
    ASSERT_TRUE(c.send_bytes("{\"cmd\":\"c127\",\"id\":1}\n{\"cmd\":\"c128\",\"id\":2}\nhelp\n"));
    ASSERT_TRUE(c.wait_lines(kPump, 3));
    EXPECT_EQ(c.received,
              "{\"id\":1,\"ok\":true}\n"
              "{\"id\":2,\"ok\":false,\"err\":\"unknown command (try help)\"}\n"
              "{\"id\":0,\"ok\":false,\"err\":\"unknown command (try help)\"}\n");
    cyc_tcp_stop();
}

// The option is tried first, then the environment, then debug.ini with 4370. Text that is no
// number, an empty value and 0 pass the choice on: "0" with "6000" gives 6000. A negative value
// ends it with port 0, so "-1" with "6000" gives 0 even when debug.ini exists. Values above 65535
// are returned unchanged and left for cyc_tcp_open to refuse.
TEST(CycTcpStartup, PortDecisionTable) {
    struct Case {
        const char *option, *env;
        bool debug_ini;
        long port;
    } cases[] = {
        {nullptr, nullptr, false, 0},   {nullptr, nullptr, true, 4370}, {"5000", nullptr, true, 5000},
        {"0", "6000", true, 6000},      {"5000", "6000", false, 5000},  {nullptr, "", true, 4370},
        {nullptr, "abc", true, 4370},   {nullptr, "abc", false, 0},     {"abc", "7000", false, 7000},
        {"-1", "6000", true, 0},        {nullptr, "-5", true, 0},       {"70000", nullptr, false, 70000},
        {nullptr, "65536", true, 65536}, {" 42", nullptr, false, 42},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << (k.option ? k.option : "-") << " / " << (k.env ? k.env : "-") << " / "
                                        << k.debug_ini);
        EXPECT_EQ(cyc_tcp_choose_port(k.option, k.env, k.debug_ini), k.port);
    }
}

TEST(CycTcpStartup, OpenMessages) {
    // A port above 65535 is not narrowed to another one.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Cut to 16 bits, 70000 would become 4464, and the server would listen on a port nobody asked
    // for.
    EXPECT_FALSE(cyc_tcp_open(70000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cyc tcp] cannot listen on port 70000\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A port someone else listens on.
    diag_server *other = diag_server_create(0);
    ASSERT_NE(other, nullptr);
    // The other server gets a free port from the system, which makes it a port that is certainly
    // in use for the next call.
    const long busy = diag_server_port(other);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_tcp_open(busy));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cyc tcp] cannot listen on port " + std::to_string(busy) + "\n");
    // The listener must be gone before the same number is opened again below.
    diag_server_destroy(other);
    // The same port once it is free.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_tcp_open(busy));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[cyc tcp] listening on 127.0.0.1:" + std::to_string(busy) + "\n");
    cyc_tcp_stop();
}

// debug.ini beside the executable: a private copy of a small program that
// decides and opens the port as the window does.
TEST(CycTcpStartup, DebugIniBesideTheExecutable) {
    ScratchDir dir("tcp-probe");
    ASSERT_FALSE(dir.path.empty());
    const std::string probe = dir / "tcp_port_probe";
    std::filesystem::copy_file(TCP_PORT_PROBE, probe);
    ASSERT_EQ(chmod(probe.c_str(), 0755), 0);
    // env -u removes a value inherited from the caller's environment, which would otherwise decide
    // the port. The optional assignment after it applies to this one run. Joining stderr to the
    // output lets the refusal messages be compared as well.
    auto run = [&](const std::string &env, const std::string &args) {
        const std::string cmd = "env -u RADORID_ORE_VAV " + env + " " + probe + " " + args + " 2>&1";
        std::string out;
        if (FILE *p = popen(cmd.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    };
    // This run has to come before debug.ini is written, as it shows the result without that file.
    EXPECT_EQ(run("", ""), "port 0\n");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next run. It holds nothing but a comment, so its presence alone is enough.
    std::ofstream(dir / "debug.ini") << "; opens the control port\n";
    const std::string opened = run("", "");
    // 4370 is a fixed port that another program on the machine may hold, so both outcomes are
    // accepted. The chosen port must be the same in either case.
    EXPECT_TRUE(opened == "port 4370\n[cyc tcp] listening on 127.0.0.1:4370\n" ||
                opened == "port 4370\n[cyc tcp] cannot listen on port 4370\n")
        << opened;
    EXPECT_EQ(run("RADORID_ORE_VAV=", ""), opened);  // empty counts as 0
    EXPECT_EQ(run("RADORID_ORE_VAV=-1", ""), "port 0\n");
    EXPECT_EQ(run("", "-3"), "port 0\n");
    EXPECT_EQ(run("RADORID_ORE_VAV=99999", ""), "port 99999\n[cyc tcp] cannot listen on port 99999\n");
    // An option of 0 leaves the choice to the environment, unlike the -3 above.
    EXPECT_EQ(run("RADORID_ORE_VAV=99999", "0"), "port 99999\n[cyc tcp] cannot listen on port 99999\n");
}

TEST_F(CycTcp, HttpRequestsAreClosedUnanswered) {
    const std::string port = std::to_string(cyc_tcp_port());
    // Each body line would be a valid command on its own. If the server read past the HTTP
    // headers, g_counted would rise.
    const std::string body = "{\"cmd\":\"count\",\"id\":1}\n{\"cmd\":\"count\",\"id\":2}\n";
    const std::string headers = "Host: 127.0.0.1:" + port +
                                "\r\nOrigin: http://pages.example\r\nContent-Type: text/plain;charset=UTF-8\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // The chunks are sent one at a time. The last but one case splits its method and target, so
    // the request must be recognised across several reads and without regard to case. The
    // 9000-character target exceeds the line limit, yet must not draw the "too long" reply.
    struct Case {
        const char *what;
        std::vector<std::string> chunks;
    } cases[] = {
        {"POST with JSON lines", {"POST /run HTTP/1.1\r\n" + headers + body}},
        {"POST with a 9000-character target",
         {"POST /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + headers + body}},
        {"OPTIONS preflight",
         {"OPTIONS /run HTTP/1.1\r\nHost: 127.0.0.1:" + port +
          "\r\nOrigin: http://pages.example\r\nAccess-Control-Request-Method: POST\r\n"
          "Access-Control-Request-Headers: content-type\r\n\r\n"}},
        {"WebSocket upgrade",
         {"GET /socket HTTP/1.1\r\nHost: 127.0.0.1:" + port +
          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\nOrigin: http://pages.example\r\n\r\n" + body}},
        {"absolute form, lower case, in pieces", {"po", "st http", "://127.0.0.1/ HTTP/1.1\r\n\r\n" + body}},
        {"asterisk form", {"OPTIONS * HTTP/1.1\r\n\r\n" + body}},
    };
    testing::internal::CaptureStderr();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        LoopClient c;
        connect(c);
        for (const std::string &chunk : k.chunks) {
            ASSERT_TRUE(c.send_bytes(chunk));
            // Polling between chunks lets the server see each piece by itself instead of one
            // joined read.
            c.pump_for(kPump, 5);
        }
        // The close is awaited first, so the two checks below look at the final state of the
        // connection.
        EXPECT_TRUE(c.wait_closed(kPump));
        EXPECT_EQ(c.received, "");
        EXPECT_EQ(g_counted, 0);
    }
    // Six connections were closed but one message is expected, so a page that keeps trying cannot
    // flood the log.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cyc tcp] closed a connection that spoke HTTP; the control port takes JSON lines\n");
    // A JSON client connecting next is served, and lines that only resemble
    // a request line are not refused.
    LoopClient c;
    connect(c);
    EXPECT_EQ(ask(c, "{\"cmd\":\"count\",\"id\":3}\n"), "{\"id\":3,\"ok\":true,\"n\":1}\n");
    LoopClient d;
    // The first client leaves before the second connects, so d is the only one being served.
    c.close_now();
    connect(d);
    EXPECT_EQ(ask(d, "ping  /x\n"), "{\"id\":0,\"ok\":false,\"err\":\"unknown command (try help)\"}\n");
    // This line ends in a bare \n, while the request lines refused above end in \r\n. It is
    // answered as an ordinary unknown command.
    EXPECT_EQ(ask(d, "GET /x HTTP/1.1\n"), "{\"id\":0,\"ok\":false,\"err\":\"unknown command (try help)\"}\n");
}
