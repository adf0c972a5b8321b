// The input.ini gamepad mapping store. Stores live in a static array and are
// never released; between reads, memory and file agree because every change
// rewrites the file (unless the file exists but cannot be read).
#include "launcher/consoles/pad_binds.h"

#include <SDL2/SDL_gamecontroller.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/consoles/console_file.h"
#include "launcher/core/launcher_text.h"

namespace {

// Holds, for each console description, a global layout and a set of per-pad maps keyed by GUID,
// all read from an INI file. Entry points that work on a store go through ensure_init, which finds
// it by description, then parses and heals the file if that path is not loaded yet. Lookups use
// find_map and claim nothing; most changes use alloc_map, which starts an unknown pad from the
// global layout. A change ends in write_ini, where render joins the foreign lines of the current
// file with freshly written store sections.
constexpr int kMaxInputs = 24;
// Once 16 pads are held, alloc_map returns null for another one and changes for it are ignored;
// its label then shows the global layout.
constexpr int kMaxMaps = 16;

// An empty bind means unbound. A GUID from the file is stored in lower case and compared exactly,
// so callers have to pass lower case to find it.
struct Map {
    char guid[40];
    char name[64];
    int name_custom;
    int deadzone;
    char binds[kMaxInputs][48];
    int in_use;
};

// A null spec marks a free store. The contents count as current only while loaded is set and path
// equals the path asked for.
struct Store {
    const qui_pad_binds_spec *spec;
    char global[kMaxInputs][48];
    Map maps[kMaxMaps];
    bool loaded;
    char path[1024];
};

Store s_stores[QUI_PAD_MAX_STORES];

// Clamping keeps a description with too many inputs inside the fixed bind arrays.
int used_inputs(const qui_pad_binds_spec *spec) { return std::clamp(spec->input_count, 0, kMaxInputs); }

const char *default_of(const qui_pad_binds_spec *spec, int i) {
    const char *d = spec->defaults ? spec->defaults[i] : nullptr;
    return d ? d : "";
}

void set_defaults(const qui_pad_binds_spec *spec, char (*binds)[48]) {
    // Entries past the used inputs are cleared, so no old text stays behind in them.
    for (int i = 0; i < kMaxInputs; ++i) safe_copy(binds[i], 48, i < used_inputs(spec) ? default_of(spec, i) : "");
}

std::string lower(std::string_view s, std::size_t max) {
    std::string out(s.substr(0, max));
    for (char &c : out) c = char(std::tolower((unsigned char)c));
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int clamp_percent(int v) { return std::clamp(v, 0, 100); }

Map *find_map(Store *s, const char *guid) {
    if (!guid || !*guid) return nullptr;
    for (Map &m : s->maps)
        if (m.in_use && std::strcmp(m.guid, guid) == 0) return &m;
    return nullptr;
}

// The pad's map, claimed from the first free slot (starting from the global
// layout) when unknown; null for an empty GUID or when all slots are taken.
Map *alloc_map(Store *s, const char *guid) {
    if (!guid || !*guid) return nullptr;
    if (Map *m = find_map(s, guid)) return m;
    for (Map &m : s->maps) {
        if (m.in_use) continue;
        m = Map{};
        m.in_use = 1;
        m.deadzone = s->spec->default_deadzone;
        safe_copy(m.guid, guid);
        // The copy is taken at this moment, so [mapping] lines read later do not reach this map.
        // Files written by render are unaffected, since each pad section there lists all used
        // inputs.
        std::memcpy(m.binds, s->global, sizeof m.binds);
        return &m;
    }
    return nullptr;
}

// The mapping rule: a known input takes the first listed source.
void apply_mapping(const qui_pad_binds_spec *spec, char (*binds)[48], std::string_view key, std::string_view value) {
    const std::string k = lower(key, 31);
    for (int i = 0; i < used_inputs(spec); ++i) {
        if (k != spec->input_names[i]) continue;
        // "C_Up = RightY-, dpup" sets c_up to "righty-": the part before the first comma is kept,
        // trimmed and lowered.
        std::string v = lower(trim_space(value.substr(0, value.find(','))), std::string_view::npos);
        // Both words become the empty string, the one form of unbound that the rest of the store
        // tests for.
        if (v == "none" || v == "disabled") v.clear();
        safe_copy(binds[i], 48, v.c_str());
        return;
    }
}

// Text without a leading number gives 0. The copy is there because atoi needs a terminated string.
int to_int(std::string_view v) { return std::atoi(std::string(v.substr(0, 32)).c_str()); }

void read_text(Store *s, std::string_view text) {
    std::string section;
    Map *pad = nullptr;
    while (!text.empty()) {
        // Taking a line also shortens text, which is what ends the loop.
        const std::string_view line = binding_file_line(text);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            std::string_view name = line.substr(1);
            section = lower(name.substr(0, name.find(']')), 95);
            // "mapping." has 8 characters, so "[mapping.abc]" yields the GUID "abc", and a section
            // with nothing after the dot is ignored. Each header sets pad anew, so lines of a
            // foreign section cannot land in the previous pad.
            pad = section.rfind("mapping.", 0) == 0 && section.size() > 8 ? alloc_map(s, section.c_str() + 8) : nullptr;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim_space(line.substr(0, eq));
        const std::string_view value = trim_space(line.substr(eq + 1));
        if (section == "mapping") {
            apply_mapping(s->spec, s->global, key, value);
        } else if (section == "gamepads") {
            const std::string guid = lower(key, 39);
            // A name listed here overwrites, while a "name" key in a pad section fills in only an
            // empty one. A non-empty name in [gamepads] therefore wins in either order.
            if (Map *m = alloc_map(s, guid.c_str())) safe_copy(m->name, std::string(value).c_str());
        } else if (pad) {
            const std::string k = lower(key, 31);
            // These setting names are tested before the inputs, so an input with one of the same
            // names could not be read from a pad section.
            if (k == "deadzone")
                pad->deadzone = clamp_percent(to_int(value));
            else if (k == "name_custom")
                pad->name_custom = to_int(value) != 0;
            else if (k == "name") {
                if (!pad->name[0]) safe_copy(pad->name, std::string(value).c_str());
            } else
                apply_mapping(s->spec, pad->binds, key, value);
        }
    }
}

// True when some line, after leading white space, begins with a probe prefix.
bool probe_found(const qui_pad_binds_spec *spec, std::string_view text) {
    while (!text.empty()) {
        const std::string_view line = binding_file_line(text);
        // The list ends at a null pointer. Empty prefixes are passed over because they would match
        // any line.
        for (const char *const *p = spec->legacy_probe; *p; ++p)
            if (**p && line.rfind(*p, 0) == 0) return true;
    }
    return false;
}

// Has to be asked before probe_found, which walks legacy_probe without a null test.
bool has_probe(const qui_pad_binds_spec *spec) { return spec->legacy_probe && spec->legacy_probe[0]; }

// Repairs a cardinal input that holds the default source of another one which still uses it. With
// dpad_up and dpad_down both on "dpdown", dpad_up goes back to "dpup". A deliberate swap stays,
// because then neither input holds its own default.
bool heal(const qui_pad_binds_spec *spec, char (*binds)[48]) {
    const int first = std::max(spec->first_cardinal, 0);
    const int end = std::min(first + std::max(spec->cardinal_count, 0), used_inputs(spec));
    bool changed = false;
    for (int i = first; i < end; ++i) {
        // Unbound inputs and those already at their default need no repair.
        if (!binds[i][0] || std::strcmp(binds[i], default_of(spec, i)) == 0) continue;
        for (int j = first; j < end; ++j) {
            if (j == i || std::strcmp(binds[i], default_of(spec, j)) != 0) continue;
            if (std::strcmp(binds[j], default_of(spec, j)) != 0) continue;
            safe_copy(binds[i], 48, default_of(spec, i));
            changed = true;
            break;
        }
    }
    return changed;
}

int key_width(const qui_pad_binds_spec *spec) {
    if (spec->key_width > 0) return spec->key_width;
    // 11 is the length of "name_custom", the longest setting name written beside the inputs, so
    // the equals signs line up unless an input name is longer.
    std::size_t w = 11;
    for (int i = 0; i < used_inputs(spec); ++i) w = std::max(w, std::strlen(spec->input_names[i]));
    return int(w);
}

// fmt has to take an int width followed by two strings, in that order; a line longer than the
// buffer is cut.
void append(std::string &out, const char *fmt, int width, const char *a, const char *b) {
    char line[256];
    std::snprintf(line, sizeof line, fmt, width, a, b);
    out += line;
}

void append_inputs(std::string &out, const qui_pad_binds_spec *spec, const char (*binds)[48]) {
    for (int i = 0; i < used_inputs(spec); ++i)
        append(out, "%-*s = %s\n", key_width(spec), spec->input_names[i], binds[i][0] ? binds[i] : "none");
}

// Must accept the same section names as read_text. One missing here would be kept as foreign text
// and also written again by render.
bool is_store_section(std::string_view line) {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    if (line.empty() || line[0] != '[') return false;
    std::string_view name = line.substr(1);
    const std::string n = lower(name.substr(0, name.find(']')), 95);
    return n == "mapping" || n.rfind("mapping.", 0) == 0 || n == "gamepads";
}

bool is_header(std::string_view line) {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    return !line.empty() && line[0] == '[';
}

// Builds the new file text: foreign lines first, then [gamepads], [mapping] and one section per
// pad. From "; note", [mapping] with its lines and [video] with its lines, the first loop keeps
// the note and [video], and the store's sections follow them.
std::string render(const Store *s, std::string_view old) {
    std::string out;
    bool dropping = false;
    while (!old.empty()) {
        const std::size_t end = old.find('\n');
        const std::string_view line = old.substr(0, end);
        old = end == std::string_view::npos ? std::string_view() : old.substr(end + 1);
        // Blank lines are not carried over; the ones between the store's sections are written anew
        // below.
        if (line.empty()) continue;
        // The decision changes only at a header, so comments and unknown keys inside a store
        // section go with it, and text before the first header is kept.
        if (is_header(line)) dropping = is_store_section(line);
        if (dropping) continue;
        out.append(line);
        out += '\n';
    }
    // Reached with nothing kept, for a new file or for one holding only store sections.
    if (out.empty() && s->spec->seed) out = s->spec->seed;
    // The [gamepads] section is left out when no pad in use has a name.
    bool named = false;
    for (const Map &m : s->maps) named |= m.in_use && m.name[0];
    if (named) {
        out += "[gamepads]\n";
        for (const Map &m : s->maps)
            if (m.in_use && m.name[0]) out += std::string(m.guid) + " = " + m.name + "\n";
        out += "\n";
    }
    out += "[mapping]\n";
    append_inputs(out, s->spec, s->global);
    out += "\n";
    for (const Map &m : s->maps) {
        if (!m.in_use) continue;
        out += "[mapping." + std::string(m.guid) + "]\n";
        const int w = key_width(s->spec);
        append(out, "%-*s = %s\n", w, "deadzone", std::to_string(clamp_percent(m.deadzone)).c_str());
        append(out, "%-*s = %s\n", w, "name_custom", m.name_custom ? "1" : "0");
        append_inputs(out, s->spec, m.binds);
        out += "\n";
    }
    return out;
}

// Rewrites the whole file, keeping the lines the store does not own; a file
// that exists but cannot be read is left alone.
void write_ini(const Store *s) {
    std::string old;
    // The file is read again here, not remembered from loading, so edits made to foreign sections
    // in the meantime are kept.
    const ConsoleFileState was = console_file_read(s->path, &old);
    if (was == ConsoleFileState::Unreadable) return;
    console_file_write(s->path, was, render(s, old));
}

// A description is recognised by its address, not its contents, so it must stay at one address for
// as long as it is used.
Store *store_of(const qui_pad_binds_spec *spec) {
    if (!spec) return nullptr;
    // All stores are searched for a match before a free one is claimed, so a description does not
    // get a second store.
    for (Store &s : s_stores)
        if (s.spec == spec) return &s;
    for (Store &s : s_stores) {
        if (s.spec) continue;
        s = Store{};
        s.spec = spec;
        return &s;
    }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise QUI_PAD_MAX_STORES\n",
                 static_cast<const void *>(spec));
    return nullptr;
}

// The description's store, read from path when not loaded from that same path.
Store *ensure_init(const qui_pad_binds_spec *spec, const char *path) {
    Store *s = store_of(spec);
    if (!s) return nullptr;
    // A null path never matches, so such a call reads "input.ini" again. An empty stored path is
    // not treated as loaded either.
    if (s->loaded && s->path[0] && path && std::strcmp(s->path, path) == 0) return s;
    safe_copy(s->path, path ? path : "input.ini");
    // The layout and maps are reset before parsing, so nothing from an earlier path or read
    // remains.
    set_defaults(spec, s->global);
    for (Map &m : s->maps) m = Map{};
    std::string text;
    const ConsoleFileState state = console_file_read(s->path, &text);
    read_text(s, text);
    // A missing file is created at once, with the seed if there is one and the defaults.
    bool rewrite = state == ConsoleFileState::Missing;
    rewrite |= heal(spec, s->global);
    for (Map &m : s->maps)
        if (m.in_use) rewrite |= heal(spec, m.binds);
    // Without any line starting with a probe prefix, the file is written again even if nothing was
    // healed.
    if (has_probe(spec) && !probe_found(spec, text)) rewrite = true;
    if (rewrite) write_ini(s);
    // Set whatever the read returned, so a file that could not be read is not tried again until
    // qui_pad_binds_init or a call with another path.
    s->loaded = true;
    return s;
}

void copy_out(char *dst, int size, const char *text) {
    if (dst && size > 0) safe_copy(dst, std::size_t(size), text);
}

}  // namespace

void qui_pad_binds_init(const qui_pad_binds_spec *spec, const char *path) {
    // Clearing the flag makes ensure_init read the file even if the path has not changed.
    if (Store *s = store_of(spec)) s->loaded = false;
    ensure_init(spec, path);
}

void qui_pad_binds_remember(const qui_pad_binds_spec *spec, const char *path, const char *guid, const char *name,
                            int deadzone) {
    Store *s = ensure_init(spec, path);
    if (!s || !guid || !*guid) return;
    Map *m = alloc_map(s, guid);
    if (!m) return;
    // The generic name "Gamepad" is not stored, and a name the user chose is not replaced by the
    // reported one.
    if (name && *name && std::strcmp(name, "Gamepad") != 0 && !(m->name_custom && m->name[0])) safe_copy(m->name, name);
    // A negative deadzone means keep the current value; 130 would be stored as 100.
    if (deadzone >= 0) m->deadzone = std::min(deadzone, 100);
    write_ini(s);
}

void qui_pad_binds_save_profile(const qui_pad_binds_spec *spec, const char *path, const char *guid,
                                const char *name, int custom, int deadzone) {
    Store *s = ensure_init(spec, path);
    Map *m = s ? alloc_map(s, guid) : nullptr;
    if (!m) return;
    if (name && *name) safe_copy(m->name, name);
    m->name_custom = custom != 0;
    // Here a negative deadzone selects the description's default, unlike in
    // qui_pad_binds_remember. spec cannot be null at this point, since a map exists only with a
    // store.
    m->deadzone = clamp_percent(deadzone < 0 ? spec->default_deadzone : deadzone);
    write_ini(s);
}

void qui_pad_binds_rename(const qui_pad_binds_spec *spec, const char *path, const char *guid, const char *name) {
    Store *s = ensure_init(spec, path);
    if (!s || !name || !*name) return;
    Map *m = alloc_map(s, guid);
    if (!m) return;
    safe_copy(m->name, name);
    m->name_custom = 1;
    write_ini(s);
}

void qui_pad_binds_delete(const qui_pad_binds_spec *spec, const char *path, const char *guid) {
    Store *s = ensure_init(spec, path);
    // Uses find_map so that deleting an unknown pad neither claims a slot nor writes the file.
    Map *m = s ? find_map(s, guid) : nullptr;
    if (!m) return;
    *m = Map{};
    write_ini(s);
}

void qui_pad_binds_set(const qui_pad_binds_spec *spec, const char *path, const char *guid, int index, int kind,
                       int code, int direction) {
    Store *s = ensure_init(spec, path);
    if (!s || index < 0 || index >= used_inputs(spec)) return;
    Map *m = alloc_map(s, guid);
    if (!m) return;
    // A kind other than 1 or 2 leaves this empty, which unbinds the input.
    char source[48] = "";
    if (kind == 1) {
        safe_copy(source, SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code)));
    } else if (kind == 2) {
        const char *axis = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code));
        // The sign completes the source: axis "righty" with direction -1 gives "righty-", and a
        // direction of 0 counts as positive.
        std::snprintf(source, sizeof source, "%s%c", axis ? axis : "axis", direction < 0 ? '-' : '+');
    }
    safe_copy(m->binds[index], source);
    write_ini(s);
}

void qui_pad_binds_reset(const qui_pad_binds_spec *spec, const char *path, const char *guid) {
    Store *s = ensure_init(spec, path);
    Map *m = s ? alloc_map(s, guid) : nullptr;
    if (!m) return;
    // Goes back to the description's defaults, not to the global layout a new map starts from.
    // Name and deadzone stay as they are.
    set_defaults(spec, m->binds);
    write_ini(s);
}

void qui_pad_binds_label(const qui_pad_binds_spec *spec, const char *path, const char *guid, int index, char *dst,
                         int size) {
    if (!dst || size <= 0) return;
    Store *s = ensure_init(spec, path);
    const char *text = "";
    if (s && index >= 0 && index < used_inputs(spec)) {
        const Map *m = find_map(s, guid);
        // A pad without a map shows the global layout, the same one it would start from on its
        // first change.
        text = m ? m->binds[index] : s->global[index];
    }
    copy_out(dst, size, *text ? text : "(unbound)");
}

int qui_pad_binds_known_count(const qui_pad_binds_spec *spec, const char *path) {
    Store *s = ensure_init(spec, path);
    if (!s) return 0;
    return int(std::count_if(std::begin(s->maps), std::end(s->maps), [](const Map &m) { return m.in_use != 0; }));
}

int qui_pad_binds_known_at(const qui_pad_binds_spec *spec, const char *path, int n, char *guid_out, int guid_size,
                           char *name_out, int name_size) {
    Store *s = ensure_init(spec, path);
    if (!s || n < 0) return 0;
    for (const Map &m : s->maps) {
        // n drops only for slots in use, because the test stops early on free ones. With n = 1 the
        // first used slot is passed and the second is returned.
        if (!m.in_use || n-- > 0) continue;
        copy_out(guid_out, guid_size, m.guid);
        std::string shown = m.name;
        // A pad without a useful name is told apart by the last eight characters of its GUID; a
        // shorter GUID gives plain "Controller".
        if (shown.empty() || shown == "Gamepad") {
            const std::size_t len = std::strlen(m.guid);
            shown = len < 8 ? "Controller" : "Controller \xE2\x80\xA6" + std::string(m.guid + len - 8);
        }
        copy_out(name_out, name_size, shown.c_str());
        return 1;
    }
    return 0;
}

void qui_pad_binds_name(const qui_pad_binds_spec *spec, const char *path, const char *guid, char *dst, int size) {
    Store *s = ensure_init(spec, path);
    const Map *m = s ? find_map(s, guid) : nullptr;
    // Returns the stored name as it is, empty for an unknown pad, without the "Controller" text
    // made up by qui_pad_binds_known_at.
    copy_out(dst, size, m ? m->name : "");
}

int qui_pad_binds_name_is_custom(const qui_pad_binds_spec *spec, const char *path, const char *guid) {
    Store *s = ensure_init(spec, path);
    const Map *m = s ? find_map(s, guid) : nullptr;
    return m && m->name_custom ? 1 : 0;
}

int qui_pad_binds_deadzone(const qui_pad_binds_spec *spec, const char *path, const char *guid) {
    Store *s = ensure_init(spec, path);
    const Map *m = s ? find_map(s, guid) : nullptr;
    // An unknown pad reports the description's default, or 0 when there is no description.
    if (!m) return spec ? spec->default_deadzone : 0;
    return clamp_percent(m->deadzone);
}

void qui_pad_binds_sibling_path(const char *base, const char *name, char *dst, int size) {
    if (!dst || size <= 0) return;
    if (!name || !*name) {
        dst[0] = '\0';
        return;
    }
    // Becomes the length of base up to and including its last slash of either kind:
    // "cfg/n64/input.cfg" gives 8, and "cfg/n64/" plus name is the result. With no slash, or a
    // null base, it stays 0 and name stands alone.
    std::size_t folder = 0;
    if (base)
        for (const char *c = base; *c; ++c)
            if (*c == '/' || *c == '\\') folder = std::size_t(c - base) + 1;
    std::string joined(base ? base : "", folder);
    joined += name;
    safe_copy(dst, std::size_t(size), joined.c_str());
}
