// Media selection (launcher_model_set_rom): records the chosen path, reads
// and identifies a cartridge image or sizes a disc image, lets the game
// refuse a verified file and refreshes what follows from the choice.
#include "launcher/core/launcher_media.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/identification.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_game_options.h"
#include "launcher/core/launcher_media_internal.h"
#include "launcher/core/launcher_text.h"

namespace {

// Turns a chosen path into the model's media state. The path is stored and older results are
// cleared; then a disc image is only measured, while a cartridge image is read into memory and
// identified, through the game's loader if it has one. The game's accept callback comes next, and
// the save size, patch offer and BIOS status are refreshed last because they depend on the
// outcome. An SBI path takes a side route that can call the selection again with the path the game
// returns.
const char kNotOpened[] = "This file could not be opened. It may have been moved or deleted.";
const char kNotRead[] = "This file could not be read.";

// "game.SBI" matches; the length test keeps the index from going below zero on short paths.
bool ends_in_sbi(const char *path) {
    const size_t n = std::strlen(path);
    return n >= 4 && path[n - 4] == '.' && lps_streq_ci(path + n - 3, "sbi");
}

void unreadable(LauncherModel *m, const char *message) {
    m->rom_state = 6;
    safe_copy(m->rom_details, message);
}

void size_text(LauncherModel *m, uint64_t size) {
    // 131072 bytes make one Mbit, so 524288 bytes read "0.50 MB (4 Mbit)". The Mbit part is
    // rounded down.
    std::snprintf(m->rom_identity, sizeof m->rom_identity, "%.2f MB (%llu Mbit)", double(size) / (1024.0 * 1024.0),
                  static_cast<unsigned long long>(size / 131072));
}

// Step 2: an SBI file pairs with the chosen disc instead of being chosen.
void choose_sbi(LauncherModel *m, const char *path) {
    m->error_text[0] = '\0';
    const QarnLauncherCGameConfig *g = m->game;
    if (!m->media_chosen || !g || !g->sbi_pair) {
        safe_copy(m->error_text, "Select a supported disc first, then select its matching SBI file.");
        return;
    }
    char out[512] = {0};
    // On success the path the callback wrote is chosen like any other; on failure the current disc
    // stays and the callback's message is shown.
    if (g->sbi_pair(m->rom_path, path, out, sizeof out, m->error_text, sizeof m->error_text)) {
        out[511] = '\0';
        launcher_model_set_rom(m, out);
    }
    m->error_text[sizeof m->error_text - 1] = '\0';
}

// A disc that cannot be opened or measured leaves rom_identity empty and sets no error here; the
// caller then shows "--".
void size_disc(LauncherModel *m) {
    std::FILE *f = lm_fopen_utf8(m->rom_path, "rb");
    if (!f) return;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) size_text(m, uint64_t(st.st_size));
    std::fclose(f);
}

void read_with_loader(LauncherModel *m) {
    const QarnLauncherCGameConfig *g = m->game;
    uint8_t *data = nullptr;
    uint64_t size = 0;
    char error[1024] = {0};
    const int ok = g->cart_load(g->media_user, m->rom_path, &data, &size, error, sizeof error);
    error[sizeof error - 1] = '\0';
    // Success needs all three: the loader's result, a buffer and a size above zero.
    if (ok && data && size > 0) {
        size_text(m, size);
        lm_identify_rom(m, data, size);
    } else {
        unreadable(m, error[0] ? error : kNotRead);
    }
    // The buffer goes back through the game's own release function, even when the load reported
    // failure. Identification must be done with the bytes by then.
    if (data) g->cart_release(g->media_user, data);
}

void read_cartridge(LauncherModel *m) {
    std::FILE *f = lm_fopen_utf8(m->rom_path, "rb");
    if (!f) {
        unreadable(m, kNotOpened);
        return;
    }
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
        const uint64_t size = uint64_t(st.st_size);
        size_text(m, size);
        uint8_t *data = static_cast<uint8_t *>(std::malloc(size_t(size)));
        // A failed allocation and a short read end the same way, so a partly read image is not
        // identified.
        if (data && std::fread(data, 1, size_t(size), f) == size_t(size))
            lm_identify_rom(m, data, size);
        else
            unreadable(m, kNotRead);
        std::free(data);
    }
    std::fclose(f);
    // A zero size or failed fstat skips the block above; a state still at 0 is then reported as an
    // empty file.
    if (m->rom_state == 0) unreadable(m, "This file is empty.");
}

// Step 6: read or size the chosen medium.
void read_medium(LauncherModel *m) {
    if (!m->media_chosen) return;
    const LauncherSystemProfile *p = m->system_profile;
    // Tested ahead of the loader, so disc images are not read into memory even if the game
    // supplies one.
    const bool disc = p && (p->media_kind == 1 || (p->profile_id && std::strcmp(p->profile_id, "ps2") == 0));
    const QarnLauncherCGameConfig *g = m->game;
    if (disc)
        size_disc(m);
    else if (g && g->cart_load && g->cart_release)
        read_with_loader(m);
    else
        read_cartridge(m);
}

void set_display_name(LauncherModel *m) {
    const char *name = m->rom_path;
    // Both separators count, so "C:\games/a.bin" shows as "a.bin".
    for (const char *p = m->rom_path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    safe_copy(m->media_label, m->media_chosen ? name : "(none)", 127);
}

}  // namespace

void launcher_model_set_rom(LauncherModel *m, const char *path) {
    if (!m) return;
    // A locked ROM, once chosen, can only be chosen again (re-identified).
    if (m->rom_locked && m->media_chosen && !(path && std::strcmp(path, m->rom_path) == 0)) return;
    if (path && ends_in_sbi(path)) {
        choose_sbi(m, path);
        return;
    }
    m->error_text[0] = '\0';
    // Runs while the model still describes the previous medium; the result is handed to
    // lm_disc_after_choice once the new one has been read.
    const bool same_refused = lm_disc_before_choice(m, path);

    m->media_chosen = path && path[0];
    safe_copy(m->rom_path, m->media_chosen ? path : "", 511);

    m->rom_patch_cache[0] = '\0';
    m->rom_patch_sha1[0] = '\0';
    set_display_name(m);
    // Emptied before reading so that the check afterwards can tell whether a size was found.
    m->rom_identity[0] = '\0';
    lm_clear_identification(m);

    read_medium(m);
    if (!m->rom_identity[0]) safe_copy(m->rom_identity, "--");

    lm_disc_after_choice(m, same_refused);

    const QarnLauncherCGameConfig *g = m->game;
    if (g && g->rom_accept) {
        // The game gets null when nothing is chosen or the state is not 1. If it refuses a path,
        // the file is marked unreadable and null is sent as well.
        if (!m->media_chosen || m->rom_state != 1) {
            g->rom_accept(nullptr);
        } else if (!g->rom_accept(m->rom_path)) {
            unreadable(m, "The selected file could not be read again.");
            g->rom_accept(nullptr);
        }
    }
    launcher_model_refresh_native_save_size(m);
    // Worked out after reading, since it needs the new medium's rom_crc_matched.
    m->msu1_offered = m->msu1_patch_offered && m->msu1_patch_path && m->msu1_patch_path[0] && m->media_chosen &&
                      m->rom_crc_matched && !m->msu1_done;
    if (m->bios_required && g && (g->bios_verify || g->bios_check)) launcher_model_refresh_bios_status(m);
}
