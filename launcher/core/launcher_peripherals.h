// Peripherals of the family's other consoles behind the saves panel, the pak
// cards and their settings panels: memory-card images and host cards (slots
// 0..1), card tabs, the PS1 multitap, N64 paks with the Transfer Pak's
// cartridge and battery save (ports 0..3), the virtual stylus and the solar
// sensor. Per-slot and per-port operations ignore indices outside their
// range; every operation does nothing, and every query answers 0, -1 or
// false, without a model. Refusals leave the previous path in place and are
// explained in card_message or tpak_refusal.
#pragma once

#include <cstdint>

#include "launcher/consoles/memcard_format.h"
#include "launcher/core/launcher_model.h"

extern "C" {
// Sets the N64 pak choices of the running game (one kind per port, owned by
// the game; null for none) and the offered kinds (bit 1 Transfer Pak, bit 2
// Rumble Pak; 1 without choices). Returns 1.
int qarn_launcher_set_n64_pak_options(uint32_t options, uint32_t *choices);
}

// Memory-card images (host cards for card kind 3).
int launcher_model_memcard_slot_count(const LauncherModel *m, int n);
void launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path);
// Formats a new card at path and selects it; nothing changes when that fails.
void launcher_model_new_memcard(LauncherModel *m, int slot, const char *path);
void launcher_model_toggle_memcard(LauncherModel *m, int slot);
// Bit b: block b+1 of 15 is in use.
uint16_t launcher_model_memcard_blocks_used(const LauncherModel *m, int slot);

// Host cards: 1 when the game accepted (and, with create, created) the card.
int launcher_model_select_card_path(LauncherModel *m, int slot, const char *path, int create);
int launcher_model_host_card_slot_count(const LauncherModel *m);
bool launcher_model_host_card_has_switch(const LauncherModel *m);
bool launcher_model_host_card_enabled(const LauncherModel *m, int slot);
void launcher_model_toggle_host_card(LauncherModel *m, int slot);
// The first switched-on slot the game's inspection found unusable, else -1.
int launcher_model_host_card_blocking_slot(const LauncherModel *m);
void launcher_model_refresh_host_cards(LauncherModel *m);

int launcher_model_card_tabs(const LauncherModel *m);
int launcher_model_card_tab(const LauncherModel *m);
void launcher_model_set_card_tab(LauncherModel *m, int tab);

bool launcher_model_multitap_available(const LauncherModel *m);
bool launcher_model_multitap_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap(LauncherModel *m);
bool launcher_model_multitap_analog_available(const LauncherModel *m);
bool launcher_model_multitap_analog_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap_analog(LauncherModel *m);

// Paks: kinds 0 none, 1 Transfer Pak, 2 Rumble Pak.
uint32_t launcher_model_n64_pak_options(const LauncherModel *m);
int launcher_model_pak_ports(const LauncherModel *m);
int launcher_model_n64_pak_kind(const LauncherModel *m, int port);
void launcher_model_set_n64_pak_kind(LauncherModel *m, int port, int kind);
void launcher_model_toggle_tpak(LauncherModel *m, int port);
bool launcher_model_tpak_enabled(const LauncherModel *m, int port);
void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path);
void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path);
void launcher_model_clear_tpak(LauncherModel *m, int port);
void launcher_model_refresh_tpak_files(LauncherModel *m);
// The first Transfer Pak port whose files are missing or refused, else -1.
int launcher_model_tpak_blocking_port(const LauncherModel *m);
// The file opens and holds at least one byte.
bool launcher_model_tpak_file_readable(const char *path);

bool launcher_model_virtual_stylus_available(const LauncherModel *m);
bool launcher_model_virtual_stylus_enabled(const LauncherModel *m);
void launcher_model_toggle_virtual_stylus(LauncherModel *m);
void launcher_model_set_solar_zip(LauncherModel *m, const char *text);
void launcher_model_set_solar_country(LauncherModel *m, const char *text);
void launcher_model_set_solar_source(LauncherModel *m, int value);
void launcher_model_set_solar_manual_step(LauncherModel *m, int step);
void launcher_model_set_solar_full_sun(LauncherModel *m, int value);
