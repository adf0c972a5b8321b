// The game's launcher bridge: describes this NES game to the launcher entry,
// converts the runtime's config.ini record into the launcher's settings record
// and back (with the runtime's clamps), runs the launcher and turns a match
// arranged in its lobby into the pending netplay start.
//
// Every record the launcher reads (description, settings, defaults, texts,
// hotkey tables, BIOS lookup) is static: the launcher keeps pointers into
// them during the call, and every call rebuilds them all. The caller's ROM
// path buffer changes only on play, and only to a path that fits it whole.
#include "launcher/cyc_launcher.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cyc/cyc_diagnostics.h"
#include "cyc/cyc_host.h"
#include "cyc/cyc_native_tables.h"
#include "cyc/cyc_session.h"
#include "host/cyc_input.h"
#include "host/cyc_settings.h"
#include "host/cyc_shader.h"
#include "launcher/core/cyc_ui_launcher_internal.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_text.h"
#include "net/game/nes_host_lobby.h"
#include "net/game/nes_netplay.h"
#include "nes/cyc_disk.h"
#include "nes/hw_cart_load.h"
#include "platform/qarn_file_open.h"

namespace {

constexpr int kPathSize = 1024;
constexpr int kHotkeys = 16;
// Launcher pad slots Up, Down, Left, Right, A, B, Start, Select in the
// runtime's button numbers (A, B, Select, Start, Up, Down, Left, Right).
constexpr int kButtonOrder[CYC_BUTTONS] = {4, 5, 6, 7, 0, 1, 3, 2};

QarnLauncherCGameConfig s_game;
QarnLauncherCSettings s_settings;
QarnLauncherCSettings s_defaults;
char s_title[256];
char s_window_title[300];
char s_rom_cfg[1100];
uint8_t s_sha256[1][32];
cyc_fds_bios_lookup s_bios_lookup;
const char *s_hotkey_labels[kHotkeys];
int32_t s_hotkey_keys[kHotkeys];
int32_t s_hotkey_pads[kHotkeys];
char s_button_labels[4][96];
char s_rom_in[kPathSize];
char s_rom_out[kPathSize];
bool s_returned_pending = false;
char s_returned[96] = "";

const char *const kDiskPatterns[] = {"*.fds", "*.qd"};
const char *const kBiosPatterns[] = {"*.rom", "*.bin", "*.*"};

// The runtime shortcuts the launcher shows, in order; returns their count.
int hotkey_shortcuts(bool fds, int *list) {
    int n = 0;
    if (fds) list[n++] = CYC_SHORTCUT_DISK;
    for (int k = CYC_SHORTCUT_MENU; k <= CYC_SHORTCUT_REWIND; ++k) list[n++] = k;
    return n;
}

int clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Runtime record to launcher record; `list` holds the n shown shortcuts.
void to_launcher(const cyc_settings &s, const int *list, int n, QarnLauncherCSettings *l) {
    l->window_scale = s.window_scale;
    l->Fullscreen = s.fullscreen;
    l->integer_scale = s.integer_scale;
    l->LinearFiltering = s.linear_filter;
    l->sharp_fractional = s.sharp_filter;
    safe_copy(l->Shader, s.shader);
    l->VSync = s.vsync == 0 ? 2 : 1;
    l->EnableAudio = s.audio_enabled;
    l->Volume = s.volume;
    l->skip_launcher = s.skip_launcher;
    l->rewind_enabled = s.rewind_enabled;
    l->rewind_depth = s.rewind_depth;
    l->rewind_interval = s.rewind_interval;
    safe_copy(l->player_name, s.player_name);
    l->hdpack_enabled = s.hd_pack_enabled;
    safe_copy(l->hdpack_dir, s.hd_pack_dir);
    l->zapper_mouse = s.zapper_mouse == 0 ? -1 : 1;
    l->zapper_crosshair = s.zapper_crosshair == 0 ? -1 : 1;
    safe_copy(l->bios_path, s.fds_bios);
    const cyc_bindings &b = s.bindings;
    for (int p = 0; p < CYC_PLAYERS; ++p) {
        l->source[p] = b.source[p];
        l->deadzone[p] = b.deadzone[p];
        safe_copy(l->pad_guid[p], b.device[p]);
        for (int slot = 0; slot < CYC_BUTTONS; ++slot) {
            l->key_binds[p][slot] = b.button[p][kButtonOrder[slot]].key;
            l->pad_binds[p][slot] = b.button[p][kButtonOrder[slot]].pad;
        }
    }
    for (int i = 0; i < n; ++i) {
        l->assist_keys[i] = b.shortcut[list[i]].key;
        l->assist_pads[i] = b.shortcut[list[i]].pad;
    }
    for (int g = 0; g < 4; ++g) {
        l->assist_keys[n + g] = b.game_button[g / 2][g % 2].key;
        l->assist_pads[n + g] = b.game_button[g / 2][g % 2].pad;
    }
}

// Launcher record back into the runtime record, clamped to what it takes.
void from_launcher(const QarnLauncherCSettings &l, const int *list, int n, cyc_settings *s) {
    s->window_scale = clamp(l.window_scale, 1, 8);
    s->fullscreen = clamp(l.Fullscreen, 0, 2);
    s->integer_scale = l.integer_scale != 0;
    s->sharp_filter = l.sharp_fractional != 0;
    s->linear_filter = l.LinearFiltering != 0 && !s->sharp_filter;
    safe_copy(s->shader, l.Shader);
    s->vsync = l.VSync == 1 || l.VSync == 3;
    s->audio_enabled = l.EnableAudio != 0;
    s->volume = clamp(l.Volume, 0, 100);
    s->skip_launcher = l.skip_launcher != 0;
    s->rewind_enabled = l.rewind_enabled != 0;
    s->rewind_depth = clamp(l.rewind_depth, 4, 240);
    s->rewind_interval = clamp(l.rewind_interval, 1, 60);
    safe_copy(s->player_name, l.player_name);
    s->hd_pack_enabled = l.hdpack_enabled != 0;
    safe_copy(s->hd_pack_dir, l.hdpack_dir);
    s->zapper_mouse = l.zapper_mouse >= 0;
    s->zapper_crosshair = l.zapper_crosshair >= 0;
    safe_copy(s->fds_bios, l.bios_path);
    cyc_bindings &b = s->bindings;
    for (int p = 0; p < CYC_PLAYERS; ++p) {
        b.source[p] = clamp(l.source[p], 0, 2);
        b.deadzone[p] = clamp(l.deadzone[p], 0, 100);
        safe_copy(b.device[p], l.pad_guid[p]);
        for (int slot = 0; slot < CYC_BUTTONS; ++slot)
            b.button[p][kButtonOrder[slot]] = {l.key_binds[p][slot], l.pad_binds[p][slot]};
    }
    for (int i = 0; i < n; ++i) b.shortcut[list[i]] = {l.assist_keys[i], l.assist_pads[i]};
    for (int g = 0; g < 4; ++g) b.game_button[g / 2][g % 2] = {l.assist_keys[n + g], l.assist_pads[n + g]};
}

const cyc_input_profile *profile_of(const cyc_host_extras_table *extras) {
    return extras ? static_cast<const cyc_input_profile *>(extras->input_profile) : nullptr;
}

// The defaults record and the hotkey tables (labels, default keys and pads).
void build_hotkeys(const cyc_host_extras_table *extras, const int *list, int n) {
    cyc_settings d;
    cyc_settings_default(&d);
    const cyc_input_profile *profile = profile_of(extras);
    if (profile) cyc_bindings_profile(&d.bindings, profile);
    to_launcher(d, list, n, &s_defaults);
    for (int i = 0; i < n; ++i) {
        s_hotkey_labels[i] = cyc_shortcut_label(list[i]);
        s_hotkey_keys[i] = d.bindings.shortcut[list[i]].key;
        s_hotkey_pads[i] = d.bindings.shortcut[list[i]].pad;
    }
    for (int g = 0; g < 4; ++g) {
        const char *own = profile ? (g % 2 ? profile->label_r : profile->label_l) : nullptr;
        const char *label = own && *own ? own : cyc_game_button_label(g % 2);
        std::snprintf(s_button_labels[g], sizeof s_button_labels[g], "Player %d: %s", g / 2 + 1, label);
        s_hotkey_labels[n + g] = s_button_labels[g];
        s_hotkey_keys[n + g] = d.bindings.game_button[g / 2][g % 2].key;
        s_hotkey_pads[n + g] = d.bindings.game_button[g / 2][g % 2].pad;
    }
}

// The BIOS rows: the lookup names the command line's BIOS (the caller's
// text, valid through the call) and no path to test yet.
void fill_bios(bool fds, const char *cli_bios) {
    s_bios_lookup = {cli_bios, "", fds ? 1 : 0};
    s_game.bios_used = 1;
    s_game.bios_name = "FDS BIOS";
    s_game.bios_patterns = kBiosPatterns;
    s_game.bios_pattern_count = 3;
    s_game.bios_picker_label = "Famicom Disk System BIOS";
    s_game.bios_verify = cyc_ui_bios_verify;
    s_game.bios_verify_user = &s_bios_lookup;
    // Only the disk-system game hands its media to its own functions: a
    // cartridge keeps its rom.cfg writable.
    s_game.rom_sidecar_read_only = fds ? 1 : 0;
}

// The battery save the game keeps for the image (the save row's file): the
// runtime's own rule, "<exe folder>/saves/<base>.sav"; null when it cannot
// be formed. Valid until the next call.
const char *battery_save_path(void *, const char *rom_path) {
    static std::string path;
    if (!rom_path || !*rom_path || !cyc_default_battery_path(rom_path, &path)) return nullptr;
    return path.c_str();
}

// The exact size of the battery save the runtime will accept for the image
// (read and decoded as the game does at start); 0 (any size) for an image
// without a battery save or one that cannot be read or decoded.
uint64_t battery_save_size(void *, const char *rom_path) {
    std::vector<u8> image;
    if (!rom_path || !*rom_path || !qarn_file_read_all(rom_path, SIZE_MAX, &image)) return 0;
    hw_cart_image decoded;
    if (!hw_cart_decode(image.data(), image.size(), &decoded)) return 0;
    const size_t size = hw_cart_image_nvram_size(&decoded, 0);
    hw_cart_image_free(&decoded);
    return size;
}

// Zeroes the description and fills it for this game.
void fill_description(const char *settings_path, const char *rom_path, bool fds, const cyc_launch_record *launch,
                      const QarnLauncherCModProvider *mods, int n) {
    s_game = QarnLauncherCGameConfig{};
    s_game.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    s_game.platform_id = "nes";
    s_game.media_noun = "ROM";
    s_game.players = 2;
    cyc_ui_launcher_title(cyc_native_display_name, cyc_native_program_name, rom_path, s_title, sizeof s_title);
    s_game.title = s_title;
    s_game.netplay = nes_host_lobby_init(s_title, rom_path);
    s_game.netplay_enabled = s_game.netplay ? 1 : 0;
    if (s_returned_pending) {
        nes_host_lobby_returned(&s_game, s_returned);
        s_returned_pending = false;
    }
    s_game.sharp_fractional_offered = 1;
    s_game.rewind_offered = 1;
    s_game.vsync_offered = 1;
    s_game.integer_scale_offered = 1;
    s_game.game_holds_bindings = 1;
    s_game.shader_presets_offered = cyc_shader_available() ? 1 : 0;
    s_game.config_path = settings_path;
    s_game.native_save_path_fn = battery_save_path;
    s_game.native_save_size_fn = battery_save_size;
    cyc_ui_launcher_rom_cfg_path(settings_path, s_rom_cfg, sizeof s_rom_cfg);
    s_game.rom_cfg_path = s_rom_cfg;
    s_game.mod_provider = cyc_diagnostics_provider(mods);
    s_game.defaults = &s_defaults;
    s_game.hotkey_labels = s_hotkey_labels;
    s_game.hotkey_count = n + 4;
    s_game.default_hotkey_keys = s_hotkey_keys;
    s_game.default_hotkey_pads = s_hotkey_pads;
    if (fds) {
        s_game.console_name = "FAMICOM DISK SYSTEM";
        s_game.media_noun = "Disk";
        s_game.media_patterns = kDiskPatterns;
        s_game.media_pattern_count = 2;
        s_game.media_picker_label = "Famicom Disk System image (.fds, .qd)";
    }
    if (launch) fill_bios(fds, launch->fds_bios);
    if (cyc_ui_launcher_parse_sha256(cyc_native_image_sha256, s_sha256[0])) {
        s_game.sha256_list = s_sha256;
        s_game.sha256_count = 1;
    }
}

// Runs the entry with the records built; the entry's result.
unsigned run_entry(const char *rom_path) {
    std::snprintf(s_window_title, sizeof s_window_title, "%s - Launcher", s_title);
    qarn_launcher_set_preserve_sdl(1);
    safe_copy(s_rom_in, rom_path);
    s_rom_out[0] = '\0';
    cyc_diagnostics_note("entering launcher");
    char *base = SDL_GetBasePath();
    const unsigned result = qarn_launcher_run_window(s_window_title, &s_settings, &s_game, base ? base : ".", s_rom_in,
                                                     s_rom_out, kPathSize);
    SDL_free(base);
    cyc_diagnostics_note("launcher returned action=%u", result);
    return result;
}

bool hex_digit(char c, uint8_t *v) {
    if (c >= '0' && c <= '9') *v = uint8_t(c - '0');
    else if (c >= 'a' && c <= 'f') *v = uint8_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') *v = uint8_t(c - 'A' + 10);
    else return false;
    return true;
}

}  // namespace

void cyc_ui_launcher_title(const char *display_name, const char *program_name, const char *rom_path, char *out,
                           size_t size) {
    if (!out || size == 0) return;
    const size_t cap = std::min<size_t>(size, 256);
    if (display_name && *display_name) return safe_copy(out, cap, display_name);
    if (program_name && *program_name) return safe_copy(out, cap, program_name);
    const char *name = rom_path ? rom_path : "";
    for (const char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char *dot = std::strrchr(name, '.');
    const size_t len = dot ? size_t(dot - name) : std::strlen(name);
    if (len == 0) return safe_copy(out, cap, "NES");
    safe_copy(out, cap, name, len);
}

void cyc_ui_launcher_rom_cfg_path(const char *settings_path, char *out, size_t size) {
    const char *path = settings_path ? settings_path : "config.ini";
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    const char *sep = !slash ? back : !back ? slash : std::max(slash, back);
    const size_t folder = sep ? size_t(sep + 1 - path) : 0;
    if (folder == 0 || folder + 8 > size) return safe_copy(out, size, "rom.cfg");
    std::snprintf(out, size, "%.*srom.cfg", int(folder), path);
}

int cyc_ui_launcher_parse_sha256(const char *hex, uint8_t out[32]) {
    if (!hex || std::strlen(hex) != 64) return 0;
    for (int i = 0; i < 32; ++i) {
        uint8_t hi, lo;
        if (!hex_digit(hex[2 * i], &hi) || !hex_digit(hex[2 * i + 1], &lo)) return 0;
        out[i] = uint8_t(hi << 4 | lo);
    }
    return 1;
}

int cyc_ui_bios_verify(void *user, const char *bios_path, const char *media_path, QarnLauncherCBiosResult *result) {
    if (!result) return 0;
    *result = QarnLauncherCBiosResult{};
    const auto *lookup = static_cast<const cyc_fds_bios_lookup *>(user);
    if (!lookup) return 0;
    if (lookup->disk_mode == 0 && !cyc_fds_image_file(media_path ? media_path : "")) {
        result->verdict = 1;
        result->not_needed = 1;
        return 1;
    }
    cyc_fds_bios_result r{};
    const bool chosen = bios_path && *bios_path;
    if (lookup->bios_path && *lookup->bios_path) {
        if (chosen && cyc_fds_bios_check(bios_path, lookup->disk_mode, nullptr, &r) != 0) {
            safe_copy(result->text, r.detail);
            return 1;
        }
        r = cyc_fds_bios_result{};
        result->verdict = cyc_fds_bios_locate(lookup, nullptr, &r) == 0;
        // The detail gives way to the suffix when both do not fit.
        static const char kSuffix[] = " (--fds-bios, this run)";
        const int room = int(sizeof result->text - sizeof kSuffix);
        std::snprintf(result->text, sizeof result->text, "%.*s%s", room, r.detail, kSuffix);
        return 1;
    }
    cyc_fds_bios_lookup copy = *lookup;
    copy.test_path = bios_path ? bios_path : "";
    result->verdict = cyc_fds_bios_locate(&copy, nullptr, &r) == 0;
    safe_copy(result->text, r.detail);
    return 1;
}

void cyc_ui_net_returned(const char *error) {
    s_returned_pending = true;
    safe_copy(s_returned, error);
}

const char *cyc_ui_net_returned_text() { return s_returned; }

int cyc_ui_launcher(cyc_settings *settings, const char *settings_path, const cyc_host_extras_table *extras,
                    char *rom_path, size_t rom_size, bool fds, const cyc_launch_record *launch,
                    const QarnLauncherCModProvider *mods) {
    if (!settings) return CYC_LAUNCHER_FAILURE;
    int list[CYC_SHORTCUTS];
    const int n = hotkey_shortcuts(fds, list);
    s_settings = QarnLauncherCSettings{};
    to_launcher(*settings, list, n, &s_settings);
    s_defaults = QarnLauncherCSettings{};
    build_hotkeys(extras, list, n);
    fill_description(settings_path, rom_path, fds, launch, mods, n);

    const unsigned result = run_entry(rom_path);
    from_launcher(s_settings, list, n, settings);
    if (result == QARN_LAUNCHER_CLOSED) return CYC_LAUNCHER_CLOSED;
    if (result != QARN_LAUNCHER_PLAY) return CYC_LAUNCHER_FAILURE;

    const size_t chosen = std::strlen(s_rom_out);
    if (chosen > 0 && (!rom_path || chosen >= rom_size)) {
        std::fprintf(stderr, "launcher: the chosen ROM path is longer than %zu characters; not started\n",
                     rom_size > 0 ? rom_size - 1 : 0);
        return CYC_LAUNCHER_FAILURE;
    }
    if (s_settings.launch.valid) {
        nes_netplay_config config{};
        if (nes_host_lobby_config_from_launch(&s_settings.launch, &config)) nes_netplay_set_pending_config(&config);
    }
    if (chosen > 0) std::memcpy(rom_path, s_rom_out, chosen + 1);
    return CYC_LAUNCHER_PLAY;
}
