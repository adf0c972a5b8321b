// The game mods inside the program: the options listing, refusals, a state
// without co-op refused with co-op on, and with every mod off the same
// hashes, memory dump and audio as the in-process runner, which has no mods.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/child_process.h"
#include "tests/cyc/host_run.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// Built on first use and kept until the process exits, so the tests here share one directory.
// Tests may reuse a name: both the all-off test and the widescreen test write plain.hash, and each
// makes its own copy before reading it.
ScratchDir &dir() {
    static ScratchDir d("vl2prog");
    return d;
}

using Exit = ChildExit;

// Runs the program with stdout and stderr in one file.
Exit run(const std::vector<std::string> &args) {
    // Each run is given the same file name, so tests read the text from the returned Exit and not
    // from this file.
    const std::string out = dir() / "out.txt";
    // The program's path goes first and the caller's arguments follow in the order given. That
    // order matters, since an option can depend on an earlier one, as --slide on does with
    // --vl4-rom.
    std::vector<std::string> argv{VORLEN2};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program({.argv = argv, .out_path = out});
}

}  // namespace

// Gives no cartridge, which makes the program print its usage. The exit code is not checked, only
// the listing.
TEST(Vl2Program, UsageListsTheThirtyGameOptionsInOrder) {
    const Exit r = run({"--headless"});
    const size_t at = r.out.find("       game options:\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Each name ends in a space so that it matches the whole option: without it "--widescreen"
    // would also accept the line for "--widescreen-spawns". A new option has to be added here at
    // its place in the listing.
    const char *const names[] = {
        "--widescreen ", "--widescreen-spawns ", "--widescreen-hud ", "--no-flicker ", "--widescreen-flicker ",
        "--noflicker-audit ", "--widescreen-log ", "--widescreen-census ", "--vl2bp-log ", "--vl2bp-chr-dump ",
        "--slide ", "--charge ", "--vl2bp-scan ", "--vl2bp-audio ", "--vl4-rom ", "--vl2bp-toggle ", "--vl2-slowdown ",
        "--vl2-lag-log ", "--vl2-lag-cost ", "--brask-sheet ", "--brask-start ", "--brask ", "--brask-mode ",
        "--weapon-cycle ", "--coop ", "--coop-view ", "--coop-p1 ", "--coop-wait-both ", "--coop-separate-flasks ",
        "--coop-test-poke "};
    std::istringstream lines(r.out.substr(at));
    std::string line;
    // Drops the heading itself, so the next line read is the first option.
    std::getline(lines, line);
    for (const char *name : names) {
        ASSERT_TRUE(std::getline(lines, line));
        // With position 0, rfind tries a match at the start of the line only, so this is a prefix
        // test. Each option must take exactly one line, because a wrapped description would be
        // read as the next option.
        EXPECT_EQ(line.rfind(std::string("         ") + name, 0), 0u) << line;
    }
}

TEST(Vl2Program, DemoRunsWithoutHookComplaints) {
    for (const std::vector<std::string> &extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--coop", "on", "--coop-view", "split"}}) {
        std::vector<std::string> args = {"--headless", "--frames", "30", VORLEN_DEMO_ROM};
        // Inserts after --headless and ahead of the cartridge, giving for example --headless
        // --coop on --coop-view split --frames 30 and the path. The empty list leaves the
        // arguments as they are.
        args.insert(args.begin() + 1, extra.begin(), extra.end());
        const Exit r = run(args);
        EXPECT_EQ(r.code, 0) << r.out;
        // Both output streams are in r.out, so a message on either one fails the test even when
        // the run exits with 0.
        EXPECT_EQ(r.out.find("[cyc hooks]"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("[Mods]"), std::string::npos) << r.out;
    }
}

TEST(Vl2Program, RefusedOptionsStopTheStart) {
    // The first three values are refused for what they are. The last is refused for its order:
    // "on" needs the other option to come before it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--coop-wait-both", "yes"}, "--coop-wait-both: invalid value yes"},
        {{"--coop-separate-flasks", "1"}, "--coop-separate-flasks: invalid value 1"},
        {{"--coop-test-poke", "10:3:A9:01"}, "--coop-test-poke: invalid value 10:3:A9:01"},
        {{"--slide", "on"}, "--slide on needs --vl4-rom FILE first"},
    };
    for (const auto &[opts, message] : cases) {
        // The small frame count keeps the run short should an option be accepted by mistake; the
        // exit code then shows it.
        std::vector<std::string> args = {"--headless", "--frames", "2"};
        args.insert(args.end(), opts.begin(), opts.end());
        args.push_back(VORLEN_DEMO_ROM);
        const Exit r = run(args);
        EXPECT_EQ(r.code, 2) << opts[0];
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    }
}

TEST(Vl2Program, StateWithoutCoopRefusedWithCoopOn) {
    const std::string state = dir() / "plain.state";
    Exit r = run({"--headless", "--frames", "20", "--save-state", "10:" + state, VORLEN_DEMO_ROM});
    ASSERT_EQ(r.code, 0) << r.out;
    r = run({"--headless", "--frames", "5", "--coop", "on", "--load-state", state, VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 2);
    // The menu's block is registered before "vl2.coop" and refuses first.
    EXPECT_NE(r.out.find("mod state 'vl2.coop.menu' is incompatible; nothing loaded"), std::string::npos) << r.out;
    // The same file loads once co-op is off, which shows that the refusal above came from the
    // co-op setting and not from a damaged state.
    r = run({"--headless", "--frames", "5", "--load-state", state, VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 0) << r.out;
}

// Runs the cartridge once in this process as the reference, then twice as a child process, plain
// and with co-op on. Co-op has to leave the demo cartridge's results unchanged too, so both runs
// must match the reference byte for byte.
TEST(Vl2Program, AllOffTheModsChangeNothing) {
    // The tag goes into each file name, so the three runs do not overwrite each other's results.
    // The memory dump's frame, 100, has to stay below the 120 frames that are run.
    const auto outputs = [](const std::string &tag) {
        return std::vector<std::string>{"--hash-out", dir() / (tag + ".hash"), "--mem-frame", "100",
                                        "--mem-out", dir() / (tag + ".mem"), "--wav-out", dir() / (tag + ".wav")};
    };
    std::vector<std::string> base = {"--headless", "--frames", "120"};
    std::vector<std::string> in_process = base;
    for (const std::string &a : outputs("ref")) in_process.push_back(a);
    in_process.push_back(VORLEN_DEMO_ROM);
    const HostRun ref = host_run(in_process);
    ASSERT_EQ(ref.code, 0) << ref.err;
    for (const std::string tag : {"plain", "coop"}) {
        std::vector<std::string> args = base;
        if (tag == "coop") {
            args.push_back("--coop");
            args.push_back("on");
        }
        for (const std::string &a : outputs(tag)) args.push_back(a);
        args.push_back(VORLEN_DEMO_ROM);
        const Exit r = run(args);
        ASSERT_EQ(r.code, 0) << r.out;
        for (const char *ext : {".hash", ".mem", ".wav"}) {
            const std::string want = slurp(dir() / (std::string("ref") + ext));
            // Two empty strings would compare equal, so without this check the test could pass
            // having compared nothing.
            ASSERT_FALSE(want.empty()) << ext;
            EXPECT_EQ(slurp(dir() / (tag + ext)), want) << tag << ext;
        }
    }
}

namespace {

// Width and height from a PNG's header chunk; -1 when it is not one.
std::pair<int, int> png_size(const std::string &bytes) {
    // 24 bytes are the 8-byte signature, the chunk's length and type at 4 bytes each, then width
    // and height at 4 each. The letters PNG are bytes 1 to 3 of the signature.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {-1, -1};
    // Reads four bytes, highest first: 00 00 01 AA gives 256 + 170 = 426. The casts through
    // unsigned char matter where char is signed, as AA would otherwise extend to a negative number
    // and the result would be -86.
    auto be = [&](size_t at) {
        return static_cast<int>(static_cast<unsigned char>(bytes[at]) << 24 | static_cast<unsigned char>(bytes[at + 1]) << 16 |
                                static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]));
    };
    return {be(16), be(20)};
}

}  // namespace

// The widescreen and no-flicker options on the demo cartridge (not the
// game: no frame is ever latched, so the compositor falls back): the run
// succeeds, the presented picture has the mode's width and the frame
// hashes equal a run without the options.
TEST(Vl2Program, WidescreenOptionsKeepTheHashes) {
    const auto outputs = [](const std::string &tag) {
        return std::vector<std::string>{"--hash-out", dir() / (tag + ".hash"), "--present-out", dir() / (tag + ".png")};
    };
    // "plain" has to stay first, because the later cases compare their hashes with the plain.hash
    // it writes. In the "fit" case the width follows from the 240 lines and the given size: 240 *
    // 1000 / 300 = 800. A width of -1 means that no exact width is expected.
    const struct {
        const char *tag;
        std::vector<std::string> opts;
        int width;
    } cases[] = {
        {"plain", {}, 256},
        {"16x9", {"--widescreen", "16:9"}, 426},
        {"21x9", {"--widescreen", "21:9"}, 560},
        {"32x9", {"--widescreen", "32:9"}, 854},
        {"fit", {"--widescreen", "fit", "--present-size", "1000x300"}, 800},
        {"noflicker", {"--no-flicker", "on"}, 256},
        {"split", {"--coop", "on", "--coop-view", "split"}, -1},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--headless", "--frames", "60"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        for (const std::string &a : outputs(c.tag)) args.push_back(a);
        args.push_back(VORLEN_DEMO_ROM);
        const Exit r = run(args);
        ASSERT_EQ(r.code, 0) << c.tag << r.out;
        // Data that is not a PNG yields -1 for both, so the height check below fails for it.
        const auto [w, h] = png_size(slurp(dir() / (std::string(c.tag) + ".png")));
        EXPECT_EQ(h, 240) << c.tag;
        if (c.width > 0) EXPECT_EQ(w, c.width) << c.tag;
        else EXPECT_GE(w, 256) << c.tag;
        EXPECT_EQ(slurp(dir() / (std::string(c.tag) + ".hash")), slurp(dir() / "plain.hash")) << c.tag;
    }
    // The plain case compares its hash file with itself, and empty files would match throughout,
    // so the content is checked once here.
    EXPECT_FALSE(slurp(dir() / "plain.hash").empty());
}

// The headless "present:" line counts every picture the run presented to a
// file, the exit picture included (printed after it is made).
TEST(Vl2Program, PresentLineCountsTheExitPicture) {
    const struct {
        const char *every;
        int pictures;  // the numbered ones at frames 0, 25 and 50, then the exit picture
    } cases[] = {{"0", 1}, {"25", 4}};
    for (const auto &c : cases) {
        // Each case has its own file name, so the second cannot pass on a picture left by the
        // first.
        const std::string out = dir() / (std::string("count") + c.every + ".png");
        const Exit r = run({"--headless", "--frames", "60", "--widescreen", "16:9", "--present-out", out,
                            "--present-every", c.every, VORLEN_DEMO_ROM});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(png_size(slurp(out)).first, 426);
        const size_t at = r.out.find("present: width 426 (16:9), ");
        ASSERT_NE(at, std::string::npos) << r.out;
        unsigned long composed = 0, pillarboxed = 0, native = 0;
        // sscanf returns the number of values it stored, so 3 means that the wording matched as
        // far as the last number.
        ASSERT_EQ(
            std::sscanf(r.out.c_str() + at, "present: width 426 (16:9), %lu composed, %lu pillarboxed, %lu native",
                        &composed, &pillarboxed, &native),
            3)
            << r.out;
        // Only the sum is fixed. How the pictures divide among the three kinds is left open.
        EXPECT_EQ(composed + pillarboxed + native, static_cast<unsigned long>(c.pictures)) << r.out.substr(at, 80);
    }
}

TEST(Vl2Program, RefusedWidescreenValuesExitWithTwo) {
    // The first element is spelled out as a vector so that the list's element type can be deduced;
    // the bare braces after it convert to that type. "OFF" is here because values are
    // case-sensitive.
    for (const std::vector<std::string> &opts :
         {std::vector<std::string>{"--widescreen", "4:3"}, {"--widescreen", "OFF"}, {"--no-flicker", "yes"},
          {"--widescreen-spawns", "many"}, {"--widescreen-hud", "left"}}) {
        std::vector<std::string> args = {"--headless", "--frames", "2"};
        args.insert(args.end(), opts.begin(), opts.end());
        args.push_back(VORLEN_DEMO_ROM);
        const Exit r = run(args);
        EXPECT_EQ(r.code, 2) << opts[0] << " " << opts[1];
        EXPECT_NE(r.out.find(opts[0] + ": invalid value " + opts[1]), std::string::npos) << r.out;
    }
}

// A census that cannot be written at exit is said on stderr; the run still
// ends normally.
TEST(Vl2Program, UnwritableCensusIsSaidAtExit) {
    // The folder is never created, so the census file cannot be opened.
    const std::string path = dir() / "no-such-folder/census.json";
    const Exit r = run({"--headless", "--frames", "3", "--widescreen-census", path, VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[Widescreen] cannot write the census to " + path), std::string::npos) << r.out;
}

namespace {

// The mod blocks ("MOD " sections: a 64-byte id, then the block) of a save
// state file, by id, with their offsets in the file.
struct ModBlock {
    // The size includes the 8 bytes of tag and length, so cutting size bytes at this offset
    // removes the section completely.
    size_t at, size;  // the section's start and total size
    std::string data;
};
// Walks the sections that follow the 32-byte file header. Each is a 4-byte tag, a 4-byte length n
// and n bytes of content. A block of 80 bytes has n = 64 + 80 = 144, so a section at 32 takes 152
// bytes and the next one starts at 184. If an id occurs twice, the later section replaces the
// earlier.
std::map<std::string, ModBlock> mod_blocks(const std::string &file) {
    std::map<std::string, ModBlock> out;
    // Lengths are stored lowest byte first, unlike those in a PNG. The top byte is widened before
    // its shift, so a value of 128 or more does not run into the sign bit of an int.
    auto get32 = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8 |
                                   static_cast<unsigned char>(file[at + 2]) << 16 |
                                   static_cast<size_t>(static_cast<unsigned char>(file[at + 3])) << 24);
    };
    for (size_t at = 32; at + 8 <= file.size();) {
        const std::string tag = file.substr(at, 4);
        const size_t n = get32(at + 4);
        // The lower limit of 64 keeps n - 64 below from wrapping round to a huge unsigned length.
        if (tag == "MOD " && n >= 64) {
            // Going through c_str() ends the id at its first zero byte, so the padding is dropped
            // and the map can be searched by the plain name.
            const std::string id = file.substr(at + 8, 64).c_str();
            out[id] = {at, 8 + n, file.substr(at + 8 + 64, n - 64)};
        }
        if (tag == "END ") break;
        at += 8 + n;
    }
    return out;
}

}  // namespace

TEST(Vl2Program, CoopStateHoldsTheFourBlocksAndTheMenuRefusesFirst) {
    const std::string state = dir() / "coop.state";
    Exit r = run({"--headless", "--frames", "20", "--coop", "on", "--save-state", "10:" + state, VORLEN_DEMO_ROM});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::map<std::string, ModBlock> blocks = mod_blocks(slurp(state));
    // at() throws for an id that is not there, so each block's presence is asserted before its
    // size is read. The sizes are exact: a change to what a block stores has to be matched here.
    ASSERT_TRUE(blocks.count("vl2.coop.menu"));
    EXPECT_EQ(blocks.at("vl2.coop.menu").data.size(), 30864u);
    ASSERT_TRUE(blocks.count("vl2.coop.weapons"));
    EXPECT_EQ(blocks.at("vl2.coop.weapons").data.size(), 80u);
    ASSERT_TRUE(blocks.count("vl2.coop.view"));
    EXPECT_EQ(blocks.at("vl2.coop.view").data.size(), 2246u);
    ASSERT_TRUE(blocks.count("vl2.coop.palette"));
    EXPECT_EQ(blocks.at("vl2.coop.palette").data.size(), 260u);
    r = run({"--headless", "--frames", "5", "--load-state", state, VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("mod state 'vl2.coop.menu' is incompatible; nothing loaded"), std::string::npos) << r.out;
    // With co-op on, the same file is accepted, so the refusal above depends on the setting alone.
    r = run({"--headless", "--frames", "5", "--coop", "on", "--load-state", state, VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 0) << r.out;
}

// The wide game logic's three blocks are saved at their sizes; a state
// without co-op spawning's block is refused, with co-op off too.
TEST(Vl2Program, GameBlocksSavedAndASpawnBlockMissingRefused) {
    // Saved without --coop, yet the two co-op blocks checked below must be in the file as well.
    const std::string state = dir() / "game.state";
    Exit r = run({"--headless", "--frames", "20", "--save-state", "10:" + state, VORLEN_DEMO_ROM});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string file = slurp(state);
    const std::map<std::string, ModBlock> blocks = mod_blocks(file);
    ASSERT_TRUE(blocks.count("vl2.widescreen.game"));
    ASSERT_TRUE(blocks.count("vl2.coop.spawn"));
    ASSERT_TRUE(blocks.count("vl2.coop.overflow"));
    EXPECT_EQ(blocks.at("vl2.widescreen.game").data.size(), 180u);
    EXPECT_EQ(blocks.at("vl2.coop.spawn").data.size(), 568u);
    EXPECT_EQ(blocks.at("vl2.coop.overflow").data.size(), 472u);
    EXPECT_EQ(blocks.at("vl2.coop.overflow").data.substr(0, 4), "OV03");
    EXPECT_EQ(blocks.at("vl2.widescreen.game").data[0], 4);
    const ModBlock &spawn = blocks.at("vl2.coop.spawn");
    // Joins what lies before the section to what lies after it. The other sections stay whole, so
    // the missing block is the only difference from the state that loads at the end.
    const std::string cut = file.substr(0, spawn.at) + file.substr(spawn.at + spawn.size);
    const std::string without = dir() / "nospawn.state";
    {
        // The inner scope closes the stream, which writes out its buffer before the child process
        // opens the file. Binary mode keeps the bytes as they are.
        std::ofstream out(without, std::ios::binary);
        out << cut;
    }
    r = run({"--headless", "--frames", "5", "--load-state", without, VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("mod state 'vl2.coop.spawn' is incompatible; nothing loaded"), std::string::npos) << r.out;
    // The uncut file still loads, which ties the refusal to the removed block.
    r = run({"--headless", "--frames", "5", "--load-state", state, VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 0) << r.out;
}
