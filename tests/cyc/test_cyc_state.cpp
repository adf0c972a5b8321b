// Save states over the whole machine: the image layout, every load refusal
// with the machine untouched, mod save blocks and the host section, and
// the machine snapshot of isolated calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cyc/cyc_host.h"
#include "cyc/cyc_host_files.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_run.h"
#include "cyc/cyc_state.h"
#include "nes/cyc_trace.h"
#include "nes/cpu6502.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_ppu.h"
#include "tests/child_process.h"
#include "tests/cyc/host_run.h"
#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"

namespace {

// The demo ROM's bytes, read from disk by the first boot() and used again by the later ones.
std::vector<u8> g_rom;

// The demo cartridge (MMC1, CHR RAM, work RAM) powered on and run a while.
void boot(int frames = 20) {
    // An empty buffer means not read yet. If the file cannot be read the buffer stays empty and
    // the load below fails the test.
    if (g_rom.empty()) {
        std::ifstream in(VORLEN_DEMO_ROM, std::ios::binary);
        g_rom.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A failed ASSERT leaves boot() but not the test that called it. The order matters: the
    // cartridge must be loaded before power-on, and the power-on sequence must run before the
    // first frame. With the default of 20 frames the frame counter ends at 20, a number that
    // several tests expect.
    ASSERT_TRUE(cyc_load_ines(g_rom.data(), g_rom.size()));
    cyc_power_on(0);
    cyc_run_power_on();
    for (int i = 0; i < frames; ++i) cyc_run_frame();
}

// Saves the machine and returns the image as a vector. The block from cyc_state_save belongs to
// the caller, so it is freed here once copied, and the tests need not care about ownership.
std::vector<u8> save() {
    void *image = nullptr;
    size_t length = 0;
    char error[256] = "";
    EXPECT_TRUE(cyc_state_save(&image, &length, error, sizeof error)) << error;
    std::vector<u8> out(static_cast<u8 *>(image), static_cast<u8 *>(image) + length);
    std::free(image);
    return out;
}

// Turns the result into one string, "ok" or the refusal message, so a single comparison checks
// both the verdict and its text.
std::string load(const std::vector<u8> &image) {
    char error[256] = "";
    return cyc_state_load(image.data(), image.size(), error, sizeof error) ? "ok" : error;
}

// Reads a 32-bit word in the machine's own byte order. memcpy is used because the offset need not
// be aligned; the caller must make sure that four bytes are there.
u32 get32(const std::vector<u8> &v, size_t at) {
    u32 x;
    std::memcpy(&x, v.data() + at, 4);
    return x;
}
void set32(std::vector<u8> &v, size_t at, u32 x) { std::memcpy(v.data() + at, &x, 4); }

// An image split into its header and sections, for editing.
struct Image {
    // The 32 header bytes, which come before the first section.
    std::vector<u8> head;
    // Tag and payload in file order. A list and not a map, because the tests need repeated tags
    // and depend on the order.
    std::vector<std::pair<std::string, std::vector<u8>>> sections;

    // Walks the sections: four tag bytes, a 32-bit payload length, then the payload. "CPU " with
    // its 20 bytes starts at 32, so the next section starts at 32 + 8 + 20 = 60. The lengths are
    // not checked against the end of the image, so this takes complete images only, such as those
    // from save().
    explicit Image(const std::vector<u8> &bytes) : head(bytes.begin(), bytes.begin() + 32) {
        for (size_t at = 32; at + 8 <= bytes.size();) {
            std::string tag(bytes.begin() + at, bytes.begin() + at + 4);
            u32 n = get32(bytes, at + 4);
            sections.emplace_back(tag, std::vector<u8>(bytes.begin() + at + 8, bytes.begin() + at + 8 + n));
            at += 8 + n;
        }
    }
    // Puts the image together again and takes each length from the payload as it is now. An edited
    // payload therefore still gives well-framed sections, and a refusal then comes from the
    // content and not from a broken walk.
    std::vector<u8> bytes() const {
        std::vector<u8> out = head;
        for (const auto &s : sections) {
            out.insert(out.end(), s.first.begin(), s.first.end());
            u8 n[4];
            u32 len = static_cast<u32>(s.second.size());
            std::memcpy(n, &len, 4);
            out.insert(out.end(), n, n + 4);
            out.insert(out.end(), s.second.begin(), s.second.end());
        }
        return out;
    }
    // Returns the first section with the tag, or null if there is none. The pointer leads into
    // sections and must not be used after add() or erase().
    std::vector<u8> *find(const std::string &tag) {
        for (auto &s : sections)
            if (s.first == tag) return &s.second;
        return nullptr;
    }
    // Removes the first section with the tag and leaves further ones; an absent tag changes
    // nothing.
    void erase(const std::string &tag) {
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].first == tag) {
                sections.erase(sections.begin() + static_cast<long>(i));
                return;
            }
    }
    // Inserts before "END ".
    void add(const std::string &tag, std::vector<u8> payload) {
        // Relies on "END " being the last section, so the list must not be empty.
        sections.insert(sections.end() - 1, {tag, std::move(payload)});
    }
    std::vector<std::string> tags() const {
        std::vector<std::string> t;
        for (const auto &s : sections) t.push_back(s.first);
        return t;
    }
};

// Everything a refused load must leave alone.
struct Fingerprint {
    // Hashes stand in for the hardware and memory contents, while the CPU registers are kept as a
    // copy.
    u64 hw_hash, mem_hash;
    cpu6502_state cpu_copy;
    // loads is cyc_state_load_count, so a refused load that was counted as done would be noticed
    // too.
    u32 frame, loads;
    static Fingerprint now() {
        // The values are assigned by position and must stay in the order of the fields above.
        return {cyc_hw_state_hash(), cyc_mem_state_hash(), cpu, cyc_ring_frame, cyc_state_load_count};
    }
    bool operator==(const Fingerprint &o) const {
        return hw_hash == o.hw_hash && mem_hash == o.mem_hash && std::memcmp(&cpu_copy, &o.cpu_copy, sizeof cpu) == 0 &&
               frame == o.frame && loads == o.loads;
    }
};

TEST(State, LayoutSignatureAndSections) {
    boot();
    EXPECT_EQ(cyc_state_layout_signature(), 0x3231C454u);
    std::vector<u8> image = save();
    // Needed before the fixed offsets below are read and before Image takes its 32 header bytes.
    ASSERT_GE(image.size(), 32u);
    // The header holds eight magic bytes, then 32-bit words: the version at 8, the program CRC at
    // 12, the cartridge hash at 16, the layout signature at 20, the program name's CRC at 24 and
    // the frame at 28, which is 20 after boot().
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "VOVODAZE");
    EXPECT_EQ(get32(image, 8), 2u);
    EXPECT_EQ(get32(image, 12), cyc_prg_crc32());
    EXPECT_EQ(get32(image, 20), 0x3231C454u);
    EXPECT_EQ(get32(image, 24), 0u);  // no program name in this build
    EXPECT_EQ(get32(image, 28), 20u);
    Image img(image);
    const std::vector<std::string> want = {"CPU ", "HW  ", "TIME", "CART", "CHRR", "PPU ", "PICI", "PICL",
                                           "PICB", "PICR", "APU ", "AOUT", "TRAC", "END "};
    EXPECT_EQ(img.tags(), want);
    // The payload sizes belong to the format. A change here means that images written before no
    // longer match, as the section checks in RefusalsLeaveTheMachineAlone show.
    const std::pair<const char *, size_t> sizes[] = {{"CPU ", 20},    {"HW  ", 2072},   {"TIME", 8},
                                                     {"CART", 133720}, {"CHRR", 8192},  {"PPU ", 4856},
                                                     {"PICI", 122880}, {"PICL", 1440},  {"PICB", 61440},
                                                     {"PICR", 344},    {"APU ", 132},   {"AOUT", 67728},
                                                     {"TRAC", 12},     {"END ", 0}};
    for (const auto &s : sizes) EXPECT_EQ(img.find(s.first)->size(), s.second) << s.first;
    // Both image pointers are written as zero.
    EXPECT_EQ(get32(*img.find("CART"), 0) | get32(*img.find("CART"), 4), 0u);
    EXPECT_EQ(get32(*img.find("CART"), 16) | get32(*img.find("CART"), 20), 0u);
}

TEST(State, LoadRestoresTheMachineExactly) {
    boot();
    std::vector<u8> image = save();
    const Fingerprint at_save = Fingerprint::now();
    std::vector<std::string> lines;
    // Records the hashes of the five frames after the save. The replay below must give the same
    // ones, which also catches state that is missing from the image and shows its effect only
    // later.
    for (int i = 0; i < 5; ++i) {
        cyc_run_frame();
        lines.push_back(std::to_string(cyc_hw_state_hash()) + " " + std::to_string(cyc_mem_state_hash()));
    }
    ASSERT_EQ(load(image), "ok");
    Fingerprint after = Fingerprint::now();
    EXPECT_EQ(after.hw_hash, at_save.hw_hash);
    EXPECT_EQ(after.mem_hash, at_save.mem_hash);
    // The machine had gone on to frame 25; the load brings the counter back to 20. The load count
    // is not taken from the image and goes up by one.
    EXPECT_EQ(after.frame, 20u);
    EXPECT_EQ(after.loads, at_save.loads + 1);
    for (int i = 0; i < 5; ++i) {
        cyc_run_frame();
        EXPECT_EQ(std::to_string(cyc_hw_state_hash()) + " " + std::to_string(cyc_mem_state_hash()), lines[i]) << i;
    }
    // A second save of the same moment is the same image.
    ASSERT_EQ(load(image), "ok");
    EXPECT_EQ(save(), image);
}

// An 80 KiB MMC1 image: its fixed last bank is a window past the image's
// end, on the mirrored copy of its last bank, and its states load.
TEST(State, OddSizeProgramRomRoundTrip) {
    // Five 16 KiB banks make 80 KiB. The program sits in bank 4, the last one, which the cartridge
    // shows at $C000 from power-on.
    ines::Builder b = ines::Builder::ines(1, 5, 1);
    b.code(4, 0xC000, {0xE6, 0x10, 0x4C, 0x00, 0xC0});  // INC $10; JMP $C000
    b.vectors(4, 0xC000, 0xC000, 0xC000);
    std::vector<u8> rom = b.bytes();
    ASSERT_TRUE(cyc_load_ines(rom.data(), rom.size()));
    cyc_power_on(0);
    cyc_run_power_on();
    for (int i = 0; i < 3; ++i) cyc_run_frame();
    // The counter at $10 has moved, so the program in the last bank really ran through that
    // window.
    ASSERT_NE(hw.ram[0x10], 0);
    // Confirms the situation under test: the window's offset is not below the image size. A load
    // that compared offsets with prg_size alone would refuse this valid state.
    ASSERT_GE(hw_cart.prg_off[7], hw_cart.prg_size);
    std::vector<u8> image = save();
    const u64 at_save = cyc_hw_state_hash();
    cyc_run_frame();
    ASSERT_EQ(load(image), "ok");
    EXPECT_EQ(cyc_hw_state_hash(), at_save);
}

TEST(State, RefusalsLeaveTheMachineAlone) {
    boot();
    const std::vector<u8> good = save();
    // Moves the machine one frame past the saved moment. Without this, a load that wrongly took
    // effect would restore the same state and the fingerprint would not show it.
    cyc_run_frame();
    const Fingerprint before = Fingerprint::now();

    using Edit = void (*)(std::vector<u8> &);
    // Applies one edit to a fresh split of the good image and joins it again, so edits do not add
    // up from case to case.
    auto with = [&](auto fn) {
        Image img(good);
        fn(img);
        return img.bytes();
    };
    // Each entry breaks one thing in a good image. 31 bytes is one short of the header. Cutting
    // the last 8 bytes removes exactly the tag and zero length of "END ". In "TIME 263 lines" the
    // bytes 7 and 1 form the little-endian number 1 * 256 + 7 = 263. Several entries change the
    // version word as well, because it decides which sections must be there: version 2 needs TIME
    // and version 1 must not have it.
    const struct {
        const char *name;
        std::vector<u8> image;
        const char *message;
    } cases[] = {
        {"short", std::vector<u8>(good.begin(), good.begin() + 31), "not a save state"},
        {"magic", [&] { auto v = good; v[0] = 'X'; return v; }(), "not a save state"},
        {"version 5", [&] { auto v = good; set32(v, 8, 5); return v; }(), "save state of another version"},
        {"version 0", [&] { auto v = good; set32(v, 8, 0); return v; }(), "save state of another version"},
        {"prg crc", [&] { auto v = good; set32(v, 12, get32(v, 12) ^ 1); return v; }(), "save state of another program"},
        {"cart hash", [&] { auto v = good; set32(v, 16, 1); return v; }(), "save state of another program"},
        {"name crc", [&] { auto v = good; set32(v, 24, 7); return v; }(), "save state of another program"},
        {"signature", [&] { auto v = good; set32(v, 20, 0x3231C455u); return v; }(), "save state of another build"},
        {"cut inside a section", std::vector<u8>(good.begin(), good.begin() + 1000), "truncated save state"},
        {"no END", std::vector<u8>(good.begin(), good.end() - 8), "truncated save state"},
        {"trailing byte", [&] { auto v = good; v.push_back(0); return v; }(), "trailing bytes after the save state"},
        {"only END", with([](Image &i) { i.sections.erase(i.sections.begin(), i.sections.end() - 1); }),
         "save state sections do not match this machine"},
        {"short CPU", with([](Image &i) { i.find("CPU ")->pop_back(); }), "save state sections do not match this machine"},
        {"no PICR", with([](Image &i) { i.erase("PICR"); }), "save state sections do not match this machine"},
        {"no CHRR", with([](Image &i) { i.erase("CHRR"); }), "save state sections do not match this machine"},
        {"CHRR size", with([](Image &i) { i.find("CHRR")->push_back(0); }), "save state sections do not match this machine"},
        {"bad AOUT", with([](Image &i) { set32(*i.find("AOUT"), 0, 9); }), "save state sections do not match this machine"},
        {"other PRG size", with([](Image &i) { set32(*i.find("CART"), 8, 16384); }),
         "save state sections do not match this machine"},
        {"window outside PRG", with([](Image &i) { set32(*i.find("CART"), 0x38, 0x3FFFF); }),
         "save state sections do not match this machine"},
        {"v2 without TIME", with([](Image &i) { i.erase("TIME"); }), "invalid CPU budget enhancement state"},
        {"v1 with TIME", with([](Image &i) { set32(i.head, 8, 1); }), "invalid CPU budget enhancement state"},
        {"TIME 263 lines", with([](Image &i) { (*i.find("TIME"))[0] = 7; (*i.find("TIME"))[1] = 1; }),
         "invalid CPU budget enhancement state"},
        {"TIME active without line", with([](Image &i) { (*i.find("TIME"))[4] = 1; }),
         "invalid CPU budget enhancement state"},
        {"TIME padding", with([](Image &i) { (*i.find("TIME"))[7] = 1; }), "invalid CPU budget enhancement state"},
        {"v2 with ZAPP", with([](Image &i) {
             // The header still says version 2, which does not go with a ZAPP section. The two
             // cases with a wrong port and a late light set version 3 first, so that the version
             // is not what stops them.
             std::vector<u8> z(24, 0);
             z[16] = z[17] = z[18] = z[19] = 0xFF;
             z[20] = 1;
             i.add("ZAPP", z);
         }),
         "invalid Zapper state"},
        {"v3 without ZAPP", with([](Image &i) { set32(i.head, 8, 3); }), "invalid Zapper state"},
        {"ZAPP port 3", with([](Image &i) {
             // Version 3 expects a ZAPP section, which leaves the port number in byte 20 as the
             // wrong part.
             set32(i.head, 8, 3);
             std::vector<u8> z(24, 0);
             z[16] = z[17] = z[18] = z[19] = 0xFF;
             z[20] = 3;
             i.add("ZAPP", z);
         }),
         "invalid Zapper state"},
        {"ZAPP light too late", with([](Image &i) {
             set32(i.head, 8, 3);
             std::vector<u8> z(24, 0);
             // Little-endian bytes A5 1A are 0x1AA5 = 6821.
             z[8] = 0xA5;  // 6821 cycles after a clock of 0
             z[9] = 0x1A;
             z[16] = z[17] = z[18] = z[19] = 0xFF;
             z[20] = 1;
             i.add("ZAPP", z);
         }),
         "invalid Zapper state"},
        {"v2 with REGN", with([](Image &i) { i.add("REGN", std::vector<u8>(8, 0)); }),
         "save state has incompatible region or invalid clock phase"},
        {"PAL image", with([](Image &i) {
             // Version 4 is set so that the REGN section itself is not out of place, unlike in the
             // version 2 case above; what is wrong is the region in byte 0.
             set32(i.head, 8, 4);
             std::vector<u8> r(8, 0);
             r[0] = 1;
             i.add("REGN", r);
         }),
         "save state has incompatible region or invalid clock phase"},
        {"disk sections", with([](Image &i) { i.add("FDSM", {}); }), "save state of a disk program"},
        {"host section without host", with([](Image &i) { i.add("HOST", std::vector<u8>(40, 0)); }),
         "save state's host section does not match this host"},
    };
    // All cases run on the same machine without a new boot, which works because each refusal must
    // leave it as it was. The name tells which case failed.
    for (const auto &c : cases) {
        EXPECT_EQ(load(c.image), c.message) << c.name;
        EXPECT_TRUE(Fingerprint::now() == before) << c.name;
    }
    (void)sizeof(Edit);
}

TEST(State, SectionWalkEdgeCases) {
    boot();
    const std::vector<u8> good = save();
    // "END " with a payload that ends the image.
    {
        Image img(good);
        // The walk accepts an "END " whose payload reaches exactly to the end of the image. In the
        // trailing byte case the extra byte lies outside the section's length, and the load is
        // refused.
        img.sections.back().second = {1, 2, 3};
        EXPECT_EQ(load(img.bytes()), "ok");
    }
    // Unknown tags are skipped; the first of two "CPU " sections counts.
    {
        Image img(good);
        img.add("JUNK", {9, 9});
        // A copy, so the original section keeps its value for the comparison. Flipping all bits of
        // A makes sure that the two sections differ.
        std::vector<u8> cpu2 = *img.find("CPU ");
        cpu2[2] ^= 0xFF;  // A
        img.add("CPU ", cpu2);
        ASSERT_EQ(load(img.bytes()), "ok");
        // find() returns the first "CPU " section, so this expects the original A and not the
        // flipped one.
        EXPECT_EQ(cpu.a, (*img.find("CPU "))[2]);
    }
    // A version-1 image without "TIME" loads with the record zeroed.
    {
        Image img(good);
        set32(img.head, 8, 1);
        // Version 1 images have no "TIME" section, and one that has it is refused, so both the
        // version and the section change.
        img.erase("TIME");
        // A value other than zero, so the check below can tell that the load cleared the record
        // and did not just leave it alone.
        hw_extra_timing.line = 3;
        ASSERT_EQ(load(img.bytes()), "ok");
        EXPECT_EQ(hw_extra_timing.line, 0u);
    }
}

// The picture a state image holds: the machine's frame through the palette;
// images that are not states or hold no whole picture give nothing.
TEST(State, PictureFromAnImage) {
    boot();
    const std::vector<u8> good = save();
    // Copied at once, because the frames run later change the machine's picture while the image
    // must go on giving this one.
    const std::vector<u32> shown(cyc_frame_argb(), cyc_frame_argb() + 256 * 240);
    std::vector<u32> out(256 * 240, 0u);
    // Reads the picture from the image bytes alone; the machine is not loaded.
    ASSERT_TRUE(cyc_state_picture(good.data(), good.size(), out.data()));
    EXPECT_EQ(out, shown);
    for (int i = 0; i < 5; ++i) cyc_run_frame();  // the image keeps its own moment
    std::vector<u32> again(256 * 240, 0u);
    ASSERT_TRUE(cyc_state_picture(good.data(), good.size(), again.data()));
    EXPECT_EQ(again, shown);

    Image short_pici(good);
    short_pici.find("PICI")->pop_back();
    Image no_pici(good);
    no_pici.erase("PICI");
    // The header ends at 32 and "CPU " at 60, so 200 bytes end inside "HW  ", well before the
    // picture.
    std::vector<u8> truncated(good.begin(), good.begin() + 200);
    std::vector<u8> not_state = good;
    not_state[0] = 'X';
    const struct {
        const char *name;
        std::vector<u8> bytes;
    } refused[] = {{"a short picture section", short_pici.bytes()},
                   {"no picture section", no_pici.bytes()},
                   {"cut before the picture", truncated},
                   {"not a state", not_state},
                   {"shorter than a header", std::vector<u8>(good.begin(), good.begin() + 16)}};
    for (const auto &r : refused) {
        // Filled with 7 so that any pixel written before a refusal would show.
        std::vector<u32> untouched(256 * 240, 7u);
        EXPECT_FALSE(cyc_state_picture(r.bytes.data(), r.bytes.size(), untouched.data())) << r.name;
        EXPECT_EQ(untouched, std::vector<u32>(256 * 240, 7u)) << r.name;
    }
    EXPECT_FALSE(cyc_state_picture(nullptr, 0, out.data()));
}

// ---- Mod save blocks ----------------------------------------------------------

std::vector<u8> g_block = {1, 2, 3};
std::vector<std::vector<u8>> g_set_calls;
std::vector<std::vector<u8>> g_validate_calls;
// Raised by set_block when it gets a null pointer and not lowered there, so a test has to clear it
// before the load it wants to watch.
bool g_set_null = false;
// The verdict of validate_block; 0 makes it refuse.
int g_validate_result = 1;

// Fills the buffer and returns the number of bytes written. The save offers 1048576 bytes, which
// is 1 MiB.
int get_block(void *buffer, int capacity) {
    EXPECT_EQ(capacity, 1048576);
    std::memcpy(buffer, g_block.data(), g_block.size());
    return static_cast<int>(g_block.size());
}
// Logs a copy of the block. A missing block arrives as null with length 0, which gives an empty
// entry in the log.
int set_block(const void *data, unsigned length) {
    if (!data) g_set_null = true;
    g_set_calls.emplace_back(static_cast<const u8 *>(data), static_cast<const u8 *>(data) + length);
    return 1;
}
// Stands for a mod that turns its block down when the load hands it over, after the validators
// have run.
int refuse_block(const void *, unsigned) { return 0; }
int validate_block(const void *data, unsigned length) {
    g_validate_calls.emplace_back(static_cast<const u8 *>(data), static_cast<const u8 *>(data) + length);
    return g_validate_result;
}
// A negative result reports that the block does not fit the buffer.
int too_big(void *, int) { return -1; }
// Serves as a second, distinct function address, so the registry test can see that a callback was
// replaced.
int other_get(void *, int) { return 0; }

TEST(StateBlocks, Registry) {
    EXPECT_EQ(nes_mod_register_savestate_hook(nullptr, get_block, set_block), 0);
    EXPECT_EQ(nes_mod_register_savestate_hook("", get_block, set_block), 0);
    // An id has 1 to 63 characters. With its terminator the longest one fills the 64-byte id field
    // at the start of a "MOD " section.
    EXPECT_EQ(nes_mod_register_savestate_hook(std::string(64, 'x').c_str(), get_block, set_block), 0);
    EXPECT_EQ(nes_mod_register_savestate_hook(std::string(63, 'x').c_str(), get_block, set_block), 1);
    EXPECT_EQ(nes_mod_register_savestate_hook("a", nullptr, set_block), 0);
    // A validator can only be added to an id that already has a hook.
    EXPECT_EQ(nes_mod_register_savestate_validator("unknown", validate_block), 0);
    EXPECT_EQ(nes_mod_register_savestate_hook("a", get_block, set_block), 1);
    EXPECT_EQ(nes_mod_register_savestate_validator("a", validate_block), 1);
    // Registering again replaces the callbacks and keeps the validator.
    EXPECT_EQ(nes_mod_register_presentation_savestate_hook("a", other_get, set_block), 1);
    // The count of 2 is the 63-character id at index 0 and "a" at index 1, so registering "a"
    // again took no new place. It also assumes that nothing was registered earlier in this
    // process.
    EXPECT_EQ(nes_mod_savestate_hook_count(), 2);
    EXPECT_EQ(nes_mod_savestate_hook_get_at(1), other_get);
    EXPECT_EQ(nes_mod_savestate_hook_validate_at(1), validate_block);
    EXPECT_EQ(nes_mod_savestate_hook_presentation_at(1), 1);
    // Positions outside the list give 0 or null, as do ids that are not found.
    EXPECT_EQ(nes_mod_savestate_hook_presentation_at(5), 0);
    EXPECT_EQ(nes_mod_savestate_hook_id_at(-1), nullptr);
    EXPECT_EQ(nes_mod_savestate_hook_find_set("A"), nullptr);  // case-sensitive
    // Adds 30 ids, b2 to b31, to the two already there and fills the 32 places. The next new id is
    // refused, while the known "b5" can still be registered because it needs no new place.
    for (int i = 2; i < 32; ++i)
        EXPECT_EQ(nes_mod_register_savestate_hook(("b" + std::to_string(i)).c_str(), get_block, set_block), 1);
    EXPECT_EQ(nes_mod_register_savestate_hook("the33rd", get_block, set_block), 0);
    EXPECT_EQ(nes_mod_register_savestate_hook("b5", get_block, set_block), 1);
}

TEST(StateBlocks, SavedLoadedAndValidated) {
    boot();
    ASSERT_EQ(nes_mod_register_savestate_hook("game.block", get_block, set_block), 1);
    ASSERT_EQ(nes_mod_register_savestate_validator("game.block", validate_block), 1);
    std::vector<u8> image = save();
    Image img(image);
    // The block stands second to last, directly before "END ".
    ASSERT_EQ(img.sections[img.sections.size() - 2].first, "MOD ");
    const std::vector<u8> &sec = img.sections[img.sections.size() - 2].second;
    // 64 bytes for the id, padded with zeros, and the three bytes of g_block.
    ASSERT_EQ(sec.size(), 64u + 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sec.data())), "game.block");
    EXPECT_EQ(sec[63], 0);

    ASSERT_EQ(load(image), "ok");
    ASSERT_EQ(g_set_calls.size(), 1u);
    EXPECT_EQ(g_set_calls[0], g_block);
    EXPECT_EQ(g_validate_calls.back(), g_block);

    // Two sections with the id: the last counts. A section under 64 bytes
    // matches nothing.
    Image twice(image);
    // A copy of the whole section with the same id but 9 as its last block byte, which shows below
    // which of the two was used. sec refers into img, so adding to twice does not disturb it.
    std::vector<u8> later = sec;
    later.back() = 9;
    twice.add("MOD ", later);
    twice.add("MOD ", {1, 2});
    ASSERT_EQ(load(twice.bytes()), "ok");
    EXPECT_EQ(g_set_calls.back().back(), 9);

    // A missing block: validator and set get null and 0.
    Image missing(image);
    // "END " is the last section and the block the one before it, hence the offset of 2.
    missing.sections.erase(missing.sections.end() - 2);
    // Cleared first, so a true value afterwards must come from this load.
    g_set_null = false;
    ASSERT_EQ(load(missing.bytes()), "ok");
    EXPECT_TRUE(g_set_null);
    EXPECT_TRUE(g_validate_calls.back().empty());

    // A refusing validator stops the load before anything changes.
    cyc_run_frame();
    const Fingerprint before = Fingerprint::now();
    g_validate_result = 0;
    EXPECT_EQ(load(image), "mod state 'game.block' is incompatible; nothing loaded");
    EXPECT_TRUE(Fingerprint::now() == before);
}

TEST(StateBlocks, RefusedBlockAfterCommitIsOnlyReported) {
    boot();
    // This hook has no validator, so the load learns of the refusal only when it hands the block
    // over. The machine is already replaced by then, so the load still succeeds and the refusal
    // goes to stderr.
    ASSERT_EQ(nes_mod_register_savestate_hook("picky", get_block, refuse_block), 1);
    std::vector<u8> image = save();
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(image), "ok");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cyc state] mod 'picky' did not take its state\n");
}

TEST(StateBlocks, BlockThatDoesNotFitRefusesTheSave) {
    boot();
    ASSERT_EQ(nes_mod_register_savestate_hook("huge", too_big, set_block), 1);
    void *image = reinterpret_cast<void *>(1);
    size_t length = 0;
    char error[256];
    // One block that does not fit fails the whole save, and the message names the mod, so no image
    // is written without that mod's state.
    EXPECT_FALSE(cyc_state_save(&image, &length, error, sizeof error));
    EXPECT_STREQ(error, "mod state 'huge' does not fit; nothing saved");
}

// ---- Host section -----------------------------------------------------------

TEST(StateHost, HostSectionRoundTripAndMismatch) {
    boot();
    // From here on images carry a "HOST" section, and loads ask for one.
    cyc_state_set_host(&HOST_STATE);
    cyc_host_disk_set_selected(0);
    std::vector<u8> image = save();
    Image img(image);
    std::vector<u8> *host = img.find("HOST");
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->size(), 40u);
    // The first word must be 1, as the change to 2 below shows. The frame at offset 8 is 20 after
    // boot(). The two words at 24 and 28 are all ones, together a 64-bit -1.
    EXPECT_EQ(get32(*host, 0), 1u);
    EXPECT_EQ(get32(*host, 8), 20u);
    EXPECT_EQ(get32(*host, 24), 0xFFFFFFFFu);
    EXPECT_EQ(get32(*host, 28), 0xFFFFFFFFu);
    // -1 means that no state has been loaded yet; a load sets it to the frame in the section.
    EXPECT_EQ(cyc_host_loaded_frame(), -1);
    ASSERT_EQ(load(image), "ok");
    EXPECT_EQ(cyc_host_loaded_frame(), 20);

    const Fingerprint before = Fingerprint::now();
    Image no_host(image);
    no_host.erase("HOST");
    // With a host registered, an image without its section is refused, just as an image with the
    // section is refused when there is no host.
    EXPECT_EQ(load(no_host.bytes()), "save state's host section does not match this host");
    Image v2(image);
    set32(*v2.find("HOST"), 0, 2);
    EXPECT_EQ(load(v2.bytes()), "save state's host section does not match this host");
    EXPECT_TRUE(Fingerprint::now() == before);
}

TEST(StateHost, PayloadChecks) {
    std::vector<u8> p(40, 0);
    // Returns the payload size whether or not it got a buffer, so a caller can ask for the size
    // with null and 0 first.
    EXPECT_EQ(host_state_save(p.data(), p.size()), 40u);
    EXPECT_EQ(host_state_save(nullptr, 0), 40u);
    const u8 fresh[40] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(p.data(), fresh, 40), 0);
    EXPECT_TRUE(host_state_load(p.data(), 40, false));
    // The size must be exactly 40: one byte less and one byte more are both refused.
    EXPECT_FALSE(host_state_load(p.data(), 39, false));
    p.push_back(0);
    EXPECT_FALSE(host_state_load(p.data(), 41, false));
    p.pop_back();
    p[0] = 2;
    EXPECT_FALSE(host_state_load(p.data(), 40, false));
    p[0] = 1;
    // The frame is a 64-bit little-endian number at bytes 8 to 15, so 0x80 in byte 15 sets its
    // sign bit.
    p[15] = 0x80;  // negative frame
    EXPECT_FALSE(host_state_load(p.data(), 40, true));
    EXPECT_EQ(cyc_host_loaded_frame(), -1);
    p[15] = 0;
    // Values that do not fit the 32-bit frame and step counters, or a
    // swapping flag other than 0/1.
    for (const auto &[at, value] : std::vector<std::pair<size_t, u8>>{{12, 0x01}, {20, 0x01}, {32, 0x02}}) {
        // Starts from the valid payload each time, so one byte is wrong per pass. A 1 in byte 12
        // or 20 is the fifth byte of its 64-bit number and makes it 2 to the power of 32, one more
        // than 32 bits can hold. Byte 32 is the flag.
        std::vector<u8> bad = p;
        bad[at] = value;
        EXPECT_FALSE(host_state_load(bad.data(), 40, true)) << at;
    }
    // None of the refused payloads may have changed the loaded frame.
    EXPECT_EQ(cyc_host_loaded_frame(), -1);
}

// ---- Files and snapshots ------------------------------------------------------------

TEST(StateFiles, SaveAndLoadFiles) {
    boot();
    ScratchDir dir("state");
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir / "s.st";
    char error[256];
    ASSERT_TRUE(cyc_state_save_file(path.c_str(), error, sizeof error)) << error;
    EXPECT_TRUE(cyc_state_load_file(path.c_str(), error, sizeof error)) << error;
    // A path with no file and a file that cannot be used get different messages; an empty file
    // counts as the second kind.
    EXPECT_FALSE(cyc_state_load_file((path + ".missing").c_str(), error, sizeof error));
    EXPECT_STREQ(error, "no save state there");
    { std::ofstream(path + ".empty"); }
    EXPECT_FALSE(cyc_state_load_file((path + ".empty").c_str(), error, sizeof error));
    EXPECT_STREQ(error, "cannot read the save state file");
    // The save does not create folders; a path in a folder that does not exist is a failed write.
    EXPECT_FALSE(cyc_state_save_file((dir / "no/such/dir/s.st").c_str(), error, sizeof error));
    EXPECT_STREQ(error, "cannot write the save state file");
}

TEST(StateSnapshot, RestoreUndoesRunning) {
    boot();
    cyc_snapshot *s = cyc_snapshot_new();
    ASSERT_NE(s, nullptr);
    // Both ways of taking a snapshot use the same object, so the second pass also shows that it
    // can be filled again after a restore.
    for (bool isolated : {false, true}) {
        const u64 hw_hash = cyc_hw_state_hash();
        const std::vector<u8> ram(hw.ram, hw.ram + 2048);
        const std::vector<u8> wram(hw_cart.ram, hw_cart.ram + 8192);
        const u32 frame = cyc_ring_frame;
        if (isolated)
            cyc_snapshot_take_isolated(s);
        else
            cyc_snapshot_take(s);
        for (int i = 0; i < 3; ++i) cyc_run_frame();
        // Changes one byte of work RAM by hand, so there is something to undo even if the three
        // frames wrote nothing there.
        hw_cart.ram[5] ^= 0xFF;
        cyc_snapshot_restore(s);
        EXPECT_EQ(cyc_hw_state_hash(), hw_hash) << isolated;
        EXPECT_EQ(std::vector<u8>(hw.ram, hw.ram + 2048), ram);
        EXPECT_EQ(std::vector<u8>(hw_cart.ram, hw_cart.ram + 8192), wram);
        // This is where a snapshot differs from a save state: a loaded state brings the frame
        // counter back, a restored snapshot lets it run on.
        EXPECT_EQ(cyc_ring_frame, frame + 3);  // the frame counter is not machine state here
        size_t n = 0;
        EXPECT_NE(cyc_snapshot_cart_ram(s, &n), nullptr);
        EXPECT_EQ(n, 8192u);
    }
    cyc_snapshot_free(s);
    // Null must be accepted.
    cyc_snapshot_free(nullptr);
}

// ---- Headless runs ---------------------------------------------------------------

HostRun host(std::vector<std::string> args) { return host_run(std::move(args)); }

// A file that cannot be opened gives an empty list, so callers check the number of lines before
// they index into it.
std::vector<std::string> lines_of(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Run A saves after frame `at`; run B continues from that state and writes
// the same hash lines as A from frame at + 1 on.
void resume_equality(int frames, int at) {
    ScratchDir dir("resume");
    ASSERT_FALSE(dir.path.empty());
    const std::string d = dir.path, st = d + "/s.st", a = d + "/a", b = d + "/b", n = std::to_string(frames);
    // --save-state takes FRAME:PATH and saves after that frame has run, so the run that loads the
    // state goes on with the frame after it.
    HostRun ra = host({"--headless", "--frames", n, "--hash-out", a, "--save-state", std::to_string(at) + ":" + st,
                       VORLEN_DEMO_ROM});
    ASSERT_EQ(ra.code, 0) << ra.err;
    EXPECT_NE(ra.out.find("state: saved " + st + " after frame " + std::to_string(at) + "\n"), std::string::npos);
    HostRun rb = host({"--headless", "--load-state", st, "--frames", n, "--hash-out", b, VORLEN_DEMO_ROM});
    ASSERT_EQ(rb.code, 0) << rb.err;
    EXPECT_NE(rb.out.find("state: loaded " + st + ", continuing at frame " + std::to_string(at + 1) + "\n"),
              std::string::npos);
    const std::vector<std::string> la = lines_of(a), lb = lines_of(b);
    ASSERT_EQ(la.size(), static_cast<size_t>(frames));
    // Frames count from 0. With frames = 30 and at = 10, run A writes 30 lines for frames 0 to 29,
    // and run B goes on at frame 11 and writes 30 - 10 - 1 = 19.
    ASSERT_EQ(lb.size(), static_cast<size_t>(frames - at - 1));
    // Leaves out the first word of the line and compares from the first space on.
    auto after_frame = [](const std::string &line) { return line.substr(line.find(' ')); };
    // Line i of run B belongs to frame at + 1 + i. With at = 10, its first line is compared with
    // la[11].
    for (size_t i = 0; i < lb.size(); ++i) ASSERT_EQ(after_frame(lb[i]), after_frame(la[at + 1 + i])) << i;
}

TEST(StateHeadless, ResumeEquality) { resume_equality(30, 10); }
TEST(StateHeadless, ResumeEqualityLongRun) { resume_equality(180, 60); }

// The number after `key` in text (from its first occurrence), or -1.
double number_after(const std::string &text, const std::string &key) {
    const size_t at = text.find(key);
    // strtod stops at the first character that is not part of a number, so the text after it does
    // no harm. -1 marks an absent key, which works because the numbers looked for are not
    // negative.
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + key.size(), nullptr);
}

// After a state load the exit report's shares are of the cycles the run
// executed (the machine's counter went on from the state's), and they add up
// as in a run from power-on.
TEST(StateHeadless, PathReportAfterALoadCountsThisRunsCycles) {
    ScratchDir dir("resume");
    ASSERT_FALSE(dir.path.empty());
    const std::string d = dir.path, st = d + "/s.st", hashes = d + "/a";
    // Runs the real program in a child process. The state is saved after frame 59, the last of the
    // 60, so the cycle count in the last hash line is also the count stored in the state.
    ChildExit a = run_program({.argv = {VORLEN2, "--headless", "--frames", "60", "--save-state", "59:" + st,
                                        "--hash-out", hashes, VORLEN_DEMO_ROM},
                               .out_path = d + "/a.txt"},
                              120);
    ASSERT_EQ(a.code, 0) << a.out;
    const std::vector<std::string> lines = lines_of(hashes);
    ASSERT_EQ(lines.size(), 60u);
    const double saved_at = number_after(lines.back(), " cycles=");
    // 90 is the frame to stop at and not a number of further frames: this run executes frames 60
    // to 89.
    ChildExit b = run_program({.argv = {VORLEN2, "--headless", "--load-state", st, "--frames", "90", VORLEN_DEMO_ROM},
                               .out_path = d + "/b.txt"},
                              120);
    ASSERT_EQ(b.code, 0) << b.out;
    // The summary names one of two modes, so both are tried. If neither is found the result is -1,
    // and the comparison with saved_at below fails.
    const double ended_at = number_after(b.out, "mode=native frames=90 cycles=") >= 0
                                ? number_after(b.out, "mode=native frames=90 cycles=")
                                : number_after(b.out, "mode=interp-only frames=90 cycles=");
    ASSERT_GT(saved_at, 0) << lines.back();
    ASSERT_GT(ended_at, saved_at) << b.out;
    const size_t cpu = b.out.find("[path] cpu cycles=");
    ASSERT_NE(cpu, std::string::npos) << b.out;
    // Cuts out this one line, so the keys looked up below cannot match text further down in the
    // report.
    const std::string line = b.out.substr(cpu, b.out.find('\n', cpu) - cpu);
    // The report must count what this run executed. If the state was saved at cycle 1000 and the
    // run ended at 1500, it has to say 500 and not 1500.
    EXPECT_EQ(number_after(line, "cycles="), ended_at - saved_at) << line;
    const double shares = number_after(line, "recompiled=") + number_after(line, "interpreted=");
    // The two shares are read from printed text, so their sum gets some room around 100.
    EXPECT_GE(shares, 99.0) << line;
    EXPECT_LE(shares, 100.05) << line;
    // The headless summary's shares are the same shares.
    const std::string native = b.out.substr(b.out.find("native_cycles="));
    EXPECT_NEAR(number_after(native, "("), number_after(line, "recompiled="), 0.05) << b.out;
    // The line with the interpreted share need not be there, so it is compared only when found.
    const size_t interp = b.out.find("  interpreted: ROM ");
    if (interp != std::string::npos) {
        EXPECT_NEAR(number_after(b.out.substr(interp), "("), number_after(line, "(rom "), 0.06) << b.out;
    }
}

TEST(StateHeadless, CheatsFromInputScriptsAndTheSeekAfterALoad) {
    ScratchDir dir("resume");
    ASSERT_FALSE(dir.path.empty());
    const std::string d = dir.path, st = d + "/s.st", script = d + "/in.txt";
    // Frames are decimal, addresses and values hexadecimal: "2 HOLD 700 AB" keeps 0xAB at $0700
    // from frame 2 on. The temporary stream closes here, so the file is complete before it is
    // read.
    std::ofstream(script) << "2 HOLD 700 AB\n5 HOLD 701 CD\n20 POKE 702 EF\n";
    HostRun ra = host({"--headless", "--frames", "12", "--save-state", "10:" + st, VORLEN_DEMO_ROM});
    ASSERT_EQ(ra.code, 0) << ra.err;
    // This run had no script. The demo does not leave 0xAB there by itself, so finding it later
    // must be the work of the cheat.
    EXPECT_NE(hw.ram[0x700], 0xAB);
    // The state was saved after frame 10, so this run starts at frame 11, past both holds. With 21
    // frames the last one is frame 20, just enough for the POKE to take effect.
    HostRun rb = host({"--headless", "--frames", "21", "--input", script, "--load-state", st, VORLEN_DEMO_ROM});
    ASSERT_EQ(rb.code, 0) << rb.err;
    EXPECT_NE(rb.out.find("input: 0 steps, 0 disk events, 3 cheat commands from " + script), std::string::npos);
    // The holds scheduled before frame 11 were taken by the seek and are
    // written from frame 11 on; the POKE ran at frame 20.
    EXPECT_EQ(hw.ram[0x700], 0xAB);
    EXPECT_EQ(hw.ram[0x701], 0xCD);
    EXPECT_EQ(hw.ram[0x702], 0xEF);
}

TEST(StateHeadless, Refusals) {
    ScratchDir dir("resume");
    ASSERT_FALSE(dir.path.empty());
    const std::string d = dir.path;
    HostRun r = host({"--headless", "--load-state", d + "/none.st", VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--load-state " + d + "/none.st: no save state there\n");
    // The frame to save after lies within the run, so the missing folder is the only thing wrong
    // with the request, and the message names it.
    r = host({"--headless", "--frames", "2", "--save-state", "1:" + d + "/no/dir/s.st", VORLEN_DEMO_ROM});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "cannot write " + d + "/no/dir/s.st: the folder " + d + "/no/dir does not exist\n");
}

}  // namespace
