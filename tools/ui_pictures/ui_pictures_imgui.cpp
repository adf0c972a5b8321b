// Draws the in-game menu with the real ImGui frame through the real
// SDL_Renderer backend onto an SDL software renderer (no window) and writes
// the pictures as PNG into the folder given:
//   imgui-folder-1280x720.png  two columns, Game > Advanced, status, toast
//   imgui-game-1280x720.png    two columns, the Game page with a range row
//   imgui-page-640x480.png     one column, the Game page
#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/qp_png.h"
#include "tests/ui/menu_argb_scenes.h"
#include "ui/qarn_imgui_compat.h"
#include "ui/runtime_ui_imgui.h"

namespace {

// Renders `frames` ImGui frames of the menu over the scene backdrop; the
// last one lands in `out`. False on an SDL or backend failure.
bool draw(QarnRuntimeUi *ui, int w, int h, int frames, std::vector<uint32_t> &out) {
  SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return false;
  SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
  if (!renderer) {
    SDL_FreeSurface(surface);
    return false;
  }
  ImGuiContext *ctx = ImGui::CreateContext();
  bool ok = qarn_imgui_check_version() && qarn_imgui_renderer_init(renderer);
  if (ok) {
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2((float)w, (float)h);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    std::vector<uint32_t> backdrop = scene_backdrop(w, h);
    for (int i = 0; i < frames; ++i) {
      SDL_LockSurface(surface);
      for (int y = 0; y < h; ++y)
        memcpy(static_cast<uint8_t *>(surface->pixels) + (size_t)y * surface->pitch, &backdrop[(size_t)y * w],
               (size_t)w * 4);
      SDL_UnlockSurface(surface);
      qarn_imgui_renderer_new_frame();
      ImGui::NewFrame();
      qarn_runtime_ui_render_imgui(ui);
      ImGui::Render();
      qarn_imgui_backends_render(ImGui::GetDrawData());
      SDL_RenderPresent(renderer);
    }
    out.resize((size_t)w * h);
    SDL_LockSurface(surface);
    for (int y = 0; y < h; ++y)
      memcpy(&out[(size_t)y * w], static_cast<uint8_t *>(surface->pixels) + (size_t)y * surface->pitch, (size_t)w * 4);
    SDL_UnlockSurface(surface);
    qarn_imgui_renderer_shutdown();
  }
  ImGui::DestroyContext(ctx);
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  struct Picture {
    const char *name;
    int w, h;
    void (*setup)(QarnRuntimeUi *);
  };
  const Picture pictures[] = {
      {"imgui-folder-1280x720.png", 1280, 720,
       [](QarnRuntimeUi *ui) {
         qarn_runtime_ui_open_section(ui, "Game");
         qarn_runtime_ui_enter_folder(ui, 4);
         qarn_runtime_ui_handle_input(ui, QARN_RUI_NAV_DOWN, 1, 0);
         qarn_runtime_ui_set_status(ui, "Saved");
         qarn_runtime_ui_set_toast(ui, "STATE SAVED", "Slot 1 - 12:04");
       }},
      {"imgui-game-1280x720.png", 1280, 720,
       [](QarnRuntimeUi *ui) {
         qarn_runtime_ui_open_section(ui, "Game");
         ui->row = 2;
       }},
      {"imgui-page-640x480.png", 640, 480,
       [](QarnRuntimeUi *ui) {
         qarn_runtime_ui_open_section(ui, "Game");
         ui->row = 1;
       }},
  };
  for (const Picture &p : pictures) {
    SceneHost host;
    QarnRuntimeUi *ui = scene_menu(&host, 0);
    p.setup(ui);
    std::vector<uint32_t> px;
    bool ok = draw(ui, p.w, p.h, 3, px);
    qarn_runtime_ui_destroy(ui);
    std::string path = dir + "/" + p.name;
    if (!ok || !qp_png_write_file(path.c_str(), px.data(), p.w, p.h, p.w)) {
      fprintf(stderr, "cannot draw or write %s: %s\n", path.c_str(), SDL_GetError());
      return 1;
    }
    printf("%s\n", path.c_str());
  }
  return 0;
}
