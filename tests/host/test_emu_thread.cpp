// The emulation thread's hand-off: the frame runs on "nes-emulation" while
// the main thread does its own work on its own data, and the main thread
// sees the frame's writes once the call returns (run under ThreadSanitizer by
// tools/tsan/run-tsan.sh); a thread that cannot be made runs nothing.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/cyc_emu_thread.h"

namespace {

// The "machine" (written by the frame only) and the main thread's own copy.
std::vector<int> g_machine(4096, 0);
long g_frames = 0;
SDL_threadID g_frame_thread = 0;
std::vector<int> g_picture(4096, 0);
long g_meanwhile = 0;

void frame() {
    g_frame_thread = SDL_ThreadID();
    ++g_frames;
    for (int &v : g_machine) v += 1;
}

void meanwhile(void *user) {
    long sum = 0;
    for (int v : g_picture) sum += v;
    *static_cast<long *>(user) = sum;
    ++g_meanwhile;
}

bool thread_named(const char *name) {
    DIR *d = opendir("/proc/self/task");
    if (!d) return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string comm = std::string("/proc/self/task/") + e->d_name + "/comm";
        if (FILE *f = std::fopen(comm.c_str(), "r")) {
            char buf[64] = "";
            if (std::fgets(buf, sizeof buf, f) && std::strncmp(buf, name, std::strlen(name)) == 0) found = true;
            std::fclose(f);
        }
    }
    closedir(d);
    return found;
}

TEST(EmuThread, FramesRunThereWhileTheMainThreadWorksHere) {
    long seen = -1;
    for (int i = 1; i <= 200; ++i) {
        ASSERT_TRUE(cyc_emu_thread_run(frame, meanwhile, &seen));
        // The frame's writes are visible here once the call returns.
        ASSERT_EQ(g_frames, i);
        ASSERT_EQ(g_machine[4095], i);
        EXPECT_EQ(seen, static_cast<long>(i - 1) * 4096);
        g_picture = g_machine;
    }
    EXPECT_EQ(g_meanwhile, 200);
    EXPECT_TRUE(cyc_emu_thread_started());
    EXPECT_NE(g_frame_thread, SDL_ThreadID());
    EXPECT_TRUE(thread_named("nes-emulation"));
    cyc_emu_thread_stop();
    EXPECT_FALSE(cyc_emu_thread_started());
    EXPECT_FALSE(thread_named("nes-emulation"));
    // A later run starts a new thread.
    ASSERT_TRUE(cyc_emu_thread_run(frame, nullptr, nullptr));
    EXPECT_EQ(g_frames, 201);
    cyc_emu_thread_stop();
}

TEST(EmuThread, AThreadThatCannotBeMadeRunsNothing) {
    // No thread gets a terabyte of stack.
    SDL_SetHint(SDL_HINT_THREAD_STACK_SIZE, "1099511627776");
    const long before = g_frames;
    long seen = 0;
    EXPECT_FALSE(cyc_emu_thread_run(frame, meanwhile, &seen));
    EXPECT_EQ(g_frames, before);
    EXPECT_FALSE(cyc_emu_thread_started());
    SDL_SetHint(SDL_HINT_THREAD_STACK_SIZE, "0");
    EXPECT_TRUE(cyc_emu_thread_run(frame, nullptr, nullptr));
    EXPECT_EQ(g_frames, before + 1);
    cyc_emu_thread_stop();
}

}  // namespace
