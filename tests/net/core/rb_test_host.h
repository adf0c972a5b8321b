// A rollback host for driver tests over the synthetic game: snapshots in an
// rbe_snap_ring, digests of the game (master and three parts), input rows
// from the seat's scripted stream packed into 4-byte wire frames, a
// divergence switch, captured log lines and a clock that is either scripted
// (single-driver tests) or rbe_mono_ms (peer processes).
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/core/qnet_rb_driver.h"
#include "net/core/rbe_snap_ring.h"
#include "tests/net/synth_game.h"

// table() hands the driver static callbacks plus this object as the user pointer, and of() turns
// that pointer back into the host. A tick takes two steps: publish stores the rows, then
// run_published steps the game with them, called by run_tick or directly by the test.
struct RbTestHost {
    synth_game game{};
    rbe_snap_ring *ring = nullptr;
    rbe_snap_codec codec{};
    uint32_t seed = 7;
    int seats = 2;
    bool scripted_clock = true;
    uint32_t clock_ms = 1000;
    std::vector<std::string> lines;
    bool echo = false;
    FILE *log_file = nullptr;
    // Rows of the last publish and whether it was a replay.
    qnet_input_row rows[8]{};
    int row_count = 0;
    // Stays -1 until the first publish, so code that tests for 0 doesn't take an unpublished tick
    // for a live one.
    int last_replay = -1;
    std::vector<uint32_t> load_digests;  // the state's digest after each successful load
    // Ticks in call order. saved and loaded record the attempt, so a load that fails is listed
    // too.
    std::vector<uint32_t> saved, loaded, published_live, published_replay;
    int returns_to_lobby = 0;
    int boot_noted = 0;
    int resim_begins = 0, resim_ends = 0;
    bool fail_run_tick = false;
    // The default is the highest uint32_t, a tick no test run reaches, so no load is failed on
    // purpose.
    uint32_t fail_load = 0xFFFFFFFFu;  // snap_load of this tick fails
    // Divergence: flip a state byte at this tick (live only unless lasting).
    uint32_t diverge_at = 0xFFFFFFFFu;
    bool diverge_lasting = false;

    RbTestHost() {
        ring = rbe_snap_ring_create(128);
        synth_game_reset(&game, 1);
        codec = synth_game_codec(&game);
    }
    ~RbTestHost() { rbe_snap_ring_destroy(ring); }
    // A copy would destroy the same ring a second time, and a table already handed out would still
    // point at the first host.
    RbTestHost(const RbTestHost &) = delete;
    RbTestHost &operator=(const RbTestHost &) = delete;

    bool has_line(const std::string &part) const {
        for (const auto &l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    int count_lines(const std::string &part) const {
        int n = 0;
        for (const auto &l : lines)
            if (l.find(part) != std::string::npos) ++n;
        return n;
    }

    // Runs the published tick on the game (the glue's part after a 1 or 2).
    std::vector<uint32_t> live_digest;  // [t]: the digest at the start of tick t, after live ticks
    void run_published() {
        // Read before the step, so the divergence check and the digest index refer to the tick
        // being run.
        uint32_t t = game.tick;
        struct Note {
            RbTestHost *h;
            uint32_t t;
            // Runs as run_published returns, after the step and any flipped byte, so the digest
            // includes a divergence. Replays leave the entry alone, which keeps the value from the
            // live pass for comparison.
            ~Note() {
                if (h->last_replay != 0) return;
                // Index t + 1 needs t + 2 entries: after tick 5 the vector holds at least 7 and
                // entry 6 is written. Skipped entries read 0.
                if (h->live_digest.size() <= t + 1) h->live_digest.resize(t + 2);
                h->live_digest[t + 1] = synth_game_digest(&h->game);
            }
        } note{this, t};
        synth_game_step(&game, rows, row_count);
        if (t == diverge_at || (diverge_lasting && t >= diverge_at)) {
            // With diverge_at 50 and not lasting, only the live run of tick 50 flips the byte, so
            // a replay of 50 computes the unflipped state. Lasting flips it on every run from tick
            // 50 on, replays included.
            if (diverge_lasting || last_replay == 0) game.state[3000] ^= 0x5a;
        }
    }

    // Buttons go low byte first: 0x1234 becomes 0x34, 0x12. A stick value of -1 travels as 0xFF,
    // and the int8_t cast in decode_sample restores the sign.
    static void encode(const qnet_input_row &r, qnet_input_frame *f) {
        f->length = 4;
        f->bytes[0] = uint8_t(r.buttons);
        f->bytes[1] = uint8_t(r.buttons >> 8);
        f->bytes[2] = uint8_t(r.stick_x);
        f->bytes[3] = uint8_t(r.stick_y);
    }

    static RbTestHost *of(void *u) { return static_cast<RbTestHost *>(u); }
    static int snap_save(void *u, uint32_t tick) {
        auto *h = of(u);
        h->saved.push_back(tick);
        return rbe_snap_ring_save(h->ring, tick, &h->codec);
    }
    static int snap_load(void *u, uint32_t tick) {
        auto *h = of(u);
        h->loaded.push_back(tick);
        // Fails before the ring is touched, so the game keeps its current state and load_digests
        // gains no entry.
        if (tick == h->fail_load) return 0;
        int ok = rbe_snap_ring_load(h->ring, tick, &h->codec);
        if (ok) h->load_digests.push_back(synth_game_digest(&h->game));
        return ok;
    }
    static int snap_has(void *u, uint32_t tick) { return rbe_snap_ring_has(of(u)->ring, tick) ? 1 : 0; }
    static int snap_oldest(void *u, uint32_t *out) {
        auto *h = of(u);
        // An empty ring has no oldest tick, so 0 is returned and *out is left unwritten.
        if (!rbe_snap_ring_count(h->ring)) return 0;
        *out = rbe_snap_ring_oldest_tick(h->ring);
        return 1;
    }
    static void snap_drop_after(void *u, uint32_t tick) { rbe_snap_ring_drop_after(of(u)->ring, tick); }
    static void publish(void *u, uint32_t tick, const qnet_input_row *rows, int count, int replay) {
        auto *h = of(u);
        // The rows array holds 8 entries, so a larger count is cut to fit before the copy.
        h->row_count = count > 8 ? 8 : count;
        std::memcpy(h->rows, rows, sizeof(qnet_input_row) * size_t(h->row_count));
        h->last_replay = replay;
        (replay ? h->published_replay : h->published_live).push_back(tick);
    }
    // The tick argument is ignored: the game runs its own current tick with the rows of the last
    // publish. A scripted failure returns before the step and leaves the game unchanged.
    static int run_tick(void *u, uint32_t) {
        auto *h = of(u);
        if (h->fail_run_tick) return 0;
        h->run_published();
        return 1;
    }
    static void resim_begin(void *u) { of(u)->resim_begins++; }
    static void resim_end(void *u) { of(u)->resim_ends++; }
    static uint32_t digest_master(void *u) { return synth_game_digest(&of(u)->game); }
    static uint32_t fnv(const uint8_t *p, size_t n, uint32_t h = 2166136261u) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
        return h;
    }
    static void digest_parts(void *u, uint32_t out[4]) {
        auto *h = of(u);
        out[0] = synth_game_digest(&h->game);
        // Hashing the two fields from a packed array gives them a part of their own, so a mismatch
        // can be narrowed to the counters or to one half of the state.
        uint32_t head[2] = {h->game.tick, h->game.accumulator};
        out[1] = fnv(reinterpret_cast<const uint8_t *>(head), sizeof head);
        out[2] = fnv(h->game.state, SYNTH_STATE_BYTES / 2);
        out[3] = fnv(h->game.state + SYNTH_STATE_BYTES / 2, SYNTH_STATE_BYTES / 2);
    }
    static void decode_sample(void *, int, const qnet_input_frame *f, qnet_input_row *row) {
        // A frame that is too short leaves the row exactly as the caller passed it; it isn't
        // zeroed here.
        if (f->length < 4) return;
        row->buttons = uint16_t(f->bytes[0] | f->bytes[1] << 8);
        row->stick_x = int8_t(f->bytes[2]);
        row->stick_y = int8_t(f->bytes[3]);
    }
    static void neutral_row(void *, int, qnet_input_row *row) { std::memset(row, 0, sizeof *row); }
    static void boot_digest_noted(void *u) { of(u)->boot_noted++; }
    static void request_return_to_lobby(void *u) { of(u)->returns_to_lobby++; }
    static int log_line(void *u, const char *text) {
        auto *h = of(u);
        h->lines.emplace_back(text);
        if (std::getenv("RB_TEST_ECHO")) std::fputs(text, stderr);
        if (h->log_file) {
            std::fputs(text, h->log_file);
            // Flushed line by line, so the file is current even if the process ends abruptly.
            std::fflush(h->log_file);
        }
        if (h->echo) std::fputs(text, stderr);
        return 1;
    }
    static uint32_t now_ms(void *u) {
        auto *h = of(u);
        // The scripted clock stands still until a test changes clock_ms. The real one is cut to 32
        // bits and wraps after about 49 days, so compare times by unsigned difference.
        return h->scripted_clock ? h->clock_ms : uint32_t(rbe_mono_ms());
    }

    // The table holds a raw pointer to this host, so the host must outlive whatever uses the
    // table.
    qnet_rb_host table() {
        qnet_rb_host t{};
        t.user = this;
        t.snap_save = snap_save;
        t.snap_load = snap_load;
        t.snap_has = snap_has;
        t.snap_oldest = snap_oldest;
        t.snap_drop_after = snap_drop_after;
        t.publish = publish;
        t.run_tick = run_tick;
        t.resim_begin = resim_begin;
        t.resim_end = resim_end;
        t.digest_master = digest_master;
        t.digest_parts = digest_parts;
        t.decode_sample = decode_sample;
        t.neutral_row = neutral_row;
        t.boot_digest_noted = boot_digest_noted;
        t.request_return_to_lobby = request_return_to_lobby;
        t.log_line = log_line;
        t.now_ms = now_ms;
        return t;
    }
};
