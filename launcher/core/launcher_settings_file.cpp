// Settings file rows (kSettings) and their reader and writer. A row counts
// only when the game offers its capability; the reader takes the first
// counting row of a section and key, so a row whose capability is off is
// passed over rather than ending the search.
#include "launcher/core/launcher_settings_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/qarn_file_open.h"
#include "launcher/core/launcher_ini_kv.h"
#include "launcher/core/launcher_profiles.h"

namespace {

// Selects the spellings a row accepts in convert and produces in number_text. The two must stay
// inverse for each kind, or a saved value would not read back.
enum class Kind { integer, boolean, output_method, vsync, aspect, text };

enum class Offer { always, shader, display_aspect_key, frame_blend, vsync, renderer, msu1, run_ahead, rewind };

// Ties a key in the file to a field of the settings struct by byte offset. Rows other than text
// are copied as an int32_t whatever size says, so their fields must be four bytes wide; for text
// rows size is the buffer's capacity including the terminator, and min and max are unused.
struct Row {
    const char *section;
    const char *key;
    std::size_t offset;
    std::size_t size;
    Offer offer;
    Kind kind;
    int min, max;
};

// Each macro expands to two initialisers, the offset and the size, filling both members of Row at
// once.
#define FIELD(f) offsetof(QarnLauncherCSettings, f), sizeof(QarnLauncherCSettings::f)
#define ELEMENT(f, i) offsetof(QarnLauncherCSettings, f) + (i) * sizeof(QarnLauncherCSettings::f[0]), \
                      sizeof(QarnLauncherCSettings::f[0])

// The count must follow the number of rows: a spare slot would be zero-filled, with a null section
// and key that the search would still compare. The ranges also protect the writer, which uses the
// output method and aspect values as array indexes.
const Row kSettings[26] = {
    {"Graphics", "WindowScale", FIELD(window_scale), Offer::always, Kind::integer, 1, 8},
    {"Graphics", "Fullscreen", FIELD(Fullscreen), Offer::always, Kind::integer, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(IgnoreAspectRatio), Offer::always, Kind::boolean, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(LinearFiltering), Offer::always, Kind::boolean, 0, 1},
    {"Graphics", "OutputMethod", FIELD(OutputMethod), Offer::always, Kind::output_method, 0, 2},
    {"Graphics", "Shader", FIELD(Shader), Offer::shader, Kind::text, 0, 0},
    {"Graphics", "DisplayAspect", FIELD(DisplayAspect), Offer::display_aspect_key, Kind::aspect, 0, 2},
    {"Graphics", "FrameBlend", FIELD(FrameBlend), Offer::frame_blend, Kind::boolean, 0, 1},
    {"Graphics", "VSync", FIELD(VSync), Offer::vsync, Kind::vsync, 1, 3},
    {"Graphics", "Renderer", FIELD(renderer_id), Offer::renderer, Kind::text, 0, 0},
    {"Sound", "EnableAudio", FIELD(EnableAudio), Offer::always, Kind::boolean, 0, 1},
    {"Sound", "AudioFreq", FIELD(audio_freq), Offer::always, Kind::integer, 8000, 96000},
    {"Sound", "Volume", FIELD(Volume), Offer::always, Kind::integer, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), Offer::msu1, Kind::boolean, 0, 1},
    {"Sound", "Msu1Dir", FIELD(msu1_dir), Offer::msu1, Kind::text, 0, 0},
    {"General", "SkipLauncher", FIELD(skip_launcher), Offer::always, Kind::boolean, 0, 1},
    {"General", "RunAhead", FIELD(RunAhead), Offer::run_ahead, Kind::integer, 0, 4},
    {"Rewind", "Enabled", FIELD(rewind_enabled), Offer::rewind, Kind::boolean, 0, 1},
    {"Rewind", "Depth", FIELD(rewind_depth), Offer::rewind, Kind::integer, 1, 600},
    {"Rewind", "Interval", FIELD(rewind_interval), Offer::rewind, Kind::integer, 1, 60},
    {"Controller", "SourceP1", ELEMENT(source, 0), Offer::always, Kind::integer, 0, 2},
    {"Controller", "SourceP2", ELEMENT(source, 1), Offer::always, Kind::integer, 0, 2},
    {"GamepadMap", "Deadzone", ELEMENT(deadzone, 0), Offer::always, Kind::integer, 0, 100},
    {"GamepadMap", "DeadzoneP2", ELEMENT(deadzone, 1), Offer::always, Kind::integer, 0, 100},
    {"Controller", "GuidP1", ELEMENT(pad_guid, 0), Offer::always, Kind::text, 0, 0},
    {"Controller", "GuidP2", ELEMENT(pad_guid, 1), Offer::always, Kind::text, 0, 0},
};

#undef FIELD
#undef ELEMENT

// A line of 2046 bytes, not counting its newline, is still read. One of 2047 is read only as the
// last line without a newline, and longer ones are skipped.
constexpr std::size_t kMaxLine = 2047;

bool offered(Offer offer, const QarnLauncherCGameConfig &g) {
    switch (offer) {
        case Offer::always: return true;
        case Offer::shader: return g.shader_presets_offered != 0;
        case Offer::display_aspect_key: return g.display_aspect_key_offered != 0;
        case Offer::frame_blend: return g.frame_blend_offered != 0;
        case Offer::vsync: return g.vsync_offered != 0;
        case Offer::renderer: return g.renderer_offered != 0;
        case Offer::msu1: return g.msu1_offered != 0;
        case Offer::run_ahead: return g.run_ahead_offered != 0;
        case Offer::rewind: return g.rewind_offered != 0;
    }
    return false;
}

// The result is a view into the caller's text, so nothing is copied. Carriage returns count as
// blanks, which is what makes files with CRLF line ends work after splitting at the newline.
std::string_view trim(std::string_view s) {
    const char *blank = " \t\r\n";
    std::size_t a = s.find_first_not_of(blank);
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(blank);
    return s.substr(a, b - a + 1);
}

// A view is not terminated, so it is copied into a string before being handed on as a C string.
bool equal_view(std::string_view a, const char *literal) {
    std::string text(a);
    return equal(text.c_str(), literal);
}

const char *file_of(const QarnLauncherCGameConfig &g) {
    // Without a configured path the name is relative, so the file is looked up in the process's
    // current directory.
    return (g.config_path && g.config_path[0]) ? g.config_path : "config.ini";
}

bool parse_int(std::string_view v, int min, int max, int32_t *out) {
    std::string text(v);
    // strtoll would read an empty text as 0 with nothing left over, so an empty value would pass
    // as a valid 0 without this test.
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long long n = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number within the range: "80%" fails at the percent sign, and 101
    // for a 0 to 100 row is refused rather than clamped. The range test comes before the narrowing
    // to 32 bits.
    if (errno == ERANGE || *end != '\0' || text[0] == ' ' || n < min || n > max) return false;
    *out = int32_t(n);
    return true;
}

// The value of a number row; false when the text is not one of its forms.
bool convert(const Row &row, std::string_view v, int32_t *out) {
    switch (row.kind) {
        case Kind::boolean:
            // The comma operator stores the value and then returns true, here and in the lines
            // below.
            if (equal_view(v, "true")) return *out = 1, true;
            if (equal_view(v, "false")) return *out = 0, true;
            return parse_int(v, 0, 1, out);
        case Kind::output_method:
            if (equal_view(v, "SDL")) return *out = 0, true;
            if (equal_view(v, "SDL-Software")) return *out = 1, true;
            if (equal_view(v, "OpenGL")) return *out = 2, true;
            return false;
        case Kind::vsync:
            // File and field use different numbers: "1" in the file is 1 in the settings, "0" is 2
            // and "adaptive" is 3. No spelling produces 0, which lies outside the row's range of 1
            // to 3, so the writer skips it too.
            if (v == "1" || equal_view(v, "true")) return *out = 1, true;
            if (v == "0" || equal_view(v, "false")) return *out = 2, true;
            if (equal_view(v, "adaptive")) return *out = 3, true;
            return false;
        case Kind::aspect:
            // Several spellings are read for each aspect, but number_text writes only the ratio
            // form, such as "4:3" for 0.
            if (v == "0" || equal_view(v, "4:3") || equal_view(v, "CRT")) return *out = 0, true;
            if (v == "1" || equal_view(v, "8:7") || equal_view(v, "SquarePixels")) return *out = 1, true;
            if (v == "2" || equal_view(v, "1:1") || equal_view(v, "SquareFrame")) return *out = 2, true;
            return false;
        case Kind::integer: return parse_int(v, row.min, row.max, out);
        case Kind::text: return false;
    }
    return false;
}

void apply_line(QarnLauncherCSettings *s, const QarnLauncherCGameConfig &g, const std::string &section,
                std::string_view line) {
    std::size_t eq = line.find('=');
    // Keys before the first usable header belong to no section and are ignored. The split is at
    // the first "=", so a value may contain more of them.
    if (eq == std::string_view::npos || section.empty()) return;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    const Row *row = nullptr;
    for (const Row &r : kSettings) {
        if (equal_view(section, r.section) && equal_view(key, r.key) && offered(r.offer, g)) {
            row = &r;
            break;
        }
    }
    if (!row) return;
    char *field = reinterpret_cast<char *>(s) + row->offset;
    if (row->kind == Kind::text) {
        // A text that does not fit is ignored whole, leaving the field as it was, because a
        // shortened path or identifier would name something else. A field of N bytes takes at most
        // N - 1 characters.
        if (value.size() >= row->size) return;
        if (!value.empty()) std::memcpy(field, value.data(), value.size());
        // With an empty value this alone clears the field.
        field[value.size()] = '\0';
        return;
    }
    // Only number rows may carry a trailing comment: "80 ; loud" is read as 80. Text rows have
    // returned above and keep "#" and ";", since both may occur in a path.
    std::size_t cut = value.find_first_of("#;");
    if (cut != std::string_view::npos) value = trim(value.substr(0, cut));
    int32_t n = 0;
    // The field changes only after a successful conversion, so a bad value leaves whatever was
    // there before.
    if (convert(*row, value, &n)) std::memcpy(field, &n, sizeof n);
}

// The section a header line (from its "[") opens: the name up to "]",
// trimmed, at most 63 characters; empty (no section) without a "]".
std::string header_section(std::string_view line) {
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return {};
    // The line must begin with "[", since the first character is dropped unchecked. Text after the
    // bracket is ignored: "[ Sound ] x" gives "Sound", and "[]" gives an empty name, which means
    // no section.
    std::string section(trim(line.substr(1, close - 1)));
    if (section.size() > 63) section.resize(63);
    return section;
}

// The writer's rule: the sections this reader takes a row from, so a value
// written reads back whatever copies of the section or key the file holds.
bool opens_row_section(std::string_view header, std::string_view section) {
    // The header is trimmed first because the reader trims its lines before calling
    // header_section; both sides must prepare it alike to agree on the name.
    const std::string name = header_section(trim(header));
    return !name.empty() && equal(name.c_str(), std::string(section).c_str());
}

// The text a number row writes for its value.
std::string number_text(const Row &row, int32_t v) {
    // Both tables are indexed by the value directly, so v must lie in 0 to 2.
    // launcher_settings_save ensures this by testing the row's range before it calls.
    static const char *const kOutput[] = {"SDL", "SDL-Software", "OpenGL"};
    static const char *const kAspect[] = {"4:3", "8:7", "1:1"};
    switch (row.kind) {
        case Kind::output_method: return kOutput[v];
        case Kind::aspect: return kAspect[v];
        case Kind::vsync: return v == 2 ? "0" : v == 3 ? "adaptive" : "1";
        default: return std::to_string(v);
    }
}

// The search is bounded by the field's size, so it can be used on a buffer that may lack a
// terminator.
bool terminated(const char *field, std::size_t size) { return std::memchr(field, '\0', size) != nullptr; }

}  // namespace

bool equal(const char *text, const char *literal) { return lps_streq_ci(text, literal); }

bool launcher_settings_supported(const QarnLauncherCGameConfig *game) {
    // Loading and saving both stop here for other consoles, while launcher_settings_parse works
    // without this test.
    return game && lps_streq_ci(game->console_name, "SUPER NINTENDO");
}

void launcher_settings_parse(QarnLauncherCSettings *settings, const QarnLauncherCGameConfig *game, const char *text,
                             unsigned long size) {
    if (!settings || !game || !text) return;
    std::string_view all(text, size);
    std::string section;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = all.size();
        std::string_view raw = all.substr(start, end - start);
        // The position advances before the tests below, so their continue statements cannot repeat
        // a line. After a last line without a newline it passes the end of the text and stops the
        // loop.
        start = end + 1;
        // A line that does not fit the reader's line buffer is skipped whole.
        if (raw.size() >= kMaxLine && !(last && raw.size() == kMaxLine)) continue;
        std::string_view line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // A header without "]" clears the section, so the keys after it are ignored until the
            // next proper header instead of joining the previous section.
            section = header_section(line);
            continue;
        }
        // Lines are applied in file order, so when a key is repeated the last acceptable value
        // wins; a later bad one does not undo an earlier good one.
        apply_line(settings, *game, section, line);
    }
}

void launcher_settings_load(QarnLauncherCSettings *settings, const QarnLauncherCGameConfig *game) {
    if (!settings || !launcher_settings_supported(game)) return;
    std::string text;
    // When the read fails, the settings keep the values the caller put in them.
    if (!qarn_file_read_all(file_of(*game), 64u << 20, &text)) return;
    launcher_settings_parse(settings, game, text.data(), text.size());
}

void launcher_settings_save(const QarnLauncherCSettings *current, const QarnLauncherCSettings *snapshot,
                            const QarnLauncherCGameConfig *game) {
    if (!current || !snapshot || !launcher_settings_supported(game)) return;
    const char *path = file_of(*game);
    // Only rows that differ from the snapshot are written, so a setting left alone does not have
    // its line in the file touched.
    for (const Row &row : kSettings) {
        if (!offered(row.offer, *game)) continue;
        const char *now = reinterpret_cast<const char *>(current) + row.offset;
        const char *then = reinterpret_cast<const char *>(snapshot) + row.offset;
        if (row.kind == Kind::text) {
            // Both buffers must be known to be terminated before strcmp and strpbrk may run over
            // them, so the order of these tests matters. A line break in the value would split it
            // into a second line of the file, so such a value is not written.
            if (!terminated(now, row.size) || !terminated(then, row.size) || std::strcmp(now, then) == 0 ||
                std::strpbrk(now, "\r\n"))
                continue;
            launcher_ini_kv_write(path, row.section, row.key, now, opens_row_section);
            continue;
        }
        int32_t v = 0, was = 0;
        std::memcpy(&v, now, sizeof v);
        std::memcpy(&was, then, sizeof was);
        // An out-of-range value is left unsaved: the reader would refuse it for integer rows, and
        // number_text could index past its tables.
        if (v == was || v < row.min || v > row.max) continue;
        launcher_ini_kv_write(path, row.section, row.key, number_text(row, v).c_str(), opens_row_section);
    }
    // These two keys have no row in kSettings, so this reader does not take them back; they are
    // derived from source and are "true" only for the value 2. A change from 0 to 1 still writes
    // "false".
    for (int p = 0; p < 2; ++p) {
        if (current->source[p] == snapshot->source[p]) continue;
        launcher_ini_kv_write(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                              current->source[p] == 2 ? "true" : "false");
    }
}
