// The chat overlay of the control port, as the window calls it.
#pragma once
#include <SDL2/SDL.h>
#include <cstdint>

// Registers the chat's control-port commands.
void cyc_chat_register();
// Draws the chat overlay over the picture (no present).
void cyc_chat_draw(SDL_Renderer *renderer);
// Filters player 1's pad byte of a running frame through the chat's input
// effects; returns the byte the game gets.
uint8_t cyc_chat_frame(uint8_t pad);
