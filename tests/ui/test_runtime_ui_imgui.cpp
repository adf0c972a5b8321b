// The ImGui drawing in a headless ImGui context (display size, delta time
// and a built font atlas; no window, no backend). Geometry is read from
// ImGui's own window records; interaction goes through ImGui's mouse and
// keyboard input.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/ui/menu_scenes.h"
#include "ui/runtime_ui_imgui.h"

namespace {

constexpr int kEnterKey = 13, kEscapeKey = 27;

struct Headless {
  ImGuiContext *ctx;
  explicit Headless(float w, float h, float dt = 1.0f / 60.0f) {
    ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(w, h);
    io.DeltaTime = dt;
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
    unsigned char *px;
    int tw, th;
    io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
  }
  ~Headless() { ImGui::DestroyContext(ctx); }
  void frame(QarnRuntimeUi *ui) {
    ImGui::NewFrame();
    qarn_runtime_ui_render_imgui(ui);
    ImGui::Render();
  }
  static ImGuiWindow *window(const char *name) { return ImGui::FindWindowByName(name); }
  // The child window of the menu whose name holds `part` ("##sections").
  static ImGuiWindow *child(const char *part) {
    for (ImGuiWindow *w : GImGui->Windows)
      if (w->ParentWindow && strstr(w->Name, part) && w->Active) return w;
    return nullptr;
  }
  void mouse(QarnRuntimeUi *ui, float x, float y) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    frame(ui);
  }
  void click(QarnRuntimeUi *ui, float x, float y) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    frame(ui);
    io.MouseDown[0] = true;
    frame(ui);
    io.MouseDown[0] = false;
    frame(ui);
  }
  void key(QarnRuntimeUi *ui, int index) {
    ImGuiIO &io = ImGui::GetIO();
    io.KeysDown[index] = true;
    frame(ui);
    io.KeysDown[index] = false;
    frame(ui);
  }
};

TEST(RuntimeUiImgui, WindowGeometry) {
  struct Case {
    float w, h;
    uint32_t flags;
    float win_w, win_h;
    bool two_columns;
    float list_w;
  };
  const Case cases[] = {
      {1280, 720, 0, 780, 672, true, 190},
      {1920, 1080, 0, 1170, 1008, true, 285},
      {1920, 1080, QARN_RUI_FLAG_TOUCH, 1866, 1026, true, 373.2f},
      {640, 480, 0, 592, 432, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flags " << c.flags);
    Headless hl(c.w, c.h);
    SceneHost host;
    QarnRuntimeUi *ui = scene_menu(&host, c.flags);
    qarn_runtime_ui_open(ui);
    hl.frame(ui);
    hl.frame(ui);
    ImGuiWindow *win = Headless::window("##qarn-runtime-ui");
    ASSERT_NE(win, nullptr);
    EXPECT_FLOAT_EQ(win->Size.x, c.win_w);
    EXPECT_FLOAT_EQ(win->Size.y, c.win_h);
    EXPECT_FLOAT_EQ(win->Pos.x, (c.w - c.win_w) / 2);
    EXPECT_FLOAT_EQ(win->Pos.y, (c.h - c.win_h) / 2);
    EXPECT_TRUE(win->Flags & ImGuiWindowFlags_NoTitleBar);
    EXPECT_TRUE(win->Flags & ImGuiWindowFlags_NoNav);
    ImGuiWindow *sections = Headless::child("##sections");
    ImGuiWindow *content = Headless::child("##content");
    if (c.two_columns) {
      ASSERT_NE(sections, nullptr);
      EXPECT_FLOAT_EQ(sections->Size.x, std::floor(c.list_w));  // ImGui floors child sizes
      EXPECT_NE(Headless::child("##items"), nullptr);
      EXPECT_EQ(content, nullptr);
    } else {
      EXPECT_EQ(sections, nullptr);
      ASSERT_NE(content, nullptr);
      EXPECT_FLOAT_EQ(content->Size.x, c.win_w - 2 * 24);
    }
    ASSERT_NE(Headless::child("##footer"), nullptr);
    qarn_runtime_ui_destroy(ui);
  }
}

// The smallest windows the settings allow (window scale 1, 4:3 and 16:9)
// and a 3x window: the menu stays inside the display, the section list and a
// page show at least three rows, and the footer with Resume stays inside.
TEST(RuntimeUiImgui, UsableAtWindowScaleOne) {
  const ImVec2 displays[] = {{256, 240}, {426, 240}, {768, 720}};
  for (const ImVec2 &d : displays) {
    SCOPED_TRACE(testing::Message() << d.x << "x" << d.y);
    Headless hl(d.x, d.y);
    SceneHost host;
    QarnRuntimeUi *ui = scene_menu(&host, 0);
    qarn_runtime_ui_open(ui);
    auto check = [&](const char *what) {
      SCOPED_TRACE(what);
      hl.frame(ui);
      hl.frame(ui);
      ImGuiWindow *win = Headless::window("##qarn-runtime-ui");
      ASSERT_NE(win, nullptr);
      EXPECT_GE(win->Pos.x, 0);
      EXPECT_GE(win->Pos.y, 0);
      EXPECT_LE(win->Pos.x + win->Size.x, d.x);
      EXPECT_LE(win->Pos.y + win->Size.y, d.y);
      ImGuiWindow *body = Headless::child("##content");
      if (!body) body = Headless::child("##items");
      ASSERT_NE(body, nullptr);
      const float row = ImGui::GetTextLineHeightWithSpacing();
      EXPECT_GE(body->Size.y, 4 * row) << "room for three rows below the page title";
      EXPECT_LE(body->Pos.y + body->Size.y, win->Pos.y + win->Size.y);
      ImGuiWindow *footer = Headless::child("##footer");
      ASSERT_NE(footer, nullptr);
      EXPECT_GE(footer->Pos.y, body->Pos.y + body->Size.y);
      EXPECT_LE(footer->Pos.y + footer->Size.y, win->Pos.y + win->Size.y);
      // Nothing in the menu window sticks out on the right (Resume is last).
      EXPECT_LE(win->ContentSize.x, win->Size.x - 2 * win->WindowPadding.x + 0.5f);
    };
    check("sections");
    qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_ACCEPT, 1, 0);
    ASSERT_TRUE(ui->in_section);
    check("first page");
    qarn_runtime_ui_destroy(ui);
  }
}

TEST(RuntimeUiImgui, BackdropOnTheBackgroundList) {
  Headless hl(1280, 720);
  SceneHost host;
  QarnRuntimeUi *ui = scene_menu(&host, 0);
  qarn_runtime_ui_open(ui);
  hl.frame(ui);
  ImDrawData *dd = ImGui::GetDrawData();
  ASSERT_GT(dd->CmdListsCount, 0);
  const ImDrawList *bg = dd->CmdLists[0];
  ASSERT_EQ(bg, ImGui::GetBackgroundDrawList());
  ASSERT_GE(bg->VtxBuffer.Size, 4);
  EXPECT_EQ(bg->VtxBuffer[0].col, IM_COL32(0, 0, 0, 150));
  EXPECT_EQ(bg->VtxBuffer[0].pos.x, 0);
  EXPECT_EQ(bg->VtxBuffer[2].pos.x, 1280);
  EXPECT_EQ(bg->VtxBuffer[2].pos.y, 720);
  // Closed: no backdrop, no window.
  qarn_runtime_ui_close(ui);
  hl.frame(ui);
  EXPECT_EQ(ImGui::GetBackgroundDrawList()->VtxBuffer.Size, 0);
  EXPECT_FALSE(Headless::window("##qarn-runtime-ui")->Active);
  qarn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiImgui, ToastTopCentre) {
  for (bool open : {true, false}) {
    SCOPED_TRACE(open);
    Headless hl(1280, 720);
    SceneHost host;
    QarnRuntimeUi *ui = scene_menu(&host, 0);
    if (open) qarn_runtime_ui_open(ui);
    qarn_runtime_ui_set_toast(ui, "STATE SAVED", "Slot 1");
    for (int i = 0; i < 3; ++i) hl.frame(ui);
    ImGuiWindow *toast = Headless::window("##qarn-runtime-ui-toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->Active);
    EXPECT_NEAR(toast->Pos.x + toast->Size.x / 2, 640, 0.5f);
    EXPECT_FLOAT_EQ(toast->Pos.y, 24);
    EXPECT_GT(toast->Size.x, 0);
    EXPECT_TRUE(toast->Flags & ImGuiWindowFlags_NoInputs);
    qarn_runtime_ui_set_toast(ui, "", "");
    hl.frame(ui);
    EXPECT_FALSE(toast->Active);
    qarn_runtime_ui_destroy(ui);
  }
}

TEST(RuntimeUiImgui, RowValueTexts) {
  SceneHost host;
  QarnRuntimeUi *ui = scene_menu(&host, 0);
  auto item = [&](const char *id) {
    for (size_t i = 0; i < ui->config.item_count; ++i)
      if (strcmp(ui->config.items[i].id, id) == 0) return &ui->config.items[i];
    return (const QarnRuntimeUiItem *)nullptr;
  };
  struct Case {
    const char *id;
    int32_t value;  // -999: leave the host's value
    const char *text;
    const char *expect;
  };
  const Case cases[] = {
      {"system.save_state", -999, nullptr, "OPEN"},
      {"game.player_name", -999, "", "(not set)"},
      {"game.player_name", -999, "Vorlen", "Vorlen"},
      {"game.missing", -999, nullptr, "Unavailable"},  // the model says "?"
      {"game.difficulty", 5, nullptr, "Unavailable"},
      {"game.difficulty", 2, nullptr, "Hard"},
      {"display.view_mode", 2, nullptr, "Adaptive"},
      {"display.view_mode", 1, nullptr, "Unavailable"},
      {"input.gyro_sensitivity", 150, nullptr, "1.50x"},
      {"audio.volume", 85, nullptr, "85"},
      {"audio.enabled", 0, nullptr, "Off"},
      {"graphics.integer_scale", 3, nullptr, "On"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expect);
    if (c.value != -999) host.values[c.id] = c.value;
    if (c.text) host.texts[c.id] = c.text;
    char out[128];
    qarn_runtime_ui_imgui_value_text(ui, item(c.id), out, sizeof out);
    EXPECT_STREQ(out, c.expect);
  }
  char model[96];
  qarn_runtime_ui_value_text(ui, item("game.missing"), model, sizeof model);
  EXPECT_STREQ(model, "?");
  qarn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiImgui, StatusTimerCarriesFractions) {
  Headless hl(1280, 720, 1.0f / 144.0f);
  SceneHost host;
  QarnRuntimeUi *ui = scene_menu(&host, 0);
  qarn_runtime_ui_set_status(ui, "Saved");
  hl.frame(ui);  // closed: the status keeps its ticks
  EXPECT_EQ(ui->status_ticks, 180);
  qarn_runtime_ui_open(ui);
  hl.frame(ui);
  EXPECT_EQ(ui->status_ticks, 180);
  EXPECT_NEAR(ui->status_fraction, 60.0f / 144.0f, 1e-5f);
  hl.frame(ui);
  hl.frame(ui);  // 3 x 0.41667 = 1.25 ticks
  EXPECT_EQ(ui->status_ticks, 179);
  EXPECT_NEAR(ui->status_fraction, 0.25f, 1e-4f);
  ImGui::GetIO().DeltaTime = 4.0f;  // 240 ticks at once: ends it
  hl.frame(ui);
  EXPECT_EQ(ui->status_ticks, 0);
  EXPECT_EQ(ui->status_fraction, 0.0f);
  qarn_runtime_ui_destroy(ui);
}

// Moves the pointer down a child window; returns the (in_section, row or
// section) seen at each step where it changed.
std::vector<std::pair<int, size_t>> sweep(Headless &hl, QarnRuntimeUi *ui, ImGuiWindow *w, float x) {
  std::vector<std::pair<int, size_t>> seen;
  for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y - 2; y += 3) {
    hl.mouse(ui, x, y);
    std::pair<int, size_t> now{ui->in_section, ui->in_section ? ui->row : ui->section};
    if (seen.empty() || seen.back() != now) seen.push_back(now);
  }
  return seen;
}

TEST(RuntimeUiImgui, PointerReachesSectionsRowsAndButtons) {
  Headless hl(1280, 720);
  SceneHost host;
  QarnRuntimeUi *ui = scene_menu(&host, 0);
  qarn_runtime_ui_open(ui);
  hl.frame(ui);
  hl.frame(ui);
  // Hovering the section list follows the pointer without entering.
  ImGuiWindow *sections = Headless::child("##sections");
  auto seen = sweep(hl, ui, sections, sections->Pos.x + 60);
  std::vector<std::pair<int, size_t>> expect = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}};
  EXPECT_EQ(seen, expect);
  // A click on "Game" makes it current; the right column follows.
  hl.mouse(ui, sections->Pos.x + 60, sections->Pos.y + 24 + 4 * (44 + 8) + 20);
  EXPECT_EQ(ui->section, 4u);
  // Hovering the rows focuses the page and selects each row in turn.
  ImGuiWindow *items = Headless::child("##items");
  seen = sweep(hl, ui, items, items->Pos.x + 100);
  ASSERT_FALSE(seen.empty());
  std::vector<size_t> rows;
  for (auto &s : seen)
    if (s.first == 1) rows.push_back(s.second);
  EXPECT_EQ(rows, (std::vector<size_t>{0, 1, 2, 3, 4}));  // coop, difficulty, gyro, name, Advanced
  // Find each row's y by hovering, then click.
  auto row_y = [&](size_t row) {
    for (float y = items->Pos.y + 2; y < items->Pos.y + items->Size.y; y += 3) {
      hl.mouse(ui, items->Pos.x + 100, y);
      if (ui->in_section && ui->row == row) return y + 24;  // the middle of a 44-high row
    }
    return -1.0f;
  };
  float coop = row_y(0);
  ASSERT_GT(coop, 0);
  hl.click(ui, items->Pos.x + 100, coop);
  EXPECT_EQ(host.values["game.coop"], 0);
  hl.click(ui, items->Pos.x + 101, coop);
  EXPECT_EQ(host.values["game.coop"], 1);  // two clicks flip twice
  float gyro = row_y(2);
  hl.click(ui, items->Pos.x + 100, gyro);
  EXPECT_EQ(host.values["input.gyro_sensitivity"], 150);  // a range row is only selected
  // The "+" and "-" buttons: 38 wide, 6 apart, ending 8 before the row's edge.
  float right = items->WorkRect.Max.x;
  hl.click(ui, right - 8 - 19, gyro);
  EXPECT_EQ(host.values["input.gyro_sensitivity"], 160);
  hl.click(ui, right - 8 - 38 - 6 - 19, gyro);
  hl.click(ui, right - 8 - 38 - 6 - 19 + 1, gyro);
  EXPECT_EQ(host.values["input.gyro_sensitivity"], 140);
  // A resting pointer does not take the selection back from the keys.
  hl.mouse(ui, items->Pos.x + 100, coop);
  EXPECT_EQ(ui->row, 0u);
  qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_DOWN, 1, 0);
  hl.frame(ui);
  hl.frame(ui);
  EXPECT_EQ(ui->row, 1u);
  // A folder row click enters the folder.
  float folder = row_y(4);
  hl.click(ui, items->Pos.x + 100, folder);
  EXPECT_STREQ(ui->folder, "Advanced");
  qarn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiImgui, SelectedRowIsScrolledIntoView) {
  Headless hl(640, 480);
  SceneHost host;
  std::vector<QarnRuntimeUiItem> items;
  std::vector<std::string> ids;
  for (int i = 0; i < 30; ++i) ids.push_back("row" + std::to_string(i));
  for (int i = 0; i < 30; ++i)
    items.push_back({ids[i].c_str(), "Long", ids[i].c_str(), nullptr, QARN_RUI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr});
  QarnRuntimeUiConfig c{};
  c.items = items.data();
  c.item_count = items.size();
  c.user = &host;
  c.get_value = SceneHost::get_value;
  QarnRuntimeUi *ui = qarn_runtime_ui_create(&c);
  qarn_runtime_ui_open_section(ui, "Long");
  hl.frame(ui);
  hl.frame(ui);
  ImGuiWindow *content = Headless::child("##content");
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->Scroll.y, 0);
  qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_UP, 1, 0);  // wraps to the last row
  hl.frame(ui);
  hl.frame(ui);
  // The last row's bottom meets the visible bottom (the padding below stays).
  EXPECT_GT(content->Scroll.y, content->ScrollMax.y - 24);
  qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_DOWN, 1, 0);  // back to the first
  hl.frame(ui);
  hl.frame(ui);
  // The first row's top meets the visible top: only the title line above it
  // stays scrolled away.
  EXPECT_GT(content->Scroll.y, 0);
  EXPECT_LT(content->Scroll.y, 40);
  qarn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiImgui, TextEditor) {
  Headless hl(1280, 720);
  SceneHost host;
  QarnRuntimeUi *ui = scene_menu(&host, 0);
  qarn_runtime_ui_open_section(ui, "Game");
  ui->row = 3;  // Player name
  hl.frame(ui);
  qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_ACCEPT, 1, 0);
  EXPECT_EQ(ui->editing, 1);
  EXPECT_STREQ(ui->edit_text, "Vorlen");
  hl.frame(ui);
  hl.frame(ui);
  ImGuiWindow *win = Headless::window("##qarn-runtime-ui");
  EXPECT_FALSE(win->Flags & ImGuiWindowFlags_NoNav);  // the field gets the keys
  EXPECT_NE(GImGui->ActiveId, 0u);                     // the field took the focus
  ImGui::GetIO().AddInputCharactersUTF8("Kai");        // replaces the selected text
  hl.frame(ui);
  hl.key(ui, kEnterKey);
  EXPECT_EQ(ui->editing, 0);
  EXPECT_EQ(host.texts["game.player_name"], "Kai");
  EXPECT_STREQ(ui->status, "Saved");
  // Escape cancels without committing.
  qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_ACCEPT, 1, 0);
  hl.frame(ui);
  hl.frame(ui);
  ImGui::GetIO().AddInputCharactersUTF8("Zed");
  hl.frame(ui);
  hl.key(ui, kEscapeKey);
  EXPECT_EQ(ui->editing, 0);
  EXPECT_EQ(host.texts["game.player_name"], "Kai");
  qarn_runtime_ui_destroy(ui);
}

TEST(RuntimeUiImgui, NothingWithoutContextOrDisplay) {
  SceneHost host;
  QarnRuntimeUi *ui = scene_menu(&host, 0);
  qarn_runtime_ui_open(ui);
  qarn_runtime_ui_set_status(ui, "Saved");
  ImGui::SetCurrentContext(nullptr);
  qarn_runtime_ui_render_imgui(ui);  // no context: nothing
  EXPECT_EQ(ui->status_ticks, 180);
  qarn_runtime_ui_render_imgui(nullptr);
  for (ImVec2 d : {ImVec2(0, 720), ImVec2(1280, 0)}) {
    Headless hl(d.x, d.y);
    hl.frame(ui);
    EXPECT_EQ(Headless::window("##qarn-runtime-ui"), nullptr);
    EXPECT_EQ(ImGui::GetBackgroundDrawList()->VtxBuffer.Size, 0);
    EXPECT_EQ(ui->status_ticks, 180);
  }
  qarn_runtime_ui_destroy(ui);
}

}  // namespace
