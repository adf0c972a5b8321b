// The software-rendered scenes whose pictures were looked at and whose
// SHA-256 hashes the tests keep: a game-like backdrop, then the menu.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/ui/menu_scenes.h"

inline std::vector<uint32_t> scene_backdrop(int w, int h) {
  std::vector<uint32_t> px((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[(size_t)y * w + x] = 0xFF000000u | (uint32_t)(x * 255 / w) << 16 | (uint32_t)(y * 255 / h) << 8 |
                              (((x / 16 + y / 16) & 1) ? 0x60u : 0x20u);
  return px;
}

// 256x224: the Display page with the window scale selected, a status line
// and a toast.
inline std::vector<uint32_t> scene_argb_page(SceneHost *host) {
  QarnRuntimeUi *ui = scene_menu(host, 0);
  qarn_runtime_ui_open_section(ui, "Display");
  qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_DOWN, 1, 0);
  qarn_runtime_ui_set_status(ui, "Saved");
  qarn_runtime_ui_set_toast(ui, "STATE SAVED", "Slot 1");
  auto px = scene_backdrop(256, 224);
  qarn_runtime_ui_render_argb8888(ui, px.data(), 256, 224, 256 * 4);
  qarn_runtime_ui_destroy(ui);
  return px;
}

// 512x448 in touch layout: Game > Advanced with its rows and value arrows.
inline std::vector<uint32_t> scene_argb_touch(SceneHost *host) {
  QarnRuntimeUi *ui = scene_menu(host, QARN_RUI_FLAG_TOUCH);
  qarn_runtime_ui_open_section(ui, "Game");
  qarn_runtime_ui_enter_folder(ui, 4);
  qarn_runtime_ui_set_status(ui, "Done");
  auto px = scene_backdrop(512, 448);
  qarn_runtime_ui_render_argb8888(ui, px.data(), 512, 448, 512 * 4);
  qarn_runtime_ui_destroy(ui);
  return px;
}

// 256x224: the section list, no status.
inline std::vector<uint32_t> scene_argb_sections(SceneHost *host) {
  QarnRuntimeUi *ui = scene_menu(host, 0);
  qarn_runtime_ui_open(ui);
  qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_DOWN, 1, 0);
  auto px = scene_backdrop(256, 224);
  qarn_runtime_ui_render_argb8888(ui, px.data(), 256, 224, 256 * 4);
  qarn_runtime_ui_destroy(ui);
  return px;
}
