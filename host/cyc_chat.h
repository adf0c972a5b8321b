// The chat overlay of the control port, as the window calls it.
#pragma once
#include <SDL2/SDL.h>

// Registers the chat's control-port commands.
void cyc_chat_register();
// Draws the chat overlay over the picture (no present).
void cyc_chat_draw(SDL_Renderer *renderer);
