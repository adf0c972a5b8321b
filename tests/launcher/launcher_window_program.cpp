// Calls the launcher entry as the game's bridge does, with the launcher
// screens' frame loop, for the window tests (one process per case):
//   launcher_window_program CONFIG_PATH MODE
// MODE "once" runs one phase, "twice" two in a row, "preserve" keeps SDL
// after the phase and then opens a window on SDL's "opengl" renderer as the
// game window does. Prints "result=%u" per phase and, for "preserve",
// "renderer=%s".
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_entry.h"

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[2];
    QarnLauncherCGameConfig game{};
    game.title = "Vorlen 2";
    game.console_name = "NES";
    game.platform_id = "nes";
    game.config_path = argv[1];
    game.game_holds_bindings = 1;
    QarnLauncherCSettings settings{};
    if (mode == "preserve") qarn_launcher_set_preserve_sdl(1);
    const int phases = mode == "twice" ? 2 : 1;
    for (int i = 0; i < phases; ++i) {
        char rom[512];
        const unsigned r = qarn_launcher_run_window("Vorlen 2 Launcher", &settings, &game, nullptr, nullptr, rom,
                                                    sizeof rom);
        std::printf("result=%u\n", r);
        std::fflush(stdout);
    }
    if (mode != "preserve") return 0;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_Window *w = SDL_CreateWindow("game", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 256, 240, 0);
    SDL_Renderer *ren = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_RendererInfo info{};
    if (ren) SDL_GetRendererInfo(ren, &info);
    std::printf("renderer=%s\n", ren ? info.name : SDL_GetError());
    if (ren) SDL_DestroyRenderer(ren);
    if (w) SDL_DestroyWindow(w);
    SDL_Quit();
    return ren ? 0 : 3;
}
