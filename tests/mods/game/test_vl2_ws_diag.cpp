// Widescreen diagnostics against the harness: the state fragment's members
// in order (live, and at every value's widest in the reply and log
// buffers), cuts that never pass the buffer, the two control commands, the
// per-frame log, the enemy census, the parts dump, the OAM probe's files
// and lines on scene frames, and the stock audit's counts on latched frames
// with and without a crowded line or a changed priority.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cyc/cyc_video.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_diag.h"
#include "mods/game/vl2_ws_render.h"
#include "mods/game/vl2_ws_sprites.h"
#include "tests/host/json_shape.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_machine.h"
#include "tests/mods/game/harness_netplay.h"
#include "tests/mods/game/harness_present.h"
#include "tests/mods/game/scene.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

u8 *ram() { return harness::machine().ram; }
bool opt(const char *name, const char *value) { return vl2_ws_option(nullptr, name, value); }

// getline drops each newline and a final newline adds no empty entry, so a file with three
// finished lines gives exactly three strings. The line counts in the log and dump tests depend on
// that.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// Member names in order, at every depth, leaving out those inside the
// objects named in `skip` (the neighbours' own fragments).
std::vector<std::string> member_names(const std::string &json, const std::vector<std::string> &skip = {}) {
    // A small scanner, not a parser: it remembers the last key seen and pushes it when a bracket
    // opens, so the matching close knows which member it ends.
    std::vector<std::string> names, opened;  // opened: the member that opened each object or array
    std::string last_key;
    int skipping = 0;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const size_t end = json.find('"', i + 1);
            const std::string text = json.substr(i + 1, end - i - 1);
            i = end;
            // A string with a colon directly after it is a key; any other string is a value and is
            // passed over. This holds for compact JSON without spaces before colons and without
            // escaped quotes.
            if (i + 1 < json.size() && json[i + 1] == ':') {
                last_key = text;
                // The name of a skipped member is still recorded, because skipping only starts at
                // its opening bracket. So "coop_spawn" and "overflow" appear in the result but
                // "rects" or "actors" do not.
                if (!skipping) names.push_back(text);
            }
        } else if (c == '{' || c == '[') {
            opened.push_back(last_key);
            for (const std::string &s : skip)
                if (s == last_key) ++skipping;
            // Brackets nested without a key, such as the inner arrays of [[1,2],[3,4]], are then
            // pushed with an empty name rather than the name of the outer member.
            last_key.clear();
        } else if (c == '}' || c == ']') {
            // Mirrors the count made at the opening bracket, using the name stored there, since
            // last_key has moved on by now. It has to run before the pop.
            for (const std::string &s : skip)
                if (!opened.empty() && s == opened.back()) --skipping;
            if (!opened.empty()) opened.pop_back();
        }
    }
    return names;
}

// The flattened order that member_names gives for the whole fragment: a parent's name comes first,
// then its members. Adding, moving or renaming a member in the writer means the same change here,
// for both the live and the widest-value test.
const std::vector<std::string> STATE_MEMBERS = {
    "enabled", "compositor", "render_width", "sim_width", "camera", "run", "stage", "reason", "matched", "compared",
    "view_left", "native_x0", "wide_frames", "pillar", "scene", "vertical", "scroll", "decode", "vertical_frames",
    "stage_on", "comp", "parts", "drawn", "phantoms", "latches", "spawns", "hud_edges", "frame_valid",
    "scroll_direction",
    "vl", "emit", "total", "mism", "status",
    "noflicker", "on", "composing", "stock", "composed", "declined", "audited", "differ", "unexplained", "reordered",
    "last_diff", "last_explained", "last_reorder",
    "flicker", "free", "oam_full", "extra_obj", "extra_parts", "extra_bar", "fail",
    "dstate", "dflag", "enemy_slots", "enemy_margin", "slots_max", "frames_16_of_16", "dormant_total", "activated",
    "slot_full_events", "reserve_frames", "stand_frames", "damage_near", "damage_far", "fo", "coop_spawn", "overflow",
    "hits_native", "hits_margin", "weapon_margin_frames", "kills_native", "kills_margin", "spawn_wide",
    "spawn_classic", "enemy_frames", "weapon_frames", "zone_protect", "pv_scopes", "pv_entries", "pv_failures",
    "pv_parts"};

std::vector<std::string> widescreen_hooks() {
    std::vector<std::string> on;
    // rfind with position 0 can only match at the start, so this is a prefix test. The hooks stay
    // in the order the harness reports; a caller comparing them with a fixed list sorts first.
    for (const std::string &h : harness::enabled_hooks())
        if (h.rfind("vl2.widescreen.", 0) == 0) on.push_back(h);
    return on;
}

std::string state_now() {
    static char buffer[VL2_WS_STATE_BUFFER];
    const size_t n = vl2_ws_state_json(buffer, sizeof buffer);
    // The returned length must be that of the text itself, without the terminator, and there must
    // be no zero byte inside it.
    EXPECT_EQ(n, std::strlen(buffer));
    return std::string(buffer, n);
}

// Shared fixture. The state under test is global to the process, so SetUp and TearDown both clear
// the seal, the environment variables and the diagnostics; otherwise one test's open file or
// sealed profile would reach the next.
class Vl2WsDiag : public testing::Test {
protected:
    ScratchDir dir{"vl2diag"};
    // 384 in decimal. Sprites are placed as cam plus an offset, so the offset is the expected
    // screen x; enemy positions written straight into RAM are chosen around the same value.
    int cam = 0x180;

    void SetUp() override {
        harness::reset_machine();
        harness::clear_routines();
        harness::clear_tcp();
        harness::unseal_profile();
        ASSERT_TRUE(harness::start_session());
        unsetenv("VL2_WS_PARTS");
        unsetenv("VL2_OAM_PROBE");
        vl2_ws_diag_restart();
        scene::install(2);
        ram()[0x2A] = 2;
    }
    // GoogleTest runs this even when the test body stopped at a failed ASSERT, so the global
    // switches are put back in that case too. The restart also closes output files while dir still
    // exists.
    void TearDown() override {
        harness::unseal_profile();
        opt("--widescreen", "off");
        vl2_noflicker_set(false);
        unsetenv("VL2_WS_PARTS");
        unsetenv("VL2_OAM_PROBE");
        vl2_ws_diag_restart();
    }
    // Tests choose their options and environment variables first and call this afterwards, so that
    // power-on sees the finished configuration.
    void power_on() { vl2_ws_extras()->power_on(nullptr); }
    // One game frame through the sprite sites, then the widescreen frame end.
    void frame(const std::vector<scene::Sprite> &objects) {
        // The order matters: begin, the game's sprite pass, then the end, where the diagnostics
        // count or write their line. No present call is made here, so a test that wants one calls
        // cyc_render_present itself.
        vl2_ws_extras()->frame_begin(nullptr);
        scene::game_frame(cam, objects, false);
        vl2_ws_extras()->frame_end(nullptr);
        harness::new_frame();
    }
    std::string command(void (*handler)(int32_t, const char *), const char *line) {
        // Older replies are dropped first, so the single reply expected below must come from this
        // handler. The id 9 is arbitrary and only has to come back unchanged.
        harness::clear_tcp();
        handler(9, line);
        EXPECT_EQ(harness::tcp_replies().size(), 1u);
        // EXPECT_EQ does not stop the test, so this guard keeps the next line from indexing an
        // empty list.
        if (harness::tcp_replies().empty()) return "";
        const harness::TcpReply &r = harness::tcp_replies()[0];
        EXPECT_EQ(r.id, 9);
        // The prefix is always added, so a success with no text reads "ok " with a trailing space,
        // which the poke test expects.
        return (r.ok ? "ok " : "err ") + r.text;
    }
};

// ---- The state fragment -------------------------------------------------

TEST_F(Vl2WsDiag, StateFragmentHasTheMembersInOrderAndLiveValues) {
    ASSERT_TRUE(opt("--widescreen", "16:9"));
    power_on();
    harness::set_width(426);
    frame({{1, cam + 100, 150, scene::SPR_BODY, 1}, {2, cam + 290, 170, scene::SPR_BODY, 2}});
    int w, h;
    cyc_render_present(&w, &h);
    ram()[0x37] = 3;
    // Written after the frame has ended, yet it must show up as "status":65 (0x41), so the
    // fragment reads this byte when it is built and not from a copy taken during the frame.
    ram()[0x2C] = 0x41;
    const std::string s = state_now();
    // The fragment is a bare list of members without outer braces, so it is wrapped before the
    // shape check.
    ASSERT_TRUE(json_shape::object("{" + s + "}")) << s;
    EXPECT_EQ(member_names(s, {"coop_spawn", "overflow"}), STATE_MEMBERS);
    for (const char *want : {"\"enabled\":1,", "\"render_width\":426,", "\"sim_width\":426,", "\"camera\":384,",
                             "\"run\":[0,3],", "\"stage\":2,", "\"reason\":\"wide\"", "\"stage_on\":1,",
                             "\"frame_valid\":1,", "\"scroll_direction\":3,", "\"status\":65}",
                             "\"noflicker\":{\"on\":1,\"composing\":1,", "\"latches\":1,",
                             "\"dflag\":\"................\""})
        EXPECT_NE(s.find(want), std::string::npos) << want << "\n" << s;
    // Enemy slots: active in and beyond the native screen.
    ram()[0x430 + 2] = 0x80;
    // A slot's x has its high byte at 0x450 + slot and its low byte at 0x470 + slot: 1 * 256 +
    // 0x90 = 400.
    ram()[0x450 + 2] = 1;
    ram()[0x470 + 2] = 0x90;  // x 400: 16 past the camera
    ram()[0x430 + 5] = 0x80;
    ram()[0x450 + 5] = 2;
    ram()[0x470 + 5] = 0x90;  // x 656: 272 past the camera
    const std::string t = state_now();
    // The position in dflag is the slot number, hence an x at indexes 2 and 5. Offset 16 lies
    // within the 256 native columns and offset 272 does not, so two slots are active and one is in
    // the margin.
    EXPECT_NE(t.find("\"dflag\":\"..x..x..........\",\"enemy_slots\":2,\"enemy_margin\":1,"), std::string::npos)
        << t;
}

// Every member at its widest: the co-op writers' widest texts, every
// integer at its longest spelling.
vl2_ws_state_json_values widest() {
    vl2_ws_state_json_values v{};
    // INT_MIN is the longest int in decimal, 11 characters with its sign, one more than INT_MAX.
    // UINT64_MAX, used for the counters below, takes 20 digits.
    for (i32 &x : v.head) x = INT_MIN;
    v.reason = "vertical-transition";
    for (i32 &x : v.compare) x = INT_MIN;
    for (u64 &x : v.frames) x = UINT64_MAX;
    for (i32 &x : v.latch) x = INT_MIN;
    v.phantoms = v.latches = UINT64_MAX;
    for (i32 &x : v.tail) x = INT_MIN;
    for (i32 &x : v.vl) x = INT_MIN;
    v.noflicker = v.composing = INT_MIN;
    for (u64 &x : v.stock) x = UINT64_MAX;
    for (i32 &x : v.stock_last) x = INT_MIN;
    for (u64 &x : v.flicker) x = UINT64_MAX;
    vl2_game_json_values &g = v.game;
    std::memset(g.dstate, '3', 16);
    std::memset(g.dflag, 'x', 16);
    g.enemy_slots = g.enemy_margin = g.slots_max = g.frames_16_of_16 = g.pv_parts = INT_MIN;
    for (u64 &x : g.counters) x = UINT64_MAX;
    for (u64 &x : g.totals) x = UINT64_MAX;
    for (i32 &x : g.fo) x = INT_MIN;
    // The %llu and %u formats below need exactly these argument types; u64 may be a different type
    // of the same size on some platforms.
    const unsigned long long M = UINT64_MAX;
    const int I = INT_MIN;
    const unsigned U = UINT_MAX;
    // These two texts are copies of the neighbours' fragments with the widest values filled in. If
    // either writer gains a member, the copy must gain it too, or the size test measures a text
    // shorter than the real one can be.
    std::snprintf(g.coop_spawn, sizeof g.coop_spawn,
                  "\"coop_spawn\":{\"rects\":[[%d,%d],[%d,%d]],\"count\":%d,\"created\":%llu,\"retired\":%llu,"
                  "\"deferred\":%llu,\"failed\":%llu,\"full_caller\":%u,\"full_type\":%u}",
                  I, I, I, I, I, M, M, M, M, U, U);
    std::snprintf(g.overflow, sizeof g.overflow,
                  "\"overflow\":{\"actors\":%d,\"capacity\":%d,\"spills\":%llu,\"updates\":%llu,\"promoted\":%llu,"
                  "\"retired\":%llu,\"waits\":%llu,\"unsupported\":%llu,\"failures\":%llu,\"peak_actors\":%u,"
                  "\"peak_chicks\":%u,\"deaths\":%llu,\"drops\":%llu,\"first\":[%d,%d,%d,%d]}",
                  I, I, M, M, M, M, M, M, M, U, U, M, M, I, I, I, I);
    return v;
}

TEST(Vl2WsDiagFragment, WidestValuesFitTheReplyAndTheLogLine) {
    const vl2_ws_state_json_values v = widest();
    static char buffer[VL2_WS_STATE_BUFFER];
    const size_t n = vl2_ws_state_format(v, buffer, sizeof buffer);
    // A cut text can be at most size - 1 long, so a length of exactly size - 1 could be a cut one.
    // Staying strictly below it rules that out.
    EXPECT_LT(n, sizeof buffer - 1);  // nothing cut
    // A lower bound as well, so the test cannot pass because the wide values never reached the
    // output.
    EXPECT_GT(n, 3000u);
    const std::string s(buffer, n);
    ASSERT_TRUE(json_shape::object("{" + s + "}")) << s;
    EXPECT_EQ(member_names(s, {"coop_spawn", "overflow"}), STATE_MEMBERS);
    // The log line: its prefix at the widest frame number and the closing.
    const std::string prefix = "{\"frame\":" + std::to_string(LONG_MAX) + ",";
    // With a 64-bit long the prefix is 9 + 19 + 1 = 29 characters. The 2 stands for the closing of
    // the line, and the strict comparison leaves room for the terminator.
    EXPECT_LT(prefix.size() + n + 2, VL2_WS_LOG_BUFFER);
}

TEST(Vl2WsDiagFragment, CutsNeverPassTheBuffer) {
    const vl2_ws_state_json_values v = widest();
    static char full[VL2_WS_STATE_BUFFER];
    const size_t n = vl2_ws_state_format(v, full, sizeof full);
    // The 64 spare bytes lie beyond even the largest size tried, so there are always marker bytes
    // after the stated end to check.
    std::vector<char> buffer(n + 64);
    // Runs through each possible cut point, up to n + 1, the first size at which the whole text
    // and its terminator fit.
    for (size_t size = 0; size <= n + 1; ++size) {
        std::memset(buffer.data(), '#', buffer.size());
        const size_t got = vl2_ws_state_format(v, buffer.data(), size);
        // With size zero there is no room even for a terminator, so the first byte must keep its
        // marker.
        if (size == 0) {
            EXPECT_EQ(got, 0u);
            EXPECT_EQ(buffer[0], '#');
            continue;
        }
        // An ASSERT, because the next line uses got as an index.
        ASSERT_LE(got, size - 1) << size;
        EXPECT_EQ(buffer[got], 0) << size;
        EXPECT_EQ(std::string(buffer.data(), got), std::string(full, got)) << size;  // a prefix of the whole
        for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << size;
    }
    // A null buffer gives length 0 even when the stated size is not zero.
    EXPECT_EQ(vl2_ws_state_format(v, nullptr, 100), 0u);
}

// ---- Control commands ---------------------------------------------------

TEST_F(Vl2WsDiag, CommandsRegisterInOrderAndStateRepliesTheFragment) {
    power_on();
    harness::clear_tcp();
    vl2_ws_diag_tcp_setup();
    const std::vector<qarn_json_command> &c = harness::tcp_commands();
    // An ASSERT, because the lines below index both entries. The list was cleared just before
    // setup, so these are the commands that setup itself registered.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_STREQ(c[0].name, "vl2_ws_state");
    EXPECT_STREQ(c[0].summary, "widescreen: mode, camera, run, compositor state");
    EXPECT_STREQ(c[1].name, "vl2_ws_poke");
    EXPECT_STREQ(c[1].summary, "test fixture: write RAM (addr, value)");
    const std::string reply = command(vl2_ws_state_command, R"({"cmd":"vl2_ws_state"})");
    // No frame runs between the command and this second build of the fragment, so the two texts
    // must be identical.
    EXPECT_EQ(reply, "ok " + state_now());
}

TEST_F(Vl2WsDiag, PokeWritesRamOrRefuses) {
    power_on();
    const std::string refusal = "err vl2_ws_poke: addr (RAM), value 0-255";
    struct Case {
        const char *line;
        bool ok;
    } cases[] = {
        {R"({"cmd":"vl2_ws_poke","addr":1024,"value":7})", true},
        {R"({"cmd":"vl2_ws_poke","addr":"0x7FF","value":255})", true},
        {R"({"cmd":"vl2_ws_poke","addr":16,"value":0})", true},
        {R"({"cmd":"vl2_ws_poke","addr":1024,"value":256})", false},
        {R"({"cmd":"vl2_ws_poke","addr":1024,"value":-1})", false},
        {R"({"cmd":"vl2_ws_poke","value":7})", false},
        {R"({"cmd":"vl2_ws_poke","addr":1024})", false},
        {R"({"cmd":"vl2_ws_poke","addr":"x","value":7})", false},
        {R"({"cmd":"vl2_ws_poke","addr":32768,"value":7})", false},  // program ROM
    };
    for (const Case &k : cases) {
        // The reset gives each case its own journal, so a refused poke can be shown to have
        // written nothing at all, not merely to have answered with an error.
        harness::reset_machine();
        ram()[0x10] = 0x55;
        EXPECT_EQ(command(vl2_ws_poke_command, k.line), k.ok ? "ok " : refusal) << k.line;
        if (!k.ok) {
            EXPECT_TRUE(harness::journal().empty()) << k.line;
        }
    }
    // The loop checks only replies and the journal; here the bytes themselves are read back, for a
    // numeric address (1024 is 0x400) and for a hexadecimal string.
    harness::reset_machine();
    command(vl2_ws_poke_command, R"({"cmd":"vl2_ws_poke","addr":1024,"value":7})");
    EXPECT_EQ(ram()[0x400], 7);
    command(vl2_ws_poke_command, R"({"cmd":"vl2_ws_poke","addr":"0x7FF","value":255})");
    EXPECT_EQ(ram()[0x7FF], 255);
    // A sealed profile refuses before reading anything.
    ASSERT_TRUE(harness::seal_profile());
    harness::clear_journal();
    EXPECT_EQ(command(vl2_ws_poke_command, R"({"cmd":"vl2_ws_poke","addr":1024,"value":9})"),
              "err session profile is sealed");
    EXPECT_EQ(ram()[0x400], 7);
    EXPECT_TRUE(harness::journal().empty());
    harness::unseal_profile();
    // The same line that was just refused now succeeds, which shows that the seal alone caused the
    // refusal.
    EXPECT_EQ(command(vl2_ws_poke_command, R"({"cmd":"vl2_ws_poke","addr":1024,"value":9})"), "ok ");
    EXPECT_EQ(ram()[0x400], 9);
}

// ---- Census, log and parts dump -----------------------------------------

TEST_F(Vl2WsDiag, CensusWithoutEnemies) {
    ASSERT_TRUE(opt("--widescreen-census", (dir / "census.json").c_str()));
    power_on();
    for (int i = 0; i < 3; ++i) frame({});
    ASSERT_TRUE(vl2_ws_diag_census_write());
    EXPECT_EQ(slurp(dir / "census.json"), "{\"frames\":3,\"alive\":{},\"spawns\":[]}\n");
}

TEST_F(Vl2WsDiag, CensusCountsAliveFramesAndSpawnsPerType) {
    ASSERT_TRUE(opt("--widescreen-census", (dir / "census.json").c_str()));
    power_on();  // the mod stays off: the census runs anyway
    frame({});
    // Slot 16 + 1: type 0x21 at x 0x1A0 (32 past the camera) from frame 2.
    ram()[0x431] = 0x80;
    // Enemy slot fields sit in parallel rows: type at 0x410 + slot, state at 0x430 + slot, then
    // the high and low bytes of x. Here 0x1A0 - 0x180 = 32, the offset in the spawn event.
    ram()[0x411] = 0x21;
    ram()[0x451] = 1;
    ram()[0x471] = 0xA0;
    frame({});
    frame({});
    // Slot 16 + 7: type 5 to the camera's left; slot 17 goes and comes back.
    ram()[0x437] = 0x81;
    ram()[0x417] = 5;
    ram()[0x457] = 1;
    ram()[0x477] = 0x70;
    ram()[0x431] = 0;
    frame({});
    ram()[0x431] = 0x80;
    frame({});
    ASSERT_TRUE(vl2_ws_diag_census_write());
    // "alive" maps a type to frames alive and spawns. Type 33 lives in frames 2, 3 and 5 and
    // appears twice, giving [3,2]; type 5 lives in frames 4 and 5, giving [2,1]. A spawn is frame,
    // type and offset from the camera, with 0x170 - 0x180 = -16.
    EXPECT_EQ(slurp(dir / "census.json"),
              "{\"frames\":5,\"alive\":{\"5\":[2,1],\"33\":[3,2]},\"spawns\":[[2,33,32],[4,5,-16],[5,33,32]]}\n");
}

TEST_F(Vl2WsDiag, CensusKeepsAtMost400Events) {
    ASSERT_TRUE(opt("--widescreen-census", (dir / "census.json").c_str()));
    power_on();
    ram()[0x410] = 9;
    for (int i = 0; i < 900; ++i) {
        ram()[0x430] = i % 2 ? 0 : 0x80;  // a spawn every other frame
        // Only the frame end is called: the census does its counting there and needs no sprite
        // pass.
        vl2_ws_extras()->frame_end(nullptr);
    }
    ASSERT_TRUE(vl2_ws_diag_census_write());
    const std::string c = slurp(dir / "census.json");
    // The limit applies to the event list alone; the totals for type 9 still reach 450 frames and
    // 450 spawns.
    EXPECT_EQ(c.rfind("{\"frames\":900,\"alive\":{\"9\":[450,450]},\"spawns\":[[1,9,", 0), 0u) << c.substr(0, 80);
    size_t events = 0;
    for (size_t at = c.find("[", c.find("spawns")); at != std::string::npos; at = c.find("[", at + 1)) ++events;
    EXPECT_EQ(events, 401u);  // the array's own bracket and 400 events
    // Spawns fall on the odd frames, so the 400th is at 1 + 2 * 399 = 799. The one at 801 is the
    // first to be left out, so the earliest events are the ones kept.
    EXPECT_NE(c.find("[799,9,"), std::string::npos);
    EXPECT_EQ(c.find("[801,9,"), std::string::npos);
}

TEST_F(Vl2WsDiag, LogWritesOneJsonLinePerFrameFromFrameZero) {
    ASSERT_TRUE(opt("--widescreen", "16:9"));
    ASSERT_TRUE(opt("--widescreen-log", (dir / "ws.log").c_str()));
    EXPECT_TRUE(vl2_ws_diag_audit_on());  // the log turns the audit on
    power_on();
    harness::set_width(426);
    for (int i = 0; i < 3; ++i) frame({{1, cam + 100, 150, scene::SPR_BODY, 1}});
    // The log is still open, so lines buffered by stdio must be pushed out before the file is
    // read.
    std::fflush(vl2_ws_log_file());
    const std::vector<std::string> lines = lines_of(slurp(dir / "ws.log"));
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(json_shape::object(lines[i])) << lines[i];
        EXPECT_EQ(lines[i].rfind("{\"frame\":" + std::to_string(i) + ",\"enabled\":1,", 0), 0u) << lines[i];
        // The frame's own picture was composed before the line.
        EXPECT_NE(lines[i].find("\"wide_frames\":" + std::to_string(i + 1) + ","), std::string::npos) << lines[i];
    }
    // The folder was not created, so opening fails. The failed option also turns the audit off
    // again, although the earlier log had turned it on.
    EXPECT_FALSE(opt("--widescreen-log", (dir / "missing/ws.log").c_str()));
    EXPECT_FALSE(vl2_ws_diag_audit_on());
}

TEST_F(Vl2WsDiag, PartsDumpLines) {
    setenv("VL2_WS_PARTS", (dir / "parts.txt").c_str(), 1);
    ASSERT_TRUE(opt("--widescreen", "16:9"));
    power_on();
    harness::set_width(426);
    // This byte comes back as inv=A5 in the dump, and 0x2C as st=0C; both are printed in
    // hexadecimal.
    ram()[0x4B] = 0xA5;
    ram()[0x2C] = 0x0C;
    // The margin object first: its part never reaches the OAM entry that
    // the next object then takes.
    frame({{2, cam - 60, 170, scene::SPR_BALL, 3}, {1, cam + 100, 150, scene::SPR_BODY, 1}});
    frame({});
    vl2_ws_diag_restart();  // closes the file
    const std::vector<std::string> lines = lines_of(slurp(dir / "parts.txt"));
    // Each frame takes two lines, the collected parts and then the OAM entries, and an empty frame
    // still writes both.
    ASSERT_EQ(lines.size(), 4u);
    // No-flicker orders by object: slot 1 (k 2) then slot 2 (k 3), which
    // lies left of the native picture and has no OAM entry.
    EXPECT_EQ(lines[0], "F0 valid=1 count=2: [100,96,01,01,k2,f1] [-60,AA,02,03,k3,f0]");
    // The OAM entry gives y first and x last, both in hexadecimal: 0x64 is 100, the first object's
    // offset from the camera.
    EXPECT_EQ(lines[1], " inv=A5 st=0C OAM: 0:96/01/01/64");
    EXPECT_EQ(lines[2], "F1 valid=1 count=0:");
    EXPECT_EQ(lines[3], " inv=A5 st=0C OAM:");
}

// ---- OAM probe ----------------------------------------------------------

TEST_F(Vl2WsDiag, ProbeFilesKeepTheirSitesOnAndWriteALinePerPassAndDma) {
    const std::string path = dir / "probe.csv";
    setenv("VL2_OAM_PROBE", path.c_str(), 1);
    power_on();  // mods off: the probe's four sites stay on
    std::vector<std::string> on = widescreen_hooks();
    // Sorted so that the comparison covers exactly which sites are on, not the order in which they
    // were enabled.
    std::sort(on.begin(), on.end());
    EXPECT_EQ(on, (std::vector<std::string>{"vl2.widescreen.draw-max", "vl2.widescreen.oam-dma",
                                            "vl2.widescreen.sprites-done", "vl2.widescreen.sprites-init"}));
    // Objects 1 and 3 active; the game says its OAM got full at slot 3.
    ram()[0x421] = ram()[0x423] = 0x80;
    ram()[0x1C] = 1;
    ram()[0xAA] = 2;
    scene::game_frame(cam, {{1, cam + 100, 150, scene::SPR_BODY, 1}}, false, [] {});
    ram()[0x2B] = 3;
    // A second pass made by hand, by reaching the hooked addresses directly. RAM 0x2B gives
    // full_slot 3, and RAM 0x06 counts OAM bytes, so 12 / 4 = 3 entries used.
    harness::reach(0xCC6C);
    harness::reach(0xCEF7);  // draw-max: full
    ram()[0x06] = 12;
    harness::reach(0xCCE5);
    harness::reach(0xD019);
    vl2_ws_diag_restart();
    // Page 0 is the pass run by game_frame: one sprite, not full, so full_slot is -1. Page 1 is
    // the pass made by hand. Both count two alive objects, and wide_parts stays 0 because
    // widescreen is off.
    EXPECT_EQ(slurp(path), "page,nmi_parity,oam_used,full,full_slot,alive,time_freeze,wide_parts\n"
                           "0,1,1,0,-1,2,1,0\n"
                           "1,1,3,1,3,2,1,0\n");
    EXPECT_EQ(slurp(path + ".dma"), "dma,oam_visible,wide_parts,margin_parts,bp_emitted,bp_listed_only\n"
                                    "0,1,0,0,0,0\n"
                                    "1,1,0,0,0,0\n");
}

TEST_F(Vl2WsDiag, ProbeCountsWideAndMarginParts) {
    const std::string path = dir / "probe.csv";
    setenv("VL2_OAM_PROBE", path.c_str(), 1);
    ASSERT_TRUE(opt("--widescreen", "16:9"));
    power_on();
    harness::set_width(426);
    frame({{1, cam + 100, 150, scene::SPR_BODY, 1},
           {2, cam + 290, 170, scene::SPR_BODY, 2},
           {3, cam - 60, 170, scene::SPR_BALL, 3}});
    vl2_ws_diag_restart();
    // Three parts are collected, but only the object at offset 100 takes an OAM entry. Alive is 0
    // because the scene's sprites do not mark object slots in RAM, unlike the previous test.
    EXPECT_EQ(lines_of(slurp(path)).at(1), "0,0,1,0,-1,0,0,3");
    EXPECT_EQ(lines_of(slurp(path + ".dma")).at(1), "0,2,3,2,0,0");  // entry 1 keeps the margin parts' y
}

TEST_F(Vl2WsDiag, ProbeWithAnEmptyValueOpensNothing) {
    // Set but empty counts as not set: the probe does not open and, with the mods off too, no
    // widescreen hook is enabled.
    setenv("VL2_OAM_PROBE", "", 1);
    EXPECT_FALSE(vl2_ws_probe_open());
    power_on();
    EXPECT_TRUE(widescreen_hooks().empty());
    // A folder that does not exist: nothing either.
    vl2_ws_diag_restart();
    setenv("VL2_OAM_PROBE", (dir / "none/probe.csv").c_str(), 1);
    EXPECT_FALSE(vl2_ws_probe_open());
}

// ---- Stock audit --------------------------------------------------------

class Vl2WsAudit : public Vl2WsDiag {
protected:
    void SetUp() override {
        Vl2WsDiag::SetUp();
        ASSERT_TRUE(opt("--no-flicker", "on"));
        ASSERT_TRUE(opt("--noflicker-audit", nullptr));
        power_on();
        // At 256 the composed picture has the native width, so the audit can compare the two pixel
        // for pixel.
        harness::set_width(256);
    }
    // Like frame(), but it presents instead of calling the frame end, since the audit happens at
    // present. The result is a reference to the live counters, so the caller's s shows later
    // frames without being fetched again.
    const vl2_ws_stock_stats &present_frame(const std::vector<scene::Sprite> &objects) {
        vl2_ws_extras()->frame_begin(nullptr);
        scene::game_frame(cam, objects, false);
        int w, h;
        cyc_render_present(&w, &h);
        EXPECT_EQ(w, 256);
        harness::new_frame();
        return vl2_ws_stock_counters();
    }
};

TEST_F(Vl2WsAudit, CountsAgreementCrowdedLinesAndChangedPriority) {
    // Two separate sprites: the reference is the native picture and the
    // composed one.
    const vl2_ws_stock_stats &s = present_frame({{1, cam + 100, 150, scene::SPR_BODY, 1},
                                                 {2, cam + 20, 100, scene::SPR_BALL, 2}});
    EXPECT_EQ(s.audited, 1u);
    EXPECT_EQ(s.last_diff, 0);
    EXPECT_EQ(s.last_reorder, 0);
    EXPECT_EQ(s.last_explained, 0);
    // Both counters are unsigned, so a sum of zero means that each is zero.
    EXPECT_EQ(s.differ + s.reordered, 0u);
    // Ten balls on one line: the native picture shows eight, the reference
    // ten; the crowded line explains it.
    std::vector<scene::Sprite> row;
    // The balls stand 20 pixels apart, at offsets 10 to 190, and share one y. The NES draws at
    // most eight sprites on a scanline, so two are dropped, and with no overlap there is no
    // priority to change.
    for (int i = 0; i < 10; ++i) row.push_back({1 + i, cam + 10 + 20 * i, 120, scene::SPR_BALL, 2});
    present_frame(row);
    EXPECT_EQ(s.audited, 2u);
    EXPECT_GT(s.last_diff, 0);
    EXPECT_EQ(s.last_explained, 1);
    EXPECT_EQ(s.differ, 1u);
    EXPECT_EQ(s.unexplained, 0u);
    EXPECT_EQ(s.last_reorder, 0);  // no-flicker draws all ten too
    // Overlapping objects drawn by slot 5 before slot 1: the NES shows slot
    // 5 on top, no-flicker slot 1.
    present_frame({{5, cam + 100, 150, scene::SPR_BALL, 3}, {1, cam + 100, 150, scene::SPR_BODY, 1}});
    // Two sprites do not crowd a line, so nothing is dropped and the reference equals the native
    // picture. The changed priority is counted on its own, and differ keeps its earlier value of
    // 1.
    EXPECT_EQ(s.last_diff, 0);
    EXPECT_GT(s.last_reorder, 0);
    EXPECT_EQ(s.reordered, 1u);
    EXPECT_EQ(s.differ, 1u);
    // A latched frame the collection got wrong (a part moved after the
    // latch) differs without explanation.
    vl2_ws_extras()->frame_begin(nullptr);
    // The frame is spelled out here because the part has to change between the latch in game_frame
    // and the present, and present_frame leaves no room for that.
    scene::game_frame(cam, {{1, cam + 100, 150, scene::SPR_BODY, 1}}, false);
    g_vl2_frame.parts[0].x = 30;
    int w, h;
    cyc_render_present(&w, &h);
    harness::new_frame();
    EXPECT_GT(s.last_diff, 0);
    // A single object cannot crowd a line, so moving its part from x 100 to 30 has no accepted
    // cause and counts as unexplained.
    EXPECT_EQ(s.last_explained, 0);
    EXPECT_EQ(s.unexplained, 1u);
    // Without the switch nothing is audited.
    vl2_ws_diag_audit(false);
    present_frame({{1, cam + 100, 150, scene::SPR_BODY, 1}});
    // Four frames were audited before the switch went off; the fifth is presented but leaves the
    // count at 4.
    EXPECT_EQ(s.audited, 4u);
}

}  // namespace
