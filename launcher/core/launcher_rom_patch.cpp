// Patch selection, preparation into the patched-ROM cache and the MSU-1
// copy. Outputs are written through the atomic writer: a failure leaves no
// partial file and keeps an older copy of the same name.
#include "launcher/core/launcher_rom_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/crc32.h"
#include "launcher/core/identification.h"
#include "launcher/core/ips_patch.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/sha1.h"
#include "platform/qarn_atomic_file.h"

namespace {

// Turns a chosen ROM and patch into a new file on disk and records the outcome in the model; the
// source ROM is only read. The set, clear and toggle functions edit the patch choice and drop
// earlier results. Preparation then needs a verified ROM, applies the patch in memory, checks the
// image's hash and writes it to the cache under a name made of two hashes. The MSU-1 path is
// separate: it writes a copy beside the ROM and makes that copy the chosen ROM. Both paths share
// read_pair and write_atomic.
const char *file_name(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// The 20 digest bytes become 40 hex digits, and the terminator makes 41.
void sha1_text(const uint8_t *data, uint64_t size, char out[41]) {
    uint8_t d[20];
    qarnui_sha1_compute(data, size, d);
    qarnui_sha1_hex(d, out);
}

// Returns 0 so that a caller can set the status and give up in one statement.
int fail(LauncherModel *m, const char *status) {
    safe_copy(m->rom_patch_status, status);
    return 0;
}

// Both inputs read whole; false (nothing held) when either fails.
bool read_pair(const char *rom, const char *patch, uint8_t **r, uint64_t *rn, uint8_t **p, uint64_t *pn) {
    *r = *p = nullptr;
    // The patch is read only after the ROM succeeded. On success the caller owns both buffers and
    // must free them.
    if (lm_read_whole_file(rom, r, rn) && lm_read_whole_file(patch, p, pn)) return true;
    // Covers a failed patch read, when the ROM buffer is already held; freeing null does nothing.
    std::free(*r);
    *r = nullptr;
    return false;
}

// Writes data to path through the atomic writer: 1 written, 0 could not
// write, -1 could not publish.
int write_atomic(const char *path, const uint8_t *data, uint64_t size) {
    qarn_atomic_file *f = qarn_atomic_file_begin(path, size);
    if (!f) return 0;
    // An empty image skips the write and is still committed as an empty file.
    if (size && !qarn_atomic_file_write(f, data, size_t(size))) {
        qarn_atomic_file_abort(f);
        return 0;
    }
    return qarn_atomic_file_commit(f) ? 1 : -1;
}

}  // namespace

// Both hashes are in the name, so another ROM or another patch gets its own file. Folder "cache"
// and ROM "roms/a.sfc" give "cache/", the ROM's hash, "-", the patch file's hash and ".sfc".
int lm_patch_cache_name(const char *folder, const char *rom_path, const char *rom_sha1, const char *patch_sha1,
                        char out[512]) {
    const char *name = file_name(rom_path);
    const char *dot = std::strrchr(name, '.');
    // The extension is kept up to 12 characters, dot included; a longer or absent one becomes
    // ".rom".
    const char *ext = dot && std::strlen(dot) <= 12 ? dot : ".rom";
    const size_t n = std::strlen(folder);
    // Testing n first keeps an empty folder from indexing before the text.
    const bool has_sep = n && (folder[n - 1] == '/' || folder[n - 1] == '\\');
    const int len = std::snprintf(out, 512, "%s%s%s-%s%s", folder, has_sep ? "" : "/", rom_sha1, patch_sha1, ext);
    // snprintf returns the length it needed, so 511 characters plus the terminator just fit; a
    // longer name was cut and is refused.
    return len >= 0 && len <= 511 ? 1 : 0;
}

// Puts ".msu1" before the extension: "roms/game.sfc" has a directory part of 5 and a stem of 4 and
// becomes "roms/game.msu1.sfc". Without an extension "roms/game" becomes "roms/game.msu1".
int lm_msu1_output_name(const char *rom_path, char out[600]) {
    const char *name = file_name(rom_path);
    // Searching the bare name keeps a dot in a folder, as in "v1.0/game", from being taken for the
    // extension.
    const char *dot = std::strrchr(name, '.');
    const int dir_len = int(name - rom_path);
    const int stem_len = dot ? int(dot - name) : int(std::strlen(name));
    const int len = std::snprintf(out, 600, "%.*s%.*s.msu1%s", dir_len, rom_path, stem_len, name, dot ? dot : "");
    return len >= 0 && len <= 599 ? 1 : 0;
}

void launcher_model_set_rom_patch(LauncherModel *m, const char *path) {
    if (!m || !m->rom_patch_supported) return;
    safe_copy(m->settings.rom_patch_path, path ? path : "", 511);
    // Choosing a patch also enables it; a null or empty path disables patching.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
    m->rom_patch_cache[0] = m->rom_patch_sha1[0] = m->rom_patch_status[0] = '\0';
}

// Works even where patches are not supported, so leftover settings can still be removed.
void launcher_model_clear_rom_patch(LauncherModel *m) {
    if (!m) return;
    QarnLauncherCSettings &s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
    m->rom_patch_cache[0] = m->rom_patch_sha1[0] = m->rom_patch_status[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel *m) {
    if (!m || !m->rom_patch_supported) return;
    if (m->settings.rom_patch_path[0]) {
        m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
        // Switching either way drops the prepared result, so an enabled patch must be prepared
        // again.
        m->rom_patch_cache[0] = m->rom_patch_sha1[0] = '\0';
    } else {
        m->settings.rom_patch_enabled = 0;
        safe_copy(m->rom_patch_status, "Select a patch file first.");
    }
}

// Returns 1 when the launcher may go on, which includes having no patch to apply, and 0 with a
// reason in rom_patch_status.
int launcher_model_prepare_rom_patch(LauncherModel *m) {
    if (!m) return 0;
    QarnLauncherCSettings &s = m->settings;
    if (!m->rom_patch_supported || !s.rom_patch_enabled) {
        m->rom_patch_cache[0] = m->rom_patch_sha1[0] = '\0';
        // With patching off, the plain ROM is recorded as the source and the patch hashes are
        // emptied.
        safe_copy(s.rom_patch_source, m->rom_path, 511);
        s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
        return 1;
    }
    // The ROM's hash is required because it becomes part of the cache name.
    if (!m->media_chosen || m->rom_state != ROM_STATE_VERIFIED || !m->rom_sha1[0])
        return fail(m, "The source ROM must verify before applying a patch.");
    const char *folder = m->game ? m->game->rom_patch_cache_dir : nullptr;
    if (!s.rom_patch_path[0] || !folder || !folder[0])
        return fail(m, "Patch file or cache directory is unavailable.");
    uint8_t *rom, *patch;
    uint64_t rom_size, patch_size;
    if (!read_pair(m->rom_path, s.rom_patch_path, &rom, &rom_size, &patch, &patch_size))
        return fail(m, "Could not read the source ROM or patch file.");
    uint8_t *image = nullptr;
    uint64_t image_size = 0;
    const int applied = rom_patch_apply(rom, rom_size, patch, patch_size, &image, &image_size);
    char patch_sha1[41], image_sha1[41];
    // The patch must be hashed before its buffer is freed; the cache name needs the hash later.
    sha1_text(patch, patch_size, patch_sha1);
    std::free(rom);
    std::free(patch);
    if (!applied) return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");

    int result = 0;
    char cache[512];
    sha1_text(image, image_size, image_sha1);
    // m->game cannot be null here, since a folder was found through it. The expected hash is
    // optional, and strcmp minds case, so it must be spelt as qarnui_sha1_hex writes it.
    const char *expected = m->game->rom_patch_sha1;
    if (expected && expected[0] && std::strcmp(expected, image_sha1) != 0) {
        result = fail(m, "This executable was built for a different patch release.");
    } else {
        // Eight digits with leading zeros: 0x1a2b is stored as "00001a2b".
        std::snprintf(s.rom_patch_crc32, sizeof s.rom_patch_crc32, "%08x", qarnui_crc32_compute(image, image_size));
        if (!lm_patch_cache_name(folder, m->rom_path, m->rom_sha1, patch_sha1, cache)) {
            result = fail(m, "The patched-ROM cache path is too long.");
        } else {
            const int written = write_atomic(cache, image, image_size);
            if (written == 0)
                result = fail(m, "Could not write the patched-ROM cache.");
            else if (written < 0)
                result = fail(m, "Could not publish the patched-ROM cache.");
            else
                result = 1;
        }
    }
    std::free(image);
    // cache is filled only on the path that succeeded, so it must not be read before this return.
    if (!result) return 0;
    safe_copy(m->rom_patch_cache, cache);
    safe_copy(m->rom_patch_sha1, image_sha1);
    safe_copy(s.rom_patch_source, m->rom_path, 511);
    safe_copy(s.rom_patch_sha1, image_sha1);
    safe_copy(m->rom_patch_status, "Patch prepared and checksum-verified.");
    return 1;
}

void launcher_model_apply_msu1_patch(LauncherModel *m) {
    // Once the offer is withdrawn by launcher_model_skip_msu1_patch, this returns at once.
    if (!m || !m->msu1_offered || !m->media_chosen || !m->msu1_patch_path || !m->msu1_patch_path[0]) return;
    uint8_t *rom, *patch;
    uint64_t rom_size, patch_size;
    if (!read_pair(m->rom_path, m->msu1_patch_path, &rom, &rom_size, &patch, &patch_size)) return;
    uint8_t *image = nullptr;
    uint64_t image_size = 0;
    const int applied = ips_apply(rom, rom_size, patch, patch_size, &image, &image_size);
    std::free(rom);
    std::free(patch);
    if (!applied) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
        return;
    }
    char out[600];
    // A name that does not fit counts as 0, the same as a file that could not be written.
    const int written = lm_msu1_output_name(m->rom_path, out) ? write_atomic(out, image, image_size) : 0;
    std::free(image);
    if (written != 1) {
        std::fprintf(stderr, written == 0 ? "launcher: cannot write %s\n" : "launcher: short write to %s\n", out);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out);
    m->msu1_done = 1;
    launcher_model_set_rom(m, out);
}

// Withdraws the offer and marks the step done, leaving the chosen ROM as it is.
void launcher_model_skip_msu1_patch(LauncherModel *m) {
    if (!m || !m->msu1_offered) return;
    m->msu1_offered = 0;
    m->msu1_done = 1;
}
