// The system profiles of the family's consoles: one constant record per
// member, chosen by the game description's console name. Only the records
// and the choice live here; the launcher reads them through the model.
#pragma once

#include <cstdint>

struct QarnLauncherCGameConfig;

// One row of a profile's button layout.
struct LauncherButtonRow {
    const char *label;
    int32_t button;
};

// One entry of a profile's pad-mode list.
struct LauncherPadModeRow {
    int32_t mode;
    const char *label;
    int32_t button_count;
};

enum : uint32_t {
    LAUNCHER_PROFILE_CARDS_AS_TABS = 1u << 0,  // dashboard cards show as tabs
    LAUNCHER_PROFILE_PAKS = 1u << 1,           // controller paks
    LAUNCHER_PROFILE_MAP_ALL = 1u << 2,        // "map all" walks every button (zad always)
};

struct LauncherSystemProfile {
    const char *profile_id;
    const char *display_name;
    const char *profile_key;
    const char *media_noun;
    const LauncherButtonRow *buttons;
    int32_t button_count;
    const char *pad_image;
    int32_t max_players;
    int32_t card_kind;  // 1 none, 2 memory-card images, 3 host cards
    uint32_t flags;
    int32_t widescreen_cells;
    const char *const *screen_kinds;
    int32_t screen_kind_count;
    const char *const *dashboard_panels;   // null-ended
    const char *const *settings_panels;    // null-ended
    const char *const *controller_panels;  // null-ended
    const char *const *default_patterns;
    int32_t default_pattern_count;
    const char *default_picker_label;
    const char *renderer_labels[2];
    const char *brand_image;
    const LauncherPadModeRow *pad_modes;
    int32_t pad_mode_count;
    int32_t disc_identity;    // the medium is identified as a disc
    int32_t image_checklist;
    int32_t fixed_sample_rate;
    int32_t media_kind;       // 1 disc image
    // The controller screens' part: keys per button (2: a primary and an
    // alternate key; 0 or 1: one), the hotkeys offered (bit per hotkey 0..20)
    // and the two pad pictures of consoles that have both (null: only
    // pad_image).
    int32_t key_slots;
    uint32_t hotkey_mask;
    const char *pad_art_analog;
    const char *pad_art_digital;
    // The binding tables: whether the generic table edits pad bindings for a
    // gamepad player, and an optional cell layout (button indices listed
    // column by column, columns x rows of them).
    int32_t pad_bindings;
    const int32_t *bind_layout;
    int32_t bind_layout_columns, bind_layout_rows;
    // The header's title word-mark picture under assets/img (null or "":
    // none; then the console name is written). No profile of the table
    // names one.
    const char *word_mark;
};

extern const LauncherSystemProfile kSystemProfileNes, kSystemProfileZad, kSystemProfileSnes, kSystemProfileSaturn,
    kSystemProfileCdi, kSystemProfileVita, kSystemProfilePsp, kSystemProfilePs2, kSystemProfileDreamcastBios,
    kSystemProfileN64, kSystemProfileGenesis, kSystemProfileGba, kSystemProfileGbc, kSystemProfileGb, kSystemProfileNds,
    kSystemProfile3ds, kSystemProfile3do, kSystemProfile_smsgg, kSystemProfileDreamcast, kSystemProfile_vb;

// Every profile, in the order above (20).
extern const LauncherSystemProfile *const kSystemProfiles[20];

// The profile for a description: by its console name (ASCII case ignored,
// first match wins), else Zad when the description offers a pad-mode
// choice, window size, renderer choice, BIOS or internal resolution, else
// Snes; Snes without a description. Never null.
const LauncherSystemProfile *launcher_profile_for(const QarnLauncherCGameConfig *game);

// True for the PS1 profile, whose id is "zad" (older tables call it "psx").
bool launcher_profile_is_ps1(const LauncherSystemProfile *profile);

// ASCII case-insensitive equality of two texts (only A-Z fold); false when
// either is null.
bool lps_streq_ci(const char *a, const char *b);
