// What differs between the Dear ImGui this project builds with (Debian's
// 1.86) and the newer releases the menu code was laid out for. Everything
// ImGui-facing includes this header and calls ImGui directly otherwise.
#pragma once
#include <SDL.h>

#include <cstdarg>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>

// Selectables that let later widgets overlap them (renamed in newer releases).
constexpr ImGuiSelectableFlags kQarnSelectableAllowOverlap = ImGuiSelectableFlags_AllowItemOverlap;

// A child window with or without a border (a bool here, child flags later).
inline bool qarn_imgui_begin_child(const char *id, const ImVec2 &size, bool border, ImGuiWindowFlags flags = 0) {
  return ImGui::BeginChild(id, size, border, flags);
}

// Escape went down this frame; 1.86 reads keys through the key map.
inline bool qarn_imgui_escape_pressed() {
  int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
  return key >= 0 && ImGui::IsKeyPressed(key, false);
}

// Checks the compiled ImGui against the installed headers.
inline bool qarn_imgui_check_version() { return IMGUI_CHECKVERSION(); }

// The SDL_Renderer backend alone (windowless drawing, e.g. onto a software
// renderer's surface); true on success.
inline bool qarn_imgui_renderer_init(SDL_Renderer *renderer) { return ImGui_ImplSDLRenderer_Init(renderer); }
inline void qarn_imgui_renderer_new_frame() { ImGui_ImplSDLRenderer_NewFrame(); }
inline void qarn_imgui_renderer_shutdown() { ImGui_ImplSDLRenderer_Shutdown(); }

// The SDL2 platform backend and the SDL_Renderer backend; true on success.
inline bool qarn_imgui_backends_init(SDL_Window *window, SDL_Renderer *renderer) {
  if (!ImGui_ImplSDL2_InitForSDLRenderer(window)) return false;
  if (!qarn_imgui_renderer_init(renderer)) {
    ImGui_ImplSDL2_Shutdown();
    return false;
  }
  return true;
}
inline void qarn_imgui_backends_new_frame() {
  qarn_imgui_renderer_new_frame();
  ImGui_ImplSDL2_NewFrame();
}
inline void qarn_imgui_backends_render(ImDrawData *draw_data) { ImGui_ImplSDLRenderer_RenderDrawData(draw_data); }
inline void qarn_imgui_backends_shutdown() {
  qarn_imgui_renderer_shutdown();
  ImGui_ImplSDL2_Shutdown();
}

// An SDL texture as ImGui's texture id (a plain pointer in 1.86).
inline ImTextureID qarn_imgui_texture_id(SDL_Texture *texture) { return static_cast<ImTextureID>(texture); }

// The SDL2 platform backend for an OpenGL window and the OpenGL3 renderer
// backend with GLSL "#version 330"; true on success (nothing left set up on
// failure).
inline bool qarn_imgui_gl_backends_init(SDL_Window *window, void *gl_context) {
  if (!ImGui_ImplSDL2_InitForOpenGL(window, gl_context)) return false;
  if (!ImGui_ImplOpenGL3_Init("#version 330")) {
    ImGui_ImplSDL2_Shutdown();
    return false;
  }
  return true;
}
inline void qarn_imgui_gl_renderer_new_frame() { ImGui_ImplOpenGL3_NewFrame(); }
inline void qarn_imgui_gl_platform_new_frame() { ImGui_ImplSDL2_NewFrame(); }
inline void qarn_imgui_gl_render(ImDrawData *draw_data) { ImGui_ImplOpenGL3_RenderDrawData(draw_data); }
inline void qarn_imgui_gl_backends_shutdown() {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
}
// Uploads the atlas again after a rebuild; false without a renderer backend
// (headless) or when the upload fails.
inline bool qarn_imgui_gl_fonts_texture_rebuild() {
  if (!ImGui::GetCurrentContext() || !ImGui::GetIO().BackendRendererUserData) return false;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  return ImGui_ImplOpenGL3_CreateFontsTexture();
}

// Font density. 1.86 has no rasterizer density: a font of logical size
// `size` drawn `density` times denser is rasterized at size x density pixels
// and drawn at 1/density, so ImGui::GetFontSize() and the style stay in
// logical units.
inline float qarn_imgui_font_raster_size(float size, float density) { return size * (density > 0 ? density : 1.0f); }
inline void qarn_imgui_font_set_density(ImFont *font, float density) {
  if (font) font->Scale = 1.0f / (density > 0 ? density : 1.0f);
}
// Custom glyphs come out of the build in atlas pixels; at a density above 1
// their quads and advances are raised so that they keep their logical size
// (a sprite `h` pixels tall shows h logical units tall). Call once after
// the build, for every custom glyph id; the advance table is rebuilt.
inline void qarn_imgui_font_custom_glyphs_logical(ImFont *font, const ImWchar *ids, int count, float density) {
  if (!font || density <= 0 || density == 1.0f) return;
  for (int i = 0; i < count; ++i) {
    ImFontGlyph *g = const_cast<ImFontGlyph *>(font->FindGlyphNoFallback(ids[i]));
    if (!g) continue;
    g->X0 *= density;
    g->Y0 *= density;
    g->X1 *= density;
    g->Y1 *= density;
    g->AdvanceX *= density;
  }
  font->BuildLookupTable();
}
// Private-use code points of sprite glyphs: 1.86's ImWchar is 16 bits, so
// sprites sit at U+E000 + index (1024 fit below U+E400).
constexpr unsigned kQarnSpriteCodepointBase = 0xE000u;

// Colours 1.86 names differently or lacks: the navigation cursor is
// NavHighlight; link text has no slot and is kept here for the widgets.
constexpr ImGuiCol kQarnColNavCursor = ImGuiCol_NavHighlight;
inline ImVec4 &qarn_imgui_text_link_color() {
  static ImVec4 color{0.26f, 0.59f, 0.98f, 1.0f};
  return color;
}
// Keeps the navigation cursor shown even after mouse use (1.86 hides it on
// every mouse move); call each frame after ImGui::NewFrame.
inline void qarn_imgui_nav_cursor_keep_visible() {
  if (ImGuiContext *g = ImGui::GetCurrentContext()) g->NavDisableHighlight = false;
}
// Gamepad navigation on or off (keyboard navigation is left as it is).
inline void qarn_imgui_set_gamepad_nav(bool on) {
  ImGuiIO &io = ImGui::GetIO();
  if (on)
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  else
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
}
// Enter (or keypad Enter) presses the focused button as Space does, as in
// the newer releases; 1.86 maps it only to text input. Not while a text
// field has the keyboard. Call after the backend's NewFrame, before
// ImGui::NewFrame.
inline void qarn_imgui_enter_activates() {
  ImGuiIO &io = ImGui::GetIO();
  if (io.WantTextInput || !(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard)) return;
  const int enter = io.KeyMap[ImGuiKey_Enter], pad_enter = io.KeyMap[ImGuiKey_KeyPadEnter];
  const bool down = (enter >= 0 && io.KeysDown[enter]) || (pad_enter >= 0 && io.KeysDown[pad_enter]);
  if (down) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}
// The mouse position for this frame in display units; 1.86's SDL backend
// polls the pointer in NewFrame, so a position set after it holds.
inline void qarn_imgui_set_mouse_pos(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }

// Focuses the item just submitted (a button too: 1.86's SetKeyboardFocusHere
// reaches only text and slider inputs), with the navigation cursor shown.
inline void qarn_imgui_focus_last_item() {
  ImGuiContext &g = *GImGui;
  ImGuiWindow *window = g.CurrentWindow;
  if (!window || g.LastItemData.ID == 0) return;
  ImGui::FocusWindow(window);
  ImGui::SetFocusID(g.LastItemData.ID, window);
  g.NavInitRequest = false;  // a window's first-item focus would override it
  g.NavInitResultId = 0;
  g.NavDisableHighlight = false;
}

// A gamepad navigation input went down this frame (1.86 reads pads as
// navigation inputs, ImGuiNavInput_*).
inline bool qarn_imgui_pad_pressed(ImGuiNavInput input) {
  const ImGuiIO &io = ImGui::GetIO();
  return input >= 0 && input < ImGuiNavInput_COUNT && io.NavInputsDownDuration[input] == 0.0f;
}

// A gamepad navigation input is held down (1.86's SDL backend maps the left
// face button to ImGuiNavInput_Menu, L1/R1 to FocusPrev/FocusNext).
inline bool qarn_imgui_pad_held(ImGuiNavInput input) {
  const ImGuiIO &io = ImGui::GetIO();
  return input >= 0 && input < ImGuiNavInput_COUNT && io.NavInputs[input] > 0.0f;
}

// Tooltips with the newer releases' delays: the item is hovered (disabled
// items too) for at least 0.15 s and the mouse rested on it for 0.15 s.
constexpr float kQarnTooltipDelay = 0.15f;
struct QarnTooltipHover {
  ImGuiID key = 0;
  int frame = -1;
  float hovered = 0, still = 0;  // seconds hovered, seconds the mouse rested
  bool stationary = false;
};
inline QarnTooltipHover &qarn_imgui_tooltip_hover() {
  static QarnTooltipHover hover;
  return hover;
}
inline bool qarn_imgui_item_hovered_for_tooltip() {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
  ImGuiContext &g = *GImGui;
  const ImGuiID key = g.LastItemData.ID ? g.LastItemData.ID
                                        : ImHashData(&g.LastItemData.Rect, sizeof(ImRect), g.CurrentWindow->ID);
  QarnTooltipHover &h = qarn_imgui_tooltip_hover();
  const bool moved = g.IO.MouseDelta.x != 0 || g.IO.MouseDelta.y != 0;
  if (h.key != key || h.frame < g.FrameCount - 1) {
    h = QarnTooltipHover{};
    h.key = key;
  } else if (h.frame != g.FrameCount) {
    h.hovered += g.IO.DeltaTime;
    h.still = moved ? 0 : h.still + g.IO.DeltaTime;
  }
  h.frame = g.FrameCount;
  if (h.still >= kQarnTooltipDelay) h.stationary = true;
  return h.stationary && h.hovered >= kQarnTooltipDelay;
}
inline void qarn_imgui_set_item_tooltip(const char *fmt, ...) IM_FMTARGS(1);
inline void qarn_imgui_set_item_tooltip(const char *fmt, ...) {
  if (!qarn_imgui_item_hovered_for_tooltip()) return;
  va_list args;
  va_start(args, fmt);
  ImGui::SetTooltipV(fmt, args);
  va_end(args);
}

// A separator with a label at its left (the newer SeparatorText): line
// thickness 3, padding (20, 3), the label centred vertically.
inline void qarn_imgui_separator_text(const char *label) {
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImGuiStyle &style = ImGui::GetStyle();
  const ImVec2 padding(20.0f, 3.0f);
  const float thickness = 3.0f;
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 min_size(label_size.x + padding.x * 2, ImMax(label_size.y + padding.y * 2, thickness));
  const ImRect bb(pos, ImVec2(window->WorkRect.Max.x, pos.y + min_size.y));
  const float baseline = ImFloor((bb.GetHeight() - label_size.y) * 0.5f + 0.99999f);
  ImGui::ItemSize(min_size, baseline);
  if (!ImGui::ItemAdd(bb, window->GetID(label))) return;
  const float line_y = ImFloor((bb.Min.y + bb.Max.y) * 0.5f + 0.99999f);
  const ImVec2 label_pos(pos.x + padding.x, pos.y + baseline);
  const ImU32 col = ImGui::GetColorU32(ImGuiCol_Separator);
  ImDrawList *draw = window->DrawList;
  if (label_size.x > 0) {
    if (label_pos.x - style.ItemSpacing.x > pos.x)
      draw->AddLine(ImVec2(pos.x, line_y), ImVec2(label_pos.x - style.ItemSpacing.x, line_y), col, thickness);
    const float x2 = label_pos.x + label_size.x + style.ItemSpacing.x;
    if (bb.Max.x > x2) draw->AddLine(ImVec2(x2, line_y), ImVec2(bb.Max.x, line_y), col, thickness);
    ImGui::RenderText(label_pos, label);
  } else {
    draw->AddLine(ImVec2(pos.x, line_y), ImVec2(bb.Max.x, line_y), col, thickness);
  }
}

// A child window whose height follows its content, as the newer releases'
// auto-resizing children do: each frame it takes the height its content
// needed the frame before (kept per id in the parent window; 1.86 floors
// child sizes, so the height is rounded up), the first frame one frame
// height. Pair with qarn_imgui_end_child_auto_y.
inline ImVector<ImGuiID> &qarn_imgui_auto_y_stack() {
  static ImVector<ImGuiID> stack;
  return stack;
}
inline bool qarn_imgui_begin_child_auto_y(const char *id, float width, bool border, ImGuiWindowFlags flags = 0) {
  ImGuiWindow *parent = ImGui::GetCurrentWindow();
  const ImGuiID key = parent->GetID(id);
  qarn_imgui_auto_y_stack().push_back(key);
  float height = parent->StateStorage.GetFloat(key, 0.0f);
  if (height <= 0) height = ImGui::GetFrameHeight();
  return ImGui::BeginChild(id, ImVec2(width, height), border, flags | ImGuiWindowFlags_NoScrollbar);
}
inline void qarn_imgui_end_child_auto_y() {
  ImGuiWindow *child = ImGui::GetCurrentWindow();
  const float content = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y;
  const float needed = ImCeil(content + child->WindowPadding.y * 2);
  ImGui::EndChild();
  ImVector<ImGuiID> &stack = qarn_imgui_auto_y_stack();
  if (stack.empty()) return;
  ImGui::GetCurrentWindow()->StateStorage.SetFloat(stack.back(), needed);
  stack.pop_back();
}

// Child flags of the newer releases that callers pass as plain ints: only
// the auto-resizing height is honoured (through the pair above).
constexpr int kQarnChildAutoResizeY = 1 << 6;

// A progress bar. A negative fraction is work of unknown length: a segment a
// fifth of the bar wide sweeps across it as the value moves (pass the
// negated time), as the newer releases draw it; 1.86 clamps such a value
// to an empty bar that never moves.
inline void qarn_imgui_progress_bar(float fraction, const ImVec2 &size, const char *overlay = nullptr) {
  if (fraction >= 0) {
    ImGui::ProgressBar(fraction, size, overlay);
    return;
  }
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImGuiStyle &style = ImGui::GetStyle();
  const ImVec2 at = window->DC.CursorPos;
  const ImVec2 sz = ImGui::CalcItemSize(size, ImGui::CalcItemWidth(), ImGui::GetFontSize() + style.FramePadding.y * 2);
  ImRect bb(at, ImVec2(at.x + sz.x, at.y + sz.y));
  ImGui::ItemSize(sz, style.FramePadding.y);
  if (!ImGui::ItemAdd(bb, 0)) return;
  ImGui::RenderFrame(bb.Min, bb.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);
  bb.Expand(ImVec2(-style.FrameBorderSize, -style.FrameBorderSize));
  constexpr float kSegment = 0.2f;
  const float start = ImFmod(-fraction, 1.0f) * (1.0f + kSegment) - kSegment;
  ImGui::RenderRectFilledRangeH(window->DrawList, bb, ImGui::GetColorU32(ImGuiCol_PlotHistogram), ImSaturate(start),
                                ImSaturate(start + kSegment), style.FrameRounding);
  if (overlay && *overlay) {
    const ImVec2 text = ImGui::CalcTextSize(overlay);
    ImGui::RenderTextClipped(ImVec2(bb.Min.x, bb.Min.y), bb.Max, overlay, nullptr, &text, ImVec2(0.5f, 0.5f), &bb);
  }
}
// Text links (the newer TextLinkOpenURL). Only web addresses open: a url
// that does not begin with "http://" or "https://" (letter case aside) is
// drawn as plain text, so package metadata cannot start other schemes. The
// opener is SDL_OpenURL (0 on success) unless a test installs its own.
inline bool qarn_url_is_web(const char *url) {
  if (!url) return false;
  const char *schemes[2] = {"http://", "https://"};
  for (const char *s : schemes) {
    const size_t n = SDL_strlen(s);
    if (SDL_strncasecmp(url, s, n) == 0 && url[n] != '\0') return true;
  }
  return false;
}
using QarnUrlOpener = int (*)(const char *url);
inline QarnUrlOpener &qarn_imgui_url_opener() {
  static QarnUrlOpener opener = SDL_OpenURL;
  return opener;
}
// Draws label in the link colour, underlined while hovered, with the url as
// its tooltip; a click opens a web url. True when it was clicked and opened.
inline bool qarn_imgui_text_link_open_url(const char *label, const char *url) {
  if (!qarn_url_is_web(url)) {
    ImGui::TextUnformatted(label);
    return false;
  }
  const ImVec2 size = ImGui::CalcTextSize(label);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::PushID(label);
  const bool clicked = ImGui::InvisibleButton("##link", ImVec2(size.x > 0 ? size.x : 1, size.y));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  const ImU32 col = ImGui::ColorConvertFloat4ToU32(qarn_imgui_text_link_color());
  ImGui::PushStyleColor(ImGuiCol_Text, col);
  ImGui::RenderText(pos, label);
  ImGui::PopStyleColor();
  if (hovered) {
    const float y = pos.y + size.y - 1;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), col);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", url);
  }
  return clicked && qarn_imgui_url_opener()(url) == 0;
}

// The id a widget labelled `label` will get, without marking it alive (1.86's
// GetID keeps the id alive, which misleads a group drawn after it).
inline ImGuiID qarn_imgui_peek_id(const char *label) { return ImGui::GetCurrentWindow()->GetIDNoKeepAlive(label); }

// 1.86 keeps one text box's cursor and undo state for its next activation,
// even when the caller's buffer changed meanwhile, and selects all on a
// focus by code only for a fresh state (later versions drop a state whose
// text differs). Forgets the state of the box labelled `label` in the
// current window unless it is being edited, so its next activation starts
// fresh.
inline void qarn_imgui_forget_input_text(const char *label) {
  const ImGuiID id = qarn_imgui_peek_id(label);
  ImGuiInputTextState *state = ImGui::GetInputTextState(id);
  if (state && ImGui::GetActiveID() != id) state->ID = 0;
}
