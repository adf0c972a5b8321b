// The netplay host glue without a server: the seat plan, the mod-set forms,
// init's refusals, clamps and lines, the table selection, the default caps
// over scripted mod operations, and the slots that need no connection.
#include <gtest/gtest.h>

#include <random>

#include "net/services/qnet_auth.h"
#include "net/services/qnet_chat_filter.h"
#include "net/services/qnet_host_relay.h"
#include "tests/net/game/netplay_host_fixture.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Tests that call init belong on this fixture, because the glue and the two scripts are
// process-wide state that would carry over from one test to the next. The seat plan and mod-set
// functions take all their input as arguments, so their tests use plain TEST.
class NetplayGlue : public testing::Test {
protected:
    void SetUp() override {
        // Both accessors hand out one shared object. Assigning a fresh value drops the stored
        // names, recorded calls and scripted plan of an earlier test, on which checks such as
        // stored_names being empty depend.
        host_script() = HostScript();
        mod_script() = ModScript();
    }
    // This runs even when a failed ASSERT left the test body early, so the next test again starts
    // without an initialised glue. The test of init's refusals needs that, as it expects a null
    // callback table at first.
    void TearDown() override { qarn_netplay_host_shutdown(); }
};

// One call of the seat planner and the result it must give. With maps 0 the slots are packed into
// consecutive seats, seat 0 being the host's; with maps 1 a slot's own number is its seat. A host
// of -1 means unknown, and -1 in local_seat or the table means no seat or nobody.
struct PlanCase {
    const char* name;
    std::vector<int32_t> slots;
    int host, local, playing_host, maps;
    int local_seat, seat_count, mask;
    // Only as many seats as are listed here get compared, so a row should end with a -1 where it
    // matters that the next seat is empty.
    std::vector<int32_t> table;  // first entries of the seat table
};

// In the packed example slots 2, 0, 5 with host 2 give the table 2, 0, 5: the host first, then the
// others in ascending order. Three seats make mask 7, and local slot 5 sits in seat 2. With slots
// as seats, 0 and 3 need four seats, the highest slot plus one, and set bits 0 and 3, which is
// mask 9. The seat count is at least 2, even when nobody is listed.
TEST(NetplaySeatPlan, ExamplesAndEdges) {
    const PlanCase cases[] = {
        {"packed example", {2, 0, 5}, 2, 5, 0, 0, 2, 3, 7, {2, 0, 5, -1}},
        {"slots as seats example", {0, 3}, 0, 3, 0, 1, 3, 4, 9, {0, -1, -1, 3}},
        {"packed, host unknown", {1, 4}, -1, 4, 0, 0, 2, 3, 7, {-1, 1, 4, -1}},
        {"slots as seats, single 5", {5}, 5, 5, 1, 1, 5, 6, 0x20, {-1, -1, -1, -1, -1, 5}},
        {"slots as seats, single 0", {0}, 0, 0, 1, 1, 0, 2, 1, {0, -1}},
        {"slots as seats, local not listed", {0, 1}, 0, 4, 0, 1, -1, 2, 3, {0, 1}},
        {"duplicates count once", {3, 3, 1, 1}, 1, 3, 0, 0, 1, 2, 3, {1, 3, -1}},
        {"playing host", {0, 1}, 0, 0, 1, 0, 0, 2, 3, {0, 1}},
        {"only the host listed", {0}, 0, 0, 1, 0, 0, 2, 1, {0, -1}},
        {"nobody listed, slots as seats", {}, -1, 0, 0, 1, -1, 2, 0, {-1, -1}},
        {"guest not listed", {0, 2}, 0, 1, 0, 0, -1, 2, 3, {0, 2}},
        {"slots above 7 ignored", {0, 9, 1}, 0, 9, 0, 0, -1, 2, 3, {0, 1, -1}},
    };
    for (const PlanCase& c : cases) {
        qarn_netplay_seat_plan p;
        // The fill makes a field the planner forgot to write read as 0x55555555 instead of a lucky
        // zero or -1. This matters most for tail and the empty seats, which must be set explicitly
        // to -1.
        std::memset(&p, 0x55, sizeof p);
        // The row with nobody listed passes a count of 0, and data() of an empty vector may be
        // null, so the planner must not read the array in that case.
        qarn_netplay_plan_session_slots(c.slots.data(), (int)c.slots.size(), c.host, c.local, c.playing_host, c.maps,
                                        &p);
        EXPECT_EQ(p.local_seat, c.local_seat) << c.name;
        EXPECT_EQ(p.seat_count, c.seat_count) << c.name;
        EXPECT_EQ(p.occupied_mask, c.mask) << c.name;
        EXPECT_EQ(p.tail, -1) << c.name;
        for (size_t i = 0; i < c.table.size(); ++i) EXPECT_EQ(p.seat_table[i], c.table[i]) << c.name << " seat " << i;
    }
}

// Rebuilds the expected set of slots independently of the planner and checks properties that hold
// for any input, rather than exact tables. The fixed seed makes mt19937 give the same sequence on
// each run, so a failing round can be reproduced.
TEST(NetplaySeatPlan, RandomisedInvariants) {
    std::mt19937 rng(56);
    for (int round = 0; round < 5000; ++round) {
        int n = (int)(rng() % 12);
        std::vector<int32_t> slots;
        // Values run from -1 to 9, so lists hold slots below and above the valid range 0 to 7 as
        // well as repeats. The host and local slots below run from -1, meaning none, to 7.
        for (int i = 0; i < n; ++i) slots.push_back((int32_t)(rng() % 11) - 1);
        int host = (int)(rng() % 9) - 1, local = (int)(rng() % 9) - 1;
        int playing_host = (int)(rng() % 2), maps = (int)(rng() % 2);
        qarn_netplay_seat_plan p;
        qarn_netplay_plan_session_slots(slots.data(), n, host, local, playing_host, maps, &p);
        std::vector<int> listed;
        for (int32_t s : slots)
            if (s >= 0 && s <= 7 && std::find(listed.begin(), listed.end(), s) == listed.end() && listed.size() < 8)
                listed.push_back(s);
        ASSERT_GE(p.seat_count, 2);
        ASSERT_LE(p.seat_count, 8);
        // Shifting the mask right by the seat count must leave nothing, so no seat at or beyond
        // the count is marked occupied. With 3 seats, mask 7 passes and mask 8 would leave 1.
        ASSERT_EQ((uint32_t)p.occupied_mask >> p.seat_count, 0u) << "mask below the seat count";
        // Sorting makes listed.back() the highest slot. Packed seats are given in ascending order,
        // so that is the slot left over when the seats run out.
        std::sort(listed.begin(), listed.end());
        bool host_listed = std::find(listed.begin(), listed.end(), host) != listed.end();
        for (int s : listed) {
            // In packed mode the host's place is not checked in this loop; the fixed examples
            // above cover it in seat 0.
            if (!maps && s == host) continue;
            int seated = 0;
            for (int k = 0; k < 8; ++k) seated += p.seat_table[k] == s;
            // Packed seats hold eight: with the host unlisted the ninth slot has none.
            bool no_room = !maps && !host_listed && listed.size() == 8 && s == listed.back();
            ASSERT_EQ(seated, no_room ? 0 : 1) << "slot " << s << " seated once";
        }
        // The expected local seat depends on the mode: the slot number itself with slots as seats,
        // 0 for a playing host, and 1 or higher for a packed guest, whose table entry must point
        // back to its slot. A listed guest that got no seat has local_seat -1, fails the >= 0 term
        // and so lands in the last branch.
        bool local_listed = std::find(listed.begin(), listed.end(), local) != listed.end();
        if (maps) {
            ASSERT_EQ(p.local_seat, local_listed ? local : -1);
        } else if (playing_host) {
            ASSERT_EQ(p.local_seat, 0);
        } else if (local_listed && local != host && p.local_seat >= 0) {
            ASSERT_GE(p.local_seat, 1);
            ASSERT_EQ(p.seat_table[p.local_seat], local);
        } else {
            ASSERT_EQ(p.local_seat, -1);
        }
    }
}

// The text form of a mod set has one entry per line and the wire form joins the entries with
// semicolons. Empty entries vanish in both directions. The return code 1 singles out the text
// "(none)", which gives an empty wire string without being an error.
TEST(NetplayModSet, OneLineAndBack) {
    char out[1024];
    struct {
        const char* set;
        int rc;
        const char* wire;
    } to_wire[] = {
        {"(none)\n", 1, ""},
        {"a@1/x\n\nb@2/y\n", 0, "a@1/x;b@2/y"},
        {"\n\na\n", 0, "a"},
        {"a;\n", 0, "a"},
    };
    for (const auto& c : to_wire) {
        // The same buffer serves each row, so a call that failed to write its result would show
        // the text of the row before.
        EXPECT_EQ(qarn_netplay_mod_set_to_wire(c.set, out, 512), c.rc) << c.set;
        EXPECT_STREQ(out, c.wire) << c.set;
    }
    // A 512-byte buffer takes 511 characters and the terminator. The two-line case has 300 + 1 +
    // 211 = 512 characters once the semicolon is counted, one too many. A set that does not fit
    // gives -1 and an empty string, never a shortened set.
    std::string exact(511, 'a'), over(512, 'a');
    EXPECT_EQ(qarn_netplay_mod_set_to_wire((exact + "\n").c_str(), out, 512), 0);
    EXPECT_EQ(std::strlen(out), 511u);
    EXPECT_EQ(qarn_netplay_mod_set_to_wire((std::string(300, 'a') + "\n" + std::string(211, 'b')).c_str(), out, 512),
              -1)
        << "the separator makes 512";
    EXPECT_STREQ(out, "");
    EXPECT_EQ(qarn_netplay_mod_set_to_wire(over.c_str(), out, 512), -1);

    // Going back, semicolon and newline both separate entries, and each entry gets a closing
    // newline. An empty wire string gives empty text with result 0; it does not turn back into
    // "(none)".
    struct {
        const char* wire;
        const char* set;
    } from_wire[] = {{"a;b", "a\nb\n"}, {";;a;;;b;", "a\nb\n"}, {"a\nb", "a\nb\n"}, {"", ""}};
    for (const auto& c : from_wire) {
        EXPECT_EQ(qarn_netplay_mod_set_from_wire(c.wire, out, sizeof out), 0) << c.wire;
        EXPECT_STREQ(out, c.set) << c.wire;
    }
    // The limit lies below the 1024 bytes of the buffer: 1020 characters plus the newline make
    // 1021 and pass, while one more makes 1022 and is refused, again with empty output.
    EXPECT_EQ(qarn_netplay_mod_set_from_wire(std::string(1020, 'x').c_str(), out, sizeof out), 0);
    EXPECT_EQ(qarn_netplay_mod_set_from_wire(std::string(1021, 'x').c_str(), out, sizeof out), -1)
        << "1021 characters and the newline reach 1022";
    EXPECT_STREQ(out, "");

    char back[512];
    // The second entry carries an option after a space, with '=' and ':' in it. Those characters
    // must survive both conversions, since only the semicolon and the newline separate entries.
    const char* wire = "vorlen.coop@1.2/coop;vorlen.wide@0.9/wide mode=16:9";
    ASSERT_EQ(qarn_netplay_mod_set_from_wire(wire, out, sizeof out), 0);
    ASSERT_EQ(qarn_netplay_mod_set_to_wire(out, back, sizeof back), 0);
    EXPECT_STREQ(back, wire);
}

// An entry reads id@version/feature, with options after a space. Rows take the feature without its
// options, so "wide mode=16:9" gives "wide", and use the id as the display name because the set
// holds no other. Entries without '@' or without '/' are skipped, which leaves two of the four.
TEST(NetplayModSet, PlanRowsAndFeatures) {
    qnet_lobby_mod_pkg rows[16];
    EXPECT_EQ(qarn_netplay_plan_rows_from_set("", rows, 16), 0);
    int n = qarn_netplay_plan_rows_from_set("vorlen.wide@0.9/wide mode=16:9;noversion/x;bad@1;ok@2/feat", rows, 16);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(rows[0].id, "vorlen.wide");
    EXPECT_STREQ(rows[0].ver, "0.9");
    EXPECT_STREQ(rows[0].n, "vorlen.wide");
    EXPECT_STREQ(rows[0].f, "wide");
    EXPECT_STREQ(rows[1].f, "feat");
    // An id of 96 characters or a version of 32 makes the whole entry drop out. A row with a cut
    // id would name a different package.
    std::string long_id(96, 'i'), long_ver(32, 'v');
    EXPECT_EQ(qarn_netplay_plan_rows_from_set((long_id + "@1/f").c_str(), rows, 16), 0);
    EXPECT_EQ(qarn_netplay_plan_rows_from_set(("a@" + long_ver + "/f").c_str(), rows, 16), 0);
    // Twenty valid entries against room for 16: the count returned is the number of rows written,
    // not the number found, so a caller can loop over it without passing the end of its array.
    std::string many;
    for (int i = 0; i < 20; ++i) many += "p" + std::to_string(i) + "@1/f;";
    EXPECT_EQ(qarn_netplay_plan_rows_from_set(many.c_str(), rows, 16), 16);

    char text[192];
    // Collects the features of one package, one per line and with options kept, unlike the plan
    // rows. The id must match in full, so "ab" is not taken for "a", and the entry "a@1" without a
    // feature adds nothing.
    qarn_netplay_features_text("a@1/x;ab@1/y;a@1/z k=v;a@1;b@1/w", "a", text, sizeof text);
    EXPECT_STREQ(text, "x\nz k=v");
    // The first entry takes 150 characters, and the second would need a newline and 50 more, 201
    // in all. It is left out whole rather than cut.
    std::string big = "a@1/" + std::string(150, 'x') + ";a@1/" + std::string(50, 'y');
    qarn_netplay_features_text(big.c_str(), "a", text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(150, 'x')) << "the second entry does not fit in 191";
}

// Checks two sides of a refusal: before any successful init the callback table stays null, and
// after one the table and the settings behind it stay as they were. Init therefore has to check
// the whole description before it stores any part of it.
TEST_F(NetplayGlue, InitRefusalsAndTheFirstKeepsWorking) {
    EXPECT_EQ(qarn_netplay_host_callbacks(), nullptr) << "null before init";
    // The ids have a gap on purpose. Default variant 2 lies between 0 and 3 and equals the count,
    // yet must be refused, which shows that the ids are matched one by one and not by range.
    qarn_netplay_host_variant variants[] = {{0, "UDP"}, {3, "Relay"}};
    struct {
        const char* name;
        void (*edit)(qarn_netplay_host_config*, qarn_netplay_host_variant*);
    } refused[] = {
        {"no game name", [](qarn_netplay_host_config* c, qarn_netplay_host_variant*) { c->game_name = ""; }},
        {"lan seats 1", [](qarn_netplay_host_config* c, qarn_netplay_host_variant*) { c->lan_room_seats = 1; }},
        {"lan seats 5", [](qarn_netplay_host_config* c, qarn_netplay_host_variant*) { c->lan_room_seats = 5; }},
        {"variant not in table",
         [](qarn_netplay_host_config* c, qarn_netplay_host_variant* v) {
             c->variants = v;
             c->variant_count = 2;
             c->default_variant = 2;
         }},
        {"no table, variant 1", [](qarn_netplay_host_config* c, qarn_netplay_host_variant*) { c->default_variant = 1; }},
    };
    for (const auto& r : refused) {
        // Each row starts from a fresh valid description and spoils one thing, so the refusal can
        // only come from that edit.
        qarn_netplay_host_config c = test_description();
        r.edit(&c, variants);
        EXPECT_EQ(qarn_netplay_host_init(&c), -1) << r.name;
        EXPECT_EQ(qarn_netplay_host_callbacks(), nullptr) << r.name;
    }
    EXPECT_EQ(qarn_netplay_host_init(nullptr), -1);

    qarn_netplay_host_config good = test_description();
    good.title = "First";
    good.variants = variants;
    good.variant_count = 2;
    good.default_variant = 3;
    good.variant_title = "Connection";
    ASSERT_EQ(qarn_netplay_host_init(&good), 0);
    const QarnLauncherCNetplayCallbacks* t = qarn_netplay_host_callbacks();
    ASSERT_NE(t, nullptr);

    qarn_netplay_host_config bad = test_description();
    bad.variant_title = "Refused";
    bad.lan_room_seats = 7;
    EXPECT_EQ(qarn_netplay_host_init(&bad), -1);
    EXPECT_EQ(qarn_netplay_host_callbacks(), t);
    EXPECT_STREQ(t->session_variant_title(nullptr), "Connection") << "the refused description changed nothing";
    EXPECT_EQ(t->create_default_rollback(nullptr, 2), -1);
}

// Views the callback struct as an array of pointers so that a slot can be named by its position.
// This holds only while each member is one pointer wide; a member of another size would shift the
// numbers after it.
TEST_F(NetplayGlue, TableSlotsAndTheLanRoomCopy) {
    qarn_netplay_host_config c = test_description();
    ASSERT_EQ(qarn_netplay_host_init(&c), 0);
    // These entries are read again after the shutdown and the second init below, so the comparison
    // relies on the base table staying in place and unchanged.
    const QarnLauncherCNetplayCallbacks* base = qarn_netplay_host_callbacks();
    // Slots of other concerns stay null: 43, 44, 49, 53-55, 77-79, 83, 118.
    const void* const* words = reinterpret_cast<const void* const*>(base);
    for (int slot : {0, 43, 44, 49, 53, 54, 55, 77, 78, 79, 83, 118}) EXPECT_EQ(words[slot], nullptr) << slot;
    for (int slot : {1, 3, 5, 13, 14, 19, 24, 25, 27, 28, 30, 56, 58, 60, 64, 76, 100, 104, 111, 116, 122, 125})
        EXPECT_NE(words[slot], nullptr) << slot;
    qarn_netplay_host_shutdown();
    EXPECT_EQ(qarn_netplay_host_callbacks(), nullptr);

    c.lan_room_seats = 2;
    ASSERT_EQ(qarn_netplay_host_init(&c), 0);
    const QarnLauncherCNetplayCallbacks* copy = qarn_netplay_host_callbacks();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, base) << "the LAN-room variant is a copy";
    // Its fillers replace these slots (83 stays empty); the rest is the base table's.
    const std::vector<int> replaced = {5,  9,  10, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24,  25,  26,  27,  29, 32, 33,
                                       36, 39, 40, 41, 42, 64, 65, 66, 67, 68, 69, 72, 80, 81, 82, 114, 115, 116, 122};
    const void* const* copied = reinterpret_cast<const void* const*>(copy);
    // The loop gathers slots in ascending order, so the expected list must be ascending too.
    // Comparing the complete lists catches a filler that is lacking as well as a slot replaced by
    // accident.
    std::vector<int> differing;
    for (size_t slot = 0; slot < sizeof *copy / sizeof(void*); ++slot)
        if (copied[slot] != words[slot]) differing.push_back(int(slot));
    EXPECT_EQ(differing, replaced);
}

// The mod line depends on which of three states mod_ops is in: with transfer hooks, without them,
// or null. The room line appears for more than two online players while LAN rooms are off. An
// online maximum of 0 falls back to max_players, and 12 is held to 8.
TEST_F(NetplayGlue, InitLines) {
    qarn_netplay_host_mod_ops with_hooks = scripted_mod_ops(true), without = scripted_mod_ops(false);
    struct {
        const qarn_netplay_host_mod_ops* ops;
        int max_players, online, lan_seats;
        std::vector<std::string> lines, absent;
    } cases[] = {
        {&with_hooks, 2, 0, 0, {"netplay: mod transfer hooks installed (this build can send and receive mods)"}, {"rooms online"}},
        {&without, 2, 0, 0, {"netplay: the mod runtime supplied no transfer hooks; this build cannot send or receive mods"}, {}},
        {nullptr, 2, 0, 0, {"netplay: built without mod support; this build cannot send or receive mods"}, {}},
        {nullptr, 2, 5, 0, {"netplay: 5-player rooms online; LAN / Direct IP rooms are two seats in this build"}, {}},
        {nullptr, 12, 0, 0, {"netplay: 8-player rooms online; LAN / Direct IP rooms are two seats in this build"}, {}},
        {nullptr, 12, 0, 3, {}, {"rooms online"}},
        {nullptr, 1, 0, 0, {}, {"rooms online"}},
    };
    for (const auto& k : cases) {
        qarn_netplay_host_config c = test_description();
        c.mod_ops = k.ops;
        c.max_players = k.max_players;
        c.online_max_players = k.online;
        c.lan_room_seats = k.lan_seats;
        // The lines are printed during init, so the capture must start before it. The loop calls
        // init again with no shutdown between rows, so a valid description must also be accepted
        // by a glue that is already running.
        CaptureStderr();
        ASSERT_EQ(qarn_netplay_host_init(&c), 0);
        std::string err = GetCapturedStderr();
        // The added newline ties the match to the end of the line, so extra text after the
        // expected words fails the check.
        for (const auto& l : k.lines) EXPECT_NE(err.find(l + "\n"), std::string::npos) << l << "\n" << err;
        for (const auto& l : k.absent) EXPECT_EQ(err.find(l), std::string::npos) << l << "\n" << err;
    }
}

// The argument 1 of create_max_slots asks for a LAN room, which has two seats in these rows. For
// online rooms 0 stays 0, 1 is raised to 2 and 12 is lowered to 8. Rollback defaults to on when
// the seats are fewer than rollback_below: a limit of 3 gives 1 for two seats and 0 for three. A
// limit of 0 gives -1, no default.
TEST_F(NetplayGlue, CreateLimitsAndDefaultRollback) {
    struct {
        int max_players, online, rollback_below;
        int lan0, lan1, rb2, rb3;
    } cases[] = {
        {2, 0, 0, 0, 2, -1, -1},
        {2, 1, 3, 2, 2, 1, 0},
        {2, 12, 4, 8, 2, 1, 1},
        {2, 4, 2, 4, 2, 0, 0},
    };
    for (const auto& k : cases) {
        qarn_netplay_host_config c = test_description();
        c.max_players = k.max_players;
        c.online_max_players = k.online;
        c.rollback_below_seats = k.rollback_below;
        ASSERT_EQ(qarn_netplay_host_init(&c), 0);
        const QarnLauncherCNetplayCallbacks* t = qarn_netplay_host_callbacks();
        EXPECT_EQ(t->create_max_slots(nullptr, 0), k.lan0);
        EXPECT_EQ(t->create_max_slots(nullptr, 1), k.lan1);
        EXPECT_EQ(t->create_default_rollback(nullptr, 2), k.rb2);
        EXPECT_EQ(t->create_default_rollback(nullptr, 3), k.rb3);
    }
}

TEST_F(NetplayGlue, OfflineSlots) {
    qarn_netplay_host_config c = test_description();
    ASSERT_EQ(qarn_netplay_host_init(&c), 0);
    const QarnLauncherCNetplayCallbacks* t = qarn_netplay_host_callbacks();

    t->set_url(nullptr, "");
    EXPECT_STREQ(t->default_url(nullptr), qnet_lobby_default_url());
    t->set_url(nullptr, "ws://127.0.0.1:1/ws");
    EXPECT_STREQ(t->default_url(nullptr), "ws://127.0.0.1:1/ws");

    // Names: empty sets "Player" and stores nothing; a name is stored.
    host_script().load_name = "Remembered";
    // The remembered name is scripted so that a glue falling back to it would return "Remembered"
    // here instead of "Player".
    t->set_player_name(nullptr, "");
    EXPECT_STREQ(t->player_name(nullptr), "Player");
    EXPECT_TRUE(host_script().stored_names.empty());
    t->set_player_name(nullptr, "Ann");
    EXPECT_STREQ(t->player_name(nullptr), "Ann");
    EXPECT_EQ(host_script().stored_names, std::vector<std::string>{"Ann"});

    // Errors: the glue's code first, then the lobby client's; 31 clears both.
    qarn_netplay_host_set_runtime_error("desync_detected");
    EXPECT_STREQ(t->last_error(nullptr), "desync_detected");
    t->clear_last_error(nullptr);
    EXPECT_STREQ(t->last_error(nullptr), "");
    // The code is cut to 63 characters rather than refused.
    qarn_netplay_host_set_runtime_error(std::string(100, 'e').c_str());
    EXPECT_EQ(std::strlen(t->last_error(nullptr)), 63u);

    // Without a connection: create with a null endpoint and a LAN create into
    // an unwritable folder answer -1; rows of empty lists answer 0.
    EXPECT_EQ(t->create(nullptr, "R", nullptr, nullptr, nullptr, 0, 2), -1);
    // A LAN create fills an empty endpoint with the default address before it tries to open the
    // room, so the caller's buffer is changed even though the call fails.
    char ep[64] = "";
    EXPECT_EQ(t->create(nullptr, "R", ep, nullptr, nullptr, 1, 2), -1);
    EXPECT_STREQ(ep, "127.0.0.1:7777");
    QarnLauncherCNetplayLobby row;
    EXPECT_EQ(t->list_get(nullptr, 0, &row), 0);
    EXPECT_EQ(t->list_get(nullptr, -1, &row), 0);
    QarnLauncherCNetplayMember m;
    // The fill shows that member_get writes the row even when it returns 0: everything is zeroed
    // and the latency is set to -1, so an unknown latency cannot be read as 0 ms.
    std::memset(&m, 0x55, sizeof m);
    EXPECT_EQ(t->member_get(nullptr, 0, &m), 0);
    EXPECT_EQ(m.latency_ms, -1);
    EXPECT_EQ(m.slot, 0) << "zeroed row";
    EXPECT_EQ(t->launch_pending(nullptr), 0);
    QarnLauncherCNetplayLaunch rec;
    EXPECT_EQ(t->fill_launch(nullptr, &rec), 0);
    EXPECT_EQ(t->fill_launch(nullptr, nullptr), 0);
    EXPECT_EQ(qarn_netplay_host_in_lan(), 0);

    // Soft return: auto-connect set, no banner without a resume endpoint.
    QarnLauncherCGameConfig game;
    std::memset(&game, 0, sizeof game);
    // A second argument of 0 must leave auto-connect off; only the call with 1 turns it on.
    qarn_netplay_host_begin_soft_return(&game, 0);
    EXPECT_EQ(game.netplay_auto_connect, 0);
    qarn_netplay_host_begin_soft_return(&game, 1);
    EXPECT_EQ(game.netplay_auto_connect, 1);
    EXPECT_EQ(game.netplay_banner, nullptr);
}

// Runs the same caps function over changing scripts: no mods, two packages, a set that is too long
// and a plan that is too long. The scripted values 30 and 1 come back as 20 and 2, so the limits
// also apply to what the game fills in.
TEST_F(NetplayGlue, DefaultCapsOverScriptedMods) {
    qarn_netplay_host_mod_ops ops = scripted_mod_ops(true);
    qarn_netplay_host_config c = test_description();
    c.mod_ops = &ops;
    c.cosmetic_allow = "vorlen.hats";
    ASSERT_EQ(qarn_netplay_host_init(&c), 0);
    qnet_lobby_match_caps caps;

    host_script().fill_caps_delay = 30;
    host_script().fill_caps_prediction = 1;
    CaptureStderr();
    qarn_netplay_default_caps(nullptr, &caps);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(caps.valid, 1);
    EXPECT_EQ(caps.input_delay, 20);
    EXPECT_EQ(caps.input_prediction, 2);
    EXPECT_EQ(caps.rollback, 1);
    EXPECT_STREQ(caps.mod_set, "") << "exactly \"(none)\" publishes no set";
    EXPECT_STREQ(caps.mod_cosmetic_allow, "vorlen.hats");
    EXPECT_EQ(mod_script().calls, std::vector<std::string>{"allow vorlen.hats"});
    EXPECT_NE(err.find("netplay: publishing mod plan (none) - vanilla match\n"), std::string::npos) << err;

    mod_script().plan = {mod_row("vorlen.coop", "1.2", "Co-op", "coop"), mod_row("vorlen.wide", "0.9", "", "wide")};
    // The blank lines must not become empty entries between semicolons on the wire.
    mod_script().effective = "\nvorlen.coop@1.2/coop\n\nvorlen.wide@0.9/wide\n";
    CaptureStderr();
    qarn_netplay_default_caps(nullptr, &caps);
    err = GetCapturedStderr();
    EXPECT_EQ(caps.mod_plan_count, 2);
    EXPECT_STREQ(caps.mod_set, "vorlen.coop@1.2/coop;vorlen.wide@0.9/wide");
    EXPECT_NE(err.find("netplay: publishing mod plan (2 package(s)) - peers may join without these, but the match "
                       "will not start until they have them\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("netplay:   requires vorlen.coop@1.2 [coop]\n"), std::string::npos) << err;
    EXPECT_NE(err.find("netplay:   requires vorlen.wide@0.9 [wide]\n"), std::string::npos) << err;

    // The two lines make 300 + 1 + 300 = 601 characters, above the 511 that fit. The set is then
    // published empty with a log line, since a shortened set would describe a different match.
    mod_script().effective = std::string(300, 'a') + "\n" + std::string(300, 'b') + "\n";
    CaptureStderr();
    qarn_netplay_default_caps(nullptr, &caps);
    err = GetCapturedStderr();
    EXPECT_STREQ(caps.mod_set, "");
    EXPECT_NE(err.find("netplay: mod set too long to publish; guests will be asked to match it at launch instead\n"),
              std::string::npos);

    // Two rows are already in the plan, so this makes 22, of which 16 are published.
    for (int i = 0; i < 20; ++i) mod_script().plan.push_back(mod_row(("p" + std::to_string(i)).c_str(), "1"));
    qnet_lobby_mod_pkg over = mod_row("x", "1");
    std::memset(over.id, 'x', sizeof over.id);  // unterminated: the glue terminates it
    mod_script().plan[0] = over;
    CaptureStderr();
    qarn_netplay_default_caps(nullptr, &caps);
    GetCapturedStderr();
    EXPECT_EQ(caps.mod_plan_count, 16);
    EXPECT_EQ(std::strlen(caps.mod_plan[0].id), sizeof caps.mod_plan[0].id - 1);
}

// With mod_ops left null the cosmetic allow list is dropped, although the description names one,
// and the log says the build has no mod support instead of calling the match vanilla.
TEST_F(NetplayGlue, DefaultCapsWithoutMods) {
    qarn_netplay_host_config c = test_description();
    c.cosmetic_allow = "ignored";
    ASSERT_EQ(qarn_netplay_host_init(&c), 0);
    qnet_lobby_match_caps caps;
    CaptureStderr();
    qarn_netplay_default_caps(nullptr, &caps);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("netplay: publishing mod plan (none) - this build has no mod support\n"), std::string::npos);
    EXPECT_STREQ(caps.mod_cosmetic_allow, "");
    EXPECT_EQ(caps.input_delay, 6);
    EXPECT_EQ(caps.relay_host, 1) << "init sets the relay-host preference";
    EXPECT_EQ(caps.relay_via_ice, 1) << "init sets the relay-via-ICE preference";
}

}  // namespace

TEST_F(NetplayGlue, SettingsOutsideARoom) {
    qarn_netplay_host_variant variants[] = {{0, "UDP"}, {1, "Relay"}};
    qarn_netplay_host_config c = test_description();
    c.variants = variants;
    c.variant_count = 2;
    c.variant_title = "Connection";
    ASSERT_EQ(qarn_netplay_host_init(&c), 0);
    const QarnLauncherCNetplayCallbacks* t = qarn_netplay_host_callbacks();
    // A setter's result and the value read back are separate checks: a delay of 1 is stored as 2,
    // yet the call returns -1 because no room can take it. The rows run in order on one glue, so
    // the last one reads back the variant 1 set by the row before.
    struct Case {
        const char* name;
        int32_t (*set)(void*, int32_t);
        int32_t (*get)(void*);
        int value, result, read_back;
    } cases[] = {
        {"delay 1 stores 2, no room to publish to", t->input_delay_set, t->input_delay_get, 1, -1, 2},
        {"delay 25 stores 20", t->input_delay_set, t->input_delay_get, 25, -1, 20},
        {"prediction 1 stores 2", t->input_prediction_set, t->input_prediction_get, 1, 0, 2},
        {"prediction 0 is automatic", t->input_prediction_set, t->input_prediction_get, 0, 0, 0},
        {"prediction 40 stores 16", t->input_prediction_set, t->input_prediction_get, 40, 0, 16},
        {"rollback off", t->rollback_set, t->rollback_get, 0, 0, 0},
        {"rollback 5 stores 1", t->rollback_set, t->rollback_get, 5, 0, 1},
        {"TURN outside a room refused", t->force_turn_set, t->force_turn_get, 1, -1, 0},
        {"input relay outside a room refused", t->force_input_relay_set, t->force_input_relay_get, 1, -1, 0},
        {"relay host preference", t->relay_host_set, t->relay_host_get, 0, 0, 0},
        {"relay host back on", t->relay_host_set, t->relay_host_get, 1, 0, 1},
        {"variant 1 listed", t->session_variant_set, t->session_variant_get, 1, 0, 1},
        {"variant 3 not listed", t->session_variant_set, t->session_variant_get, 3, -1, 1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.set(nullptr, k.value), k.result) << k.name;
        EXPECT_EQ(k.get(nullptr), k.read_back) << k.name;
    }
    // ICE is not available in this build: 0 whatever the preference.
    EXPECT_EQ(t->relay_via_ice_set(nullptr, 1), 0);
    // The stored preference stays 1 while the glue's setter and getter report 0, so the screen
    // shows what is in effect and not what was asked for.
    EXPECT_EQ(qnet_lobby_relay_via_ice(), 1);
    EXPECT_EQ(t->relay_via_ice_get(nullptr), 0);
    EXPECT_EQ(t->lobby_max_slots(nullptr), 0) << "outside a room";
    char text[64] = "stale";
    EXPECT_EQ(t->relay_status(nullptr, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(t->relay_status(nullptr, nullptr, 0), 0);
    // The variant table.
    EXPECT_EQ(t->session_variant_count(nullptr), 2);
    // The label is looked up by position in the table, and the variant's id comes back through the
    // pointer, which may be null. Positions -1 and 2, the count itself, give a null label.
    int32_t id = -1;
    EXPECT_STREQ(t->session_variant_label(nullptr, 1, &id), "Relay");
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(t->session_variant_label(nullptr, 0, nullptr), "UDP");
    EXPECT_EQ(t->session_variant_label(nullptr, 2, &id), nullptr);
    EXPECT_EQ(t->session_variant_label(nullptr, -1, &id), nullptr);
    EXPECT_STREQ(t->session_variant_title(nullptr), "Connection");
    // Without a table only variant 0 is accepted.
    qarn_netplay_host_shutdown();
    c.variants = nullptr;
    c.variant_count = 0;
    ASSERT_EQ(qarn_netplay_host_init(&c), 0);
    // The table pointer fetched before the shutdown is used again here, so it must stay valid
    // across shutdown and a new init.
    EXPECT_EQ(t->session_variant_count(nullptr), 0);
    EXPECT_EQ(t->session_variant_label(nullptr, 0, &id), nullptr);
    EXPECT_EQ(t->session_variant_set(nullptr, 1), -1);
    EXPECT_EQ(t->session_variant_set(nullptr, 0), 0);
}

TEST_F(NetplayGlue, ChatAccountAndNamesOffline) {
    qarn_netplay_host_config c = test_description();
    ASSERT_EQ(qarn_netplay_host_init(&c), 0);
    const QarnLauncherCNetplayCallbacks* t = qarn_netplay_host_callbacks();
    EXPECT_EQ(t->server_chat_send(nullptr, "hi"), -1) << "not connected";
    EXPECT_EQ(t->chat_send(nullptr, "hi"), -1);
    EXPECT_EQ(t->online_count(nullptr), 0);
    QarnLauncherCNetplayChat row;
    // The two chat getters differ when there is no row: chat_get clears the caller's struct,
    // server_chat_get does not touch it. The 0x55 fill tells these apart, as four untouched bytes
    // read 0x55555555.
    std::memset(&row, 0x55, sizeof row);
    EXPECT_EQ(t->chat_get(nullptr, 0, &row), 0);
    EXPECT_EQ(row.sequence, 0) << "the room chat row is zeroed first";
    std::memset(&row, 0x55, sizeof row);
    EXPECT_EQ(t->server_chat_get(nullptr, 0, &row), 0);
    EXPECT_EQ(row.sequence, 0x55555555) << "the server chat row is left alone";
    EXPECT_EQ(t->chat_get(nullptr, 0, nullptr), 0);
    EXPECT_EQ(t->set_blocks(nullptr, "a;b"), -1) << "not connected";
    // Names the filter masks are rejected; clean and empty ones are not.
    qnet_chat_filter_test_load("badword\n");
    EXPECT_EQ(t->name_rejected(nullptr, "badword"), 1);
    EXPECT_EQ(t->name_rejected(nullptr, "Ann"), 0);
    EXPECT_EQ(t->name_rejected(nullptr, ""), 0);
    EXPECT_EQ(t->name_rejected(nullptr, nullptr), 0);
    EXPECT_EQ(t->name_rejected(nullptr, (std::string(300, 'a') + "badword").c_str()), 0)
        << "only the first 255 characters are checked";
    qnet_chat_filter_test_load(nullptr);
    EXPECT_EQ(t->account_state(nullptr), qnet_account_state());
    EXPECT_STREQ(t->account_handle(nullptr), qnet_account_handle());
}

// Builds the two status records by hand, so each sentence can be checked without a connection.
// Role and mode use the same numbers: 1 for the side that carries the match, 2 for a guest and 0
// for neither.
TEST(NetplayStatusSentence, IceAndRelayRecords) {
    auto ice = [](int role, std::vector<std::pair<int, int>> seats_states, const char* detail = "") {
        qarn_netplay_ice_view v;
        std::memset(&v, 0, sizeof v);
        v.role = role;
        for (auto [seat, state] : seats_states) {
            qarn_netplay_ice_entry& e = v.entries[v.count++];
            e.seat = seat;
            e.state = state;
            std::snprintf(e.detail, sizeof e.detail, "%s", detail);
            // The connected count must agree with the entries, so it is derived from them here:
            // state 4 counts as connected. State 5 is the failed one and 2 is connecting.
            v.connected += state == 4;
        }
        return v;
    };
    auto relay = [](int mode, const char* method, const char* endpoint, const char* step = "",
                    const char* message = "", int probing = 0, const char* path = "", const char* target = "") {
        qnet_host_relay_status_info r;
        std::memset(&r, 0, sizeof r);
        r.mode = mode;
        std::snprintf(r.status.method, sizeof r.status.method, "%s", method);
        std::snprintf(r.status.endpoint, sizeof r.status.endpoint, "%s", endpoint);
        std::snprintf(r.status.step, sizeof r.status.step, "%s", step);
        std::snprintf(r.status.message, sizeof r.status.message, "%s", message);
        r.status.port = 7777;
        r.probing = probing;
        std::snprintf(r.last_path, sizeof r.last_path, "%s", path);
        std::snprintf(r.probe_target, sizeof r.probe_target, "%s", target);
        return r;
    };
    const qarn_netplay_ice_view no_ice = ice(0, {});
    // The expected texts show how a case is chosen. A carrier with an endpoint gets the full
    // sentence; with a method but no endpoint, the status message; with neither, the opening
    // sentence, naming the step or "starting". Seat numbers are shown from 1, so seat 1 reads
    // "Seat 2".
    struct Case {
        const char* name;
        qarn_netplay_ice_view ice;
        int caps_ice;
        bool has_relay;
        qnet_host_relay_status_info relay;
        int guests, reachable;
        int result;
        const char* text;
    } cases[] = {
        {"guest, no entry", ice(2, {}), 0, false, {}, 0, 0, 1, "Connecting to the host..."},
        {"guest, failed", ice(2, {{0, 5}}), 0, false, {}, 0, 0, 1,
         "Connection to the host failed. Check that your firewall allows the game, then rejoin."},
        {"guest, connected with detail", ice(2, {{0, 4}}, "relay"), 0, false, {}, 0, 0, 1,
         "Connection to the host: connected (relay)."},
        {"guest, connecting", ice(2, {{0, 2}}), 0, false, {}, 0, 0, 1, "Connection to the host: connecting."},
        {"host, no entry", ice(1, {}), 0, false, {}, 0, 0, 1, "Waiting for guests to connect through you..."},
        {"host, all connected", ice(1, {{1, 4}, {2, 4}}), 0, false, {}, 0, 0, 1,
         "Seat 2: connected\nSeat 3: connected"},
        {"host, one failed", ice(1, {{1, 4}, {2, 5}}), 0, false, {}, 0, 0, 1,
         "Seat 2: connected\nSeat 3: failed\nPlay starts once every seat is connected. A seat that stays on failed "
         "can't reach you; check its firewall."},
        {"no ICE, caps relay over ICE: nothing", no_ice, 1, true, relay(1, "upnp", "1.2.3.4:7777"), 1, 1, 0, ""},
        {"no ICE, no relay status: nothing", no_ice, 0, false, {}, 0, 0, 0, ""},
        {"carrier opening", no_ice, 0, true, relay(1, "", "", "upnp"), 0, 0, 1,
         "You carry the match. Opening UDP port 7777 (upnp)..."},
        {"carrier starting", no_ice, 0, true, relay(1, "", ""), 0, 0, 1,
         "You carry the match. Opening UDP port 7777 (starting)..."},
        {"carrier, 2 of 3 reachable", no_ice, 0, true, relay(1, "stun", "1.2.3.4:7777"), 3, 2, 1,
         "You carry the match at 1.2.3.4:7777 (stun). Guests who can reach you: 2 of 3. Any guest who cannot sends "
         "the match through the lobby server's relay."},
        {"carrier, all reachable", no_ice, 0, true, relay(1, "upnp", "1.2.3.4:7777"), 1, 1, 1,
         "You carry the match at 1.2.3.4:7777 (upnp). Guests who can reach you: 1 of 1."},
        {"carrier, kind without endpoint", no_ice, 0, true, relay(1, "upnp", "", "", "UPnP refused the mapping"), 1,
         0, 1, "UPnP refused the mapping"},
        {"guest checking", no_ice, 0, true, relay(2, "", "", "", "", 1, "", "5.6.7.8:7777"), 0, 0, 1,
         "The host carries the match. Checking you can reach 5.6.7.8:7777..."},
        {"guest, no path, no endpoint", no_ice, 0, true, relay(2, "", ""), 0, 0, 1,
         "The host carries the match. Checking you can reach the host..."},
        {"guest direct", no_ice, 0, true, relay(2, "", "", "", "", 0, "direct", "5.6.7.8:7777"), 0, 0, 1,
         "The host carries the match; you reach it directly (5.6.7.8:7777)."},
        {"guest through the relay", no_ice, 0, true, relay(2, "", "", "", "", 0, "fail", "5.6.7.8:7777"), 0, 0, 1,
         "The host's port did not answer (5.6.7.8:7777): the lobby server will relay this match. Retrying."},
        {"idle relay", no_ice, 0, true, relay(0, "", ""), 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // The old text proves that a result of 0 also empties the buffer, so a caller that ignores
        // the result does not show an outdated sentence.
        char out[512] = "stale";
        EXPECT_EQ(qarn_netplay_status_sentence(&c.ice, c.caps_ice, c.has_relay ? &c.relay : nullptr, c.guests,
                                               c.reachable, out, sizeof out),
                  c.result)
            << c.name;
        EXPECT_STREQ(out, c.text) << c.name;
    }
    // A short buffer keeps only the host lines that fit whole.
    qarn_netplay_ice_view two = ice(1, {{1, 4}, {2, 4}});
    // The first line takes 17 characters; a newline and the second line would make 35, more than
    // the 23 that fit. The result is still 1, because there is a sentence to show.
    char small[24];
    EXPECT_EQ(qarn_netplay_status_sentence(&two, 0, nullptr, 0, 0, small, sizeof small), 1);
    EXPECT_STREQ(small, "Seat 2: connected");
}
