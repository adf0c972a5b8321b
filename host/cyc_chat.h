// The chat overlay of the control port, as the window calls it: nine
// commands that a chat bridge drives, player 1's input effects, RAM effects
// and routine calls, and the overlay drawn over the whole window.
#pragma once
#include <SDL2/SDL.h>
#include <cstdint>

// Registers the chat's nine control-port commands (after the host's).
void cyc_chat_register_tcp();
// Draws the overlay over the picture (no present); nothing while the feature
// is off or nothing is shown. A texture or buffer that cannot be made skips
// the frame.
void cyc_chat_draw(SDL_Renderer *renderer);
// Filters player 1's pad byte of an emulated frame through the chat's input
// effects and applies the RAM effects due; returns the byte the game gets.
uint8_t cyc_chat_frame(uint8_t pad);
