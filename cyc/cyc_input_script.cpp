/*
 * Replays scripted input by parsing text into three queues, for pad steps, disk events and Zapper
 * entries, each with a cursor to the next item due. The apply functions take everything up to the
 * given frame, so a frame that is passed over loses nothing. Pad steps stay in file order, disk
 * events are sorted as they are added, and a Zapper file out of order is refused. cyc_input_apply
 * replays pad steps alone, while cyc_host_window_replay also runs the disk events and copies the
 * held pads out.
 */
#include "cyc/cyc_input_script.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cyc/cyc_host_files.h"
#include "cyc/cyc_machine_view.h"
#include "platform/qarn_file_open.h"

cyc_input_script_state cyc_input;
// While this is null, load_input refuses a script that contains a cheat line.
cyc_input_cheat_fn cyc_input_cheat_line = nullptr;

namespace {

constexpr size_t LINE_SIZE = 256;  // lines of at most 255 characters

cyc_disk_event *s_events = nullptr;
size_t s_event_count = 0;
// Index of the first event not yet run or skipped; events before it are not looked at again.
size_t disk_event_next = 0;

cyc_zapper_entry *s_zapper = nullptr;
size_t s_zapper_count = 0;
size_t s_zapper_next = 0;

bool blank(char c) { return c == ' ' || c == '\t'; }
bool line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// fgets that drops the rest of an overlong line, so its tail is never read
// as a line of its own.
bool read_line(char *buf, FILE *f) {
    if (!std::fgets(buf, LINE_SIZE, f)) return false;
    const size_t n = std::strlen(buf);
    // A full buffer without a newline means the line goes on. A line of exactly 255 characters
    // also lands here, and the loop then eats just its newline.
    if (n == LINE_SIZE - 1 && buf[n - 1] != '\n') {
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
    }
    return true;
}

bool is_cheat_word(const char *word, size_t len) {
    static const char *const WORDS[] = {"POKE", "HOLD", "HOLD_MAX", "HOLD_MIN", "UNHOLD"};
    // The lengths must agree as well, so "HOLD" does not match the start of "HOLD_MAX". Case does
    // not matter.
    for (const char *w : WORDS)
        if (std::strlen(w) == len && strncasecmp(word, w, len) == 0) return true;
    return false;
}

// Pad bits named in a button list, and the game-word bits of its one-letter
// L and R tokens.
void parse_buttons(const char *s, u8 *buttons, u32 *word) {
    static const struct {
        const char *name;
        u8 bit;
    } NAMES[] = {{"A", CYC_PAD_A},         {"B", CYC_PAD_B},   {"SELECT", CYC_PAD_SELECT},
                 {"START", CYC_PAD_START}, {"UP", CYC_PAD_UP}, {"DOWN", CYC_PAD_DOWN},
                 {"LEFT", CYC_PAD_LEFT},   {"RIGHT", CYC_PAD_RIGHT}};
    *buttons = 0;
    *word = 0;
    // A leading "-" is an empty list: it leaves both results at 0, which releases the pad.
    if (*s == '-') return;
    // Tokens are separated by blanks or "+", and unknown ones are ignored. "a+RIGHT+l" gives the
    // bits of A and RIGHT, and word 1.
    for (;;) {
        while (blank(*s) || *s == '+') ++s;
        if (line_end(*s)) return;
        const char *start = s;
        while (!blank(*s) && *s != '+' && !line_end(*s)) ++s;
        const size_t len = static_cast<size_t>(s - start);
        for (const auto &n : NAMES)
            if (std::strlen(n.name) == len && strncasecmp(start, n.name, len) == 0) *buttons |= n.bit;
        if (len == 1 && (*start == 'L' || *start == 'l')) *word |= 1;
        if (len == 1 && (*start == 'R' || *start == 'r')) *word |= 2;
    }
}

bool seat_digit(char c) { return c >= '1' && c <= '4'; }

// Appends in file order without sorting. Since apply_steps stops at the first step still in the
// future, a step for frame 50 written after one for frame 100 takes effect only at frame 100.
bool push_step(const cyc_input_step &step) {
    if (cyc_input.input_count == cyc_input.input_capacity) {
        // The capacity goes 64, 128, 256 and so on. It is kept apart from input_count, so a reload
        // can refill the same array.
        const size_t cap = cyc_input.input_capacity ? cyc_input.input_capacity * 2 : 64;
        auto *grown = static_cast<cyc_input_step *>(std::realloc(cyc_input.steps, cap * sizeof(cyc_input_step)));
        if (!grown) return false;
        cyc_input.steps = grown;
        cyc_input.input_capacity = cap;
    }
    cyc_input.steps[cyc_input.input_count++] = step;
    return true;
}

// Limits the value instead of cutting off its high bits: where long has 64 bits, 3000000000
// becomes 2147483647.
int clamp_frame(long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

void apply_steps(int frame, bool windowed) {
    cyc_input_script_state &in = cyc_input;
    // Steps set a state that lasts until the next one for that seat: "A" at frame 10 and "-" at
    // frame 20 hold A for frames 10 to 19. Of several steps due at once for a seat, the last one
    // stands.
    while (in.input_next < in.input_count && in.steps[in.input_next].frame <= frame) {
        const cyc_input_step &s = in.steps[in.input_next++];
        switch (s.kind) {
        case CYC_STEP_PAD:
            in.input_held[s.seat] = s.buttons;
            break;
        case CYC_STEP_LOGICAL:
            // In a window the logical steps are used up without effect, so the cursor still moves
            // on to the steps behind them.
            if (!windowed) {
                in.input_logical[s.seat] = s.buttons;
                // The flag tells a logical byte of 0, which overrides the pad with no buttons,
                // from no override at all.
                in.input_logical_set[s.seat] = 1;
            }
            break;
        case CYC_STEP_LOGICAL_RELEASE:
            if (!windowed) {
                in.input_logical[s.seat] = 0;
                in.input_logical_set[s.seat] = 0;
            }
            break;
        case CYC_STEP_GAME_WORD:
            in.input_game[s.seat] = s.value;
            // No step kind clears this flag, so a game word, once given, stays in force until
            // cyc_input_reset.
            in.input_game_set[s.seat] = 1;
            break;
        }
    }
}

// Four whole numbers and nothing else; false on anything else, out-of-range
// values included.
bool parse_zapper_line(const char *s, cyc_zapper_entry *e) {
    long v[4];
    for (long &x : v) {
        char *end;
        // strtol sets errno only on failure, so an old ERANGE has to be cleared before each
        // number.
        errno = 0;
        x = std::strtol(s, &end, 10);
        // end stays at s when no digits were found, which is how a line with only three numbers
        // fails.
        if (end == s || errno == ERANGE || x < INT_MIN || x > INT_MAX) return false;
        s = end;
    }
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
    if (*s) return false;
    e->frame = static_cast<i32>(v[0]);
    e->x = static_cast<i32>(v[1]);
    e->y = static_cast<i32>(v[2]);
    e->trigger = static_cast<i32>(v[3]);
    return true;
}

}  // namespace

void cyc_input_reset() {
    std::free(cyc_input.steps);
    // Also turns off the scripted-window flag and clears the held pads. Disk events, the Zapper
    // script and the cheat hook live outside this struct and stay.
    std::memset(&cyc_input, 0, sizeof cyc_input);
}

// Loads a script over the previous one, reusing the step array. Disk events are not cleared, so
// those added earlier remain and are counted in the final message. On a bad line it returns 0, and
// the steps and events read before it stay loaded.
int load_input(const char *path) {
    FILE *f = path ? qarn_file_open_read(path, "r") : nullptr;
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", path ? path : "(none)");
        return 0;
    }
    cyc_input.input_count = 0;
    cyc_input.input_next = 0;
    cyc_input.cheat_commands = 0;
    char line[LINE_SIZE];
    while (read_line(line, f)) {
        const char *p = line;
        while (blank(*p)) ++p;
        if (line_end(*p) || *p == '#') continue;
        char *end;
        const long frame_value = std::strtol(p, &end, 10);
        // A line that does not begin with a number is skipped without a message.
        if (end == p) continue;
        const int frame = clamp_frame(frame_value);
        p = end;
        while (blank(*p)) ++p;
        const char *command = p;

        size_t word = 0;
        while ((command[word] >= 'A' && command[word] <= 'Z') || (command[word] >= 'a' && command[word] <= 'z') ||
               command[word] == '_')
            ++word;
        if (is_cheat_word(command, word)) {
            char error[96];
            // Filled in before the hook runs, so a hook that fails without giving a reason still
            // has one to print.
            std::snprintf(error, sizeof error, "out of memory");
            bool ok = false;
            if (cyc_input_cheat_line)
                ok = cyc_input_cheat_line(frame, command, error, sizeof error);
            else
                std::snprintf(error, sizeof error, "cheat commands are not supported in this build");
            if (!ok) {
                // The command may still end with the line's newline; one is added only when it is
                // missing, as on an unterminated last line.
                const size_t n = std::strlen(command);
                std::fprintf(stderr, "%s: %s: %s%s", path, error, command, n && command[n - 1] == '\n' ? "" : "\n");
                std::fclose(f);
                return 0;
            }
            ++cyc_input.cheat_commands;
            continue;
        }
        // The prefix counts only in capitals, unlike the cheat words and button names.
        if (std::strncmp(command, "DISK_", 5) == 0) {
            // "%31s" leaves room for the terminator in 32 bytes. Words after the second are
            // ignored.
            char kind[32] = "", side[32] = "";
            const int words = std::sscanf(command, "%31s %31s", kind, side);
            if (words < 1 || !add_disk_event(frame, kind, words >= 2 ? side : nullptr)) {
                const size_t n = std::strlen(command);
                std::fprintf(stderr, "%s: bad disk command: %s%s", path, command,
                             n && command[n - 1] == '\n' ? "" : "\n");
                std::fclose(f);
                return 0;
            }
            continue;
        }

        // Without a prefix the list is for seat 0. "2:A" is a pad step for index 1, "X2:L" a game
        // word, "L2:A" a logical byte, and "L2:=" ends that logical override.
        cyc_input_step step{};
        step.frame = frame;
        step.kind = CYC_STEP_PAD;
        const char *list = command;
        const char c0 = command[0];
        if ((c0 == 'X' || c0 == 'x') && seat_digit(command[1]) && command[2] == ':') {
            step.kind = CYC_STEP_GAME_WORD;
            step.seat = static_cast<u8>(command[1] - '1');
            list = command + 3;
        } else if (seat_digit(c0) && command[1] == ':') {
            step.seat = static_cast<u8>(c0 - '1');
            list = command + 2;
        } else if ((c0 == 'L' || c0 == 'l') && seat_digit(command[1]) && command[2] == ':' && command[3] == '=') {
            // This form has to be tested before the plain "L1:" form, which would also match it
            // and read "=" as a button list.
            step.kind = CYC_STEP_LOGICAL_RELEASE;
            step.seat = static_cast<u8>(command[1] - '1');
            list = nullptr;
        } else if ((c0 == 'L' || c0 == 'l') && seat_digit(command[1]) && command[2] == ':') {
            step.kind = CYC_STEP_LOGICAL;
            step.seat = static_cast<u8>(command[1] - '1');
            list = command + 3;
        }
        if (list) {
            u32 word_bits = 0;
            parse_buttons(list, &step.buttons, &word_bits);
            // Only a game-word step keeps the L and R bits; the other kinds drop them.
            if (step.kind == CYC_STEP_GAME_WORD) step.value = word_bits;
        }
        if (!push_step(step)) {
            std::fprintf(stderr, "%s: out of memory\n", path);
            std::fclose(f);
            return 0;
        }
    }
    std::fclose(f);
    std::printf("input: %d steps, %d disk events, %d cheat commands from %s\n",
                static_cast<int>(cyc_input.input_count), static_cast<int>(s_event_count), cyc_input.cheat_commands,
                path);
    return 1;
}

void cyc_input_apply(int frame) { apply_steps(frame, false); }

u8 cyc_input_logical_byte(int seat) {
    if (seat < 0 || seat > 3) return 0;
    // A logical override wins even when it is 0; otherwise the seat's held pad counts.
    return cyc_input.input_logical_set[seat] ? cyc_input.input_logical[seat] : cyc_input.input_held[seat];
}

void cyc_host_window_set_scripted(bool scripted) { cyc_input.window_scripted_input = scripted ? 1 : 0; }

int cyc_host_window_replay(int frame, u8 *pads, size_t count) {
    // Without a scripted window, pads is left untouched and 0 is returned, so the caller's own
    // input stands.
    if (!cyc_input.window_scripted_input) return 0;
    apply_steps(frame, true);
    // There are four seats: a smaller pads array gets only as many as it holds, and entries past
    // the fourth are not written.
    const size_t n = count < 4 ? count : 4;
    for (size_t i = 0; i < n; ++i) pads[i] = cyc_input.input_held[i];
    disk_tick(frame);
    return 1;
}

// Replaces only the words of seats for which the script has given one; the others keep the
// caller's value.
void cyc_host_window_game_input(u32 *words, size_t count) {
    const size_t n = count < 4 ? count : 4;
    for (size_t i = 0; i < n; ++i)
        if (cyc_input.input_game_set[i]) words[i] = cyc_input.input_game[i];
}

// Turns a side name into an index from 0, or -1 when it is not valid. "A" is 0, "B" is 1, and disk
// with letter gives (disk - 1) * 2 plus 1 for B, so "2B" is 3. Plain digits are the index itself,
// so "3" is also 3.
int parse_side(const char *text) {
    if (!text || !*text) return -1;
    // text[1] is tested before strchr because strchr also finds the terminator, and a lone digit
    // such as "2" would then pass as a disk with a letter.
    if (text[0] >= '1' && text[0] <= '9' && text[1] && std::strchr("AaBb", text[1]) && !text[2])
        return (text[0] - '1') * 2 + ((text[1] == 'B' || text[1] == 'b') ? 1 : 0);
    if (!text[1] && (text[0] == 'A' || text[0] == 'a')) return 0;
    if (!text[1] && (text[0] == 'B' || text[0] == 'b')) return 1;
    int v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        v = v * 10 + (*p - '0');
        // Checked after each digit, so a long run of digits stops early and cannot overflow the
        // int.
        if (v > 255) return -1;
    }
    return v;
}

int add_disk_event(int frame, const char *kind, const char *side_text) {
    if (!kind) return 0;
    const bool has_side = side_text && *side_text;
    // A missing side is kept as -1. Insert accepts that and later uses the selected side, select
    // requires a side, action refuses one, and eject accepts one without using it.
    const int side = has_side ? parse_side(side_text) : -1;
    u8 k;
    if (!std::strcmp(kind, "eject") || !std::strcmp(kind, "DISK_EJECT"))
        k = 'E';
    else if (!std::strcmp(kind, "insert") || !std::strcmp(kind, "DISK_INSERT"))
        k = 'I';
    else if (!std::strcmp(kind, "select") || !std::strcmp(kind, "DISK_SELECT"))
        k = 'S';
    else if (!std::strcmp(kind, "action") || !std::strcmp(kind, "DISK_ACTION"))
        k = 'A';
    else
        return 0;
    if (has_side && side < 0) return 0;
    if (k == 'S' && !has_side) return 0;
    if (k == 'A' && has_side) return 0;
    auto *grown = static_cast<cyc_disk_event *>(std::realloc(s_events, (s_event_count + 1) * sizeof(cyc_disk_event)));
    if (!grown) return 0;
    s_events = grown;
    // Searches from the end and passes only later frames, so events of one frame keep the order
    // they were added in. With frames 10, 20, 20 stored, a new 20 goes last and a new 15 goes to
    // index 1.
    size_t at = s_event_count;
    while (at > 0 && s_events[at - 1].frame > frame) --at;
    // The two ranges overlap by all but one element, which memmove allows and memcpy does not.
    std::memmove(s_events + at + 1, s_events + at, (s_event_count - at) * sizeof(cyc_disk_event));
    cyc_disk_event e{};
    e.frame = frame;
    e.kind = k;
    e.side = side;
    s_events[at] = e;
    ++s_event_count;
    return 1;
}

void disk_tick(int frame) {
    const long f = frame;
    while (disk_event_next < s_event_count && s_events[disk_event_next].frame <= frame) {
        // The cursor moves on before the event runs, so a refused eject, insert or select is
        // reported once and not tried again.
        const cyc_disk_event e = s_events[disk_event_next++];
        switch (e.kind) {
        case 'E': {
            // Read before the eject, while the drive can still tell which side is in it.
            const int side = cyc_fds_side();
            const bool ok = cyc_fds_eject() != 0;
            if (ok) cyc_host_disk_set_selected(side);
            std::printf("[cyc disk] f=%ld eject%s\n", f, ok ? "" : " (drive already empty)");
            break;
        }
        case 'I': {
            const int side = e.side >= 0 ? e.side : cyc_host_disk_selected();
            const bool ok = cyc_fds_insert(side) != 0;
            if (ok) cyc_host_disk_set_selected(side);
            std::printf("[cyc disk] f=%ld insert side %u%s\n", f, static_cast<unsigned>(side),
                        ok ? "" : " (refused: drive not empty or no such side)");
            break;
        }
        case 'S': {
            // A negative side means an empty drive. The event's own side needs no lower check,
            // because add_disk_event refuses a select without a valid one.
            const bool ok = cyc_fds_side() < 0 && e.side < cyc_fds_side_count();
            if (ok) cyc_host_disk_set_selected(e.side);
            std::printf("[cyc disk] f=%ld select side %d%s\n", f, e.side,
                        ok ? "" : " (refused: drive not empty or no such side)");
            break;
        }
        case 'A':
            // The time comes from the frame number at 60.0988 frames per second, not from a clock,
            // so a replay gives the action the same times on each run. Frame 600 becomes 9983 ms,
            // the fraction being dropped.
            cyc_host_disk_press(static_cast<u64>(frame * 1000.0 / 60.0988), f);
            break;
        }
    }
}

// Passes over events without running them. Those at the given frame itself stay due: for frame
// 100, an event at 99 is dropped and one at 100 still runs.
void disk_events_skip_before(int frame) {
    while (disk_event_next < s_event_count && s_events[disk_event_next].frame < frame) ++disk_event_next;
}

size_t disk_event_count() { return s_event_count; }

// The cursor and count go back to 0 with the array, since both refer to it.
void disk_events_reset() {
    std::free(s_events);
    s_events = nullptr;
    s_event_count = 0;
    disk_event_next = 0;
}

int cyc_zapper_script_load(const char *path) {
    FILE *f = path ? qarn_file_open_read(path, "r") : nullptr;
    if (!f) {
        std::fprintf(stderr, "cannot read Zapper input %s\n", path ? path : "(none)");
        return 0;
    }
    // The old script is freed only once the new file is open, so a path that cannot be opened
    // leaves it in place.
    cyc_zapper_script_free();
    // The capacity is not kept between calls. Starting at 0 is right only because the array has
    // just been freed.
    size_t capacity = 0;
    char line[LINE_SIZE];
    while (read_line(line, f)) {
        // Cuts the line at the first "#", so a comment may also follow an entry.
        if (char *hash = std::strchr(line, '#')) *hash = '\0';
        const char *p = line;
        while (blank(*p)) ++p;
        const char *q = p;
        while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r') ++q;
        if (!*q) continue;
        cyc_zapper_entry e;
        // Frames may repeat but not go back, as the apply and skip loops stop at the first later
        // entry. The first entry has nothing to be compared with.
        const bool ok = parse_zapper_line(p, &e) && e.frame >= 0 &&
                        (s_zapper_count == 0 || e.frame >= s_zapper[s_zapper_count - 1].frame) &&
                        (e.trigger == 0 || e.trigger == 1);
        if (!ok) {
            std::fprintf(stderr, "%s: Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n", path);
            std::fclose(f);
            // Drops the entries read so far, so a refused file leaves an empty script and not half
            // of one.
            cyc_zapper_script_free();
            return 0;
        }
        if (s_zapper_count == capacity) {
            const size_t cap = capacity ? capacity * 2 : 64;
            auto *grown = static_cast<cyc_zapper_entry *>(std::realloc(s_zapper, cap * sizeof(cyc_zapper_entry)));
            if (!grown) {
                std::fprintf(stderr, "%s: out of memory\n", path);
                std::fclose(f);
                cyc_zapper_script_free();
                return 0;
            }
            s_zapper = grown;
            capacity = cap;
        }
        s_zapper[s_zapper_count++] = e;
    }
    std::fclose(f);
    return 1;
}

void cyc_zapper_script_skip_before(int frame) {
    while (s_zapper_next < s_zapper_count && s_zapper[s_zapper_next].frame < frame) ++s_zapper_next;
}

void cyc_zapper_script_apply(int frame) {
    while (s_zapper_next < s_zapper_count && s_zapper[s_zapper_next].frame <= frame) {
        const cyc_zapper_entry &e = s_zapper[s_zapper_next++];
        // The loader allows negative coordinates, and the cast makes them very large: -1 arrives
        // as 4294967295.
        cyc_set_zapper(static_cast<unsigned>(e.x), static_cast<unsigned>(e.y), e.trigger != 0 ? 1 : 0);
    }
}

size_t cyc_zapper_script_count() { return s_zapper_count; }

// Can be called again on an empty script, since free accepts null and the fields are reset.
void cyc_zapper_script_free() {
    std::free(s_zapper);
    s_zapper = nullptr;
    s_zapper_count = 0;
    s_zapper_next = 0;
}
