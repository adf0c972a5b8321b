// The command line of the program: every option of a run, parsed into one
// settings record; refusals print their message on stderr.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "nes/nes_types.h"

struct cyc_options {
    std::string rom;
    bool headless = false;
    long frames = 600;
    bool frames_given = false;

    // Machine and cartridge.
    bool interp_only = false;
    int align = 0;
    bool align_given = false;
    std::string align_text;
    int ram_init = 0;
    int region = 0;
    bool region_given = false;
    int console = -1;  // -1: the game's console
    int extra_scanlines = -1;
    int zapper_port = -1;
    int scale = 0;

    // Saves.
    std::string save_file;
    bool save_file_given = false;
    std::string datach_save_file;
    bool no_save = false;
    std::vector<std::pair<long, std::string>> save_states;
    std::string load_state;

    // Scripts and outputs.
    bool realtime = false;
    bool replay_exact = false;
    std::string input, window_input, zapper_input;
    std::string barcode;
    long barcode_frame = 0;
    long barcode_module_cycles = 1000;
    bool acccoin = false;
    bool spam = false;
    int spam_page = 0, spam_row = 0;
    unsigned long spam_seed = 1;
    bool spam_dpad = true;
    std::string hash_out, trace_out, state_out, mem_out, screenshot, wav_out, frame_log;
    long trace_frame = -1, state_frame = -1, mem_frame = -1, shot_every = 0;
    long frame_log_first = 0, frame_log_last = -1;
    bool frame_log_mesen = false;
    std::string miss_log, capture_log, ram_view_list, present_out;
    long present_every = 0;
    int present_w = 0, present_h = 0;
    long replay_view = -1;
    bool replay_video_given = false;
    int replay_video[4] = {0, 0, 0, 0};

    // Disk system (accepted, without effect on a cartridge).
    std::string fds_bios;
    int fds_boot_side = -1;
    std::vector<std::pair<long, std::string>> fds_events;

    // Window options, passed on as they came (value empty for flags).
    std::vector<std::pair<std::string, std::string>> window;
    std::string mods_root;
};

// How an option reads what follows it on the command line.
enum cyc_option_kind {
    CYC_OPTION_FLAG,      // no value
    CYC_OPTION_TEXT,      // one value, any text
    CYC_OPTION_NUMBER,    // a whole decimal number, at least `low` (LONG_MIN: any)
    CYC_OPTION_RANGE,     // unsigned digits from `low` to `high`
    CYC_OPTION_CHOICE,    // one of the '|'-separated words of `arg`
    CYC_OPTION_CUSTOM,    // `values` values read by `parse`
    CYC_OPTION_HELP,      // prints the usage on stdout; the run ends 0
    CYC_OPTION_SHORTCUT,  // refused once the whole line is read
};

enum : unsigned {
    CYC_OPTION_HEADLESS = 1,  // the option makes the run headless
    CYC_OPTION_WINDOW = 2,    // passed on to the window as it came
};

// One option: its name, how its value is read and checked, where the value
// goes, and how the usage shows it. A row sets any of its targets that are
// not null; `store` runs after them for values the targets cannot take.
struct cyc_option_row {
    const char *name = nullptr;
    cyc_option_kind kind = CYC_OPTION_FLAG;
    const char *arg = nullptr;    // the value as the usage shows it; CHOICE: the choices
    const char *group = nullptr;  // usage group, "" for the first line; null: not listed
    unsigned flags = 0;  // CYC_OPTION_HEADLESS, CYC_OPTION_WINDOW
    long low = 0, high = 0;  // NUMBER, RANGE
    const int *choice_values = nullptr;  // CHOICE: the value of each choice (null: its index)
    bool cyc_options::*flag = nullptr;  // set true
    std::string cyc_options::*text = nullptr;
    long cyc_options::*number = nullptr;
    int cyc_options::*choice = nullptr;
    bool cyc_options::*given = nullptr;  // set true when the value is taken
    void (*store)(cyc_options *o, const char *text, long number) = nullptr;
    int values = 0;  // CUSTOM: how many values follow the name
    bool (*parse)(cyc_options *o, const char *const *values) = nullptr;  // CUSTOM: false refuses
    const char *refusal = nullptr;  // CUSTOM: the refusal after "NAME: "
};

// The program's options. Returns the rows and sets *count.
const cyc_option_row *cyc_options_rows(size_t *count);

// Parses argv against rows. Returns -1 to go on with the start, or the exit
// code after printing the refusal (2) or the usage (0). Arguments no row takes are the ROM path,
// then the game's options offered to the session.
int cyc_options_parse_rows(const cyc_option_row *rows, size_t count, int argc, char **argv, cyc_options *out);
int cyc_options_parse(int argc, char **argv, cyc_options *out);

// Prints the usage of rows (then the game's options) on stream.
void cyc_options_print_usage(const cyc_option_row *rows, size_t count, std::FILE *stream, const char *program);
void cyc_options_usage(const char *program);  // the program's usage on stderr
