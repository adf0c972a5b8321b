#include "nes/cyc_trace.h"

#include <cinttypes>

u8 cyc_trace_enabled = 0;
FILE *cyc_trace_file = nullptr;
u64 cyc_trace_hash = 0;
u32 cyc_trace_cycle = 0;
u32 cyc_ring_frame = 0;
void (*cyc_trace_cycle_hook)(const cyc_trace_cycle_info *info) = nullptr;

namespace {
u8 have_access = 0;
u16 access_addr = 0;
u8 access_value = 0;
u8 access_write = 0;
u8 is_dma = 0;
u8 is_halt = 0;

// Polynomial hash p = p * 131 + entry over a run of entries.
template <typename T>
u64 poly(u64 p, const T *data, size_t n) {
    for (size_t i = 0; i < n; ++i) p = p * 131u + data[i];
    return p;
}

void dump_bytes(FILE *out, const char *name, const u8 *data, size_t n, u8 mask) {
    for (size_t off = 0; off < n; off += 32) {
        std::fprintf(out, "%s %04X:", name, static_cast<unsigned>(off));
        for (size_t i = off; i < n && i < off + 32; ++i) std::fprintf(out, " %02X", data[i] & mask);
        std::fputc('\n', out);
    }
}
}  // namespace

u64 cyc_trace_mix(u64 h, u64 v) { return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)); }

void cyc_trace_instruction(u16 pc, u8 a, u8 x, u8 y, u8 s, u8 p) {
    u64 v = (1ull << 48) + (static_cast<u64>(pc) << 32) + (static_cast<u64>(a) << 24) +
            (static_cast<u64>(x) << 16) + (static_cast<u64>(y) << 8) + s;
    cyc_trace_hash = cyc_trace_mix(cyc_trace_hash, v);
    cyc_trace_hash = cyc_trace_mix(cyc_trace_hash, p);
    if (cyc_trace_file)
        std::fprintf(cyc_trace_file, "%u INSN PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X\n", cyc_trace_cycle, pc, a,
                     x, y, s, p);
}

void cyc_trace_access(u16 address, u8 value, u8 write) {
    if (have_access) return;
    have_access = 1;
    access_addr = address;
    access_value = value;
    access_write = write ? 1 : 0;
}

void cyc_trace_dma(u8 halt) {
    is_dma = 1;
    is_halt = halt ? 1 : 0;
}

void cyc_trace_reset_latch() {
    have_access = is_dma = is_halt = access_write = 0;
    access_addr = 0;
    access_value = 0;
}

void cyc_trace_cycle_end(u8 done, u8 db) {
    u16 addr = have_access ? access_addr : 0;
    u8 value = have_access ? access_value : 0;
    char kind = have_access ? (access_write ? 'W' : 'R') : '-';
    if (cyc_trace_cycle_hook) {
        cyc_trace_cycle_info info{cyc_trace_cycle, addr, value, db, static_cast<u8>(kind), is_dma, is_halt, done};
        cyc_trace_cycle_hook(&info);
    }
    if (is_dma && is_halt) {
        cyc_trace_hash = cyc_trace_mix(cyc_trace_hash, 2ull << 48);
        if (cyc_trace_file) std::fprintf(cyc_trace_file, "%u H (%04X)\n", cyc_trace_cycle, access_addr);
    } else if (is_dma) {
        char k = have_access ? (access_write ? 'w' : 'r') : 'M';
        u64 v = (static_cast<u64>(static_cast<u8>(k)) << 40) + (static_cast<u64>(addr) << 16) +
                (static_cast<u64>(value) << 8) + db;
        cyc_trace_hash = cyc_trace_mix(cyc_trace_hash, v);
        if (cyc_trace_file) std::fprintf(cyc_trace_file, "%u %c %04X %02X db=%02X%s\n", cyc_trace_cycle, k, addr, value, db, "");
    } else {
        u64 v = (static_cast<u64>(done ? 1 : 0) << 48) + (static_cast<u64>(static_cast<u8>(kind)) << 40) +
                (static_cast<u64>(addr) << 16) + (static_cast<u64>(value) << 8) + db;
        cyc_trace_hash = cyc_trace_mix(cyc_trace_hash, v);
        if (cyc_trace_file)
            std::fprintf(cyc_trace_file, "%u %c %04X %02X db=%02X%s\n", cyc_trace_cycle, kind, addr, value, db,
                         done ? " done" : "");
    }
    ++cyc_trace_cycle;
    cyc_trace_reset_latch();
}

u64 cyc_mem_hash(u64 seed, const u8 *cpu_ram, const u8 *ciram, size_t ciram_size, const u8 *oam, const u8 *palette,
                 const u8 *chr_ram, size_t chr_ram_size, const u8 *cart_ram, size_t cart_ram_size, const u16 *frame) {
    u64 h = seed;
    h = cyc_trace_mix(h, poly<u8>(0, cpu_ram, 2048));
    h = cyc_trace_mix(h, poly<u8>(0, ciram, ciram_size));
    u64 p = poly<u8>(0, oam, 256);
    for (int i = 0; i < 32; ++i) p = p * 131u + (palette[i] & 0x3F);
    h = cyc_trace_mix(h, p);
    if (chr_ram) h = cyc_trace_mix(h, poly<u8>(0, chr_ram, chr_ram_size));
    if (cart_ram) h = cyc_trace_mix(h, poly<u8>(0, cart_ram, cart_ram_size));
    return cyc_trace_mix(h, poly<u16>(0, frame, 61440));
}

void cyc_mem_dump(FILE *out, u64 seed, const u8 *cpu_ram, const u8 *ciram, size_t ciram_size, const u8 *oam,
                  const u8 *palette, const u8 *chr_ram, size_t chr_ram_size, const u8 *cart_ram, size_t cart_ram_size,
                  const u16 *frame) {
    std::fprintf(out, "cycles %llu\n", static_cast<unsigned long long>(seed));
    dump_bytes(out, "ram", cpu_ram, 2048, 0xFF);
    dump_bytes(out, "ciram", ciram, ciram_size, 0xFF);
    dump_bytes(out, "oam", oam, 256, 0xFF);
    dump_bytes(out, "palette", palette, 32, 0x3F);
    if (chr_ram) dump_bytes(out, "chr_ram", chr_ram, chr_ram_size, 0xFF);
    if (cart_ram) dump_bytes(out, "wram", cart_ram, cart_ram_size, 0xFF);
    for (int row = 0; row < 240; ++row) {
        std::fprintf(out, "frame %3d:", row);
        for (int x = 0; x < 256; ++x) std::fprintf(out, " %03X", frame[row * 256 + x]);
        std::fputc('\n', out);
    }
}
