// Rollback over translated code: the netplay variant of the demo runs
// translated, as a match runs it (operation-level audio, native waits, the
// picture drawn), with two players' pads from a fixed pattern. A run that
// loads earlier state images and replays ticks, some first run on wrong
// inputs, must give every tick the same state image as a straight run.
#include <gtest/gtest.h>

#include <cstring>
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

void tick(uint32_t t, bool wrong) {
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

}  // namespace

TEST(RbTranslated, ReplayedTicksMatchAStraightRun) {
    constexpr uint32_t TICKS = 600;
    ASSERT_TRUE(boot());
    std::vector<Bytes> straight;
    for (uint32_t t = 0; t < TICKS; ++t) {
        tick(t, false);
        straight.push_back(image());
    }
    ASSERT_TRUE(boot());
    std::map<uint32_t, Bytes> ring;
    uint32_t t = 0;
    int checked = 0;
    while (t < TICKS) {
        ring[t] = image();  // the state before tick t
        // Every 7th tick: run up to 6 ticks on a wrong guess, go back, replay.
        if (t % 7 == 3 && t + 6 < TICKS) {
            const uint32_t depth = 1 + t % 6;
            for (uint32_t k = 0; k < depth; ++k) {
                tick(t + k, true);
                ring[t + k + 1] = image();
            }
            const Bytes &back = ring[t];
            ASSERT_EQ(nes_rb_state_load(back.data(), back.size()), 1);
            cyc_session_state_loaded();
        }
        tick(t, false);
        const Bytes now = image();
        char text[64] = "";
        ASSERT_EQ(nes_rb_state_first_diff(straight[t].data(), straight[t].size(), now.data(), now.size(), text,
                                          sizeof text),
                  0xFFFFFFFFu)
            << "tick " << t << ": " << text;
        ++checked;
        ++t;
    }
    EXPECT_EQ(checked, int(TICKS));
}
