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

#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_video.h"
#include "host/cyc_tcp.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_standins.h"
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

    Out(char *b, size_t n) : buf(b), size(b ? n : 0) {
        if (size) buf[0] = 0;
    }
    bool full() const { return size == 0 || len + 1 >= size; }
    void put(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        if (full()) return;
        va_list ap;
        va_start(ap, format);
        const int w = std::vsnprintf(buf + len, size - len, format, ap);
        va_end(ap);
        if (w < 0) {
            buf[len] = 0;
            return;
        }
        len = len + static_cast<size_t>(w) < size ? len + static_cast<size_t>(w) : size - 1;
    }
    // A fragment writer of the same kind (returns what it wrote).
    void fragment(size_t (*writer)(char *, size_t)) {
        if (full()) return;
        len += writer(buf + len, size - len);
        if (len >= size) len = size - 1;
    }
};

const u8 *ram() { return cyc_cpu_ram(); }
u8 rb(int a) { return ram() ? ram()[a & 0x7FF] : 0; }
int camera() { return rb(0x1F) | rb(0x20) << 8; }

// Audit.
bool s_audit = false;
u32 s_reference[256 * 240];

// Census.
struct CensusEvent {
    i32 frame, type, dx;
};
constexpr int CENSUS_EVENTS = 400;
bool s_census_armed = false;
u64 s_census_frames = 0;
u64 s_alive[256], s_spawned[256];
CensusEvent s_events[CENSUS_EVENTS];
int s_event_count = 0;
bool s_was_active[16];

// Log.
long s_log_frame = 0;

// Parts dump.
bool s_parts_read = false;
std::FILE *s_parts = nullptr;
long s_parts_frame = 0;

// OAM probe.
bool s_probe_read = false;
std::FILE *s_probe = nullptr, *s_probe_dma = nullptr;
long s_probe_line = 0, s_dma_line = 0;
bool s_exit_registered = false;

void close_files() {
    if (s_parts) std::fclose(s_parts);
    if (s_probe) std::fclose(s_probe);
    if (s_probe_dma) std::fclose(s_probe_dma);
    s_parts = s_probe = s_probe_dma = nullptr;
}

void at_exit() {
    if (s_census_armed) vl2_ws_diag_census_write();
    close_files();
}

void register_exit() {
    if (!s_exit_registered) s_exit_registered = std::atexit(at_exit) == 0;
}

void census_frame() {
    if (!ram()) return;
    ++s_census_frames;
    const int cam = camera();
    for (int k = 0; k < 16; ++k) {
        const bool active = (rb(0x430 + k) & 0x80) != 0;
        if (active) {
            const int type = rb(0x410 + k);
            ++s_alive[type];
            if (!s_was_active[k]) {
                ++s_spawned[type];
                if (s_event_count < CENSUS_EVENTS) {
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
    cyc_render_present(&w, &h);
    static char line[VL2_WS_LOG_BUFFER];
    Out o(line, sizeof line - 2);  // room kept for the closing "}\n"
    o.put("{\"frame\":%ld,", s_log_frame++);
    o.fragment(vl2_ws_state_json);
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

size_t vl2_game_json(char *buffer, size_t size) {
    Out o(buffer, size);
    char dstate[17], dflag[17];
    int active = 0, margin = 0;
    const int cam = camera();
    for (int k = 0; k < 16; ++k) {
        int tag = 0;
        const int d = vl2_game_dormancy(16 + k, &tag);
        dstate[k] = static_cast<char>('0' + (d >= 0 && d <= 3 ? d : 0));
        const bool on = (rb(0x430 + k) & 0x80) != 0;
        dflag[k] = on ? 'x' : '.';
        if (on) {
            ++active;
            const int dx = rb(0x450 + k) * 256 + rb(0x470 + k) - cam;
            if (dx < 0 || dx > 255) ++margin;
        }
    }
    dstate[16] = dflag[16] = 0;
    int slots_max = 0;
    if (vl2_game_slots_hist(16)) slots_max = 16;
    else
        for (int n = 15; n > 0 && !slots_max; --n)
            if (vl2_game_slots_hist(n)) slots_max = n;
    auto st = [](int i) { return static_cast<ull>(vl2_game_stat(i)); };
    o.put("\"dstate\":\"%s\",\"dflag\":\"%s\",\"enemy_slots\":%d,\"enemy_margin\":%d,\"slots_max\":%d,"
          "\"frames_16_of_16\":%d,\"dormant_total\":%llu,\"activated\":%llu,\"slot_full_events\":%llu,"
          "\"reserve_frames\":%llu,\"stand_frames\":%llu,\"damage_near\":%llu,\"damage_far\":%llu,",
          dstate, dflag, active, margin, slots_max, vl2_game_slots_hist(16), st(VL2_GS_DORMANT_TOTAL),
          st(VL2_GS_ACTIVATED), st(VL2_GS_SLOT_FULL_EVENTS), st(VL2_GS_RESERVE_FRAMES), st(VL2_GS_STAND_FRAMES),
          st(VL2_GS_DAMAGE_NEAR), st(VL2_GS_DAMAGE_FAR));
    int fo[7] = {};
    vl2_game_spawn_window(fo);
    o.put("\"fo\":[%d,%d,%d,%d,%d,%d,%d],", fo[0], fo[1], fo[2], fo[3], fo[4], fo[5], fo[6]);
    o.fragment(vl2_coop_spawn_json);
    o.put(",");
    o.fragment(vl2_coop_overflow_json);
    o.put(",");
    o.put("\"hits_native\":%llu,\"hits_margin\":%llu,\"weapon_margin_frames\":%llu,\"kills_native\":%llu,"
          "\"kills_margin\":%llu,\"spawn_wide\":%llu,\"spawn_classic\":%llu,\"enemy_frames\":%llu,"
          "\"weapon_frames\":%llu,\"zone_protect\":%llu,\"pv_scopes\":%llu,\"pv_entries\":%llu,"
          "\"pv_failures\":%llu,\"pv_parts\":%d",
          st(VL2_GS_HITS_NATIVE), st(VL2_GS_HITS_MARGIN), st(VL2_GS_WEAPON_MARGIN_FRAMES), st(VL2_GS_KILLS_NATIVE),
          st(VL2_GS_KILLS_MARGIN), st(VL2_GS_SPAWN_WIDE), st(VL2_GS_SPAWN_CLASSIC), st(VL2_GS_ENEMY_FRAMES),
          st(VL2_GS_WEAPON_FRAMES), st(VL2_GS_ZONE_PROTECT), static_cast<ull>(vl2_preview_stat(0)),
          static_cast<ull>(vl2_preview_stat(1)), static_cast<ull>(vl2_preview_stat(2)),
          static_cast<int>(g_vl2_previews.count));
    return o.len;
}

size_t vl2_ws_state_json(char *buffer, size_t size) {
    Out o(buffer, size);
    const vl2_ws_render_stats &c = vl2_ws_render_counters();
    const vl2_ws_stock_stats &s = vl2_ws_stock_counters();
    const vl2_ws_frame &F = g_vl2_frame;
    o.put("\"enabled\":%d,\"compositor\":%d,\"render_width\":%d,\"sim_width\":%d,\"camera\":%d,\"run\":[%d,%d],"
          "\"stage\":%d,\"reason\":\"%s\",\"matched\":%d,\"compared\":%d,\"view_left\":%d,\"native_x0\":%d,"
          "\"wide_frames\":%llu,\"pillar\":{\"scene\":%llu,\"vertical\":%llu,\"scroll\":%llu,\"decode\":%llu},"
          "\"vertical_frames\":%llu,\"stage_on\":%d,\"comp\":[%d,%d],\"parts\":%d,\"drawn\":%d,\"phantoms\":%llu,"
          "\"latches\":%llu,\"spawns\":%d,\"hud_edges\":%d,\"frame_valid\":%d,\"scroll_direction\":%d,",
          g_vl2_enabled, cyc_render_has_compositor() ? 1 : 0, cyc_video_width(), g_vl2_view_width, camera(),
          rb(0x14), rb(0x15), rb(0x2A), vl2_ws_reason_name(c.reason), c.matched, c.compared, c.view_left,
          c.native_x0, static_cast<ull>(c.wide_frames), static_cast<ull>(c.pillar_scene),
          static_cast<ull>(c.pillar_vertical), static_cast<ull>(c.pillar_scroll), static_cast<ull>(c.pillar_decode),
          static_cast<ull>(c.vertical_frames), F.scene, F.run_first, F.run_last, F.count, c.drawn,
          static_cast<ull>(vl2_sprites_stat(1)), static_cast<ull>(vl2_sprites_stat(3)), g_vl2_spawns,
          g_vl2_hud_edges, F.valid, rb(0x37));
    int emit = 0, total = 0, mism = 0;
    vl2_sprites_pose(&emit, &total, &mism);
    o.put("\"vl\":{\"emit\":%d,\"total\":%d,\"mism\":%d,\"status\":%d},", emit, total, mism, rb(0x2C));
    const int composing =
        g_vl2_enabled || g_vl2_flicker_free ? 1 : (vl2_brask_composing() || vl2_coop_enabled() ? 1 : 0);
    o.put("\"noflicker\":{\"on\":%d,\"composing\":%d,\"stock\":{\"composed\":%llu,\"declined\":%llu,"
          "\"audited\":%llu,\"differ\":%llu,\"unexplained\":%llu,\"reordered\":%llu,\"last_diff\":%d,"
          "\"last_explained\":%d,\"last_reorder\":%d}},",
          g_vl2_flicker_free, composing, static_cast<ull>(s.composed), static_cast<ull>(s.declined),
          static_cast<ull>(s.audited), static_cast<ull>(s.differ), static_cast<ull>(s.unexplained),
          static_cast<ull>(s.reordered), s.last_diff, s.last_explained, s.last_reorder);
    o.put("\"flicker\":{\"free\":%d,\"oam_full\":%llu,\"extra_obj\":%llu,\"extra_parts\":%llu,\"extra_bar\":%llu,"
          "\"fail\":%llu},",
          g_vl2_flicker_free, static_cast<ull>(vl2_sprites_stat(6)), static_cast<ull>(vl2_sprites_stat(7)),
          static_cast<ull>(vl2_sprites_stat(8)), static_cast<ull>(vl2_sprites_stat(9)),
          static_cast<ull>(vl2_sprites_stat(10)));
    o.fragment(vl2_game_json);
    return o.len;
}

// ---- Control commands ---------------------------------------------------

void vl2_ws_state_command(int32_t id, const char *) {
    static char reply[VL2_WS_STATE_BUFFER];
    vl2_ws_state_json(reply, sizeof reply);
    cyc_tcp_ok(id, reply);
}

void vl2_ws_poke_command(int32_t id, const char *line) {
    if (vl2_net_locked()) {
        cyc_tcp_err(id, "session profile is sealed");
        return;
    }
    int32_t addr = 0, value = 0;
    if (qarn_json_long(line, "addr", &addr) && qarn_json_long(line, "value", &value) && value >= 0 && value <= 255 &&
        cyc_mod_poke(static_cast<u16>(addr), static_cast<u8>(value))) {
        cyc_tcp_ok(id, nullptr);
        return;
    }
    cyc_tcp_err(id, "vl2_ws_poke: addr (RAM), value 0-255");
}

void vl2_ws_diag_tcp_setup() {
    cyc_tcp_register("vl2_ws_state", "widescreen: mode, camera, run, compositor state", vl2_ws_state_command);
    cyc_tcp_register("vl2_ws_poke", "test fixture: write RAM (addr, value)", vl2_ws_poke_command);
}

// ---- Stock audit --------------------------------------------------------

void vl2_ws_diag_audit(bool on) { s_audit = on; }
bool vl2_ws_diag_audit_on() { return s_audit; }

void vl2_ws_diag_stock_audit(const u32 *composed, const u32 *native) {
    if (!composed || !native || !vl2_ws_render_reference(s_reference)) return;
    const int diff = differing(s_reference, native);
    const int reorder = differing(s_reference, composed);
    const int explained = crowded_line(g_vl2_frame.oam) ? 1 : (vl2_sprites_page_cut() ? 1 : 0);
    vl2_ws_stock_audited(diff, explained, reorder);
}

// ---- Frame-end outputs --------------------------------------------------

void vl2_ws_diag_parts_dump() {
    if (!s_parts_read) {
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
    for (int j = 0; j < F.count && j < VL2_WS_MAX_PARTS; ++j) {
        const vl2_ws_part &p = F.parts[j];
        std::fprintf(s_parts, " [%d,%02X,%02X,%02X,k%d,f%d]", p.x, p.y, p.tile, p.attr, p.order, p.flags);
    }
    std::fprintf(s_parts, "\n inv=%02X st=%02X OAM:", rb(0x4B), rb(0x2C));
    for (int i = 0; i < 64; ++i) {
        const u8 *e = F.oam + 4 * i;
        if (e[0] <= 238) std::fprintf(s_parts, " %d:%02X/%02X/%02X/%02X", i, e[0], e[1], e[2], e[3]);
    }
    std::fputc('\n', s_parts);
}

void vl2_ws_diag_frame_end() {
    if (*vl2_ws_census_path()) census_frame();
    log_line();
}

void vl2_ws_diag_census_arm() {
    s_census_armed = true;
    register_exit();
}

bool vl2_ws_diag_census_write() {
    std::FILE *f = std::fopen(vl2_ws_census_path(), "w");
    if (!f) return false;
    std::fprintf(f, "{\"frames\":%llu,\"alive\":{", static_cast<ull>(s_census_frames));
    const char *sep = "";
    for (int t = 0; t < 256; ++t) {
        if (!s_alive[t]) continue;
        std::fprintf(f, "%s\"%d\":[%llu,%llu]", sep, t, static_cast<ull>(s_alive[t]), static_cast<ull>(s_spawned[t]));
        sep = ",";
    }
    std::fputs("},\"spawns\":[", f);
    sep = "";
    for (int i = 0; i < s_event_count; ++i) {
        std::fprintf(f, "%s[%d,%d,%d]", sep, s_events[i].frame, s_events[i].type, s_events[i].dx);
        sep = ",";
    }
    std::fputs("]}\n", f);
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
            if (std::strlen(path) <= 599) {
                std::snprintf(dma, sizeof dma, "%s.dma", path);
                if ((s_probe_dma = std::fopen(dma, "w")) != nullptr)
                    std::fputs("dma,oam_visible,wide_parts,margin_parts,bp_emitted,bp_listed_only\n", s_probe_dma);
            }
            register_exit();
        }
    }
    return s_probe != nullptr;
}

void vl2_ws_probe_sprites_done(int full, int full_slot, int parts) {
    if (!s_probe) return;
    int alive = 0;
    for (int s = 0; s < 32; ++s) alive += (rb(0x420 + s) & 0x80) != 0;
    std::fprintf(s_probe, "%ld,%d,%d,%d,%d,%d,%d,%d\n", s_probe_line++, rb(0x1C) & 1, rb(0x06) / 4, full ? 1 : 0,
                 full_slot, alive, rb(0xAA) != 0 ? 1 : 0, parts);
}

void vl2_ws_probe_dma(const u8 *oam, const vl2_ws_part *parts, int count, int bp_emitted, int bp_listed) {
    if (!s_probe_dma || !oam) return;
    int visible = 0, margin = 0;
    for (int i = 0; i < 64; ++i) visible += oam[4 * i] < 239;
    for (int j = 0; j < count && parts; ++j) margin += !(parts[j].flags & VL2_PART_EMITTED) && parts[j].y < 239;
    std::fprintf(s_probe_dma, "%ld,%d,%d,%d,%d,%d\n", s_dma_line++, visible, count, margin, bp_emitted, bp_listed);
}

void vl2_ws_diag_restart() {
    close_files();
    s_parts_read = s_probe_read = false;
    s_parts_frame = s_probe_line = s_dma_line = s_log_frame = 0;
    s_census_frames = 0;
    std::memset(s_alive, 0, sizeof s_alive);
    std::memset(s_spawned, 0, sizeof s_spawned);
    std::memset(s_was_active, 0, sizeof s_was_active);
    s_event_count = 0;
    s_audit = false;
}
