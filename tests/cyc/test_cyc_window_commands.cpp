// The window's control-port commands through a real loopback port: each case
// runs a private copy of the program hidden in a private Xvfb display with
// SDL's dummy audio and the demo cartridge, and talks to it line by line.
#include <gtest/gtest.h>

#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <stb/stb_image.h>

#include "launcher/core/launcher_theme.h"
#include "tests/cyc/battery_cart.h"
#include "tests/cyc/window_session.h"
#include "tests/host/json_shape.h"
#include "tests/host/xvfb_display.h"
#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"
#include "ui/qarn_font_files.h"

namespace {

using namespace window_session;

class WindowCommands : public XvfbSuite {};

TEST_F(WindowCommands, PauseStepAndResume) {
    ScratchDir dir("wincmd");
    Session s(dir);
    ASSERT_TRUE(s.connected()) << s.output();
    const std::string ping = s.ask(1, "\"cmd\":\"ping\"");
    ASSERT_EQ(ping.rfind("{\"id\":1,\"ok\":true,\"frame\":", 0), 0u) << ping;
    EXPECT_EQ(s.ask(2, "\"cmd\":\"step\",\"frames\":1"),
              err(2, "step: pause first; frames1..100000; one request at a time"));
    const std::string paused = s.ask(3, "\"cmd\":\"pause\"");
    const long f = number(paused, "frame");
    EXPECT_EQ(paused, "{\"id\":3,\"ok\":true,\"frame\":" + std::to_string(f) + ",\"paused\":true}");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(number(s.ask(4, "\"cmd\":\"ping\""), "frame"), f) << "no frames while paused";
    for (const char *frames : {"0", "100001"})
        EXPECT_EQ(s.ask(5, std::string("\"cmd\":\"step\",\"frames\":") + frames),
                  err(5, "step: pause first; frames1..100000; one request at a time"));
    EXPECT_EQ(s.ask(6, "\"cmd\":\"step\",\"frames\":5"),
              "{\"id\":6,\"ok\":true,\"frame\":" + std::to_string(f + 5) + ",\"paused\":true}");
    EXPECT_EQ(s.reply(6, 0.5), "") << "answered once";
    EXPECT_EQ(number(s.ask(7, "\"cmd\":\"ping\""), "frame"), f + 5);
    // A pending step is refused a second one and cancelled by pause.
    s.send("{\"id\":8,\"cmd\":\"step\",\"frames\":100000}\n{\"id\":9,\"cmd\":\"step\",\"frames\":2}\n"
           "{\"id\":10,\"cmd\":\"pause\"}");
    EXPECT_EQ(s.reply(9), err(9, "step: pause first; frames1..100000; one request at a time"));
    EXPECT_EQ(s.reply(8), err(8, "step cancelled by runtime control"));
    EXPECT_NE(s.reply(10).find("\"paused\":true"), std::string::npos);
    s.send("{\"id\":11,\"cmd\":\"step\",\"frames\":100000}\n{\"id\":12,\"cmd\":\"resume\"}");
    EXPECT_EQ(s.reply(11), err(11, "step cancelled by runtime control"));
    const std::string resumed = s.reply(12);
    EXPECT_NE(resumed.find("\"paused\":false"), std::string::npos) << resumed;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(number(s.ask(13, "\"cmd\":\"ping\""), "frame"), number(resumed, "frame")) << "frames run again";
}

TEST_F(WindowCommands, MemoryCheatsAndStates) {
    ScratchDir dir("wincmd");
    Session s(dir);
    ASSERT_TRUE(s.connected()) << s.output();
    ASSERT_TRUE(started(s));
    ASSERT_NE(s.ask(1, "\"cmd\":\"pause\"").find("\"paused\":true"), std::string::npos);
    struct row {
        std::string body, reply;
    } rows[] = {
        {"\"cmd\":\"read_ram\",\"addr\":65535,\"len\":2", err(0, "read_ram: addr, len (<= 4096)")},
        {"\"cmd\":\"read_ram\",\"addr\":0,\"len\":4097", err(0, "read_ram: addr, len (<= 4096)")},
        {"\"cmd\":\"read_ram\",\"addr\":-1", err(0, "read_ram: addr, len (<= 4096)")},
        {"\"cmd\":\"read_ram\",\"addr\":0,\"len\":0", err(0, "read_ram: addr, len (<= 4096)")},
        {"\"cmd\":\"write_ram\",\"addr\":8192,\"val\":1", err(0, "write_ram: addr ($0000-$1FFF, $6000-$DFFF), val 0..255")},
        {"\"cmd\":\"write_ram\",\"addr\":24576,\"val\":256", err(0, "write_ram: addr ($0000-$1FFF, $6000-$DFFF), val 0..255")},
        {"\"cmd\":\"write_ram\",\"addr\":57344,\"val\":1", err(0, "write_ram: addr ($0000-$1FFF, $6000-$DFFF), val 0..255")},
        {"\"cmd\":\"write_ram\"", err(0, "write_ram: addr ($0000-$1FFF, $6000-$DFFF), val 0..255")},
        {"\"cmd\":\"save_state\"", err(0, "save_state: path")},
        {"\"cmd\":\"load_state\"", err(0, "load_state: path")},
    };
    for (const row &r : rows) EXPECT_EQ(s.ask(0, r.body), r.reply) << r.body;
    EXPECT_EQ(hex_of(s.ask(2, "\"cmd\":\"read_ram\",\"addr\":65535,\"len\":1")).size(), 2u);
    EXPECT_EQ(hex_of(s.ask(2, "\"cmd\":\"read_ram\",\"addr\":0,\"len\":4096")).size(), 8192u);
    EXPECT_EQ(s.ask(3, "\"cmd\":\"write_ram\",\"addr\":\"0x1FFF\",\"val\":90"),
              "{\"id\":3,\"ok\":true,\"holds\":0,\"active\":\"\"}");
    EXPECT_EQ(hex_of(s.ask(4, "\"cmd\":\"read_ram\",\"addr\":\"0x07FF\",\"len\":1")), "5A") << "$1FFF mirrors $07FF";
    EXPECT_NE(s.ask(5, "\"cmd\":\"write_ram\",\"addr\":\"0x6100\",\"val\":171").find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(hex_of(s.ask(6, "\"cmd\":\"read_ram\",\"addr\":\"0x6100\",\"len\":1")), "AB");
    // Cheats: a hold, the listing, a parse error, unhold.
    const std::string held = s.ask(7, "\"cmd\":\"cheat\",\"text\":\"HOLD $6101 42\"");
    EXPECT_NE(held.find("\"holds\":1,"), std::string::npos) << held;
    EXPECT_EQ(s.ask(8, "\"cmd\":\"cheat\""), held.substr(0, 6) + "8" + held.substr(7));
    const std::string bad = s.ask(9, "\"cmd\":\"cheat\",\"text\":\"POKE $2000 1\"");
    EXPECT_NE(bad.find("\"ok\":false,\"err\":\"cheat: "), std::string::npos) << bad;
    ASSERT_NE(s.ask(10, "\"cmd\":\"step\",\"frames\":1", 5).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(hex_of(s.ask(11, "\"cmd\":\"read_ram\",\"addr\":\"0x6101\",\"len\":1")), "42");
    EXPECT_NE(s.ask(12, "\"cmd\":\"cheat\",\"text\":\"UNHOLD ALL\"").find("\"holds\":0,"), std::string::npos);
    // Save, change, step, load: the frame counter and RAM come back.
    const std::string saved = s.ask(13, "\"cmd\":\"save_state\",\"path\":\"" + dir / "a.state" + "\"");
    const long f = number(saved, "frame");
    ASSERT_EQ(saved, "{\"id\":13,\"ok\":true,\"frame\":" + std::to_string(f) + "}");
    s.ask(14, "\"cmd\":\"write_ram\",\"addr\":\"0x6100\",\"val\":1");
    ASSERT_NE(s.ask(15, "\"cmd\":\"step\",\"frames\":10", 5).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(s.ask(16, "\"cmd\":\"load_state\",\"path\":\"" + dir / "a.state" + "\""),
              "{\"id\":16,\"ok\":true,\"frame\":" + std::to_string(f) + "}");
    EXPECT_EQ(number(s.ask(17, "\"cmd\":\"ping\""), "frame"), f);
    EXPECT_EQ(hex_of(s.ask(18, "\"cmd\":\"read_ram\",\"addr\":\"0x6100\",\"len\":1")), "AB");
    const std::string missing = s.ask(19, "\"cmd\":\"load_state\",\"path\":\"" + dir / "none.state" + "\"");
    EXPECT_NE(missing.find("\"ok\":false"), std::string::npos) << missing;
}

TEST_F(WindowCommands, ScreenshotsVideoAndWindowSize) {
    ScratchDir dir("wincmd");
    Session s(dir);
    ASSERT_TRUE(s.connected()) << s.output();
    const std::string pic = dir / "pic.png", ui = dir / "ui.png";
    EXPECT_EQ(s.ask(1, "\"cmd\":\"screenshot\",\"path\":\"" + pic + "\""),
              "{\"id\":1,\"ok\":true,\"path\":\"" + pic + "\",\"size\":[256,240]}");
    EXPECT_EQ(png_size(pic), std::make_pair(256, 240));
    const std::string shot = s.ask(2, "\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + ui + "\"");
    ASSERT_EQ(shot.rfind("{\"id\":2,\"ok\":true,\"path\":\"" + ui + "\",\"size\":[", 0), 0u) << shot;
    const size_t open = shot.find("[");
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(shot.c_str() + open, "[%d,%d]", &w, &h), 2);
    EXPECT_EQ(png_size(ui), std::make_pair(w, h));
    // A second ui request before the first is served takes its place; the first gets no reply.
    const std::string first = dir / "first.png", second = dir / "second.png";
    s.send("{\"id\":20,\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + first +
           "\"}\n{\"id\":21,\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + second + "\"}");
    EXPECT_NE(s.reply(21).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(s.reply(20, 1.0), "");
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_EQ(s.ask(3, "\"cmd\":\"screenshot\",\"layer\":\"game\",\"path\":\"x.png\""),
              err(3, "screenshot: layer is picture (the game alone) or ui (what the window presents)"));
    EXPECT_EQ(s.ask(4, "\"cmd\":\"screenshot\""), err(4, "screenshot: path"));
    EXPECT_EQ(s.ask(5, "\"cmd\":\"screenshot\",\"path\":\"" + dir / "no/such/dir.png" + "\""),
              err(5, "cannot write the file"));
    // Picture width: spellings, then the width at the next frame boundary.
    struct row {
        const char *mode, *name;
    } rows[] = {{"16X9", "16:9"}, {"16-9", "16:9"}, {"16_9", "16:9"}, {"4:3", "stock"}, {"0", "stock"},
                {"fit", "fit"},   {"adaptive", "fit"}, {"21x9", "21:9"}, {"STOCK", "stock"}};
    for (const row &r : rows) {
        const std::string v = s.ask(6, std::string("\"cmd\":\"video\",\"mode\":\"") + r.mode + "\"");
        EXPECT_EQ(v.rfind(std::string("{\"id\":6,\"ok\":true,\"mode\":\"") + r.name + "\",\"width\":", 0), 0u)
            << r.mode << " " << v;
    }
    EXPECT_EQ(s.ask(7, "\"cmd\":\"video\",\"mode\":\"wide\""), err(7, "video: mode is stock, 16:9, 21:9, 32:9 or fit"));
    const std::string now = s.ask(8, "\"cmd\":\"video\",\"mode\":\"16:9\"");
    EXPECT_NE(now.find("\"compositor\":"), std::string::npos) << now;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string later = s.ask(9, "\"cmd\":\"video\"");
    EXPECT_GT(number(later, "width"), 256) << later;
    EXPECT_TRUE(json_shape::object(later.substr(later.find('{')))) << later;
    // Window size limits.
    for (const char *body : {"\"w\":63,\"h\":480", "\"w\":640,\"h\":8193", "\"w\":8193,\"h\":480", "\"w\":640,\"h\":59",
                             "\"w\":640"})
        EXPECT_EQ(s.ask(10, std::string("\"cmd\":\"window_size\",") + body), err(10, "window_size: w, h")) << body;
    EXPECT_EQ(s.ask(11, "\"cmd\":\"window_size\",\"w\":640,\"h\":480"), ok(11));
}

// A byte of the demo's work RAM, read until `done` holds of it or 10 s pass
// (frames run slowly on a loaded machine); the last value read.
long ram_byte_until(Session &s, const char *addr, const std::function<bool(long)> &done) {
    long now = -1;
    for (int i = 0; i < 200; ++i) {
        now = std::strtol(
            hex_of(s.ask(90, std::string("\"cmd\":\"read_ram\",\"addr\":\"") + addr + "\",\"len\":1")).c_str(),
            nullptr, 16);
        if (done(now)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return now;
}
// The demo's A-press counter once it reaches `want` (or after 10 s).
long presses_reaching(Session &s, long want) {
    return ram_byte_until(s, "0x6014", [want](long v) { return v >= want; });
}
// Whether the demo's pad byte reads all buttons up within 10 s.
bool pad_released(Session &s) {
    return ram_byte_until(s, "0x600A", [](long v) { return v == 0; }) == 0;
}

// save_state and screenshot on a file the run has: the running ROM (also
// spelled with "./"), its battery save (not written yet), config.ini, the
// virtual-pad script, or something that is not a regular file. Each answers
// why and writes nothing.
TEST_F(WindowCommands, SaveStateAndScreenshotNeverReplaceTheRunsFiles) {
    ScratchDir dir("wincmd");
    // The demo with its 8 KB of work RAM battery-backed (NES 2.0 header), so
    // that the run has a battery save.
    std::string rom = slurp(VORLEN_DEMO_ROM);
    ASSERT_GT(rom.size(), 16u);
    ASSERT_EQ(rom[7] & 0x0C, 0x08) << "an NES 2.0 header";
    rom[6] = static_cast<char>(rom[6] | 0x02);
    rom[10] = 0x70;
    const std::string game = dir / "game.nes", pad = dir / "pad.txt", fifo = dir / "fifo";
    std::ofstream(game, std::ios::binary) << rom;
    std::ofstream(pad) << "5 a\n";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Session s(dir, {"--virtual-pad", pad}, VORLEN2, game.c_str());
    ASSERT_TRUE(s.connected()) << s.output();
    ASSERT_TRUE(started(s));
    const std::string config = dir / "config.ini", battery = dir / "saves/game.sav";
    ASSERT_TRUE(std::filesystem::exists(config));
    const std::string config_before = slurp(config);
    const struct {
        std::string path, why;
    } rows[] = {
        {game, "the path is the same file as the ROM image"},
        {"./game.nes", "the path is the same file as the ROM image"},
        {battery, "the path is the same file as the battery save"},
        {config, "the path is the same file as config.ini"},
        {pad, "the path is the same file as --virtual-pad"},
        {fifo, "it is not a regular file"},
    };
    for (const auto &r : rows) {
        for (const char *body : {"\"cmd\":\"save_state\"", "\"cmd\":\"screenshot\"",
                                 "\"cmd\":\"screenshot\",\"layer\":\"ui\""}) {
            const std::string command = std::string(body).find("save_state") != std::string::npos ? "save_state"
                                                                                                   : "screenshot";
            EXPECT_EQ(s.ask(1, std::string(body) + ",\"path\":\"" + r.path + "\""),
                      err(1, command + ": not written: " + r.why))
                << body << " " << r.path;
        }
    }
    EXPECT_EQ(slurp(game), rom);
    EXPECT_EQ(slurp(config), config_before);
    EXPECT_EQ(slurp(pad), "5 a\n");
    EXPECT_FALSE(std::filesystem::exists(battery)) << "written only at the end of the run";
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // The run's own files are still written where they belong.
    s.ask(2, "\"cmd\":\"quit\"");
    ASSERT_EQ(s.wait_exit(20), 0) << s.output();
    EXPECT_EQ(std::filesystem::file_size(battery), 8192u);
}

TEST_F(WindowCommands, KeysActionsAndRefusals) {
    ScratchDir dir("wincmd");
    Session s(dir);
    ASSERT_TRUE(s.connected()) << s.output();
    ASSERT_TRUE(started(s));
    const long before = presses_reaching(s, 0);
    EXPECT_EQ(s.ask(1, "\"cmd\":\"key\",\"name\":\"Z\",\"frames\":3"), ok(1));
    EXPECT_EQ(presses_reaching(s, before + 1), before + 1);
    ASSERT_TRUE(pad_released(s));
    EXPECT_EQ(s.ask(2, "\"cmd\":\"action\",\"name\":\"a\",\"frames\":3"), ok(2));
    EXPECT_EQ(presses_reaching(s, before + 2), before + 2);
    ASSERT_TRUE(pad_released(s));
    // A key still held is restarted: one press, not two. Both requests go
    // in one write, so they are served in one poll, before the hold can end.
    s.send("{\"id\":3,\"cmd\":\"key\",\"name\":\"Z\",\"frames\":20}\n{\"id\":4,\"cmd\":\"key\",\"name\":\"Z\",\"frames\":20}");
    EXPECT_EQ(s.reply(3), ok(3));
    EXPECT_EQ(s.reply(4), ok(4));
    EXPECT_EQ(presses_reaching(s, before + 3), before + 3);
    ASSERT_TRUE(pad_released(s));
    EXPECT_EQ(presses_reaching(s, before + 3), before + 3) << "one press for the whole hold";
    struct row {
        std::string body, reply;
    } rows[] = {
        {"\"cmd\":\"key\",\"name\":\"none\"", err(0, "key: name must be an SDL key name (\\\"D\\\", \\\"Return\\\", \\\"Escape\\\", \\\"F1\\\")")},
        {"\"cmd\":\"key\",\"name\":\"NoSuchKey\"", err(0, "key: name must be an SDL key name (\\\"D\\\", \\\"Return\\\", \\\"Escape\\\", \\\"F1\\\")")},
        {"\"cmd\":\"key\"", err(0, "key: name must be an SDL key name (\\\"D\\\", \\\"Return\\\", \\\"Escape\\\", \\\"F1\\\")")},
        {"\"cmd\":\"action\"", err(0, "action: name")},
        {"\"cmd\":\"action\",\"name\":\"a\",\"player\":3", err(0, "action: a shortcut, NES button (a ... right), or game button (l, r)")},
        {"\"cmd\":\"action\",\"name\":\"jump\"", err(0, "action: a shortcut, NES button (a ... right), or game button (l, r)")},
        {"\"cmd\":\"disk\",\"do\":\"eject\"", err(0, "disk: not a disk program")},
        {"\"cmd\":\"hle\",\"axis\":\"fast-load\",\"value\":\"on\"", err(0, "hle: unknown axis")},
        {"\"cmd\":\"hle\",\"axis\":\"fast-load\"", err(0, "hle: axis (auto-swap, fast-load, ...) and value (on, off, default)")},
        {"\"cmd\":\"menu\",\"nav\":\"sideways\"", err(0, "menu: nav is toggle, back, up, down, left, right or accept")},
    };
    for (const row &r : rows) EXPECT_EQ(s.ask(0, r.body), r.reply) << r.body;
    // The in-game menu opens, takes a move and closes over the port.
    EXPECT_EQ(s.ask(6, "\"cmd\":\"menu\",\"open\":true"), "{\"id\":6,\"ok\":true,\"open\":true}");
    EXPECT_EQ(s.ask(7, "\"cmd\":\"menu\",\"nav\":\"down\""), "{\"id\":7,\"ok\":true,\"open\":true}");
    EXPECT_EQ(s.ask(8, "\"cmd\":\"menu\",\"open\":false"), "{\"id\":8,\"ok\":true,\"open\":false}");
    EXPECT_EQ(s.ask(5, "\"cmd\":\"action\",\"name\":\"fullscreen\",\"player\":3,\"frames\":0"), ok(5))
        << "shortcuts ignore the player";
}

TEST_F(WindowCommands, ReportsAudioAndMods) {
    ScratchDir dir("wincmd");
    Session s(dir);
    ASSERT_TRUE(s.connected()) << s.output();
    ASSERT_TRUE(started(s));
    const std::string head = s.ask(1, "\"cmd\":\"headroom\"");
    EXPECT_TRUE(json_shape::object(head)) << head;
    EXPECT_EQ(keys_of(head), (std::vector<std::string>{"id", "ok", "report"})) << head;
    const std::string stats = s.ask(2, "\"cmd\":\"mod_stats\"");
    EXPECT_TRUE(json_shape::object(stats)) << stats;
    EXPECT_EQ(keys_of(stats), (std::vector<std::string>{"id", "ok", "hook_sites", "armed", "fired", "handled",
                                                         "mismatched", "scopes", "calls", "call_cycles",
                                                         "call_failures", "composed", "pillarboxed", "native"}));
    const std::vector<std::string> audio_keys = {
        "id",         "ok",          "device",         "rate",           "device_rate",      "queued_ms",
        "fed",        "pushed",      "pulled",         "underruns",      "overflow_drops",   "concealed_events",
        "concealed_frames", "stall_silences", "correction"};
    const std::string a1 = s.ask(3, "\"cmd\":\"audio\"");
    EXPECT_TRUE(json_shape::object(a1)) << a1;
    EXPECT_EQ(keys_of(a1), audio_keys) << a1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string a2 = s.ask(4, "\"cmd\":\"audio\"");
    EXPECT_GT(number(a2, "pushed"), number(a1, "pushed")) << a1 << "\n" << a2;
    // A pause resets the bridge; what it counted before stays counted.
    s.ask(5, "\"cmd\":\"pause\"");
    const std::string a3 = s.ask(6, "\"cmd\":\"audio\"");
    EXPECT_GE(number(a3, "pushed"), number(a2, "pushed")) << a3;
    EXPECT_NE(a3.find("\"fed\":false"), std::string::npos) << a3;
    s.ask(7, "\"cmd\":\"resume\"");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(number(s.ask(8, "\"cmd\":\"audio\""), "pushed"), number(a3, "pushed"));
    // A state load resets the bridge too and keeps the counts.
    s.ask(9, "\"cmd\":\"save_state\",\"path\":\"" + dir / "a.state" + "\"");
    const long before_load = number(s.ask(10, "\"cmd\":\"audio\""), "pushed");
    ASSERT_NE(s.ask(11, "\"cmd\":\"load_state\",\"path\":\"" + dir / "a.state" + "\"").find("\"ok\":true"),
              std::string::npos);
    EXPECT_GE(number(s.ask(12, "\"cmd\":\"audio\""), "pushed"), before_load);
    EXPECT_EQ(s.ask(13, "\"cmd\":\"mod_feature\",\"package\":\"p\",\"feature\":\"f\",\"enabled\":true"),
              err(13, "mod_feature: this program has no mod catalog"));
    const std::string report = s.ask(14, "\"cmd\":\"replay_report\",\"text\":\"it broke\"", 20);
    ASSERT_EQ(report.rfind("{\"id\":14,\"ok\":true,\"path\":\"", 0), 0u) << report << s.output();
    const std::string path = report.substr(report.find("\"path\":\"") + 8, report.rfind('"') - report.find("\"path\":\"") - 8);
    // The archive is packed on the capture's writer thread: it appears soon after the reply.
    bool there = false;
    for (int i = 0; i < 200 && !there; ++i) {
        there = std::filesystem::exists(path) && std::filesystem::file_size(path) > 0;
        if (!there) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(there) << path;
}

TEST_F(WindowCommands, ReplayReportWithoutRecording) {
    ScratchDir dir("wincmd");
    setenv("ZUVUDOZ_REPLAY_RECORD", "0", 1);
    Session s(dir);
    unsetenv("ZUVUDOZ_REPLAY_RECORD");
    ASSERT_TRUE(s.connected()) << s.output();
    EXPECT_EQ(s.ask(1, "\"cmd\":\"replay_report\""), err(1, "replay_report: replay recording is not running"));
}

TEST_F(WindowCommands, StateReport) {
    ScratchDir dir("wincmd");
    Session s(dir);
    ASSERT_TRUE(s.connected()) << s.output();
    const std::string st = s.ask(1, "\"cmd\":\"state\"");
    ASSERT_TRUE(json_shape::object(st)) << st;
    std::vector<std::string> keys = keys_of(st);
    const std::vector<std::string> want = {
        "id", "ok", "frame", "menu_open", "fds", "side", "sides", "motor", "writing", "toast", "hle", "disk_save",
        "disk_binding", "picture", "dev_ui", "qarn_ui", "native", "vsync_requested", "vsync_active",
        "audio_synthesis", "native_cycles", "interpreted_rom_cycles", "interpreted_ram_cycles",
        "interpreted_prg_ram_cycles", "interpreted_other_cycles", "pads"};
    ASSERT_GE(keys.size(), want.size()) << st;
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + static_cast<long>(want.size())), want) << st;
    EXPECT_NE(st.find("\"fds\":false,\"side\":-1,\"sides\":0,\"motor\":false,\"writing\":false,"
                      "\"toast\":{\"visible\":false,\"title\":\"\",\"body\":\"\"},\"hle\":\"\",\"disk_save\":\"\""),
              std::string::npos)
        << st;
    EXPECT_NE(st.find("\"picture\":[256,240],\"dev_ui\":false,\"qarn_ui\":true,\"native\":"), std::string::npos)
        << st;
    // A virtual controller attached by pad shows among the pads.
    EXPECT_EQ(s.ask(2, "\"cmd\":\"pad\",\"buttons\":\"a+start\",\"frames\":600"), ok(2));
    // The loop takes it up at its next iteration: asked again until it shows.
    const std::string held = "\"buttons\":" + std::to_string((1 << 0) | (1 << 6)) + "}";
    std::string with_pad;
    for (int i = 0; i < 200; ++i) {
        with_pad = s.ask(3, "\"cmd\":\"state\"");
        if (with_pad.find(held) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(json_shape::object(with_pad)) << with_pad;
    EXPECT_NE(with_pad.find(held), std::string::npos) << with_pad;
}

TEST_F(WindowCommands, PadPressesThroughTheVirtualController) {
    ScratchDir dir("wincmd");
    Session s(dir);
    ASSERT_TRUE(s.connected()) << s.output();
    ASSERT_TRUE(started(s));
    const long before = presses_reaching(s, 0);
    EXPECT_EQ(s.ask(2, "\"cmd\":\"pad\",\"buttons\":\"a\",\"frames\":5"), ok(2));
    EXPECT_EQ(presses_reaching(s, before + 1), before + 1);
    EXPECT_EQ(s.ask(4, "\"cmd\":\"pad\""),
              err(4, "pad: buttons is SDL controller button names joined by + (\\\"leftshoulder\\\", \\\"a+start\\\")"));
    EXPECT_EQ(s.ask(5, "\"cmd\":\"pad\",\"buttons\":\"jump\""), err(5, "pad: unknown button names"));
    EXPECT_EQ(s.ask(6, "\"cmd\":\"pad\",\"buttons\":\"leftx+\""), err(6, "pad: unknown button names"));
}

TEST_F(WindowCommands, ZapperAimWithAndWithoutAZapper) {
    ScratchDir dir("wincmd");
    {
        Session s(dir);
        ASSERT_TRUE(s.connected()) << s.output();
        EXPECT_EQ(s.ask(1, "\"cmd\":\"zapper\",\"x\":10,\"y\":20"), err(1, "no Zapper attached"));
    }
    Session s(dir, {"--zapper-port", "2"});
    ASSERT_TRUE(s.connected()) << s.output();
    const std::string aimed = s.ask(2, "\"cmd\":\"zapper\",\"x\":100,\"y\":120,\"trigger\":true");
    ASSERT_TRUE(json_shape::object(aimed)) << aimed;
    EXPECT_EQ(keys_of(aimed), (std::vector<std::string>{"id", "ok", "port", "aim", "trigger", "light", "mouse",
                                                         "mouse_enabled", "crosshair", "picture_width",
                                                         "native_origin"}));
    EXPECT_NE(aimed.find("\"port\":2,\"aim\":[100,120],\"trigger\":true,"), std::string::npos) << aimed;
    EXPECT_NE(aimed.find("\"mouse\":false"), std::string::npos) << aimed;
    EXPECT_NE(aimed.find("\"picture_width\":256,\"native_origin\":0"), std::string::npos) << aimed;
    // The crosshair at the overridden point, in picture pixels scaled to the
    // window: white lines 4 pixels each way over black bars 5 pixels out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string ui = dir / "cross.png";
    const std::string shot = s.ask(4, "\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + ui + "\"");
    ASSERT_NE(shot.find("\"ok\":true"), std::string::npos) << shot;
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(ui.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    const int scale = h / 240, left = (w - 256 * scale) / 2;
    auto at = [&](int x, int y) {
        const unsigned char *p = px + (size_t(y * scale + scale / 2) * w + left + x * scale + scale / 2) * 3;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    EXPECT_EQ(at(100, 120), 0xFFFFFFu);
    EXPECT_EQ(at(96, 120), 0xFFFFFFu);
    EXPECT_EQ(at(100, 124), 0xFFFFFFu);
    EXPECT_EQ(at(95, 120), 0x000000u);
    EXPECT_EQ(at(105, 120), 0x000000u);
    EXPECT_EQ(at(100, 115), 0x000000u);
    EXPECT_EQ(at(101, 121), 0x000000u);
    stbi_image_free(px);
    const std::string back = s.ask(3, "\"cmd\":\"zapper\",\"mouse\":true");
    EXPECT_NE(back.find("\"mouse\":true"), std::string::npos) << back;
}

// The battery-save test cartridge (mapper 19 with the saves program): quit
// ends the run normally, which writes its save beside the executable.
TEST_F(WindowCommands, QuitAnswersThenTheRunEndsNormally) {
    ScratchDir dir("wincmd");
    const std::string rom = write_battery_cart(dir);
    ASSERT_FALSE(rom.empty());
    Session s(dir, {}, VORLEN2, rom.c_str());
    ASSERT_TRUE(s.connected()) << s.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(s.ask(1, "\"cmd\":\"quit\""), ok(1));
    EXPECT_EQ(s.wait_exit(20), 0) << s.output();
    const std::string file = slurp(dir / "saves/battery.game.sav");
    EXPECT_EQ(file.size(), 8320u);
    EXPECT_EQ(static_cast<u8>(file[5]), 0x11);
}

// A state whose span-renderer frame base is damaged is refused by the
// window's state loading with the field named; the window goes on running
// and answering, and SIGTERM still ends it with its battery save written.
TEST_F(WindowCommands, DamagedStateIsRefusedAndTheWindowRunsOn) {
    ScratchDir dir("wincmd");
    const std::string rom = write_battery_cart(dir);
    ASSERT_FALSE(rom.empty());
    Session s(dir, {}, VORLEN2, rom.c_str());
    ASSERT_TRUE(s.connected()) << s.output();
    const std::string state = dir / "a.state", bad = dir / "bad.state";
    ASSERT_NE(s.ask(1, "\"cmd\":\"save_state\",\"path\":\"" + state + "\"").find("\"ok\":true"), std::string::npos);
    // One byte of the frame base (the PPU record's last 200 bytes, 8 in).
    std::string image = slurp(state);
    size_t ppu = 32;
    while (ppu + 8 <= image.size() && image.compare(ppu, 4, "PPU ") != 0) {
        u32 n = 0;
        std::memcpy(&n, image.data() + ppu + 4, 4);
        ppu += 8 + n;
    }
    ASSERT_LT(ppu + 8 + 4856, image.size());
    image[ppu + 8 + 4656 + 8 + 3] = static_cast<char>(0x80);
    std::ofstream(bad, std::ios::binary) << image;
    EXPECT_EQ(s.ask(2, "\"cmd\":\"load_state\",\"path\":\"" + bad + "\""),
              err(2, "invalid save state: PPU field nat.frame_base out of range"));
    const long f = number(s.ask(3, "\"cmd\":\"ping\"", 5), "frame");
    ASSERT_GE(f, 0) << s.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(number(s.ask(4, "\"cmd\":\"ping\"", 5), "frame"), f) << "frames run on";
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(20), 0) << s.output();
    EXPECT_EQ(slurp(dir / "saves/battery.game.sav").size(), 8320u);
}

// A stop signal ends the window's run as closing the window does: SDL turns
// SIGINT and SIGTERM into its quit event, and SIGHUP (the terminal the game
// was started from was closed) ends it the same way; the battery save is
// written and the exit code is 0.
TEST_F(WindowCommands, StopSignalsEndTheRunWithItsSave) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        ScratchDir dir("wincmd");
        const std::string rom = write_battery_cart(dir);
        ASSERT_FALSE(rom.empty());
        Session s(dir, {}, VORLEN2, rom.c_str());
        ASSERT_TRUE(s.connected()) << s.output();
        for (int i = 0; i < 100 && number(s.ask(1, "\"cmd\":\"ping\"", 5), "frame") < 10; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.signal(sig);
        EXPECT_EQ(s.wait_exit(20), 0) << s.output();
        const std::string file = slurp(dir / "saves/battery.game.sav");
        EXPECT_EQ(file.size(), 8320u);
        EXPECT_EQ(file.size() > 5 ? static_cast<u8>(file[5]) : 0, 0x11) << "the game's write is in the save";
    }
}

// The window's stdout and stderr go into a pipe whose reader has gone (a
// `| tee log` that ended with the terminal's Ctrl-C): SIGINT or SIGTERM still
// ends the game as closing the window does, the lines its shut-down prints
// dropped; the battery save is written and the exit code is 0.
TEST_F(WindowCommands, StopSignalsWithTheOutputPipeGoneStillSave) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        ScratchDir dir("wincmd");
        const std::string rom = write_battery_cart(dir);
        ASSERT_FALSE(rom.empty());
        Session s(dir, {}, VORLEN2, rom.c_str(), {}, true);
        ASSERT_TRUE(s.connected()) << s.output();
        for (int i = 0; i < 100 && number(s.ask(1, "\"cmd\":\"ping\"", 5), "frame") < 10; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(s.output().find("[path] report startup"), std::string::npos) << "the pipe carried the output";
        s.drop_output_reader();
        s.signal(sig);
        EXPECT_EQ(s.wait_exit(20), 0) << s.output();
        const std::string file = slurp(dir / "saves/battery.game.sav");
        EXPECT_EQ(file.size(), 8320u);
        EXPECT_EQ(file.size() > 5 ? static_cast<u8>(file[5]) : 0, 0x11) << "the game's write is in the save";
    }
}

// The lowest line of text drawn in the in-game menu's accent colour in a
// PNG (the menu's status line, under its rows): the width from its first to
// its last column of full-colour pixels; 0 when there is none.
int lowest_accent_line_width(const std::string &png) {
    LauncherTheme th;
    launcher_theme_for_game(&th, "nes");
    const int want[3] = {int(th.accent2.r * 255 + 0.5f), int(th.accent2.g * 255 + 0.5f), int(th.accent2.b * 255 + 0.5f)};
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px) return 0;
    const auto accent = [&](int x, int y) {
        const unsigned char *p = px + 3 * (size_t(y) * size_t(w) + size_t(x));
        return std::abs(p[0] - want[0]) + std::abs(p[1] - want[1]) + std::abs(p[2] - want[2]) <= 24;
    };
    // Rows with accent pixels, from the bottom up: the first band of them
    // (gaps of up to 3 rows inside a line) is the lowest line.
    int left = w, right = -1, gap = 0;
    for (int y = h - 1; y >= 0 && gap <= 3; --y) {
        bool any = false;
        for (int x = 0; x < w; ++x)
            if (accent(x, y)) {
                any = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        if (right >= 0) gap = any ? 0 : gap + 1;
    }
    stbi_image_free(px);
    return right >= 0 ? right - left + 1 : 0;
}

// The width of `text` in the in-game menu's font: the first font its ImGui
// context gets, the system's Lato at 20 px (the copies in the tests carry no
// font asset) or, without it, ImGui's own.
float menu_text_width(const char *text) {
    ImFontAtlas atlas;
    const std::string lato = qarn_font_file("", "Lato");
    ImFont *font = lato.empty() ? atlas.AddFontDefault() : atlas.AddFontFromFileTTF(lato.c_str(), 20.0f);
    if (!font || !atlas.Build()) return 0;
    return font->CalcTextSizeA(font->FontSize, 1e9f, 0, text).x;
}

// An install folder the player cannot write: a setting changed in the menu
// says it was not saved and config.ini keeps what it had (the next start
// has it again); a screenshot key press says on screen that its file was not
// written; the run still ends normally.
TEST_F(WindowCommands, AReadOnlyInstallFolderSaysWhatWasNotSaved) {
    ScratchDir dir("winro"), out("winro-out");
    if (const std::string why = read_only_folder_works(dir.path); !why.empty()) GTEST_SKIP() << why;
    std::ofstream(dir / "config.ini") << "[Audio]\nVolume = 100\n";
    const std::string config = slurp(dir / "config.ini");
    const std::string menu_png = out / "menu.png";
    {
        Session s(dir, {}, VORLEN2, VORLEN_DEMO_ROM, read_only_folder(dir.path));
        ASSERT_TRUE(s.connected()) << s.output();
        ASSERT_TRUE(started(s)) << s.output();
        // Volume one step down: the Audio section, its page, the Volume row.
        int id = 1;
        EXPECT_EQ(s.ask(id++, "\"cmd\":\"menu\",\"open\":true"), "{\"id\":1,\"ok\":true,\"open\":true}");
        for (const char *nav : {"down", "down", "accept", "down", "left"})
            EXPECT_NE(s.ask(id++, std::string("\"cmd\":\"menu\",\"nav\":\"") + nav + "\"").find("\"ok\":true"),
                      std::string::npos) << nav;
        EXPECT_NE(s.ask(id++, "\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + menu_png + "\"")
                      .find("\"ok\":true"),
                  std::string::npos);
        EXPECT_NE(s.ask(id++, "\"cmd\":\"menu\",\"open\":false").find("\"open\":false"), std::string::npos);
        // The screenshot key: its file cannot be made in the working folder.
        EXPECT_EQ(s.ask(20, "\"cmd\":\"action\",\"name\":\"screenshot\",\"frames\":2"), ok(20));
        std::string state;
        for (int i = 0; i < 100; ++i) {
            state = s.ask(22, "\"cmd\":\"state\"");
            if (state.find("\"toast\":{\"visible\":true") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_NE(state.find("\"toast\":{\"visible\":true,\"title\":\"SCREENSHOT NOT SAVED\","
                             "\"body\":\"cannot write cyc_shot_0000.png\"}"),
                  std::string::npos)
            << state;
        EXPECT_EQ(s.ask(21, "\"cmd\":\"quit\""), ok(21));
        EXPECT_EQ(s.wait_exit(20), 0) << s.output();
        EXPECT_NE(s.output().find("cannot write the settings file " + dir / "config.ini"), std::string::npos)
            << s.output();
    }
    EXPECT_EQ(slurp(dir / "config.ini"), config);
    EXPECT_FALSE(std::filesystem::exists(dir / "cyc_shot_0000.png"));
    // The status line in the picture is the sentence, not "Saved".
    const int shown = lowest_accent_line_width(menu_png);
    const float sentence = menu_text_width("Not saved: cannot write config.ini"), saved = menu_text_width("Saved");
    ASSERT_GT(saved, 0);
    EXPECT_NEAR(shown, sentence, 0.05 * sentence + 4) << "\"Saved\" is " << saved << " wide; " << menu_png;
}

// Online (the test variant's netplay double reports a match): every command
// that changes the game refuses.
TEST_F(WindowCommands, OnlineRefusals) {
    ScratchDir dir("wincmd");
    setenv("WINDOW_NET_ACTIVE", "1", 1);
    Session s(dir, {}, VORLEN2_WINDOW_TEST);
    unsetenv("WINDOW_NET_ACTIVE");
    ASSERT_TRUE(s.connected()) << s.output();
    struct row {
        std::string body, reply;
    } rows[] = {
        {"\"cmd\":\"pause\"", "pause/step controls require offline play"},
        {"\"cmd\":\"resume\"", "pause/step controls require offline play"},
        {"\"cmd\":\"step\",\"frames\":1", "pause/step controls require offline play"},
        {"\"cmd\":\"write_ram\",\"addr\":16,\"val\":1", "cheats are unavailable during online play"},
        {"\"cmd\":\"cheat\"", "cheats are unavailable during online play"},
        {"\"cmd\":\"save_state\",\"path\":\"a.state\"", "Save states are unavailable during online play"},
        {"\"cmd\":\"load_state\",\"path\":\"a.state\"", "Load state is unavailable during online play"},
        {"\"cmd\":\"video\",\"mode\":\"16:9\"", "The room sets the online width"},
        {"\"cmd\":\"mod_feature\",\"package\":\"p\",\"feature\":\"f\",\"enabled\":true",
         "Mods cannot be changed during online play"},
    };
    for (const row &r : rows) EXPECT_EQ(s.ask(0, r.body), err(0, r.reply)) << r.body;
    EXPECT_FALSE(std::filesystem::exists(dir / "a.state"));
    EXPECT_NE(s.ask(1, "\"cmd\":\"read_ram\",\"addr\":0,\"len\":2").find("\"ok\":true"), std::string::npos)
        << "reading stays allowed";
}

// Frames of the contract log with the key bound to bit 0x80 held.
int held_frames(const std::string &text) {
    int held = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("input ", 0) == 0 && (std::strtol(line.c_str() + 6, nullptr, 10) & 0x80)) ++held;
    return held;
}

int occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Polls the log until `done` holds of its text; false after `seconds`.
bool log_shows(const std::string &log, const std::function<bool(const std::string &)> &done, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done(slurp(log))) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// key pushes one key-down for a key that is not held; a second key on the
// held key restarts its counter without another key-down, and one key-up
// comes when the counter runs out (the test variant logs the game's events).
// The steps wait on the log, not on the clock: the first hold is long enough
// to outlast any stall between the two requests, and its key-up coming 30
// frames after the second one shows the counter restarted.
TEST_F(WindowCommands, KeyOnAHeldKeyRestartsWithoutASecondKeyDown) {
    ScratchDir dir("wincmd");
    const std::string log = dir / "contract.log";
    setenv("WINDOW_CONTRACT_LOG", log.c_str(), 1);
    Session s(dir, {}, VORLEN2_WINDOW_TEST);
    unsetenv("WINDOW_CONTRACT_LOG");
    ASSERT_TRUE(s.connected()) << s.output();
    EXPECT_EQ(s.ask(1, "\"cmd\":\"key\",\"name\":\"Z\",\"frames\":600"), ok(1));
    ASSERT_TRUE(log_shows(log, [](const std::string &t) { return held_frames(t) > 0; })) << slurp(log).substr(0, 2000);
    const int held_before = held_frames(slurp(log));
    EXPECT_EQ(s.ask(2, "\"cmd\":\"key\",\"name\":\"Z\",\"frames\":30"), ok(2));
    EXPECT_TRUE(log_shows(log, [](const std::string &t) { return occurrences(t, "event keyup 29 ") > 0; }));
    s.ask(3, "\"cmd\":\"quit\"");
    s.wait_exit(20);
    const std::string text = slurp(log);
    EXPECT_EQ(occurrences(text, "event keydown 29 "), 1) << text.substr(0, 2000);
    EXPECT_EQ(occurrences(text, "event keyup 29 "), 1);
    // Held from the first request until 30 frames counted from the second
    // (the iteration that sets a counter counts it down once before the
    // input is read), far short of the first request's 600.
    const int held = held_frames(text);
    EXPECT_GE(held, held_before + 29);
    EXPECT_LT(held, 600) << "the second request did not restart the counter";
}

// Action holds: frames 0 counts as 1 (the test variant logs each frame's
// pads). The 36000-frame ceiling is not run here: 36000 frames take
// minutes under Xvfb.
TEST_F(WindowCommands, ActionHoldLimits) {
    ScratchDir dir("wincmd");
    const std::string log = dir / "contract.log";
    setenv("WINDOW_CONTRACT_LOG", log.c_str(), 1);
    Session s(dir, {"--paused"}, VORLEN2_WINDOW_TEST);
    unsetenv("WINDOW_CONTRACT_LOG");
    ASSERT_TRUE(s.connected()) << s.output();
    // Holds count loop iterations, idle ones too: the hold and the step go in one poll.
    s.send("{\"id\":1,\"cmd\":\"action\",\"name\":\"b\",\"frames\":0}\n{\"id\":2,\"cmd\":\"step\",\"frames\":3}");
    ASSERT_EQ(s.reply(1), ok(1));
    ASSERT_NE(s.reply(2).find("\"ok\":true"), std::string::npos);
    // A hold of 5 frames for comparison.
    s.send("{\"id\":3,\"cmd\":\"action\",\"name\":\"b\",\"frames\":5}\n{\"id\":4,\"cmd\":\"step\",\"frames\":8}");
    ASSERT_EQ(s.reply(3), ok(3));
    ASSERT_NE(s.reply(4).find("\"ok\":true"), std::string::npos);
    s.ask(5, "\"cmd\":\"quit\"");
    s.wait_exit(20);
    std::istringstream in(slurp(log));
    std::string line;
    std::vector<int> held;  // frames with B down, per hold
    int run = 0;
    while (std::getline(in, line)) {
        if (line.rfind("input ", 0) != 0) continue;
        const bool b = (std::strtol(line.c_str() + 6, nullptr, 10) & 0x40) != 0;
        if (b) ++run;
        else if (run) {
            held.push_back(run);
            run = 0;
        }
    }
    if (run) held.push_back(run);
    // A counter is counted down in the iteration that set it, before the
    // input is read: a hold of 1 (frames 0) never shows, one of 5 shows on 4.
    EXPECT_EQ(held, (std::vector<int>{4}));
}

// An iteration plays the virtual-pad steps due before it polls the control
// port: a state load that moves the frame counter onto a step's frame leaves
// that step to the next iteration, so the frame the same poll steps runs
// without it. The state (frame 5) comes from a first run without the pad.
TEST_F(WindowCommands, VirtualPadStepsComeBeforeTheControlPort) {
    ScratchDir dir("wincmd");
    const std::string state = dir / "f5.state";
    {
        Session s(dir, {"--paused"}, VORLEN2_WINDOW_TEST);
        ASSERT_TRUE(s.connected()) << s.output();
        ASSERT_NE(s.ask(1, "\"cmd\":\"step\",\"frames\":5").find("\"frame\":5,"), std::string::npos) << s.output();
        ASSERT_NE(s.ask(2, "\"cmd\":\"save_state\",\"path\":\"" + state + "\"").find("\"ok\":true"),
                  std::string::npos);
        s.ask(3, "\"cmd\":\"quit\"");
        ASSERT_EQ(s.wait_exit(20), 0) << s.output();
    }
    const std::string script = dir / "pad.txt", log = dir / "contract.log";
    std::ofstream(script) << "5 a\n";
    setenv("WINDOW_CONTRACT_LOG", log.c_str(), 1);
    Session s(dir, {"--paused", "--virtual-pad", script}, VORLEN2_WINDOW_TEST);
    unsetenv("WINDOW_CONTRACT_LOG");
    ASSERT_TRUE(s.connected()) << s.output();
    s.send("{\"id\":1,\"cmd\":\"load_state\",\"path\":\"" + state +
           "\"}\n{\"id\":2,\"cmd\":\"step\",\"frames\":2}");
    ASSERT_EQ(s.reply(1), "{\"id\":1,\"ok\":true,\"frame\":5}") << s.output();
    ASSERT_NE(s.reply(2).find("\"frame\":7,"), std::string::npos) << s.output();
    s.ask(3, "\"cmd\":\"quit\"");
    s.wait_exit(20);
    const std::string out = s.output();
    EXPECT_NE(out.find("[cyc input] f=6 virtual controller step 1\n"), std::string::npos) << out;
    std::vector<std::string> inputs;
    std::istringstream in(slurp(log));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("input ", 0) == 0) inputs.push_back(line);
    EXPECT_EQ(inputs, (std::vector<std::string>{"input 0 0", "input 128 0"}));
}

TEST_F(WindowCommands, HelpListsTheHostCommandsThenTheChatsThenHelp) {
    ScratchDir dir("wincmd");
    Session s(dir);
    ASSERT_TRUE(s.connected()) << s.output();
    const std::string help = s.ask(1, "\"cmd\":\"help\"");
    ASSERT_TRUE(json_shape::object(help)) << help;
    std::vector<std::string> names;
    for (size_t at = help.find("\"name\":\""); at != std::string::npos; at = help.find("\"name\":\"", at + 1))
        names.push_back(help.substr(at + 8, help.find('"', at + 8) - at - 8));
    const std::vector<std::string> want = {
        "ping",       "pause",     "resume",    "step",       "zapper",     "state",      "headroom",
        "replay_report", "audio",  "key",       "pad",        "action",      "disk",
        "menu",       "hle",       "screenshot", "read_ram",  "write_ram",  "cheat",       "save_state",
        "load_state", "video",     "window_size", "mod_stats", "mod_feature", "quit",     "chat",       "chat_banner", "chat_poll",
        "chat_pad",   "chat_ram",  "chat_call", "chat_config", "chat_clear", "chat_state",
        // the game's own commands come through its host contract, in merge order
        "vl2_ws_state", "vl2_ws_poke", "vl2_bp_state", "vl2_slowdown",
        "help"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(names.size(), 40u);
}

}  // namespace
