// The widescreen diagnostics in the real program (untranslated, the demo
// cartridge, hidden in a private Xvfb display): the state and poke
// commands over the control port, the census, the per-frame log, the parts
// dump and the OAM probe's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cyc/window_session.h"
#include "tests/host/json_shape.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"

namespace {

using namespace window_session;

class WindowWidescreen : public XvfbSuite {
  protected:
    void SetUp() override {
        XvfbSuite::SetUp();
        if (IsSkipped()) return;
        unsetenv("VL2_WS_PARTS");
        unsetenv("VL2_OAM_PROBE");
    }
    void TearDown() override {
        unsetenv("VL2_WS_PARTS");
        unsetenv("VL2_OAM_PROBE");
    }
};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// Pauses, runs `frames` more, and ends the run with quit (exit handlers run).
void step_and_quit(Session &s, int frames) {
    s.ask(50, "\"cmd\":\"pause\"");
    EXPECT_NE(s.ask(51, "\"cmd\":\"step\",\"frames\":" + std::to_string(frames), 30).find("\"ok\":true"),
              std::string::npos);
    EXPECT_EQ(s.ask(52, "\"cmd\":\"quit\""), ok(52));
    EXPECT_EQ(s.wait_exit(20), 0) << s.output();
}

TEST_F(WindowWidescreen, StateIsJsonWithItsMembersInOrder) {
    ScratchDir dir("winws");
    Session s(dir, {"--widescreen", "16:9"});
    ASSERT_TRUE(s.connected()) << s.output();
    ASSERT_TRUE(started(s));
    const std::string r = s.ask(1, "\"cmd\":\"vl2_ws_state\"");
    ASSERT_TRUE(json_shape::object(r)) << r;
    const std::vector<std::string> want = {
        "id", "ok", "enabled", "compositor", "render_width", "sim_width", "camera", "run", "stage", "reason",
        "matched", "compared", "view_left", "native_x0", "wide_frames", "pillar", "vertical_frames", "stage_on",
        "comp", "parts", "drawn", "phantoms", "latches", "spawns", "hud_edges", "frame_valid", "scroll_direction",
        "vl", "noflicker", "flicker", "dstate", "dflag", "enemy_slots", "enemy_margin", "slots_max",
        "frames_16_of_16", "dormant_total", "activated", "slot_full_events", "reserve_frames", "stand_frames",
        "damage_near", "damage_far", "fo", "coop_spawn", "overflow", "hits_native", "hits_margin",
        "weapon_margin_frames", "kills_native", "kills_margin", "spawn_wide", "spawn_classic", "enemy_frames",
        "weapon_frames", "zone_protect", "pv_scopes", "pv_entries", "pv_failures", "pv_parts"};
    EXPECT_EQ(keys_of(r), want);
    EXPECT_EQ(number(r, "enabled"), 1);
    EXPECT_EQ(number(r, "render_width"), 426);
    EXPECT_NE(r.find("\"noflicker\":{\"on\":1,\"composing\":1,"), std::string::npos) << r;
    // The demo is not the game: no frame is latched, so it is pillarboxed.
    EXPECT_EQ(number(r, "frame_valid"), 0);
    EXPECT_EQ(r.find("\"reason\":\"wide\""), std::string::npos) << r;
}

TEST_F(WindowWidescreen, PokeWritesRamAndRefusesBadRequests) {
    ScratchDir dir("winws");
    Session s(dir);
    ASSERT_TRUE(s.connected()) << s.output();
    ASSERT_TRUE(started(s));
    s.ask(1, "\"cmd\":\"pause\"");
    const std::string refusal = "vl2_ws_poke: addr (RAM), value 0-255";
    struct Case {
        const char *body;
        bool ok;
    } cases[] = {
        {"\"cmd\":\"vl2_ws_poke\",\"addr\":1024,\"value\":256", false},
        {"\"cmd\":\"vl2_ws_poke\",\"value\":7", false},
        {"\"cmd\":\"vl2_ws_poke\",\"addr\":1024", false},
        {"\"cmd\":\"vl2_ws_poke\",\"addr\":1024,\"value\":-1", false},
        {"\"cmd\":\"vl2_ws_poke\",\"addr\":1024,\"value\":7", true},
    };
    int id = 2;
    for (const Case &c : cases) {
        EXPECT_EQ(s.ask(id, c.body), c.ok ? ok(id) : err(id, refusal)) << c.body;
        ++id;
    }
    EXPECT_EQ(hex_of(s.ask(id, "\"cmd\":\"read_ram\",\"addr\":1024,\"len\":1")), "07");
    // Work RAM of the cartridge takes a poke too.
    EXPECT_EQ(s.ask(20, "\"cmd\":\"vl2_ws_poke\",\"addr\":\"0x6100\",\"value\":171"), ok(20));
    EXPECT_EQ(hex_of(s.ask(21, "\"cmd\":\"read_ram\",\"addr\":\"0x6100\",\"len\":1")), "AB");
}

// The census without the slots the power-on RAM leaves set for the first
// frame (the demo clears its RAM during that frame): every such event is at
// frame 1 and its type was alive exactly as often as it spawned.
std::string without_power_on_frame(const std::string &census) {
    std::string alive = census.substr(census.find("\"alive\":{") + 9);
    alive = alive.substr(0, alive.find('}'));
    std::string kept_alive;
    std::stringstream a(alive);
    std::vector<std::string> power_on_types;
    for (std::string e; std::getline(a, e, ']');) {
        if (!e.empty() && e[0] == ',') e.erase(0, 1);
        if (e.empty()) continue;
        const std::string type = e.substr(1, e.find('"', 1) - 1);
        const std::string counts = e.substr(e.find('[') + 1);
        if (counts.substr(0, counts.find(',')) == counts.substr(counts.find(',') + 1) &&
            census.find("[1," + type + ",") != std::string::npos)
            continue;
        kept_alive += (kept_alive.empty() ? "" : ",") + e + "]";
    }
    std::string spawns = census.substr(census.find("\"spawns\":[") + 10);
    std::string kept_spawns;
    for (size_t at = 0; (at = spawns.find('[', at)) != std::string::npos;) {
        const size_t end = spawns.find(']', at);
        const std::string e = spawns.substr(at, end - at + 1);
        if (e.rfind("[1,", 0) != 0) kept_spawns += (kept_spawns.empty() ? "" : ",") + e;
        at = end;
    }
    return "\"alive\":{" + kept_alive + "},\"spawns\":[" + kept_spawns + "]";
}

TEST_F(WindowWidescreen, CensusWithoutAndWithAnEnemy) {
    ScratchDir dir("winws");
    {
        Session s(dir, {"--widescreen-census", dir / "empty.json"});
        ASSERT_TRUE(s.connected()) << s.output();
        ASSERT_TRUE(started(s));
        step_and_quit(s, 5);
        const std::string c = slurp(dir / "empty.json");
        ASSERT_EQ(c.rfind("{\"frames\":", 0), 0u) << c;
        EXPECT_GT(std::strtol(c.c_str() + 10, nullptr, 10), 5);
        EXPECT_EQ(c.substr(c.size() - 3), "]}\n");
        EXPECT_EQ(without_power_on_frame(c), "\"alive\":{},\"spawns\":[]") << c;
    }
    Session s(dir, {"--widescreen-census", dir / "one.json"});
    ASSERT_TRUE(s.connected()) << s.output();
    ASSERT_TRUE(started(s));
    s.ask(1, "\"cmd\":\"pause\"");
    const std::string cam = hex_of(s.ask(3, "\"cmd\":\"read_ram\",\"addr\":31,\"len\":2"));
    const long camera = std::strtol(cam.substr(0, 2).c_str(), nullptr, 16) + 256 * std::strtol(cam.substr(2).c_str(), nullptr, 16);
    // Enemy slot 16 + 3: type $21 at x $0140.
    for (const char *w : {"\"addr\":\"0x433\",\"val\":128", "\"addr\":\"0x413\",\"val\":33",
                          "\"addr\":\"0x453\",\"val\":1", "\"addr\":\"0x473\",\"val\":64"})
        EXPECT_NE(s.ask(4, std::string("\"cmd\":\"write_ram\",") + w).find("\"ok\":true"), std::string::npos);
    EXPECT_NE(s.ask(5, "\"cmd\":\"step\",\"frames\":10", 30).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(s.ask(6, "\"cmd\":\"quit\""), ok(6));
    EXPECT_EQ(s.wait_exit(20), 0) << s.output();
    const std::string c = slurp(dir / "one.json");
    const long frames = std::strtol(c.c_str() + 10, nullptr, 10);
    // The slot stayed active for the ten stepped frames, spawned at the first.
    EXPECT_EQ(without_power_on_frame(c), "\"alive\":{\"33\":[10,1]},\"spawns\":[[" + std::to_string(frames - 9) +
                                             ",33," + std::to_string(0x140 - camera) + "]]")
        << c;
}

TEST_F(WindowWidescreen, LogHasOneJsonLinePerFrame) {
    ScratchDir dir("winws");
    Session s(dir, {"--widescreen-log", dir / "ws.log"});
    ASSERT_TRUE(s.connected()) << s.output();
    ASSERT_TRUE(started(s));
    s.ask(1, "\"cmd\":\"pause\"");
    const long before = number(s.ask(2, "\"cmd\":\"ping\""), "frame");
    step_and_quit(s, 20);
    const std::vector<std::string> lines = lines_of(slurp(dir / "ws.log"));
    ASSERT_GE(static_cast<long>(lines.size()), before + 20);
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(json_shape::object(lines[i])) << i << ": " << lines[i];
        ASSERT_EQ(lines[i].rfind("{\"frame\":" + std::to_string(i) + ",\"enabled\":0,", 0), 0u) << lines[i];
    }
    // A log that cannot be opened refuses the start.
    ScratchDir other("winws");
    Session t(other, {"--widescreen-log", other / "missing/ws.log"});
    EXPECT_FALSE(t.connected());
    EXPECT_NE(t.wait_exit(20), 0);
}

TEST_F(WindowWidescreen, PartsDumpAndOamProbeFiles) {
    ScratchDir dir("winws");
    setenv("VL2_WS_PARTS", (dir / "parts.txt").c_str(), 1);
    setenv("VL2_OAM_PROBE", (dir / "probe.csv").c_str(), 1);
    {
        Session s(dir);
        ASSERT_TRUE(s.connected()) << s.output();
        ASSERT_TRUE(started(s));
        step_and_quit(s, 3);
    }
    const std::vector<std::string> parts = lines_of(slurp(dir / "parts.txt"));
    ASSERT_GE(parts.size(), 6u);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        // No frame is latched on the demo: the OAM copy is empty (all y 0).
        EXPECT_EQ(parts[i], "F" + std::to_string(i / 2) + " valid=0 count=0:");
        EXPECT_EQ(parts[i + 1].rfind(" inv=", 0), 0u) << parts[i + 1];
        EXPECT_NE(parts[i + 1].find(" st="), std::string::npos);
        EXPECT_NE(parts[i + 1].find(" OAM: 0:00/00/00/00 1:00/00/00/00"), std::string::npos) << parts[i + 1];
        EXPECT_NE(parts[i + 1].find(" 63:00/00/00/00"), std::string::npos);
    }
    EXPECT_EQ(slurp(dir / "probe.csv"), "page,nmi_parity,oam_used,full,full_slot,alive,time_freeze,wide_parts\n");
    EXPECT_EQ(slurp(dir / "probe.csv.dma"), "dma,oam_visible,wide_parts,margin_parts,bp_emitted,bp_listed_only\n");
    // An empty value opens nothing.
    ScratchDir empty("winws");
    unsetenv("VL2_WS_PARTS");
    setenv("VL2_OAM_PROBE", "", 1);
    {
        Session s(empty);
        ASSERT_TRUE(s.connected()) << s.output();
        ASSERT_TRUE(started(s));
        step_and_quit(s, 3);
    }
    EXPECT_FALSE(std::filesystem::exists(empty / ".dma"));
    for (const auto &e : std::filesystem::directory_iterator(empty.path)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "vorlen2" || name == "out.txt" || name == "diagnostics" || name == "config.ini") << name;
    }
}

}  // namespace
