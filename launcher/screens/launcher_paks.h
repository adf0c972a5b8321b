// Controller paks of the N64 member: the pak-kind picker, the Transfer Pak
// dashboard panel with one card per Transfer Pak port (at most four), and
// the Transfer Pak body (cartridge from the game's catalog or a browsed
// file, battery save). Nothing is kept between frames: every frame re-reads
// the model, re-lists the catalog and re-matches the cartridge; changes go
// through the model's pak operations. Main thread, inside the ImGui frame.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"

namespace qui {

// Transfer Pak ports in port order, at most four; returns their count.
int tpak_card_ports(const LauncherModel *model, int ports[4]);
// Columns and card width of the panel for the available width.
struct PakCards {
    int columns;
    float width;
};
PakCards pak_cards_layout(float avail_w, float gap_wide, int cards);

// The battery part's warning for a port: the port's refusal, else the
// inspection's message when it refused the cartridge or the save; null
// for none.
const char *pak_battery_message(const LauncherModel *model, int port);
// A file picked to locate catalog entry `index`: taken when the catalog
// verifies it, else the port is reset and the catalog's refusal (or "That
// file is not this cartridge.") kept; null (a cancel) resets the port.
void pak_locate_chosen(LauncherModel *model, int port, int index, const char *path);

// The registry's availability and draw of row "tpak".
int avail_tpak(const LauncherModel *model);
void panel_tpak_draw(LauncherModel *model, const LauncherTheme &theme);
// One pak card (also the controller panel's).
void draw_pak_card(LauncherModel *model, const LauncherTheme &theme, int port, float width);
// The pak-kind combo of a port.
void pak_kind_picker(LauncherModel *model, int port, float width);
// The Transfer Pak body of a port (also the controller configuration view's).
void pak_body_transfer(LauncherModel *model, const LauncherTheme &theme, int port);

}  // namespace qui
