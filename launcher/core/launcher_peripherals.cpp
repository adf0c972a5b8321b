// Memory cards, host cards, card tabs, multitap, N64 paks with the Transfer
// Pak, stylus and solar sensor (launcher_peripherals.h), and the card and
// pak inspections initialisation and restore call. The N64 pak choices are
// module-wide: they belong to the running game, not to one model.
#include "launcher/core/launcher_peripherals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_model_internal.h"
#include "launcher/core/launcher_text.h"

namespace {

// Keeps the model's card, pak, stylus and solar settings together with what is known about the
// files they name. A setter checks the port or slot, may ask a callback of the game or host,
// stores the path and then inspects it again, so the cached flags follow the stored path. The
// blocking queries read only those cached results, which is why the refresh functions exist for
// files that change on disk. Pak kinds come from the registered choices array when there is one,
// otherwise from pak_override and the stored ROM path. While cards_locked is set, host card
// changes, refreshes and blocking answers are off.
uint32_t *g_n64_pak_choices = nullptr;
uint32_t g_n64_pak_options = 1;

bool slot_ok(int slot) { return slot >= 0 && slot < 2; }

int card_kind(const LauncherModel *m) { return m->system_profile ? m->system_profile->card_kind : 0; }

// The game's host-card table when it counts, else null.
const QarnLauncherCHostCards *host_cards(const LauncherModel *m) {
    // A table without slots or select, or with a slot count other than 1 or 2, is treated as no
    // table at all, so callers may use select and index the two-slot arrays without further tests.
    const QarnLauncherCHostCards *h = m->game ? m->game->host_cards : nullptr;
    return (h && h->slots && h->select && (h->slot_count == 1 || h->slot_count == 2)) ? h : nullptr;
}

int pak_count(const LauncherModel *m) { return m->game ? std::clamp(m->game->pak_setting, 0, 4) : 0; }
bool tpak_offered(const LauncherModel *m) { return m->game && m->game->tpak_flag; }
bool port_ok(const LauncherModel *m, int port) { return port >= 0 && port < launcher_model_pak_ports(m); }

void store_card_path(LauncherModel *m, int slot, const char *path) {
    safe_copy(m->settings.memcard_path[slot], path ? path : "", 511);
    // The flags describe the previous path, so they are cleared before the probe, which sets
    // card_probed and card_formatted only when it succeeds.
    m->card_new[slot] = m->card_probed[slot] = m->card_formatted[slot] = 0;
    lm_probe_memcard(m, slot);
}

int refuse_card(LauncherModel *m, int slot, const char *message) {
    safe_copy(m->card_message[slot], message);
    return 0;
}

// The Transfer Pak check: true (with the refusal text) when the game's check
// refuses the cartridge, or the save when one is given.
bool tpak_refused(LauncherModel *m, int port, const char *rom, const char *save) {
    // The old refusal text goes first, so a cartridge that passes leaves no stale message behind.
    m->tpak_refusal[port][0] = '\0';
    const QarnLauncherCGameConfig *g = m->game;
    if (!g || !g->tpak_check || !rom || !rom[0]) return false;
    const bool with_save = save && save[0];
    QarnLauncherCPakCartridgeInfo r;
    std::memset(&r, 0, sizeof r);
    if (!g->tpak_check(rom, with_save ? save : nullptr, &r)) return false;
    // An error refuses in both cases, a warning only when a save was given. A ROM chosen alone
    // with a warning is therefore accepted here, and the later inspection records the warning for
    // the blocking check.
    if (!(r.error || (with_save && r.warning))) return false;
    r.message[sizeof r.message - 1] = '\0';
    safe_copy(m->tpak_refusal[port], r.message[0] ? r.message : "This file cannot be used here.");
    return true;
}

void refresh_readable(LauncherModel *m, int port) {
    m->tpak_rom_readable[port] = launcher_model_tpak_file_readable(m->settings.tpak_rom[port]);
    m->tpak_save_readable[port] = launcher_model_tpak_file_readable(m->settings.tpak_save[port]);
}

void trimmed_copy(char *dst, size_t size, const char *text, size_t max) {
    const char *b = text ? text : "";
    while (*b == ' ' || *b == '\t') ++b;
    size_t n = std::strlen(b);
    while (n > 0 && (b[n - 1] == ' ' || b[n - 1] == '\t')) --n;
    // The length is capped both by the caller's limit and by the buffer, keeping one byte for the
    // terminator; "  90210 " becomes "90210".
    n = std::min({n, max, size - 1});
    std::memcpy(dst, b, n);
    dst[n] = '\0';
}

}  // namespace

// The array is kept by pointer, read and written for ports 0 to 3, so it must hold four entries
// and outlive its use here. A null array goes back to the model's own settings and resets the
// options to 1.
extern "C" int qarn_launcher_set_n64_pak_options(uint32_t options, uint32_t *choices) {
    g_n64_pak_choices = choices;
    g_n64_pak_options = choices ? options : 1;
    return 1;
}

// Builds a mask with one bit for each of 15 blocks: blocks 0 and 2 in use give 1 + 4 = 5. Without
// a game probe or a path, or when the probe fails, the mask stays 0.
void lm_probe_memcard(LauncherModel *m, int slot) {
    if (!m || !slot_ok(slot)) return;
    m->card_used_mask[slot] = 0;
    const QarnLauncherCGameConfig *g = m->game;
    const char *path = m->settings.memcard_path[slot];
    if (!g || !g->memcard_probe || !path[0]) return;
    QarnLauncherCMemcardProbe r;
    std::memset(&r, 0, sizeof r);
    if (!g->memcard_probe(path, &r)) return;
    uint16_t mask = 0;
    for (int b = 0; b < 15; ++b)
        if (r.blocks[b]) mask = uint16_t(mask | (1u << b));
    m->card_used_mask[slot] = mask;
    m->card_probed[slot] = 1;
    m->card_formatted[slot] = r.formatted ? 1 : 0;
}

// Clears the slot's result before any test, so a failed or skipped inspection reads as "not
// inspected" rather than as a bad card, and launcher_model_host_card_blocking_slot passes over it.
void lm_inspect_host_card(LauncherModel *m, int slot) {
    if (!m || !slot_ok(slot)) return;
    std::memset(&m->host_card_info[slot], 0, sizeof m->host_card_info[slot]);
    m->host_card_inspected[slot] = 0;
    const QarnLauncherCHostCards *h = m->game ? m->game->host_cards : nullptr;
    const char *path = m->settings.memcard_path[slot];
    if (!h || !h->inspect || slot >= h->slot_count || !path[0]) return;
    QarnLauncherCHostCardInfo r;
    std::memset(&r, 0, sizeof r);
    // Here zero means success, the opposite of memcard_probe and tpak_check, where zero means no
    // result.
    if (h->inspect(h->user, slot, path, &r) != 0) return;
    r.ok = r.ok ? 1 : 0;
    r.message[sizeof r.message - 1] = '\0';
    if (r.total < 0) r.total = 0;
    // Keeps used within 0..total whatever the host reports: 20 of 15 becomes 15, and a count with
    // total 0 becomes 0.
    r.used = (r.total > 0 && r.used >= 0) ? std::min(r.used, r.total) : 0;
    m->host_card_info[slot] = r;
    m->host_card_inspected[slot] = 1;
}

void lm_inspect_tpak(LauncherModel *m, int port) {
    // Tests the fixed range 0..3 instead of port_ok, so a port that is currently not shown can
    // still be inspected.
    if (!m || port < 0 || port > 3) return;
    std::memset(&m->tpak_info[port], 0, sizeof m->tpak_info[port]);
    m->tpak_inspected[port] = 0;
    // Readability is refreshed before the early return below, so clearing the ROM path also resets
    // its readable flag.
    if (tpak_offered(m)) refresh_readable(m, port);
    const QarnLauncherCGameConfig *g = m->game;
    const char *rom = m->settings.tpak_rom[port], *save = m->settings.tpak_save[port];
    if (!g || !g->tpak_check || !rom[0]) return;
    QarnLauncherCPakCartridgeInfo r;
    std::memset(&r, 0, sizeof r);
    if (!g->tpak_check(rom, save[0] ? save : nullptr, &r)) return;
    r.message[sizeof r.message - 1] = '\0';
    m->tpak_info[port] = r;
    m->tpak_inspected[port] = 1;
}

int launcher_model_memcard_slot_count(const LauncherModel *m, int n) {
    const int limit = (m && m->game) ? m->game->memcard_slot_count : 0;
    return limit > 0 ? std::min(n, limit) : n;
}

void launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path) {
    if (!m || !slot_ok(slot)) return;
    // Card kind 3 belongs to the host, which must accept the path before it is stored; other kinds
    // store it directly.
    if (card_kind(m) == 3) {
        launcher_model_select_card_path(m, slot, path, 0);
        return;
    }
    store_card_path(m, slot, path);
}

void launcher_model_new_memcard(LauncherModel *m, int slot, const char *path) {
    if (!m || !slot_ok(slot)) return;
    if (card_kind(m) == 3) {
        launcher_model_select_card_path(m, slot, path, 1);
        return;
    }
    if (!path || !path[0] || qarnui_memcard_format_file(path) != 0) return;
    store_card_path(m, slot, path);
    // Set after store_card_path, because that call clears card_new.
    m->card_new[slot] = 1;
}

// Values above 0 count as on, so both 0 and a negative value toggle to 1.
void launcher_model_toggle_memcard(LauncherModel *m, int slot) {
    if (m && slot_ok(slot)) m->settings.card_enabled[slot] = m->settings.card_enabled[slot] > 0 ? 0 : 1;
}

uint16_t launcher_model_memcard_blocks_used(const LauncherModel *m, int slot) {
    if (!m || !slot_ok(slot)) return 0;
    if (m->card_probed[slot]) return m->card_used_mask[slot];
    if (m->card_new[slot] || (m->game && m->game->memcard_probe)) return 0;
    // No profile of this program has a probe of its own: the panel's preview.
    return slot == 0 ? 37 : 9;
}

// Returns 1 only when the host took the card; every refusal leaves the stored path as it was and
// puts its reason in card_message. With create set, the host creates the card first and selects it
// only if that worked.
int launcher_model_select_card_path(LauncherModel *m, int slot, const char *path, int create) {
    if (!m || !slot_ok(slot)) return 0;
    m->card_message[slot][0] = '\0';
    const QarnLauncherCHostCards *h = host_cards(m);
    if (!h || slot >= h->slot_count) return refuse_card(m, slot, "Host memory-card paths are unavailable.");
    if (m->cards_locked) return refuse_card(m, slot, "Close the game before changing memory cards.");
    const char *p = path ? path : "";
    // Refusing 512 characters or more keeps the path handed to the host and the stored one the
    // same, instead of storing a cut copy.
    if (std::strlen(p) >= 512) return refuse_card(m, slot, "The memory-card path is too long.");
    char message[256] = {0};
    int refused = 0;
    if (create) {
        if (!h->create || !p[0]) return refuse_card(m, slot, "Creating memory cards is unavailable.");
        refused = h->create(h->user, slot, p, message, sizeof message);
    }
    // An empty path also reaches select when create is 0, so the host takes part in clearing a
    // slot.
    if (!refused) refused = h->select(h->user, slot, p, message, sizeof message);
    if (refused) {
        message[255] = '\0';
        return refuse_card(m, slot, message[0] ? message : "The host rejected this memory card.");
    }
    safe_copy(m->settings.memcard_path[slot], p);
    m->card_message[slot][0] = '\0';
    lm_inspect_host_card(m, slot);
    return 1;
}

int launcher_model_host_card_slot_count(const LauncherModel *m) {
    const QarnLauncherCHostCards *h = m ? host_cards(m) : nullptr;
    return h ? h->slot_count : 0;
}

bool launcher_model_host_card_has_switch(const LauncherModel *m) {
    const QarnLauncherCHostCards *h = m ? host_cards(m) : nullptr;
    return h && h->switchable;
}

// Without a host switch a valid slot counts as enabled, whatever card_enabled holds.
bool launcher_model_host_card_enabled(const LauncherModel *m, int slot) {
    if (!m || !slot_ok(slot)) return false;
    return !launcher_model_host_card_has_switch(m) || m->settings.card_enabled[slot] > 0;
}

void launcher_model_toggle_host_card(LauncherModel *m, int slot) {
    if (!m || !slot_ok(slot) || m->cards_locked || !launcher_model_host_card_has_switch(m)) return;
    // host_cards cannot be null here, since launcher_model_host_card_has_switch has just answered
    // true.
    if (slot >= host_cards(m)->slot_count) return;
    m->settings.card_enabled[slot] = m->settings.card_enabled[slot] > 0 ? 0 : 1;
}

int launcher_model_host_card_blocking_slot(const LauncherModel *m) {
    const QarnLauncherCHostCards *h = m ? host_cards(m) : nullptr;
    if (!h || m->cards_locked) return -1;
    // A slot blocks only when it is enabled, has a path and was inspected with a bad result; an
    // empty or uninspected slot does not.
    for (int slot = 0; slot < h->slot_count; ++slot)
        if (launcher_model_host_card_enabled(m, slot) && m->settings.memcard_path[slot][0] &&
            m->host_card_inspected[slot] && !m->host_card_info[slot].ok)
            return slot;
    return -1;
}

void launcher_model_refresh_host_cards(LauncherModel *m) {
    if (!m || m->cards_locked) return;
    const QarnLauncherCHostCards *h = m->game ? m->game->host_cards : nullptr;
    lm_inspect_host_card(m, 0);
    if (h && h->slot_count > 1) lm_inspect_host_card(m, 1);
}

int launcher_model_card_tabs(const LauncherModel *m) {
    if (!m || !m->system_profile || !(m->system_profile->flags & LAUNCHER_PROFILE_CARDS_AS_TABS)) return 0;
    if (card_kind(m) == 3) return launcher_model_host_card_slot_count(m);
    if (card_kind(m) != 2) return 0;
    // The profiles carry no card count of their own: two slots.
    const int limit = m->game ? m->game->memcard_slot_count : 0;
    // Only a game limit of exactly 1 reduces the tabs; an unset limit or one above 2 gives two.
    return (limit > 0 && limit < 2) ? limit : 2;
}

// The stored tab is limited on reading, not only on setting: a stored 1 reads as 0 while there is
// one tab and as 1 again when a second returns.
int launcher_model_card_tab(const LauncherModel *m) {
    const int tabs = launcher_model_card_tabs(m);
    if (tabs <= 0 || m->card_tab < 0) return 0;
    return std::min(m->card_tab, tabs - 1);
}

void launcher_model_set_card_tab(LauncherModel *m, int tab) {
    if (m) m->card_tab = std::clamp(tab, 0, 1);
}

bool launcher_model_multitap_available(const LauncherModel *m) {
    return m && launcher_profile_is_ps1(m->system_profile) && m->player_count > 2;
}

bool launcher_model_multitap_enabled(const LauncherModel *m) {
    return launcher_model_multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel *m) {
    if (!launcher_model_multitap_available(m)) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    // Counted after the flip, so that config_player ends on a visible player: with 2 visible,
    // player index 3 becomes 1, and with none it becomes 0.
    const int visible = launcher_model_visible_player_count(m);
    if (m->config_player >= visible) m->config_player = std::max(visible - 1, 0);
}

bool launcher_model_multitap_analog_available(const LauncherModel *m) {
    // Analog is refused only when the pad mode is shared by all players and the default mode is 2;
    // with modes per player the default does not matter.
    return launcher_model_multitap_available(m) && !(!m->per_player_pad_modes && m->default_pad_mode == 2);
}

bool launcher_model_multitap_analog_enabled(const LauncherModel *m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel *m) {
    if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

uint32_t launcher_model_n64_pak_options(const LauncherModel *) { return g_n64_pak_options; }

// Starts from the visible players. Without the pak flag the game's pak count caps them; with it,
// the count or the registered options only switch all ports on or off. For 4 players and a pak
// count of 2 that gives 2 ports without the flag and 4 with it, if no choices are registered.
int launcher_model_pak_ports(const LauncherModel *m) {
    if (!m) return 0;
    int n = launcher_model_visible_player_count(m);
    const bool paks = m->system_profile && (m->system_profile->flags & LAUNCHER_PROFILE_PAKS);
    if (!paks)
        n = std::min(n, pak_count(m));
    else if (g_n64_pak_choices)
        n = g_n64_pak_options == 0 ? 0 : n;
    else
        n = pak_count(m) > 0 ? n : 0;
    return std::clamp(n, 0, 4);
}

int launcher_model_n64_pak_kind(const LauncherModel *m, int port) {
    if (!m || !port_ok(m, port)) return 0;
    if (g_n64_pak_choices) return int(g_n64_pak_choices[port]);
    const int32_t override = m->settings.pak_override[port];
    // pak_override has three states: above 0 is on, below 0 is off, and 0 follows the ROM path, on
    // when one is stored. Ports at or past the pak count read as 0 regardless.
    return (port < pak_count(m) && (override > 0 || (override == 0 && m->settings.tpak_rom[port][0]))) ? 1 : 0;
}

// Writes an override only where the requested kind differs from the current one. With override 0
// and a ROM stored, kind 1 leaves it at 0 and kind 0 makes it -1, so a port keeps following its
// ROM path until a choice contradicts it.
void launcher_model_set_n64_pak_kind(LauncherModel *m, int port, int kind) {
    if (!m || !port_ok(m, port)) return;
    int32_t &override = m->settings.pak_override[port];
    if (g_n64_pak_choices) {
        if (g_n64_pak_choices[port] == uint32_t(kind)) return;
        g_n64_pak_choices[port] = uint32_t(kind);
    } else if (port >= pak_count(m)) {
        if (kind == 0) return;
        override = 1;
    } else if (override > 0) {
        if (kind != 1) override = kind != 0 ? 1 : -1;
        return;
    } else if (override < 0) {
        if (kind == 0) return;
        override = 1;
    } else {
        const int current = m->settings.tpak_rom[port][0] ? 1 : 0;
        if (current == kind) return;
        if (kind == 0) {
            override = -1;
            return;
        }
        override = 1;
    }
    // Reached only after a real change; a pak just switched on gets fresh readable flags, because
    // the periodic refresh skips ports that are off.
    if (kind == 1 && tpak_offered(m)) refresh_readable(m, port);
}

void launcher_model_toggle_tpak(LauncherModel *m, int port) {
    if (!m || !port_ok(m, port)) return;
    m->settings.pak_override[port] = launcher_model_n64_pak_kind(m, port) == 1 ? -1 : 1;
}

bool launcher_model_tpak_enabled(const LauncherModel *m, int port) { return launcher_model_n64_pak_kind(m, port) == 1; }

// Stores a ROM unless the game's check refuses it, in which case the old ROM, save and override
// all remain.
void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path) {
    if (!m || !port_ok(m, port)) return;
    const char *p = path ? path : "";
    if (p[0] && tpak_refused(m, port, p, nullptr)) return;
    char *rom = m->settings.tpak_rom[port];
    // Compared before the copy overwrites the old path: a different or cleared ROM drops the save
    // chosen for the previous one, while choosing the same ROM again keeps it.
    if (tpak_offered(m) && rom[0] && (!path || std::strcmp(rom, path) != 0)) m->settings.tpak_save[port][0] = '\0';
    safe_copy(rom, 512, p, 511);
    // Choosing a ROM turns the pak on even where the override was -1.
    if (p[0]) m->settings.pak_override[port] = 1;
    lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path) {
    if (!m || !port_ok(m, port)) return;
    if (!path || !path[0]) {
        m->tpak_refusal[port][0] = '\0';
        m->settings.tpak_save[port][0] = '\0';
    } else if (!tpak_refused(m, port, m->settings.tpak_rom[port], path)) {
        safe_copy(m->settings.tpak_save[port], path, 511);
    }
    lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel *m, int port) {
    if (!m || !port_ok(m, port)) return;
    m->tpak_refusal[port][0] = '\0';
    m->settings.tpak_rom[port][0] = m->settings.tpak_save[port][0] = '\0';
    // Back to 0 rather than -1, so the port follows its ROM path again.
    m->settings.pak_override[port] = 0;
    lm_inspect_tpak(m, port);
}

// Tests only whether the files can be read, for enabled ports; the game's cartridge check is not
// run again.
void launcher_model_refresh_tpak_files(LauncherModel *m) {
    if (!m || !tpak_offered(m) || m->cards_locked) return;
    const int ports = launcher_model_pak_ports(m);
    for (int port = 0; port < ports; ++port)
        if (launcher_model_tpak_enabled(m, port)) refresh_readable(m, port);
}

int launcher_model_tpak_blocking_port(const LauncherModel *m) {
    if (!m || !tpak_offered(m) || m->cards_locked) return -1;
    const bool media_slot = m->game->game_services != nullptr;
    const int ports = launcher_model_pak_ports(m);
    for (int port = 0; port < ports; ++port) {
        if (!launcher_model_tpak_enabled(m, port)) continue;
        // When the game has game_services, an enabled pak without a ROM does not block; otherwise
        // the missing ROM counts as unreadable and does.
        if (media_slot && !m->settings.tpak_rom[port][0]) continue;
        // An empty path is unreadable too, so a ROM without a save also blocks its port.
        if (!m->tpak_rom_readable[port] || !m->tpak_save_readable[port]) return port;
        if (m->tpak_inspected[port] && (m->tpak_info[port].error || m->tpak_info[port].warning)) return port;
    }
    return -1;
}

bool launcher_model_tpak_file_readable(const char *path) {
    if (!path || !path[0]) return false;
    std::FILE *f = lm_fopen_utf8(path, "rb");
    if (!f) return false;
    // One byte must be readable, so an empty file is treated like a missing one.
    const bool has_byte = std::fgetc(f) != EOF;
    std::fclose(f);
    return has_byte;
}

bool launcher_model_virtual_stylus_available(const LauncherModel *m) { return m && m->stylus_offered; }

bool launcher_model_virtual_stylus_enabled(const LauncherModel *m) {
    // An untouched setting of 0 counts as on; only a negative value turns the stylus off, which is
    // why the toggle writes -1 and 1 and not 0.
    return m && m->stylus_offered && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel *m) {
    if (m && m->stylus_offered) m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

void launcher_model_set_solar_zip(LauncherModel *m, const char *text) {
    if (m && m->solar_offered) trimmed_copy(m->settings.solar_zip, sizeof m->settings.solar_zip, text, 15);
}

void launcher_model_set_solar_country(LauncherModel *m, const char *text) {
    if (m && m->solar_offered) trimmed_copy(m->settings.solar_country, sizeof m->settings.solar_country, text, 7);
}

void launcher_model_set_solar_source(LauncherModel *m, int value) {
    if (m && m->solar_offered) m->settings.solar_source = value != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel *m, int step) {
    if (m && m->solar_offered) m->settings.solar_manual_step = std::clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *m, int value) {
    // Values outside the range move to its nearest end: 100 becomes 300 and 5000 becomes 1200.
    if (m && m->solar_offered) m->settings.solar_full_sun = std::clamp(value, 300, 1200);
}
