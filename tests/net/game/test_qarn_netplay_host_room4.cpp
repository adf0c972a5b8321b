// The LAN-room variant of the netplay table in one process: the glue is one
// seat (host or guest) and the other seats are rooms of the LAN room
// library opened by the test. Every test runs in a fresh network namespace
// (skipped without one) on the test clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/game/qarn_netplay_host_lan_internal.h"
#include "net/game/qarn_netplay_host_room4.h"
#include "net/services/qnet_lan_room.h"
#include "tests/net/game/netplay_host_fixture.h"
#include "tests/net/services/lan_netns.h"
#include "tests/net/services/lan_room_raw_peer.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The path_resolve lambda in SetUp captures nothing, so it cannot reach the fixture's dir and
// reads the scratch folder's path from this static instead. SetUp must fill it before init().
std::string& folder() {
    static std::string f;
    return f;
}

// The glue under test is driven through t, the other seats through the library calls on peers.
// Nothing runs in the background here: messages move when settle() pumps both sides, and time
// moves when a test calls advance().
class Room4 : public testing::Test {
protected:
    ScratchDir dir{"room4"};
    qarn_netplay_host_config c;
    const QarnLauncherCNetplayCallbacks* t = nullptr;
    // The fixture owns these rooms. Entries are closed through their own address, so a test can
    // close one early and leave its slot in the vector; settle() skips null slots.
    std::vector<qnet_lan_room*> peers;  // the library's rooms of the other seats
    qarn_netplay_host_mod_ops ops;

    void SetUp() override {
        LAN_REQUIRE_NETNS();
        // Both scripts are shared by the whole process, so they are reset for each test. Otherwise
        // counts such as the two "on_launch" calls would include those of earlier tests.
        host_script() = HostScript();
        mod_script() = ModScript();
        folder() = dir.path;
        c = test_description();
        c.lan_room_seats = 3;
        c.path_resolve = [](void*, const char* file, char* out, size_t size) {
            return std::snprintf(out, size, "%s/%s", folder().c_str(), file) > 0 ? 1 : 0;
        };
        qnet_os_test_clock_enable(1'000'000);
    }
    void TearDown() override {
        // gtest runs TearDown even after SetUp has skipped the test, so this must work with no
        // peers and no init(). The test clock goes last, so that both kinds of closing still run
        // on test time.
        for (auto*& p : peers) qnet_lan_room_close(&p);
        qarn_netplay_host_shutdown();
        qnet_os_test_clock_disable();
    }
    // Loops call this again after each shutdown, which also fetches the callback table anew. A
    // failed assertion leaves only this helper, not the calling test.
    void init(const char* name = "Ann") {
        ASSERT_EQ(qarn_netplay_host_init(&c), 0);
        t = qarn_netplay_host_callbacks();
        t->set_player_name(nullptr, name);
    }
    std::string registry() const { return dir / "netplay_lan_lobby.txt"; }
    static void advance(uint64_t ms) { qnet_os_test_clock_advance_micros(ms * 1000); }
    // In each round the peers go first, so the glue can handle in the same round what they sent;
    // an answer is picked up by the peers in the next round. Several rounds are therefore needed
    // for a join or a ready change to reach everyone. Time stands still meanwhile, so deadlines
    // are not reached by settling alone.
    void settle(int rounds = 6) {
        for (int i = 0; i < rounds; ++i) {
            for (auto* p : peers)
                if (p) qnet_lan_room_pump(p);
            t->pump(nullptr);
        }
    }
    qnet_lan_room* guest(const char* name, const char* password = "", const char* version = "1.0") {
        qnet_lan_room* g = nullptr;
        // Port 0 lets the system pick a free port, so several guests can share the loopback
        // address with the host on 7790. The join itself still needs settle().
        EXPECT_EQ(qnet_lan_room_guest_open(&g, "127.0.0.1:0", "127.0.0.1:7790", "Vorlen", version, password, name, 4),
                  0);
        peers.push_back(g);
        return g;
    }
    // Reverses the roles: the library holds port 7790 and the glue joins as a guest. The glue must
    // not host at the same time, since both would want that port.
    qnet_lan_room* library_host(int seats, const char* password = "", const char* version = "1.0") {
        qnet_lan_room_info tmpl;
        std::memset(&tmpl, 0, sizeof tmpl);
        std::strcpy(tmpl.name, "Den");
        std::strcpy(tmpl.game, "Vorlen");
        std::snprintf(tmpl.version, sizeof tmpl.version, "%s", version);
        std::strcpy(tmpl.host_endpoint, "127.0.0.1:7790");
        tmpl.seats = seats;
        tmpl.input_delay = 5;
        tmpl.rollback = 1;
        tmpl.input_prediction = 8;
        std::strcpy(tmpl.members[0].name, "Host");
        qnet_lan_room* h = nullptr;
        EXPECT_EQ(qnet_lan_room_host_open(&h, "127.0.0.1:7790", &tmpl, password), 0);
        peers.push_back(h);
        return h;
    }
    // The seat count is only a request. With lan_room_seats at 3, asking for 1 gives 2 seats and
    // asking for 4 gives 3.
    int create(int seats, const char* name = "Den") {
        char ep[64] = "127.0.0.1:7790";
        return t->create(nullptr, name, ep, "", nullptr, 1, seats);
    }
};

}  // namespace

TEST_F(Room4, SeatsRegistryAndAThreeSeatLaunch) {
    init();
    EXPECT_EQ(t->create_max_slots(nullptr, 1), 3);
    ASSERT_EQ(create(1), 0);
    EXPECT_EQ(t->lobby_max_slots(nullptr), 2) << "a request for one seat makes two";
    t->leave(nullptr);
    EXPECT_FALSE(std::ifstream(registry()).good()) << "leaving removes the registry entry";

    ASSERT_EQ(create(4), 0);
    EXPECT_EQ(t->lobby_max_slots(nullptr), 3) << "four asked, three allowed";
    // The last line holds the players, the seats and the password flag: "1 3 0" is the host alone
    // in a three-seat room without a password. It becomes "3 3 0" below once both guests are in.
    EXPECT_EQ(slurp(registry()), "QNET_LAN_ROOM_4\n127.0.0.1:7790\nVorlen\n1.0\nDen\n1 3 0\n");
    struct stat st;
    ASSERT_EQ(stat(registry().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode; what remains must be read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(qarn_netplay_host_callbacks()->seat_swap_request, nullptr) << "no swap slot while a room is active";

    qnet_lan_room* bob = guest("Bob");
    qnet_lan_room* cy = guest("Cy");
    settle();
    EXPECT_EQ(t->member_count(nullptr), 3);
    EXPECT_EQ(slurp(registry()), "QNET_LAN_ROOM_4\n127.0.0.1:7790\nVorlen\n1.0\nDen\n3 3 0\n");
    ASSERT_EQ(t->list_count(nullptr), 1);
    QarnLauncherCNetplayLobby row;
    ASSERT_EQ(t->list_get(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.id, "lr4:127.0.0.1:7790");
    EXPECT_STREQ(row.display_name, "LAN - Den");
    EXPECT_EQ(row.players, 3);
    EXPECT_EQ(row.max_players, 3);
    QarnLauncherCNetplayMember m;
    ASSERT_EQ(t->member_get(nullptr, 0, &m), 1);
    EXPECT_EQ(m.host, 1);
    EXPECT_EQ(m.local, 1);
    EXPECT_STREQ(m.name, "Ann");
    ASSERT_EQ(t->member_get(nullptr, 2, &m), 1);
    EXPECT_STREQ(m.name, "Cy");

    // Chat through the room, filtered into the ring.
    ASSERT_EQ(qnet_lan_room_send_chat(bob, "hi"), 0);
    settle();
    ASSERT_EQ(t->chat_count(nullptr), 1);
    QarnLauncherCNetplayChat line;
    ASSERT_EQ(t->chat_get(nullptr, 0, &line), 1);
    EXPECT_STREQ(line.name, "Bob");
    EXPECT_STREQ(line.text, "hi");
    EXPECT_EQ(line.own, 0);

    ASSERT_EQ(t->set_ready(nullptr, 1), 0);
    ASSERT_EQ(qnet_lan_room_set_ready(bob, 1), 0);
    ASSERT_EQ(qnet_lan_room_set_ready(cy, 1), 0);
    settle();
    ASSERT_EQ(t->all_ready(nullptr), 1);
    ASSERT_EQ(t->request_start(nullptr, nullptr), 0);
    // The bound of 20 rounds turns a start that never arrives into a failed assertion instead of
    // an endless loop.
    for (int i = 0; i < 20 && !t->launch_pending(nullptr); ++i) settle(1);
    ASSERT_EQ(t->launch_pending(nullptr), 1);
    QarnLauncherCNetplayLaunch rec;
    ASSERT_EQ(t->fill_launch(nullptr, &rec), 1);
    EXPECT_EQ(rec.seats, 3);
    EXPECT_EQ(rec.slots, 3);
    EXPECT_EQ(rec.local_slot, 0);
    EXPECT_STREQ(rec.bind, "0.0.0.0:7790");
    EXPECT_EQ(rec.host_carries, 1);
    // The guests need further rounds to learn of the start before their start_id can be compared
    // with the host's record.
    settle();
    EXPECT_NE(rec.session_id, 0u);
    EXPECT_EQ(qnet_lan_room_state(bob)->start_id, rec.session_id) << "one session id";
    EXPECT_EQ(qnet_lan_room_state(cy)->start_id, rec.session_id);
    EXPECT_NE(qnet_lan_room_local_slot(bob), qnet_lan_room_local_slot(cy));
    EXPECT_FALSE(std::ifstream(registry()).good()) << "removed at launch";
    QarnLauncherCNetplayLaunch again;
    ASSERT_EQ(t->fill_launch(nullptr, &again), 1);
    // memcmp also compares padding, and neither record was initialised here, so fill_launch has to
    // write the full size of the structure with the same bytes both times.
    EXPECT_EQ(std::memcmp(&again, &rec, sizeof rec), 0) << "the armed record";
    EXPECT_EQ(std::count(host_script().calls.begin(), host_script().calls.end(), "on_launch"), 2)
        << "on_launch has the last word on each record";

    // After the match the room reopens in the same role.
    qarn_netplay_host_prepare_rematch();
    settle(2);
    EXPECT_EQ(t->in_lobby(nullptr), 1);
    // Only the host is back: the library rooms of Bob and Cy have not joined the reopened room, so
    // the registry also returns to "1 3 0".
    EXPECT_EQ(t->member_count(nullptr), 1);
    EXPECT_EQ(slurp(registry()), "QNET_LAN_ROOM_4\n127.0.0.1:7790\nVorlen\n1.0\nDen\n1 3 0\n");
}

TEST_F(Room4, ReopenRetriesThenTimesOutWhileThePortIsHeld) {
    init();
    ASSERT_EQ(create(2), 0);
    qnet_lan_room* bob = guest("Bob");
    settle();
    ASSERT_EQ(t->set_ready(nullptr, 1), 0);
    ASSERT_EQ(qnet_lan_room_set_ready(bob, 1), 0);
    settle();
    ASSERT_EQ(t->request_start(nullptr, nullptr), 0);
    for (int i = 0; i < 20 && !t->launch_pending(nullptr); ++i) settle(1);
    QarnLauncherCNetplayLaunch rec;
    ASSERT_EQ(t->fill_launch(nullptr, &rec), 1);
    {
        // The raw peer occupies the room's port for the length of this block, so each attempt to
        // reopen fails.
        rawlr::Peer holder(7790);
        qarn_netplay_host_prepare_rematch();
        // No pump comes between the rematch call and this step, so the limit counts from the call:
        // nothing is reported at 29999 ms, and the timeout appears at 30000 ms.
        advance(29999);
        settle(1);
        EXPECT_STREQ(t->last_error(nullptr), "");
        advance(1);
        settle(1);
        EXPECT_STREQ(t->last_error(nullptr), "lan_room_timeout");
    }
    // Freed in time: the next attempt, 250 ms later, opens the room again.
    t->clear_last_error(nullptr);
    qarn_netplay_host_prepare_rematch();
    // This relies on the rematch call leaving the opening to the next pump: the port is still free
    // here, and the first attempt in settle(1) then finds it taken. The peer is on the heap so
    // that it can release the port midway.
    rawlr::Peer* holder = new rawlr::Peer(7790);
    settle(1);
    EXPECT_EQ(t->member_count(nullptr), 2) << "the last seen room while closed";
    delete holder;
    advance(249);
    settle(1);
    // The registry entry shows whether the room is open: still absent at 249 ms, present after the
    // retry at 250 ms.
    EXPECT_FALSE(std::ifstream(registry()).good());
    advance(1);
    settle(1);
    EXPECT_EQ(t->member_count(nullptr), 1);
    EXPECT_TRUE(std::ifstream(registry()).good());
}

TEST_F(Room4, DeferredStartWaitsForReadyAgainOrGivesPeerNotReady) {
    init();
    ASSERT_EQ(create(2), 0);
    qnet_lan_room* bob = guest("Bob");
    settle();
    // The expiring start has to come first, because it leaves the room open for the second round,
    // while the launch in that round ends the lobby.
    for (int ready_again : {0, 1}) {
        t->local_launch_gate_set(nullptr, 1);
        ASSERT_EQ(qnet_lan_room_set_ready(bob, 1), 0);
        settle();
        ASSERT_EQ(t->all_ready(nullptr), 1);
        // The delay is 9 in the first round and 10 in the second, so the second call is again a
        // real change and clears the flags just set.
        ASSERT_EQ(t->input_delay_set(nullptr, 9 + ready_again), 0);  // resets every ready flag
        settle();
        EXPECT_EQ(t->input_delay_get(nullptr), 9 + ready_again);
        // Success here means only that the request was accepted. With the flags cleared it waits,
        // either until all are ready again or until 10000 ms have passed.
        EXPECT_EQ(t->request_start(nullptr, nullptr), 0) << "deferred";
        EXPECT_EQ(t->launch_pending(nullptr), 0);
        if (ready_again) {
            t->local_launch_gate_set(nullptr, 1);
            ASSERT_EQ(qnet_lan_room_set_ready(bob, 1), 0);
            for (int i = 0; i < 20 && !t->launch_pending(nullptr); ++i) settle(1);
            EXPECT_EQ(t->launch_pending(nullptr), 1);
            EXPECT_STREQ(t->last_error(nullptr), "");
        } else {
            advance(9999);
            settle(1);
            EXPECT_STREQ(t->last_error(nullptr), "");
            advance(1);
            settle(1);
            EXPECT_STREQ(t->last_error(nullptr), "peer_not_ready");
            t->clear_last_error(nullptr);
        }
    }
}

TEST_F(Room4, GuestErrorsByTheTable) {
    struct Case {
        const char* what;
        int seats;
        const char* host_password;
        const char* host_version;
        const char* want;
    } cases[] = {
        {"full", 2, "", "1.0", "lobby_full"},
        {"password", 3, "pw", "1.0", "bad_password"},
        {"version", 3, "", "2.0", "version_mismatch"},
        {"kicked", 3, "", "1.0", "kicked"},
        {"host left", 3, "", "1.0", "host_left"},
        {"silence", 3, "", "1.0", "lan_room_timeout"},
    };
    for (const Case& k : cases) {
        init("Bob");
        qnet_lan_room* h = library_host(k.seats, k.host_password, k.host_version);
        // The host and Zed fill both seats. The settle() that follows must seat Zed before the
        // glue tries to join, or the glue would get the place.
        if (k.seats == 2) guest("Zed");
        settle();
        ASSERT_EQ(t->join(nullptr, "lan:127.0.0.1:7790", "", ""), 0) << "a \"lan:\" id opens a room session";
        settle();
        if (std::string(k.what) == "kicked") {
            EXPECT_EQ(t->member_count(nullptr), 2);
            // Seat 0 is the host, and the glue, as the only guest, sits in seat 1.
            qnet_lan_room_kick(h, 1);
        } else if (std::string(k.what) == "host left") {
            // The host was opened first, so it is entry 0. Closing it through the vector rather
            // than through h keeps the later settle() and cleanup from using a stale pointer; h is
            // not used again in this case.
            qnet_lan_room_close(&peers[0]);
        } else if (std::string(k.what) == "silence") {
            // Clearing the vector drops the pointer without closing the room, so h is the only
            // handle left and must be closed by hand below.
            peers.clear();  // the host stays open but is never pumped again
            // Time moves in one-second steps with a pump after each, for at most 40 seconds, and
            // stops at the first error text.
            for (int i = 0; i < 40 && !t->last_error(nullptr)[0]; ++i) {
                advance(1000);
                settle(1);
            }
            qnet_lan_room_close(&h);
        }
        settle();
        EXPECT_STREQ(t->last_error(nullptr), k.want) << k.what;
        // Each case needs port 7790 free and the glue shut down before the next init() and
        // library_host().
        for (auto*& p : peers) qnet_lan_room_close(&p);
        peers.clear();
        qarn_netplay_host_shutdown();
    }
}

TEST_F(Room4, ModSetPushAdoptionAndMismatch) {
    // The table lives in the fixture rather than in this function because c.mod_ops points to it
    // and TearDown still shuts the glue down after the test body has returned.
    ops = scripted_mod_ops(false);
    c.mod_ops = &ops;
    mod_script().effective = "vorlen.coop@1.2\n\nvorlen.wide@0.9\n";
    init();
    ASSERT_EQ(create(2), 0);
    qnet_lan_room* bob = guest("Bob");
    settle();
    // No callback announces the change; the glue has to notice it while being pumped. Capturing
    // therefore starts before the next settle().
    mod_script().effective = "vorlen.coop@1.3\n\nvorlen.wide@0.9\n";  // the host changed its mods
    CaptureStderr();
    settle();
    std::string err = GetCapturedStderr();
    // The line list is published as one line: blank lines are dropped and the entries joined with
    // semicolons.
    EXPECT_EQ(std::string(qnet_lan_room_state(bob)->caps_text), "vorlen.coop@1.3;vorlen.wide@0.9");
    EXPECT_NE(err.find("netplay: mod configuration changed - republishing to the LAN room"), std::string::npos) << err;
    qnet_lan_room_close(&peers[0]);
    peers.clear();
    qarn_netplay_host_shutdown();

    // As a guest: the host's set is adopted, or refused with its reason.
    for (int refuse : {0, 1}) {
        // An answer of 0 accepts the host's set, 1 refuses it, and the reason then ends up in the
        // log line.
        mod_script().adopt_answer = refuse;
        mod_script().reason = refuse ? "vorlen.wide is not installed" : "";
        mod_script().check_answer = 1;
        init("Bob");
        qnet_lan_room* h = library_host(3);
        settle();
        // The numbers 5, 1 and 8 repeat what library_host() put in its template, so the mod set is
        // what this call adds. It is published before the join, so the glue meets it on entering.
        ASSERT_EQ(qnet_lan_room_set_caps(h, 5, 1, 8, 0, "vorlen.wide@0.9"), 0);
        ASSERT_EQ(t->join(nullptr, "lr4:127.0.0.1:7790", "", ""), 0);
        CaptureStderr();
        settle();
        // The gate is set while stderr is still captured, so the message is found whether joining
        // or setting the gate prints it.
        t->local_launch_gate_set(nullptr, 1);
        err = GetCapturedStderr();
        if (refuse) {
            EXPECT_NE(err.find("netplay: cannot match the host's mod set: vorlen.wide is not installed"),
                      std::string::npos)
                << err;
            EXPECT_STREQ(t->last_error(nullptr), "mod_set_mismatch");
        } else {
            EXPECT_NE(err.find("netplay: matched the host's mod configuration:\nvorlen.wide@0.9"), std::string::npos)
                << err;
            EXPECT_STREQ(t->last_error(nullptr), "");
        }
        for (auto*& p : peers) qnet_lan_room_close(&p);
        peers.clear();
        qarn_netplay_host_shutdown();
    }
}

// Calls the registry reader directly on files written here, so it needs neither the fixture nor a
// room. The accepted texts differ only in line endings; the refused ones break one rule each, such
// as 5 seats, no players, 4 players in 3 seats, another game or version, or a missing flag.
TEST(Room4Registry, RowsOnlyFromAPlausibleFile) {
    ScratchDir dir("room4-registry");
    const std::string path = dir / "reg.txt";
    const std::string long_name(80, 'n');
    struct Case {
        std::string text;
        bool listed;
    } cases[] = {
        {"QNET_LAN_ROOM_4\n10.0.0.2:7790\nVorlen\n1.0\nDen\n2 4 1\n", true},
        {"QNET_LAN_ROOM_4\r\n10.0.0.2:7790\r\nVorlen\r\n1.0\r\nDen\r\n2 4 1\r\n", true},
        {"QNET_LAN_ROOM_4\n10.0.0.2:7790\nVorlen\n1.0\nDen\n2 5 0\n", false},
        {"QNET_LAN_ROOM_4\n10.0.0.2:7790\nVorlen\n1.0\nDen\n0 3 0\n", false},
        {"QNET_LAN_ROOM_4\n10.0.0.2:7790\nVorlen\n1.0\nDen\n4 3 0\n", false},
        {"QNET_LAN_ROOM_3\n10.0.0.2:7790\nVorlen\n1.0\nDen\n1 3 0\n", false},
        {"QNET_LAN_ROOM_4\n10.0.0.2:7790\nOther\n1.0\nDen\n1 3 0\n", false},
        {"QNET_LAN_ROOM_4\n10.0.0.2:7790\nVorlen\n1.1\nDen\n1 3 0\n", false},
        {"QNET_LAN_ROOM_4\n10.0.0.2:7790\nVorlen\n1.0\nDen\n1 3\n", false},
        {"", false},
    };
    for (const Case& k : cases) {
        // Binary mode keeps the "\r\n" case as written. The temporary stream closes at the end of
        // the statement, so the whole text is on disk before the reader opens it, and each case
        // replaces the last.
        std::ofstream(path, std::ios::binary) << k.text;
        QarnLauncherCNetplayLobby row;
        EXPECT_EQ(qarn_netplay_room4_index(path.c_str(), "Vorlen", "1.0", &row), k.listed ? 1 : 0) << k.text;
        // A refused file gives no row, so the fields are checked only for the accepted cases.
        if (!k.listed) continue;
        EXPECT_STREQ(row.id, "lr4:10.0.0.2:7790");
        EXPECT_STREQ(row.display_name, "LAN - Den");
        EXPECT_EQ(row.players, 2);
        EXPECT_EQ(row.max_players, 4);
        EXPECT_EQ(row.password, 1);
        EXPECT_EQ(row.latency_ms, -1);
    }
    std::ofstream(path, std::ios::binary) << "QNET_LAN_ROOM_4\n10.0.0.2:7790\nVorlen\n1.0\n" << long_name << "\n1 2 0\n";
    QarnLauncherCNetplayLobby row;
    ASSERT_EQ(qarn_netplay_room4_index(path.c_str(), "Vorlen", "1.0", &row), 1);
    // The prefix takes 6 characters and 57 of the 80 letters follow, which makes 63, or 64 bytes
    // with the terminator. An overlong name is cut, not refused.
    EXPECT_EQ(std::string(row.display_name), "LAN - " + std::string(57, 'n'));
    EXPECT_EQ(qarn_netplay_room4_index((dir / "missing").c_str(), "Vorlen", "1.0", &row), 0);
}
