// The program end to end in process: start-up refusals, the headless loop
// and its output files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <stb/stb_image.h>

#include "cyc/cyc_host.h"
#include "cyc/cyc_native_tables.h"
#include "host/cyc_sdl_commands.h"
#include "cyc/cyc_session.h"
#include "tests/audio_pitch.h"
#include "tests/cyc/host_run.h"
#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// Runs the emulator in the test process through host_run, feeding it small cartridges built in
// code, and checks the exit code, the text on both output streams and the files it writes. Helpers
// assemble and save a ROM, then turn dumps back into bytes. A single scratch folder, made on first
// use, serves every call in the process, so tests share it and a reused name overwrites the
// earlier file. The loops over refused starts reset the session before each run, since state would
// otherwise pass from one case to the next. The last test calls a clamping function directly,
// without a run.
std::string tmp(const char *name) {
    static ScratchDir dir("host");
    return dir / name;
}

// NROM cartridge that reads pad 1 in a loop: $20 the last whole byte, $21
// every bit ever seen.
std::string pad_rom() {
    ines::Builder b = ines::Builder::ines(0, 2, 1);
    // The BNE offset $F7 is -9: from $801A back to the pad read at $8011. Each pass shifts one
    // button in through the carry, so the first one read, A, ends in bit 7 and Start in bit 4. The
    // final jump goes to $8005, past the clearing of $21, so that byte keeps collecting buttons.
    b.code(0, 0x8000, {0x78, 0xA9, 0x00, 0x85, 0x21,                    // SEI; LDA #0; STA $21
                       0xA9, 0x01, 0x8D, 0x16, 0x40, 0xA9, 0x00, 0x8D,  // strobe $4016
                       0x16, 0x40, 0xA0, 0x08,                          // LDY #8
                       0xAD, 0x16, 0x40, 0x4A, 0x26, 0x22, 0x88, 0xD0,  // LDA $4016; LSR; ROL $22; DEY
                       0xF7, 0xA5, 0x22, 0x85, 0x20, 0x05, 0x21, 0x85,  // BNE; LDA $22; STA $20; ORA $21
                       0x21, 0x4C, 0x05, 0x80});                        // STA $21; JMP $8005
    // The program leaves $2000 alone, so NMI stays off after reset and nothing interrupts the
    // eight reads.
    b.vectors(1, 0x8000, 0x8000, 0x8000);
    std::string path = tmp("pad.nes");
    std::vector<u8> bytes = b.bytes();
    spit(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

using Result = HostRun;

Result run(std::vector<std::string> args) { return host_run(std::move(args)); }

// The "ram" lines of a memory dump as bytes.
std::vector<u8> dump_bytes(const std::string &dump, const std::string &name) {
    std::vector<u8> out;
    size_t at = 0;
    // The leading newline ties the name to the start of a line. The first line of a dump has none
    // before it, which is why callers put one in front of the text.
    std::string head = "\n" + name + " ";
    while ((at = dump.find(head, at)) != std::string::npos) {
        size_t colon = dump.find(':', at);
        size_t end = dump.find('\n', colon);
        std::string bytes = dump.substr(colon + 1, end - colon - 1);
        // Every byte takes three characters, a space and two hex digits. For " 0A FF" the length
        // is 6, so i is 0 and then 3, reading "0A" and "FF"; i = 6 ends the loop.
        for (size_t i = 0; i + 2 < bytes.size() + 1; i += 3) out.push_back(static_cast<u8>(std::stoi(bytes.substr(i + 1, 2), nullptr, 16)));
        // Resumes on the newline itself, not after it, because that newline is the one the next
        // line's match begins with.
        at = end;
    }
    return out;
}

TEST(Host, StartRefusals) {
    std::string rom = pad_rom();
    std::string junk = tmp("junk.nes");
    spit(junk, "not a cartridge");
    // Each case holds the start of the expected error text. The limit of --align follows the
    // region: 4 is refused by default, while PAL allows it and needs 5 to be refused. A value that
    // is no number gets the same message as one out of range.
    const struct {
        std::vector<std::string> args;
        std::string err_start;
    } cases[] = {
        {{"--headless"}, "usage: vorlen2 <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N]\n"},
        {{"--headless", junk}, "cannot load selected ROM (invalid or unsupported cartridge)\n"},
        {{"--headless", tmp("missing.nes")}, "cannot load selected ROM (invalid or unsupported cartridge)\n"},
        {{"--headless", rom, "--align", "4"}, "--align: 0..3 for this region\n"},
        {{"--headless", rom, "--align", "x"}, "--align: 0..3 for this region\n"},
        {{"--headless", rom, "--region", "pal", "--align", "5"}, "--align: 0..4 for this region\n"},
        {{"--headless", rom, "--replay-view", "1"}, "--replay-view: unavailable view mode\n"},
        {{"--headless", rom, "--replay-video", "0,256,256,240"}, "--replay-video: invalid geometry\n"},
        {{"--headless", rom, "--barcode", "4901234567894"},
         "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module duration\n"},
        {{"--headless", rom, "--save-file", rom}, "save files must be different from the ROM image\n"},
        {{"--headless", rom, "--save-file", tmp("a.sav"), "--datach-save-file", tmp("a.sav")},
         "cartridge and Datach saves must use different files\n"},
        {{"--headless", rom, "--extra-scanlines", "10"}, "--extra-scanlines requires an MMC1, UxROM or MMC3 cartridge\n"},
        {{"--headless", rom, "--zapper-input", tmp("z.txt")}, "--zapper-input needs a Zapper port\n"},
        {{"--headless", rom, "--frames"}, "unknown argument: --frames\n"},
        // Output files the run cannot write: refused before anything is opened.
        {{"--headless", rom, "--hash-out", tmp("no/h.txt")},
         "cannot write " + tmp("no/h.txt") + ": the folder " + tmp("no") + " does not exist\n"},
        {{"--headless", rom, "--trace-frame", "0", "--trace-out", tmp("no/t.txt")},
         "cannot write " + tmp("no/t.txt") + ": the folder " + tmp("no") + " does not exist\n"},
        {{"--headless", rom, "--wav-out", tmp("no/a.wav")},
         "cannot write " + tmp("no/a.wav") + ": the folder " + tmp("no") + " does not exist\n"},
        {{"--headless", rom, "--frame-log", tmp("no/f.log")},
         "cannot write " + tmp("no/f.log") + ": the folder " + tmp("no") + " does not exist\n"},
    };
    for (const auto &c : cases) {
        // All cases run in one process, so the session is reset before each to keep an earlier
        // case from affecting the next.
        cyc_session_reset_for_test();
        Result r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.err_start;
        // Position 0 means the refusal must be the first thing written to stderr; text after it is
        // allowed.
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    }
}

// A ROM that cannot start the game is named with the reason after the
// refusal line: missing, a folder, empty, not a cartridge, a header that
// does not fit the file, a board the runtime lacks.
TEST(Host, RomRefusalNamesTheFileAndWhy) {
    const std::string folder = tmp("rom-folder.nes"), empty = tmp("empty.nes"), text = tmp("text.nes"),
                      cut = tmp("cut.nes"), board = tmp("board.nes");
    // EEXIST is accepted so that a repeat of the test in the same process can reuse the folder it
    // made before.
    ASSERT_TRUE(mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
    spit(empty, "");
    spit(text, "not a cartridge");
    std::vector<u8> bytes = ines::Builder::ines(0, 2, 1).bytes();
    // Keeps the header intact but ends the file after 1000 bytes, far short of the program and
    // graphics data that the header announces.
    spit(cut, std::string(bytes.begin(), bytes.begin() + 1000));
    // iNES splits the mapper number: the high half of byte 6 gives the low four bits and the high
    // half of byte 7 the upper four, so F and F make 255. The file keeps its full length, leaving
    // the board as the sole reason for refusal.
    bytes[6] = 0xF0;  // mapper 255: no such board here
    bytes[7] = 0xF0;
    spit(board, std::string(bytes.begin(), bytes.end()));
    const struct {
        std::string path;
        const char *reason;
    } cases[] = {
        {tmp("missing.nes"), "the file does not exist"},
        {folder, "it is a folder"},
        {empty, "the file is empty"},
        {text, "it is not an NES cartridge image"},
        {cut, "its header does not fit the file (damaged or cut short)"},
        {board, "its cartridge board (mapper 255) is not supported"},
    };
    for (const auto &c : cases) {
        cyc_session_reset_for_test();
        Result r = run({"--headless", c.path});
        EXPECT_EQ(r.code, 2) << c.path;
        // Compares the whole of stderr, so the reason must follow the refusal line and nothing may
        // come after it.
        EXPECT_EQ(r.err,
                  "cannot load selected ROM (invalid or unsupported cartridge)\n" + c.path + ": " + c.reason + "\n");
    }
}

TEST(Host, FramesZeroStillReports) {
    Result r = run({"--headless", pad_rom(), "--frames", "0"});
    EXPECT_EQ(r.code, 0);
    size_t ppu = r.out.find("ppu: implementation=NATIVE (build-fixed)\n");
    size_t startup = r.out.find("[path] report startup\n");
    size_t mode = r.out.find("mode=native frames=0 cycles=");
    // The three positions are compared in turn, which fixes the order in the report: the picture
    // unit line, the startup line, then the mode line.
    EXPECT_NE(ppu, std::string::npos);
    EXPECT_LT(ppu, startup);
    EXPECT_LT(startup, mode);
    // With no frame run, no native code has had a chance to execute, so both counters must still
    // be zero.
    EXPECT_NE(r.out.find("native_intervals: cycles=0 spans=0\n"), std::string::npos);
    EXPECT_NE(r.out.find("apu_event_spans: spans="), std::string::npos);
}

// Every build declares the game's hook sites, so the report always ends with
// their line, before the presentation line.
TEST(Host, ReportNamesTheHookSitesBeforeThePresentation) {
    Result r = run({"--headless", pad_rom(), "--frames", "3", "--present-out", tmp("present.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    const size_t counters = r.out.find("apu_event_spans: spans=");
    // The expected count comes from the build's own table, so adding or removing hook sites does
    // not break this text. The zeros hold because this run has no mods to register callbacks.
    const size_t hooks = r.out.find("mod hooks: " + std::to_string(cyc_native_hook_site_count) +
                                    " sites, 0 callbacks run, 0 handled, 0 content mismatches; isolated calls: ");
    const size_t present = r.out.find("present: width 256 (stock), ");
    ASSERT_NE(hooks, std::string::npos) << r.out;
    // A missing line gives npos, the largest position, so the order check works together with the
    // explicit npos checks around it.
    EXPECT_LT(counters, hooks);
    EXPECT_LT(hooks, present);
    EXPECT_NE(present, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("  native: ROM "), std::string::npos);  // no RAM views in this build
}

TEST(Host, InputScriptDrivesThePad) {
    std::string script = tmp("input.txt");
    // Each line sets the pad from that frame on: A and B from frame 0, nothing from 3, Start from
    // 5 to the end.
    spit(script, "# pad test\n0 a+b\n3 -\n5 start\n");
    std::string mem = tmp("mem.txt");
    // Frames count from 0, so frame 9 is the last of the ten and the dump shows memory after the
    // whole script has played.
    Result r = run({"--headless", pad_rom(), "--frames", "10", "--input", script, "--mem-frame", "9", "--mem-out", mem});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string dump = slurp(mem);
    ASSERT_EQ(dump.rfind("cycles ", 0), 0u);
    std::vector<u8> ram = dump_bytes("\n" + dump, "ram");
    // Checks the full 2 KiB first, since the indexes $20 and $21 below would be out of range in an
    // empty result.
    ASSERT_EQ(ram.size(), 2048u);
    EXPECT_EQ(ram[0x20], 0x10);  // START held at the end
    // $80 for A, $40 for B and $10 for Start add up to $D0. Any further bit would mean the program
    // saw a button the script did not press.
    EXPECT_EQ(ram[0x21], 0xD0);  // A, B and START were all seen
    EXPECT_EQ(dump_bytes("\n" + dump, "oam").size(), 256u);
    // Picture rows count from 0, so row 239 is the last of 240 and its presence shows that the
    // picture was dumped to the bottom.
    EXPECT_NE(dump.find("\nframe 239:"), std::string::npos);
}

TEST(Host, OutputFiles) {
    std::string shot = tmp("shot.png"), wav = tmp("a.wav"), log = tmp("f.log"), state = tmp("state.txt"),
                trace = tmp("trace.txt");
    Result r = run({"--headless", pad_rom(), "--frames", "4", "--screenshot", shot, "--shot-every", "2", "--wav-out",
                    wav, "--frame-log", log, "--state-frame", "1", "--state-out", state, "--trace-frame", "2",
                    "--trace-out", trace});
    ASSERT_EQ(r.code, 0) << r.err;
    // Four frames with a shot every second one give numbers 0 and 2. The size fits an uncompressed
    // PNG: 240 rows of one filter byte and 256 * 3 colour bytes make 184560, and chunk, zlib and
    // block overhead adds 78.
    for (const char *numbered : {"shot_00000.png", "shot_00002.png"}) EXPECT_EQ(slurp(tmp(numbered)).size(), 184638u);
    std::string png = slurp(shot);
    ASSERT_EQ(png.size(), 184638u);
    int w, h, n;
    // Decoding the file proves that its chunks hold a readable picture, which the size alone would
    // not show.
    unsigned char *img = stbi_load_from_memory(reinterpret_cast<const unsigned char *>(png.data()),
                                               static_cast<int>(png.size()), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 240);
    stbi_image_free(img);

    std::string wavdata = slurp(wav);
    ASSERT_GE(wavdata.size(), 44u);
    EXPECT_EQ(wavdata.compare(0, 4, "RIFF"), 0);
    u32 data_len;
    std::memcpy(&data_len, wavdata.data() + 40, 4);
    // Offset 40 of the 44-byte WAV header holds the length of the sample data. It must agree with
    // the file size, so a header left at its starting value would fail.
    EXPECT_EQ(data_len + 44, wavdata.size());
    // The bound is 3200 and is compared with bytes. Four full frames of 16-bit samples come to
    // about 6400, which leaves room for a short first frame.
    EXPECT_GT(data_len, 4u * 48000 / 60);  // about 800 samples a frame
    EXPECT_NE(r.out.find("audio: 48000 Hz, nes output stage (the board's default)\n"), std::string::npos);

    std::string frames = slurp(log);
    ASSERT_GE(frames.size(), 12u);
    EXPECT_EQ(frames.compare(0, 8, "CYCFRAME"), 0);
    // The header takes 12 bytes, eight of them the tag; the rest must divide into whole 4-byte
    // entries.
    EXPECT_EQ((frames.size() - 12) % 4, 0u);

    std::string st = slurp(state);
    EXPECT_EQ(st.rfind("hw.tick 01\nhw.align 00\nhw.cycles ", 0), 0u);
    EXPECT_NE(st.find("\nextra.scanlines 0\n"), std::string::npos);

    std::string tr = slurp(trace);
    EXPECT_NE(tr.find(" INSN PC="), std::string::npos);
    // The pad program polls $4016 constantly, so a trace of one whole frame has to contain reads
    // of it.
    EXPECT_NE(tr.find(" R 4016 "), std::string::npos);
}

// Expansion sound reaches the WAV file: a VRC6 pulse and a VRC7 FM tone
// played by tiny cartridges come out of --wav-out at the pitch their
// registers give.
TEST(Host, WavOfExpansionSoundHasTheProgrammedPitch) {
    struct Case {
        const char *name;
        unsigned mapper;
        std::vector<std::pair<u16, u8>> writes;  // register, value, in order
        double hz;
    };
    // Turns each chip register pair into two bus writes: the register number to $9010, then its
    // value to $9030. {0x10, 0x6B} becomes $9010 = $10 and $9030 = $6B, and the order must be kept
    // because the second write goes to the register chosen by the first.
    auto vrc7 = [](std::initializer_list<std::pair<u8, u8>> regs) {
        std::vector<std::pair<u16, u8>> out;
        for (auto [r, v] : regs) {
            out.push_back({0x9010, r});
            out.push_back({0x9030, v});
        }
        return out;
    };
    const double cpu = 1789772.727;
    // The VRC6 case works out at 1789772.727 / 4080, about 438.67 Hz. For VRC7, register $20 = $19
    // holds the ninth F-number bit, block 4 and key-on; with $6B that makes $16B, or 363, and 363
    // * 49715.9 / 32768 is about 550.75 Hz. Key-on is written last, when the patch and pitch are
    // in place.
    const Case cases[] = {
        // Pulse 1, duty 8/16, volume 15, period $0FE: cpu / (16 * 255).
        {"vrc6", 24, {{0x9003, 0x00}, {0x9000, 0x7F}, {0x9001, 0xFE}, {0x9002, 0x80}}, cpu / (16.0 * 255.0)},
        // Channel 0 with a custom sine-like patch, F-number $16B, block 4.
        {"vrc7", 85,
         vrc7({{0x00, 0x21}, {0x01, 0x21}, {0x02, 0x3F}, {0x03, 0x00}, {0x04, 0xF0}, {0x05, 0xF0}, {0x06, 0x00},
               {0x07, 0x00}, {0x30, 0x00}, {0x10, 0x6B}, {0x20, 0x19}}),
         0x16B * (3579545.0 / 72.0) / (1 << 15)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SEI, the register writes, then a jump to itself; all in the fixed
        // last 8 KiB at $E000.
        ines::Builder b = ines::Builder::ines(c.mapper, 2, 1);
        std::vector<u8> code = {0x78};
        for (auto [addr, v] : c.writes)
            code.insert(code.end(), {0xA9, v, 0x8D, static_cast<u8>(addr), static_cast<u8>(addr >> 8)});
        // The jump targets its own address, just past the writes. Four VRC6 writes of five bytes
        // after the SEI byte put it at $E015; the 22 VRC7 writes put it at $E06F.
        const u16 loop = static_cast<u16>(0xE000 + code.size());
        code.insert(code.end(), {0x4C, static_cast<u8>(loop), static_cast<u8>(loop >> 8)});
        for (size_t i = 0; i < code.size(); ++i) b.code(1, static_cast<u16>(0xE000 + i), {code[i]});
        // Reset enters at $E000, while NMI and IRQ go to the endless jump, so a stray interrupt
        // cannot replay the register writes and restart the tone.
        b.vectors(1, loop, 0xE000, loop);
        const std::string rom = tmp((std::string(c.name) + ".nes").c_str()), wav = tmp((std::string(c.name) + ".wav").c_str());
        const std::vector<u8> bytes = b.bytes();
        spit(rom, std::string(bytes.begin(), bytes.end()));
        // Sixty frames give about one second of sound, enough for the skipped start and the 16384
        // samples measured below.
        Result r = run({"--headless", rom, "--frames", "60", "--wav-out", wav});
        ASSERT_EQ(r.code, 0) << r.err;

        const std::string data = slurp(wav);
        ASSERT_GT(data.size(), 44u);
        // Builds a number from n bytes, lowest first, as WAV stores them. The inner cast to u8
        // keeps bytes above $7F from being sign-extended into the higher bits.
        auto le = [&](size_t at, int n) {
            u32 v = 0;
            for (int i = 0; i < n; ++i) v |= static_cast<u32>(static_cast<u8>(data[at + i])) << (8 * i);
            return v;
        };
        const double rate = le(24, 4);
        std::vector<double> x;
        // Skips the header and the first tenth of a second, where the tone is still starting. At
        // 48000 Hz reading begins at 44 + 2 * 4800 = 9644, and the at + 1 test keeps a half sample
        // at the end from being read.
        for (size_t at = 44 + 2 * static_cast<size_t>(rate / 10); at + 1 < data.size(); at += 2)
            x.push_back(static_cast<int16_t>(le(at, 2)));
        ASSERT_GT(x.size(), 16384u);
        x.resize(16384);
        double energy = 0;
        for (double v : x) energy += v * v;
        // The mean square must exceed 10000, a level of about 100 out of 32767. Without this, a
        // peak found in near silence could be mistaken for a pitch.
        EXPECT_GT(energy / static_cast<double>(x.size()), 1e4);  // audible, not silence
        // The search range from 100 to 2000 Hz holds both expected tones and leaves out any
        // constant offset near 0 Hz.
        const double got = peak_hz(x, rate, 100, 2000);
        EXPECT_NEAR(got, c.hz, 1.5);
        std::printf("%s in the WAV: expected %.2f Hz, measured %.2f Hz\n", c.name, c.hz, got);
    }
}

TEST(Host, HashLinesRepeatAndMatchTheInterpreterOnlyRun) {
    std::string rom = pad_rom();
    std::string a = tmp("a.txt"), b = tmp("b.txt"), c = tmp("c.txt");
    ASSERT_EQ(run({"--headless", "--frames", "120", "--hash-out", a, rom}).code, 0);
    ASSERT_EQ(run({"--headless", "--frames", "120", "--hash-out", b, rom}).code, 0);
    // The third run uses the interpreter alone; equal hashes then show that native code changes
    // nothing the hashes cover, frame by frame.
    ASSERT_EQ(run({"--headless", "--frames", "120", "--hash-out", c, "--interp-only", rom}).code, 0);
    std::string ha = slurp(a);
    // One line per frame, numbered 0 to 119. The count also keeps the equality checks below from
    // passing on empty files.
    EXPECT_EQ(std::count(ha.begin(), ha.end(), '\n'), 120);
    EXPECT_EQ(ha, slurp(b));
    EXPECT_EQ(ha, slurp(c));
    EXPECT_EQ(ha.rfind("0 trace=", 0), 0u);
    EXPECT_NE(ha.find("\n119 trace="), std::string::npos);
}

}  // namespace

// The control port's key, pad and action holds: frames 0 (or less) acts as
// 1, more than 36000 as 36000.
TEST(Host, ControlPortHoldFramesClamp) {
    // Tests both sides of each limit: 0 and 1 at the bottom, 36000 and 36001 at the top. The input
    // is signed and the result unsigned, so -5 must be raised to 1 before conversion or it would
    // turn into a huge hold.
    const std::pair<int32_t, uint32_t> cases[] = {{-5, 1},        {0, 1},         {1, 1},        {3, 3},
                                                   {36000, 36000}, {36001, 36000}, {50000, 36000}, {INT32_MAX, 36000}};
    for (const auto &c : cases) EXPECT_EQ(cyc_sdl_hold_frames(c.first), c.second) << c.first;
}
