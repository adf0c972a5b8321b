// ImGui drawing of the runtime menu: a centred window over a dimmed game
// with the section list and the page rows (one or two columns by width),
// a footer with the hint, the status line and Resume, the in-place text
// editor, and the toast. Geometry follows the display: a scale o from the
// shorter side (touch layout: taller rows and bigger buttons; a compact
// layout with thin margins below a 400-pixel side). The drawing
// reads and writes the menu record only through the model's rules; its own
// state is two selection-memory integers in ImGui's window storage.
#include "ui/runtime_ui_imgui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_theme.h"
#include "ui/qarn_imgui_compat.h"

namespace {

// Spacing, corner radii and row height in pixels. The values start from the theme; draw_menu
// rescales or replaces them in place, and a toast drawn after it uses the changed set.
struct Metrics {
  float sm, md, lg, radius_sm, radius_lg, row;
};

// Below this shorter display side the menu takes the compact layout.
constexpr float kCompactSide = 400.0f;

ImVec4 vec(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImVec4 with_alpha(const VizColor &c, float a) { return ImVec4(c.r, c.g, c.b, c.a * a); }
// Converts without applying ImGui's style alpha, so text drawn with these colours does not fade by
// itself inside a disabled block.
ImU32 u32(const ImVec4 &v) { return ImGui::ColorConvertFloat4ToU32(v); }

// What the row and section functions share during one draw. It holds a copy of the metrics, so it
// has to be built after draw_menu has finished scaling them.
struct Frame {
  QarnRuntimeUi *ui;
  const LauncherTheme *theme;
  Metrics m;
  float o;
  bool touch;
  bool pointer_moved;  // hover follows the pointer only when it moved
  bool compact;        // the small-display layout
};

}  // namespace

// Writes the text shown at the right of a row. The output is emptied first, so a null menu or item
// leaves an empty string, and snprintf cuts text that is too long while keeping the terminator.
void qarn_runtime_ui_imgui_value_text(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, char *out,
                                      size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!ui || !item) return;
  if (item->kind == QARN_RUI_ACTION) {
    snprintf(out, size, "OPEN");
    return;
  }
  if (item->kind == QARN_RUI_TEXT) {
    char text[128];
    qarn_runtime_ui_current_text(ui, item, text, sizeof text);
    snprintf(out, size, "%s", text[0] ? text : "(not set)");
    return;
  }
  int32_t v = 0;
  if (!qarn_runtime_ui_current_value(ui, item, &v)) {
    snprintf(out, size, "Unavailable");
    return;
  }
  if (item->kind == QARN_RUI_TOGGLE) {
    snprintf(out, size, "%s", v ? "On" : "Off");
    return;
  }
  // A choice with a value table shows the label stored beside the matching value. Without a table
  // the value counts from min: min 1 and value 3 pick choices[2]. The difference is taken in 64
  // bits so extreme values cannot overflow. A value with no label reads Unavailable, and a choice
  // item without labels falls through to the plain number.
  if (item->kind == QARN_RUI_CHOICE && item->choices) {
    const char *label = nullptr;
    if (item->choice_values) {
      for (size_t i = 0; i < item->choice_count && !label; ++i)
        if (item->choice_values[i] == v) label = item->choices[i];
    } else if (v >= item->min && (uint64_t)((int64_t)v - item->min) < item->choice_count) {
      label = item->choices[(int64_t)v - item->min];
    }
    snprintf(out, size, "%s", label ? label : "Unavailable");
    return;
  }
  // This setting is stored in hundredths: 150 is shown as 1.50x.
  if (item->id && strcmp(item->id, "input.gyro_sensitivity") == 0) {
    snprintf(out, size, "%.2fx", v / 100.0);
    return;
  }
  snprintf(out, size, "%d", (int)v);
}

namespace {

// Moves the selection to a row of the page. qarn_runtime_ui_adjust_current is given no row, so the
// pointer handlers call this first to make the clicked row the current one.
void focus_page(QarnRuntimeUi *ui, size_t row) {
  ui->row = row;
  ui->in_section = 1;
}

void draw_sections(Frame &f, bool two_columns) {
  QarnRuntimeUi *ui = f.ui;
  for (size_t i = 0; i < ui->section_count; ++i) {
    ImGui::PushID((int)i);
    bool current = i == ui->section;
    bool clicked = ImGui::Selectable(ui->sections[i], current, 0, ImVec2(0, f.m.row));
    // The current section is left out, or moving the pointer over it would enter it again and
    // throw away the open folder and selected row.
    bool hovered = f.pointer_moved && ImGui::IsItemHovered() && !current;
    if (two_columns) {
      if (clicked || hovered) {
        // With two columns the page beside the list changes at once on hover or click. Entering a
        // section also moves the focus into the page, so the old focus is put back afterwards.
        int32_t focus = ui->in_section;
        qarn_runtime_ui_enter_section(ui, i);  // top level, first-row choice
        ui->in_section = focus;
      }
    } else if (clicked) {
      qarn_runtime_ui_enter_section(ui, i);
    } else if (hovered) {
      // With one column the page is not visible yet, so hover only moves the mark; it takes a
      // click to enter.
      ui->section = i;
    }
    ImGui::PopID();
  }
}

// The text field of a row being edited.
void draw_editor(Frame &f, const QarnRuntimeUiItem *item, const ImVec2 &rmin, const ImVec2 &rmax, float t) {
  QarnRuntimeUi *ui = f.ui;
  float row_w = rmax.x - rmin.x;
  // The touch field takes 42 percent of the row within 240 to 520 pixels: a row 1000 wide gives
  // 420. It is right-aligned and centred over the row.
  float fw = f.touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f * f.o;
  float fh = f.touch ? std::max(0.72f * t, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
  ImGui::SetCursorScreenPos(ImVec2(rmax.x - f.m.md - fw, rmin.y + (t - fh) * 0.5f));
  ImGui::SetNextItemWidth(fw);
  bool pad = f.touch && fh > ImGui::GetFrameHeight();
  // ImGui has no height argument for a one-line field; its height is the font size plus twice the
  // vertical padding. For a height of 72 and a font of 40 the padding becomes 16.
  if (pad)
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, (fh - ImGui::GetFontSize()) * 0.5f));
  // Takes the keyboard when nothing is active, which covers the first frame of an edit. If another
  // item is active the focus is not pulled back, so the check below can end the edit.
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  bool enter = ImGui::InputText("##edit", ui->edit_text, sizeof ui->edit_text,
                                ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
  bool active = ImGui::IsItemActive();
  if (pad) ImGui::PopStyleVar();
  // Enter is the only way to commit. Escape, or another item becoming active, ends the edit
  // without passing the text on.
  if (enter) {
    qarn_runtime_ui_commit_text(ui, item, ui->edit_text);
    ui->editing = 0;
  } else if (qarn_imgui_escape_pressed()) {
    ui->editing = 0;
  } else if (ImGui::IsAnyItemActive() && !active) {
    ui->editing = 0;
  }
}

// One item row; returns nothing, changes the model through its rules.
void draw_item_row(Frame &f, size_t r, const QarnRuntimeUiItem *item, bool selected, bool scroll) {
  QarnRuntimeUi *ui = f.ui;
  const LauncherTheme &th = *f.theme;
  const float full_w = ImGui::GetContentRegionAvail().x;
  const float line_h = ImGui::GetTextLineHeight();
  const float w = std::max(1.0f, full_w - 2 * f.m.md);
  bool has_help = item->help && item->help[0];
  float t = f.m.row;
  // The help text wraps at w, so the row grows with it. With row 30, sm 6, line height 16, o 1 and
  // 48 pixels of help, the first formula gives 68, but label and help need 12 + 16 + 2 + 48 = 78,
  // so 78 is used.
  if (has_help) {
    float help_h = ImGui::CalcTextSize(item->help, nullptr, false, w).y;
    t = f.m.row + f.m.sm + std::max(0.0f, help_h - line_h);
    // Never less than the label and the help text below it need.
    t = std::max(t, 2 * f.m.sm + line_h + 2 * f.o + help_h);
  }
  bool enabled = qarn_runtime_ui_item_enabled(ui, item) != 0;
  // Disabled rows ignore clicks and do not report hover, so the pointer cannot select them. The
  // block also covers the widgets added later and is closed at the end of the function.
  if (!enabled) ImGui::BeginDisabled();
  // Range and text rows get widgets placed on top of them. Without the overlap flag the full-width
  // row would take the pointer from the buttons and the text field.
  ImGuiSelectableFlags flags =
      (item->kind == QARN_RUI_RANGE || item->kind == QARN_RUI_TEXT) ? kQarnSelectableAllowOverlap : 0;
  bool clicked = ImGui::Selectable("##setting", selected, flags, ImVec2(0, t));
  bool hovered = f.pointer_moved && ImGui::IsItemHovered();
  // Rectangle and cursor are saved right after the row is submitted, since later widgets replace
  // the last item and move the cursor.
  ImVec2 rmin = ImGui::GetItemRectMin(), rmax = ImGui::GetItemRectMax();
  ImVec2 after = ImGui::GetCursorScreenPos();
  // Scrolls only when the selection or page has changed and the row is partly out of view;
  // otherwise it would fight the user's own scrolling. It must run while the row is still the last
  // item.
  if (scroll && selected) {
    ImGuiStyle &st = ImGui::GetStyle();
    float top = ImGui::GetWindowPos().y + st.WindowPadding.y;
    float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight() - st.WindowPadding.y;
    if (rmin.y < top)
      ImGui::SetScrollHereY(0.0f);
    else if (rmax.y > bottom)
      ImGui::SetScrollHereY(1.0f);
  }
  if (clicked) {
    focus_page(ui, r);
    // A click on a range row just selects it, and its value changes through the two buttons. Other
    // kinds act on the click itself.
    if (item->kind != QARN_RUI_RANGE) qarn_runtime_ui_adjust_current(ui, 1, 1, 0);
  } else if (hovered) {
    focus_page(ui, r);
  }
  // The click or hover above may have moved the selection, so the value colour and the editor use
  // the new state. The row's highlight was already submitted and follows on the next frame.
  selected = ui->in_section && ui->row == r;

  const bool range_buttons = item->kind == QARN_RUI_RANGE && enabled;
  float bw = f.touch ? std::max(76.0f, 0.9f * t) : f.compact ? 22.0f : 38.0f * f.o;
  float g = f.touch ? 12.0f : f.compact ? 2.0f : 6.0f * f.o;
  float bh2 = f.touch ? std::max(0.72f * t, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
  // Space kept free for the buttons. The value ends md to the left of the minus button, whose left
  // edge is 2 * bw + g + sm from the row's right edge.
  float reserve = range_buttons ? 2 * bw + g + f.m.sm : 0.0f;

  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImFont *font = ImGui::GetFont();
  float fs = ImGui::GetFontSize();
  // Faded by hand, because text added straight to the draw list does not get the alpha of the
  // disabled block.
  ImVec4 label_col = enabled ? vec(th.text) : with_alpha(th.text_muted, 0.65f);
  const char *label = item->label ? item->label : "";
  dl->AddText(font, fs, ImVec2(rmin.x + f.m.md, rmin.y + f.m.sm), u32(label_col), label);
  // The field covers the place of the value, so the value is not drawn while this row is being
  // edited.
  bool editing_here = ui->editing && selected && enabled && item->kind == QARN_RUI_TEXT;
  if (!editing_here) {
    char value[128];
    qarn_runtime_ui_imgui_value_text(ui, item, value, sizeof value);
    float vw = ImGui::CalcTextSize(value).x;
    ImVec4 vc = (selected && enabled) ? vec(th.accent2) : vec(th.text_muted);
    dl->AddText(font, fs, ImVec2(rmax.x - f.m.md - reserve - vw, rmin.y + f.m.sm), u32(vc), value);
  }
  if (has_help)
    dl->AddText(font, fs, ImVec2(rmin.x + f.m.md, rmin.y + f.m.sm + line_h + 2 * f.o), u32(vec(th.text_muted)),
                item->help, nullptr, w);
  if (range_buttons) {
    // Compact rows keep the buttons on the label's line, clear of the help text.
    const float by = f.compact ? rmin.y + std::max(0.0f, f.m.row - bh2) * 0.5f : rmin.y + (t - bh2) * 0.5f;
    ImGui::SetCursorScreenPos(ImVec2(rmax.x - f.m.sm - 2 * bw - g, by));
    if (ImGui::Button("-", ImVec2(bw, bh2))) {
      focus_page(ui, r);
      qarn_runtime_ui_adjust_current(ui, -1, 1, 0);
    }
    ImGui::SameLine(0, g);
    if (ImGui::Button("+", ImVec2(bw, bh2))) {
      focus_page(ui, r);
      qarn_runtime_ui_adjust_current(ui, 1, 1, 0);
    }
  }
  if (editing_here) draw_editor(f, item, rmin, rmax, t);
  if (!enabled) ImGui::EndDisabled();
  // Returns to the position below the row; otherwise the next row would start from wherever the
  // buttons or the field left the cursor.
  ImGui::SetCursorScreenPos(after);
}

// The rows of the current page; stops early when a folder was entered.
void draw_rows(Frame &f) {
  QarnRuntimeUi *ui = f.ui;
  ImGuiStorage *store = ImGui::GetStateStorage();
  char page_key[224];
  // Section and folder together identify the page, so two pages with the same selected row still
  // count as different.
  snprintf(page_key, sizeof page_key, "%zu/%s", ui->section, ui->folder);
  ImGuiID row_id = ImGui::GetID("last-selected-row"), page_id = ImGui::GetID("last-selected-page");
  int sel = ui->in_section ? (int)ui->row : -1;
  int page = (int)ImGui::GetID(page_key);
  // Compared with the previous draw and then stored. The default of -2 matches no selection, not
  // even -1 for an unfocused page, so the first draw also brings the selected row into view.
  bool scroll = store->GetInt(row_id, -2) != sel || store->GetInt(page_id, 0) != page;
  store->SetInt(row_id, sel);
  store->SetInt(page_id, page);

  size_t n = qarn_runtime_ui_page_entry_count(ui);
  for (size_t r = 0; r < n; ++r) {
    char name[96];
    const QarnRuntimeUiItem *item = qarn_runtime_ui_page_entry(ui, r, name, sizeof name);
    bool selected = ui->in_section && ui->row == r;
    ImGui::PushID((int)r);
    if (item) {
      draw_item_row(f, r, item, selected, scroll);
      ImGui::PopID();
      continue;
    }
    // A null item stands for a folder, shown by its name. The buffer holds the longest name of 95
    // characters plus the three-character suffix.
    char label[112];
    snprintf(label, sizeof label, "%s  >", name);
    bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(0, f.m.row));
    bool hovered = f.pointer_moved && ImGui::IsItemHovered();
    // Popped before the click is handled, so the early return leaves the ID stack balanced.
    ImGui::PopID();
    if (clicked) {
      focus_page(ui, r);
      // Entering a folder changes what the page lists, so the remaining indexes no longer fit and
      // drawing stops until the next frame.
      if (qarn_runtime_ui_enter_folder(ui, r)) return;
    } else if (hovered) {
      focus_page(ui, r);
    }
  }
}

void page_title(const QarnRuntimeUi *ui, const LauncherTheme &th) {
  char title[256];
  qarn_runtime_ui_page_title(ui, title, sizeof title);
  ImGui::PushStyleColor(ImGuiCol_Text, vec(th.accent2));
  ImGui::TextUnformatted(title);
  ImGui::PopStyleColor();
}

// Counts the status down at 60 ticks per second whatever the frame rate, carrying the fraction
// over. At 144 frames per second each frame adds about 0.417, so from a zero fraction the third
// one reaches 1.25, takes one tick and keeps 0.25.
void advance_status(QarnRuntimeUi *ui) {
  float dt = ImGui::GetIO().DeltaTime;
  if (dt <= 0) return;
  float total = 60.0f * dt + ui->status_fraction;
  // Ends exactly at zero, so a long frame cannot push the counter below it, where a nonzero value
  // would still count as a visible status.
  if (total >= (float)ui->status_ticks) {
    ui->status_ticks = 0;
    ui->status_fraction = 0;
    return;
  }
  int whole = (int)total;
  ui->status_ticks -= whole;
  ui->status_fraction = total - (float)whole;
}

void draw_toast(QarnRuntimeUi *ui, const LauncherTheme &th, const Metrics &m) {
  if (!qarn_runtime_ui_toast_visible(ui)) return;
  ImVec2 d = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(d.x * 0.5f, m.lg), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.92f * ui->opacity);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m.radius_lg);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.lg, m.md));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, vec(th.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, with_alpha(th.accent2, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_Text, vec(th.text));
  // The toast takes no input and does not claim focus when it appears, so clicks reach the menu
  // under it and a text edit goes on undisturbed.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoInputs |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;
  if (ImGui::Begin("##qarn-runtime-ui-toast", nullptr, flags)) {
    if (ui->toast_title[0]) {
      ImGui::PushStyleColor(ImGuiCol_Text, vec(th.accent2));
      ImGui::TextUnformatted(ui->toast_title);
      ImGui::PopStyleColor();
      if (ui->toast_body[0]) ImGui::Separator();
    }
    if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
  }
  // ImGui requires End even when Begin returned false, so it and the pops stand outside the
  // condition.
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
}

void draw_menu(QarnRuntimeUi *ui, const LauncherTheme &th, Metrics &m) {
  ImGuiIO &io = ImGui::GetIO();
  const ImVec2 d = io.DisplaySize;
  const float l = std::min(d.x, d.y);
  const bool touch = (ui->config.flags & QARN_RUI_FLAG_TOUCH) != 0;

  int alpha = (int)(255.0f * ui->dim + 0.5f);
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), d, IM_COL32(0, 0, 0, alpha));

  float o, two_col_w;
  ImVec2 size;
  const bool compact = !touch && l < kCompactSide;
  auto scale = [&m](float k) {
    m.sm *= k, m.md *= k, m.lg *= k, m.radius_sm *= k, m.radius_lg *= k, m.row *= k;
  };
  if (touch) {
    // Brings the row to 8.5 percent of the shorter side, within 92 to 124 pixels, and scales the
    // other metrics by the same factor. A side of 1200 with a row of 40 gives 102 and a factor of
    // 2.55.
    float u = std::clamp(0.085f * l, 92.0f, 124.0f) / m.row;
    if (u != 1.0f) scale(u);
    o = 1.0f;
    float margin = std::max(0.025f * l, 20.0f);
    size = ImVec2(d.x - 2 * margin, d.y - 2 * margin);
    two_col_w = 900.0f;
  } else if (compact) {
    // A small window (the game's picture at scale 1): thin margins and
    // spacing so the page keeps several rows; the body scrolls.
    o = 1.0f;
    m = Metrics{2.0f, 4.0f, 6.0f, 3.0f, 6.0f, ImGui::GetFrameHeight()};
    size = ImVec2(std::max(1.0f, d.x - 8), std::max(1.0f, d.y - 8));
    two_col_w = 640.0f;
  } else {
    // One step per 720 pixels, between 1 and 3. On 2560 x 1440 the factor is 2 and the window is
    // 1560 x 1344, the height being limited by the 48 * o margin; two columns then need 1280.
    o = std::clamp(l / 720.0f, 1.0f, 3.0f);
    scale(o);
    size = ImVec2(std::min(d.x - 48 * o, 780 * o), std::min(d.y - 48 * o, 680 * o));
    two_col_w = 640.0f * o;
  }
  Frame f{ui, &th, m, o, touch, io.MouseDelta.x != 0 || io.MouseDelta.y != 0, compact};

  ImGui::SetNextWindowPos(ImVec2(d.x * 0.5f, d.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  // This refers to the live style, so the sizes derived from it are computed before the pushes
  // below; read afterwards, they would be scaled twice.
  const ImGuiStyle &style = ImGui::GetStyle();
  float scroll_size = touch ? std::max(1.5f * m.lg, 30.0f) : style.ScrollbarSize * o;
  float grab_min = touch ? std::max(1.5f * m.lg, 30.0f) : style.GrabMinSize * o;
  ImVec2 frame_pad = touch ? style.FramePadding : ImVec2(style.FramePadding.x * o, style.FramePadding.y * o);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m.radius_lg);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, m.radius_sm);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, m.radius_sm);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.lg, m.lg));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(m.sm, m.sm));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scroll_size);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab_min);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_pad);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, with_alpha(th.background, 0.98f * ui->opacity));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, with_alpha(th.panel, 0.96f * ui->opacity));
  ImGui::PushStyleColor(ImGuiCol_Border, vec(th.border));
  ImGui::PushStyleColor(ImGuiCol_Text, vec(th.text));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, vec(th.text_muted));
  ImGui::PushStyleColor(ImGuiCol_Header, vec(th.control_hovered));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, vec(th.panel_hovered));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, vec(th.accent_dim));
  ImGui::PushStyleColor(ImGuiCol_Button, vec(th.control));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, vec(th.control_hovered));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, vec(th.accent_dim));

  ImGuiWindowFlags wflags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  // ImGui's own keyboard and gamepad navigation stays off except during a text edit, so it does
  // not move a second focus beside the menu's selection.
  if (!ui->editing) wflags |= ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##qarn-runtime-ui", nullptr, wflags)) {
    ImGui::PushID(ui);
    ImFont *font = ImGui::GetFont();
    float gscale = io.FontGlobalScale;
    float fscale;
    if (touch)
      fscale = std::clamp(std::clamp(0.036f * l, 34.0f, 48.0f) / (font->FontSize * font->Scale * gscale), 1.0f, 4.0f);
    else
      fscale = gscale > 0 ? std::max(1.0f, o / gscale) : o;
    ImGui::SetWindowFontScale(fscale);

    // Heading.
    ImGui::PushStyleColor(ImGuiCol_Text, vec(th.accent2));
    ImGui::TextUnformatted(ui->config.title ? ui->config.title : "Settings");
    ImGui::PopStyleColor();
    if (ui->config.subtitle && ui->config.subtitle[0]) {
      ImGui::SameLine();
      float sw = ImGui::CalcTextSize(ui->config.subtitle).x;
      ImGui::SetCursorPosX(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x - sw);
      ImGui::TextDisabled("%s", ui->config.subtitle);
    }
    ImGui::Separator();

    // Footer measures first, so the body leaves room for it.
    ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImGuiStyle &st = ImGui::GetStyle();
    float resume_w = ImGui::CalcTextSize("Resume").x;
    char hint[192];
    float bh, e;
    if (touch) {
      bh = std::max(0.82f * m.row, ImGui::GetFrameHeight());
      e = std::min(0.4f * avail.x, std::max(320.0f, 2 * m.lg + resume_w));
      snprintf(hint, sizeof hint, "Tap a section or setting");
    } else {
      bh = ImGui::GetFrameHeight();
      e = std::min(0.4f * avail.x, 2 * m.lg + resume_w);
      // The compact footer names Select and Back only, to keep it short.
      const char *format = compact ? "%s  Select  %s  Back" : "%s  Select    %s  Back    D-pad / Arrows  Navigate";
      snprintf(hint, sizeof hint, format, ui->config.select_label ? ui->config.select_label : "Select",
               ui->config.back_label ? ui->config.back_label : "Back");
    }
    float dw = std::max(1.0f, avail.x - e - st.ItemSpacing.x);
    // Measured with the same width the footer child gets, so the wrapped hint and status fit its
    // height.
    float text_h = ImGui::CalcTextSize(hint, nullptr, false, dw).y;
    if (ui->status_ticks != 0) text_h += ImGui::CalcTextSize(ui->status, nullptr, false, dw).y + st.ItemSpacing.y;
    float fh = std::max(touch ? bh : ImGui::GetFrameHeight(), text_h);
    // Kept at 1 or more because ImGui reads a zero or negative child height as a request to fill
    // the remaining space.
    float h = std::max(1.0f, avail.y - (m.lg + fh + 2));

    bool two_columns = size.x >= two_col_w;
    if (!two_columns) {
      qarn_imgui_begin_child("##content", ImVec2(0, h), true);
      if (!ui->in_section) {
        draw_sections(f, false);
      } else {
        if (ImGui::SmallButton("< Back")) {
          // Goes up one level at a time: out of the folder first, and out of the section only if
          // no folder was left.
          if (!qarn_runtime_ui_leave_folder(ui)) qarn_runtime_ui_leave_section(ui);
        }
        ImGui::SameLine();
        page_title(ui, th);
        ImGui::Separator();
        // Asked again because the Back button may just have left the section.
        if (ui->in_section) draw_rows(f);
      }
      ImGui::EndChild();
    } else {
      // The page stays visible here even while the section list has the focus, so Back is needed
      // only inside a folder and does not leave the section.
      float sw = touch ? std::clamp(0.2f * size.x, 280.0f, 520.0f) : 190.0f * o;
      qarn_imgui_begin_child("##sections", ImVec2(sw, h), true);
      draw_sections(f, true);
      ImGui::EndChild();
      ImGui::SameLine();
      qarn_imgui_begin_child("##items", ImVec2(0, h), true);
      if (ui->folder[0]) {
        if (ImGui::SmallButton("< Back")) qarn_runtime_ui_leave_folder(ui);
        ImGui::SameLine();
      }
      page_title(ui, th);
      ImGui::Separator();
      draw_rows(f);
      ImGui::EndChild();
    }

    ImGui::Separator();
    qarn_imgui_begin_child("##footer", ImVec2(dw, fh), false,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Position 0 wraps at the right edge of the child, as the measurement above assumed.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", hint);
    if (ui->status_ticks != 0) {
      ImGui::PushStyleColor(ImGuiCol_Text, vec(th.accent2));
      ImGui::TextUnformatted(ui->status);
      ImGui::PopStyleColor();
      // Ticks only after the status was measured and drawn, so both see the same state within a
      // frame.
      advance_status(ui);
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    ImGui::SameLine();
    // Closing takes effect on the next draw; the rest of this function still runs and restores
    // ImGui's stacks.
    if (ImGui::Button("Resume", ImVec2(e, touch ? bh : 0.0f))) qarn_runtime_ui_close(ui);
    ImGui::PopID();
  }
  ImGui::End();
  // The counts must equal the pushes above, 11 colours and 8 style variables; a new push needs its
  // count raised here.
  ImGui::PopStyleColor(11);
  ImGui::PopStyleVar(8);
}

}  // namespace

// Needs a current ImGui context and a started frame; without a context or a display size it draws
// nothing.
void qarn_runtime_ui_render_imgui(QarnRuntimeUi *ui) {
  if (!ui || !ImGui::GetCurrentContext()) return;
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  if (d.x <= 0 || d.y <= 0) return;
  LauncherTheme th;
  launcher_theme_for_game(&th, ui->config.platform);
  // Rebuilt from the theme on each call, so the scaling in draw_menu does not build up from frame
  // to frame.
  Metrics m{th.space_sm, th.space_md, th.space_lg, th.radius, th.radius_large, th.row_height};
  if (ui->open) draw_menu(ui, th, m);
  draw_toast(ui, th, m);
}
