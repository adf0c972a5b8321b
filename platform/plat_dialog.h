// Desktop file dialogs through the system's dialog tool: zenity when it is
// on PATH, else kdialog. The tool runs as a child with an argument vector
// (plat_spawn), never through a shell, so titles, patterns and labels reach
// it verbatim as single arguments. The call blocks until the dialog closes.
#pragma once

#include <string>

enum plat_dialog_kind { PLAT_DIALOG_OPEN = 0, PLAT_DIALOG_SAVE = 1, PLAT_DIALOG_FOLDER = 2 };

// One named filter of a file dialog.
struct plat_dialog_filter {
    const char *label = nullptr;             // words shown for the filter
    const char *const *patterns = nullptr;   // such as "*.mcd"
    int pattern_count = 0;
};

struct plat_dialog_request {
    plat_dialog_kind kind = PLAT_DIALOG_OPEN;
    const char *title = nullptr;             // null or empty: the tool's own title
    const char *const *patterns = nullptr;   // file-name patterns such as "*.nes"
    int pattern_count = 0;                   // 0 or less: no filter
    const char *filter = nullptr;            // words for the filter; null: the patterns
    const char *start = nullptr;             // folder to start in; null or empty: the tool's choice
    // Named filters in order (the first selected); when given they replace
    // patterns and filter.
    const plat_dialog_filter *filters = nullptr;
    int filter_count = 0;
    const char *start_file = nullptr;        // file (path) to pre-fill; wins over start
    const char *default_ext = nullptr;       // save: added (after a dot) to a chosen name without one
};

// 1 when zenity or kdialog is on PATH, else 0.
int plat_dialog_available();

// Shows the dialog. Returns 1 with the chosen path in *path, 0 when the
// player cancelled (exit status 1 or an empty answer), -1 when no tool is
// there or it could not run (spawn failure, a signal, any other exit status).
// A save dialog asks before replacing an existing file.
int plat_dialog_run(const plat_dialog_request &request, std::string *path);
