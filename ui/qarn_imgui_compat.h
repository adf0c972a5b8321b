// What differs between the Dear ImGui this project builds with (Debian's
// 1.86) and the newer releases the menu code was laid out for. Everything
// ImGui-facing includes this header and calls ImGui directly otherwise.
#pragma once
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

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
