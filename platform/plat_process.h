// Our thin layer over the OS for process facts and folders, and the
// process's answer to a write into a pipe that lost its reader.
#pragma once
#include <cstddef>
#include <string>

unsigned long plat_process_id();
unsigned long plat_thread_id();
unsigned long plat_processor_count();
// The kernel release ("6.1.0-…"); false when unknown.
bool plat_kernel_release(char *out, std::size_t size);
// The CPU model name; false when unknown.
bool plat_cpu_model(char *out, std::size_t size);
bool plat_cpu_has_sse2();
// Full path of the running executable; empty when unknown.
std::string plat_executable_path();
// Load address of the executable's image.
const void *plat_module_base();
// $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is known.
std::string plat_data_home();
// Creates the folder and its missing parents (mode 0700); true when it exists.
bool plat_make_folders(const std::string &path);

// What a standard stream's descriptor refers to.
enum class plat_fd_kind { closed, file, pipe, other };
plat_fd_kind plat_fd_type(int fd);

// Makes a write into a pipe, FIFO or socket without a reader fail with EPIPE
// instead of ending the process: SIGPIPE is caught by a handler that does
// nothing. Caught, not ignored, because exec resets a caught signal to its
// default but passes an ignored one on: every program started from here on,
// by whatever path (posix_spawn, SDL, fork and exec), begins with SIGPIPE at
// its default. Returns false, with errno set, when the handler cannot be
// installed (the disposition is then unchanged).
bool plat_pipe_signal_as_error();
