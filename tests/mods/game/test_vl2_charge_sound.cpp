// The charged shot's sounds end to end: the synthetic sister image's sound
// driver run by the sound overlay. A shot fired in frame N is only staged by
// the hub's frame end of N and sounds in frame N + 1's mix, on the channel
// its effect owns (half shot 0x21: pulse 1; full shot 0x3D: pulse 2), which
// the game then has muted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mods/game/vl2_bp_audio.h"
#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "net/services/qhash_crc32.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/vl4_build.h"

namespace {

u8 *ram() { return harness::machine().ram; }

bool silent(const std::vector<i16> &s) {
    for (i16 v : s)
        if (v != 0) return false;
    return true;
}

TEST(Vl2ChargeSound, AShotSoundsInTheNextFramesMix) {
    const std::string path = std::string(VL4_IMAGE_DIR) + "/vl4_synth.nes";
    std::FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<u8> file(16 + VL4_PRG_SIZE);
    ASSERT_EQ(std::fread(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);
    harness::reset_machine();
    ASSERT_TRUE(harness::start_session());
    harness::set_prg(std::vector<u8>(256 * 1024, 0));
    const cyc_host_extras_table *x = vl2_bp_extras();
    x->power_on(x->user);
    vl4_donor_set_expected(qhash_crc32(file.data() + 16, VL4_PRG_SIZE));
    char message[160] = "";
    ASSERT_EQ(vl4_donor_load(path.c_str(), message, sizeof message), 1) << message;
    auto frame = [&] {
        x->frame_end(x->user);
        std::vector<i16> s(800, 0);
        x->audio_mix(x->user, s.data(), s.size());
        return s;
    };
    struct Case {
        int counter;
        u8 channel;  // the APU channel bit the effect owns
    };
    for (const Case c : {Case{40, 1}, Case{92, 2}}) {
        vl2_bp_set_feature(1, true);  // configure resets the overlay
        ASSERT_EQ(g_bp.charge, 1);
        ASSERT_EQ(vl2_audio_internal()->ready, 1);
        ram()[0x2C] = 3;
        ram()[0xA9] = 0;
        ram()[0x4A0] = 0x90;
        for (int k = 2; k <= 4; ++k) ram()[0x420 + k] = 0;
        EXPECT_TRUE(silent(frame())) << c.counter;
        // Frame N: B released at the counter.
        vl2_charge_record(0).counter = static_cast<u8>(c.counter);
        ram()[0x23] = ram()[0x27] = 0;
        vl2_charge_dispatch();
        ASSERT_EQ(vl2_charge_kind(4), c.counter >= 92 ? 2 : 1);
        EXPECT_TRUE(silent(frame())) << c.counter;
        EXPECT_EQ(harness::apu_mute(), 0) << c.counter;
        // Frame N + 1: the effect sounds, its channel taken from the game.
        EXPECT_FALSE(silent(frame())) << c.counter;
        EXPECT_EQ(harness::apu_mute(), c.channel) << c.counter;
        vl2_bp_set_feature(1, false);
    }
}

}  // namespace
