// The engine contract of the game mods, written once: each case drives the
// engine interface through the real headers and is run against the harness
// (test_vl2_contract_harness) and against the real engine with the contract
// cartridge (test_vl2_contract_engine). The backend only boots its machine
// and saves and loads states.
//
// The cartridge's routines: $E000 add (stores A at $0300 and $6000, returns
// A + 1, X = $55), $E020 loop (never returns), $E040 site (declared hook
// site; stores $11 at $0301), $E060 ppu (two $2007 writes from $1FFF: CHR
// RAM $1FFF = $AB, nametable $2000 = $CD), $E080 nest (JSR $E040, then $22
// at $0302).
//
// The render service's rules (cyc_render_present) are cases too: the backend
// sets the picture width and starts the next frame; the native picture is
// whatever the backend's frame holds, reached through the compositor's
// `native` argument.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_state.h"
#include "cyc/cyc_video.h"

namespace contract {

struct Backend {
    virtual ~Backend() = default;
    // Session start: the registered sites bound to the program's declared ones.
    virtual bool start() = 0;
    virtual bool save() = 0;
    // Loads the last save; false with the loader's message.
    virtual bool load(std::string *message) = 0;
    // The presented picture's width (256 to 864, even).
    virtual void set_width(i32 width) = 0;
    // A new frame: the next present composes again.
    virtual void next_frame() = 0;
    // The mask of the game's audio channels the mods muted.
    virtual u8 apu_mute() = 0;
    // Whether a state load leaves the mask as the mods set it: the engine
    // does; the harness runs the game mods' own state-loaded step, whose sound
    // overlay gives its channels back.
    virtual bool load_keeps_apu_mute() { return true; }
};

constexpr u16 ADD = 0xE000, LOOP = 0xE020, SITE = 0xE040, PPU = 0xE060, NEST = 0xE080;

inline std::vector<int> &site_log() {
    static std::vector<int> log;
    return log;
}
inline int site_first(u16) {
    site_log().push_back(1);
    return 0;
}
inline int site_second(u16) {
    site_log().push_back(2);
    return 1;
}

inline u8 chr(u32 i) {
    u64 n = 0;
    const u8 *p = cyc_chr_ram(&n);
    return p && i < n ? p[i] : 0xFF;
}
inline u8 nametable(u32 i) {
    u64 n = 0;
    const u8 *p = cyc_ppu_ciram(&n);
    return p && i < n ? p[i] : 0xFF;
}

inline void poke_peek_rules() {
    struct Row {
        u16 address;
        bool written;
    };
    for (const Row r : {Row{0x0000, true}, Row{0x07FF, true}, Row{0x1FFF, true}, Row{0x2000, false},
                        Row{0x4016, false}, Row{0x5000, false}, Row{0x6000, true}, Row{0x7FFF, true},
                        Row{0x8000, false}, Row{0xFFFF, false}})
        EXPECT_EQ(cyc_mod_poke(r.address, 0x5A), r.written) << std::hex << r.address;
    EXPECT_TRUE(cyc_mod_poke(0x0801, 0x12));
    EXPECT_EQ(cyc_mod_peek(0x0001), 0x12);
    EXPECT_EQ(cyc_mod_peek(0x1801), 0x12);
    EXPECT_EQ(cyc_mod_peek(0x07FF), 0x5A);  // $1FFF mirrors $07FF
    EXPECT_EQ(cyc_mod_peek(0x6000), 0x5A);
    u8 v = 1;
    EXPECT_TRUE(cyc_mod_peek_ok(0x8000, &v));
    EXPECT_EQ(v, 0xEA);
    EXPECT_EQ(cyc_mod_peek(ADD), 0x8D);      // STA absolute
    EXPECT_EQ(cyc_mod_peek(0xFFFC), 0x00);   // reset vector low: the code starts at $C000
    EXPECT_EQ(cyc_mod_peek(0xFFFD), 0xC0);
    EXPECT_TRUE(cyc_mod_peek_ok(0x6000, &v));
}

inline void chr_and_nametables_refused_in_scope() {
    EXPECT_TRUE(cyc_mod_chr_poke(0x0010, 0x5A));
    EXPECT_EQ(chr(0x10), 0x5A);
    EXPECT_FALSE(cyc_mod_chr_poke(0x2000, 1));
    const u8 bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(cyc_mod_ciram_upload(0x10, bytes, 4));
    EXPECT_EQ(nametable(0x13), 4);
    EXPECT_FALSE(cyc_mod_ciram_upload(2046, bytes, 4));
    EXPECT_FALSE(cyc_mod_ciram_upload(0, nullptr, 4));
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_FALSE(cyc_mod_chr_poke(0x0010, 0x77));
    EXPECT_FALSE(cyc_mod_ciram_upload(0x10, bytes, 4));
    cyc_mod_isolate_end();
    EXPECT_EQ(chr(0x10), 0x5A);
}

inline void scope_undoes_everything() {
    ASSERT_TRUE(cyc_mod_poke(0x0300, 1));
    ASSERT_TRUE(cyc_mod_poke(0x6000, 2));
    ASSERT_TRUE(cyc_mod_chr_poke(0x1FFF, 3));
    const u8 untouched = cyc_mod_peek(0x0301);
    const u8 four = 4;
    ASSERT_TRUE(cyc_mod_ciram_upload(0, &four, 1));
    cyc_mod_cpu_regs before{};
    cyc_mod_regs(&before);
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_TRUE(cyc_mod_isolated());
    EXPECT_TRUE(cyc_mod_poke(0x0301, 9));
    cyc_mod_cpu_regs r = before;
    r.a = 7;
    ASSERT_TRUE(cyc_mod_call(PPU, &r));
    r.a = 7;
    ASSERT_TRUE(cyc_mod_call(ADD, &r));
    EXPECT_EQ(cyc_mod_peek(0x0300), 7);
    EXPECT_EQ(cyc_mod_peek(0x6000), 7);
    EXPECT_EQ(chr(0x1FFF), 0xAB);
    EXPECT_EQ(nametable(0), 0xCD);
    cyc_mod_cpu_regs changed = r;
    changed.x = 0x99;
    cyc_mod_set_regs(&changed);
    cyc_mod_isolate_end();
    EXPECT_FALSE(cyc_mod_isolated());
    EXPECT_EQ(cyc_mod_peek(0x0300), 1);
    EXPECT_EQ(cyc_mod_peek(0x0301), untouched);
    EXPECT_EQ(cyc_mod_peek(0x6000), 2);
    EXPECT_EQ(chr(0x1FFF), 3);
    EXPECT_EQ(nametable(0), 4);
    cyc_mod_cpu_regs after{};
    cyc_mod_regs(&after);
    EXPECT_EQ(after.a, before.a);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.s, before.s);
    EXPECT_EQ(after.p, before.p);
}

inline void nesting_and_out_of_scope_messages() {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_FALSE(cyc_mod_isolate_begin());
    cyc_mod_isolate_end();
    cyc_mod_isolate_end();
    cyc_mod_cpu_regs r{};
    EXPECT_FALSE(cyc_mod_call(ADD, &r));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cyc mod] isolated scopes do not nest\n"
              "[cyc mod] cyc_mod_call($E000) outside cyc_mod_isolate_begin/end\n");
    EXPECT_FALSE(cyc_mod_isolated());
}

inline void call_registers_and_return() {
    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_cpu_regs r{5, 1, 9, 0xF0, 0x24, 0, 0};
    ASSERT_TRUE(cyc_mod_call(ADD, &r));
    EXPECT_EQ(r.a, 6);
    EXPECT_EQ(r.x, 0x55);
    EXPECT_EQ(r.y, 9);
    EXPECT_EQ(r.s, 0xF0);
    EXPECT_EQ(r.p, 0x24);
    EXPECT_EQ(cyc_mod_peek(0x0300), 5);
    EXPECT_EQ(cyc_mod_peek(0x01F0), 0x5F);  // the return address the call pushed
    EXPECT_EQ(cyc_mod_peek(0x01EF), 0xFE);
    cyc_mod_isolate_end();
}

inline void call_that_never_returns_reported_once() {
    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_cpu_regs r{0, 0, 0, 0xF0, 0x24, 0, 0};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_mod_call(LOOP, &r));
    EXPECT_FALSE(cyc_mod_call(LOOP, &r));
    const std::string err = testing::internal::GetCapturedStderr();
    cyc_mod_isolate_end();
    const std::string head = "[cyc mod] isolated call to $E020 did not return (budget after ";
    EXPECT_EQ(err.rfind(head, 0), 0u) << err;
    EXPECT_EQ(err.find(head, 1), std::string::npos) << err;
    EXPECT_NE(err.find("pc $E02"), std::string::npos) << err;
}

inline void sites_in_order_gated_and_handled(Backend &backend) {
    site_log().clear();
    ASSERT_TRUE(nes_mod_register_function_entry_plugin("test.contract.site", SITE, site_first));
    ASSERT_TRUE(nes_mod_register_function_entry_plugin("test.contract.site-b", SITE, site_second));
    nes_mod_set_function_hook_enabled("test.contract.site", 1);
    nes_mod_set_function_hook_enabled("test.contract.site-b", 1);
    ASSERT_TRUE(backend.start());
    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_cpu_regs r{0, 0, 0, 0xF0, 0x24, 0, 0};
    // Suspended in the scope: the routine runs, no site fires.
    ASSERT_TRUE(cyc_mod_call(SITE, &r));
    EXPECT_EQ(cyc_mod_peek(0x0301), 0x11);
    EXPECT_TRUE(site_log().empty());
    // Allowed: both in registration order; the second handles it, so the
    // routine's body does not run and the call still returns.
    cyc_mod_allow_isolated_hooks(true);
    ASSERT_TRUE(cyc_mod_poke(0x0301, 0));
    r = {0, 0, 0, 0xF0, 0x24, 0, 0};
    ASSERT_TRUE(cyc_mod_call(SITE, &r));
    EXPECT_EQ(site_log(), (std::vector<int>{1, 2}));
    EXPECT_EQ(cyc_mod_peek(0x0301), 0);
    EXPECT_EQ(r.s, 0xF0);
    // Reached from another routine: the game continues after its JSR.
    site_log().clear();
    r = {0, 0, 0, 0xF0, 0x24, 0, 0};
    ASSERT_TRUE(cyc_mod_call(NEST, &r));
    EXPECT_EQ(site_log(), (std::vector<int>{1, 2}));
    EXPECT_EQ(cyc_mod_peek(0x0301), 0);
    EXPECT_EQ(cyc_mod_peek(0x0302), 0x22);
    EXPECT_EQ(r.s, 0xF0);
    EXPECT_EQ(r.a, 0x22);
    // Disabled: not called.
    nes_mod_set_function_hook_enabled("test.contract.site", 0);
    site_log().clear();
    ASSERT_TRUE(cyc_mod_call(SITE, &r));
    EXPECT_EQ(site_log(), std::vector<int>{2});
    cyc_mod_allow_isolated_hooks(false);
    cyc_mod_isolate_end();
}

inline void nine_plugins_at_a_site_refused(Backend &backend) {
    static const char *const names[] = {"test.contract.site", "test.contract.site-b", "n2", "n3", "n4",
                                        "n5", "n6", "n7", "n8"};
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(nes_mod_register_function_entry_plugin(names[i], SITE, site_first));
    ASSERT_TRUE(backend.start());
    ASSERT_TRUE(nes_mod_register_function_entry_plugin(names[8], SITE, site_first));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend.start());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[cyc hooks]"), std::string::npos);
}

inline void committed_calls() {
    cyc_mod_cpu_regs r{5, 1, 9, 0xF0, 0x24, 0, 0};
    ASSERT_TRUE(cyc_mod_call_commit(ADD, &r));
    EXPECT_EQ(r.a, 6);
    EXPECT_EQ(r.x, 0x55);
    EXPECT_EQ(cyc_mod_peek(0x0300), 5);  // RAM and cartridge RAM kept
    EXPECT_EQ(cyc_mod_peek(0x6000), 5);
    cyc_mod_cpu_regs now{};
    cyc_mod_regs(&now);
    EXPECT_EQ(now.a, 6);
    EXPECT_EQ(now.x, 0x55);
    EXPECT_EQ(now.y, 9);
    const u8 chr_before = chr(0x1FFF), nt_before = nametable(0);
    testing::internal::CaptureStderr();
    r = {0, 0, 0, 0xF0, 0x24, 0, 0};
    EXPECT_FALSE(cyc_mod_call_commit(PPU, &r));
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_FALSE(cyc_mod_call_commit(ADD, &r));
    cyc_mod_isolate_end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cyc mod] committed call to $E060 stored to 2 device register(s); not committed\n"
              "[cyc mod] cyc_mod_call_commit($E000) inside an isolated scope\n");
    EXPECT_EQ(chr(0x1FFF), chr_before);
    EXPECT_EQ(nametable(0), nt_before);
}

inline void call_statistics() {
    cyc_mod_call_stats before{}, after{};
    cyc_mod_stats(&before);
    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_cpu_regs r{0, 0, 0, 0xF0, 0x24, 0, 0};
    EXPECT_TRUE(cyc_mod_call(ADD, &r));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_mod_call(LOOP, &r));
    testing::internal::GetCapturedStderr();
    cyc_mod_isolate_end();
    cyc_mod_stats(&after);
    EXPECT_EQ(after.scopes - before.scopes, 1u);
    EXPECT_EQ(after.calls - before.calls, 2u);
    EXPECT_EQ(after.failed - before.failed, 1u);
}

// The cartridge payload and program-ROM read overrides; `prg` is the
// cartridge's program ROM (32 KiB: $E000 is offset $6000).
inline void payload_and_prg_overrides(const std::vector<u8> &prg) {
    const size_t size = cyc_mod_copy_cart_payload(nullptr, 0);
    EXPECT_EQ(size, prg.size() + 0x2000);  // with the 8 KiB of CHR RAM
    std::vector<u8> payload(size);
    EXPECT_EQ(cyc_mod_copy_cart_payload(payload.data(), payload.size()), size);
    EXPECT_TRUE(std::equal(prg.begin(), prg.end(), payload.begin()));
    EXPECT_EQ(cyc_mod_copy_cart_payload(payload.data(), size - 1), size);  // too small: size only
    EXPECT_FALSE(cyc_mod_set_prg_read_override(0x6000, 0x00, 0x60));     // not the expected byte
    EXPECT_FALSE(cyc_mod_set_prg_read_override(static_cast<u32>(prg.size()), 0xFF, 0x60));
    ASSERT_TRUE(cyc_mod_set_prg_read_override(0x6000, 0x8D, 0x60));      // STA abs -> RTS
    ASSERT_TRUE(cyc_mod_set_prg_read_override(0x6000, 0x8D, 0x60));      // updated
    EXPECT_EQ(cyc_mod_peek(ADD), 0x8D);  // peek reads the image; the CPU reads the override
    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_cpu_regs r{5, 1, 9, 0xF0, 0x24, 0, 0};
    const u8 before = cyc_mod_peek(0x0300);
    ASSERT_TRUE(cyc_mod_call(ADD, &r));
    EXPECT_EQ(r.a, 5);  // returned at once
    EXPECT_EQ(cyc_mod_peek(0x0300), before);
    cyc_mod_isolate_end();
    EXPECT_TRUE(cyc_mod_remove_prg_read_override(0x6000));
    EXPECT_FALSE(cyc_mod_remove_prg_read_override(0x6000));
    EXPECT_EQ(cyc_mod_peek(ADD), 0x8D);
    for (u32 i = 0; i < CYC_MOD_ROM_OVERRIDE_MAX; ++i)
        ASSERT_TRUE(cyc_mod_set_prg_read_override(i, prg[i], prg[i])) << i;
    EXPECT_FALSE(cyc_mod_set_prg_read_override(0x100, prg[0x100], 0));
    for (u32 i = 0; i < CYC_MOD_ROM_OVERRIDE_MAX; ++i) cyc_mod_remove_prg_read_override(i);
}

inline bool &block_valid() {
    static bool v = true;
    return v;
}
inline int &block_set_result() {
    static int v = 1;
    return v;
}
inline std::vector<std::string> &block_sets() {
    static std::vector<std::string> v;
    return v;
}
inline int block_get(void *buffer, int capacity) {
    if (capacity < 4) return -1;
    std::memcpy(buffer, "TCB1", 4);
    return 4;
}
inline int block_set(const void *data, unsigned length) {
    block_sets().push_back(data ? std::string(static_cast<const char *>(data), length) : "(none)");
    return block_set_result();
}
inline int block_validate(const void *, unsigned) { return block_valid(); }

inline void save_blocks_with_refusals(Backend &backend) {
    ASSERT_TRUE(nes_mod_register_savestate_hook("test.contract", block_get, block_set));
    ASSERT_TRUE(nes_mod_register_savestate_validator("test.contract", block_validate));
    EXPECT_FALSE(nes_mod_register_savestate_validator("test.none", block_validate));
    ASSERT_TRUE(backend.save());
    std::string message;
    block_valid() = false;
    block_sets().clear();
    EXPECT_FALSE(backend.load(&message));
    EXPECT_EQ(message, "mod state 'test.contract' is incompatible; nothing loaded");
    EXPECT_TRUE(block_sets().empty());
    block_valid() = true;
    block_set_result() = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(backend.load(&message));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[cyc state] mod 'test.contract' did not take its state\n"),
              std::string::npos);
    EXPECT_EQ(block_sets(), std::vector<std::string>{"TCB1"});
    block_set_result() = 1;
}

// A compositor that records its call, checks the pre-fill and paints the
// whole canvas in one colour when it composes.
struct Probe {
    i32 result = 0;
    i32 origin_request = -1;  // asked for from inside the call when >= 0
    u32 paint = 0;
    int calls = 0;
    i32 seen_width = -1, seen_height = -1, seen_origin = -1;
    bool prefilled = false;
    const u32 *native = nullptr;
};
inline Probe &probe() {
    static Probe p;
    return p;
}
inline i32 probe_compose(u32 *canvas, i32 width, i32 height, i32 origin, const u32 *native, void *user) {
    Probe &p = *static_cast<Probe *>(user);
    ++p.calls;
    p.seen_width = width;
    p.seen_height = height;
    p.seen_origin = origin;
    p.native = native;
    p.prefilled = std::all_of(canvas, canvas + width * height, [](u32 v) { return v == 0xFF000000u; });
    if (p.origin_request >= 0) cyc_render_set_native_origin(p.origin_request);
    if (p.result) std::fill(canvas, canvas + width * height, p.paint);
    return p.result;
}
inline std::vector<u64> stats_since(const u64 before[3]) {
    u64 now[3];
    cyc_render_stats(now);
    return {now[0] - before[0], now[1] - before[1], now[2] - before[2]};
}
// Starts a frame with the probe's next answer; returns the counters' base.
inline void next_call(Backend &backend, Probe p, u64 base[3]) {
    probe() = p;
    backend.next_frame();
    cyc_render_stats(base);
}

inline void render_present_rules(Backend &backend) {
    constexpr u32 BLACK = 0xFF000000u, P1 = 0xFF102030u, P2 = 0xFF405060u, P3 = 0xFF708090u;
    cyc_render_set_stock_compositing(false);
    cyc_render_set_margins(-1, -1);
    cyc_render_set_compositor(probe_compose, &probe());
    u64 base[3];
    i32 w = 0, h = 0;
    // Wide, composed: called with the default x0 = width / 2 - 128, its
    // picture shown whole; once per frame.
    backend.set_width(426);
    next_call(backend, Probe{1, -1, P1}, base);
    const u32 *pic = cyc_render_present(&w, &h);
    EXPECT_EQ(w, 426);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(probe().calls, 1);
    EXPECT_EQ(probe().seen_width, 426);
    EXPECT_EQ(probe().seen_height, 240);
    EXPECT_EQ(probe().seen_origin, 85);
    ASSERT_TRUE(pic && probe().native);
    const u32 *native = probe().native;
    EXPECT_TRUE(std::all_of(pic, pic + 426 * 240, [](u32 v) { return v == P1; }));
    EXPECT_EQ(cyc_render_native_origin(426), 85);
    EXPECT_EQ(stats_since(base), (std::vector<u64>{1, 0, 0}));
    EXPECT_EQ(cyc_render_present(&w, &h), pic);
    EXPECT_EQ(probe().calls, 1);
    // Installing the compositor, or changing stock compositing or the
    // margins, composes again within the frame; setting the same does not.
    cyc_render_set_stock_compositing(false);
    cyc_render_set_margins(-1, -1);
    cyc_render_present(&w, &h);
    EXPECT_EQ(probe().calls, 1);
    cyc_render_set_compositor(probe_compose, &probe());
    cyc_render_present(&w, &h);
    EXPECT_EQ(probe().calls, 2);
    cyc_render_set_stock_compositing(true);
    cyc_render_present(&w, &h);
    EXPECT_EQ(probe().calls, 3);
    cyc_render_set_stock_compositing(false);
    cyc_render_present(&w, &h);
    EXPECT_EQ(probe().calls, 4);
    cyc_render_set_margins(0, 0);
    cyc_render_present(&w, &h);
    EXPECT_EQ(probe().calls, 5);
    cyc_render_set_margins(-1, -1);
    // Declined: the canvas was pre-filled with opaque black, and the native
    // picture is pillarboxed at the default x0.
    next_call(backend, Probe{0, -1, P2}, base);
    pic = cyc_render_present(&w, &h);
    EXPECT_EQ(probe().calls, 1);
    EXPECT_TRUE(probe().prefilled);
    for (const i32 y : {0, 119, 239}) {
        const u32 *row = pic + y * 426;
        EXPECT_TRUE(std::all_of(row, row + 85, [](u32 v) { return v == BLACK; })) << y;
        EXPECT_TRUE(std::equal(row + 85, row + 85 + 256, native + y * 256)) << y;
        EXPECT_TRUE(std::all_of(row + 341, row + 426, [](u32 v) { return v == BLACK; })) << y;
    }
    EXPECT_EQ(stats_since(base), (std::vector<u64>{0, 1, 0}));
    // Composed with an origin asked for in the call and margins: black
    // beyond origin - left and origin + 256 + right.
    cyc_render_set_margins(5, 7);
    next_call(backend, Probe{1, 40, P2}, base);
    pic = cyc_render_present(&w, &h);
    EXPECT_TRUE(probe().prefilled);
    EXPECT_EQ(cyc_render_native_origin(426), 40);
    EXPECT_EQ(cyc_render_native_origin(864), 304);  // only for the width composed
    for (const i32 y : {0, 239}) {
        const u32 *row = pic + y * 426;
        EXPECT_TRUE(std::all_of(row, row + 35, [](u32 v) { return v == BLACK; })) << y;
        EXPECT_TRUE(std::all_of(row + 35, row + 303, [](u32 v) { return v == P2; })) << y;
        EXPECT_TRUE(std::all_of(row + 303, row + 426, [](u32 v) { return v == BLACK; })) << y;
    }
    cyc_render_set_margins(-1, -1);
    // The default x0 at the widest picture.
    backend.set_width(864);
    next_call(backend, Probe{0, -1, 0}, base);
    pic = cyc_render_present(&w, &h);
    EXPECT_EQ(w, 864);
    EXPECT_EQ(probe().seen_origin, 304);
    EXPECT_TRUE(std::equal(pic + 304, pic + 304 + 256, native));
    EXPECT_EQ(pic[303], BLACK);
    EXPECT_EQ(pic[560], BLACK);
    // At 256 without stock compositing the compositor is not called: the
    // native picture itself.
    backend.set_width(256);
    next_call(backend, Probe{1, -1, P3}, base);
    pic = cyc_render_present(&w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(probe().calls, 0);
    EXPECT_EQ(pic, native);
    EXPECT_EQ(cyc_render_native_origin(256), 0);
    EXPECT_EQ(stats_since(base), (std::vector<u64>{0, 0, 1}));
    // With stock compositing: called at x0 0 on a black canvas; margins do
    // not apply at 256; the native picture when it declines.
    cyc_render_set_stock_compositing(true);
    cyc_render_set_margins(5, 7);
    next_call(backend, Probe{1, -1, P3}, base);
    pic = cyc_render_present(&w, &h);
    EXPECT_EQ(probe().calls, 1);
    EXPECT_EQ(probe().seen_width, 256);
    EXPECT_EQ(probe().seen_origin, 0);
    EXPECT_TRUE(probe().prefilled);
    EXPECT_NE(pic, native);
    EXPECT_TRUE(std::all_of(pic, pic + 256 * 240, [](u32 v) { return v == P3; }));
    EXPECT_EQ(stats_since(base), (std::vector<u64>{1, 0, 0}));
    EXPECT_EQ(cyc_render_present(&w, &h), pic);
    EXPECT_EQ(probe().calls, 1);
    EXPECT_EQ(cyc_render_native_origin(426), 85);  // the origin asked for at 426 is gone
    next_call(backend, Probe{0, -1, P3}, base);
    pic = cyc_render_present(&w, &h);
    EXPECT_EQ(probe().calls, 1);
    EXPECT_EQ(pic, native);
    EXPECT_EQ(stats_since(base), (std::vector<u64>{0, 0, 1}));
    cyc_render_set_margins(-1, -1);
    cyc_render_set_stock_compositing(false);
    cyc_render_set_compositor(nullptr, nullptr);
}

// The APU mute mask: five channel bits kept; an isolated scope and (in the
// engine) a state load leave it as the mods set it.
inline void apu_mute_mask(Backend &backend) {
    cyc_mod_set_apu_audio_mute(0xFF);
    EXPECT_EQ(backend.apu_mute(), 0x1F);
    cyc_mod_set_apu_audio_mute(0x05);
    EXPECT_EQ(backend.apu_mute(), 0x05);
    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_set_apu_audio_mute(0x0A);
    EXPECT_EQ(backend.apu_mute(), 0x0A);
    cyc_mod_isolate_end();
    EXPECT_EQ(backend.apu_mute(), 0x0A);
    if (backend.load_keeps_apu_mute()) {
        ASSERT_TRUE(backend.save());
        cyc_mod_set_apu_audio_mute(0x03);
        std::string message;
        ASSERT_TRUE(backend.load(&message)) << message;
        EXPECT_EQ(backend.apu_mute(), 0x03);
    }
    cyc_mod_set_apu_audio_mute(0);
    EXPECT_EQ(backend.apu_mute(), 0);
}

}  // namespace contract

// The table, instantiated for a backend fixture `FIXTURE` with a member
// `backend`.
#define VL2_CONTRACT_CASES(FIXTURE)                                                                \
    TEST_F(FIXTURE, PokePeekRules) { contract::poke_peek_rules(); }                                \
    TEST_F(FIXTURE, ChrAndNametablesRefusedInScope) { contract::chr_and_nametables_refused_in_scope(); } \
    TEST_F(FIXTURE, ScopeUndoesEverything) { contract::scope_undoes_everything(); }                \
    TEST_F(FIXTURE, NestingAndOutOfScopeMessages) { contract::nesting_and_out_of_scope_messages(); } \
    TEST_F(FIXTURE, CallRegistersAndReturn) { contract::call_registers_and_return(); }            \
    TEST_F(FIXTURE, CallThatNeverReturnsReportedOnce) { contract::call_that_never_returns_reported_once(); } \
    TEST_F(FIXTURE, SitesInOrderGatedAndHandled) { contract::sites_in_order_gated_and_handled(backend()); } \
    TEST_F(FIXTURE, SaveBlocksWithRefusals) { contract::save_blocks_with_refusals(backend()); }       \
    TEST_F(FIXTURE, NinePluginsAtASiteRefused) { contract::nine_plugins_at_a_site_refused(backend()); } \
    TEST_F(FIXTURE, CommittedCalls) { contract::committed_calls(); }                                 \
    TEST_F(FIXTURE, CallStatistics) { contract::call_statistics(); }                                 \
    TEST_F(FIXTURE, PayloadAndPrgOverrides) { contract::payload_and_prg_overrides(prg()); }          \
    TEST_F(FIXTURE, RenderPresentRules) { contract::render_present_rules(backend()); }              \
    TEST_F(FIXTURE, ApuMuteMask) { contract::apu_mute_mask(backend()); }
