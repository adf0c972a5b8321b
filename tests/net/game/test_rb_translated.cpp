// Rollback over translated code: the netplay variant of the demo runs
// translated, as a match runs it (operation-level audio, native waits, the
// picture drawn), with two players' pads from a fixed pattern. A run that
// loads earlier state images and replays ticks, some first run on wrong
// inputs, must give every tick the same state image as a straight run.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cyc/cyc_run.h"
#include "cyc/cyc_session.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_ppu.h"
#include "nes/hw_wait.h"
#include "net/game/cyc_rb_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool boot() {
    std::ifstream in(VORLEN_DEMO_NETPLAY_ROM, std::ios::binary);
    const Bytes rom((std::istreambuf_iterator<char>(in)), {});
    if (rom.empty() || !cyc_load_ines(rom.data(), rom.size())) return false;
    nes_rb_state_reset();
    ppu_reference_only = 0;
    cyc_run_native = 1;
    cyc_set_region(0);
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_apu_operation_select(true);
    cyc_native_wait_select(true);
    cyc_audio_enable(48000);
    return true;
}

// The pads of tick t; `wrong` gives player 2 other buttons (a misprediction).
void feed(uint32_t t, bool wrong) {
    uint8_t pads[2] = {uint8_t(t < 60 ? 0 : ((t * 37u) >> 3) ^ (t % 50 < 5 ? 0x10 : 0)),
                       uint8_t(t < 60 ? 0 : (t * 11u) >> 2)};
    if (wrong) pads[1] ^= 0xC3;
    cyc_session_input(pads);
    cyc_set_controller(0, pads[0]);
    cyc_set_controller(1, pads[1]);
}

// A replayed tick is neither shown nor heard: `hidden` sets the picture's
// and the audio's "unobserved" bits for it, as a runner may.
void tick(uint32_t t, bool wrong, bool hidden = false) {
    cyc_picture_unobserved(2, hidden ? 1 : 0);
    cyc_audio_output_unobserved(2, hidden);
    feed(t, wrong);
    cyc_run_frame();
    static int16_t audio[4096];
    while (cyc_audio_read(audio, 4096) != 0) {
    }
}

Bytes image() {
    nes_rb_state_invalidate();
    size_t size = 0;
    const uint8_t *p = nes_rb_state_image(&size);
    return p ? Bytes(p, p + size) : Bytes();
}

struct Digests {
    uint32_t d[4];
    bool operator==(const Digests &o) const { return std::memcmp(d, o.d, sizeof d) == 0; }
};

Digests digests(const Bytes &image) {
    Digests r;
    nes_rb_digest_image(image.data(), image.size(), r.d);
    return r;
}

}  // namespace

// Every 7th tick runs up to 6 ticks on a wrong guess for player 2, loads the
// image from before them and replays them on the right inputs; each tick's
// digests (the picture and the audio output left out) must equal the
// straight run's. Replayed and wrongly guessed ticks run drawn, and again
// neither drawn nor heard.
TEST(RbTranslated, ReplayedTicksMatchAStraightRun) {
    constexpr uint32_t TICKS = 600;
    ASSERT_TRUE(boot());
    std::vector<Bytes> straight;
    for (uint32_t t = 0; t < TICKS; ++t) {
        tick(t, false);
        straight.push_back(image());
    }
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "replays hidden" : "replays drawn");
        ASSERT_TRUE(boot());
        std::map<uint32_t, Bytes> ring;
        uint32_t t = 0, replayed = 0;
        while (t < TICKS) {
            ring[t] = image();  // the state before tick t
            uint32_t depth = 0;
            if (t % 7 == 3 && t + 6 < TICKS) {
                depth = 1 + t % 6;
                for (uint32_t k = 0; k < depth; ++k) tick(t + k, true, hidden);
                const Bytes &back = ring[t];
                ASSERT_EQ(nes_rb_state_load(back.data(), back.size()), 1);
                cyc_session_state_loaded();
            }
            for (uint32_t k = 0; k < std::max(depth, 1u); ++k, ++t) {
                tick(t, false, k < depth && hidden);
                const Bytes now = image();
                replayed += k < depth ? 1 : 0;
                if (!(digests(now) == digests(straight[t]))) {
                    char text[64] = "";
                    nes_rb_state_first_diff(straight[t].data(), straight[t].size(), now.data(), now.size(), text,
                                            sizeof text);
                    FAIL() << "tick " << t << ": first difference at " << text;
                }
            }
        }
        EXPECT_GT(replayed, 200u);
    }
}
