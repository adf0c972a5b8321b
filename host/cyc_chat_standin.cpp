// Stand-in for the chat overlay until it is built: no commands, nothing drawn.
#include "host/cyc_chat.h"

void cyc_chat_register() {}
void cyc_chat_draw(SDL_Renderer *) {}
