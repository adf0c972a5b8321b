// Menus shared by the renderer tests and the picture tool: the standard rows
// plus a few game rows (a folder, a text row, the gyro range), with a host
// that keeps values by id.
#pragma once
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "ui/qarn_runtime_settings.h"
#include "ui/qarn_runtime_ui.h"

// Supplies fixed menu contents: scene_menu builds a standard menu whose callbacks read and write
// the maps of a SceneHost, with the rows of scene_game_items as extra items. A write lands in the
// maps at once, so a later read returns it. Changing a starting value that a picture shows changes
// that picture and its kept hash. The host must outlive the menu, whose callbacks reach it through
// the user pointer.
struct SceneHost {
  std::map<std::string, int32_t> values = {
      {"display.fullscreen", 0}, {"display.window_scale", 3}, {"display.view_mode", 2},
      {"display.menu_dim", 60},  {"display.menu_opacity", 100}, {"graphics.integer_scale", 1},
      {"graphics.linear_filter", 0}, {"audio.enabled", 1}, {"audio.volume", 80},
      {"system.state_slot", 1},  {"game.coop", 1},            {"game.difficulty", 1},
      {"input.gyro_sensitivity", 150}, {"game.flicker", 0},   {"game.lag", 1}};
  std::map<std::string, std::string> texts = {{"game.player_name", "Vorlen"}};

  static SceneHost *of(void *u) { return static_cast<SceneHost *>(u); }
  static int get_value(void *u, const QarnRuntimeUiItem *it, int32_t *v) {
    auto f = of(u)->values.find(it->id);
    // An id without a value reports failure and leaves v untouched; game.missing is such a row.
    if (f == of(u)->values.end()) return 0;
    *v = f->second;
    return 1;
  }
  static int set_value(void *u, const QarnRuntimeUiItem *it, int32_t v) {
    of(u)->values[it->id] = v;
    return 1;
  }
  // Reports success and does nothing, so running an action row leaves the host as it was.
  static int run_action(void *, const QarnRuntimeUiItem *) { return 1; }
  static int get_text(void *u, const QarnRuntimeUiItem *it, char *buf, size_t size) {
    auto f = of(u)->texts.find(it->id);
    if (f == of(u)->texts.end()) return 0;
    snprintf(buf, size, "%s", f->second.c_str());
    return 1;
  }
  static int set_text(void *u, const QarnRuntimeUiItem *it, const char *text) {
    of(u)->texts[it->id] = text;
    return 1;
  }
};

// The arrays are static because the returned pointer must stay valid after the call.
// scene_argb_touch enters its folder by index 4, which fits the four plain Game rows, 0 to 3,
// ahead of the Game/Advanced ones, so check that index when adding or removing a Game row.
inline const QarnRuntimeUiItem *scene_game_items(size_t *count) {
  static const char *const kDifficulty[] = {"Easy", "Normal", "Hard"};
  static const QarnRuntimeUiItem items[] = {
      {"game.coop", "Game", "Two-player co-op", "A second player joins on pad 2.", QARN_RUI_TOGGLE, 0, 1, 1,
       nullptr, 0, nullptr},
      {"game.difficulty", "Game", "Difficulty", nullptr, QARN_RUI_CHOICE, 0, 2, 1, kDifficulty, 3, nullptr},
      {"input.gyro_sensitivity", "Game", "Gyro sensitivity", nullptr, QARN_RUI_RANGE, 50, 300, 10, nullptr, 0,
       nullptr},
      {"game.player_name", "Game", "Player name", nullptr, QARN_RUI_TEXT, 0, 0, 0, nullptr, 0, nullptr},
      {"game.flicker", "Game/Advanced", "No flicker", "Draw every sprite each frame.", QARN_RUI_TOGGLE, 0, 1, 1,
       nullptr, 0, nullptr},
      {"game.lag", "Game/Advanced", "Slowdown reduction", nullptr, QARN_RUI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
      {"game.missing", "Game/Advanced", "Sister game", nullptr, QARN_RUI_CHOICE, 0, 1, 1, nullptr, 0, nullptr},
  };
  *count = sizeof items / sizeof items[0];
  return items;
}

// The standard rows the pictures show, with the game rows behind them.
inline QarnRuntimeUi *scene_menu(SceneHost *host, uint32_t flags) {
  // Zeroing leaves is_enabled, changed and visibility null, as SceneHost has no such callbacks.
  QarnRuntimeUiStandardConfig c{};
  c.base.title = "Vorlen 2";
  c.base.subtitle = "Paused";
  c.base.user = host;
  c.base.get_value = SceneHost::get_value;
  c.base.set_value = SceneHost::set_value;
  c.base.run_action = SceneHost::run_action;
  c.base.get_text = SceneHost::get_text;
  c.base.set_text = SceneHost::set_text;
  c.base.platform = "nes";
  c.base.select_label = "Enter / A";
  c.base.back_label = "Backspace / B";
  c.base.flags = flags;
  c.features = QARN_RUI_STD_FULLSCREEN | QARN_RUI_STD_WINDOW_SCALE | QARN_RUI_STD_VIEW_MODE |
               QARN_RUI_STD_MENU_BACKDROP | QARN_RUI_STD_INTEGER_SCALE | QARN_RUI_STD_LINEAR_FILTER |
               QARN_RUI_STD_AUDIO_ENABLED | QARN_RUI_STD_AUDIO_VOLUME | QARN_RUI_STD_RESUME |
               QARN_RUI_STD_STATE_SLOT | QARN_RUI_STD_SAVE_STATE | QARN_RUI_STD_LOAD_STATE | QARN_RUI_STD_RESET |
               QARN_RUI_STD_RETURN_TO_LAUNCHER | QARN_RUI_STD_QUIT;
  c.view_modes = 4;
  // The call also fills in extra_item_count, here 7.
  c.extra_items = scene_game_items(&c.extra_item_count);
  // The caller owns the menu and ends it with qarn_runtime_ui_destroy, as the scenes do.
  return qarn_runtime_ui_create_standard(&c);
}
