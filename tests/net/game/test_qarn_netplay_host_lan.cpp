// The LAN modes of the netplay host glue in one process: the lobby-file
// path, the mod-set text, create, join, list rows, chat, members, the match
// start, seats, settings and the way back after a match. The far side is the
// Direct IP library's own host or guest, or a raw UDP peer; every test runs
// in a fresh network namespace (skipped without one) and the timers run on
// the test clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "net/core/qnet_platform.h"
#include "net/game/qarn_netplay_host_lan_internal.h"
#include "net/services/qnet_chat_filter.h"
#include "tests/net/game/netplay_host_fixture.h"
#include "tests/net/services/lan_netns.h"
#include "tests/net/services/lan_room_raw_peer.h"
#include "tests/scratch_dir.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A function-local static handed out by reference, so the resolver callback, which ignores its
// context pointer, and the tests share one folder. SetUp points it at the scratch directory, and a
// test may redirect it before a fresh init.
std::string& folder() {
    static std::string f;
    return f;
}
// Counts resolver calls so a test can tell a remembered path from one that is resolved again.
// Reset it before init, because init itself may already resolve.
int& resolve_calls() {
    static int n;
    return n;
}

// Follows the callback's contract as the tests use it: 1 means `out` holds the path, 0 means the
// resolver failed.
int resolve_into_folder(void*, const char* file, char* out, size_t size) {
    ++resolve_calls();
    return std::snprintf(out, size, "%s/%s", folder().c_str(), file) > 0 ? 1 : 0;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Asks the kernel whether the link carries, which is more than being set up: a veth end runs once
// its other end is up as well. The socket is just a handle for the ioctl, and a failed socket or
// ioctl reads as not running, so a caller can keep polling.
bool link_running(const char* name) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq req;
    std::memset(&req, 0, sizeof req);
    // Copying at most IFNAMSIZ - 1 bytes into the zeroed request keeps the name terminated.
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    const bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_RUNNING);
    if (fd >= 0) close(fd);
    return ok;
}

// Reads the room back from disk instead of from g_lan, so an expectation on it checks what was
// really published. The result of the read is ignored; the zeroing beforehand gives the fields a
// defined start.
qnet_lan_room_desc file_room(const std::string& path) {
    qnet_lan_room_desc r;
    std::memset(&r, 0, sizeof r);
    qnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r);
    return r;
}

// A joinable room for the library side: the zeroing leaves guest_name empty, so the seat is open,
// and started at 0. The input delay of 5 differs from the 6 the glue's own create publishes, so a
// guest test can tell whose value it sees.
qnet_lan_room_desc sample_room(const char* endpoint) {
    qnet_lan_room_desc r;
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.name, "Den");
    std::strcpy(r.game, "Vorlen");
    std::strcpy(r.version, "1.0");
    std::snprintf(r.host_endpoint, sizeof r.host_endpoint, "%s", endpoint);
    std::strcpy(r.host_name, "Ann");
    std::strcpy(r.password, "pw");
    r.input_delay = 5;
    r.rollback = 1;
    r.input_prediction = 4;
    return r;
}

// Each test drives the glue through its callback table `t` and plays the far side with lib_guest
// or lib_host. The glue keeps its state in globals such as g_lan, so a test must start and end
// with a clean process state.
class LanGlue : public testing::Test {
protected:
    ScratchDir dir{"lan-glue"};
    // A member and not a local of init(), so a test can edit the configuration before it calls
    // init().
    qarn_netplay_host_config c;
    const QarnLauncherCNetplayCallbacks* t = nullptr;
    qnet_lan_direct_guest* lib_guest = nullptr;
    qnet_lan_direct_host* lib_host = nullptr;
    // The library side's copy of the room, used by both lib_guest and lib_host. Comparing it with
    // the lobby file shows whether a change crossed the wire.
    qnet_lan_room_desc lib_room;

    void SetUp() override {
        LAN_REQUIRE_NETNS();
        // The scripts, the folder and the call counter outlive a test, so they are put back here
        // or one test's script would leak into the next.
        host_script() = HostScript();
        mod_script() = ModScript();
        folder() = dir.path;
        resolve_calls() = 0;
        c = test_description();
        c.path_resolve = resolve_into_folder;
        std::memset(&lib_room, 0, sizeof lib_room);
    }
    void TearDown() override {
        // Runs even when SetUp skipped the test, so both pointers may still be null here. The
        // library ends close before the glue shuts down, and the clock goes back to real time
        // last, or a frozen clock would carry over to the next test.
        qnet_lan_direct_guest_close(&lib_guest);
        qnet_lan_direct_host_close(&lib_host);
        qarn_netplay_host_shutdown();
        qnet_os_test_clock_disable();
    }
    // Changes to `c` must come before this call. The name is set afterwards because it goes
    // through the callback table fetched here.
    void init(const char* name = "Ann") {
        ASSERT_EQ(qarn_netplay_host_init(&c), 0);
        t = qarn_netplay_host_callbacks();
        t->set_player_name(nullptr, name);
    }
    std::string lobby_file() const { return dir / "netplay_lan_lobby.txt"; }
    void pump(int n = 1) {
        for (int i = 0; i < n; ++i) t->pump(nullptr);
    }
    // The test clock counts in microseconds, so advance(499) adds 499000. It is meant for use
    // after qnet_os_test_clock_enable.
    void advance(uint64_t ms) { qnet_os_test_clock_advance_micros(ms * 1000); }
    // The glue hosts "Den" on 0.0.0.0:7777.
    void host_room() {
        // A writable buffer and not a literal, because create writes the endpoint back into it.
        char ep[64] = "0.0.0.0:7777";
        ASSERT_EQ(t->create(nullptr, "Den", ep, "pw", nullptr, 1, 2), 0);
    }
    // The library's guest "Bob" joins the glue's room.
    void lib_join(const char* name = "Bob") {
        // The join is started and then polled, with 1 meaning no answer yet. The glue has to be
        // pumped in the same loop, since this thread serves both ends; without the pump the guest
        // would wait for a host that never reads. If 200 rounds bring no answer, rc stays 1 and
        // the last assertion fails.
        ASSERT_EQ(qnet_lan_direct_guest_join_begin("127.0.0.1:7777", "Vorlen", "1.0", "pw", name, nullptr, &lib_guest),
                  0);
        int rc = 1;
        for (int i = 0; i < 200 && rc == 1; ++i) {
            pump();
            rc = qnet_lan_direct_guest_join_poll(lib_guest, &lib_room);
        }
        ASSERT_EQ(rc, 0);
    }
    // The library hosts `room` on 127.0.0.1:7777 and the glue joins it by
    // Direct IP (the host pumped on a thread meanwhile): the join's answer.
    int glue_join_lib_host(const qnet_lan_room_desc& room, const char* password, const char* bind = "") {
        // The room is copied before the thread starts, and the main thread stays out of lib_room
        // until the thread has been joined, so the two never use it at once.
        lib_room = room;
        // An open host is reused, with just its room replaced; a closed one is opened again. This
        // relies on the close call clearing the pointer, as the tests that close and join again in
        // a loop need.
        if (!lib_host) {
            EXPECT_EQ(qnet_lan_direct_host_open(&lib_host, "127.0.0.1:7777", &lib_room), 0);
        }
        std::atomic<bool> stop{false};
        std::thread pumper([&] {
            while (!stop) {
                qnet_lan_direct_host_pump(lib_host, &lib_room, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // This call returns only with the join's answer, so the host's replies have to come from
        // the other thread.
        int rc = t->join(nullptr, "lan:127.0.0.1:7777", password, bind);
        // The flag must be set before pumper.join(), or the loop would never end.
        stop = true;
        pumper.join();
        return rc;
    }
    // Serves the library host on the calling thread, for steps where the glue is pumped in turn
    // and no join call blocks.
    void host_pump() { qnet_lan_direct_host_pump(lib_host, &lib_room, nullptr); }
};

}  // namespace

TEST_F(LanGlue, LobbyFilePathIsResolvedOnceOrTakenAsGiven) {
    // `name` is the configured file name, `want` the path expected and `calls` how often the
    // resolver may run. A null or empty name falls back to the default file. Names starting with a
    // slash, a double backslash or a drive letter skip the resolver, including "C:rooms.txt",
    // which has no slash after the colon.
    struct Case {
        const char* name;
        bool resolver;
        std::string want;
        int calls;
    } cases[] = {
        {nullptr, true, dir / "netplay_lan_lobby.txt", 1},
        {"", true, dir / "netplay_lan_lobby.txt", 1},
        {"rooms.txt", true, dir / "rooms.txt", 1},
        {"/srv/rooms.txt", true, "/srv/rooms.txt", 0},
        {"\\\\share\\rooms.txt", true, "\\\\share\\rooms.txt", 0},
        {"C:rooms.txt", true, "C:rooms.txt", 0},
        {"rooms.txt", false, "rooms.txt", 0},
    };
    for (const Case& k : cases) {
        c.lan_lobby_file = k.name;
        c.path_resolve = k.resolver ? resolve_into_folder : nullptr;
        // Zeroed before init, so a call made by init counts as well as one made by qnh_lan_path.
        resolve_calls() = 0;
        init();
        EXPECT_EQ(qnh_lan_path(), k.want) << (k.name ? k.name : "null");
        // The second lookup must give the same path without another resolver call; the count below
        // would be 2 if the path were resolved each time.
        EXPECT_EQ(qnh_lan_path(), k.want);
        EXPECT_EQ(resolve_calls(), k.calls) << (k.name ? k.name : "null");
        // The path is kept for the life of one init, so each case needs its own shutdown before
        // the next name can take effect.
        qarn_netplay_host_shutdown();
    }
    c.lan_lobby_file = "rooms.txt";
    c.path_resolve = [](void*, const char*, char*, size_t) { return 0; };
    init();
    EXPECT_STREQ(qnh_lan_path(), "rooms.txt") << "a failed resolver leaves the name";
}

TEST_F(LanGlue, ModSetTextIsOneLine) {
    qarn_netplay_host_mod_ops ops = scripted_mod_ops(false);
    c.mod_ops = &ops;
    init();
    // Blank lines drop out and the remaining lines are joined with a semicolon. The longest text
    // kept is 511 characters: 510 x's, a separator and "y" make 512, one too many, so the whole
    // text is replaced by the marker and not cut short.
    struct Case {
        std::string effective, want;
    } cases[] = {
        {"a\n\nb\n\n", "a;b"},
        {"\n\na\nb", "a;b"},
        {"", ""},
        {std::string(511, 'x'), std::string(511, 'x')},
        {std::string(510, 'x') + "\ny", "(plan-too-large)"},
        {std::string(512, 'x'), "(plan-too-large)"},
        {std::string(1024, 'x'), "(plan-too-large)"},
    };
    for (const Case& k : cases) {
        mod_script().effective = k.effective;
        mod_script().calls.clear();
        // Old text is planted first, so the empty case shows that the field is really cleared and
        // not just left alone.
        std::strcpy(g_lan.room.mod_plan, "stale");
        qnh_lan_fill_mod_set();
        EXPECT_EQ(g_lan.room.mod_plan, k.want) << k.effective.size();
        ASSERT_FALSE(mod_script().calls.empty());
        // The order is part of the check: the allow call with null has to be the first one logged.
        EXPECT_EQ(mod_script().calls[0], "allow null");
    }
}

TEST_F(LanGlue, CreatePublishesListensAndSeatsTheGuest) {
    init();
    CaptureStderr();
    // An empty endpoint makes create choose the default and write it back, so the caller learns
    // the address to show.
    char ep[64] = "";
    ASSERT_EQ(t->create(nullptr, "Den", ep, "pw", nullptr, 1, 2), 0);
    EXPECT_STREQ(ep, "127.0.0.1:7777") << "written back";
    struct stat st;
    ASSERT_EQ(stat(lobby_file().c_str(), &st), 0) << "the file is beside the game";
    // The file carries the room password in readable form, as the read below shows, so it must be
    // open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    qnet_lan_room_desc r = file_room(lobby_file());
    EXPECT_STREQ(r.host_endpoint, "127.0.0.1:7777");
    EXPECT_STREQ(r.host_name, "Ann");
    EXPECT_STREQ(r.game, "Vorlen");
    EXPECT_STREQ(r.password, "pw");
    EXPECT_EQ(r.input_delay, 6);
    EXPECT_STREQ(qarn_netplay_host_resume_endpoint(), "127.0.0.1:7777");
    EXPECT_EQ(t->in_lobby(nullptr), 1);
    EXPECT_EQ(t->is_host(nullptr), 1);
    // With the guest's seat empty the room is not ready, although the host is there.
    EXPECT_EQ(t->all_ready(nullptr), 0);
    EXPECT_EQ(t->lobby_max_slots(nullptr), 2);

    lib_join("Bob");
    // One more pump after the join lets the glue carry the new seat into the lobby file and its
    // member list.
    pump();
    EXPECT_STREQ(lib_room.host_name, "Ann");
    EXPECT_STREQ(file_room(lobby_file()).guest_name, "Bob") << "the seat is published";
    EXPECT_EQ(t->member_count(nullptr), 2);
    QarnLauncherCNetplayMember m;
    // Here the member index matches the seat: 0 is the host and 1 the guest. Index 2 is past the
    // end and returns 0.
    ASSERT_EQ(t->member_get(nullptr, 0, &m), 1);
    EXPECT_STREQ(m.name, "Ann");
    EXPECT_EQ(m.host, 1);
    EXPECT_EQ(m.local, 1);
    EXPECT_EQ(m.slot, 0);
    ASSERT_EQ(t->member_get(nullptr, 1, &m), 1);
    EXPECT_STREQ(m.name, "Bob");
    EXPECT_EQ(m.slot, 1);
    EXPECT_EQ(m.ready, 1);
    EXPECT_EQ(m.local, 0);
    EXPECT_EQ(t->member_get(nullptr, 2, &m), 0);
    EXPECT_EQ(t->all_ready(nullptr), 1);
    QarnLauncherCNetplayLobby row;
    // The host sees its own room through the lobby file. A file row has latency 0, while a row
    // known from a beacon has -1.
    ASSERT_EQ(t->list_count(nullptr), 1);
    ASSERT_EQ(t->list_get(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.id, "lan:127.0.0.1:7777");
    EXPECT_STREQ(row.display_name, "LAN - Den");
    EXPECT_EQ(row.players, 2);
    EXPECT_EQ(row.max_players, 2);
    EXPECT_EQ(row.password, 1);
    EXPECT_EQ(row.latency_ms, 0);
    std::string err = GetCapturedStderr();
    // Loopback is not a private LAN address, so the room is usable but not announced. The reason
    // is logged once, although hosting and seating the guest both give cause to announce.
    EXPECT_EQ(err.find("qarn_netplay: announcing"), std::string::npos) << err;
    EXPECT_EQ(count_of(err, "qarn_netplay: LAN room endpoint 127.0.0.1:7777 is not a private IPv4 address; not "
                            "announcing it to the LAN"),
              1u)
        << "said once: " << err;

    // Leaving closes the guest's link and removes the file.
    t->leave(nullptr);
    EXPECT_NE(stat(lobby_file().c_str(), &st), 0);
    EXPECT_EQ(t->in_lobby(nullptr), 0);
    int rc = 0;
    // The guest's pump returns 2 when the host has ended the link, by CLOSE here and by KICK in
    // another test. The loop allows a few rounds for the packet to arrive.
    for (int i = 0; i < 10 && rc != 2; ++i) rc = qnet_lan_direct_guest_pump(lib_guest, &lib_room, nullptr);
    EXPECT_EQ(rc, 2) << "CLOSE reached the guest";
}

TEST_F(LanGlue, CreateRefusalsAndTwoSeats) {
    init();
    CaptureStderr();
    char ep[64] = "127.0.0.1:7777";
    // Asking for four seats is not a failure: create returns 0 with a two-seat room and leaves the
    // reason in last_error. The empty name is replaced by "LAN Lobby".
    ASSERT_EQ(t->create(nullptr, "", ep, "", nullptr, 1, 4), 0);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("netplay: LAN / Direct IP rooms are TWO seats in this build (qarn-net lan_lobby / lan_direct "
                       "carry one joiner); asked for 4, creating a two-seat room. Host online for more players."),
              std::string::npos)
        << err;
    EXPECT_STREQ(t->last_error(nullptr), "lan_two_seats_only");
    EXPECT_EQ(t->lobby_max_slots(nullptr), 2);
    EXPECT_STREQ(file_room(lobby_file()).name, "LAN Lobby");
    t->leave(nullptr);

    // An unwritable folder: no room.
    folder() = dir / "missing/deeper";
    qarn_netplay_host_shutdown();
    init();
    EXPECT_EQ(t->create(nullptr, "Den", ep, "", nullptr, 1, 2), -1);
    EXPECT_EQ(t->in_lobby(nullptr), 0);
}

// "0.0.0.0:7777" publishes the first local address (a veth link in the
// namespace; the kernel has no dummy link type here) and listens on all.
TEST_F(LanGlue, AnyAddressPublishesTheLocalAddressAndListensOnAll) {
    // A private address on a real link is needed here, because the loopback address is never
    // announced. Where the link cannot be made, the test is skipped and not failed.
    if (std::system("ip link add va type veth peer name vb >/dev/null 2>&1") != 0 ||
        std::system("ip addr add 192.168.77.1/24 dev va && ip link set va up && ip link set vb up") != 0)
        GTEST_SKIP() << "cannot add a veth link (ip)";
    // The address is listed once the link carries (both ends up).
    for (int i = 0; i < 200 && !link_running("va"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(link_running("va"));
    init();
    CaptureStderr();
    host_room();
    // The wildcard address is no use to a guest, so the file must name an address that can be
    // reached.
    EXPECT_STREQ(file_room(lobby_file()).host_endpoint, "192.168.77.1:7777");
    lib_join();  // through 127.0.0.1: the room listens on every address
    pump(2);
    std::string err = GetCapturedStderr();
    // Announced when hosted and again when the guest took its seat.
    EXPECT_EQ(count_of(err, "qarn_netplay: announcing LAN room 192.168.77.1:7777 on UDP 48777"), 2u) << err;
}

TEST_F(LanGlue, ChatRingKeepsSixtyFourFilteredLines) {
    // The word list is global to the process; the test loads its own and restores the default at
    // the end.
    qnet_chat_filter_test_load("badword\n");
    init();
    host_room();
    lib_join();
    ASSERT_EQ(qnet_lan_direct_guest_send_chat(lib_guest, "Bob", "hello badword"), 0);
    pump(2);  // received by the first pump, drained into the ring by the next
    ASSERT_EQ(t->chat_count(nullptr), 1);
    QarnLauncherCNetplayChat row;
    ASSERT_EQ(t->chat_get(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.name, "Bob");
    // Masked letter by letter: the seven letters of "badword" become seven stars.
    EXPECT_STREQ(row.text, "hello *******");
    EXPECT_EQ(row.own, 0);
    EXPECT_EQ(row.sequence, 1);
    for (int i = 0; i < 65; ++i) {
        ASSERT_EQ(t->chat_send(nullptr, ("line " + std::to_string(i)).c_str()), 0);
        pump();
    }
    EXPECT_EQ(t->chat_count(nullptr), 64);
    ASSERT_EQ(t->chat_get(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.text, "line 1") << "the guest's line and line 0 were overwritten";
    EXPECT_EQ(row.own, 1);
    EXPECT_EQ(row.sequence, 3);
    ASSERT_EQ(t->chat_get(nullptr, 63, &row), 1);
    EXPECT_STREQ(row.text, "line 64");
    EXPECT_EQ(row.sequence, 66);
    EXPECT_EQ(t->chat_get(nullptr, 64, &row), 0);
    qnet_lan_chat_line got;
    int seen = 0;
    // The guest was not pumped while the host sent its 65 lines, so the test asks for a minimum
    // and not for all of them.
    for (int i = 0; i < 100; ++i) {
        qnet_lan_direct_guest_pump(lib_guest, &lib_room, nullptr);
        while (qnet_lan_direct_guest_take_chat(lib_guest, &got)) ++seen;
    }
    EXPECT_GE(seen, 16) << "the host's lines reached the guest";
    qnet_chat_filter_test_load(nullptr);
}

TEST_F(LanGlue, DirectJoinRefusalsKickAndClose) {
    init("Bob");
    qnet_lan_room_desc room = sample_room("127.0.0.1:7777");
    // Measured on the real clock: a quick -2 shows that the host's refusal ended the join and not
    // a timeout.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(glue_join_lib_host(room, "bad"), -2);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500)) << "refused at once";
    EXPECT_EQ(t->in_lobby(nullptr), 0);

    // Round 0 ends the stay with a kick and round 1 with a close; either way a single glue pump
    // must take the guest out of the room.
    for (int close : {0, 1}) {
        ASSERT_EQ(glue_join_lib_host(room, "pw"), 0);
        EXPECT_EQ(t->in_lobby(nullptr), 1);
        EXPECT_EQ(t->is_host(nullptr), 0);
        EXPECT_STREQ(lib_room.guest_name, "Bob");
        EXPECT_STREQ(qarn_netplay_host_resume_endpoint(), "127.0.0.1:7777");
        QarnLauncherCNetplayMember m;
        ASSERT_EQ(t->member_get(nullptr, 1, &m), 1);
        EXPECT_EQ(m.local, 1);
        EXPECT_STREQ(m.name, "Bob");
        EXPECT_EQ(t->rollback_set(nullptr, 0), -1) << "a guest changes no room setting";
        EXPECT_EQ(t->move_member(nullptr, 0, 1), -1);
        EXPECT_EQ(t->kick_member(nullptr, 0), -1);
        if (close) {
            qnet_lan_direct_host_notify_close(lib_host);
        } else {
            qnet_lan_direct_host_notify_kick(lib_host);
        }
        pump();
        EXPECT_EQ(t->in_lobby(nullptr), 0) << (close ? "CLOSE" : "KICK");
        lib_room.guest_name[0] = 0;
        // Closing clears lib_host, so the next round opens a new host on the same port.
        qnet_lan_direct_host_close(&lib_host);
    }
}

TEST_F(LanGlue, FileJoinWhenDirectIpFails) {
    init("Bob");
    qnet_lan_room_desc room = sample_room("127.0.0.1:7777");
    // The answer tells the causes apart: -3 for no lobby file, -2 for a wrong password, -1 for a
    // room of another game and 0 for a seat taken through the file.
    struct Case {
        const char* what;
        bool file;
        const char* game;
        const char* password;
        int want;
    } cases[] = {
        {"no file", false, "Vorlen", "pw", -3},
        {"wrong password", true, "Vorlen", "bad", -2},
        {"another game", true, "Other", "pw", -1},
        {"joined", true, "Vorlen", "pw", 0},
    };
    for (const Case& k : cases) {
        // Each case starts without a file, so a room published by the case before cannot answer
        // for it.
        std::remove(lobby_file().c_str());
        std::snprintf(room.game, sizeof room.game, "%s", k.game);
        if (k.file) {
            ASSERT_EQ(qnet_lan_lobby_publish(lobby_file().c_str(), &room), 0);
        }
        // Nothing listens on 7779: the Direct IP join fails.
        EXPECT_EQ(t->join(nullptr, "lan:127.0.0.1:7779", k.password, ""), k.want) << k.what;
    }
    EXPECT_EQ(t->in_lobby(nullptr), 1);
    EXPECT_STREQ(file_room(lobby_file()).guest_name, "Bob");
    // The resume endpoint comes from the file's room, 7777, and not from the address given to
    // join, 7779.
    EXPECT_STREQ(qarn_netplay_host_resume_endpoint(), "127.0.0.1:7777");
    pump();
    EXPECT_EQ(t->in_lobby(nullptr), 1) << "still in the file's guest seat";

    // The host started: the file guest arms its launch toward the peer endpoint.
    ASSERT_EQ(qnet_lan_lobby_set_started(lobby_file().c_str(), 1), 0);
    EXPECT_EQ(t->launch_pending(nullptr), 1);
    QarnLauncherCNetplayLaunch rec;
    ASSERT_EQ(t->fill_launch(nullptr, &rec), 1);
    EXPECT_STREQ(rec.peer, "127.0.0.1:7779");
    EXPECT_STREQ(rec.bind, "0.0.0.0:0");
    qarn_netplay_host_prepare_rematch();
    // The flag must be cleared on the way back, or the old start would still stand in the file.
    EXPECT_EQ(file_room(lobby_file()).started, 0);

    // Another name in the seat: the guest leaves on the next pump.
    room = file_room(lobby_file());
    std::strcpy(room.guest_name, "Zed");
    ASSERT_EQ(qnet_lan_lobby_publish(lobby_file().c_str(), &room), 0);
    pump();
    EXPECT_EQ(t->in_lobby(nullptr), 0);
}

TEST_F(LanGlue, ListShowsEachRoomOnceAndNeverStartedOrOwnBeacons) {
    init("Bob");
    pump();  // opens the listener
    qnet_lan_room_desc room = sample_room("192.168.50.2:7777");
    ASSERT_EQ(qnet_lan_lobby_publish(lobby_file().c_str(), &room), 0);
    rawlr::Peer sender;
    // Builds a beacon with the library's own formatter and sends it from a raw socket, so rooms of
    // hosts that do not exist can be announced.
    auto announce = [&](const char* ep, const char* name, int started, const char* game = "Vorlen") {
        qnet_lan_beacon_room b;
        std::memset(&b, 0, sizeof b);
        std::snprintf(b.room_id, sizeof b.room_id, "lan:%s", ep);
        std::snprintf(b.endpoint, sizeof b.endpoint, "%s", ep);
        std::snprintf(b.game, sizeof b.game, "%s", game);
        std::snprintf(b.name, sizeof b.name, "%s", name);
        b.players = 1;
        b.max_players = 2;
        b.started = started;
        char text[512];
        const int n = qnet_lan_beacon_format_announce(&b, text, sizeof text);
        ASSERT_GT(n, 0);
        sender.send(QNET_LAN_BEACON_PORT, rawlr::Bytes(text, text + n));
    };
    // Of these four beacons one adds a row: the first repeats the file's room, the third has
    // started and the fourth is another game. With the file's own row that makes two.
    announce("192.168.50.2:7777", "Den", 0);  // the file's room again
    announce("192.168.50.3:7777", "", 0);
    announce("192.168.50.4:7777", "Busy", 1);
    announce("192.168.50.5:7777", "Elsewhere", 0, "Other");
    pump();
    ASSERT_EQ(t->list_count(nullptr), 2);
    QarnLauncherCNetplayLobby row;
    ASSERT_EQ(t->list_get(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.display_name, "LAN - Den");
    EXPECT_EQ(row.latency_ms, 0);
    ASSERT_EQ(t->list_get(nullptr, 1, &row), 1);
    EXPECT_STREQ(row.id, "lan:192.168.50.3:7777");
    // A room without a name is shown by its endpoint.
    EXPECT_STREQ(row.display_name, "LAN - 192.168.50.3:7777");
    EXPECT_STREQ(row.version, "1.0") << "this game's version when none was announced";
    EXPECT_EQ(row.latency_ms, -1);
    EXPECT_EQ(t->list_get(nullptr, 2, &row), 0);
    t->list_scope_set(nullptr, 2);
    EXPECT_EQ(t->list_count(nullptr), 0) << "online only";
    t->list_scope_set(nullptr, 1);
    EXPECT_EQ(t->list_count(nullptr), 2);

    // Hosting "192.168.50.3:7777" ourselves: its beacon is not listed.
    std::remove(lobby_file().c_str());
    g_lan.hosting = 1;
    std::strcpy(g_lan.room.host_endpoint, "192.168.50.3:7777");
    EXPECT_EQ(qnh_lan_beacon_count(), 1) << "only the file-less Den beacon";
    // Undone before the glue shuts down, because no room was really created.
    g_lan.hosting = 0;
}

TEST_F(LanGlue, StartArmsTheHostAndSwapsKickAndSettings) {
    init();
    host_room();
    const std::string before = file_room(lobby_file()).name;
    // A start without a guest must change nothing: the file stays unstarted and no launch becomes
    // pending.
    EXPECT_EQ(t->request_start(nullptr, nullptr), -1) << "no guest";
    EXPECT_EQ(file_room(lobby_file()).started, 0);
    EXPECT_EQ(t->launch_pending(nullptr), 0);
    lib_join();

    // Settings as host reach the file and the guest.
    EXPECT_EQ(t->input_delay_set(nullptr, 30), 0);
    EXPECT_EQ(file_room(lobby_file()).input_delay, 20);
    EXPECT_EQ(t->input_delay_get(nullptr), 20);
    EXPECT_EQ(t->rollback_set(nullptr, 0), 0);
    EXPECT_EQ(t->input_prediction_set(nullptr, 1), 0);
    qnet_lan_room_desc f = file_room(lobby_file());
    EXPECT_EQ(f.rollback, 0);
    EXPECT_EQ(f.input_prediction, 2);
    for (int i = 0; i < 20; ++i) qnet_lan_direct_guest_pump(lib_guest, &lib_room, nullptr);
    EXPECT_EQ(lib_room.input_delay, 20);
    EXPECT_EQ(lib_room.rollback, 0);
    EXPECT_EQ(t->session_variant_set(nullptr, 3), -1) << "not in the table";
    EXPECT_EQ(t->session_variant_set(nullptr, 0), 0);

    // Two swaps restore seat 0 and clear started each time.
    CaptureStderr();
    // Set by hand so the check can see that the swap itself clears the flag.
    g_lan.room.started = 1;
    EXPECT_EQ(t->move_member(nullptr, 0, 1), 0);
    EXPECT_EQ(file_room(lobby_file()).host_slot, 1);
    EXPECT_EQ(g_lan.room.started, 0);
    g_lan.room.started = 1;
    // A host's own request needs no answer from the guest: the seat has changed and the outgoing
    // state is 2 as soon as the call returns.
    EXPECT_EQ(t->seat_swap_request(nullptr, 0), 0);
    EXPECT_EQ(t->seat_swap_outgoing(nullptr), 2);
    EXPECT_EQ(file_room(lobby_file()).host_slot, 0);
    EXPECT_EQ(g_lan.room.started, 0);
    EXPECT_EQ(t->move_member(nullptr, 0, 2), -1);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("netplay: LAN seat swap (host move_member): host_slot 0 -> 1"), std::string::npos) << err;
    EXPECT_NE(err.find("netplay: LAN seat swap (host swap_request): host_slot 1 -> 0"), std::string::npos) << err;

    // The guest asks to swap; the host accepts.
    ASSERT_EQ(qnet_lan_direct_guest_send_swap_request(lib_guest), 0);
    pump(2);
    char name[64] = "";
    int32_t seat = -1;
    // The request waits for the host's answer; host_slot changes when seat_swap_respond accepts.
    ASSERT_EQ(t->seat_swap_incoming(nullptr, name, sizeof name, &seat), 1);
    EXPECT_STREQ(name, "Bob");
    EXPECT_EQ(seat, 1);
    EXPECT_EQ(t->seat_swap_respond(nullptr, 1), 0);
    EXPECT_EQ(g_lan.room.host_slot, 1);
    int accepted = -1;
    // The result is looked for before each pump, so the loop stops as soon as it is there, and a
    // lost answer fails after 20 rounds instead of hanging.
    for (int i = 0; i < 20 && !qnet_lan_direct_guest_take_swap_result(lib_guest, &accepted); ++i)
        qnet_lan_direct_guest_pump(lib_guest, &lib_room, nullptr);
    EXPECT_EQ(accepted, 1);
    // Puts the host back in seat 0, which the launch record below expects as its local slot.
    EXPECT_EQ(t->move_member(nullptr, 1, 0), 0);

    // Start: the session id of the rule at fixed clocks, the host's record.
    qnet_os_test_clock_enable(5000);
    // Repeats the glue's rule and has to change together with it. The mask keeps 30 bits and the
    // added 1 shifts the range to 1 through 0x40000000, so an id is never 0.
    uint32_t x = uint32_t(qnet_os_wall_ms() / 1000) ^ (uint32_t(qnet_os_monotonic_ms()) * 0x9E3779B1u);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    const uint32_t want = (x & 0x3FFFFFFFu) + 1;
    ASSERT_EQ(t->request_start(nullptr, nullptr), 0);
    EXPECT_EQ(file_room(lobby_file()).session_id, want);
    EXPECT_EQ(file_room(lobby_file()).started, 1);
    EXPECT_EQ(t->session_variant_set(nullptr, 0), -1) << "armed";
    EXPECT_EQ(t->launch_pending(nullptr), 1);
    QarnLauncherCNetplayLaunch rec;
    ASSERT_EQ(t->fill_launch(nullptr, &rec), 1);
    EXPECT_EQ(rec.session_id, want);
    // The match binds the address the room listened on, and the host's record leaves the peer
    // empty.
    EXPECT_STREQ(rec.bind, "0.0.0.0:7777");
    EXPECT_STREQ(rec.peer, "");
    EXPECT_EQ(rec.seats, 2);
    EXPECT_EQ(rec.slots, 2);
    EXPECT_EQ(rec.relay, 0);
    EXPECT_EQ(rec.local_slot, 0);
    EXPECT_EQ(rec.input_player, 3);
    EXPECT_EQ(rec.input_delay, 20);
    EXPECT_EQ(rec.rollback, 0);
    EXPECT_EQ(rec.input_prediction, 2);
    int start = 0;
    // A guest pump returns 1 when START has arrived, as opposed to 2 for a link the host ended.
    for (int i = 0; i < 20 && start != 1; ++i) start = qnet_lan_direct_guest_pump(lib_guest, &lib_room, nullptr);
    EXPECT_EQ(start, 1) << "START reached the guest";
    EXPECT_EQ(lib_room.session_id, want);

    // Back in the room: the guest re-joins and the next start takes id + 1.
    qarn_netplay_host_prepare_rematch();
    EXPECT_EQ(file_room(lobby_file()).started, 0);
    EXPECT_STREQ(file_room(lobby_file()).guest_name, "");
    // The old handle has to be closed first, as lib_join stores a new one in the same pointer.
    qnet_lan_direct_guest_close(&lib_guest);
    lib_join();
    ASSERT_EQ(t->request_start(nullptr, nullptr), 0);
    // The clock has not moved, so hashing it again would repeat the id; the increment is what
    // keeps two matches apart.
    EXPECT_EQ(file_room(lobby_file()).session_id, want + 1);
    qarn_netplay_host_prepare_rematch();

    // Kick: only the guest's seat with a guest in it.
    qnet_lan_direct_guest_close(&lib_guest);
    lib_join();
    EXPECT_EQ(t->kick_member(nullptr, 0), -1);
    EXPECT_EQ(t->kick_member(nullptr, 1), 0);
    EXPECT_STREQ(file_room(lobby_file()).guest_name, "");
    // The first kick emptied the seat, so the second has no one to remove.
    EXPECT_EQ(t->kick_member(nullptr, 1), -1);
    int kicked = 0;
    for (int i = 0; i < 20 && kicked != 2; ++i) kicked = qnet_lan_direct_guest_pump(lib_guest, &lib_room, nullptr);
    EXPECT_EQ(kicked, 2);
}

TEST_F(LanGlue, RelistenRetriesEveryHalfSecondWhileThePortIsHeld) {
    init();
    host_room();
    lib_join();
    qnet_os_test_clock_enable(1000);
    ASSERT_EQ(t->request_start(nullptr, nullptr), 0);
    ASSERT_EQ(t->launch_pending(nullptr), 1);
    // Held through a pointer so the port can be freed in the middle of the test.
    auto holder = std::make_unique<rawlr::Peer>(7777);  // the match still holds the port
    CaptureStderr();
    qarn_netplay_host_prepare_rematch();
    EXPECT_EQ(g_lan.dhost, nullptr);
    // The listen fails at 0 ms and again at 500. The port is then freed, but nothing happens at
    // 999; the attempt at 1000 succeeds. A retry is therefore timed from the last attempt and not
    // triggered by the port coming free.
    advance(499);
    pump();
    EXPECT_EQ(g_lan.dhost, nullptr);
    advance(1);
    pump();  // retried, still held
    EXPECT_EQ(g_lan.dhost, nullptr);
    holder.reset();
    advance(499);
    pump();
    EXPECT_EQ(g_lan.dhost, nullptr) << "not before the next 500 ms";
    advance(1);
    pump();
    EXPECT_NE(g_lan.dhost, nullptr);
    std::string err = GetCapturedStderr();
    // Two attempts failed, yet the message may appear once, so a port held for long does not flood
    // the log.
    EXPECT_EQ(count_of(err, "qarn_netplay: LAN rematch: Direct IP re-listen on 0.0.0.0:7777 failed (port still "
                            "held?) -- retrying"),
              1u)
        << err;
    EXPECT_EQ(count_of(err, "qarn_netplay: LAN rematch: listening on 0.0.0.0:7777 again; the guest's seat is open "
                            "for it to re-join"),
              1u)
        << err;
    qnet_lan_direct_guest_close(&lib_guest);
    // The open seat is not reserved for the earlier guest: a player with another name may take it.
    lib_join("Cy");
    EXPECT_STREQ(g_lan.room.guest_name, "Cy");
}

// A host whose Direct IP listen failed at creation never listened: after a
// match it keeps the guest that took its seat through the lobby file.
TEST_F(LanGlue, HostThatNeverListenedKeepsItsFileGuestAfterAMatch) {
    init();
    auto holder = std::make_unique<rawlr::Peer>(7777);  // the port is taken at creation
    // Create succeeds although the port is taken, because the lobby file alone still lets a guest
    // in.
    host_room();
    ASSERT_EQ(g_lan.dhost, nullptr);
    holder.reset();  // free again: a re-listen would now succeed
    qnet_lan_room_desc r = file_room(lobby_file());
    std::strcpy(r.guest_name, "Bob");  // the same-folder guest takes the seat
    ASSERT_EQ(qnet_lan_lobby_publish(lobby_file().c_str(), &r), 0);
    // The host learns of a file guest by reading the file during a pump.
    pump();
    ASSERT_STREQ(g_lan.room.guest_name, "Bob");
    ASSERT_EQ(t->request_start(nullptr, nullptr), 0);
    ASSERT_EQ(t->launch_pending(nullptr), 1);
    CaptureStderr();
    qarn_netplay_host_prepare_rematch();
    pump(3);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(g_lan.dhost, nullptr) << "no re-listen";
    EXPECT_EQ(err.find("LAN rematch"), std::string::npos) << err;
    // A listening host empties the seat for the guest to re-join. This one must not, since its
    // guest never had a link over which to come back.
    EXPECT_STREQ(g_lan.room.guest_name, "Bob");
    EXPECT_STREQ(file_room(lobby_file()).guest_name, "Bob");
    EXPECT_EQ(file_room(lobby_file()).started, 0);
    EXPECT_EQ(t->member_count(nullptr), 2);
}

TEST_F(LanGlue, GuestRecordAndRejoinOutcomes) {
    init("Bob");
    qnet_lan_room_desc room = sample_room("127.0.0.1:7777");
    // A recognisable id, so the guest's launch record can be shown to carry the host's id and not
    // one of its own.
    room.session_id = 77;
    ASSERT_EQ(glue_join_lib_host(room, "pw", "127.0.0.1:40000"), 0);
    EXPECT_EQ(t->input_delay_set(nullptr, 9), 0) << "a guest changes only its own setting";
    // The call above succeeded with 9, but while the guest sits in a room the value read is the
    // host's 5.
    EXPECT_EQ(t->input_delay_get(nullptr), 5) << "the room's delay";
    EXPECT_EQ(t->launch_pending(nullptr), 0);
    ASSERT_EQ(qnet_lan_direct_host_notify_start(lib_host, &lib_room), 0);
    // There is no pump between the host's notice and this call, so launch_pending has to receive
    // START itself.
    EXPECT_EQ(t->launch_pending(nullptr), 1);
    QarnLauncherCNetplayLaunch rec;
    ASSERT_EQ(t->fill_launch(nullptr, &rec), 1);
    // The bind address given to join served the lobby link; the match gets an ephemeral port.
    EXPECT_STREQ(rec.bind, "0.0.0.0:0");
    EXPECT_STREQ(rec.peer, "127.0.0.1:7777");
    EXPECT_EQ(rec.local_slot, 1);
    EXPECT_EQ(rec.session_id, 77u);
    EXPECT_EQ(rec.seats, 2);
    EXPECT_EQ(rec.slots, 2);
    EXPECT_EQ(rec.relay, 0);
    EXPECT_EQ(rec.input_delay, 5);

    // Its bind is busy: the re-join goes out from an ephemeral port and is
    // refused because another guest took the seat.
    rawlr::Peer busy(40000);
    // The library host now has another name in the seat, so it turns Bob away with -2, the same
    // code a wrong password gives.
    std::strcpy(lib_room.guest_name, "Zed");
    // The frozen clock keeps the 30-second limit from running out, so it must be the refusal that
    // ends the re-join.
    qnet_os_test_clock_enable(1000);
    CaptureStderr();
    qarn_netplay_host_prepare_rematch();
    // Both ends run on this thread in turn until the glue drops its re-join handle, whatever the
    // outcome.
    for (int i = 0; i < 20 && g_lan.rejoin; ++i) {
        host_pump();
        pump();
    }
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("qarn_netplay: LAN rematch: bind 127.0.0.1:40000 unavailable ("), std::string::npos) << err;
    EXPECT_NE(err.find("); re-joining from an ephemeral port"), std::string::npos) << err;
    EXPECT_NE(err.find("qarn_netplay: LAN rematch: re-joining the host at 127.0.0.1:7777"), std::string::npos);
    EXPECT_NE(err.find("qarn_netplay: LAN rematch: the host at 127.0.0.1:7777 refused the guest back (rc=-2: its "
                       "seat is taken) -- leaving the room"),
              std::string::npos)
        << err;
    EXPECT_STREQ(t->last_error(nullptr), "lan_rejoin_refused");
    EXPECT_EQ(t->in_lobby(nullptr), 0);
}

TEST_F(LanGlue, RejoinTimesOutAtThirtySecondsAndSucceedsWhenTaken) {
    init("Bob");
    qnet_lan_room_desc room = sample_room("127.0.0.1:7777");
    // The first round leaves the host unpumped, so no answer comes and the time limit decides. The
    // second pumps it without moving the clock, so the host's answer decides.
    for (int taken : {0, 1}) {
        ASSERT_EQ(glue_join_lib_host(room, "pw"), 0);
        ASSERT_EQ(qnet_lan_direct_host_notify_start(lib_host, &lib_room), 0);
        ASSERT_EQ(t->launch_pending(nullptr), 1);
        // Frees the seat on the host's side; with a name still in it the host could refuse instead
        // of staying silent or accepting.
        lib_room.guest_name[0] = 0;
        qnet_os_test_clock_enable(1000);
        CaptureStderr();
        qarn_netplay_host_prepare_rematch();
        if (taken) {
            for (int i = 0; i < 20 && g_lan.rejoin; ++i) {
                host_pump();
                pump();
            }
            std::string err = GetCapturedStderr();
            EXPECT_NE(err.find("qarn_netplay: LAN rematch: re-seated with the host at 127.0.0.1:7777"),
                      std::string::npos)
                << err;
            EXPECT_EQ(t->in_lobby(nullptr), 1);
            EXPECT_STREQ(lib_room.guest_name, "Bob");
            // Sending a line shows that the new link carries chat and not just that the seat is
            // taken.
            EXPECT_EQ(t->chat_send(nullptr, "back"), 0);
        } else {
            // The limit is checked on both sides: at 29999 ms the guest is still in the room, and
            // one millisecond later it has left.
            advance(29999);
            pump();
            EXPECT_EQ(t->in_lobby(nullptr), 1) << "not at 29999 ms";
            EXPECT_EQ(t->chat_count(nullptr), 0) << "no chat while re-joining";
            advance(1);
            pump();
            EXPECT_EQ(t->in_lobby(nullptr), 0);
            EXPECT_STREQ(t->last_error(nullptr), "lan_rejoin_timeout");
            std::string err = GetCapturedStderr();
            EXPECT_NE(err.find("qarn_netplay: LAN rematch: the host at 127.0.0.1:7777 did not take the guest back "
                               "within 30000 ms -- leaving the room"),
                      std::string::npos)
                << err;
        }
        // The next round's join talks to a host on a thread in real time, so the clock must run
        // again. The leave, the cleared error and the closed host keep this round's outcome out of
        // the next one.
        qnet_os_test_clock_disable();
        t->leave(nullptr);
        t->clear_last_error(nullptr);
        qnet_lan_direct_host_close(&lib_host);
    }
}
