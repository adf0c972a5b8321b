// A run of the windowed program with its control port and one connected
// loopback client, for the window's command tests: the program is a private
// copy in the scratch folder, run hidden with SDL's dummy audio and the demo
// cartridge; replies are matched by id.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "tests/child_process.h"
#include "tests/host/port_hold.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace window_session {

// What a run of the program in these tests has in its environment: SDL's
// dummy audio, no launcher, diagnostics in the scratch folder.
inline std::vector<std::string> program_env(const ScratchDir &dir) {
    return {"SDL_AUDIODRIVER=dummy", "ZUVUDOZ_NO_LAUNCHER=1", "ZUVUDOZ_DIAGNOSTICS_DIR=" + (dir / "diagnostics")};
}

// The words that run a program with `folder` read-only (a bind mount of it
// remounted read-only in a private mount namespace; the program starts in
// it): put before the program's own command line. Root ignores file modes,
// so a read-only folder needs a mount.
inline std::vector<std::string> read_only_folder(const std::string &folder) {
    return {"unshare", "-m", "sh", "-c",
            "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && cd \"$0\" && exec \"$@\"", folder};
}

// Whether read_only_folder works here: a file cannot be made in the folder
// through it. "" when it works, else why not.
inline std::string read_only_folder_works(const std::string &folder) {
    std::vector<std::string> argv = read_only_folder(folder);
    argv.insert(argv.end(), {"sh", "-c", "! touch probe 2>/dev/null"});
    const ChildExit r = run_program({.argv = argv, .out_path = folder + "/probe.txt"}, 20);
    std::filesystem::remove(folder + "/probe.txt");
    if (r.code == 0 && !std::filesystem::remove(folder + "/probe")) return "";
    return "a read-only bind mount in a private mount namespace is not available here: " + r.out;
}

// One run of the program with its control port and one connected client;
// `wrapper` (for instance read_only_folder) goes before its command line.
// With `piped`, its stdout and stderr go into a pipe that this side reads
// into the output file until drop_output_reader.
class Session {
  public:
    Session(const ScratchDir &dir, const std::vector<std::string> &extra = {}, const char *program = VORLEN2,
            const char *rom = VORLEN_DEMO_ROM, const std::vector<std::string> &wrapper = {}, bool piped = false)
        : dir_(dir) {
        rom_ = rom;
        exe_ = dir / "vorlen2";
        std::filesystem::copy_file(program, exe_, std::filesystem::copy_options::overwrite_existing);
        port_ = hold_.port();
        out_ = dir / "out.txt";
        std::vector<std::string> args = wrapper;
        args.insert(args.end(), {"timeout", "90", exe_, "--hidden", "--tcp", std::to_string(port_)});
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(rom_);
        // The child opens the pipe's write end by its name before exec; both
        // ends close on exec, so the child keeps only its stdout and stderr.
        int fds[2] = {-1, -1};
        if (piped && pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string into = piped ? "/proc/self/fd/" + std::to_string(fds[1]) : out_;
        pid_ = start_program({.argv = args, .out_path = into, .dir = dir.path, .env = program_env(dir)});
        if (piped) {
            close(fds[1]);
            reader_ = std::thread([this, fd = fds[0]] { copy_output(fd); });
        }
        for (int i = 0; i < 200 && fd_ < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int c = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) fd_ = c;
            else close(c);
        }
        timeval tv{0, 200000};
        if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Session() {
        drop_output_reader();
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool connected() const { return fd_ >= 0; }
    std::string output() const { return slurp(out_); }

    void send(const std::string &line) {
        const std::string l = line + "\n";
        // A program that has gone fails the test; SIGPIPE would end the whole process.
        ASSERT_EQ(::send(fd_, l.data(), l.size(), MSG_NOSIGNAL), static_cast<ssize_t>(l.size())) << output();
    }
    // The reply line with this id (waits up to `seconds`); "" on time-out.
    std::string reply(int id, double seconds = 10) {
        const std::string tag = "{\"id\":" + std::to_string(id) + ",";
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            for (size_t at = 0;;) {
                const size_t nl = buf_.find('\n', at);
                if (nl == std::string::npos) break;
                if (buf_.compare(at, tag.size(), tag) == 0) {
                    std::string line = buf_.substr(at, nl - at);
                    buf_.erase(at, nl - at + 1);
                    return line;
                }
                at = nl + 1;
            }
            if (std::chrono::steady_clock::now() > end) return "";
            char b[8192];
            const ssize_t n = read(fd_, b, sizeof b);
            if (n > 0) buf_.append(b, static_cast<size_t>(n));
            else if (n == 0) return "";
        }
    }
    // Sends a request with this id (the body without braces) and waits for its reply.
    std::string ask(int id, const std::string &body, double seconds = 10) {
        send("{\"id\":" + std::to_string(id) + "," + body + "}");
        return reply(id, seconds);
    }
    // Sends the program a signal.
    void signal(int sig) { kill(pid_, sig); }
    // Closes the output pipe's only reader (piped sessions): the program's
    // next write there finds no reader.
    void drop_output_reader() {
        reading_ = false;
        if (reader_.joinable()) reader_.join();
    }
    // Waits for the process to end; its exit code, -1 on a signal or time-out.
    int wait_exit(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                waited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

  private:
    // Appends what arrives through the pipe to the output file until the
    // pipe ends or the reader is dropped; then closes the pipe's read end.
    void copy_output(int fd) {
        std::ofstream out(out_, std::ios::binary);
        char b[4096];
        while (reading_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(fd, b, sizeof b);
            if (n <= 0) break;
            out.write(b, n).flush();
        }
        close(fd);
    }

    const ScratchDir &dir_;
    PortHold hold_;  // the control port, kept from other tests until the program listens on it
    std::string exe_, out_, buf_, rom_;
    int port_ = 0, fd_ = -1;
    pid_t pid_ = -1;
    bool waited_ = false;
    std::atomic<bool> reading_{true};
    std::thread reader_;
};

// The value of a numeric member of a reply line; -1 when missing.
inline long number(const std::string &reply, const std::string &name) {
    const size_t at = reply.find("\"" + name + "\":");
    if (at == std::string::npos) return -1;
    return std::strtol(reply.c_str() + at + name.size() + 3, nullptr, 10);
}

inline std::string hex_of(const std::string &reply) {
    const size_t at = reply.find("\"hex\":\"");
    if (at == std::string::npos) return "?";
    return reply.substr(at + 7, reply.find('"', at + 7) - at - 7);
}

// Waits until the demo has finished its start-up ("DEMO" at $6000).
inline bool started(Session &s) {
    for (int i = 0; i < 100; ++i) {
        if (hex_of(s.ask(99, "\"cmd\":\"read_ram\",\"addr\":\"0x6000\",\"len\":4")) == "44454D4F") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The member names of a reply object's top level, in order.
inline std::vector<std::string> keys_of(const std::string &reply) {
    std::vector<std::string> keys;
    int depth = 0;
    for (size_t i = 0; i < reply.size(); ++i) {
        const char c = reply[i];
        if (c == '"') {
            const size_t end = reply.find('"', i + 1);
            if (depth == 1 && end + 1 < reply.size() && reply[end + 1] == ':') keys.push_back(reply.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return keys;
}

inline std::string err(int id, const std::string &text) {
    return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"err\":\"" + text + "\"}";
}
inline std::string ok(int id) { return "{\"id\":" + std::to_string(id) + ",\"ok\":true}"; }

inline std::pair<int, int> png_size(const std::string &file) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(file.c_str(), &w, &h, &n, 4);
    if (!px) return {0, 0};
    stbi_image_free(px);
    return {w, h};
}

}  // namespace window_session
