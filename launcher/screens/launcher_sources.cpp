// Input sources: what a player's open "##src" combo lists and what a pick
// does, by console family. "nes" and "ps2" list the attached pads directly;
// "snes" lets a connected pad move between players; "zad" also lists the
// pads remembered in its pad file; the others list attached pads by GUID
// with numbered duplicates. Pointer devices (PS1 mouse, GunCon) are offered
// where the model allows them, one player at a time. With a host's input
// controls, player 1's source is chosen through the host instead. Reads the
// pads of the last per-frame poll (g_pads); main thread, inside a combo.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/pad_maps.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

namespace {

// SDL finds a controller by instance id only while it is open, so an unopened or removed pad gives
// null, as does one for which SDL knows no path.
const char *sdl_pad_path(int32_t instance) {
    SDL_GameController *pad = SDL_GameControllerFromInstanceID(instance);
    return pad ? SDL_GameControllerPath(pad) : nullptr;
}

}  // namespace

// Called without a null check, so a replacement must be a real function. It may return null for a
// pad without a path; both callers test for that.
const char *(*g_pad_path_lookup)(int32_t instance) = sdl_pad_path;
// Optional: told the label and state of each entry as it is drawn, and skipped while null.
void (*g_source_entry_observer)(const char *label, bool selected, bool disabled) = nullptr;

namespace {

// Sizes the array on the stack of listed_pads; build_list stops adding once it is reached.
constexpr int kListCap = 32;
const char kPointerTip[] =
    "Native pointer device. GunCon buttons use keybinds.ini [guncon]; W defaults to an off-screen shot.";

// One line of the combo. With live false the pad is remembered but not attached, and instance is
// then 0 or the last one the player used.
struct PadEntry {
    char guid[40];
    char label[64];
    int32_t instance;
    bool live;
};

bool is_id(const LauncherModel *m, const char *id) {
    return m->system_profile && m->system_profile->profile_id && std::strcmp(m->system_profile->profile_id, id) == 0;
}

// Clamped to 0..8, so a negative count reads as no pads and 12 as 8. The loops over g_pads in this
// file use it as their bound.
int attached() { return g_pad_count < 0 ? 0 : (g_pad_count > 8 ? 8 : g_pad_count); }

// The pad's name as listed: "Controller" for none or the generic "Gamepad".
void list_label(char (&out)[64], const char *name) {
    safe_copy(out, name && *name && std::strcmp(name, "Gamepad") != 0 ? name : "Controller");
}

// Player 1 goes through the primary-source call while the model offers the mouse pair; every other
// case sets the source directly.
void assign(LauncherModel *m, int player, int kind, int instance, const char *name, const char *guid) {
    if (player == 0 && launcher_model_mouse_pair_available(m))
        launcher_model_set_primary_source(m, kind, instance, name, guid);
    else
        launcher_model_set_source(m, player, kind, instance, name, guid);
}

// Without AllowWhenDisabled ImGui reports no hover on disabled items, and the pointer entries are
// disabled while another player holds one.
void tooltip(const char *text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A selectable, disabled when asked; true when picked.
bool entry(const char *label, bool selected, bool disabled = false) {
    const bool picked = ImGui::Selectable(label, selected, disabled ? ImGuiSelectableFlags_Disabled : 0);
    // The item flags also reveal an enclosing BeginDisabled, so pointer entries are reported as
    // disabled although their own argument is false.
    if (g_source_entry_observer) g_source_entry_observer(label, selected, disabled || GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled);
    return picked;
}

void none_entry() { entry(launcher_i18n_text("(no gamepad connected)"), false, true); }

void direct_pads(LauncherModel *m, int i, bool ps2) {
    const QarnLauncherCSettings &s = m->settings;
    const int count = attached();
    for (int k = 0; k < count; ++k) {
        const LauncherPadInfo &pad = g_pads[k];
        ImGui::PushID(k);
        if (!ps2) {
            // pad_slot holds the instance id plus 1, leaving 0 for "not set": instance 0 is stored
            // as 1. A set slot decides alone; otherwise the GUIDs are compared, and an empty one
            // matches nothing.
            const bool selected = s.source[i] == LAUNCHER_SRC_GAMEPAD &&
                                  (s.pad_slot[i] ? s.pad_slot[i] == pad.instance_id + 1
                                                 : s.pad_guid[i][0] && pad.guid[0] &&
                                                       std::strncmp(s.pad_guid[i], pad.guid, 40) == 0);
            if (entry(pad.name, selected)) assign(m, i, LAUNCHER_SRC_GAMEPAD, pad.instance_id, pad.name, pad.guid);
        } else {
            const bool selected = s.source[i] == LAUNCHER_SRC_GAMEPAD && m->pad_instance[i] == pad.instance_id;
            bool held = false;
            // Compares the two players by instance id, not GUID, so two pads of the same model
            // stay separate. A pad the other player holds is shown disabled.
            for (int j = 0; j < 2; ++j)
                held |= j != i && s.source[j] == LAUNCHER_SRC_GAMEPAD && m->pad_instance[j] == pad.instance_id;
            if (entry(pad.name, selected, held)) {
                launcher_model_set_source(m, i, LAUNCHER_SRC_GAMEPAD, pad.instance_id, pad.name, pad.guid);
                launcher_binds_refresh(m);
            }
        }
        ImGui::PopID();
    }
    if (count == 0) none_entry();
}

// At most one visible player may hold a pointer device. The others still see the entries, greyed
// out, so the list keeps its shape.
void pointer_section(LauncherModel *m, int i) {
    const bool mouse = launcher_model_mouse_source_available(m), guncon = launcher_model_guncon_source_available(m);
    if (!mouse && !guncon) return;
    bool taken = false;
    const int visible = launcher_model_visible_player_count(m);
    for (int j = 0; j < visible && j < 8; ++j)
        taken |= j != i && launcher_model_source_is_pointer(m->settings.source[j]);
    ImGui::BeginDisabled(taken);
    const int source = m->settings.source[i];
    // entry comes before the test of taken because it also draws the line; with the order swapped,
    // the entry would vanish while another player has the pointer.
    if (mouse && entry(launcher_i18n_text("PS1 Mouse"), source == LAUNCHER_SRC_MOUSE) && !taken) {
        assign(m, i, LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr);
        launcher_binds_refresh(m);
    }
    // The tip goes with the last pointer entry drawn: the mouse when it is alone, GunCon when that
    // is offered.
    if (!guncon) tooltip(kPointerTip);
    if (guncon && entry(launcher_i18n_text("GunCon"), source == LAUNCHER_SRC_GUNCON) && !taken) {
        assign(m, i, LAUNCHER_SRC_GUNCON, 0, nullptr, nullptr);
        launcher_binds_refresh(m);
    }
    if (guncon) tooltip(kPointerTip);
    ImGui::EndDisabled();
}

bool listed(const PadEntry *list, int n, const char *guid) {
    for (int k = 0; k < n; ++k)
        if (std::strncmp(list[k].guid, guid, 40) == 0) return true;
    return false;
}

// The first attached pad with this GUID, or null.
const LauncherPadInfo *attached_with(const char *guid) {
    for (int k = 0; k < attached(); ++k)
        if (guid[0] && std::strncmp(g_pads[k].guid, guid, 40) == 0) return &g_pads[k];
    return nullptr;
}

// Fills list and returns its length. For zad, pads are gathered by GUID from the pad file, then
// the player's own choice, then the attached ones, and the first to bring a GUID keeps its place
// and label. Two identical pads thus share one line there, while the other profiles list both.
int build_list(const LauncherModel *m, int i, bool zad, PadEntry *list) {
    int n = 0;
    auto add = [&](const char *guid, const char *label, int32_t instance, bool live) {
        if (n >= kListCap || !guid[0] || listed(list, n, guid)) return;
        PadEntry &e = list[n++];
        safe_copy(e.guid, guid);
        list_label(e.label, label);
        e.instance = instance;
        e.live = live;
    };
    if (zad) {
        const int known = launcher_binds_zad_known_count();
        for (int k = 0; k < known && n < kListCap; ++k) {
            char guid[40] = "", name[64] = "";
            // A failed read or an entry without a GUID is skipped, as it could not be matched to a
            // pad.
            if (!launcher_binds_zad_known_at(k, guid, sizeof guid, name, sizeof name) || !guid[0]) continue;
            const LauncherPadInfo *pad = attached_with(guid);
            const char *label = name;
            // A custom name from the pad file wins. Otherwise an attached pad's reported name
            // replaces the stored one, unless it is empty or the generic "Gamepad".
            if (pad && !launcher_binds_zad_name_is_custom(guid) && pad->name[0] && std::strcmp(pad->name, "Gamepad") != 0)
                label = pad->name;
            add(guid, label, pad ? pad->instance_id : 0, pad != nullptr);
        }
        // Keeps the player's current pad in the list even when it is unplugged and not in the pad
        // file; without this the combo would have no entry for the active choice.
        const char *own = m->settings.pad_guid[i];
        if (m->settings.source[i] == LAUNCHER_SRC_GAMEPAD && own[0]) {
            const LauncherPadInfo *pad = attached_with(own);
            add(own, m->pad_name[i], pad ? pad->instance_id : m->pad_instance[i], pad != nullptr);
        }
        for (int k = 0; k < attached(); ++k) add(g_pads[k].guid, g_pads[k].name, g_pads[k].instance_id, true);
        return n;
    }
    for (int k = 0; k < attached(); ++k) {
        const LauncherPadInfo &pad = g_pads[k];
        if (!pad.guid[0]) continue;
        // Counts earlier pads with the same GUID: three identical ones named "Pad" become "Pad",
        // "Pad (2)" and "Pad (3)".
        int same = 0;
        for (int j = 0; j < k; ++j) same += std::strncmp(g_pads[j].guid, pad.guid, 40) == 0;
        if (n >= kListCap) break;
        PadEntry &e = list[n++];
        safe_copy(e.guid, pad.guid);
        list_label(e.label, pad.name);
        if (same) {
            char numbered[80];
            // The name is cut to 55 bytes so the number survives the copy into the 64-byte label:
            // 55 plus " (8)" makes 59.
            std::snprintf(numbered, sizeof numbered, "%.55s (%d)", e.label, same + 1);
            safe_copy(e.label, numbered);
        }
        e.instance = pad.instance_id;
        e.live = true;
    }
    return n;
}

// Whether player j holds the entry, by the profile's comparison.
bool holds(const LauncherModel *m, int j, const PadEntry &e, bool snes, bool zad) {
    // Slots hold instance id plus 1. With two same-GUID pads at instances 3 and 4, slot 5 picks
    // the second alone. For snes a live pad is judged by slot only; other profiles fall back to
    // the GUID when the slot is 0. zad uses the GUID throughout, because its list has one line per
    // GUID.
    const QarnLauncherCSettings &s = m->settings;
    const bool by_guid = s.pad_guid[j][0] && std::strncmp(s.pad_guid[j], e.guid, 40) == 0;
    if (snes) return e.live ? s.pad_slot[j] == e.instance + 1 : by_guid;
    if (!zad && e.live && s.pad_slot[j] != 0) return s.pad_slot[j] == e.instance + 1;
    return by_guid;
}

void listed_pads(LauncherModel *m, int i, bool zad, bool snes, bool n64) {
    PadEntry list[kListCap];
    const int n = build_list(m, i, zad, list);
    if (n == 0) {
        none_entry();
        return;
    }
    const QarnLauncherCSettings &s = m->settings;
    const int visible = launcher_model_visible_player_count(m);
    for (int k = 0; k < n; ++k) {
        const PadEntry &e = list[k];
        char text[96];
        std::snprintf(text, sizeof text, "%s%s%s", e.label, e.live ? "" : " ",
                      e.live ? "" : launcher_i18n_text("(disconnected)"));
        bool held = false;
        for (int j = 0; j < visible && j < 8 && !held; ++j)
            held = j != i && s.source[j] == LAUNCHER_SRC_GAMEPAD && holds(m, j, e, snes, zad);
        const bool selected = s.source[i] == LAUNCHER_SRC_GAMEPAD && holds(m, i, e, snes, zad);
        // A pad held by another player is locked, except a live one under snes, which may be
        // picked to move it over.
        const bool disabled = held && (!snes || !e.live);
        ImGui::PushID(k);
        const bool picked = entry(text, selected, disabled);
        if (snes && held && e.live)
            tooltip("Move this controller to this player. Its current player will be unassigned.");
        ImGui::PopID();
        // Checked after PopID, so skipping to the next entry cannot leave the id stack unbalanced.
        if (!picked) continue;
        // The source is assigned before the pad's profile is applied, and the refresh comes last
        // so that it follows both changes. Mind the player argument: the first player is passed as
        // 1 to the snes call and as 0 to the zad one.
        assign(m, i, LAUNCHER_SRC_GAMEPAD, e.instance, e.label, e.guid);
        if (snes) {
            launcher_binds_apply_snes_pad_profile(m, i + 1);
            launcher_binds_refresh(m);
        } else if (zad) {
            launcher_binds_apply_zad_pad_profile(m, i);
            launcher_binds_refresh(m);
        } else if (n64) {
            launcher_binds_refresh(m);
        }
    }
}

// True only when the host accepted the change by a non-zero answer; callers update the model on
// that condition.
bool host_set(const LauncherHostInput &r) {
    return s_host_controls && s_host_controls->set_input &&
           s_host_controls->set_input(s_host_controls->user_data, &r) != 0;
}

}  // namespace

// Reading and writing must both be possible; a host that offers just one is treated as having no
// input controls.
bool host_input_controls() { return s_host_controls && s_host_controls->get_input && s_host_controls->set_input; }

// Reading may also write: kinds 0 and 2 are turned into keyboard (1) and sent back, and the result
// changes only if the host accepts. Kind 3 is no input and 4 a chosen controller. Without host
// controls the result is all zero.
LauncherHostInput host_input() {
    LauncherHostInput r{};
    if (!host_input_controls()) return r;
    s_host_controls->get_input(s_host_controls->user_data, &r);
    if ((r.kind == 0 || r.kind == 2) && host_input_controls()) {
        LauncherHostInput keyboard = r;
        keyboard.kind = 1;
        if (host_set(keyboard)) r = keyboard;
    }
    return r;
}

const char *host_source_label() {
    // Static because the returned name may point into it; the next call overwrites that text, so
    // copy it to keep it.
    static LauncherHostInput last;
    last = host_input();
    if (last.kind == 4) return last.name[0] ? last.name : "Selected controller";
    return last.kind == 3 ? "None" : "Keyboard";
}

// Keyboard needs no pad and counts as live, "None" does not. A chosen controller must match an
// attached pad in both path and GUID, so an identical pad on another path is not taken for it.
bool host_selected_pad_live() {
    const LauncherHostInput r = host_input();
    if (r.kind == 3) return false;
    if (r.kind != 4) return true;
    for (int k = 0; k < attached(); ++k) {
        const char *path = g_pad_path_lookup(g_pads[k].instance_id);
        if (path && std::strcmp(path, r.path) == 0 && std::strcmp(g_pads[k].guid, r.guid) == 0) return true;
    }
    return false;
}

void draw_host_sources(LauncherModel *m) {
    const LauncherHostInput r = host_input();
    const struct {
        const char *label;
        int kind, source;
    } kFixed[] = {{"None", 3, LAUNCHER_SRC_NONE}, {"Keyboard", 1, LAUNCHER_SRC_KEYBOARD}};
    for (const auto &f : kFixed) {
        if (!entry(launcher_i18n_text(f.label), r.kind == f.kind)) continue;
        // The host is asked again at the moment of the pick, so its other fields are sent back as
        // they are now. The model follows only after the host has accepted, which keeps the two in
        // step.
        LauncherHostInput fresh = host_input();
        fresh.kind = f.kind;
        if (host_set(fresh)) launcher_model_set_source(m, 0, f.source, 0, nullptr, nullptr);
    }
    int shown = 0;
    for (int k = 0; k < attached(); ++k) {
        const LauncherPadInfo &pad = g_pads[k];
        const char *path = g_pad_path_lookup(pad.instance_id);
        // Offers a pad only if it can be fully identified to the host: a path of 1 to 1024 bytes,
        // a GUID of exactly 32 characters and a name of up to 255. Skipped pads do not raise
        // shown, so the placeholder can appear with pads attached.
        if (!path || !*path || std::strlen(path) > 1024 || std::strlen(pad.guid) != 32 || std::strlen(pad.name) > 255)
            continue;
        ++shown;
        // Identical pads share a name, so the path serves as the ImGui id.
        ImGui::PushID(path);
        const bool selected = r.kind == 4 && std::strcmp(r.path, path) == 0 && std::strcmp(r.guid, pad.guid) == 0;
        const bool picked = entry(pad.name, selected);
        ImGui::PopID();
        if (!picked) continue;
        LauncherHostInput pick = r;
        pick.kind = 4;
        safe_copy(pick.guid, pad.guid);
        safe_copy(pick.path, path);
        safe_copy(pick.name, pad.name);
        if (host_set(pick)) launcher_model_set_source(m, 0, LAUNCHER_SRC_GAMEPAD, pad.instance_id, pad.name, pad.guid);
    }
    if (shown == 0) {
        const char *none = launcher_i18n_text("(no gamepad connected)");
        ImGui::TextDisabled("%s", none);
        // This line is plain text and bypasses entry, so the observer has to be told here.
        if (g_source_entry_observer) g_source_entry_observer(none, false, true);
    }
}

// Ignores a null model and players outside 0..7. With host controls, player 1's list comes wholly
// from the host; otherwise None and the keyboard come first, then the devices for the profile.
void draw_source_selectables(LauncherModel *m, int i) {
    if (!m || i < 0 || i > 7) return;
    if (i == 0 && host_input_controls()) {
        draw_host_sources(m);
        return;
    }
    const bool zad = launcher_profile_is_ps1(m->system_profile), snes = is_id(m, "snes"), n64 = is_id(m, "n64");
    const QarnLauncherCSettings &s = m->settings;
    if (entry(launcher_i18n_text("None"), s.source[i] == LAUNCHER_SRC_NONE)) {
        assign(m, i, LAUNCHER_SRC_NONE, 0, nullptr, nullptr);
        if (zad) launcher_binds_refresh(m);
    }
    const bool keyboard = s.source[i] == LAUNCHER_SRC_KEYBOARD;
    // Only player 1 can pair the keyboard with the mouse. Both entries mean the keyboard source
    // and differ in mouse_source, so exactly one is marked while it is active.
    if (m->kb_mouse_offered && i == 0) {
        if (entry(launcher_i18n_text("Keyboard + Mouse"), keyboard && s.mouse_source)) launcher_model_set_mouse_source(m, 1);
        if (entry(launcher_i18n_text("Keyboard"), keyboard && !s.mouse_source)) launcher_model_set_mouse_source(m, 0);
    } else if (entry(launcher_i18n_text("Keyboard"), keyboard)) {
        assign(m, i, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
        if (zad) launcher_binds_refresh(m);
    }
    // These two profiles return before the pointer section, so PS1 Mouse and GunCon are not listed
    // for them.
    if (is_id(m, "nes") || is_id(m, "ps2")) {
        direct_pads(m, i, is_id(m, "ps2"));
        return;
    }
    pointer_section(m, i);
    listed_pads(m, i, zad, snes, n64);
}

}  // namespace qui
