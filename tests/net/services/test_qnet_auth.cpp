// Account sign-in against the test lobby server, each test in its own
// process (the account record is one per process) and its own network
// namespace with only loopback up.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_auth.h"
#include "net/services/qnet_cred_store.h"
#include "net/services/qnet_hmac.h"
#include "tests/net/services/netns_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Each byte gives two lowercase digits, high nibble first, so 0x0b becomes "0b" and a 32-byte MAC
// becomes the 64 characters the vector table holds.
std::string hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Any stat failure counts as absent, and a directory counts as present.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Waits (real time) for the running job to end; false after 20 s.
bool wait_idle() {
    // 2000 rounds of 10 ms make the 20 s. usleep runs on real time, so the limit holds even while
    // the job's own waits run on the test clock.
    for (int i = 0; i < 2000; ++i) {
        if (!qnet_account_test_busy()) return true;
        usleep(10000);
    }
    return false;
}

// A private namespace, a scratch working directory (plain credential files
// land there), a fake xdg-open on PATH recording the URL, a memory store and
// the test lobby server. Waits run on the test clock.
class Account : public testing::Test {
protected:
    ScratchDir dir{"account"};
    std::string old_cwd;
    std::string old_path;
    // Both pointers stay null if SetUp skips. GoogleTest runs TearDown after a skip or a failed
    // ASSERT in SetUp too, so TearDown has to cope with a half-built fixture.
    qnet_cred_store* store = nullptr;
    LobbyServer* server = nullptr;

    void SetUp() override {
        // The macro returns from the function it stands in, so it must be expanded in SetUp
        // itself. It comes first because a child process inherits the network namespace: a server
        // started earlier would listen on a different loopback from the one the client uses.
        QNET_TEST_NETNS_OR_SKIP();
        // Must run before PATH is replaced below, because LobbyServer finds python3 through PATH.
        // The constructor blocks until the child prints its port, so the server is listening once
        // it returns, and port 0 means that no port line arrived.
        server = new LobbyServer();
        ASSERT_NE(server->port, 0) << "the test lobby server did not start";
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        mkdir((dir / "bin").c_str(), 0755);
        const std::string opener = dir / "bin/xdg-open";
        // The script writes a temporary file and renames it, so opened() can never read half a
        // URL. mv is called by its full path because PATH will hold nothing but this bin
        // directory. The unnamed stream is closed at the end of the statement, so the script is
        // complete before chmod and any launch.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (dir / "opened.tmp") << "' && /bin/mv '"
                              << (dir / "opened.tmp") << "' '" << (dir / "opened") << "'\n";
        chmod(opener.c_str(), 0755);
        // Kept for TearDown and for start_other(), which needs the real PATH for a moment to start
        // another python3.
        old_path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (dir / "bin").c_str(), 1);
        // A store made with 0 accepts writes; PlainFileStaysWhenTheStoreRefusesTheWrite makes one
        // with 1 to get refusals.
        store = qnet_cred_store_memory_create(0);
        qnet_account_test_use_store(store);
        // Tests compare differences between two clock readings, so the starting value of 1000 does
        // not affect their results.
        qnet_os_test_clock_enable(1000);
    }
    void TearDown() override {
        if (server) {
            // Stalled requests must be let go before the wait, or a job held by a "stall" script
            // would keep wait_idle() going for its full 20 s. The wait in turn comes before the
            // server and the store are destroyed, since a running job may still use them.
            server->release();
            EXPECT_TRUE(wait_idle()) << "a job still ran at the end";
        }
        qnet_os_test_clock_disable();
        delete server;
        // The account record has to let go of the fixture's store before that store is destroyed
        // on the next line.
        qnet_account_test_use_store(nullptr);
        qnet_cred_store_memory_destroy(store);
        if (!old_path.empty()) setenv("PATH", old_path.c_str(), 1);
        if (!old_cwd.empty()) {
            EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        }
    }
    // Puts a credential the server accepts into the store.
    void hold_credential(const char* name = "netplay_secret") {
        // Server and store get the same id and secret, so a resume can prove itself. Later
        // script() calls in the tests name just the keys they change and rely on this "known"
        // entry staying in force.
        server->script(R"({"known":{"p-1":"s3cret"}})");
        ASSERT_EQ(store->store(store->self, name, "p-1", "s3cret"), 0);
    }
    // Returns "id secret", the same form as a plain credential file's first line. A missing entry
    // and a failed load both give "", so tests use "" to mean that nothing is stored.
    std::string stored(const char* name = "netplay_secret") {
        char id[64], secret[96];
        if (store->load(store->self, name, id, sizeof id, secret, sizeof secret) != 1) return "";
        return std::string(id) + " " + secret;
    }
    // A second test lobby server (PATH names only the fake opener here).
    std::unique_ptr<LobbyServer> start_other() {
        // The value is copied into a string because the setenv calls that follow may invalidate
        // the pointer getenv returned. PATH is put back afterwards so that a later sign-in finds
        // the fake opener and not a real browser.
        const std::string mine = getenv("PATH");
        setenv("PATH", old_path.c_str(), 1);
        auto other = std::make_unique<LobbyServer>();
        setenv("PATH", mine.c_str(), 1);
        return other;
    }
    std::string opened() {
        // Polls for up to 5 s of real time. The opener is a process of its own, so the file may
        // appear only after the account job has gone idle.
        for (int i = 0; i < 500; ++i) {
            if (exists(dir / "opened")) return slurp(dir / "opened");
            usleep(10000);
        }
        return "";
    }
};

TEST(QnetAccountUrl, HostAndPortFromTheLobbyUrl) {
    const struct {
        const char* url;
        const char* host;
        uint16_t port;
    } rows[] = {
        {"ws://lobby.example:9000/ws", "lobby.example", 9000},
        {"wss://lobby.example/ws/deep:1", "lobby.example", 8765},
        {"lobby.example:1234", "lobby.example", 1234},
        {"[::1]", "[::1]", 8765},
        {"ws://[::1]/ws", "[::1]", 8765},
        {"ws://[::1]:9001/ws", "[::1]", 9001},
        {"ws://host:notaport/", "", 8765},  // a malformed port is refused, not guessed
        {"", "", 8765},
        {nullptr, "", 8765},
    };
    for (const auto& r : rows) {
        char host[192];
        uint16_t port = 0;
        qnet_account_parse_url(r.url, host, sizeof host, &port);
        EXPECT_STREQ(host, r.host) << (r.url ? r.url : "(null)");
        EXPECT_EQ(port, r.port) << (r.url ? r.url : "(null)");
    }
    char host[192];
    uint16_t port = 0;
    // The host buffer holds 192 bytes, so 191 characters and the terminator remain of the 300. The
    // port is not checked for this input.
    const std::string long_host = "ws://" + std::string(300, 'h') + ":77/x";
    qnet_account_parse_url(long_host.c_str(), host, sizeof host, &port);
    EXPECT_EQ(std::string(host), std::string(191, 'h')) << "the text before the path is cut at 191";
}

// The 131-byte keys are longer than SHA-256's 64-byte block and so take the path where HMAC hashes
// the key first. The key of bytes 01 to 19 is built from a C string literal, which works because
// it contains no zero byte.
TEST(QnetAccountHmac, Rfc4231CasesWithoutZeroBytes) {
    const struct {
        std::string key, data;
        const char* mac;
    } rows[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& r : rows) {
        uint8_t mac[32];
        qnet_hmac_sha256(r.key.data(), r.key.size(), r.data.data(), r.data.size(), mac);
        EXPECT_EQ(hex(mac, 32), r.mac) << r.data;
    }
}

TEST(QnetAccountJson, ReadsAndEscapesStrings) {
    // Sixteen bytes leave room for 15 characters and the terminator, which is why the 19-character
    // value below comes back as "0123456789abcde", still with result 1.
    char out[16];
    EXPECT_EQ(qnet_account_json_string(R"({"a":1,"nonce" : "x\"y\\z\n"})", "nonce", out, sizeof out), 1);
    EXPECT_STREQ(out, "x\"y\\z\n");
    // A value that is not a string gives 0 and also clears the buffer, so the text of the previous
    // call does not linger.
    EXPECT_EQ(qnet_account_json_string(R"({"nonce":12})", "nonce", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(qnet_account_json_string(R"({"nonce":"0123456789abcdefXYZ"})", "nonce", out, sizeof out), 1);
    EXPECT_STREQ(out, "0123456789abcde") << "cut at the field's length";
    // A string that ends without its closing quote is still returned, with result 1.
    EXPECT_EQ(qnet_account_json_string(R"({"nonce":"open)", "nonce", out, sizeof out), 1);
    EXPECT_STREQ(out, "open");

    char esc[64];
    qnet_account_json_escape("a\"b\\c\x01\td", 126, esc, sizeof esc);
    EXPECT_STREQ(esc, "a\\\"b\\\\c\\u0001\\td") << "control bytes escaped, not dropped";
    // The limit counts output characters without the terminator. After "ab" one place is left, but
    // the escaped quote needs two, so it is dropped whole.
    qnet_account_json_escape("ab\"", 3, esc, sizeof esc);
    EXPECT_STREQ(esc, "ab") << "an escape pair is never split";
}

// The state numbers in these tests are 0 for signed out, 1 while a sign-in or resume is under way,
// 2 for signed in and 3 for a failure whose text is in qnet_account_error().
TEST_F(Account, LoginPollsUntilSignedInAndStoresTheCredential) {
    // The start is held until the signing-in state has been read.
    server->script(
        R"({"poll":[202,202,200],"start_url":"http://127.0.0.1:1/signin?x=1&y=2","stall":["/auth/discord/start"]})");
    qnet_account_init(server->url().c_str());
    EXPECT_EQ(qnet_account_state(), 0);
    // The capture spans the worker's whole run and is read only after wait_idle(), so the check
    // further down that no session is printed covers the worker's output as well.
    CaptureStderr();
    const uint64_t t0 = qnet_os_monotonic_ms();
    ASSERT_EQ(qnet_account_login_begin(), 0);
    EXPECT_EQ(qnet_account_state(), 1);
    server->release();
    ASSERT_TRUE(wait_idle());
    const std::string err = GetCapturedStderr();
    // Two answers of 202 cost 2000 ms each and the final 200 costs nothing, giving 4000. The
    // comparison can be exact because these waits are counted on the test clock.
    EXPECT_EQ(qnet_os_monotonic_ms() - t0, 4000u) << "2 s after each 202";
    EXPECT_EQ(qnet_account_state(), 2);
    EXPECT_STREQ(qnet_account_session(), "sess-c0de");
    EXPECT_STREQ(qnet_account_handle(), "Hero");
    EXPECT_STREQ(qnet_account_username(), "hero#1");
    EXPECT_STREQ(qnet_account_error(), "");
    EXPECT_EQ(opened(), "http://127.0.0.1:1/signin?x=1&y=2");
    EXPECT_EQ(server->count("/auth/discord/poll"), 3);
    // Only the id is compared, as a prefix, because this script does not fix the secret that the
    // server issues.
    EXPECT_EQ(stored().rfind("p-1 ", 0), 0u) << "the credential went to the store";
    EXPECT_FALSE(exists(dir / "netplay_secret")) << "no plain file is written";
    EXPECT_EQ(err.find("sess-"), std::string::npos) << "nothing prints the session";
    // Every request names the lobby URL's host and port.
    const std::string host_line = "127.0.0.1:" + std::to_string(server->port) + "\n";
    // Four lines are expected: one start request and three polls.
    EXPECT_EQ(qnet_test_http(server->port, "GET", "/test/hosts"), host_line + host_line + host_line + host_line);
    EXPECT_EQ(qnet_account_available(), 1);
}

TEST_F(Account, WithoutAKeyringTheSignInLastsOnlyThisRun) {
    // A null store stands for a desktop without a keyring.
    qnet_account_test_use_store(nullptr);
    server->script(R"({"poll":[200]})");
    qnet_account_init(server->url().c_str());
    CaptureStderr();
    ASSERT_EQ(qnet_account_login_begin(), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(GetCapturedStderr(),
              "qnet_account: no desktop keyring is available; this sign-in will not be remembered after the game "
              "closes\n");
    EXPECT_EQ(qnet_account_state(), 2);
    EXPECT_FALSE(exists(dir / "netplay_secret"));
}

// The rows depend on their order. A script changes only the keys it names, so later rows undo
// earlier ones: the second sets "start" back to 200 after the 500, the third restores the code,
// the fourth the URL, and the last empties "close" again.
TEST_F(Account, LoginFailuresEndWithTheirErrorTexts) {
    qnet_account_init(server->url().c_str());
    const struct {
        const char* script;
        bool browser;
        const char* error;
    } rows[] = {
        {R"({"start":500})", true, "Could not reach the lobby server to start the sign-in."},
        {R"({"start":200,"start_code":""})", true, "Could not reach the lobby server to start the sign-in."},
        {R"({"start_code":"c0de","start_url":""})", true, "Could not reach the lobby server to start the sign-in."},
        {R"({"start_url":"http://127.0.0.1/signin"})", false,
         "Could not launch a browser. Check your default browser setup, then press Retry."},
        {R"({"poll":[403],"poll_body":"code expired"})", true,
         "That sign-in expired before it finished. Press Retry to start a new one."},
        {R"({"poll":[403],"poll_body":"denied"})", true, "Discord sign-in did not complete. Press Retry."},
        {R"({"poll":[500],"poll_body":""})", true, "Discord sign-in did not complete. Press Retry."},
        {R"({"poll":[200],"close":["/auth/discord/poll"]})", true,
         "Lost contact with the lobby server during sign-in. Press Retry."},
        {R"({"poll":[202],"close":[]})", true, "Discord did not answer in time. Press Retry."},
    };
    for (const auto& r : rows) {
        server->script(r.script);
        // With PATH pointing at a missing directory, no xdg-open can be found, which produces the
        // browser error. The server is already running and is not affected.
        setenv("PATH", r.browser ? (dir / "bin").c_str() : "/nonexistent", 1);
        CaptureStderr();
        ASSERT_EQ(qnet_account_login_begin(), 0) << r.script;
        ASSERT_TRUE(wait_idle()) << r.script;
        // The text is thrown away, but the call is needed: GoogleTest allows one stderr capture at
        // a time, and the next row starts another.
        GetCapturedStderr();
        EXPECT_EQ(qnet_account_state(), 3) << r.script;
        EXPECT_STREQ(qnet_account_error(), r.error) << r.script;
        // None of these failures marks sign-in as unavailable; a 503 from the start request does,
        // as NoDiscordSignInMakesTheServiceUnavailable shows.
        EXPECT_EQ(qnet_account_available(), 1) << r.script;
    }
    EXPECT_EQ(stored(), "") << "no failure stores a credential";
    // The count covers all rows, but nearly all of it comes from the last one, where 202 is
    // answered until the job gives up. At 2 s per poll, 150 polls are about 300 s on the test
    // clock.
    EXPECT_GE(server->count("/auth/discord/poll"), 150);
}

TEST_F(Account, PollEndLinePrintsStatusAndBody) {
    server->script(R"({"poll":[403],"poll_body":"denied by user"})");
    qnet_account_init(server->url().c_str());
    CaptureStderr();
    ASSERT_EQ(qnet_account_login_begin(), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(GetCapturedStderr(), "qnet_account: poll ended with HTTP 403 denied by user\n");
}

TEST_F(Account, NoDiscordSignInMakesTheServiceUnavailable) {
    server->script(R"({"start":503})");
    qnet_account_init(server->url().c_str());
    ASSERT_EQ(qnet_account_login_begin(), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_account_available(), 0);
    EXPECT_EQ(qnet_account_state(), 3);
    EXPECT_STREQ(qnet_account_error(), "This lobby server does not offer Discord sign-in.");
    // A server that offers it again clears the flag.
    server->script(R"({"start":200,"poll":[200]})");
    ASSERT_EQ(qnet_account_login_begin(), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_account_available(), 1);
    EXPECT_EQ(qnet_account_state(), 2);
}

TEST_F(Account, StalledJobGivesStillFinishingAndANewerLoginCancelsAWaitingOne) {
    server->script(R"({"poll":[202],"stall":["/auth/discord/poll"]})");
    qnet_account_init(server->url().c_str());
    ASSERT_EQ(qnet_account_login_begin(), 0);
    // The poll must have reached the server before the second sign-in is tried. Before that the
    // worker might be between requests, where it can see a cancel, and the call would not be
    // refused.
    for (int i = 0; i < 500 && server->count("/auth/discord/poll") == 0; ++i) usleep(10000);
    ASSERT_EQ(server->count("/auth/discord/poll"), 1);
    // The worker is blocked on the stalled answer and cannot see the cancel.
    EXPECT_EQ(qnet_account_login_begin(), -1);
    EXPECT_STREQ(qnet_account_error(), "Still finishing the last sign-in attempt. Try again in a moment.");
    EXPECT_EQ(qnet_account_state(), 1);
    // Released, it answers 202, sees the cancel and ends without a state.
    server->script(R"({"poll":[202],"stall":[]})");
    // The new script with its empty "stall" list is set before the release, so that a further poll
    // cannot be held again.
    server->release();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_account_state(), 1) << "a cancelled job leaves the state alone";

    // A job waiting between polls is cancelled by a newer sign-in at once
    // (real time here: the old job must see the cancel within the wait).
    qnet_os_test_clock_disable();
    ASSERT_EQ(qnet_account_login_begin(), 0);
    // The first sign-in of this test already made one start request, so a count of 2 means the new
    // job's start has arrived. Changing the code only after that lets the final session
    // "sess-second" show that the newest sign-in won.
    for (int i = 0; i < 500 && server->count("/auth/discord/start") < 2; ++i) usleep(10000);
    server->script(R"({"poll":[200],"start_code":"second"})");
    ASSERT_EQ(qnet_account_login_begin(), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_account_state(), 2);
    EXPECT_STREQ(qnet_account_session(), "sess-second");
}

TEST_F(Account, ResumeProvesTheStoredCredential) {
    hold_credential();
    // The challenge is held until the resuming state has been read (a fast
    // worker could otherwise be signed in already).
    server->script(R"({"stall":["/auth/challenge"]})");
    qnet_account_init(server->url().c_str());
    EXPECT_EQ(qnet_account_state(), 0);
    // Loading the credential in init starts nothing by itself; the first pump starts the resume.
    qnet_account_pump();
    EXPECT_EQ(qnet_account_state(), 1);
    server->release();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_account_state(), 2);
    EXPECT_STREQ(qnet_account_session(), "sess-resumed");
    EXPECT_STREQ(qnet_account_handle(), "Hero");
    // Once per process.
    qnet_account_pump();
    EXPECT_EQ(qnet_account_test_busy(), 0);
    EXPECT_EQ(server->count("/auth/session"), 1);
}

TEST_F(Account, ResumeAgainstAFailingServerTriesThreeTimesAndKeepsTheCredential) {
    hold_credential();
    server->script(R"({"challenge":500})");
    qnet_account_init(server->url().c_str());
    const uint64_t t0 = qnet_os_monotonic_ms();
    qnet_account_pump();
    ASSERT_TRUE(wait_idle());
    // Three tries have two gaps, 250 + 750 = 1000 ms, and there is no wait after the last try.
    EXPECT_EQ(qnet_os_monotonic_ms() - t0, 1000u) << "waits of 250 and 750 ms";
    EXPECT_EQ(server->count("/auth/challenge"), 3);
    EXPECT_EQ(qnet_account_state(), 3);
    EXPECT_STREQ(qnet_account_error(),
                 "Could not reach the sign-in server. Your sign-in is saved; this will retry next time.");
    EXPECT_STREQ(qnet_account_session(), "");
    // A 500 says nothing about the credential itself, so it is kept, unlike after the 401 in
    // RejectedResumeDeletesTheCredential.
    EXPECT_EQ(stored(), "p-1 s3cret");
}

TEST_F(Account, ResumeWithoutAListenerTriesThreeTimes) {
    hold_credential();
    // A port nobody listens on.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is still 0 here, so the kernel picks a free port, and getsockname reads back which
    // one.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    // Once the socket is closed nothing listens on the port, so connecting to it is refused at
    // once and does not hang until a timeout.
    close(s);
    qnet_account_init(("ws://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/ws").c_str());
    const uint64_t t0 = qnet_os_monotonic_ms();
    qnet_account_pump();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_os_monotonic_ms() - t0, 1000u);
    EXPECT_EQ(qnet_account_state(), 3);
    EXPECT_EQ(stored(), "p-1 s3cret");
}

TEST_F(Account, RejectedResumeDeletesTheCredential) {
    hold_credential();
    // The credential now exists both in the store and as a file. After the rejection neither copy
    // may be left, or a later start could pick it up again.
    std::ofstream(dir / "netplay_secret") << "p-1 s3cret\n";
    server->script(R"({"challenge":401})");
    qnet_account_init(server->url().c_str());
    qnet_account_pump();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_account_state(), 0);
    EXPECT_STREQ(qnet_account_error(), "");
    EXPECT_EQ(stored(), "");
    EXPECT_FALSE(exists(dir / "netplay_secret"));
}

TEST_F(Account, SessionRefusedForABadProofDeletesTheCredential) {
    // The server knows another secret: the proof fails and /auth/session says 401.
    server->script(R"({"known":{"p-1":"other"}})");
    // The store is filled directly because hold_credential() would also teach the server the
    // matching secret. The count of one session request shows that the challenge passed and the
    // refusal came at the second step.
    ASSERT_EQ(store->store(store->self, "netplay_secret", "p-1", "s3cret"), 0);
    qnet_account_init(server->url().c_str());
    qnet_account_pump();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(server->count("/auth/session"), 1);
    EXPECT_EQ(qnet_account_state(), 0);
    EXPECT_EQ(stored(), "");
}

TEST_F(Account, SignOutDuringResumeIsRefused) {
    hold_credential();
    server->script(R"({"stall":["/auth/challenge"]})");
    qnet_account_init(server->url().c_str());
    qnet_account_pump();
    // The stalled challenge guarantees that the resume is still running here. The refused call
    // must change nothing: once released, the resume ends signed in with the credential intact.
    EXPECT_EQ(qnet_account_sign_out(), -1);
    EXPECT_EQ(qnet_account_state(), 1);
    server->release();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_account_state(), 2);
    EXPECT_EQ(stored(), "p-1 s3cret");
}

TEST_F(Account, SignOutRevokesAndDeletesEverything) {
    // The configured path serves both as the entry's name in the store and as a file path relative
    // to the working directory, so both copies are set up under "cred/alt". The path is set before
    // init, which loads the credential.
    hold_credential("cred/alt");
    mkdir((dir / "cred").c_str(), 0755);
    std::ofstream(dir / "cred/alt") << "p-1 s3cret\n";
    qnet_account_set_secret_path("cred/alt");
    qnet_account_init(server->url().c_str());
    qnet_account_pump();
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(qnet_account_state(), 2);
    ASSERT_EQ(qnet_account_sign_out(), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_account_state(), 0);
    EXPECT_EQ(server->count("/auth/secret/revoke"), 1);
    EXPECT_EQ(stored("cred/alt"), "");
    EXPECT_FALSE(exists(dir / "cred/alt"));
    EXPECT_STREQ(qnet_account_session(), "");
    EXPECT_STREQ(qnet_account_handle(), "");
    EXPECT_STREQ(qnet_account_username(), "");
}

// ---- another lobby server ------------------------------------------------

constexpr const char* kUnknownHere =
    "This lobby server does not know your account. Your sign-in is kept for the server you signed in at.";

// Proves the held credential to `url` (a new server for the record) and
// waits for the resume to end.
void resume_at(const std::string& url) {
    // Giving init another URL re-arms the resume, which otherwise runs once. A failed ASSERT
    // leaves only this helper, so callers go on to their own checks.
    qnet_account_init(url.c_str());
    qnet_account_pump();
    ASSERT_TRUE(wait_idle());
}

// The player names a second server that does not know the account (404
// "unknown player") and then the first one again; with the keyring, and with
// only the plain file (no keyring).
class AccountOtherServer : public Account, public testing::WithParamInterface<bool> {};

TEST_P(AccountOtherServer, RefusalKeepsTheCredentialForItsOwnServer) {
    const bool plain = GetParam();
    const auto other = start_other();
    ASSERT_NE(other->port, 0);
    if (plain) {
        qnet_account_test_use_store(nullptr);
        server->script(R"({"known":{"p-1":"s3cret"}})");
        std::ofstream(dir / "netplay_secret") << "p-1 s3cret\n";
    } else {
        hold_credential();
    }
    // Reads the credential from wherever this variant keeps it, so the same checks serve both the
    // keyring and the plain file.
    auto held = [&] { return plain ? slurp(dir / "netplay_secret") == "p-1 s3cret\n" : stored() == "p-1 s3cret"; };
    resume_at(server->url());
    ASSERT_EQ(qnet_account_state(), 2);
    ASSERT_STREQ(qnet_account_handle(), "Hero");

    resume_at(other->url());
    // A 404 is a definite answer and is not retried, whereas a 500 is tried three times.
    EXPECT_EQ(other->count("/auth/challenge"), 1);
    EXPECT_EQ(qnet_account_state(), 0);
    EXPECT_TRUE(held()) << "another server's refusal must not delete the sign-in";
    EXPECT_STREQ(qnet_account_error(), kUnknownHere);
    EXPECT_STREQ(qnet_account_session(), "");
    EXPECT_STREQ(qnet_account_handle(), "") << "no handle is shown while signed out";
    EXPECT_STREQ(qnet_account_username(), "");
    qnet_account_pump();
    EXPECT_EQ(qnet_account_test_busy(), 0) << "once per server";

    resume_at(server->url());
    EXPECT_EQ(qnet_account_state(), 2);
    EXPECT_STREQ(qnet_account_session(), "sess-resumed");
    EXPECT_STREQ(qnet_account_handle(), "Hero");
    EXPECT_STREQ(qnet_account_error(), "");
    // One session request from the first resume and one from the return to this server.
    EXPECT_EQ(server->count("/auth/session"), 2);
    EXPECT_TRUE(held());
}

INSTANTIATE_TEST_SUITE_P(Storage, AccountOtherServer, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "PlainFile" : "Keyring"; });

// A credential issued by a browser sign-in belongs to that server: kept when
// another server refuses it, deleted when its own server later does.
TEST_F(Account, RefusalByTheIssuingServerAfterASwitchStillDeletes) {
    const auto other = start_other();
    ASSERT_NE(other->port, 0);
    // Fixing the secret that the sign-in issues lets the stored text be compared in full below.
    server->script(R"({"poll":[200],"secret":"s3cret"})");
    qnet_account_init(server->url().c_str());
    ASSERT_EQ(qnet_account_login_begin(), 0);
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(qnet_account_state(), 2);
    resume_at(other->url());
    EXPECT_EQ(qnet_account_state(), 0);
    EXPECT_EQ(stored(), "p-1 s3cret");
    server->script(R"({"known":{}})");  // the issuer no longer knows the player
    resume_at(server->url());
    // The browser sign-in makes no challenge request, so the single one counted is the resume
    // after switching back.
    EXPECT_EQ(server->count("/auth/challenge"), 1);
    EXPECT_EQ(qnet_account_state(), 0);
    EXPECT_EQ(stored(), "");
    EXPECT_STREQ(qnet_account_error(), "");
}

TEST_F(Account, SignOutAtAnotherServerStillDeletes) {
    const auto other = start_other();
    ASSERT_NE(other->port, 0);
    hold_credential();
    std::ofstream(dir / "netplay_secret") << "p-1 s3cret\n";  // a leftover plain file goes too
    resume_at(server->url());
    resume_at(other->url());
    ASSERT_EQ(stored(), "p-1 s3cret");
    // The record is already in state 0 after the other server's refusal, yet sign-out is accepted
    // because a kept credential still has to be removed.
    ASSERT_EQ(qnet_account_sign_out(), 0);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_account_state(), 0);
    EXPECT_EQ(stored(), "");
    EXPECT_FALSE(exists(dir / "netplay_secret"));
    EXPECT_STREQ(qnet_account_error(), "") << "signed out, nothing to explain";
    resume_at(server->url());
    // The one challenge is from the first resume; the pump after the sign-out sends none.
    EXPECT_EQ(server->count("/auth/challenge"), 1) << "nothing is left to resume";
}

// The set-handle tests wait in real time (jobs end in milliseconds), except
// where a job must outlast the 4 s wait.
TEST_F(Account, SetHandleResultsAndTexts) {
    qnet_os_test_clock_disable();
    qnet_account_init(server->url().c_str());
    // Empty and null names are refused, as is a valid name while nobody is signed in. The error
    // text is checked after the last of these.
    EXPECT_EQ(qnet_account_set_handle(""), -1);
    EXPECT_EQ(qnet_account_set_handle(nullptr), -1);
    EXPECT_EQ(qnet_account_set_handle("Neo"), -1);
    EXPECT_STREQ(qnet_account_error(), "Sign in before changing your name.");
}

TEST_F(Account, SetHandleAgainstTheServer) {
    qnet_os_test_clock_disable();
    hold_credential();
    qnet_account_init(server->url().c_str());
    qnet_account_pump();
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(qnet_account_state(), 2);

    EXPECT_EQ(qnet_account_set_handle("Neo \"the\" \\one\x01"), 0);
    EXPECT_STREQ(qnet_account_handle(), "Neo \"the\" \\one") << "the answer's handle, control byte dropped";
    const std::vector<std::string> log = server->log();
    ASSERT_FALSE(log.empty());
    // The logged request shows that the control byte was removed before sending, not just from the
    // displayed handle, while quotes and the backslash travel escaped.
    EXPECT_NE(log.back().find(R"(,"handle":"Neo \"the\" \\one"})"), std::string::npos) << log.back();

    server->script(R"({"handle":409})");
    EXPECT_EQ(qnet_account_set_handle("Taken"), -1);
    EXPECT_STREQ(qnet_account_error(), "That name can't be used. Please pick another one.");
    EXPECT_STREQ(qnet_account_handle(), "Neo \"the\" \\one");

    // Setting "handle" back to 200 leaves the failing challenge as the only cause. A name change
    // therefore proves the credential anew before it sends the name.
    server->script(R"({"handle":200,"challenge":500})");
    EXPECT_EQ(qnet_account_set_handle("Other"), -1);
    EXPECT_STREQ(qnet_account_error(), "Could not reach the lobby server.");
    EXPECT_EQ(qnet_account_state(), 2) << "set handle leaves the state";

    // Still running after its 4 s wait: 0, and the fields stay the worker's.
    server->script(R"({"challenge":200,"stall":["/auth/handle"]})");
    qnet_os_test_clock_enable(5000);
    const uint64_t t0 = qnet_os_monotonic_ms();
    // A result of 0 means accepted, not finished: the stalled request outlasts the wait, and the
    // new handle appears only after the release below.
    EXPECT_EQ(qnet_account_set_handle("Slow"), 0);
    EXPECT_EQ(qnet_os_monotonic_ms() - t0, 4000u);
    EXPECT_EQ(qnet_account_test_busy(), 1);
    EXPECT_EQ(qnet_account_set_handle("Again"), -1) << "refused while a job runs";
    EXPECT_EQ(qnet_account_sign_out(), -1);
    server->release();
    ASSERT_TRUE(wait_idle());
    EXPECT_STREQ(qnet_account_handle(), "Slow");
}

TEST_F(Account, RequestTextsAreEscapedAndCut) {
    // A code of 100 quotes is escaped to 200 characters and cut at 158
    // without splitting a pair.
    const std::string quotes(100, '"');
    std::string code_json;
    // Each quote is escaped once more so that the script stays valid JSON; the client decodes it
    // back to 100 plain quotes.
    for (char c : quotes) code_json += std::string("\\") + c;
    server->script(R"({"start_code":")" + code_json + R"(","poll":[200]})");
    qnet_account_init(server->url().c_str());
    ASSERT_EQ(qnet_account_login_begin(), 0);
    ASSERT_TRUE(wait_idle());
    std::string want = "{\"code\":\"";
    // 79 pairs of two characters fill the 158 exactly, so the request carries 79 of the 100
    // quotes.
    for (int i = 0; i < 79; ++i) want += "\\\"";
    want += "\"}";
    bool seen = false;
    for (const std::string& line : server->log())
        if (line.find(" /auth/discord/poll ") != std::string::npos) seen = line.substr(line.find('{')) == want;
    EXPECT_TRUE(seen);
}

// ---- credential migration (memory store) ----------------------------------

TEST_F(Account, PlainFileWithoutASpaceGivesNoCredential) {
    std::ofstream(dir / "netplay_secret") << "p-1s3cret\n";
    qnet_account_init(server->url().c_str());
    qnet_account_pump();
    // No job after the pump means that the line was not accepted as a credential: without a space
    // it cannot be split into id and secret.
    EXPECT_EQ(qnet_account_test_busy(), 0);
    EXPECT_EQ(qnet_account_state(), 0);
    EXPECT_EQ(server->log().size(), 0u) << "no resume";
}

TEST_F(Account, PlainFileMovesIntoTheStore) {
    server->script(R"({"known":{"p-1":"s3cret"}})");
    // Only the first line counts: the carriage return is stripped and the text after the newline
    // is ignored.
    std::ofstream(dir / "netplay_secret") << "p-1 s3cret\r\nignored";
    qnet_account_init(server->url().c_str());
    // Checked before any pump, so the move is the work of init alone.
    EXPECT_EQ(stored(), "p-1 s3cret");
    EXPECT_FALSE(exists(dir / "netplay_secret")) << "deleted once the store confirmed";
    qnet_account_pump();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_account_state(), 2);
}

TEST_F(Account, PlainFileStaysWithoutAWorkingStore) {
    qnet_account_test_use_store(nullptr);
    server->script(R"({"known":{"p-1":"s3cret"}})");
    std::ofstream(dir / "netplay_secret") << "p-1 s3cret\n";
    qnet_account_init(server->url().c_str());
    EXPECT_TRUE(exists(dir / "netplay_secret")) << "deleting it would lose the sign-in";
    qnet_account_pump();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(qnet_account_state(), 2) << "the file's credential is used";
}

TEST_F(Account, PlainFileStaysWhenTheStoreRefusesTheWrite) {
    qnet_cred_store* full = qnet_cred_store_memory_create(1);
    qnet_account_test_use_store(full);
    std::ofstream(dir / "netplay_secret") << "p-1 s3cret\n";
    qnet_account_init(server->url().c_str());
    EXPECT_TRUE(exists(dir / "netplay_secret"));
    EXPECT_EQ(qnet_cred_store_memory_count(full), 0);
    // The record must let go of this local store before it is destroyed. The fixture's own store
    // is separate and is destroyed in TearDown.
    qnet_account_test_use_store(nullptr);
    qnet_cred_store_memory_destroy(full);
}

TEST_F(Account, WorkingDirectoryFileMovesUnderTheConfiguredPath) {
    server->script(R"({"known":{"p-1":"s3cret"}})");
    std::ofstream(dir / "netplay_secret") << "p-1 s3cret\n";
    qnet_account_set_secret_path("profile/secret");
    qnet_account_init(server->url().c_str());
    // The entry is filed under the configured path and not under the name of the file it came
    // from, and no plain file is created at the new path.
    EXPECT_EQ(stored("profile/secret"), "p-1 s3cret");
    EXPECT_EQ(stored("netplay_secret"), "");
    EXPECT_FALSE(exists(dir / "netplay_secret"));
    EXPECT_FALSE(exists(dir / "profile/secret"));
}

}  // namespace
