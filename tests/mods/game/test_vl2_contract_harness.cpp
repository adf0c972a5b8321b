// The engine contract against the harness: the contract cartridge's program
// bytes and its routines scripted as the cartridge has them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/mods/game/contract_cases.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_present.h"

namespace {

using harness::End;
using harness::Game;

// Runs the shared contract cases against the harness, with C++ lambdas in place of the cartridge's
// routines. SetUp resets the machine, reads the program bytes and scripts the routines by contract
// address; the cases then get this backend and those bytes through backend() and prg(). A save is
// a map of named blocks held here, and load hands that same map back.
struct HarnessBackend : contract::Backend {
    std::map<std::string, std::vector<u8>> blocks;
    bool start() override { return harness::start_session({CONTRACT_TOML}); }
    bool save() override {
        const harness::SaveResult r = harness::save_blocks();
        blocks = r.blocks;
        return r.ok;
    }
    bool load(std::string *message) override {
        const harness::SaveResult r = harness::load_blocks(blocks);
        *message = r.message;
        return r.ok;
    }
    void set_width(i32 width) override { harness::set_width(width); }
    void next_frame() override { harness::new_frame(); }
    u8 apu_mute() override { return harness::apu_mute(); }
    // Tells the shared cases that a load here does not keep the mute mask; EngineBackend leaves
    // the base class's answer.
    bool load_keeps_apu_mute() override { return false; }
};

class Vl2ContractHarness : public testing::Test {
protected:
    HarnessBackend harness_backend;
    std::vector<u8> prg_rom;
    const std::vector<u8> &prg() { return prg_rom; }
    contract::Backend &backend() { return harness_backend; }
    void SetUp() override {
        harness::reset_machine();
        harness::Machine &m = harness::machine();
        m.has_cart_ram = true;
        m.chr_page_is_ram = 0xFF;
        std::ifstream in(CONTRACT_ROM, std::ios::binary);
        const std::vector<u8> rom{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GE(rom.size(), 16u + 0x8000u);
        prg_rom.assign(rom.begin() + 16, rom.begin() + 16 + 0x8000);
        harness::set_prg(prg_rom);
        // A native picture whose pixels all differ, for the render cases.
        for (u32 i = 0; i < 256 * 240; ++i) harness::present().native[i] = 0xFF000000u | (i * 2654435761u >> 8);
        // Looks at its own first opcode on every call, so a patch takes effect at once and nothing
        // is written. Unpatched, it stores A before adding one: A = 0xFF leaves 0xFF at $0300 and
        // $6000 and wraps A to 0.
        harness::set_routine(contract::ADD, [](Game &g) {
            if (g.code(contract::ADD) == 0x60) return End::returned;  // patched to an RTS
            g.write(0x0300, g.regs().a);
            g.write(0x6000, g.regs().a);
            g.regs().a = static_cast<u8>(g.regs().a + 1);
            g.regs().x = 0x55;
            return End::returned;
        });
        harness::set_routine(contract::LOOP, [](Game &) { return End::budget; });
        harness::set_routine(contract::SITE, [](Game &g) {
            g.regs().a = 0x11;
            g.write(0x0301, 0x11);
            return End::returned;
        });
        // The two writes straddle $2000, where pattern memory ends and the name tables begin.
        harness::set_routine(contract::PPU, [](Game &g) {
            g.ppu_write(0x1FFF, 0xAB);
            g.ppu_write(0x2000, 0xCD);
            g.regs().a = 0xCD;
            return End::returned;
        });
        // A failed inner call ends as a jam before $0302 is written; on success A ends as 0x22,
        // not SITE's 0x11.
        harness::set_routine(contract::NEST, [](Game &g) {
            if (!g.call(contract::SITE)) return End::jam;
            g.regs().a = 0x22;
            g.write(0x0302, 0x22);
            return End::returned;
        });
    }
};

}  // namespace

VL2_CONTRACT_CASES(Vl2ContractHarness)
