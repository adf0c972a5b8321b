// LauncherModel: the whole state of one launcher session, one plain record of
// fixed size that the screens change only through launcher_model_
// operations. It owns no heap memory: texts are fixed arrays or pointers into
// the game description, which outlives the session. Initialisation copies the
// description and the settings record in and normalises them, so every later
// operation may rely on: player_count 1..8 within the profile's maximum,
// system_profile never null, texts terminated, rewind depth/interval
// positive (kept as given when the launcher's presets lack them), the launch
// record zeroed.
#pragma once

#include <cstdint>

#include "launcher/core/launcher_profiles.h"
#include "launcher/core/qarn_launcher_c.h"

enum LauncherView : int32_t {
    LAUNCHER_VIEW_DASHBOARD = 0,
    LAUNCHER_VIEW_SETTINGS = 1,
    LAUNCHER_VIEW_CONTROLLER = 2,
    LAUNCHER_VIEW_NETPLAY = 3,
    LAUNCHER_VIEW_MODS = 4,
    LAUNCHER_VIEW_ASSIST = 5,
    LAUNCHER_VIEW_CREDITS = 6,
    LAUNCHER_VIEW_LOBBY = 7,
    LAUNCHER_VIEW_NETPLAY_MODE = 8,
    LAUNCHER_VIEW_SIGN_IN = 9,
};

// ACTION codes, read when the screens' frame loop ends.
enum : int32_t { LAUNCHER_ACTION_NONE = 0, LAUNCHER_ACTION_PLAY = 1, LAUNCHER_ACTION_CLOSE = 2, LAUNCHER_ACTION_RESTART = 3 };

// Launch states: PLAY pressed, one frame passed, launched.
enum : int32_t { LAUNCH_IDLE = 0, LAUNCH_REQUESTED = 1, LAUNCH_ANNOUNCED = 2, LAUNCH_LAUNCHED = 3 };

constexpr int kLauncherMaxStartEntries = 48;
constexpr int kLauncherMaxDiscs = 8;
constexpr int kLauncherLabel = 32;  // binding label cells: 31 characters and the terminator

// A game's save-file service: the saves dropped on the launcher in a lobby
// go to it. No game of this program supplies one; a host may.
struct LauncherSaveService {
    void *user;
    int (*import_file)(void *user, const char *path);
    int (*busy)(void *user);  // null: never busy
    const void *words[9];
    const void *blocked;      // the thirteenth word: must be null for drops
};

struct LauncherModel {
    // 1. Game identity and capabilities (texts and lists point into the description).
    const QarnLauncherCGameConfig *game;
    const char *game_title;
    const char *subtitle;
    const char *console_name;
    const char *rom_cfg_path;
    const char *media_noun;
    uint8_t widescreen_offered, offers_msu1_music, pad_modes_offered, per_player_pad_modes, player_tabs_offered,
        window_size_offered, renderer_offered, internal_res_offered, texture_filter_offered, screen_kind_offered,
        frame_interp_offered, audio_device_offered, bios_required, deadzone_offered, integer_scale_offered,
        hdpack_offered, zapper_offered, solar_offered, adaptive_view_offered, gyro_offered, sharp_fractional_offered,
        affine_filter_offered, rewind_offered, vsync_offered, setup_wizard_enabled, keybinds_backed,
        shader_offered, fmv_filter_offered, rom_patch_supported, stylus_offered, frame_blend_offered,
        run_ahead_offered, game_owns_settings, scanlines_offered, render_pipeline_offered, rom_locked,
        quick_mods_offered, vrr_offered, kb_mouse_offered, ps1_mouse_offered, guncon_offered, negcon_offered,
        automatic_quality_offered, record_replay_supported, assist_locked, toolchain_required, defaults_available;
    int32_t default_pad_mode;
    int32_t aspect_choices;
    const char *const *languages;
    int32_t language_count;
    const char *const *view_modes;
    int32_t view_mode_count;
    const char *const *display_layouts;
    int32_t display_layout_count;
    const char *const *renderer_labels;
    int32_t renderer_count;
    const char *const *renderer_ids;
    const char *const *texture_filter_labels;
    const int32_t *texture_filter_values;
    int32_t texture_filter_count;
    const char *const *internal_resolution_labels;
    const int32_t *internal_resolutions;
    int32_t internal_resolution_count;
    const char *const *session_variants;
    int32_t session_variant_count;
    const char *const *pick_patterns;
    int32_t pick_pattern_count;
    const char *pick_label;
    const char *const *bios_patterns;
    int32_t bios_pattern_count;
    const QarnLauncherCKnownDump *known_dumps;
    int32_t known_dump_count;
    int32_t interp_target_count;  // interpolation targets offered (1..7)
    int32_t player_count;
    const LauncherSystemProfile *system_profile;
    uint32_t player_mask;         // bit per controller port the game uses; 0 = ports 0..n-1 (screen offers)
    uint8_t hide_player_tabs;     // (screen offers)
    const QarnLauncherCFixedController *fixed_controller;
    const QarnLauncherCNetplayCallbacks *netplay;
    uint8_t netplay_available;  // the description enables netplay and gave the table
    uint8_t netplay_view_open;  // a netplay view is open and the game's hook was told
    void (*netplay_view_hook)(int entering);
    const QarnLauncherCModProvider *mod_provider;
    int32_t assist_count;         // 0..16
    int32_t assist_select_action; // the assist binding whose pad code is a button mask, -1 none
    uint32_t assist_lock_mask;
    int32_t assist_default_keys[16];
    int32_t assist_default_pads[16];
    int32_t ff_min, ff_max, ff_scale;
    int32_t disc_count;
    const char *record_replay_tooltip;
    const char *bios_name;

    // 2. Media and identification.
    uint8_t media_chosen;
    char rom_path[512];
    int32_t rom_state;            // 0 none, 1 verified, 2 not verified, 3 wrong, 4 unknown, 5 archive, 6 unreadable
    char media_label[128];
    char rom_identity[48];        // the size text; "--" when no size was read
    char rom_patch_cache[512];
    char disc_paths[kLauncherMaxDiscs][512];
    int32_t disc_index;           // selected disc, -1 without discs
    char restart_exe[512];
    uint8_t quit_requested;

    // 2b. Identification results, patch state and BIOS evaluation (media area).
    char rom_sha1[41];            // 40 lowercase hexadecimal digits of the payload
    char rom_sha256[65];          // 64 lowercase hexadecimal digits
    char rom_crc32[9];            // "%08X"
    uint8_t rom_crc_matched, rom_sha256_matched, rom_sha1_matched;
    char rom_identified_as[128];  // the matching known dump's name
    char rom_details[1024];       // the identification message
    uint8_t msu1_offered;         // the MSU-1 patch is offered now
    uint8_t msu1_done;            // it was applied or skipped
    uint8_t msu1_patch_offered;   // the game offers an MSU-1 patch (IPS) ...
    const char *msu1_patch_path;  // ... at this path (the description's game-panel record)
    char rom_patch_sha1[41];      // SHA-1 of the prepared patched image
    char rom_patch_status[256];   // the ROM-patch panel's message
    uint8_t setup_job_running;    // a background setup job runs
    uint8_t bios_warning, bios_needs_prepare, bios_builtin_offered, bios_not_needed, bios_rejected;
    char bios_status_text[256];

    // 3. The user folder (with a trailing '/').
    char user_dir[512];

    // 4. Disc set, setup, background job and peripherals (never persisted).
    // Disc set and the verdict on the chosen disc (a copy of the game's
    // QarnLauncherCDiscCheck, texts cut to their widths).
    char disc_labels[kLauncherMaxDiscs][32];
    char disc_serial[16];
    char disc_region[8];
    uint8_t disc_header_ok;
    int32_t verify_state;          // 0 none, 1 verified, 2 with warnings, 3 refused
    int32_t disc_track_count;
    int32_t disc_tracks_ok;
    char disc_detail[65];
    char disc_track_note[160];
    int32_t sbi_state;
    int32_t disc_match_kind;       // 2: another build's disc
    char disc_expected_serial[96];
    uint8_t disc_refused_after_prepare;
    char disc_reveal_text[256];
    int32_t disc_reveal_count;
    // Background job (with job_fraction, job_title, setup_status, error_text).
    float job_pulse;               // spinner phase 0..1
    char error_revealed[640];      // the last error brought into view
    int32_t error_reveal_count;
    char rebuilt_program[512];
    uint8_t disc_prepared;
    char mods_error[256];          // the mods view's import status
    uint8_t pgo_confirm_open, fmv_timing_confirm_open;
    // Setup wizard: BIOS choice and toolchain.
    uint8_t bios_switch_confirm;   // "Switch BIOS?" is open
    char bios_switch_choice[512];  // the staged BIOS path
    uint8_t return_to_setup, bios_staged_in_setup, bios_play_blocked;
    char bios_backup_path[512];
    uint8_t toolchain_step_done;   // the wizard's page: 0 build tools, 1 BIOS and disc
    uint8_t toolchain_auto_download, toolchain_update_skipped;
    char toolchain_zip[512];
    // Memory cards, host cards and paks.
    uint8_t cards_locked;          // the game runs: card and pak changes are refused
    char card_message[2][256];
    uint8_t card_new[2], card_probed[2], card_formatted[2];
    uint16_t card_used_mask[2];
    QarnLauncherCHostCardInfo host_card_info[2];
    uint8_t host_card_inspected[2];
    QarnLauncherCPakCartridgeInfo tpak_info[4];
    uint8_t tpak_inspected[4];
    char tpak_refusal[4][192];
    uint8_t tpak_rom_readable[4], tpak_save_readable[4];

    // 5. Settings, defaults, restore.
    QarnLauncherCSettings settings;
    QarnLauncherCSettings defaults;
    uint8_t can_restore_defaults;

    // 6. User interface state.
    int32_t view;
    int32_t action;
    int32_t config_player;
    int32_t player_tab;
    int32_t card_tab;
    int32_t mod_feature_selected;  // the mods view's feature (provider index)
    char mod_search[96];           // the mods view's search text
    int32_t mod_package_selected;  // the packages page's package (provider index)
    uint8_t restore_defaults_confirm;
    uint8_t setup_wizard_open;
    uint8_t setup_auto_finish;     // the wizard finishes by itself once setup can finish
    uint8_t skip_prompt;

    // 7. The start-from list.
    uint8_t start_from_offered;
    LauncherStartEntry start_entries[kLauncherMaxStartEntries];
    int32_t start_count;
    int32_t start_selected;
    uint64_t start_context[2];

    // 8. Job and launch state.
    int32_t launch_state;
    float job_fraction;           // -1 unknown
    char job_title[128];
    char setup_status[256];
    char error_text[640];
    char password_text[128];
    uint8_t bios_ready;
    uint8_t toolchain_installed;
    uint8_t toolchain_update_available;
    char toolchain_installed_version[64];
    char toolchain_latest_version[64];
    char toolchain_reason[256];

    // 9. Netplay state of the netplay screens.
    char player_name_edit[64];
    char lobby_url[256];
    char room_name[96];
    char host_port[16];
    char np_direct_port[16];
    char public_ip[64];
    char np_direct_host[64];
    int32_t room_max_players;
    int32_t match_delay;
    int32_t match_prediction;
    int32_t room_rollback;
    uint8_t lobby_list_requested;
    int32_t lobby_selected;       // -1 none
    char netplay_banner[96];
    uint8_t netplay_banner_set;
    // The netplay entry pages, lobby list and their modals.
    int32_t netplay_mode;         // 1 LAN / Direct IP, 2 online (0 before a card was chosen)
    char netplay_status[160];     // the netplay screens' one status line
    uint8_t player_modal_open, player_modal_auto;  // the "Player Name" modal; opened by the list itself
    char player_modal_error[128];
    char room_password[64];
    char host_ip[64];             // the address advertised when hosting
    char preferred_ip[64];        // the address the player chose
    int32_t host_address_count;   // 0..8
    QarnLauncherCNetplayAddress host_addresses[8];
    uint8_t host_on_lan;          // the Host Lobby modal creates a LAN / Direct IP room
    uint8_t host_modal_open;
    char host_modal_error[128];
    int32_t room_seats;           // 2..8
    uint8_t lan_room;             // the current room is a LAN / Direct IP room
    char direct_endpoint[96];     // that room's host address
    uint8_t password_prompt_open; // the shell's password prompt for a locked lobby
    char join_password[64];
    uint8_t moderation_list_open;
    uint8_t report_open;
    char report_message_id[40];
    char report_player_name[64];
    int32_t report_reason;        // 0..6
    char report_note[512];
    char report_error[160];
    char server_chat_input[256];
    int32_t server_chat_seen;     // sequence of the newest line shown
    uint8_t server_chat_focus;
    uint8_t automatch_open, automatch_found_shown;

    // 9b. The game's display sizes for online play ("Your display"), shown
    // with more than one; the choice is the settings' netplay_view_index.
    // No description field names them, so they stay empty unless a host
    // fills them.
    const char *netplay_views[16];
    int32_t netplay_view_count;   // 0..16

    // 10. Binding labels and per-player pad state of the model.
    int32_t pad_instance[8];
    char pad_name[8][64];
    uint8_t zapper_mouse, zapper_crosshair;
    char key_labels[8][24][kLauncherLabel];
    char key_labels_alt[8][24][kLauncherLabel];
    char pad_labels[8][24][kLauncherLabel];
    char pad_labels_alt[8][24][kLauncherLabel];
    char camera_key_labels[12][kLauncherLabel];
    char hotkey_labels[21][kLauncherLabel];
    char capture_text[64];

    // Capture state (never persisted). capture_wait_release: a pad capture
    // ignores the pad until it rests (no button held, sticks and triggers
    // near centre), so the press that armed it is not bound; set when a
    // map-all run arms a pad capture, cleared by the per-frame input.
    uint8_t capture_active, capture_pad, capture_mouse, assist_capture, map_all_active, capture_wait_release,
        hotkey_capture, camera_capture;
    int32_t capture_index, capture_alt_slot, map_all_step, hotkey_index, camera_index;

    // The game lets mouse buttons 1 to 5 stand for keys (the description's
    // click binding): only then, or with two key slots, does a key capture
    // take a mouse press.
    uint8_t mouse_bindable;

    // 11. Game options: the saves panel's battery-save state (never persisted).
    char save_status[256];        // the last battery-save import message
    uint64_t native_save_size;    // exact size of a valid battery save of the chosen ROM; 0 accepts any size

    // 12. Set by the launcher entry after initialisation.
    uint8_t super_nintendo;  // the console is the Super Nintendo member; its settings screens read this
    // The launcher is the settings screen of a game already running (PLAY
    // reads "RESUME", a close commits the mods and resumes); the game
    // description has no field for it yet, so it stays 0 unless a host sets it.
    uint8_t host_managed;
    // The whole controller panel is absent; the dashboard offers the
    // online-name card (with a remark under it; both from the description's
    // screen offers); the game answers the "Open launcher" and "Screenshot"
    // hotkeys. The rest stay 0 unless a host sets them.
    uint8_t controllers_hidden;
    uint8_t identity_offered;
    const char *identity_note;
    uint8_t hotkey_open_launcher, hotkey_screenshot;

    // 13. What the game panel shows, from the description's game-panel
    // record (the region from its second game text).
    const char *region;              // the game's region text
    const char *msu1_help;           // the MSU-1 offer's explanation
    uint8_t media_preselected;       // the disc was chosen before the launcher started
    const char *cover_url_template;  // "https://...{serial}..." of the cover source
    const char *artwork_dir;         // root of the per-serial artwork folders (UTF-8)
    // The controller view's shortcut editor: the actions' names (the
    // description's hotkey labels), and what a host may say of them (assist
    // controls, a hint line, controller-only, actions edited on the hotkeys
    // panel); bindings_hidden ends the controller view after the camera keys.
    // The hint comes from the description's assist tools record and
    // assist_tools from its assist offer; the rest stay 0 unless a host sets
    // them.
    const char *const *assist_names;
    const char *assist_hint;
    uint8_t assist_tools, assist_pad_only, bindings_hidden;
    uint32_t assist_hotkey_mask;

    // 14. Services a host may hand the screens; null unless one sets them.
    const LauncherSaveService *save_service;  // takes saves dropped in a lobby

    // 15. What the screens show from the description's records for them
    // (credits, the game panel, the screen offers, the setup wording; null
    // or 0 when the description gives none, as this game's does), and the
    // Mods view's page.
    const char *credits_text;     // the Credits view and its header button
    const char *boxart_path;      // the box art; null or "": assets/img/boxart.tga
    const char *generate_title, *generate_note, *generate_button;  // the wizard's generate step
    uint8_t offers_antialiasing, offers_skip_fmv, offers_spu_hq, hide_linear_filter, hide_smooth_motion,
        aspect_experimental;
    const char *aspect_row_label;  // null: "Aspect ratio"
    const char *aspect_row_tooltip;
    uint8_t mods_tab;             // 0 "Features", 1 "Installed packages"
};

// Fills the model from the settings record and the game description (each
// may be null) and the ROM path given at start (may be null). Never fails:
// what cannot be used is replaced by its default.
void launcher_model_init(LauncherModel *m, const QarnLauncherCSettings *settings, const QarnLauncherCGameConfig *game,
                         const char *rom_path);

// Copies the model's settings into dest (when given), then persists the
// verified cartridge path.
void launcher_model_commit(LauncherModel *m, QarnLauncherCSettings *dest);

int launcher_model_can_restore_defaults(const LauncherModel *m);
void launcher_model_request_restore_defaults(LauncherModel *m);
void launcher_model_cancel_restore_defaults(LauncherModel *m);
// Copies the defaults over the settings, keeping record replay; only when
// restoring is possible. Media, view, netplay state and bindings stay.
void launcher_model_restore_defaults(LauncherModel *m);

// Switches the view (0..9; others ignored), telling the game's netplay view
// hook when a netplay view opens and when the dashboard returns.
void launcher_model_set_view(LauncherModel *m, int view);
// Opens the controller view for player tab 0..7 (clamped).
void launcher_model_open_config(LauncherModel *m, int player_tab);

// The chosen ROM path; the patched copy when one is prepared; "" without a model.
const char *launcher_model_rom_path(const LauncherModel *m);
const char *launcher_model_effective_rom_path(const LauncherModel *m);
// A ROM is chosen and verified.
int launcher_model_rom_verified(const LauncherModel *m);
const char *launcher_model_user_dir(const LauncherModel *m);

// Launch states: request moves idle to requested; due moves requested to
// announced (answering 0) and announced to launched (answering 1) while the
// ACTION code is 0; finish sets launched or idle.
void launcher_model_launch_request(LauncherModel *m);
int launcher_model_launch_announced(const LauncherModel *m);
int launcher_model_launch_due(LauncherModel *m);
void launcher_model_launch_finish(LauncherModel *m, int ok);

// Names of views 0..7, hotkeys 0..20 and buttons 0..11; "?" beyond.
const char *launcher_view_name(int index);
const char *launcher_hotkey_name(int index);
const char *launcher_button_name(int index);

// The pad mode a player keeps under the profile's rules: an unlisted mode
// takes the list's first; without a list mode 3 stays only for NeGcon on the
// PS1 profile, a keyboard player takes 2, others 1..2.
int32_t launcher_model_allowed_pad_mode(const LauncherModel *m, int player, int32_t mode);
