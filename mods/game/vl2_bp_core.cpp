// The backports hub. The site table is fixed: 13 rows registered in order,
// each enabled exactly when its feature mask meets the current one. Every
// feature switch ends in the same three steps (configure the slide with its
// request, the charge with its request, refresh the hooks). The callbacks
// for dispatch and after-run test the requests; the others test g_bp. The
// JSON composers stop at a full buffer and never write past it.
#include "mods/game/vl2_bp_core.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_control.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_bp_audio.h"
#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_coop_weapons.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"
#include "cyc/cyc_hooks.h"
#include "net/game/cyc_net.h"

// The switches in effect, as opposed to the requests in s_requested. The hub itself writes it only
// in vl2_bp_reset_features.
vl2_bp_features g_bp = {0, 0, 0, 0};
// Set together with the mute flag by --vl2bp-audio: on gives 1/1, off 0/1, nomute 1/0.
int g_bp_audio_enabled = 1;
int g_bp_audio_mute = 1;
// Null until x_power_on stores the machine's RAM pointer; until then ram() asks cyc_cpu_ram() on
// each read.
const u8 *vl2_bp_ram = nullptr;

namespace {

// Incremented at the very start of x_frame_end, so the first frame end after power-on already sees
// 1. Toggles, the scan and the CHR dump compare their frame numbers with it.
u64 s_frame = 0;
// Raised by the sprites-done site and cleared in x_frame_end after the co-op tick, so the tick can
// still see this frame's value.
int s_pass_done = 0;
constexpr u16 kTerrainRoutine = 0xCBA2;

// What was asked for: index 0 slide, 1 charge. The same numbers index kFeatureNames and are the
// feature argument of vl2_bp_set_feature.
int s_requested[2] = {0, 0};
// Calls per site callback: dispatch, after-run (its three rows share one counter), object-begin,
// sprites-done, contact.
u64 s_hits[5] = {};
// Runs parallel to kHitAddresses: entry i counts the calls made with that address.
u64 s_hit_sites[6] = {};
constexpr u16 kHitAddresses[6] = {0xE666, 0xE669, 0xE66C, 0xA611, 0xA612, 0xA61E};

// Counts the sprites of one object per frame: start is the OAM offset of an open span or -1,
// native the count of the span closed last in this frame, last the value latched at the previous
// frame end. -1 means no span was closed.
struct Probe {
    int start = -1, native = -1, last = -1;
} s_probe;

// One --vl2bp-toggle request. done makes it fire once, and it stays set across a power-on even
// though the frame counter restarts.
struct Toggle {
    i32 frame, feature, on, done;
};
Toggle s_toggle[8];
int s_toggle_count = 0;
constexpr const char *kFeatureNames[4] = {"slide", "charge", "widescreen", "noflicker"};

std::FILE *s_log = nullptr;
char s_scan_path[1024] = "";
long s_scan_frame = -1;
char s_chr_path[1024] = "";
long s_chr_frame = -1;

constexpr size_t kJson = 8192;

const u8 *ram() { return vl2_bp_ram ? vl2_bp_ram : cyc_cpu_ram(); }
// Masks to the 2 KB of internal RAM, so a mirrored address reads the same byte as its base
// address.
u8 rb(u16 a) { return ram()[a & 0x7FF]; }

// ---- Sites ----

int h_hit_scale(u16 pc);
int h_hit_rec_enemy(u16 pc);
int h_hit_rec_boss(u16 pc);
int h_hit_restore(u16 pc);

struct Site {
    const char *name;
    u16 address;
    nes_mod_function_hook_fn callback;
    int mask;
};
// Mask bits are those of vl2_bp_feature_mask: 1 slide, 2 charge, 4 character or co-op, 8 weapons.
// With weapons alone the mask is 8, which meets 0xF but not 7, so only the dispatch row is
// enabled. The name is the key by which vl2_bp_refresh_hooks finds a row again, so the names must
// stay distinct.
const Site SITES[VL2_BP_SITES] = {
    {"vl2.bp.dispatch", 0x84F9, vl2_bp_site_dispatch, 0xF},
    {"vl2.bp.after-run", 0x8187, vl2_bp_site_after_run, 7},
    {"vl2.bp.after-run-b", 0x823C, vl2_bp_site_after_run, 7},
    {"vl2.bp.after-run-c", 0xC822, vl2_bp_site_after_run, 7},
    {"vl2.bp.object-begin", 0xCE69, vl2_bp_site_object_begin, 7},
    {"vl2.bp.sprites-done", 0xCCE5, vl2_bp_site_sprites_done, 7},
    {"vl2.bp.contact", 0xE58A, vl2_bp_site_contact, 1},
    {"vl2.bp.hit-enemy-dmg", 0xE666, h_hit_scale, 2},
    {"vl2.bp.hit-enemy-destroy", 0xE669, h_hit_rec_enemy, 2},
    {"vl2.bp.hit-enemy-after", 0xE66C, h_hit_restore, 2},
    {"vl2.bp.hit-boss-dmg", 0xA611, h_hit_scale, 2},
    {"vl2.bp.hit-boss-destroy", 0xA612, h_hit_rec_boss, 2},
    {"vl2.bp.hit-boss-final", 0xA61E, h_hit_restore, 2},
};

// Two rows can share a callback, so the address tells the sites apart. The count is taken before
// the charge switch is tested.
void count_hit_site(u16 pc) {
    for (int i = 0; i < 6; ++i)
        if (kHitAddresses[i] == pc) ++s_hit_sites[i];
}
int h_hit_scale(u16 pc) {
    count_hit_site(pc);
    return g_bp.charge ? vl2_charge_hit_scale() : 0;
}
int h_hit_rec_enemy(u16 pc) {
    count_hit_site(pc);
    return g_bp.charge ? vl2_charge_hit_record_enemy() : 0;
}
int h_hit_rec_boss(u16 pc) {
    count_hit_site(pc);
    return g_bp.charge ? vl2_charge_hit_record_boss() : 0;
}
int h_hit_restore(u16 pc) {
    count_hit_site(pc);
    return g_bp.charge ? vl2_charge_hit_restore() : 0;
}

// Closes the open player-sprite span: OAM entries from its start to the
// current index whose tile is not $87.
void close_span() {
    // Nothing is open, so the count from an earlier close is kept.
    if (s_probe.start < 0) return;
    const int end = rb(0x06);
    int count = 0;
    // The offset wraps within the 256-byte OAM page: from $F8 to $08 it visits $F8, $FC, $00 and
    // $04, four entries. The limit of 64 steps ends the walk if the offsets never meet because
    // they differ by something other than a multiple of 4.
    for (int i = s_probe.start, steps = 0; i != end && steps < 64; i = (i + 4) & 0xFF, ++steps)
        if (rb(static_cast<u16>(0x0201 + i)) != 0x87) ++count;
    s_probe.native = count;
    s_probe.start = -1;
}

// ---- Switching ----

void apply_requests() {
    // Both are configured before the refresh because the hook mask is computed from g_bp and not
    // from the requests.
    vl2_slide_configure(s_requested[0]);
    vl2_charge_configure(s_requested[1]);
    vl2_bp_refresh_hooks();
}

// ---- JSON ----

// Appends what the writer wrote, trusting at most what fits.
struct Out {
    char *b;
    size_t size, n;
    // Space left including the terminator, or 0 once only the terminator's byte remains. Testing n
    // + 1 < size also avoids an underflow when size is 0.
    size_t room() const { return n + 1 < size ? size - n : 0; }
    // Takes the length a writer reports, which for vsnprintf is the untruncated length, and clamps
    // it. With size 10 and n 4 the room is 6; a reported 20 adds 5, n becomes 9 and room() is 0
    // from then on.
    void add(size_t wrote) {
        if (!room()) return;
        n += wrote < room() ? wrote : room() - 1;
    }
    void f(const char *fmt, ...) {
        if (!room()) return;
        va_list ap;
        va_start(ap, fmt);
        const int w = std::vsnprintf(b + n, room(), fmt, ap);
        va_end(ap);
        if (w > 0) add(static_cast<size_t>(w));
    }
    // Hands the writer the rest of the buffer, so it must terminate within that room and return
    // its character count without the terminator.
    template <typename Fn>
    void member(Fn fn, bool comma) {
        if (comma) f(",");
        if (room()) add(fn(b + n, room()));
    }
};

size_t json_slide(char *b, size_t s) { return vl2_slide_json(b, s); }
size_t json_charge(char *b, size_t s) { return vl2_charge_json(b, s); }
size_t json_tiles(char *b, size_t s) { return vl2_tp_json(b, s); }
size_t json_brask(char *b, size_t s) { return vl2_brask_json(b, s); }
size_t json_weapons(char *b, size_t s) { return vl2_weapons_json(b, s); }
size_t json_coop(char *b, size_t s) { return vl2_coop_json(b, s); }
size_t json_menu(char *b, size_t s) { return vl2_coop_menu_json(b, s); }
size_t json_coop_weapons(char *b, size_t s) { return vl2_coop_weapons_json(b, s); }
size_t json_view(char *b, size_t s) { return vl2_coop_view_json(b, s); }

// vl2_bp_log_line leaves the outer object open, so the closing brace is added here. Flushing after
// each line keeps the log complete up to the last frame if the process dies.
void log_state() {
    static char line[kJson];
    const size_t n = vl2_bp_log_line(line, sizeof line);
    std::fprintf(s_log, "%.*s}\n", static_cast<int>(n), line);
    std::fflush(s_log);
}

// The body is a list of members without outer braces; the static buffer keeps 8 KB off the stack.
void tcp_state(int32_t id, const char *) {
    static char body[kJson];
    vl2_bp_state_body(body, sizeof body);
    cyc_control()->ok(id, body);
}

// ---- Options ----

bool frame_file(const char *value, long *frame, char *path, size_t size) {
    const char *colon = std::strchr(value, ':');
    if (!colon) return false;
    const long f = std::atol(value);
    if (f <= 0) return false;
    *frame = f;
    std::snprintf(path, size, "%s", colon + 1);
    return true;
}

bool take_toggle(const char *value) {
    if (s_toggle_count >= 8) return false;
    long frame = 0;
    char name[16] = "", state[8] = "";
    // "300:charge:on" yields frame 300, feature 1 and on 1. The widths 15 and 7 match the buffers
    // less their terminators.
    if (std::sscanf(value, "%ld:%15[a-z]:%7s", &frame, name, state) != 3) return false;
    int feature = -1;
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(name, kFeatureNames[i]) == 0) feature = i;
    if (feature < 0) return false;
    int on = -1;
    if (std::strcmp(state, "on") == 0) on = 1;
    else if (std::strcmp(state, "off") == 0) on = 0;
    if (on < 0) return false;
    s_toggle[s_toggle_count++] = {static_cast<i32>(frame), feature, on, 0};
    return true;
}

bool x_option(void *, const char *name, const char *value) {
    if (!name || !value) return false;
    if (std::strcmp(name, "--vl2bp-log") == 0) {
        // The new file is opened before the old one is closed, so a failed open leaves the current
        // log running.
        std::FILE *f = std::fopen(value, "w");
        if (!f) return false;
        if (s_log) std::fclose(s_log);
        s_log = f;
        return true;
    }
    if (std::strcmp(name, "--vl2bp-chr-dump") == 0)
        return frame_file(value, &s_chr_frame, s_chr_path, sizeof s_chr_path);
    if (std::strcmp(name, "--vl2bp-scan") == 0)
        return frame_file(value, &s_scan_frame, s_scan_path, sizeof s_scan_path);
    if (std::strcmp(name, "--vl2bp-toggle") == 0) return take_toggle(value);
    if (std::strcmp(name, "--vl2bp-audio") == 0) {
        if (std::strcmp(value, "on") == 0) g_bp_audio_enabled = 1, g_bp_audio_mute = 1;
        else if (std::strcmp(value, "off") == 0) g_bp_audio_enabled = 0, g_bp_audio_mute = 1;
        else if (std::strcmp(value, "nomute") == 0) g_bp_audio_enabled = 1, g_bp_audio_mute = 0;
        else return false;
        return true;
    }
    if (std::strcmp(name, "--vl4-rom") == 0) {
        // An image that is already loaded is kept and the new path is not read.
        if (g_vl4) return true;
        char message[160] = "";
        if (vl4_donor_load(value, message, sizeof message)) return true;
        std::fprintf(stderr, "--vl4-rom: %s\n", message);
        return false;
    }
    const int feature = std::strcmp(name, "--slide") == 0 ? 0 : std::strcmp(name, "--charge") == 0 ? 1 : -1;
    if (feature < 0) return false;
    int on = -1;
    if (std::strcmp(value, "on") == 0) on = 1;
    else if (std::strcmp(value, "off") == 0) on = 0;
    if (on < 0) return false;
    // Options act in the order they arrive, so the image has to be given before the switch. Off
    // needs no image.
    if (on && !g_vl4) {
        std::fprintf(stderr, "%s on needs --vl4-rom FILE first\n", name);
        return false;
    }
    // While the net lock holds, the option is accepted but changes nothing, so it does not count
    // as a bad argument.
    if (vl2_net_locked()) return true;
    s_requested[feature] = on;
    apply_requests();
    return true;
}

// ---- Frame end ----

void run_toggles() {
    for (int i = 0; i < s_toggle_count; ++i) {
        Toggle &t = s_toggle[i];
        // A frame of 0 or less fires at the first frame end; otherwise the entry waits until
        // s_frame reaches it. An entry for frame 300 fires at the end of frame 300, since the
        // counter has already advanced.
        if (t.done || (t.frame > 0 && static_cast<u64>(t.frame) > s_frame)) continue;
        // Marked before the switch is tried, so an entry that the lock or a missing image turns
        // down is not tried again.
        t.done = 1;
        if (t.feature == 2) vl2_ws_set_mod_enabled(t.on != 0);
        else if (t.feature == 3) vl2_noflicker_set(t.on != 0);
        else if (!(t.on && !g_vl4) && !vl2_net_locked()) {
            s_requested[t.feature] = t.on;
            apply_requests();
        }
        std::fprintf(stderr, "[Mods] frame %ld: %s %s\n", static_cast<long>(s_frame), kFeatureNames[t.feature],
                     t.on ? "on" : "off");
    }
}

void dump_chr() {
    u64 size = 0;
    const u8 *chr = cyc_chr_ram(&size);
    if (!chr || !size) return;
    std::FILE *f = std::fopen(s_chr_path, "wb");
    if (!f) return;
    std::fwrite(chr, 1, static_cast<size_t>(size), f);
    std::fclose(f);
}

// Order matters here. Counting comes first so that toggles and dumps see this frame's number, and
// toggles run before the features' own frame-end work so that a switch already applies to it.
void x_frame_end(void *) {
    vl2_bp_count_frame();
    run_toggles();
    // The features' frame-end steps pause while co-op is busy or its menu is open; the co-op tick
    // below runs regardless.
    if (!vl2_coop_busy() && !vl2_coop_menu_active()) {
        if (g_bp.slide) vl2_slide_frame_end();
        if (g_bp.charge) vl2_charge_frame_end();
    }
    vl2_coop_tick();
    // The tile pool needs its frame end as long as one of its possible users is on, not just slide
    // or charge.
    if (g_bp.slide || g_bp.charge || vl2_brask_composing() || vl2_coop_enabled()) vl2_tp_frame_end();
    vl2_bp_set_pass_done(0);
    vl2_audio_frame_end();
    // Latched before the log line is written, because that line reports s_probe.last as "native".
    s_probe.last = s_probe.native;
    s_probe.native = -1;
    if (s_log) log_state();
    if (s_scan_path[0] && s_scan_frame == static_cast<long>(s_frame)) vl2_bp_scan_stage(s_scan_path);
    if (s_chr_path[0] && s_chr_frame == static_cast<long>(s_frame)) dump_chr();
}

// Restarts the frame count and the per-run state. The requests, g_bp and the hook states are kept,
// so features stay switched as they were.
void x_power_on(void *) {
    s_frame = 0;
    s_pass_done = 0;
    vl2_bp_ram = cyc_cpu_ram();
    vl2_tp_reset();
    vl2_slide_reset();
    vl2_charge_reset();
    vl2_audio_reset();
}

void x_tcp_setup(void *) {
    if (const cyc_control_ops *port = cyc_control())
        port->command("vl2_bp_state", "VL4 backports: slide and charge state", tcp_state);
}

void x_audio_mix(void *, i16 *samples, size_t count) {
    if (g_bp.slide || g_bp.charge) vl2_audio_mix(samples, count);
}

// The sound overlay is not part of the save block, so it starts afresh after a load.
void x_state_loaded(void *) { vl2_audio_reset(); }

const cyc_host_option OPTIONS[8] = {
    {"--vl2bp-log", 1, "FILE: one JSON line per frame (the backports' state; probes)"},
    {"--vl2bp-chr-dump", 1, "FRAME:FILE: write CHR RAM after that frame (probes)"},
    {"--slide", 1, "on | off: the VL4 slide backport (overrides Mods; needs --vl4-rom)"},
    {"--charge", 1, "on | off: the VL4 charged blaster backport (overrides Mods; needs --vl4-rom)"},
    {"--vl2bp-scan", 1, "FRAME:FILE: write the stage's terrain classes after that frame (probes)"},
    {"--vl2bp-audio", 1,
     "on | off | nomute: VL4's sound effects overlay (default on; off, or on without taking the channel, for A/B "
     "probes)"},
    {"--vl4-rom", 1, "FILE: the Vorlen 4 (USA) image the backports read"},
    {"--vl2bp-toggle", 1,
     "FRAME:slide|charge|widescreen|noflicker:on|off: switch a mod at that frame's end (repeatable; mid-session "
     "probes)"},
};

// Value-initialised first, so a table entry not assigned here stays null or zero. option_count
// must equal the length of OPTIONS.
const cyc_host_extras_table EXTRAS = [] {
    cyc_host_extras_table e{};
    e.power_on = x_power_on;
    e.frame_end = x_frame_end;
    e.options = OPTIONS;
    e.option_count = 8;
    e.option = x_option;
    e.tcp_setup = x_tcp_setup;
    e.audio_mix = x_audio_mix;
    e.state_loaded = x_state_loaded;
    return e;
}();

// ---- Save block ----

void put16(u8 *p, size_t v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
unsigned get16(const u8 *p) { return p[0] | p[1] << 8; }

}  // namespace

// ---- Frame counter, pass flag, CHR upload, probe ----

u64 vl2_bp_frame() { return s_frame; }
int vl2_bp_pass_done() { return s_pass_done; }
void vl2_bp_set_pass_done(int on) { s_pass_done = on ? 1 : 0; }
void vl2_bp_count_frame() { ++s_frame; }
void vl2_bp_core_reset() {
    s_frame = 0;
    s_pass_done = 0;
}

// Writes the 16 bytes of one tile and stops at the first refused byte; the bytes before it stay
// written.
bool vl2_bp_chr_upload(u16 address, const u8 *tile) {
    bool ok = false;
    for (int i = 0; i < 16; ++i) {
        ok = cyc_mod_chr_poke(static_cast<u16>(address + i), tile[i]);
        if (!ok) break;
    }
    return ok;
}

// Runs the game's own terrain routine for one point. Its arguments go in zero page: x in $08/$09,
// the low byte of y in $0A, and the carry of y added to $F9 in $0B, so y = $0130 gives $0A = $30
// and $0B = $F9's value plus 1. The class comes back in $00, or -1 when the call fails. $08 to $0B
// are not restored here.
int vl2_bp_probe_class(int x, int y) {
    cyc_mod_cpu_regs regs;
    cyc_mod_regs(&regs);
    cyc_mod_poke(0x08, static_cast<u8>(x));
    cyc_mod_poke(0x09, static_cast<u8>(x >> 8));
    cyc_mod_poke(0x0A, static_cast<u8>(y));
    cyc_mod_poke(0x0B, static_cast<u8>(cyc_mod_peek(0xF9) + (y >> 8)));
    if (!cyc_mod_call(kTerrainRoutine, &regs)) return -1;
    return cyc_mod_peek(0x00);
}

// ---- Sites ----

int vl2_bp_site_dispatch(u16) {
    ++s_hits[0];
    const int r = vl2_coop_dispatch();
    // Any nonzero answer from co-op ends the dispatch and skips all steps below, but only 1 is
    // passed on as 1; another value returns 0.
    if (r) return r == 1 ? 1 : 0;
    if (vl2_brask_dispatch()) return 1;
    vl2_weapons_dispatch();
    vl2_coop_stop_controller();
    // Charge runs before slide and its result is dropped; the slide's result alone becomes the
    // site's return value.
    if (s_requested[1]) vl2_charge_dispatch();
    return s_requested[0] ? vl2_slide_dispatch() : 0;
}

int vl2_bp_site_after_run(u16) {
    ++s_hits[1];
    if (s_requested[0]) vl2_slide_after_run();
    if (s_requested[1]) vl2_charge_after_run();
    vl2_coop_after_run();
    return 0;
}

int vl2_bp_site_object_begin(u16) {
    ++s_hits[2];
    // The next object beginning means the previous one has finished emitting, so its span is
    // closed first. A new one opens only for object 0 ($2B), at the current OAM index in $06.
    close_span();
    if (rb(0x2B) == 0) s_probe.start = rb(0x06);
    // The drawers are asked in a fixed order and the first to claim the object ends the chain, so
    // at most one of them draws it.
    if (vl2_brask_item_draw()) return 1;
    if (vl2_brask_composing() && vl2_brask_draw()) return 1;
    if (g_bp.slide && vl2_slide_object_begin()) return 1;
    if (g_bp.charge) return vl2_charge_object_begin() ? 1 : 0;
    return 0;
}

int vl2_bp_site_sprites_done(u16) {
    ++s_hits[3];
    vl2_bp_set_pass_done(1);
    // Closed before co-op draws, so that sprites added by vl2_coop_draw are not counted in the
    // span.
    close_span();
    vl2_coop_draw();
    if (g_bp.slide) vl2_slide_sprites_done();
    if (g_bp.charge) vl2_charge_sprites_done();
    return 0;
}

int vl2_bp_site_contact(u16) {
    ++s_hits[4];
    return g_bp.slide ? vl2_slide_contact() : 0;
}

u64 vl2_bp_hits(int index) { return index >= 0 && index < 5 ? s_hits[index] : 0; }
u64 vl2_bp_hit_sites(int index) { return index >= 0 && index < 6 ? s_hit_sites[index] : 0; }
int vl2_bp_probe_native() { return s_probe.native; }
int vl2_bp_probe_last() { return s_probe.last; }

// ---- Registration and switches ----

bool vl2_bp_register() {
    bool ok = vl2_coop_register();
    // The call stands left of && so that every row is still registered after one has failed; the
    // result reports whether all succeeded.
    for (const Site &s : SITES) ok = nes_mod_register_function_entry_plugin(s.name, s.address, s.callback) && ok;
    vl2_charge_register();
    ok = nes_mod_register_savestate_hook("vl2.backports", vl2_bp_block_get, vl2_bp_block_set) && ok;
    ok = nes_mod_register_savestate_validator("vl2.backports", vl2_bp_block_valid) && ok;
    return ok;
}

int vl2_bp_feature_mask() {
    int mask = 0;
    if (g_bp.slide) mask |= 1;
    if (g_bp.charge) mask |= 2;
    // Character and co-op share one bit, as they need the same sites.
    if (vl2_brask_available() || vl2_coop_enabled()) mask |= 4;
    if (vl2_weapons_enabled()) mask |= 8;
    return mask;
}

// Sets each row both on and off, so it has to be called after anything that vl2_bp_feature_mask
// reads has changed.
void vl2_bp_refresh_hooks() {
    const int mask = vl2_bp_feature_mask();
    for (const Site &s : SITES) nes_mod_set_function_hook_enabled(s.name, (s.mask & mask) != 0);
    // The character's shield site also carries co-op's enemy contact.
    vl2_brask_refresh_shield();
}

// Takes only slide (0) and charge (1); the other two toggle names have their own setters. Ignored
// while the net lock holds.
void vl2_bp_set_feature(int feature, bool on) {
    if (vl2_net_locked() || feature < 0 || feature > 1) return;
    s_requested[feature] = on ? 1 : 0;
    apply_requests();
}

void vl2_bp_reset_features() {
    if (vl2_net_locked()) return;
    s_requested[0] = s_requested[1] = 0;
    // Both are configured off before g_bp is cleared, which lets the charge give back its pool ids
    // and colours; the refresh then sees no slide or charge bit.
    vl2_slide_configure(0);
    vl2_charge_configure(0);
    g_bp = {0, 0, 0, 0};
    vl2_bp_refresh_hooks();
}

// Reports the request, whereas vl2_bp_slide_on reports the switch in effect.
int vl2_bp_player_feature(int feature) { return feature == 0 || feature == 1 ? s_requested[feature] : 0; }

bool vl2_bp_tiles_pending() {
    if (!g_bp.slide && !g_bp.charge && !vl2_brask_composing()) return false;
    return vl2_tp_pending() != 0;
}

// Writes raw text into the same file as the JSON lines and adds no newline.
void vl2_bp_logf(const char *format, ...) {
    if (!s_log) return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(s_log, format, ap);
    va_end(ap);
}

int vl2_bp_scan_stage(const char *path) {
    std::FILE *f = std::fopen(path, "w");
    if (!f) return 0;
    // The scan makes over 30,000 routine calls (1024 columns of 30 rows), so it runs inside an
    // isolate bracket. Once begun, the bracket is closed on the single way out.
    if (!cyc_mod_isolate_begin()) {
        std::fclose(f);
        return 0;
    }
    std::fprintf(f, "stage %d\n", cyc_mod_peek(0x2A));
    cyc_mod_cpu_regs base;
    cyc_mod_regs(&base);
    for (int x = 0; x <= 8184; x += 8) {
        char row[31];
        for (int k = 0; k < 30; ++k) {
            const int y = k * 8;
            // A fresh copy for each point, because the call receives the registers by pointer and
            // may change them.
            cyc_mod_cpu_regs regs = base;
            cyc_mod_poke(0x08, static_cast<u8>(x));
            cyc_mod_poke(0x09, static_cast<u8>(x >> 8));
            cyc_mod_poke(0x0A, static_cast<u8>(y));
            cyc_mod_poke(0x0B, cyc_mod_peek(0xF9));
            // One character per class: class 0 is '0', class 3 is '3', and '?' marks a failed
            // call. A row lists one column from top to bottom, y 0 to 232, so y never carries into
            // $0B.
            row[k] = cyc_mod_call(kTerrainRoutine, &regs) ? static_cast<char>('0' + cyc_mod_peek(0x00)) : '?';
        }
        row[30] = 0;
        std::fprintf(f, "%04X %s\n", x, row);
    }
    cyc_mod_isolate_end();
    std::fclose(f);
    return 1;
}

const cyc_host_extras_table *vl2_bp_extras() { return &EXTRAS; }

// ---- JSON ----

size_t vl2_bp_log_line(char *buffer, size_t size) {
    Out o{buffer, size, 0};
    if (size) buffer[0] = 0;
    o.f("{\"frame\":%llu,\"status\":%u,\"x\":%u,\"y\":%u,\"flag\":%u,\"hp\":%u,\"bhp\":%u,\"ai\":%u,\"scr\":%u,"
        "\"sx\":%u,\"lad\":%u,",
        static_cast<unsigned long long>(s_frame), rb(0x2C), rb(0x0460), rb(0x04A0), rb(0x0420), rb(0x06C0),
        rb(0x06C1), rb(0xB1), rb(0x0440), static_cast<unsigned>((rb(0x0460) - rb(0x1F)) & 0xFF), rb(0x35));
    o.f("\"net\":[%u,%d],", static_cast<unsigned>(nes_netplay_sim_tick()), cyc_net_replaying());
    o.member(json_slide, false);
    o.member(json_charge, true);
    o.member(json_tiles, true);
    o.member(json_brask, true);
    o.member(json_weapons, true);
    o.member(json_coop, true);
    o.member(json_menu, true);
    o.member(json_coop_weapons, true);
    auto ull = [](u64 v) { return static_cast<unsigned long long>(v); };
    o.f(",\"hits\":[%llu,%llu,%llu,%llu,%llu],\"hitsites\":[%llu,%llu,%llu,%llu,%llu,%llu]", ull(s_hits[0]),
        ull(s_hits[1]), ull(s_hits[2]), ull(s_hits[3]), ull(s_hits[4]), ull(s_hit_sites[0]), ull(s_hit_sites[1]),
        ull(s_hit_sites[2]), ull(s_hit_sites[3]), ull(s_hit_sites[4]), ull(s_hit_sites[5]));
    int emit = 0, total = 0, mism = 0;
    vl2_sprites_pose(&emit, &total, &mism);
    o.f(",\"vl\":{\"native\":%d,\"emit\":%d,\"total\":%d,\"mism\":%d}", s_probe.last, emit, total, mism);
    return o.n;
}

size_t vl2_bp_state_body(char *buffer, size_t size) {
    Out o{buffer, size, 0};
    if (size) buffer[0] = 0;
    o.f("\"slide_on\":%d,\"charge_on\":%d,\"player\":[%u,%u],", g_bp.slide, g_bp.charge, rb(0x0460), rb(0x04A0));
    o.member(json_slide, false);
    o.member(json_charge, true);
    o.member(json_coop, true);
    o.member(json_weapons, true);
    o.member(json_view, true);
    o.member(json_menu, true);
    o.member(json_coop_weapons, true);
    return o.n;
}

// ---- Save block ----

int vl2_bp_block_get(void *buffer, int capacity) {
    if (!buffer || capacity <= 7) return -1;
    u8 *p = static_cast<u8 *>(buffer);
    std::memcpy(p, "BP04", 4);
    p[4] = static_cast<u8>(g_bp.slide);
    p[5] = static_cast<u8>(g_bp.charge);
    p[6] = p[7] = 0;
    if (capacity <= 9) return -1;
    int at = 8;
    // Leaves two bytes for the length, lets the part write behind them, and fills in the length
    // once it is known.
    auto part = [&](int (*get)(void *, int)) {
        if (capacity - at < 2) return false;
        const int n = get(p + at + 2, capacity - at - 2);
        if (n < 0 || n > 0xFFFF) return false;
        put16(p + at, static_cast<size_t>(n));
        at += 2 + n;
        return true;
    };
    if (!part(vl2_slide_state_get) || !part(vl2_charge_state_get) || !part(vl2_tp_state_get)) return -1;
    return at;
}

// An empty block is valid and means a reset. Otherwise both flags must equal the switches now in
// effect, so a state saved with slide on is refused while slide is off.
int vl2_bp_block_valid(const void *data, unsigned length) {
    if (!data || length == 0) return 1;
    const u8 *p = static_cast<const u8 *>(data);
    if (length < 12 || std::memcmp(p, "BP04", 4) != 0) return 0;
    return p[4] == static_cast<u8>(g_bp.slide) && p[5] == static_cast<u8>(g_bp.charge);
}

// Reads the parts in the order vl2_bp_block_get wrote them. For parts of 10, 76 and 20 bytes the
// lengths are at 8, 20 and 98 and the data at 10, 22 and 100, ending at 120.
int vl2_bp_block_set(const void *data, unsigned length) {
    if (!data || length == 0) {
        vl2_tp_reset();
        vl2_slide_reset();
        vl2_charge_reset();
        return 1;
    }
    if (!vl2_bp_block_valid(data, length)) return 0;
    vl2_tp_reset();
    const u8 *p = static_cast<const u8 *>(data);
    const size_t len = length;
    const size_t s = get16(p + 8);
    // s + 11 is the second byte of the next length, so this check also covers the read of c below;
    // the 13 + s + c check does the same for t.
    if (!(s + 11 < len) || !vl2_slide_state_set(p + 10, s)) return 0;
    const size_t c = get16(p + 10 + s);
    // The charge part is taken only when c is exactly 76, so a changed seat record makes older
    // blocks fail here.
    if (12 + s + c > len || !vl2_charge_state_set(p + 12 + s, c)) return 0;
    if (!(13 + s + c < len)) return 0;
    const size_t t = get16(p + 12 + s + c);
    if (14 + s + c + t > len) return 0;
    return vl2_tp_state_set(p + 14 + s + c, t);
}

int vl2_bp_slide_on() { return g_bp.slide; }
int vl2_bp_charge_flash() { return g_bp.charge_flash; }
