// The launcher's file pickers over the desktop dialog layer (plat_dialog):
// open with a file-type check, save, folder, and the picker self-test. The
// type check's warning is an SDL message box over the launcher window, left
// out while that window is hidden or SDL runs without a real display.
#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_text.h"
#include "platform/plat_dialog.h"

namespace {

// Borrowed, never destroyed here. It parents only the warning box; the dialog requests built below
// do not carry it. warn stays silent while it is null, and it has to be replaced or cleared before
// that window is destroyed, because warn hands it to SDL.
SDL_Window *g_parent = nullptr;

bool usable(const char *out, size_t size) { return out && size > 0; }

// With one of these among the patterns the type check accepts every path, even one without an
// extension.
bool is_open_pattern(const char *p) { return std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0; }

// Runs the dialog into out (emptied first): 1, 0 or -1 as plat_dialog_run.
int run_dialog(const plat_dialog_request &q, char *out, size_t size) {
    out[0] = '\0';
    std::string path;
    // The result lands in a string first, so out is written only on 1 and stays empty on 0 or -1.
    const int r = plat_dialog_run(q, &path);
    if (r == 1) safe_copy(out, size, path.c_str());
    return r;
}

void warn(const char *title, const char *text) {
    // SDL answers null here when video is not initialised, so the null test must come before the
    // strcmp calls. The box blocks until it is dismissed, which nobody could do on the dummy or
    // offscreen driver.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!g_parent || (SDL_GetWindowFlags(g_parent) & SDL_WINDOW_HIDDEN) || !driver ||
        std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)
        return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, g_parent);
}

// Points into path at the last dot of the final component, dot included, or returns null. Looking
// past both kinds of separator keeps a dotted folder out of it: "games.v2/rom" gives null,
// "disc.tar.gz" gives ".gz".
const char *extension_of(const char *path) {
    const char *name = path;
    for (const char *c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return std::strrchr(name, '.');
}

}  // namespace

void launcher_files_set_parent(SDL_Window *window) { g_parent = window; }

// Builds the readable list for filter labels and warnings. "*.iso", "*.ISO", "*.cue", "*" become
// ".iso, .cue (other filenames also shown)"; without a usable pattern the text is "Any file".
void launcher_picker_extension_list(const char *const *patterns, int count, char *out, size_t size) {
    std::string list;
    bool open = false;
    for (int i = 0; patterns && i < count; ++i) {
        const char *p = patterns[i];
        if (!p || !*p) continue;
        if (is_open_pattern(p)) {
            open = true;
            continue;
        }
        bool seen = false;
        // Earlier entries are compared without regard to case, so the first spelling is the one
        // shown. They may be null, hence the test before strcasecmp.
        for (int k = 0; k < i && !seen; ++k)
            seen = patterns[k] && strcasecmp(patterns[k], p) == 0;
        if (seen) continue;
        const char *shown = p[0] == '*' && p[1] == '.' ? p + 1 : p;
        if (!list.empty()) list += ", ";
        list += shown;
    }
    if (list.empty()) list = "Any file";
    if (open) list += " (other filenames also shown)";
    safe_copy(out, size, list.c_str());
}

// No patterns means no restriction. Otherwise the last extension has to equal one pattern's,
// ignoring case: "*.bin" accepts GAME.BIN. A null path passes only through a wildcard.
bool launcher_picker_type_ok(const char *path, const char *const *patterns, int count) {
    if (!patterns || count <= 0) return true;
    const char *ext = path ? extension_of(path) : nullptr;
    for (int i = 0; i < count; ++i) {
        const char *p = patterns[i];
        if (!p) continue;
        if (is_open_pattern(p)) return true;
        if (p[0] == '*' && p[1] == '.' && p[2] && ext && strcasecmp(p + 1, ext) == 0) return true;
    }
    return false;
}

int launcher_native_file_picker_available() { return plat_dialog_available(); }

// Returns 1 with the path in out, or the dialog's own 0 or -1. A file of the wrong type also gives
// 0, after the warning.
int launcher_try_pick_file(const char *title, const char *const *patterns, int pattern_count,
                           const char *filter_label, char *out, size_t size) {
    if (!usable(out, size)) return -1;
    out[0] = '\0';
    char list[512];
    launcher_picker_extension_list(patterns, pattern_count, list, sizeof list);
    // Both buffers must live until the dialog returns, since the request only points at the
    // filter. A label "Discs" gives "Discs (.iso, .cue)".
    char filter[768];
    if (filter_label && *filter_label)
        std::snprintf(filter, sizeof filter, "%s (%s)", filter_label, list);
    else
        safe_copy(filter, list);
    plat_dialog_request q;
    q.kind = PLAT_DIALOG_OPEN;
    q.title = title ? title : "Select file";
    q.patterns = patterns;
    q.pattern_count = patterns ? pattern_count : 0;
    q.filter = filter;
    const int r = run_dialog(q, out, size);
    if (r != 1) return r;
    // A dialog filter does not guarantee the type of the file that comes back, so the result is
    // checked again.
    if (launcher_picker_type_ok(out, patterns, pattern_count)) return 1;
    char text[640];
    std::snprintf(text, sizeof text, "This file type is not supported here.\nChoose a file with one of these extensions: %s",
                  list);
    warn(title && *title ? title : "Select file", text);
    // Emptied so that a caller ignoring the result cannot pick up the refused path.
    out[0] = '\0';
    return 0;
}

// Folds -1 into 0, for callers that only need to know whether a path was chosen.
int launcher_pick_file(const char *title, const char *const *patterns, int pattern_count, const char *filter_label,
                       char *out, size_t size) {
    const int r = launcher_try_pick_file(title, patterns, pattern_count, filter_label, out, size);
    return r == 1 ? 1 : 0;
}

int launcher_pick_rom(char *out, size_t size) { return launcher_pick_file("Select game file", nullptr, 0, nullptr, out, size); }

int launcher_try_pick_folder_in(const char *title, const char *start, char *out, size_t size) {
    if (!usable(out, size)) return -1;
    plat_dialog_request q;
    q.kind = PLAT_DIALOG_FOLDER;
    q.title = title ? title : "Select folder";
    q.start = start;
    return run_dialog(q, out, size);
}

int launcher_try_pick_folder(const char *title, char *out, size_t size) {
    return launcher_try_pick_folder_in(title, nullptr, out, size);
}

int launcher_pick_folder(const char *title, char *out, size_t size) {
    return launcher_try_pick_folder(title, out, size) == 1 ? 1 : 0;
}

// The chosen name is returned as the dialog gave it: no type check follows and no extension is
// added here.
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                                const char *filter_description, char *out, size_t size) {
    if (!usable(out, size)) return -1;
    plat_dialog_request q;
    q.kind = PLAT_DIALOG_SAVE;
    q.title = title ? title : "Save file";
    q.patterns = patterns;
    q.pattern_count = pattern_count > 0 ? pattern_count : 0;
    q.filter = filter_description;
    return run_dialog(q, out, size);
}

int launcher_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                            const char *filter_description, char *out, size_t size) {
    return launcher_try_pick_save_file(title, patterns, pattern_count, filter_description, out, size) == 1 ? 1 : 0;
}

// Returns 1 when the test ran, 0 when the variable is unset, empty, "0" or "false" in exactly that
// case. It opens a real dialog and waits for it; path is a valid string even after -1, because the
// pick empties it first.
int launcher_file_picker_selftest() {
    const char *v = std::getenv("QARN_UI_PICKER_SELFTEST");
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
    std::printf("[picker-selftest] native_available=%d\n", launcher_native_file_picker_available());
    char path[4096];
    const int r = launcher_try_pick_file("Select game file", nullptr, 0, nullptr, path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", r, path);
    std::printf("[picker-selftest] builtin_fallback=%s\n", "no");
    std::fflush(stdout);
    return 1;
}
