// Rollback host: binding, the driver's start over a snapshot ring of state
// images, the host table (snapshots, rows, publishing, replay hooks,
// digests, refusal), frame end with replay grading, tick costs and the
// match summary. The driver is created on first need and kept for the
// process; every query reaches it through qnet_rb_driver_*, which answer 0,
// false or null for a driver that was never started.
//
// Fixed-size grading table and cost rings; only the ring's snapshots take
// heap memory. Main thread only.
#include "net/game/nes_netplay_rb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/core/rbe_snap_ring.h"
#include "net/game/cyc_rb_state.h"
#include "net/game/nes_netplay.h"
#include "net/game/nes_netplay_state.h"
#include "nes/cpu6502.h"
#include "nes/cyc_trace.h"
#include "nes/hw_machine.h"

namespace {

// Ticks map to slots by tick % GRADE_SLOTS. The table is larger than the deepest snapshot ring
// that nes_netplay_rb_snap_depth_env allows (240).
constexpr int GRADE_SLOTS = 512;
constexpr size_t COST_RING = 8192;

// The tick is stored because ticks 512 apart share a slot, such as 3 and 515. valid tells a slot
// never filled from a real entry for tick 0.
struct GradeSlot {
    uint32_t tick;
    uint32_t master;
    uint8_t valid;
};

// count is the total ever added and is not capped; samples holds only the latest COST_RING of
// them.
struct CostRing {
    float samples[COST_RING];
    uint64_t count;
};

// The binding, the driver and the ring outlive nes_netplay_rb_clear; the other fields belong to
// one match. last_admission carries the answer of nes_netplay_rb_poll_admit to
// nes_netplay_rb_finish_frame, and published_tick names the tick that frame is graded under.
struct RbHost {
    nes_netplay_rb_binding binding;
    qnet_rb_driver *driver;
    rbe_snap_ring *ring;
    uint32_t snap_depth;
    int last_admission;
    uint32_t published_tick;
    uint16_t published[4];
    GradeSlot grades[GRADE_SLOTS];
    uint32_t replays_same, replays_changed;
    CostRing live, replay;
};

RbHost g_rb = {};

// Can return null when creation fails; the next call then tries again.
qnet_rb_driver *ensure_driver() {
    if (!g_rb.driver) g_rb.driver = qnet_rb_driver_create();
    return g_rb.driver;
}

bool debug_rows() { return std::getenv("NES_RB_DEBUG_ROWS") != nullptr; }

// A whole decimal number (nothing after it) within lo..hi, else fallback.
long env_whole(const char *value, long lo, long hi, long fallback) {
    if (!value || !*value) return fallback;
    char *end = nullptr;
    const long n = std::strtol(value, &end, 10);
    // Out-of-range numbers are not clamped: with 16..240 and fallback 40, "300" gives 40 and so
    // does "64x". Text without digits leaves end at its start, so the *end test rejects it as
    // well.
    return (*end == 0 && n >= lo && n <= hi) ? n : fallback;
}

// --- snapshots ----------------------------------------------------------------

int rb_snap_serialize(void *, uint32_t, void **bytes, size_t *size) {
    size_t n = 0;
    const uint8_t *image = nes_rb_state_image(&n);
    if (!image || !n) return 0;
    // The image is copied into a malloc block of its own that is handed over through bytes and not
    // freed here. On failure neither output is written.
    void *copy = std::malloc(n);
    if (!copy) return 0;
    std::memcpy(copy, image, n);
    *bytes = copy;
    *size = n;
    return 1;
}

int rb_snap_deserialize(void *, uint32_t, const void *bytes, size_t size) { return nes_rb_state_load(bytes, size); }

// The context is null because both functions ignore it.
const rbe_snap_codec CODEC = {nullptr, rb_snap_serialize, rb_snap_deserialize};

int host_snap_save(void *, uint32_t tick) { return rbe_snap_ring_save(g_rb.ring, tick, &CODEC); }
int host_snap_load(void *, uint32_t tick) { return rbe_snap_ring_load(g_rb.ring, tick, &CODEC); }
int host_snap_has(void *, uint32_t tick) { return rbe_snap_ring_has(g_rb.ring, tick) ? 1 : 0; }
// Answers 0 without touching tick_out when there is no ring, as after nes_netplay_rb_shutdown, or
// when the ring is empty.
int host_snap_oldest(void *, uint32_t *tick_out) {
    if (!g_rb.ring || rbe_snap_ring_count(g_rb.ring) == 0) return 0;
    if (tick_out) *tick_out = rbe_snap_ring_oldest_tick(g_rb.ring);
    return 1;
}
void host_snap_drop_after(void *, uint32_t tick) { rbe_snap_ring_drop_after(g_rb.ring, tick); }

// --- rows ------------------------------------------------------------------------

uint32_t row_value(const qnet_input_row *row) {
    // The sticks go through uint8_t first, or a negative value would sign-extend over the bits
    // above it. Buttons 0x0005 with stick_x -1 and stick_y 0 give 0x00FF0005.
    return uint32_t(row->buttons) | uint32_t(uint8_t(row->stick_x)) << 16 | uint32_t(uint8_t(row->stick_y)) << 24;
}

// The inverse of row_value: all 32 bits survive the round trip, which bundled seats rely on
// because they pack player buttons across the stick bytes.
void set_row_value(qnet_input_row *row, uint32_t value) {
    row->buttons = uint16_t(value);
    row->stick_x = int8_t(uint8_t(value >> 16));
    row->stick_y = int8_t(uint8_t(value >> 24));
    row->aux0 = row->aux1 = row->aux2 = 0;  // the trailing word
}

// Players whose buttons one seat's row carries. Without bundled inputs each seat is one player;
// with them the count comes from the settled seat table, and a seat outside 0..3 has none.
int seat_players(int seat) {
    if (!nes_netplay_bundled_inputs()) return 1;
    return seat >= 0 && seat < 4 ? g_np.seat_players[seat] : 0;
}

void host_decode_sample(void *, int, const qnet_input_frame *frame, qnet_input_row *row) {
    // Frames are little-endian: the bytes 34 02 decode to 0x0234. A frame of a length this mode
    // does not want leaves the low word 0; in the two-byte mode host_sanitize masks off the upper
    // half that a four-byte frame still sets.
    const int want = nes_netplay_bundled_inputs() ? 4 : 2;
    uint32_t value = 0;
    if (frame->length == want) value = uint32_t(frame->bytes[0]) | uint32_t(frame->bytes[1]) << 8;
    if (frame->length == 4) value |= uint32_t(frame->bytes[2]) << 16 | uint32_t(frame->bytes[3]) << 24;
    set_row_value(row, value);
}

void host_sanitize(void *, int seat, qnet_input_row *row) {
    uint32_t value = row_value(row);
    if (nes_netplay_bundled_inputs()) {
        const int players = seat_players(seat);
        // Ten bits per player, so two players keep the low 20 bits (0xFFFFF). The range test comes
        // first because four players would shift a 32-bit value by 40, which is undefined.
        value = (players < 1 || players > 3) ? 0 : value & ((1u << (10 * players)) - 1u);
    } else {
        const uint32_t low = value & 0xFFFFu;
        // A low word of 0xFFFF counts as no buttons at all; masking alone would turn it into
        // 0x3FF, all ten pressed.
        value = low == 0xFFFFu ? 0 : low & 0x3FFu;
    }
    set_row_value(row, value);
}

void host_neutral_row(void *, int, qnet_input_row *row) { set_row_value(row, 0); }

void host_publish(void *, uint32_t tick, const qnet_input_row *rows, int count, int replay) {
    // Cleared first so that a player with no row this tick does not keep the last tick's buttons.
    std::memset(g_rb.published, 0, sizeof g_rb.published);
    int filled = 0;
    for (int seat = 0; seat < count && seat < 4 && filled < 4; ++seat) {
        const uint32_t value = row_value(&rows[seat]);
        // Seats are flattened into consecutive players. If seat 0 holds two players and its value
        // is 0xC05, player 0 gets 5 and player 1 gets 3, and seat 1 continues at player 2. Four
        // players are the limit.
        for (int k = 0; k < seat_players(seat) && filled < 4; ++k)
            g_rb.published[filled++] = uint16_t((value >> (10 * k)) & 0x3FFu);
    }
    g_rb.published_tick = tick;
    if (debug_rows())
        std::fprintf(stderr, "RB_ROWS tick=%u replay=%d rows=%02x %02x %02x %02x\n", tick, replay,
                     g_rb.published[0], g_rb.published[1], g_rb.published[2], g_rb.published[3]);
    if (g_rb.binding.publish) g_rb.binding.publish(tick, g_rb.published, filled, replay);
}

// --- replay, digests, boot, refusal ---------------------------------------------

void host_resim_begin(void *) {
    if (g_rb.binding.resim) g_rb.binding.resim(1);
}
void host_resim_end(void *) {
    if (g_rb.binding.resim) g_rb.binding.resim(0);
}
uint32_t host_digest_master(void *) { return nes_rb_state_digest_master(); }
void host_digest_parts(void *, uint32_t out[4]) { nes_rb_state_digest(out); }

void host_boot_digest_noted(void *) {
    uint32_t d[4];
    nes_rb_state_digest(d);
    std::fprintf(stderr, "nes_netplay: RB boot parts master=%08x cpu_wram=%08x ppu=%08x apu_io_mods=%08x\n", d[0],
                 d[1], d[2], d[3]);
    std::fprintf(stderr, "nes_netplay: RB boot taken at frame=%llu cycles=%llu resume_pc=$%04X charged=%d\n",
                 static_cast<unsigned long long>(cyc_ring_frame), static_cast<unsigned long long>(cyc_cycle_count()),
                 unsigned(cpu.pc), 0);
}

void host_request_return(void *) {
    // The driver may have no reason to give, so the binding's callback gets "refused" instead of
    // null.
    const char *why = qnet_rb_driver_refusal(g_rb.driver);
    if (g_rb.binding.refused) g_rb.binding.refused(why ? why : "refused");
}

// The cut to 32 bits wraps after about 49.7 days, so these values are good for unsigned
// differences, not for ordering.
uint32_t host_now_ms(void *) { return uint32_t(rbe_mono_ms()); }

// Filled by position, so the order must follow the fields of qnet_rb_host. Hooks with the same
// signature, such as snapshot save and load or resim begin and end, would compile even if swapped.
// Null entries are hooks this host does not provide.
const qnet_rb_host HOST = {
    nullptr,           host_snap_save,     host_snap_load,    host_snap_has,          host_snap_oldest,
    host_snap_drop_after, host_publish,    nullptr,           host_resim_begin,       host_resim_end,
    host_digest_master, host_digest_parts, host_decode_sample, host_sanitize,         host_neutral_row,
    nullptr,           host_boot_digest_noted, host_request_return, nullptr,          host_now_ms,
};

// --- frame end and summary --------------------------------------------------------

// NES_NET_SHOT_TICK, read once per process; -1 when unset or empty.
long shot_tick() {
    static const long tick = [] {
        const char *v = std::getenv("NES_NET_SHOT_TICK");
        return v && *v ? std::strtol(v, nullptr, 10) : -1L;
    }();
    return tick;
}

}  // namespace

// A live frame records its master digest for the tick; a replayed one is compared with what the
// slot holds and counted as same or changed.
void nes_netplay_rb_grade(uint32_t tick, uint32_t master, bool replayed) {
    GradeSlot &slot = g_rb.grades[tick % GRADE_SLOTS];
    if (!replayed) {
        slot = GradeSlot{tick, master, 1};
        return;
    }
    // Nothing is counted when the slot was never filled or a later tick has taken it over, as
    // there is no earlier result to compare with.
    if (!slot.valid || slot.tick != tick) return;
    if (slot.master == master)
        ++g_rb.replays_same;
    else
        ++g_rb.replays_changed;
    if (debug_rows()) std::fprintf(stderr, "RB_REPLAY_GRADE tick=%u live=%08x replay=%08x\n", tick, slot.master, master);
    // The next replay of this tick is graded against this one, not against the live frame. Live A
    // followed by replays B and B counts one changed and one same.
    slot.master = master;
}

namespace {

void ring_percentiles(const CostRing &ring, unsigned *p50, unsigned *p99) {
    double a = 0, b = 0;
    // The uncapped count goes along with the ring size, so a partly filled ring can be told from
    // one that has wrapped. The results are then cut to whole microseconds.
    nes_rb_percentiles(ring.samples, COST_RING, ring.count, &a, &b);
    *p50 = unsigned(a);
    *p99 = unsigned(b);
}

}  // namespace

uint32_t nes_netplay_rb_snap_depth_env() {
    const char *v = std::getenv("NES_RB_SNAP_DEPTH");
    // The second name is tried only when the first is unset. If NES_RB_SNAP_DEPTH is set but
    // invalid or empty, the depth is 40 and QNET_RB_SNAP_DEPTH is not read.
    if (!v) v = std::getenv("QNET_RB_SNAP_DEPTH");
    return uint32_t(env_whole(v, 16, 240, 40));
}

uint16_t nes_netplay_rb_inject_bits_env() {
    // The range 1..1023 is any non-empty choice of the ten button bits one player has.
    return uint16_t(env_whole(std::getenv("NES_RB_INJECT_BITS"), 1, 1023, 144));
}

const qnet_rb_host *nes_netplay_rb_host_table() { return &HOST; }
// Points into g_rb, so the four values change with the next host_publish and become 0 on
// nes_netplay_rb_clear.
const uint16_t *nes_netplay_rb_published() { return g_rb.published; }

void nes_netplay_rb_clear() {
    const nes_netplay_rb_binding binding = g_rb.binding;
    qnet_rb_driver *driver = g_rb.driver;
    rbe_snap_ring *ring = g_rb.ring;
    // Wipes grades, counters, cost rings and the published row in one step. The three values saved
    // above must be put back, or the driver and the ring would leak and the next start would find
    // no session.
    g_rb = RbHost{};
    g_rb.binding = binding;
    g_rb.driver = driver;
    g_rb.ring = ring;
}

int nes_netplay_rb_start() {
    // The old match stops before its ring is destroyed, because the driver's snapshot hooks go
    // through g_rb.ring.
    if (g_rb.driver) qnet_rb_driver_shutdown(g_rb.driver);
    ensure_driver();
    rbe_snap_ring_destroy(g_rb.ring);
    // Must be null before nes_netplay_rb_clear, which carries the ring pointer over and would
    // otherwise keep a dangling one.
    g_rb.ring = nullptr;
    nes_netplay_rb_clear();
    if (!g_rb.driver) {
        std::fprintf(stderr, "nes_netplay: RB start refused — could not allocate the rollback driver\n");
        return 0;
    }
    // The binding has to be set before the start; the clear above has kept it.
    if (!g_rb.binding.session) {
        std::fprintf(stderr, "nes_netplay: RB start with no session binding — call nes_netplay_rb_bind() first\n");
        return 0;
    }
    g_rb.snap_depth = nes_netplay_rb_snap_depth_env();
    g_rb.ring = rbe_snap_ring_create(g_rb.snap_depth);
    if (!g_rb.ring) return 0;
    qnet_rb_driver_config c = {};
    c.session = g_rb.binding.session;
    c.local_slot = g_rb.binding.local_slot;
    c.slots = g_rb.binding.slots;
    c.delay = g_rb.binding.delay;
    c.prediction = g_rb.binding.prediction;
    c.delay_floor_high = uint32_t(g_rb.binding.force_turn);
    c.slot_mask = g_rb.binding.occupied_mask;
    c.replay_shape = 1;
    // The names this file's logs give to digest words 1 to 3, in the same order; word 0 is the
    // master.
    c.part_names[0] = "cpu_wram";
    c.part_names[1] = "ppu";
    c.part_names[2] = "apu_io_mods";
    c.snap_depth = g_rb.snap_depth;
    c.log_label = "nes_netplay";
    c.env_prefix = "NES_RB";
    c.inject_bits = nes_netplay_rb_inject_bits_env();
    c.strict_rows = nes_netplay_bundled_inputs() ? 1 : 0;
    if (!qnet_rb_driver_start(g_rb.driver, &c, &HOST)) {
        // A failed start gives the ring back but keeps the driver for the next attempt.
        rbe_snap_ring_destroy(g_rb.ring);
        g_rb.ring = nullptr;
        return 0;
    }
    return 1;
}

void nes_netplay_rb_finish_frame() {
    // Admission 1 is a live frame and 2 a replayed one. After any other answer there is no frame
    // to grade or finish.
    if (g_rb.last_admission != 1 && g_rb.last_admission != 2) return;
    const bool replayed = g_rb.last_admission == 2;
    uint32_t d[4];
    nes_rb_state_digest(d);
    if (shot_tick() >= 0 && uint32_t(shot_tick()) == g_rb.published_tick)
        std::fprintf(stderr, "NET_TICK_DIGEST tick=%u %s master=%08x cpu_wram=%08x ppu=%08x apu_io_mods=%08x\n",
                     g_rb.published_tick, replayed ? "replay" : "live", d[0], d[1], d[2], d[3]);
    nes_netplay_rb_grade(g_rb.published_tick, d[0], replayed);
    // Uses up the admission, so a second call without a new nes_netplay_rb_poll_admit does nothing
    // instead of grading the same frame twice.
    g_rb.last_admission = 0;
    qnet_rb_driver_finish_frame(g_rb.driver);
}

void nes_netplay_rb_note_tick_cost(int replayed, float micros) {
    CostRing &ring = replayed ? g_rb.replay : g_rb.live;
    // Once the ring is full the oldest sample is overwritten: sample number 8192, counting from 0,
    // lands on index 0.
    ring.samples[ring.count % COST_RING] = micros;
    ++ring.count;
}

void nes_netplay_rb_log_summary() {
    qnet_rb_driver *d = g_rb.driver;
    if (!d) return;
    std::printf("NETPLAY_DRIVER sim=%u episodes=%u invents=%u promotes=%u resim_ticks=%llu desyncs=%u "
                "replays_changed=%u replays_same=%u confirmed=%u rtt_ms=%u\n",
                qnet_rb_driver_sim_tick(d), qnet_rb_driver_episode_count(d), qnet_rb_driver_invent_count(d),
                qnet_rb_driver_promote_count(d), static_cast<unsigned long long>(qnet_rb_driver_resim_ticks(d)),
                qnet_rb_driver_desync_count(d), g_rb.replays_changed, g_rb.replays_same,
                qnet_rb_driver_confirmed_through(d), qnet_rb_driver_rtt_estimate_ms(d));
    unsigned lp50, lp99, rp50, rp99;
    // The counts printed below cover the whole match, while the percentiles cover at most the
    // latest 8192 samples of each kind.
    ring_percentiles(g_rb.live, &lp50, &lp99);
    ring_percentiles(g_rb.replay, &rp50, &rp99);
    std::printf("NETPLAY_FIELDS live=%llu live_us p50=%u p99=%u replay=%llu replay_us p50=%u p99=%u\n",
                static_cast<unsigned long long>(g_rb.live.count), lp50, lp99,
                static_cast<unsigned long long>(g_rb.replay.count), rp50, rp99);
    nes_rb_state_log_timing("netplay");
    nes_rb_log_bridge();
}

uint32_t nes_netplay_rb_replays_changed() { return g_rb.replays_changed; }
uint32_t nes_netplay_rb_replays_same() { return g_rb.replays_same; }
void nes_netplay_rb_stage_local(uint32_t) {}

void nes_netplay_rb_bind(const nes_netplay_rb_binding *binding) {
    // The struct is copied, but whatever its session and callbacks refer to must stay alive while
    // bound. Null resets the binding.
    g_rb.binding = binding ? *binding : nes_netplay_rb_binding{};
}

const nes_netplay_rb_binding *nes_netplay_rb_binding_current() { return &g_rb.binding; }

void nes_netplay_rb_set_identity(uint32_t build_fp, uint32_t content_fp) {
    // Creates the driver if needed, so the identity can be set before the first
    // nes_netplay_rb_start; the mod-set call below works the same way.
    qnet_rb_driver_set_identity(ensure_driver(), build_fp, content_fp);
}

void nes_netplay_rb_set_modset(const char *text, qnet_rb_modset_fn check, qnet_rb_modset_fn adopt) {
    qnet_rb_driver_set_modset(ensure_driver(), text, check, adopt);
}

// Stops the driver but keeps it for reuse. The replay counters and cost rings are left as they
// are, so nes_netplay_rb_log_summary can still print them afterwards.
void nes_netplay_rb_shutdown() {
    qnet_rb_driver_shutdown(g_rb.driver);
    rbe_snap_ring_destroy(g_rb.ring);
    g_rb.ring = nullptr;
}

int nes_netplay_rb_poll_admit() {
    // Stored as well as returned, because nes_netplay_rb_finish_frame decides from it whether and
    // how to grade the frame.
    g_rb.last_admission = qnet_rb_driver_poll_admit(g_rb.driver);
    return g_rb.last_admission;
}

void nes_netplay_rb_request_quiesce() {
    // Only state 0 lets a request through, so calls made while the driver drains or after it has
    // finished neither log nor ask again.
    if (!g_rb.driver || qnet_rb_driver_quiesce_state(g_rb.driver) != 0) return;
    std::fprintf(stderr, "nes_netplay: match tick limit — draining rollback\n");
    qnet_rb_driver_request_quiesce(g_rb.driver);
}

bool nes_netplay_rb_draining() { return qnet_rb_driver_quiesce_state(g_rb.driver) == 1; }

bool nes_netplay_rb_quiesced() {
    // State 1 is still draining; both 2 and 3 count as finished here.
    const int state = qnet_rb_driver_quiesce_state(g_rb.driver);
    return state == 2 || state == 3;
}

uint32_t nes_netplay_rb_sim_tick() { return qnet_rb_driver_sim_tick(g_rb.driver); }
uint32_t nes_netplay_rb_episode_count() { return qnet_rb_driver_episode_count(g_rb.driver); }
uint32_t nes_netplay_rb_invent_count() { return qnet_rb_driver_invent_count(g_rb.driver); }
uint64_t nes_netplay_rb_resim_ticks() { return qnet_rb_driver_resim_ticks(g_rb.driver); }
uint32_t nes_netplay_rb_desync_count() { return qnet_rb_driver_desync_count(g_rb.driver); }
bool nes_netplay_rb_in_resim() { return qnet_rb_driver_in_resim(g_rb.driver); }
const char *nes_netplay_rb_refusal() { return qnet_rb_driver_refusal(g_rb.driver); }
int nes_netplay_rb_wait_kind() { return qnet_rb_driver_wait_kind(g_rb.driver); }
bool nes_netplay_rb_last_invented() { return qnet_rb_driver_last_invented(g_rb.driver) != 0; }

bool nes_netplay_rb_last_fork(uint32_t *tick_out, const char **description_out) {
    return qnet_rb_driver_last_fork(g_rb.driver, tick_out, description_out);
}

bool nes_netplay_rb_fork_digests(uint32_t *local_out, uint32_t *remote_out) {
    return qnet_rb_driver_fork_digests(g_rb.driver, local_out, remote_out);
}

// Null until nes_netplay_rb_start, nes_netplay_rb_set_identity or nes_netplay_rb_set_modset has
// created it. g_rb keeps using the pointer, so a caller must not destroy it.
qnet_rb_driver *nes_netplay_rb_driver() { return g_rb.driver; }
