// The saves panel and its card widgets: the battery-save row (with the
// password row), memory-card and host-card slots, the blank card's block
// strip. Main thread, inside the ImGui frame; changes go through the
// model's operations only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"

namespace qui {

// Used blocks among bits 0..14 of a block mask (bit 15 ignored).
int memcard_used_count(uint16_t mask);
// A card file's shown name: the part after the last '/' or '\', cut to
// `cut` bytes at a character boundary; "Memory Card N" (N from 1) for an
// empty path or one ending in a separator.
void card_display_name(const char *path, int slot, char *out, size_t size, size_t cut);
// The art height of the narrow memory-card widget for the available room.
float memcard_art_height(float avail_w, float avail_h);
// The strip of 15 squares, filled for the set bits.
void memcard_block_strip(const LauncherTheme &theme, uint16_t mask);
// "Browse" and "New" of a memory-card slot, each `width` x 32.
void memcard_browse_new(LauncherModel *model, const LauncherTheme &theme, int slot, float width);
// The narrow and the wide memory-card widget of slot 0 or 1.
void draw_memcard_slot(LauncherModel *model, const LauncherTheme &theme, int slot);
void draw_memcard_wide(LauncherModel *model, const LauncherTheme &theme, int slot);
// The host-card slot's label: the game's own, else "Card N".
void host_card_label(const LauncherModel *model, int slot, char *out, size_t size);
// The host-card widget of slot 0 or 1 (nothing without the game's table).
void draw_host_card_slot(LauncherModel *model, const LauncherTheme &theme, int slot);
// Cells of the untabbed memory-card region: the cell width and the column
// count for the available width, `gap` and n cells.
struct MemcardCells {
    float width;
    int columns;
};
MemcardCells memcard_cells(float avail_w, float gap, int n);
// The host-card tab label: the slot's label, with " · used/total" once
// inspected with a total above 0.
void host_card_tab_label(const LauncherModel *model, int slot, char *out, size_t size);

// The quick mods list (quick_mods) shown in a memory-card cell.
void draw_quick_mods(LauncherModel *model, const LauncherTheme &theme);
// "Open Memory Card Manager" for a game with a version-1 card service,
// disabled while the game runs; a session that could not be opened is
// said under it in `warn` (card_manager.h).
void card_manager_button(LauncherModel *model, const LauncherTheme &theme);

}  // namespace qui
