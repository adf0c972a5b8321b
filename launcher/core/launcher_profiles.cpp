// The family's system profiles. The NES record is complete; the others carry
// what the launcher core reads of them (id, names, media, buttons, players,
// screen kinds, disc identity); their panel lists come with their screens.
#include "launcher/core/launcher_profiles.h"

#include "launcher/core/qarn_launcher_c.h"

namespace {

// Builds one constant record per console and picks among them by console name. The helpers take a
// profile by value and return an altered copy, so they nest: a record starts in basic and gains
// disc identity, screen kinds, key slots or pad bindings on the way out. All builders are
// constexpr and point only at the static tables here, so the records own nothing and need no
// set-up call. launcher_profile_for walks a rule table with lps_streq_ci and falls back on the
// description's features when no name fits.
const LauncherButtonRow kNesButtons[] = {{"Up", 0},    {"Down", 1}, {"Left", 2},  {"Right", 3},
                                         {"A", 4},     {"B", 5},    {"Start", 6}, {"Select", 7}};
// The three panel lists carry no count, so the closing nullptr is what ends them; a new panel goes
// before it.
const char *const kNesDashboard[] = {"game", "controller", nullptr};
const char *const kNesSettings[] = {"video", "audio", "system", nullptr};
const char *const kNesController[] = {"controller_config", nullptr};
// Unlike the panel lists this one has no closing null; its length is default_pattern_count in
// nes(), which must grow with it.
const char *const kNesPatterns[] = {"*.nes"};

// The N64 inputs column by column: D-pad, A, B; Z, Start, the stick; the C
// buttons, L, R.
const int32_t kN64BindLayout[18] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// The button count of 24 agrees with the one zad() passes to basic; change both together.
const LauncherPadModeRow kZadPadModes[] = {{1, "Auto", 24}};

// The screen lists are not null-ended. The counts given to with_screens, 5 here and 7 for the Game
// Boy list, must match the entries, or a reader runs past the end.
const char *const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char *const kGbScreens[] = {"DMG",           "Game Boy Pocket",  "Game Boy Light",
                                  "Black & White", "Amber (Phosphor)", "Super Game Boy",
                                  "Super Game Boy (No Border)"};

// A profile of which the core knows the basics.
constexpr LauncherSystemProfile basic(const char *id, const char *name, const char *media, int32_t buttons,
                                      int32_t players, int32_t disc) {
    // The empty braces zero every field, so whatever a builder leaves unset reads as null, 0 or no
    // flags. A key_slots of 0, for instance, means one key per button.
    LauncherSystemProfile p{};
    p.profile_id = id;
    p.display_name = name;
    p.profile_key = id;
    p.media_noun = media;
    p.button_count = buttons;
    p.max_players = players;
    // Kind 1 stands for no memory cards, and no builder here changes it.
    p.card_kind = 1;
    // media_kind follows only the disc argument; disc_identity is a separate field that
    // with_disc_identity sets.
    p.media_kind = disc ? 1 : 0;
    return p;
}

// Extends the basic record with panels, pictures, picker defaults and renderer labels. The button
// count of 8 passed to basic must equal the rows of kNesButtons, since the table carries no
// length.
constexpr LauncherSystemProfile nes() {
    LauncherSystemProfile p = basic("nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", 8, 4, 0);
    p.buttons = kNesButtons;
    p.pad_image = "pad_nes.tga";
    p.dashboard_panels = kNesDashboard;
    p.settings_panels = kNesSettings;
    p.controller_panels = kNesController;
    p.default_patterns = kNesPatterns;
    p.default_pattern_count = 1;
    p.default_picker_label = "NES ROM (.nes)";
    p.renderer_labels[0] = "Accelerated";
    p.renderer_labels[1] = "Software";
    p.brand_image = "brand_nes.tga";
    p.fixed_sample_rate = 1;
    p.pad_bindings = 1;
    return p;
}

// Marks the medium as identified like a disc without touching media_kind. The two can differ:
// psvita and psp have disc_identity 1 with media_kind 0, while ps2 and 3do have the reverse.
constexpr LauncherSystemProfile with_disc_identity(LauncherSystemProfile p, int32_t checklist) {
    p.disc_identity = 1;
    p.image_checklist = checklist;
    return p;
}

// Keeps the pointer and does not copy the list, so kinds must have static storage.
constexpr LauncherSystemProfile with_screens(LauncherSystemProfile p, const char *const *kinds, int32_t count) {
    p.screen_kinds = kinds;
    p.screen_kind_count = count;
    return p;
}

// The consoles whose binding stores keep an alternate key per button.
constexpr LauncherSystemProfile with_key_slots(LauncherSystemProfile p) {
    // Two slots mean a primary and an alternate key; profiles that skip this step keep 0, which
    // reads as one key.
    p.key_slots = 2;
    return p;
}

// Lets the generic binding table edit a gamepad player's pad bindings; without it that table is
// not offered for them.
constexpr LauncherSystemProfile with_pad_bindings(LauncherSystemProfile p) {
    p.pad_bindings = 1;
    return p;
}

constexpr LauncherSystemProfile n64() {
    LauncherSystemProfile p = with_pad_bindings(with_key_slots(basic("n64", "NINTENDO 64", "ROM", 18, 4, 0)));
    p.bind_layout = kN64BindLayout;
    // Three columns of six rows must use up the 18 entries of kN64BindLayout, which lists each
    // button index from 0 to 17 once. Column by column, the cell in column 1, row 2 (from 0) is
    // entry 1 * 6 + 2 = 8, which is button 14.
    p.bind_layout_columns = 3;
    p.bind_layout_rows = 6;
    return p;
}

// A disc console with disc identity but no image checklist. It sets key_slots directly, to the
// same effect as with_key_slots.
constexpr LauncherSystemProfile zad() {
    LauncherSystemProfile p = with_disc_identity(basic("zad", "PLAYSTATION", "Disc", 24, 8, 1), 0);
    p.pad_modes = kZadPadModes;
    p.pad_mode_count = 1;
    p.key_slots = 2;
    return p;
}

constexpr LauncherSystemProfile genesis() {
    LauncherSystemProfile p = basic("genesis", "SEGA GENESIS", "ROM", 12, 6, 0);
    p.widescreen_cells = 1;
    return p;
}

// Console names in choice order, first match wins.
struct NameRule {
    const char *name;
    const LauncherSystemProfile *profile;
};

// Folds only A to Z, by arithmetic and not by locale: 'P' becomes 'p', while digits, spaces and
// bytes above 127 pass unchanged.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

// Const objects at namespace scope are normally local to their source; the extern declarations in
// the header make these records visible elsewhere, so a new profile needs a declaration there too.
const LauncherSystemProfile kSystemProfileNes = nes();
const LauncherSystemProfile kSystemProfileZad = zad();
const LauncherSystemProfile kSystemProfileSnes = with_pad_bindings(basic("snes", "SUPER NINTENDO", "ROM", 12, 8, 0));
const LauncherSystemProfile kSystemProfileSaturn =
    with_disc_identity(basic("saturn", "SEGA SATURN", "Disc", 13, 2, 1), 1);
const LauncherSystemProfile kSystemProfileCdi = with_disc_identity(basic("cdi", "PHILIPS CD-I", "Disc", 6, 1, 1), 1);
const LauncherSystemProfile kSystemProfileVita =
    with_disc_identity(basic("psvita", "PLAYSTATION VITA", "Backup", 20, 1, 0), 1);
const LauncherSystemProfile kSystemProfilePsp = with_disc_identity(basic("psp", "PSP", "Game / VSH", 12, 1, 0), 1);
const LauncherSystemProfile kSystemProfilePs2 = with_key_slots(basic("ps2", "PLAYSTATION 2", "Disc", 24, 2, 1));
const LauncherSystemProfile kSystemProfileDreamcastBios = basic("dreamcast-bios", "DREAMCAST BIOS", "BIOS", 15, 4, 0);
const LauncherSystemProfile kSystemProfileN64 = n64();
const LauncherSystemProfile kSystemProfileGenesis = genesis();
const LauncherSystemProfile kSystemProfileGba =
    with_pad_bindings(with_screens(basic("gba", "GAME BOY ADVANCE", "ROM", 10, 1, 0), kGbaScreens, 5));
const LauncherSystemProfile kSystemProfileGbc =
    with_key_slots(with_screens(basic("gbc", "GAME BOY COLOR", "ROM", 8, 1, 0), kGbScreens, 7));
const LauncherSystemProfile kSystemProfileGb =
    with_key_slots(with_screens(basic("gb", "GAME BOY", "ROM", 8, 1, 0), kGbScreens, 7));
const LauncherSystemProfile kSystemProfileNds = basic("nds", "NINTENDO DS", "ROM", 12, 1, 0);
const LauncherSystemProfile kSystemProfile3ds = basic("3ds", "NINTENDO 3DS", "Cartridge", 16, 1, 0);
const LauncherSystemProfile kSystemProfile3do = basic("3do", "3DO", "Disc", 11, 1, 1);
const LauncherSystemProfile kSystemProfile_smsgg = basic("smsgg", "MASTER SYSTEM", "ROM", 7, 1, 0);
const LauncherSystemProfile kSystemProfileDreamcast =
    with_disc_identity(basic("dreamcast", "SEGA DREAMCAST", "Disc", 15, 4, 1), 0);
const LauncherSystemProfile kSystemProfile_vb = basic("vb", "VIRTUAL BOY", "ROM", 14, 4, 0);

// The order follows the header's declarations. An entry too many fails to compile, but one too few
// would leave a null pointer at the end for a reader to trip over.
const LauncherSystemProfile *const kSystemProfiles[20] = {
    &kSystemProfileNes,     &kSystemProfileZad,         &kSystemProfileSnes,  &kSystemProfileSaturn,
    &kSystemProfileCdi,     &kSystemProfileVita,        &kSystemProfilePsp,   &kSystemProfilePs2,
    &kSystemProfileDreamcastBios, &kSystemProfileN64,   &kSystemProfileGenesis, &kSystemProfileGba,
    &kSystemProfileGbc,     &kSystemProfileGb,          &kSystemProfileNds,   &kSystemProfile3ds,
    &kSystemProfile3do,     &kSystemProfile_smsgg,      &kSystemProfileDreamcast, &kSystemProfile_vb,
};

// Null equals nothing, not even another null, which lets callers pass an unset console name
// without a check.
bool lps_streq_ci(const char *a, const char *b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    // The loop stops when either text ends, so this is true only if both ended together. "PSP"
    // against "PSP2" leaves a terminator against '2' and gives false.
    return *a == *b;
}

bool launcher_profile_is_ps1(const LauncherSystemProfile *profile) {
    return profile && profile->profile_id &&
           (lps_streq_ci(profile->profile_id, "zad") || lps_streq_ci(profile->profile_id, "psx"));
}

const LauncherSystemProfile *launcher_profile_for(const QarnLauncherCGameConfig *game) {
    // Whole names are compared, not prefixes, so "PLAYSTATION 2" cannot be caught by the
    // "PLAYSTATION" rule. Several names may share a profile, as "SEGA 32X" does with Genesis.
    static const NameRule kRules[] = {
        {"saturn", &kSystemProfileSaturn},
        {"SEGA SATURN", &kSystemProfileSaturn},
        {"PHILIPS CD-I", &kSystemProfileCdi},
        {"PLAYSTATION VITA", &kSystemProfileVita},
        {"PSP", &kSystemProfilePsp},
        {"PLAYSTATION 2", &kSystemProfilePs2},
        {"DREAMCAST BIOS", &kSystemProfileDreamcastBios},
        {"PLAYSTATION", &kSystemProfileZad},
        {"SUPER NINTENDO", &kSystemProfileSnes},
        {"NINTENDO 64", &kSystemProfileN64},
        {"SEGA GENESIS", &kSystemProfileGenesis},
        {"GENESIS", &kSystemProfileGenesis},
        {"SEGA 32X", &kSystemProfileGenesis},
        {"GAME BOY ADVANCE", &kSystemProfileGba},
        {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
        {"NINTENDO", &kSystemProfileNes},
        {"FAMICOM", &kSystemProfileNes},
        {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
        {"GAME BOY COLOR", &kSystemProfileGbc},
        {"GAME BOY", &kSystemProfileGb},
        {"NINTENDO DS", &kSystemProfileNds},
        {"NINTENDO 3DS", &kSystemProfile3ds},
        {"3DO", &kSystemProfile3do},
        {"MASTER SYSTEM", &kSystemProfile_smsgg},
        {"GAME GEAR", &kSystemProfile_smsgg},
        {"SEGA DREAMCAST", &kSystemProfileDreamcast},
        {"VIRTUAL BOY", &kSystemProfile_vb},
    };
    if (!game) return &kSystemProfileSnes;
    for (const NameRule &rule : kRules)
        if (lps_streq_ci(game->console_name, rule.name)) return rule.profile;
    // Reached when the console name is null or matches no rule. A single one of these features is
    // enough to choose Zad; with none of them the choice is Snes.
    const bool disc_like = game->pad_modes_offered || game->window_size_offered || game->renderer_offered ||
                           game->bios_used || game->internal_res_offered;
    return disc_like ? &kSystemProfileZad : &kSystemProfileSnes;
}
