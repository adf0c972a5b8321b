// The in-game overlay's test harness: a private Xvfb display, a real SDL
// window and renderer, a real settings record written to a scratch
// config.ini, the demo cartridge's machine for real save states, and a
// scripted clock, frame count and netplay state. One harness per test
// process (the overlay and the machine are process-wide).
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cyc/cyc_run.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_state.h"
#include "host/cyc_settings.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"
#include "ui/cyc_ui.h"

namespace overlay_test {

// Scripted by the tests; the window's services read them.
inline uint32_t g_frames = 0;
inline uint64_t g_now = 1000;
inline bool g_online = false;
inline int g_apply = 0, g_save = 0, g_quit = 0, g_mods_changed = 0;
inline std::string g_settings_path;
inline cyc_settings g_settings;
// When set, state_save hands out buffers of this size (memory caps), in an
// allocation of g_fake_state_capacity bytes when that is larger (as the
// serializer's buffer has room to spare).
inline size_t g_fake_state_size = 0;
inline size_t g_fake_state_capacity = 0;
inline int g_restores = 0;

inline void apply_settings() { ++g_apply; }
inline bool save_settings() {
    ++g_save;
    return cyc_settings_save(&g_settings, g_settings_path.c_str(), nullptr) != 0;
}
inline void request_quit() { ++g_quit; }
inline uint32_t frames_done() { return g_frames; }
inline uint64_t now_ms() { return g_now; }
inline void mods_changed() { ++g_mods_changed; }
inline bool states_available() { return !g_online; }
inline bool state_save(void **data, size_t *size, char *error, size_t error_size) {
    if (g_fake_state_size) {
        *data = std::calloc(1, g_fake_state_capacity > g_fake_state_size ? g_fake_state_capacity : g_fake_state_size);
        *size = g_fake_state_size;
        return *data != nullptr;
    }
    return cyc_state_save(data, size, error, error_size);
}
inline bool restore_state_blob(const void *data, size_t size, char *error, size_t error_size) {
    if (g_online) {
        std::snprintf(error, error_size, "State loading is unavailable during online play");
        return false;
    }
    const bool ok = cyc_state_load(data, size, error, error_size);
    if (ok) ++g_restores;
    return ok;
}

struct Harness {
    XvfbDisplay x;
    ScratchDir dir{"overlay"};
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    cyc_ui_host host{};
    std::string slot_base;
    bool ok = false;

    // Opens the window and boots the demo cartridge; the overlay starts with
    // start() so tests can change the record first.
    Harness() {
        g_frames = 0;
        g_now = 1000;
        g_online = false;
        g_apply = g_save = g_quit = g_mods_changed = g_restores = 0;
        g_fake_state_size = g_fake_state_capacity = 0;
        if (!x.ok()) return;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return;
        window = SDL_CreateWindow("overlay", 0, 0, 768, 720, SDL_WINDOW_SHOWN);
        if (window) renderer = SDL_CreateRenderer(window, -1, std::getenv("OVERLAY_ACCELERATED") ? 0 : SDL_RENDERER_SOFTWARE);
        if (!renderer) return;
        std::ifstream in(VORLEN_DEMO_ROM, std::ios::binary);
        std::vector<u8> rom((std::istreambuf_iterator<char>(in)), {});
        if (!cyc_load_ines(rom.data(), rom.size())) return;
        cyc_power_on(0);
        cyc_run_power_on();
        for (int i = 0; i < 10; ++i) cyc_run_frame();
        g_settings_path = dir / "config.ini";
        cyc_settings_default(&g_settings);
        slot_base = dir / "saves/demo.vovodaze";
        host.settings = &g_settings;
        host.apply_settings = apply_settings;
        host.save_settings = save_settings;
        host.request_quit = request_quit;
        host.frames_done = frames_done;
        host.now_ms = now_ms;
        host.title = "demo";
        host.state_mods_changed = mods_changed;
        host.state_slot_path = slot_base.c_str();
        host.state_save = state_save;
        host.restore_state_blob = restore_state_blob;
        host.states_available = states_available;
        host.frame_seconds = 1.0 / 60.0988;
        ok = true;
    }
    bool start() { return cyc_ui_init(window, renderer, &host); }
    ~Harness() {
        cyc_ui_shutdown();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        // No SDL_Quit: it unloads the X11 libraries, whose own allocations
        // would then show as leaks of an unknown module under LeakSanitizer.
    }
    // Runs the machine one frame and counts it.
    void frame() {
        cyc_run_frame();
        ++g_frames;
    }
    // The window's picture this frame.
    void picture() { cyc_state_ui_picture(cyc_frame_argb(), 256, 240); }
    // Draws one frame of the overlay over a grey picture and reads it back.
    std::vector<uint32_t> draw(int *w = nullptr, int *h = nullptr) {
        SDL_SetRenderDrawColor(renderer, 60, 60, 60, 255);
        SDL_RenderClear(renderer);
        cyc_ui_render();
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        std::vector<uint32_t> px(size_t(ow) * oh);
        // Read the whole output: the read follows the viewport and logical size.
        int lw = 0, lh = 0;
        SDL_RenderGetLogicalSize(renderer, &lw, &lh);
        SDL_Rect vp;
        SDL_RenderGetViewport(renderer, &vp);
        SDL_RenderSetLogicalSize(renderer, 0, 0);
        SDL_RenderSetViewport(renderer, nullptr);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), ow * 4);
        if (lw > 0) SDL_RenderSetLogicalSize(renderer, lw, lh);
        SDL_RenderSetViewport(renderer, &vp);
        SDL_RenderPresent(renderer);
        if (w) *w = ow;
        if (h) *h = oh;
        return px;
    }
};

#define OVERLAY_HARNESS(h)                             \
    overlay_test::Harness h;                           \
    if (!h.x.ok()) GTEST_SKIP() << h.x.why;            \
    ASSERT_TRUE(h.ok) << SDL_GetError()

// The menu's item of an id, or null.
inline const QarnRuntimeUiItem *item(const char *id) {
    QarnRuntimeUi *ui = cyc_ui_runtime();
    if (!ui) return nullptr;
    for (size_t s = 0; s < ui->section_count; ++s)
        for (size_t i = 0; i < qarn_runtime_ui_section_item_count(ui, s); ++i) {
            const QarnRuntimeUiItem *it = qarn_runtime_ui_section_item(ui, s, i);
            if (it && it->id && std::strcmp(it->id, id) == 0) return it;
        }
    return nullptr;
}

// A section's item ids in order.
inline std::vector<std::string> section_ids(const char *name) {
    std::vector<std::string> out;
    QarnRuntimeUi *ui = cyc_ui_runtime();
    for (size_t s = 0; ui && s < ui->section_count; ++s) {
        if (std::strcmp(ui->sections[s], name) != 0) continue;
        for (size_t i = 0; i < qarn_runtime_ui_section_item_count(ui, s); ++i)
            out.push_back(qarn_runtime_ui_section_item(ui, s, i)->id);
    }
    return out;
}

inline std::vector<std::string> sections() {
    std::vector<std::string> out;
    QarnRuntimeUi *ui = cyc_ui_runtime();
    for (size_t s = 0; ui && s < ui->section_count; ++s) out.push_back(ui->sections[s]);
    return out;
}

}  // namespace overlay_test
