// LauncherModel initialisation, commit, restore defaults, views, the launch
// state and the name tables. Initialisation runs its steps in a fixed order
// (description, user folder, settings, normalisation, profile, players, pad
// modes, peripherals, view and picture settings, input, ROM, session state,
// netplay at start, toolchain, labels); each step relies on the ones before.
#include "launcher/core/launcher_model.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_model_internal.h"
#include "launcher/core/launcher_text.h"

namespace {

const char *const kViewNames[8] = {"Dashboard", "Settings", "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits", "Lobby"};
// The index is the hotkey's number, as launcher_hotkey_name looks it up; reordering the list
// renames hotkeys.
const char *const kHotkeyNames[21] = {"Fullscreen",    "Reset",          "Pause",           "Pause (dimmed)",
                                      "Fast-forward",  "Window bigger",  "Window smaller",  "Volume up",
                                      "Volume down",   "FPS readout",    "Toggle renderer", "Solar level up",
                                      "Solar level down", "Resume live solar", "Rewind",    "Save states menu",
                                      "Open launcher", "Fast-forward toggle", "Quick save", "Quick load",
                                      "Screenshot"};
// Shares its index with kP1Defaults, so button 4 is A and its default key label is X.
const char *const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B",
                                      "X",  "Y",    "L",    "R",     "Start", "Select"};
// Default key names of the first 12 buttons.
const char *const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

constexpr int32_t kWindowWidths[] = {960, 1280, 1600, 1920};

// Description fields are plain integers; any nonzero value, negative ones included, becomes 1.
uint8_t flag(int32_t v) { return v ? 1 : 0; }

template <std::size_t N>
bool one_of(int32_t v, const int32_t (&set)[N]) {
    return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// How many leading entries of kInterpFpsTable a display of this refresh rate may use: 60 Hz gives
// 1, 120 gives 3, 144 gives 4 and 240 gives 6. An unknown rate (below 1) gives 6.
// normalise_picture rejects targets beyond this count.
int32_t interp_target_count(int32_t hz) {
    if (hz < 1) return 6;
    if (hz < 90) return 1;
    if (hz < 120) return 2;
    if (hz <= 143) return 3;
    if (hz < 165) return 4;
    if (hz < 240) return 5;
    if (hz < 360) return 6;
    return 7;
}

// Step 2: the description's identity, capabilities, lists and callbacks.
void copy_description(LauncherModel *m, const QarnLauncherCGameConfig *g) {
    // Only the pointer is kept, and most texts and lists below are pointers into the description
    // too, so it must outlive the model.
    m->game = g;
    m->game_title = g->title ? g->title : "Unknown Game";
    m->subtitle = g->subtitle ? g->subtitle : "";
    m->console_name = g->console_name;
    m->rom_cfg_path = g->rom_cfg_path;
    m->media_noun = g->media_noun ? g->media_noun : "ROM";
    m->widescreen_offered = flag(g->widescreen_offered);
    m->offers_msu1_music = flag(g->msu1_offered);
    m->pad_modes_offered = flag(g->pad_modes_offered);
    m->per_player_pad_modes = flag(g->per_player_pad_modes);
    m->default_pad_mode = clamp(g->default_pad_mode, 0, 2);
    m->player_tabs_offered = flag(g->player_tabs);
    m->aspect_choices = g->aspect_choices;
    m->window_size_offered = flag(g->window_size_offered);
    m->renderer_offered = flag(g->renderer_offered);
    m->internal_res_offered = flag(g->internal_res_offered);
    m->texture_filter_offered = flag(g->texture_filter_offered);
    m->screen_kind_offered = flag(g->screen_kind_offered);
    m->frame_interp_offered = flag(g->frame_interp_offered);
    m->audio_device_offered = flag(g->audio_device_offered);
    m->bios_required = flag(g->bios_used);
    m->deadzone_offered = flag(g->deadzone_offered);
    m->integer_scale_offered = flag(g->integer_scale_offered);
    m->hdpack_offered = flag(g->hdpack_offered);
    m->zapper_offered = flag(g->zapper_offered);
    m->solar_offered = flag(g->solar_offered);
    m->adaptive_view_offered = flag(g->adaptive_view_offered);
    m->gyro_offered = flag(g->gyro_offered);
    m->sharp_fractional_offered = flag(g->sharp_fractional_offered);
    m->affine_filter_offered = flag(g->affine_filter_offered);
    m->rewind_offered = flag(g->rewind_offered);
    m->vsync_offered = flag(g->vsync_offered);
    m->setup_wizard_enabled = flag(g->setup_wizard_offered);
    m->keybinds_backed = flag(g->game_holds_bindings);
    m->mouse_bindable = flag(g->click_binding_offered);
    m->shader_offered = flag(g->shader_presets_offered);
    m->fmv_filter_offered = flag(g->fmv_filter_offered);
    m->rom_patch_supported = flag(g->rom_patch_offered);
    m->stylus_offered = flag(g->stylus_offered);
    m->frame_blend_offered = flag(g->frame_blend_offered);
    m->run_ahead_offered = flag(g->run_ahead_offered);
    m->game_owns_settings = flag(g->game_owns_settings);
    m->scanlines_offered = flag(g->scanlines_offered);
    m->render_pipeline_offered = flag(g->render_pipeline_offered);
    m->rom_locked = flag(g->rom_locked);
    m->quick_mods_offered = flag(g->quick_mods_offered);
    m->vrr_offered = flag(g->vrr_offered);
    m->kb_mouse_offered = flag(g->mouse_offered);
    m->ps1_mouse_offered = flag(g->mouse_pair_offered);
    m->guncon_offered = flag(g->guncon_offered);
    m->negcon_offered = flag(g->negcon_offered);
    m->automatic_quality_offered = flag(g->automatic_quality_offered);
    // Not offered when the game owns its settings, even if the description asks for it.
    m->record_replay_supported = flag(g->record_replay_offered) && !g->game_owns_settings;
    m->record_replay_tooltip = g->record_replay_tooltip;
    m->assist_locked = flag(g->assist_locked);
    m->assist_lock_mask = g->assist_lock_mask;
    m->toolchain_required = flag(g->setup_wizard_offered && g->toolchain_offered);
    // A game whose media must be prepared has nothing left to confirm once
    // it is: its wizard finishes by itself.
    m->setup_auto_finish = flag(g->setup_wizard_offered && g->setup_needs_prepared_media);
    m->bios_name = g->bios_name;
    m->fixed_controller = g->fixed_controller;

    m->languages = g->languages;
    // A missing list has count 0 and a negative count becomes 0. The later clamps to count - 1
    // depend on this, as they run only for a positive count.
    m->language_count = g->languages ? std::max(g->language_count, 0) : 0;
    m->view_modes = g->view_modes;
    m->view_mode_count = g->view_modes ? std::max(g->view_mode_count, 0) : 0;
    m->display_layouts = g->display_layouts;
    m->display_layout_count = g->display_layouts ? std::max(g->display_layout_count, 0) : 0;
    m->renderer_labels = g->renderer_labels;
    m->renderer_count = g->renderer_count;
    m->renderer_ids = g->renderer_ids;
    m->texture_filter_labels = g->texture_filter_labels;
    m->texture_filter_values = g->texture_filter_values;
    m->texture_filter_count = g->texture_filter_count;
    m->internal_resolution_labels = g->internal_res_labels;
    m->internal_resolutions = g->internal_res_values;
    m->internal_resolution_count = g->internal_res_count;
    // With no patterns the model keeps the null pointer and zero count left by the clearing in
    // launcher_model_init.
    if (g->media_pattern_count >= 1) {
        m->pick_patterns = g->media_patterns;
        m->pick_pattern_count = g->media_pattern_count;
    }
    m->pick_label = g->media_picker_label;
    if (g->bios_pattern_count >= 1) {
        m->bios_patterns = g->bios_patterns;
        m->bios_pattern_count = g->bios_pattern_count;
    }
    if (g->known_dump_count >= 1) {
        m->known_dumps = g->known_dumps;
        m->known_dump_count = g->known_dump_count;
    }

    // 0 means the description names no number and gives 2; other values are held to 1..8.
    // init_players lowers the result further to what the profile allows.
    m->player_count = g->players == 0 ? 2 : clamp(g->players, 1, 8);
    m->assist_count = clamp(g->hotkey_count, 0, 16);
    m->assist_names = g->hotkey_labels;
    // The description counts from 1, the model from 0: button 3 of 5 hotkeys becomes action 2.
    // Button 0 or one past the hotkey count becomes -1, no action. assist_count must therefore be
    // set first.
    m->assist_select_action =
        (g->assist_pad_button >= 1 && g->assist_pad_button <= m->assist_count) ? g->assist_pad_button - 1 : -1;
    // ff_max is raised to ff_min when it is lower, so the range is never reversed: a description
    // with both at 0 gets 2..2.
    m->ff_min = g->ff_min < 1 ? 2 : g->ff_min;
    m->ff_max = std::max(g->ff_max, m->ff_min);
    m->ff_scale = (g->ff_scale >= 1 && g->ff_scale <= 1000) ? g->ff_scale : 1;
    m->interp_target_count = interp_target_count(g->display_refresh_hz);
    int32_t discs = 0;
    // Counting stops at the first disc without a path, so the counted discs are always an unbroken
    // run from index 0. With paths for discs 0 and 2 only, the count is 1.
    const int32_t disc_limit = std::min(g->discs ? g->disc_count : 0, kLauncherMaxDiscs);
    while (discs < disc_limit && g->discs[discs].default_path && g->discs[discs].default_path[0]) ++discs;
    m->disc_count = discs;

    m->netplay = g->netplay;
    // True only when the callback table exists. Code that tests this flag may therefore use
    // m->netplay without its own null check, as init_players and init_start_views do.
    m->netplay_available = flag(g->netplay_enabled && g->netplay);
    m->netplay_view_hook = g->netplay_view_hook;
    m->session_variants = g->session_variants;
    // Without netplay the count is 0, which makes normalise_settings reset the chosen variant to
    // 0.
    m->session_variant_count = m->netplay_available ? clamp(g->session_variant_count, 0, 16) : 0;
    m->mod_provider = g->mod_provider;
}

// Step 2b: the description's records for the screens, reached through
// fields the family leaves free (qarn_launcher_c.h tells which).
void copy_screen_records(LauncherModel *m, const QarnLauncherCGameConfig *g) {
    m->credits_text = g->credits_text;
    m->region = g->game_text1;
    m->assist_tools = flag(g->assist_tools_offered);
    // Each of these records is optional; when one is absent its model fields stay null or zero
    // from the initial clearing.
    if (const QarnLauncherCAssistTools *a = g->assist_tools) m->assist_hint = a->hint;
    if (const QarnLauncherCGamePanel *p = g->game_panel) {
        m->boxart_path = p->boxart_path;
        m->msu1_help = p->msu1_help;
        m->cover_url_template = p->cover_url_template;
        m->artwork_dir = p->artwork_dir;
        m->msu1_patch_path = p->msu1_patch_path;
        // An empty path counts as no patch, so the offer never appears without a file name behind
        // it.
        m->msu1_patch_offered = flag(p->msu1_patch_path && p->msu1_patch_path[0]);
        m->media_preselected = flag(p->media_preselected);
    }
    if (const QarnLauncherCScreenOffers *o = g->screen_offers) {
        m->offers_antialiasing = flag(o->antialiasing_offered);
        m->offers_skip_fmv = flag(o->skip_fmv_offered);
        m->offers_spu_hq = flag(o->spu_hq_offered);
        m->hide_linear_filter = flag(o->hide_linear_filter);
        m->hide_smooth_motion = flag(o->hide_smooth_motion);
        m->aspect_experimental = flag(o->aspect_experimental);
        m->aspect_row_label = o->aspect_row_label;
        m->aspect_row_tooltip = o->aspect_row_tooltip;
        m->player_mask = o->player_mask;
        m->hide_player_tabs = flag(o->hide_player_tabs);
        m->identity_offered = flag(o->identity_offered);
        m->identity_note = o->identity_note;
    }
    if (g->setup_wizard_offered) {
        m->generate_title = g->generate_title;
        m->generate_note = g->generate_note;
        m->generate_button = g->generate_button;
    }
}

// Step 3: the folder of the configuration path, else the working directory.
void set_user_dir(LauncherModel *m, const char *config_path) {
    char dir[1024] = "";
    const char *slash = nullptr;
    if (config_path)
        for (const char *p = config_path; *p; ++p)
            if (*p == '/' || *p == '\\') slash = p;
    // The separator stays in the result: for cfg/game.ini the slash is at index 3, n is 4 and the
    // folder is cfg/.
    if (slash) {
        std::size_t n = std::size_t(slash - config_path) + 1;
        // A folder too long for the buffer leaves user_dir empty.
        if (n >= sizeof dir) return;
        std::memcpy(dir, config_path, n);
        dir[n] = '\0';
    } else {
        // getcwd gets one byte less than the buffer holds, which leaves room for the separator
        // added next.
        if (!getcwd(dir, sizeof dir - 1)) return;
        std::strcat(dir, "/");
    }
    // A longer folder is dropped rather than cut, since a shortened path would name a different
    // place.
    if (std::strlen(dir) <= 511) safe_copy(m->user_dir, dir);
}

// A depth or interval the launcher's lists do not hold stays as the game
// gave it (the runtime takes more values than the lists offer), so that an
// untouched value goes back unchanged; only one that is no count at all
// (0 or less: a record without them) takes the lists' defaults.
void normalise_rewind(QarnLauncherCSettings &s) {
    if (s.rewind_depth <= 0) s.rewind_depth = 50;
    if (s.rewind_interval <= 0) s.rewind_interval = 15;
}

// Step 5, hotkeys: the description's defaults fill keys left at zero.
void normalise_hotkeys(LauncherModel *m, const QarnLauncherCGameConfig *g) {
    QarnLauncherCSettings &s = m->settings;
    // Both lists are needed; with only one, the branch is skipped and the record's own bindings
    // become the defaults below.
    if (g && g->default_hotkey_keys && g->default_hotkey_pads) {
        for (int i = 0; i < m->assist_count; ++i) {
            m->assist_default_keys[i] = g->default_hotkey_keys[i];
            m->assist_default_pads[i] = g->default_hotkey_pads[i];
        }
        // Covers all 16 slots though only assist_count defaults were read; the slots beyond have a
        // default of 0, so filling them changes nothing. Zero means unset here, so a binding
        // stored as 0 gets the default again at the next start.
        for (int i = 0; i < 16; ++i) {
            if (s.assist_keys[i] == 0) s.assist_keys[i] = m->assist_default_keys[i];
            if (s.assist_pads[i] == 0) s.assist_pads[i] = m->assist_default_pads[i];
        }
        return;
    }
    std::memcpy(m->assist_default_keys, s.assist_keys, sizeof m->assist_default_keys);
    std::memcpy(m->assist_default_pads, s.assist_pads, sizeof m->assist_default_pads);
}

// Step 5, the netplay state of the screens.
void init_netplay_state(LauncherModel *m) {
    QarnLauncherCSettings &s = m->settings;
    const QarnLauncherCNetplayCallbacks *t = m->netplay;
    // The callback's name is used only when the record has none. This must come before the edit
    // field and the room name, which are both made from the result.
    if (!s.player_name[0] && t && t->player_name) safe_copy(s.player_name, t->player_name(t->user_data), 63);
    if (t && t->default_url) safe_copy(m->lobby_url, t->default_url(t->user_data), 255);
    safe_copy(m->player_name_edit, s.player_name);
    if (s.player_name[0]) std::snprintf(m->room_name, sizeof m->room_name, "%s's Lobby", s.player_name);
    safe_copy(m->host_port, "7777");
    safe_copy(m->np_direct_port, "7777");
    safe_copy(m->public_ip, "Detecting...");
    safe_copy(m->np_direct_host, "127.0.0.1");
    // Starting values only: init_players may replace the rollback with the callback's default, and
    // init_start_views replaces delay and rollback when the player is already in a lobby.
    m->match_delay = 6;
    m->match_prediction = 10;
    m->room_rollback = 1;
    m->lobby_selected = -1;
    m->room_seats = 2;
}

// Step 5: the settings against the description.
void normalise_settings(LauncherModel *m, const QarnLauncherCGameConfig *g) {
    QarnLauncherCSettings &s = m->settings;
    if (s.session_variant < 0 || s.session_variant >= m->session_variant_count) s.session_variant = 0;
    // The record counts discs from 1 and the model from 0, with -1 for no discs. Of two discs, a
    // selected_disc of 3 gives index 1, and 0 gives index 0.
    m->disc_index = m->disc_count > 0 ? clamp(s.selected_disc - 1, 0, m->disc_count - 1) : -1;
    normalise_rewind(s);
    // An unsupported patch loses its path as well as its switch. A supported one without a path is
    // switched off, so an enabled patch always has a path after this step.
    if (!m->rom_patch_supported) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    } else if (!s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
    }
    m->rom_patch_cache[0] = '\0';
    s.shortcut_toggle = flag(s.shortcut_toggle);
    s.ff_speed = clamp(s.ff_speed, m->ff_min, m->ff_max);
    normalise_hotkeys(m, g);
    // The two filters exclude each other, and linear filtering wins when the record has both on.
    if (m->sharp_fractional_offered) {
        s.LinearFiltering = flag(s.LinearFiltering);
        s.sharp_fractional = s.LinearFiltering ? 0 : flag(s.sharp_fractional);
    }
    if (m->frame_blend_offered) s.FrameBlend = flag(s.FrameBlend);
    if (m->run_ahead_offered) s.RunAhead = clamp(s.RunAhead, 0, 4);
    if (!(m->record_replay_supported && s.record_replay > 0)) s.record_replay = 0;
    // The launch part describes one session, so whatever the record brought along is cleared
    // before this one starts.
    std::memset(&s.launch, 0, sizeof s.launch);
    // The display list comes later than the record (no description field
    // names it), so only a negative index is mended here; the selector
    // clamps to the list it shows.
    s.netplay_view_index = std::max<int32_t>(s.netplay_view_index, 0);
    init_netplay_state(m);
    // The defaults are copied as the game gave them, without the corrections made to the settings
    // here. launcher_model_restore_defaults therefore repeats some of them.
    if (g && g->defaults) {
        m->defaults = *g->defaults;
        m->can_restore_defaults = 1;
        m->defaults_available = 1;
    }
    s.adaptive_view = m->adaptive_view_offered ? flag(s.adaptive_view) : 0;
    // Only a negative value means off; 0 and above become 1. Do not run this twice on one record:
    // a card given as -1 becomes 0 the first time and 1 the second.
    for (int32_t &on : s.card_enabled) on = on >= 0 ? 1 : 0;
}

// Step 7: players within the profile, the room's maximum and rollback default.
void init_players(LauncherModel *m) {
    // Reads the profile, so launcher_model_init must have set system_profile before this step.
    m->player_count = std::min(m->player_count, m->system_profile->max_players);
    const QarnLauncherCNetplayCallbacks *t = m->netplay;
    int32_t room = 0;
    if (m->netplay_available && t->create_max_slots) {
        // An answer below 2 is ignored and one above 8 is cut to 8. The fallback is the player
        // count, but at least 2: a one-player game still gets a room for two.
        int32_t answer = t->create_max_slots(t->user_data, 0);
        if (answer >= 2) room = std::min(answer, 8);
    }
    if (room == 0) room = m->player_count == 1 ? 2 : std::min(m->player_count, 8);
    m->room_max_players = room;
    // Asked after the room size is settled, because the size is an argument. A negative answer
    // keeps the rollback of 1 set by init_netplay_state.
    if (t && t->create_default_rollback) {
        int32_t answer = t->create_default_rollback(t->user_data, room);
        if (answer >= 0) m->room_rollback = answer;
    }
}

// Step 10: view mode and display layout.
void normalise_view(LauncherModel *m) {
    QarnLauncherCSettings &s = m->settings;
    // A view mode list takes precedence over the aspect choices. When the game has neither,
    // DisplayAspect stays as the record had it.
    if (m->view_mode_count > 0) {
        s.DisplayAspect = clamp(s.DisplayAspect, 0, m->view_mode_count - 1);
    } else if (m->aspect_choices) {
        // Tries the wanted aspect, with anything above 2 taken as 2, then falls back to 1 if that
        // is offered, and finally to 0. A wanted 5 is tried as 2, then 1, then 0.
        const int32_t wanted = s.DisplayAspect;
        if (wanted <= 0)
            s.DisplayAspect = 0;
        else if (launcher_model_aspect_offered(m, std::min(wanted, 2)))
            s.DisplayAspect = std::min(wanted, 2);
        else
            s.DisplayAspect = (launcher_model_aspect_offered(m, 1) && wanted != 1) ? 1 : 0;
    }
    s.display_layout = m->display_layout_count > 0 ? clamp(s.display_layout, 0, m->display_layout_count - 1) : 0;
}

// Step 11: window and picture settings.
void normalise_picture(LauncherModel *m) {
    QarnLauncherCSettings &s = m->settings;
    // A width outside the list becomes 960 instead of the nearest entry: 1300 gives 960, not 1280.
    if (m->window_size_offered && !one_of(s.window_width, kWindowWidths)) s.window_width = 960;
    // Bounded before the call below, which works on the settings as they stand.
    if (m->internal_res_offered) s.supersampling = clamp(s.supersampling, 1, 4);
    launcher_model_apply_internal_resolution_settings(m);
    if (m->screen_kind_offered) {
        const int32_t kinds = m->system_profile->screen_kind_count;
        // A profile that lists no screen kinds still allows 0..3.
        s.screen_kind = clamp(s.screen_kind, 0, kinds > 0 ? kinds - 1 : 3);
    }
    if (m->texture_filter_offered) s.texture_filter = launcher_model_normalize_texture_filter(m, s.texture_filter);
    if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    if (m->renderer_offered) launcher_model_apply_renderer_settings(m);
    if (m->frame_interp_offered) {
        // The search ends at the entries this display may use, so a target saved on a faster
        // display falls back to 0 on a slower one.
        const int32_t *end = kInterpFpsTable + m->interp_target_count;
        if (std::find(kInterpFpsTable, end, s.interp_target) == end) s.interp_target = 0;
    }
    // Mode 4 is valid only while variable refresh is offered; otherwise a saved 4 becomes 1, as
    // does any other value out of range.
    if (m->vsync_offered && (s.VSync < 1 || s.VSync > (m->vrr_offered ? 4 : 3))) s.VSync = 1;
    s.language = m->language_count > 0 ? clamp(s.language, 0, m->language_count - 1) : 0;
}

// Step 12: deadzone, mouse, gyro and widescreen cells.
void normalise_input(LauncherModel *m) {
    QarnLauncherCSettings &s = m->settings;
    if (m->deadzone_offered) {
        // Rounded down to a step of 5 and then held to 0..50: 23 becomes 20 and 57 becomes 50. The
        // first value also overwrites the second, so the two are always equal here.
        const int32_t dz = clamp(s.deadzone[0] - s.deadzone[0] % 5, 0, 50);
        s.deadzone[0] = s.deadzone[1] = dz;
    }
    if (m->kb_mouse_offered) {
        // A sensitivity of 0 or less marks a record without mouse settings, so the whole group
        // gets its defaults, including the first player's source. With a positive value only the
        // sensitivity is bounded and the other fields are kept.
        if (s.mouse_sensitivity <= 0.0f) {
            s.source[0] = 1;
            s.mouse_source = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_buttons[0] = 0;
            s.mouse_buttons[1] = 2;
            s.mouse_buttons[2] = -1;
        } else {
            s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    // 0 or less is taken as unset and becomes 1.0; other values are held to 0.25..4.0.
    if (m->gyro_offered)
        s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : std::clamp(s.gyro_sensitivity, 0.25f, 4.0f);
    // 0 is taken as unset and becomes 8, while other values are clamped: -3 gives 1 and 20 gives
    // 16.
    if (m->system_profile->widescreen_cells)
        s.widescreen_cells = s.widescreen_cells == 0 ? 8 : clamp(s.widescreen_cells, 1, 16);
}

// Step 13: the ROM chosen at start, the password row and the cards.
void choose_start_rom(LauncherModel *m, const char *rom_path) {
    const QarnLauncherCGameConfig *g = m->game;
    const char *chosen = rom_path;
    char cached[1024] = "";
    // The given path wins when it can be opened. Otherwise the sidecar files may name a cached
    // ROM, except in a game whose ROM is locked, which keeps the given path even if it cannot be
    // read.
    if (!(g && g->rom_locked) && !lm_opens_for_reading(rom_path)) {
        const char *first = (g && g->rom_cfg_path && g->rom_cfg_path[0]) ? g->rom_cfg_path : "rom.cfg";
        const char *sidecars[3] = {first, "rom.cfg", "disc.cfg"};
        chosen = rom_path;
        for (int i = 0; i < 3; ++i) {
            // Avoids trying one file twice. When the game names no sidecar, first is rom.cfg
            // itself, so the second entry is skipped and disc.cfg comes next.
            if (i > 0 && lm_same_cache_name(first, sidecars[i])) continue;
            if (lm_try_cached_rom_name(sidecars[i], cached)) {
                // The first sidecar that yields a name ends the search. If none does, the
                // unreadable rom_path is still passed on to launcher_model_set_rom, which records
                // the outcome.
                chosen = cached;
                break;
            }
        }
    }
    // Must run before init_start_views, whose wizard decision reads media_chosen and rom_identity.
    // cached lives only in this function, so the path has to be copied during the call.
    launcher_model_set_rom(m, chosen);
    launcher_model_password_reload(m);
    for (int slot = 0; slot < 2; ++slot) lm_probe_memcard(m, slot);
    for (int slot = 0; slot < 2; ++slot) lm_inspect_host_card(m, slot);
}

// Step 15: BIOS state, netplay at start and the setup wizard.
void init_start_views(LauncherModel *m) {
    const QarnLauncherCGameConfig *g = m->game;
    if (!g) return;
    if (!g->toolchain_offered) m->toolchain_required = 0;
    // Comes before the wizard test at the end, which reads bios_ready.
    launcher_model_refresh_bios_status(m);
    const QarnLauncherCNetplayCallbacks *t = m->netplay;
    if (g->netplay_auto_connect && m->netplay_available) {
        const bool in_lobby = t->in_lobby && t->in_lobby(t->user_data);
        // The hook is told only of changes. launcher_model_set_view keeps the same flag, so a
        // later move to the dashboard reports the close exactly once.
        if (!m->netplay_view_open) {
            m->netplay_view_open = 1;
            if (m->netplay_view_hook) m->netplay_view_hook(1);
        }
        m->view = LAUNCHER_VIEW_NETPLAY;
        m->lobby_list_requested = 1;
        // Already in a lobby, so its rollback and delay replace the starting values from
        // init_netplay_state.
        if (in_lobby) {
            safe_copy(m->netplay_banner, g->netplay_banner, 95);
            m->netplay_banner_set = g->netplay_banner != nullptr;
            if (t->rollback_get) m->room_rollback = t->rollback_get(t->user_data);
            if (t->input_delay_get) {
                const int32_t delay = t->input_delay_get(t->user_data);
                // A delay below 2 is not taken over; the usual 6 is used instead.
                m->match_delay = delay < 2 ? 6 : delay;
            }
        }
    }
    // The wizard opens when no medium is chosen, the medium has no identity, a required BIOS is
    // not ready, or the game asks for it at every start.
    if (m->setup_wizard_enabled &&
        (!m->media_chosen || std::strcmp(m->rom_identity, "--") == 0 || (m->bios_required && !m->bios_ready) ||
         g->setup_wizard_at_start))
        m->setup_wizard_open = 1;
}

// Step 16: toolchain readiness.
void init_toolchain(LauncherModel *m) {
    const QarnLauncherCGameConfig *g = m->game;
    // Without a readiness callback nothing is known, so the toolchain stays marked as not
    // installed and no reason is given.
    if (!g || !m->toolchain_required || !g->toolchain_ready) return;
    m->toolchain_installed = flag(g->toolchain_ready());
    if (m->toolchain_installed) {
        if (g->toolchain_version)
            m->toolchain_update_available = flag(g->toolchain_version(
                m->toolchain_installed_version, 64, m->toolchain_latest_version, 64));
        // The callback fills both buffers itself, so the last byte of each is set here to
        // guarantee an end whatever it wrote.
        m->toolchain_installed_version[63] = m->toolchain_latest_version[63] = '\0';
    } else {
        safe_copy(m->toolchain_reason, g->game_text0, 255);
    }
}

// Step 17: button labels.
void init_labels(LauncherModel *m) {
    // Bounded by 24 whatever the profile says. Only the first player's row is filled; buttons from
    // 12 on have no default key and start unbound.
    const int32_t buttons = std::min(m->system_profile->button_count, 24);
    for (int32_t b = 0; b < buttons; ++b) {
        safe_copy(m->key_labels[0][b], b < 12 ? kP1Defaults[b] : "(unbound)");
        safe_copy(m->key_labels_alt[0][b], "(unbound)");
        safe_copy(m->pad_labels[0][b], "(unbound)");
        safe_copy(m->pad_labels_alt[0][b], "(unbound)");
    }
    m->capture_text[0] = '\0';
}

}  // namespace

// Turns a wanted pad mode into one the player may use; m must not be null. A profile with its own
// mode list decides alone, and a mode it lacks becomes its first entry. Otherwise mode 3 needs the
// neGcon offer and a PS1 profile, a source of 1 forces mode 2, and the rest is clamped to 1..2, so
// 0 becomes 1.
int32_t launcher_model_allowed_pad_mode(const LauncherModel *m, int player, int32_t mode) {
    const LauncherSystemProfile *p = m->system_profile;
    player = clamp(player, 0, 7);
    if (p && p->pad_mode_count > 0) {
        for (int32_t i = 0; i < p->pad_mode_count; ++i)
            if (p->pad_modes[i].mode == mode) return mode;
        return p->pad_modes[0].mode;
    }
    if (mode == 3 && m->negcon_offered && launcher_profile_is_ps1(p)) return 3;
    if (m->settings.source[player] == 1) return 2;
    return clamp(mode, 1, 2);
}

void launcher_model_init(LauncherModel *m, const QarnLauncherCSettings *settings, const QarnLauncherCGameConfig *game,
                         const char *rom_path) {
    if (!m) return;
    // Every later step relies on this: fields that no step sets stay zero, null or empty. A model
    // already in use loses its whole state here.
    std::memset(m, 0, sizeof *m);
    lm_warn_text_encoding_once();
    if (game) {
        copy_description(m, game);
        copy_screen_records(m, game);
    } else {
        // The same values copy_description gives for an empty description, so the steps below need
        // no separate case for a missing game.
        m->game_title = "Unknown Game";
        m->subtitle = "";
        m->media_noun = "ROM";
        m->player_count = 2;
        m->assist_select_action = -1;
        m->ff_min = m->ff_max = 2;
        m->ff_scale = 1;
    }
    set_user_dir(m, game ? game->config_path : nullptr);
    // Without a record the settings are all zero, and the normalisation steps turn that into
    // usable values.
    if (settings) m->settings = *settings;
    normalise_settings(m, game);

    // Set before the player, pad mode, view, picture, input and label steps, several of which read
    // the profile without a null check.
    m->system_profile = launcher_profile_for(game);
    m->start_from_offered = game && game->game_panel && game->game_panel->start_from_offered ? 1 : 0;
    m->start_count = 0;
    m->start_selected = -1;
    init_players(m);
    if (m->pad_modes_offered) {
        // Without per-player modes the saved modes are discarded and all eight players get the
        // game's default.
        for (int p = 0; p < 8; ++p)
            m->settings.pad_mode[p] = m->per_player_pad_modes
                                          ? launcher_model_allowed_pad_mode(m, p, m->settings.pad_mode[p])
                                          : m->default_pad_mode;
    }
    for (int port = 0; port < 4; ++port) lm_inspect_tpak(m, port);
    normalise_view(m);
    normalise_picture(m);
    normalise_input(m);
    choose_start_rom(m, rom_path);

    // The session state is reset after the ROM is chosen but before init_start_views, which may
    // move the view to netplay. Swapping those two would put the player back on the dashboard.
    m->view = LAUNCHER_VIEW_DASHBOARD;
    m->action = LAUNCHER_ACTION_NONE;
    m->launch_state = LAUNCH_IDLE;
    m->job_fraction = -1.0f;
    // Also drops a message left by the ROM choice above, so the launcher opens without an error
    // text.
    m->error_text[0] = m->job_title[0] = m->setup_status[0] = m->restart_exe[0] = '\0';
    init_start_views(m);
    init_toolchain(m);
    init_labels(m);
}

void launcher_model_commit(LauncherModel *m, QarnLauncherCSettings *dest) {
    if (!m) return;
    // dest may be null; the sidecar step below runs either way.
    if (dest) *dest = m->settings;
    lm_persist_cart_rom(m);
}

int launcher_model_can_restore_defaults(const LauncherModel *m) { return m ? m->can_restore_defaults : 0; }

void launcher_model_request_restore_defaults(LauncherModel *m) {
    // Only raises the question. launcher_model_restore_defaults does the work and does not test
    // this flag, so asking first is up to the caller.
    if (m && m->can_restore_defaults) m->restore_defaults_confirm = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel *m) {
    if (m) m->restore_defaults_confirm = 0;
}

void launcher_model_restore_defaults(LauncherModel *m) {
    if (!m || !m->can_restore_defaults) return;
    // The recording choice is not part of the defaults and survives the restore.
    const int32_t record_replay = m->settings.record_replay;
    m->settings = m->defaults;
    m->settings.record_replay = record_replay;
    // m->defaults holds the game's raw values, so the bounds applied at start are applied again to
    // the fresh copy.
    normalise_rewind(m->settings);
    m->settings.RunAhead = clamp(m->settings.RunAhead, 0, 4);
    if (m->system_profile->card_kind == 3 && m->game && m->game->host_cards)
        for (int32_t &on : m->settings.card_enabled) on = on >= 0 ? 1 : 0;
    // The restored settings may switch cards on or off, so what is known about both slots is
    // renewed.
    for (int slot = 0; slot < 2; ++slot) lm_inspect_host_card(m, slot);
    m->restore_defaults_confirm = 0;
}

void launcher_model_set_view(LauncherModel *m, int view) {
    if (!m || view < 0 || view > 9) return;
    const QarnLauncherCNetplayCallbacks *t = m->netplay;
    // With game services on, a selection in the lobby list is dropped on any view change made
    // outside a lobby.
    if (m->game && m->game->game_services && m->game->game_services->enabled && t && t->in_lobby &&
        !t->in_lobby(t->user_data))
        m->lobby_selected = -1;
    // Only the dashboard closes netplay. Going from netplay to the settings leaves
    // netplay_view_open set, so the hook is not called again on the way back.
    if (view == LAUNCHER_VIEW_DASHBOARD && m->netplay_view_open) {
        m->netplay_view_open = 0;
        if (m->netplay_view_hook) m->netplay_view_hook(0);
    }
    const bool netplay_view = view == 3 || view == 7 || view == 8 || view == 9;
    if (netplay_view && m->netplay_available && !m->netplay_view_open) {
        m->netplay_view_open = 1;
        if (m->netplay_view_hook) m->netplay_view_hook(1);
    }
    // Leaving the netplay list for any other view, a lobby included, ends the request for list
    // updates.
    if (m->view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY) m->lobby_list_requested = 0;
    m->view = view;
}

void launcher_model_open_config(LauncherModel *m, int player_tab) {
    if (!m) return;
    launcher_model_set_view(m, LAUNCHER_VIEW_CONTROLLER);
    m->player_tab = clamp(player_tab, 0, 7);
}

const char *launcher_model_rom_path(const LauncherModel *m) { return m ? m->rom_path : ""; }

const char *launcher_model_effective_rom_path(const LauncherModel *m) {
    if (!m) return "";
    // A patched copy, when there is one, takes the place of the chosen file. rom_path itself keeps
    // naming the unpatched choice.
    return m->rom_patch_cache[0] ? m->rom_patch_cache : m->rom_path;
}

int launcher_model_rom_verified(const LauncherModel *m) { return m && m->media_chosen && m->rom_state == 1; }

const char *launcher_model_user_dir(const LauncherModel *m) { return m ? m->user_dir : ""; }

void launcher_model_launch_request(LauncherModel *m) {
    // Only an idle launcher accepts a request, so repeated presses neither restart nor skip a
    // stage.
    if (m && m->launch_state == LAUNCH_IDLE) m->launch_state = LAUNCH_REQUESTED;
}

int launcher_model_launch_announced(const LauncherModel *m) { return m && m->launch_state != LAUNCH_IDLE; }

// Meant to be called repeatedly. The first call after a request only announces the launch, so the
// earliest 1 comes on the second call. A pending action holds the launch back until it is cleared.
// The answer 1 comes once per request, since the state then moves on to launched.
int launcher_model_launch_due(LauncherModel *m) {
    if (!m) return 0;
    if (m->launch_state == LAUNCH_REQUESTED) {
        m->launch_state = LAUNCH_ANNOUNCED;
        return 0;
    }
    if (m->launch_state == LAUNCH_ANNOUNCED && m->action == LAUNCHER_ACTION_NONE) {
        m->launch_state = LAUNCH_LAUNCHED;
        return 1;
    }
    return 0;
}

void launcher_model_launch_finish(LauncherModel *m, int ok) {
    // A failure returns to idle, which lets a new request in; after a success further requests are
    // ignored.
    if (m) m->launch_state = ok ? LAUNCH_LAUNCHED : LAUNCH_IDLE;
}

// An index outside the table gives a question mark, never null. Views 8 and 9, which
// launcher_model_set_view accepts, have no name here.
const char *launcher_view_name(int index) { return (index >= 0 && index < 8) ? kViewNames[index] : "?"; }
const char *launcher_hotkey_name(int index) { return (index >= 0 && index < 21) ? kHotkeyNames[index] : "?"; }
const char *launcher_button_name(int index) { return (index >= 0 && index < 12) ? kButtonNames[index] : "?"; }
