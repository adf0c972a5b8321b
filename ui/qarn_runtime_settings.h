// The standard item set of the runtime menu: display, graphics, audio and
// system rows chosen by a feature mask, followed by copies of the game's own
// items. The menu owns every array the builder allocates.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/qarn_runtime_ui.h"

struct QarnRuntimeUiStandardConfig {
  QarnRuntimeUiConfig base;  // items and item_count are ignored
  uint64_t features;
  uint32_t view_modes;       // bit 1 adds value 1, bit 2 adds value 2
  const char *view_labels[3];
  int32_t window_scale_max;      // <= 0 means 8
  int32_t resolution_scale_max;  // <= 0 means 8
  const QarnRuntimeUiItem *extra_items;
  size_t extra_item_count;
  int32_t state_slot_max;        // <= 0 means 10
};

// Feature bits of the standard rows.
enum : uint64_t {
  QARN_RUI_STD_FULLSCREEN = 1ull << 0,
  QARN_RUI_STD_WINDOW_SCALE = 1ull << 1,
  QARN_RUI_STD_VIEW_MODE = 1ull << 2,
  QARN_RUI_STD_WIDESCREEN_HUD = 1ull << 3,
  QARN_RUI_STD_INTEGER_SCALE = 1ull << 4,
  QARN_RUI_STD_LINEAR_FILTER = 1ull << 5,
  QARN_RUI_STD_TEXTURE_FILTER = 1ull << 6,
  QARN_RUI_STD_RESOLUTION_SCALE = 1ull << 7,
  QARN_RUI_STD_COLOR_CORRECTION = 1ull << 8,
  QARN_RUI_STD_LCD_GHOSTING = 1ull << 9,
  QARN_RUI_STD_AUDIO_ENABLED = 1ull << 10,
  QARN_RUI_STD_AUDIO_VOLUME = 1ull << 11,
  QARN_RUI_STD_RESUME = 1ull << 12,
  QARN_RUI_STD_SAVE_STATE = 1ull << 13,
  QARN_RUI_STD_LOAD_STATE = 1ull << 14,
  QARN_RUI_STD_RESET = 1ull << 15,
  QARN_RUI_STD_FMV_FILTER = 1ull << 16,
  QARN_RUI_STD_RETURN_TO_LAUNCHER = 1ull << 17,
  QARN_RUI_STD_QUIT = 1ull << 18,
  QARN_RUI_STD_MENU_BACKDROP = 1ull << 19,
  QARN_RUI_STD_PAUSE_IN_MENU = 1ull << 20,
  QARN_RUI_STD_STATE_SLOT = 1ull << 21,
};

// Builds the menu; null for a null record, no rows at all, or out of memory
// (nothing leaked).
QarnRuntimeUi *qarn_runtime_ui_create_standard(const QarnRuntimeUiStandardConfig *config);
