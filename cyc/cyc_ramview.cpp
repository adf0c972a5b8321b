#include "cyc/cyc_ramview.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cyc/cyc_native.h"
#include "cyc/cyc_native_tables.h"
#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_native.h"
#include "nes/hw_prg_guard.h"
#include "nes/hw_services.h"
#include "net/services/qhash_fnv1a.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

u64 cyc_ramview_stats[7];
u8 cyc_ram_code_dirty = 0;

namespace {
constexpr u32 kIndexes = 34816;
constexpr u32 kGroups = kIndexes / 1024;
constexpr u32 kMaxVariants = 32768;
constexpr u32 kMaxSnapshots = 256;
constexpr u32 kSnap = 1026;
const char *const NAMES[4] = {"unknown", "valid", "invalid", "unusable"};

bool cart_ram = false;  // the board runs code from its RAM ($6000-$7FFF)
bool prg_ram = false;   // the disk system's RAM ($6000-$DFFF)
u32 view_count = 0;
u32 usable_count = 0;
std::vector<u8> state;
std::vector<u32> cand_off, watch_off;
std::vector<u32> cand, watch;
std::vector<u8> watch_byte;
u32 frame_validated = 0, frame_entries = 0;

u32 sat_add(u32 a, u32 b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

// The RAM index of a CPU address in the eligible regions, or -1.
int region_index(u16 a) {
    if (a < 0x0800) return a;
    if (a >= 0x6000 && a <= 0x7FFF && (cart_ram || prg_ram)) return a - 0x5800;
    if (a >= 0x6000 && a <= 0xDFFF && prg_ram) return a - 0x5800;
    return -1;
}

bool in_cart_ram(u16 a) { return (a >= 0x6000 && a <= 0x7FFF && cart_ram) || (a >= 0x6000 && a <= 0xDFFF && prg_ram); }

u8 ram_byte(u16 a) {
    if (a < 0x0800) return hw.ram[a];
    return hw_cart.ram[(a - 0x6000) & (sizeof hw_cart.ram - 1)];
}

bool validate(u32 v) {
    const cyc_native_ram_view &rv = *cyc_native_ram_views[v];
    u32 k = 0;
    for (u16 r = 0; r < rv.run_count; ++r)
        for (u16 i = 0; i < rv.runs[r].length; ++i, ++k)
            if (ram_byte(static_cast<u16>(rv.runs[r].address + i)) != rv.bytes[k]) return false;
    return true;
}

void on_code_write(u16 index, u8 value);

// ---------------------------------------------------------------- capture

struct Variant {
    u8 len;
    u8 bytes[3];
    u32 count;
};
struct Snapshot {
    u8 bytes[kSnap];
    u8 starts[128];
    u32 count;
};
struct Volatile {
    u32 image, count;
    u16 address;
    u8 value, used;
};

bool capturing = false;
std::vector<std::vector<Variant>> cap_insn;
std::vector<std::vector<Snapshot>> cap_chunk;
std::vector<Volatile> cap_vol;
u32 cap_vol_n = 0;
u32 cap_dropped = 0;

u16 group_first(u32 g) { return static_cast<u16>(g < 2 ? g * 1024 : g * 1024 + 0x5800); }
u16 index_address(u32 index) { return static_cast<u16>(index < 2048 ? index : index + 0x5800); }

void add_insn(u32 index, const u8 *bytes, u8 len, u32 count) {
    auto &list = cap_insn[index];
    for (Variant &v : list) {
        if (v.len == len && std::memcmp(v.bytes, bytes, len) == 0) {
            v.count = sat_add(v.count, count);
            return;
        }
    }
    if (list.size() >= kMaxVariants) {
        ++cap_dropped;
        return;
    }
    try {
        if (list.size() == list.capacity()) list.reserve(list.empty() ? 2 : list.size() * 2);
        Variant v{len, {0, 0, 0}, count};
        std::memcpy(v.bytes, bytes, len);
        list.push_back(v);
    } catch (const std::bad_alloc &) {
        ++cap_dropped;
    }
}

void add_group_pc(u32 g, u16 pc, const u8 *source, const u8 *bytes, u8 len, u32 count) {
    const u32 offset = static_cast<u32>(pc - group_first(g));
    u32 cl = len;
    const u32 index = g * 1024 + offset;
    if (index < kIndexes) {
        const auto &vars = cap_insn[index];
        for (size_t i = 0; i < vars.size() && cl != 1; ++i)
            for (size_t j = i + 1; j < vars.size(); ++j)
                if (vars[i].bytes[0] == bytes[0] && vars[j].bytes[0] == bytes[0] &&
                    (vars[i].len != vars[j].len || std::memcmp(vars[i].bytes, vars[j].bytes, vars[i].len) != 0)) {
                    cl = 1;
                    break;
                }
    }
    auto &snaps = cap_chunk[g];
    for (size_t s = snaps.size(); s-- > 0;) {
        Snapshot &sn = snaps[s];
        if (offset + cl <= kSnap && std::memcmp(sn.bytes + offset, bytes, cl) == 0) {
            sn.starts[offset >> 3] |= static_cast<u8>(1u << (offset & 7));
            sn.count = sat_add(sn.count, count);
            return;
        }
    }
    if (snaps.size() >= kMaxSnapshots) {
        ++cap_dropped;
        return;
    }
    try {
        if (snaps.size() == snaps.capacity()) snaps.reserve(snaps.empty() ? 2 : snaps.size() * 2);
        Snapshot sn{};
        if (source) {
            std::memcpy(sn.bytes, source, kSnap);
        } else {
            const u16 first = group_first(g);
            for (u32 i = 0; i < kSnap; ++i) {
                u8 b = 0;
                if (!cyc_debug_peek(static_cast<u16>(first + i), &b)) b = 0;
                sn.bytes[i] = b;
            }
        }
        sn.starts[offset >> 3] |= static_cast<u8>(1u << (offset & 7));
        sn.count = count;
        snaps.push_back(sn);
    } catch (const std::bad_alloc &) {
        ++cap_dropped;
    }
}

u32 vol_slot(u16 address, u8 value, u32 image, u32 cap) {
    return ((static_cast<u32>(address) * 0x9E3779B1u) ^ (static_cast<u32>(value) * 0x9E37u) ^ image) % cap;
}

void vol_insert(const Volatile &r) {
    const u32 cap = static_cast<u32>(cap_vol.size());
    for (u32 s = vol_slot(r.address, r.value, r.image, cap);; s = (s + 1) % cap) {
        Volatile &e = cap_vol[s];
        if (!e.used) {
            e = r;
            e.used = 1;
            ++cap_vol_n;
            return;
        }
        if (e.image == r.image && e.address == r.address && e.value == r.value) {
            e.count = sat_add(e.count, r.count);
            return;
        }
    }
}

void add_volatile(u16 address, u8 value, u32 image, u32 count) {
    try {
        if (cap_vol.size() < 2u * (cap_vol_n + 1)) {
            std::vector<Volatile> old;
            old.swap(cap_vol);
            cap_vol.assign(old.empty() ? 1024 : old.size() * 2, Volatile{});
            cap_vol_n = 0;
            for (const Volatile &e : old)
                if (e.used) vol_insert(e);
        }
    } catch (const std::bad_alloc &) {
        ++cap_dropped;
        return;
    }
    vol_insert(Volatile{image, count, address, value, 1});
}

// A line of any length without "\n", every "\r" dropped; false at the end
// of the file when nothing was read.
bool read_line(FILE *f, std::string *out) {
    out->clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') return true;
        if (c != '\r') out->push_back(static_cast<char>(c));
    }
    return any;
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "code" record whose data line decoded into snap.
void merge_code(unsigned addr, u32 count, const std::string &list, const u8 *snap) {
    if (addr > 0xFFFF) return;
    const int index = region_index(static_cast<u16>(addr));
    if (index < 0 || index % 1024 != 0) return;
    const u32 g = static_cast<u32>(index) / 1024;
    size_t pos = 0;
    bool first = true;
    while (pos < list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(pos, comma - pos);
        pos = comma + 1;
        char *end = nullptr;
        const unsigned long pc = std::strtoul(item.c_str(), &end, 16);
        if (item.empty() || *end) continue;
        if (pc < addr || pc - addr > 1023) continue;
        const u32 off = static_cast<u32>(pc - addr);
        u8 bytes[3] = {snap[off], 0, 0};
        u8 len = cpu6502_op_length[bytes[0]];
        for (u32 k = 1; k < len; ++k) bytes[k] = off + k < kSnap ? snap[off + k] : 0;
        add_group_pc(g, static_cast<u16>(pc), snap, bytes, len, first ? count : 0);
        first = false;
    }
}

// False when something is there that cannot be read back (a folder, a
// FIFO, ...): the log must then not be rewritten, or earlier runs are lost.
bool merge_file(const char *path) {
    FILE *f = qarn_file_open_read(path, "rb");
    if (!f) return errno == ENOENT;
    std::string line, pending;
    bool have = read_line(f, &line);
    while (have) {
        unsigned a = 0, v = 0, img = 0, n = 0;
        char text[16];
        int used = 0;
        if (std::sscanf(line.c_str(), "insn %x %15s %u", &a, text, &n) == 3) {
            const size_t tl = std::strlen(text);
            int index = a <= 0xFFFF ? region_index(static_cast<u16>(a)) : -1;
            if (a >= 0x0100 && a <= 0x01FF) index = static_cast<int>(a);
            if (index >= 0 && tl >= 2 && tl <= 7) {
                u8 bytes[3] = {0, 0, 0};
                bool ok = true;
                const size_t len = tl / 2;
                for (size_t i = 0; i < len && ok; ++i) {
                    const int h = hexval(text[2 * i]), l = hexval(text[2 * i + 1]);
                    ok = h >= 0 && l >= 0;
                    bytes[i] = static_cast<u8>(h << 4 | l);
                }
                if (ok && len <= 3) add_insn(static_cast<u32>(index), bytes, static_cast<u8>(len), n);
            }
        } else if (std::sscanf(line.c_str(), "volatile %x %x %x %u", &a, &v, &img, &n) == 4) {
            if (a <= 0xFFFF && v <= 0xFF) add_volatile(static_cast<u16>(a), static_cast<u8>(v), img, n);
        } else if (std::sscanf(line.c_str(), "code %x %15s %u %n", &a, text, &n, &used) >= 3 && used > 0 &&
                   static_cast<size_t>(used) < line.size()) {
            const std::string list = line.substr(static_cast<size_t>(used));
            const u32 count = n;
            const unsigned addr = a;
            have = read_line(f, &line);
            if (!have) break;
            if (line.rfind("data ", 0) != 0) continue;  // try this line as a record
            u8 snap[kSnap];
            bool ok = line.size() == 5 + 2 * kSnap;
            for (u32 i = 0; i < kSnap && ok; ++i) {
                const int h = hexval(line[5 + 2 * i]), l = hexval(line[6 + 2 * i]);
                ok = h >= 0 && l >= 0;
                snap[i] = static_cast<u8>(h << 4 | l);
            }
            if (ok) merge_code(addr, count, list, snap);
        }
        have = read_line(f, &line);
    }
    const bool read_ok = !std::ferror(f);
    std::fclose(f);
    return read_ok;
}

void on_code_write(u16 index, u8 value) {
    if (index >= watch_off.size() - 1) return;
    bool expected = false;
    for (u32 k = watch_off[index]; k < watch_off[index + 1]; ++k) {
        const u32 v = watch[k];
        if (watch_byte[k] == value) expected = true;
        if (state[v] == CYC_RAMVIEW_VALID) {
            state[v] = CYC_RAMVIEW_UNKNOWN;
            ++cyc_ramview_stats[4];
            cyc_ram_code_dirty = 1;
        } else if (state[v] == CYC_RAMVIEW_INVALID) {
            state[v] = CYC_RAMVIEW_UNKNOWN;
        }
    }
    if (!expected && capturing && watch_off[index] < watch_off[index + 1])
        add_volatile(index_address(index), value, cyc_native_ram_views[watch[watch_off[index]]]->image, 1);
}
}  // namespace

void cyc_ramview_power_on() {
    std::memset(cyc_ramview_stats, 0, sizeof cyc_ramview_stats);
    cyc_ram_code_dirty = 0;
    hw_code_cart_watch = 0;
    cart_ram = hw_cart_code_ram_supported();
    prg_ram = hw_cart.mapper == 20;
    view_count = cyc_native_ram_view_count;
    usable_count = 0;
    state.clear();
    cand.clear();
    watch.clear();
    watch_byte.clear();
    std::memset(hw_code_watch, 0, sizeof hw_code_watch);
    hw_code_write = on_code_write;
    cand_off.assign(kIndexes + 1, 0);
    watch_off.assign(kIndexes + 1, 0);
    if (view_count == 0) return;
    state.assign(view_count, CYC_RAMVIEW_UNKNOWN);
    auto eligible_run = [](u16 a, u16 len) {
        if (len == 0) return false;
        const u32 end = static_cast<u32>(a) + len - 1;
        if (end > 0xFFFF) return false;
        const int i0 = region_index(a), i1 = region_index(static_cast<u16>(end));
        if (i0 < 0 || i1 < 0 || (a < 0x0800) != (end < 0x0800)) return false;
        return !(a <= 0x01FF && end >= 0x0100);
    };
    for (u32 v = 0; v < view_count; ++v) {
        const cyc_native_ram_view &rv = *cyc_native_ram_views[v];
        bool ok = rv.entry_count > 0;
        for (u16 e = 0; e < rv.entry_count && ok; ++e) ok = region_index(rv.entries[e]) >= 0;
        for (u16 r = 0; r < rv.run_count && ok; ++r) ok = eligible_run(rv.runs[r].address, rv.runs[r].length);
        state[v] = ok ? CYC_RAMVIEW_UNKNOWN : CYC_RAMVIEW_UNUSABLE;
        if (ok) ++usable_count;
    }
    // Counting pass, then the prefix sums, then the fill.
    std::vector<u32> nc(kIndexes, 0), nw(kIndexes, 0);
    for (u32 v = 0; v < view_count; ++v) {
        if (state[v] == CYC_RAMVIEW_UNUSABLE) continue;
        const cyc_native_ram_view &rv = *cyc_native_ram_views[v];
        for (u16 e = 0; e < rv.entry_count; ++e) ++nc[static_cast<u32>(region_index(rv.entries[e]))];
        for (u16 r = 0; r < rv.run_count; ++r)
            for (u16 i = 0; i < rv.runs[r].length; ++i)
                ++nw[static_cast<u32>(region_index(static_cast<u16>(rv.runs[r].address + i)))];
    }
    for (u32 i = 0; i < kIndexes; ++i) {
        cand_off[i + 1] = cand_off[i] + nc[i];
        watch_off[i + 1] = watch_off[i] + nw[i];
    }
    cand.assign(cand_off[kIndexes], 0);
    watch.assign(watch_off[kIndexes], 0);
    watch_byte.assign(watch_off[kIndexes], 0);
    std::fill(nc.begin(), nc.end(), 0);
    std::fill(nw.begin(), nw.end(), 0);
    for (u32 v = 0; v < view_count; ++v) {
        if (state[v] == CYC_RAMVIEW_UNUSABLE) continue;
        const cyc_native_ram_view &rv = *cyc_native_ram_views[v];
        for (u16 e = 0; e < rv.entry_count; ++e) {
            const u32 i = static_cast<u32>(region_index(rv.entries[e]));
            cand[cand_off[i] + nc[i]++] = v;
        }
        u32 k = 0;
        for (u16 r = 0; r < rv.run_count; ++r) {
            for (u16 j = 0; j < rv.runs[r].length; ++j, ++k) {
                const u32 i = static_cast<u32>(region_index(static_cast<u16>(rv.runs[r].address + j)));
                watch[watch_off[i] + nw[i]] = v;
                watch_byte[watch_off[i] + nw[i]++] = rv.bytes[k];
                hw_code_watch[i] = 1;
            }
        }
        if (rv.entries[0] >= 0x6000) hw_code_cart_watch = 1;
    }
}

int cyc_ramview_find(u16 pc) {
    if (cand.empty()) return -1;  // no RAM view at all: asked before every interpreted instruction
    int index;
    if (hw_prg_modified) {
        if (!(pc >= 0x6000 && pc <= 0x7FFF && cart_ram && hw_cart_code_ram_ready())) return -1;
        index = pc - 0x5800;
    } else {
        index = region_index(pc);
        if (index < 0) return -1;
        if (cart_ram && pc >= 0x6000 && pc <= 0x7FFF && !hw_cart_code_ram_ready()) return -1;
    }
    const u32 i = static_cast<u32>(index);
    if (cand_off.empty() || cand_off[i] == cand_off[i + 1]) return -1;
    for (u32 k = cand_off[i]; k < cand_off[i + 1]; ++k)
        if (state[cand[k]] == CYC_RAMVIEW_VALID) return static_cast<int>(cand[k]);
    for (u32 k = cand_off[i]; k < cand_off[i + 1]; ++k) {
        const u32 v = cand[k];
        if (state[v] != CYC_RAMVIEW_UNKNOWN) continue;
        if (validate(v)) {
            state[v] = CYC_RAMVIEW_VALID;
            ++cyc_ramview_stats[2];
            ++frame_validated;
            return static_cast<int>(v);
        }
        state[v] = CYC_RAMVIEW_INVALID;
        ++cyc_ramview_stats[3];
    }
    return -1;
}

void cyc_ramview_run(int view) {
    while (view >= 0) {
        ++cyc_ramview_stats[1];
        ++frame_entries;
        cyc_ram_code_dirty = 0;
        const bool bracket = in_cart_ram(cpu.pc);
        if (bracket) hw_native_begin();
        cyc_native_ram_views[view]->code();
        if (bracket) hw_native_end();
        if (cyc_ram_code_dirty) ++cyc_ramview_stats[5];
        if (hw_frame_done || cyc_hook_hit || cpu.jam) return;
        view = cyc_ramview_find(cpu.pc);
    }
}

u32 cyc_ramview_count() { return usable_count; }

void cyc_ramview_frame_end() { frame_validated = frame_entries = 0; }
u32 cyc_ramview_frame_validated() { return frame_validated; }
u32 cyc_ramview_frame_entries() { return frame_entries; }

u32 cyc_ramview_validity_size() { return state.empty() ? 0 : view_count; }
void cyc_ramview_validity_get(u8 *dst) {
    if (!state.empty()) std::memcpy(dst, state.data(), state.size());
}
void cyc_ramview_validity_set(const u8 *src) {
    if (!state.empty()) std::memcpy(state.data(), src, state.size());
}

void cyc_ramview_revalidate() {
    for (u8 &s : state)
        if (s != CYC_RAMVIEW_UNUSABLE) s = CYC_RAMVIEW_UNKNOWN;
    cyc_ram_code_dirty = 0;
}

void cyc_ramview_interp(u16 pc) {
    ++cyc_ramview_stats[6];
    if (!capturing) return;
    int index;
    if (pc < 0x0800) {
        if (pc >= 0x0100 && pc <= 0x01FF) return;
        index = pc;
    } else {
        index = region_index(pc);
        if (index < 0) return;
        if (cart_ram && pc >= 0x6000 && pc <= 0x7FFF && !hw_cart_code_ram_ready()) return;
    }
    u8 bytes[3] = {0, 0, 0};
    if (!cyc_debug_peek(pc, &bytes[0])) return;
    const u8 len = cpu6502_op_length[bytes[0]];
    if (len < 1 || len > 3) return;
    for (u8 k = 1; k < len; ++k)
        if (!cyc_debug_peek(static_cast<u16>(pc + k), &bytes[k])) bytes[k] = 0;
    add_insn(static_cast<u32>(index), bytes, len, 1);
    add_group_pc(static_cast<u32>(index) / 1024, pc, nullptr, bytes, len, 1);
}

void cyc_ramview_capture_start() {
    if (capturing) return;
    cap_insn.assign(kIndexes, {});
    cap_chunk.assign(kGroups, {});
    capturing = true;
}

bool cyc_ramview_capturing() { return capturing; }

namespace {

struct capture_text {
    const char *program_name;
    long written;
};

// The capture log's lines: header, instruction variants, code snapshots,
// volatile stores, the dropped count.
void write_capture_log(FILE *f, void *user) {
    capture_text *t = static_cast<capture_text *>(user);
    const char *program_name = t->program_name;
    std::fprintf(f,
                 "# RAM code that ran on the interpreter with no compiled view (cycle backend).\n"
                 "# Written by %s --capture-log (merged across runs); game.toml [game] cycle_capture_file.\n"
                 "# insn ADDR BYTES COUNT | code ADDR HASH COUNT PCS + data HEX (1026 bytes) | volatile ADDR VALUE "
                 "IMAGE COUNT\n",
                 program_name ? program_name : "cyc_interp");
    long &written = t->written;
    for (u32 i = 0; i < kIndexes; ++i) {
        for (const Variant &v : cap_insn[i]) {
            std::fprintf(f, "insn %04X ", index_address(i));
            for (u8 k = 0; k < v.len; ++k) std::fprintf(f, "%02X", v.bytes[k]);
            std::fprintf(f, " %u\n", v.count);
            ++written;
        }
    }
    for (u32 g = 0; g < kGroups; ++g) {
        for (const Snapshot &s : cap_chunk[g]) {
            const u32 h = qhash_fnv1a32(s.bytes, kSnap);
            std::fprintf(f, "code %04X %08X %u ", group_first(g), h, s.count);
            bool first = true;
            for (u32 o = 0; o < 1024; ++o) {
                if (!((s.starts[o >> 3] >> (o & 7)) & 1)) continue;
                std::fprintf(f, first ? "%04X" : ",%04X", static_cast<unsigned>(group_first(g) + o));
                first = false;
            }
            std::fputs("\ndata ", f);
            for (u32 i = 0; i < kSnap; ++i) std::fprintf(f, "%02X", s.bytes[i]);
            std::fputc('\n', f);
        }
    }
    for (const Volatile &e : cap_vol)
        if (e.used) std::fprintf(f, "volatile %04X %02X %08X %u\n", e.address, e.value, e.image, e.count);
    if (cap_dropped) std::fprintf(f, "# %u captures dropped (too many snapshots of one chunk)\n", cap_dropped);
}

}  // namespace

long cyc_ramview_capture_write(const char *path, const char *program_name) {
    if (!capturing) return -1;
    if (!merge_file(path)) return -1;
    // Rewritten whole or not at all: a failed write keeps the earlier runs.
    capture_text text{program_name, 0};
    if (!qarn_atomic_file_store_stream(path, write_capture_log, &text)) return -1;
    return text.written;
}

void cyc_ramview_list(FILE *out) {
    std::fputs("# RAM views: index hash first-last entries folded-bytes runs state\n", out);
    for (u32 v = 0; v < cyc_native_ram_view_count; ++v) {
        const cyc_native_ram_view &rv = *cyc_native_ram_views[v];
        u32 bytes = 0;
        for (u16 r = 0; r < rv.run_count; ++r) bytes += rv.runs[r].length;
        std::fprintf(out, "view %u %08X %04X-%04X %u %u %u %s\n", v, rv.hash, rv.entries[0],
                     rv.entries[rv.entry_count - 1], rv.entry_count, bytes, rv.run_count,
                     state.empty() ? "-" : NAMES[state[v]]);
    }
}
