// The span renderer against the reference dot pipeline: the same register
// history, driven cycle by cycle from a schedule, must give the same
// pictures, background-opaque maps, register reads at the same cycles, NMI
// edges, frame and observe-line events, Zapper light and the A12 rises a
// scanline counter would count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "nes/hw_ppu_native.h"
#include "tests/nes/ppu_rig.h"
#include "tests/slurp.h"

namespace {

struct Op {
    u32 at;  // CPU cycles after the frame's vertical-blank event
    u16 address;
    u8 value;
    bool read;
};

struct Case {
    std::string name;
    unsigned align = 0;
    unsigned region = 0;
    int frames = 6;
    u16 mapper = 0;
    unsigned extra = 0;
    i32 observe = -1;
    bool zapper = false;
    bool unobserved = false;
    bool sprites16 = false;
    u8 ctrl = 0x88;  // NMI on, sprites from table 1
    u8 s0_x = 40;    // sprite 0's X
    // Register accesses of frame f (0 = the first frame after set-up).
    std::function<void(int f, std::vector<Op> &)> ops;
};

struct Run {
    std::vector<std::vector<u16>> pictures;
    std::vector<std::vector<u8>> bg;
    std::vector<std::string> reads;  // "cycle address=value"
    std::vector<u64> nmi_edges, frame_events, observe_events, a12_rises, light_changes;
};

// A12 rises a scanline counter counts: low for at least three CPU cycles.
struct A12Counter {
    u8 level = 0;
    u64 low_cycle = 0;
    std::vector<u64> *out = nullptr;
} g_a12;

// The reference reports the board's watched addresses with the machine's
// cycle counter, which lags by one inside a register access's extra ticks;
// its rises are timed by their dot instead, as the span renderer does.
void a12_seen(u16 address, u64 cycle) {
    if (!ppu_native_on) cycle = pn_dot_cycle(ppu_nat_dots());

    const u8 l = (address >> 12) & 1;
    if (!l) {
        if (g_a12.level) g_a12.low_cycle = cycle;
        g_a12.level = 0;
        return;
    }
    if (g_a12.level) return;
    g_a12.level = 1;
    if (cycle - g_a12.low_cycle > 2) g_a12.out->push_back(cycle);
}

void fill_chr() {
    if (dbl.chr.size() != 8192) dbl.chr.assign(8192, 0);
    for (unsigned t = 0; t < 512; ++t)
        for (unsigned r = 0; r < 8; ++r) {
            dbl.chr[t * 16 + r] = static_cast<u8>((t * 37 + r * 71) ^ 0x5A);
            dbl.chr[t * 16 + 8 + r] = static_cast<u8>((t * 11 + r * 29) ^ (r & 1 ? 0xF0 : 0x0F));
        }
    dbl.chr_ram = true;
}

// A write followed by the cycles a program's store loop spends elsewhere.
void put(u16 address, u8 value) {
    prig::write(address, value);
    prig::idle(5);
}

void put_addr(u16 a) {
    prig::read(0x2002);
    prig::idle(3);
    put(0x2006, static_cast<u8>(a >> 8));
    put(0x2006, static_cast<u8>(a));
}

// Nametables, palette and OAM written with rendering off.
void set_up(const Case &c) {
    put(0x2000, 0x00);
    put(0x2001, 0x00);
    put_addr(0x3F00);
    static const u8 pal[32] = {0x0F, 0x01, 0x11, 0x21, 0x0F, 0x06, 0x16, 0x26, 0x0F, 0x09, 0x19,
                               0x29, 0x0F, 0x02, 0x12, 0x22, 0x0F, 0x14, 0x24, 0x34, 0x0F, 0x07,
                               0x17, 0x27, 0x0F, 0x0A, 0x1A, 0x2A, 0x0F, 0x30, 0x30, 0x30};
    for (u8 b : pal) put(0x2007, b);
    put_addr(0x2000);
    for (unsigned i = 0; i < 2048; ++i) put(0x2007, static_cast<u8>((i + (i >> 8) * 5) & 0x3F));
    put(0x2003, 0x00);
    for (unsigned s = 0; s < 64; ++s) {
        // Sprite 0 over the background at (40, 30); eleven sprites on lines
        // 101-108; the rest spread over lines 171-237, some flipped, some
        // behind.
        u8 y, x;
        if (s == 0) {
            y = 30;
            x = c.s0_x;
        } else if (s <= 11) {
            y = 100;
            x = static_cast<u8>(s * 20);
        } else {
            y = static_cast<u8>(170 + (s * 53) % 60);
            x = static_cast<u8>((s * 91) % 256);
        }
        put(0x2004, y);
        put(0x2004, static_cast<u8>(s * 7 + 1));
        put(0x2004, static_cast<u8>((s & 3) | (s % 5 == 0 ? 0x20 : 0) | (s % 3 == 0 ? 0x40 : 0) |
                                            (s % 7 == 0 ? 0x80 : 0)));
        put(0x2004, x);
    }
}

Run run_case(const Case &c, bool reference) {
    ppu_reference_only = reference ? 1 : 0;
    prig::power(c.align, c.region);
    fill_chr();
    hw_cart.mapper = c.mapper;
    hw_cart.watches_ppu = 1;
    cyc_picture_unobserved(~0u, 0);
    if (c.unobserved) cyc_picture_unobserved(1, 1);
    hw_observe_line = -1;
    cyc_power_on(c.align);
    EXPECT_EQ(ppu_native_on, reference ? 0 : 1);
    if (c.extra) {
        EXPECT_TRUE(cyc_set_extra_scanlines(c.extra));
    }
    if (c.zapper) {
        EXPECT_TRUE(cyc_zapper_attach(2));
        cyc_set_zapper(64, 120, 0);
    }
    set_up(c);
    // The reference's access pipeline leaves power-on with a pending write
    // of 0 that lands in pattern memory at some alignments; the pattern
    // contents are written again after it.
    fill_chr();
    Run out;
    // Wait for a vertical blank, then switch rendering on.
    prig::run_frame();
    prig::write(0x2000, static_cast<u8>(c.ctrl | (c.sprites16 ? 0x20 : 0)));
    prig::write(0x2005, 0);
    prig::write(0x2005, 0);
    prig::write(0x2001, 0x1E);
    hw_observe_line = c.observe;
    g_a12 = {};
    g_a12.out = &out.a12_rises;
    dbl.on_ppu_addr = a12_seen;
    cpu.nmi_edge = 0;
    hw_frame_done = 0;
    hw_observe_hit = 0;
    int frame = -1;
    u64 start = 0;
    std::vector<Op> ops;
    size_t next = 0;
    u8 light = 0;
    const u64 limit = static_cast<u64>(c.frames + 2) * 40000;
    for (u64 i = 0; i < limit && frame < c.frames; ++i) {
        const u64 k = hw.cycles - start;
        if (frame >= 0 && next < ops.size() && ops[next].at <= k) {
            const Op &op = ops[next++];
            const u64 cyc = hw.cycles;
            if (op.read) {
                const u8 v = prig::read(op.address);
                char buf[48];
                std::snprintf(buf, sizeof buf, "%llu %04X=%02X", static_cast<unsigned long long>(cyc), op.address,
                              v);
                out.reads.push_back(buf);
            } else {
                prig::write(op.address, op.value);
            }
        } else if (c.zapper) {
            const u8 v = prig::read(0x4017) & 0x08;
            if (v != light) {
                light = v;
                out.light_changes.push_back(hw.cycles);
            }
        } else {
            prig::idle();
        }
        if (cpu.nmi_edge) {
            out.nmi_edges.push_back(hw.cycles);
            cpu.nmi_edge = 0;
        }
        if (hw_observe_hit) {
            hw_observe_hit = 0;
            out.observe_events.push_back(hw.cycles);
            if (!hw_frame_end_hit) hw_frame_done = 0;
        }
        if (hw_frame_done) {
            hw_frame_done = 0;
            hw_frame_end_hit = 0;
            out.frame_events.push_back(hw.cycles);
            if (frame >= 0) {
                out.pictures.emplace_back(hw_frame_index, hw_frame_index + 256 * 240);
                out.bg.emplace_back(hw_frame_bg, hw_frame_bg + 256 * 240);
            }
            ++frame;
            start = hw.cycles;
            ops.clear();
            next = 0;
            if (c.ops && frame < c.frames) c.ops(frame, ops);
            std::stable_sort(ops.begin(), ops.end(), [](const Op &a, const Op &b) { return a.at < b.at; });
        }
    }
    dbl.on_ppu_addr = nullptr;
    hw_observe_line = -1;
    cyc_picture_unobserved(~0u, 0);
    ppu_reference_only = 1;
    return out;
}

// First differing pixel of two pictures, as text.
std::string first_diff(const std::vector<u16> &a, const std::vector<u16> &b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) {
            size_t n = 0;
            for (size_t j = i; j < a.size(); ++j) n += a[j] != b[j];
            if (std::getenv("PN_DUMP"))
                for (size_t j = i, shown = 0; j < a.size() && shown < 40; ++j)
                    if (a[j] != b[j]) {
                        std::printf("(%zu,%zu %02X/%02X) ", j / 256, j % 256, a[j], b[j]);
                        ++shown;
                    }
            return "line " + std::to_string(i / 256) + " x " + std::to_string(i % 256) + " ref " +
                   std::to_string(a[i]) + " span " + std::to_string(b[i]) + " (" + std::to_string(n) + " differ)";
        }
    return "";
}

// First differing entry of two sequences, as text.
template <typename T>
std::string seq_diff(const std::vector<T> &a, const std::vector<T> &b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
        std::string out = "at " + std::to_string(i) + ": ref ";
        if constexpr (std::is_same_v<T, std::string>) {
            out += i < a.size() ? a[i] : "-";
            out += " span ";
            out += i < b.size() ? b[i] : "-";
        } else {
            out += i < a.size() ? std::to_string(a[i]) : "-";
            out += " span ";
            out += i < b.size() ? std::to_string(b[i]) : "-";
        }
        return out;
    }
    return "";
}

void dump_line(const char *what, const std::vector<u16> &p, unsigned line) {
    if (!std::getenv("PN_DUMP")) return;
    std::printf("%s %3u:", what, line);
    const unsigned x0 = std::getenv("PN_X") ? std::atoi(std::getenv("PN_X")) : 0;
    for (unsigned x = x0; x < x0 + 64 && x < 256; ++x) std::printf(" %02X", p[line * 256 + x]);
    std::printf("\n");
}

void compare(const Case &c) {
    SCOPED_TRACE(c.name + " align " + std::to_string(c.align) + " region " + std::to_string(c.region));
    const Run ref = run_case(c, true);
    pn_hr_frames_drawn = pn_hr_frames_undrawn = 0;
    const Run span = run_case(c, false);
    EXPECT_EQ(seq_diff(ref.frame_events, span.frame_events), "");
    EXPECT_EQ(seq_diff(ref.nmi_edges, span.nmi_edges), "");
    EXPECT_EQ(seq_diff(ref.observe_events, span.observe_events), "");
    EXPECT_EQ(seq_diff(ref.reads, span.reads), "");
    if (std::getenv("PN_READS"))  // both runs' reads side by side
        for (size_t i = 0; i < ref.reads.size() && i < span.reads.size(); ++i)
            std::printf("%s | %s\n", ref.reads[i].c_str(), span.reads[i].c_str());
    EXPECT_EQ(seq_diff(ref.light_changes, span.light_changes), "");
    if (std::getenv("PN_DUMP")) {
        for (u64 v : ref.light_changes) std::printf("ref light %llu\n", static_cast<unsigned long long>(v));
        for (u64 v : span.light_changes) std::printf("span light %llu\n", static_cast<unsigned long long>(v));
    }
    EXPECT_EQ(seq_diff(ref.a12_rises, span.a12_rises), "");
    if (std::getenv("PN_DUMP"))
        for (size_t i = 0; i < ref.a12_rises.size() && i < span.a12_rises.size(); ++i)
            if (ref.a12_rises[i] != span.a12_rises[i]) {
                for (size_t j = i >= 3 ? i - 3 : 0; j < i + 4 && j < ref.a12_rises.size(); ++j)
                    std::printf("a12 %zu ref %llu span %llu\n", j, static_cast<unsigned long long>(ref.a12_rises[j]),
                                static_cast<unsigned long long>(span.a12_rises[j]));
                break;
            }
    ASSERT_EQ(ref.pictures.size(), span.pictures.size());
    if (c.unobserved) {
        EXPECT_EQ(pn_hr_frames_drawn, 0u);
        EXPECT_GT(pn_hr_frames_undrawn, 0u);
        return;
    }
    EXPECT_GT(pn_hr_frames_drawn, 0u);
    for (size_t f = 0; f < ref.pictures.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(first_diff(ref.pictures[f], span.pictures[f]), "");
        for (unsigned l : {0u, 1u, 30u, 31u, 101u}) {
            dump_line("ref ", ref.pictures[f], l);
            dump_line("span", span.pictures[f], l);
        }
        EXPECT_TRUE(ref.bg[f] == span.bg[f]);
    }
}

// Cycle of line L dot D after the vertical-blank event (line 241 dot 1).
u32 at_dot(unsigned line, unsigned dot, unsigned extra = 0) {
    const unsigned from_vbl = (21 + extra) * 341 - 1 + line * 341 + dot;
    return from_vbl / 3;
}

void status_polls(int, std::vector<Op> &ops) {
    // Reads of $2002 around the sprite-0 hit, the overflow and the end of
    // the frame.
    for (u32 k = at_dot(29, 300); k < at_dot(32, 100); k += 3) ops.push_back({k, 0x2002, 0, true});
    for (u32 k = at_dot(99, 50); k < at_dot(100, 300); k += 2) ops.push_back({k, 0x2002, 0, true});
    for (u32 k = at_dot(261, 0) - 20; k < at_dot(261, 0) + 20; ++k) ops.push_back({k, 0x2002, 0, true});
}

// With rendering off the backdrop shows the palette entry v points at, so
// the picture shows each $2007 write's store and v's step to the dot. The
// upload starts on line 30 (pal: the longer vertical blank of PAL).
void palette_upload_on_screen(int f, std::vector<Op> &ops, bool pal) {
    ops.push_back({10, 0x2001, 0x00, false});
    u32 k = at_dot(30, 20 + 37 * f, pal ? 50 : 0);
    auto op = [&](u16 a, u8 v) {
        ops.push_back({k, a, v, false});
        k += 4 + (k + f) % 3;
    };
    op(0x2006, 0x3F);
    op(0x2006, 0x00);
    for (u32 i = 0; i < 32; ++i) op(0x2007, static_cast<u8>((i * 5 + f) & 0x3F));
    op(0x2006, 0x20);
    op(0x2006, 0x00);
}

// Reads of $2007 one CPU cycle apart with rendering off, as an indexed
// read that crosses a page makes them (a dummy read, then the real one):
// the second meets the first's buffer reload and step of v in flight.
// Rows of bytes 11 22 33 ... in a nametable, each row read as a priming
// read, a back-to-back pair some cycles later and three single reads; then
// pairs two cycles apart and runs of three, as DMA cycles make them while
// the CPU holds a $2007 read.
void double_data_reads(int f, std::vector<Op> &ops) {
    u32 k = 10;
    auto op = [&](u16 a, u8 v, bool read = false) {
        ops.push_back({k, a, v, read});
        k += 4 + (k & 1);
    };
    op(0x2001, 0x00);
    op(0x2006, 0x21);
    op(0x2006, 0x00);
    for (u32 i = 0; i < 40; ++i) op(0x2007, static_cast<u8>(0x11 * (i % 15 + 1)));
    for (u32 row = 0; row < 9; ++row) {
        op(0x2006, 0x21);
        op(0x2006, static_cast<u8>(row * 4));
        op(0x2007, 0, true);
        k += static_cast<u32>(f + row) % 3;
        const u32 gap = row >= 5 && row < 7 ? 2 : 1;
        ops.push_back({k, 0x2007, 0, true});
        ops.push_back({k + gap, 0x2007, 0, true});
        if (row >= 7) ops.push_back({k + 2, 0x2007, 0, true});
        k += 6;
        for (u32 i = 0; i < 3; ++i) op(0x2007, 0, true);
    }
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (unsigned align = 0; align < 4; ++align) {
        Case c;
        c.name = "plain scene with status polls";
        c.align = align;
        c.ops = status_polls;
        out.push_back(c);

        // Polls 4, 5 and 7 cycles apart over sprite 0's lines: the runs of
        // whole tiles between them end on every tile in turn, the tiles
        // under sprite 0 among them.
        c.name = "sprite-0 lines polled at uneven gaps";
        c.ops = [](int f, std::vector<Op> &ops) {
            const u32 gap = f % 3 == 0 ? 4 : f % 3 == 1 ? 5 : 7;
            for (u32 k = at_dot(29, 300) + f; k < at_dot(38, 100); k += gap) ops.push_back({k, 0x2002, 0, true});
        };
        out.push_back(c);
        c.ops = status_polls;

        // Sprite 0 over the two tiles the line before prefetches: its first
        // line's hit needs those tiles' sprite-0 bytes from that line, whose
        // fetch dots no poll interrupts.
        c.name = "sprite 0 at the left edge";
        c.s0_x = 4;
        c.ops = [](int f, std::vector<Op> &ops) {
            for (u32 k = at_dot(31, 0) + f % 3; k < at_dot(32, 100); k += 3) ops.push_back({k, 0x2002, 0, true});
        };
        out.push_back(c);
        c.s0_x = 40;
        c.ops = status_polls;

        c.name = "8x16 sprites";
        c.sprites16 = true;
        c.ctrl = 0x80;
        out.push_back(c);
        c.sprites16 = false;
        c.ctrl = 0x88;

        c.name = "$2006 copies sweeping the fetch dots";
        c.ops = [](int f, std::vector<Op> &ops) {
            status_polls(f, ops);
            // The copies land on background fetch dots 2-250, away from the
            // sprite fetches (where the reference's bus latch sees them).
            for (unsigned i = 0; i < 6; ++i) {
                const u32 k = at_dot(40 + 30 * i, 0) + (f * 7 + i * 11) % 70;
                ops.push_back({k, 0x2006, static_cast<u8>(0x04 + i), false});
                ops.push_back({k + 4, 0x2006, static_cast<u8>(0x20 + 16 * i), false});
            }
        };
        out.push_back(c);

        c.name = "split scroll and table switch";
        c.ops = [](int f, std::vector<Op> &ops) {
            status_polls(f, ops);
            ops.push_back({at_dot(60, 270), 0x2005, static_cast<u8>(13 + f), false});
            ops.push_back({at_dot(60, 290), 0x2005, 0x00, false});
            ops.push_back({at_dot(120, 100 + 13 * f), 0x2000, 0x98, false});
            ops.push_back({at_dot(180, 40 + 20 * f), 0x2000, 0x89, false});
            ops.push_back({at_dot(250, 0), 0x2000, 0x88, false});
        };
        out.push_back(c);

        // Off during the evaluation of a line with no sprites ahead (the
        // reference's OAM corruption then copies row 0 onto itself), on
        // during the sprite fetches or the next line's prefetch.
        c.name = "rendering switched off and on outside the counted ranges";
        c.ops = [](int f, std::vector<Op> &ops) {
            status_polls(f, ops);
            ops.push_back({at_dot(70, 100 + 20 * f), 0x2001, 0x00, false});
            ops.push_back({at_dot(72, 262 + 6 * f), 0x2001, 0x1E, false});
            ops.push_back({at_dot(150, 150), 0x2001, 0x08, false});
            ops.push_back({at_dot(152, 200), 0x2001, 0x00, false});
            ops.push_back({at_dot(155, 264 + 7 * f), 0x2001, 0x1E, false});
        };
        out.push_back(c);

        // The OAM address moved away from 0 before an evaluation starts, or
        // during one: evaluations from a misaligned address, another first
        // sprite taken as sprite 0, the overflow search from there.
        c.name = "OAM address moved around the sprite evaluation";
        c.ops = [](int f, std::vector<Op> &ops) {
            status_polls(f, ops);
            ops.push_back({at_dot(29, 300), 0x2003, static_cast<u8>(1 + f % 3), false});
            ops.push_back({at_dot(100, 330), 0x2003, static_cast<u8>(f & 1 ? 0x05 : 0x2D), false});
            ops.push_back({at_dot(103, 90 + 25 * f), 0x2003, static_cast<u8>(0x11 + 4 * f), false});
            ops.push_back({at_dot(105, 150 + 17 * f), 0x2004, 0x77, false});
            ops.push_back({at_dot(150, 280), 0x2003, 0x07, false});
        };
        out.push_back(c);

        // Sprite 63 near the top: the evaluation of line 239 leaves its Y in
        // secondary OAM, which the pre-render line fetches for line 0 (on
        // odd frames with the dot skipped as well).
        c.name = "stale secondary OAM fetched for line 0";
        c.ops = [](int f, std::vector<Op> &ops) {
            status_polls(f, ops);
            // Sprites 12-61 off the screen, so that line 239 finds fewer
            // than eight.
            if (f == 0)
                for (u32 s = 12; s < 62; ++s) {
                    ops.push_back({40 + 12 * s, 0x2003, static_cast<u8>(4 * s), false});
                    ops.push_back({46 + 12 * s, 0x2004, 0xF0, false});
                }
            // Background off for the top lines, so those pixels show.
            ops.push_back({4, 0x2001, 0x16, false});
            ops.push_back({at_dot(3, 100), 0x2001, 0x1E, false});
            ops.push_back({10, 0x2003, 0xFC, false});
            ops.push_back({16, 0x2004, static_cast<u8>(f % 6), false});
            ops.push_back({22, 0x2003, 0xF8, false});
            ops.push_back({28, 0x2004, static_cast<u8>(236 + f % 3), false});
        };
        out.push_back(c);

        // Sprite 0 at Y = 0 is in secondary OAM after line 0's evaluation;
        // with rendering off from the end of line 0 until the
        // pre-render line, that line fetches it again for line 0 (row 5),
        // as sprite 0 unless rendering was back on by dot 66.
        c.name = "stale sprite 0 fetched on the pre-render line";
        c.ops = [](int f, std::vector<Op> &ops) {
            for (u32 k = at_dot(0, 0) - 5; k < at_dot(1, 100); k += 3) ops.push_back({k, 0x2002, 0, true});
            if (f == 0) {
                ops.push_back({10, 0x2003, 0x00, false});
                ops.push_back({16, 0x2004, 0x00, false});
                ops.push_back({22, 0x2003, 0x03, false});
                ops.push_back({28, 0x2004, 0x5C, false});
            }
            // Off after line 0's sprite fetches, where the reference's OAM
            // corruption copies row 0 onto itself.
            if (f % 3 != 2) ops.push_back({at_dot(0, 322 + 2 * f), 0x2001, 0x00, false});
            // The pre-render line of the next frame: 20 lines after this
            // frame's vertical-blank event.
            const u32 pre_on = (20 * 341 - 1 + (f % 3 == 1 ? 40 : 80 + 9 * f)) / 3;
            ops.push_back({pre_on, 0x2001, 0x1E, false});
        };
        out.push_back(c);

        c.name = "palette and VRAM writes in vertical blank";
        c.ops = [](int f, std::vector<Op> &ops) {
            u32 k = 10;
            auto op = [&](u16 a, u8 v, bool read = false) {
                ops.push_back({k, a, v, read});
                k += 4 + (k & 1);
            };
            op(0x2006, 0x3F);
            op(0x2006, static_cast<u8>(1 + f));
            op(0x2007, static_cast<u8>(0x15 + f));
            op(0x2006, 0x20);
            op(0x2006, static_cast<u8>(0x40 + f));
            for (u32 i = 0; i < 8; ++i) op(0x2007, static_cast<u8>(i * 3 + f));
            op(0x2006, 0x20);
            op(0x2006, 0x40);
            for (u32 i = 0; i < 6; ++i) op(0x2007, 0, true);
            op(0x2006, 0x3F);
            op(0x2006, 0x01);
            op(0x2007, 0, true);
            op(0x2003, 0x00);
            op(0x2004, static_cast<u8>(30 + f));
            op(0x2003, 0x00);
            op(0x2004, 0, true);
            op(0x2005, 0);
            op(0x2005, 0);
        };
        out.push_back(c);

        // Sprite memory written every other cycle from the vertical-blank
        // event on: the writes on the blank lines, and on the pre-render
        // line around the sprite fetches that hold the OAM address at 0
        // (the address line 0's evaluation starts from). The stores make
        // every sprite a line-1 sprite at its own X, so the eight that line
        // 1 shows depend on that address.
        c.name = "sprite memory written through the blank and pre-render lines";
        c.ops = [](int f, std::vector<Op> &ops) {
            u32 i = 0;
            for (u32 k = 4 + f % 2; k < at_dot(0, 8); k += 2, ++i) {
                const u8 v = (i & 3) == 3 ? static_cast<u8>(((i >> 2) & 63) * 4) : (i & 3) == 1 ? 1 : 0;
                ops.push_back({k, 0x2004, v, false});
            }
        };
        out.push_back(c);

        // The bus keeps the last of a run of blank-line writes until it
        // decays, about twenty frames later; $2000 reads show it going.
        c.name = "open bus after blank-line sprite memory writes decays";
        c.frames = 22;
        c.ops = [](int f, std::vector<Op> &ops) {
            if (f == 0)
                for (u32 i = 0; i < 30; ++i) ops.push_back({(9 * 341 + 10) / 3 + 2 * i, 0x2004, 0xFF, false});  // line 250
            if (f >= 19)
                for (u32 k = 0; k < at_dot(0, 0) + 200; k += 2) ops.push_back({k, 0x2000, 0, true});
        };
        out.push_back(c);
        c.frames = 6;

        c.name = "back-to-back $2007 reads with rendering off";
        c.ops = double_data_reads;
        out.push_back(c);

        c.name = "palette upload on screen with rendering off";
        c.ops = [](int f, std::vector<Op> &ops) { palette_upload_on_screen(f, ops, false); };
        out.push_back(c);

        c.name = "extra scanlines";
        c.mapper = 2;
        c.extra = 20;
        c.ops = [](int, std::vector<Op> &ops) {
            for (u32 k = at_dot(261, 0, 20) - 20; k < at_dot(261, 0, 20) + 20; ++k) ops.push_back({k, 0x2002, 0, true});
        };
        out.push_back(c);
        c.extra = 0;
        c.mapper = 0;

        c.name = "observe line";
        c.observe = 120;
        c.ops = status_polls;
        out.push_back(c);
        c.observe = -1;

        c.name = "zapper light";
        c.zapper = true;
        c.ops = nullptr;
        out.push_back(c);
        c.zapper = false;

        c.name = "undrawn frames";
        c.unobserved = true;
        c.ops = status_polls;
        out.push_back(c);
        c.unobserved = false;
    }
    for (unsigned phase = 0; phase < 5; ++phase) {
        Case c;
        c.name = "PAL";
        c.region = 1;
        c.align = phase;
        c.ops = [](int, std::vector<Op> &ops) {
            for (u32 k = 7000; k < 7100; ++k) ops.push_back({k, 0x2002, 0, true});
        };
        out.push_back(c);
        c.name = "PAL palette upload on screen";
        c.ops = [](int f, std::vector<Op> &ops) { palette_upload_on_screen(f, ops, true); };
        out.push_back(c);
        c.name = "PAL back-to-back $2007 reads";
        c.ops = double_data_reads;
        out.push_back(c);
    }
    return out;
}

class SpanVsReference : public testing::TestWithParam<size_t> {};

TEST_P(SpanVsReference, SameResults) { compare(cases()[GetParam()]); }

// Every row of the table, however many there are.
INSTANTIATE_TEST_SUITE_P(Cases, SpanVsReference, testing::Range<size_t>(0, cases().size()));

// Where the $2007 read latches rest after a lone read: the table by dot
// phase against the latches run tick by tick, on every NTSC alignment and
// PAL phase, from the first ticks after power-on to late in a session.
TEST(SpanRenderer, LoneDataReadRestsWhereTheReplayRests) {
    for (unsigned region = 0; region < 2; ++region) {
        prig::power(0, region);
        for (unsigned phase = 0; phase < (region ? 5u : 4u); ++phase) {
            if (region)
                pn_nat().pal_phase = static_cast<u8>(phase);
            else
                hw.align = static_cast<u8>(phase);
            for (u64 base : {0ull, 123456789ull}) {
                for (u64 s = base; s < base + 200; ++s) {
                    SCOPED_TRACE("region " + std::to_string(region) + " phase " + std::to_string(phase) + " strobe " +
                                 std::to_string(s));
                    ASSERT_EQ(pn_data_read_rest(s), pn_data_read_rest_replayed(s));
                }
            }
        }
    }
}

// The status flag race: reads of $2002 in the cycles around the vertical
// blank of several frames give the same values at the same cycles, and the
// suppressed NMI stays suppressed.
TEST(SpanRenderer, StatusReadRaceAtVerticalBlank) {
    for (unsigned align = 0; align < 4; ++align) {
        std::vector<std::string> results[2];
        std::vector<u64> nmis[2];
        for (int impl = 0; impl < 2; ++impl) {
            ppu_reference_only = impl == 0;
            prig::power(align);
            fill_chr();
            hw_cart.mapper = 0;
            cyc_power_on(align);
            prig::write(0x2000, 0x80);
            for (int frame = 0; frame < 8; ++frame) {
                prig::run_frame();
                // Runs to a few cycles before the next vertical blank, then
                // reads at a frame-dependent offset.
                const u64 target = hw.cycles + 29780 - 3 + static_cast<u64>(frame % 4);
                while (hw.cycles < target) prig::idle();
                cpu.nmi_edge = 0;
                const u8 v = prig::read(0x2002);
                results[impl].push_back(std::to_string(hw.cycles) + ":" + std::to_string(v));
                prig::idle(3);
                if (cpu.nmi_edge) nmis[impl].push_back(hw.cycles);
                cpu.nmi_edge = 0;
            }
        }
        EXPECT_EQ(results[0], results[1]) << "align " << align;
        EXPECT_EQ(nmis[0], nmis[1]) << "align " << align;
    }
    ppu_reference_only = 1;
}

}  // namespace

namespace {

std::vector<u8> scene_prg() { return slurp_bytes(PPU_SCENE_BIN); }

struct SceneRun {
    std::vector<std::vector<u16>> pictures;
    std::vector<u64> nmis;
    std::vector<u8> ram;
};

SceneRun run_scene(unsigned scene, unsigned align, bool reference, int frames) {
    ppu_reference_only = reference ? 1 : 0;
    dbl_reset();
    dbl_prg = scene_prg();
    fill_chr();
    hw_cart.mapper = 0;
    hw_cart.watches_ppu = 0;
    EXPECT_TRUE(cyc_set_region(0));
    cyc_power_on(align);
    cpu_power_on();
    hw.ram[0] = static_cast<u8>(scene);
    cpu_power_on_sequence();
    // The reference's power-on write into pattern memory (see run_case).
    fill_chr();
    const u16 nmi = static_cast<u16>(dbl_prg[0x7FFA] | dbl_prg[0x7FFB] << 8);
    SceneRun out;
    for (int f = 0; f < frames; ++f) {
        hw_frame_done = 0;
        while (!hw_frame_done) {
            cpu_interp_step();
            if (cpu.pc == nmi) out.nmis.push_back(hw.cycles);
        }
        out.pictures.emplace_back(hw_frame_index, hw_frame_index + 256 * 240);
    }
    out.ram.assign(hw.ram, hw.ram + 2048);
    ppu_reference_only = 1;
    return out;
}

// The PPU scene programs on the CPU: static background, scrolled background
// with sprites, 8x16 sprites with overflow. (Scene 3 switches rendering off
// in mid-line, where the reference corrupts OAM, which the span renderer does
// not model.)
TEST(SpanRenderer, PpuScenesMatchReference) {
    for (unsigned scene : {0u, 1u, 2u})
        for (unsigned align = 0; align < 4; ++align) {
            SCOPED_TRACE(testing::Message() << "scene " << scene << " align " << align);
            const SceneRun ref = run_scene(scene, align, true, 8);
            const SceneRun span = run_scene(scene, align, false, 8);
            EXPECT_EQ(ref.nmis, span.nmis);
            EXPECT_EQ(ref.ram, span.ram);
            ASSERT_EQ(ref.pictures.size(), span.pictures.size());
            for (size_t f = 2; f < ref.pictures.size(); ++f) EXPECT_EQ(first_diff(ref.pictures[f], span.pictures[f]), "");
        }
}

// A state copied in mid-frame and put back: with the raster copied at the
// same moment the frame goes on being drawn; with a raster that does not
// belong to the state nothing more of that frame is drawn. Either way the
// next frame is complete and equal to an uninterrupted run's.
TEST(SpanRenderer, StateRestoredMidFrame) {
    const SceneRun plain = run_scene(1, 0, false, 6);
    for (int consistent = 0; consistent < 2; ++consistent) {
        SCOPED_TRACE(consistent ? "raster copied with the state" : "raster of another moment");
        ppu_reference_only = 0;
        dbl_reset();
        dbl_prg = scene_prg();
        fill_chr();
        cyc_power_on(0);
        cpu_power_on();
        hw.ram[0] = 1;
        cpu_power_on_sequence();
        fill_chr();
        for (int f = 0; f < 3; ++f) {
            hw_frame_done = 0;
            while (!hw_frame_done) cpu_interp_step();
        }
        for (int i = 0; i < 4000; ++i) cpu_interp_step();  // into frame 4
        ppu_native_observe();
        const ppu_state saved_ppu = ppu;
        std::vector<u8> raster(hw_ppu_raster, hw_ppu_raster + sizeof hw_ppu_raster);
        const std::vector<u16> picture(hw_frame_index, hw_frame_index + 256 * 240);
        const hw_state saved_hw = hw;
        const cpu6502_state saved_cpu = cpu;
        for (int i = 0; i < 3000; ++i) cpu_interp_step();
        ppu_native_observe();
        if (!consistent) raster.assign(hw_ppu_raster, hw_ppu_raster + sizeof hw_ppu_raster);
        ppu = saved_ppu;
        std::memcpy(hw_ppu_raster, raster.data(), raster.size());
        std::copy(picture.begin(), picture.end(), hw_frame_index);
        hw = saved_hw;
        cpu = saved_cpu;
        ppu_state_reloaded();
        EXPECT_EQ(ppu_native_on, 1);
        const u64 drawn = pn_hr_lines_drawn;
        hw_frame_done = 0;
        while (!hw_frame_done) cpu_interp_step();
        if (consistent) {
            EXPECT_GT(pn_hr_lines_drawn, drawn);
            EXPECT_EQ(first_diff(plain.pictures[3], std::vector<u16>(hw_frame_index, hw_frame_index + 256 * 240)), "");
        } else {
            EXPECT_EQ(pn_hr_lines_drawn, drawn) << "the restored frame was drawn on";
        }
        hw_frame_done = 0;
        while (!hw_frame_done) cpu_interp_step();
        EXPECT_EQ(first_diff(plain.pictures[4], std::vector<u16>(hw_frame_index, hw_frame_index + 256 * 240)), "");
    }
    ppu_reference_only = 1;
}

// Boards whose logic needs every PPU read get the reference, with one line
// on stderr.
TEST(SpanRenderer, FallbackBoardsRunTheReference) {
    for (u16 board : {5, 96, 153, 157}) {
        ppu_reference_only = 0;
        dbl_reset();
        hw_cart.mapper = board;
        testing::internal::CaptureStderr();
        cyc_power_on(0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ppu_native_on, 0);
        EXPECT_NE(err.find("[ppu native] mapper " + std::to_string(board) + ": reference picture for this cartridge ("),
                  std::string::npos)
            << err;
    }
    hw_cart.mapper = 0;
    ppu_reference_only = 1;
}

}  // namespace

namespace {

// The span renderer's approximations are counted, not silent: OAM reads
// during rendering and rendering switched on inside a visible line.
TEST(SpanRenderer, ApproximationsAreCounted) {
    ppu_reference_only = 0;
    prig::power(0);
    ASSERT_EQ(ppu_native_on, 1);
    prig::run_frame();
    prig::write(0x2001, 0x1E);
    prig::run_frame();
    ppu_native_observe();
    const u64 oam0 = pn_hr_oam_read_approx;
    // Line 100, mid-line.
    while (!(ppu.scanline == 100 && ppu.dot > 100)) {
        prig::idle();
        ppu_native_observe();
    }
    prig::read(0x2004);
    EXPECT_EQ(pn_hr_oam_read_approx, oam0 + 1);
    // $2007 during the fetches, read and write: counted; in vertical blank
    // not (checked below by the switch table's quiet rows).
    u64 pipe = pn_hr_pipe_approx;
    prig::read(0x2007);
    prig::write(0x2007, 0x00);
    EXPECT_EQ(pn_hr_pipe_approx, pipe + 2);
    prig::write(0x2001, 0x00);
    prig::idle(200);
    ppu_native_observe();
    ASSERT_LT(ppu.scanline, 240);
    const u64 pipe0 = pn_hr_pipe_approx;
    while (!(ppu.dot > 20 && ppu.dot < 200)) {
        prig::idle();
        ppu_native_observe();
    }
    prig::write(0x2001, 0x1E);
    prig::idle(4);
    EXPECT_EQ(pn_hr_pipe_approx, pipe0 + 1);
    ppu_reference_only = 1;
}

}  // namespace

namespace {

// Rendering switched inside a rendered line in the ways the span renderer
// does not reproduce counts once per switch, drawn frame or not; switches
// in vertical blank, or on before the pre-render line's sprite fetches, are
// exact and not counted.
TEST(SpanRenderer, RenderingSwitchesCounted) {
    struct Switch {
        unsigned line, dot;
        bool on;
        bool unobserved;
        u64 counted;
    };
    const Switch table[] = {
        {100, 150, false, false, 1},  // off during evaluation: OAM row copy
        {100, 150, false, true, 1},   // the same in an undrawn frame
        {100, 330, false, false, 1},  // off after the prefetch began
        {100, 120, true, false, 1},   // on inside the visible part
        {100, 290, true, false, 1},   // on during the sprite fetches
        {100, 330, true, true, 1},    // on after them, undrawn frame
        {245, 100, false, false, 0},  // vertical blank
        {250, 100, true, false, 0},
        {261, 20, true, false, 0},    // pre-render line, before its fetches
        {261, 300, true, false, 1},   // pre-render line, during them
    };
    for (const Switch &s : table) {
        SCOPED_TRACE(testing::Message() << "line " << s.line << " dot " << s.dot << (s.on ? " on" : " off")
                                        << (s.unobserved ? " undrawn" : ""));
        ppu_reference_only = 0;
        prig::power(0);
        ASSERT_EQ(ppu_native_on, 1);
        cyc_picture_unobserved(~0u, 0);
        if (s.unobserved) cyc_picture_unobserved(1, 1);
        prig::run_frame();
        prig::write(0x2001, s.on ? 0x00 : 0x1E);
        prig::run_frame();
        prig::run_frame();
        ppu_native_observe();
        const u64 before = pn_hr_pipe_approx;
        while (!(ppu.scanline == s.line && ppu.dot >= s.dot && ppu.dot < s.dot + 6)) {
            prig::idle();
            ppu_native_observe();
        }
        prig::write(0x2001, s.on ? 0x1E : 0x00);
        prig::idle(4);
        ppu_native_observe();
        if (s.line >= 240 && s.line < 261) prig::read(0x2007);  // outside the fetches
        EXPECT_EQ(pn_hr_pipe_approx - before, s.counted);
        cyc_picture_unobserved(~0u, 0);
    }
    ppu_reference_only = 1;
}

}  // namespace
