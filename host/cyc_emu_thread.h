// The emulation thread "nes-emulation": runs one frame at a time for the main
// thread, which does other work (in-between pictures) meanwhile and then
// waits for it. Only one of the two threads runs frame code at a time: the
// main thread posts "go", runs its own work, and touches the machine again
// only after "done". Created on first use; main thread only.
#pragma once

// Runs `frame` on the emulation thread while `meanwhile(user)` runs here,
// then waits for the frame. False (nothing run) when the thread or its
// semaphores cannot be made; the caller then runs the frame itself.
bool cyc_emu_thread_run(void (*frame)(), void (*meanwhile)(void *user), void *user);
// True once the thread exists.
bool cyc_emu_thread_started();
// Ends the thread (after its current frame) and frees the semaphores.
void cyc_emu_thread_stop();
