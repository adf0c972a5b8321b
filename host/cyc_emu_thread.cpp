// The emulation thread: see cyc_emu_thread.h. The frame function is handed
// over before "go" is posted and read by the thread after it waits, so the
// semaphores order every access.
#include "host/cyc_emu_thread.h"

#include <SDL2/SDL.h>

#include "host/cyc_affinity.h"

namespace {

SDL_Thread *s_emu_thread = nullptr;
SDL_sem *s_emu_go = nullptr, *s_emu_done = nullptr;
SDL_atomic_t s_emu_quit;
void (*s_frame)() = nullptr;

int emu_main(void *) {
    cyc_affinity_pin(1);
    for (;;) {
        SDL_SemWait(s_emu_go);
        if (SDL_AtomicGet(&s_emu_quit)) return 0;
        s_frame();
        SDL_SemPost(s_emu_done);
    }
}

}  // namespace

bool cyc_emu_thread_run(void (*frame)(), void (*meanwhile)(void *user), void *user) {
    if (!frame) return false;
    if (!s_emu_thread) {
        if (!s_emu_go) s_emu_go = SDL_CreateSemaphore(0);
        if (!s_emu_done) s_emu_done = SDL_CreateSemaphore(0);
        if (!s_emu_go || !s_emu_done) return false;
        cyc_affinity_pin(0);
        SDL_AtomicSet(&s_emu_quit, 0);
        s_emu_thread = SDL_CreateThread(emu_main, "nes-emulation", nullptr);
        if (!s_emu_thread) return false;
    }
    s_frame = frame;
    SDL_SemPost(s_emu_go);
    if (meanwhile) meanwhile(user);
    SDL_SemWait(s_emu_done);
    return true;
}

bool cyc_emu_thread_started() { return s_emu_thread != nullptr; }

void cyc_emu_thread_stop() {
    if (s_emu_thread) {
        SDL_AtomicSet(&s_emu_quit, 1);
        SDL_SemPost(s_emu_go);
        SDL_WaitThread(s_emu_thread, nullptr);
        s_emu_thread = nullptr;
    }
    if (s_emu_go) SDL_DestroySemaphore(s_emu_go);
    if (s_emu_done) SDL_DestroySemaphore(s_emu_done);
    s_emu_go = s_emu_done = nullptr;
}
