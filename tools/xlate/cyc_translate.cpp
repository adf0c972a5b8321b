// The offline translator: reads an iNES image, the game's declaration file
// and the feedback logs of earlier runs, finds the code (recursive descent
// from the vectors and from every address the logs report), and writes the
// generated sources: game_cyc.cpp (tables, identity, hook sites, RAM views,
// dispatcher) and game_cyc_bXX.cpp for every 4 KB page of program ROM (the
// chunks of the pages with code).
//
// usage: cyc_translate --out DIR --toml FILE [--toml FILE]... [--rom IMAGE]
//                      [--game] [--seed LOG]... [--capture LOG]...
//                      [--sources-list FILE]
// Messages about the image name it as CYC_TRANSLATE_IMAGE_NAME says when that
// is set (run.sh: the player's own file, of which the build keeps a copy),
// else as --rom gives it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cyc/cyc_cart_image.h"
#include "nes/hw_known_dumps.h"
#include "net/services/qhash_fnv1a.h"
#include "net/services/qnet_sha256.h"
#include "tools/xlate/xlate_emit.h"
#include "tools/xlate/xlate_toml.h"

namespace {

constexpr u32 kGuardSize = 262144;
constexpr unsigned kMaxPages = 64;

struct Site {
    std::string name;
    u16 address = 0;
    int bank = -1;      // 4 KB page of a site in a switchable window
    unsigned bytes = 8; // CRC length; above 16 never matches
    u32 crc = 0;
};

struct RamView {
    u16 group_addr = 0;
    std::vector<u8> snapshot;       // 1,026 bytes from group_addr
    std::vector<u16> starts;        // instruction starts
    u32 hash = 0;
};

struct Options {
    std::string out;
    std::vector<std::string> tomls;
    std::string rom;
    std::string rom_shown;  // the image's name in messages
    bool game = false;
    std::vector<std::string> seeds;
    std::vector<std::string> captures;
};

[[noreturn]] void fail(const std::string &msg) {
    std::fprintf(stderr, "cyc_translate: %s\n", msg.c_str());
    std::exit(2);
}

bool read_text(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFFu);
    return b;
}
// The launcher's digest of an image: SHA-256 of what follows an iNES header
// (or a 512-byte copier header), as 64 lower-case hex digits.
std::string image_sha256_hex(const std::vector<u8> &file) {
    size_t skip = 0;
    if (file.size() > 16 && std::memcmp(file.data(), "NES\x1a", 4) == 0) skip = 16;
    else if (file.size() > 16 && file.size() % 1024 == 512) skip = 512;
    uint8_t digest[32];
    qnet_sha256_compute(file.data() + skip, file.size() - skip, digest);
    std::string hex;
    char b[3];
    for (uint8_t d : digest) {
        std::snprintf(b, sizeof b, "%02x", d);
        hex += b;
    }
    return hex;
}

std::string hex2(unsigned v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
    return b;
}

std::string c_string(const std::string &s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o + "\"";
}

// Writes a file only when its content changed (keeps rebuilds small).
void write_if_changed(const std::string &path, const std::string &text) {
    std::string old;
    if (read_text(path, &old) && old == text) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("cannot write " + path);
}

// ---------------------------------------------------------------- image

struct Image {
    std::vector<u8> file;
    nes_cart_info info{};
    const u8 *prg = nullptr;
    u32 prg_size = 0;
    unsigned pages = 0;  // 4 KB pages
};

// ---------------------------------------------------------------- discovery

class Discovery {
public:
    explicit Discovery(const Image &img) : img_(img) {
        const unsigned n = img.pages;
        for (unsigned s = 0; s < 8; ++s) {
            // Default mapping: the last 32 KB of program ROM at $8000.
            int p = (static_cast<int>(n) - 8 + static_cast<int>(s)) % static_cast<int>(n);
            if (p < 0) p += static_cast<int>(n);
            map_[s].insert(static_cast<unsigned>(p));
        }
    }

    void seed_page(unsigned page, u16 addr) {
        if (addr < 0x8000 || page >= img_.pages) return;
        map_[(addr >> 12) & 7].insert(page);
        todo_.push_back({page, static_cast<unsigned>((addr >> 12) & 7), addr});
    }
    void seed_address(u16 addr) {
        if (addr < 0x8000) return;
        for (unsigned p : map_[(addr >> 12) & 7]) todo_.push_back({p, static_cast<unsigned>((addr >> 12) & 7), addr});
    }
    void seed_vectors() {
        for (unsigned p : std::set<unsigned>(map_[7])) {
            for (u16 v : {0xFFFA, 0xFFFC, 0xFFFE}) {
                u8 lo, hi;
                if (byte(p, 7, v, &lo) && byte(p, 7, static_cast<u16>(v + 1), &hi))
                    target(p, 7, static_cast<u16>(lo | hi << 8), false);
            }
        }
    }

    void run() {
        while (!todo_.empty()) {
            Item it = todo_.back();
            todo_.pop_back();
            visit(it);
        }
    }

    // The program-ROM byte seen at addr through (page, slot), following into
    // the next window as page + 1.
    bool byte(unsigned page, unsigned slot, u16 addr, u8 *out) const {
        const unsigned s = (addr >> 12) & 7;
        if (addr < 0x8000) return false;
        unsigned p;
        if (s == slot)
            p = page;
        else if (s == slot + 1)
            p = page + 1;
        else
            return false;
        if (p >= img_.pages) return false;
        *out = img_.prg[p * 4096u + (addr & 0xFFFu)];
        return true;
    }

    // Instructions per view row (page × 8 + slot), by window offset.
    std::map<unsigned, std::map<u16, xlate_insn>> code;

private:
    struct Item {
        unsigned page, slot;
        u16 addr;
    };
    const Image &img_;
    std::set<unsigned> map_[8];
    std::vector<Item> todo_;

    void target(unsigned page, unsigned slot, u16 t, bool fallthrough) {
        if (t < 0x8000) return;
        const unsigned s = (t >> 12) & 7;
        if (s == slot) {
            todo_.push_back({page, slot, t});
            return;
        }
        // Into another window: followed only where that window is known to
        // show one page (a switchable window's code comes from the seeds).
        if (fallthrough && s == slot + 1 && page + 1 < img_.pages) {
            todo_.push_back({page + 1, s, t});
            return;
        }
        if (map_[s].size() == 1) todo_.push_back({*map_[s].begin(), s, t});
    }

    void visit(const Item &it) {
        if (it.page >= kMaxPages || it.page >= img_.pages) return;
        const unsigned row = it.page * 8 + it.slot;
        const u16 off = it.addr & 0xFFF;
        auto &rowmap = code[row];
        if (rowmap.count(off)) return;
        xlate_insn in{};
        in.addr = it.addr;
        if (!byte(it.page, it.slot, it.addr, &in.bytes[0])) return;
        if (xlate_op_is_jam(in.bytes[0])) return;
        in.len = xlate_op_length[in.bytes[0]];
        for (unsigned k = 1; k < in.len; ++k) {
            const u32 at = it.addr + k;
            if (at > 0xFFFF) return;  // would wrap into RAM
            if (((at >> 12) & 7) != it.slot && (it.page + 1 >= kMaxPages)) return;
            if (!byte(it.page, it.slot, static_cast<u16>(at), &in.bytes[k])) return;
        }
        rowmap[off] = in;
        const u16 next = static_cast<u16>(it.addr + in.len);
        const u16 abs = static_cast<u16>(in.bytes[1] | in.bytes[2] << 8);
        switch (xlate_op_flow(in.bytes[0])) {
        case XF_NEXT: target(it.page, it.slot, next, true); break;
        case XF_BRANCH:
            target(it.page, it.slot, next, true);
            target(it.page, it.slot, static_cast<u16>(next + static_cast<std::int8_t>(in.bytes[1])), false);
            break;
        case XF_JMP: target(it.page, it.slot, abs, false); break;
        case XF_JSR:
            target(it.page, it.slot, abs, false);
            target(it.page, it.slot, next, true);
            break;
        case XF_STOP: break;
        }
    }
};

// ---------------------------------------------------------------- logs

// Miss-log lines ("4k:PP:AAAA n", "BB:AAAA n", "AAAA n") as seeds.
void read_seed_log(const std::string &path, Discovery *d, unsigned pages) {
    std::string text;
    if (!read_text(path, &text)) fail("cannot read " + path);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        unsigned a = 0, b = 0, n = 0;
        if (std::sscanf(line.c_str(), "4k:%x:%x %u", &a, &b, &n) >= 2) {
            if (a < pages && b >= 0x8000 && b <= 0xFFFF) d->seed_page(a, static_cast<u16>(b));
        } else if (std::sscanf(line.c_str(), "%x:%x %u", &a, &b, &n) >= 2) {
            const unsigned page = (a * 2 + ((b >> 12) & 1)) & (pages - 1);
            if (b >= 0x8000 && b <= 0xFFFF) d->seed_page(page, static_cast<u16>(b));
        } else if (std::sscanf(line.c_str(), "%x %u", &a, &n) >= 1) {
            if (a >= 0x8000 && a <= 0xFFFF) d->seed_address(static_cast<u16>(a));
        }
    }
}

// Snapshots of RAM code from capture logs ("code ..." + "data ..." lines).
void read_capture_log(const std::string &path, std::vector<RamView> *views) {
    std::string text;
    if (!read_text(path, &text)) fail("cannot read " + path);
    std::istringstream in(text);
    std::string line;
    std::string pending;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("code ", 0) == 0) {
            pending = line;
            continue;
        }
        if (line.rfind("data ", 0) == 0 && !pending.empty()) {
            unsigned addr = 0, hash = 0, count = 0;
            char pcs[8192] = {0};
            if (std::sscanf(pending.c_str(), "code %x %x %u %8191s", &addr, &hash, &count, pcs) == 4 &&
                line.size() == 5 + 2052) {
                RamView v;
                v.group_addr = static_cast<u16>(addr);
                bool ok = true;
                for (size_t i = 0; i < 1026 && ok; ++i) {
                    unsigned b;
                    ok = std::sscanf(line.c_str() + 5 + 2 * i, "%2x", &b) == 1;
                    v.snapshot.push_back(static_cast<u8>(b));
                }
                std::string list = pcs;
                size_t pos = 0;
                while (ok && pos < list.size()) {
                    size_t c = list.find(',', pos);
                    if (c == std::string::npos) c = list.size();
                    unsigned pc = 0;
                    if (std::sscanf(list.substr(pos, c - pos).c_str(), "%x", &pc) == 1 && pc >= addr &&
                        pc < addr + 1024)
                        v.starts.push_back(static_cast<u16>(pc));
                    pos = c + 1;
                }
                std::sort(v.starts.begin(), v.starts.end());
                v.starts.erase(std::unique(v.starts.begin(), v.starts.end()), v.starts.end());
                v.hash = qhash_fnv1a32(v.snapshot.data(), v.snapshot.size());
                if (ok && !v.starts.empty()) views->push_back(std::move(v));
            }
            pending.clear();
            continue;
        }
        pending.clear();
    }
}

// ---------------------------------------------------------------- emission

struct Emit {
    const Image *img = nullptr;
    const Discovery *disc = nullptr;
    std::set<u16> site_addrs;
    std::vector<u8> code_bits = std::vector<u8>(kGuardSize / 8, 0);
    std::map<unsigned, std::set<unsigned>> page_slots;  // page -> slots with code

    // LDA zp or CMP zp, then BEQ back to it.
    static bool is_idle_loop(const xlate_insn &in, const std::map<u16, xlate_insn> &row, u8 *zp, u8 *next) {
        if ((in.bytes[0] != 0xA5 && in.bytes[0] != 0xC5) || (in.addr & 0xFFF) > 0xFFB) return false;
        auto it = row.find(static_cast<u16>((in.addr & 0xFFF) + 2));
        if (it == row.end()) return false;
        const xlate_insn &br = it->second;
        if (br.bytes[0] != 0xF0 || br.bytes[1] != 0xFC) return false;
        auto nx = row.find(static_cast<u16>((in.addr & 0xFFF) + 4));
        *zp = in.bytes[1];
        // The byte after the loop, as translated.
        if (nx != row.end())
            *next = nx->second.bytes[0];
        else
            return false;
        return true;
    }

    // Whether the instruction continues into the next window.
    static bool straddles(const xlate_insn &in) { return (in.addr & 0xFFF) + in.len > 0x1000; }

    std::string chunk_source(unsigned page, unsigned slot, unsigned block, const std::map<u16, xlate_insn> &row) {
        const u16 block_addr = static_cast<u16>(0x8000 + slot * 0x1000 + block * 0x400);
        const std::string name = std::to_string(slot) + "_" + hex4(block_addr);
        std::vector<const xlate_insn *> insns;
        for (const auto &[off, in] : row)
            if (off / 1024 == block) insns.push_back(&in);
        std::set<u16> labels;
        for (const xlate_insn *in : insns)
            if (!straddles(*in)) labels.insert(in->addr);
        std::string s;
        s += "template <bool C, bool P>\nvoid chunk_impl_s" + name + "() {\n";
        s += "    switch (cpu.pc) {\n";
        for (const xlate_insn *in : insns) s += "    case 0x" + hex4(in->addr) + ": goto L_" + hex4(in->addr) + ";\n";
        s += "    default: return;\n    }\n";
        for (const xlate_insn *in : insns) {
            xlate_insn_ctx ctx;
            const xlate_insn &cur = *in;
            ctx.known = [this, page, slot, &cur](u16 at, u8 *out) {
                const unsigned s2 = (at >> 12) & 7;
                if (at < 0x8000) return false;
                if (s2 != slot && !(s2 == slot + 1 && straddles(cur))) return false;
                return disc->byte(page, slot, at, out);
            };
            ctx.local = [&labels](u16 t) { return labels.count(t) != 0; };
            ctx.hook_site = site_addrs.count(in->addr) != 0;
            u8 zp = 0, nx = 0;
            if (is_idle_loop(*in, row, &zp, &nx)) {
                ctx.idle_zp = zp;
                ctx.idle_next = nx;
                ctx.idle_cmp = in->bytes[0] == 0xC5;
            }
            s += xlate_emit_insn(*in, ctx);
        }
        s += "}\n";
        s += "void chunk_s" + name + "() { chunk_impl_s" + name + "<false, false>(); }\n";
        s += "void chunk_checked_s" + name + "() { chunk_impl_s" + name + "<true, false>(); }\n";
        s += "void chunk_profile_s" + name + "() { chunk_impl_s" + name + "<false, true>(); }\n";
        s += "void chunk_checked_profile_s" + name + "() { chunk_impl_s" + name + "<true, true>(); }\n\n";
        return s;
    }

    std::string page_source(unsigned page) {
        std::string s = "// Generated by cyc_translate: translated code of program-ROM page $" + hex2(page) +
                        ". Do not edit.\n";
        auto ps = page_slots.find(page);
        if (ps == page_slots.end()) return s + "// This page holds no translated code.\n";
        s += "#include \"cyc/cyc_native_bank.inc\"\n\nnamespace {\n";
        std::string tables;
        for (unsigned slot : ps->second) {
            const auto &row = disc->code.at(page * 8 + slot);
            std::vector<u8> bits(512, 0);
            std::set<unsigned> blocks;
            for (const auto &[off, in] : row) {
                bits[off >> 3] |= static_cast<u8>(1u << (off & 7));
                blocks.insert(off / 1024);
            }
            for (unsigned b : blocks) s += chunk_source(page, slot, b, row);
            const std::string suffix = "b" + hex2(page) + "_s" + std::to_string(slot);
            tables += "extern const u8 cyc_bits_" + suffix + "[512];\nconst u8 cyc_bits_" + suffix + "[512] = {";
            for (unsigned i = 0; i < 512; ++i) tables += (i % 32 ? "" : "\n    ") + std::to_string(bits[i]) + ",";
            tables += "\n};\n";
            static const char *const kVariants[4] = {"", "checked_", "profile_", "checked_profile_"};
            for (const char *v : kVariants) {
                tables += "extern const cyc_native_chunk cyc_chunks_" + std::string(v) + suffix + "[4];\n";
                tables += "const cyc_native_chunk cyc_chunks_" + std::string(v) + suffix + "[4] = {";
                for (unsigned b = 0; b < 4; ++b) {
                    if (blocks.count(b))
                        tables += "chunk_" + std::string(v) + "s" + std::to_string(slot) + "_" +
                                  hex4(0x8000 + slot * 0x1000 + b * 0x400);
                    else
                        tables += "nullptr";
                    tables += b < 3 ? ", " : "};\n";
                }
            }
        }
        s += "}  // namespace\n\n" + tables;
        return s;
    }
};

// The RAM views' code: one function per snapshot, its instructions at their
// RAM addresses.
std::string ram_view_source(const std::vector<RamView> &views) {
    std::string s;
    for (size_t v = 0; v < views.size(); ++v) {
        const RamView &rv = views[v];
        std::map<u16, xlate_insn> insns;
        for (u16 pc : rv.starts) {
            const unsigned off = pc - rv.group_addr;
            xlate_insn in{};
            in.addr = pc;
            in.bytes[0] = rv.snapshot[off];
            if (xlate_op_is_jam(in.bytes[0])) continue;
            in.len = xlate_op_length[in.bytes[0]];
            if (off + in.len > rv.snapshot.size()) continue;
            for (unsigned k = 1; k < in.len; ++k) in.bytes[k] = rv.snapshot[off + k];
            insns[pc] = in;
        }
        s += "void ram_view_" + std::to_string(v) + "() {\n    constexpr bool C = false, P = false;\n";
        s += "    (void)C;\n    (void)P;\n    switch (cpu.pc) {\n";
        for (const auto &[pc, in] : insns) s += "    case 0x" + hex4(pc) + ": goto L_" + hex4(pc) + ";\n";
        s += "    default: return;\n    }\n";
        for (const auto &[pc, in] : insns) {
            xlate_insn_ctx ctx;
            ctx.rom = false;
            ctx.known = [](u16, u8 *) { return false; };
            ctx.local = [&insns](u16 t) { return insns.count(t) != 0; };
            s += xlate_emit_insn(in, ctx);
        }
        s += "}\n";
        // Entries and the runs of bytes the code was made from.
        std::vector<std::pair<u16, u16>> runs;
        for (const auto &[pc, in] : insns) {
            if (!runs.empty() && runs.back().first + runs.back().second >= pc) {
                const unsigned end = std::max<unsigned>(runs.back().first + runs.back().second, pc + in.len);
                runs.back().second = static_cast<u16>(end - runs.back().first);
            } else {
                runs.push_back({pc, in.len});
            }
        }
        s += "const u16 ram_view_entries_" + std::to_string(v) + "[] = {";
        for (const auto &[pc, in] : insns) s += "0x" + hex4(pc) + ", ";
        s += "};\nconst cyc_native_ram_run ram_view_runs_" + std::to_string(v) + "[] = {";
        for (const auto &r : runs) s += "{0x" + hex4(r.first) + ", " + std::to_string(r.second) + "}, ";
        s += "};\nconst u8 ram_view_bytes_" + std::to_string(v) + "[] = {";
        std::vector<u8> bytes;
        for (const auto &r : runs)
            for (unsigned i = 0; i < r.second; ++i) bytes.push_back(rv.snapshot[r.first - rv.group_addr + i]);
        for (size_t i = 0; i < bytes.size(); ++i) s += (i % 24 ? "" : "\n    ") + std::to_string(bytes[i]) + ",";
        s += "\n};\nconst cyc_native_ram_view ram_view_" + std::to_string(v) + "_row = {ram_view_" +
             std::to_string(v) + ", ram_view_entries_" + std::to_string(v) + ", ram_view_runs_" + std::to_string(v) +
             ", ram_view_bytes_" + std::to_string(v) + ", " + std::to_string(insns.size()) + ", " +
             std::to_string(runs.size()) + ", 0x" + hex4(rv.hash >> 16) + hex4(rv.hash) + "u, 0x" +
             hex4(qhash_fnv1a32(bytes.data(), bytes.size()) >> 16) + hex4(qhash_fnv1a32(bytes.data(), bytes.size())) + "u};\n\n";
        if (insns.empty()) fail("a captured RAM snapshot has no instruction to translate");
    }
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--out")
            o.out = value();
        else if (a == "--toml")
            o.tomls.push_back(value());
        else if (a == "--rom")
            o.rom = value();
        else if (a == "--game")
            o.game = true;
        else if (a == "--seed")
            o.seeds.push_back(value());
        else if (a == "--capture")
            o.captures.push_back(value());
        else
            fail("unknown option " + a);
    }
    if (o.out.empty() || o.tomls.empty()) fail("usage: cyc_translate --out DIR --toml FILE [--rom IMAGE] ...");
    const char *shown = std::getenv("CYC_TRANSLATE_IMAGE_NAME");
    o.rom_shown = shown && *shown ? shown : o.rom;

    // Declarations: the first file is the game's; later ones (test builds)
    // add their own names and sites.
    std::string program_name, display_name;
    int console = 0;
    std::vector<Site> sites;
    Options &opts = o;
    (void)opts;
    for (size_t t = 0; t < o.tomls.size(); ++t) {
        std::string text, err;
        xlate_toml toml;
        if (!read_text(o.tomls[t], &text)) fail("cannot read " + o.tomls[t]);
        if (!xlate_toml_parse(text, &toml, &err)) fail(o.tomls[t] + ": " + err);
        const xlate_toml_table &g = toml.tables["game"];
        if (g.has("name")) program_name = g.str("name");
        if (g.has("display_name")) display_name = g.str("display_name");
        if (g.has("console")) {
            const std::string c = g.str("console");
            console = c == "nes" ? 1 : c == "famicom" ? 2 : 0;
        }
        const bool game_rows = t == 0;
        // The feedback files a declaration names (relative to its folder):
        // the game's own only when translating the game's image.
        if (!game_rows || o.game) {
            const std::string dir = o.tomls[t].substr(0, o.tomls[t].find_last_of('/') + 1);
            std::string probe;
            if (g.has("cycle_seed_file") && read_text(dir + g.str("cycle_seed_file"), &probe))
                o.seeds.push_back(dir + g.str("cycle_seed_file"));
            if (g.has("cycle_capture_file") && read_text(dir + g.str("cycle_capture_file"), &probe))
                o.captures.push_back(dir + g.str("cycle_capture_file"));
        }
        for (const xlate_toml_table &h : toml.arrays["mod_function_hook"]) {
            Site s;
            s.name = h.str("name");
            s.address = static_cast<u16>(h.num("address", 0));
            s.bank = static_cast<int>(h.num("bank", -1));
            s.bytes = static_cast<unsigned>(h.num("bytes", 8));
            // The game's own sites carry their real byte counts only in the
            // build translated from the game's image: elsewhere a count
            // above 16 keeps the game's mods from ever running.
            if (game_rows && !o.game) s.bytes = 17;
            if (s.address < 0x8000 && s.bytes <= 16) fail("site " + s.name + " is not in program ROM");
            sites.push_back(s);
        }
    }

    Image img;
    std::vector<RamView> ram_views;
    Discovery *disc = nullptr;
    Emit emit;
    if (!o.rom.empty()) {
        std::string bytes;
        if (!read_text(o.rom, &bytes)) fail("cannot read " + o.rom_shown);
        img.file.assign(bytes.begin(), bytes.end());
        if (!nes_cart_image(img.file.data(), img.file.size(), &img.info))
            fail(o.rom_shown + " is not a cartridge image this runtime accepts");
        img.prg = img.file.data() + img.info.data_offset;
        img.prg_size = img.info.prg_rom;
        if (img.info.data_offset + img.prg_size > img.file.size() || img.prg_size < 4096)
            fail(o.rom_shown + ": program ROM missing");
        img.pages = img.prg_size / 4096;
        if (program_name.empty()) {
            std::string stem = o.rom.substr(o.rom.find_last_of('/') + 1);
            program_name = stem.substr(0, stem.find('.'));
        }
        disc = new Discovery(img);
        for (const auto &f : o.seeds) read_seed_log(f, disc, img.pages);
        disc->seed_vectors();
        for (const Site &s : sites)
            if (s.bytes <= 16) s.bank >= 0 ? disc->seed_page(static_cast<unsigned>(s.bank), s.address)
                                           : disc->seed_address(s.address);
        disc->run();
        for (const auto &f : o.captures) read_capture_log(f, &ram_views);
        // Site CRCs from the bytes as translated.
        for (Site &s : sites) {
            if (s.bytes > 16 || s.bytes == 0) continue;
            unsigned page;
            if (s.bank >= 0) {
                page = static_cast<unsigned>(s.bank);
            } else {
                std::set<unsigned> found;
                for (const auto &[row, insns] : disc->code)
                    if (row % 8 == ((s.address >> 12) & 7u) && insns.count(s.address & 0xFFF)) found.insert(row / 8);
                if (found.size() != 1) {
                    // Translating the game's own image: a site with no code at
                    // its address means another image, not a missing bank.
                    if (o.game && found.empty())
                        fail("site " + s.name + " at $" + hex4(s.address) +
                             " holds no code in " + o.rom_shown + ": is it the player's own image of the game?");
                    fail("site " + s.name + " at $" + hex4(s.address) + ": give its bank");
                }
                page = *found.begin();
            }
            std::vector<u8> b;
            for (unsigned k = 0; k < s.bytes; ++k) {
                const u32 off = page * 4096u + (s.address & 0xFFFu) + k;
                if (off >= img.prg_size) fail("site " + s.name + " runs past program ROM");
                b.push_back(img.prg[off]);
            }
            s.crc = nes_crc32(b.data(), b.size());
        }
        emit.img = &img;
        emit.disc = disc;
        for (const Site &s : sites) emit.site_addrs.insert(s.address);
        for (const auto &[row, insns] : disc->code) {
            if (insns.empty()) continue;
            emit.page_slots[row / 8].insert(row % 8);
            const unsigned page = row / 8;
            for (const auto &[off, in] : insns) {
                for (unsigned k = 0; k < in.len; ++k) {
                    const u32 o2 = page * 4096u + off + k;
                    if (o2 < kGuardSize && o2 < img.prg_size) emit.code_bits[o2 >> 3] |= static_cast<u8>(1u << (o2 & 7));
                }
            }
        }
    }

    // ------------------------------------------------ game_cyc.cpp
    std::string g;
    g += "// Generated by cyc_translate";
    g += o.rom.empty() ? " from the game's declaration file alone: no translated code, so every image\n"
                         "// runs on the interpreter. Do not edit.\n"
                       : " from " + o.rom.substr(o.rom.find_last_of('/') + 1) + ". Do not edit.\n";
    g += "#include \"cyc/cyc_native_tables.h\"\n\n";
    std::string views[4];
    static const char *const kVariants[4] = {"", "checked_", "profile_", "checked_profile_"};
    for (const auto &[page, slots] : emit.page_slots) {
        for (unsigned slot : slots) {
            const std::string suffix = "b" + hex2(page) + "_s" + std::to_string(slot);
            g += "extern const u8 cyc_bits_" + suffix + "[512];\n";
            for (const char *v : kVariants)
                g += "extern const cyc_native_chunk cyc_chunks_" + std::string(v) + suffix + "[4];\n";
        }
    }
    static const char *const kTables[4] = {"VIEWS", "CHECKED_VIEWS", "PROFILE_VIEWS", "CHECKED_PROFILE_VIEWS"};
    for (int t = 0; t < 4; ++t) {
        g += "\nconst cyc_native_view " + std::string(kTables[t]) + "[CYC_NATIVE_VIEW_ROWS] = {";
        for (unsigned row = 0; row < 512; ++row) {
            auto ps = emit.page_slots.find(row / 8);
            if (ps != emit.page_slots.end() && ps->second.count(row % 8)) {
                const std::string suffix = "b" + hex2(row / 8) + "_s" + std::to_string(row % 8);
                g += "\n    {cyc_bits_" + suffix + ", cyc_chunks_" + kVariants[t] + suffix + "},";
            } else {
                g += row % 8 ? " {}," : "\n    {},";
            }
        }
        g += "\n};\n";
    }
    // Instructions that straddle a window.
    g += "\nconst cyc_native_cross CROSS[CYC_NATIVE_CROSS_ROWS] = {";
    unsigned cross_rows = 0;
    for (unsigned idx = 0; idx < 1024; ++idx) {
        const unsigned row = idx / 2, off = 0xFFE + idx % 2;
        std::string cell = "{}";
        if (disc) {
            auto r = disc->code.find(row);
            if (r != disc->code.end()) {
                auto in = r->second.find(static_cast<u16>(off));
                if (in != r->second.end() && off + in->second.len > 0x1000) {
                    const unsigned count = off + in->second.len - 0x1000;
                    const u32 rom_off = (row / 8 + 1) * 4096u;
                    cell = "{" + std::to_string(rom_off) + "u, " + std::to_string(count) + ", 1, " +
                           std::to_string(in->second.bytes[in->second.len - count]) + ", " +
                           std::to_string(count == 2 ? in->second.bytes[2] : 0) + "}";
                    ++cross_rows;
                }
            }
        }
        g += (idx % 16 ? " " : "\n    ") + cell + ",";
    }
    g += "\n};\n";
    // Guard data.
    g += "\nconst u8 PRG_CODE_BYTES[CYC_NATIVE_PRG_SIZE / 8] = {";
    {
        // Runs of zero bytes are the common case: emit them compactly.
        for (u32 i = 0; i < emit.code_bits.size(); ++i)
            g += (i % 64 ? "" : "\n    ") + std::to_string(emit.code_bits[i]) + ",";
    }
    g += "\n};\n\nconst u64 PRG_GUARD_HASH[CYC_NATIVE_PRG_SIZE / 1024] = {";
    for (u32 block = 0; block < 256; ++block) {
        u64 h = QHASH_FNV64_BASIS;
        if (disc) {
            const u32 start = block * 1024;
            const u32 page = start / 4096;
            u32 end = std::min<u32>({start + 1026, page * 4096 + 4096, kGuardSize, img.prg_size});
            for (u32 n = start; n < end; ++n)
                if ((emit.code_bits[n >> 3] >> (n & 7)) & 1) h = qhash_fnv1a64_step(h, img.prg[n]);
        }
        char b[32];
        std::snprintf(b, sizeof b, "0x%016llXull,", static_cast<unsigned long long>(h));
        g += (block % 4 ? " " : "\n    ") + std::string(b);
    }
    g += "\n};\n\n";
    // Identity.
    char buf[256];
    if (disc) {
        const u32 prg_crc = nes_crc32(img.prg, img.prg_size);
        const u32 cart = nes_cart_hash(img.info, img.info.nes2, img.info.timing);
        const u32 mods = nes_crc32(img.file.data() + 16, img.file.size() - 16);
        std::snprintf(buf, sizeof buf, "u32 cyc_native_prg_hash = 0x%08Xu;\nu32 cyc_native_cart_hash = 0x%08Xu;\n",
                      prg_crc, cart);
        g += buf;
        g += "const char *cyc_native_program_name = " + c_string(program_name) + ";\n";
        g += "const char *const cyc_native_display_name = " +
             (display_name.empty() ? std::string("nullptr") : c_string(display_name)) + ";\n";
        std::snprintf(buf, sizeof buf, "const char *cyc_native_mods_target = \"%08x\";\n", mods);
        g += buf;
        g += "const char *cyc_native_image_sha256 = \"" + image_sha256_hex(img.file) + "\";\n";
    } else {
        g += "u32 cyc_native_prg_hash = 0;\nu32 cyc_native_cart_hash = 0;\n";
        g += "const char *cyc_native_program_name = nullptr;\n";
        g += "const char *const cyc_native_display_name = nullptr;\n";
        g += "const char *cyc_native_mods_target = nullptr;\n";
        g += "const char *cyc_native_image_sha256 = nullptr;\n";
    }
    g += "const u8 cyc_native_console = " + std::to_string(console) + ";\n";
    g += "const u32 cyc_native_fds_bios_crc32 = 0;\n";
    g += "const char *cyc_native_fds_image_path = nullptr;\n\n";
    // Hook sites.
    g += "const u32 cyc_native_hook_site_count = " + std::to_string(sites.size()) + ";\n";
    g += "const cyc_native_hook_site cyc_native_hook_sites[] = {\n";
    for (const Site &s : sites) {
        std::snprintf(buf, sizeof buf, ", 0x%04X, %u, 0, 0x%08Xu},\n", s.address, s.bytes, s.crc);
        g += "    {" + (s.name.empty() ? std::string("nullptr") : c_string(s.name)) + buf;
    }
    if (sites.empty()) g += "    {nullptr, 0, 0, 0, 0},\n";
    g += "};\n\n";
    // RAM views.
    if (!ram_views.empty()) {
        g += "#include \"cyc/cyc_native_bank.inc\"\n\nnamespace {\n" + ram_view_source(ram_views) +
             "}  // namespace\n\n";
        g += "namespace {\nconst cyc_native_ram_view *const ram_view_table[] = {";
        for (size_t v = 0; v < ram_views.size(); ++v) g += "&ram_view_" + std::to_string(v) + "_row, ";
        g += "};\n}  // namespace\n";
        g += "u32 cyc_native_ram_view_count = " + std::to_string(ram_views.size()) + ";\n";
        g += "const cyc_native_ram_view *const *const cyc_native_ram_views = ram_view_table;\n\n";
    } else {
        g += "u32 cyc_native_ram_view_count = 0;\n";
        g += "const cyc_native_ram_view *const *const cyc_native_ram_views = nullptr;\n\n";
    }
    g += "#include \"cyc/cyc_native_dispatch.inc\"\n";
    write_if_changed(o.out + "/game_cyc.cpp", g);

    if (disc) {
        for (unsigned page = 0; page < kMaxPages; ++page)
            write_if_changed(o.out + "/game_cyc_b" + hex2(page) + ".cpp", emit.page_source(page));
        size_t n = 0;
        for (const auto &[row, insns] : disc->code) n += insns.size();
        std::printf("cyc_translate: %zu instructions in %zu (page, slot) views, %u straddling, %zu RAM views, %zu hook "
                    "sites\n",
                    n, disc->code.size(), cross_rows, ram_views.size(), sites.size());
    }
    delete disc;
    return 0;
}
