// The launcher's file layer: UTF-8 opens and removes, whole-file reads, the
// atomic import with backup, and the sidecar files that remember media
// between runs (start-up lookup, cartridge writer, setup writer).
#include "launcher/core/launcher_files.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/identification.h"
#include "launcher/core/launcher_media_internal.h"
#include "launcher/core/launcher_text.h"
#include "platform/plat_process.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// The result points into p. "a/b\c.bin" gives "c.bin", a name without separators gives itself, and
// a path ending in a separator gives an empty text.
const char *last_component(const char *p) {
    const char *name = p;
    for (; *p; ++p)
        if (is_sep(*p)) name = p + 1;
    return name;
}

// A sidecar name that is a path is used as it stands.
bool name_is_path(const char *name) {
    if (std::strchr(name, '/') || std::strchr(name, '\\')) return true;
    // Covers a drive prefix without a separator, such as "C:game"; "C:" alone is too short to
    // count.
    return std::strlen(name) > 2 && name[1] == ':';
}

// The first line of a sidecar without trailing CR and LF, when it names a
// file that opens.
int read_sidecar(const char *path, char *out) {
    // out must hold 1024 bytes and is written on success alone, so the caller can try another
    // place after a 0.
    std::FILE *f = lm_fopen_utf8(path, "rb");
    if (!f) return 0;
    char line[1024] = "";
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return 0;
    size_t n = std::strcspn(line, "\n");
    line[n] = '\0';
    while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = '\0';
    // A remembered path whose file is gone or does not open counts as no entry.
    if (!n || !lm_opens_for_reading(line)) return 0;
    safe_copy(out, 1024, line);
    return 1;
}

const char *disc_path(const LauncherModel *m, int i) {
    // The player's choice wins over the game's default. The result belongs to the model or the
    // game and must not be freed.
    if (m->disc_paths[i][0]) return m->disc_paths[i];
    const QarnLauncherCGameConfig *g = m->game;
    if (g && g->discs && i < g->disc_count && g->discs[i].default_path) return g->discs[i].default_path;
    return "";
}

// The disc list text of a set; false when it was abandoned.
bool disc_list_text(const LauncherModel *m, std::string *out) {
    out->clear();
    for (int i = 0; i < m->disc_count; ++i) {
        const char *p = disc_path(m, i);
        // The 2 leaves room for a separator and a terminator. With 4100 bytes collected, a path of
        // 60 makes 4162 and the list is given up; out then holds a partial list that the caller
        // must not use.
        if (out->size() + std::strlen(p) + 2 > 4159) return false;
        if (i) out->push_back('\n');
        // A disc without a path still adds an empty line, so the line position stays equal to the
        // disc index.
        out->append(p);
    }
    return true;
}

void write_three(const char *folder, const char *rom, const char *disc, const char *bios) {
    // A null or empty value removes the file, so a medium that is no longer set does not come back
    // at the next start.
    lm_write_sidecar_in_dir(folder, "rom.cfg", rom);
    lm_write_sidecar_in_dir(folder, "disc.cfg", disc);
    lm_write_sidecar_in_dir(folder, "bios.cfg", bios);
}

// Streams the open file f (size bytes) into a replace of path.
int stream_replace(std::FILE *f, uint64_t size, const char *path) {
    qarn_atomic_file *out = qarn_atomic_file_begin(path, size);
    if (!out) return 0;
    char block[8192];
    uint64_t left = size;
    while (left) {
        const size_t want = left < sizeof block ? size_t(left) : sizeof block;
        // A short read means the source shrank or failed; the replace is dropped rather than
        // committed with missing bytes.
        if (std::fread(block, 1, want, f) != want || !qarn_atomic_file_write(out, block, want)) {
            qarn_atomic_file_abort(out);
            return 0;
        }
        left -= want;
    }
    if (std::fgetc(f) != EOF) {  // grew while being copied
        qarn_atomic_file_abort(out);
        return 0;
    }
    return qarn_atomic_file_commit(out);
}

bool file_size(std::FILE *f, uint64_t *size) {
    // Asks the open file and not its path, so the size belongs to the data that will be read even
    // if the path is replaced meanwhile.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0) return false;
    *size = uint64_t(st.st_size);
    return true;
}

}  // namespace

int lm_same_cache_name(const char *a, const char *b) {
    if (!a || !b || !a[0] || !b[0]) return 0;
    // Folders are ignored and so is letter case: "/a/Game.bin" and "game.bin" count as the same.
    return lps_streq_ci(last_component(a), last_component(b)) ? 1 : 0;
}

int lm_executable_dir(char *out, size_t size) {
    const std::string exe = plat_executable_path();
    if (exe.empty() || exe.size() >= 260) return 0;
    const size_t cut = exe.find_last_of('/');
    if (cut == std::string::npos || cut >= size) return 0;
    // For a program directly in the root, cut is 0 and the folder is "/"; a plain cut would give
    // an empty text.
    safe_copy(out, size, exe.substr(0, cut == 0 ? 1 : cut).c_str());
    return 1;
}

int lm_cache_candidate_path(const char *folder, const char *name, char *out, size_t size) {
    if (!name || !name[0] || !out || size == 0) return 0;
    int n;
    // Without a folder the name is relative to the working directory. With one, "roms" and
    // "rom.cfg" give "roms/rom.cfg", while a name that is itself a path ignores the folder.
    if (!folder || !folder[0] || name_is_path(name))
        n = std::snprintf(out, size, "%s", name);
    else
        n = std::snprintf(out, size, "%s%s%s", folder, is_sep(folder[std::strlen(folder) - 1]) ? "" : "/", name);
    // snprintf returns the length it needed, so n >= size means the text was cut. The result is
    // then 0 and out must not be used.
    return n >= 0 && size_t(n) < size ? 1 : 0;
}

void lm_write_sidecar_in_dir(const char *folder, const char *name, const char *value) {
    char path[1100];
    if (!lm_cache_candidate_path(folder, name, path, sizeof path)) return;
    if (!qarn_utf8_valid(path)) return;
    if (!value || !value[0]) {
        lm_remove_utf8(path);
        return;
    }
    // The reader takes the first line, so a value with several lines, such as a disc list, gives
    // it just the first path.
    const std::string text = std::string(value) + "\n";
    qarn_atomic_file_store(path, text.data(), text.size());
}

int lm_try_cached_rom_name(const char *sidecar, char *out) {
    if (out) out[0] = '\0';
    if (!sidecar || !sidecar[0] || !out) return 0;
    // The name as given comes first, so a sidecar in the working directory wins over the one
    // beside the executable.
    if (read_sidecar(sidecar, out)) return 1;
    char dir[1024], candidate[1024];
    if (lm_executable_dir(dir, sizeof dir) && lm_cache_candidate_path(dir, sidecar, candidate, sizeof candidate) &&
        read_sidecar(candidate, out))
        return 1;
    out[0] = '\0';
    return 0;
}

int lm_full_path(const char *path, char *out, size_t size) {
    if (!path || !path[0] || !out || size == 0) return 0;
    std::string joined;
    if (path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return 0;
        joined = std::string(cwd) + "/";
    }
    joined += path;
    // Works on the text alone: links are not followed and the file need not exist.
    // "/a/./b/../c//d" gives the parts a, c, d and so "/a/c/d".
    std::vector<std::string> parts;
    size_t at = 0;
    // Reaching at == size is fine: substr gives an empty part there, which is skipped.
    while (at <= joined.size()) {
        size_t end = joined.find('/', at);
        if (end == std::string::npos) end = joined.size();
        const std::string part = joined.substr(at, end - at);
        if (part == "..") {
            // A ".." at the root has nothing to drop, so "/../x" gives "/x".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string full;
    for (const std::string &p : parts) full += "/" + p;
    if (full.empty()) full.push_back('/');
    // A result that does not fit is refused, not cut, since a cut path could name another file.
    if (full.size() >= size) return 0;
    safe_copy(out, size, full.c_str());
    return 1;
}

void lm_persist_cart_rom(LauncherModel *m) {
    if (!m) return;
    const QarnLauncherCGameConfig *g = m->game;
    if (g && (g->rom_sidecar_read_only || g->setup_wizard_offered)) return;
    // Sets of several discs and systems with media kind 1 are not written here;
    // lm_persist_setup_sidecars handles disc lists.
    if (m->disc_count > 1 || (m->system_profile && m->system_profile->media_kind == 1)) return;
    if (!m->media_chosen || !m->rom_path[0] || !lm_opens_for_reading(m->rom_path)) return;
    // When the game has a fingerprint to compare with, a ROM that was not verified is not
    // remembered. Without a fingerprint, opening is enough.
    if (launcher_model_rom_has_fingerprint(m) && m->rom_state != ROM_STATE_VERIFIED) return;
    char full[1024];
    // Stored as an absolute path so that it still works when the next start has another working
    // directory.
    if (!lm_full_path(m->rom_path, full, sizeof full)) return;
    const char *name = m->rom_cfg_path && m->rom_cfg_path[0] ? m->rom_cfg_path : "rom.cfg";
    lm_write_sidecar_in_dir(nullptr, name, full);
    char dir[1024];
    // Written to both places that lm_try_cached_rom_name searches, so the two do not disagree.
    if (lm_executable_dir(dir, sizeof dir)) lm_write_sidecar_in_dir(dir, name, full);
}

int launcher_model_discs_ready_count(const LauncherModel *m) {
    if (!m) return 0;
    int ready = 0;
    for (int i = 0; i < m->disc_count; ++i) {
        const char *p = disc_path(m, i);
        // Opens each disc file on every call, so the count follows the disk and not a stored
        // state.
        if (p[0] && lm_opens_for_reading(p)) ++ready;
    }
    return ready;
}

void lm_persist_setup_sidecars(LauncherModel *m) {
    char exe_dir[1024];
    const bool have_exe = lm_executable_dir(exe_dir, sizeof exe_dir);
    if (!m) {
        // Without a model, null values remove all three sidecars from the working directory and
        // from the executable's folder.
        write_three(nullptr, nullptr, nullptr, nullptr);
        if (have_exe) write_three(exe_dir, nullptr, nullptr, nullptr);
        return;
    }
    const QarnLauncherCGameConfig *g = m->game;
    const char *rom = m->rom_path[0] ? m->rom_path : "";
    // A BIOS path that the game does not require is left out, which also removes an existing
    // bios.cfg.
    const char *bios = (m->bios_required && m->settings.bios_path[0]) ? m->settings.bios_path : "";
    std::string list;
    const char *disc = rom;
    // The list replaces the ROM path when there are at least 2 discs, the text fits and one or
    // more discs open. disc then points into list, so list must live until the last write.
    if (m->disc_count >= 2 && disc_list_text(m, &list) && launcher_model_discs_ready_count(m) >= 1)
        disc = list.c_str();

    // For a game with read-only sidecars no file is written or removed; the choice goes to the
    // game's own callback.
    if (g && g->rom_sidecar_read_only) {
        if (m->disc_count >= 2 && g->multi_disc) {
            const char *paths[kLauncherMaxDiscs];
            // Limits the loop to the size of paths. The entries point into the model or the game
            // and are not copied here.
            const int count = m->disc_count < kLauncherMaxDiscs ? m->disc_count : kLauncherMaxDiscs;
            for (int i = 0; i < count; ++i) paths[i] = disc_path(m, i);
            g->multi_disc(g->media_user, paths, count, bios);
        } else if (g->single_medium) {
            g->single_medium(g->media_user, rom, bios);
        }
        return;
    }
    write_three(nullptr, rom, disc, bios);
    if (have_exe) write_three(exe_dir, rom, disc, bios);
    const char *rebuilt = lm_rebuilt_program_path(m);
    if (rebuilt && rebuilt[0]) {
        const char *name = last_component(rebuilt);
        // len counts the folder with its separator, and 0 means no folder. "/a/b/prog" has len 5
        // and gives "/a/b"; "/prog" has len 1, gives an empty text and is written as "/".
        const size_t len = size_t(name - rebuilt);
        if (len > 0 && len < 1024) {
            const std::string folder(rebuilt, len - 1);
            write_three(folder.empty() ? "/" : folder.c_str(), rom, disc, bios);
        }
    }
}

// Here the result is a plain UTF-8 copy that the caller must release with free. A null result has
// errno set to EINVAL or ENOMEM.
char *lm_native_save_path_wide(const char *utf8) {
    if (!utf8 || !qarn_utf8_valid(utf8)) {
        errno = EINVAL;
        return nullptr;
    }
    const size_t n = std::strlen(utf8) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (!copy) {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(copy, utf8, n);
    return copy;
}

std::FILE *lm_fopen_utf8(const char *path, const char *mode) {
    if (!path || !mode || std::strlen(mode) > 3 || !qarn_utf8_valid(path)) {
        // Setting errno lets callers tell a refused path from a missing file; the import below
        // relies on that difference.
        errno = EINVAL;
        return nullptr;
    }
    // Plain reads go through the platform's opener. "r+" may write, so it goes to fopen like the
    // "w" and "a" modes.
    if (mode[0] == 'r' && !std::strchr(mode, '+')) return qarn_file_open_read(path, mode);
    return std::fopen(path, mode);
}

int lm_remove_utf8(const char *path) {
    if (!path || !qarn_utf8_valid(path)) {
        errno = EINVAL;
        return -1;
    }
    return std::remove(path);
}

// Takes over both files: they are closed on every way out, even when one of them is null.
int lm_copy_open_files(std::FILE *src, std::FILE *dst) {
    if (!src || !dst) {
        if (src) std::fclose(src);
        if (dst) std::fclose(dst);
        return 0;
    }
    char block[8192];
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(block, 1, sizeof block, src);
        if (n && std::fwrite(block, 1, n, dst) != n) {
            ok = false;
            break;
        }
        // A short block is either the end or a read error. ferror tells them apart and must be
        // asked before the file is closed.
        if (n < sizeof block) break;
    }
    if (std::ferror(src)) ok = false;
    if (std::fclose(src) != 0) ok = false;
    // Closing flushes the last buffered bytes, so a full disk may show up here first; without this
    // test a cut copy would count as done.
    if (std::fclose(dst) != 0) ok = false;
    return ok ? 1 : 0;
}

int lm_read_whole_file(const char *path, uint8_t **out, uint64_t *size) {
    if (!out || !size) return 0;
    *out = nullptr;
    *size = 0;
    if (!path || !qarn_utf8_valid(path)) return 0;
    std::vector<uint8_t> bytes;
    if (!qarn_file_read_all(path, size_t(kLauncherMaxFile), &bytes)) return 0;
    // An empty file still gets a one-byte buffer, so success gives a non-null pointer with size 0.
    // The caller releases it with free.
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!buf) return 0;
    if (!bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
    *out = buf;
    *size = bytes.size();
    return 1;
}

int lm_import_file_atomic(const char *source, const char *target) {
    // sizeof counts the terminator, so the suffix takes 12 bytes and a target of up to 588 bytes
    // is accepted.
    if (!source || !target || std::strlen(target) + sizeof ".import.tmp" > 600) return 0;
    std::FILE *src = lm_fopen_utf8(source, "rb");
    if (!src) return 0;
    uint64_t src_size = 0;
    if (!file_size(src, &src_size) || !qarn_utf8_valid(target)) {
        std::fclose(src);
        return 0;
    }
    // Backup of the current target, when there is one.
    std::FILE *old = lm_fopen_utf8(target, "rb");
    // Only a missing target may go on without a backup. With any other error a file may be there
    // that could not be saved, so the import stops.
    if (!old && errno != ENOENT) {
        std::fclose(src);
        return 0;
    }
    if (old) {
        const std::string backup = std::string(target) + ".bak";
        uint64_t old_size = 0;
        // The backup must be complete before the target is touched. If it fails, the import ends
        // with the target unchanged.
        const bool saved = file_size(old, &old_size) && stream_replace(old, old_size, backup.c_str());
        std::fclose(old);
        if (!saved) {
            std::fclose(src);
            return 0;
        }
    }
    const int ok = stream_replace(src, src_size, target);
    std::fclose(src);
    return ok;
}

bool lm_opens_for_reading(const char *path) {
    if (!path || !path[0]) return false;
    std::FILE *f = lm_fopen_utf8(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

void lm_environment_charset(char *out, size_t size) {
    if (!out || size == 0) return;
    const char *name = "ANSI_X3.4-1968";  // the "C" locale's
    // Reads the locale from the environment into an object of its own, so the process's current
    // locale is not changed for other code.
    locale_t chosen = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (chosen) name = nl_langinfo_l(CODESET, chosen);
    // Copied before freelocale, because the name may belong to the locale object.
    safe_copy(out, size, name ? name : "");
    if (chosen) freelocale(chosen);
}

bool lm_warn_text_encoding_once() {
    static bool s_checked = false;
    if (s_checked) return false;
    // Set before the check, so the environment is looked at once per process whatever the result.
    // True is returned just for the call that printed the warning.
    s_checked = true;
    char charset[64];
    lm_environment_charset(charset, sizeof charset);
    if (std::strcmp(charset, "UTF-8") == 0) return false;
    std::fprintf(stderr, "[launcher] text encoding is %s, not UTF-8; paths with non-ASCII characters may not open\n",
                 charset);
    return true;
}
