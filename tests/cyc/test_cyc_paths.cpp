// Paths on the command line that name no readable file, through the real
// program: every option that reads a file gets a folder, a missing file, an
// empty file and a FIFO without a writer; every output option gets a folder
// in the file's place and a missing parent folder. Each run ends with its
// option's message and exit code: never a crash, a hang or an empty read.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

ScratchDir g_scratch("paths");

std::string tmp(const std::string &name) { return g_scratch / name; }

// A Datach cartridge: a battery EEPROM (128 bytes) and the shared second
// EEPROM (256 bytes), so both save options read and write; the program
// spins.
std::string cartridge() {
    ines::Builder b = ines::Builder::ines(157, 2, 0).battery();
    b.code(1, 0xC000, {0x78, 0x4C, 0x01, 0xC0});  // SEI; JMP $C001
    b.vectors(1, 0xC000, 0xC000, 0xC000);
    const std::vector<u8> bytes = b.bytes();
    const std::string path = tmp("datach.nes");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The real program with the diagnostics folder in the scratch folder.
ChildExit run(std::vector<std::string> args) {
    args.insert(args.begin(), VORLEN2);
    const std::string diag = tmp("diagnostics");
    return run_timed(
        [&] {
            setenv("ZUVUDOZ_DIAGNOSTICS_DIR", diag.c_str(), 1);
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(VORLEN2, argv.data());
            return 127;
        },
        tmp("out.txt"), tmp("err.txt"), 60);
}

std::string describe(const std::vector<std::string> &args, const ChildExit &r) {
    std::string s;
    for (const auto &a : args) s += a + " ";
    return s + "\nexit " + std::to_string(r.code) + " signal " + std::to_string(r.signal) +
           (r.timed_out ? " TIMED OUT" : "") + "\nstderr:\n" + r.err;
}

// True when the run's stderr holds no sanitizer report.
bool no_sanitizer_report(const ChildExit &r) {
    return r.err.find("Sanitizer") == std::string::npos && r.err.find("runtime error:") == std::string::npos;
}

enum Kind { kFolder, kMissing, kEmpty, kFifo };
const char *const kKindNames[] = {"folder", "missing", "empty", "fifo"};

// Puts a thing of the kind at path (after clearing what a run left there).
void make(Kind kind, const std::string &path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    switch (kind) {
        case kFolder: fs::create_directory(path); break;
        case kMissing: break;
        case kEmpty: std::ofstream(path, std::ios::binary).flush(); break;
        case kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno); break;
    }
}

// What a run must show: the exit code and a line on stderr (or, for a
// successful run, on stdout); "{}" stands for the path.
struct Expect {
    int code;
    std::string line;
};

std::string fill(std::string text, const std::string &path) {
    for (size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, path);
    return text;
}

struct ReadCase {
    const char *name;
    std::vector<std::string> before;  // arguments before the path ("" stands for the cartridge)
    Expect e[4];                      // by Kind
};

const std::string kCannotLoad = "cannot load selected ROM (invalid or unsupported cartridge)\n";
const std::string kNoRun = "";  // no message; the run finishes

TEST(CommandLinePaths, OptionsThatReadAFile) {
    const std::string rom = cartridge();
    const std::string not_dir = "cannot read save {}: Is a directory\n";
    const std::string not_file = std::string("cannot read save {}: ") + std::strerror(EINVAL) + "\n";
    const ReadCase cases[] = {
        {"cartridge", {}, {{2, kCannotLoad}, {2, kCannotLoad}, {2, kCannotLoad}, {2, kCannotLoad}}},
        {"load-state",
         {"--load-state"},
         {{2, "--load-state {}: cannot read the save state file\n"},
          {2, "--load-state {}: no save state there\n"},
          {2, "--load-state {}: cannot read the save state file\n"},
          {2, "--load-state {}: cannot read the save state file\n"}}},
        {"input",
         {"--input"},
         {{2, "cannot read {}\n"},
          {2, "cannot read {}\n"},
          {0, "input: 0 steps, 0 disk events, 0 cheat commands from {}\n"},
          {2, "cannot read {}\n"}}},
        {"zapper-input",
         {"--zapper-port", "1", "--zapper-input"},
         {{2, "cannot read Zapper input {}\n"}, {2, "cannot read Zapper input {}\n"}, {0, kNoRun},
          {2, "cannot read Zapper input {}\n"}}},
        {"save-file",
         {"--save-file"},
         {{2, not_dir}, {0, kNoRun}, {2, "invalid save {}: expected exactly 128 bytes\n"}, {2, not_file}}},
        {"datach-save-file",
         {"--datach-save-file"},
         {{2, not_dir}, {0, kNoRun}, {2, "invalid save {}: expected exactly 256 bytes\n"}, {2, not_file}}},
        // A cartridge run takes the disk system's files without reading them.
        {"fds-bios", {"--fds-bios"}, {{0, kNoRun}, {0, kNoRun}, {0, kNoRun}, {0, kNoRun}}},
        {"fds-import-ips", {"--fds-import-ips"}, {{0, kNoRun}, {0, kNoRun}, {0, kNoRun}, {0, kNoRun}}},
        // The translator logs are read back and merged before they are
        // rewritten; what cannot be read back is not overwritten.
        {"miss-log",
         {"--miss-log"},
         {{2, "cannot write {}: it is a folder\n"}, {0, kNoRun}, {0, kNoRun},
          {2, "cannot write {}: it is not a regular file\n"}}},
        {"capture-log",
         {"--capture-log"},
         {{2, "cannot write {}: it is a folder\n"}, {0, kNoRun}, {0, kNoRun},
          {2, "cannot write {}: it is not a regular file\n"}}},
    };
    for (const ReadCase &c : cases) {
        for (Kind kind : {kFolder, kMissing, kEmpty, kFifo}) {
            SCOPED_TRACE(std::string(c.name) + " " + kKindNames[kind]);
            const std::string path = tmp(std::string("in-") + c.name + "-" + kKindNames[kind]);
            make(kind, path);
            std::vector<std::string> args{"--headless", "--frames", "2"};
            args.insert(args.end(), c.before.begin(), c.before.end());
            if (!c.before.empty()) args.push_back(rom);
            args.insert(c.before.empty() ? args.end() : args.end() - 1, path);
            const ChildExit r = run(args);
            const Expect &e = c.e[kind];
            ASSERT_FALSE(r.timed_out) << describe(args, r);
            ASSERT_EQ(r.signal, 0) << describe(args, r);
            EXPECT_TRUE(no_sanitizer_report(r)) << describe(args, r);
            EXPECT_EQ(r.code, e.code) << describe(args, r);
            const std::string line = fill(e.line, path);
            // A refusal on stderr; a finished run's line on stdout and no
            // refusal.
            const std::string &stream = e.code != 0 ? r.err : r.out;
            EXPECT_NE(stream.find(line), std::string::npos) << describe(args, r);
            if (e.code == 0) {
                EXPECT_EQ(r.err.find("cannot"), std::string::npos) << describe(args, r);
            }
            if (kind != kEmpty) {
                EXPECT_EQ(r.out.find(" 0 steps"), std::string::npos) << describe(args, r);
            }
            // What could not be read is left as it was.
            std::error_code ec;
            if (kind == kFolder) {
                EXPECT_TRUE(fs::is_directory(path, ec));
            }
            if (kind == kFifo) {
                EXPECT_TRUE(fs::is_fifo(path, ec));
            }
        }
    }
}

// The runs that create what was missing: the battery saves are written at
// the end, the translator logs start anew.
TEST(CommandLinePaths, MissingFilesAreCreatedAtTheEnd) {
    const std::string rom = cartridge();
    const struct {
        const char *option;
        uintmax_t size;  // 0: any non-empty size
    } cases[] = {{"--save-file", 128}, {"--datach-save-file", 256}, {"--miss-log", 0}, {"--capture-log", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        const std::string path = tmp(std::string("new") + c.option);
        const std::vector<std::string> args{"--headless", "--frames", "2", c.option, path, rom};
        const ChildExit r = run(args);
        ASSERT_EQ(r.code, 0) << describe(args, r);
        EXPECT_TRUE(no_sanitizer_report(r)) << describe(args, r);
        std::error_code ec;
        ASSERT_TRUE(fs::is_regular_file(path, ec));
        if (c.size)
            EXPECT_EQ(fs::file_size(path, ec), c.size);
        else
            EXPECT_GT(fs::file_size(path, ec), 0u);
    }
}

struct WriteCase {
    std::vector<std::string> before;  // arguments before the path
    std::string after;                // text glued before the path ("0:" for --save-state)
    // Null: an output, refused before anything is opened. Else a file read
    // at start, whose folder is refused there with this line ("{}" the path).
    const char *read_refusal;
};

TEST(CommandLinePaths, OutputsThatCannotBeWritten) {
    const std::string rom = cartridge();
    const WriteCase cases[] = {
        {{"--hash-out"}, "", nullptr},
        {{"--trace-frame", "0", "--trace-out"}, "", nullptr},
        {{"--wav-out"}, "", nullptr},
        {{"--frame-log"}, "", nullptr},
        {{"--state-frame", "0", "--state-out"}, "", nullptr},
        {{"--mem-frame", "0", "--mem-out"}, "", nullptr},
        {{"--screenshot"}, "", nullptr},
        {{"--present-out"}, "", nullptr},
        {{"--miss-log"}, "", nullptr},
        {{"--capture-log"}, "", nullptr},
        {{"--ram-view-list"}, "", nullptr},
        {{"--save-state"}, "0:", nullptr},
        // Battery saves are read at start (a folder is refused there); one in
        // a missing folder is refused at start as the outputs are.
        {{"--save-file"}, "", "cannot read save {}: Is a directory\n"},
        {{"--datach-save-file"}, "", "cannot read save {}: Is a directory\n"},
    };
    for (const WriteCase &c : cases) {
        for (bool folder : {true, false}) {
            const std::string name = c.before.back().substr(2);
            SCOPED_TRACE(name + (folder ? " folder" : " missing parent"));
            const std::string parent = tmp("no-such-folder-" + name);
            const std::string path = folder ? tmp("out-" + name) : parent + "/" + name;
            make(folder ? kFolder : kMissing, path);
            std::vector<std::string> args{"--headless", "--frames", "2"};
            args.insert(args.end(), c.before.begin(), c.before.end());
            args.push_back(c.after + path);
            args.push_back(rom);
            const ChildExit r = run(args);
            const std::string line = folder && c.read_refusal ? std::string(c.read_refusal)
                                     : folder ? "cannot write {}: it is a folder\n"
                                              : "cannot write {}: the folder " + parent + " does not exist\n";
            ASSERT_FALSE(r.timed_out) << describe(args, r);
            ASSERT_EQ(r.signal, 0) << describe(args, r);
            EXPECT_TRUE(no_sanitizer_report(r)) << describe(args, r);
            EXPECT_EQ(r.code, 2) << describe(args, r);
            EXPECT_NE(r.err.find(fill(line, path)), std::string::npos) << describe(args, r);
            if (!c.read_refusal) {
                EXPECT_EQ(r.out.find("mode="), std::string::npos) << "the run started: " << describe(args, r);
            }
            std::error_code ec;
            if (folder) {
                EXPECT_TRUE(fs::is_directory(path, ec)) << "the folder was replaced";
                EXPECT_TRUE(fs::is_empty(path, ec)) << "something was written into the folder";
            }
        }
    }
}

}  // namespace
