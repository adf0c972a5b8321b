// Stand-in for the chat overlay until it is built: no commands, nothing drawn.
#include "host/cyc_chat.h"

void cyc_chat_register() {}
void cyc_chat_draw(SDL_Renderer *) {}
uint8_t cyc_chat_frame(uint8_t pad) { return pad; }
