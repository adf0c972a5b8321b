// Rollback driver proper: configuration and seat rules, knobs, start checks,
// the per-frame admission of live ticks, the finishing of a tick (digest,
// commit, advance), the queries and the log lines. Episodes live in
// qnet_rb_driver_episodes.cpp, the start-up gates, chain checks and quiesce
// in qnet_rb_driver_gates.cpp.
//
// Invariant: sim is the next tick to run; the last poll_admit result is
// read and reset by finish_frame, which acts only after a 1 or a 2 (a
// finish after a 0 would digest and commit a tick that never ran).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/core/qnet_rb_driver_impl.h"
#include "net/core/qnet_sched.h"

// ---------------------------------------------------------------- logging --

static void rb_emit(qnet_rb_driver *d, const char *line) {
    // With no host sink installed, lines still reach stderr and are flushed at once, so refusals
    // logged before or during a failed start are visible.
    if (d->host.log_line) {
        d->host.log_line(d->host.user, line);
    } else {
        std::fputs(line, stderr);
        std::fflush(stderr);
    }
}

// The label and the message share one stack buffer and go out in a single rb_emit call. A message
// that does not fit is cut at the buffer's end, its newline included.
void rb_log(qnet_rb_driver *d, const char *fmt, ...) {
    char line[4096];
    int n = std::snprintf(line, sizeof line, "%s: ", d->cfg.log_label ? d->cfg.log_label : "qnet_rb");
    // A failed or overlong label is dropped: with n back at 0 the message overwrites it, and the
    // size passed to vsnprintf below cannot wrap around.
    if (n < 0 || size_t(n) >= sizeof line) n = 0;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line + n, sizeof line - size_t(n), fmt, ap);
    va_end(ap);
    rb_emit(d, line);
}

// Same as rb_log but with no label; callers write their own prefix, such as "rbe:", into the
// format.
void rb_log_raw(qnet_rb_driver *d, const char *fmt, ...) {
    char line[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    rb_emit(d, line);
}

// ------------------------------------------------------------- seat rules --

qnet_session *rb_session(const qnet_rb_driver *d) { return d->cfg.session ? *d->cfg.session : nullptr; }
// The zero fallback matters only while no host is installed, since start refuses a host that lacks
// now_ms.
uint32_t rb_now(const qnet_rb_driver *d) { return d->host.now_ms ? d->host.now_ms(d->host.user) : 0; }

// The count is read through the config pointer at each call, so a change by the owner takes effect
// at once. Clamping to 1..8 keeps the mask shifts and the eight-entry arrays in range: 0 becomes
// 1, 12 becomes 8, and no pointer means two seats.
int rb_slots(const qnet_rb_driver *d) {
    if (!d->cfg.slots) return 2;
    int32_t n = *d->cfg.slots;
    return n < 1 ? 1 : n > 8 ? 8 : n;
}

// The value 8 is accepted although seats run 0..7, because a local slot at or past the slot count
// marks an observer, and with eight slots that is the first such value. Anything larger counts as
// unknown, and rb_local then answers seat 0.
static bool rb_local_known(const qnet_rb_driver *d) { return d->cfg.local_slot && *d->cfg.local_slot <= 8; }
int rb_local(const qnet_rb_driver *d) { return rb_local_known(d) ? int(*d->cfg.local_slot) : 0; }

// A zero slot_mask means that no seat is left out. With four slots the base mask is 0xf, and a
// slot_mask of 0xb reduces it to seats 0, 1 and 3.
uint32_t rb_all_mask(const qnet_rb_driver *d) {
    uint32_t m = (1u << rb_slots(d)) - 1u;
    return d->cfg.slot_mask ? (m & d->cfg.slot_mask) : m;
}

// With four slots, a slot_mask of 0xb and local seat 1, the result is 0x9. An unknown local seat
// is taken to be seat 0, while an observer owns no seat, so nothing is removed for it.
uint32_t rb_remote_mask(const qnet_rb_driver *d) {
    uint32_t all = rb_all_mask(d);
    if (!rb_local_known(d)) return all & ~1u;
    int l = rb_local(d);
    return l < rb_slots(d) ? (all & ~(1u << l)) : all;
}

// An unknown local slot is never an observer; it has to be set and lie at or past the slot count.
bool rb_is_observer(const qnet_rb_driver *d) { return rb_local_known(d) && rb_local(d) >= rb_slots(d); }
bool rb_local_plays(const qnet_rb_driver *d) { return rb_local(d) < rb_slots(d); }
bool rb_seat_absent(const qnet_rb_driver *d, int seat) {
    return d->cfg.slot_mask && !(d->cfg.slot_mask & (1u << seat));
}

// Returns -1 when there is no remote seat, so callers have to test the result before they shift or
// index by it.
int rb_lowest_remote(const qnet_rb_driver *d) {
    uint32_t m = rb_remote_mask(d);
    for (int s = 0; s < 8; ++s)
        if (m & (1u << s)) return s;
    return -1;
}

static int rb_popcount(uint32_t m) { return __builtin_popcount(m); }

void rb_sanitize(qnet_rb_driver *d, int seat, qnet_input_row *row) {
    if (d->host.sanitize) d->host.sanitize(d->host.user, seat, row);
}

// Zeroing first gives a fixed value to the fields the host's decoder leaves alone. Tick and
// present are set both before the call, for the decoder to read, and after it, because the decoder
// has a writable row and may change them. Clearing predicted marks the row as real input.
static void rb_decode(qnet_rb_driver *d, int seat, uint32_t tick, const qnet_input_frame *f, qnet_input_row *row) {
    std::memset(row, 0, sizeof *row);
    row->tick = tick;
    row->present = 1;
    d->host.decode_sample(d->host.user, seat, f, row);
    row->tick = tick;
    row->present = 1;
    row->predicted = 0;
}

// An absent seat still goes through the host's decoder, fed a valid but otherwise zero frame, so
// its row has the same form as a decoded one. The frame carries the wire tick and the row the
// simulation tick.
static void rb_empty_row(qnet_rb_driver *d, int seat, uint32_t tick, qnet_input_row *row) {
    qnet_input_frame f{};
    f.tick = qnet_sched_wire_for_sim(tick);
    f.valid = 1;
    rb_decode(d, seat, tick, &f, row);
}

// Looks for the local row in order of authority: the fixed empty row of an absent seat, then the
// history, then the input already published to the session. False means that none of them has it,
// and nothing is made up in its place.
bool rb_local_row(qnet_rb_driver *d, uint32_t tick, qnet_input_row *out) {
    int l = rb_local(d);
    if (rb_seat_absent(d, l)) {
        rb_empty_row(d, l, tick, out);
        return true;
    }
    if (qnet_ih_get(&d->ih, l, tick, out)) return true;
    qnet_input_frame f{};
    if (!qnet_session_peek_input(rb_session(d), l, qnet_sched_wire_for_sim(tick), &f) || !f.valid) return false;
    rb_decode(d, l, tick, &f, out);
    rb_log(d, "RB local row sealed from published input tick=%u (our tip=%u) slot=%d buttons=%04x\n", tick,
           d->sim ? d->sim - 1 : 0, l, out->buttons);
    // Storing the row makes later requests for this tick return the same input without going back
    // to the session.
    qnet_ih_put(&d->ih, l, out);
    return true;
}

// True means that nothing failed, not that a snapshot exists. With an interval of 4, ticks 0, 4
// and 8 are saved and ticks 1 to 3 return true without a save.
bool rb_snap(qnet_rb_driver *d, uint32_t tick) {
    if (d->snap_interval < 2 || tick % d->snap_interval == 0) return d->host.snap_save(d->host.user, tick) != 0;
    return true;
}

// A hold forces lockstep from the moment it is set, not only once its tick is reached. The last
// term is a cooldown that ends when sim reaches lockstep_through; zero there means no cooldown.
bool rb_lockstep_now(const qnet_rb_driver *d) {
    return d->lockstep_pinned || d->hold_set || (d->lockstep_through && d->sim < d->lockstep_through);
}

// Ticks that lie RB_WINDOW apart share a ring slot, so the stored tick has to match as well as the
// seat being set.
bool rb_pending(const qnet_rb_driver *d, uint32_t tick) {
    uint32_t i = tick % RB_WINDOW;
    return d->pend_seat[i] != -1 && d->pend_tick[i] == tick;
}

// Walks from the oldest tick still in the window up to, but not including, sim, which has not run
// yet. The earliest correction therefore wins. The outputs stay untouched when it returns false.
bool rb_first_pending(const qnet_rb_driver *d, uint32_t *tick, int *seat) {
    uint32_t from = d->sim > RB_WINDOW ? d->sim - RB_WINDOW : 0;
    for (uint32_t t = from; t < d->sim; ++t)
        if (rb_pending(d, t)) {
            *tick = t;
            *seat = d->pend_seat[t % RB_WINDOW];
            return true;
        }
    return false;
}

// A slot holds one seat only: a later call for the same tick, or for one that maps to the same
// slot, replaces the earlier entry.
void rb_set_pending(qnet_rb_driver *d, uint32_t tick, int seat) {
    d->pend_tick[tick % RB_WINDOW] = tick;
    d->pend_seat[tick % RB_WINDOW] = int8_t(seat);
}

// The order of the names has to follow the numbering of the stage constants; a value past the
// table gives "?".
const char *rb_stage_name(uint32_t stage) {
    static const char *const names[] = {"idle", "sealing", "replaying", "verifying", "tiphold"};
    return stage < 5 ? names[stage] : "?";
}

// ------------------------------------------------------------------ knobs --

// The knob's text (null when unset under both names); `name` receives the
// variable last composed. With skip_empty an empty prefixed value counts as unset.
static const char *rb_knob(const qnet_rb_driver *d, const char *key, bool skip_empty, char name[96]) {
    char buf[96];
    const char *prefix = d->cfg.env_prefix;
    // The prefixed variable wins: with prefix GAME, GAME_PREDICTION is tried before
    // QNET_RB_PREDICTION. Without skip_empty, a prefixed variable that is set but empty ends the
    // search, so it can mask the general one and leave the caller with its default.
    if (prefix && *prefix) {
        std::snprintf(buf, sizeof buf, "%s_%s", prefix, key);
        const char *v = std::getenv(buf);
        if (name) std::snprintf(name, 96, "%s", buf);
        if (v && !(skip_empty && !*v)) return v;
    }
    std::snprintf(buf, sizeof buf, "QNET_RB_%s", key);
    if (name) std::snprintf(name, 96, "%s", buf);
    const char *v = std::getenv(buf);
    if (v && skip_empty && !*v) return nullptr;
    return v;
}

// The whole text has to be one decimal number within lo..hi. Anything else gives the default
// rather than the nearest bound, so for PREDICTION both "40" and "8x" are ignored.
static int32_t rb_knob_int(const qnet_rb_driver *d, const char *key, int32_t def, int32_t lo, int32_t hi,
                           char name[96] = nullptr) {
    const char *v = rb_knob(d, key, false, name);
    if (!v || !*v) return def;
    char *end = nullptr;
    errno = 0;
    long x = std::strtol(v, &end, 10);
    if (errno || *end || x < lo || x > hi) return def;
    return int32_t(x);
}

// Looser than rb_knob_int: "5x" reads as 5, while negative or non-numeric text becomes 0, which
// turns the feature off.
static int32_t rb_knob_atoi(const qnet_rb_driver *d, const char *key) {
    const char *v = rb_knob(d, key, true, nullptr);
    if (!v) return 0;
    int x = std::atoi(v);
    return x >= 0 ? x : 0;
}

static void rb_read_knobs(qnet_rb_driver *d) {
    int32_t def;
    // A configured prediction of 2 or more is used as the default. Otherwise the default follows
    // the input delay plus 4, held within 6..16: a delay of 1 gives 6, 5 gives 9 and 14 gives 16.
    // The environment can still override the result below.
    if (d->cfg.prediction && *d->cfg.prediction >= 2) {
        def = *d->cfg.prediction;
    } else if (!d->cfg.delay) {
        def = 6;
    } else {
        int32_t dl = *d->cfg.delay < 0 ? 0 : *d->cfg.delay;
        def = dl + 4 < 6 ? 6 : dl + 4 > 16 ? 16 : dl + 4;
    }
    d->prediction = rb_knob_int(d, "PREDICTION", def, 1, 32);
    d->snap_interval = uint32_t(rb_knob_int(d, "SNAP_INTERVAL", 1, 1, 16));
    d->episode_timeout_ms = uint32_t(rb_knob_int(d, "EPISODE_TIMEOUT_MS", 2000, 100, 30000));
    d->lockstep_ticks = uint32_t(rb_knob_int(d, "LOCKSTEP_TICKS", 60, 0, 600));
    const char *ls = rb_knob(d, "LOCKSTEP", false, d->lockstep_src);
    // Only the first character counts: unset, empty or a leading '0' leaves lockstep off, and any
    // other text pins it on. lockstep_src keeps the variable's name for the log line in start.
    d->lockstep_pinned = ls && *ls && *ls != '0';
    d->force_fork = rb_knob_atoi(d, "FORCE_FORK");
    d->force_mispredict = rb_knob_atoi(d, "FORCE_MISPREDICT");
    d->force_boot_fork = rb_knob_int(d, "FORCE_BOOT_FORK", 0, 0, 1);
    d->force_mod_mismatch = rb_knob_int(d, "FORCE_MOD_MISMATCH", 0, 0, 1);
    const char *fm = rb_knob(d, "FORCE_MODSET", true, nullptr);
    d->force_modset_set = fm != nullptr;
    std::snprintf(d->force_modset, sizeof d->force_modset, "%s", fm ? fm : "");
    d->allow_boot_fork = rb_knob_int(d, "ALLOW_BOOT_FORK", 0, 0, 1, d->allow_boot_fork_name);
    d->allow_mod_mismatch = rb_knob_int(d, "ALLOW_MOD_MISMATCH", 0, 0, 1, d->allow_mod_mismatch_name);
    d->tip_runway = uint32_t(rb_knob_int(d, "TIP_RUNWAY", 12, 0, 32));
    if (d->force_fork) rb_log_raw(d, "rbe: FORCE FORK every %d baseline exchange (validation only)\n", d->force_fork);
    if (d->force_mispredict)
        rb_log_raw(d, "rbe: FORCE MISPREDICT every %d remote row (validation only)\n", d->force_mispredict);
}

// ----------------------------------------------------------- core and gates --

static bool rb_vt_save_state(void *u, uint32_t tick) {
    auto *d = static_cast<qnet_rb_driver *>(u);
    return d->host.snap_save(d->host.user, tick) != 0;
}
static bool rb_vt_load_state(void *u, uint32_t tick) {
    auto *d = static_cast<qnet_rb_driver *>(u);
    return d->host.snap_load(d->host.user, tick) != 0;
}
// The tick argument is ignored because the host digests its current state, so the caller has to
// have the simulation at the wanted tick. Part 0 is the master digest, 1 to 3 pick a partition,
// and other values give 0.
static uint32_t rb_vt_state_digest(void *u, uint32_t, int part) {
    auto *d = static_cast<qnet_rb_driver *>(u);
    if (part == 0) return d->host.digest_master(d->host.user);
    if (part < 1 || part > 3) return 0;
    uint32_t p[4] = {0, 0, 0, 0};
    d->host.digest_parts(d->host.user, p);
    return p[part];
}
static bool rb_vt_hash_confirm_through(void *u, uint32_t tick) {
    auto *d = static_cast<qnet_rb_driver *>(u);
    // One remote chain that does not confirm the tick makes the answer false. With no remote seats
    // the loop finds nothing to object to and the answer is true.
    uint32_t m = rb_remote_mask(d);
    for (int s = 0; s < 8; ++s)
        if ((m & (1u << s)) && !qnet_hc_confirm_through(&d->hc[s], tick)) return false;
    return true;
}
// Supplies the core with input rows. Only the local seat may fall back to published input; a
// remote row missing from the history gives false instead of an invented row.
static bool rb_vt_get_input_row(void *u, int seat, uint32_t tick, qnet_input_row *out) {
    auto *d = static_cast<qnet_rb_driver *>(u);
    int n = rb_slots(d);
    if (seat < 0 || seat >= n) return false;
    if (rb_seat_absent(d, seat) && seat != rb_local(d)) {
        rb_empty_row(d, seat, tick, out);
    } else if (!qnet_ih_get(&d->ih, seat, tick, out)) {
        if (seat != rb_local(d) || !rb_local_row(d, tick, out)) return false;
    }
    // Rows stored during admission were sanitised before they went into the history, so the host's
    // hook has to give the same result when applied a second time, or a replay would run on
    // different input than the live tick did. Only the caller's copy is changed here.
    rb_sanitize(d, seat, out);
    return true;
}

static uint32_t rb_gate_now_ms(void *u) { return rb_now(static_cast<qnet_rb_driver *>(u)); }
static uint32_t rb_gate_rtt_ms(void *u) { return static_cast<qnet_rb_driver *>(u)->rtt_ms; }
// Tip hold is left out because the scheduler learns of it through the separate callback below.
static bool rb_gate_episode_active(void *u) {
    uint32_t s = static_cast<qnet_rb_driver *>(u)->stage;
    return s == RB_STAGE_SEALING || s == RB_STAGE_REPLAYING || s == RB_STAGE_VERIFYING;
}
static bool rb_gate_tip_holding(void *u) { return static_cast<qnet_rb_driver *>(u)->stage == RB_STAGE_TIPHOLD; }
// Draining predicts nothing: a row invented now could prove wrong after
// this peer has promised to open no more episodes.
static bool rb_gate_lockstep_no_invent(void *u) {
    auto *d = static_cast<qnet_rb_driver *>(u);
    return rb_lockstep_now(d) || d->quiesce != 0;
}
// Meant to be read while the no-invent gate is true: if no lockstep source applies, quiesce is the
// only reason left. Otherwise a hold is named before a pin, and a pin before the cooldown.
static const char *rb_gate_lockstep_tag(void *u) {
    auto *d = static_cast<qnet_rb_driver *>(u);
    if (!rb_lockstep_now(d)) return "draining";
    return d->hold_set ? "session_hold" : d->lockstep_pinned ? "lockstep_pinned" : "desync_cooldown";
}
static uint32_t rb_gate_episode_count(void *u) { return static_cast<qnet_rb_driver *>(u)->episodes; }
static uint64_t rb_gate_replay_ticks(void *u) { return static_cast<qnet_rb_driver *>(u)->replayed; }

// ------------------------------------------------------------- lifecycle --

static void rb_reset_pending(qnet_rb_driver *d) {
    // The seat has to be -1 and not 0: zeroed memory would read as a pending correction for seat 0
    // at tick 0.
    for (uint32_t i = 0; i < RB_WINDOW; ++i) {
        d->pend_seat[i] = -1;
        d->pend_tick[i] = 0;
    }
}

// The driver is handled as raw memory, made with calloc, wiped with memset in start and released
// with free, so its members must not need constructors or destructors. The two seat fields get -1
// because 0 is a valid seat.
qnet_rb_driver *qnet_rb_driver_create(void) {
    auto *d = static_cast<qnet_rb_driver *>(std::calloc(1, sizeof(qnet_rb_driver)));
    if (!d) return nullptr;
    d->inject_seat = -1;
    d->fail_seat = -1;
    rb_reset_pending(d);
    return d;
}

// Closes an open resim while the host callbacks are still in place, then destroys the core. It
// leaves the started flag alone; start and shutdown clear it themselves.
static void rb_teardown(qnet_rb_driver *d) {
    if (d->in_resim && d->host.resim_end) d->host.resim_end(d->host.user);
    d->in_resim = 0;
    qnet_rb_destroy(d->core);
    d->core = nullptr;
    // Unbinding names no driver, so only one that completed a start may do it; otherwise
    // destroying an idle driver would drop the binding of a running one.
    if (d->started) qnet_sched_bind(nullptr);
}

void qnet_rb_driver_destroy(qnet_rb_driver *d) {
    if (!d) return;
    rb_teardown(d);
    std::free(d);
}

void qnet_rb_driver_set_identity(qnet_rb_driver *d, uint32_t build, uint32_t content) {
    if (!d) return;
    d->id_build = build;
    d->id_content = content;
}

// The text is copied and cut to the buffer's size. A null text marks the mod set as not installed,
// which makes poll_admit skip its mod-set step even if hooks are given.
void qnet_rb_driver_set_modset(qnet_rb_driver *d, const char *text, qnet_rb_modset_fn check, qnet_rb_modset_fn adopt) {
    if (!d) return;
    std::snprintf(d->modset_text, sizeof d->modset_text, "%s", text ? text : "");
    d->modset_installed = text != nullptr;
    d->modset_check = check;
    d->modset_adopt = adopt;
}

// May be called again on a used driver: the old run is torn down and the struct wiped before the
// new arguments are looked at. A refusal after the wipe leaves started at 0, so poll_admit and
// finish_frame return without acting.
int qnet_rb_driver_start(qnet_rb_driver *d, const qnet_rb_driver_config *config, const qnet_rb_host *host) {
    if (!d) return 0;
    rb_teardown(d);
    // Keep only what survives restarts: identity and mod-set hooks.
    uint32_t build = d->id_build, content = d->id_content;
    // The text has to leave the struct before the memset below and is copied back right after it.
    char *text = static_cast<char *>(std::malloc(sizeof d->modset_text));
    if (!text) return 0;
    std::memcpy(text, d->modset_text, sizeof d->modset_text);
    int32_t installed = d->modset_installed;
    qnet_rb_modset_fn check = d->modset_check, adopt = d->modset_adopt;
    std::memset(d, 0, sizeof *d);
    d->id_build = build;
    d->id_content = content;
    std::memcpy(d->modset_text, text, sizeof d->modset_text);
    std::free(text);
    d->modset_installed = installed;
    d->modset_check = check;
    d->modset_adopt = adopt;
    d->inject_seat = -1;
    d->fail_seat = -1;
    rb_reset_pending(d);

    if (!config || !host) {
        std::fprintf(stderr, "qnet_rb: driver start with no %s — refused\n", !config ? "config" : "host");
        std::fflush(stderr);
        return 0;
    }
    d->cfg = *config;
    d->host = *host;
    // Callbacks such as snap_save, digest_master and decode_sample are later called without a null
    // test, so they are checked once here. Optional ones, log_line, sanitize and note_input, are
    // tested where they are used. With replay_shape 1 a dummy non-null value stands in for
    // run_tick, which waives that requirement.
    struct {
        const void *fn;
        const char *name;
    } const required[] = {
        {(const void *)host->snap_save, "snap_save"},
        {(const void *)host->snap_load, "snap_load"},
        {(const void *)host->snap_has, "snap_has"},
        {(const void *)host->snap_oldest, "snap_oldest"},
        {(const void *)host->snap_drop_after, "snap_drop_after"},
        {(const void *)host->publish, "publish"},
        {config->replay_shape == 1 ? (const void *)1 : (const void *)host->run_tick,
         "run_tick (required by QNET_RB_REPLAY_INLINE)"},
        {(const void *)host->resim_begin, "resim_begin"},
        {(const void *)host->resim_end, "resim_end"},
        {(const void *)host->digest_master, "digest_master"},
        {(const void *)host->digest_parts, "digest_parts"},
        {(const void *)host->decode_sample, "decode_sample"},
        {(const void *)host->neutral_row, "neutral_row"},
        {(const void *)host->request_return_to_lobby, "request_return_to_lobby"},
        {(const void *)host->now_ms, "now_ms"},
    };
    for (const auto &r : required) {
        if (!r.fn) {
            rb_log(d,
                   "RB start refused — host callback %s is missing. A driver with a hole in its host would run a "
                   "rollback path that cannot work, with no error.\n",
                   r.name);
            // Comes after the log call so the message still reaches the host's own sink. From here
            // on no callback of the incomplete host can be called.
            std::memset(&d->host, 0, sizeof d->host);
            return 0;
        }
    }
    // cfg.session points to a session pointer. Only the outer pointer is required here; the
    // session itself may still be null, and poll_admit returns 0 until it appears.
    if (!config->session) {
        rb_log(d, "RB start with no session binding — cfg.session is NULL, so there is no wire to run an episode "
                  "over.\n");
        return 0;
    }
    rb_read_knobs(d);
    // An observer is pinned to lockstep whatever the knob says, and its source label replaces the
    // variable's name in the log.
    if (!d->lockstep_pinned && rb_is_observer(d)) {
        d->lockstep_pinned = 1;
        std::snprintf(d->lockstep_src, sizeof d->lockstep_src, "observer");
    } else if (d->lockstep_pinned && rb_is_observer(d)) {
        std::snprintf(d->lockstep_src, sizeof d->lockstep_src, "observer");
    }
    if (d->lockstep_pinned)
        rb_log_raw(d, "rbe: LOCKSTEP pinned on — remote input is never predicted (%s)\n", d->lockstep_src);

    int n = rb_slots(d);
    // An unset delay pointer means 2 and a negative value counts as 0.
    int32_t delay = d->cfg.delay ? (*d->cfg.delay < 0 ? 0 : *d->cfg.delay) : 2;
    qnet_rb_config rc{};
    rc.local_slot = uint32_t(rb_local(d));
    rc.input_delay = uint32_t(delay);
    rc.seal_capacity = 0;
    rc.slots = uint32_t(n);
    rc.tip_runway = d->tip_runway;
    rc.tip_seal_slack = 0;
    // The depth never drops below 16: the default runway of 12 gives 16, and a runway of 20 gives
    // 20.
    rc.light_tip_max_depth = d->tip_runway > 16 ? d->tip_runway : 16;
    rc.peer_mask = d->cfg.slot_mask;
    rc.strict_rows = d->cfg.strict_rows;
    qnet_rb_ops ops{};
    ops.user = d;
    ops.save_state = rb_vt_save_state;
    ops.load_state = rb_vt_load_state;
    ops.advance_sim = rb_advance_sim;
    ops.state_digest = rb_vt_state_digest;
    ops.hash_confirm_through = rb_vt_hash_confirm_through;
    ops.get_input_row = rb_vt_get_input_row;
    d->core = qnet_rb_create(&rc, &ops);
    if (!d->core) {
        rb_log(d, "RB start refused — rollback session rejected slot=%u slots=%u\n", rc.local_slot, rc.slots);
        return 0;
    }
    qnet_ih_reset(&d->ih, n);
    for (auto &h : d->hc) qnet_hc_reset(&h);
    // Each seat gets a neutral row, installed both as its fallback and as its entry for tick 0.
    // Tick and present are set after the host's callback so that it cannot leave them wrong.
    for (int s = 0; s < n; ++s) {
        qnet_input_row r{};
        d->host.neutral_row(d->host.user, s, &r);
        r.tick = 0;
        r.present = 1;
        qnet_ih_set_neutral(&d->ih, s, &r);
        qnet_ih_put(&d->ih, s, &r);
    }
    // The scheduler reaches the session only through its table: without it
    // the committed delay, the automatic delay and the adaptive bump would
    // all answer "no session".
    qnet_session_install_sched_ops();
    // The binding points into this driver, at prediction, at bound_flag and through user, so it
    // has to be dropped before the driver is freed; rb_teardown does that.
    qnet_sched_binding b{};
    b.session = d->cfg.session;
    b.delay = d->cfg.delay;
    b.prediction = &d->prediction;
    b.local_slot = reinterpret_cast<int32_t *>(d->cfg.local_slot);
    b.delay_floor_high = int32_t(d->cfg.delay_floor_high);
    b.bound_flag = &d->bound_flag;
    b.user = d;
    b.now_ms = rb_gate_now_ms;
    b.rtt_ms = rb_gate_rtt_ms;
    b.episode_active = rb_gate_episode_active;
    b.tip_holding = rb_gate_tip_holding;
    b.lockstep_no_invent = rb_gate_lockstep_no_invent;
    b.no_invent = rb_gate_lockstep_no_invent;
    b.lockstep_tag = rb_gate_lockstep_tag;
    b.pre_admit_hold = rb_gate_pre_admit_hold;
    b.episode_count = rb_gate_episode_count;
    b.replay_ticks = rb_gate_replay_ticks;
    qnet_sched_bind(&b);
    d->bound_flag = 1;
    if (qnet_session *s = rb_session(d)) {
        uint32_t m = rb_remote_mask(d);
        // With exactly one remote seat the session is told its index, for example mask 0x4 gives
        // seat 2. Otherwise it gets -1, and the count test also keeps __builtin_ctz away from a
        // zero mask, for which it is undefined.
        qnet_session_set_rb_peer_slot(s, rb_popcount(m) == 1 ? __builtin_ctz(m) : -1);
    }
    d->started = 1;
    d->sim = 0;
    d->stage = RB_STAGE_IDLE;
    d->stage_since = rb_now(d);
    // Reach is snapshot depth times interval: 16 snapshots taken every 4 ticks span 64 ticks.
    rb_log(d, "ROLLBACK start slot=%d slots=%d D=%d P=%d snap_interval=%u snap_depth=%u (reach %u ticks) tip_runway=%u\n",
           rb_local(d), n, delay, d->prediction, d->snap_interval, d->cfg.snap_depth,
           d->cfg.snap_depth * d->snap_interval, d->tip_runway);
    if (d->cfg.replay_shape == 1) rb_log(d, "RB replay shape: incremental (one replayed tick per host iteration)\n");
    return 1;
}

// Keeps the allocation, identity and mod-set data so that the driver can be started again.
// Clearing started also keeps a later destroy from unbinding the scheduler a second time.
void qnet_rb_driver_shutdown(qnet_rb_driver *d) {
    if (!d) return;
    rb_teardown(d);
    d->started = 0;
    d->stage = RB_STAGE_IDLE;
    d->sim = 0;
    d->last_result = 0;
    d->post_mask = d->commit_mask = 0;
    std::memset(&d->ep, 0, sizeof d->ep);
    d->episodes = d->desyncs = 0;
    d->replayed = 0;
    d->fork_valid = 0;
    d->fork_part = nullptr;
    d->stall_tag = nullptr;
}

// -------------------------------------------------------------- admission --

static void rb_put_real(qnet_rb_driver *d, int s, uint32_t w, const qnet_input_frame *f, qnet_input_row *row) {
    rb_decode(d, s, d->sim, f, row);
    (void)w;
    // The host is given the frame as received, before sanitising. The row is sanitised before it
    // is stored, so the history and the caller's row array hold the same input.
    if (d->host.note_input) d->host.note_input(d->host.user, s, d->sim, f);
    rb_sanitize(d, s, row);
    qnet_ih_put(&d->ih, s, row);
}

static void rb_cancel_inject(qnet_rb_driver *d, int s, const char *fmt_tag) {
    rb_log_raw(d, "rbe: injected mispredict cancelled slot=%d sim=%u — scheduler stalled (%s)\n", s, d->sim,
               fmt_tag);
    // Without this the mark would survive the stall and the seat's real input would be passed over
    // again on the next poll.
    d->inject_seat = -1;
}

// True unless the peer's own lead shows this side is not ahead of it: a
// scheduler's hold then moves no phase the right way (both sides short of
// input need a larger delay, not a later grid).
static bool rb_ahead_of_peer(const qnet_session_stats &st) {
    // Leads of 2 here and 5 at the peer give true; equal leads or a larger lead on this side give
    // false.
    return !st.peer_lead_have || st.remote_lead < st.peer_lead;
}

// Tries to admit tick sim: either there is a row for each seat and the host is given all of them,
// or 0 is returned and sim stays put. A later poll starts again from seat 0, so rows stored before
// a stall are simply stored once more.
static int rb_admit_live(qnet_rb_driver *d) {
    qnet_session *ses = rb_session(d);
    qnet_session_stats st{};
    qnet_session_get_stats(ses, &st);
    uint32_t remote = rb_remote_mask(d);
    bool multi = rb_popcount(remote) > 1;
    // With several remotes the scheduler is shown the slowest one. Tips of 120, 117 and 125 give
    // 117, and with sim_tick at 115 a lead of 2; the signed cast turns a tip of 113 into -2. If no
    // remote has a tip yet, the session's own figures stay.
    if (multi) {
        uint32_t lo = UINT32_MAX;
        for (int s = 0; s < 8; ++s) {
            uint32_t t = 0;
            if ((remote & (1u << s)) && qnet_session_remote_tip(ses, s, &t) == 1 && t < lo) lo = t;
        }
        if (lo != UINT32_MAX) {
            st.remote_high_tick = lo;
            st.remote_lead = int32_t(lo - st.sim_tick);
        }
    }
    qnet_sched_sync_delay_from_session();
    // Prepares the local tip once per tick, however often a stalled tick is polled. The valid flag
    // is needed because prepared_sim starts at 0, which would otherwise look as if tick 0 were
    // done.
    if (!d->prepared_valid || d->prepared_sim != d->sim) {
        qnet_session_prepare_local_tip(ses, d->sim);
        d->prepared_sim = d->sim;
        d->prepared_valid = 1;
    }
    uint32_t w = qnet_sched_wire_for_sim(d->sim);
    if (qnet_sched_pre_admit(d->sim, w, &st)) {
        d->stall_tag = qnet_sched_admit_stall_tag();
        // Only a pacing hold, on a side not shown to be behind its peer, or the start gate counts
        // as a phase wait; other holds are reported as OTHER.
        const bool pacing = qnet_sched_last_hold() == QNET_SCHED_HOLD_PACING && rb_ahead_of_peer(st);
        d->wait_kind = pacing || d->start_gate ? QNET_RB_WAIT_PHASE : QNET_RB_WAIT_OTHER;
        return 0;
    }
    int n = rb_slots(d);
    int l = rb_local(d);
    qnet_input_row rows[8];
    bool invented = false;
    for (int s = 0; s < n; ++s) {
        qnet_input_row &row = rows[s];
        qnet_input_frame f{};
        // The local seat never stalls the tick: if its input was not published in time, a neutral
        // row takes its place and is stored like a real one.
        if (s == l) {
            if (qnet_session_peek_input(ses, s, w, &f) && f.valid) {
                rb_put_real(d, s, w, &f, &row);
            } else {
                std::memset(&row, 0, sizeof row);
                d->host.neutral_row(d->host.user, s, &row);
                row.tick = d->sim;
                row.present = 1;
                rb_sanitize(d, s, &row);
                qnet_ih_put(&d->ih, s, &row);
            }
            continue;
        }
        // An absent seat has no sender to wait for, so its empty row is stored at once and the
        // tick goes on.
        if (rb_seat_absent(d, s)) {
            rb_empty_row(d, s, d->sim, &row);
            rb_sanitize(d, s, &row);
            qnet_ih_put(&d->ih, s, &row);
            continue;
        }
        if (d->force_mispredict > 0 && d->boot_done && !d->quiesce) {
            // The seen mask counts a remote row once per tick, even when a stall makes the same
            // tick come round many times. The counter runs across seats: with the knob at 30 and
            // two remotes, a row is picked every 15th tick.
            if (d->force_mis_last_sim != d->sim) {
                d->force_mis_last_sim = d->sim;
                d->force_mis_seen_mask = 0;
            }
            if (!(d->force_mis_seen_mask & (1u << s))) {
                d->force_mis_seen_mask |= 1u << s;
                if (++d->force_mis_count % uint32_t(d->force_mispredict) == 0) {
                    d->inject_seat = s;
                    rb_log_raw(d, "rbe: forced late row slot=%d sim=%u (invent + corrupt)\n", s, d->sim);
                }
            }
            // A forced mispredict needs an invented row, which lockstep rules out, so the mark is
            // dropped and the real input is used if it has arrived.
            if (d->inject_seat == s && rb_lockstep_now(d)) {
                rb_log_raw(d, "rbe: injected mispredict cancelled slot=%d sim=%u — lockstep forbids invent\n", s,
                           d->sim);
                d->inject_seat = -1;
            }
        }
        // A marked seat is treated as late even when its real input is already there.
        bool marked = d->inject_seat == s;
        bool have = qnet_session_peek_remote_input(ses, s, w, &f) && f.valid;
        if (!marked && have) {
            rb_put_real(d, s, w, &f, &row);
            qnet_sched_note_remote_hit();
            continue;
        }
        // The miss is judged by this seat's own tip, since st may describe the slowest remote
        // instead.
        qnet_session_stats view = st;
        if (multi) {
            uint32_t t = 0;
            if (qnet_session_remote_tip(ses, s, &t) == 1) {
                view.remote_high_tick = t;
                view.remote_lead = int32_t(t - d->sim);
            }
        }
        const char *tag = nullptr;
        // True means wait. An unmarked seat stalls the tick here; a marked one first goes through
        // the cases below, which decide whether the injection is dropped or kept.
        if (qnet_sched_on_remote_miss(s, d->sim, w, &view, d->prediction, &tag)) {
            const char *t = tag && *tag ? tag : "remote_miss";
            if (!marked) {
                d->stall_tag = t;
                if (qnet_sched_last_hold() == QNET_SCHED_HOLD_GAP1 && rb_ahead_of_peer(st))
                    d->wait_kind = QNET_RB_WAIT_ARRIVAL;
                return 0;
            }
            // The scheduler insists on real input during this rebuild and the input is at hand, so
            // the injection gives way and the tick need not stall.
            if (tag && std::strcmp(tag, "cushion_rebuild") == 0 && have) {
                rb_log_raw(d, "rbe: injected mispredict cancelled slot=%d sim=%u -- cushion rebuild requires real "
                              "input\n",
                           s, d->sim);
                d->inject_seat = -1;
                rb_put_real(d, s, w, &f, &row);
                qnet_sched_note_remote_hit();
                continue;
            }
            size_t len = tag ? std::strlen(tag) : 0;
            // A grace stall keeps the mark, so the injection is tried again on the next poll. The
            // length test keeps the pointer inside the tag.
            if (len > 6 && std::strcmp(tag + len - 6, "_grace") == 0) {
                d->stall_tag = tag;
                return 0;
            }
            rb_cancel_inject(d, s, t);
            d->stall_tag = t;
            return 0;
        }
        // If no row can be produced the tick is not admitted and will be tried again.
        if (!qnet_ih_invent_hold_last(&d->ih, s, d->sim, &row)) return 0;
        if (marked) {
            d->inject_seat = -1;
            // Toggling instead of setting the bits changes the buttons whatever the held row
            // contained. Sanitising and storing again afterwards replaces the unaltered prediction
            // in the history.
            row.buttons ^= d->cfg.inject_bits ? d->cfg.inject_bits : 64;
        }
        rb_sanitize(d, s, &row);
        qnet_ih_put(&d->ih, s, &row);
        invented = true;
    }
    d->last_invented = invented ? 1 : 0;
    qnet_sched_post_admit(invented ? 1 : 0);
    qnet_sched_clear_admit_stall();
    d->stall_tag = nullptr;
    // Taken before the host runs the tick, so the snapshot for tick T is the state T starts from.
    // Replaying from T therefore means loading T and running T itself first.
    if (d->snap_interval < 2 || d->sim % d->snap_interval == 0) d->host.snap_save(d->host.user, d->sim);
    d->host.publish(d->host.user, d->sim, rows, n, 0);
    d->last_result = 1;
    return 1;
}

// One call per host iteration: 1 asks the host to run a live tick, 2 a replayed one, and 0
// nothing. Messages, episodes and quiesce are handled before live admission, so they go on while
// the simulation is held.
int qnet_rb_driver_poll_admit(qnet_rb_driver *d) {
    if (!d || !d->started) return 0;
    qnet_session *ses = rb_session(d);
    if (!ses) return 0;
    // Cleared before any return that follows, so finish_frame cannot act on the result of an
    // earlier poll.
    d->last_result = 0;
    d->wait_kind = QNET_RB_WAIT_OTHER;
    d->start_gate = 0;
    // A replay under way comes before the session check and the wire, so it continues even if the
    // session has stopped running.
    if (d->stage == RB_STAGE_REPLAYING) return d->last_result = rb_replay_step(d);
    if (!qnet_session_is_running(ses)) {
        // A quiesce in progress is still pumped after the session stops, so that it can come to an
        // end.
        if (d->quiesce == 1) {
            rb_drain_wire(d);
            rb_quiesce_pump(d, false);
        }
        return 0;
    }
    rb_drain_wire(d);
    if (d->stage == RB_STAGE_IDLE || d->stage == RB_STAGE_TIPHOLD) rb_digest_rerequest(d);
    if (d->stage == RB_STAGE_IDLE && d->deferred.pending) rb_deferred_check(d);
    if (d->modset_installed) rb_modset_step(d);
    rb_send_identity(d);
    bool handled = false;
    // A correction episode is opened only from idle, past both the cooldown and retry ticks, with
    // nothing deferred and while quiesce still permits it. If none was handled, late inputs are
    // looked at instead.
    if (d->stage == RB_STAGE_IDLE && d->sim >= d->cooldown_tick && d->sim >= d->retry_tick && !rb_quiesce_closed(d) &&
        !d->deferred.pending)
        handled = rb_pending_corrections(d);
    if (!handled) rb_late_inputs(d);
    rb_run_stage(d);
    if (d->quiesce == 1) {
        uint32_t remote = rb_remote_mask(d);
        bool gone = rb_popcount(remote) == 1 && qnet_session_peer_disconnected(ses, 0);
        rb_quiesce_pump(d, !gone);
    }
    rb_check_chain_fork(d);
    // The steps above may have moved the driver into replay during this poll, in which case its
    // first step runs now and not one iteration later.
    if (d->stage == RB_STAGE_REPLAYING) return d->last_result = rb_replay_step(d);
    // Sealing and verifying freeze live ticks; tip hold is not in this test and goes on towards
    // admission.
    if (d->stage == RB_STAGE_SEALING || d->stage == RB_STAGE_VERIFYING) {
        d->stall_tag = "episode";
        return 0;
    }
    if (d->refusal) {
        d->stall_tag = "refused";
        return 0;
    }
    // The hold tick itself does not run: with a hold at 500, tick 499 is the last one admitted.
    // The flag keeps the log to one line per hold.
    if (d->hold_set && d->sim >= d->hold_tick) {
        if (!d->hold_logged) rb_log(d, "RB hold reached at %u\n", d->hold_tick);
        d->hold_logged = 1;
        d->stall_tag = "session_hold";
        return 0;
    }
    return rb_admit_live(d);
}

void qnet_rb_driver_finish_frame(qnet_rb_driver *d) {
    if (!d || !d->started) return;
    int result = d->last_result;
    // Consumed before use, so a second call without a new poll does nothing.
    d->last_result = 0;
    if (result == 2 && d->stage == RB_STAGE_REPLAYING) {
        rb_replay_finished_tick(d);
        return;
    }
    // Only a tick admitted live may be digested, committed and advanced.
    if (result != 1 || d->in_resim) return;
    // Digested after the tick has run, so this is the state at the end of sim, whereas the
    // snapshot of the same number is the state before it.
    uint32_t dg = d->host.digest_master(d->host.user);
    if (d->sim == 0 && d->force_boot_fork) {
        dg ^= 0xa5a5a5a5u;
        rb_log_raw(d, "rbe: forced boot fork — publishing %08x for tick 0\n", dg);
    }
    uint32_t remote = rb_remote_mask(d);
    // Each remote seat has its own chain, so the same local digest is entered in all of them.
    for (int s = 0; s < 8; ++s)
        if (remote & (1u << s)) qnet_hc_note_local(&d->hc[s], d->sim, dg);
    if (qnet_session *ses = rb_session(d)) {
        // The commit has to carry the tick just run, so it is sent before sim moves on; the
        // session is then told the next tick.
        qnet_session_send_rb_frame_commit(ses, d->sim, dg);
        d->sim += 1;
        qnet_session_set_sim_tick(ses, d->sim);
    } else {
        d->sim += 1;
    }
    if (d->sim > RB_WINDOW + 1) {
        // This is the first tick just outside the range rb_first_pending scans: with sim at
        // RB_WINDOW + 2 it is tick 1. A correction still pending there can no longer be found by
        // that scan, so it is logged and its slot freed.
        uint32_t t = d->sim - (RB_WINDOW + 1);
        if (rb_pending(d, t)) {
            rb_log(d,
                   "RB correction LOST tick=%u slot=%d — it aged out of the input history before any episode "
                   "could replay it. This peer ran that tick on input its owner never sent; unless the guest "
                   "ignored that input, the peers now differ.\n",
                   t, int(d->pend_seat[t % RB_WINDOW]));
            d->pend_seat[t % RB_WINDOW] = -1;
        }
    }
    if (d->lockstep_through && d->sim >= d->lockstep_through) {
        rb_log(d, "RB lockstep released at %u — predicting again\n", d->sim);
        d->lockstep_through = 0;
    }
    rb_send_identity(d);
    for (int s = 0; s < 8; ++s)
        if (remote & (1u << s)) qnet_hc_heal_stale_gap(&d->hc[s]);
    rb_check_chain_fork(d);
    // The core is given the slowest remote's progress: chains resolved through 90 and 84 give 84.
    // With no remote seats it gets 0.
    if (d->core) {
        uint32_t lo = 0;
        bool any = false;
        for (int s = 0; s < 8; ++s)
            if (remote & (1u << s)) {
                uint32_t r = qnet_hc_resolved_through(&d->hc[s]);
                if (!any || r < lo) lo = r;
                any = true;
            }
        qnet_rb_set_peer_convergence(d->core, any ? lo : 0);
    }
}

// ---------------------------------------------------------------- queries --

void qnet_rb_driver_request_quiesce(qnet_rb_driver *d) {
    // Only the first request starts a quiesce; later ones are ignored while one is in progress or
    // done.
    if (d && d->started && !d->quiesce) rb_quiesce_start(d, "host request");
}
int qnet_rb_driver_quiesce_state(const qnet_rb_driver *d) { return d ? d->quiesce : 0; }
void qnet_rb_driver_peer_reconnected(qnet_rb_driver *d) {
    if (d) rb_peer_reconnected(d);
}

// Calling it again moves the hold and allows its arrival to be logged once more. As hold_set alone
// forces lockstep, prediction stops now and not at the hold tick.
void qnet_rb_driver_set_hold(qnet_rb_driver *d, uint32_t tick) {
    if (!d) return;
    d->hold_set = 1;
    d->hold_tick = tick;
    d->hold_logged = 0;
    rb_log(d, "RB hold set at %u (sim %u)\n", tick, d->sim);
}

void qnet_rb_driver_clear_hold(qnet_rb_driver *d) {
    if (!d || !d->hold_set) return;
    d->hold_set = 0;
    rb_log(d, "RB hold released at %u\n", d->sim);
}

static bool rb_remote_predicted_through(const qnet_rb_driver *d, uint32_t through) {
    uint32_t from = d->sim > RB_WINDOW ? d->sim - RB_WINDOW : 0;
    uint32_t t = 0;
    int s = -1;
    // The + 1 makes through itself part of the range. If it lies before the oldest tick in the
    // window the answer is false, as there is no history left to search.
    return through >= from && qnet_ih_first_predicted(&d->ih, rb_remote_mask(d), from, through + 1, &t, &s) != 0;
}

// Settled means that the hold tick is reached, no episode is open and no remote row still in the
// window is a prediction. The test for sim 0 keeps sim - 1 from wrapping.
bool qnet_rb_driver_hold_settled(const qnet_rb_driver *d) {
    if (!d || !d->started || !d->hold_set || d->sim < d->hold_tick || d->stage != RB_STAGE_IDLE) return false;
    return d->sim == 0 || !rb_remote_predicted_through(d, d->sim - 1);
}

uint32_t qnet_rb_driver_sim_tick(const qnet_rb_driver *d) { return d ? d->sim : 0; }
uint32_t qnet_rb_driver_episode_count(const qnet_rb_driver *d) { return d ? d->episodes : 0; }
uint32_t qnet_rb_driver_invent_count(const qnet_rb_driver *d) { return d ? d->ih.invented : 0; }
uint32_t qnet_rb_driver_promote_count(const qnet_rb_driver *d) { return d ? d->ih.promoted : 0; }
uint64_t qnet_rb_driver_resim_ticks(const qnet_rb_driver *d) { return d ? d->replayed : 0; }
uint32_t qnet_rb_driver_desync_count(const qnet_rb_driver *d) { return d ? d->desyncs : 0; }
uint32_t qnet_rb_driver_rtt_estimate_ms(const qnet_rb_driver *d) { return d ? d->rtt_ms : 0; }
// Zero is also the answer without a driver or core, so it does not by itself show that tick 0 is
// resolved.
uint32_t qnet_rb_driver_confirmed_through(const qnet_rb_driver *d) {
    return d && d->core ? qnet_rb_resolved_through(d->core) : 0;
}
uint32_t qnet_rb_driver_confirmed_remaining(const qnet_rb_driver *d) {
    uint32_t r = qnet_rb_driver_confirmed_through(d);
    // With sim at 100 and ticks resolved through 97 this gives 3; it stops at 0 instead of
    // wrapping.
    return d && d->sim > r ? d->sim - r : 0;
}

// Hands out a digest only if nothing can still change that tick. A nonzero last_result means that
// a tick is between poll_admit and finish_frame, so the call has to come outside that pair.
// digest_out is written only on success.
bool qnet_rb_driver_confirmed_digest(const qnet_rb_driver *d, uint32_t tick, uint32_t *digest_out) {
    if (!d || !d->started || !d->core || d->refusal || d->stage != RB_STAGE_IDLE || d->in_resim || d->last_result)
        return false;
    if (tick >= d->sim || d->sim - tick > RB_WINDOW || tick > qnet_rb_resolved_through(d->core)) return false;
    uint32_t remote = rb_remote_mask(d);
    uint32_t digest = 0;
    for (int s = 0; s < 8; ++s) {
        if (!(remote & (1u << s))) continue;
        uint32_t a = 0, b = 0;
        // Each remote chain must confirm the tick and hold both digests, and the two must be
        // equal. The value kept is the local one, which finish_frame enters alike in all chains.
        if (!qnet_hc_confirm_through(&d->hc[s], tick) || !qnet_hc_local_digest(&d->hc[s], tick, &a) ||
            !qnet_hc_peer_digest(&d->hc[s], tick, &b) || a != b)
            return false;
        digest = a;
    }
    // Without a remote seat nobody has confirmed anything, although the loop above found no
    // objection.
    if (!remote) return false;
    uint32_t from = d->sim > RB_WINDOW ? d->sim - RB_WINDOW : 0;
    // A waiting correction at or before the tick would replay it and could change its digest, and
    // so could a remote row that is still a prediction.
    for (uint32_t t = from; t <= tick; ++t)
        if (rb_pending(d, t)) return false;
    if (rb_remote_predicted_through(d, tick)) return false;
    if (digest_out) *digest_out = digest;
    return true;
}

// Tip hold counts as active here, unlike in the scheduler's episode gate.
bool qnet_rb_driver_episode_active(const qnet_rb_driver *d) { return d && d->stage != RB_STAGE_IDLE; }
bool qnet_rb_driver_in_resim(const qnet_rb_driver *d) { return d && d->in_resim; }
const char *qnet_rb_driver_stall_tag(const qnet_rb_driver *d) { return d ? d->stall_tag : nullptr; }
int qnet_rb_driver_wait_kind(const qnet_rb_driver *d) { return d ? d->wait_kind : QNET_RB_WAIT_OTHER; }
int qnet_rb_driver_last_invented(const qnet_rb_driver *d) { return d ? d->last_invented : 0; }
const char *qnet_rb_driver_refusal(const qnet_rb_driver *d) { return d ? d->refusal : nullptr; }

bool qnet_rb_driver_last_fork(const qnet_rb_driver *d, uint32_t *tick_out, const char **partition_out) {
    if (!d || !d->fork_valid) return false;
    if (tick_out) *tick_out = d->fork_tick;
    // A fork whose partition is not known is reported as "?", so the caller never gets a null name
    // on success.
    if (partition_out) *partition_out = d->fork_part ? d->fork_part : "?";
    return true;
}

bool qnet_rb_driver_fork_digests(const qnet_rb_driver *d, uint32_t *local_out, uint32_t *peer_out) {
    if (!d || !d->fork_valid) return false;
    if (local_out) *local_out = d->fork_local;
    if (peer_out) *peer_out = d->fork_peer;
    return true;
}

void qnet_rb_driver_debug_state(const qnet_rb_driver *d, char *buf, size_t size) {
    if (!buf || !size) return;
    if (!d) {
        std::snprintf(buf, size, "no driver");
        return;
    }
    uint32_t remote = rb_remote_mask(d);
    int n = std::snprintf(buf, size,
                          "stage=%s epoch=%u span=%u..%u sim=%u age_ms=%u seal=%d answered=%x posts=%x commits=%x "
                          "expect=%x deferred=%d",
                          rb_stage_name(d->stage), d->ep.epoch, d->ep.load_tick, d->ep.target_tick, d->sim,
                          rb_now(d) - d->stage_since, d->core && qnet_rb_all_peer_seal_rows_complete(d->core) ? 1 : 0,
                          d->answered, d->post_mask, d->commit_mask, remote, d->deferred.pending ? 1 : 0);
    // snprintf returns the length it wanted, so n can pass size once the text is cut; the test
    // then ends the loop before the offset leaves the buffer.
    for (int s = 0; s < 8 && n >= 0 && size_t(n) < size; ++s) {
        if (!(remote & (1u << s))) continue;
        uint32_t r = qnet_hc_resolved_through(&d->hc[s]), x = 0;
        // Looks at the first unresolved tick to show which side is missing: "hc1=40:10" means seat
        // 1 is resolved through 40 and tick 41 has a local digest but none from the peer.
        int hl = qnet_hc_local_digest(&d->hc[s], r + 1, &x) ? 1 : 0;
        int hp = qnet_hc_peer_digest(&d->hc[s], r + 1, &x) ? 1 : 0;
        n += std::snprintf(buf + n, size - size_t(n), " hc%d=%u:%d%d", s, r, hl, hp);
    }
}
