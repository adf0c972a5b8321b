// Child programs started without a shell: an argument vector run through
// posix_spawnp, stdin and stderr on the null device, stdout captured through
// a pipe (or sent to a file), a bounded wait that kills the child when it runs
// out, and the child always reaped before the call returns. Used by the
// desktop dialogs and the cover-art fetcher.
#pragma once

#include <string>

struct plat_spawn_options {
    int timeout_ms = 0;            // 0 or less: wait for the child as long as it runs
    const char *stdout_path = nullptr;  // stdout into this file (created, truncated) instead of the pipe
    std::size_t max_output = 1 << 20;   // bytes of stdout kept; the rest is read and dropped
};

struct plat_spawn_result {
    bool started = false;    // the program was found and executed
    int exit_code = -1;      // -1 when the child did not exit on its own
    int signal = 0;          // the signal that ended it, 0 when none
    bool timed_out = false;  // killed because the wait ran out
    std::string out;         // what it wrote to stdout (pipe mode)
};

// Runs argv (argv[0] looked up in PATH; argv ends with a null) and waits for
// it. Returns false, with `started` false, when the pipe, the output file or
// the spawn fails (program missing or not executable); true once the child
// ran, whatever its exit.
bool plat_spawn_run(const char *const *argv, const plat_spawn_options &options, plat_spawn_result *result);

// True when an executable file of that name is in one of PATH's folders.
bool plat_program_on_path(const char *name);
