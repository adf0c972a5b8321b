// Child processes for tests: a function or a program run in a child with its
// stdout and stderr captured in files, waited for under an optional time
// limit, so a run that hangs fails its test instead of stalling the suite and
// a crash shows as a signal instead of ending the test. The one fork/exec
// helper the tests share.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/slurp.h"

struct ChildExit {
    int code = -1;  // exit code, -1 when the child did not exit
    int signal = 0;  // the signal that ended the child, 0 when none
    bool timed_out = false;
    std::string out, err;  // what the child wrote; err is "" when both went to one file
};

// In the child: stdout to out_path and stderr to err_path, both to one file
// when the paths are equal (or err_path is ""). False when a file cannot be
// opened.
inline bool child_redirect(const std::string &out_path, const std::string &err_path) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return false;
    int err = out;
    if (!err_path.empty() && err_path != out_path) {
        err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err < 0) return false;
    }
    dup2(out, 1);
    dup2(err, 2);
    return true;
}

// Waits for `pid`, killing it after `seconds` (0: no limit); the exit, with
// out and err still empty. A pid below 1 (a failed fork) gives the default.
inline ChildExit child_wait(pid_t pid, int seconds) {
    ChildExit r;
    if (pid <= 0) return r;
    int status = 0;
    if (seconds <= 0) {
        waitpid(pid, &status, 0);
    } else {
        const timespec step{0, 10 * 1000 * 1000};
        for (long waited = 0;; waited += 10) {
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            if (waited >= seconds * 1000L) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                r.timed_out = true;
                break;
            }
            nanosleep(&step, nullptr);
        }
    }
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

// Starts fn in a child with stdout and stderr going to out_path and err_path;
// its result is the child's exit code (126 when the files cannot be opened).
// The child's pid, or -1 when fork fails; wait for it with child_wait.
template <typename F>
pid_t start_function(F fn, const std::string &out_path, const std::string &err_path) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!child_redirect(out_path, err_path)) _exit(126);
        const int code = fn();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
    return pid;
}

// Calls fn in a child with stdout and stderr going to out_path and err_path;
// its result is the child's exit code. The child is killed after `seconds`.
template <typename F>
ChildExit run_timed(F fn, const std::string &out_path, const std::string &err_path, int seconds) {
    const pid_t pid = start_function(fn, out_path, err_path);
    ChildExit r = child_wait(pid, seconds);
    if (pid < 0) return r;
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    return r;
}

// Calls fn in a child whose stream `fd` (1 for stdout, 2 for stderr) goes into
// a pipe, and returns all the child wrote there. The child ends with
// std::exit(0) after fn, so its exit handlers run and what they print is in
// the text. "" when the pipe or the child cannot be made.
template <typename F>
std::string child_stream(int fd, F fn) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], fd);
        close(fds[0]);
        fn();
        std::exit(0);
    }
    close(fds[1]);
    std::string out;
    if (pid > 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        waitpid(pid, nullptr, 0);
    }
    close(fds[0]);
    return out;
}

// How to start a program: argv[0] is looked up in PATH; stdout and stderr go
// together to out_path.
struct ChildProgram {
    std::vector<std::string> argv;
    std::string out_path;
    std::string dir = {};  // the child's working folder; "" keeps this one
    std::vector<std::string> env = {};  // "NAME=value", set in the child in order
};

// Starts the program in a child; its pid, or -1 when fork fails. A child that
// cannot enter `dir` exits with 126, one that cannot start the program with 127.
inline pid_t start_program(const ChildProgram &p) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!child_redirect(p.out_path, p.out_path)) _exit(126);
        if (!p.dir.empty() && chdir(p.dir.c_str()) != 0) _exit(126);
        for (const std::string &e : p.env) putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> argv;
        for (const std::string &a : p.argv) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs the program to its end (killed after `seconds`, 0: no limit); its
// exit with `out` holding stdout and stderr.
inline ChildExit run_program(const ChildProgram &p, int seconds = 0) {
    const pid_t pid = start_program(p);
    ChildExit r = child_wait(pid, seconds);
    if (pid > 0) r.out = slurp(p.out_path);
    return r;
}
