// The ZAD "start from" list (see zad_start_from.h). All integers of the
// files read here are little-endian. Names that are not valid UTF-8 are
// skipped, so a strange file name never ends the scan.
#include "launcher/consoles/zad_start_from.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/core/launcher_runtime_options.h"
#include "platform/plat_dir.h"
#include "platform/plat_utf8.h"

namespace {

// Lists the savestates and replays a ZAD game can start from and hands the chosen one over in
// environment variables. A scan filters files by name, then by size and header, marks each entry
// by comparing code generation hashes, and puts the states before the replays, each group newest
// first. zad_start_from_load gives that list to the launcher model; later zad_start_from_apply
// asks the model for the choice and sets or clears the variables. The entry buffer and the record
// of variables set here are process-wide and have no lock.
const char *const kBios[] = {"scph1001", "openbios"};
const uint8_t kMagic[8] = {'P', 'S', 'X', 'R', 'T', 'I', '3', 0};
constexpr const char *kBoot = "-boot-";
constexpr const char *kExt = ".psxrpl";
constexpr const char *kName = "ZAD_OVERLAY_CODEGEN_HASH";
constexpr uint32_t kStateMagic = 0x50535842;
constexpr uint32_t kThumbMagic = 0x48545350;
// Applies to states and replays separately, so a scan yields at most 24 + 24 = 48 entries, the
// size of g_entries.
constexpr int kKeep = 24;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: 24 00 00 00
// in hexadecimal gives 36. The casts come before the shifts to keep the top byte out of a signed
// int.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// The default values stand for a path that is missing or not a regular file; callers test regular
// before using the rest.
struct FileFacts {
    bool regular = false;
    uint64_t size = 0;
    int64_t mtime = 0;
};

// Follows links, as the listing of a folder's files does.
FileFacts facts_of(const std::string &path) {
    FileFacts f;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return f;
    f.regular = true;
    f.size = uint64_t(st.st_size);
    f.mtime = int64_t(st.st_mtime);
    return f;
}

// Reads up to `n` bytes from the start of a file; the count read, -1 when
// it cannot be opened.
long read_head(const std::string &path, uint8_t *out, size_t n) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    const size_t got = std::fread(out, 1, n, f);
    std::fclose(f);
    // A short file gives a smaller count and no error, so callers compare the count with the size
    // they need.
    return long(got);
}

// Regular files (links followed) of a folder with UTF-8 names; empty when
// the folder cannot be listed.
std::vector<std::string> files_of(const std::string &dir) {
    std::vector<std::string> names, out;
    std::error_code ec;
    if (!plat_dir_names(dir.c_str(), names, ec)) return out;
    // The names come back without their folder. Callers look the file up again, as it can vanish
    // or change in between.
    for (const std::string &n : names)
        if (plat_utf8_valid(n.c_str(), n.size()) && facts_of(dir + "/" + n).regular) out.push_back(n);
    return out;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Up to 8 hexadecimal digits at `p`; the number of digits, 0 when none.
int hex8(const char *p, uint32_t *value) {
    int k = 0;
    uint32_t v = 0;
    // The limit of 8 digits keeps the value within 32 bits. A ninth digit is left unread and then
    // fails the caller's comparison with "_disc" or "_slot".
    while (k < 8 && is_hex(p[k])) {
        const char c = p[k];
        v = v * 16 + uint32_t(is_digit(c) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10));
        ++k;
    }
    *value = v;
    return k;
}

// A decimal number at `p` (optional sign as the scanner takes it); the
// characters used, 0 when none.
int decimal(const char *p, long *value) {
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise reject
    // a good number.
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || !is_digit(*(end - 1))) return 0;
    *value = v;
    return int(end - p);
}

// "%2d" as the scanner reads it: blanks skipped, then a sign and digits, at
// most two characters of the number itself.
int slot2(const char *p, long *value) {
    int skip = 0;
    while (p[skip] == ' ' || p[skip] == '\t') ++skip;
    char buf[3] = {0, 0, 0};
    int k = 0;
    // A sign is accepted only as the first of the two characters. From "123" only "12" is taken,
    // and the "3" left over makes the caller's ".pst" comparison fail.
    while (k < 2 && p[skip + k] && (is_digit(p[skip + k]) || (k == 0 && (p[skip] == '+' || p[skip] == '-')))) {
        buf[k] = p[skip + k];
        ++k;
    }
    char *end = nullptr;
    const long v = std::strtol(buf, &end, 10);
    if (end == buf || !is_digit(*(end - 1))) return 0;
    *value = v;
    return skip + int(end - buf);
}

// Equal times fall back to the path, so the order does not depend on how the folder happens to
// list its files.
bool newer(const LauncherStartEntry &a, const LauncherStartEntry &b) {
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return std::strcmp(a.path, b.path) < 0;
}

// The size must be at least 1, since size - 1 is unsigned and would wrap at 0.
void copy_text(char *out, size_t size, const char *text) {
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// One accepted state: bios is an index into kBios, disc is 0 when the name has none, and slot
// counts from 0.
struct StateFile {
    int bios;
    uint32_t game_key;
    int32_t disc, slot;
    int64_t mtime;
    std::string path;
    uint32_t hash;
};

std::vector<StateFile> find_states(const std::string &saves) {
    std::vector<StateFile> states;
    for (int b = 0; b < 2; ++b) {
        const std::string dir = saves + "/" + kBios[b];
        for (const std::string &name : files_of(dir)) {
            StateFile s{b, 0, 0, 0, 0, dir + "/" + name, 0};
            if (!zad_start_parse_state_name(name.c_str(), &s.game_key, &s.disc, &s.slot)) continue;
            const FileFacts f = facts_of(s.path);
            uint8_t head[36];
            // All 36 header bytes must be present, which rejects a file that is empty or cut off
            // early.
            if (!f.regular || f.size == 0 || read_head(s.path, head, sizeof head) != 36) continue;
            if (le32(head) != kStateMagic) continue;
            s.hash = le32(head + 16);
            s.mtime = f.mtime;
            states.push_back(s);
        }
    }
    return states;
}

// Fills the thumbnail fields only when every check passes; otherwise the entry stays listed with
// those fields still zero.
void state_thumbnail(const std::string &state, LauncherStartEntry &e) {
    // The name is known to end in ".pst", so the last dot is its own: "state_1A_slot03.pst" leads
    // to "state_1A_slot03.thumb".
    const size_t dot = state.rfind('.');
    const std::string thumb = (dot == std::string::npos ? state : state.substr(0, dot)) + ".thumb";
    uint8_t head[12];
    const FileFacts f = facts_of(thumb);
    int32_t w = 0, h = 0;
    if (!f.regular || read_head(thumb, head, sizeof head) != 12 || !zad_start_thumb_ok(head, 12, f.size, &w, &h)) return;
    // An over-long path is dropped whole, because a cut one would name another file.
    if (thumb.size() >= sizeof e.thumb_path) return;
    copy_text(e.thumb_path, sizeof e.thumb_path, thumb.c_str());
    e.thumb_offset = 12;
    e.thumb_width = w;
    e.thumb_height = h;
}

// Lists the states of a single game: the newest state decides the BIOS folder and game key, and
// states that differ in either are only counted in other. The counters are touched only when there
// is something to report, so the caller must zero them first.
std::vector<LauncherStartEntry> state_entries(const std::string &saves, bool have_hash, uint32_t hash,
                                              int32_t *other, int32_t *dropped) {
    std::vector<StateFile> states = find_states(saves);
    std::vector<LauncherStartEntry> out;
    if (states.empty()) return out;
    // Points into the vector, so states must not grow while it is in use.
    const StateFile *newest = &states[0];
    for (const StateFile &s : states)
        if (s.mtime > newest->mtime) newest = &s;
    const int bios = newest->bios;
    const uint32_t key = newest->game_key;
    for (const StateFile &s : states) {
        if (s.bios != bios || s.game_key != key) {
            ++*other;
            continue;
        }
        if (s.path.size() >= sizeof(LauncherStartEntry::path)) continue;
        LauncherStartEntry e{};
        e.kind = 1;
        e.slot = s.slot;
        e.disc = s.disc;
        e.mtime = s.mtime;
        // Slot 0 is shown as "Slot 1", while e.slot keeps the number counted from 0.
        std::snprintf(e.label, sizeof e.label, "Slot %d", s.slot + 1);
        copy_text(e.path, sizeof e.path, s.path.c_str());
        // 0 means this installation's hash is unknown, 1 the same hash, 2 a different one.
        e.codegen_match = have_hash ? (s.hash == hash ? 1 : 2) : 0;
        state_thumbnail(s.path, e);
        out.push_back(e);
    }
    std::stable_sort(out.begin(), out.end(), newer);
    // Cutting after the sort drops the oldest: 30 entries leave 24 and report 6.
    if (int(out.size()) > kKeep) {
        *dropped = int32_t(out.size()) - kKeep;
        out.resize(kKeep);
    }
    return out;
}

// Reads a replay's header and chunk area and checks it against its size.
bool replay_info(const std::string &path, uint64_t size, ZadReplayInfo *info) {
    // The fixed header is read first, as it tells how large the chunk area is. The bound of
    // 16777216 is tested before the buffer is allocated, so a damaged length cannot ask for
    // gigabytes.
    uint8_t head[28];
    if (read_head(path, head, sizeof head) != 28) return false;
    const uint32_t area = le32(head + 24);
    if (area == 0 || area % 4 != 0 || area > 16777216u) return false;
    std::vector<uint8_t> bytes(28 + size_t(area));
    if (read_head(path, bytes.data(), bytes.size()) != long(bytes.size())) return false;
    return zad_start_read_replay(bytes.data(), bytes.size(), size, info) == 1;
}

std::vector<LauncherStartEntry> replay_entries(const std::string &saves, bool have_hash, uint32_t hash,
                                               int32_t *dropped) {
    std::string dir = saves + "/replays";
    char resolved[4096];
    // An absolute path stays valid if the working directory changes. When realpath fails, the
    // relative folder is used as it is.
    if (dir[0] != '/' && realpath(dir.c_str(), resolved)) dir = resolved;
    std::vector<LauncherStartEntry> out;
    const size_t ext = std::strlen(kExt);
    for (const std::string &name : files_of(dir)) {
        // The extension has 7 characters, so a minimum of 8 leaves a non-empty stem and keeps the
        // subtraction from wrapping.
        if (name.size() < 8 || name.compare(name.size() - ext, ext, kExt) != 0) continue;
        if (!zad_start_parse_replay_name(name.substr(0, name.size() - ext).c_str())) continue;
        const std::string path = dir + "/" + name;
        if (path.size() > 511) continue;
        const FileFacts f = facts_of(path);
        ZadReplayInfo info{};
        if (!f.regular || f.size == 0 || !replay_info(path, f.size, &info)) continue;
        LauncherStartEntry e{};
        e.kind = 2;
        e.slot = -1;
        e.from_power_on = info.from_power_on;
        e.frames = info.frames;
        e.mtime = f.mtime;
        // A comparison needs both hashes; with either one missing the result stays 0, unknown.
        e.codegen_match = info.has_hash && have_hash ? (info.hash == hash ? 1 : 2) : 0;
        copy_text(e.label, sizeof e.label,
                  info.title[0] ? info.title : (info.from_power_on ? "Replay from power-on" : "Replay"));
        copy_text(e.path, sizeof e.path, path.c_str());
        // A replay carries its picture inside itself, so the thumbnail path is the replay's own.
        // Offset 0 can mean "none" because chunks start at byte 28.
        if (info.thumb_offset > 0) {
            copy_text(e.thumb_path, sizeof e.thumb_path, path.c_str());
            e.thumb_offset = info.thumb_offset;
            e.thumb_width = info.thumb_width;
            e.thumb_height = info.thumb_height;
        }
        out.push_back(e);
    }
    std::stable_sort(out.begin(), out.end(), newer);
    if (int(out.size()) > kKeep) {
        *dropped = int32_t(out.size()) - kKeep;
        out.resize(kKeep);
    }
    return out;
}

bool codegen_hash_in(const std::string &file, uint32_t *hash) {
    char text[2048];
    const long n = read_head(file, reinterpret_cast<uint8_t *>(text), sizeof text - 1);
    // Covers both a file that cannot be opened (-1) and an empty one (0).
    if (n <= 0) return false;
    return zad_start_codegen_hash_text(text, size_t(n), hash) == 1;
}

// Indexed like ZadStartVars::vars. Remembering what was set here keeps zad_start_from_apply from
// removing a variable that came from elsewhere.
bool g_set_by_us[2] = {false, false};
LauncherStartEntry g_entries[48];

}  // namespace

// Accepts "state_<hex>[_disc<n>]_slot<n>.pst": "state_1A_disc2_slot03.pst" gives key 0x1A, disc 2,
// slot 3. A disc number must be above 0 and a slot within 0..11; on failure the outputs keep their
// old values.
int zad_start_parse_state_name(const char *name, uint32_t *game_key, int32_t *disc, int32_t *slot) {
    if (!name || std::strncmp(name, "state_", 6) != 0) return 0;
    uint32_t key = 0;
    const int digits = hex8(name + 6, &key);
    if (digits == 0) return 0;
    const char *p = name + 6 + digits;
    long d = 0, s = 0;
    int k = 0;
    if (std::strncmp(p, "_disc", 5) == 0 && (k = decimal(p + 5, &d)) > 0 && d > 0 &&
        std::strncmp(p + 5 + k, "_slot", 5) == 0) {
        const char *q = p + 5 + k + 5;
        const int m = slot2(q, &s);
        if (m == 0 || std::strcmp(q + m, ".pst") != 0 || s < 0 || s > 11) return 0;
    } else if (std::strncmp(p, "_slot", 5) == 0) {
        d = 0;
        const int m = slot2(p + 5, &s);
        if (m == 0 || std::strcmp(p + 5 + m, ".pst") != 0 || s < 0 || s > 11) return 0;
    } else {
        return 0;
    }
    if (game_key) *game_key = key;
    if (disc) *disc = int32_t(d);
    if (slot) *slot = int32_t(s);
    return 1;
}

// Accepts "<name>-boot-<8 digits>-<6 digits>Z", with an optional "-1" to "-99" that has no leading
// zero. The name part takes only ASCII letters, digits and "_", so the first "-boot-" is the right
// one.
int zad_start_parse_replay_name(const char *stem) {
    if (!stem) return 0;
    const char *boot = std::strstr(stem, kBoot);
    if (!boot || boot == stem) return 0;
    for (const char *c = stem; c < boot; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) || static_cast<unsigned char>(*c) > 127) {
            if (*c != '_') return 0;
        }
    const char *t = boot + std::strlen(kBoot);
    // The terminator is not a digit, so a short stem ends the check before anything past it is
    // read.
    for (int i = 0; i < 8; ++i)
        if (!is_digit(t[i])) return 0;
    if (t[8] != '-') return 0;
    for (int i = 9; i < 15; ++i)
        if (!is_digit(t[i])) return 0;
    if (t[15] != 'Z') return 0;
    const char *rest = t + 16;
    if (!*rest) return 1;
    if (rest[0] != '-' || rest[1] < '1' || rest[1] > '9') return 0;
    if (!rest[2]) return 1;
    return is_digit(rest[2]) && !rest[3] ? 1 : 0;
}

int zad_start_read_replay(const uint8_t *data, size_t n, uint64_t file_size, ZadReplayInfo *info) {
    if (!data || !info || n < 28 || std::memcmp(data, kMagic, 8) != 0) return 0;
    if (le32(data + 8) != 3 || le32(data + 12) != 12) return 0;
    const uint32_t frames = le32(data + 16), zero = le32(data + 20), area = le32(data + 24);
    if (frames < 1 || frames > 1000000 || zero != 0) return 0;
    if (area == 0 || area % 4 != 0 || area > 16777216u) return 0;
    // The size must match exactly: an area of 100 bytes and 600 frames need 28 + 100 + 7200 =
    // 7328. The second test keeps the chunk walk inside the data.
    if (file_size != 28 + uint64_t(area) + 12 * uint64_t(frames) || n < 28 + size_t(area)) return 0;
    int starts = 0;
    ZadReplayInfo r{};
    size_t at = 28;
    const size_t end = 28 + size_t(area);
    while (at < end) {
        if (end - at < 8) return 0;
        const uint32_t type = le32(data + at), length = le32(data + at + 4);
        // Rounds a body up to a multiple of 4, so 5 bytes occupy 8. The 64-bit sum keeps a length
        // near the 32-bit limit from wrapping to a small number.
        const uint64_t padded = (uint64_t(length) + 3) / 4 * 4;
        if (padded > end - at - 8) return 0;
        const uint8_t *body = data + at + 8;
        if (type == 0x301 || type == 0x306) {
            ++starts;
            r.from_power_on = type == 0x306;
        } else if (type == 0x302 || type == 0x303 || type == 0x307) {
        } else if (type < 0x80000000u) {
            return 0;
        } else if (type >= 0x80000100u && type <= 0x800001FFu) {
            const bool skipped = (type >= 0x80000101u && type <= 0x80000105u) || type == 0x80000110u || type == 0x80000111u;
            if (!skipped) return 0;
        } else if (type == 0x80000304u) {
            if (length >= 4) {
                const uint32_t w = le16(body), h = le16(body + 2);
                // The length has to fit the dimensions: 64 x 48 needs 4 + 4 * 64 * 48 = 12292. A
                // picture that fails is ignored and the replay stays usable.
                if (w >= 1 && w <= 256 && h >= 1 && h <= 256 && length == 4 + 4 * w * h) {
                    // Skips the 8-byte chunk header and the 4 bytes of dimensions to reach the
                    // pixels.
                    r.thumb_offset = int32_t(at + 12);
                    r.thumb_width = int32_t(w);
                    r.thumb_height = int32_t(h);
                }
            }
        } else if (type == 0x80000305u) {
            bool ok = length >= 1 && length <= 96;
            // Control characters void the title, but bytes from 128 up pass, so UTF-8 text is
            // kept.
            for (uint32_t i = 0; ok && i < length; ++i) ok = body[i] >= 32 && body[i] != 127;
            if (ok) {
                std::memcpy(r.title, body, length);
                r.title[length] = '\0';
            }
        } else if (type == 0x80000308u) {
            const size_t limit = std::min<size_t>(length, 1024);
            for (size_t i = 0; i + 8 <= limit; ++i) {
                // Counts only at the start of a line, so the same word inside another value is not
                // taken for the hash.
                if ((i == 0 || body[i - 1] == '\n') && std::memcmp(body + i, "codegen=", 8) == 0) {
                    char hex[32];
                    size_t k = 0;
                    // The body has no terminator, so the digits are copied into a terminated
                    // buffer before strtoul reads them.
                    for (size_t j = i + 8; j < limit && k + 1 < sizeof hex && body[j] != '\n'; ++j) hex[k++] = char(body[j]);
                    hex[k] = '\0';
                    r.has_hash = 1;
                    r.hash = uint32_t(std::strtoul(hex, nullptr, 16));
                    break;
                }
            }
        }
        at += 8 + size_t(padded);
    }
    // Exactly one start chunk is required. The caller's info is written only after this test, so a
    // rejected replay leaves it unchanged.
    if (starts != 1) return 0;
    r.frames = int32_t(frames);
    *info = r;
    return 1;
}

int zad_start_thumb_ok(const uint8_t *header, size_t n, uint64_t file_size, int32_t *width, int32_t *height) {
    if (!header || n < 12 || le32(header) != kThumbMagic) return 0;
    const uint32_t w = le32(header + 4), h = le32(header + 8);
    if (w < 1 || w > 512 || h < 1 || h > 512) return 0;
    // Extra bytes at the end are accepted, missing pixels are not: 160 x 120 needs at least 12 +
    // 76800 = 76812 bytes.
    if (file_size < 12 + 4 * uint64_t(w) * h) return 0;
    if (width) *width = int32_t(w);
    if (height) *height = int32_t(h);
    return 1;
}

int zad_start_codegen_hash_text(const char *text, size_t n, uint32_t *hash) {
    if (!text || !hash) return 0;
    const std::string s(text, std::min<size_t>(n, 2047));
    const size_t len = std::strlen(kName);
    for (size_t at = s.find(kName); at != std::string::npos; at = s.find(kName, at + len)) {
        const size_t after = at + len;
        // A longer identifier that merely begins with the name, or the name at the end of the
        // text, does not count and the search goes on.
        if (after >= s.size() || (s[after] != ' ' && s[after] != '\t')) continue;
        const char *start = s.c_str() + after;
        char *end = nullptr;
        const unsigned long v = std::strtoul(start, &end, 16);
        // The count includes the blank before the number. A bare " 0x" is refused, because strtoul
        // takes only the blank and the "0", which makes 2.
        if (end - start > 2) {
            *hash = uint32_t(v);
            return 1;
        }
    }
    return 0;
}

extern "C" int zad_start_codegen_hash(const char *base, uint32_t *hash) {
    if (!base || !hash) return 0;
    const std::string b = base;
    // The second location is tried only when the first yields no hash.
    return codegen_hash_in(b + "/overlay_toolchain/include/overlay_codegen_hash.h", hash) ||
                   codegen_hash_in(b + "/overlay_codegen_hash.h", hash)
               ? 1
               : 0;
}

extern "C" int zad_start_scan(const char *saves, const char *base, LauncherStartEntry *entries, int capacity,
                              int32_t *summary) {
    uint32_t hash = 0;
    const bool have_hash = zad_start_codegen_hash(base, &hash) == 1;
    // In order: hash known, states of other games, states dropped, replays dropped. Entries lost
    // to a small capacity are not counted.
    int32_t sum[4] = {have_hash ? 1 : 0, 0, 0, 0};
    int written = 0;
    if (saves && *saves && entries && capacity >= 1) {
        std::vector<LauncherStartEntry> all = state_entries(saves, have_hash, hash, &sum[1], &sum[2]);
        const std::vector<LauncherStartEntry> replays = replay_entries(saves, have_hash, hash, &sum[3]);
        all.insert(all.end(), replays.begin(), replays.end());
        written = std::min<int>(capacity, int(all.size()));
        std::copy(all.begin(), all.begin() + written, entries);
    }
    if (summary) std::memcpy(summary, sum, sizeof sum);
    return written;
}

extern "C" void zad_start_from_load(LauncherModel *m, const char *base, const char *saves) {
    if (!m || !launcher_model_start_from_available(m)) return;
    const std::string folder = saves ? saves : std::string(base ? base : ".") + "/saves";
    int32_t summary[4] = {0, 0, 0, 0};
    const int n = zad_start_scan(folder.c_str(), base, g_entries, 48, summary);
    uint64_t context[2];
    // Packs the four 32-bit counts into two 64-bit words; both arrays are 16 bytes long.
    std::memcpy(context, summary, sizeof context);
    launcher_model_set_start_entries(m, g_entries, n, context);
}

extern "C" void zad_start_from_vars(const LauncherModel *m, int skip, ZadStartVars *out) {
    if (!out) return;
    *out = ZadStartVars{};
    // The names are set before the early return, since zad_start_from_apply needs them to clear
    // old variables even when nothing is chosen.
    out->vars[0].name = "ZAD_LOAD_SLOT";
    out->vars[1].name = "ZAD_REPLAY_FILE";
    if (skip || !m) return;
    int32_t slot = -1;
    const char *path = nullptr;
    const int32_t kind = launcher_model_start_handover(m, &slot, &path);
    if (kind == 1)
        std::snprintf(out->vars[0].value, sizeof out->vars[0].value, "%d", slot);
    else if (kind == 2 && path && std::strlen(path) < sizeof out->vars[1].value)
        copy_text(out->vars[1].value, sizeof out->vars[1].value, path);
}

// An empty value clears a variable set by an earlier call, so a previous choice does not carry
// over into the next start.
extern "C" void zad_start_from_apply(const LauncherModel *m, int skip) {
    ZadStartVars vars;
    zad_start_from_vars(m, skip, &vars);
    for (int i = 0; i < 2; ++i) {
        if (vars.vars[i].value[0]) {
            setenv(vars.vars[i].name, vars.vars[i].value, 1);
            g_set_by_us[i] = true;
        } else if (g_set_by_us[i]) {
            unsetenv(vars.vars[i].name);
            g_set_by_us[i] = false;
        }
    }
}
