// The charged shot against the harness with the synthetic sister image:
// configure and the broken variants, the counter over scripted frames of
// input, the flash colours, cancelling, spawning into the shot slots and
// every blocked case, releases during a slide, steering and animation,
// drawing, the hit sites' arithmetic, the JSON member, the state's size rule
// and the package route. A "frame" here is the dispatch, the after-run and
// the hub's frame counter moving on, as the game's main loop runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_mod.h"
#include "mods/game/vl2_bp_audio.h"
#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_brask.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/vl4_build.h"
#include "tests/mods/game/vl4_image.h"

namespace {

// The sound requests the overlay took since its last reset or frame end.
std::vector<int> requests() {
    const vl2_audio_state *a = vl2_audio_internal();
    return {a->incoming, a->incoming + a->incoming_count};
}

const std::string kDir = VL4_IMAGE_DIR;
u8 *ram() { return harness::machine().ram; }

constexpr u8 B = 0x02;
constexpr u8 kNormal[3] = {0x16, 0x27, 0x30};  // the game's colours at $D303-$D305
constexpr u8 kSpeeds[6] = {0x02, 0x04, 0x08, 0x0C, 0x07, 0x05};

// The game's program ROM: zeros, the normal colours in the fixed bank.
std::vector<u8> game_prg() {
    std::vector<u8> prg(256 * 1024, 0);
    for (int k = 0; k < 3; ++k) prg[0x3C000 + 0x1303 + k] = kNormal[k];
    return prg;
}

u8 colour(int k) { return ram()[0x367 + k]; }

// The alternate character in play (solo, full abilities: two shots at
// most) or off.
void brask(bool on) {
    if (!on) {
        vl2_brask_set(false, false);
        return;
    }
    char error[160] = "";
    ASSERT_TRUE(vl2_brask_load(nullptr, error, sizeof error)) << error;
    vl2_brask_set(true, true);
    vl2_brask_state().selected = 1;
    ASSERT_EQ(vl2_brask_enabled(), 1);
}

class Vl2Charge : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        ASSERT_TRUE(harness::start_session());
        harness::set_prg(game_prg());
        vl2_coop_record().current = 0;
        brask(false);
        const cyc_host_extras_table *x = vl2_bp_extras();
        x->power_on(x->user);
        ASSERT_TRUE(vl4_image_load("vl4_synth"));
        vl2_bp_set_feature(1, true);
        ASSERT_EQ(g_bp.charge, 1);
        vl2_audio_reset();
        stand();
    }
    void TearDown() override {
        g_coop.on = 0;
        vl2_coop_record().current = 0;
        vl2_bp_reset_features();
        brask(false);
    }
    static void stand() {
        ram()[0x2C] = 3;
        ram()[0xA9] = 0;
        ram()[0xF9] = 0;
        ram()[0x420] = 0x40;  // facing right
        ram()[0x440] = 1;
        ram()[0x460] = 0x40;
        ram()[0x4A0] = 0x90;
        ram()[0x1F] = 0;  // scroll $0100: the player at screen X $40
        ram()[0x20] = 1;
        for (int k = 2; k <= 4; ++k) ram()[0x420 + k] = 0;
        for (int k = 0; k < 3; ++k) ram()[0x367 + k] = kNormal[k];
    }
    // One frame: B held (and newly pressed), the dispatch, the after-run,
    // then the hub's frame counter moves on.
    static void frame(bool held, bool pressed = false) {
        ram()[0x23] = held ? B : 0;
        ram()[0x27] = pressed ? B : 0;
        vl2_charge_dispatch();
        vl2_charge_after_run();
        vl2_bp_count_frame();
    }
    // Press B and hold it until the counter reads `counter`.
    static void charge_to(int counter) {
        frame(true, true);
        while (vl2_charge_counter() < counter) frame(true);
    }
    static int active_shots() {
        int n = 0;
        for (int k = 2; k <= 4; ++k) n += (ram()[0x420 + k] & 0x80) ? 1 : 0;
        return n;
    }
    // The flash colour of table k at counter c: entry i, or the normal colour
    // where the entry is the table's first byte.
    static u8 flash_colour(int k, int c) {
        const u32 table = 0x7926D + 16u * static_cast<u32>(k);
        const int i = ((c >> 3) & 0xFC) | ((c >> 1) & 3);
        const u8 e = g_vl4[table + static_cast<u32>(i)];
        return e == g_vl4[table] ? kNormal[k] : e;
    }
};

TEST_F(Vl2Charge, ConfigureAndEachBrokenVariant) {
    for (const char *v : {"colour0", "colour1", "colour2", "nine_sprites", "launch_last", "launch_ticks",
                          "launch_first", "flight_last", "half_first", "speed3", "speed5", "count32", "count35",
                          "count36", "count37"}) {
        ASSERT_TRUE(vl4_image_load(std::string("vl4_synth_charge_") + v)) << v;
        testing::internal::CaptureStderr();
        vl2_bp_set_feature(1, true);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[Mods] charge: the Vorlen 4 image does not hold the expected charge data\n")
            << v;
        EXPECT_EQ(g_bp.charge, 0) << v;
        EXPECT_EQ(vl2_charge_on(), 0) << v;
    }
    // The slide's own variants still hold the charge data.
    ASSERT_TRUE(vl4_image_load("vl4_synth_length"));
    g_bp.charge_sounds = g_bp.charge_flash = 0;
    vl2_audio_play(0x21);
    ASSERT_EQ(requests().size(), 1u);
    testing::internal::CaptureStderr();
    vl2_bp_set_feature(1, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_bp.charge, 1);
    EXPECT_EQ(g_bp.charge_sounds, 1);
    EXPECT_EQ(g_bp.charge_flash, 1);
    EXPECT_TRUE(requests().empty());  // the overlay was reset
    // Off while flashing: the colours come back; the words keep their values.
    charge_to(40);
    ASSERT_EQ(vl2_charge_record(0).flash, 1);
    vl2_bp_set_feature(1, false);
    EXPECT_EQ(g_bp.charge, 0);
    EXPECT_EQ(vl2_charge_record(0).flash, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(colour(k), kNormal[k]) << k;
    EXPECT_EQ(g_bp.charge_sounds, 1);
    EXPECT_EQ(g_bp.charge_flash, 1);
}

TEST_F(Vl2Charge, ReleasesFireByTheCounter) {
    struct Case {
        int release;
        u64 half, full;
    };
    for (const Case c : {Case{31, 0, 0}, Case{32, 1, 0}, Case{91, 1, 0}, Case{92, 0, 1}}) {
        vl2_charge_reset();
        vl2_audio_reset();
        stand();
        frame(true, true);
        EXPECT_EQ(vl2_charge_counter(), 1) << c.release;
        for (int expect = 2; expect <= c.release; ++expect) {
            frame(true);
            ASSERT_EQ(vl2_charge_counter(), expect) << c.release;
        }
        frame(false);
        EXPECT_EQ(vl2_charge_counter(), 0) << c.release;
        EXPECT_EQ(vl2_charge_count(VL2_CHARGE_HALF), c.half) << c.release;
        EXPECT_EQ(vl2_charge_count(VL2_CHARGE_FULL), c.full) << c.release;
        EXPECT_EQ(vl2_charge_kind(4), c.full ? 2 : c.half ? 1 : 0) << c.release;
        EXPECT_EQ(active_shots(), c.half + c.full ? 1 : 0) << c.release;
        // 0x22 once the counter reached 50, then the shot's own sound.
        std::vector<int> want;
        if (c.release >= 50) want.push_back(0x22);
        if (c.half + c.full) want.push_back(c.full ? 0x3D : 0x21);
        EXPECT_EQ(requests(), want) << c.release;
    }
}

TEST_F(Vl2Charge, HoldingPast99CyclesWithTheWrapSound) {
    charge_to(99);
    std::vector<int> counters;
    for (int i = 0; i < 17; ++i) {
        frame(true);
        counters.push_back(vl2_charge_counter());
        EXPECT_EQ(vl2_charge_record(0).flash, 1);
    }
    const std::vector<int> want = {92, 93, 94, 95, 96, 97, 98, 99, 92, 93, 94, 95, 96, 97, 98, 99, 92};
    EXPECT_EQ(counters, want);
    EXPECT_EQ(requests(), (std::vector<int>{0x22, 0x27, 0x27, 0x27}));
    // Without the sounds word nothing is asked for.
    g_bp.charge_sounds = 0;
    vl2_audio_reset();
    for (int i = 0; i < 8; ++i) frame(true);
    frame(false);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_FULL), 1u);
}

TEST_F(Vl2Charge, FlashColoursFollowTheCounter) {
    frame(true, true);
    for (int c = 2; c <= 99; ++c) {
        frame(true);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(colour(k), c < 32 ? kNormal[k] : flash_colour(k, c)) << c << " " << k;
        EXPECT_EQ(vl2_charge_record(0).flash, c >= 32 ? 1 : 0) << c;
    }
    // Some entries keep the normal colour, others do not.
    EXPECT_EQ(flash_colour(0, 32), kNormal[0]);
    EXPECT_NE(flash_colour(0, 34), kNormal[0]);
    // Without the flash word the colours stay.
    vl2_charge_reset();
    stand();
    g_bp.charge_flash = 0;
    charge_to(60);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(colour(k), kNormal[k]);
    // Releasing restores them.
    g_bp.charge_flash = 1;
    frame(true);
    EXPECT_NE(colour(1), kNormal[1]);
    frame(false);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(colour(k), kNormal[k]);
}

TEST_F(Vl2Charge, AnotherWeaponCancelsWithoutColoursWhileCancelRestoresThem) {
    charge_to(40);
    const u8 flashed[3] = {colour(0), colour(1), colour(2)};
    ram()[0xA9] = 3;
    harness::clear_journal();
    frame(true);
    EXPECT_EQ(vl2_charge_counter(), 0);
    EXPECT_EQ(vl2_charge_record(0).flash, 0);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_CANCELLED), 1u);
    for (const harness::Poke &p : harness::journal()) EXPECT_FALSE(p.address >= 0x367 && p.address <= 0x369);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(colour(k), flashed[k]);
    // Player state 0 with the arm weapon: colours restored, the flag stays.
    ram()[0xA9] = 0;
    for (int k = 0; k < 3; ++k) ram()[0x367 + k] = kNormal[k];
    charge_to(40);
    ram()[0x2C] = 0;
    frame(true);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_CANCELLED), 2u);
    EXPECT_EQ(vl2_charge_record(0).flash, 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(colour(k), kNormal[k]);
    // vl2_charge_cancel (a weapon switch): shots removed, colours restored,
    // the record cleared, the overlay reset.
    stand();
    vl2_charge_reset();
    charge_to(40);
    frame(false);
    ASSERT_EQ(vl2_charge_kind(4), 1);
    charge_to(45);
    ASSERT_EQ(requests(), std::vector<int>{0x21});
    vl2_charge_cancel();
    EXPECT_EQ(ram()[0x424], 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(colour(k), kNormal[k]);
    EXPECT_EQ(vl2_charge_counter(), 0);
    EXPECT_EQ(vl2_charge_kind(4), 0);
    EXPECT_EQ(vl2_charge_record(0).flash, 0);
    EXPECT_TRUE(requests().empty());  // the overlay was reset
}

TEST_F(Vl2Charge, SpawnPokesAndSlotChoice) {
    charge_to(92);
    ram()[0x36] = ram()[0x3D] = 0;
    frame(false);
    const u8 *m = ram();
    EXPECT_EQ(m[0x404], 0x23);
    EXPECT_EQ(m[0x424], 0xC1);
    EXPECT_EQ(m[0x444] << 8 | m[0x464], 0x0150);  // X + 16 facing right
    EXPECT_EQ(m[0x4A4], 0x8F);                    // the muzzle: Y - 1
    EXPECT_EQ(m[0x484], 0);
    EXPECT_EQ(m[0x594], 3);
    EXPECT_EQ(m[0x624], 0);  // steered at once: the launch speed
    EXPECT_EQ(m[0x604], kSpeeds[0]);
    EXPECT_EQ(m[0x36], 15);
    EXPECT_EQ(m[0x3D], 1);
    const vl2_charge_shot &s = vl2_charge_record(0).shots[4];
    EXPECT_EQ(s.kind, 2);
    EXPECT_EQ(s.facing, 1);
    EXPECT_EQ(s.anim, 0x20);
    // The full shot gone, half shots facing left fill slots 4, 3 and 2: X - 15
    // borrows from the high byte; $0600 and $0620 keep the spawn's values
    // (only a full shot's launch is steered by speed).
    ram()[0x424] = 0;
    ram()[0x420] = 0x00;
    ram()[0x460] = 0x05;
    for (int slot : {4, 3, 2}) {
        charge_to(40);
        frame(false);
        EXPECT_EQ(m[0x420 + slot], 0x81) << slot;
        EXPECT_EQ(m[0x440 + slot] << 8 | m[0x460 + slot], 0x00F6) << slot;
        EXPECT_EQ(m[0x590 + slot], 1) << slot;
        EXPECT_EQ(m[0x600 + slot], 4) << slot;
        EXPECT_EQ(m[0x620 + slot], 0x33) << slot;
        EXPECT_EQ(vl2_charge_record(0).shots[slot].facing, 0) << slot;
        EXPECT_EQ(vl2_charge_record(0).shots[slot].anim, 0x21) << slot;
    }
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_HALF), 3u);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_BLOCKED), 0u);
    charge_to(40);
    frame(false);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_BLOCKED), 1u);
}

TEST_F(Vl2Charge, EachBlockedReleaseIsCounted) {
    struct Case {
        const char *name;
        int counter;
        void (*setup)();
    };
    const Case cases[] = {
        {"no free slot", 40, [] { ram()[0x422] = ram()[0x423] = ram()[0x424] = 0x80; }},
        {"special mode", 40, [] { ram()[0xF9] = 1; }},
        // The character's muzzle is its Y + 3 when standing.
        {"muzzle off screen", 40,
         [] {
             brask(true);
             ram()[0x4A0] = 237;
         }},
        {"no shot available", 92,
         [] {
             brask(true);
             ram()[0x422] = ram()[0x423] = 0x80;
         }},
    };
    u64 blocked = 0;
    for (const Case &c : cases) {
        stand();
        brask(false);
        charge_to(c.counter);
        c.setup();
        const int before = active_shots();
        frame(false);
        EXPECT_EQ(vl2_charge_count(VL2_CHARGE_BLOCKED), ++blocked) << c.name;
        EXPECT_EQ(active_shots(), before) << c.name;
        EXPECT_EQ(vl2_charge_count(VL2_CHARGE_HALF) + vl2_charge_count(VL2_CHARGE_FULL), 0u) << c.name;
    }
    // The alternate character's muzzle at 239 still fires, from there.
    stand();
    brask(true);
    ram()[0x4A0] = 236;
    charge_to(40);
    frame(false);
    EXPECT_EQ(ram()[0x4A4], 239);
    // A full shot in flight blocks the next release, and B stays unpressed.
    stand();
    brask(false);
    vl2_charge_reset();
    charge_to(92);
    frame(false);
    ASSERT_EQ(vl2_charge_kind(4), 2);
    ram()[0x23] = B;
    ram()[0x27] = B;
    vl2_charge_dispatch();
    EXPECT_EQ(ram()[0x27], 0);  // the game fires nothing while it flies
    EXPECT_EQ(vl2_charge_counter(), 1);
    vl2_bp_count_frame();
    charge_to(40);
    frame(false);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_BLOCKED), 1u);
    EXPECT_EQ(vl2_charge_kind(3), 0);
}

TEST_F(Vl2Charge, ReleaseDuringASlideFiresWhenItEnds) {
    vl2_bp_set_feature(0, true);
    ASSERT_EQ(g_bp.slide, 1);
    charge_to(50);
    vl2_slide_record(0).active = 1;
    frame(false);
    EXPECT_EQ(vl2_charge_record(0).pending, 50);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_HALF), 0u);
    // A press while sliding starts no charge; still nothing fires.
    frame(true, true);
    EXPECT_EQ(vl2_charge_counter(), 0);
    frame(false);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_HALF), 0u);
    vl2_slide_record(0).active = 0;
    frame(false);
    EXPECT_EQ(vl2_charge_record(0).pending, 0);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_HALF), 1u);
    EXPECT_EQ(vl2_charge_kind(4), 1);
    // A pending release is dropped when the weapon changes.
    charge_to(60);
    vl2_slide_record(0).active = 1;
    frame(false);
    ASSERT_EQ(vl2_charge_record(0).pending, 60);
    ram()[0xA9] = 2;
    frame(false);
    EXPECT_EQ(vl2_charge_record(0).pending, 0);
}

TEST_F(Vl2Charge, LaunchSpeedsThenFlight) {
    charge_to(92);
    frame(false);  // spawned and steered once
    std::vector<std::pair<int, int>> seen;  // (speed written, animation) per steer
    seen.push_back({ram()[0x604], vl2_charge_record(0).shots[4].anim});
    for (int i = 0; i < 13; ++i) {
        ram()[0x604] = 0xEE;
        frame(false);
        seen.push_back({ram()[0x604], vl2_charge_record(0).shots[4].anim});
    }
    // Steer n writes speed[min((n-1)/2, 5)] while launching (one tick per
    // image: two steers each); the eleventh reaches frame index 5 and
    // switches to the flight animation; later steers leave $0604 alone.
    for (int n = 1; n <= 11; ++n) {
        const int f = (n - 1) / 2;
        EXPECT_EQ(seen[static_cast<size_t>(n - 1)].first, kSpeeds[f < 5 ? f : 5]) << n;
        EXPECT_EQ(seen[static_cast<size_t>(n - 1)].second, n < 11 ? 0x20 : 0x23) << n;
    }
    EXPECT_EQ(seen[11].first, 0xEE);
    const vl2_charge_shot &s = vl2_charge_record(0).shots[4];
    EXPECT_EQ(s.anim, 0x23);
    EXPECT_EQ(s.age, 14);
    // Flight: 4 frames per image (ticks 3), three images, wrapping to 0.
    std::vector<int> frames;
    for (int i = 0; i < 14; ++i) {
        frame(false);
        frames.push_back(s.frame);
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 1}));
    // The object gone: the record is cleared at the next steer.
    ram()[0x424] = 0;
    frame(false);
    EXPECT_EQ(vl2_charge_kind(4), 0);
    // Age saturates; player state 0 clears every record.
    charge_to(40);
    frame(false);
    vl2_charge_record(0).shots[4].age = 255;
    frame(false);
    EXPECT_EQ(vl2_charge_record(0).shots[4].age, 255);
    ram()[0x2C] = 0;
    frame(false);
    EXPECT_EQ(vl2_charge_kind(4), 0);
    EXPECT_EQ(ram()[0x424] & 0x80, 0x80);  // the object is the game's to remove
}

TEST_F(Vl2Charge, SteersOncePerSeatAndFrame) {
    charge_to(40);
    frame(false);
    const vl2_charge_shot &s = vl2_charge_record(0).shots[4];
    ASSERT_EQ(s.age, 1);
    // Dispatch and after-run (three after-run sites) in one frame: one steer.
    vl2_charge_dispatch();
    for (int i = 0; i < 3; ++i) vl2_charge_after_run();
    EXPECT_EQ(s.age, 2);
    vl2_bp_count_frame();
    // A frame without the dispatch: the after-run steers.
    vl2_charge_after_run();
    vl2_charge_after_run();
    EXPECT_EQ(s.age, 3);
    // Seat 1 charges and steers in the same frame; seat 0's record stays.
    const vl2_charge_seat before = vl2_charge_record(0);
    g_coop.on = 1;
    vl2_coop_record().current = 1;
    ram()[0x23] = ram()[0x27] = B;
    vl2_charge_dispatch();
    EXPECT_EQ(vl2_charge_counter(), 1);
    EXPECT_EQ(vl2_charge_counter_for(1), 1);
    EXPECT_EQ(vl2_charge_counter_for(0), 0);
    EXPECT_EQ(vl2_charge_counter_for(2), 0);
    EXPECT_EQ(std::memcmp(&before, &vl2_charge_record(0), sizeof before), 0);
    vl2_coop_record().current = 0;
    EXPECT_EQ(vl2_charge_kind(4), 1);
    vl2_coop_record().current = 1;
    EXPECT_EQ(vl2_charge_kind(4), 0);
    // Resetting seat 1 leaves seat 0.
    vl2_charge_reset_seat(1);
    EXPECT_EQ(vl2_charge_counter_for(1), 0);
    EXPECT_EQ(std::memcmp(&before, &vl2_charge_record(0), sizeof before), 0);
}

TEST_F(Vl2Charge, HitSites) {
    charge_to(40);
    frame(false);
    charge_to(92);
    frame(false);
    ASSERT_EQ(vl2_charge_kind(4), 1);
    ASSERT_EQ(vl2_charge_kind(3), 2);
    struct Scale {
        int object, weapon, damage, want;
    };
    for (const Scale c : {Scale{3, 0, 20, 60}, Scale{3, 0, 85, 255}, Scale{3, 0, 86, 255}, Scale{3, 0, 200, 255},
                          Scale{4, 0, 20, 20}, Scale{3, 1, 20, 20}, Scale{1, 0, 20, 20}, Scale{5, 0, 20, 20}}) {
        harness::machine().regs.x = static_cast<u8>(c.object);
        ram()[0xA9] = static_cast<u8>(c.weapon);
        ram()[0x00] = static_cast<u8>(c.damage);
        EXPECT_EQ(vl2_charge_hit_scale(), 0);
        EXPECT_EQ(ram()[0x00], c.want) << c.object << " " << c.weapon << " " << c.damage;
    }
    ram()[0xA9] = 0;
    // Enemy 5 with 10 HP takes 30: destroyed; the full shot passes through
    // (the game cleared its flags; they are written back).
    harness::machine().regs.x = 3;
    ram()[0x2B] = 5;
    ram()[0x6C5] = 10;
    ram()[0x00] = 30;
    vl2_charge_hit_record_enemy();
    EXPECT_EQ(vl2_charge_record(0).hit_hp, 0x6C5);
    EXPECT_EQ(vl2_charge_record(0).hit_object, 3);
    ram()[0x423] = 0;
    vl2_charge_hit_restore();
    EXPECT_EQ(ram()[0x423], 0xC1);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_PASS), 1u);
    EXPECT_EQ(vl2_charge_last_hp(), 10);
    EXPECT_EQ(vl2_charge_last_damage(), 30);
    EXPECT_EQ(vl2_charge_record(0).hit_recorded, 0);
    // The boss with 40 HP survives 30: the shot is consumed.
    ram()[0x6C1] = 40;
    vl2_charge_hit_record_boss();
    EXPECT_EQ(vl2_charge_record(0).hit_hp, 0x6C1);
    ram()[0x423] = 0;
    vl2_charge_hit_restore();
    EXPECT_EQ(ram()[0x423], 0);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_DESTROYED), 1u);
    // A half shot or another weapon records nothing.
    harness::machine().regs.x = 4;
    vl2_charge_hit_record_enemy();
    vl2_charge_hit_restore();
    harness::machine().regs.x = 3;
    ram()[0xA9] = 1;
    ram()[0x423] = 0xC1;
    vl2_charge_hit_record_enemy();
    vl2_charge_hit_restore();
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_PASS) + vl2_charge_count(VL2_CHARGE_DESTROYED), 2u);
    // Through the hub's sites as the game reaches them, counted per site.
    ram()[0xA9] = 0;
    ram()[0x00] = 7;
    harness::machine().regs.x = 3;
    EXPECT_FALSE(harness::reach(0xE666).handled);
    EXPECT_EQ(ram()[0x00], 21);
    EXPECT_FALSE(harness::reach(0xA612).handled);
    EXPECT_EQ(vl2_charge_record(0).hit_recorded, 1);
    ram()[0x6C1] = 0;
    EXPECT_FALSE(harness::reach(0xA61E).handled);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_PASS), 2u);
    EXPECT_EQ(vl2_bp_hit_sites(0), 1u);
    EXPECT_EQ(vl2_bp_hit_sites(4), 1u);
    EXPECT_EQ(vl2_bp_hit_sites(5), 1u);
}

TEST_F(Vl2Charge, DrawsTheShotIntoTheOam) {
    charge_to(92);
    frame(false);
    // Launch frame index 0 shows frame 0x31: five sprites.
    ram()[0x2B] = 4;
    ram()[0x06] = 0x10;
    harness::machine().regs.p = 0x01;
    EXPECT_EQ(vl2_charge_object_begin(), 1);
    EXPECT_EQ(ram()[0x06], 0x10 + 5 * 4);
    EXPECT_EQ(harness::machine().regs.p & 1, 0);
    // Sprite k of frame 0x31 (facing right): the layout's (Y, X) pairs are
    // (-4 + 2k, -8 + 4k), attributes (k + 0x31) & 3 (bit 7 on sprite 1),
    // flipped by 0x40.
    const int x0 = 0x150 - 0x100, y0 = 0x8F;
    for (int k = 0; k < 5; ++k) {
        const u8 *o = ram() + 0x200 + 0x10 + 4 * k;
        EXPECT_EQ(o[0], y0 - 4 + 2 * k) << k;
        EXPECT_EQ(o[3], x0 - 8 + 4 * k) << k;
        EXPECT_EQ(o[2], (((k + 0x31) & 3) | (k == 1 ? 0x80 : 0)) ^ 0x40) << k;
        EXPECT_EQ(o[1], vl2_tp_id((k + 0x31) % 6)) << k;
    }
    // Not a shot of this seat, or not a shot object: the game draws.
    ram()[0x2B] = 3;
    EXPECT_EQ(vl2_charge_object_begin(), 0);
    ram()[0x2B] = 0;
    EXPECT_EQ(vl2_charge_object_begin(), 0);
    // Low on the screen: hidden at $F8.
    ram()[0x2B] = 4;
    ram()[0x06] = 0x40;
    ram()[0x4A4] = 250;
    vl2_charge_object_begin();
    EXPECT_EQ(ram()[0x240], 0xF8);
    EXPECT_EQ(ram()[0x06], 0x40 + 5 * 4);
    // Off the left edge: nothing into the OAM.
    ram()[0x4A4] = 0x8F;
    ram()[0x444] = 0;
    ram()[0x464] = 0x10;
    ram()[0x06] = 0x60;
    vl2_charge_object_begin();
    EXPECT_EQ(ram()[0x06], 0x60);
    // Full OAM: the carry flag, the index left as it was.
    ram()[0x444] = 1;
    ram()[0x464] = 0x50;
    ram()[0x06] = 252;
    harness::machine().regs.p = 0;
    EXPECT_EQ(vl2_charge_object_begin(), 1);
    EXPECT_EQ(harness::machine().regs.p & 1, 1);
    EXPECT_EQ(ram()[0x06], 252);
    EXPECT_EQ(ram()[0x200 + 252 + 3], x0 - 8);
    // The partner's drawing: only into the wide list, only this seat's shots.
    harness::clear_journal();
    EXPECT_EQ(vl2_charge_extra(4, 100), 1);
    EXPECT_EQ(vl2_charge_extra(3, 100), 0);
    EXPECT_EQ(vl2_charge_extra(5, 100), 0);
    EXPECT_TRUE(harness::journal().empty());
    vl2_bp_set_feature(1, false);
    EXPECT_EQ(vl2_charge_extra(4, 100), 0);
}

TEST_F(Vl2Charge, JsonOfAConstructedState) {
    vl2_charge_seat seats[2] = {};
    seats[0].counter = 57;
    seats[0].flash = 1;
    seats[0].shots[2].kind = 1;
    seats[0].shots[4] = {2, 9, 1, 0x23, 2, 0x83};
    seats[1].counter = 12;
    ASSERT_EQ(vl2_charge_state_set(seats, sizeof seats), 1);
    char buffer[1024];
    const size_t n = vl2_charge_json(buffer, sizeof buffer);
    char want[1024];
    std::snprintf(want, sizeof want,
                  "\"charge\":{\"on\":1,\"counter\":57,\"flash\":1,\"half\":0,\"full\":0,\"pass\":0,\"destroyed\":0,"
                  "\"rec\":[%d,%d],\"shots\":[1,0,2],\"s4\":[35,2,131,9],\"clash\":%llu,\"tin\":0,"
                  "\"pool\":\"%02X%02X%02X%02X%02X%02X\",\"lastneed\":0}",
                  vl2_charge_last_hp(), vl2_charge_last_damage(), static_cast<unsigned long long>(vl2_tp_clashes()), vl2_tp_id(0), vl2_tp_id(1), vl2_tp_id(2),
                  vl2_tp_id(3), vl2_tp_id(4), vl2_tp_id(5));
    EXPECT_EQ(std::string(buffer, n), want);
    // Cut at the buffer's end.
    char small[16];
    EXPECT_EQ(vl2_charge_json(small, sizeof small), sizeof small - 1);
    EXPECT_EQ(std::string(small), std::string(want).substr(0, 15));
}

TEST_F(Vl2Charge, StateOfExactly76Bytes) {
    charge_to(40);
    u8 block[80] = {};
    EXPECT_EQ(vl2_charge_state_get(block, 75), -1);
    ASSERT_EQ(vl2_charge_state_get(block, sizeof block), 76);
    EXPECT_EQ(block[0], 40);
    for (size_t len : {size_t{75}, size_t{77}, size_t{0}}) EXPECT_EQ(vl2_charge_state_set(block, len), 0) << len;
    vl2_charge_reset();
    EXPECT_EQ(vl2_charge_counter(), 0);
    EXPECT_EQ(vl2_charge_state_set(block, 76), 1);
    EXPECT_EQ(vl2_charge_counter(), 40);
    // The hub's block carries it: saved and loaded back.
    const harness::SaveResult saved = harness::save_blocks();
    ASSERT_TRUE(saved.ok) << saved.message;
    vl2_charge_reset();
    ASSERT_TRUE(harness::load_blocks(saved.blocks).ok);
    EXPECT_EQ(vl2_charge_counter(), 40);
}

// The package route: the charge's activation loads the image its package
// names and switches the charge on.
TEST_F(Vl2Charge, PackageRouteTurnsTheChargeOn) {
    harness::commit({}, {});
    ASSERT_EQ(g_bp.charge, 0);
    vl4_donor_unload();
    harness::set_external_rom("vorlen-2-usa.backport.vl4", "charge", "vl4-usa", kDir + "/vl4_synth.nes");
    testing::internal::CaptureStderr();
    harness::commit({"vorlen-2-usa.backport.charge"}, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_bp.charge, 1);
    EXPECT_EQ(vl2_bp_player_feature(1), 1);
    EXPECT_EQ(g_bp.slide, 0);
    harness::set_external_rom("vorlen-2-usa.backport.vl4", "charge", "vl4-usa", "");
}

// Through the hub: the game's frames reach the dispatch and after-run sites.
TEST_F(Vl2Charge, ThroughTheHubSites) {
    harness::set_routine(0x84F9, [](harness::Game &) { return harness::End::returned; });
    u8 pads[2] = {0, 0};
    auto hub_frame = [&](bool held, bool pressed) {
        ram()[0x23] = held ? B : 0;
        ram()[0x27] = pressed ? B : 0;
        harness::step_frame(pads);
    };
    hub_frame(true, true);
    EXPECT_EQ(vl2_charge_counter(), 1);
    for (int i = 0; i < 91; ++i) hub_frame(true, false);
    EXPECT_EQ(vl2_charge_counter(), 92);
    hub_frame(false, false);
    EXPECT_EQ(vl2_charge_count(VL2_CHARGE_FULL), 1u);
    // Steered once in that frame though the after-run site was reached too.
    EXPECT_EQ(vl2_charge_record(0).shots[4].age, 1);
    hub_frame(false, false);
    EXPECT_EQ(vl2_charge_record(0).shots[4].age, 2);
    // The log's member shows it.
    char line[8192];
    const size_t n = vl2_bp_log_line(line, sizeof line);
    EXPECT_NE(std::string(line, n).find("\"charge\":{\"on\":1,\"counter\":0,\"flash\":0,\"half\":0,\"full\":1,"),
              std::string::npos);
}

}  // namespace
