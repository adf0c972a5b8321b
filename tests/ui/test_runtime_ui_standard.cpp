// The standard item builder: feature bits, view-mode choices, default
// maxima, confirmation prompts, game items behind the standard ones, and
// every allocation failing in turn without a leak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/menu_host_double.h"
#include "ui/qarn_runtime_settings.h"
#include "ui/qarn_runtime_ui_alloc.h"

namespace {

QarnRuntimeUiStandardConfig standard(MenuHost *host, uint64_t features) {
  QarnRuntimeUiStandardConfig c{};
  c.base = host->config(nullptr, 0);
  c.features = features;
  return c;
}

std::vector<std::string> ids(const QarnRuntimeUi *ui) {
  std::vector<std::string> out;
  for (size_t i = 0; i < ui->config.item_count; ++i) out.push_back(ui->config.items[i].id);
  return out;
}

const QarnRuntimeUiItem *find(const QarnRuntimeUi *ui, const char *id) {
  for (size_t i = 0; i < ui->config.item_count; ++i)
    if (strcmp(ui->config.items[i].id, id) == 0) return &ui->config.items[i];
  return nullptr;
}

TEST(RuntimeUiStandard, FeatureMasks) {
  struct Case {
    const char *name;
    uint64_t features;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"bit 19 makes two rows", 1ull << 19, {"display.menu_dim", "display.menu_opacity"}},
      {"this game's set", (1ull << 0) | (1ull << 1) | (1ull << 4) | (1ull << 10) | (1ull << 11) | (1ull << 12),
       {"display.fullscreen", "display.window_scale", "graphics.integer_scale", "audio.enabled", "audio.volume",
        "system.resume"}},
      {"table order, not bit order", (1ull << 16) | (1ull << 7) | (1ull << 6) | (1ull << 21) | (1ull << 13) |
                                         (1ull << 20) | (1ull << 15),
       {"graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale", "system.state_slot",
        "system.save_state", "system.pause_in_menu", "system.reset"}},
      {"bits without a row add nothing", (1ull << 40) | (1ull << 3), {"display.widescreen_hud"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MenuHost host;
    QarnRuntimeUiStandardConfig cfg = standard(&host, c.features);
    QarnRuntimeUi *ui = qarn_runtime_ui_create_standard(&cfg);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ids(ui), c.ids);
    EXPECT_EQ(ui->owned_items, ui->config.items);
    qarn_runtime_ui_destroy(ui);
  }
  MenuHost host;
  QarnRuntimeUiStandardConfig empty = standard(&host, 0);
  EXPECT_EQ(qarn_runtime_ui_create_standard(&empty), nullptr);
  EXPECT_EQ(qarn_runtime_ui_create_standard(nullptr), nullptr);
  QarnRuntimeUiStandardConfig no_row = standard(&host, 1ull << 50);
  EXPECT_EQ(qarn_runtime_ui_create_standard(&no_row), nullptr);
}

TEST(RuntimeUiStandard, RowsAsDeclared) {
  MenuHost host;
  QarnRuntimeUiStandardConfig cfg = standard(&host, (1ull << 22) - 1);
  QarnRuntimeUi *ui = qarn_runtime_ui_create_standard(&cfg);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->config.item_count, 23u);
  struct Row {
    const char *id, *section, *label;
    int32_t kind, min, max, step;
    size_t choices;
  };
  const Row rows[] = {
      {"display.fullscreen", "Display", "Fullscreen", QARN_RUI_CHOICE, 0, 2, 1, 3},
      {"display.window_scale", "Display", "Window scale", QARN_RUI_RANGE, 1, 8, 1, 0},
      {"display.widescreen_hud", "Display", "Edge HUD", QARN_RUI_TOGGLE, 0, 1, 1, 0},
      {"display.menu_opacity", "Display", "Menu opacity", QARN_RUI_RANGE, 0, 100, 10, 0},
      {"graphics.fmv_filter", "Graphics", "FMV filtering", QARN_RUI_CHOICE, 0, 3, 1, 4},
      {"graphics.resolution_scale", "Graphics", "Resolution scale", QARN_RUI_RANGE, 1, 8, 1, 0},
      {"audio.volume", "Audio", "Volume", QARN_RUI_RANGE, 0, 100, 5, 0},
      {"system.state_slot", "System", "State slot", QARN_RUI_RANGE, 1, 10, 1, 0},
      {"system.quit", "System", "Quit game", QARN_RUI_ACTION, 0, 0, 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.id);
    const QarnRuntimeUiItem *it = find(ui, r.id);
    ASSERT_NE(it, nullptr);
    EXPECT_STREQ(it->section, r.section);
    EXPECT_STREQ(it->label, r.label);
    EXPECT_EQ(it->kind, r.kind);
    EXPECT_EQ(it->min, r.min);
    EXPECT_EQ(it->max, r.max);
    EXPECT_EQ(it->step, r.step);
    EXPECT_EQ(it->choice_count, r.choices);
    EXPECT_NE(it->help, nullptr);
  }
  EXPECT_STREQ(find(ui, "graphics.fmv_filter")->choices[3], "Bicubic");
  EXPECT_STREQ(find(ui, "system.quit")->help, "Close the game. Press twice.");
  std::vector<std::string> sections;
  for (size_t s = 0; s < ui->section_count; ++s) sections.push_back(ui->sections[s]);
  EXPECT_EQ(sections, (std::vector<std::string>{"Display", "Graphics", "Audio", "System"}));
  qarn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, ViewModesAndMaxima) {
  struct Case {
    const char *name;
    uint32_t view_modes;
    const char *labels[3];
    std::vector<std::string> expect_labels;
    std::vector<int32_t> expect_values;
  };
  const Case cases[] = {
      {"value 0 only", 0, {}, {"Native"}, {0}},
      {"bit 2: Native and Adaptive", 4, {}, {"Native", "Adaptive"}, {0, 2}},
      {"all three", 6, {}, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}},
      {"custom labels", 2, {"Off", "Wide", nullptr}, {"Off", "Wide"}, {0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MenuHost host;
    QarnRuntimeUiStandardConfig cfg = standard(&host, 1ull << 2);
    cfg.view_modes = c.view_modes;
    for (int i = 0; i < 3; ++i) cfg.view_labels[i] = c.labels[i];
    QarnRuntimeUi *ui = qarn_runtime_ui_create_standard(&cfg);
    ASSERT_NE(ui, nullptr);
    const QarnRuntimeUiItem &it = ui->config.items[0];
    ASSERT_EQ(it.choice_count, c.expect_labels.size());
    for (size_t i = 0; i < it.choice_count; ++i) {
      EXPECT_EQ(it.choices[i], c.expect_labels[i]);
      EXPECT_EQ(it.choice_values[i], c.expect_values[i]);
    }
    qarn_runtime_ui_destroy(ui);
  }
  // Stepping right from 0 goes to 2 and back to 0.
  MenuHost host;
  QarnRuntimeUiStandardConfig cfg = standard(&host, 1ull << 2);
  cfg.view_modes = 4;
  QarnRuntimeUi *ui = qarn_runtime_ui_create_standard(&cfg);
  qarn_runtime_ui_open_section(ui, "Display");
  qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_RIGHT, 1, 0);
  EXPECT_EQ(host.values["display.view_mode"], 2);
  qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_RIGHT, 1, 0);
  EXPECT_EQ(host.values["display.view_mode"], 0);
  qarn_runtime_ui_destroy(ui);

  struct Max {
    int32_t window, resolution, slot;
    int32_t expect_window, expect_resolution, expect_slot;
  };
  for (const Max &m : {Max{0, 0, 0, 8, 8, 10}, Max{-3, -1, -3, 8, 8, 10}, Max{4, 16, 99, 4, 16, 99}}) {
    MenuHost h;
    QarnRuntimeUiStandardConfig c = standard(&h, (1ull << 1) | (1ull << 7) | (1ull << 21));
    c.window_scale_max = m.window;
    c.resolution_scale_max = m.resolution;
    c.state_slot_max = m.slot;
    QarnRuntimeUi *u = qarn_runtime_ui_create_standard(&c);
    EXPECT_EQ(find(u, "display.window_scale")->max, m.expect_window);
    EXPECT_EQ(find(u, "graphics.resolution_scale")->max, m.expect_resolution);
    EXPECT_EQ(find(u, "system.state_slot")->max, m.expect_slot);
    EXPECT_EQ(find(u, "system.state_slot")->min, 1);
    qarn_runtime_ui_destroy(u);
  }
}

TEST(RuntimeUiStandard, ConfirmationPrompts) {
  struct Case {
    const char *id;
    const char *prompt;
  };
  for (const Case &c : {Case{"system.quit", "Press again to quit"},
                        Case{"system.return_to_launcher", "Press again for the launcher"}}) {
    SCOPED_TRACE(c.id);
    MenuHost host;
    QarnRuntimeUiStandardConfig cfg = standard(&host, (1ull << 12) | (1ull << 17) | (1ull << 18));
    QarnRuntimeUi *ui = qarn_runtime_ui_create_standard(&cfg);
    qarn_runtime_ui_open_section(ui, "System");
    ui->row = (size_t)(find(ui, c.id) - ui->config.items);
    host.take_log();
    qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_ACCEPT, 1, 0);
    EXPECT_STREQ(ui->status, c.prompt);
    EXPECT_EQ(ui->status_ticks, 180);
    EXPECT_EQ(host.take_log(), "");
    qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_ACCEPT, 1, 0);
    EXPECT_EQ(host.take_log(), std::string("run ") + c.id);
    // Resume has no prompt: one press runs it.
    ui->row = 0;
    qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_ACCEPT, 1, 0);
    EXPECT_EQ(host.take_log(), "run system.resume");
    qarn_runtime_ui_destroy(ui);
  }
}

TEST(RuntimeUiStandard, GameItemsAreCopiedBehind) {
  MenuHost host;
  QarnRuntimeUiItem game[3] = {menu_item("g.a", "Game", QARN_RUI_TOGGLE), menu_item("g.b", "Game/More", 0),
                               menu_item("g.c", "Display", QARN_RUI_RANGE)};
  QarnRuntimeUiStandardConfig cfg = standard(&host, 0);
  cfg.extra_items = game;
  cfg.extra_item_count = 3;
  QarnRuntimeUi *ui = qarn_runtime_ui_create_standard(&cfg);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ids(ui), (std::vector<std::string>{"g.a", "g.b", "g.c"}));
  EXPECT_NE(ui->config.items, game);  // callbacks see the menu's own copies
  EXPECT_EQ(ui->confirm_prompts, nullptr);
  EXPECT_EQ(ui->owned_view_labels, nullptr);
  qarn_runtime_ui_destroy(ui);
  cfg.features = 1ull << 0;
  ui = qarn_runtime_ui_create_standard(&cfg);
  EXPECT_EQ(ids(ui), (std::vector<std::string>{"display.fullscreen", "g.a", "g.b", "g.c"}));
  qarn_runtime_ui_destroy(ui);
}

// Fails allocation n = 1, 2, ... until the builder succeeds; the sanitizer
// build's leak check covers every failure path.
TEST(RuntimeUiStandard, EachAllocationFailingInTurn) {
  MenuHost host;
  QarnRuntimeUiItem game[2] = {menu_item("g.a", "Game", QARN_RUI_TOGGLE), menu_item("g.b", "Extra", 0)};
  QarnRuntimeUiStandardConfig cfg = standard(&host, (1ull << 0) | (1ull << 2) | (1ull << 10) | (1ull << 18));
  cfg.view_modes = 6;
  cfg.extra_items = game;
  cfg.extra_item_count = 2;
  // items, prompts, view labels, view values, menu, section array, then one
  // copy per new section: Display (twice when the first copy fails: the
  // next Display item tries again), Audio, System, Game, Extra.
  struct Case {
    int n;
    bool created;
    std::vector<std::string> sections;
  };
  const std::vector<std::string> all = {"Display", "Audio", "System", "Game", "Extra"};
  const Case cases[] = {
      {1, false, {}}, {2, false, {}}, {3, false, {}}, {4, false, {}}, {5, false, {}}, {6, false, {}},
      {7, true, all},
      {8, true, {"Display", "System", "Game", "Extra"}},
      {9, true, {"Display", "Audio", "Game", "Extra"}},
      {10, true, {"Display", "Audio", "System", "Extra"}},
      {11, true, {"Display", "Audio", "System", "Game"}},
      {12, true, all},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    qarn_runtime_ui_fail_alloc_at = c.n;
    QarnRuntimeUi *ui = qarn_runtime_ui_create_standard(&cfg);
    int left = qarn_runtime_ui_fail_alloc_at;
    qarn_runtime_ui_fail_alloc_at = 0;
    EXPECT_EQ(left, c.n == 12 ? 1 : 0);  // 11 allocations in all
    EXPECT_EQ(ui != nullptr, c.created);
    if (!ui) continue;
    std::vector<std::string> sections;
    for (size_t s = 0; s < ui->section_count; ++s) sections.push_back(ui->sections[s]);
    EXPECT_EQ(sections, c.sections);
    qarn_runtime_ui_destroy(ui);
  }
}

}  // namespace
