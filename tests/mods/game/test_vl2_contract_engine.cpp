// The engine contract against the real engine: the contract cartridge,
// translated with its own site declarations, booted in this process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cyc/cyc_state.h"
#include "nes/hw_apu.h"
#include "tests/mods/game/contract_cases.h"
#include "tests/xlate/xlate_machine.h"

namespace {

// Adapts the shared contract cases to the real engine by forwarding to engine functions. The
// fixture below boots the cartridge in SetUp, then lends the cases this backend and the 32 KB
// program through backend() and prg(). The backend owns its one save image and releases it with
// free.
struct EngineBackend : contract::Backend {
    void *image = nullptr;
    size_t length = 0;
    ~EngineBackend() override { std::free(image); }
    bool start() override { return cyc_hooks_validate(); }
    bool save() override {
        // The earlier image goes first, and the null pointer keeps a failed save from leaving a
        // freed block for the destructor to free again.
        std::free(image);
        image = nullptr;
        char error[256] = "";
        return cyc_state_save(&image, &length, error, sizeof error);
    }
    bool load(std::string *message) override {
        char error[256] = "";
        const bool ok = cyc_state_load(image, length, error, sizeof error);
        *message = error;
        return ok;
    }
    void set_width(i32 width) override { cyc_video_override_width(width); }
    // What the session does at each frame's end.
    void next_frame() override { cyc_render_frame_done(); }
    u8 apu_mute() override { return audio_mute_mask; }
};

class Vl2ContractEngine : public testing::Test {
protected:
    EngineBackend engine;
    std::vector<u8> prg_rom;
    const std::vector<u8> &prg() { return prg_rom; }
    contract::Backend &backend() { return engine; }
    void SetUp() override {
        const std::vector<u8> image = slurp_bytes(CONTRACT_ROM);
        ASSERT_GE(image.size(), 16u + 0x8000u);
        // Bytes 0 to 15 are the iNES header, so the program is bytes 16 to 0x800F.
        prg_rom.assign(image.begin() + 16, image.begin() + 16 + 0x8000);
        ASSERT_TRUE(xlate_test::boot(image));
        xlate_test::frames(3);
    }
};

}  // namespace

VL2_CONTRACT_CASES(Vl2ContractEngine)
