/*
 * Turns the running machine into one byte image and back, keeps the registry of mod state blocks,
 * and takes quick in-memory snapshots. An image is a header followed by sections, each a four-byte
 * tag, a length and a payload, closed by an empty END section. Saving flushes pending native work
 * and appends to a growing buffer; loading checks the header and the sections first and writes the
 * machine's records only after that. Mod blocks are walked in registration order in both
 * directions. Snapshots copy the live records into buffers sized at creation and skip the image
 * checks.
 */
#include "cyc/cyc_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_native.h"
#include "nes/cpu6502.h"
#include "nes/cyc_disk.h"
#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_known_dumps.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_native.h"
#include "nes/hw_ppu.h"
#include "nes/hw_profiler.h"
#include "net/services/qhash_fnv1a.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

// Counts completed image loads; refused images and snapshot restores leave it alone.
u32 cyc_state_load_count = 0;

namespace {

constexpr size_t PICI_SIZE = sizeof hw_frame_index;
constexpr size_t PICL_SIZE = sizeof hw_frame_lines;
constexpr size_t PICB_SIZE = sizeof hw_frame_bg;
constexpr size_t PICR_SIZE = sizeof hw_ppu_raster;
// These sizes are part of the image format, so a changed buffer must stop the build. 122880 is 256
// * 240 two-byte entries, which is how cyc_state_picture reads PICI.
static_assert(PICI_SIZE == 122880 && PICL_SIZE == 1440 && PICB_SIZE == 61440 && PICR_SIZE == 344);
// Eight bytes of trace hash, then four of trace cycle.
constexpr size_t TRAC_SIZE = 12;
// malloc(0) may return null, which would look like a failed allocation for a host with nothing to
// save.
constexpr size_t HOST_MIN_ALLOC = 1;
constexpr size_t FIRST_CAPACITY = 1u << 20;
// The END section counts too. An image with more sections runs out of room before END is reached
// and is refused as truncated.
constexpr int MAX_SECTIONS = 256;

// With both callbacks null, no HOST section is written, and an image that has one is refused.
cyc_state_host s_host{nullptr, nullptr};
// Rows 0 to s_block_count - 1 are in use. Rows are not removed, so an index or an id pointer stays
// valid once handed out.
nes_mod_savestate_entry s_blocks[NES_MOD_SAVESTATE_MAX];
int s_block_count = 0;

void fail(char *error, size_t size, const char *text) {
    if (error && size) std::snprintf(error, size, "%s", text);
}

// Lowest byte first, whatever the host's order: 0x11223344 is stored as 44 33 22 11. The record
// payloads are raw memory copies instead.
void put32(u8 *p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
// The top byte is widened to u32 before the shift, because a value of 128 or more shifted by 24
// would not fit a signed int.
u32 get32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
u16 get16(const u8 *p) { return static_cast<u16>(p[0] | p[1] << 8); }
// Starts at the highest byte, so each shift makes room for the next lower one.
u64 get64(const u8 *p) {
    u64 v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// A build without a program name gives 0. Save and load both use this function, so two nameless
// builds agree.
u32 name_crc() {
    const char *name = cyc_native_program_name;
    if (!name || !*name) return 0;
    return nes_crc32(reinterpret_cast<const u8 *>(name), std::strlen(name));
}

// The size apu_state_ptr reports, without its side effects.
constexpr size_t apu_record_size() { return sizeof(apu_state); }

u64 fds_hle_size() {
    u64 n = 0;
    fds_hle_state_ptr(&n);
    return n;
}

// The image under construction: one buffer, doubled as needed.
struct Builder {
    // Owned by whoever holds the builder: there is no destructor, so a save either frees it on
    // failure or hands it to its caller.
    u8 *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    // Once set, it stays set and later appends do nothing. A save can therefore chain many appends
    // and test for failure once.
    bool failed = false;

    // Makes room for `extra` more bytes without changing `length`. It may move the buffer, so a
    // pointer into `data` is good only until the next call.
    bool reserve(size_t extra) {
        if (failed) return false;
        // Tests the sum before forming it, since a wrapped size would look small enough to fit.
        if (extra > SIZE_MAX - length) return failed = true, false;
        size_t need = length + extra;
        if (need <= capacity) return true;
        // Starts at 1 MiB and doubles: a need of 1.5 MiB gives 2 MiB. Doubling keeps the number of
        // copies low as sections are added.
        size_t cap = capacity ? capacity : FIRST_CAPACITY;
        while (cap < need) {
            if (cap > SIZE_MAX / 2) return failed = true, false;
            cap *= 2;
        }
        // Goes through a local, because a failed realloc leaves the old block allocated and `data`
        // must still point to it to be freed.
        u8 *p = static_cast<u8 *>(std::realloc(data, cap));
        if (!p) return failed = true, false;
        data = p;
        capacity = cap;
        return true;
    }
    // Appends a section head and reserves its payload; null on failure.
    u8 *section(const char tag[4], size_t payload) {
        // The length field in a section head has only 32 bits.
        if (payload > 0xFFFFFFFFu) return failed = true, nullptr;
        if (!reserve(8 + payload)) return nullptr;
        std::memcpy(data + length, tag, 4);
        put32(data + length + 4, static_cast<u32>(payload));
        u8 *out = data + length + 8;
        // The payload already counts as part of the image here, so the caller must fill all of it
        // before appending anything else.
        length += 8 + payload;
        return out;
    }
    void add(const char tag[4], const void *payload, size_t n) {
        u8 *out = section(tag, n);
        // An empty payload may come with a null pointer, as END does, and memcpy must not be given
        // one.
        if (out && n) std::memcpy(out, payload, n);
    }
};

// A view into the image being loaded, not a copy. The tag has no terminator, so it is compared as
// exactly four bytes.
struct Section {
    const u8 *tag;
    u32 length;
    const u8 *payload;
};

// The first match wins here, while find_block takes the last one.
const Section *find(const Section *sections, int count, const char tag[4]) {
    for (int i = 0; i < count; ++i)
        if (std::memcmp(sections[i].tag, tag, 4) == 0) return &sections[i];
    return nullptr;
}

// The last "MOD "/"MOUT" section of a registered block, or null.
const Section *find_block(const Section *sections, int count, const nes_mod_savestate_entry &row) {
    const char *tag = row.presentation ? "MOUT" : "MOD ";
    // The id is padded with zeros to the full field, as the save writes it, so the whole field can
    // be compared at once.
    char id[CYC_STATE_MOD_ID_SIZE] = {};
    std::snprintf(id, sizeof id, "%s", row.id);
    const Section *found = nullptr;
    for (int i = 0; i < count; ++i) {
        const Section &s = sections[i];
        // A section too short to hold an id is skipped. Callers rely on this when they subtract
        // the id size from the length.
        if (std::memcmp(s.tag, tag, 4) != 0 || s.length < CYC_STATE_MOD_ID_SIZE) continue;
        if (std::memcmp(s.payload, id, CYC_STATE_MOD_ID_SIZE) == 0) found = &s;
    }
    return found;
}

// The saved cartridge must describe the live cartridge: same image
// geometry, board and work RAM, with windows inside the images. Anything
// else would index outside the live buffers once loaded.
bool cart_matches_live(const u8 *payload) {
    // Copied out because a payload can start at any byte offset, where reading it through a struct
    // pointer could be misaligned. The caller has already checked the section's length.
    hw_cart_state img;
    std::memcpy(&img, payload, sizeof img);
    const hw_cart_state &c = hw_cart;
    if (img.prg_size != c.prg_size || img.prg_pages != c.prg_pages || img.chr_size != c.chr_size ||
        img.chr_pages != c.chr_pages || img.chr_is_ram != c.chr_is_ram || img.chr_ram_offset != c.chr_ram_offset ||
        img.chr_ram_size != c.chr_ram_size || img.mapper != c.mapper || img.is_disk != c.is_disk ||
        img.wram_size != c.wram_size || std::memcmp(&img.info, &c.info, sizeof img.info) != 0)
        return false;
    // Windows may show any page of the power-of-two buffer: past an odd-size
    // image's end it holds the image mirrored.
    for (u32 off : img.prg_off) {
        // Offsets with either flag do not point into the program image, so the image bound does
        // not apply to them.
        if (off & (HW_PRG_RAM | HW_PRG_OPEN)) continue;
        // The whole 4 KiB window must fit. With 8 pages the limit is 0x8000: offset 0x7000 ends
        // exactly there and passes, 0x8000 is refused. The sum is 64-bit so a huge offset cannot
        // wrap.
        if (static_cast<u64>(off) + 0x1000 > u64{img.prg_pages} * 0x1000) return false;
    }
    // Tests the last byte of each 1 KiB window: with chr_size 0x2000, offset 0x1C00 reaches 0x1FFF
    // and passes, while 0x2000 reaches 0x23FF and is refused.
    if (img.chr_size && !img.chr_is_ram)
        for (u32 off : img.chr_off)
            if (static_cast<u64>(off | 0x3FFu) >= img.chr_size) return false;
    if (img.wram_size > sizeof img.ram) return false;
    return true;
}

// Returns false so that a range test can name the bad field and fail in one statement.
bool flag_field(char *field, size_t size, const char *name) {
    if (field && size) std::snprintf(field, size, "%s", name);
    return false;
}

// The CPU's flags and interrupt lines are single bits.
bool cpu_in_range(const cpu6502_state &c, char *field, size_t size) {
    // Pairs each value with the name shown to the player; the first one above 1 is reported and
    // the rest are not looked at.
    const struct {
        const char *name;
        u8 value;
    } flags[] = {{"c", c.c}, {"z", c.z}, {"i", c.i}, {"d", c.d}, {"v", c.v}, {"n", c.n},
                 {"nmi_line", c.nmi_line}, {"nmi_edge", c.nmi_edge}, {"nmi_pending", c.nmi_pending},
                 {"irq_pending", c.irq_pending}, {"reset_pending", c.reset_pending}, {"jam", c.jam},
                 {"power_on_pending", c.power_on_pending}};
    for (const auto &f : flags)
        if (f.value > 1) return flag_field(field, size, f.name);
    return true;
}

// The bus record's clock position and its single-bit lines.
bool bus_in_range(const hw_state &b, bool pal, char *field, size_t size) {
    // The limit itself is allowed: tick 12 passes in either region, 13 only with `pal` set.
    if (b.tick > (pal ? 16 : 12)) return flag_field(field, size, "tick");
    if (b.align > 3) return flag_field(field, size, "align");
    if (b.cpu_reading > 1) return flag_field(field, size, "cpu_reading");
    if (b.data_driven > 1) return flag_field(field, size, "data_driven");
    if (b.irq_line > 1) return flag_field(field, size, "irq_line");
    return true;
}

// Drops the pending interval without applying it. It was counted for the machine being replaced,
// and carrying it over would charge its cycles to the new one.
void discard_native_interval() {
    hw_native_interval.budget = 0;
    hw_native_interval.cycles = 0;
    hw_native_interval.fetches = 0;
    hw_native_interval.irq_watch = nullptr;
}

int find_block_row(const char *id) {
    for (int i = 0; i < s_block_count; ++i)
        if (std::strcmp(s_blocks[i].id, id) == 0) return i;
    return -1;
}

// Adds a block, or updates the one with the same id, which keeps its row, its place in the order
// and any validator. Returns 0 for a missing function, a full table, or an id that is empty or
// leaves no room for its terminator.
int register_block(const char *id, nes_mod_savestate_get_fn get, nes_mod_savestate_set_fn set, int presentation) {
    if (!id || !*id || std::strlen(id) >= CYC_STATE_MOD_ID_SIZE || !get || !set) return 0;
    int i = find_block_row(id);
    if (i < 0) {
        if (s_block_count >= NES_MOD_SAVESTATE_MAX) return 0;
        i = s_block_count++;
        // Clears the row so that the new block starts without a validator.
        std::memset(&s_blocks[i], 0, sizeof s_blocks[i]);
        std::snprintf(s_blocks[i].id, sizeof s_blocks[i].id, "%s", id);
    }
    s_blocks[i].get = get;
    s_blocks[i].set = set;
    s_blocks[i].presentation = presentation;
    return 1;
}

}  // namespace

// Hashes the sizes of the saved records, so an image from a build with other sizes is refused
// before any payload is read. A change that keeps every size, such as swapping two equal fields,
// does not alter the result and needs another way to be told apart.
u32 cyc_state_layout_signature() {
    // Packs six letters, first letter highest, above a 16-bit 1: "PPUHLE" becomes
    // 0x505055484C450001.
    auto tag6 = [](const char *s) {
        u64 v = 0;
        for (int i = 0; i < 6; ++i) v = v << 8 | static_cast<u8>(s[i]);
        return v << 16 | 1;
    };
    const u64 values[12] = {sizeof(cpu6502_state),
                            sizeof(hw_state),
                            sizeof(hw_cart_state),
                            sizeof(ppu_state),
                            apu_record_size(),
                            fds_hle_size(),
                            6,
                            cyc_native_ram_view_count,
                            apu_output_save(nullptr, 0),
                            tag6("PPUHLE"),
                            tag6("NATIVE"),
                            sizeof hw_ppu_raster};
    u32 h = QHASH_FNV32_BASIS;
    // Feeds each value as eight bytes, lowest first, 96 in all, so the result does not depend on
    // the host's byte order or its size_t.
    for (u64 v : values)
        for (int i = 0; i < 8; ++i) h = qhash_fnv1a32_step(h, static_cast<u8>(v >> (8 * i)));
    return h;
}

// Copies the callbacks, so the caller's struct need not outlive the call; null removes the host.
void cyc_state_set_host(const cyc_state_host *host) {
    if (host)
        s_host = *host;
    else
        s_host = {nullptr, nullptr};
}

// On success the caller owns `*image` and releases it with std::free. On failure neither output is
// written and the partial buffer is freed here.
bool cyc_state_save(void **image, size_t *length, char *error, size_t size) {
    // Must come before the first copy: work still pending in the native interval would otherwise
    // be absent from the saved records.
    hw_native_flush();
    ppu_native_observe();

    Builder b;
    if (!b.reserve(CYC_STATE_HEADER_SIZE)) {
        fail(error, size, "out of memory");
        return false;
    }
    u8 *h = b.data;
    std::memcpy(h, "VOVODAZE", 8);
    // The number tells the loader which optional sections to expect: 4 has REGN, 3 has ZAPP, 2 has
    // neither. Region 1 with a zapper gives 4, which may hold both.
    put32(h + 8, hw_region.region == 1 ? 4 : hw_zapper.port ? 3 : 2);
    put32(h + 12, cyc_prg_crc32());
    put32(h + 16, cyc_native_cart_hash);
    put32(h + 20, cyc_state_layout_signature());
    put32(h + 24, name_crc());
    put32(h + 28, cyc_ring_frame);
    // The header was written straight into the reserved space, so its length is added by hand.
    b.length = CYC_STATE_HEADER_SIZE;

    b.add("CPU ", &cpu, sizeof cpu);
    b.add("HW  ", &hw, sizeof hw);
    b.add("TIME", &hw_extra_timing, sizeof hw_extra_timing);
    if (hw_region.region == 1) b.add("REGN", &hw_region, sizeof hw_region);
    if (hw_zapper.port) b.add("ZAPP", &hw_zapper, sizeof hw_zapper);
    // The cartridge writes its own payload straight into the reserved space, which avoids a
    // temporary copy.
    if (u8 *p = b.section("CART", HW_CART_PAYLOAD_SIZE)) hw_cart_save_payload(p);
    // Left out when the size is 0; the loader then insists that it is absent.
    if (u32 n = hw_cart_chrr_size())
        if (u8 *p = b.section("CHRR", n)) hw_cart_save_chrr(p);
    b.add("PPU ", &ppu, sizeof ppu);
    b.add("PICI", hw_frame_index, PICI_SIZE);
    b.add("PICL", hw_frame_lines, PICL_SIZE);
    b.add("PICB", hw_frame_bg, PICB_SIZE);
    b.add("PICR", hw_ppu_raster, PICR_SIZE);
    size_t apu_size = 0;
    const apu_state *apu = apu_state_ptr(&apu_size);
    b.add("APU ", apu, apu_size);
    // A call with null returns the size, and the second call fills exactly that much.
    const size_t aout = apu_output_save(nullptr, 0);
    if (u8 *p = b.section("AOUT", aout)) apu_output_save(p, aout);
    u8 trac[TRAC_SIZE];
    std::memcpy(trac, &cyc_trace_hash, 8);
    std::memcpy(trac + 8, &cyc_trace_cycle, 4);
    b.add("TRAC", trac, sizeof trac);
    if (cyc_is_fds()) {
        size_t n = fds_media_serialize(nullptr, 0);
        if (u8 *p = b.section("FDSM", n)) fds_media_serialize(p, n);
        u64 hle = 0;
        void *rec = fds_hle_state_ptr(&hle);
        b.add("FDSH", rec, hle);
    }
    // Tested before the host and mod callbacks, so they are not called for an image that is
    // already lost.
    if (b.failed) {
        std::free(b.data);
        fail(error, size, "out of memory");
        return false;
    }

    if (s_host.save) {
        const size_t n = s_host.save(nullptr, 0);
        u8 *tmp = static_cast<u8 *>(std::malloc(n ? n : HOST_MIN_ALLOC));
        // The host must report the same size in both calls. If its state grew or shrank in
        // between, the save is given up.
        const bool ok = tmp && s_host.save(tmp, n) == n;
        if (ok) b.add("HOST", tmp, n);
        std::free(tmp);
        if (!ok) {
            std::free(b.data);
            fail(error, size, "host section failed");
            return false;
        }
    }

    for (int i = 0; i < s_block_count; ++i) {
        const nes_mod_savestate_entry &row = s_blocks[i];
        if (!row.id[0] || !row.get) continue;
        // The whole capacity is reserved before the block writes into it.
        if (!b.reserve(8 + CYC_STATE_MOD_ID_SIZE + CYC_STATE_MOD_BLOCK_MAX)) break;
        // Taken after the reserve, which may have moved the buffer.
        u8 *head = b.data + b.length;
        u8 *id = head + 8;
        std::memset(id, 0, CYC_STATE_MOD_ID_SIZE);
        // Leaves at least one zero at the end of the field; find_block compares the padding as
        // well.
        std::memcpy(id, row.id, strnlen(row.id, CYC_STATE_MOD_ID_SIZE - 1));
        const int got = row.get(id + CYC_STATE_MOD_ID_SIZE, static_cast<int>(CYC_STATE_MOD_BLOCK_MAX));
        // The cast also catches a negative result: -1 becomes 4294967295, far above the limit. One
        // block that fails abandons the whole save.
        if (static_cast<unsigned>(got) > CYC_STATE_MOD_BLOCK_MAX) {
            std::free(b.data);
            if (error && size) std::snprintf(error, size, "mod state '%s' does not fit; nothing saved", row.id);
            return false;
        }
        // The head is written last, when the size is known. Only the bytes used are added to the
        // length, so the next section starts over the unused rest of the reservation. A block that
        // returns 0 still gets a section holding just its id.
        std::memcpy(head, row.presentation ? "MOUT" : "MOD ", 4);
        put32(head + 4, CYC_STATE_MOD_ID_SIZE + static_cast<u32>(got));
        b.length += 8 + CYC_STATE_MOD_ID_SIZE + static_cast<size_t>(got);
    }
    b.add("END ", nullptr, 0);
    if (b.failed) {
        std::free(b.data);
        fail(error, size, "out of memory");
        return false;
    }
    *image = b.data;
    *length = b.length;
    return true;
}

// Finds the picture in an image and converts it, without touching the machine. `argb` needs room
// for 256 * 240 entries. Version, program and layout are not compared, so a picture can be shown
// for an image that cyc_state_load would refuse.
bool cyc_state_picture(const void *image, size_t length, u32 *argb) {
    const u8 *img = static_cast<const u8 *>(image);
    if (!img || !argb || length < CYC_STATE_HEADER_SIZE || std::memcmp(img, "VOVODAZE", 8) != 0) return false;
    size_t at = CYC_STATE_HEADER_SIZE;
    // `at` never passes `length`, so the subtraction cannot wrap; more than 7 bytes left means
    // that a whole section head can be read.
    while (length - at > 7) {
        const u8 *tag = img + at;
        const u32 n = get32(img + at + 4);
        if (n > length - at - 8 || std::memcmp(tag, "END ", 4) == 0) return false;
        if (std::memcmp(tag, "PICI", 4) == 0) {
            if (n != PICI_SIZE) return false;
            const u8 *p = img + at + 8;
            // The mask keeps the index within 0 to 511, whatever the image holds.
            for (size_t i = 0; i < 256 * 240; ++i) argb[i] = hw_palette_argb[get16(p + 2 * i) & 0x1FF];
            return true;
        }
        at += 8 + static_cast<size_t>(n);
    }
    return false;
}

// Works in two halves: up to the commit, the image is only checked and parsed into locals; after
// it, the live records are overwritten and no step can refuse any more. A new check belongs in the
// first half, or a refusal would leave a half-loaded machine.
bool cyc_state_load(const void *image, size_t length, char *error, size_t size) {
    Section *sections = static_cast<Section *>(std::malloc(sizeof(Section) * MAX_SECTIONS));
    if (!sections) {
        fail(error, size, "out of memory");
        return false;
    }
    // Frees the section list on each of the many return paths.
    struct Free {
        Section *p;
        ~Free() { std::free(p); }
    } release{sections};
    auto refuse = [&](const char *text) {
        fail(error, size, text);
        return false;
    };
    const char *const MISMATCH = "save state sections do not match this machine";

    const u8 *img = static_cast<const u8 *>(image);
    if (!img || length < CYC_STATE_HEADER_SIZE || std::memcmp(img, "VOVODAZE", 8) != 0)
        return refuse("not a save state");
    const u32 version = get32(img + 8);
    // Version 1 is accepted although the save writes only 2 to 4; it differs in having no TIME
    // section.
    if (version < 1 || version > 4) return refuse("save state of another version");
    // Program, cartridge and name must all match, at the header offsets where the save put them.
    if (get32(img + 12) != cyc_prg_crc32() || get32(img + 16) != cyc_native_cart_hash ||
        get32(img + 24) != name_crc())
        return refuse("save state of another program");
    if (get32(img + 20) != cyc_state_layout_signature()) return refuse("save state of another build");

    // Section walk.
    int count = 0;
    size_t at = CYC_STATE_HEADER_SIZE;
    bool ended = false;
    while (length - at > 7 && count < MAX_SECTIONS) {
        const u8 *tag = img + at;
        const u32 n = get32(img + at + 4);
        // Compares against what is left instead of adding to `at`, which could wrap. With 20 bytes
        // left, n may be 12 but not 13.
        if (n > length - at - 8) return refuse("truncated save state");
        // Sections with an unknown tag are listed too, but nothing asks for them, so they are
        // ignored.
        sections[count++] = {tag, n, img + at + 8};
        at += 8 + static_cast<size_t>(n);
        if (std::memcmp(tag, "END ", 4) == 0) {
            ended = true;
            break;
        }
    }
    if (!ended) return refuse("truncated save state");
    // END must finish exactly at the last byte, so two images joined together are refused.
    if (at != length) return refuse("trailing bytes after the save state");
    // END itself is left out of the lookups below.
    const int before_end = count - 1;
    if (before_end == 0) return refuse(MISMATCH);

    // Fixed sections: the first occurrence of each tag counts.
    auto sized = [&](const char *tag, size_t want) -> const Section * {
        // A first section of the wrong size counts as missing, even if a later one with the same
        // tag would fit. The fixed-size copies below depend on this check.
        const Section *s = find(sections, before_end, tag);
        return s && s->length == want ? s : nullptr;
    };
    const size_t apu_size = apu_record_size();
    const Section *s_cpu = sized("CPU ", sizeof(cpu6502_state));
    const Section *s_hw = sized("HW  ", sizeof(hw_state));
    const Section *s_cart = sized("CART", HW_CART_PAYLOAD_SIZE);
    const Section *s_ppu = sized("PPU ", sizeof(ppu_state));
    const Section *s_pici = sized("PICI", PICI_SIZE);
    const Section *s_picl = sized("PICL", PICL_SIZE);
    const Section *s_picb = sized("PICB", PICB_SIZE);
    const Section *s_apu = sized("APU ", apu_size);
    const Section *s_trac = sized("TRAC", TRAC_SIZE);
    const Section *s_picr = sized("PICR", PICR_SIZE);
    // These two are not looked up by a fixed size: AOUT is judged by apu_output_load, and CHRR
    // against the live cartridge.
    const Section *s_aout = find(sections, before_end, "AOUT");
    const Section *s_chrr = find(sections, before_end, "CHRR");
    const u32 chrr = hw_cart_chrr_size();
    if (!s_cpu || !s_hw || !s_cart || !s_ppu || !s_pici || !s_picl || !s_picb || !s_apu || !s_trac || !s_picr ||
        !s_aout || !apu_output_load(s_aout->payload, s_aout->length, false))
        return refuse(MISMATCH);
    // Required at exactly the live size if the cartridge reports one, and forbidden if it reports
    // 0.
    if (chrr ? !s_chrr || s_chrr->length != chrr : s_chrr != nullptr) return refuse(MISMATCH);
    if (!cart_matches_live(s_cart->payload)) return refuse(MISMATCH);

    // Extra scanlines.
    hw_extra_timing_state extra{};
    {
        const Section *t = find(sections, before_end, "TIME");
        // An image of version 1 leaves `extra` at its zero values, which the commit then installs.
        if (version == 1) {
            if (t) return refuse("invalid CPU budget enhancement state");
        } else {
            if (!t || t->length != sizeof extra) return refuse("invalid CPU budget enhancement state");
            const u8 *p = t->payload;
            const u16 lines = get16(p), line = get16(p + 2);
            const u8 active = p[4];
            const bool ok = lines <= 262 && (lines == 0 || cyc_extra_scanlines_supported()) && line <= 262 &&
                            active <= 1 && ((line != 0) == (active == 1)) && p[5] == 0 && get16(p + 6) == 0;
            if (!ok) return refuse("invalid CPU budget enhancement state");
            std::memcpy(&extra, p, sizeof extra);
        }
    }

    // Zapper.
    hw_zapper_state zapper{};
    // Read as u16, -1 is the 0xFFFF that the check below accepts for both coordinates together. An
    // image without ZAPP installs this value.
    zapper.x = zapper.y = -1;
    {
        const Section *z = find(sections, before_end, "ZAPP");
        // Version 3 must have the section and earlier ones must not; version 4 may go either way.
        if ((version == 3 && !z) || (version <= 2 && z)) return refuse("invalid Zapper state");
        if (z) {
            if (z->length != sizeof zapper) return refuse("invalid Zapper state");
            const u8 *p = z->payload;
            const u64 clock = get64(p), deadline = get64(p + 8);
            const u16 x = get16(p + 16), y = get16(p + 18);
            const u8 port = p[20], trigger = p[21];
            // Either both coordinates are 0xFFFF or both lie on the 256 by 240 picture; a mix is
            // refused.
            const bool aim = (x == 0xFFFF && y == 0xFFFF) || (x < 256 && y <= 239);
            // The order test comes first because the difference is unsigned and would wrap for a
            // deadline already past. A deadline 6820 ahead of the clock passes, 6821 does not.
            const bool ok = (port == 1 || port == 2) && trigger <= 1 && aim && get16(p + 22) == 0 &&
                            !(deadline > clock && deadline - clock > 6820);
            if (!ok) return refuse("invalid Zapper state");
            std::memcpy(&zapper, p, sizeof zapper);
        }
    }

    // Region.
    hw_region_timing region{};
    {
        const char *const REGION = "save state has incompatible region or invalid clock phase";
        const Section *r = find(sections, before_end, "REGN");
        if ((version == 4) != (r != nullptr)) return refuse(REGION);
        if (r) {
            if (r->length != sizeof region) return refuse(REGION);
            std::memcpy(&region, r->payload, sizeof region);
        }
        // A state loads only on a machine of its own region. Without REGN the region is 0, so the
        // live one must be 0 as well. Phase runs from 0 to 4 in region 1 and is 0 elsewhere.
        bool ok = region.region == hw_region.region && (region.region == 1 ? region.phase <= 4 : region.phase == 0);
        for (u8 b : region.pad) ok = ok && b == 0;
        if (ok && version == 4) {
            hw_state bus;
            std::memcpy(&bus, s_hw->payload, sizeof bus);
            // The first two fields of the PPU record, read straight from the payload.
            const u16 scanline = get16(s_ppu->payload), dot = get16(s_ppu->payload + 2);
            ok = region.region == 1 && bus.tick <= 16 && bus.align <= 3 && scanline <= 311 && dot <= 340;
        }
        if (!ok) return refuse(REGION);
    }

    // Records the machine's timing relies on: a field outside the range the
    // hardware keeps it in can stop the frame from ever ending.
    {
        // Local copies again, because payloads may be misaligned. The live records must not change
        // before every test has passed.
        hw_state bus;
        std::memcpy(&bus, s_hw->payload, sizeof bus);
        cpu6502_state c;
        std::memcpy(&c, s_cpu->payload, sizeof c);
        apu_state a;
        std::memcpy(&a, s_apu->payload, sizeof a);
        ppu_state p;
        std::memcpy(&p, s_ppu->payload, sizeof p);
        const bool pal = region.region == 1;
        char field[48] = "";
        // Stops at the first record that fails, so `field` holds the name that test wrote. A tick
        // of 13 outside region 1 gives "HW field tick". The order matters: the PPU test receives
        // the bus record, and the raster test the PPU record, only after each has passed its own
        // test.
        const char *section = !cpu_in_range(c, field, sizeof field)                           ? "CPU"
                              : !bus_in_range(bus, pal, field, sizeof field)                  ? "HW"
                              : !apu_state_in_range(a, pal, field, sizeof field)               ? "APU"
                              : !ppu_state_in_range(p, bus, pal, field, sizeof field)          ? "PPU"
                              : !ppu_raster_in_range(s_picr->payload, p, field, sizeof field) ? "PICR"
                                                                                               : nullptr;
        if (section) {
            if (error && size)
                std::snprintf(error, size, "invalid save state: %s field %s out of range", section, field);
            return false;
        }
    }

    // Disk sections.
    const Section *s_fdsm = find(sections, before_end, "FDSM");
    const Section *s_fdsh = find(sections, before_end, "FDSH");
    if (cyc_is_fds()) {
        // Both disk sections must be present, and the media section is tried with false here; the
        // commit repeats the call with true.
        if (!s_fdsm || !s_fdsh || s_fdsh->length != fds_hle_size() ||
            !fds_media_deserialize(s_fdsm->payload, s_fdsm->length, false))
            return refuse("save state of another disk image or FDS options");
    } else if (s_fdsm || s_fdsh) {
        return refuse("save state of a disk program");
    }

    // Host section.
    const Section *s_host_sec = find(sections, before_end, "HOST");
    // A host that can load needs its section and may refuse it; without such a host the section
    // must be absent.
    if (s_host.load ? !s_host_sec || !s_host.load(s_host_sec->payload, s_host_sec->length, false)
                    : s_host_sec != nullptr)
        return refuse("save state's host section does not match this host");

    // Mod validators.
    for (int i = 0; i < s_block_count; ++i) {
        const nes_mod_savestate_entry &row = s_blocks[i];
        if (!row.validator) continue;
        const Section *s = find_block(sections, before_end, row);
        // A validator is also called when its block is not in the image, with null and 0, and
        // decides whether that is acceptable. A block saved empty gives a size of 0 too, but a
        // pointer that is not null.
        const u8 *data = s ? s->payload + CYC_STATE_MOD_ID_SIZE : nullptr;
        const unsigned n = s ? s->length - CYC_STATE_MOD_ID_SIZE : 0;
        if (!row.validator(data, n)) {
            if (error && size) std::snprintf(error, size, "mod state '%s' is incompatible; nothing loaded", row.id);
            return false;
        }
    }

    // Commit.
    const u64 counter = cyc_cycle_count();
    // The record copies stay between this call and hr_clock_resume, as they do in a snapshot
    // restore.
    hr_clock_cut();
    discard_native_interval();
    std::memcpy(&cpu, s_cpu->payload, sizeof cpu);
    std::memcpy(&hw, s_hw->payload, sizeof hw);
    cyc_cycle_counter_replaced(counter);
    hw_extra_timing = extra;
    hw_zapper = zapper;
    hw_region = region;
    hw_cart_load_payload(s_cart->payload, s_cart->length);
    // `s_chrr` is known not to be null here, since a nonzero size was matched against it above.
    if (chrr) hw_cart_load_chrr(s_chrr->payload, s_chrr->length);
    std::memcpy(&ppu, s_ppu->payload, sizeof ppu);
    std::memcpy(hw_frame_index, s_pici->payload, PICI_SIZE);
    std::memcpy(hw_frame_lines, s_picl->payload, PICL_SIZE);
    std::memcpy(hw_frame_bg, s_picb->payload, PICB_SIZE);
    std::memcpy(hw_ppu_raster, s_picr->payload, PICR_SIZE);
    std::memcpy(apu_state_ptr(nullptr), s_apu->payload, apu_size);
    apu_output_load(s_aout->payload, s_aout->length, true);
    std::memcpy(&cyc_trace_hash, s_trac->payload, 8);
    std::memcpy(&cyc_trace_cycle, s_trac->payload + 8, 4);
    if (cyc_is_fds()) {
        fds_media_deserialize(s_fdsm->payload, s_fdsm->length, true);
        u64 n = 0;
        u8 *rec = static_cast<u8 *>(fds_hle_state_ptr(&n));
        // The first 6 bytes of the live record are kept and only the rest is loaded: a record of
        // 100 bytes takes 94 from the image. The layout signature includes this 6.
        if (n > 6) std::memcpy(rec + 6, s_fdsh->payload + 6, n - 6);
    }
    // From here on, whatever is derived from the records is brought up to date, so these calls
    // must follow the copies.
    ppu_state_reloaded();
    hr_clock_resume();
    hw_cart_sound_reloaded();
    cyc_ramview_revalidate();
    // The image has no section for these flags. They describe the run that was interrupted, so
    // they are cleared instead of loaded.
    hw_frame_end_hit = 0;
    hw_observe_hit = 0;
    hw_frame_done = 0;
    cyc_hook_passed = -1;
    cyc_hook_hit = 0;
    cyc_ring_frame = get32(img + 28);
    // The host and then the mods go last, so their callbacks see the machine already loaded.
    if (s_host.load) s_host.load(s_host_sec->payload, s_host_sec->length, true);
    for (int i = 0; i < s_block_count; ++i) {
        const nes_mod_savestate_entry &row = s_blocks[i];
        nes_mod_savestate_set_fn set = nes_mod_savestate_hook_find_set(row.id);
        if (!set) continue;
        const Section *s = find_block(sections, before_end, row);
        // The pointer leads into the image, which cyc_state_load_file frees after the load, so a
        // block must copy what it wants to keep. As with the validators, a missing block gets null
        // and 0.
        const u8 *data = s ? s->payload + CYC_STATE_MOD_ID_SIZE : nullptr;
        const unsigned n = s ? s->length - CYC_STATE_MOD_ID_SIZE : 0;
        // The machine has been replaced by now, so a block that declines is only reported and the
        // load still succeeds.
        if (!set(data, n)) std::fprintf(stderr, "[cyc state] mod '%s' did not take its state\n", row.id);
    }
    ++cyc_state_load_count;
    return true;
}

// The image is complete in memory before the file is touched, so a save that fails earlier leaves
// an existing file as it was.
bool cyc_state_save_file(const char *path, char *error, size_t size) {
    void *image = nullptr;
    size_t length = 0;
    if (!cyc_state_save(&image, &length, error, size)) return false;
    // A player's file: written where a link points, keeping its mode.
    const bool ok = qarn_atomic_file_store_keep(path, image, length);
    std::free(image);
    if (!ok) fail(error, size, "cannot write the save state file");
    return ok;
}

bool cyc_state_load_file(const char *path, char *error, size_t size) {
    FILE *f = path ? qarn_file_open_read(path, "rb") : nullptr;
    if (!f) {
        // Something other than a regular file is there: it cannot be read.
        const bool not_file = path && (errno == EISDIR || errno == EINVAL);
        fail(error, size, not_file ? "cannot read the save state file" : "no save state there");
        return false;
    }
    // Stays -1 if the seek fails, and the test for n > 0 then refuses it together with an empty
    // file.
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    u8 *data = nullptr;
    bool ok = n > 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) data = static_cast<u8 *>(std::malloc(static_cast<size_t>(n)));
    ok = ok && data && std::fread(data, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
    std::fclose(f);
    if (!ok) {
        std::free(data);
        fail(error, size, "cannot read the save state file");
        return false;
    }
    // The message set by cyc_state_load is passed on unchanged.
    ok = cyc_state_load(data, static_cast<size_t>(n), error, size);
    std::free(data);
    return ok;
}

// ---- Mod save-block registry ----------------------------------------------

extern "C" {
// The last argument picks the section tag: these blocks are saved as "MOD ", presentation blocks
// as "MOUT". An id names one block across both kinds, so registering it again as the other kind
// changes its tag.
int nes_mod_register_savestate_hook(const char *id, nes_mod_savestate_get_fn get, nes_mod_savestate_set_fn set) {
    return register_block(id, get, set, 0);
}

int nes_mod_register_presentation_savestate_hook(const char *id, nes_mod_savestate_get_fn get,
                                                 nes_mod_savestate_set_fn set) {
    return register_block(id, get, set, 1);
}

// The block must be registered first; an unknown id returns 0 and nothing is remembered for later.
int nes_mod_register_savestate_validator(const char *id, nes_mod_savestate_validate_fn validator) {
    if (!id || !validator) return 0;
    const int i = find_block_row(id);
    if (i < 0) return 0;
    s_blocks[i].validator = validator;
    return 1;
}

int nes_mod_savestate_hook_count(void) { return s_block_count; }

// An index out of range gives null. The string belongs to the table and must not be freed.
const char *nes_mod_savestate_hook_id_at(int index) {
    return index >= 0 && index < s_block_count ? s_blocks[index].id : nullptr;
}

nes_mod_savestate_get_fn nes_mod_savestate_hook_get_at(int index) {
    return index >= 0 && index < s_block_count ? s_blocks[index].get : nullptr;
}

nes_mod_savestate_validate_fn nes_mod_savestate_hook_validate_at(int index) {
    return index >= 0 && index < s_block_count ? s_blocks[index].validator : nullptr;
}

// Returns 0 for an index out of range as well, so a caller that must tell that from an ordinary
// block checks the count first.
int nes_mod_savestate_hook_presentation_at(int index) {
    return index >= 0 && index < s_block_count ? s_blocks[index].presentation : 0;
}

nes_mod_savestate_set_fn nes_mod_savestate_hook_find_set(const char *id) {
    if (!id) return nullptr;
    const int i = find_block_row(id);
    return i >= 0 ? s_blocks[i].set : nullptr;
}
}

// ---- Machine snapshot -------------------------------------------------------------

struct cyc_snapshot {
    cpu6502_state cpu;
    hw_state hw;
    hw_extra_timing_state extra;
    hw_zapper_state zapper;
    hw_region_timing region;
    ppu_state ppu;
    u8 raster[sizeof hw_ppu_raster];
    // Allocated apart from the struct. It also holds the live image pointers from the time of the
    // copy, which a restore does not use.
    hw_cart_state *cart;
    u8 *chr_ram;
    u32 chr_ram_size;
    u8 *apu;
    u8 *aout;
    size_t aout_size;
    u8 *fds_media;
    size_t fds_media_size;
    u8 *fds_hle;
    size_t fds_hle_size;
    u8 *ramview;
    size_t ramview_size;
    u8 *sound;
    size_t sound_size;
    u64 ramview_stats[sizeof cyc_ramview_stats / sizeof cyc_ramview_stats[0]];
    u8 frame_done, observe_hit, frame_end_hit;
    u32 dma_stalls;
    u32 wram_bytes;  // work-RAM bytes the cartridge copy holds
    bool full;       // the whole cartridge record was copied
};

namespace {
// These offsets split the cartridge record into head, work RAM and tail. A field added between
// `ram` and `wram_present` would be missed by the partial copy.
constexpr size_t CART_HEAD = offsetof(hw_cart_state, ram);
constexpr size_t CART_TAIL = offsetof(hw_cart_state, wram_present);
constexpr size_t CART_RAM_BYTES = sizeof(hw_cart_state::ram);

// A size of 0 still gives a pointer, so null means only that memory ran out.
u8 *alloc_at_least_one(size_t n) { return static_cast<u8 *>(std::malloc(n ? n : 1)); }

// Copies everything but the cartridge record, which the two take functions handle in their own
// ways. The flush comes first, as in a save, so that pending work is part of the copy.
void snapshot_common(cyc_snapshot *s) {
    hw_native_flush();
    s->cpu = cpu;
    s->hw = hw;
    s->extra = hw_extra_timing;
    s->zapper = hw_zapper;
    s->region = hw_region;
    s->ppu = ppu;
    std::memcpy(s->raster, hw_ppu_raster, sizeof s->raster);
    if (s->chr_ram_size && hw_cart_chrr_size() == s->chr_ram_size) hw_cart_save_chrr(s->chr_ram);
    std::memcpy(s->apu, apu_state_ptr(nullptr), sizeof(apu_state));
    apu_output_save(s->aout, s->aout_size);
    if (s->fds_media_size) fds_media_snapshot(s->fds_media);
    u64 hle = 0;
    const void *rec = fds_hle_state_ptr(&hle);
    if (s->fds_hle_size && hle == s->fds_hle_size) std::memcpy(s->fds_hle, rec, s->fds_hle_size);
    if (s->ramview_size) cyc_ramview_snapshot_save(s->ramview);
    if (s->sound_size && hw_cart_sound_snapshot_size() == s->sound_size) hw_cart_sound_snapshot(s->sound);
    std::memcpy(s->ramview_stats, cyc_ramview_stats, sizeof s->ramview_stats);
    s->frame_done = hw_frame_done;
    s->observe_hit = hw_observe_hit;
    s->frame_end_hit = hw_frame_end_hit;
    s->dma_stalls = hw_dma_stalls;
}
}  // namespace

cyc_snapshot *cyc_snapshot_new() {
    // Zeroed, so that after a partial failure cyc_snapshot_free finds null in each pointer that
    // was not set.
    cyc_snapshot *s = static_cast<cyc_snapshot *>(std::calloc(1, sizeof(cyc_snapshot)));
    if (!s) return nullptr;
    // Sizes come from the machine as it is now, so the cartridge must be in place before a
    // snapshot is made.
    s->chr_ram_size = hw_cart_chrr_size();
    s->aout_size = apu_output_save(nullptr, 0);
    s->fds_media_size = fds_media_snapshot_size();
    s->fds_hle_size = fds_hle_size();
    s->ramview_size = cyc_ramview_snapshot_size();
    s->sound_size = hw_cart_sound_snapshot_size();
    s->cart = static_cast<hw_cart_state *>(std::malloc(sizeof(hw_cart_state)));
    s->chr_ram = alloc_at_least_one(s->chr_ram_size);
    s->apu = alloc_at_least_one(sizeof(apu_state));
    s->aout = alloc_at_least_one(s->aout_size);
    s->fds_media = alloc_at_least_one(s->fds_media_size);
    s->fds_hle = alloc_at_least_one(s->fds_hle_size);
    s->ramview = alloc_at_least_one(s->ramview_size);
    s->sound = alloc_at_least_one(s->sound_size);
    if (!s->cart || !s->chr_ram || !s->apu || !s->aout || !s->fds_media || !s->fds_hle || !s->ramview || !s->sound) {
        cyc_snapshot_free(s);
        return nullptr;
    }
    return s;
}

// Accepts null and a partly built snapshot, because std::free ignores null.
void cyc_snapshot_free(cyc_snapshot *s) {
    if (!s) return;
    std::free(s->cart);
    std::free(s->chr_ram);
    std::free(s->apu);
    std::free(s->aout);
    std::free(s->fds_media);
    std::free(s->fds_hle);
    std::free(s->ramview);
    std::free(s->sound);
    std::free(s);
}

void cyc_snapshot_take(cyc_snapshot *s) {
    snapshot_common(s);
    std::memcpy(s->cart, &hw_cart, sizeof hw_cart);
    s->wram_bytes = CART_RAM_BYTES;
    s->full = true;
}

// Takes a smaller copy for four mappers by leaving out the work RAM the cartridge does not use.
// Other mappers, and a cartridge that fills the whole array, get the full copy, which would save
// nothing or is not covered here.
void cyc_snapshot_take_isolated(cyc_snapshot *s) {
    snapshot_common(s);
    const u16 m = hw_cart.mapper;
    const bool common = (m == 0 || m == 1 || m == 4 || m == 66) && hw_cart.wram_size <= CART_RAM_BYTES;
    if (!common || (hw_cart.wram_present && hw_cart.wram_size == CART_RAM_BYTES)) {
        cyc_snapshot_take(s);
        return;
    }
    u8 *dst = reinterpret_cast<u8 *>(s->cart);
    const u8 *src = reinterpret_cast<const u8 *>(&hw_cart);
    std::memcpy(dst, src, CART_HEAD);
    std::memcpy(dst + CART_TAIL, src + CART_TAIL, sizeof(hw_cart_state) - CART_TAIL);
    // With 8192 bytes of work RAM present, only those are copied; with none present, 0. The rest
    // of the array in the copy stays unset, so readers must keep to `wram_bytes`.
    s->wram_bytes = hw_cart.wram_present ? hw_cart.wram_size : 0;
    if (s->wram_bytes) std::memcpy(dst + CART_HEAD, src + CART_HEAD, s->wram_bytes);
    s->full = false;
}

void cyc_snapshot_restore(const cyc_snapshot *s) {
    // Same order as in the commit of a load: count, clock cut, interval dropped, records replaced,
    // counter told.
    const u64 counter = cyc_cycle_count();
    hr_clock_cut();
    discard_native_interval();
    cpu = s->cpu;
    hw = s->hw;
    cyc_cycle_counter_replaced(counter);
    hw_extra_timing = s->extra;
    hw_zapper = s->zapper;
    hw_region = s->region;
    ppu = s->ppu;
    std::memcpy(hw_ppu_raster, s->raster, sizeof s->raster);
    // The image buffers are not part of the snapshot. The live pointers are kept aside because the
    // record copy overwrites them with those from the time of the take.
    u8 *prg = hw_cart.prg_data, *chr = hw_cart.chr_data;
    if (s->full) {
        std::memcpy(&hw_cart, s->cart, sizeof hw_cart);
    } else {
        u8 *dst = reinterpret_cast<u8 *>(&hw_cart);
        const u8 *src = reinterpret_cast<const u8 *>(s->cart);
        std::memcpy(dst, src, CART_HEAD);
        // Live work RAM beyond `wram_bytes` keeps its present contents.
        if (s->wram_bytes) std::memcpy(dst + CART_HEAD, src + CART_HEAD, s->wram_bytes);
        std::memcpy(dst + CART_TAIL, src + CART_TAIL, sizeof(hw_cart_state) - CART_TAIL);
    }
    // Put back before the CHR RAM is loaded, so the cartridge has its live buffers again by then.
    hw_cart.prg_data = prg;
    hw_cart.chr_data = chr;
    if (s->chr_ram_size && hw_cart_chrr_size() == s->chr_ram_size) hw_cart_load_chrr(s->chr_ram, s->chr_ram_size);
    std::memcpy(apu_state_ptr(nullptr), s->apu, sizeof(apu_state));
    apu_output_load(s->aout, s->aout_size, true);
    if (s->fds_media_size) fds_media_restore(s->fds_media);
    u64 hle = 0;
    void *rec = fds_hle_state_ptr(&hle);
    // The whole record goes back here, including the first 6 bytes that an image load leaves
    // alone.
    if (s->fds_hle_size && hle == s->fds_hle_size) std::memcpy(rec, s->fds_hle, s->fds_hle_size);
    if (s->sound_size && hw_cart_sound_snapshot_size() == s->sound_size) hw_cart_sound_restore(s->sound);
    if (s->ramview_size) cyc_ramview_snapshot_restore(s->ramview);
    std::memcpy(cyc_ramview_stats, s->ramview_stats, sizeof cyc_ramview_stats);
    // Unlike an image load, which clears these flags, a restore brings back their values from the
    // take.
    hw_frame_done = s->frame_done;
    hw_observe_hit = s->observe_hit;
    hw_frame_end_hit = s->frame_end_hit;
    hw_dma_stalls = s->dma_stalls;
    ppu_state_reloaded();
    hr_clock_resume();
}

// Points into the snapshot itself: a write changes what the next restore installs, and the pointer
// ends with the snapshot.
u8 *cyc_snapshot_cpu_ram(cyc_snapshot *s) { return s->hw.ram; }

u8 *cyc_snapshot_cart_ram(cyc_snapshot *s, size_t *length) {
    size_t n;
    // The length never exceeds `wram_bytes`, so bytes that were not copied are not offered. A full
    // copy with 8192 bytes of work RAM present gives 8192. Mapper 20 ignores `wram_present` and is
    // capped at 32768.
    if (s->cart->mapper == 20)
        n = s->wram_bytes < 32768 ? s->wram_bytes : 32768;
    else if (!s->cart->wram_present)
        n = 0;
    else
        n = s->cart->wram_size < s->wram_bytes ? s->cart->wram_size : s->wram_bytes;
    if (length) *length = n;
    // Not null even when the length is 0, so the length decides whether there is anything to read.
    return s->cart->ram;
}

u32 cyc_snapshot_chr_ram_size(const cyc_snapshot *s) { return s->chr_ram_size; }
