// The launch options of the command line, the game version text the screens
// show and the translation hook (English only: texts pass through).
#include <cstring>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"

namespace {
// Strips the launcher's own switches from the command line, decides whether the launcher is
// skipped, and holds the version text and the text observer. Parsing yields a choice that the skip
// test then weighs against the saved setting.
char g_game_version[128];
}

int qarn_launcher_parse_cli_args(int *argc, char **argv) {
    if (!argc || !argv || *argc <= 0) return QARN_LAUNCHER_CLI_NONE;
    // Checked before anything moves, so an argument list with a null entry is left untouched.
    for (int i = 1; i < *argc; ++i)
        if (!argv[i]) return QARN_LAUNCHER_CLI_NONE;
    int choice = QARN_LAUNCHER_CLI_NONE;
    int kept = 1;
    bool rest = false;
    for (int i = 1; i < *argc; ++i) {
        const char *a = argv[i];
        // The "--" itself is kept, and switches after it pass through as ordinary arguments.
        if (!rest && std::strcmp(a, "--") == 0) rest = true;
        if (!rest && std::strcmp(a, "--launcher") == 0) {
            choice = QARN_LAUNCHER_CLI_FORCE;
            continue;
        }
        if (!rest && (std::strcmp(a, "--no-launcher") == 0 || std::strcmp(a, "--skip-launcher") == 0)) {
            choice = QARN_LAUNCHER_CLI_SKIP;
            continue;
        }
        // Compacts in place: "prog --launcher a" becomes "prog a" with a count of 2. With several
        // switches the last one decides.
        argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    *argc = kept;
    return choice;
}

bool qarn_launcher_cli_should_skip(int choice, int skip_setting) {
    // A forced launcher beats the saved setting.
    return choice == QARN_LAUNCHER_CLI_SKIP || (skip_setting && choice != QARN_LAUNCHER_CLI_FORCE);
}

void qarn_launcher_set_game_version(const char *text) { safe_copy(g_game_version, text); }

const char *qarn_launcher_get_game_version() { return g_game_version; }

const char *launcher_i18n_language() { return "en"; }

namespace {
void (*g_i18n_observer)(const char *text) = nullptr;
}

const char *launcher_i18n_text(const char *text) {
    // The observer and the caller get "" for null, otherwise the caller's own pointer, not a copy.
    const char *shown = text ? text : "";
    if (g_i18n_observer) g_i18n_observer(shown);
    return shown;
}

void launcher_i18n_set_observer(void (*observer)(const char *text)) { g_i18n_observer = observer; }
