// Runs one program run in a child process under a time-out, so a run that
// hangs (a FIFO opened for reading, say) fails its test instead of stalling
// the suite, and a crash shows as a signal instead of ending the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

struct TimedRun {
    int code = -1;       // exit code, -1 when the child did not exit
    int signal = 0;      // the signal that ended the child, 0 when none
    bool timed_out = false;
    std::string out, err;
};

// Calls fn in a child with stdout and stderr going to out_path and err_path;
// its result is the child's exit code. The child is killed after `seconds`.
template <typename F>
TimedRun run_timed(F fn, const std::string &out_path, const std::string &err_path, int seconds) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || err < 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        const int code = fn();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
    TimedRun r;
    if (pid < 0) return r;
    int status = 0;
    const timespec step{0, 10 * 1000 * 1000};
    for (long waited = 0;; waited += 10) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (waited >= seconds * 1000L) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timed_out = true;
            break;
        }
        nanosleep(&step, nullptr);
    }
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    auto slurp = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    return r;
}
