// Widescreen diagnostics. Fragments are written piece by piece through an
// appender that stops at the end of its buffer (keeping the terminator), so
// no writer ever goes past what it was given; the reply and log buffers are
// sized so that nothing is cut at the members' widest values. The census,
// the dump and the probe keep their files for the process and close them
// from exit handlers.
#include "mods/game/vl2_ws_diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_control.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_video.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_overflow.h"
#include "mods/game/vl2_coop_spawn.h"
#include "mods/game/vl2_game.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_preview.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_render.h"

namespace {

using ull = unsigned long long;


// Appends formatted text; a piece that does not fit is cut at the end of
// the buffer and everything after it is dropped.
struct Out {
    char *buf;
    size_t size;
    size_t len = 0;

    // A null buffer is treated as size 0, so every later write is dropped. Otherwise the text
    // starts out terminated, even if nothing is ever put in it.
    Out(char *b, size_t n) : buf(b), size(b ? n : 0) {
        if (size) buf[0] = 0;
    }
    // One byte is always kept for the terminator, so a 10-byte buffer is full at length 9.
    bool full() const { return size == 0 || len + 1 >= size; }
    void put(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        if (full()) return;
        va_list ap;
        va_start(ap, format);
        const int w = std::vsnprintf(buf + len, size - len, format, ap);
        va_end(ap);
        // A formatting failure may leave partial text behind, so the terminator is put back where
        // the piece began and the length stays as it was.
        if (w < 0) {
            buf[len] = 0;
            return;
        }
        // vsnprintf returns the uncut length. With size 10 and len 6, a piece of 5 would reach 11,
        // so len becomes 9 and the buffer counts as full.
        len = len + static_cast<size_t>(w) < size ? len + static_cast<size_t>(w) : size - 1;
    }
    // A fragment writer of the same kind (returns what it wrote).
    void fragment(size_t (*writer)(char *, size_t)) {
        // The writer gets only the space that is left and must return the number of characters it
        // wrote, because the next piece starts at that point.
        if (full()) return;
        len += writer(buf + len, size - len);
        if (len >= size) len = size - 1;
    }
};

const u8 *ram() { return cyc_cpu_ram(); }
// The mask folds any address into the 2 KB of RAM, and without RAM the byte reads as 0.
u8 rb(int a) { return ram() ? ram()[a & 0x7FF] : 0; }
// A 16-bit position in pixels: $1F is the low byte and $20 the high byte.
int camera() { return rb(0x1F) | rb(0x20) << 8; }

// Audit.
bool s_audit = false;
// Filled by the compositor's reference drawing during an audit and compared there with both the
// native and the composed picture.
u32 s_reference[256 * 240];

// Census.
struct CensusEvent {
    // dx is the enemy's distance from the camera's left edge when it appeared. It is negative to
    // the left and above 255 to the right of the native picture.
    i32 frame, type, dx;
};
// Limits only the list of single events; the totals per type go on counting after it is full.
constexpr int CENSUS_EVENTS = 400;
bool s_census_armed = false;
u64 s_census_frames = 0;
u64 s_alive[256], s_spawned[256];
CensusEvent s_events[CENSUS_EVENTS];
int s_event_count = 0;
// The slots' activity in the previous census frame, needed to tell a new enemy from one that was
// already there.
bool s_was_active[16];

// Log.
long s_log_frame = 0;

// Parts dump.
bool s_parts_read = false;
// Stays null unless its environment variable names a file that could be opened; the dump then does
// nothing.
std::FILE *s_parts = nullptr;
long s_parts_frame = 0;

// OAM probe.
bool s_probe_read = false;
std::FILE *s_probe = nullptr, *s_probe_dma = nullptr;
long s_probe_line = 0, s_dma_line = 0;
bool s_exit_registered = false;

// The pointers are cleared after closing, so a second call, from a restart or at exit, does not
// close a file twice.
void close_files() {
    if (s_parts) std::fclose(s_parts);
    if (s_probe) std::fclose(s_probe);
    if (s_probe_dma) std::fclose(s_probe_dma);
    s_parts = s_probe = s_probe_dma = nullptr;
}

void at_exit() {
    // The census was asked for: a file that cannot be written is said, not
    // skipped without a word.
    if (s_census_armed && !vl2_ws_diag_census_write())
        std::fprintf(stderr, "[Widescreen] cannot write the census to %s\n", vl2_ws_census_path());
    // Comes after the census, which opens and closes a file of its own.
    close_files();
}

void register_exit() {
    // The flag is set only if atexit accepted the handler, so a refused registration is tried
    // again at the next request and an accepted one is not repeated.
    if (!s_exit_registered) s_exit_registered = std::atexit(at_exit) == 0;
}

void census_frame() {
    if (!ram()) return;
    // Raised before the slots are looked at, so events in the first counted frame carry frame
    // number 1.
    ++s_census_frames;
    const int cam = camera();
    for (int k = 0; k < 16; ++k) {
        // Bit 7 of $0430 + k marks slot k as in use.
        const bool active = (rb(0x430 + k) & 0x80) != 0;
        if (active) {
            const int type = rb(0x410 + k);
            ++s_alive[type];
            // A spawn is a change from inactive to active. A slot that is refilled without an
            // inactive frame between adds to the alive count but not to the spawns.
            if (!s_was_active[k]) {
                ++s_spawned[type];
                if (s_event_count < CENSUS_EVENTS) {
                    // The high byte counts screens of 256 pixels: a high byte of 2 and a low byte
                    // of 16 give 528, which is 28 from a camera at 500.
                    const int x = rb(0x450 + k) * 256 + rb(0x470 + k);
                    s_events[s_event_count++] = {static_cast<i32>(s_census_frames), type, x - cam};
                }
            }
        }
        s_was_active[k] = active;
    }
}

void log_line() {
    std::FILE *f = vl2_ws_log_file();
    if (!f) return;
    // The compositor's values then belong to this frame.
    i32 w, h;
    // The call is made for its effect on the compositor's counters; the size is ignored.
    cyc_render_present(&w, &h);
    static char line[VL2_WS_LOG_BUFFER];
    Out o(line, sizeof line - 2);  // room kept for the closing "}\n"
    o.put("{\"frame\":%ld,", s_log_frame++);
    o.fragment(vl2_ws_state_json);
    // The writer was given two bytes less than the buffer, so the text ends at sizeof line - 3 at
    // the latest, and the brace, newline and terminator still fit exactly.
    std::memcpy(line + o.len, "}\n", 3);
    std::fputs(line, f);
}

// Pixels where two 256 × 240 pictures differ.
int differing(const u32 *a, const u32 *b) {
    int n = 0;
    for (int i = 0; i < 256 * 240; ++i) n += a[i] != b[i];
    return n;
}

// Whether the latched OAM puts more than 8 entries on some line.
bool crowded_line(const u8 *oam) {
    u8 on_line[240] = {};
    for (int i = 0; i < 64; ++i) {
        const int y = oam[4 * i];
        if (y > 238) continue;
        for (int r = y + 1; r <= y + 8 && r < 240; ++r)
            if (++on_line[r] > 8) return true;
    }
    return false;
}

}  // namespace

// ---- State fragment -----------------------------------------------------

void vl2_game_values(vl2_game_json_values &v) {
    const int cam = camera();
    v.enemy_slots = v.enemy_margin = 0;
    for (int k = 0; k < 16; ++k) {
        int tag = 0;
        // The dormancy table also covers the 16 slots before the enemies, so enemy k is asked for
        // as 16 + k.
        const int d = vl2_game_dormancy(16 + k, &tag);
        // A result outside 0-3 is shown as '0', which keeps the text at one digit for each slot.
        v.dstate[k] = static_cast<char>('0' + (d >= 0 && d <= 3 ? d : 0));
        const bool on = (rb(0x430 + k) & 0x80) != 0;
        v.dflag[k] = on ? 'x' : '.';
        if (on) {
            ++v.enemy_slots;
            const int dx = rb(0x450 + k) * 256 + rb(0x470 + k) - cam;
            // Counts active enemies whose position lies outside the native 256-pixel picture, on
            // either side.
            if (dx < 0 || dx > 255) ++v.enemy_margin;
        }
    }
    v.dstate[16] = v.dflag[16] = 0;
    v.slots_max = 0;
    // Finds the largest number of slots that was ever in use together. A full house of 16 is
    // tested first; otherwise the search goes down from 15, and 0 remains if no entry is set.
    if (vl2_game_slots_hist(16)) v.slots_max = 16;
    else
        for (int n = 15; n > 0 && !v.slots_max; --n)
            if (vl2_game_slots_hist(n)) v.slots_max = n;
    v.frames_16_of_16 = vl2_game_slots_hist(16);
    // The order is part of the format: vl2_game_format prints these counters by position, so a
    // change here needs the same change in its member names.
    const int first[7] = {VL2_GS_DORMANT_TOTAL, VL2_GS_ACTIVATED,    VL2_GS_SLOT_FULL_EVENTS, VL2_GS_RESERVE_FRAMES,
                          VL2_GS_STAND_FRAMES,  VL2_GS_DAMAGE_NEAR, VL2_GS_DAMAGE_FAR};
    for (int i = 0; i < 7; ++i) v.counters[i] = vl2_game_stat(first[i]);
    vl2_game_spawn_window(v.fo);
    vl2_coop_spawn_json(v.coop_spawn, sizeof v.coop_spawn);
    vl2_coop_overflow_json(v.overflow, sizeof v.overflow);
    const int last[10] = {VL2_GS_HITS_NATIVE,   VL2_GS_HITS_MARGIN,   VL2_GS_WEAPON_MARGIN_FRAMES,
                          VL2_GS_KILLS_NATIVE,  VL2_GS_KILLS_MARGIN,  VL2_GS_SPAWN_WIDE,
                          VL2_GS_SPAWN_CLASSIC, VL2_GS_ENEMY_FRAMES,  VL2_GS_WEAPON_FRAMES,
                          VL2_GS_ZONE_PROTECT};
    for (int i = 0; i < 10; ++i) v.totals[i] = vl2_game_stat(last[i]);
    // The preview counters take places 10-12, after the ten game totals, and are printed last
    // under the pv_ names.
    for (int i = 0; i < 3; ++i) v.totals[10 + i] = vl2_preview_stat(i);
    v.pv_parts = g_vl2_previews.count;
}

size_t vl2_game_format(const vl2_game_json_values &v, char *buffer, size_t size) {
    Out o(buffer, size);
    const u64 *c = v.counters, *t = v.totals;
    o.put("\"dstate\":\"%.16s\",\"dflag\":\"%.16s\",\"enemy_slots\":%d,\"enemy_margin\":%d,\"slots_max\":%d,"
          "\"frames_16_of_16\":%d,\"dormant_total\":%llu,\"activated\":%llu,\"slot_full_events\":%llu,"
          "\"reserve_frames\":%llu,\"stand_frames\":%llu,\"damage_near\":%llu,\"damage_far\":%llu,",
          v.dstate, v.dflag, v.enemy_slots, v.enemy_margin, v.slots_max, v.frames_16_of_16, ull(c[0]), ull(c[1]),
          ull(c[2]), ull(c[3]), ull(c[4]), ull(c[5]), ull(c[6]));
    const i32 *f = v.fo;
    o.put("\"fo\":[%d,%d,%d,%d,%d,%d,%d],", f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    // These two texts are complete JSON members written by their own modules, so only the commas
    // are added. The precision keeps the read inside each array.
    o.put("%.*s,%.*s,", static_cast<int>(sizeof v.coop_spawn), v.coop_spawn, static_cast<int>(sizeof v.overflow),
          v.overflow);
    o.put("\"hits_native\":%llu,\"hits_margin\":%llu,\"weapon_margin_frames\":%llu,\"kills_native\":%llu,"
          "\"kills_margin\":%llu,\"spawn_wide\":%llu,\"spawn_classic\":%llu,\"enemy_frames\":%llu,"
          "\"weapon_frames\":%llu,\"zone_protect\":%llu,\"pv_scopes\":%llu,\"pv_entries\":%llu,"
          "\"pv_failures\":%llu,\"pv_parts\":%d",
          ull(t[0]), ull(t[1]), ull(t[2]), ull(t[3]), ull(t[4]), ull(t[5]), ull(t[6]), ull(t[7]), ull(t[8]),
          ull(t[9]), ull(t[10]), ull(t[11]), ull(t[12]), v.pv_parts);
    // The fragment has no outer braces and no comma at its end, because it closes the larger state
    // fragment.
    return o.len;
}

size_t vl2_game_json(char *buffer, size_t size) {
    // The values are held in static storage and overwritten by each call, so two calls must not
    // overlap.
    static vl2_game_json_values v;
    vl2_game_values(v);
    return vl2_game_format(v, buffer, size);
}

void vl2_ws_state_values(vl2_ws_state_json_values &v) {
    const vl2_ws_render_stats &c = vl2_ws_render_counters();
    const vl2_ws_stock_stats &s = vl2_ws_stock_counters();
    const vl2_ws_frame &F = g_vl2_frame;
    const i32 head[8] = {g_vl2_enabled, cyc_render_has_compositor() ? 1 : 0, cyc_video_width(), g_vl2_view_width,
                         camera(),      rb(0x14),                            rb(0x15),          rb(0x2A)};
    // The arrays are copied by position, and vl2_ws_state_format relies on the same order; a new
    // value has to be placed in both.
    std::memcpy(v.head, head, sizeof head);
    v.reason = vl2_ws_reason_name(c.reason);
    const i32 compare[4] = {c.matched, c.compared, c.view_left, c.native_x0};
    std::memcpy(v.compare, compare, sizeof compare);
    const u64 frames[6] = {c.wide_frames,   c.pillar_scene,   c.pillar_vertical,
                           c.pillar_scroll, c.pillar_decode, c.vertical_frames};
    std::memcpy(v.frames, frames, sizeof frames);
    const i32 latch[5] = {F.scene, F.run_first, F.run_last, F.count, c.drawn};
    std::memcpy(v.latch, latch, sizeof latch);
    v.phantoms = vl2_sprites_stat(1);
    v.latches = vl2_sprites_stat(3);
    const i32 tail[4] = {g_vl2_spawns, g_vl2_hud_edges, F.valid, rb(0x37)};
    std::memcpy(v.tail, tail, sizeof tail);
    vl2_sprites_pose(&v.vl[0], &v.vl[1], &v.vl[2]);
    v.vl[3] = rb(0x2C);
    v.noflicker = g_vl2_flicker_free;
    // Gives 1 if any of the four conditions for composing holds, the same ones that vl2_ws_needed
    // tests.
    v.composing = g_vl2_enabled || g_vl2_flicker_free ? 1 : (vl2_brask_composing() || vl2_coop_enabled() ? 1 : 0);
    const u64 stock[6] = {s.composed, s.declined, s.audited, s.differ, s.unexplained, s.reordered};
    std::memcpy(v.stock, stock, sizeof stock);
    const i32 last[3] = {s.last_diff, s.last_explained, s.last_reorder};
    std::memcpy(v.stock_last, last, sizeof last);
    // Sprite counters 6-10 fill the five flicker members, from oam_full to fail.
    for (int i = 0; i < 5; ++i) v.flicker[i] = vl2_sprites_stat(6 + i);
    vl2_game_values(v.game);
}

size_t vl2_ws_state_format(const vl2_ws_state_json_values &v, char *buffer, size_t size) {
    Out o(buffer, size);
    const i32 *h = v.head, *c = v.compare, *l = v.latch, *t = v.tail;
    const u64 *f = v.frames;
    // The reason is limited to 24 characters, so its length stays bounded, and a null name is
    // printed as "?".
    o.put("\"enabled\":%d,\"compositor\":%d,\"render_width\":%d,\"sim_width\":%d,\"camera\":%d,\"run\":[%d,%d],"
          "\"stage\":%d,\"reason\":\"%.24s\",\"matched\":%d,\"compared\":%d,\"view_left\":%d,\"native_x0\":%d,"
          "\"wide_frames\":%llu,\"pillar\":{\"scene\":%llu,\"vertical\":%llu,\"scroll\":%llu,\"decode\":%llu},"
          "\"vertical_frames\":%llu,\"stage_on\":%d,\"comp\":[%d,%d],\"parts\":%d,\"drawn\":%d,\"phantoms\":%llu,"
          "\"latches\":%llu,\"spawns\":%d,\"hud_edges\":%d,\"frame_valid\":%d,\"scroll_direction\":%d,",
          h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], v.reason ? v.reason : "?", c[0], c[1], c[2], c[3],
          ull(f[0]), ull(f[1]), ull(f[2]), ull(f[3]), ull(f[4]), ull(f[5]), l[0], l[1], l[2], l[3], l[4],
          ull(v.phantoms), ull(v.latches), t[0], t[1], t[2], t[3]);
    o.put("\"vl\":{\"emit\":%d,\"total\":%d,\"mism\":%d,\"status\":%d},", v.vl[0], v.vl[1], v.vl[2], v.vl[3]);
    const u64 *s = v.stock;
    o.put("\"noflicker\":{\"on\":%d,\"composing\":%d,\"stock\":{\"composed\":%llu,\"declined\":%llu,"
          "\"audited\":%llu,\"differ\":%llu,\"unexplained\":%llu,\"reordered\":%llu,\"last_diff\":%d,"
          "\"last_explained\":%d,\"last_reorder\":%d}},",
          v.noflicker, v.composing, ull(s[0]), ull(s[1]), ull(s[2]), ull(s[3]), ull(s[4]), ull(s[5]),
          v.stock_last[0], v.stock_last[1], v.stock_last[2]);
    const u64 *k = v.flicker;
    // The free member repeats the no-flicker switch already given as noflicker.on.
    o.put("\"flicker\":{\"free\":%d,\"oam_full\":%llu,\"extra_obj\":%llu,\"extra_parts\":%llu,\"extra_bar\":%llu,"
          "\"fail\":%llu},",
          v.noflicker, ull(k[0]), ull(k[1]), ull(k[2]), ull(k[3]), ull(k[4]));
    // The game part is written straight into the remaining space, since its formatter takes values
    // and does not match the type that fragment accepts. A full buffer skips it, leaving the text
    // cut but terminated.
    if (!o.full()) o.len += vl2_game_format(v.game, o.buf + o.len, o.size - o.len);
    return o.len;
}

size_t vl2_ws_state_json(char *buffer, size_t size) {
    static vl2_ws_state_json_values v;
    vl2_ws_state_values(v);
    return vl2_ws_state_format(v, buffer, size);
}

// ---- Control commands ---------------------------------------------------

void vl2_ws_state_command(int32_t id, const char *) {
    // Static because the reply buffer is large; it is refilled for each command.
    static char reply[VL2_WS_STATE_BUFFER];
    vl2_ws_state_json(reply, sizeof reply);
    cyc_control()->ok(id, reply);
}

void vl2_ws_poke_command(int32_t id, const char *line) {
    const cyc_control_ops *port = cyc_control();
    // A write to RAM would change the game on this machine alone, so it is refused while the
    // netplay profile is locked.
    if (vl2_net_locked()) {
        port->err(id, "session profile is sealed");
        return;
    }
    // The tests run from left to right: both numbers must be present and the value must fit a byte
    // before the write is tried. A write that the engine refuses gives the same error as a bad
    // argument.
    int32_t addr = 0, value = 0;
    if (port->json_long(line, "addr", &addr) && port->json_long(line, "value", &value) && value >= 0 && value <= 255 &&
        cyc_mod_poke(static_cast<u16>(addr), static_cast<u8>(value))) {
        port->ok(id, nullptr);
        return;
    }
    port->err(id, "vl2_ws_poke: addr (RAM), value 0-255");
}

void vl2_ws_diag_tcp_setup() {
    const cyc_control_ops *port = cyc_control();
    // Without a control port there is nowhere to register the commands, so the setup ends here.
    if (!port) return;
    port->command("vl2_ws_state", "widescreen: mode, camera, run, compositor state", vl2_ws_state_command);
    port->command("vl2_ws_poke", "test fixture: write RAM (addr, value)", vl2_ws_poke_command);
}

// ---- Stock audit --------------------------------------------------------

void vl2_ws_diag_audit(bool on) { s_audit = on; }
bool vl2_ws_diag_audit_on() { return s_audit; }

void vl2_ws_diag_stock_audit(const u32 *composed, const u32 *native) {
    // The counters are left alone when a picture is missing or the reference cannot be drawn.
    if (!composed || !native || !vl2_ws_render_reference(s_reference)) return;
    // The reference is compared twice: with the native picture to see whether the compositor's
    // drawing agrees with the machine's, and with the composed one to see what the no-flicker
    // picture changed.
    const int diff = differing(s_reference, native);
    const int reorder = differing(s_reference, composed);
    // A difference from the native picture counts as explained if some line holds more than 8
    // sprites, where the hardware drops the excess, or if the sprite module reports a page cut.
    const int explained = crowded_line(g_vl2_frame.oam) ? 1 : (vl2_sprites_page_cut() ? 1 : 0);
    vl2_ws_stock_audited(diff, explained, reorder);
}

// ---- Frame-end outputs --------------------------------------------------

void vl2_ws_diag_parts_dump() {
    if (!s_parts_read) {
        // Set before the open is tried, so a missing variable or a file that cannot be opened is
        // not looked up again each frame.
        s_parts_read = true;
        const char *path = std::getenv("VL2_WS_PARTS");
        if (path && *path) {
            s_parts = std::fopen(path, "w");
            if (s_parts) register_exit();
        }
    }
    if (!s_parts) return;
    const vl2_ws_frame &F = g_vl2_frame;
    std::fprintf(s_parts, "F%ld valid=%d count=%d:", s_parts_frame++, F.valid, F.count);
    // The header above prints the full count, but the loop stops at the size of the parts array.
    for (int j = 0; j < F.count && j < VL2_WS_MAX_PARTS; ++j) {
        const vl2_ws_part &p = F.parts[j];
        std::fprintf(s_parts, " [%d,%02X,%02X,%02X,k%d,f%d]", p.x, p.y, p.tile, p.attr, p.order, p.flags);
    }
    std::fprintf(s_parts, "\n inv=%02X st=%02X OAM:", rb(0x4B), rb(0x2C));
    for (int i = 0; i < 64; ++i) {
        const u8 *e = F.oam + 4 * i;
        // Hidden entries are left out, so the index is printed with each one to keep its OAM
        // position known.
        if (e[0] <= 238) std::fprintf(s_parts, " %d:%02X/%02X/%02X/%02X", i, e[0], e[1], e[2], e[3]);
    }
    std::fputc('\n', s_parts);
}

void vl2_ws_diag_frame_end() {
    // Depends on the path alone and not on the widescreen switch, so a census can also be taken of
    // the game with the mod off.
    if (*vl2_ws_census_path()) census_frame();
    log_line();
}

void vl2_ws_diag_census_arm() {
    // Arming makes the exit handler write the census; the counting itself starts from the path
    // being set.
    s_census_armed = true;
    register_exit();
}

bool vl2_ws_diag_census_write() {
    std::FILE *f = std::fopen(vl2_ws_census_path(), "w");
    if (!f) return false;
    std::fprintf(f, "{\"frames\":%llu,\"alive\":{", static_cast<ull>(s_census_frames));
    const char *sep = "";
    for (int t = 0; t < 256; ++t) {
        // A type that was never alive is left out. Nothing is lost, because each spawn also adds
        // to the alive count.
        if (!s_alive[t]) continue;
        std::fprintf(f, "%s\"%d\":[%llu,%llu]", sep, t, static_cast<ull>(s_alive[t]), static_cast<ull>(s_spawned[t]));
        // The separator is empty before the first item and a comma afterwards, so no comma is left
        // over at the end.
        sep = ",";
    }
    std::fputs("},\"spawns\":[", f);
    sep = "";
    for (int i = 0; i < s_event_count; ++i) {
        std::fprintf(f, "%s[%d,%d,%d]", sep, s_events[i].frame, s_events[i].type, s_events[i].dx);
        sep = ",";
    }
    std::fputs("]}\n", f);
    // Buffered text may reach the disk only at the close, so a failure there also reports the
    // census as not written.
    return std::fclose(f) == 0;
}

// ---- OAM probe ----------------------------------------------------------

bool vl2_ws_probe_open() {
    if (!s_probe_read) {
        s_probe_read = true;
        const char *path = std::getenv("VL2_OAM_PROBE");
        if (path && *path && (s_probe = std::fopen(path, "w")) != nullptr) {
            std::fputs("page,nmi_parity,oam_used,full,full_slot,alive,time_freeze,wide_parts\n", s_probe);
            // A cut path would name another file: no second file then.
            char dma[604];
            // 599 characters, the 4 of ".dma" and the terminator fill the 604 bytes exactly.
            if (std::strlen(path) <= 599) {
                std::snprintf(dma, sizeof dma, "%s.dma", path);
                if ((s_probe_dma = std::fopen(dma, "w")) != nullptr)
                    std::fputs("dma,oam_visible,wide_parts,margin_parts,bp_emitted,bp_listed_only\n", s_probe_dma);
            }
            register_exit();
        }
    }
    // Reports the main file only; the probe goes on without the second one if that could not be
    // opened.
    return s_probe != nullptr;
}

void vl2_ws_probe_sprites_done(int full, int full_slot, int parts) {
    if (!s_probe) return;
    int alive = 0;
    // Covers all 32 slots, and the enemies are the upper half: $0420 + 16 is the $0430 that the
    // census reads.
    for (int s = 0; s < 32; ++s) alive += (rb(0x420 + s) & 0x80) != 0;
    // $06 is divided by 4 because an OAM entry takes four bytes: a value of $40 is printed as 16
    // entries.
    std::fprintf(s_probe, "%ld,%d,%d,%d,%d,%d,%d,%d\n", s_probe_line++, rb(0x1C) & 1, rb(0x06) / 4, full ? 1 : 0,
                 full_slot, alive, rb(0xAA) != 0 ? 1 : 0, parts);
}

void vl2_ws_probe_dma(const u8 *oam, const vl2_ws_part *parts, int count, int bp_emitted, int bp_listed) {
    if (!s_probe_dma || !oam) return;
    int visible = 0, margin = 0;
    for (int i = 0; i < 64; ++i) visible += oam[4 * i] < 239;
    // Counts the listed parts that were not emitted to OAM and are still on a visible line.
    // Without a list the count is 0.
    for (int j = 0; j < count && parts; ++j) margin += !(parts[j].flags & VL2_PART_EMITTED) && parts[j].y < 239;
    std::fprintf(s_probe_dma, "%ld,%d,%d,%d,%d,%d\n", s_dma_line++, visible, count, margin, bp_emitted, bp_listed);
}

void vl2_ws_diag_restart() {
    close_files();
    // Clearing these makes the next call read the environment variables again and reopen the
    // files, which starts them from empty.
    s_parts_read = s_probe_read = false;
    s_parts_frame = s_probe_line = s_dma_line = s_log_frame = 0;
    s_census_frames = 0;
    std::memset(s_alive, 0, sizeof s_alive);
    std::memset(s_spawned, 0, sizeof s_spawned);
    std::memset(s_was_active, 0, sizeof s_was_active);
    // The old events need no clearing, because only entries below this count are ever written out.
    // The armed flag and the exit registration stay as they are.
    s_event_count = 0;
    s_audit = false;
}
