// The command line as a table: each row names an option, how its value is
// read and checked, where it goes and how the usage lists it. The parser and
// the usage text both walk the same rows, so an option is listed exactly when
// it is accepted (the unlisted rows are the help requests and the refused
// shortcut requests).
#include "cyc/cyc_options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_session.h"

namespace {

// A whole decimal number (optional leading '-'), nothing after it.
bool parse_long(const char *text, long *out) {
    if (!text || !*text) return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || *end) return false;
    *out = v;
    return true;
}

// FIRST:LAST, FIRST >= 0 and LAST >= FIRST, nothing after.
bool parse_range(const char *text, long *first, long *last) {
    const char *colon = std::strchr(text, ':');
    if (!colon) return false;
    std::string a(text, colon);
    long f, l;
    if (!parse_long(a.c_str(), &f) || !parse_long(colon + 1, &l)) return false;
    if (a.empty() || a[0] == '-' || f < 0 || l < f) return false;
    *first = f;
    *last = l;
    return true;
}

// Side of a disk: "1A".."9B", "A"/"B", or 0-255; -1 when invalid.
int parse_side(const char *text) {
    if (!text || !*text) return -1;
    size_t n = std::strlen(text);
    if (n == 2 && text[0] >= '1' && text[0] <= '9') {
        char s = text[1];
        if (s == 'A' || s == 'a') return (text[0] - '1') * 2;
        if (s == 'B' || s == 'b') return (text[0] - '1') * 2 + 1;
    }
    if (n == 1 && (text[0] == 'A' || text[0] == 'a')) return 0;
    if (n == 1 && (text[0] == 'B' || text[0] == 'b')) return 1;
    long v;
    if (text[0] != '-' && parse_long(text, &v) && v >= 0 && v <= 255) return static_cast<int>(v);
    return -1;
}

// FRAME:eject, FRAME:insert[=SIDE], FRAME:select=SIDE.
bool valid_disk_event(const char *text, long *frame, std::string *action) {
    const char *colon = std::strchr(text, ':');
    if (!colon) return false;
    std::string f(text, colon);
    if (f.empty() || f[0] == '-' || !parse_long(f.c_str(), frame) || *frame < 0) return false;
    std::string a = colon + 1;
    if (a == "eject" || a == "insert") {
        *action = a;
        return true;
    }
    for (const char *kind : {"insert=", "select="}) {
        size_t k = std::strlen(kind);
        if (a.compare(0, k, kind) == 0 && parse_side(a.c_str() + k) >= 0) {
            *action = a;
            return true;
        }
    }
    return false;
}

int refuse(const char *format, const char *arg = nullptr) {
    std::fprintf(stderr, format, arg);
    return 2;
}

// --- Values the generic kinds cannot read ----------------------------------

bool align_value(cyc_options *o, const char *const *v) {
    long n;
    o->align_given = true;
    o->align_text = v[0];
    o->align = parse_long(v[0], &n) && n >= 0 && n <= 255 ? static_cast<int>(n) : -1;
    return true;
}

bool save_state_value(cyc_options *o, const char *const *v) {
    const char *colon = std::strchr(v[0], ':');
    long f;
    std::string frame = colon ? std::string(v[0], colon) : std::string();
    if (!colon || frame.empty() || frame[0] == '-' || !parse_long(frame.c_str(), &f) || f < 0 || !colon[1])
        return false;
    o->save_states.emplace_back(f, colon + 1);
    return true;
}

bool spam_value(cyc_options *o, const char *const *v) {
    long page, row;
    if (!parse_long(v[0], &page) || !parse_long(v[1], &row)) return false;
    o->spam = true;
    o->spam_page = static_cast<int>(page);
    o->spam_row = static_cast<int>(row);
    return true;
}

bool frame_log_frames_value(cyc_options *o, const char *const *v) {
    return parse_range(v[0], &o->frame_log_first, &o->frame_log_last);
}

bool ring_frames_value(cyc_options *, const char *const *v) {
    long f, l;
    return parse_range(v[0], &f, &l);
}

bool never(cyc_options *, const char *const *) { return false; }

bool present_size_value(cyc_options *o, const char *const *v) {
    int w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(v[0], "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0) return false;
    o->present_w = w;
    o->present_h = h;
    return true;
}

bool replay_view_value(cyc_options *o, const char *const *v) {
    long n;
    if (!parse_long(v[0], &n) || n < 0 || v[0][0] == '+') return false;
    o->replay_view = n;
    return true;
}

bool replay_video_value(cyc_options *o, const char *const *v) {
    int m[4];
    char tail = 0;
    if (std::sscanf(v[0], "%d,%d,%d,%d%c", &m[0], &m[1], &m[2], &m[3], &tail) != 4 || m[0] < 0) return false;
    std::memcpy(o->replay_video, m, sizeof m);
    o->replay_video_given = true;
    return true;
}

bool boot_disk_value(cyc_options *o, const char *const *v) {
    o->fds_boot_side = std::strcmp(v[0], "none") == 0 ? -1 : parse_side(v[0]);
    return std::strcmp(v[0], "none") == 0 || o->fds_boot_side >= 0;
}

bool disk_event_value(cyc_options *o, const char *const *v) {
    long f;
    std::string action;
    if (!valid_disk_event(v[0], &f, &action)) return false;
    o->fds_events.emplace_back(f, action);
    return true;
}

// --- The table ----------------------------------------------------------------

constexpr const char *kFirst = "";
constexpr const char *kMachine = "machine";
constexpr const char *kSaves = "saves";
constexpr const char *kHeadless = "headless";
constexpr const char *kOutputs = "outputs";
constexpr const char *kDisk = "disk system";
constexpr const char *kWindow = "window";
constexpr unsigned H = CYC_OPTION_HEADLESS;
constexpr unsigned W = CYC_OPTION_WINDOW;
constexpr int kChoiceShifted[] = {1, 2, 0};  // listed order A|B|C for the values 1, 2, 0

using Store = void (*)(cyc_options *, const char *, long);

constexpr cyc_option_row flag(const char *name, const char *group, unsigned flags, bool cyc_options::*target,
                              Store store = nullptr) {
    return {.name = name, .kind = CYC_OPTION_FLAG, .group = group, .flags = flags, .flag = target, .store = store};
}

constexpr cyc_option_row text(const char *name, const char *arg, const char *group, unsigned flags,
                              std::string cyc_options::*target, bool cyc_options::*given = nullptr) {
    return {.name = name, .kind = CYC_OPTION_TEXT, .arg = arg, .group = group, .flags = flags, .text = target,
            .given = given};
}

constexpr cyc_option_row number(const char *name, const char *group, unsigned flags, long low,
                                long cyc_options::*target, Store store = nullptr) {
    return {.name = name, .kind = CYC_OPTION_NUMBER, .arg = "N", .group = group, .flags = flags, .low = low,
            .number = target, .store = store};
}

constexpr cyc_option_row choice(const char *name, const char *choices, const char *group, int cyc_options::*target,
                                const int *values = nullptr, Store store = nullptr) {
    return {.name = name, .kind = CYC_OPTION_CHOICE, .arg = choices, .group = group, .choice_values = values,
            .choice = target, .store = store};
}

constexpr cyc_option_row custom(const char *name, const char *arg, const char *group, unsigned flags,
                                bool (*parse)(cyc_options *, const char *const *), const char *refusal,
                                int values = 1) {
    return {.name = name, .kind = CYC_OPTION_CUSTOM, .arg = arg, .group = group, .flags = flags, .values = values,
            .parse = parse, .refusal = refusal};
}

constexpr long kAny = LONG_MIN;
using O = cyc_options;

const cyc_option_row kRows[] = {
    flag("--interp-only", kFirst, 0, &O::interp_only),
    custom("--align", "N", kFirst, 0, align_value, nullptr),
    // The window scales config.ini's WindowScale allows.
    {.name = "--scale", .kind = CYC_OPTION_RANGE, .arg = "N", .group = kFirst, .low = 1, .high = 8,
     .store = [](O *o, const char *, long n) { o->scale = static_cast<int>(n); }},

    choice("--ram-init", "zeros|ones|pattern", kMachine, &O::ram_init, kChoiceShifted),
    {.name = "--region", .kind = CYC_OPTION_CHOICE, .arg = "ntsc|pal", .group = kMachine, .choice = &O::region,
     .given = &O::region_given},
    choice("--console", "nes|famicom|default", kMachine, &O::console, kChoiceShifted),
    {.name = "--extra-scanlines", .kind = CYC_OPTION_RANGE, .arg = "N", .group = kMachine, .low = 0, .high = 262,
     .store = [](O *o, const char *, long n) { o->extra_scanlines = static_cast<int>(n); }},
    choice("--zapper-port", "0|1|2", kMachine, &O::zapper_port),

    text("--save-file", "FILE", kSaves, 0, &O::save_file, &O::save_file_given),
    text("--datach-save-file", "FILE", kSaves, 0, &O::datach_save_file),
    flag("--no-save", kSaves, 0, &O::no_save),
    custom("--save-state", "FRAME:FILE", kSaves, H, save_state_value, "FRAME:FILE"),
    text("--load-state", "FILE", kSaves, H, &O::load_state),

    flag("--headless", kHeadless, H, nullptr),
    {.name = "--frames", .kind = CYC_OPTION_NUMBER, .arg = "N", .group = kHeadless, .flags = H, .low = 0,
     .number = &O::frames, .given = &O::frames_given},
    flag("--realtime", kHeadless, H, &O::realtime),
    flag("--replay-exact", kHeadless, H, &O::replay_exact),
    text("--input", "FILE", kHeadless, H, &O::input),
    text("--window-input", "FILE", kHeadless, 0, &O::window_input),
    text("--zapper-input", "FILE", kHeadless, H, &O::zapper_input),
    text("--barcode", "DIGITS", kHeadless, H, &O::barcode),
    number("--barcode-frame", kHeadless, 0, kAny, &O::barcode_frame),
    number("--barcode-module-cycles", kHeadless, 0, kAny, &O::barcode_module_cycles),
    flag("--acccoin", kHeadless, H, &O::acccoin),
    custom("--spam", "PAGE ROW", kHeadless, H, spam_value, "PAGE ROW", 2),
    number("--spam-seed", kHeadless, 0, 0, nullptr,
           [](O *o, const char *, long n) { o->spam_seed = static_cast<unsigned long>(n); }),
    flag("--spam-no-dpad", kHeadless, 0, nullptr, [](O *o, const char *, long) { o->spam_dpad = false; }),

    text("--hash-out", "FILE", kOutputs, H, &O::hash_out),
    number("--trace-frame", kOutputs, H, kAny, &O::trace_frame),
    text("--trace-out", "FILE", kOutputs, H, &O::trace_out),
    number("--state-frame", kOutputs, H, kAny, &O::state_frame),
    text("--state-out", "FILE", kOutputs, H, &O::state_out),
    number("--mem-frame", kOutputs, H, kAny, &O::mem_frame),
    text("--mem-out", "FILE", kOutputs, H, &O::mem_out),
    text("--screenshot", "FILE", kOutputs, H, &O::screenshot),
    number("--shot-every", kOutputs, H, 0, &O::shot_every),
    text("--wav-out", "FILE", kOutputs, H, &O::wav_out),
    text("--frame-log", "FILE", kOutputs, H, &O::frame_log),
    custom("--frame-log-frames", "FIRST:LAST", kOutputs, 0, frame_log_frames_value, "expected FIRST:LAST"),
    choice("--frame-log-at", "vblank|mesen", kOutputs, nullptr, nullptr,
           [](O *o, const char *, long k) { o->frame_log_mesen = k == 1; }),
    custom("--ring-out", "FILE", kOutputs, 0, never,
           "this is a player build without the event ring; use a development build"),
    custom("--ring-frames", "FIRST:LAST", kOutputs, 0, ring_frames_value, "expected FIRST:LAST"),
    text("--miss-log", "FILE", kOutputs, H, &O::miss_log),
    text("--capture-log", "FILE", kOutputs, H, &O::capture_log),
    text("--ram-view-list", "FILE", kOutputs, H, &O::ram_view_list),
    text("--present-out", "FILE", kOutputs, 0, &O::present_out),
    number("--present-every", kOutputs, 0, 0, &O::present_every),
    custom("--present-size", "WxH", kOutputs, 0, present_size_value, "WxH"),
    custom("--replay-view", "N", kOutputs, 0, replay_view_value, "nonnegative view mode"),
    custom("--replay-video", "MODE,WIDTH,DRAWABLE_W,DRAWABLE_H", kOutputs, 0, replay_video_value,
           "MODE,WIDTH,DRAWABLE_W,DRAWABLE_H"),

    // Disk-system options are accepted without effect on a cartridge.
    text("--fds-bios", "FILE", kDisk, 0, &O::fds_bios),
    custom("--fds-boot-disk", "none|SIDE", kDisk, 0, boot_disk_value, "none or a side"),
    custom("--fds-event", "FRAME:ACTION", kDisk, 0, disk_event_value,
           "FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE"),
    choice("--fds-profile", "mesen|mesen2|hardware", kDisk, nullptr),
    choice("--fds-crc", "computed|mesen", kDisk, nullptr),
    choice("--fds-write-at", "head|mesen", kDisk, nullptr),
    flag("--fds-crc-check", kDisk, 0, nullptr),
    flag("--fds-write-protect", kDisk, 0, nullptr),
    text("--fds-import-ips", "FILE", kDisk, 0, nullptr),
    text("--fds-export-ips", "FILE", kDisk, 0, nullptr),
    text("--fds-hle", "VALUE", kDisk, 0, nullptr),

    text("--mods-root", "DIR", kWindow, W, &O::mods_root),
    text("--virtual-pad", "VALUE", kWindow, W, nullptr),
    text("--exit-after", "N", kWindow, W, nullptr),
    text("--config", "FILE", kWindow, W, nullptr),
    text("--tcp", "PORT", kWindow, W, nullptr),
    flag("--hidden", kWindow, W, nullptr),
    flag("--uncapped", kWindow, W, nullptr),
    flag("--pause-unfocused", kWindow, W, nullptr),
    flag("--paused", kWindow, W, nullptr),

    {.name = "--help", .kind = CYC_OPTION_HELP},
    {.name = "-h", .kind = CYC_OPTION_HELP},
    // Shortcut requests are known only to be refused.
    {.name = "--desktop-shortcut", .kind = CYC_OPTION_SHORTCUT},
    {.name = "--steam-shortcut", .kind = CYC_OPTION_SHORTCUT},
};

// --- Reading a row's values ---------------------------------------------------

int value_count(const cyc_option_row &row) {
    switch (row.kind) {
    case CYC_OPTION_FLAG:
    case CYC_OPTION_HELP:
    case CYC_OPTION_SHORTCUT:
        return 0;
    case CYC_OPTION_CUSTOM:
        return row.values;
    default:
        return 1;
    }
}

// The index of text among the '|'-separated words of choices, or -1.
int choice_index(const char *choices, const char *text) {
    const size_t n = std::strlen(text);
    int index = 0;
    for (const char *word = choices;; ++index) {
        const char *end = std::strchr(word, '|');
        const size_t len = end ? static_cast<size_t>(end - word) : std::strlen(word);
        if (len == n && n > 0 && std::strncmp(word, text, n) == 0) return index;
        if (!end) return -1;
        word = end + 1;
    }
}

// "NAME: a, b or c" for the choices "a|b|c".
int refuse_choice(const cyc_option_row &row) {
    std::string words = row.arg;
    const size_t last = words.rfind('|');
    if (last != std::string::npos) words.replace(last, 1, " or ");
    for (size_t at; (at = words.find('|')) != std::string::npos;) words.replace(at, 1, ", ");
    std::fprintf(stderr, "%s: %s\n", row.name, words.c_str());
    return 2;
}

// Checks the values of row and stores them. Returns -1 when taken, else the
// exit code after the refusal.
int take(const cyc_option_row &row, const char *const *v, cyc_options *o) {
    long n = 0;
    switch (row.kind) {
    case CYC_OPTION_NUMBER: {
        const bool nonnegative = row.low != kAny;
        if (!parse_long(v[0], &n) || (nonnegative && n < row.low)) {
            if (nonnegative)
                std::fprintf(stderr, "%s: expected a whole number of %ld or more, got %s\n", row.name, row.low, v[0]);
            else
                std::fprintf(stderr, "%s: expected a whole number, got %s\n", row.name, v[0]);
            return 2;
        }
        if (row.number) o->*row.number = n;
        break;
    }
    case CYC_OPTION_RANGE:
        if (v[0][0] == '-' || v[0][0] == '+' || !parse_long(v[0], &n) || n < row.low || n > row.high) {
            std::fprintf(stderr, "%s: %ld..%ld\n", row.name, row.low, row.high);
            return 2;
        }
        break;
    case CYC_OPTION_CHOICE: {
        const int k = choice_index(row.arg, v[0]);
        if (k < 0) return refuse_choice(row);
        n = row.choice_values ? row.choice_values[k] : k;
        if (row.choice) o->*row.choice = static_cast<int>(n);
        break;
    }
    case CYC_OPTION_CUSTOM:
        if (!row.parse(o, v)) {
            std::fprintf(stderr, "%s: %s\n", row.name, row.refusal);
            return 2;
        }
        break;
    case CYC_OPTION_TEXT:
        if (row.text) o->*row.text = v[0];
        break;
    case CYC_OPTION_FLAG:
    case CYC_OPTION_HELP:
    case CYC_OPTION_SHORTCUT:
        break;
    }
    if (row.flag) o->*row.flag = true;
    if (row.given) o->*row.given = true;
    if (row.flags & CYC_OPTION_HEADLESS) o->headless = true;
    if (row.flags & CYC_OPTION_WINDOW) o->window.emplace_back(row.name, value_count(row) ? v[0] : "");
    if (row.store) row.store(o, value_count(row) ? v[0] : nullptr, n);
    return -1;
}

const cyc_option_row *find_row(const cyc_option_row *rows, size_t count, const char *name) {
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(rows[i].name, name) == 0) return &rows[i];
    return nullptr;
}

// --- Usage --------------------------------------------------------------------

// Continuation lines start under the group's first option; no line is
// longer than this.
constexpr size_t kUsageWidth = 103;

std::string usage_item(const cyc_option_row &row) {
    return row.arg ? std::string(row.name) + " " + row.arg : std::string(row.name);
}

void print_group(const cyc_option_row *rows, size_t count, const char *group, std::FILE *stream) {
    std::string line = std::string("       ") + group + ": ";
    const std::string indent(line.size(), ' ');
    bool first = true;
    for (size_t i = 0; i < count; ++i) {
        if (!rows[i].group || std::strcmp(rows[i].group, group) != 0) continue;
        const std::string item = usage_item(rows[i]);
        if (!first && line.size() + 2 + item.size() > kUsageWidth) {
            std::fprintf(stream, "%s\n", line.c_str());
            line = indent;
        } else if (!first) {
            line += "  ";
        }
        line += item;
        first = false;
    }
    std::fprintf(stream, "%s\n", line.c_str());
}

}  // namespace

const cyc_option_row *cyc_options_rows(size_t *count) {
    *count = sizeof kRows / sizeof kRows[0];
    return kRows;
}

void cyc_options_print_usage(const cyc_option_row *rows, size_t count, std::FILE *stream, const char *program) {
    std::fprintf(stream, "usage: %s <rom.nes | disk.fds>", program);
    for (size_t i = 0; i < count; ++i)
        if (rows[i].group && !*rows[i].group) std::fprintf(stream, " [%s]", usage_item(rows[i]).c_str());
    std::fputc('\n', stream);
    // Groups in the order of their first row.
    for (size_t i = 0; i < count; ++i) {
        const char *group = rows[i].group;
        if (!group || !*group) continue;
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j) seen = rows[j].group && std::strcmp(rows[j].group, group) == 0;
        if (!seen) print_group(rows, count, group, stream);
    }
    cyc_session_print_options(stream);
}

void cyc_options_usage(const char *program) {
    size_t count;
    const cyc_option_row *rows = cyc_options_rows(&count);
    cyc_options_print_usage(rows, count, stderr, program);
}

int cyc_options_parse_rows(const cyc_option_row *rows, size_t count, int argc, char **argv, cyc_options *o) {
    bool shortcut = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // One of ours with all its values: taken. Without them it goes on
        // as an argument no row takes.
        if (const cyc_option_row *row = find_row(rows, count, a)) {
            const int values = value_count(*row);
            if (row->kind == CYC_OPTION_HELP) {
                cyc_options_print_usage(rows, count, stdout, argv[0]);
                return 0;
            }
            if (i + values < argc) {
                shortcut = shortcut || row->kind == CYC_OPTION_SHORTCUT;
                const int code = take(*row, argv + i + 1, o);
                if (code >= 0) return code;
                i += values;
                continue;
            }
        }
        // Not one of ours: the ROM path or a game option.
        if (a[0] != '-' && o->rom.empty()) {
            o->rom = a;
            continue;
        }
        bool needs_value = false;
        int at = i;
        if (!cyc_session_take_option(argc, argv, &at, &needs_value)) return refuse("unknown argument: %s\n", a);
        if (needs_value) return refuse("%s needs a value\n", a);
        i = at;
    }
    if (o->no_save) {
        o->save_file.clear();
        o->datach_save_file.clear();
    }
    if (shortcut) return refuse("This launcher build does not provide shortcut creation.\n");
    return -1;
}

int cyc_options_parse(int argc, char **argv, cyc_options *o) {
    size_t count;
    const cyc_option_row *rows = cyc_options_rows(&count);
    return cyc_options_parse_rows(rows, count, argc, argv, o);
}
