// The outputs of a run never replace its own files, through the real
// program: an output naming the ROM, a script, a state or save it reads, or
// another output (however spelled) is refused before anything is opened;
// outputs that would never be written are refused at start; outputs written
// as a stream go into /dev/null, pipes, FIFOs and device nodes, while those
// that replace their file refuse anything but a regular file; a full disk
// ends the run with exit code 2 and keeps the merged logs of earlier runs;
// SIGINT, SIGTERM and SIGHUP (a closed terminal) end the run after the frame
// with whole files and the battery save, and a reader that goes away ends it
// through the same normal end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cyc/cyc_path_clash.h"
#include "tests/child_process.h"
#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace fs = std::filesystem;

namespace {

void spit(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void spit_rom(const std::string &path, ines::Builder b) {
    const std::vector<u8> bytes = b.bytes();
    spit(path, std::string(bytes.begin(), bytes.end()));
}

// A Datach cartridge with its battery EEPROM and the second EEPROM, so that
// both save options are files of the run; the program spins.
void datach_rom(const std::string &path) {
    ines::Builder b = ines::Builder::ines(157, 2, 0).battery();
    b.code(1, 0xC000, {0x78, 0x4C, 0x01, 0xC0});  // SEI; JMP $C001
    b.vectors(1, 0xC000, 0xC000, 0xC000);
    spit_rom(path, b);
}

// A cartridge with sound: it marks the first and last byte of its work RAM
// ($A5 at $6000, $5A at $7FFF), then keeps writing the square channel. With
// `battery` it is an MMC1 board whose 8 KiB work RAM is its battery save.
void sound_rom(const std::string &path, bool battery = false) {
    ines::Builder b = battery ? ines::Builder::ines(1, 2, 1).prg_ram_units(1).battery() : ines::Builder::ines(0, 2, 1);
    b.code(1, 0xC000, {0x78, 0xA9, 0xA5, 0x8D, 0x00, 0x60,   // SEI; LDA #$A5; STA $6000
                       0xA9, 0x5A, 0x8D, 0xFF, 0x7F,         // LDA #$5A; STA $7FFF
                       0xA9, 0x0F, 0x8D, 0x15, 0x40,         // LDA #$0F; STA $4015
                       0xA9, 0xBF, 0x8D, 0x00, 0x40,         // LDA #$BF; STA $4000
                       0xA9, 0x80, 0x8D, 0x02, 0x40,         // LDA #$80; STA $4002
                       0xA9, 0x01, 0x8D, 0x03, 0x40,         // LDA #$01; STA $4003
                       0x4C, 0x1F, 0xC0});                   // JMP $C01F
    b.vectors(1, 0xC000, 0xC000, 0xC000);
    spit_rom(path, b);
}

// Whether a battery save holds sound_rom's two marks.
bool holds_sound_rom_marks(const std::string &save) {
    return save.size() == 8192 && static_cast<u8>(save[0]) == 0xA5 && static_cast<u8>(save[8191]) == 0x5A;
}

// In a child: becomes the program with args (its name first) in dir (its
// working folder), with the diagnostics there; 126 or 127 when it cannot.
int exec_in(const std::string &dir, std::vector<std::string> &args) {
    if (chdir(dir.c_str()) != 0) return 126;
    setenv("ZUVUDOZ_DIAGNOSTICS_DIR", (dir + "/diagnostics").c_str(), 1);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(VORLEN2, argv.data());
    return 127;
}

// The program run in dir (its working folder), with the diagnostics there.
ChildExit run_in(const std::string &dir, std::vector<std::string> args, int seconds = 60) {
    args.insert(args.begin(), VORLEN2);
    return run_timed([&] { return exec_in(dir, args); }, dir + "/out.txt", dir + "/err.txt", seconds);
}

// As run_in, with the program's stdout going into a pipe; what arrived
// through it is copied to `piped` (stderr stays in err.txt).
ChildExit run_into_pipe(const std::string &dir, std::vector<std::string> args, const std::string &piped) {
    args.insert(args.begin(), VORLEN2);
    return run_timed(
        [&]() -> int {
            int fds[2];
            if (pipe(fds) != 0) return 125;
            const pid_t pid = fork();
            if (pid == 0) {
                dup2(fds[1], 1);
                close(fds[0]);
                close(fds[1]);
                _exit(exec_in(dir, args));
            }
            close(fds[1]);
            std::string bytes;
            char buf[4096];
            ssize_t n;
            while ((n = read(fds[0], buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
            close(fds[0]);
            spit(piped, bytes);
            int status = 0;
            waitpid(pid, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 124;
        },
        dir + "/out.txt", dir + "/err.txt", 60);
}

std::string describe(const std::vector<std::string> &args, const ChildExit &r) {
    std::string s;
    for (const auto &a : args) s += a + " ";
    return s + "\nexit " + std::to_string(r.code) + " signal " + std::to_string(r.signal) +
           (r.timed_out ? " TIMED OUT" : "") + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

TEST(PathClash, SameFileHoweverSpelled) {
    ScratchDir dir("clash");
    const std::string d = dir.path;
    spit(d + "/rom.nes", "R");
    fs::create_directory(d + "/sub");
    ASSERT_EQ(symlink("rom.nes", (d + "/soft.nes").c_str()), 0);
    ASSERT_EQ(symlink("sub/new.txt", (d + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink(d.c_str(), (d + "/sub/up").c_str()), 0);
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {d + "/rom.nes", d + "/sub/../rom.nes", true},
        {d + "/soft.nes", d + "/rom.nes", true},
        {d + "/sub/up/rom.nes", d + "/rom.nes", true},           // a linked folder on the way
        {d + "/dangling", d + "/sub/new.txt", true},             // a link names the file it would create
        {d + "/sub/up/new.txt", d + "/new.txt", true},           // neither exists
        {d + "/sub/up/../new.txt", d + "/../new.txt", true},     // ".." after a link goes up from its target
        {d + "/sub/up/../new.txt", d + "/sub/new.txt", false},
        {d + "/new.txt", d + "/new2.txt", false},
        {d + "/rom.nes", d + "/sub/rom.nes", false},
        {d + "/rom.nes", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cyc_path_same_file(c.a.c_str(), c.b.c_str()), c.same) << c.a << " vs " << c.b;
}

// Every output named onto the ROM, and outputs onto the other files the run
// reads and onto each other: the start is refused naming both, the run does
// not begin, and every file keeps its bytes.
TEST(PathClash, OutputsNeverReplaceTheRunsFiles) {
    ScratchDir dir("clash");
    const std::string d = dir.path;
    datach_rom(d + "/game.nes");
    const std::vector<std::string> kept = {"game.nes", "s.st", "i.txt", "z.txt", "b.sav", "d.sav"};
    for (size_t i = 1; i < kept.size(); ++i) spit(d + "/" + kept[i], "earlier " + kept[i]);
    spit(d + "/b.sav", std::string(128, 'b'));
    spit(d + "/d.sav", std::string(256, 'd'));
    ASSERT_EQ(symlink("game.nes", (d + "/link.nes").c_str()), 0);
    ASSERT_EQ(link((d + "/game.nes").c_str(), (d + "/hard.nes").c_str()), 0);
    ASSERT_EQ(symlink("x2", (d + "/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
    fs::create_directory(d + "/folder");
    const std::string rom_clash = ": the same file as the ROM image\n";
    const struct {
        std::vector<std::string> args;  // before the ROM
        std::string err;
    } cases[] = {
        {{"--hash-out", "game.nes"}, "--hash-out game.nes" + rom_clash},
        {{"--wav-out", "game.nes"}, "--wav-out game.nes" + rom_clash},
        {{"--frame-log", "game.nes"}, "--frame-log game.nes" + rom_clash},
        {{"--screenshot", "game.nes"}, "--screenshot game.nes" + rom_clash},
        {{"--screenshot", "./game.nes"}, "--screenshot ./game.nes" + rom_clash},
        {{"--mem-frame", "0", "--mem-out", "game.nes"}, "--mem-out game.nes" + rom_clash},
        {{"--state-frame", "0", "--state-out", "game.nes"}, "--state-out game.nes" + rom_clash},
        {{"--trace-frame", "0", "--trace-out", "game.nes"}, "--trace-out game.nes" + rom_clash},
        {{"--save-state", "1:game.nes"}, "--save-state game.nes" + rom_clash},
        {{"--miss-log", "game.nes"}, "--miss-log game.nes" + rom_clash},
        {{"--capture-log", "game.nes"}, "--capture-log game.nes" + rom_clash},
        {{"--ram-view-list", "game.nes"}, "--ram-view-list game.nes" + rom_clash},
        {{"--present-out", "game.nes"}, "--present-out game.nes" + rom_clash},
        // Other spellings of the ROM.
        {{"--hash-out", "link.nes"}, "--hash-out link.nes" + rom_clash},
        {{"--hash-out", "hard.nes"}, "--hash-out hard.nes" + rom_clash},
        {{"--hash-out", d + "/../" + fs::path(d).filename().string() + "/game.nes"},
         "--hash-out " + d + "/../" + fs::path(d).filename().string() + "/game.nes" + rom_clash},
        // The files the run reads, and the outputs among themselves.
        {{"--load-state", "s.st", "--hash-out", "s.st"}, "--hash-out s.st: the same file as --load-state\n"},
        {{"--input", "i.txt", "--hash-out", "./i.txt"}, "--hash-out ./i.txt: the same file as --input\n"},
        {{"--zapper-port", "1", "--zapper-input", "z.txt", "--wav-out", "z.txt"},
         "--wav-out z.txt: the same file as --zapper-input\n"},
        {{"--virtual-pad", "i.txt", "--frame-log", "i.txt"}, "--frame-log i.txt: the same file as --virtual-pad\n"},
        {{"--save-file", "b.sav", "--mem-frame", "0", "--mem-out", "b.sav"},
         "--mem-out b.sav: the same file as --save-file\n"},
        {{"--datach-save-file", "d.sav", "--save-state", "1:d.sav"},
         "--save-state d.sav: the same file as --datach-save-file\n"},
        {{"--hash-out", "x", "--wav-out", "x"}, "--wav-out x: the same file as --hash-out\n"},
        {{"--hash-out", "dangling", "--wav-out", "x2"}, "--wav-out x2: the same file as --hash-out\n"},
        {{"--save-state", "1:a.st", "--save-state", "2:a.st"}, "--save-state a.st: the same file as --save-state\n"},
        // Something other than a regular file is never replaced.
        {{"--save-state", "3:fifo"}, "cannot write fifo: it is not a regular file\n"},
        {{"--hash-out", "folder"}, "cannot write folder: it is a folder\n"},
        {{"--hash-out", "none/h.txt"}, "cannot write none/h.txt: the folder " + d + "/none does not exist\n"},
    };
    std::vector<std::string> before;
    for (const std::string &k : kept) before.push_back(slurp(d + "/" + k));
    for (const auto &c : cases) {
        // Each case on the files as they were, whatever an earlier one did.
        for (size_t i = 0; i < kept.size(); ++i) spit(d + "/" + kept[i], before[i]);
        std::vector<std::string> args{"--headless", "--frames", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("game.nes");
        const ChildExit r = run_in(d, args);
        ASSERT_FALSE(r.timed_out) << describe(args, r);
        EXPECT_EQ(r.code, 2) << describe(args, r);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << describe(args, r);
        EXPECT_EQ(r.out.find("mode="), std::string::npos) << "the run began: " << describe(args, r);
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(slurp(d + "/" + kept[i]), before[i]) << kept[i];
        EXPECT_TRUE(fs::is_fifo(d + "/fifo"));
        EXPECT_TRUE(fs::is_empty(d + "/folder"));
        for (const char *made : {"x", "x2", "a.st"}) EXPECT_FALSE(fs::exists(d + "/" + made)) << made;
    }
    // A device node (root only): a state is never published over it.
    if (mknod((d + "/full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
        const std::vector<std::string> args{"--headless", "--frames", "4", "--save-state", "3:full", "game.nes"};
        const ChildExit r = run_in(d, args);
        EXPECT_EQ(r.code, 2) << describe(args, r);
        EXPECT_NE(r.err.find("cannot write full: it is not a regular file\n"), std::string::npos) << describe(args, r);
        struct stat st;
        ASSERT_EQ(lstat((d + "/full").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
    }
}

// An output whose frame the run never reaches, or a dump without its frame,
// is refused at start and nothing is written; the last frame still works.
TEST(HeadlessOutputs, ThatWouldNeverBeWrittenAreRefused) {
    ScratchDir dir("clash");
    const std::string d = dir.path;
    datach_rom(d + "/game.nes");
    std::vector<std::string> first{"--headless", "--frames", "11", "--save-state", "10:s10.st", "game.nes"};
    const ChildExit made = run_in(d, first);
    ASSERT_EQ(made.code, 0) << describe(first, made);
    const struct {
        std::vector<std::string> args;
        std::string err;  // "" : the run succeeds and writes its file
    } cases[] = {
        {{"--frames", "40", "--save-state", "40:out.st"},
         "--save-state 40 (out.st): the run ends before that frame (--frames 40)\n"},
        {{"--frames", "40", "--mem-frame", "40", "--mem-out", "out.st"},
         "--mem-frame 40 (out.st): the run ends before that frame (--frames 40)\n"},
        {{"--frames", "40", "--state-frame", "41", "--state-out", "out.st"},
         "--state-frame 41 (out.st): the run ends before that frame (--frames 40)\n"},
        {{"--frames", "40", "--trace-frame", "99", "--trace-out", "out.st"},
         "--trace-frame 99 (out.st): the run ends before that frame (--frames 40)\n"},
        {{"--frames", "0", "--save-state", "0:out.st"},
         "--save-state 0 (out.st): the run ends before that frame (--frames 0)\n"},
        {{"--mem-out", "out.st"}, "--mem-out out.st: needs --mem-frame N, the frame after which it is written\n"},
        {{"--trace-out", "out.st"}, "--trace-out out.st: needs --trace-frame N, the frame after which it is written\n"},
        {{"--state-out", "out.st"}, "--state-out out.st: needs --state-frame N, the frame after which it is written\n"},
        {{"--trace-frame", "-1", "--trace-out", "out.st"},
         "--trace-out out.st: needs --trace-frame N, the frame after which it is written\n"},
        {{"--frames", "20", "--load-state", "s10.st", "--save-state", "5:out.st"},
         "--save-state 5 (out.st): the run starts at frame "},
        {{"--frames", "20", "--load-state", "s10.st", "--mem-frame", "3", "--mem-out", "out.st"},
         "--mem-frame 3 (out.st): the run starts at frame "},
        {{"--frames", "40", "--save-state", "39:out.st"}, ""},
        {{"--frames", "40", "--mem-frame", "39", "--mem-out", "out.st"}, ""},
        {{"--frames", "20", "--load-state", "s10.st", "--save-state", "15:out.st"}, ""},
    };
    for (const auto &c : cases) {
        fs::remove(d + "/out.st");
        std::vector<std::string> args{"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("game.nes");
        const ChildExit r = run_in(d, args);
        ASSERT_FALSE(r.timed_out) << describe(args, r);
        if (c.err.empty()) {
            EXPECT_EQ(r.code, 0) << describe(args, r);
            EXPECT_TRUE(fs::exists(d + "/out.st")) << describe(args, r);
            continue;
        }
        EXPECT_EQ(r.code, 2) << describe(args, r);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << describe(args, r);
        EXPECT_EQ(r.out.find("mode="), std::string::npos) << "the run went on: " << describe(args, r);
        EXPECT_FALSE(fs::exists(d + "/out.st")) << describe(args, r);
    }
}

// The 16-bit sample count a WAV file's header claims, or -1.
long wav_header_samples(const std::string &bytes) {
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return -1;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + 40;
    return static_cast<long>((p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned long>(p[3]) << 24) / 2);
}

// A stop signal in the middle of a long run (SIGHUP: the terminal was
// closed): it ends after the frame through the normal end, the WAV header
// counts the samples the file holds, the hash file ends with a whole line,
// the battery save is written, and the exit code tells which signal ended it.
// A run started with the signal ignored (nohup; a background job of a
// script, which ignores SIGINT) goes on after it.
TEST(HeadlessOutputs, InterruptedRunLeavesWholeFiles) {
    ScratchDir dir("clash");
    const std::string d = dir.path;
    sound_rom(d + "/game.nes", true);
    const struct {
        const char *name;
        int sig;
        // Starts the program with the signal ignored; SIGTERM ends it afterwards.
        std::vector<std::string> ignoring;
        int code;
    } cases[] = {
        {"SIGINT", SIGINT, {}, 130},
        {"SIGTERM", SIGTERM, {}, 143},
        {"SIGHUP", SIGHUP, {}, 129},
        {"SIGHUP", SIGHUP, {"nohup"}, 143},
        {"SIGINT", SIGINT, {"sh", "-c", "trap '' INT; exec \"$0\" \"$@\""}, 143},
    };
    for (const auto &c : cases) {
        const bool ignored = !c.ignoring.empty();
        SCOPED_TRACE(std::string(c.name) + (ignored ? " ignored at start" : ""));
        for (const char *f : {"a.wav", "h.txt", "out.txt", "game.sav"}) fs::remove(d + "/" + f);
        std::vector<std::string> args{VORLEN2,     "--headless", "--realtime", "--frames", "100000", "--wav-out",
                                      "a.wav",     "--hash-out", "h.txt",      "--save-file", "game.sav",
                                      "game.nes"};
        args.insert(args.begin(), c.ignoring.begin(), c.ignoring.end());
        const pid_t pid = start_program({.argv = args, .out_path = d + "/out.txt", .dir = d,
                                         .env = {"ZUVUDOZ_DIAGNOSTICS_DIR=" + d + "/diagnostics"}});
        ASSERT_GT(pid, 0);
        // Some frames run first: the hash file has had its first block written.
        for (int i = 0; i < 500 && slurp(d + "/h.txt").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, c.sig);
        if (ignored) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the ignored signal ended the run";
            kill(pid, SIGTERM);
        }
        const ChildExit r = child_wait(pid, 20);
        ASSERT_FALSE(r.timed_out);
        const std::string out = slurp(d + "/out.txt");
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.code, c.code) << out;
        EXPECT_NE(out.find(std::string("interrupted by ") + (ignored ? "SIGTERM" : c.name)), std::string::npos)
            << out;
        const std::string wav = slurp(d + "/a.wav");
        ASSERT_GT(wav.size(), 44u + 800u);
        EXPECT_EQ(wav_header_samples(wav), static_cast<long>((wav.size() - 44) / 2));
        const std::string hash = slurp(d + "/h.txt");
        ASSERT_FALSE(hash.empty());
        EXPECT_EQ(hash.back(), '\n');
        EXPECT_NE(out.find("mode="), std::string::npos) << "the report was printed";
        EXPECT_TRUE(holds_sound_rom_marks(slurp(d + "/game.sav"))) << out;
    }
}

// The terminal the run was started from goes away (its pseudo-terminal's
// master closes, as when a terminal window is closed or an ssh connection
// drops): the run gets SIGHUP and ends with its battery save written, also
// when its output went into a pipe whose reader went with the terminal.
TEST(HeadlessOutputs, ClosedTerminalStillSaves) {
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "output into a pipe that has lost its reader" : "output on the terminal");
        ScratchDir dir("clash");
        const std::string d = dir.path;
        sound_rom(d + "/game.nes", true);
        int master = -1, slave = -1, pipe_fds[2] = {-1, -1};
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
        ASSERT_EQ(pipe(pipe_fds), 0);
        const pid_t pid = start_function(
            [&] {
                // A session of its own with the terminal as its controlling
                // terminal, as a shell in a terminal window starts it.
                // The terminal's and the pipe's other ends stay with the test.
                close(master);
                close(pipe_fds[0]);
                if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || chdir(d.c_str()) != 0) return 126;
                dup2(slave, 0);
                dup2(piped ? pipe_fds[1] : slave, 1);
                dup2(piped ? pipe_fds[1] : slave, 2);
                setenv("ZUVUDOZ_DIAGNOSTICS_DIR", (d + "/diagnostics").c_str(), 1);
                execl(VORLEN2, VORLEN2, "--headless", "--realtime", "--frames", "100000", "--hash-out", "h.txt",
                      "--save-file", "game.sav", "game.nes", static_cast<char *>(nullptr));
                return 127;
            },
            d + "/out.txt", d + "/err.txt");
        ASSERT_GT(pid, 0);
        close(slave);
        close(pipe_fds[1]);
        for (int i = 0; i < 500 && slurp(d + "/h.txt").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        close(pipe_fds[0]);
        close(master);
        const ChildExit r = child_wait(pid, 20);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.code, 128 + SIGHUP);
        EXPECT_TRUE(holds_sound_rom_marks(slurp(d + "/game.sav")));
    }
}

// A process that reads the FIFO at path to its end into `into`.
pid_t start_fifo_reader(const std::string &path, const std::string &into) {
    return start_function(
        [=] {
            spit(into, slurp(path));
            return 0;
        },
        into + ".out", into + ".out");
}

// Ends a reader still waiting for a writer (the program never opened the
// FIFO), then reaps it.
void finish_fifo_reader(pid_t reader, const std::string &path) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    child_wait(reader, 20);
}

// The outputs written as a stream into their path, each with bytes it holds
// once the run has ended. A WAV that cannot be rewritten at the end carries
// the largest sizes.
struct StreamOutput {
    std::vector<std::string> args;  // before the path
    std::string mark;
};
const StreamOutput kStreamOutputs[] = {
    {{"--hash-out"}, "\n2 trace="},  // the last of the three frames' lines
    {{"--wav-out"}, std::string("RIFF\xFF\xFF\xFF\xFFWAVEfmt ", 16)},
    {{"--frame-log"}, "CYCFRAME"},
    {{"--trace-frame", "1", "--trace-out"}, " INSN PC="},
    {{"--state-frame", "1", "--state-out"}, "hw.tick "},
    {{"--mem-frame", "1", "--mem-out"}, "frame 239:"},
    {{"--screenshot"}, "\x89PNG"},
    {{"--present-out"}, "\x89PNG"},
};

// The outputs published by replacing their file (prefix glued before the path).
const std::pair<const char *, const char *> kReplacedOutputs[] = {
    {"--save-state", "1:"}, {"--miss-log", ""}, {"--capture-log", ""}, {"--ram-view-list", ""}};

std::vector<std::string> run_args(const std::vector<std::string> &before, const std::string &path) {
    std::vector<std::string> args{"--headless", "--frames", "3"};
    args.insert(args.end(), before.begin(), before.end());
    args.push_back(path);
    args.push_back("game.nes");
    return args;
}

// Every stream output into /dev/null, into /dev/stdout when that is a pipe,
// and into a FIFO another process reads: the run ends normally with exit
// code 0 and the bytes arrive. The outputs that replace their file refuse a
// FIFO, which stays. /dev/null may take several streams at once; a FIFO
// named twice, or /dev/null that is also an input, stays a clash.
TEST(HeadlessOutputs, StreamsGoIntoDevicesPipesAndFifos) {
    ScratchDir dir("clash");
    const std::string d = dir.path;
    sound_rom(d + "/game.nes");
    const std::string fifo = d + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const StreamOutput &s : kStreamOutputs) {
        SCOPED_TRACE(s.args.back());
        {
            const std::vector<std::string> args = run_args(s.args, "/dev/null");
            const ChildExit r = run_in(d, args);
            EXPECT_EQ(r.code, 0) << describe(args, r);
            EXPECT_EQ(r.err.find("cannot"), std::string::npos) << describe(args, r);
            struct stat st;
            ASSERT_EQ(lstat("/dev/null", &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";
        }
        {
            const std::vector<std::string> args = run_args(s.args, "/dev/stdout");
            const ChildExit r = run_into_pipe(d, args, d + "/piped.bin");
            const std::string piped = slurp(d + "/piped.bin");
            EXPECT_EQ(r.code, 0) << describe(args, r) << piped.substr(0, 2000);
            EXPECT_NE(piped.find(s.mark), std::string::npos) << describe(args, r);
            EXPECT_EQ(piped.find("mode="), std::string::npos) << "the report went into the stream";
            EXPECT_NE(r.err.find("mode="), std::string::npos) << describe(args, r);
        }
        {
            fs::remove(d + "/fifo.bin");
            const pid_t reader = start_fifo_reader(fifo, d + "/fifo.bin");
            ASSERT_GT(reader, 0);
            const std::vector<std::string> args = run_args(s.args, "fifo");
            const ChildExit r = run_in(d, args);
            finish_fifo_reader(reader, fifo);
            EXPECT_EQ(r.code, 0) << describe(args, r);
            const std::string read = slurp(d + "/fifo.bin");
            EXPECT_NE(read.find(s.mark), std::string::npos) << describe(args, r);
            EXPECT_TRUE(fs::is_fifo(fifo));
            if (s.args[0] == "--wav-out") {
                // One header, then whole 16-bit samples.
                EXPECT_EQ(read.find("RIFF", 1), std::string::npos);
                EXPECT_GT(read.size(), 44u + 1000u);
                EXPECT_EQ(read.size() % 2, 0u);
            }
        }
    }
    const struct {
        std::vector<std::string> args;  // before the ROM
        std::string err;                // "": the run ends with exit code 0
    } cases[] = {
        {{"--hash-out", "/dev/null", "--wav-out", "/dev/null", "--frame-log", "/dev/null", "--screenshot",
          "/dev/null"},
         ""},
        {{"--hash-out", "fifo", "--wav-out", "fifo"}, "--wav-out fifo: the same file as --hash-out\n"},
        {{"--input", "/dev/null", "--hash-out", "/dev/null"}, "--hash-out /dev/null: the same file as --input\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"--headless", "--frames", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("game.nes");
        const ChildExit r = run_in(d, args, 20);
        ASSERT_FALSE(r.timed_out) << describe(args, r);
        EXPECT_EQ(r.code, c.err.empty() ? 0 : 2) << describe(args, r);
        if (!c.err.empty()) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << describe(args, r);
        }
    }
    for (const auto &[option, prefix] : kReplacedOutputs) {
        const std::vector<std::string> args = run_args({option}, prefix + std::string("fifo"));
        const ChildExit r = run_in(d, args, 20);
        ASSERT_FALSE(r.timed_out) << describe(args, r);
        EXPECT_EQ(r.code, 2) << describe(args, r);
        EXPECT_NE(r.err.find("cannot write fifo: it is not a regular file\n"), std::string::npos)
            << describe(args, r);
        EXPECT_EQ(r.out.find("mode="), std::string::npos) << "the run began: " << describe(args, r);
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

// What a stream output onto the run's own stdout carries: into a pipe and
// into a regular file (the shell's `>`), the same bytes as the output into a
// file of its own, nothing of the report, which goes to stderr; a WAV into
// the pipe has the streamed header, its largest sizes.
TEST(HeadlessOutputs, StreamOnStdoutCarriesOnlyThatStream) {
    ScratchDir dir("clash");
    const std::string d = dir.path;
    sound_rom(d + "/game.nes");
    for (const char *option : {"--hash-out", "--wav-out", "--screenshot", "--frame-log"}) {
        SCOPED_TRACE(option);
        const std::vector<std::string> to_file = run_args({option}, "own.bin");
        const ChildExit own = run_in(d, to_file);
        ASSERT_EQ(own.code, 0) << describe(to_file, own);
        const std::string expected = slurp(d + "/own.bin");
        ASSERT_GT(expected.size(), 44u);
        EXPECT_NE(own.out.find("mode="), std::string::npos) << "a run without a stream on stdout prints there";

        const std::vector<std::string> args = run_args({option}, "/dev/stdout");
        const ChildExit piped_run = run_into_pipe(d, args, d + "/piped.bin");
        const ChildExit file_run = run_in(d, args);
        for (const auto &[form, r, bytes] : {std::tuple{"a pipe", piped_run, slurp(d + "/piped.bin")},
                                             std::tuple{"a regular file", file_run, file_run.out}}) {
            SCOPED_TRACE(std::string("stdout into ") + form);
            EXPECT_EQ(r.code, 0) << describe(args, r);
            std::string want = expected;
            if (std::string(option) == "--wav-out" && std::string(form) == "a pipe")
                for (const size_t at : {4u, 40u}) want.replace(at, 4, "\xFF\xFF\xFF\xFF");
            EXPECT_EQ(bytes.size(), want.size());
            EXPECT_TRUE(bytes == want) << "the stream differs from the output into a file; it begins with "
                                       << bytes.substr(0, 120);
            EXPECT_NE(r.err.find("ppu: implementation="), std::string::npos) << describe(args, r);
            EXPECT_NE(r.err.find("mode="), std::string::npos) << describe(args, r);
            EXPECT_NE(r.err.find("[path] report exit"), std::string::npos) << describe(args, r);
        }
    }
}

// The sample count Python's wave module reads from the WAV file at path, or
// -1 when it refuses the file.
long wave_reader_frames(const std::string &path) {
    const std::string command = "python3 -c 'import sys, wave; print(wave.open(sys.argv[1]).getnframes())' '" +
                                path + "' 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    char line[64] = "";
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    return pclose(p) == 0 && read ? std::atol(line) : -1;
}

// A WAV onto the run's stdout when that is a file the shell opened for
// appending (`>> run.wav`, new or holding an earlier run's bytes) or one not
// at its start (`{ printf x; vorlen2 ...; } > run.wav`): the bytes before it
// stay, and from where it starts the WAV is the one written into a file of
// its own, with a header a WAV reader accepts, counting its samples.
TEST(HeadlessOutputs, WavOnStdoutIsWholeWhereverItStarts) {
    ScratchDir dir("clash");
    const std::string d = dir.path;
    sound_rom(d + "/game.nes");
    const std::vector<std::string> to_file = run_args({"--wav-out"}, "own.wav");
    const ChildExit own = run_in(d, to_file);
    ASSERT_EQ(own.code, 0) << describe(to_file, own);
    const std::string expected = slurp(d + "/own.wav");
    ASSERT_GT(expected.size(), 44u + 1000u);
    const long samples = static_cast<long>((expected.size() - 44) / 2);
    ASSERT_EQ(wav_header_samples(expected), samples);
    ASSERT_EQ(wave_reader_frames(d + "/own.wav"), samples) << "python3's wave module reads the WAV";
    const struct {
        const char *name;
        std::string before;  // the file's bytes before the WAV
        bool append;         // stdout opened for appending
    } rows[] = {
        {"appended to a new file", "", true},
        {"appended after an earlier run's bytes", "earlier run\n", true},
        {"after a byte written into the same stdout", "x", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = d + "/run.wav";
        fs::remove(path);
        if (!row.before.empty() && row.append) spit(path, row.before);
        std::vector<std::string> args = run_args({"--wav-out"}, "/dev/stdout");
        args.insert(args.begin(), VORLEN2);
        const ChildExit r = run_timed(
            [&]() -> int {
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | (row.append ? O_APPEND : O_TRUNC), 0600);
                if (fd < 0 || dup2(fd, 1) < 0) return 125;
                close(fd);
                const ssize_t size = static_cast<ssize_t>(row.before.size());
                if (!row.append && write(1, row.before.data(), row.before.size()) != size) return 125;
                return exec_in(d, args);
            },
            d + "/out.txt", d + "/err.txt", 60);
        EXPECT_EQ(r.code, 0) << describe(args, r);
        const std::string bytes = slurp(path);
        ASSERT_GE(bytes.size(), row.before.size());
        EXPECT_EQ(bytes.substr(0, row.before.size()), row.before) << "the bytes before the WAV stay";
        const std::string wav = bytes.substr(row.before.size());
        EXPECT_EQ(wav.size(), expected.size());
        EXPECT_EQ(wav_header_samples(wav), samples);
        EXPECT_TRUE(wav == expected) << "the WAV differs from the one in a file of its own; it begins with "
                                     << wav.substr(0, 44);
        spit(d + "/cut.wav", wav);
        EXPECT_EQ(wave_reader_frames(d + "/cut.wav"), samples);
    }
}

// The session log of a run whose diagnostics went into `folder` (its
// stdout and stderr go there too when they were /dev/null): the first .log
// file's text, "" while there is none.
std::string session_log(const std::string &folder) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".log") return slurp(e.path().string());
    return "";
}

// A stream output waiting for its reader, which never opens the FIFO or
// holds it open without reading: a stop signal ends the wait, and the run
// goes through its normal end at once, the battery save written, with exit
// code 2 (the output could not be written) and a line that says why.
TEST(HeadlessOutputs, StopSignalEndsAWaitForTheReader) {
    const struct {
        std::vector<std::string> args;  // before the path
        bool waits_at_end;              // the output is written after the last frame
    } outputs[] = {{{"--hash-out"}, false}, {{"--wav-out"}, false}, {{"--screenshot"}, true}};
    const std::pair<int, const char *> signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto &out : outputs) {
        for (const bool reader : {false, true}) {
            for (const auto &[sig, name] : signals) {
                SCOPED_TRACE(out.args[0] + (reader ? ", a reader that stops reading, " : ", no reader, ") + name);
                ScratchDir dir("clash");
                const std::string d = dir.path;
                sound_rom(d + "/game.nes", true);
                const std::string fifo = d + "/fifo";
                ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                // The reader is this process: it opens the FIFO and never reads.
                const int held = reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
                ASSERT_EQ(held >= 0, reader);
                std::vector<std::string> args{VORLEN2, "--headless", "--frames", out.waits_at_end ? "30" : "100000"};
                args.insert(args.end(), out.args.begin(), out.args.end());
                args.insert(args.end(), {"fifo", "--save-file", "game.sav", "game.nes"});
                const std::string diagnostics = d + "/diagnostics";
                const pid_t pid = start_program({.argv = args, .out_path = "/dev/null", .dir = d,
                                                 .env = {"ZUVUDOZ_DIAGNOSTICS_DIR=" + diagnostics}});
                ASSERT_GT(pid, 0);
                // Waits until the run is in its wait: the FIFO's pipe full, or
                // the point before the open in the session log.
                const char *before_open = out.waits_at_end ? "mode=" : "[path] fallbacks";
                bool waiting = false;
                for (int i = 0; i < 1500 && !waiting; ++i) {
                    int queued = 0;
                    waiting = reader ? ioctl(held, FIONREAD, &queued) == 0 && queued >= 61440
                                     : session_log(diagnostics).find(before_open) != std::string::npos;
                    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                ASSERT_TRUE(waiting) << session_log(diagnostics);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the run ended before the signal";
                const auto sent = std::chrono::steady_clock::now();
                kill(pid, sig);
                const ChildExit r = child_wait(pid, 15);
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
                if (held >= 0) close(held);
                const std::string log = session_log(diagnostics);
                if (r.timed_out) {
                    ADD_FAILURE() << "still waiting 15 s after the signal\n" << log;
                    continue;
                }
                EXPECT_EQ(r.signal, 0) << log;
                EXPECT_EQ(r.code, 2) << log;
                EXPECT_LT(took, 3.0) << log;
                EXPECT_NE(log.find(std::string("cannot write fifo: ") + name + " came while it waited for its reader"),
                          std::string::npos)
                    << log;
                const std::string save = slurp(d + "/game.sav");
                EXPECT_EQ(save.size(), 8192u) << "the battery save was not written\n" << log;
                // No frame runs when the open at start was stopped.
                if (reader || out.waits_at_end) {
                    EXPECT_TRUE(holds_sound_rom_marks(save)) << log;
                }
            }
        }
    }
}

// A FIFO replaced by a regular file while the run waits for its reader (a
// script that falls back to a file, renaming it over the FIFO), the file
// holding older, longer bytes: what the wait opens in the end is truncated
// as a file output is, and holds only the output's bytes.
TEST(HeadlessOutputs, FifoReplacedWhileWaitingIsTruncated) {
    ScratchDir dir("clash");
    const std::string d = dir.path;
    sound_rom(d + "/game.nes");
    const struct {
        const char *option;
        const char *before_open;  // the session log's line just before the output's open
    } outputs[] = {{"--hash-out", "[path] fallbacks"}, {"--wav-out", "[path] fallbacks"}, {"--screenshot", "mode="}};
    for (const auto &out : outputs) {
        SCOPED_TRACE(out.option);
        const std::vector<std::string> to_file = run_args({out.option}, "own.bin");
        const ChildExit own = run_in(d, to_file);
        ASSERT_EQ(own.code, 0) << describe(to_file, own);
        const std::string expected = slurp(d + "/own.bin");
        ASSERT_FALSE(expected.empty());

        const std::string target = d + "/out.fifo", diagnostics = d + "/diagnostics-" + (out.option + 2);
        fs::remove(target);
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        std::vector<std::string> args = run_args({out.option}, "out.fifo");
        args.insert(args.begin(), VORLEN2);
        // Its output goes into the session log, which shows when it waits.
        const pid_t pid = start_program({.argv = args, .out_path = "/dev/null", .dir = d,
                                         .env = {"ZUVUDOZ_DIAGNOSTICS_DIR=" + diagnostics}});
        ASSERT_GT(pid, 0);
        bool waiting = false;
        for (int i = 0; i < 1500 && !waiting; ++i) {
            waiting = session_log(diagnostics).find(out.before_open) != std::string::npos;
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(waiting) << session_log(diagnostics);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the run did not wait for the FIFO's reader";
        spit(d + "/older.tmp", std::string(expected.size() + 4096, 'o'));
        ASSERT_EQ(std::rename((d + "/older.tmp").c_str(), target.c_str()), 0);
        const ChildExit r = child_wait(pid, 20);
        ASSERT_FALSE(r.timed_out) << session_log(diagnostics);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.code, 0) << session_log(diagnostics);
        const std::string bytes = slurp(target);
        EXPECT_EQ(bytes.size(), expected.size());
        EXPECT_TRUE(bytes == expected) << "the file differs from the output into a file of its own; it ends with "
                                       << bytes.substr(bytes.size() > 60 ? bytes.size() - 60 : 0);
    }
}

// A character device made in the run's folder (root only): every stream
// output is written into it and every replaced output refused, and the node
// stays the same device.
TEST(HeadlessOutputs, DeviceNodesAreWrittenIntoNeverReplaced) {
    ScratchDir dir("clash");
    const std::string d = dir.path;
    sound_rom(d + "/game.nes");
    const std::string node = d + "/null";
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here (mknod needs root): " << std::strerror(errno);
    auto node_kept = [&] {
        struct stat st;
        return lstat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
    };
    for (const StreamOutput &s : kStreamOutputs) {
        const std::vector<std::string> args = run_args(s.args, "null");
        const ChildExit r = run_in(d, args);
        EXPECT_EQ(r.code, 0) << describe(args, r);
        EXPECT_TRUE(node_kept()) << describe(args, r);
    }
    for (const auto &[option, prefix] : kReplacedOutputs) {
        const std::vector<std::string> args = run_args({option}, prefix + std::string("null"));
        const ChildExit r = run_in(d, args);
        EXPECT_EQ(r.code, 2) << describe(args, r);
        EXPECT_NE(r.err.find("cannot write null: it is not a regular file\n"), std::string::npos)
            << describe(args, r);
        EXPECT_TRUE(node_kept()) << describe(args, r);
    }
    for (const auto &e : fs::directory_iterator(d))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// A reader that goes away while the run streams to it: the write fails with
// EPIPE (the process is not killed by SIGPIPE), the run ends through its
// normal end with the battery save written, exit code 2.
TEST(HeadlessOutputs, ReaderThatLeavesEndsTheRun) {
    ScratchDir dir("clash");
    const std::string d = dir.path;
    datach_rom(d + "/game.nes");
    const std::string fifo = d + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t reader = start_function(
        [&] {
            const int fd = open(fifo.c_str(), O_RDONLY);
            char some[100];
            const bool got = fd >= 0 && read(fd, some, sizeof some) > 0;
            return got ? 0 : 1;
        },
        d + "/reader.txt", d + "/reader.txt");
    ASSERT_GT(reader, 0);
    const std::vector<std::string> args{"--headless", "--frames", "1000000", "--hash-out", "fifo",
                                        "--save-file",  "b.sav",  "game.nes"};
    const ChildExit r = run_in(d, args);
    finish_fifo_reader(reader, fifo);
    ASSERT_FALSE(r.timed_out) << describe(args, r);
    EXPECT_EQ(r.signal, 0) << describe(args, r);
    EXPECT_EQ(r.code, 2) << describe(args, r);
    EXPECT_NE(r.err.find(std::string("cannot write fifo: ") + std::strerror(EPIPE) + "\n"), std::string::npos)
        << describe(args, r);
    EXPECT_NE(r.out.find("mode="), std::string::npos) << describe(args, r);
    EXPECT_TRUE(fs::exists(d + "/b.sav")) << "the battery save was not written";
}

// Runs the program with dir's files on a full tmpfs of its own, in a
// private mount namespace: the tmpfs is mounted on dir, the files given are
// put there first, then a filler takes the rest of the space. Afterwards the
// filler goes and dir's files are copied to out. The child's exit code, or
// 125 when the namespace or mount cannot be made.
ChildExit run_on_full_disk(const std::string &dir, const std::string &out,
                           const std::vector<std::pair<std::string, std::string>> &files,
                           std::vector<std::string> args) {
    args.insert(args.begin(), VORLEN2);
    return run_timed(
        [&]() -> int {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0)
                return 125;
            for (const auto &[name, bytes] : files) spit(dir + "/" + name, bytes);
            {
                std::ofstream filler(dir + "/filler", std::ios::binary);
                const std::string block(4096, 'f');
                for (int i = 0; i < 128 && filler.write(block.data(), 4096); ++i) filler.flush();
            }
            const pid_t pid = fork();
            if (pid == 0) {
                if (chdir(dir.c_str()) != 0) _exit(126);
                setenv("ZUVUDOZ_DIAGNOSTICS_DIR", (out + "/diagnostics").c_str(), 1);
                std::vector<char *> argv;
                for (std::string &a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                execv(VORLEN2, argv.data());
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            fs::remove(dir + "/filler");
            std::error_code ec;
            for (const auto &e : fs::directory_iterator(dir, ec))
                fs::copy(e.path(), out + "/" + e.path().filename().string(), ec);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 124;
        },
        out + "/stdout.txt", out + "/stderr.txt", 60);
}

// Each output on a full disk: the run says which file it could not write and
// why, and ends with exit code 2; the capture and miss logs, rewritten
// whole, keep what earlier runs left.
TEST(HeadlessOutputs, WriteFailuresOnAFullDisk) {
    ScratchDir dir("clash");
    const std::string d = dir.path;
    sound_rom(d + "/game.nes");
    const std::string rom = slurp(d + "/game.nes");
    const std::string earlier_capture = "# earlier\ninsn 0300 EA 5\n";
    const std::string earlier_miss = "# earlier\n4k:00:8000 7\n";
    const struct {
        std::vector<std::string> args;  // before the path
        std::string prefix;             // glued before the path
        std::string name;
        std::string earlier;  // what the file held before the run ("": no file)
        std::string message = "";  // the refusal ("": "cannot write NAME: " and the full disk's reason)
    } cases[] = {
        {{"--hash-out"}, "", "h.txt", ""},
        {{"--wav-out"}, "", "a.wav", ""},
        {{"--frame-log"}, "", "f.log", ""},
        {{"--trace-frame", "1", "--trace-out"}, "", "t.txt", ""},
        {{"--mem-frame", "1", "--mem-out"}, "", "m.txt", ""},
        {{"--state-frame", "1", "--state-out"}, "", "s.txt", ""},
        {{"--ram-view-list"}, "", "r.txt", ""},
        {{"--capture-log"}, "", "c.log", earlier_capture},
        {{"--miss-log"}, "", "miss.log", earlier_miss},
        {{"--screenshot"}, "", "shot.png", ""},
        {{"--present-out"}, "", "pres.png", "", "cannot write pres.png\n"},
        {{"--save-state"}, "1:", "s.st", "", "--save-state s.st: cannot write the save state file\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mnt = d + "/mnt" + std::to_string(n), out = d + "/out" + std::to_string(n);
        ++n;
        fs::create_directory(mnt);
        fs::create_directory(out);
        std::vector<std::pair<std::string, std::string>> files{{"game.nes", rom}};
        if (!c.earlier.empty()) files.emplace_back(c.name, c.earlier);
        std::vector<std::string> args{"--headless", "--frames", "6"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(c.prefix + c.name);
        args.push_back("game.nes");
        const ChildExit r = run_on_full_disk(mnt, out, files, args);
        if (r.code == 125) GTEST_SKIP() << "no private mount namespace with a tmpfs here (needs root)";
        ASSERT_FALSE(r.timed_out);
        const std::string err = slurp(out + "/stderr.txt");
        EXPECT_EQ(r.code, 2) << err << slurp(out + "/stdout.txt");
        const std::string message =
            c.message.empty() ? "cannot write " + c.name + ": " + std::strerror(ENOSPC) + "\n" : c.message;
        EXPECT_NE(err.find(message), std::string::npos) << err;
        if (!c.earlier.empty()) {
            EXPECT_EQ(slurp(out + "/" + c.name), c.earlier) << "the earlier runs' lines were lost";
        }
        for (const auto &e : fs::directory_iterator(out))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

}  // namespace
