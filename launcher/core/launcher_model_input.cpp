// Sources, pad modes, mouse settings, player tabs and the binding capture of
// LauncherModel. The pad-mode choice a source change implies is the model's
// one pad-mode rule (launcher_model_allowed_pad_mode); the PS1 branches ask
// the one PS1 profile test (launcher_profile_is_ps1).
#include "launcher/core/launcher_model_input.h"

#include <algorithm>
#include <cstring>

#include "launcher/core/launcher_text.h"

namespace {

// Indexed by source code, 0 to 4; the label function falls back on these words when it has no pad
// name or GUID to show.
const char *const kSrcNames[5] = {"None", "Keyboard", "Gamepad", "PS1 Mouse", "GunCon"};
// The order map all visits the 24 buttons in.
const int kZadGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// The low bound is tested first; callers pass constant bounds with lo below hi.
int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Folds a bad player number onto the nearest seat instead of refusing it: -1 works on seat 0 and 9
// on seat 7. Every per-seat array here has eight rows, so the result can index them directly.
int seat(int player) { return clamp_int(player, 0, 7); }

// A missing profile or a profile without an id matches nothing, so callers need no null test of
// their own.
bool profile_is(const LauncherModel *m, const char *id) {
    const LauncherSystemProfile *p = m->system_profile;
    return p && p->profile_id && std::strcmp(p->profile_id, id) == 0;
}

// The description's flag alone is not enough: the PS1 profile must be active too. The GunCon test
// below follows the same rule.
bool mouse_offered(const LauncherModel *m) { return m->ps1_mouse_offered && launcher_profile_is_ps1(m->system_profile); }
bool guncon_offered(const LauncherModel *m) { return m->guncon_offered && launcher_profile_is_ps1(m->system_profile); }

bool has_mode_list(const LauncherModel *m) { return m->system_profile && m->system_profile->pad_mode_count > 0; }

// The profile's button count alone (capture bounds of begin and map all).
int profile_buttons(const LauncherModel *m) {
    // The upper bound of 24 matches the label rows and the map-all order, so a larger count in a
    // profile cannot lead past them. Without a profile 12 buttons are assumed.
    return m->system_profile ? clamp_int(m->system_profile->button_count, 0, 24) : 12;
}

// Clears both halves of a pad's identity, the model's instance and name and the settings' slot and
// GUID. Slot 0 stands for no pad, because slots are stored as pad index plus one.
void clear_pad_identity(LauncherModel *m, int p) {
    m->pad_instance[p] = 0;
    m->settings.pad_slot[p] = 0;
    m->pad_name[p][0] = '\0';
    m->settings.pad_guid[p][0] = '\0';
}

// After a source change: a keyboard takes pad mode 2 and a gamepad mode 1,
// when pad modes are per player, the profile has no list and mode 3 is not set.
void follow_pad_mode(LauncherModel *m, int p) {
    QarnLauncherCSettings &s = m->settings;
    if (!m->pad_modes_offered || !m->per_player_pad_modes || has_mode_list(m) || s.pad_mode[p] == 3) return;
    // Mouse, GunCon and empty seats keep the mode they had. The chosen 2 or 1 still passes through
    // the model's pad-mode rule before it is stored.
    if (s.source[p] == LAUNCHER_SRC_KEYBOARD || s.source[p] == LAUNCHER_SRC_GAMEPAD)
        s.pad_mode[p] = launcher_model_allowed_pad_mode(m, p, s.source[p] == LAUNCHER_SRC_KEYBOARD ? 2 : 1);
}

// Exchanges what the first two seats own.
void swap_seats_0_1(LauncherModel *m) {
    // Settings and session fields must move together, or a seat would show one pad's name with
    // another's GUID. Key and pad bindings are not exchanged; they stay with the seat number.
    QarnLauncherCSettings &s = m->settings;
    std::swap(s.source[0], s.source[1]);
    std::swap(s.pad_mode[0], s.pad_mode[1]);
    std::swap(s.deadzone[0], s.deadzone[1]);
    std::swap(s.pad_guid[0], s.pad_guid[1]);
    std::swap(m->pad_name[0], m->pad_name[1]);
    std::swap(m->pad_instance[0], m->pad_instance[1]);
    std::swap(s.pad_slot[0], s.pad_slot[1]);
}

bool assist_locked(const LauncherModel *m, int index) {
    // The global lock covers every index; otherwise one bit per action decides, so a mask of 5
    // locks actions 0 and 2. The range test comes before the shift, since shifting a 32-bit value
    // by 32 or more is undefined.
    return m->assist_locked || (index >= 0 && index < 32 && (m->assist_lock_mask >> index) & 1u);
}

// Decides whether map all listens to the pad or the keyboard. A seat switched to gamepad by
// cycling may have no GUID, and then map all captures keys.
bool on_gamepad_with_guid(const LauncherModel *m) {
    const int p = seat(m->config_player);
    return m->settings.source[p] == LAUNCHER_SRC_GAMEPAD && m->settings.pad_guid[p][0];
}

// Starts a button capture: ends hotkey, camera and assist captures.
void start_button_capture(LauncherModel *m, int button, int alt_slot, int pad) {
    // Leaves the map-all fields alone, because a map-all run starts each of its steps through here
    // and must survive the call.
    m->capture_active = 1;
    m->capture_mouse = 1;
    m->camera_capture = 0;
    m->assist_capture = 0;
    m->hotkey_capture = 0;
    m->capture_index = button;
    m->capture_alt_slot = alt_slot;
    m->capture_pad = uint8_t(pad);
}

}  // namespace

// Assigns a device to a seat and keeps pad identity and pad mode in step with it. Other seats are
// touched only under the "snes" profile, where one pad may serve one seat.
void launcher_model_set_source(LauncherModel *m, int player, int type, int pad_index, const char *name,
                               const char *guid) {
    if (!m) return;
    const int p = seat(player);
    // A pointer device that is not offered becomes 0 rather than an error, so the seat ends up
    // empty instead of keeping its old source.
    if (type == LAUNCHER_SRC_MOUSE) type = mouse_offered(m) ? type : 0;
    else if (type == LAUNCHER_SRC_GUNCON) type = guncon_offered(m) ? type : 0;
    else type = clamp_int(type, 0, 4);
    m->settings.source[p] = type;
    if (type == LAUNCHER_SRC_GAMEPAD) {
        // Frees any other seat that holds the same pad: giving pad index 0 to seat 0 empties seat
        // 1 if its slot is 1. The nested call passes the empty source, so it takes the else branch
        // and goes no deeper.
        if (profile_is(m, "snes"))
            for (int q = 0; q < 8; ++q)
                if (q != p && m->settings.source[q] == LAUNCHER_SRC_GAMEPAD && m->settings.pad_slot[q] == pad_index + 1)
                    launcher_model_set_source(m, q, LAUNCHER_SRC_NONE, 0, nullptr, nullptr);
        m->pad_instance[p] = pad_index;
        // Stored one higher than the index so that 0 can mean no pad; pad index 0 becomes slot 1.
        m->settings.pad_slot[p] = pad_index + 1;
        // The placeholder "Gamepad" is recognised by the label function, which then prefers the
        // GUID if there is one.
        safe_copy(m->pad_name[p], name ? name : "Gamepad", 63);
        safe_copy(m->settings.pad_guid[p], guid, 39);
    } else {
        clear_pad_identity(m, p);
    }
    // Must come after the source is stored, because the mode is derived from the new source.
    follow_pad_mode(m, p);
}

// Chooses the main device of a single-player game that may pair a mouse with a pad across seats 0
// and 1. When no such pair is possible it is a plain source change on seat 0.
void launcher_model_set_primary_source(LauncherModel *m, int type, int pad_index, const char *name, const char *guid) {
    if (!m) return;
    QarnLauncherCSettings &s = m->settings;
    if (!(mouse_offered(m) && m->player_count == 1)) {
        launcher_model_set_source(m, 0, type, pad_index, name, guid);
        return;
    }
    // With the mouse already in the second seat, choosing it again changes nothing. Any other
    // choice ends the pair first, then goes to seat 0 below.
    if (s.source[1] == LAUNCHER_SRC_MOUSE) {
        if (type == LAUNCHER_SRC_MOUSE) return;
        launcher_model_set_source(m, 1, LAUNCHER_SRC_NONE, 0, nullptr, nullptr);
    }
    if (type == LAUNCHER_SRC_MOUSE) {
        if (s.source[0] == LAUNCHER_SRC_MOUSE) return;
        // Moves the present device to the free second seat so that it is not lost when the mouse
        // takes seat 0. If seat 1 is already occupied, seat 0's device is simply replaced.
        if (s.source[1] == LAUNCHER_SRC_NONE && s.source[0] != LAUNCHER_SRC_NONE) swap_seats_0_1(m);
        launcher_model_set_source(m, 0, LAUNCHER_SRC_MOUSE, pad_index, name, guid);
        return;
    }
    launcher_model_set_source(m, 0, type, pad_index, name, guid);
    // Keeps one pad from sitting in both seats. With the mouse in seat 0 and a pad in seat 1,
    // choosing that same pad replaces the mouse and empties seat 1. The comparison uses the stored
    // GUIDs, so it must follow the call above.
    if (type == LAUNCHER_SRC_GAMEPAD && guid && guid[0] && s.source[1] == LAUNCHER_SRC_GAMEPAD &&
        std::strcmp(s.pad_guid[1], s.pad_guid[0]) == 0)
        launcher_model_set_source(m, 1, LAUNCHER_SRC_NONE, 0, nullptr, nullptr);
}

void launcher_model_cycle_player_src(LauncherModel *m, int player) {
    if (!m) return;
    const int p = seat(player);
    int src = m->settings.source[p];
    // Steps through codes 0 to 4 and wraps, so 4 goes to 0; a code outside that range restarts at
    // the keyboard. Pad name, slot and GUID are left as they are.
    src = (src < 0 || src > 4) ? 1 : (src + 1) % 5;
    // The order of these two tests matters: a mouse that is not offered turns into GunCon, which
    // the next line may in turn reduce to none. Gamepad therefore steps straight to none when
    // neither is offered.
    if (src == LAUNCHER_SRC_MOUSE && !mouse_offered(m)) src = LAUNCHER_SRC_GUNCON;
    if (src == LAUNCHER_SRC_GUNCON && !guncon_offered(m)) src = LAUNCHER_SRC_NONE;
    m->settings.source[p] = src;
    follow_pad_mode(m, p);
}

// The result may point into the model's own pad name or GUID, so it is valid only as long as the
// model and changes when the seat's pad does.
const char *launcher_model_player_src_label(const LauncherModel *m, int player) {
    if (!m) return kSrcNames[0];
    const int p = seat(player);
    switch (m->settings.source[p]) {
    case LAUNCHER_SRC_KEYBOARD:
        // Mouse look belongs to the first seat only; other keyboard seats show the plain word even
        // when the setting is on.
        return (p == 0 && m->kb_mouse_offered && m->settings.mouse_source) ? "Keyboard + Mouse" : kSrcNames[1];
    case LAUNCHER_SRC_GAMEPAD:
        if (m->pad_name[p][0] && std::strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
        return m->settings.pad_guid[p][0] ? m->settings.pad_guid[p] : kSrcNames[2];
    case LAUNCHER_SRC_MOUSE: return mouse_offered(m) ? kSrcNames[3] : kSrcNames[0];
    case LAUNCHER_SRC_GUNCON: return guncon_offered(m) ? kSrcNames[4] : kSrcNames[0];
    default: return kSrcNames[0];
    }
}

int launcher_model_source_is_pointer(int type) { return type == LAUNCHER_SRC_MOUSE || type == LAUNCHER_SRC_GUNCON; }
int launcher_model_mouse_source_available(const LauncherModel *m) { return m && mouse_offered(m); }
int launcher_model_guncon_source_available(const LauncherModel *m) { return m && guncon_offered(m); }
int launcher_model_negcon_mode_available(const LauncherModel *m) {
    return m && m->negcon_offered && launcher_profile_is_ps1(m->system_profile);
}

void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode) {
    if (!m || !m->pad_modes_offered || !m->per_player_pad_modes) return;
    const int p = seat(player);
    QarnLauncherCSettings &s = m->settings;
    // Without a mode list only modes 1 and 2 exist here. A keyboard seat accepts 2 and ignores the
    // rest, while other seats clamp, so 0 is stored as 1 and 7 as 2.
    if (!m->system_profile || (!has_mode_list(m) && mode != 3)) {
        if (s.source[p] == LAUNCHER_SRC_KEYBOARD) {
            if (mode == 2) s.pad_mode[p] = 2;
        } else {
            s.pad_mode[p] = clamp_int(mode, 1, 2);
        }
        return;
    }
    // NeGcon is accepted before the list is consulted, so it works even where the profile's list
    // does not name mode 3.
    if (mode == 3 && launcher_model_negcon_mode_available(m)) {
        s.pad_mode[p] = 3;
        return;
    }
    // The rule would replace an unlisted mode with another; comparing its answer with the request
    // turns that into a refusal, and the old mode stays.
    if (has_mode_list(m) && launcher_model_allowed_pad_mode(m, p, mode) == mode) s.pad_mode[p] = mode;
}

int launcher_model_active_button_count(const LauncherModel *m, int player) {
    if (!m || !m->system_profile) return 12;
    const LauncherSystemProfile *prof = m->system_profile;
    int count = prof->button_count;
    const int32_t mode = m->settings.pad_mode[seat(player)];
    // The first list entry with the player's mode overrides the profile's count; a mode without an
    // entry keeps it.
    for (int32_t i = 0; i < prof->pad_mode_count; ++i)
        if (prof->pad_modes[i].mode == mode) {
            count = prof->pad_modes[i].button_count;
            break;
        }
    return clamp_int(count, 0, 24);
}

void launcher_model_set_deadzone(LauncherModel *m, int player, int value) {
    if (m) m->settings.deadzone[seat(player)] = clamp_int(value, 0, 100);
}

void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta) {
    if (!m) return;
    const int p = seat(player);
    // Added in 64 bits so that an extreme delta cannot overflow before clamping; 90 plus 20 gives
    // 110 and is stored as 100.
    const long long sum = (long long)m->settings.deadzone[p] + delta;
    m->settings.deadzone[p] = int32_t(std::clamp(sum, 0LL, 100LL));
}

void launcher_model_set_mouse_source(LauncherModel *m, int on) {
    if (!m || !m->kb_mouse_offered) return;
    // Both on and off put the first seat on the keyboard and drop its pad, since the mouse only
    // accompanies a keyboard.
    m->settings.source[0] = LAUNCHER_SRC_KEYBOARD;
    clear_pad_identity(m, 0);
    follow_pad_mode(m, 0);
    m->settings.mouse_source = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value) {
    if (!m) return;
    // Written so that a NaN fails the comparison and lands on the lower limit; the result stays
    // within 0.01 to 0.5. The gyro setter uses the same form.
    m->settings.mouse_sensitivity = value >= 0.01f ? std::min(value, 0.5f) : 0.01f;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *m) {
    if (m) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel *m) {
    if (m) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel *m, int button, int pad_button) {
    if (!m || button < 0 || button > 2) return;
    // Every negative value is stored as -1.
    m->settings.mouse_buttons[button] = pad_button < 0 ? -1 : pad_button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value) {
    if (!m || !m->gyro_offered) return;
    m->settings.gyro_sensitivity = value >= 0.25f ? std::min(value, 4.0f) : 0.25f;
}

int launcher_model_mouse_pair_available(const LauncherModel *m) {
    return m && mouse_offered(m) && m->player_count == 1;
}

// Answers 1 or 2 for the port holding the mouse and 0 when neither does; seat 0 is looked at
// first.
int launcher_model_mouse_pair_port(const LauncherModel *m) {
    if (!m) return 0;
    if (m->settings.source[0] == LAUNCHER_SRC_MOUSE) return 1;
    return m->settings.source[1] == LAUNCHER_SRC_MOUSE ? 2 : 0;
}

// The pad sits opposite the mouse: port 1 gives seat 1, port 2 gives seat 0, and no mouse gives
// -1.
int launcher_model_mouse_pair_pad_seat(const LauncherModel *m) {
    const int port = launcher_model_mouse_pair_port(m);
    return port == 1 ? 1 : port == 2 ? 0 : -1;
}

void launcher_model_set_mouse_pair_port(LauncherModel *m, int port) {
    // The test against the current port is essential: the move is a swap, so repeating the same
    // request would otherwise undo it.
    if (!m || (port != 1 && port != 2) || port == launcher_model_mouse_pair_port(m)) return;
    swap_seats_0_1(m);
}

// Counts the seats worth showing now, which can differ from the game's player count. A one-player
// game shows two while a mouse occupies either of the first seats, as the pair needs both.
int launcher_model_visible_player_count(const LauncherModel *m) {
    if (!m) return 0;
    const int players = m->player_count;
    if (players <= 1)
        return (m->ps1_mouse_offered && (m->settings.source[0] == LAUNCHER_SRC_MOUSE ||
                                         m->settings.source[1] == LAUNCHER_SRC_MOUSE))
                   ? 2
                   : 1;
    if (players == 2) return 2;
    // A four-player PS1 game shows two seats until multitap is switched on, then four.
    if (launcher_profile_is_ps1(m->system_profile) && !m->settings.multitap) return 2;
    return std::min(players, 8);
}

int launcher_model_player_tabs(const LauncherModel *m) {
    if (!m || m->hide_player_tabs) return 0;
    // A port mask takes precedence over the seat count: mask 5 has two bits set and gives two
    // tabs.
    const int count = m->player_mask ? __builtin_popcount(m->player_mask) : launcher_model_visible_player_count(m);
    // A single tab is reported as 0, meaning no tab row at all.
    return count == 1 ? 0 : count;
}

int launcher_model_player_tab(const LauncherModel *m) {
    const int count = launcher_model_player_tabs(m);
    if (count <= 0 || m->player_tab < 0) return 0;
    // Limits only the answer, not the stored tab, so the player's choice comes back when more tabs
    // appear again.
    return std::min<int>(m->player_tab, count - 1);
}

void launcher_model_set_player_tab(LauncherModel *m, int tab) {
    if (m) m->player_tab = clamp_int(tab, 0, 7);
}

int launcher_model_controller_port(const LauncherModel *m, int tab) {
    if (!m || tab < 0) return -1;
    // Without a mask, tabs and ports have the same numbers.
    if (!m->player_mask) return tab < launcher_model_visible_player_count(m) ? tab : -1;
    int seen = 0;
    for (int port = 0; port < 32; ++port)
        if ((m->player_mask >> port) & 1u) {
            // Finds the port of the tab-th set bit: with mask 10, tab 0 is port 1, tab 1 is port 3
            // and tab 2 gives -1.
            if (seen == tab) return port;
            ++seen;
        }
    return -1;
}

const QarnLauncherCFixedController *launcher_model_fixed_controller(const LauncherModel *m, int port) {
    const QarnLauncherCFixedController *f = m ? m->fixed_controller : nullptr;
    // A record without a title counts as absent, as does one for another port.
    return (f && f->port == port && f->title && f->title[0]) ? f : nullptr;
}

int launcher_model_dashboard_tabbed(const LauncherModel *m) {
    return m && m->system_profile && (m->system_profile->flags & LAUNCHER_PROFILE_CARDS_AS_TABS) ? 1 : 0;
}

int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag) {
    if (!m) return 2;
    const QarnLauncherCNetplayCallbacks *t = m->netplay;
    if (m->netplay_available && t && t->create_max_slots) {
        const int32_t answer = t->create_max_slots(t->user_data, flag != 0);
        // An answer of 1 or less is ignored in favour of the player count; larger ones are cut to
        // 8, so 12 becomes 8. The result is therefore 2 to 8 on every path.
        if (answer > 1) return std::min(answer, 8);
    }
    return m->player_count >= 2 ? std::min(m->player_count, 8) : 2;
}

void launcher_model_begin_capture(LauncherModel *m, int button) {
    if (m && button >= 0 && button < profile_buttons(m)) start_button_capture(m, button, 0, 0);
}

void launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot) {
    // Only slot 1 selects the alternative binding; any other number means the main one.
    if (m && button >= 0 && button < profile_buttons(m)) start_button_capture(m, button, slot == 1, 0);
}

void launcher_model_begin_pad_capture(LauncherModel *m, int button) {
    if (!m) return;
    if (button >= 0 && button < profile_buttons(m)) start_button_capture(m, button, 0, 1);
    else if (m->capture_active) m->capture_pad = 1;
}

void launcher_model_begin_map_all(LauncherModel *m) {
    if (!m) return;
    const bool offered = launcher_profile_is_ps1(m->system_profile) ||
                         (profile_is(m, "ps2") && (m->system_profile->flags & LAUNCHER_PROFILE_MAP_ALL));
    if (!offered) return;
    m->map_all_active = 1;
    m->capture_wait_release = 0;
    m->map_all_step = 0;
    if (profile_buttons(m) == 0) return;
    // Button 0 is written out because it is the first entry of the map-all order.
    if (on_gamepad_with_guid(m)) launcher_model_begin_pad_capture(m, 0);
    else launcher_model_begin_capture(m, 0);
}

void launcher_model_map_all_advance(LauncherModel *m) {
    if (!m || !m->map_all_active) return;
    // Steps run from 0 to 23, so the advance after the last button ends the run and clears the
    // capture with it.
    if (++m->map_all_step > 23) {
        m->map_all_active = m->capture_wait_release = 0;
        m->map_all_step = 0;
        m->capture_active = m->capture_pad = 0;
        return;
    }
    // The step is a position in the order, not a button number: step 4 binds button 16.
    const int button = kZadGamepadBindOrder[m->map_all_step];
    // A pad step first waits for the pad to rest: the press that bound the
    // last step must not bind this one.
    if (on_gamepad_with_guid(m)) {
        m->capture_wait_release = 1;
        launcher_model_begin_pad_capture(m, button);
    } else {
        m->capture_wait_release = 0;
        launcher_model_begin_capture(m, button);
    }
}

void launcher_model_begin_assist_capture(LauncherModel *m, int index, int pad) {
    if (!m || index < 0 || index >= m->assist_count) return;
    // A lock protects the action's key only; its pad binding can still be captured.
    if (!pad && assist_locked(m, index)) return;
    m->capture_active = 1;
    m->capture_mouse = 1;
    m->assist_capture = 1;
    m->hotkey_capture = 0;
    // Shares the index field with button captures, so the assist flag must be set for the setters
    // to pick the right table.
    m->capture_index = index;
    m->capture_alt_slot = 0;
    m->capture_pad = pad ? 1 : 0;
}

void launcher_model_begin_hk_capture(LauncherModel *m, int hotkey) {
    if (!m || hotkey < 0 || hotkey > 20) return;
    // Hotkeys have their own flag and index. Clearing the general flag makes the captured-key and
    // captured-pad setters ignore input meanwhile.
    m->capture_active = 0;
    m->camera_capture = 0;
    m->hotkey_capture = 1;
    m->hotkey_index = hotkey;
}

void launcher_model_begin_camera_capture(LauncherModel *m, int key) {
    if (!m || key < 0 || key > 11) return;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->hotkey_capture = 0;
    m->camera_capture = 1;
    m->camera_index = key;
}

// Stores the code but leaves the capture running; cancelling or advancing map all is a separate
// call.
void launcher_model_set_captured_key(LauncherModel *m, int32_t code) {
    if (!m || !m->capture_active || m->capture_pad) return;
    const int i = m->capture_index;
    if (m->assist_capture) {
        if (i >= 0 && i < m->assist_count && !assist_locked(m, i)) m->settings.assist_keys[i] = code;
        return;
    }
    const int p = seat(m->config_player);
    // This bound follows the player's pad mode, whereas beginning a capture checks the profile's
    // own count. A button the current mode lacks is therefore dropped here.
    if (i >= 0 && i < launcher_model_active_button_count(m, p)) m->settings.key_binds[p][i] = code;
}

void launcher_model_set_captured_pad(LauncherModel *m, int32_t code) {
    if (!m || !m->capture_active || !m->capture_pad) return;
    const int i = m->capture_index;
    if (m->assist_capture) {
        // A locked action cannot be given code 0; -1 is stored instead. Other codes are accepted
        // despite the lock.
        if (i >= 0 && i < m->assist_count) m->settings.assist_pads[i] = (code == 0 && assist_locked(m, i)) ? -1 : code;
        return;
    }
    const int p = seat(m->config_player);
    if (i >= 0 && i < launcher_model_active_button_count(m, p)) m->settings.pad_binds[p][i] = code;
}

int32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int index, int button) {
    if (!m || button < 0 || button > 31) return 0;
    // The select action stores a mask above 1000: button 3 gives 1000 + 8 = 1008. Button 31 is
    // refused because its bit would not fit a signed 32-bit value.
    if (index == m->assist_select_action) return button < 31 ? 1000 + (int32_t(1) << button) : 0;
    // Ordinary actions store the button plus one, so button 0 becomes 1 and 0 stays free for no
    // button.
    return button + 1;
}

void launcher_model_cancel_capture(LauncherModel *m) {
    if (!m) return;
    // Ends button and assist captures and any map-all run. Hotkey and camera captures have their
    // own flags and cancel calls, and the old index is harmless while the active flag is clear.
    m->capture_active = m->assist_capture = m->capture_pad = 0;
    m->map_all_active = m->capture_wait_release = 0;
    m->map_all_step = 0;
}

void launcher_model_cancel_hk_capture(LauncherModel *m) {
    if (m) m->hotkey_capture = 0;
}

void launcher_model_cancel_camera_capture(LauncherModel *m) {
    if (m) m->camera_capture = 0;
}

void launcher_model_reset_player_bindings(LauncherModel *m, int player) {
    // Needs real defaults: without them the copy below would overwrite the player's bindings with
    // whatever the defaults record holds.
    if (!m || !m->keybinds_backed || !m->defaults_available) return;
    const int p = seat(player);
    std::memcpy(m->settings.key_binds[p], m->defaults.key_binds[p], sizeof m->settings.key_binds[p]);
    std::memcpy(m->settings.pad_binds[p], m->defaults.pad_binds[p], sizeof m->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel *m) {
    if (!m) return;
    for (int i = 0; i < 16; ++i)
        if (!assist_locked(m, i)) m->settings.assist_keys[i] = m->assist_default_keys[i];
    // Pad bindings are restored for all sixteen actions, locked or not, while the loop above
    // leaves locked keys untouched.
    std::memcpy(m->settings.assist_pads, m->assist_default_pads, sizeof m->settings.assist_pads);
}
