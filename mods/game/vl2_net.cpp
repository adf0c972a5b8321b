// Netplay settings profile. The runtime applies the host's keys in
// registration order (timing, vw, vl2); "vl2" checks the whole value before it
// changes anything, then saves the offline profile (first time only), applies
// the fields with the lock lifted and seals. A value that passes every check
// but whose slowdown lines the board refuses is undone: the offline profile is
// applied again and nothing stays sealed, so offline play is never left with
// locked settings.
#include "mods/game/vl2_net.h"

#include <cstdio>
#include <cstring>

#include "cyc/cyc_session.h"
#include "cyc/cyc_video.h"
#include "cyc/nes_session_config.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_slowdown.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws.h"
#include "mods/runtime/nes_mod.h"
#include "net/game/cyc_net.h"
#include "nes/hw_machine.h"

namespace {

constexpr char COOP[] = "vorlen-2-usa.coop";
constexpr char BRASK[] = "vorlen-2-usa.character.brask";
constexpr char BACKPORTS[] = "vorlen-2-usa.backport.vl4";
constexpr char WEAPONS[] = "vorlen-2-usa.enhancement.weapons";
constexpr char WIDESCREEN[] = "zuvudoz.widescreen";
constexpr char NOFLICKER[] = "vorlen-2-usa.enhancement.noflicker";
constexpr char SLOWDOWN[] = "vorlen-2-usa.enhancement.slowdown";

// Field positions (0-based) of the profile.
enum Field {
    // This order is also the order of the numbers in the "vl2" text, so moving a name changes the
    // format. BRASK_ON to BRASK_4 must stay consecutive, because vl2_net_current copies five bytes
    // to BRASK_ON + i.
    COOP_ON, COOP_INDEPENDENT, COOP_ROSTER, BRASK_ON, BRASK_MODE, BRASK_2, BRASK_3, BRASK_4, SLIDE, CHARGE,
    WEAPONS_ON, WS_ON, WS_CLASSIC, NOFLICKER_ON, WS_EDGES, SLOWDOWN_LINES, COOP_WAIT_BOTH, COOP_FLASKS
};

// Upper limit for the extra scanlines in both the timing key and the profile, and also the amount
// offered when the slowdown feature is selected.
constexpr u32 MAX_LINES = 262;

// One bit per group of command-line options seen: 1 co-op, 2 Brask, 4 slide and charge, 8 weapons,
// 16 widescreen and no-flicker, 32 slowdown, 64 test mutations. For bits 1 to 32 a set bit makes
// the offer keep the mods' live state instead of the package options.
u32 s_cli = 0;
// Width accepted by the "vw" key. It replaces the local picture width only while the profile is
// sealed.
int s_width = 256;
// True while s_offline holds the player's own settings, which must not be overwritten by a second
// apply.
bool s_saved = false;
vl2_net_profile s_offline{};
// Lifts the lock while apply_fields runs: vl2_net_locked reports locked only when sealed and not
// applying.
bool s_applying = false;
bool s_sealed = false;

// Whether the package option (read into a 32-byte buffer, the fallback when
// missing) equals value.
bool option_is(const char *package, const char *feature, const char *option, const char *value,
               const char *fallback) {
    char text[32];
    if (!nes_mod_option_value(package, feature, option, text, sizeof text)) std::snprintf(text, sizeof text, "%s", fallback);
    return std::strcmp(text, value) == 0;
}

u32 selected(const char *package, const char *feature) { return nes_mod_feature_selected(package, feature) ? 1 : 0; }

// The last three bytes follow from the first: full 1 gives 1, 2, 1, 2 and full 0 gives 0, 1, 1, 3.
// fields_valid tests the same relations, so the two must change together.
void set_mode_bytes(vl2_net_profile &p, u32 full) {
    p.field[BRASK_MODE] = full;
    p.field[BRASK_2] = full + 1;
    p.field[BRASK_3] = 1;
    p.field[BRASK_4] = 3 - full;
}

// Accepted ranges of the fields (the three derived bytes are checked apart).
bool fields_valid(const vl2_net_profile &p) {
    for (int i = 0; i < VL2_NET_FIELDS; ++i) {
        if (i == BRASK_2 || i == BRASK_3 || i == BRASK_4) continue;
        // Fields other than the scanlines are switches, so 2 is refused there, while the scanlines
        // may be 0 to 262.
        if (p.field[i] > (i == SLOWDOWN_LINES ? MAX_LINES : 1u)) return false;
    }
    // The mode has passed the 0 or 1 test by now, so 3 minus the mode cannot wrap around in
    // unsigned arithmetic.
    return p.field[BRASK_2] == p.field[BRASK_MODE] + 1 && p.field[BRASK_3] == 1 &&
           p.field[BRASK_4] == 3 - p.field[BRASK_MODE];
}

// The view mode the co-op configuration gets from a profile.
int view_mode(const vl2_net_profile &p) {
    const bool independent = p.field[COOP_INDEPENDENT] != 0;
    // Default view when the two views are independent: local slot 1 gets mode 3, the same as "p2",
    // and other slots get mode 2, the same as "p1". The view is chosen locally and is not part of
    // the profile, so two machines with equal profiles can show different views.
    const int own = nes_netplay_local_slot() == 1 ? 3 : 2;
    char view[16];
    // The package option counts only with mods enabled and no co-op option on the command line.
    // Text other than split, p1 or p2 falls to the player's own view, and a profile without
    // independent views gives 0 in every branch.
    if (cyc_session_mods_enabled() && !(s_cli & 1) && nes_mod_option_value(COOP, "coop", "coop-view", view, sizeof view)) {
        if (std::strcmp(view, "split") == 0) return independent ? 1 : 0;
        if (std::strcmp(view, "p1") == 0) return independent ? 2 : 0;
        if (std::strcmp(view, "p2") == 0) return independent ? 3 : 0;
        return independent ? own : 0;
    }
    if (!independent) return 0;
    // With no package option to go by, a non-zero mode already in use is kept, and the player's
    // own view replaces mode 0.
    const int current = vl2_coop_view_mode();
    return current != 0 ? current : own;
}

// Sets every mod from the profile, with the lock lifted for the duration.
void apply_fields(const vl2_net_profile &p) {
    s_applying = true;
    vl2_brask_set(p.field[BRASK_ON] != 0, p.field[BRASK_MODE] != 0);
    vl2_bp_set_feature(0, p.field[SLIDE] != 0);
    vl2_bp_set_feature(1, p.field[CHARGE] != 0);
    vl2_weapons_set(p.field[WEAPONS_ON] != 0);
    char aspect[32];
    // The aspect is a local choice outside the profile. It is passed on only when mods are enabled
    // and no widescreen or no-flicker option came from the command line; otherwise
    // vl2_ws_configure gets null.
    const bool has_aspect = cyc_session_mods_enabled() && !(s_cli & 16) &&
                            nes_mod_option_value(WIDESCREEN, "widescreen", "aspect", aspect, sizeof aspect);
    vl2_ws_set_mod_enabled(p.field[WS_ON] != 0);
    vl2_ws_configure(has_aspect ? aspect : nullptr, p.field[WS_CLASSIC] ? "classic" : "widened",
                     p.field[WS_EDGES] ? "edges" : "center");
    vl2_noflicker_set(p.field[NOFLICKER_ON] != 0);
    vl2_slowdown_set(static_cast<int>(p.field[SLOWDOWN_LINES]));
    vl2_coop_configure(p.field[COOP_ON] != 0, p.field[COOP_INDEPENDENT] != 0, p.field[COOP_ROSTER] != 0,
                       view_mode(p), p.field[COOP_WAIT_BOTH] != 0, p.field[COOP_FLASKS] != 0);
    s_applying = false;
}

// Strict decimal: digits only, at most nine of them.
bool parse_decimal(const char *text, int *out) {
    if (!text || !*text) return false;
    int value = 0, digits = 0;
    for (; *text; ++text, ++digits) {
        // The limit of nine digits keeps the largest value at 999999999, which fits an int, so the
        // multiplication below cannot overflow.
        if (*text < '0' || *text > '9' || digits >= 9) return false;
        value = value * 10 + (*text - '0');
    }
    *out = value;
    return true;
}

void timing_get(char *buffer, size_t size) {
    std::snprintf(buffer, size, "%d:%u", static_cast<int>(cyc_region()), cyc_extra_scanlines());
}

int timing_apply(const char *value) {
    int region = 0;
    unsigned lines = 0;
    char extra = 0;
    // The extra character catches trailing text: "0:262" fills two items and passes, "0:262x"
    // fills three and is refused.
    if (!value || std::sscanf(value, "%d:%u%c", &region, &lines, &extra) != 2) return 0;
    // The region is compared, not changed, so two sides with different regions cannot agree on
    // timing.
    if (region != static_cast<int>(cyc_region()) || lines > MAX_LINES) return 0;
    return cyc_set_extra_scanlines(lines) ? 1 : 0;
}

// Reports the lines the offered profile would set, which can differ from the lines now in force
// that timing_get reports.
void timing_offer(char *buffer, size_t size) {
    std::snprintf(buffer, size, "%d:%d", static_cast<int>(cyc_region()),
                  static_cast<int>(vl2_net_offered().field[SLOWDOWN_LINES]));
}

void width_get(char *buffer, size_t size) {
    int width = cyc_video_width();
    // Once sealed, the agreed width is reported whatever the local picture is. Unsealed co-op with
    // independent views counts as 256 even when the picture is wider.
    if (s_sealed)
        width = s_width;
    else if (vl2_coop_enabled() && vl2_coop_independent())
        width = 256;
    std::snprintf(buffer, size, "%d", width);
}

int width_apply(const char *value) {
    int width = 0;
    // Accepts even widths from 256 to 864: 426 passes, 427 does not. s_width changes only after
    // all the tests, and settings_apply relies on "vw" having been applied before "vl2".
    if (!parse_decimal(value, &width) || width < 256 || width > 864 || (width & 1)) return 0;
    s_width = width;
    return 1;
}

void width_offer(char *buffer, size_t size) {
    const vl2_net_profile p = vl2_net_offered();
    int width = 256;
    if (p.field[COOP_ON] && p.field[COOP_INDEPENDENT])
        width = 256;
    else if (p.field[WS_ON])
        width = cyc_video_width() > 256 ? cyc_video_width() : 426;
    std::snprintf(buffer, size, "%d", width);
}

void settings_get(char *buffer, size_t size) { vl2_net_format(vl2_net_current(), buffer, size); }

void settings_offer(char *buffer, size_t size) { vl2_net_format(vl2_net_offered(), buffer, size); }

// The 19 numbers of a "vl2" value: version 3, then the fields.
bool parse_profile(const char *value, vl2_net_profile *p) {
    int n[VL2_NET_FIELDS + 1];
    int used = 0;
    // %n stores how many characters were consumed and is not counted in the result, so a full read
    // gives 19. The test of value[used] then refuses text after the last number.
    const int read = std::sscanf(value, "%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d%n", &n[0], &n[1],
                                 &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9], &n[10], &n[11], &n[12],
                                 &n[13], &n[14], &n[15], &n[16], &n[17], &n[18], &used);
    if (read != VL2_NET_FIELDS + 1 || value[used] != '\0' || n[0] != VL2_NET_VERSION) return false;
    for (int i = 0; i < VL2_NET_FIELDS; ++i) {
        // A negative number must be refused before the cast, which would turn it into a large
        // unsigned value.
        if (n[i + 1] < 0) return false;
        p->field[i] = static_cast<u32>(n[i + 1]);
    }
    return true;
}

// Loads the sister-game image an offered slide or charge needs.
bool backports_source(const vl2_net_profile &p) {
    // With both features off no image is needed. With either on, a single load serves both, and
    // its path is looked up under slide when slide is on, otherwise under charge.
    if (!p.field[SLIDE] && !p.field[CHARGE]) return true;
    char error[160] = "";
    const char *path = nes_mod_netplay_external_rom_path(BACKPORTS, p.field[SLIDE] ? "slide" : "charge", "vl4-usa");
    if (vl4_donor_load(path, error, sizeof error)) return true;
    std::fprintf(stderr, "[netplay] Vorlen 4 source: %s\n", error);
    return false;
}

bool brask_source(const vl2_net_profile &p) {
    u8 hash[32];
    // The hash itself is not used; a successful call means that a source is already there, so the
    // load is skipped.
    if (!p.field[BRASK_ON] || vl2_brask_source_hash(hash)) return true;
    char error[160] = "";
    if (vl2_brask_load(nullptr, error, sizeof error)) return true;
    std::fprintf(stderr, "[netplay] Brask source: %s\n", error);
    return false;
}

int settings_apply(const char *value) {
    if (s_cli & 64) {
        std::fputs("[netplay] scheduled QA mutations require local play\n", stderr);
        return 0;
    }
    vl2_net_profile p{};
    // From here to the seat point, a refusal returns 0 with the mods' settings unchanged, though a
    // source image may already have been loaded.
    if (!value || !parse_profile(value, &p) || !fields_valid(p)) return 0;
    if (p.field[COOP_ON] && !p.field[BRASK_ON]) return 0;
    // Independent views need the 256 width, so s_width must already hold the value that came with
    // this session's "vw" key.
    if (p.field[COOP_ON] && p.field[COOP_INDEPENDENT] && s_width != 256) return 0;
    if (!backports_source(p) || !brask_source(p)) return 0;
    // A profile without co-op is refused, so together with the test above an accepted one has both
    // co-op and Brask on. Entering the seat point comes last because it has to be undone by a
    // leave call, and no later test can return without one.
    if (!p.field[COOP_ON] || !nes_netplay_seat_point_enter(COOP, "coop", 2)) return 0;
    // A repeated apply in the same session would find the host's settings in force. Saving just
    // once keeps s_offline the player's own profile.
    if (!s_saved) {
        s_offline = vl2_net_current();
        s_saved = true;
    }
    vl2_brask_start_as(1);
    apply_fields(p);
    s_sealed = true;
    // The scanline count is read back from the machine, as this is how a refusal shows. For
    // example, a profile asking for 262 while the machine still reports 0 goes on to the undo
    // below.
    if (cyc_extra_scanlines() == p.field[SLOWDOWN_LINES]) return 1;
    // The board refused the lines: back to the offline profile, unsealed.
    s_sealed = false;
    apply_fields(s_offline);
    s_saved = false;
    nes_netplay_seat_point_leave();
    return 0;
}

// Safe to reach without a successful apply: with nothing saved, the mods' settings are left alone.
// The command-line bits are cleared last because apply_fields still consults them for the view and
// the aspect.
void settings_restore() {
    s_sealed = false;
    if (s_saved) {
        apply_fields(s_offline);
        s_saved = false;
    }
    nes_netplay_seat_point_leave();
    s_cli = 0;
}

}  // namespace

bool vl2_net_register() {
    nes_runner_register_session_keys();
    // The chain stops at the first refusal and returns false, leaving earlier keys registered.
    // Only "vl2" has a restore function, and it puts back the scanlines too, since they are a
    // field of the profile.
    return nes_netplay_session_register("timing", timing_get, timing_apply, nullptr) &&
           nes_netplay_session_set_offer("timing", timing_offer) &&
           nes_netplay_session_register("vw", width_get, width_apply, nullptr) &&
           nes_netplay_session_set_offer("vw", width_offer) &&
           nes_netplay_session_register("vl2", settings_get, settings_apply, settings_restore) &&
           nes_netplay_session_set_offer("vl2", settings_offer);
}

void vl2_net_note_option(const char *name) {
    if (!name) return;
    const auto is = [name](const char *n) { return std::strcmp(name, n) == 0; };
    if (is("--coop") || is("--coop-view") || is("--coop-p1") || is("--coop-wait-both") || is("--coop-separate-flasks"))
        s_cli |= 1;
    else if (is("--brask") || is("--brask-mode"))
        s_cli |= 2;
    else if (is("--slide") || is("--charge"))
        s_cli |= 4;
    else if (is("--weapon-cycle"))
        s_cli |= 8;
    else if (std::strncmp(name, "--widescreen", 12) == 0 || is("--no-flicker"))
        s_cli |= 16;
    else if (is("--vl2-slowdown"))
        s_cli |= 32;
    else if (is("--coop-test-poke") || is("--vl2bp-toggle"))
        s_cli |= 64;
}

u32 vl2_net_cli() { return s_cli; }
int vl2_net_locked() { return s_sealed && !s_applying; }
int vl2_net_sealed() { return s_sealed; }
// Gives back the caller's width unless sealed, when the agreed one replaces it.
int vl2_net_simulation_width(int width) { return s_sealed ? s_width : width; }

// Built from the mods' live state on each call, so it serves both as the offline snapshot and as
// the starting point of an offer.
vl2_net_profile vl2_net_current() {
    vl2_net_profile p{};
    const auto bit = [](int v) { return v ? 1u : 0u; };
    p.field[COOP_ON] = bit(vl2_coop_enabled());
    p.field[COOP_INDEPENDENT] = bit(vl2_coop_independent());
    p.field[COOP_ROSTER] = bit(vl2_coop_roster());
    u8 brask[5];
    vl2_brask_settings(brask);
    // Fills the switch, the mode and the three derived bytes in one go.
    for (int i = 0; i < 5; ++i) p.field[BRASK_ON + i] = brask[i];
    p.field[SLIDE] = bit(vl2_bp_player_feature(0));
    p.field[CHARGE] = bit(vl2_bp_player_feature(1));
    p.field[WEAPONS_ON] = bit(vl2_weapons_enabled());
    p.field[WS_ON] = bit(g_vl2_enabled);
    p.field[WS_CLASSIC] = bit(g_vl2_spawns);
    p.field[NOFLICKER_ON] = bit(g_vl2_flicker_free);
    p.field[WS_EDGES] = bit(g_vl2_hud_edges);
    p.field[SLOWDOWN_LINES] = vl2_slowdown_lines();
    p.field[COOP_WAIT_BOTH] = bit(vl2_coop_wait_both());
    p.field[COOP_FLASKS] = bit(vl2_coop_separate_flasks());
    return p;
}

// What this machine would propose as host. Package options replace the live state group by group,
// except for groups set on the command line; with mods disabled the live state is offered as it
// is.
vl2_net_profile vl2_net_offered() {
    vl2_net_profile p = vl2_net_current();
    if (!cyc_session_mods_enabled()) return p;
    if (!(s_cli & 1)) {
        p.field[COOP_ON] = selected(COOP, "coop");
        // Any view other than "shared" means independent views. A missing option counts as shared,
        // while a missing separate-flasks option below counts as true.
        p.field[COOP_INDEPENDENT] = option_is(COOP, "coop", "coop-view", "shared", "shared") ? 0 : 1;
        p.field[COOP_ROSTER] = option_is(COOP, "coop", "player-one", "brask", "vorlen");
        p.field[COOP_WAIT_BOTH] = option_is(COOP, "coop", "wait-both", "true", "false");
        p.field[COOP_FLASKS] = option_is(COOP, "coop", "separate-flasks", "true", "true");
    }
    if (!(s_cli & 2)) {
        p.field[BRASK_ON] = selected(BRASK, "brask");
        set_mode_bytes(p, option_is(BRASK, "brask", "mode", "brask", "vorlen"));
    }
    if (!(s_cli & 4)) {
        p.field[SLIDE] = selected(BACKPORTS, "slide");
        p.field[CHARGE] = selected(BACKPORTS, "charge");
    }
    if (!(s_cli & 8)) p.field[WEAPONS_ON] = selected(WEAPONS, "weapons");
    if (!(s_cli & 16)) {
        p.field[WS_ON] = selected(WIDESCREEN, "widescreen");
        p.field[WS_CLASSIC] = option_is(WIDESCREEN, "widescreen", "spawns", "classic", "widened");
        p.field[NOFLICKER_ON] = selected(NOFLICKER, "noflicker");
        p.field[WS_EDGES] = option_is(WIDESCREEN, "widescreen", "hud", "center", "edges") ? 0 : 1;
    }
    if (!(s_cli & 32)) p.field[SLOWDOWN_LINES] = selected(SLOWDOWN, "slowdown") ? MAX_LINES : 0;
    return p;
}

int vl2_net_format(const vl2_net_profile &profile, char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    int length = std::snprintf(buffer, size, "%d", VL2_NET_VERSION);
    // The loop ends once the buffer is full. With size 4 and first fields 1 and 0, the text stops
    // at "3:1" and 5 is returned, so a result of at least size means the text was cut, not how
    // much room it needs.
    for (int i = 0; i < VL2_NET_FIELDS && length >= 0 && static_cast<size_t>(length) < size; ++i)
        length += std::snprintf(buffer + length, size - static_cast<size_t>(length), ":%d",
                                static_cast<int>(profile.field[i]));
    return length;
}
