// The backports hub and the sister-game loader against the harness: the
// loader's refusals in order, the site table and its feature masks, the
// dispatch chain's exits, the hit and probe counters, the JSON composers at
// full buffers, the options, the scheduled switches and probe files, and
// the save block "vl2.backports".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_mod.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_weapons.h"
#include "net/services/qhash_crc32.h"
#include "tests/host/json_shape.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/vl4_build.h"
#include "tests/mods/game/harness_netplay.h"
#include "tests/mods/game/harness_machine.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

using harness::End;
using harness::Game;

// The generated image is a 16-byte iNES header followed by VL4_PRG_SIZE payload bytes, so payload
// reads throughout the tests start at offset 16.
const std::string kImage = std::string(VL4_IMAGE_DIR) + "/vl4_synth.nes";

// Writes through this pointer land in the harness machine's memory directly; no game routine runs,
// so a test has to set up all the state that a site reads.
u8 *ram() { return harness::machine().ram; }

// The generated image's CRC, which the tests give the loader as expected.
u32 image_crc() {
    // The checksum covers the payload without its header, so a header edit alone leaves it
    // unchanged. A file of the wrong size gives 0, the expected value at which the loader refuses,
    // so a missing image makes load_image fail instead of passing unnoticed.
    const std::vector<u8> b = slurp_bytes(kImage);
    return b.size() == 16 + VL4_PRG_SIZE ? qhash_crc32(b.data() + 16, VL4_PRG_SIZE) : 0;
}

// The expected checksum has to be set before the load, which compares against it, and it stays set
// afterwards. The result is also 1 when an image is already held, because the loader then keeps
// the first one.
bool load_image() {
    vl4_donor_set_expected(image_crc());
    char message[160] = "";
    return vl4_donor_load(kImage.c_str(), message, sizeof message) == 1;
}

// The tests reach the hub through its callback table, and every callback gets the table's own user
// pointer.
const cyc_host_extras_table *bp() { return vl2_bp_extras(); }
bool option(const char *name, const char *value) { return bp()->option(bp()->user, name, value); }
void frame_end() { bp()->frame_end(bp()->user); }

// Keeps the order in which the harness lists the enabled hooks; the comparisons against this
// result therefore check order as well as membership. rfind with position 0 tests just the start
// of the name.
std::vector<std::string> bp_hooks() {
    std::vector<std::string> on;
    for (const std::string &n : harness::enabled_hooks())
        if (n.rfind("vl2.bp.", 0) == 0) on.push_back(n);
    return on;
}

End terrain_open(Game &g) {
    g.write(0x00, 0);
    return End::returned;
}

class Vl2Backports : public testing::Test {
protected:
    // The machine is reset before the session starts on it, and the hub's power-on comes last so
    // that its counters and slide records begin from zero in each test. A failed session start
    // ends the test here.
    void SetUp() override {
        harness::reset_machine();
        ASSERT_TRUE(harness::start_session());
        // HitSitesCountTheirAddresses writes this same stack pointer again before every site it
        // reaches, so no site starts from what an earlier one left.
        harness::machine().regs.s = 0xF0;
        harness::set_routine(0xCBA2, terrain_open);
        bp()->power_on(bp()->user);
    }
    // The player standing at X $0140, Y $90, facing right.
    void stand() {
        // DispatchChainExits writes this 3 again before its last dispatch, so that the player's
        // state is the same one the first slide started from.
        ram()[0x2C] = 3;
        ram()[0x420] = 0x40;
        // High byte of X, with the low byte at $0460: 1 and $40 give $0140 = 320. The log line and
        // the state reply give the low byte, hence the 64 expected there, beside Y $90 = 144.
        ram()[0x440] = 1;
        ram()[0x460] = 0x40;
        ram()[0x4A0] = 0x90;
    }
};

// ---- Loader ----

TEST(Vl2Donor, RefusalsInTheirOrder) {
    // Each row damages one property of a good image while the properties checked earlier stay
    // valid, so the message tells which check stopped the load.
    ScratchDir dir("vl4");
    const std::vector<u8> good = slurp_bytes(kImage);
    ASSERT_EQ(good.size(), 16 + VL4_PRG_SIZE);
    // Edits a fresh copy, so the rows don't build on each other's damage.
    auto with = [&](auto edit) {
        std::vector<u8> b = good;
        edit(b);
        return b;
    };
    // 31 × 16 KiB + 2 × 8 KiB = 496 + 16 = 512 KiB, the same sum as the good image, so the size
    // check passes. Flipping a bit of byte 100, which is payload byte 84, changes the checksum,
    // and the load gets as far as the revision refusal.
    std::vector<u8> other_sizes = with([](std::vector<u8> &b) {
        b[4] = 31;  // 31 program units and 2 character units still add up
        b[5] = 2;
        b[100] ^= 1;
    });
    const u32 expected = image_crc();
    char revision[96];
    // The number in the message is the expected checksum, not that of the refused file. The whole
    // sentence is 64 characters, so it fits the buffer.
    std::snprintf(revision, sizeof revision, "that is not the Vorlen 4 (USA) revision (payload CRC32 %08X)",
                  static_cast<unsigned>(expected));
    struct Case {
        const char *name;
        std::vector<u8> bytes;  // written to the file unless empty
        std::string path;       // overrides the file
        std::string message;
    };
    const std::string not_ines = "that is not an iNES Vorlen 4 (512 KiB PRG, CHR-RAM) image";
    // Rows without bytes use their path as given, and the first row has neither, which passes a
    // null path. The short payload row keeps a valid header, so it is the read that fails there
    // and not the header check.
    const std::vector<Case> cases = {
        {"no path", {}, "", "Select your Vorlen 4 (USA) ROM in Mods"},
        {"missing", {}, dir / "none.nes", "cannot open the Vorlen 4 ROM"},
        {"folder", {}, dir.path, "cannot open the Vorlen 4 ROM"},
        {"short header", std::vector<u8>(good.begin(), good.begin() + 15), "", not_ines},
        {"magic", with([](std::vector<u8> &b) { b[3] = 0x1B; }), "", not_ines},
        {"sizes", with([](std::vector<u8> &b) { b[5] = 1; }), "", not_ines},
        {"trainer", with([](std::vector<u8> &b) { b[6] |= 4; }), "", not_ines},
        {"short payload", std::vector<u8>(good.begin(), good.end() - 1), "", "cannot read the Vorlen 4 ROM"},
        {"revision", other_sizes, "", revision},
    };
    vl4_donor_set_expected(expected);
    for (const Case &c : cases) {
        std::string path = c.path;
        if (!c.bytes.empty()) {
            path = dir / "image.nes";
            spit_bytes(path, c.bytes);
        }
        char message[160] = "";
        EXPECT_EQ(vl4_donor_load(path.empty() ? nullptr : path.c_str(), message, sizeof message), 0) << c.name;
        EXPECT_EQ(std::string(message), c.message) << c.name;
        // This matters to the rows that follow: if a refused load left an image behind, every
        // later call would succeed at once without looking at its file.
        EXPECT_EQ(g_vl4, nullptr) << c.name;
    }
    // The message ends with the value in eight upper-case digits; a short
    // buffer gets the sentence cut.
    vl4_donor_set_expected(0xABC);
    spit_bytes(dir / "image.nes", good);
    char message[160] = "";
    EXPECT_EQ(vl4_donor_load((dir / "image.nes").c_str(), message, sizeof message), 0);
    EXPECT_NE(std::string(message).find("(payload CRC32 00000ABC)"), std::string::npos) << message;
    // Eight bytes hold seven characters and the terminator, so the sentence stops after \"Select
    // \" with its space.
    char small[8] = "xxxxxxx";
    EXPECT_EQ(vl4_donor_load("", small, sizeof small), 0);
    EXPECT_STREQ(small, "Select ");
    // A null buffer of size 0 has to be accepted; there is nowhere to write the message.
    EXPECT_EQ(vl4_donor_load("", nullptr, 0), 0);
}

TEST(Vl2Donor, SecondLoadKeepsTheFirstImage) {
    ASSERT_TRUE(load_image());
    const u8 *first = g_vl4;
    const std::vector<u8> good = slurp_bytes(kImage);
    // g_vl4 points at the payload with the header already stripped, so offsets into it are payload
    // offsets.
    EXPECT_EQ(std::memcmp(g_vl4, good.data() + 16, VL4_PRG_SIZE), 0);
    char message[160] = "";
    // With an image held, the path isn't opened or even required: a missing file and a null path
    // both return 1 and leave the message empty.
    EXPECT_EQ(vl4_donor_load("/no/such/file", message, sizeof message), 1);
    EXPECT_EQ(vl4_donor_load(nullptr, message, sizeof message), 1);
    EXPECT_EQ(g_vl4, first);
    EXPECT_STREQ(message, "");
    // Without the unload, a later load in the same process would return 1 at once, whatever file
    // it was given.
    vl4_donor_unload();
    EXPECT_EQ(g_vl4, nullptr);
}

TEST(Vl2Donor, PlaceholderRefusesEveryImage) {
    // An expected value of 0 means that no revision is accepted. The image is well formed, so it
    // passes the header and size checks and the refusal is the revision one, printing the expected
    // zeros.
    vl4_donor_set_expected(0);
    ScratchDir dir("vl4");
    // Even an image whose CRC-32 is 0 is refused at the placeholder.
    std::vector<u8> zero = slurp_bytes(kImage);
    char message[160] = "";
    EXPECT_EQ(vl4_donor_load(kImage.c_str(), message, sizeof message), 0);
    EXPECT_STREQ(message, "that is not the Vorlen 4 (USA) revision (payload CRC32 00000000)");
    EXPECT_EQ(g_vl4, nullptr);
}

// ---- Sites ----

TEST_F(Vl2Backports, SitesRegisteredInOrderAfterCoopAndDisabled) {
    std::vector<std::string> names;
    std::vector<u16> pcs;
    // Walks the global hook table by index until the lookup fails. The table also holds other
    // mods' sites, which are used for the order check and otherwise skipped.
    for (int i = 0;; ++i) {
        const char *name = nullptr;
        u16 pc = 0;
        int enabled = 0;
        nes_mod_function_hook_fn cb = nullptr;
        if (!nes_mod_function_hook_at(i, &name, &pc, &enabled, &cb)) break;
        const std::string n = name;
        // The wide game logic registers co-op's overflow and find-objects
        // sites later, with the widescreen mod.
        const bool wide = n == "vl2.coop.world-clean" || n == "vl2.coop.enemies-loop" ||
                          n == "vl2.coop.world-allocate" || n == "vl2.coop.world-count" ||
                          n == "vl2.coop.find-objects";
        // names is still empty as long as no hub site has been seen, so a co-op site found later
        // than that breaks the required order.
        if (n.rfind("vl2.coop.", 0) == 0 && !wide) {
            EXPECT_TRUE(names.empty()) << "co-op's sites come first: " << n;
        }
        if (n.rfind("vl2.bp.", 0) != 0) continue;
        names.push_back(n);
        pcs.push_back(pc);
        EXPECT_EQ(enabled, 0) << n;
    }
    const std::vector<std::string> want = {
        "vl2.bp.dispatch",         "vl2.bp.after-run",         "vl2.bp.after-run-b",    "vl2.bp.after-run-c",
        "vl2.bp.object-begin",     "vl2.bp.sprites-done",      "vl2.bp.contact",        "vl2.bp.hit-enemy-dmg",
        "vl2.bp.hit-enemy-destroy", "vl2.bp.hit-enemy-after",  "vl2.bp.hit-boss-dmg",   "vl2.bp.hit-boss-destroy",
        "vl2.bp.hit-boss-final"};
    EXPECT_EQ(names, want);
    // Addresses pair with the names above by position: contact, the seventh, is $E58A.
    // Registration order is not address order, so a new site has to be added at the same index in
    // both lists.
    EXPECT_EQ(pcs, (std::vector<u16>{0x84F9, 0x8187, 0x823C, 0xC822, 0xCE69, 0xCCE5, 0xE58A, 0xE666, 0xE669, 0xE66C,
                                     0xA611, 0xA612, 0xA61E}));
}

TEST_F(Vl2Backports, EnableTableOverFeatureMasks) {
    // These six sites are needed as soon as the slide, the charge or co-op is on. The slide adds
    // contact to make 7, and the charge adds the six hit sites to make 12.
    const std::vector<std::string> moving = {"vl2.bp.dispatch",  "vl2.bp.after-run",    "vl2.bp.after-run-b",
                                             "vl2.bp.after-run-c", "vl2.bp.object-begin", "vl2.bp.sprites-done"};
    std::vector<std::string> slide = moving, charge = moving;
    slide.push_back("vl2.bp.contact");
    for (const char *n : {"vl2.bp.hit-enemy-dmg", "vl2.bp.hit-enemy-destroy", "vl2.bp.hit-enemy-after",
                          "vl2.bp.hit-boss-dmg", "vl2.bp.hit-boss-destroy", "vl2.bp.hit-boss-final"})
        charge.push_back(n);
    struct Case {
        int slide, charge;
        bool coop, weapons;
        std::vector<std::string> on;
    };
    // The slide's 7 sites followed by the charge list from index 6, which skips the shared six,
    // give all 13 without duplicates and in registration order.
    std::vector<std::string> all = slide;
    all.insert(all.end(), charge.begin() + 6, charge.end());
    // Weapons alone need just the dispatch site. Since that site is already among the six, weapons
    // on top of co-op change nothing.
    const std::vector<Case> cases = {
        {0, 0, false, false, {}},
        {0, 0, false, true, {"vl2.bp.dispatch"}},
        {1, 0, false, false, slide},
        {0, 1, false, false, charge},
        {0, 0, true, false, moving},
        {0, 0, true, true, moving},
        {1, 1, true, true, all},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        vl2_coop_option(nullptr, "--coop", c.coop ? "on" : "off");
        vl2_weapons_set(c.weapons);
        // The switches are written directly, past vl2_bp_set_feature, so no image has to be
        // loaded. The hooks don't follow such a write until the refresh below is called.
        g_bp.slide = c.slide;
        g_bp.charge = c.charge;
        vl2_bp_refresh_hooks();
        EXPECT_EQ(bp_hooks(), c.on) << i;
    }
}

TEST_F(Vl2Backports, DispatchChainExits) {
    ASSERT_TRUE(load_image());
    // This has an effect because the image was loaded first; without one the request leaves the
    // switch off, as ScheduledRowsFireInStoredOrder shows.
    vl2_bp_set_feature(0, true);
    ASSERT_EQ(g_bp.slide, 1);
    stand();
    ram()[0x23] = 0x20;  // Down held, A newly pressed: the slide would start
    ram()[0x27] = 0x01;
    // The alternate character's dispatch takes the frame (Select starts its
    // switch): nothing after it.
    ASSERT_TRUE(vl2_brask_load(nullptr, nullptr, 0));
    vl2_brask_set(true, false);
    vl2_scene_set(1);
    ram()[0x6C0] = 28;
    // 5 is the A bit (1) plus the Select bit (4). Both characters' steps would have something to
    // do, and the result 1 with a slide count of 0 shows that the first one ended the chain.
    ram()[0x27] = 0x05;
    EXPECT_EQ(vl2_bp_site_dispatch(0x84F9), 1);
    EXPECT_EQ(vl2_slide_counter(0), 0u);
    // Without it the slide's dispatch runs last and its result is returned.
    vl2_brask_set(false, false);
    ram()[0x27] = 0x01;
    // 0 lets the game's own dispatch run on, even though the slide has just started; the counter
    // and the active flag show the start, not the return value.
    EXPECT_EQ(vl2_bp_site_dispatch(0x84F9), 0);
    EXPECT_EQ(vl2_slide_counter(0), 1u);
    EXPECT_EQ(vl2_slide_active(), 1);
    // The slide's step is chosen by the request, not by g_bp.
    vl2_bp_set_feature(0, false);
    // The same press in the same state as before, so the request being off is what keeps the count
    // at 1.
    ram()[0x2C] = 3;
    ram()[0x27] = 0x01;
    EXPECT_EQ(vl2_bp_site_dispatch(0x84F9), 0);
    EXPECT_EQ(vl2_slide_counter(0), 1u);
    // Counter 0 counts arrivals at the dispatch site, including the one that the alternate
    // character took and the one with the slide switched off.
    EXPECT_EQ(vl2_bp_hits(0), 3u);
}

TEST_F(Vl2Backports, HitSitesCountTheirAddresses) {
    g_bp.charge = 1;
    // The hit sites are enabled by the charge, and the refresh must come before the sites are
    // reached.
    vl2_bp_refresh_hooks();
    const u16 sites[6] = {0xE666, 0xE669, 0xE66C, 0xA611, 0xA612, 0xA61E};
    // Site i is reached i + 1 times, 21 calls in all. Because the six totals differ, a counter
    // credited to the wrong address would show.
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k <= i; ++k) {
            harness::machine().regs.s = 0xF0;
            EXPECT_FALSE(harness::reach(sites[i]).handled);  // the hit steps let the game run
        }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(vl2_bp_hit_sites(i), static_cast<u64>(i + 1)) << i;
    // Hit sites have their own counters; the hub's five general ones must not move with them.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(vl2_bp_hits(i), 0u) << i;
}

TEST_F(Vl2Backports, ProbeSpanSkipsTile87AndWraps) {
    // An OAM entry starts at $0200 + index and its tile is the second byte, so index $F8 has its
    // tile at $02F9.
    auto oam = [](int index, u8 tile) { ram()[0x201 + index] = tile; };
    // Object 0 begins at OAM index $F8; its drawing wraps past 0 to 8.
    ram()[0x2B] = 0;
    // $06 is the OAM index where the next sprite goes. The span runs from its value at object 0's
    // start to its value at the next object's start, exclusive: $F8, $FC, $00 and $04 are four
    // entries, and the one with tile $87 is left out, giving 3.
    ram()[0x06] = 0xF8;
    vl2_bp_site_object_begin(0xCE69);
    oam(0xF8, 0x10);
    oam(0xFC, 0x87);
    oam(0x00, 0x11);
    oam(0x04, 0x12);
    ram()[0x06] = 0x08;
    // The next object closes the span; object 3 opens none.
    ram()[0x2B] = 3;
    vl2_bp_site_object_begin(0xCE69);
    EXPECT_EQ(vl2_bp_probe_native(), 3);
    // No span is open by now, so the count stays 3 and the call just marks the pass as done.
    vl2_bp_site_sprites_done(0xCCE5);
    EXPECT_EQ(vl2_bp_probe_native(), 3);
    EXPECT_EQ(vl2_bp_pass_done(), 1);
    // The frame end moves the count to the last-frame value and sets the running one to -1, which
    // differs from a counted 0.
    frame_end();
    EXPECT_EQ(vl2_bp_probe_last(), 3);
    EXPECT_EQ(vl2_bp_probe_native(), -1);
    EXPECT_EQ(vl2_bp_pass_done(), 0);
    EXPECT_EQ(vl2_bp_hits(2), 2u);
    EXPECT_EQ(vl2_bp_hits(3), 1u);
}

TEST_F(Vl2Backports, LogLineAndStateReplyAreJsonAndCutAtFullBuffers) {
    ASSERT_TRUE(load_image());
    vl2_bp_set_feature(0, true);
    stand();
    char line[8192];
    const size_t n = vl2_bp_log_line(line, sizeof line);
    ASSERT_LT(n, sizeof line);
    // The composer leaves the object open so that its caller can add more fields; the closing
    // brace has to be supplied before the text is valid JSON.
    const std::string log = std::string(line, n) + "}";
    EXPECT_TRUE(json_shape::valid(log)) << log;
    EXPECT_NE(log.find("\"net\":[0,0]"), std::string::npos) << log;
    EXPECT_NE(log.find("\"slide\":{\"on\":1"), std::string::npos) << log;
    EXPECT_NE(log.find("\"x\":64,\"y\":144"), std::string::npos) << log;
    char body[8192];
    const size_t m = vl2_bp_state_body(body, sizeof body);
    // The state body comes without either brace, unlike the log line, which lacks just the closing
    // one.
    const std::string reply = "{" + std::string(body, m) + "}";
    EXPECT_TRUE(json_shape::valid(reply)) << reply;
    EXPECT_EQ(reply.rfind("{\"slide_on\":1,\"charge_on\":0,\"player\":[64,144],", 0), 0u) << reply;
    // Every cut: the composers write at most size - 1 characters and a
    // terminator, never beyond.
    for (size_t size : {size_t{1}, size_t{2}, size_t{40}, size_t{200}, n - 1, n, n + 1}) {
        // The 16 extra '#' bytes lie beyond the size given to the composer, so a write past the
        // end changes one of them. Around the full length n, a size of n + 1 holds the whole line
        // and its terminator, while n already cuts one character.
        std::vector<char> buf(size + 16, '#');
        const size_t w = vl2_bp_log_line(buf.data(), size);
        EXPECT_LT(w, size) << size;
        EXPECT_EQ(buf[w], 0) << size;
        for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << size;
        std::vector<char> rep(size + 16, '#');
        const size_t r = vl2_bp_state_body(rep.data(), size);
        EXPECT_LT(r, size) << size;
        for (size_t i = size; i < rep.size(); ++i) ASSERT_EQ(rep[i], '#') << size;
    }
    // The control command answers ok with that body.
    harness::clear_tcp();
    bp()->tcp_setup(bp()->user);
    const qarn_json_command *cmd = nullptr;
    for (const qarn_json_command &c : harness::tcp_commands())
        if (std::string(c.name) == "vl2_bp_state") cmd = &c;
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(std::string(cmd->summary), "VL4 backports: slide and charge state");
    // The handler gets the request id as an argument and must echo it, so the caller can match the
    // reply to its request.
    cmd->handler(7, "{\"cmd\":\"vl2_bp_state\",\"id\":7}");
    ASSERT_EQ(harness::tcp_replies().size(), 1u);
    EXPECT_TRUE(harness::tcp_replies()[0].ok);
    EXPECT_EQ(harness::tcp_replies()[0].id, 7);
    EXPECT_TRUE(json_shape::valid("{" + harness::tcp_replies()[0].text + "}"));
}

// ---- Options ----

TEST_F(Vl2Backports, OptionsAcceptAndRefuse) {
    ScratchDir dir("bp");
    struct Case {
        const char *name, *value;
        bool accepted;
        const char *says;  // on stderr, or empty
    };
    // The table below keeps bare pointers into these strings, so they must outlive it.
    const std::string log = dir / "log.jsonl", scan = "4:" + (dir / "scan.txt"),
                      nowhere = dir / "no/log.jsonl";
    // These rows run before any image is loaded, which is why switching a feature on is refused
    // with a hint while switching it off is accepted.
    const std::vector<Case> before = {
        {"--vl2bp-log", log.c_str(), true, ""},
        {"--vl2bp-log", nowhere.c_str(), false, ""},
        {"--vl2bp-chr-dump", "0:chr.bin", false, ""},
        {"--vl2bp-chr-dump", "12", false, ""},
        {"--vl2bp-chr-dump", "-3:chr.bin", false, ""},
        {"--vl2bp-scan", scan.c_str(), true, ""},
        {"--vl2bp-scan", "x:scan.txt", false, ""},
        {"--vl2bp-toggle", "10:slid:on", false, ""},
        {"--vl2bp-toggle", "10:slide:yes", false, ""},
        {"--vl2bp-toggle", "10:Slide:on", false, ""},
        {"--vl2bp-toggle", "10:slide", false, ""},
        {"--vl2bp-audio", "loud", false, ""},
        {"--slide", "on", false, "--slide on needs --vl4-rom FILE first\n"},
        {"--charge", "on", false, "--charge on needs --vl4-rom FILE first\n"},
        {"--slide", "maybe", false, ""},
        {"--slide", "off", true, ""},
        {"--vl4-rom", "", false, "--vl4-rom: Select your Vorlen 4 (USA) ROM in Mods\n"},
        {"--vl4-rom", "/no/such.nes", false, "--vl4-rom: cannot open the Vorlen 4 ROM\n"},
        {"--vl2bp-nope", "on", false, ""},
    };
    for (const Case &c : before) {
        // Captured per row and compared in full, so a refusal that should be silent fails if it
        // prints anything.
        testing::internal::CaptureStderr();
        EXPECT_EQ(option(c.name, c.value), c.accepted) << c.name << " " << c.value;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.says) << c.name << " " << c.value;
    }
    // The overlay's two switches.
    struct Audio {
        const char *value;
        int enabled, mute;
    };
    for (const Audio &a : {Audio{"off", 0, 1}, Audio{"nomute", 1, 0}, Audio{"on", 1, 1}}) {
        EXPECT_TRUE(option("--vl2bp-audio", a.value));
        EXPECT_EQ(g_bp_audio_enabled, a.enabled) << a.value;
        EXPECT_EQ(g_bp_audio_mute, a.mute) << a.value;
    }
    // Eight scheduled rows are taken, the ninth refused.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(option("--vl2bp-toggle", "100:widescreen:on")) << i;
    EXPECT_FALSE(option("--vl2bp-toggle", "100:widescreen:on"));
    // With the image: on is accepted, then any further --vl4-rom at once.
    vl4_donor_set_expected(image_crc());
    EXPECT_TRUE(option("--vl4-rom", kImage.c_str()));
    // The path doesn't exist, but with an image already held the option succeeds without opening
    // it.
    EXPECT_TRUE(option("--vl4-rom", "/no/such.nes"));
    EXPECT_TRUE(option("--slide", "on"));
    EXPECT_EQ(g_bp.slide, 1);
    EXPECT_EQ(vl2_bp_player_feature(0), 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(option("--charge", "on"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_bp.charge, 1);
    EXPECT_EQ(vl2_bp_player_feature(1), 1);
    // Sealed: accepted, nothing changes.
    ASSERT_TRUE(harness::seal_profile());
    EXPECT_TRUE(option("--slide", "off"));
    EXPECT_EQ(g_bp.slide, 1);
    vl2_bp_set_feature(0, false);
    vl2_bp_reset_features();
    EXPECT_EQ(g_bp.slide, 1);
    harness::unseal_profile();
    EXPECT_TRUE(option("--slide", "off"));
    EXPECT_EQ(g_bp.slide, 0);
}

TEST_F(Vl2Backports, ScheduledRowsFireInStoredOrder) {
    // Stored order decides between rows of one frame, not the order of their numbers: frame 1 runs
    // slide (row 0) before charge, and frame 2 runs widescreen before noflicker. A row for frame 0
    // is due at the first frame end, since the counter is 1 by then.
    for (const char *v : {"2:widescreen:on", "0:slide:on", "1:charge:off", "2:noflicker:off", "4:slide:on"})
        ASSERT_TRUE(option("--vl2bp-toggle", v)) << v;
    testing::internal::CaptureStderr();
    frame_end();
    frame_end();
    frame_end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Mods] frame 1: slide on\n[Mods] frame 1: charge off\n[Mods] frame 2: widescreen on\n"
              "[Mods] frame 2: noflicker off\n");
    // The log line is printed even though the switch stays off, so the line reports that a row
    // fired and not that it took effect.
    EXPECT_EQ(g_bp.slide, 0);  // no image: the row changed nothing
    ASSERT_TRUE(load_image());
    testing::internal::CaptureStderr();
    frame_end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Mods] frame 4: slide on\n");
    EXPECT_EQ(g_bp.slide, 1);
    EXPECT_EQ(vl2_bp_frame(), 4u);
}

TEST_F(Vl2Backports, ScanAndChrDumpAtTheirFrame) {
    ScratchDir dir("bp");
    // Terrain: class (x / 8 + y / 8) % 8; the routine fails at X 16.
    harness::set_routine(0xCBA2, [](Game &g) {
        // The scan passes X as a low and a high byte in $08 and $09 and Y in $0A, and reads the
        // class back from $00.
        const int x = g.read(0x08) | g.read(0x09) << 8;
        const int y = g.read(0x0A);
        // A routine that jams must not stop the scan: the cells of that X become '?', and the next
        // X goes on as usual.
        if (x == 16) return End::jam;
        g.write(0x00, static_cast<u8>((x / 8 + y / 8) % 8));
        return End::returned;
    });
    harness::machine().chr_page_is_ram = 0xFF;
    // The product wraps at 256, so byte 37 holds 259 - 256 = 3.
    for (int i = 0; i < 8192; ++i) harness::machine().chr_ram[i] = static_cast<u8>(i * 7);
    ram()[0x2A] = 5;
    ASSERT_TRUE(option("--vl2bp-scan", ("2:" + (dir / "scan.txt")).c_str()));
    ASSERT_TRUE(option("--vl2bp-chr-dump", ("3:" + (dir / "chr.bin")).c_str()));
    frame_end();
    EXPECT_TRUE(slurp_bytes(dir / "scan.txt").empty());
    frame_end();
    const std::string scan = slurp(dir / "scan.txt");
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = scan.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(scan.substr(at, nl - at));
    // One stage line and 1024 lines for X in steps of 8, the last being 1023 × 8 = 8184 = $1FF8. A
    // line is four hex digits, a space and 30 classes for Y 0 to 232, 35 characters in all. X 16
    // is the third step, so it is lines[3].
    ASSERT_EQ(lines.size(), 1025u);
    EXPECT_EQ(lines[0], "stage 5");
    EXPECT_EQ(lines[1], "0000 012345670123456701234567012345");
    EXPECT_EQ(lines[3], "0010 ??????????????????????????????");
    EXPECT_EQ(lines[1024].substr(0, 5), "1FF8 ");
    EXPECT_EQ(lines[1024].size(), 35u);
    // The scan runs game code from inside the frame end; the isolation it may use for that has to
    // be over once it returns.
    EXPECT_FALSE(cyc_mod_isolated());
    EXPECT_TRUE(slurp_bytes(dir / "chr.bin").empty());
    frame_end();
    const std::vector<u8> chr = slurp_bytes(dir / "chr.bin");
    ASSERT_EQ(chr.size(), 8192u);
    EXPECT_EQ(std::memcmp(chr.data(), harness::machine().chr_ram, 8192), 0);
}

TEST_F(Vl2Backports, LogFileGetsOneLinePerFrame) {
    ScratchDir dir("bp");
    ASSERT_TRUE(option("--vl2bp-log", (dir / "log.jsonl").c_str()));
    frame_end();
    frame_end();
    // The log is read while still in use, with no call to close it, so a line must have reached
    // the file by the time its frame end returns.
    const std::string text = slurp(dir / "log.jsonl");
    const size_t nl = text.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_TRUE(json_shape::valid(text.substr(0, nl))) << text;
    EXPECT_EQ(text.rfind("{\"frame\":1,", 0), 0u);
    EXPECT_NE(text.find("\n{\"frame\":2,"), std::string::npos);
}

// ---- Save block ----

TEST_F(Vl2Backports, BlockRoundTripValidatorAndSetter) {
    ASSERT_TRUE(load_image());
    vl2_bp_set_feature(0, true);
    vl2_slide_record(0).active = 1;
    vl2_slide_record(0).timer = 17;
    vl2_slide_record(1).dust_frame = 9;
    // Fourteen bytes of frame: the four-letter tag, four bytes after it and three 2-byte lengths,
    // one before each state.
    const int total = 14 + VL2_BP_SLIDE_STATE + VL2_BP_CHARGE_STATE + VL2_TP_STATE_SIZE;
    std::vector<u8> block(total + 8);
    ASSERT_EQ(vl2_bp_block_get(block.data(), static_cast<int>(block.size())), total);
    block.resize(total);
    EXPECT_EQ(std::memcmp(block.data(), "BP04\x01\x00\x00\x00", 8), 0);
    // Lengths are little-endian. The slide's is at 8 with its state at 10 to 37, the charge's is
    // at 38 with its state at 40 to 115, and the third is at 116 with its state from 118. A change
    // in one state's size moves everything after it.
    EXPECT_EQ(block[8] | block[9] << 8, VL2_BP_SLIDE_STATE);
    EXPECT_EQ(block[38] | block[39] << 8, VL2_BP_CHARGE_STATE);
    EXPECT_EQ(block[116] | block[117] << 8, VL2_TP_STATE_SIZE);
    for (int capacity : {0, 7, 8, 9, 10, 39, total - 1}) {
        // One byte more than the capacity, so that capacity 0 still has a real buffer behind it.
        std::vector<u8> small(static_cast<size_t>(capacity) + 1);
        EXPECT_EQ(vl2_bp_block_get(small.data(), capacity), -1) << capacity;
    }
    // Round trip.
    vl2_slide_record(0) = vl2_slide_seat{};
    EXPECT_EQ(vl2_bp_block_set(block.data(), total), 1);
    EXPECT_EQ(vl2_slide_record(0).active, 1);
    EXPECT_EQ(vl2_slide_record(0).timer, 17);
    EXPECT_EQ(vl2_slide_record(1).dust_frame, 9);
    // The overrides aren't in the block as such; restoring an active slide has to install them
    // again, and the reset by an empty block removes them.
    EXPECT_EQ(vl2_slide_overrides_installed(), 1);
    // Validator.
    EXPECT_EQ(vl2_bp_block_valid(nullptr, 0), 1);
    EXPECT_EQ(vl2_bp_block_valid(block.data(), 11), 0);
    // The validator wants at least 12 bytes and then judges the head, so a block cut to 12 is
    // valid here but refused by the set below, which checks every length. A positive answer
    // doesn't promise that the set succeeds.
    EXPECT_EQ(vl2_bp_block_valid(block.data(), 12), 1);
    std::vector<u8> bad = block;
    bad[3] = '3';
    EXPECT_EQ(vl2_bp_block_valid(bad.data(), total), 0);
    EXPECT_EQ(vl2_bp_block_set(bad.data(), total), 0);
    bad = block;
    bad[5] = 1;  // the charge flag differs from the live switch
    EXPECT_EQ(vl2_bp_block_valid(bad.data(), total), 0);
    EXPECT_EQ(vl2_bp_block_set(bad.data(), total), 0);
    // Every truncation at a length boundary is refused.
    for (int length : {11, 12, 38, 39, 40, 115, 116, 117, 118, total - 1})
        EXPECT_EQ(vl2_bp_block_set(block.data(), static_cast<unsigned>(length)), 0) << length;
    // A slide state of 27 or 29 bytes is refused.
    for (int s : {27, 29}) {
        // The state size is 28, so one less and one more must both fail; the length has to match
        // exactly.
        bad = block;
        bad[8] = static_cast<u8>(s);
        EXPECT_EQ(vl2_bp_block_set(bad.data(), total), 0) << s;
    }
    // The empty block resets slide and charge and succeeds.
    EXPECT_EQ(vl2_bp_block_set(nullptr, 0), 1);
    EXPECT_EQ(vl2_slide_record(0).active, 0);
    EXPECT_EQ(vl2_slide_record(1).dust_frame, 0);
    EXPECT_EQ(vl2_slide_overrides_installed(), 0);
    // The block of a run with the slide on is refused once it is off.
    vl2_bp_set_feature(0, false);
    EXPECT_EQ(vl2_bp_block_valid(block.data(), total), 0);
    EXPECT_EQ(vl2_bp_block_set(block.data(), total), 0);
}

}  // namespace

namespace {

// The package route: the slide's activation loads the image its package
// names and switches the slide on; without one it says what to do.
TEST_F(Vl2Backports, PackageRouteTurnsTheSlideOn) {
    testing::internal::CaptureStderr();
    // No ROM path is known at this point, so the activation prints the loader's own sentence after
    // its prefix and leaves the slide off.
    harness::commit({"vorlen-2-usa.backport.slide"}, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Mods] Vorlen 4 backport (slide): Select your Vorlen 4 (USA) ROM in Mods\n");
    EXPECT_EQ(g_bp.slide, 0);
    // Both the expected checksum and the path must be in place before the commit, because the
    // image is loaded during it.
    vl4_donor_set_expected(image_crc());
    harness::set_external_rom("vorlen-2-usa.backport.vl4", "slide", "vl4-usa", kImage);
    testing::internal::CaptureStderr();
    harness::commit({"vorlen-2-usa.backport.slide"}, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_bp.slide, 1);
    EXPECT_EQ(vl2_bp_player_feature(0), 1);
    // A commit without the package: the reset switches it off.
    harness::commit({}, {});
    EXPECT_EQ(g_bp.slide, 0);
}

// With co-op on, one frame dispatches co-op once: the stepper goes through
// the hub's site, which passes it on.
TEST_F(Vl2Backports, OneCoopDispatchPerFrame) {
    // Both game routines return at once, so the frame has nothing else to do and the counters show
    // the hub's own calls.
    harness::set_routine(0x84F9, [](Game &) { return End::returned; });
    harness::set_routine(0xC000, [](Game &) { return End::returned; });
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    u8 pads[2] = {0, 0};
    for (int i = 1; i <= 3; ++i) {
        harness::step_frame(pads);
        // Equality with i, rather than a minimum, is what catches a second dispatch in the same
        // frame.
        EXPECT_EQ(vl2_bp_hits(0), static_cast<u64>(i));
        EXPECT_EQ(vl2_bp_hits(1), static_cast<u64>(i));
    }
}

}  // namespace

namespace {

// The frame end's steps under their conditions: the slide's frame end (its
// dust) only while the slide is on; the probe count moves; the pass flag
// clears; the frame counter counts first (a row due at frame 1 fires in the
// first frame end).
TEST_F(Vl2Backports, FrameEndStepsUnderTheirConditions) {
    ASSERT_TRUE(load_image());
    vl2_bp_set_feature(0, true);
    stand();
    ram()[0x1F] = 0;
    ram()[0x20] = 1;
    ram()[0x23] = 0x20;
    ram()[0x27] = 0x01;
    // Starts the slide through the real site, which also turns the dust on; setting the record by
    // hand would skip that link.
    vl2_bp_site_dispatch(0x84F9);
    ASSERT_EQ(vl2_slide_record(0).dust_on, 1);
    frame_end();
    EXPECT_EQ(vl2_slide_record(0).dust_frame, 1);
    EXPECT_EQ(vl2_bp_frame(), 1u);
    // Off: the dust no longer advances (the record stays as it was).
    g_bp.slide = 0;
    frame_end();
    EXPECT_EQ(vl2_slide_record(0).dust_frame, 1);
    g_bp.slide = 1;
    frame_end();
    // Three frame ends have run but the dust stands at 2, as the one with the slide off didn't
    // count for it.
    EXPECT_EQ(vl2_slide_record(0).dust_frame, 2);
    // The sprite pass flag is cleared by every frame end.
    vl2_bp_site_sprites_done(0xCCE5);
    EXPECT_EQ(vl2_bp_pass_done(), 1);
    frame_end();
    EXPECT_EQ(vl2_bp_pass_done(), 0);
    // The frame counter takes in all four frame ends, including the one with the slide off.
    EXPECT_EQ(vl2_bp_frame(), 4u);
    // Power-on starts the counter again and resets the slide.
    bp()->power_on(bp()->user);
    EXPECT_EQ(vl2_bp_frame(), 0u);
    EXPECT_EQ(vl2_slide_record(0).dust_on, 0);
}

}  // namespace
