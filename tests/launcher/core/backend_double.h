// A scripted stand-in for the launcher screens' frame loop: instead of
// drawing frames it plays the screens' part once (set the model's media,
// restart executable, a quit request (one already set stays), a setting and a filled launch record,
// the window's final logical size) and returns the scripted ACTION code.
// With `frames` set it runs a real frame loop instead, in the order the
// screens' loop keeps: the script driver is initialised once (with the
// test's netplay handler), and every frame polls the background job, draws
// a known pattern, steps the script (or its pending step while the job
// runs) and presents.
//
// The pattern of frame F in view V: the whole drawable cleared to
// (F mod 256, 16 x V, 0x5A), then its top kFramePatternBand rows to white.
// Each frame prints "frame=F view=V job=J action=A size=WxH" (the drawable)
// on stdout after its step.
#pragma once

#include <cstdint>
#include <string>

struct LauncherModel;

constexpr int kFramePatternBand = 8;

struct BackendScript {
    int action = 1;
    bool quit = false;
    bool clear_rom = false;          // empty the model's chosen path
    std::string rom_path;            // non-empty: the model's chosen path
    std::string patch_cache;         // the model's patched-ROM cache path
    std::string restart_exe;
    int window_scale = 0;            // non-zero: set in the model's settings
    bool fill_launch = false;        // a match filled during the session
    int logical_w = 0, logical_h = 0;  // non-zero: the window's final logical size
    // Called with the model as the entry built it, before the script acts.
    void (*observe)(const LauncherModel *model) = nullptr;
    // The frame loop (see above), at most max_frames frames (then 2).
    bool frames = false;
    int max_frames = 600;
    int (*netplay_handler)(LauncherModel *model, const char *command) = nullptr;
    // Called at the start of every frame with its number.
    void (*on_frame)(LauncherModel *model, int frame) = nullptr;
    // What the double saw.
    int calls = 0;
    std::string assets_during;       // the assets folder while the loop ran
    std::string assets_after;        // the assets folder after the entry returned
    int super_nintendo = -1;
    float background_r = -1;
};

extern BackendScript g_backend_script;

// A program that links the double may define this to fill the script at the
// start of every run (the in-process tests set g_backend_script directly).
__attribute__((weak)) void backend_script_prepare(BackendScript *script);
