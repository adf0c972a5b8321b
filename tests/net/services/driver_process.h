// A test driver program as a child process with its stdin and stdout as
// pipes: commands go in as lines, output lines are searched as they come.
// Drivers print JSON lines; the last line that opens with the driver's
// summary prefix is kept for failure messages.
#pragma once

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

extern char** environ;

struct DriverProcess {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string buf, last;  // unread output; the last summary line
    std::string summary_prefix;

    DriverProcess(const char* program, const std::vector<std::string>& args, const std::string& prefix)
        : summary_prefix(prefix) {
        int i[2], o[2];
        if (pipe(i) != 0 || pipe(o) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, i[0], 0);
        posix_spawn_file_actions_adddup2(&fa, o[1], 1);
        posix_spawn_file_actions_addclose(&fa, i[1]);
        posix_spawn_file_actions_addclose(&fa, o[0]);
        std::vector<char*> argv = {const_cast<char*>(program)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, program, &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(i[0]);
        close(o[1]);
        in = i[1];
        out = o[0];
    }
    ~DriverProcess() {
        cmd("quit");
        if (in >= 0) close(in);
        if (pid > 0) waitpid(pid, nullptr, 0);
        if (out >= 0) close(out);
    }
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;
    // False when the driver is gone.
    bool cmd(const std::string& line) {
        std::string l = line + "\n";
        return in >= 0 && write(in, l.data(), l.size()) == (ssize_t)l.size();
    }
    // Reads lines until one contains every part; that line, or "" after ms.
    std::string wait_for(std::initializer_list<std::string> parts, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t nl;
            while ((nl = buf.find('\n')) != std::string::npos) {
                std::string line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                if (line.rfind(summary_prefix, 0) == 0) last = line;
                bool all = true;
                for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
                if (all) return line;
            }
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                           .count();
            if (left <= 0) return "";
            pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return "";
            char tmp[4096];
            ssize_t n = read(out, tmp, sizeof tmp);
            if (n <= 0) return "";
            buf.append(tmp, (size_t)n);
        }
    }
};
