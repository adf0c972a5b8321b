// Battery and EEPROM images of the boards that keep them, through the
// program's --save-file and --datach-save-file: a small program reads the
// saved bytes into CPU RAM and writes them back plus $11, the program runs
// twice, and the second run must see what the first one saved. Also
// --extra-scanlines on an MMC3 cartridge with its scanline IRQ.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "tests/child_process.h"
#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

ScratchDir g_scratch("saves");

std::string tmp(const std::string &name) { return g_scratch / name; }

std::vector<u8> program(const std::string &name) {
    std::string bytes = slurp(std::string(SAVE_PROGRAMS_DIR) + "/" + name + ".bin");
    EXPECT_EQ(bytes.size(), 8192u) << name;
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// The 8 KiB program in every 8 KiB bank of PRG, so each power-on mapping
// shows it at $E000.
std::string write_rom(ines::Builder b, const std::string &prog, const std::string &file) {
    const std::vector<u8> code = program(prog);
    for (size_t at = 0; at + code.size() <= b.prg.size(); at += code.size())
        std::copy(code.begin(), code.end(), b.prg.begin() + static_cast<long>(at));
    const std::vector<u8> bytes = b.bytes();
    const std::string path = tmp(file);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

using Exit = ChildExit;

// Runs the program with stdout and stderr in one file.
Exit run(const std::vector<std::string> &args) {
    const std::string out = tmp("out.txt");
    std::vector<std::string> argv{VORLEN2};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program({.argv = argv, .out_path = out});
}

// The bytes of the lines of one kind ("ram", "exram") of a memory dump.
std::vector<u8> dump_bytes(const std::string &dump, const std::string &kind) {
    std::vector<u8> out;
    const std::string text = "\n" + dump;
    const std::string head = "\n" + kind + " ";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        size_t from = at + head.size();
        const size_t colon = text.find(':', from);
        const size_t end = text.find('\n', from);
        if (colon != std::string::npos && colon < end) from = colon + 1;
        for (size_t i = from; i + 1 < end; i += 3) {
            while (i < end && text[i] == ' ') ++i;
            if (i + 1 >= end) break;
            out.push_back(static_cast<u8>(std::stoi(text.substr(i, 2), nullptr, 16)));
        }
    }
    return out;
}

struct Image {
    const char *option;  // "--save-file" or "--datach-save-file"
    size_t size;
    size_t cell;  // offset of the byte the program counts
    unsigned ram;  // CPU RAM address the program copies that byte to
    u8 erased;     // the byte before any save (EEPROMs $FF; 0 for RAM, checked only for EEPROMs)
    bool eeprom;
};

struct Case {
    const char *name;
    ines::Builder rom;
    std::vector<Image> images;
    size_t exram = 0;  // internal RAM bytes in the dump's "exram" lines (the last image holds them)
};

std::vector<Case> cases() {
    std::vector<Case> c;
    // 24C02 (256 bytes) with the battery bit.
    c.push_back({"saves_16", ines::Builder::ines(16, 2, 1).battery(), {{"--save-file", 256, 5, 0x10, 0xFF, true}}});
    // X24C01 (128 bytes), always present.
    c.push_back({"saves_159", ines::Builder::ines(159, 2, 1), {{"--save-file", 128, 5, 0x10, 0xFF, true}}});
    // Datach: image 0 the cartridge's X24C01, image 1 the shared 24C02.
    c.push_back({"saves_157",
                 ines::Builder::ines(157, 2, 0).battery(),
                 {{"--save-file", 128, 5, 0x11, 0xFF, true}, {"--datach-save-file", 256, 5, 0x10, 0xFF, true}}});
    // MMC5: 8 KiB work RAM, then the 1 KiB ExRAM.
    c.push_back({"saves_5",
                 ines::Builder::nes2(5, 0, 2, 1).battery().ram(0, 7, 0, 0),
                 {{"--save-file", 9216, 5, 0x10, 0, false}, {"--save-file", 9216, 8192 + 5, 0x11, 0, false}},
                 1024});
    // Namco 163: 8 KiB work RAM, then the 128-byte internal RAM.
    c.push_back({"saves_19",
                 ines::Builder::ines(19, 2, 1).battery(),
                 {{"--save-file", 8320, 5, 0x10, 0, false}, {"--save-file", 8320, 8192 + 5, 0x11, 0, false}},
                 128});
    return c;
}

std::string save_path(const std::string &board, const char *option) {
    return tmp(board + (std::string(option) == "--save-file" ? ".sav" : ".datach.sav"));
}

TEST(BatterySaves, RoundTripThroughTheSaveFiles) {
    for (Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string rom = write_rom(c.rom, c.name, std::string(c.name) + ".nes");
        std::vector<std::string> args = {"--headless", rom, "--frames", "3", "--mem-frame", "2"};
        for (const Image &im : c.images) {
            const std::string path = save_path(c.name, im.option);
            std::remove(path.c_str());
            if (std::find(args.begin(), args.end(), im.option) == args.end()) {
                args.push_back(im.option);
                args.push_back(path);
            }
        }
        std::vector<std::string> first_args = args, second_args = args;
        const std::string mem1 = tmp(std::string(c.name) + ".mem1"), mem2 = tmp(std::string(c.name) + ".mem2");
        first_args.insert(first_args.end(), {"--mem-out", mem1});
        second_args.insert(second_args.end(), {"--mem-out", mem2});

        // First run: no save file yet (a new game).
        Exit r1 = run(first_args);
        ASSERT_EQ(r1.code, 0) << r1.out;
        const std::vector<u8> ram1 = dump_bytes(slurp(mem1), "ram");
        ASSERT_EQ(ram1.size(), 2048u);
        EXPECT_EQ(ram1[0x12], 0xA5) << "the program did not finish";
        std::vector<std::string> saved1;
        for (const Image &im : c.images) {
            const std::string file = slurp(save_path(c.name, im.option));
            ASSERT_EQ(file.size(), im.size) << im.option;
            if (im.eeprom) {
                EXPECT_EQ(ram1[im.ram], im.erased);
                // Everything but the written byte is still erased.
                for (size_t i = 0; i < file.size(); ++i) {
                    if (i == im.cell) continue;
                    EXPECT_EQ(static_cast<u8>(file[i]), 0xFF) << "byte " << i;
                }
            }
            EXPECT_EQ(static_cast<u8>(file[im.cell]), static_cast<u8>(ram1[im.ram] + 0x11)) << im.option;
            saved1.push_back(file);
        }

        // Second run: reads the first run's files.
        Exit r2 = run(second_args);
        ASSERT_EQ(r2.code, 0) << r2.out;
        const std::string dump2 = slurp(mem2);
        const std::vector<u8> ram2 = dump_bytes(dump2, "ram");
        ASSERT_EQ(ram2.size(), 2048u);
        for (size_t i = 0; i < c.images.size(); ++i) {
            const Image &im = c.images[i];
            const std::string file = slurp(save_path(c.name, im.option));
            ASSERT_EQ(file.size(), im.size);
            EXPECT_EQ(ram2[im.ram], static_cast<u8>(saved1[i][im.cell])) << "the saved byte was not loaded";
            EXPECT_EQ(static_cast<u8>(file[im.cell]), static_cast<u8>(saved1[i][im.cell] + 0x11));
            std::string rest1 = saved1[i], rest2 = file;
            for (const Image &other : c.images)
                if (std::string(other.option) == im.option) rest1[other.cell] = rest2[other.cell] = 0;
            EXPECT_EQ(rest1, rest2) << "bytes the program did not touch changed";
        }
        // Boards with internal RAM show it in the dump's "exram" lines.
        if (c.exram) {
            const std::vector<u8> exram = dump_bytes(dump2, "exram");
            ASSERT_EQ(exram.size(), c.exram);
            EXPECT_EQ(exram[5], static_cast<u8>(saved1.back()[c.images.back().cell] + 0x11));
        }
    }
}

// A save of the wrong size is refused at start and left as it is.
TEST(BatterySaves, WrongSizeIsRefused) {
    const std::string rom = write_rom(ines::Builder::ines(159, 2, 1), "saves_159", "short159.nes");
    const std::string path = tmp("short159.sav");
    std::ofstream(path, std::ios::binary) << std::string(256, '\x11');
    Exit r = run({"--headless", rom, "--frames", "1", "--save-file", path});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("invalid save " + path + ": expected exactly 128 bytes\n"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(path), std::string(256, '\x11'));
}

// A file of the given bytes and permission bits.
void put_file(const std::string &path, const std::string &bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

// Saves as players keep them: linked into a synced folder (one link or a
// chain), or private. After a run the links are still links, the file they
// end at holds the run's bytes and every file keeps its permission bits.
TEST(BatterySaves, LinkedAndPrivateSavesStaySo) {
    namespace fs = std::filesystem;
    // What the run writes: a battery or Datach save the program counts up
    // (its cell from $22 to $33), or a state at frame 2 of a run without saves.
    struct Kind {
        const char *what, *board;
        ines::Builder rom;
        const char *option;  // nullptr: --save-state 2:FILE
        size_t size;
        char fill;
    };
    const Kind kinds[] = {
        {"battery save", "saves_19", ines::Builder::ines(19, 2, 1).battery(), "--save-file", 8320, '\0'},
        {"Datach save", "saves_157", ines::Builder::ines(157, 2, 0).battery(), "--datach-save-file", 256, '\xFF'},
        {"save state", "saves_19", ines::Builder::ines(19, 2, 1).battery(), nullptr, 0, '\0'},
    };
    // How the player keeps the file "game": the path the run is given is
    // always DIR/game; `file` is where the bytes live, `links` the names that
    // must still be links.
    struct Keep {
        const char *what;
        void (*make)(const ScratchDir &, const std::string &old);
        const char *file;
        mode_t mode;
        std::vector<const char *> links;
    };
    const Keep keeps[] = {
        {"plain file", [](const ScratchDir &d, const std::string &old) { put_file(d / "game", old, 0644); }, "game",
         0644, {}},
        {"link into a synced folder",
         [](const ScratchDir &d, const std::string &old) {
             fs::create_directory(d / "sync");
             put_file(d / "sync/game", old, 0640);
             fs::create_symlink("sync/game", d / "game");
         },
         "sync/game", 0640, {"game"}},
        {"chain of links, the last absolute",
         [](const ScratchDir &d, const std::string &old) {
             fs::create_directories(d / "sync/deep");
             put_file(d / "sync/deep/game", old, 0644);
             fs::create_symlink(d / "sync/deep/game", d / "hop");
             fs::create_symlink("hop", d / "game");
         },
         "sync/deep/game", 0644, {"game", "hop"}},
        {"private file", [](const ScratchDir &d, const std::string &old) { put_file(d / "game", old, 0600); }, "game",
         0600, {}},
    };
    const mode_t old_mask = umask(022);
    for (const Kind &k : kinds) {
        const std::string rom = write_rom(k.rom, k.board, std::string(k.board) + "-keep.nes");
        // The state a run writes into a new plain file, to compare with.
        std::string expected;
        if (!k.option) {
            ScratchDir ref("keep");
            Exit r = run({"--headless", rom, "--frames", "3", "--save-state", "2:" + ref / "ref.state"});
            ASSERT_EQ(r.code, 0) << r.out;
            expected = slurp(ref / "ref.state");
            ASSERT_FALSE(expected.empty());
        }
        for (const Keep &keep : keeps) {
            SCOPED_TRACE(std::string(k.what) + ", " + keep.what);
            ScratchDir d("keep");
            std::string old = k.option ? std::string(k.size, k.fill) : std::string("an old state");
            if (k.option) old[5] = '\x22';
            keep.make(d, old);
            std::vector<std::string> args = {"--headless", rom, "--frames", "3"};
            if (k.option) args.insert(args.end(), {k.option, d / "game"});
            else args.insert(args.end(), {"--save-state", "2:" + d / "game"});
            Exit r = run(args);
            ASSERT_EQ(r.code, 0) << r.out;
            const std::string now = slurp(d / keep.file);
            if (k.option) {
                ASSERT_EQ(now.size(), k.size);
                EXPECT_EQ(static_cast<u8>(now[5]), 0x33) << "the run's save is not where the link points";
            } else {
                EXPECT_EQ(now, expected) << "the run's state is not where the link points";
            }
            struct stat st {};
            ASSERT_EQ(lstat((d / keep.file).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, keep.mode);
            for (const char *link : keep.links) EXPECT_TRUE(fs::is_symlink(d / link)) << link;
            for (const auto &e : fs::recursive_directory_iterator(d.path))
                EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
        }
    }
    umask(old_mask);
}

// A save in a folder that does not exist is refused before the first frame
// (nothing made, no dump written): a missing file is a new game, a missing
// folder would lose the whole session at its end. Through a link to nothing
// the folder is the one the link points into.
TEST(BatterySaves, SaveInAMissingFolderIsRefusedAtStart) {
    const std::string rom = write_rom(ines::Builder::ines(157, 2, 0).battery(), "saves_157", "nofolder157.nes");
    const struct {
        const char *option;
        bool through_link;
    } cases[] = {{"--save-file", false}, {"--datach-save-file", false}, {"--save-file", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + (c.through_link ? " through a link" : ""));
        ScratchDir d("nofolder");
        std::string save = d / "mysaves/game.sav";
        if (c.through_link) {
            std::filesystem::create_symlink("mysaves/game.sav", d / "game.sav");
            save = d / "game.sav";
        }
        const std::string mem = d / "frame0.mem";
        Exit r = run({"--headless", rom, "--frames", "3", c.option, save, "--mem-frame", "0", "--mem-out", mem});
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find("cannot write " + save + ": the folder " + d / "mysaves" + " does not exist\n"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(std::filesystem::exists(d / "mysaves"));
        EXPECT_FALSE(std::filesystem::exists(mem)) << "a frame ran";
    }
}

// The Datach cartridge takes a barcode at start; a bad check digit or
// another board refuses it.
TEST(BatterySaves, DatachTakesABarcode) {
    const std::string datach = write_rom(ines::Builder::ines(157, 2, 0), "saves_157", "barcode157.nes");
    const std::string other = write_rom(ines::Builder::ines(159, 2, 1), "saves_159", "barcode159.nes");
    const char *refusal = "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module duration\n";
    Exit ok = run({"--headless", datach, "--frames", "2", "--barcode", "4901234567894", "--barcode-frame", "1"});
    EXPECT_EQ(ok.code, 0) << ok.out;
    Exit bad = run({"--headless", datach, "--frames", "2", "--barcode", "4901234567895"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.out.find(refusal), std::string::npos) << bad.out;
    Exit frame = run({"--headless", datach, "--frames", "2", "--barcode", "4901234567894", "--barcode-frame", "-1"});
    EXPECT_EQ(frame.code, 2);
    Exit board = run({"--headless", other, "--frames", "2", "--barcode", "4901234567894"});
    EXPECT_EQ(board.code, 2);
    EXPECT_NE(board.out.find(refusal), std::string::npos) << board.out;
}

u64 run_cycles(const std::string &out) {
    const size_t at = out.find(" cycles=", out.find("mode="));
    return at == std::string::npos ? 0 : std::strtoull(out.c_str() + at + 8, nullptr, 10);
}

// Extra scanlines lengthen every frame by whole lines of 341 dots, and the
// MMC3 scanline IRQ still counts the rendered lines only.
TEST(ExtraScanlines, Mmc3FramesGrowAndIrqsStillCount) {
    const std::string rom = write_rom(ines::Builder::ines(4, 2, 1), "mmc3_lines", "mmc3_lines.nes");
    const long frames = 30;
    u64 cycles[2];
    std::vector<u8> ram[2];
    for (int extra = 0; extra < 2; ++extra) {
        const std::string mem = tmp("mmc3_" + std::to_string(extra) + ".mem");
        std::vector<std::string> args = {"--headless", rom, "--frames", std::to_string(frames), "--mem-frame",
                                         std::to_string(frames - 1), "--mem-out", mem};
        if (extra) args.insert(args.end(), {"--extra-scanlines", "20"});
        Exit r = run(args);
        ASSERT_EQ(r.code, 0) << r.out;
        cycles[extra] = run_cycles(r.out);
        ASSERT_GT(cycles[extra], 0u) << r.out;
        ram[extra] = dump_bytes(slurp(mem), "ram");
        ASSERT_EQ(ram[extra].size(), 2048u);
    }
    // 20 lines x 341 dots / 3 dots per CPU cycle per frame.
    const double grow = static_cast<double>(cycles[1]) - static_cast<double>(cycles[0]);
    EXPECT_NEAR(grow, frames * 20 * 341 / 3.0, 3.0);
    // The same frames counted and the same IRQs per frame (241 rendered lines
    // including the pre-render line: an IRQ every 20).
    EXPECT_EQ(ram[0][0x11], ram[1][0x11]);
    EXPECT_GT(ram[0][0x11], 20);
    EXPECT_EQ(ram[0][0x10], 12);
    EXPECT_EQ(ram[1][0x10], ram[0][0x10]);
}

}  // namespace
