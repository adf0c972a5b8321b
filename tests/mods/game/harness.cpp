// The engine harness (see harness.h). Registries live in function-local
// statics so the game mods' registration constructor, which runs before any
// ordinary static constructor, finds them ready.
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_coop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_state.h"
#include "cyc/cyc_video.h"
#include "cyc/nes_session_config.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_coop.h"
#include "mods/runtime/nes_mod.h"
#include "nes/cyc_trace.h"

namespace harness {

namespace {

// Rows stay in registration order, which is also the order they fire in at a shared address. The
// name is held as a bare pointer, so the caller's string must outlive the row.
struct HookRow {
    const char *name;
    u16 pc;
    int enabled;
    nes_mod_function_hook_fn callback;
};

// One savestate block. The validator stays null until one is registered for the same name, and
// load_blocks skips the check for such a row.
struct BlockRow {
    std::string name;
    nes_mod_savestate_get_fn get;
    nes_mod_savestate_set_fn set;
    nes_mod_savestate_validate_fn validator;
};

// What the mods have registered. It survives reset_machine and goes only with reset_registries.
// The fail fields make the matching registration calls return 0, so a test can exercise a mod's
// refusal path; fail_hooks covers hook names and savestate block ids alike.
struct Registries {
    std::vector<HookRow> hooks;
    std::vector<BlockRow> blocks;
    std::vector<std::pair<std::string, nes_mod_activate_fn>> plugins;
    std::vector<nes_mod_reset_fn> resets;
    std::set<std::string> fail_ids, fail_hooks;
    bool fail_resets = false;
};

// The rest of the harness state. Only the Machine member is put back when an isolated scope ends;
// the journal, the log, the call records and the overrides sit outside it and keep what happened
// in the scope.
struct State {
    Machine m{};
    std::vector<u8> prg;
    struct Override {
        u32 offset;
        u8 expected, value;
    };
    std::vector<Override> overrides;
    cyc_mod_call_stats stats{};
    u64 io_writes = 0;
    bool scope = false;
    bool allowed = false;
    bool fail_scope = false;
    bool started = false;  // a session start bound the sites
    Machine saved{};
    std::map<u16, Routine> routines = default_routines();
    std::vector<u16> calls;
    std::map<u16, std::vector<cyc_mod_cpu_regs>> regs_at;
    std::map<u16, std::vector<std::string>> hooks_at;
    std::set<u16> reported;
    std::vector<Poke> journal;
    std::vector<std::string> log;
    std::map<std::string, std::string> options;
    u8 pads[4]{};
    u8 controller = 0;
    i32 width = 256;
    i32 requested = 0;
    i32 mode = 0;
    u8 mute = 0;
    int requests = 0;
};

Registries &reg() {
    static Registries r;
    return r;
}

State &st() {
    static State s;
    return s;
}

}  // namespace

void log(const std::string &line) { st().log.push_back(line); }

namespace {

// The 6502 stack lives in page one and grows down: the byte is stored first, then S drops. With S
// at 0xF0 the byte lands at 0x1F0 and S becomes 0xEF. The cast keeps S within the page when it
// wraps.
void push(u8 v) {
    Machine &m = st().m;
    m.ram[0x100 + m.regs.s] = v;
    m.regs.s = static_cast<u8>(m.regs.s - 1);
}

// The reverse of push: S rises first, then the byte is read.
u8 pull() {
    Machine &m = st().m;
    m.regs.s = static_cast<u8>(m.regs.s + 1);
    return m.ram[0x100 + m.regs.s];
}

const char *end_name(End e) { return e == End::budget ? "budget" : e == End::stack ? "stack" : "jam"; }

// Sites at the address fire first (in a scope only while allowed); then the
// scripted routine runs and its RTS pulls the return address.
End run_body(u16 address);

// A site that handles the call has already pulled the return address in reach, so the scripted
// routine must not run as well.
End enter(u16 address) {
    const ReachResult r = reach(address);
    if (r.handled) return End::returned;
    return run_body(address);
}

// The scripted routine at address, its sites already passed.
End run_body(u16 address) {
    State &s = st();
    const auto it = s.routines.find(address);
    // An unscripted address fails the test at once and reports a jam. The return address stays on
    // the stack, as nothing returned.
    if (it == s.routines.end()) {
        ADD_FAILURE() << "the game reached $" << std::hex << address << ", where no routine is scripted";
        return End::jam;
    }
    // Recorded before the routine runs, so an outer routine comes ahead of those it calls, and the
    // registers are the ones it was entered with.
    s.calls.push_back(address);
    s.regs_at[address].push_back(s.m.regs);
    std::vector<std::string> on = enabled_hooks();
    // Only the latest entry to the address is kept here, while regs_at gathers one row for each
    // entry.
    s.hooks_at[address] = on;
    Game g;
    const End e = it->second(g);
    // Only a normal return drops the two bytes of return address. A routine that ends any other
    // way leaves S where it was.
    if (e == End::returned) {
        pull();
        pull();
    }
    return e;
}

}  // namespace

u32 colours[64];

Machine &machine() { return st().m; }

cyc_mod_cpu_regs &Game::regs() { return st().m.regs; }
u8 Game::read(u16 address) const { return cyc_mod_peek(address); }
// Stores made by a scripted routine skip the journal, which records only the pokes made through
// cyc_mod_poke. A store to ROM, or to cartridge RAM that is not there, is dropped.
void Game::write(u16 address, u8 value) {
    Machine &m = st().m;
    if (address < 0x2000) m.ram[address & 0x7FF] = value;
    else if (address >= 0x6000 && address < 0x8000 && m.has_cart_ram) m.cart_ram[address - 0x6000] = value;
    else if (address < 0x6000 && st().scope) ++st().io_writes;  // a device register
}
// Reads a byte with the overrides applied, which read and cyc_mod_peek do not do.
u8 Game::code(u16 address) const {
    const State &s = st();
    if (address >= 0x8000 && s.prg.size() >= 0x4000) {
        // The upper window shows the last 16 KB of the PRG and the lower one the first 16 KB. With
        // 0x8000 bytes of PRG, $C123 is offset 0x4000 + 0x123 = 0x4123, and $8123 is offset 0x123.
        const u32 offset = address >= 0xC000 ? static_cast<u32>(s.prg.size() - 0x4000 + (address - 0xC000))
                                             : static_cast<u32>((address - 0x8000) % s.prg.size());
        for (const State::Override &o : s.overrides)
            if (o.offset == offset) return o.value;
    }
    return cyc_mod_peek(address);
}
void Game::ppu_write(u16 ppu_address, u8 value) {
    Machine &m = st().m;
    if (st().scope) ++st().io_writes;  // $2007
    if (ppu_address < 0x2000) {
        // Bit n of the mask stands for the 1 KB page n, so 0x1400 tests bit 5. A store to a page
        // that is not RAM is dropped.
        if (m.chr_page_is_ram >> (ppu_address >> 10) & 1) m.chr_ram[ppu_address] = value;
    } else if (ppu_address < 0x3F00) {
        // Two KB back the whole nametable range, so addresses 0x800 apart share a byte: 0x2000 and
        // 0x2800 both land at 0.
        m.ciram[ppu_address & 0x7FF] = value;
    }
}
// Acts as a JSR, which pushes the return address less one, high byte first. The bytes 0x90 and
// 0x02 stand for a return to $9003.
bool Game::call(u16 address) {
    push(0x90);
    push(0x02);
    return enter(address) == End::returned;
}

// Gives a test a fresh machine and empty records. The scripted routines, the registrations and the
// started flag are kept; clear_routines and reset_registries deal with those.
void reset_machine() {
    State &s = st();
    s.m = Machine{};
    s.m.regs.s = 0xFD;
    s.m.regs.p = 0x24;
    s.prg.clear();
    s.overrides.clear();
    s.stats = {};
    s.io_writes = 0;
    s.scope = s.allowed = s.fail_scope = false;
    s.calls.clear();
    s.regs_at.clear();
    s.hooks_at.clear();
    s.reported.clear();
    s.journal.clear();
    s.log.clear();
    s.options.clear();
    std::memset(s.pads, 0, sizeof s.pads);
    s.width = 256;
    s.requested = 0;
    s.mode = 0;
    s.mute = 0;
    s.requests = 0;
    cyc_ring_frame = 0;
    picture() = Picture{};
    compositor() = Compositor{nullptr, nullptr, false, -1, -1, -1};
}

// Drops the registrations and the failure switches. Clearing started keeps reach from firing
// anything until start_session succeeds again.
void reset_registries() {
    Registries &r = reg();
    r = Registries{};
    st().started = false;
}

void set_routine(u16 address, Routine routine) { st().routines[address] = std::move(routine); }
void clear_routines() { st().routines = default_routines(); }
void set_prg(std::vector<u8> prg) { st().prg = std::move(prg); }
// Takes an offset into the PRG, not a CPU address. An override wins over the stored byte, and an
// offset past the end reads 0.
u8 prg_read(u32 offset) {
    for (const State::Override &o : st().overrides)
        if (o.offset == offset) return o.value;
    return offset < st().prg.size() ? st().prg[offset] : 0;
}
size_t prg_override_count() { return st().overrides.size(); }
const std::vector<u16> &routine_calls() { return st().calls; }
// The lookup creates an empty list for an address that was never entered, so a test may ask about
// any address.
const std::vector<cyc_mod_cpu_regs> &call_regs(u16 address) { return st().regs_at[address]; }
const std::vector<std::string> &hooks_during(u16 address) { return st().hooks_at[address]; }

// Enters a routine as the game would, from test code. True means that a site handled it or the
// scripted routine returned.
bool run_native(u16 address) {
    push(0x90);
    push(0x02);
    return enter(address) == End::returned;
}

// Fires the enabled hooks at an address. The first callback to return nonzero takes over the call,
// and the rows after it do not run.
ReachResult reach(u16 address) {
    State &s = st();
    s.m.regs.pc = address;
    // Before a successful start_session no site fires, and inside an isolated scope none does
    // unless cyc_mod_allow_isolated_hooks turned them on. The caller then sees an unhandled
    // address.
    if (!s.started || (s.scope && !s.allowed)) return {false, address};
    int run = 0;
    // Only enabled rows at this address count towards the limit. Looping by index over the live
    // vector, with a copy of the row, stays valid if a callback registers another hook and the
    // vector moves.
    for (size_t i = 0; i < reg().hooks.size() && run < CYC_HOOKS_PER_SITE; ++i) {
        const HookRow row = reg().hooks[i];
        if (row.pc != address || !row.enabled) continue;
        ++run;
        log(std::string("site ") + row.name);
        if (row.callback(address)) {
            // A handled call returns at once, as an RTS would: low byte first, since it was pushed
            // last, then plus one. The pushed 0x90, 0x02 give 0x9002 + 1 = $9003.
            const u8 lo = pull();
            const u8 hi = pull();
            const u16 pc = static_cast<u16>((hi << 8 | lo) + 1);
            s.m.regs.pc = pc;
            return {true, pc};
        }
    }
    return {false, address};
}

const std::vector<Poke> &journal() { return st().journal; }
void clear_journal() { st().journal.clear(); }
const std::vector<std::string> &call_log() { return st().log; }

std::vector<std::string> enabled_hooks() {
    std::vector<std::string> on;
    for (const HookRow &row : reg().hooks)
        if (row.enabled) on.push_back(row.name);
    return on;
}

// Checks the registered hooks against the sites declared in the TOML files, and binds them only if
// every check passes. All problems are printed before it returns, not just the first.
bool start_session(const std::vector<std::string> &more_tomls) {
    std::map<std::string, u16> declared;
    std::set<u16> unnamed;
    std::vector<std::string> tomls = {VL2_GAME_TOML};
    tomls.insert(tomls.end(), more_tomls.begin(), more_tomls.end());
    for (const std::string &path : tomls) {
        std::ifstream toml(path);
        std::string line, name;
        while (std::getline(toml, line)) {
            // A new table forgets the previous name, so an address in a table with no name is not
            // credited to the table before it. The name line must therefore come ahead of the
            // address line.
            if (line.rfind("[[", 0) == 0) name.clear();
            // The prefix is 8 characters and the closing quote one more: a 12-character line
            // holding abc gives substr(8, 3).
            if (line.rfind("name = \"", 0) == 0) name = line.substr(8, line.size() - 9);
            if (line.rfind("address = ", 0) != 0) continue;
            // Base 0 lets the file write the address in hex with 0x or in decimal. Text that is
            // not a number throws.
            const u16 address = static_cast<u16>(std::stoul(line.substr(10), nullptr, 0));
            if (name.empty())
                unnamed.insert(address);  // plugins attach by address alone
            else
                declared[name] = address;
        }
    }
    // A file that cannot be opened yields no lines, so having no named site at all counts as a
    // failure.
    bool ok = !declared.empty();
    std::map<u16, int> per_site;
    // Disabled rows count here too, unlike in reach. Testing for exactly one above the limit
    // prints the message once per address.
    for (const HookRow &row : reg().hooks)
        if (++per_site[row.pc] == CYC_HOOKS_PER_SITE + 1) {
            std::fprintf(stderr, "[cyc hooks] more than %d plugins at $%04X\n", CYC_HOOKS_PER_SITE, row.pc);
            ok = false;
        }
    for (const HookRow &row : reg().hooks) {
        const auto it = declared.find(row.name);
        // An unnamed site accepts any hook at its address, but only if the hook's name is not
        // declared. A declared name must match its own address, even when an unnamed site exists
        // where the hook sits.
        const bool by_address = it == declared.end() && unnamed.count(row.pc);
        if (!by_address && (it == declared.end() || it->second != row.pc)) {
            std::fprintf(stderr, "[cyc hooks] %s at $%04X is not a declared site\n", row.name, row.pc);
            ok = false;
        }
    }
    st().started = ok;
    return ok;
}

// Collects the blocks all or nothing: one getter that fails empties the result.
SaveResult save_blocks() {
    SaveResult r{true, {}, {}};
    std::vector<u8> buffer(1 << 20);
    for (const BlockRow &row : reg().blocks) {
        const int n = row.get(buffer.data(), static_cast<int>(buffer.size()));
        // A getter reports failure with a negative size, or with one larger than the buffer. Zero
        // is accepted and saves an empty block.
        if (n < 0 || n > static_cast<int>(buffer.size())) {
            r.ok = false;
            r.message = "mod state '" + row.name + "' does not fit; nothing saved";
            r.blocks.clear();
            return r;
        }
        r.blocks[row.name] = std::vector<u8>(buffer.begin(), buffer.begin() + n);
    }
    return r;
}

// Works in two passes, so that a block refused by its validator stops the load before any mod has
// changed its state.
SaveResult load_blocks(const std::map<std::string, std::vector<u8>> &blocks) {
    SaveResult r{true, {}, blocks};
    for (const BlockRow &row : reg().blocks) {
        if (!row.validator) continue;
        const auto it = blocks.find(row.name);
        const bool held = it != blocks.end();
        // A block that the save lacks is offered as null with size 0, and the validator decides
        // whether that is acceptable.
        if (!row.validator(held ? it->second.data() : nullptr, held ? static_cast<unsigned>(it->second.size()) : 0)) {
            r.ok = false;
            r.message = "mod state '" + row.name + "' is incompatible; nothing loaded";
            return r;
        }
    }
    for (const BlockRow &row : reg().blocks) {
        const auto it = blocks.find(row.name);
        const bool held = it != blocks.end();
        // The setter runs for missing blocks as well, again with null and 0. A refusal here is
        // only printed and the result stays ok, since earlier blocks may already be in place.
        if (!row.set(held ? it->second.data() : nullptr, held ? static_cast<unsigned>(it->second.size()) : 0))
            std::fprintf(stderr, "[cyc state] mod '%s' did not take its state\n", row.name.c_str());
    }
    // Comes last, so the host extras see every mod's loaded state.
    if (const cyc_host_extras_table *x = cyc_host_extras(); x && x->state_loaded) x->state_loaded(x->user);
    return r;
}

// The order matters: options are stored first because the callbacks may read them, then the resets
// run, then the planned plugins are activated in plan order. An id nobody registered is passed
// over.
void commit(const std::vector<std::string> &plan, const std::map<std::string, std::string> &options) {
    st().options = options;
    for (nes_mod_reset_fn reset : reg().resets) reset();
    for (const std::string &id : plan)
        for (const auto &[name, fn] : reg().plugins)
            if (name == id) fn();
}

std::vector<void (*)()> reset_callbacks() { return reg().resets; }

namespace {
// Kept apart from State and Registries, so these paths outlast both resets. Passing an empty path
// to set_external_rom removes an entry.
std::map<std::string, std::string> &external_roms() {
    static std::map<std::string, std::string> paths;
    return paths;
}
}  // namespace

const char *external_rom(const std::string &key) {
    const auto it = external_roms().find(key);
    return it == external_roms().end() ? nullptr : it->second.c_str();
}

void set_external_rom(const std::string &package, const std::string &feature, const std::string &resource,
                      const std::string &path) {
    const std::string key = package + "/" + feature + "/" + resource;
    if (path.empty()) external_roms().erase(key);
    else external_roms()[key] = path;
}

std::vector<std::string> activation_ids() {
    std::vector<std::string> ids;
    for (const auto &p : reg().plugins) ids.push_back(p.first);
    return ids;
}

void fail_activation(const std::string &id) { reg().fail_ids.insert(id); }
void fail_reset_registration(bool on) { reg().fail_resets = on; }
void fail_hook(const std::string &name) { reg().fail_hooks.insert(name); }
void fail_scope(bool on) { st().fail_scope = on; }

void set_seat_pad(int seat, u8 pad) {
    if (seat >= 1 && seat <= 4) st().pads[seat - 1] = pad;
}
u8 read_controller() { return st().controller; }
u8 apu_mute() { return st().mute; }
int width_requests() { return st().requests; }
i32 requested_width() { return st().requested; }
void set_width(i32 width) { st().width = width; }

FrameResult player_routine() {
    FrameResult r;
    // The game's JSR reaches the backports hub's dispatch site, which passes
    // it on to co-op and the other mods; then the after-run site.
    push(0x90);
    push(0x02);
    // Calls reach and run_body separately instead of enter, so the result can tell a handled
    // dispatch from a routine that ran. The pushed return address is pulled by whichever of the
    // two ends the call.
    const ReachResult site = reach(VL2_COOP_PLAYER_ROUTINE);
    r.dispatch = site.handled ? 1 : 0;
    if (!site.handled) {
        r.routine_ran = true;
        run_body(VL2_COOP_PLAYER_ROUTINE);
    }
    // The caller goes on after its JSR either way: the after-run site.
    reach(0x8187);
    return r;
}

// Runs one frame in a fixed order: input, frame begin, the optional game step, the player routine,
// the sprites-done site, frame end. The seats keep the raw pads, while the controller byte and the
// caller's pads[0] take what the input callback left.
FrameResult step_frame(u8 pads[2], const std::function<void()> &game) {
    const cyc_host_extras_table *x = cyc_host_extras();
    u8 frame_pads[4] = {pads[0], pads[1], 0, 0};
    set_seat_pad(1, pads[0]);
    set_seat_pad(2, pads[1]);
    if (x->input) x->input(x->user, frame_pads);
    pads[0] = frame_pads[0];
    st().controller = frame_pads[0];
    if (x->frame_begin) x->frame_begin(x->user);
    FrameResult r;
    if (game) game();
    r = player_routine();
    // The hub's sprites-done site: the pass is over, then co-op draws.
    reach(0xCCE5);
    if (x->frame_end) x->frame_end(x->user);
    // A requested width takes effect only after frame end, so the frame that asked still runs at
    // the old width. The request stays set and is applied again after each later frame, over any
    // set_width made in between; 0 means no request.
    if (st().requested) st().width = st().requested;
    ++cyc_ring_frame;
    return r;
}

}  // namespace harness

using harness::reg;
using harness::st;

// ---- The engine, machine and session services, as the real headers declare them ----

u32 cyc_ring_frame = 0;

u8 *cyc_cpu_ram() { return st().m.ram; }

u8 *cyc_chr_ram(u64 *size) {
    // A cartridge with no CHR RAM page has none to show, as in the engine.
    if (!st().m.chr_page_is_ram) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = sizeof st().m.chr_ram;
    return st().m.chr_ram;
}

u8 *cyc_ppu_ciram(u64 *size) {
    if (size) *size = sizeof st().m.ciram;
    return st().m.ciram;
}

// Tells an unreadable address from a byte that is 0: device registers and absent cartridge RAM
// return false and store 0. PRG bytes come back without overrides. With no PRG installed, $9234
// reads 0x92.
bool cyc_mod_peek_ok(u16 address, u8 *out) {
    const harness::Machine &m = st().m;
    u8 v = 0;
    bool ok = true;
    if (address < 0x2000) v = m.ram[address & 0x7FF];
    else if (address >= 0x6000 && address < 0x8000 && m.has_cart_ram) v = m.cart_ram[address - 0x6000];
    else if (address >= 0x8000 && st().prg.size() >= 0x4000)
        v = address >= 0xC000 ? st().prg[st().prg.size() - 0x4000 + (address - 0xC000)]
                              : st().prg[(address - 0x8000) % st().prg.size()];
    else if (address >= 0x8000) v = static_cast<u8>(address >> 8);  // each byte reads as its page number
    else ok = false;
    if (out) *out = ok ? v : 0;
    return ok;
}

u8 cyc_mod_peek(u16 address) {
    u8 v = 0;
    cyc_mod_peek_ok(address, &v);
    return v;
}

// Journals only the stores that land, each with a flag saying whether a scope was open. The
// journal entry remains after the scope's memory has been rolled back.
bool cyc_mod_poke(u16 address, u8 value) {
    harness::Machine &m = st().m;
    if (address < 0x2000) m.ram[address & 0x7FF] = value;
    else if (address >= 0x6000 && address < 0x8000 && m.has_cart_ram) m.cart_ram[address - 0x6000] = value;
    else return false;
    st().journal.push_back({address, value, st().scope});
    return true;
}

bool cyc_mod_chr_poke(u16 ppu_address, u8 value) {
    harness::Machine &m = st().m;
    // Refused inside a scope, and for a page that is not marked as RAM.
    if (ppu_address > 0x1FFF || st().scope || !(m.chr_page_is_ram >> (ppu_address >> 10) & 1)) return false;
    m.chr_ram[ppu_address] = value;
    return true;
}

bool cyc_mod_ciram_upload(size_t offset, const void *data, size_t length) {
    // The offset is checked first so that the subtraction cannot wrap. At offset 2000 up to 48
    // bytes fit.
    if (!data || st().scope || offset > 2048 || length > 2048 - offset) return false;
    std::memmove(st().m.ciram + offset, data, length);
    return true;
}

void cyc_mod_regs(cyc_mod_cpu_regs *out) {
    *out = st().m.regs;
    // Bit 5 always reads as set and the break bit as clear, so a P of 0x30 is reported as 0x20.
    out->p = static_cast<u8>((out->p | 0x20) & ~0x10);
}

// PC is left alone: a mod can change the registers but cannot redirect execution this way.
void cyc_mod_set_regs(const cyc_mod_cpu_regs *in) {
    cyc_mod_cpu_regs &r = st().m.regs;
    r.a = in->a;
    r.x = in->x;
    r.y = in->y;
    r.s = in->s;
    r.p = in->p;
}

// Opens a scope by copying the whole machine. It fails, leaving everything as it was, if a scope
// is already open or the test asked for a failure.
bool cyc_mod_isolate_begin() {
    harness::State &s = st();
    if (s.scope) {
        std::fprintf(stderr, "[cyc mod] isolated scopes do not nest\n");
        return false;
    }
    if (s.fail_scope) {
        std::fprintf(stderr, "[cyc mod] out of memory for the machine snapshot\n");
        return false;
    }
    s.saved = s.m;
    s.scope = true;
    // Each scope starts with hooks off, whatever an earlier scope allowed.
    s.allowed = false;
    ++s.stats.scopes;
    return true;
}

void cyc_mod_isolate_end() {
    harness::State &s = st();
    if (!s.scope) return;
    s.m = s.saved;
    s.scope = false;
    s.allowed = false;
}

bool cyc_mod_isolated() { return st().scope; }

void cyc_mod_allow_isolated_hooks(bool allow) {
    if (st().scope) st().allowed = allow;
}

// Runs a routine inside an open scope with the caller's registers, S included. The caller's struct
// receives the final registers even when the call fails.
bool cyc_mod_call(u16 pc, cyc_mod_cpu_regs *regs) {
    harness::State &s = st();
    if (!s.scope) {
        std::fprintf(stderr, "[cyc mod] cyc_mod_call($%04X) outside cyc_mod_isolate_begin/end\n", pc);
        return false;
    }
    s.m.regs.a = regs->a;
    s.m.regs.x = regs->x;
    s.m.regs.y = regs->y;
    s.m.regs.p = regs->p;
    s.m.regs.s = regs->s;
    harness::push(0x5F);
    harness::push(0xFE);
    const harness::End e = harness::enter(pc);
    cyc_mod_regs(regs);
    ++s.stats.calls;
    if (e != harness::End::returned) {
        ++s.stats.failed;
        // Each address is reported once, and at most 64 of them, so a call that fails every frame
        // does not flood the output. The failure count still rises each time.
        if (s.reported.size() < 64 && s.reported.insert(pc).second)
            std::fprintf(stderr, "[cyc mod] isolated call to $%04X did not return (%s after %llu cycles, pc $%04X)\n",
                         pc, harness::end_name(e), 1000ULL, s.m.regs.pc);
        return false;
    }
    return true;
}

// Runs a call in its own scope and keeps its RAM, cartridge RAM and registers only if it returned
// without storing to a device. On failure the machine's memory and registers and the caller's
// struct are as before.
bool cyc_mod_call_commit(u16 pc, cyc_mod_cpu_regs *regs) {
    harness::State &s = st();
    if (s.scope) {
        std::fprintf(stderr, "[cyc mod] cyc_mod_call_commit($%04X) inside an isolated scope\n", pc);
        return false;
    }
    if (!cyc_mod_isolate_begin()) return false;
    s.io_writes = 0;
    // Works on a copy, so the caller's registers change only on success.
    cyc_mod_cpu_regs r = *regs;
    if (!cyc_mod_call(pc, &r)) {
        cyc_mod_isolate_end();
        return false;
    }
    if (s.io_writes) {
        std::fprintf(stderr, "[cyc mod] committed call to $%04X stored to %llu device register(s); not committed\n", pc,
                     static_cast<unsigned long long>(s.io_writes));
        cyc_mod_isolate_end();
        return false;
    }
    // The results must be copied out before the scope ends, because ending it restores the entire
    // machine. Anything not copied here is rolled back.
    u8 ram[2048], cart[8192];
    std::memcpy(ram, s.m.ram, sizeof ram);
    std::memcpy(cart, s.m.cart_ram, sizeof cart);
    cyc_mod_isolate_end();
    std::memcpy(s.m.ram, ram, sizeof ram);
    std::memcpy(s.m.cart_ram, cart, sizeof cart);
    // S and PC keep their values from before the call, so the game's own stack position is
    // undisturbed.
    s.m.regs.a = r.a;
    s.m.regs.x = r.x;
    s.m.regs.y = r.y;
    s.m.regs.p = r.p;
    *regs = r;
    return true;
}

void cyc_mod_stats(cyc_mod_call_stats *out) { *out = st().stats; }

void cyc_mod_set_apu_audio_mute(u8 mask) { st().mute = static_cast<u8>(mask & 0x1F); }

// Lays out the PRG followed by the CHR RAM. A null or too small buffer gets nothing written and
// the needed size returned, so a caller can ask first and allocate after. With no PRG the size is
// 0.
size_t cyc_mod_copy_cart_payload(void *out, size_t capacity) {
    const harness::State &s = st();
    if (s.prg.empty()) return 0;
    const size_t chr = sizeof s.m.chr_ram;
    const size_t size = s.prg.size() + chr;
    if (!out || capacity < size) return size;
    std::memcpy(out, s.prg.data(), s.prg.size());
    std::memcpy(static_cast<u8 *>(out) + s.prg.size(), s.m.chr_ram, chr);
    return size;
}

bool cyc_mod_set_prg_read_override(u32 offset, u8 expected, u8 value) {
    harness::State &s = st();
    // The expected byte guards against patching the wrong data. With no PRG installed there is
    // nothing to compare, so the override is accepted.
    if (!s.prg.empty() && (offset >= s.prg.size() || s.prg[offset] != expected)) return false;
    for (harness::State::Override &o : s.overrides)
        if (o.offset == offset) {
            o.expected = expected;
            o.value = value;
            return true;
        }
    // The limit applies to new offsets only; changing an existing override works even when the
    // table is full.
    if (s.overrides.size() >= CYC_MOD_ROM_OVERRIDE_MAX) return false;
    s.overrides.push_back({offset, expected, value});
    return true;
}

bool cyc_mod_remove_prg_read_override(u32 offset) {
    std::vector<harness::State::Override> &rows = st().overrides;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].offset == offset) {
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}

int nes_mod_register_function_entry_plugin(const char *name, u16 pc, nes_mod_function_hook_fn callback) {
    if (!name || !*name || !callback) return 0;
    harness::Registries &r = reg();
    if (r.fail_hooks.count(name)) return 0;
    // Registering the same hook twice succeeds without adding a row. Reusing its name with another
    // address or callback fails.
    for (const harness::HookRow &row : r.hooks)
        if (std::strcmp(row.name, name) == 0) return row.pc == pc && row.callback == callback;
    if (r.hooks.size() >= NES_MOD_FUNCTION_HOOKS_MAX) return 0;
    // A hook starts disabled and does not fire until nes_mod_set_function_hook_enabled turns it
    // on.
    r.hooks.push_back({name, pc, 0, callback});
    harness::log(std::string("hook ") + name);
    return 1;
}

int nes_mod_set_function_hook_enabled(const char *name, int enabled) {
    if (!name) return 0;
    for (harness::HookRow &row : reg().hooks)
        if (std::strcmp(row.name, name) == 0) {
            // Only real changes are logged, so enabling an enabled hook succeeds silently.
            if (row.enabled != (enabled ? 1 : 0)) harness::log(std::string(enabled ? "enable " : "disable ") + name);
            row.enabled = enabled ? 1 : 0;
            return 1;
        }
    return 0;
}

int nes_mod_function_hook_count() { return static_cast<int>(reg().hooks.size()); }

int nes_mod_function_hook_at(int i, const char **name, u16 *pc, int *enabled, nes_mod_function_hook_fn *cb) {
    if (i < 0 || i >= nes_mod_function_hook_count()) return 0;
    const harness::HookRow &row = reg().hooks[static_cast<size_t>(i)];
    if (name) *name = row.name;
    if (pc) *pc = row.pc;
    if (enabled) *enabled = row.enabled;
    if (cb) *cb = row.callback;
    return 1;
}

int nes_mod_register_savestate_hook(const char *id, nes_mod_savestate_get_fn get, nes_mod_savestate_set_fn set) {
    if (!id || !*id || std::strlen(id) >= 64 || !get || !set) return 0;
    harness::Registries &r = reg();
    if (r.fail_hooks.count(id)) return 0;
    // Registering an id again swaps its functions in place, keeping its position and its
    // validator.
    for (harness::BlockRow &row : r.blocks)
        if (row.name == id) {
            row.get = get;
            row.set = set;
            return 1;
        }
    if (r.blocks.size() >= NES_MOD_SAVESTATE_MAX) return 0;
    r.blocks.push_back({id, get, set, nullptr});
    harness::log(std::string("block ") + id);
    return 1;
}

// The block must be registered first; a validator for an unknown id is refused.
int nes_mod_register_savestate_validator(const char *id, nes_mod_savestate_validate_fn validator) {
    if (!id || !validator) return 0;
    for (harness::BlockRow &row : reg().blocks)
        if (row.name == id) {
            row.validator = validator;
            return 1;
        }
    return 0;
}

extern "C" {

int nes_mod_register_activation_plugin(const char *plugin_id, nes_mod_activate_fn activate) {
    if (!plugin_id || !*plugin_id || !activate) return 0;
    harness::Registries &r = reg();
    if (r.fail_ids.count(plugin_id)) return 0;
    // The same id and function again counts as success, but a second function for a taken id is
    // refused and the first one stays.
    for (const auto &[id, fn] : r.plugins)
        if (id == plugin_id) return fn == activate;
    r.plugins.emplace_back(plugin_id, activate);
    harness::log(std::string("activation ") + plugin_id);
    return 1;
}

int nes_mod_register_reset_callback(nes_mod_reset_fn reset) {
    if (!reset || reg().fail_resets) return 0;
    for (nes_mod_reset_fn f : reg().resets)
        if (f == reset) return 1;
    reg().resets.push_back(reset);
    return 1;
}

int nes_mod_option_value(const char *package_id, const char *feature_id, const char *option_id, char *buffer,
                         std::uint32_t capacity) {
    // The buffer is emptied before any check, so a failed lookup leaves an empty string instead of
    // stale text.
    if (buffer && capacity) buffer[0] = '\0';
    if (!package_id || !feature_id || !option_id || !buffer) return 0;
    const auto it = st().options.find(std::string(package_id) + "/" + feature_id + "/" + option_id);
    // The capacity must also hold the terminator: the value shared needs 7 bytes. A value that
    // does not fit is refused, not cut short.
    if (it == st().options.end() || it->second.size() + 1 > capacity) return 0;
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return 1;
}


const char *nes_mod_external_rom_path(const char *package, const char *feature, const char *resource) {
    if (!package || !feature || !resource) return nullptr;
    return harness::external_rom(std::string(package) + "/" + feature + "/" + resource);
}

}  // extern "C"

u8 nes_input_seat(int seat) { return seat >= 1 && seat <= 4 ? st().pads[seat - 1] : 0; }

i32 cyc_video_width() { return st().width; }
// Only records the request; step_frame changes the width itself. The value is clamped to the
// limits and then made even, so 321 becomes 320 if it lies within them.
void cyc_video_request_width(i32 width) {
    width = width < CYC_VIDEO_MIN_WIDTH ? CYC_VIDEO_MIN_WIDTH : width > CYC_VIDEO_MAX_WIDTH ? CYC_VIDEO_MAX_WIDTH : width;
    st().requested = width & ~1;
    ++st().requests;
    harness::log("width " + std::to_string(st().requested));
}
void cyc_video_set_mode(i32 mode) {
    if (mode < 0 || mode > 4) return;
    st().mode = mode;
    harness::log("video mode " + std::to_string(mode));
}
i32 cyc_video_mode() { return st().mode; }

u32 cyc_render_color_value(i32 colour) { return harness::colours[colour & 63]; }
// The index wraps at 32 palette entries and the entry at 64 colours, so index 33 reads entry 1.
u32 cyc_render_color(u32 index) { return harness::colours[st().m.palette[index & 31] & 63]; }
