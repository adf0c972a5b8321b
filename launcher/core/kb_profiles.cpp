// The keyboard-profile store: folder and name rules, listing, the store's own
// file format, and the operations over one folder. Files are found through
// the case-insensitive listing, never by opening a name directly, so a
// folder that tells case apart behaves like one that does not. Every write
// replaces the file atomically.
#include "launcher/core/kb_profiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_key_names.h"
#include "launcher/core/launcher_text.h"
#include "net/services/qhash_fnv1a.h"
#include "platform/plat_process.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

namespace {

// Keeps named keyboard layouts as .ini files in a folder and moves them in and out of the game's
// settings through the adapter's callbacks. An operation on a profile checks the name, finds the
// file's real spelling in the listing and then works on that path. Keys travel as an array of
// codes indexed by button * slots + slot, which the text reader and writer share. qui_kbp_in_use
// compares a player's current codes with the files and caches its answer per player. Operations
// that change files or keys raise g_generation, which makes the cached answers stale.
constexpr int kMaxName = 32;
// Leaves room for the terminator in a 1024-byte buffer.
constexpr std::size_t kMaxPath = 1023;
constexpr int kMaxCodes = 64;  // 32 buttons x 2 slots

// One cached answer of qui_kbp_in_use together with all it depended on. An empty name is a valid
// answer: no profile matched.
struct InUseEntry {
    bool valid;
    uint32_t generation, hash;
    char id[24];
    char folder[1024];
    char data[1024];
    char name[QUI_KBP_NAME_SIZE];
};

// Raised by the operations below; changes made to the files by other means need
// qui_kbp_invalidate.
uint32_t g_generation = 1;
// Indexed by player, which player_usable keeps within 0 to 7.
InUseEntry g_in_use[8];

// Folds ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equal_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The list order: ignoring case, then plain bytes.
bool list_before(const std::string &a, const std::string &b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i])) return (unsigned char)lower(a[i]) < (unsigned char)lower(b[i]);
    // When one name is the beginning of the other, the shorter comes first.
    if (a.size() != b.size()) return a.size() < b.size();
    // Reached only by names that differ at most in case; comparing bytes puts "Arcade" before
    // "arcade" and keeps the order independent of the folder's.
    return a < b;
}

// Neither slash nor backslash is allowed, so a name cannot lead out of the profile folder.
bool name_char_ok(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr(" ()+-._", c) != nullptr;
}

// The part before the first dot is a device name.
bool device_name(std::string_view name) {
    // Without a dot the whole name is the stem. "con.old" has the stem "con" and is refused.
    const std::string_view stem = name.substr(0, name.find('.'));
    for (const char *d : {"con", "prn", "aux", "nul"})
        if (equal_ci(stem, d)) return true;
    // "com1" is a device name, "com10" is not, because the stem must have exactly four characters.
    return stem.size() == 4 && (equal_ci(stem.substr(0, 3), "com") || equal_ci(stem.substr(0, 3), "lpt")) &&
           stem[3] >= '0' && stem[3] <= '9';
}

// Checks the callbacks the code calls without testing; optional ones are tested where they are
// used. At most 32 buttons with 2 slots also keeps the codes within kMaxCodes.
bool usable(const KbProfileAdapter *a) {
    return a && a->id && a->id[0] && a->key_names && a->get && a->default_key && a->apply && a->buttons >= 1 &&
           a->buttons <= 32 && (a->slots == 1 || a->slots == 2);
}

// The bound of 7 protects the eight-entry arrays even if the adapter claims more players.
bool player_usable(const KbProfileAdapter *a, int player) { return player >= 0 && player < a->players && player <= 7; }

// Only the adapter with the id "snes" reads and writes names for mouse codes.
bool mouse_codes(const KbProfileAdapter *a) { return std::strcmp(a->id, "snes") == 0; }

int code_count(const KbProfileAdapter *a) { return a->buttons * a->slots; }

// Button 3, slot 1 of a two-slot adapter lands at index 7.
void current_codes(const KbProfileAdapter *a, const char *data, int player, int32_t *codes) {
    for (int b = 0; b < a->buttons; ++b)
        for (int s = 0; s < a->slots; ++s) codes[b * a->slots + s] = a->get(a, data, player, b, s);
}

void default_codes(const KbProfileAdapter *a, int player, int32_t *codes) {
    for (int b = 0; b < a->buttons; ++b)
        for (int s = 0; s < a->slots; ++s) codes[b * a->slots + s] = a->default_key(a, player, b, s);
}

bool at_defaults_codes(const KbProfileAdapter *a, int player, const int32_t *now) {
    int32_t def[kMaxCodes];
    default_codes(a, player, def);
    return std::equal(now, now + code_count(a), def);
}

bool at_defaults(const KbProfileAdapter *a, const char *data, int player) {
    // An adapter's own test replaces the comparison of codes altogether.
    if (a->is_default) return a->is_default(a, data, player) != 0;
    int32_t now[kMaxCodes];
    current_codes(a, data, player, now);
    return at_defaults_codes(a, player, now);
}

// The folder's profile names: regular "*.ini" files (any case) whose stem
// passes the name check, the first 128 accepted in directory order, sorted.
std::vector<std::string> list_folder(const char *folder) {
    std::vector<std::string> names;
    // The 6 stands for the shortest file part: a slash, a one-letter name and ".ini".
    if (!folder || !folder[0] || std::strlen(folder) + 6 > 1022) return names;
    DIR *dir = opendir(folder);
    if (!dir) return names;
    while (const dirent *e = readdir(dir)) {
        const std::size_t len = std::strlen(e->d_name);
        // The length is tested first, since len - 4 would wrap for a shorter name; a file called
        // just ".ini" is no profile.
        if (len < 5 || len - 4 > std::size_t(kMaxName) || !equal_ci(e->d_name + len - 4, ".ini")) continue;
        std::string stem(e->d_name, len - 4);
        // This hides a "default.ini" too, so the built-in Default never competes with a file.
        if (qui_kbp_check_name(stem.c_str()) != 0) continue;
        struct stat st;
        const std::string path = std::string(folder) + "/" + e->d_name;
        // stat follows links, so a link to a regular file is listed while a dangling one is not.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(std::move(stem));
        if (names.size() == QUI_KBP_MAX_LISTED) break;
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), list_before);
    return names;
}

// The listed spelling of name, or empty when no profile has it.
std::string find_profile(const char *folder, const char *name) {
    for (const std::string &n : list_folder(folder))
        if (equal_ci(n, name)) return n;
    return {};
}

// folder/name.ini, or empty when it would pass 1023 characters.
std::string profile_path(const char *folder, const std::string &name) {
    // An empty result has to be checked by the caller; a cut path would name another file.
    std::string path = std::string(folder) + "/" + name + ".ini";
    return path.size() > kMaxPath ? std::string() : path;
}

// Moves from to to, never over another file: a name the listing does not
// show (past its 128 entries, a dangling link, a case twin) still counts.
// The target may be from itself seen through a case-folding folder (a
// case-only rename). 0, 3 when something else holds the name, 6 when the
// move fails.
int move_without_replacing(const std::string &from, const std::string &to) {
    struct stat a, b;
    // lstat sees a dangling link itself, where stat would report that nothing is there.
    if (lstat(to.c_str(), &b) == 0) {
        // The same device and inode mean that both names lead to one file, so the rename
        // overwrites nothing else.
        if (lstat(from.c_str(), &a) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino) return QUI_KBP_EXISTS;
        return std::rename(from.c_str(), to.c_str()) == 0 ? QUI_KBP_OK : QUI_KBP_FAILED;
    }
    // The kernel checks and moves in one step, which covers a file created after the lstat above.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return QUI_KBP_OK;
    if (errno == EEXIST) return QUI_KBP_EXISTS;  // it appeared since the check
    // A file system without the no-replace move: the check above stands.
    if (errno != EINVAL) return QUI_KBP_FAILED;
    return std::rename(from.c_str(), to.c_str()) == 0 ? QUI_KBP_OK : QUI_KBP_FAILED;
}

bool read_file(const char *path, std::string *text) { return qarn_file_read_all(path, 1u << 20, text); }

// Reads the file at path for player and installs it; true when applied.
bool load_path(const KbProfileAdapter *a, const char *data, int player, const char *path) {
    if (a->load_file) return a->load_file(a, data, player, path) != 0;
    std::string text;
    int32_t codes[kMaxCodes];
    // The whole text is read before apply, so an unreadable file leaves the player's keys as they
    // were.
    if (!read_file(path, &text) || !kbp_generic_read_text(a, player, text, codes)) return false;
    a->apply(a, data, player, codes);
    return true;
}

// True when the file at path holds exactly the player's current keys.
bool file_matches(const KbProfileAdapter *a, const char *data, int player, const char *path, const int32_t *now) {
    if (a->matches_file) return a->matches_file(a, data, player, path) != 0;
    std::string text;
    int32_t codes[kMaxCodes];
    return read_file(path, &text) && kbp_generic_read_text(a, player, text, codes) &&
           std::equal(now, now + code_count(a), codes);
}

// The adapter's save-file hook into a temporary file beside target, then its
// bytes stored atomically over target; the temporary file is always removed.
bool save_with_hook(const KbProfileAdapter *a, const char *data, int player, const std::string &target) {
    // Together with the process id this keeps temporary names apart. They do not end in ".ini", so
    // the listing passes over them.
    static unsigned serial = 0;
    char temporary[kMaxPath + 64];
    std::snprintf(temporary, sizeof temporary, "%s.tmp-%lu-0x0-%u", target.c_str(), plat_process_id(), serial++);
    std::string text;
    // Each step runs only if the one before it succeeded, so a failed hook never reaches the
    // target.
    const bool ok = a->save_file(a, data, player, temporary) != 0 && read_file(temporary, &text) &&
                    qarn_atomic_file_store(target.c_str(), text.data(), text.size()) == 1;
    std::remove(temporary);
    return ok;
}

// 0 stands for unbound, and a name that is not recognized ends up there too.
int32_t name_to_code(std::string_view name, bool mouse) {
    const int32_t code = launcher_key_from_name(name, mouse);
    if (code != 0) return code;
    // Short spellings tried only after the regular lookup has failed.
    if (equal_ci(name, "lalt")) return 226;
    if (equal_ci(name, "ralt")) return 230;
    return 0;
}

// "[player<n>]" with n 1..8: n - 1; anything else -1.
int section_player(std::string_view line) {
    // The caller has seen '[' at the front, so close is at least 1. The compare respects case:
    // "[Player1]" gives -1.
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return -1;
    const std::string_view name = line.substr(1, close - 1);
    if (name.size() != 7 || name.substr(0, 6) != "player" || name[6] < '1' || name[6] > '8') return -1;
    return name[6] - '1';
}

}  // namespace

bool kbp_generic_read_text(const KbProfileAdapter *a, int player, std::string_view text, int32_t *codes) {
    const int n = code_count(a);
    int32_t sections[8][kMaxCodes];
    bool present[8] = {};
    int matched[8] = {};
    // Sections start from the defaults, so a button missing from the file keeps its default key.
    // Sections past the adapter's players borrow those of player 0.
    for (int p = 0; p < 8; ++p) default_codes(a, p < a->players ? p : 0, sections[p]);
    const bool mouse = mouse_codes(a);
    // Until a known section header appears, key lines are ignored.
    int current = -1;
    while (!text.empty()) {
        // Takes one line off the front of text, which is what ends the loop.
        const std::string_view line = binding_file_line(text);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // An unknown section sets this to -1, so its keys do not leak into the section before
            // it.
            current = section_player(line);
            if (current >= 0) present[current] = true;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (current < 0 || eq == std::string_view::npos) continue;
        const std::string_view key = trim_space(line.substr(0, eq));
        int button = -1;
        for (int b = 0; b < a->buttons && button < 0; ++b)
            if (a->key_names[b] && equal_ci(key, a->key_names[b])) button = b;
        // Unknown keys are skipped and not counted, so a file made up of them counts as
        // unreadable.
        if (button < 0) continue;
        const std::string_view value = trim_space(line.substr(eq + 1));
        const std::size_t comma = value.find(',');
        // With no comma, substr takes the whole value. A repeated key overwrites the earlier one.
        sections[current][button * a->slots] = name_to_code(trim_space(value.substr(0, comma)), mouse);
        // A single name clears the alternate slot instead of leaving its default there.
        if (a->slots == 2)
            sections[current][button * 2 + 1] =
                comma == std::string_view::npos ? 0 : name_to_code(trim_space(value.substr(comma + 1)), mouse);
        ++matched[current];
    }
    // A file with only "[player1]" can be loaded for any player. An own section wins whenever its
    // header is present, even if it holds no known key.
    const int chosen = (player >= 0 && player < 8 && present[player]) ? player : (present[0] ? 0 : -1);
    // codes stays untouched on failure.
    if (chosen < 0 || matched[chosen] == 0) return false;
    std::copy(sections[chosen], sections[chosen] + n, codes);
    return true;
}

std::string kbp_generic_text(const KbProfileAdapter *a, const int32_t *codes) {
    const bool mouse = mouse_codes(a);
    // Codes outside 1..511, or 513..517 where mouse codes are allowed, are written as "None".
    auto name = [&](int32_t code) {
        return (code >= 1 && code <= 511) || (mouse && code >= 513 && code <= 517) ? launcher_key_to_name(code, mouse)
                                                                                   : "None";
    };
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "# %s keyboard profile: one player's keys. The file name is the\n", a->id);
    out += line;
    out += "# profile's name. Values are SDL key names, which name a key by its\n";
    // The section is always player1, whoever saved it; the reader falls back to that section for
    // other players.
    std::snprintf(line, sizeof line, "# place on the keyboard; \"None\" leaves an input unbound%s.\n\n[player1]\n",
                  a->slots == 2 ? "; a second name after a comma is the alternate key" : "");
    out += line;
    for (int b = 0; b < a->buttons; ++b) {
        const int32_t primary = codes[b * a->slots];
        // The alternate is written only when bound, and the reader takes a missing one as unbound,
        // so the pair survives a round trip. The line keeps "None" in front when only the
        // alternate is set.
        if (a->slots == 2 && codes[b * 2 + 1] >= 1)
            std::snprintf(line, sizeof line, "%-9s = %s, %s\n", a->key_names[b], name(primary), name(codes[b * 2 + 1]));
        else
            std::snprintf(line, sizeof line, "%-9s = %s\n", a->key_names[b], name(primary));
        out += line;
    }
    return out;
}

uint32_t kbp_codes_hash(const int32_t *codes, int count) {
    uint32_t h = QHASH_FNV32_BASIS;
    for (int i = 0; i < count; ++i) {
        const uint32_t c = uint32_t(codes[i]);
        // Split by shifts, lowest byte first, so the hash does not depend on the machine's byte
        // order.
        const uint8_t bytes[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
        h = qhash_fnv1a32(bytes, 4, h);
    }
    return h;
}

// Asks for less than usable() because it only reads keys; an adapter that cannot be read yields
// the plain starting value.
uint32_t kbp_keys_hash(const KbProfileAdapter *a, const char *data, int player) {
    if (!a || !a->get || a->buttons < 1 || a->buttons > 32 || (a->slots != 1 && a->slots != 2))
        return QHASH_FNV32_BASIS;
    int32_t now[kMaxCodes];
    current_codes(a, data, player, now);
    return kbp_codes_hash(now, code_count(a));
}

int qui_kbp_dir(const KbProfileAdapter *a, char *buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    if (!a || !a->id || !a->id[0]) return 0;
    std::string folder;
    // The adapter's own variable names the folder itself; the shared one names a parent, to which
    // the id is added.
    const char *own = a->folder_env ? std::getenv(a->folder_env) : nullptr;
    const char *all = std::getenv("QARN_UI_KEYBOARD_PROFILES_DIR");
    if (own && own[0]) {
        folder = own;
    } else if (all && all[0]) {
        folder = std::string(all) + "/" + a->id;
    } else {
        char relative[300];
        if (a->folder && a->folder[0]) safe_copy(relative, a->folder);
        else std::snprintf(relative, sizeof relative, "qarn-ui/keyboard-profiles/%s", a->id);
        const char *config = std::getenv("XDG_CONFIG_HOME");
        const char *home = std::getenv("HOME");
        // Empty variables count as unset. With HOME=/h and the id "nes", the default folder is
        // /h/.config/qarn-ui/keyboard-profiles/nes.
        if (config && config[0]) folder = config;
        else if (home && home[0]) folder = std::string(home) + "/.config";
        else return 0;
        folder += "/";
        folder += relative;
    }
    // A path that does not fit is refused instead of cut, since a cut one would point to a
    // different folder.
    if (folder.size() + 1 > std::size_t(size)) return 0;
    std::memcpy(buf, folder.c_str(), folder.size() + 1);
    return 1;
}

// Callers return a non-zero answer directly as their own status, so its numbers must stay in step
// with the QUI_KBP_ codes.
int qui_kbp_check_name(const char *name) {
    if (!name) return 1;
    const std::string_view n(name);
    if (n.empty() || n.size() > std::size_t(kMaxName)) return 1;
    for (char c : n)
        if (!name_char_ok(c)) return 1;
    if (n.front() == ' ' || n.front() == '.' || n.back() == ' ' || n.back() == '.') return 1;
    if (device_name(n)) return 1;
    // Tells the reserved name from a bad one, because qui_kbp_load accepts it as a request for the
    // built-in keys.
    return equal_ci(n, "default") ? 2 : 0;
}

int qui_kbp_list(const char *folder, char (*entries)[QUI_KBP_NAME_SIZE], int capacity) {
    if (!entries || capacity <= 0) return 0;
    // Default takes the first entry although it has no file, so it appears even when the folder is
    // missing.
    safe_copy(entries[0], "Default");
    int filled = 1;
    for (const std::string &n : list_folder(folder)) {
        if (filled == capacity) break;
        safe_copy(entries[filled++], n.c_str());
    }
    return filled;
}

int qui_kbp_save_as(const KbProfileAdapter *a, const char *folder, const char *name, const char *data, int player,
                    int overwrite) {
    // The name is judged before the adapter and folder, so a bad name is reported as such.
    const int check = qui_kbp_check_name(name);
    if (check != 0) return check;
    if (!usable(a) || !player_usable(a, player) || !folder || !folder[0]) return QUI_KBP_FAILED;
    const std::string existing = find_profile(folder, name);
    if (!existing.empty() && !overwrite) return QUI_KBP_EXISTS;
    // Overwriting keeps the spelling on disk: saving "wasd" over "WASD" replaces that file and
    // adds no case twin.
    const std::string target = profile_path(folder, existing.empty() ? std::string(name) : existing);
    if (target.empty() || !plat_make_folders(folder)) return QUI_KBP_FAILED;
    bool saved;
    if (a->save_file) {
        saved = save_with_hook(a, data, player, target);
    } else {
        int32_t codes[kMaxCodes];
        current_codes(a, data, player, codes);
        const std::string text = kbp_generic_text(a, codes);
        saved = qarn_atomic_file_store(target.c_str(), text.data(), text.size()) == 1;
    }
    if (!saved) return QUI_KBP_FAILED;
    // Only a completed save changes a file, so a failed one leaves the cached answers standing.
    ++g_generation;
    return QUI_KBP_OK;
}

int qui_kbp_load(const KbProfileAdapter *a, const char *folder, const char *name, const char *data, int player) {
    if (!usable(a) || !player_usable(a, player)) return QUI_KBP_FAILED;
    const int check = qui_kbp_check_name(name);
    if (check == 2) {
        if (a->reset) {
            a->reset(a, data, player);
        } else {
            int32_t codes[kMaxCodes];
            default_codes(a, player, codes);
            a->apply(a, data, player, codes);
        }
        ++g_generation;
        // Reads the keys back, so a reset that did not take effect is reported as a failure.
        return at_defaults(a, data, player) ? QUI_KBP_OK : QUI_KBP_FAILED;
    }
    if (check != 0) return QUI_KBP_BAD_NAME;
    const std::string found = find_profile(folder, name);
    const std::string path = found.empty() ? std::string() : profile_path(folder, found);
    if (path.empty()) return QUI_KBP_NOT_FOUND;
    const bool loaded = load_path(a, data, player, path.c_str());
    // Raised whatever the outcome, since a load hook has had access to the settings by then.
    ++g_generation;
    return loaded ? QUI_KBP_OK : QUI_KBP_UNREADABLE;
}

// Takes the path as given, with no name check or listing, and answers 1 or 0 instead of a status
// code.
int qui_kbp_load_file(const KbProfileAdapter *a, const char *data, int player, const char *path) {
    if (!usable(a) || !player_usable(a, player) || !path || !path[0]) return 0;
    const bool loaded = load_path(a, data, player, path);
    ++g_generation;
    return loaded ? 1 : 0;
}

int qui_kbp_rename(const char *folder, const char *old_name, const char *new_name) {
    // Checked first, so an attempt to rename Default is answered as reserved, whatever the new
    // name is.
    if (old_name && equal_ci(old_name, "default")) return QUI_KBP_RESERVED;
    const int check = qui_kbp_check_name(new_name);
    if (check != 0) return check;
    if (qui_kbp_check_name(old_name) != 0) return QUI_KBP_BAD_NAME;
    const std::string found = find_profile(folder, old_name);
    const std::string from = found.empty() ? std::string() : profile_path(folder, found);
    if (from.empty()) return QUI_KBP_NOT_FOUND;
    // Skipped for a change of case only, where the listing would find the profile itself and
    // report a clash.
    if (!equal_ci(old_name, new_name) && !find_profile(folder, new_name).empty()) return QUI_KBP_EXISTS;
    const std::string to = profile_path(folder, new_name);
    if (to.empty()) return QUI_KBP_FAILED;
    // The file already has exactly this name, so nothing moves and the cached answers stay.
    if (to == from) return QUI_KBP_OK;
    const int moved = move_without_replacing(from, to);
    ++g_generation;
    return moved;
}

// Default is refused by the name check before the folder is searched.
int qui_kbp_delete(const char *folder, const char *name) {
    const int check = qui_kbp_check_name(name);
    if (check != 0) return check;
    const std::string found = find_profile(folder, name);
    const std::string path = found.empty() ? std::string() : profile_path(folder, found);
    if (path.empty()) return QUI_KBP_NOT_FOUND;
    const bool removed = std::remove(path.c_str()) == 0;
    ++g_generation;
    return removed ? QUI_KBP_OK : QUI_KBP_FAILED;
}

void qui_kbp_invalidate(void) { ++g_generation; }

int qui_kbp_in_use(const KbProfileAdapter *a, const char *folder, const char *data, int player, char *name,
                   int size) {
    if (name && size > 0) name[0] = '\0';
    if (!usable(a) || !player_usable(a, player)) return 0;
    int32_t now[kMaxCodes];
    current_codes(a, data, player, now);
    // The hash stands for the current keys in the cache, so a key changed elsewhere leads to a new
    // search without a generation change.
    const uint32_t hash = kbp_codes_hash(now, code_count(a));
    // Null is replaced by "" for the compares and copies below; the callbacks still receive the
    // original data pointer.
    const char *dir = folder ? folder : "";
    const char *text = data ? data : "";
    InUseEntry &e = g_in_use[player];
    const bool hit = e.valid && e.generation == g_generation && e.hash == hash && std::strcmp(e.id, a->id) == 0 &&
                     std::strcmp(e.folder, dir) == 0 && std::strcmp(e.data, text) == 0;
    if (!hit) {
        e.name[0] = '\0';
        // Default is tested before the files, so a file that holds the default keys is not
        // reported.
        if (at_defaults(a, data, player)) {
            safe_copy(e.name, "Default");
        } else {
            // If several files hold the same keys, the first in list order is the answer.
            for (const std::string &n : list_folder(folder)) {
                const std::string path = profile_path(folder, n);
                if (!path.empty() && file_matches(a, data, player, path.c_str(), now)) {
                    safe_copy(e.name, n.c_str());
                    break;
                }
            }
        }
        // Stored even when nothing matched, so that unchanged keys do not cause the folder to be
        // read again.
        e.valid = true;
        e.generation = g_generation;
        e.hash = hash;
        safe_copy(e.id, a->id);
        safe_copy(e.folder, dir);
        safe_copy(e.data, text);
    }
    if (name && size > 0) safe_copy(name, std::size_t(size), e.name);
    return e.name[0] != '\0';
}
