// The engine harness: a test double of every engine, machine, session and
// mod-runtime function the game mods call, declared by the real headers. It
// holds a small machine (RAM, cartridge RAM, PRG+CHR payload, CHR RAM,
// nametables, palette, registers) with the engine's poke and peek rules,
// isolated scopes that undo all of it, the hook-site, save-block,
// activation and reset registries with the engine's rules, and game
// routines scripted as C++ callables at 6502 addresses. A journal records
// the mods' pokes and a call log what they registered and switched.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cyc/cyc_mod.h"
#include "cyc/cyc_session.h"
#include "nes/nes_types.h"

namespace harness {

struct Machine {
    u8 ram[2048];
    u8 cart_ram[8192];
    bool has_cart_ram;
    u8 chr_ram[8192];
    u8 chr_page_is_ram;  // bit k: the 1 KB page k is RAM
    u8 ciram[2048];
    u8 palette[32];
    cyc_mod_cpu_regs regs;
};

// How a scripted routine ends.
enum class End { returned, jam, budget, stack };

class Game;
using Routine = std::function<End(Game &)>;

// What the game code of a routine sees: registers, RAM written as the game
// writes it (no mod poke), and the routines it reaches.
class Game {
public:
    cyc_mod_cpu_regs &regs();
    u8 read(u16 address) const;
    // A code byte as the CPU fetches it (program-ROM read overrides apply).
    u8 code(u16 address) const;
    void write(u16 address, u8 value);
    // JSR: sites at the address fire first; false when the routine did not
    // return.
    bool call(u16 address);
    // A write through $2006/$2007: CHR RAM below $2000, nametables from $2000.
    void ppu_write(u16 ppu_address, u8 value);
};

struct Poke {
    u16 address;
    u8 value;
    bool in_scope;
};

struct ReachResult {
    bool handled;
    u16 continue_pc;  // where the game continues
};

struct SaveResult {
    bool ok;
    std::string message;
    std::map<std::string, std::vector<u8>> blocks;
};

Machine &machine();
// Everything back to power-on: machine, scopes, journal, call log, width,
// pads, frame counter. Registries stay (see reset_registries).
void reset_machine();
void reset_registries();

// Scripted routines (clear_routines keeps the defaults of harness_coop.h).
void set_routine(u16 address, Routine routine);
void clear_routines();
// Program ROM seen from $8000 (the last 16 KiB at $C000); empty: each byte
// reads as its page number.
void set_prg(std::vector<u8> prg);
// The program-ROM byte at offset as the game reads it: the first override
// row at that offset, else the payload's byte (0 beyond it).
u8 prg_read(u32 offset);
// The override rows installed now.
size_t prg_override_count();
// Calls of each address (isolated and native), in order.
const std::vector<u16> &routine_calls();
// Registers each call of an address started with.
const std::vector<cyc_mod_cpu_regs> &call_regs(u16 address);
// Hook names enabled while a routine ran (taken at its start).
const std::vector<std::string> &hooks_during(u16 address);

// Runs a routine as the game does (not isolated), sites first.
bool run_native(u16 address);

// The game reaches an address with the machine's registers and stack.
ReachResult reach(u16 address);

// Journal of mod pokes and the call log.
const std::vector<Poke> &journal();
void clear_journal();
const std::vector<std::string> &call_log();
void log(const std::string &line);
std::vector<std::string> enabled_hooks();

// Session start: the registered sites against the names and addresses of
// game.toml and the given tomls; prints a "[cyc hooks]" line for each
// mismatch. Until a start succeeds no site fires, as in the engine.
bool start_session(const std::vector<std::string> &more_tomls = {});

// Save blocks (the engine's load rules).
SaveResult save_blocks();
SaveResult load_blocks(const std::map<std::string, std::vector<u8>> &blocks);

// Activation and reset registries; commit runs every reset callback, then
// the plan's activations with these option values ("package/feature/option").
void commit(const std::vector<std::string> &plan, const std::map<std::string, std::string> &options);
std::vector<void (*)()> reset_callbacks();
// The external ROM path nes_mod_external_rom_path answers for that package,
// feature and resource (empty: none).
void set_external_rom(const std::string &package, const std::string &feature, const std::string &resource,
                      const std::string &path);
std::vector<std::string> activation_ids();

// Failure injection.
void fail_activation(const std::string &id);
void fail_reset_registration(bool on);
void fail_hook(const std::string &name);
void fail_scope(bool on);

// Inputs and outputs of the session services.
void set_seat_pad(int seat, u8 pad);  // seat 1-4, hardware order
// The byte controller one gives the game this frame (after the input slot).
u8 read_controller();
int width_requests();
// The game's audio channels the mods muted (cyc_mod_set_apu_audio_mute).
u8 apu_mute();
i32 requested_width();
void set_width(i32 width);
extern u32 colours[64];

// The render services' inputs (test data) and the compositor slot.
struct Picture {
    u32 scroll_x[240];
    i32 scroll_y[240];
    u32 bg_table[240];
    u32 sprite_table[240];
    i32 mask[240];
    bool vertical_mirroring;
};
Picture &picture();
struct Compositor {
    i32 (*fn)(u32 *, i32, i32, i32, const u32 *, void *);
    void *user;
    bool stock;
    i32 origin;  // -1: none requested
    i32 margin_left, margin_right;
};
Compositor &compositor();

// One frame as the runtime and the backports hub run it: merged input and
// frame begin; `game` (the stage's own work, then the player routine through
// player_routine()); the sprites-done site; merged frame end; frame + 1.
struct FrameResult {
    int dispatch = -1;
    bool routine_ran = false;
};
FrameResult step_frame(u8 pads[2], const std::function<void()> &game = {});
// The player routine's entry as the backports hub dispatches it (1 skips
// the routine, 0 and 2 run it), then the after-run site.
FrameResult player_routine();

}  // namespace harness
