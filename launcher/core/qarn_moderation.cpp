// The moderation list: the table, its reader and its written form, saved
// through an atomic replace so a crash mid-save keeps the former file.
//
// Invariants: entries beyond 512 are dropped at load and refused after;
// duplicates read from the file are kept as they are; the written form is
// the comment header, then the ignored and the blocked sections (each only
// when it has entries) with one "id = label" line per entry in table order.
#include "launcher/core/qarn_moderation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

namespace {

constexpr int kMaxEntries = 512;
// Both limits count bytes without the terminator, so they stay one below the arrays in Entry:
// copy_span puts its zero at out[cap].
constexpr size_t kIdMax = 39;
constexpr size_t kLabelMax = 63;
constexpr size_t kFileMax = 4u << 20;

struct Entry {
    char id[40];
    char label[64];
    int32_t level;
};

struct Table {
    Entry entries[kMaxEntries];
    // Slots from count upwards may still hold old entries, so an append clears its slot before
    // filling it.
    int count;
    // Set by load alone, even when the read fails; parse leaves it as it was. Until then path is
    // empty and save refuses.
    int loaded;
    int read_failed;
    char path[1024];
};
Table g_mod;

const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n# The key on the left is an opaque account id "
    "from the lobby server.\n# The name on the right is only a LABEL, so this file is readable --\n# it is never "
    "matched on, and it is whatever the player was last\n# called. Renaming does not escape this list, and nobody "
    "inherits an\n# entry by taking a name.\n#\n#   [ignored]  their chat is hidden\n#   [blocked]  hidden "
    "everywhere, and the matchmaker is asked not to\n#              pair you\n#\n# Written by the launcher; safe to "
    "edit by hand while it is closed.\n";

bool lead_blank(char c) { return c == ' ' || c == '\t'; }
// Lines are split at '\n', so a file with CRLF endings leaves a '\r' here to be trimmed.
bool tail_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// [b, e) without leading spaces and tabs and trailing blanks.
void trim(const char** b, const char** e) {
    while (*b < *e && lead_blank(**b)) ++*b;
    while (*e > *b && tail_blank((*e)[-1])) --*e;
}

// cap leaves out the terminator, so out needs cap + 1 bytes; callers with a buffer of size bytes
// pass size - 1. Longer input is cut by bytes.
void copy_span(char* out, size_t cap, const char* b, const char* e) {
    size_t n = size_t(e - b);
    if (n > cap) n = cap;
    std::memcpy(out, b, n);
    out[n] = 0;
}

// One trimmed line; *section carries the level of the current section (0
// before any, -1 in an unknown one).
void parse_line(const char* b, const char* e, int* section) {
    // Ids and labels are kept as C strings, so whatever follows a zero byte is cut off before the
    // line is judged.
    if (const void* nul = std::memchr(b, 0, size_t(e - b))) e = static_cast<const char*>(nul);
    trim(&b, &e);
    if (b == e || *b == '#' || *b == ';') return;
    const std::string line(b, e);
    if (*b == '[') {
        *section = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : -1;
        return;
    }
    if (*section <= 0 || g_mod.count >= kMaxEntries) return;
    // The first '=' splits the line, so "a = b = c" gives the id "a" and the label "b = c".
    // Without one the whole line is the id and the label stays empty.
    const char* eq = static_cast<const char*>(std::memchr(b, '=', size_t(e - b)));
    const char *ib = b, *ie = eq ? eq : e;
    trim(&ib, &ie);
    if (ib == ie || size_t(ie - ib) > kIdMax) return;
    // The slot is taken only after every rejection above, so a skipped line never leaves a blank
    // entry in the table.
    Entry& en = g_mod.entries[g_mod.count++];
    std::memset(&en, 0, sizeof en);
    copy_span(en.id, kIdMax, ib, ie);
    if (eq) {
        const char *lb = eq + 1, *le = e;
        trim(&lb, &le);
        if (size_t(le - lb) > kLabelMax) le = lb + kLabelMax;
        trim(&lb, &le);  // a cut that ends in a blank would not read back
        copy_span(en.label, kLabelMax, lb, le);
    }
    en.level = *section;
}

// A linear scan in table order: with duplicates the earliest entry decides. A null or empty id
// matches nothing.
int find(const char* id) {
    if (!id || !id[0]) return -1;
    for (int i = 0; i < g_mod.count; ++i)
        if (std::strcmp(g_mod.entries[i].id, id) == 0) return i;
    return -1;
}

// An id the reader gives back unchanged.
bool id_reads_back(const char* id) {
    const size_t n = std::strlen(id);
    // At the start of a line these characters would make parse_line see a section or a comment
    // instead of an entry.
    if (!n || id[0] == '[' || id[0] == '#' || id[0] == ';') return false;
    if (lead_blank(id[0]) || tail_blank(id[n - 1])) return false;
    for (size_t i = 0; i < n; ++i)
        if ((unsigned char)id[i] < 32 || id[i] == 127 || id[i] == '=') return false;
    return true;
}

// The label as it will read back: control characters become spaces, then
// the outer blanks go and at most 63 bytes are kept.
void set_label(Entry& en, const char* label) {
    char clean[256];
    copy_span(clean, sizeof clean - 1, label, label + std::strlen(label));
    for (char* p = clean; *p; ++p)
        if ((unsigned char)*p < 32 || *p == 127) *p = ' ';
    const char *b = clean, *e = clean + std::strlen(clean);
    trim(&b, &e);
    if (size_t(e - b) > kLabelMax) e = b + kLabelMax;
    // The cut can expose a new trailing blank: 62 letters, a space and more text are cut to 63
    // bytes, then trimmed to 62.
    trim(&b, &e);
    copy_span(en.label, kLabelMax, b, e);
}

void append(std::string& out, const char* text) { out += text; }

// Entries are grouped by level, so a table with mixed levels comes back from a reload with the
// ignored ones first and the order within each level kept.
std::string written_form() {
    std::string out = kHeader;
    for (int level = 1; level <= 2; ++level) {
        bool any = false;
        for (int i = 0; i < g_mod.count; ++i) any = any || g_mod.entries[i].level == level;
        if (!any) continue;
        append(out, level == 1 ? "\n[ignored]\n" : "\n[blocked]\n");
        for (int i = 0; i < g_mod.count; ++i) {
            const Entry& en = g_mod.entries[i];
            if (en.level != level) continue;
            out += en.id;
            out += " = ";
            out += en.label;
            out += '\n';
        }
    }
    return out;
}

}  // namespace

// Replaces the whole table, and null text just empties it. The section is carried from line to
// line, and a last line without a newline is still parsed.
void qarn_moderation_parse(const char* text, size_t size) {
    g_mod.count = 0;
    int section = 0;
    const char* p = text;
    const char* end = text ? text + size : text;
    while (p && p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* le = nl ? nl : end;
        parse_line(p, le, &section);
        p = nl ? nl + 1 : end;
    }
}

// Returns the full length even when the copy is cut, so a caller can measure with a null out and
// then pass that length plus one.
size_t qarn_moderation_format(char* out, size_t size) {
    const std::string text = written_form();
    if (out && size) copy_span(out, size - 1, text.data(), text.data() + text.size());
    return text.size();
}

void qarn_moderation_load(const char* dir) {
    g_mod.count = 0;
    // Set before the read, so that a missing file still allows the first save to create it.
    g_mod.loaded = 1;
    g_mod.read_failed = 0;
    std::snprintf(g_mod.path, sizeof g_mod.path, "%s/moderation.ini", dir && dir[0] ? dir : ".");
    std::string text;
    // Cleared so that an ENOENT left by an earlier call cannot make a failed read pass for a
    // missing file, which would let save overwrite it.
    errno = 0;
    if (!qarn_file_read_all(g_mod.path, kFileMax, &text)) {
        g_mod.read_failed = errno != ENOENT;
        return;
    }
    qarn_moderation_parse(text.data(), text.size());
}

int qarn_moderation_save(void) {
    if (!g_mod.loaded || g_mod.read_failed) return -1;
    const std::string text = written_form();
    return qarn_atomic_file_store(g_mod.path, text.data(), text.size()) ? 0 : -1;
}

int qarn_moderation_level(const char* account_id) {
    const int i = find(account_id);
    return i < 0 ? 0 : g_mod.entries[i].level;
}

int qarn_moderation_is_ignored(const char* account_id) { return qarn_moderation_level(account_id) != 0; }

int qarn_moderation_is_blocked(const char* account_id) { return qarn_moderation_level(account_id) == 2; }

// The table is changed before the save and not rolled back, so -1 can also mean that the change
// holds in memory but did not reach the file.
int qarn_moderation_set(const char* account_id, const char* label, int level) {
    if (!account_id || !account_id[0]) return 1;
    char id[40];
    copy_span(id, kIdMax, account_id, account_id + std::strlen(account_id));
    if (!id_reads_back(id)) return -1;
    const char* lab = label ? label : "";
    const int i = find(id);
    if (i >= 0) {
        if (level == 0) {
            // Filling the hole with the last entry avoids shifting but changes the order, so
            // indexes used with qarn_moderation_get may name another entry afterwards.
            g_mod.entries[i] = g_mod.entries[g_mod.count - 1];
            --g_mod.count;
        } else {
            g_mod.entries[i].level = level;
            // Only an empty label keeps the old one; a label made of blanks passes this test and
            // is stored as empty.
            if (lab[0]) set_label(g_mod.entries[i], lab);
        }
        return qarn_moderation_save();
    }
    if (level == 0 || g_mod.count >= kMaxEntries) return 1;
    Entry& en = g_mod.entries[g_mod.count++];
    std::memset(&en, 0, sizeof en);
    std::memcpy(en.id, id, sizeof en.id);
    set_label(en, lab);
    en.level = level;
    return qarn_moderation_save();
}

int qarn_moderation_count(void) { return g_mod.count; }

int qarn_moderation_get(int index, char* id_out, size_t id_size, char* label_out, size_t label_size,
                        int* level_out) {
    if (index < 0 || index >= g_mod.count) return 0;
    const Entry& en = g_mod.entries[index];
    if (id_out && id_size) copy_span(id_out, id_size - 1, en.id, en.id + std::strlen(en.id));
    if (label_out && label_size) copy_span(label_out, label_size - 1, en.label, en.label + std::strlen(en.label));
    if (level_out) *level_out = en.level;
    return 1;
}

size_t qarn_moderation_blocked_list(char* out, size_t size) {
    size_t total = 0, written = 0;
    bool fits = true;
    // Leaves a valid empty string when nobody is blocked or the first id does not fit.
    if (out && size) out[0] = 0;
    for (int i = 0; i < g_mod.count; ++i) {
        const Entry& en = g_mod.entries[i];
        if (en.level != 2) continue;
        const size_t sep = total ? 1 : 0, n = std::strlen(en.id);
        total += sep + n;
        if (!out || !size || !fits) continue;
        if (written + sep + n + 1 > size) {
            // Once one id fails to fit, later ones are only counted, even if shorter. With "aa",
            // "bbb", "c" and size 6, "bbb" needs 2 + 1 + 3 + 1 = 7 bytes, so out holds "aa" and
            // the result is 8. A result of size or more therefore means the list was cut.
            fits = false;
            continue;
        }
        if (sep) out[written++] = ';';
        // The terminator is copied each time, and the next separator overwrites it.
        std::memcpy(out + written, en.id, n + 1);
        written += n;
    }
    return total;
}
