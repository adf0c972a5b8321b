// A scripted stand-in for the launcher screens' frame loop: instead of
// drawing frames it plays the screens' part once (set the model's media,
// restart executable, a quit request (one already set stays), a setting and a filled launch record,
// the window's final logical size) and returns the scripted ACTION code.
#pragma once

#include <cstdint>
#include <string>

struct LauncherModel;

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
