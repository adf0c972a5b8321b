// The pause menu's rows and callbacks. Rows live in a fixed table of 128
// items (rows that do not fit are left out); mod rows keep their texts in 48
// fixed records. Ids beginning with "cyc.", "display.", "graphics.",
// "audio." or "system." are the menu's own; any other id belongs to the
// game's menu page and goes to its callbacks. During netplay mod, disk and
// state rows are locked; game rows ask the game's online check.
#include "ui/cyc_ui_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_host_files.h"
#include "cyc/cyc_session.h"
#include "host/cyc_settings.h"
#include "mods/runtime/nes_mod.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"
#include "net/game/cyc_net.h"
#include "nes/cyc_disk.h"
#include "nes/hw_machine_services.h"
#include "ui/cyc_state_ui.h"
#include "ui/qarn_runtime_settings.h"

namespace {

constexpr int kMaxItems = 128;
constexpr int kMaxMods = 48;
// Bounds the choice loop in add_option_rows, so a mod option that offers more than sixteen choices
// shows its first sixteen.
constexpr int kMaxChoices = 16;
// Must not exceed the length of bindings.shortcut in the settings record, which
// cyc_ui_menu_refresh indexes from 0 to kShortcuts - 1.
constexpr int kShortcuts = 7;
// The side arrays hold one entry more than this, because entry 0 is the "Empty" choice and side i
// sits at entry i + 1.
constexpr int kMaxSides = 16;

// Backing store for one row on the Mods page. The menu item keeps pointers into this record (key,
// label, help, choice pointers), so a consumed record must stay in place and intact while the menu
// exists. The three ids let a callback find the feature or option again in the provider, which
// holds the current value; no value is cached here.
struct cyc_ui_mod_row {
    char key[24];
    char label[160];
    char help[512];
    char package_id[96];
    char feature_id[96];
    char option_id[96];
    int32_t option_kind;  // -1 feature on/off, 0 boolean, 1 choice, 2 integer
    char choice_values[kMaxChoices][128];
    char choice_labels[kMaxChoices][128];
    const char *choice_label_ptrs[kMaxChoices];
    int32_t choice_count;
};

// Copy of the caller's record, made by cyc_ui_menu_create before anything else reads it. Until
// then its pointers are null, which the small accessors below tolerate.
cyc_ui_host s_host;
QarnRuntimeUi *s_ui;
// Time in milliseconds of the first Quit press, or 0 when Quit is not armed.
uint64_t s_quit_armed;
QarnRuntimeUiItem s_items[kMaxItems];
int s_item_count;
cyc_ui_mod_row s_mod[kMaxMods];
int s_mod_count;
char s_shortcut_key[kShortcuts][24];
char s_shortcut_label[kShortcuts][96];
// The rows point at this text and at the eject and shortcut labels, so cyc_ui_menu_refresh changes
// what they say by rewriting the buffers in place, without rebuilding the table.
char s_drive_desc[128];
char s_eject_label[48];
char s_side_names[kMaxSides + 1][24];
const char *s_side_choices[kMaxSides + 1];
int32_t s_side_values[kMaxSides + 1];

const char *const s_synthesis_choices[] = {"Legacy (default)", "Band-limited"};
const char *const s_scaling_filter_choices[] = {"Nearest", "Linear", "Sharp"};

// Cuts the text to fit and always terminates it; null becomes an empty string. size must be the
// size of the whole buffer.
void copy_text(char *out, size_t size, const char *text) { std::snprintf(out, size, "%s", text ? text : ""); }

bool starts(const char *id, const char *prefix) { return id && std::strncmp(id, prefix, std::strlen(prefix)) == 0; }
bool is(const char *id, const char *name) { return id && std::strcmp(id, name) == 0; }

const cyc_host_extras_table *extras() { return s_host.extras; }
const QarnLauncherCModProvider *provider() { return s_host.mod_provider; }
bool online() { return nes_netplay_active(); }
uint64_t now() { return s_host.now_ms ? s_host.now_ms() : 0; }
uint32_t frame() { return s_host.frames_done ? s_host.frames_done() : 0; }

// Defined by exclusion: a new row of the menu's own whose id uses some other prefix would be
// routed to the game's callbacks and fall under the netplay rules for game rows.
bool is_game_row(const char *id) {
    return id && !starts(id, "cyc.") && !starts(id, "display.") && !starts(id, "graphics.") &&
           !starts(id, "audio.") && !starts(id, "system.");
}

// The decimal integer after `prefix`, or -1 when the rest is not one.
long id_number(const char *id, const char *prefix) {
    if (!starts(id, prefix)) return -1;
    const char *rest = id + std::strlen(prefix);
    if (!*rest) return -1;
    char *end = nullptr;
    // The end pointer must reach the terminator, so "cyc.mod.12" gives 12 while "cyc.mod.12x"
    // gives -1. A bare prefix was already turned away above.
    const long n = std::strtol(rest, &end, 10);
    return (*end || n < 0) ? -1 : n;
}

// Maps a row id back to its record through the number next_mod put in the key. The bound is the
// count of consumed records, so a number from beyond the current table gives null.
cyc_ui_mod_row *mod_of(const char *id) {
    const long n = id_number(id, "cyc.mod.");
    return (n >= 0 && n < s_mod_count) ? &s_mod[n] : nullptr;
}
bool is_hle(const char *id) { return id_number(id, "cyc.hle.") >= 0; }

void status(const char *text) {
    if (s_ui) qarn_runtime_ui_set_status(s_ui, text);
}

// Appends a row and returns it so the caller can attach choices; null means the table is full, so
// callers that use the result must test it. Only the pointers are stored, so every text passed in
// has to outlive the menu: a literal or one of the static buffers.
QarnRuntimeUiItem *add_item(const char *id, const char *section, const char *label, const char *help, int32_t kind,
                            int32_t min, int32_t max, int32_t step) {
    if (s_item_count >= kMaxItems) return nullptr;
    QarnRuntimeUiItem &it = s_items[s_item_count++];
    it = QarnRuntimeUiItem{id, section, label, help, kind, min, max, step, nullptr, 0, nullptr};
    return &it;
}

// The game's menu-page callbacks, or null.
const cyc_host_menu_ops *game_ops() { return extras() ? extras()->menu_ops : nullptr; }

// Asks the game whether this row may hold this value during a match. Without a window_record
// callback, or for a kind above 2, the answer is no, so a game that supplies no check has its rows
// locked online.
bool game_online_ok(const QarnRuntimeUiItem *item, int32_t value) {
    const cyc_host_extras_table *x = extras();
    return x && x->window_record && item->kind <= 2 && x->window_record(x->user, item, value);
}

// Finds a feature by its ids; true with the record filled.
bool find_feature(const cyc_ui_mod_row &m, QarnLauncherCModFeature *out) {
    const QarnLauncherCModProvider *p = provider();
    if (!p || !p->feature_count || !p->feature_get) return false;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        // An index the provider cannot fill is skipped rather than ending the search. The record
        // in out is overwritten on each step, so its contents mean something only when the result
        // is true.
        if (!p->feature_get(p->user, i, out)) continue;
        if (std::strcmp(out->package_id, m.package_id) == 0 && std::strcmp(out->id, m.feature_id) == 0) return true;
    }
    return false;
}

// Options have no count call here: the provider is asked for index 0, 1, 2 and so on until it
// answers false, which ends the search.
bool find_option(const cyc_ui_mod_row &m, QarnLauncherCModOption *out) {
    const QarnLauncherCModProvider *p = provider();
    if (!p || !p->feature_option_get) return false;
    for (int i = 0; p->feature_option_get(p->user, m.package_id, m.feature_id, i, out); ++i)
        if (std::strcmp(out->id, m.option_id) == 0) return true;
    return false;
}

// Reads the current value from the provider on each call and turns its text into the row's number:
// on/off and booleans into 0 or 1, a choice into its index, an integer by decimal parsing. False
// means that the feature or option is no longer found.
bool mod_value(const cyc_ui_mod_row &m, int32_t *value) {
    if (m.option_kind < 0) {
        QarnLauncherCModFeature f;
        if (!find_feature(m, &f)) return false;
        *value = f.enabled ? 1 : 0;
        return true;
    }
    QarnLauncherCModOption o;
    if (!find_option(m, &o)) return false;
    if (m.option_kind == 0) {
        *value = (std::strcmp(o.value, "true") == 0 || std::strcmp(o.value, "1") == 0) ? 1 : 0;
    } else if (m.option_kind == 1) {
        *value = 0;
        // A stored value that matches none of the listed choices leaves the index at 0, so the row
        // then shows the first choice.
        for (int k = 0; k < m.choice_count; ++k)
            if (std::strcmp(m.choice_values[k], o.value) == 0) {
                *value = k;
                break;
            }
    } else {
        *value = static_cast<int32_t>(std::strtol(o.value, nullptr, 10));
    }
    return true;
}

bool mod_restart(const cyc_ui_mod_row &m) { return nes_mod_feature_requires_restart(m.package_id, m.feature_id) != 0; }

// Reverse of mod_value: turns the row's number back into the text the provider stores, sets it,
// then commits. For a choice row with the values "low" and "high", value 1 is sent as "high". The
// status line reports success or the provider's own error text when it has one.
bool mod_set(const cyc_ui_mod_row &m, int32_t value) {
    const QarnLauncherCModProvider *p = provider();
    bool ok = false;
    if (p) {
        if (m.option_kind < 0) {
            ok = p->feature_enable && p->feature_enable(p->user, m.package_id, m.feature_id, value != 0);
        } else {
            char text[128] = "";
            bool have = true;
            if (m.option_kind == 0) copy_text(text, sizeof text, value ? "true" : "false");
            else if (m.option_kind == 1) {
                if (value < 0 || value >= m.choice_count) return false;  // refused, no status
                copy_text(text, sizeof text, m.choice_values[value]);
            } else if (m.option_kind == 2) std::snprintf(text, sizeof text, "%d", value);
            else have = false;
            ok = have && p->feature_set_option &&
                 p->feature_set_option(p->user, m.package_id, m.feature_id, m.option_id, text);
        }
        // Commit runs only when the set was accepted, and a provider without a commit call counts
        // as a failure. The mod-change callback below therefore fires only after a completed
        // commit.
        ok = ok && p->commit && p->commit(p->user, s_host.image_path ? s_host.image_path : "");
    }
    if (ok) {
        if (s_host.state_mods_changed) s_host.state_mods_changed();
        status("Mod setting applied");
        return true;
    }
    const char *e = (p && p->error) ? p->error(p->user) : nullptr;
    status(e && *e ? e : "The mod setting was not applied");
    return false;
}

// Takes a snapshot of the disk drive at the current time. The record is cleared first and the
// call's result is dropped, because the callers read the fields whichever way it answers.
void drive_record(cyc_disk_toast *t) {
    std::memset(t, 0, sizeof *t);
    cyc_disk_action_toast(cyc_host_disk_action(), now(), t);
}

// A divisor for the remainder in cyc_ui_menu_refresh: with no sides loaded it gives 1, which
// avoids a division by zero.
int side_count_or_one() {
    const int n = cyc_fds_side_count();
    return n > 0 ? n : 1;
}

// ---- menu callbacks --------------------------------------------------------

int get_value(void *, const QarnRuntimeUiItem *item, int32_t *value) {
    const char *id = item ? item->id : nullptr;
    cyc_settings *s = s_host.settings;
    if (!id || !s || !value) return 0;
    if (is(id, "display.fullscreen")) *value = s->fullscreen;
    else if (is(id, "display.window_scale")) *value = s->window_scale;
    else if (is(id, "graphics.integer_scale")) *value = s->integer_scale;
    else if (is(id, "cyc.scaling_filter")) *value = s->sharp_filter ? 2 : s->linear_filter ? 1 : 0;
    else if (is(id, "cyc.vsync")) *value = s->vsync;
    else if (is(id, "audio.enabled")) *value = s->audio_enabled;
    else if (is(id, "audio.volume")) *value = s->volume;
    else if (is(id, "audio.synthesis")) *value = s->synthesis;
    else if (is(id, "cyc.zapper.mouse")) *value = s->zapper_mouse;
    else if (is(id, "cyc.zapper.crosshair")) *value = s->zapper_crosshair;
    else if (is(id, "display.view_mode"))
        *value = (extras() && extras()->get_view) ? extras()->get_view(extras()->user) : s->view_mode;
    else if (const cyc_ui_mod_row *m = mod_of(id)) return mod_value(*m, value) ? 1 : 0;
    else if (is(id, "cyc.disk.side")) {
        // In the middle of a swap the row shows the side that is on its way in, not the empty
        // drive, so the choice does not jump to "Empty" and back.
        cyc_disk_toast t;
        drive_record(&t);
        *value = t.swapping ? t.pending_side : t.side;
    } else if (is_game_row(id)) {
        // The game's answer is reduced to 0 or 1, and a page without a get callback reads as no
        // value.
        const cyc_host_menu_ops *ops = game_ops();
        return (ops && ops->get) ? (ops->get(ops->user, item, value) ? 1 : 0) : 0;
    } else
        return 0;
    return 1;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Stores a settings row; false for an id that is not one or a refused value.
bool set_setting(const char *id, int32_t v) {
    cyc_settings *s = s_host.settings;
    // Numeric rows are clamped rather than refused: fullscreen 5 is stored as 2 and window scale 0
    // as 1. Every path that stores something reaches apply_settings at the end; a refusal returns
    // before it.
    if (is(id, "display.fullscreen")) s->fullscreen = clamp(v, 0, 2);
    else if (is(id, "display.window_scale")) s->window_scale = clamp(v, 1, 8);
    else if (is(id, "graphics.integer_scale")) s->integer_scale = v != 0;
    else if (is(id, "cyc.vsync")) s->vsync = v != 0;
    else if (is(id, "audio.enabled")) s->audio_enabled = v != 0;
    else if (is(id, "cyc.zapper.mouse")) s->zapper_mouse = v != 0;
    else if (is(id, "cyc.zapper.crosshair")) s->zapper_crosshair = v != 0;
    else if (is(id, "cyc.scaling_filter")) {
        // One row drives two flags, and writing both keeps them from being on together: 0 clears
        // both, 1 sets linear only, 2 sets sharp only. get_value reads them back in the same
        // coding.
        s->linear_filter = v == 1;
        s->sharp_filter = v == 2;
    } else if (is(id, "audio.volume")) s->volume = clamp(v, 0, 100);
    else if (is(id, "audio.synthesis")) {
        // Unlike the clamped rows, an unknown synthesis value is refused and the stored one stays.
        if (v != 0 && v != 1) return false;
        s->synthesis = v;
    } else if (is(id, "display.view_mode")) {
        const cyc_host_extras_table *x = extras();
        // The game must accept the view before the setting is stored, so the settings record does
        // not take on a mode that was refused.
        if (!x || !x->set_view || !x->set_view(x->user, v)) return false;
        s->view_mode = v;
    } else
        return false;
    if (s_host.apply_settings) s_host.apply_settings();
    return true;
}

// Applies a change in a fixed order: netplay locks first, then the settings rows, then mods, the
// disk drive and the game's page. Returns 1 only when the value was taken.
int set_value(void *, const QarnRuntimeUiItem *item, int32_t value) {
    const char *id = item ? item->id : nullptr;
    if (!id || !s_host.settings) return 0;
    // The netplay lock is checked here as well as in is_enabled, so it does not depend on the menu
    // having asked first. Here the game is asked about the new value, there about the current one.
    if (online()) {
        if (mod_of(id) || starts(id, "cyc.mod.") || is_hle(id) || is(id, "cyc.disk.side")) return 0;
        if ((is_game_row(id) || is(id, "display.view_mode")) && !game_online_ok(item, value)) return 0;
    }
    // False covers both "not a settings row" and "value refused". A refused audio value falls
    // through the tests below, matches none of them and ends in the final 0.
    if (set_setting(id, value)) return 1;
    if (is(id, "display.view_mode")) return 0;
    if (const cyc_ui_mod_row *m = mod_of(id)) return mod_set(*m, value) ? 1 : 0;
    if (is(id, "cyc.disk.side")) {
        const uint32_t f = frame();
        // Value -1 is the "Empty" choice and ejects; 0 and up is the index of the side to put in.
        return (value < 0 ? cyc_host_disk_eject(f) : cyc_host_disk_choose(now(), f, value)) ? 1 : 0;
    }
    if (is_game_row(id)) {
        const cyc_host_menu_ops *ops = game_ops();
        return (ops && ops->set && ops->set(ops->user, item, value)) ? 1 : 0;
    }
    return 0;
}

// Runs an action row. A result of 0 means that nothing was carried out, or for Quit that it was
// only armed. Rows that lead away from the menu close it themselves, and only after their action
// succeeded.
int run_action(void *, const QarnRuntimeUiItem *item) {
    const char *id = item ? item->id : nullptr;
    if (!id) return 0;
    // Online, actions on the game's page are refused outright, without asking window_record,
    // unlike the game's value rows in set_value.
    if (online() && (is_game_row(id) || is(id, "system.save_state") || is(id, "system.load_state"))) return 0;
    const uint32_t f = frame();
    if (is(id, "system.resume")) {
        qarn_runtime_ui_close(s_ui);
        return 1;
    }
    if (is(id, "cyc.states") || is(id, "cyc.rewind")) {
        // The view may refuse to open while states are unusable; the menu then stays open, so the
        // player is not dropped back into the game. The argument picks rewind when true and the
        // slot browser when false.
        if (!cyc_state_ui_open(is(id, "cyc.rewind"))) return 0;
        qarn_runtime_ui_close(s_ui);
        return 1;
    }
    if (is(id, "cyc.disk.eject")) {
        cyc_disk_toast t;
        drive_record(&t);
        // One row does three things, tested in this order: a disk in the drive is ejected, a swap
        // in progress is cancelled, and an empty drive gets the selected side. The label set in
        // cyc_ui_menu_refresh follows the same split, reading "Eject the disk" for the first two.
        if (t.side >= 0) return cyc_host_disk_eject(f) ? 1 : 0;
        if (t.swapping) {
            cyc_disk_action_cancel(cyc_host_disk_action());
            return 1;
        }
        const int n = cyc_fds_side_count();
        // Must come before the remainder below, which would otherwise divide by zero when no sides
        // are loaded.
        if (n == 0) return 0;
        return cyc_host_disk_insert(f, cyc_host_disk_selected() % n) ? 1 : 0;
    }
    if (is(id, "cyc.disk.next")) {
        const uint64_t t = now();
        cyc_disk_toast rec;
        // With no disk action showing, one press is sent first to start it, so choosing the row
        // then counts as two presses at the same time stamp. With one already showing, only the
        // second press is sent.
        if (!cyc_disk_action_toast(cyc_host_disk_action(), t, &rec)) cyc_host_disk_press(t, f);
        return cyc_host_disk_press(t, f) != 0 ? 1 : 0;
    }
    if (is(id, "system.save_state") && s_host.save_state_slot) {
        const bool ok = s_host.save_state_slot();
        status(ok ? "State saved" : "The state was not saved");
        return ok ? 1 : 0;
    }
    if (is(id, "system.load_state") && s_host.load_state_slot) {
        const bool ok = s_host.load_state_slot();
        // The menu closes only after a successful load; on failure it stays open so that the
        // message can be read.
        if (ok) {
            status("State loaded");
            qarn_runtime_ui_close(s_ui);
        } else
            status("No state to load for this game");
        return ok ? 1 : 0;
    }
    if (is(id, "cyc.quit")) {
        const uint64_t t = now();
        // Quit needs two presses within 2999 ms. Armed at 10000, a press at 12999 quits, while one
        // at 13000 is too late and arms it again from that moment. The test against 0 keeps a
        // first press from counting as a second.
        if (s_quit_armed != 0 && t - s_quit_armed <= 2999) {
            s_host.request_quit();
            return 1;
        }
        s_quit_armed = t;
        status(online() ? "Press again to leave the match" : "Press again to quit");
        return 0;
    }
    if (is_game_row(id)) {
        const cyc_host_menu_ops *ops = game_ops();
        if (!ops || !ops->action) return 0;
        const int r = ops->action(ops->user, item);
        // If the action opened the game's own menu, the pause menu gives way to it; cyc_ui_nav
        // sends the pause menu no input while the game's menu is open.
        if (r && cyc_ui_game_menu_open()) qarn_runtime_ui_close(s_ui);
        return r;
    }
    return 0;
}

// Both the save and the restore callback are required. A missing states_available counts as yes,
// since the host may leave it null.
bool states_usable() {
    return s_host.state_save && s_host.restore_state_blob && (!s_host.states_available || s_host.states_available());
}

// Decides whether a row can be used at the moment. The checks run from the broadest lock to the
// narrowest, and whatever passes them all is enabled, including a row without an id.
int is_enabled(void *, const QarnRuntimeUiItem *item) {
    const char *id = item ? item->id : nullptr;
    if (!id) return 1;
    if ((is(id, "cyc.states") || is(id, "cyc.rewind")) && !states_usable()) return 0;
    if (online()) {
        if (starts(id, "cyc.mod.") || is_hle(id) || is(id, "cyc.disk.side") || is(id, "system.load_state") ||
            is(id, "system.save_state"))
            return 0;
        if (is_game_row(id) || is(id, "display.view_mode")) {
            int32_t v = 0;
            // A row whose current value cannot be read is locked online too, because there is then
            // no value to put to the game.
            if (!get_value(nullptr, item, &v) || !game_online_ok(item, v)) return 0;
        }
    }
    // Shortcut rows only display their bindings; they are built as actions but are never enabled.
    if (starts(id, "cyc.shortcut.")) return 0;
    if (is(id, "display.window_scale")) return s_host.settings && s_host.settings->fullscreen == 0;
    if (const cyc_ui_mod_row *m = mod_of(id)) {
        // A mod that needs a restart stays listed but locked, with its help text pointing to the
        // launcher. An option row also needs its feature switched on, so turning a feature off
        // locks the options below it.
        if (mod_restart(*m)) return 0;
        if (m->option_kind < 0) return 1;
        QarnLauncherCModFeature f;
        QarnLauncherCModOption o;
        return find_feature(*m, &f) && f.enabled && find_option(*m, &o);  // this provider has no read-only options
    }
    if (is_game_row(id)) {
        const cyc_host_menu_ops *ops = game_ops();
        if (ops && ops->enabled) return ops->enabled(ops->user, item) ? 1 : 0;
    }
    return 1;
}

// After a change: writes config.ini. A write that fails replaces the
// model's "Saved" so the player knows the change will not outlive the run.
void save(void *) {
    if (s_host.save_settings && !s_host.save_settings()) status("Not saved: cannot write config.ini");
}

// Opening or closing the menu disarms Quit, so a press from an earlier visit cannot complete the
// pair. Opening also refreshes the texts.
void visibility(void *, int open) {
    s_quit_armed = 0;
    if (open) cyc_ui_menu_refresh();
}

// ---- building --------------------------------------------------------------

void add_disk_rows() {
    int sides = cyc_fds_side_count();
    sides = clamp(sides, 0, kMaxSides);
    copy_text(s_side_names[0], sizeof s_side_names[0], "Empty");
    s_side_values[0] = -1;
    s_side_choices[0] = s_side_names[0];
    // Two sides to a disk: index 3 gives 3 / 2 + 1 = 2 and 'A' + 1, so "Disk 2 Side B", stored at
    // entry 4 with value 3.
    for (int i = 0; i < sides; ++i) {
        std::snprintf(s_side_names[i + 1], sizeof s_side_names[i + 1], "Disk %u Side %c", unsigned(i / 2 + 1),
                      'A' + (i % 2));
        s_side_values[i + 1] = i;
        s_side_choices[i + 1] = s_side_names[i + 1];
    }
    // The range starts at -1 for "Empty", and the value list maps each choice position to its
    // side, so position 0 is -1 and position 1 is side 0. With no sides loaded, "Empty" is the
    // only choice.
    if (QarnRuntimeUiItem *it =
            add_item("cyc.disk.side", "Disk Drive", "In the drive", s_drive_desc, QARN_RUI_CHOICE, -1, sides - 1, 1)) {
        it->choices = s_side_choices;
        it->choice_count = static_cast<size_t>(sides + 1);
        it->choice_values = s_side_values;
    }
    add_item("cyc.disk.next", "Disk Drive", "Swap to the next side", "Eject, turn the disk over, insert.",
             QARN_RUI_ACTION, 0, 0, 1);
    add_item("cyc.disk.eject", "Disk Drive", s_eject_label, "Take the disk out, or put the selected side in.",
             QARN_RUI_ACTION, 0, 0, 1);
}

void add_shortcut_row(int i) {
    std::snprintf(s_shortcut_key[i], sizeof s_shortcut_key[i], "cyc.shortcut.%d", i);
    add_item(s_shortcut_key[i], "Controls", s_shortcut_label[i], "Change bindings in the launcher's Controls page.",
             QARN_RUI_ACTION, 0, 0, 1);
}

// Clears the next free record and gives it its key without consuming it; the caller advances
// s_mod_count once the record is used. Call it only while s_mod_count is below kMaxMods, as both
// callers check.
cyc_ui_mod_row *next_mod() {
    cyc_ui_mod_row *m = &s_mod[s_mod_count];
    std::memset(m, 0, sizeof *m);
    std::snprintf(m->key, sizeof m->key, "cyc.mod.%d", s_mod_count);
    return m;
}

// Adds the rows for one feature's options, directly after the feature's own row. add_mod_rows has
// already checked that feature_option_get exists, so it is called here without a test.
void add_option_rows(const QarnLauncherCModFeature &f) {
    const QarnLauncherCModProvider *p = provider();
    QarnLauncherCModOption o;
    for (int oi = 0; s_mod_count < kMaxMods && p->feature_option_get(p->user, f.package_id, f.id, oi, &o); ++oi) {
        cyc_ui_mod_row *m = next_mod();
        copy_text(m->package_id, sizeof m->package_id, f.package_id);
        copy_text(m->feature_id, sizeof m->feature_id, f.id);
        copy_text(m->option_id, sizeof m->option_id, o.id);
        copy_text(m->label, sizeof m->label, o.label);
        // Cut to fit: the feature name and the description together may exceed the field.
        if (o.description[0] && std::snprintf(m->help, sizeof m->help, "%s: %s", f.name, o.description) < 0)
            m->help[0] = '\0';
        if (!o.description[0]) copy_text(m->help, sizeof m->help, f.name);
        m->option_kind = static_cast<int32_t>(o.kind);
        if (o.kind == QARN_MOD_OPTION_BOOLEAN) {
            add_item(m->key, "Mods", m->label, m->help, QARN_RUI_TOGGLE, 0, 1, 1);
        } else if (o.kind == QARN_MOD_OPTION_CHOICE) {
            QarnLauncherCModChoice c;
            // choice_count grows with each choice copied, so it stays right whether the provider
            // runs out or the limit stops the loop. A provider without feature_choice_get yields
            // none.
            for (int k = 0; p->feature_choice_get && k < kMaxChoices &&
                            p->feature_choice_get(p->user, f.package_id, f.id, o.id, k, &c);
                 ++k) {
                copy_text(m->choice_values[k], sizeof m->choice_values[k], c.value);
                copy_text(m->choice_labels[k], sizeof m->choice_labels[k], c.label);
                m->choice_label_ptrs[k] = m->choice_labels[k];
                m->choice_count = k + 1;
            }
            if (m->choice_count == 0) continue;  // no row, record not consumed
            if (QarnRuntimeUiItem *it =
                    add_item(m->key, "Mods", m->label, m->help, QARN_RUI_CHOICE, 0, m->choice_count - 1, 1)) {
                it->choices = m->choice_label_ptrs;
                it->choice_count = static_cast<size_t>(m->choice_count);
            }
        } else if (o.kind == QARN_MOD_OPTION_INTEGER) {
            // A step below 1 is raised to 1, so a step of 0 from the provider cannot leave the
            // range row unable to move.
            const int32_t step = o.step >= 1 ? static_cast<int32_t>(o.step) : 1;
            add_item(m->key, "Mods", m->label, m->help, QARN_RUI_RANGE, static_cast<int32_t>(o.min),
                     static_cast<int32_t>(o.max), step);
        } else {
            // As with an empty choice list, the record is not counted, so the next pass clears it
            // and uses the same key again.
            continue;
        }
        ++s_mod_count;
    }
}

// Numbers features and options in one sequence: a feature with two options takes cyc.mod.0,
// cyc.mod.1 and cyc.mod.2, and the next feature starts at cyc.mod.3. mod_of relies on that number
// being the record's index.
void add_mod_rows() {
    s_mod_count = 0;
    const QarnLauncherCModProvider *p = provider();
    if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get) return;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n && s_mod_count < kMaxMods; ++i) {
        QarnLauncherCModFeature f;
        if (!p->feature_get(p->user, i, &f)) continue;
        cyc_ui_mod_row *m = next_mod();
        copy_text(m->package_id, sizeof m->package_id, f.package_id);
        copy_text(m->feature_id, sizeof m->feature_id, f.id);
        copy_text(m->label, sizeof m->label, f.name);
        copy_text(m->help, sizeof m->help, f.description);
        if (nes_mod_feature_requires_restart(f.package_id, f.id))
            copy_text(m->help, sizeof m->help, "Change this mod in the launcher, then restart the game.");
        m->option_kind = -1;
        add_item(m->key, "Mods", m->label, m->help, QARN_RUI_TOGGLE, 0, 1, 1);
        ++s_mod_count;
        add_option_rows(f);
    }
}

// Fills the table once, when the menu is created. Which rows exist (disk, mods, Zapper) is
// therefore settled at that point, and later refreshes change only texts.
void build_rows() {
    s_item_count = 0;
    add_item("audio.synthesis", "Audio", "Audio synthesis", "Applies immediately. Legacy keeps the current sound.",
             QARN_RUI_CHOICE, 0, 1, 1);
    // The choices go in by position, so the synthesis and filter rows must remain the first two
    // added; a row placed before them would receive the wrong list.
    s_items[0].choices = s_synthesis_choices;
    s_items[0].choice_count = 2;
    add_item("cyc.scaling_filter", "Graphics", "Scaling filter",
             "Nearest: hard pixels. Linear: smooth. Sharp: whole-pixel blocks, then a light smoothing of the rest.",
             QARN_RUI_CHOICE, 0, 2, 1);
    s_items[1].choices = s_scaling_filter_choices;
    s_items[1].choice_count = 3;
    add_item("cyc.vsync", "Graphics", "VSync",
             "Wait for the display before each picture: no tearing. Not needed with FreeSync / G-Sync below the "
             "monitor's top rate. Never slows the game (fast-forward skips it).",
             QARN_RUI_TOGGLE, 0, 1, 1);
    if (s_host.fds) {
        // The disk rows and shortcut 0 appear only on a disk system; the other shortcuts are
        // listed in both cases.
        add_disk_rows();
        add_shortcut_row(0);
    }
    for (int i = 1; i < kShortcuts; ++i) add_shortcut_row(i);
    const cyc_host_extras_table *x = extras();
    // menu_state serves as the number of entries in menu_page. The items are copied, but the texts
    // they point to still belong to the game and must last as long as the menu.
    if (x && x->menu_page && x->menu_state)
        for (size_t i = 0; i < x->menu_state && s_item_count < kMaxItems; ++i) s_items[s_item_count++] = x->menu_page[i];
    add_mod_rows();
    cyc_zapper_info z;
    std::memset(&z, 0, sizeof z);
    cyc_zapper_state(&z);
    // The aiming rows appear only when a port is reported for the Zapper at the time the table is
    // built.
    if (z.port) {
        add_item("cyc.zapper.mouse", "Zapper", "Mouse aiming", "Aim with the mouse and fire with the left button.",
                 QARN_RUI_TOGGLE, 0, 1, 1);
        add_item("cyc.zapper.crosshair", "Zapper", "Crosshair", "Show the aiming marker.", QARN_RUI_TOGGLE, 0, 1, 1);
    }
    add_item("cyc.quit", "System", "Quit", "Close the game (the disk save is written first).", QARN_RUI_ACTION, 0, 0, 1);
    add_item("cyc.states", "System", "Save states", "Browse twelve save slots with thumbnails (F7).", QARN_RUI_ACTION,
             0, 0, 1);
    add_item("cyc.rewind", "System", "Rewind", "Choose an earlier moment and resume there (F8).", QARN_RUI_ACTION, 0,
             0, 1);
}

}  // namespace

bool cyc_ui_game_menu_open() {
    const cyc_host_extras_table *x = extras();
    return x && x->menu_open && x->menu_open(x->user) != 0;
}

// Rewrites the drive description, the eject label and the shortcut labels from the current state.
// It runs when the menu is created, when it opens, and from cyc_ui_render before a frame is drawn,
// so the texts follow the drive and the bindings.
void cyc_ui_menu_refresh() {
    if (s_host.fds) {
        cyc_disk_toast t;
        drive_record(&t);
        // The order sets the priority: a pending disk write is reported before a swap, and a swap
        // before an empty drive, since the drive is also empty during a swap.
        if (t.waiting_write) copy_text(s_drive_desc, sizeof s_drive_desc, "Waiting for the disk write to finish.");
        else if (t.swapping)
            copy_text(s_drive_desc, sizeof s_drive_desc, "Swapping: the drive is empty for a moment.");
        else if (t.side < 0) copy_text(s_drive_desc, sizeof s_drive_desc, "The drive is empty.");
        else {
            const char *save_text = cyc_host_disk_save_status();
            const bool has = save_text && *save_text;
            std::snprintf(s_drive_desc, sizeof s_drive_desc, "Motor %s.%s%s", t.motor_on ? "on" : "off",
                          has ? " Save: " : "", has ? save_text : "");
        }
        if (t.side >= 0 || t.swapping) copy_text(s_eject_label, sizeof s_eject_label, "Eject the disk");
        else {
            char name[64] = "";
            cyc_disk_side_name(name, sizeof name, cyc_host_disk_selected() % side_count_or_one());
            if (std::snprintf(s_eject_label, sizeof s_eject_label, "Insert %s", name) < 0) s_eject_label[0] = '\0';
        }
    }
    for (int i = 0; i < kShortcuts; ++i) {
        char hint[64] = "unbound";
        if (s_host.settings) {
            const cyc_binding &b = s_host.settings->bindings.shortcut[i];
            // A shortcut with neither a key nor a pad button keeps the word "unbound"; one of the
            // two is enough to ask for a hint.
            if (b.key != 0 || b.pad != 0) cyc_binding_hint(b.key, b.pad, hint, sizeof hint);
        }
        std::snprintf(s_shortcut_label[i], sizeof s_shortcut_label[i], "%s: %s", cyc_shortcut_label(i), hint);
    }
}

QarnRuntimeUi *cyc_ui_menu_create(const cyc_ui_host *host) {
    // The callbacks used without a null test later, such as request_quit, are checked here. A
    // refused host returns before the destroy call, so a menu created earlier stays as it was.
    if (!host || !host->settings || !host->request_quit || !host->frames_done || !host->now_ms) return nullptr;
    cyc_ui_menu_destroy();
    // The record must be copied before build_rows and the refresh, which both read s_host, and the
    // texts must be filled before the menu is created from the rows.
    s_host = *host;
    s_quit_armed = 0;
    build_rows();
    cyc_ui_menu_refresh();
    QarnRuntimeUiStandardConfig cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.base.title = s_host.title;
    cfg.base.subtitle = s_host.fds ? "FAMICOM DISK SYSTEM" : "NES";
    cfg.base.get_value = get_value;
    cfg.base.set_value = set_value;
    cfg.base.run_action = run_action;
    cfg.base.is_enabled = is_enabled;
    cfg.base.changed = save;
    cfg.base.visibility = visibility;
    cfg.base.platform = "nes";
    cfg.base.select_label = "Enter / A";
    cfg.base.back_label = "Backspace / B";
    cfg.features = 0x1C13;
    const cyc_host_extras_table *x = extras();
    // View modes are offered only when the game has a count and a way to set one. The feature
    // value then differs from the plain one in a single bit, 0x04, and the count goes with it.
    if (x && x->view_count && x->set_view) {
        cfg.features = 0x1C17;
        cfg.view_modes = x->view_count;
    }
    cfg.extra_items = s_items;
    cfg.extra_item_count = static_cast<size_t>(s_item_count);
    s_ui = qarn_runtime_ui_create_standard(&cfg);
    return s_ui;
}

// Clearing the pointer makes cyc_ui_runtime return null afterwards, which callers such as
// cyc_ui_toggle_menu take to mean that there is no menu. It can run more than once:
// cyc_ui_menu_create calls it before every build, including the first, when s_ui is still null.
void cyc_ui_menu_destroy() {
    qarn_runtime_ui_destroy(s_ui);
    s_ui = nullptr;
}

QarnRuntimeUi *cyc_ui_runtime() { return s_ui; }
