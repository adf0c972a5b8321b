// Rollback scheduler. Module state comes in two records: `g_s` holds the
// per-session values that qnet_sched_bind / qnet_sched_reset_session zero;
// `g_p` what lives for the process (knobs, log throttles, the per-seat
// invent grace, the automatic delay's agreement state, per-rule wire-tick
// markers). Times are 32-bit ms from the now_ms gate, compared by signed
// difference; ticks are unsigned. Nothing here allocates.
#include "net/core/qnet_sched.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// --- time and small helpers -------------------------------------------------

int32_t since(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then); }
// Signed difference keeps the test right across the 32-bit wrap while the two times are less than
// 2^31 ms apart: now 5 against until 0xFFFFFFF0 gives +21, so the deadline has passed.
bool before(uint32_t now, uint32_t until) { return since(now, until) < 0; }

int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t iclamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
uint32_t umax(uint32_t a, uint32_t b) { return a > b ? a : b; }
uint32_t umin(uint32_t a, uint32_t b) { return a < b ? a : b; }

// A time throttle: passes when nothing passed yet or `period` ms went by.
struct Throttle {
    // Zeroed state starts with this false, so the first call passes whatever the clock reads; a
    // last time of 0 could not serve as the marker because 0 is a valid time.
    bool have;
    uint32_t last;
    // A refused call changes nothing, so polling faster than the period does not push the next
    // pass further away.
    bool pass(uint32_t now, uint32_t period) {
        if (have && since(now, last) < static_cast<int32_t>(period)) return false;
        have = true;
        last = now;
        return true;
    }
};

// A "once per wire tick" marker.
struct WireMark {
    bool have;
    uint32_t wire;
    // Remembers just the latest tick: repeated polls of the same wire tick get false, but going
    // back to an earlier one counts as first again.
    bool first(uint32_t w) {
        if (have && wire == w) return false;
        have = true;
        wire = w;
        return true;
    }
};

// --- per-session state (zeroed by reset) -----------------------------------

struct SessionState {
    // Why the tick is being held, cut to 79 characters. Empty after an invent or a completed
    // admit.
    char stall_tag[80];
    // tip arrival
    bool tip_seen;
    // Tells a real tip movement from the baseline that the first sighting stores in
    // tip_last_advance_ms.
    bool tip_have_advance;
    uint32_t tip_last_highest;
    uint32_t tip_last_advance_ms;
    uint32_t tip_arrival_ema_ms;
    // timesync
    uint32_t ts_debt_ms;
    // Smoothed wall time between consecutive wire ticks; 0 means not measured yet, and the users
    // then fall back to fixed values.
    uint32_t ts_tick_ema_ms;
    bool ts_have_wire;
    uint32_t ts_last_wire;
    uint32_t ts_last_wire_ms;
    bool ts_stalling;
    uint32_t ts_stall_until;
    bool ts_stall_logged;
    int32_t last_hold;  // QNET_SCHED_HOLD_ kind of the last decision
    uint32_t ts_ahead_streak;
    uint32_t ts_pegged_streak;
    // Switches off the debt that mispredicts add. Debt from lead_statistics does not look at this
    // flag.
    bool ts_off;
    uint32_t ts_off_until_ms;
    // Running total of the debt asked for, taken before the caps on ts_debt_ms are applied, so it
    // can exceed what was paid.
    uint32_t ts_debt_added_ms;
    uint32_t ts_note_late_applied;
    uint32_t ts_note_late_suppressed_rb;
    uint32_t ts_note_late_suppressed_off;
    uint32_t ts_mispredict_count;
    uint64_t ts_mispredict_age_sum;
    uint32_t ts_mispredict_age_max;
    bool ts_lead_have;
    int32_t ts_lead_min, ts_lead_max;
    int64_t ts_lead_sum;
    uint32_t ts_lead_n;
    // admission counters
    uint32_t invent_gap1, invent_gap2, invent_gap3p;
    uint32_t gap1_grace, gap1_case_a, gap1_case_b, invent_gap1_legacy;
    uint32_t invent_tip_stale, invent_runway_empty, cushion_wait;
    uint32_t pcap_stalls, pcap_enters;
    Throttle admit_stats_log;
    // prediction cap
    bool pcap_frozen;
    uint32_t pcap_last_enter_ms;
    bool pcap_have_stall;
    uint32_t pcap_last_stall_ms;
    bool pcap_have_window;
    uint32_t pcap_window_t0_ms;
    uint32_t pcap_freeze_enters_window;
    bool adapt_have_bump;
    uint32_t adapt_last_bump_ms;
    // automatic delay window
    uint32_t ad_ticks;
    int64_t ad_lead_sum;
    int32_t ad_lead_min;
    uint32_t ad_miss;
    // A counted miss whose outcome is open. A real input turns it into a lateness sample in
    // qnet_sched_note_remote_hit; an invent takes it back out of ad_miss.
    bool ad_miss_pending;
    uint32_t ad_miss_t0_ms;
    uint32_t ad_late_n, ad_late_sum_ms, ad_late_max_ms;
    bool transit_have;
    // Estimated transit in sixteenths of a tick, between 0 and 192, so 40 means 2.5 ticks. Valid
    // when transit_have is set.
    int32_t transit_x16;
    // cushion
    bool cushion_rebuild;
    uint32_t cushion_rebuild_since_ms;
    bool catchup_armed;
    uint32_t absurd_catchup_until_ms;
    bool boot_tip_logged;
    // gap 1
    uint32_t gap1_expire_invent_streak;
    bool gap1_shrink;
    uint32_t gap1_shrink_until_ms;
    // scorecard
    bool sc_started;
    uint32_t sc_window_t0_ms;
    // Counter readings at the start of the scorecard window; the line prints the difference from
    // them, so the counters themselves are never cleared for it.
    uint32_t sc_ep0;
    uint64_t sc_rt0;
    uint32_t sc_gap1_0, sc_tip_stale0;
    bool sc_have_sim;
    uint32_t sc_last_sim;
    uint32_t sc_lead_n;
    int64_t sc_lead_sum;
    int32_t sc_lead_min, sc_lead_max;
    uint32_t sc_slack_n;
    uint64_t sc_slack_sum;
    uint32_t sc_slack_min, sc_slack_max;
    uint32_t sc_miss_at_need;
    // cross-platform pacing line: counters at the previous line
    uint32_t xo_debt_added, xo_gap1, xo_gap2, xo_gap3p, xo_grace, xo_tip_stale, xo_runway, xo_cushion_wait;
};

// --- process state (survives reset and re-bind) ------------------------------

struct Knobs {
    // The read flags latch the environment at first use, so changing a variable later in the
    // process has no effect.
    bool zero_delay_read, zero_delay;
    bool timesync_read, timesync;
    bool auto_delay_read, auto_delay;
    bool adapt_read, adapt;
    bool gap1_invent_read, gap1_invent;
    // Separates an explicit cap of 0, which means no grace at all, from an unset variable, which
    // selects the adaptive split.
    bool gap1_grace_read, gap1_grace_set;
    int32_t gap1_grace_ms;
    bool invent_grace_read;
    int32_t invent_grace_ms;
    bool cross_os_read, cross_os;
};

struct ProcessState {
    Knobs knobs;
    bool real_delay_logged;
    bool delay_floor_logged;
    // log throttles
    Throttle runway_log, phase_log, cross_os_log, cushion_absurd_log, wire_hole_log;
    bool wire_hole_have;
    uint32_t wire_hole_last_wire, wire_hole_last_tip;
    bool invent_have;
    uint32_t invent_last_ms;
    uint32_t invent_burst;
    // per-rule wire-tick markers
    WireMark miss_count_mark, first_miss_mark, cushion_wait_mark, gap1_grace_mark;
    uint32_t first_miss_ms;
    // invent grace, per seat and shared
    bool s_have[8];
    // These arrays have one entry per seat and are indexed without further checks, so grace_wait
    // turns away seats outside 0 to 7 first.
    uint32_t s_wire[8];
    uint32_t s_t0[8];
    bool s_expired[8];
    bool s_budget_logged[8];
    uint32_t s_tick_ema_ms;
    // Shared by the seats: stalls in a row that outlived their grace. Fifteen switch the grace off
    // for 5 seconds.
    uint32_t s_expire_streak;
    bool s_off;
    uint32_t s_off_until;
    // automatic delay agreement
    bool ad_have_eval;
    uint32_t ad_last_eval_ms;
    int32_t ad_last_target;
    uint32_t ad_agree_streak;
    bool ad_have_change;
    uint32_t ad_last_change_ms;
};

// A copy of the caller's struct, but the pointers inside it are followed on every access, so what
// they point to must stay valid while bound.
qnet_sched_binding g_sb;
SessionState g_s;
ProcessState g_p;
qnet_sched_session_ops g_session_ops;
void (*g_log_sink)(void *, const char *);
void *g_log_sink_user;

// --- logging -----------------------------------------------------------------

__attribute__((format(printf, 1, 2))) void log_line(const char *fmt, ...) {
    char line[640];
    va_list ap;
    va_start(ap, fmt);
    // A text longer than the buffer is cut to 639 characters and loses its closing newline.
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fputs(line, stderr);
    fflush(stderr);
    // The sink gets a pointer to this stack buffer, so it has to copy the text if it wants it
    // after returning.
    if (g_log_sink) g_log_sink(g_log_sink_user, line);
}

// --- knobs -------------------------------------------------------------------

// The first non-empty of the two variables, or null.
const char *knob_text(const char *primary, const char *fallback) {
    // A variable that is set but empty counts as unset and falls through to the second name.
    const char *v = getenv(primary);
    if (v && *v) return v;
    v = getenv(fallback);
    return v && *v ? v : nullptr;
}

// Text without a leading number reads as 0, so a word such as "yes" turns a default-on knob off.
int32_t knob_int(const char *text) { return static_cast<int32_t>(strtol(text, nullptr, 10)); }

// Reads the environment once and caches the answer in the two references. zero_means_off picks the
// default: true gives a knob that is on unless its number is 0, false one that is off unless its
// number is non-zero.
bool knob_on(bool &read, bool &value, const char *primary, const char *fallback, bool zero_means_off) {
    if (!read) {
        read = true;
        const char *t = knob_text(primary, fallback);
        if (zero_means_off) value = !t || knob_int(t) != 0;
        else value = t && knob_int(t) != 0;
    }
    return value;
}

bool zero_delay() {
    return knob_on(g_p.knobs.zero_delay_read, g_p.knobs.zero_delay, "RBE_RB_ZERO_DELAY", "ZAD_RB_ZERO_DELAY", false);
}
bool timesync_enabled() {
    return knob_on(g_p.knobs.timesync_read, g_p.knobs.timesync, "RBE_RB_TIMESYNC", "ZAD_RB_TIMESYNC", true);
}
bool adapt_enabled() {
    return knob_on(g_p.knobs.adapt_read, g_p.knobs.adapt, "RBE_RB_ADAPT_DELAY", "ZAD_RB_ADAPT_DELAY", true);
}
bool auto_delay_enabled() {
    Knobs &k = g_p.knobs;
    // The flag is tested here as well as inside knob_on so that the log line comes out once, on
    // the call that reads the variable.
    if (!k.auto_delay_read) {
        knob_on(k.auto_delay_read, k.auto_delay, "RBE_RB_AUTO_DELAY", "ZAD_RB_AUTO_DELAY", true);
        if (k.auto_delay)
            log_line("rbe: auto delay ON (§57: D provisioned from arrival misses/lateness, host-proposed; "
                     "RBE_RB_AUTO_DELAY=0 off)\n");
    }
    return k.auto_delay;
}
bool gap1_invent_enabled() {
    Knobs &k = g_p.knobs;
    if (!k.gap1_invent_read) {
        knob_on(k.gap1_invent_read, k.gap1_invent, "RBE_RB_GAP1_INVENT", "ZAD_RB_GAP1_INVENT", true);
        log_line("rbe: gap1 invent %s (short grace then invent while remote_lead healthy%s)\n",
                 k.gap1_invent ? "ON" : "OFF", k.gap1_invent ? "" : "; RBE_RB_GAP1_INVENT=0");
    }
    return k.gap1_invent;
}
// The flat gap-1 grace cap, or -1 for the adaptive split.
int32_t gap1_flat_cap() {
    Knobs &k = g_p.knobs;
    if (!k.gap1_grace_read) {
        k.gap1_grace_read = true;
        const char *t = knob_text("RBE_RB_GAP1_GRACE_MS", "ZAD_RB_GAP1_GRACE_MS");
        k.gap1_grace_set = t != nullptr;
        if (t) {
            // A request of 100 becomes 40. Zero survives the clamp and makes gap-1 misses invent
            // without waiting.
            k.gap1_grace_ms = iclamp(knob_int(t), 0, 40);
            log_line("rbe: gap1 invent grace cap=%d ms (RBE_RB_GAP1_GRACE_MS override; §28 adaptive split disabled)\n",
                     k.gap1_grace_ms);
        } else {
            log_line("rbe: gap1 invent grace: adaptive §28 split (healthy/advancing tip waits a few ms; stale tip "
                     "invents now; RBE_RB_GAP1_GRACE_MS forces a flat cap)\n");
        }
    }
    return k.gap1_grace_set ? k.gap1_grace_ms : -1;
}
int32_t invent_grace_floor() {
    Knobs &k = g_p.knobs;
    if (!k.invent_grace_read) {
        k.invent_grace_read = true;
        const char *t = knob_text("RBE_RB_INVENT_GRACE_MS", "ZAD_RB_INVENT_GRACE_MS");
        // Zero is allowed and has a special meaning: grace_wait then returns at once and no seat
        // waits.
        k.invent_grace_ms = t ? iclamp(knob_int(t), 0, 200) : 8;
        log_line("rbe: invent grace floor=%d ms (minimum stall before hold-last invent; RBE_RB_INVENT_GRACE_MS — "
                 "actual per-stall budget scales up from measured/synth RTT, see 'rb invent grace budget' lines; "
                 "gap=1 uses a short cap, see §23)\n",
                 k.invent_grace_ms);
    }
    return k.invent_grace_ms;
}
bool cross_os_enabled() {
    Knobs &k = g_p.knobs;
    if (!k.cross_os_read) {
        k.cross_os_read = true;
        const char *t = knob_text("RBE_CROSS_OS_PACING_DIAG", "ZAD_NETPLAY_CROSS_OS_PACING_DIAG");
        // An exact text match, unlike the numeric knobs: "01" or "2" leaves the line off.
        k.cross_os = t && strcmp(t, "1") == 0;
    }
    return k.cross_os;
}

// --- binding access ----------------------------------------------------------

uint32_t now() { return g_sb.now_ms ? g_sb.now_ms(g_sb.user) : 0; }
// A callback that is not bound reads as false, so optional gates need no check at the call sites.
bool gate(bool (*fn)(void *)) { return fn && fn(g_sb.user); }
bool have_rtt() { return g_sb.rtt_ms != nullptr; }
uint32_t rtt_ms() { return g_sb.rtt_ms ? g_sb.rtt_ms(g_sb.user) : 0; }
// The binding holds the address of the owner's session pointer. Reading it afresh on each call
// follows a session that is replaced or set to null.
qnet_session *session() { return g_sb.session ? *g_sb.session : nullptr; }
bool have_delay() { return g_sb.delay != nullptr; }
int32_t delay() { return g_sb.delay ? *g_sb.delay : 0; }
int32_t prediction() { return g_sb.prediction ? *g_sb.prediction : 0; }
// The -1 fallback fails the slot 0 tests, so an unbound slot proposes no delay change.
int32_t local_slot() { return g_sb.local_slot ? *g_sb.local_slot : -1; }

void set_tag(const char *text) {
    if (!text) text = "";
    snprintf(g_s.stall_tag, sizeof g_s.stall_tag, "%s", text);
}

// The per-tick grace scale: min(24, 17 D / 4), 17 when D < 1.
uint32_t tick_scale(int32_t d) { return d < 1 ? 17u : umin(24u, static_cast<uint32_t>(17 * d / 4)); }

// --- diagnostic lines --------------------------------------------------------

void cross_os_line(uint32_t sim, uint32_t remote_high, int32_t remote_lead) {
    if (!cross_os_enabled()) return;
    uint32_t t = now();
    // The knob is tested before the throttle, so nothing is recorded while the line is off.
    if (!g_p.cross_os_log.pass(t, 1000)) return;
    SessionState &s = g_s;
    log_line("rbe: cross_os_pacing platform=%s slot=%d sim=%u hr=%u remote_lead=%d D=%d P=%d tip_ema=%u tip_age=%u "
             "debt_ms=%u d_debt_added=%u d_invent_gap1=%u gap2=%u gap3+=%u grace=%u tip_stale=%u runway=%u "
             "cushion_wait=%u stall=%s freeze=%d cushion=%d\n",
             "linux", local_slot(), sim, remote_high, remote_lead, delay(), prediction(), s.tip_arrival_ema_ms,
             s.tip_seen ? static_cast<uint32_t>(since(t, s.tip_last_advance_ms)) : 0u, s.ts_debt_ms,
             s.ts_debt_added_ms - s.xo_debt_added, s.invent_gap1 - s.xo_gap1, s.invent_gap2 - s.xo_gap2,
             s.invent_gap3p - s.xo_gap3p, s.gap1_grace - s.xo_grace, s.invent_tip_stale - s.xo_tip_stale,
             s.invent_runway_empty - s.xo_runway, s.cushion_wait - s.xo_cushion_wait,
             s.stall_tag[0] ? s.stall_tag : "-", s.pcap_frozen ? 1 : 0, s.cushion_rebuild ? 1 : 0);
    // The baselines move only when a line was printed; events during throttled calls therefore
    // show up in the next line's differences.
    s.xo_debt_added = s.ts_debt_added_ms;
    s.xo_gap1 = s.invent_gap1;
    s.xo_gap2 = s.invent_gap2;
    s.xo_gap3p = s.invent_gap3p;
    s.xo_grace = s.gap1_grace;
    s.xo_tip_stale = s.invent_tip_stale;
    s.xo_runway = s.invent_runway_empty;
    s.xo_cushion_wait = s.cushion_wait;
}

void cross_os_line_view(uint32_t sim, const qnet_session_stats *view) {
    cross_os_line(sim, view ? view->remote_high_tick : 0, view ? view->remote_lead : 0);
}

void admit_stats_line() {
    SessionState &s = g_s;
    if (!s.admit_stats_log.pass(now(), 5000)) return;
    log_line("rbe: admit stats invent_gap1=%u gap2=%u gap3+=%u gap1_grace=%u gap1_case_a=%u gap1_case_b=%u "
             "tip_ema=%u invent_runway_empty=%u invent_tip_stale=%u invent_gap1_legacy=%u cushion_wait=%u "
             "pcap_stalls=%u pcap_enters=%u freeze=%d D=%d P=%d cushion=%d mispredict=%u note_late=%u "
             "suppressed_rb=%u suppressed_off=%u debt_ms=%u debt_added=%u\n",
             s.invent_gap1, s.invent_gap2, s.invent_gap3p, s.gap1_grace, s.gap1_case_a, s.gap1_case_b,
             s.tip_arrival_ema_ms, s.invent_runway_empty, s.invent_tip_stale, s.invent_gap1_legacy, s.cushion_wait,
             s.pcap_stalls, s.pcap_enters, s.pcap_frozen ? 1 : 0, delay(), prediction(), s.cushion_rebuild ? 1 : 0,
             s.ts_mispredict_count, s.ts_note_late_applied, s.ts_note_late_suppressed_rb,
             s.ts_note_late_suppressed_off, s.ts_debt_ms, s.ts_debt_added_ms);
}

void runway_line(uint32_t sim, uint32_t wire, const qnet_session_stats *view) {
    if (!g_p.runway_log.pass(now(), 1000)) return;
    int32_t d = delay();
    uint32_t tip = view->remote_high_tick;
    uint32_t raw = rtt_ms();
    // The floor is for display: with D=4 it is 17 ms, so a raw RTT of 5 prints as rtt=17 beside
    // rtt_raw=5.
    uint32_t rtt = d >= 1 ? umax(raw, static_cast<uint32_t>(iclamp(17 * d / 4, 8, 24))) : umax(raw, 17);
    log_line("rbe: runway sim=%u wire=%u remote_tip=%u D=%d P=%d pred_depth=%u remote_lead=%d runway_rem=%d "
             "cushion=%d rtt=%u rtt_raw=%u\n",
             sim, wire, tip, d, prediction(), wire > tip ? wire - tip : 0u, view->remote_lead, view->remote_lead,
             g_s.cushion_rebuild ? 1 : 0, rtt, raw);
}

void phase_ctrl_line(uint32_t sim, const qnet_session_stats *view) {
    if (!g_p.phase_log.pass(now(), 1000)) return;
    SessionState &s = g_s;
    int32_t avg = s.ts_lead_n ? static_cast<int32_t>(s.ts_lead_sum / static_cast<int64_t>(s.ts_lead_n)) : 0;
    uint32_t age_avg =
        s.ts_mispredict_count ? static_cast<uint32_t>(s.ts_mispredict_age_sum / s.ts_mispredict_count) : 0;
    log_line("rbe: phase ctrl slot=%d sim=%u lead=%d lead_avg=%d lead_min=%d lead_max=%d debt_ms=%u debt_added=%u "
             "mispredict=%u mispredict_age_avg=%u mispredict_age_max=%u note_late=%u suppressed_rb=%u "
             "suppressed_off=%u D=%d\n",
             local_slot(), sim, view->remote_lead, avg, s.ts_lead_have ? s.ts_lead_min : 0,
             s.ts_lead_have ? s.ts_lead_max : 0, s.ts_debt_ms, s.ts_debt_added_ms, s.ts_mispredict_count, age_avg,
             s.ts_mispredict_age_max, s.ts_note_late_applied, s.ts_note_late_suppressed_rb,
             s.ts_note_late_suppressed_off, delay());
    // Printing closes the window, so the lead average and extremes cover the time since the
    // previous line. The mispredict counters run on for the whole session.
    s.ts_lead_have = false;
    s.ts_lead_min = s.ts_lead_max = 0;
    s.ts_lead_sum = 0;
    s.ts_lead_n = 0;
}

void restart_scorecard(uint32_t t) {
    SessionState &s = g_s;
    s.sc_started = true;
    s.sc_window_t0_ms = t;
    // A missing counter callback reads as 0 here and in scorecard_line, which keeps the printed
    // difference at 0.
    s.sc_ep0 = g_sb.episode_count ? g_sb.episode_count(g_sb.user) : 0;
    s.sc_rt0 = g_sb.replay_ticks ? g_sb.replay_ticks(g_sb.user) : 0;
    s.sc_gap1_0 = s.invent_gap1;
    s.sc_tip_stale0 = s.invent_tip_stale;
    s.sc_lead_n = 0;
    s.sc_lead_sum = 0;
    s.sc_lead_min = s.sc_lead_max = 0;
    s.sc_slack_n = 0;
    s.sc_slack_sum = 0;
    s.sc_slack_min = s.sc_slack_max = 0;
    s.sc_miss_at_need = 0;
}

void scorecard_line(uint32_t t) {
    SessionState &s = g_s;
    uint32_t ep = (g_sb.episode_count ? g_sb.episode_count(g_sb.user) : 0) - s.sc_ep0;
    uint64_t rt = (g_sb.replay_ticks ? g_sb.replay_ticks(g_sb.user) : 0) - s.sc_rt0;
    // The divisions are guarded because a window may hold no episodes, leads or slack samples. A
    // transit_est of -1 means there is no estimate yet.
    log_line("rbe: scorecard dt=%.1fs ep=+%u depth_avg=%.1f gap1=+%u tip_stale=+%u miss_need=%u lead avg=%.2f "
             "min=%d max=%d slack avg=%.0fms min=%u max=%u n=%u transit_est=%.2f D=%d cushion=%d\n",
             since(t, s.sc_window_t0_ms) / 1000.0, ep, ep ? static_cast<double>(rt) / ep : 0.0,
             s.invent_gap1 - s.sc_gap1_0, s.invent_tip_stale - s.sc_tip_stale0, s.sc_miss_at_need,
             s.sc_lead_n ? static_cast<double>(s.sc_lead_sum) / s.sc_lead_n : 0.0, s.sc_lead_min, s.sc_lead_max,
             s.sc_slack_n ? static_cast<double>(s.sc_slack_sum) / s.sc_slack_n : 0.0, s.sc_slack_min,
             s.sc_slack_max, s.sc_slack_n, s.transit_have ? s.transit_x16 / 16.0 : -1.0, delay(),
             s.cushion_rebuild ? 1 : 0);
}

// The wire-hole line: W is below the remote tip, so an input inside what
// the remote already sent is missing.
void wire_hole(int seat, uint32_t sim, uint32_t wire, const qnet_session_stats *view, const char *reason) {
    uint32_t t = now();
    uint32_t tip = view->remote_high_tick;
    // A new hole or a moved tip is reported at once; the same pair repeats at most once a second.
    bool changed = !g_p.wire_hole_have || g_p.wire_hole_last_wire != wire || g_p.wire_hole_last_tip != tip;
    set_tag("wire_hole");
    if (!changed && g_p.wire_hole_log.have && since(t, g_p.wire_hole_log.last) < 1000) return;
    g_p.wire_hole_have = true;
    g_p.wire_hole_last_wire = wire;
    g_p.wire_hole_last_tip = tip;
    g_p.wire_hole_log.have = true;
    g_p.wire_hole_log.last = t;
    int64_t first_present = -1;
    qnet_session *ss = session();
    // Looks above the needed tick for the first input that did arrive. The k > wire test in the
    // loop ends the search if the tick number wraps around.
    if (ss && g_session_ops.peek_remote_input) {
        // The ring holds 128 ticks: search no further.
        for (uint32_t k = wire + 1, n = 0; k <= tip && k > wire && n < QNET_RING_SIZE; ++k, ++n) {
            qnet_input_frame f{};
            if (g_session_ops.peek_remote_input(ss, seat, k, &f) == 1) {
                first_present = k;
                break;
            }
        }
    }
    // Need 100, tip 106 and first present 104 give a hole of 100 to 103, span 4. If nothing is
    // found the hole is taken to reach the tip.
    uint32_t hole_end = first_present >= 0 ? static_cast<uint32_t>(first_present) - 1 : tip;
    // Estimates the lowest tick in a window of max(3, D+1) ending at the tip: tip 100 and D=4 give
    // 96. The arithmetic is 64-bit so that a tip near 0 goes negative and is clamped instead of
    // wrapping.
    int64_t lo = static_cast<int64_t>(tip) + 1 - imax(3, delay() + 1);
    uint32_t red_lo = lo < 0 ? 0u : static_cast<uint32_t>(lo);
    log_line("rbe: WIRE_HOLE slot=%d sim=%u need=%u tip=%u hole_end=%u hole_span=%u first_present=%d lead=%d "
             "red_win_lo≈%u need_in_red_win=%d stall=%s (tip-window retransmit may no longer cover need)\n",
             seat, sim, wire, tip, hole_end, hole_end - wire + 1, static_cast<int>(first_present), view->remote_lead,
             red_lo, wire >= red_lo ? 1 : 0, reason);
}

// --- remote-miss outcomes ----------------------------------------------------

int wait_with(const char *reason, int seat, uint32_t sim, uint32_t wire, const qnet_session_stats *view,
              const char **reason_out) {
    // The caller gets the real reason even when the stall tag is replaced by wire_hole on the next
    // line. The result 1 means wait, matching the 0 that invent_with returns.
    if (reason_out) *reason_out = reason;
    if (wire < view->remote_high_tick) wire_hole(seat, sim, wire, view, reason);
    else set_tag(reason);
    return 1;
}

// Common end of the paths that go on without the remote input: counts the depth, writes a
// thinned-out log line, settles the pending miss and returns 0.
int invent_with(const char *reason, uint32_t sim, uint32_t wire, const qnet_session_stats *view,
                const char **reason_out) {
    SessionState &s = g_s;
    uint32_t tip = view->remote_high_tick;
    // A tick at or below the remote tip has depth 0 and is counted with gap 1.
    uint32_t depth = wire > tip ? wire - tip : 0;
    if (depth <= 1) s.invent_gap1++;
    else if (depth == 2) s.invent_gap2++;
    else s.invent_gap3p++;
    uint32_t t = now();
    // Measured from the previous invent, not from the start of the run, so a steady stream less
    // than 50 ms apart stays one burst.
    bool within = g_p.invent_have && since(t, g_p.invent_last_ms) < 50;
    g_p.invent_have = true;
    g_p.invent_last_ms = t;
    const char *burst = nullptr;
    if (!within) {
        // The first invent of a burst is printed, then every sixteenth one after it: the 17th, the
        // 33rd and so on.
        g_p.invent_burst = 0;
        burst = "";
    } else if (++g_p.invent_burst % 16 == 0) {
        burst = " (burst)";
    }
    if (burst)
        log_line("rbe: invent sim=%u wire=%u remote_tip=%u D=%d pred_depth=%u remote_lead=%d reason=%s%s\n", sim,
                 wire, tip, delay(), depth, view->remote_lead, reason, burst);
    if (s.ad_miss_pending) {
        // The zero test matters: auto_delay_eval may have emptied the window while this miss was
        // pending, and an unsigned count would wrap.
        if (s.ad_miss) s.ad_miss--;
        s.ad_miss_pending = false;
    }
    if (reason_out) *reason_out = reason;
    set_tag("");
    return 0;
}

// The invent grace: true while the seat should still wait for wire W.
bool grace_wait(int seat, uint32_t wire, uint32_t cap, bool count_expiries) {
    int32_t floor = invent_grace_floor();
    // Disabled grace or a seat outside the arrays means no waiting at all.
    if (floor == 0 || seat < 0 || seat > 7) return false;
    uint32_t t = now();
    ProcessState &p = g_p;
    // The off period ends lazily, on the first call after its deadline.
    if (p.s_off) {
        if (before(t, p.s_off_until)) return false;
        p.s_off = false;
    }
    // A new wire tick opens a new stall for the seat. This first call waits without looking at the
    // budget, which is counted from here.
    if (!p.s_have[seat] || p.s_wire[seat] != wire) {
        if (p.s_have[seat]) {
            // The previous tick was left without outlasting its grace, so the run of expiries is
            // broken.
            if (!p.s_expired[seat]) p.s_expire_streak = 0;
            int32_t dt = since(t, p.s_t0[seat]);
            // Only consecutive ticks 1 to 250 ms apart feed the average, so jumps and long pauses
            // stay out. A new sample weighs a quarter: average 16 and sample 20 give (20+48)/4 =
            // 17.
            if (wire == p.s_wire[seat] + 1 && dt >= 1 && dt <= 250)
                p.s_tick_ema_ms = p.s_tick_ema_ms ? (static_cast<uint32_t>(dt) + 3 * p.s_tick_ema_ms) / 4
                                                  : static_cast<uint32_t>(dt);
        }
        p.s_have[seat] = true;
        p.s_wire[seat] = wire;
        p.s_t0[seat] = t;
        p.s_expired[seat] = false;
        p.s_budget_logged[seat] = false;
        return true;
    }
    int32_t d = delay();
    uint32_t raw = rtt_ms();
    // The larger of 8 ms, the measured RTT and the tick scale, so a missing or tiny RTT still
    // gives a usable base. D=4 gives at least 17.
    uint32_t r = umax(umax(8, raw), tick_scale(d));
    uint32_t ema = p.s_tick_ema_ms ? p.s_tick_ema_ms : 17;
    uint32_t delay_ms = static_cast<uint32_t>(iclamp(static_cast<int32_t>(imax(d, 0) * ema / 2), 20, 80));
    // One and a half times that base, but at least the floor, then limited by the caller's cap and
    // by half the delay in time. D=4, RTT 10, tick 17 and cap 20: 17 becomes 25, delay_ms is 34,
    // so the budget is 20.
    uint32_t budget = umin(umin(cap, umax(static_cast<uint32_t>(floor), r + r / 2)), delay_ms);
    if (!p.s_budget_logged[seat]) {
        p.s_budget_logged[seat] = true;
        log_line("rbe: invent grace budget=%u ms (floor=%d rtt=%u rtt_raw=%u tick_ema=%u delay_ms=%u cap=%u) "
                 "slot=%d wire=%u\n",
                 budget, floor, r, raw, p.s_tick_ema_ms, delay_ms, cap, seat, wire);
    }
    if (since(t, p.s_t0[seat]) < static_cast<int32_t>(budget)) return true;
    // A stall is polled many times; the flag makes it count once towards the streak.
    if (!p.s_expired[seat]) {
        p.s_expired[seat] = true;
        // The gap-1 caller passes false, so its very short graces running out do not switch the
        // grace off, though they do observe an off period.
        if (count_expiries && ++p.s_expire_streak >= 15) {
            p.s_off = true;
            p.s_off_until = t + 5000;
            p.s_expire_streak = 0;
            log_line("rbe: invent grace OFF 5s (remote input consistently later than %u ms)\n", budget);
        }
    }
    return false;
}

// Called when a prediction freeze begins. Asks the session for one more tick of delay once freezes
// pile up; slot 0 alone does so, which avoids competing requests.
void adaptive_bump() {
    SessionState &s = g_s;
    qnet_session *ss = session();
    if (!adapt_enabled() || !ss || local_slot() != 0 || gate(g_sb.suppress)) return;
    uint32_t t = now();
    // The window is fixed at its first freeze: entries within 5 seconds of it add up, a later one
    // starts a new window at 1.
    if (s.pcap_have_window && since(t, s.pcap_window_t0_ms) <= 5000) {
        s.pcap_freeze_enters_window++;
    } else {
        s.pcap_have_window = true;
        s.pcap_window_t0_ms = t;
        s.pcap_freeze_enters_window = 1;
    }
    // The third freeze in a window qualifies for a bump.
    if (s.pcap_freeze_enters_window < 3) return;
    // At most one bump in 10 seconds. The freeze count is kept, so a later entry in the same
    // window can still qualify.
    if (s.adapt_have_bump && since(t, s.adapt_last_bump_ms) < 10000) return;
    int32_t d = delay();
    // The highest request is therefore 16, the same ceiling that auto_delay_eval clamps to.
    if (d > 15 || !g_session_ops.request_delay_change) return;
    // A refused request leaves the window and times untouched, so the next freeze can ask again.
    if (!g_session_ops.request_delay_change(ss, d + 1)) return;
    s.adapt_have_bump = true;
    s.adapt_last_bump_ms = t;
    s.pcap_window_t0_ms = t;
    s.pcap_freeze_enters_window = 0;
    log_line("rbe: adaptive delay bump %d → %d (pcap freezes in window; P stays %d)\n", d, d + 1, prediction());
}

// --- automatic delay ---------------------------------------------------------

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    // C++ division rounds towards zero; a remainder with differing signs needs one less. For -7
    // and 2 the quotient -3 becomes -4.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

void auto_delay_eval() {
    SessionState &s = g_s;
    ProcessState &p = g_p;
    uint32_t t = now();
    if (p.ad_have_eval && since(t, p.ad_last_eval_ms) < 5000) return;
    p.ad_have_eval = true;
    p.ad_last_eval_ms = t;
    // A window of fewer than 120 ticks is kept and grows into the next one:
    // restarting it would leave a match slower than 24 ticks a second (the
    // one that most needs a larger delay) without a proposal for good.
    if (s.ad_ticks < 120 && !gate(g_sb.suppress)) {
        // Too little data to judge, so an earlier proposal does not count as confirmed across this
        // gap.
        p.ad_agree_streak = 0;
        return;
    }
    // Take the window's values before clearing them; the decision below works from these copies,
    // and new ticks start a new window whatever is decided.
    uint32_t n = s.ad_ticks, miss = s.ad_miss;
    int64_t lead_sum = s.ad_lead_sum;
    int32_t lead_min = s.ad_lead_min;
    uint32_t late_n = s.ad_late_n, late_sum = s.ad_late_sum_ms, late_max = s.ad_late_max_ms;
    s.ad_ticks = 0;
    s.ad_lead_sum = 0;
    s.ad_lead_min = 0;
    s.ad_miss = 0;
    s.ad_late_n = s.ad_late_sum_ms = s.ad_late_max_ms = 0;
    // With suppress set, the short-window test above lets a window of 0 ticks through, so this
    // return has to come before the divisions by n. The data gathered is dropped.
    if (gate(g_sb.suppress)) return;
    int32_t d = delay();
    // Without transit the lead would be D-1, so the shortfall of the average lead is the transit
    // time. D=4 and an average lead of 1 give 48-16 = 32 sixteenths, or 2 ticks.
    int64_t x = static_cast<int64_t>(d - 1) * 16 - floor_div(16 * lead_sum, n);
    int32_t x16 = static_cast<int32_t>(x < 0 ? 0 : x > 192 ? 192 : x);
    // The first window sets the estimate; later ones move it by an eighth.
    s.transit_x16 = s.transit_have ? (x16 + 7 * s.transit_x16) / 8 : x16;
    s.transit_have = true;
    // Other slots stop here but still need the estimate above, which cushion_check uses.
    if (local_slot() != 0) return;
    // Misses per thousand ticks. 3 in 150 is exactly 20 and does not yet call for a raise.
    uint32_t m = static_cast<uint32_t>(1000ull * miss / n);
    int32_t target = d;
    if (m > 20 && late_n > 0) {
        uint32_t tick = s.ts_tick_ema_ms ? s.ts_tick_ema_ms : 17;
        uint32_t avg = late_sum / late_n;
        // Average lateness rounded up to whole ticks, at most 2: 25 ms at 17 ms a tick gives 41/17
        // = 2.
        int32_t by_late = imin(static_cast<int32_t>((avg + tick - 1) / tick), 2);
        // A bad worst lead can ask for more than the lateness does: lead_min -2 gives 3. The step
        // is at least 1 and at most 4.
        int32_t step = imin(imax(by_late, imax(1, 1 - lead_min)), 4);
        target = d + step;
    } else if (m == 0 && lead_min >= 3) {
        // Gives back the spare cushion but keeps 2 ticks of the worst lead seen: D=8 with lead_min
        // 4 goes to 6.
        target = d - (lead_min - 2);
    }
    // The clamp can produce a change by itself: a delay of 2 yields target 3 even when no misses
    // were seen.
    target = iclamp(target, g_sb.delay_floor_high ? 6 : 3, 16);
    if (target == d) {
        p.ad_agree_streak = 0;
        p.ad_last_target = target;
        return;
    }
    bool agreed;
    if (target > d) {
        // The first change of the process goes through at once when it is a raise; after that, two
        // evaluations in a row must name the same target.
        p.ad_agree_streak = p.ad_last_target == target ? p.ad_agree_streak + 1 : 1;
        p.ad_last_target = target;
        agreed = !p.ad_have_change || p.ad_agree_streak >= 2;
    } else {
        bool pending = p.ad_last_target < d && p.ad_agree_streak > 0;
        // A milder cut than the pending one also counts as agreement. At D=8, target 6 after 5
        // continues the streak, while 4 after 5 starts it over.
        bool same = p.ad_last_target == target || (pending && target >= p.ad_last_target);
        p.ad_agree_streak = same ? p.ad_agree_streak + 1 : 1;
        p.ad_last_target = target;
        // Cutting is slower than raising: besides agreement it needs 30 seconds since the last
        // change and since the last prediction stall, so the delay does not swing back and forth.
        agreed = p.ad_agree_streak >= (p.ad_have_change ? 2u : 1u) &&
                 (!p.ad_have_change || since(t, p.ad_last_change_ms) >= 30000) &&
                 (!s.pcap_have_stall || since(t, s.pcap_last_stall_ms) >= 30000);
    }
    if (!agreed) return;
    qnet_session *ss = session();
    // If the session refuses, the streak stays, so the next evaluation that agrees can ask again.
    if (!ss || !g_session_ops.request_delay_change || !g_session_ops.request_delay_change(ss, target)) return;
    p.ad_have_change = true;
    p.ad_last_change_ms = t;
    p.ad_agree_streak = 0;
    log_line("rbe: auto delay %d → %d (arrival: miss=%u/%u (%u‰) late avg=%ums max=%ums n=%u lead_avg=%.2f "
             "lead_min=%d transit_est=%.2f ticks)\n",
             d, target, miss, n, m, late_n ? late_sum / late_n : 0u, late_max, late_n,
             static_cast<double>(lead_sum) / n, lead_min, s.transit_x16 / 16.0);
}

// --- pre-admit steps ---------------------------------------------------------

void note_tip(const qnet_session_stats *view, uint32_t t) {
    SessionState &s = g_s;
    uint32_t tip = view->remote_high_tick;
    if (!s.tip_seen) {
        s.tip_seen = true;
        s.tip_last_highest = tip;
        s.tip_last_advance_ms = t;
        // The first sighting has no earlier arrival to measure from, so it stores a baseline and
        // leaves the average alone.
        return;
    }
    if (tip == s.tip_last_highest) return;
    int32_t dt = since(t, s.tip_last_advance_ms);
    // Intervals of 0 or above 250 ms are left out of the average, but the baseline below still
    // moves. A tip that jumps several ticks counts as one arrival.
    if (dt >= 1 && dt <= 250)
        s.tip_arrival_ema_ms = s.tip_arrival_ema_ms ? (static_cast<uint32_t>(dt) + 3 * s.tip_arrival_ema_ms) / 4
                                                    : static_cast<uint32_t>(dt);
    s.tip_last_highest = tip;
    s.tip_last_advance_ms = t;
    s.tip_have_advance = true;
}

// Timesync pacing; true when the tick is held.
bool timesync_pace(uint32_t sim, uint32_t wire, const qnet_session_stats *view, uint32_t t) {
    SessionState &s = g_s;
    // An episode leaves the debt as it is, to be paid afterwards; the suppress case below cancels
    // it.
    if (gate(g_sb.episode_active) || !timesync_enabled()) return false;
    if (gate(g_sb.suppress)) {
        s.ts_debt_ms = 0;
        s.ts_stalling = false;
        s.ts_stall_logged = false;
        return false;
    }
    // One payment per wire tick. Polls of the same tick while it is held skip this block and just
    // check the deadline.
    if (!s.ts_have_wire || wire != s.ts_last_wire) {
        int32_t dt = since(t, s.ts_last_wire_ms);
        if (s.ts_have_wire && wire == s.ts_last_wire + 1 && dt >= 1 && dt <= 250)
            s.ts_tick_ema_ms = s.ts_tick_ema_ms ? (static_cast<uint32_t>(dt) + 7 * s.ts_tick_ema_ms) / 8
                                                : static_cast<uint32_t>(dt);
        s.ts_have_wire = true;
        s.ts_last_wire = wire;
        s.ts_last_wire_ms = t;
        if (s.ts_debt_ms > 0) {
            uint32_t owed = s.ts_debt_ms;
            // A debt of 20 ms is paid as 6, 6, 6 and 2 over four ticks, which spreads the slowdown
            // instead of making one long stop.
            uint32_t shave = umin(owed, 6);
            s.ts_debt_ms -= shave;
            s.ts_stalling = true;
            s.ts_stall_until = t + shave;
            // Prints at the first payment and again whenever the debt is paid down to 0, not on
            // the ticks between.
            if (s.ts_debt_ms == 0 || !s.ts_stall_logged) {
                log_line("rbe: timesync pacing (debt=%u ms tick=%u ms — shaving <=6 ms/tick)\n", owed,
                         s.ts_tick_ema_ms);
                s.ts_stall_logged = true;
            }
        }
    }
    if (s.ts_stalling && before(t, s.ts_stall_until)) {
        // The tag is set before the diagnostic line because that line prints it.
        set_tag("timesync_pace");
        cross_os_line_view(sim, view);
        return true;
    }
    s.ts_stalling = false;
    return false;
}

void lead_statistics(const qnet_session_stats *view) {
    SessionState &s = g_s;
    int32_t lead = view->remote_lead;
    if (!s.ts_lead_have) {
        s.ts_lead_min = s.ts_lead_max = lead;
        s.ts_lead_have = true;
    }
    s.ts_lead_min = imin(s.ts_lead_min, lead);
    s.ts_lead_max = imax(s.ts_lead_max, lead);
    s.ts_lead_sum += lead;
    s.ts_lead_n++;
    // Outside these conditions the lead reflects a deliberate hold or a replay rather than clock
    // skew, so it must not create debt.
    bool calm = timesync_enabled() && !gate(g_sb.suppress) && !gate(g_sb.episode_active) &&
                !gate(g_sb.tip_holding) && !gate(g_sb.lockstep_no_invent);
    // Also ahead: a lead more than 2 ticks below the peer's own (the peers
    // are out of phase though both inputs arrive in time).
    bool behind_peer = view->peer_lead_have && view->peer_lead - lead > 2;
    // The peer comparison catches skew that a positive lead hides: lead 2 against a peer lead of 5
    // differs by 3 and continues the streak.
    if (!calm || (lead >= 0 && !behind_peer)) {
        s.ts_ahead_streak = 0;
        return;
    }
    s.ts_ahead_streak++;
    // The streak counts calls, so repeated polls of a tick add to it. Debt is added at 8, 12, 16
    // and so on; the first seven calls are tolerated as jitter.
    if (s.ts_ahead_streak > 7 && s.ts_ahead_streak % 4 == 0) {
        uint32_t ema = s.ts_tick_ema_ms;
        uint32_t m = ema ? static_cast<uint32_t>(iclamp(static_cast<int32_t>(ema / 2), 4, 12)) : 8;
        uint32_t cap = ema ? 3 * ema : 50;
        // With a 17 ms tick each step adds 8 up to a cap of 51. The inner maximum keeps a debt
        // already above the cap from being cut by this addition.
        s.ts_debt_ms = umin(s.ts_debt_ms + m, umax(cap, s.ts_debt_ms));
        s.ts_debt_added_ms += m;
    }
}

void scorecard(uint32_t sim, uint32_t wire, const qnet_session_stats *view, uint32_t t) {
    SessionState &s = g_s;
    if (!s.sc_started) restart_scorecard(t);
    // Samples are taken once per sim tick, so a tick that is polled while waiting does not weigh
    // more than others.
    if (!s.sc_have_sim || sim != s.sc_last_sim) {
        s.sc_have_sim = true;
        s.sc_last_sim = sim;
        int32_t lead = view->remote_lead;
        if (s.sc_lead_n == 0) s.sc_lead_min = s.sc_lead_max = lead;
        s.sc_lead_min = imin(s.sc_lead_min, lead);
        s.sc_lead_max = imax(s.sc_lead_max, lead);
        s.sc_lead_sum += lead;
        s.sc_lead_n++;
        // Leads outside 31 either way are kept from the delay window, where one extreme value
        // would distort the average and the minimum.
        if (!gate(g_sb.episode_active) && !gate(g_sb.tip_holding) && lead >= -31 && lead <= 31) {
            if (s.ad_ticks == 0) s.ad_lead_min = lead;
            s.ad_lead_min = imin(s.ad_lead_min, lead);
            s.ad_lead_sum += lead;
            s.ad_ticks++;
        }
        qnet_session *ss = session();
        if (ss && g_session_ops.remote_arrival_age_ms) {
            for (int seat = 0; seat < 8; ++seat) {
                int32_t age = g_session_ops.remote_arrival_age_ms(ss, seat, wire);
                // The value -1 means no sample for this seat; other negative ages count as 0
                // slack.
                if (age == -1) continue;
                uint32_t a = age < 0 ? 0u : static_cast<uint32_t>(age);
                if (s.sc_slack_n == 0) s.sc_slack_min = s.sc_slack_max = a;
                s.sc_slack_min = umin(s.sc_slack_min, a);
                s.sc_slack_max = umax(s.sc_slack_max, a);
                s.sc_slack_sum += a;
                s.sc_slack_n++;
            }
        }
    }
    if (since(t, s.sc_window_t0_ms) >= 30000) {
        scorecard_line(t);
        restart_scorecard(t);
    }
}

void cushion_check(const qnet_session_stats *view, uint32_t t) {
    SessionState &s = g_s;
    // The lead is judged after the episode, not while it runs.
    if (!s.cushion_rebuild || gate(g_sb.episode_active)) return;
    int32_t d = delay(), pw = prediction();
    int32_t lo = imax(d, 0);
    int32_t full = pw > 0 ? d + pw : d + 4;
    // Keeps the accepted band at least 2 ticks wide: D=4 and P=1 would give 4 to 5 and becomes 4
    // to 6. qnet_sched_on_remote_miss uses the same D+2 limit when P is 1.
    if (lo + 1 >= full) full = lo + 2;
    int32_t achievable = d - 1;
    if (s.transit_have) {
        // The lead the link can sustain: delay less transit, rounded to the nearest tick, less 1,
        // and never below 1. D=4 with 2 ticks of transit gives 1.
        int32_t a = imax(1, d - (s.transit_x16 + 8) / 16 - 1);
        if (a < d) achievable = a;
    }
    int32_t lead = view->remote_lead;
    if (lead >= lo && lead <= full) {
        s.cushion_rebuild = false;
        s.catchup_armed = false;
        log_line("rbe: cushion rebuilt FULL remote_lead=%d D=%d\n", lead, d);
    } else if (lead < lo && lead >= achievable) {
        int32_t held = since(t, s.cushion_rebuild_since_ms);
        // A lead below D is accepted once 400 ms have gone by since the rebuild began, since
        // waiting for a full cushion on a slow link might not end. A lead below achievable keeps
        // the rebuild going.
        if (held > 399) {
            s.cushion_rebuild = false;
            s.catchup_armed = false;
            log_line("rbe: cushion rebuilt ACH remote_lead=%d achievable=%d D=%d transit_est=%.2f held=%ums\n",
                     lead, achievable, d, s.transit_have ? s.transit_x16 / 16.0 : 0.0, static_cast<uint32_t>(held));
        }
    } else if (lead > full && g_p.cushion_absurd_log.pass(t, 1000)) {
        if (s.catchup_armed && before(t, s.absurd_catchup_until_ms)) {
            log_line("rbe: cushion CATCHUP (absurd lead=%d > %d — invent allowed until catchup expires)\n", lead, full);
        } else {
            // An expired catchup is disarmed here, so later misses wait for the rebuild again.
            s.catchup_armed = false;
            log_line("rbe: cushion KEEP (absurd lead=%d > %d — not a rebuilt cushion; refuse invent)\n", lead, full);
        }
    }
}

} // namespace

// --- interface ---------------------------------------------------------------

void qnet_sched_set_session_ops(const qnet_sched_session_ops *ops) {
    // Passing null clears the operations; callers in this module test each pointer before using
    // it.
    g_session_ops = ops ? *ops : qnet_sched_session_ops{};
}

void qnet_sched_set_log_sink(void (*sink)(void *, const char *), void *user) {
    g_log_sink = sink;
    g_log_sink_user = user;
}

void qnet_sched_reset_session(void) { g_s = SessionState{}; }

const qnet_sched_binding *qnet_sched_bind(const qnet_sched_binding *binding) {
    // Clearing first means no values from the old session are read through the new binding.
    // Process state such as knobs and delay agreement stays.
    qnet_sched_reset_session();
    g_sb = binding ? *binding : qnet_sched_binding{};
    // Returns the caller's own pointer, although the module works from its copy: later edits to
    // that struct have no effect until it is bound again.
    return binding;
}

int qnet_sched_real_delay_enabled(void) {
    bool zero = zero_delay();
    if (!g_p.real_delay_logged) {
        g_p.real_delay_logged = true;
        if (zero)
            log_line("rbe: consumption ZERO-DELAY (legacy: guest tick T plays wire T+D sampled the same admit — no "
                     "cushion, permanent pred_depth 1)\n");
        else
            log_line("rbe: consumption REAL-DELAY (§44: guest tick T plays wire T; local sample stored at T+D — D is "
                     "a real cushion; RBE_RB_ZERO_DELAY=1 restores legacy)\n");
    }
    return zero ? 0 : 1;
}

uint32_t qnet_sched_wire_for_sim(uint32_t sim) {
    if (qnet_sched_real_delay_enabled()) return sim;
    int32_t d = delay();
    // Zero-delay mode reads D ticks ahead: sim 100 with D=3 uses wire 103. The clamp stops a
    // negative delay from wrapping the unsigned sum.
    return sim + static_cast<uint32_t>(iclamp(d, 0, 255));
}

void qnet_sched_sync_delay_from_session(void) {
    qnet_session *ss = session();
    if (!ss || !have_delay() || !g_session_ops.committed_delay) return;
    int c = g_session_ops.committed_delay(ss);
    // Values 0 and 1 are not taken over; the bound delay keeps its present value.
    if (c == 0 || c == 1) return;
    int32_t v = c;
    // A committed 2 becomes 3 when the bound flag is set in real-delay mode; in other cases 2 is
    // used as it is.
    if (c == 2 && g_sb.bound_flag && *g_sb.bound_flag && qnet_sched_real_delay_enabled()) {
        v = 3;
        if (!g_p.delay_floor_logged) {
            g_p.delay_floor_logged = true;
            log_line("rbe: delay floor %u → %u (rollback min D; lobby seed was undersized)\n", 2u, 3u);
        }
    }
    if (v != *g_sb.delay) {
        log_line("rbe: delay committed %d → %u (session)\n", *g_sb.delay, static_cast<uint32_t>(v));
        *g_sb.delay = v;
    }
}

int qnet_sched_pre_admit(uint32_t sim, uint32_t wire, const qnet_session_stats *view) {
    // A null view is replaced by zeros so the helpers below can read it without checks.
    qnet_session_stats none{};
    if (!view) view = &none;
    uint32_t t = now();
    // Reset on each decision so that qnet_sched_last_hold describes this call and not an earlier
    // one.
    g_s.last_hold = QNET_SCHED_HOLD_OTHER;
    // Runs before the holds so that arrival times go on being measured while the tick is held.
    note_tip(view, t);
    if (g_sb.pre_admit_hold) {
        const char *text = nullptr;
        // An external hold comes before pacing, so no timesync debt is paid during it.
        if (g_sb.pre_admit_hold(g_sb.user, sim, wire, &text)) {
            set_tag(text && *text ? text : "pre_admit_hold");
            cross_os_line_view(sim, view);
            return 1;
        }
    }
    // A paced call ends here, which keeps its polls out of the lead statistics and the scorecard.
    if (timesync_pace(sim, wire, view, t)) {
        g_s.last_hold = QNET_SCHED_HOLD_PACING;
        return 1;
    }
    lead_statistics(view);
    runway_line(sim, wire, view);
    phase_ctrl_line(sim, view);
    cross_os_line_view(sim, view);
    // Runs before cushion_check so that a new transit estimate is used in the same call.
    if (auto_delay_enabled() && session() && qnet_sched_real_delay_enabled()) auto_delay_eval();
    scorecard(sim, wire, view, t);
    cushion_check(view, t);
    return 0;
}

int qnet_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const qnet_session_stats *view,
                              int32_t prediction_window, const char **reason_out) {
    g_s.last_hold = QNET_SCHED_HOLD_OTHER;
    if (!view) return 1;
    SessionState &s = g_s;
    ProcessState &p = g_p;
    uint32_t t = now();
    uint32_t tip = view->remote_high_tick;
    int32_t d = delay();
    // 1. Count a miss once per wire tick.
    if (p.miss_count_mark.first(wire)) {
        // The scorecard keeps its own count because an invent takes the miss back from ad_miss but
        // not from here.
        s.sc_miss_at_need++;
        s.ad_miss++;
        s.ad_miss_pending = true;
        s.ad_miss_t0_ms = t;
    }
    // 2. Lockstep and desync holds.
    if (gate(g_sb.lockstep_no_invent)) {
        const char *tag;
        // The owner's tag comes first; without a tag callback the gates decide, suppress before
        // no_invent.
        if (g_sb.lockstep_tag) {
            tag = g_sb.lockstep_tag(g_sb.user);
            if (!tag || !*tag) tag = "lockstep_no_invent";
        } else if (gate(g_sb.suppress)) {
            tag = "media";
        } else if (gate(g_sb.no_invent)) {
            tag = "desync_hold";
        } else {
            tag = "lockstep_no_invent";
        }
        return wait_with(tag, seat, sim, wire, view, reason_out);
    }
    // 3. The peer has not sent past its delay prefix yet.
    uint32_t dfloor = static_cast<uint32_t>(have_delay() ? imax(d, 2) : 2);
    // With D=4, tips up to 4 wait and 5 is the first that lets the later rules run.
    if (dfloor >= tip) {
        if (!s.boot_tip_logged) {
            s.boot_tip_logged = true;
            log_line("rbe: boot tip wait sim=%u wire=%u remote_tip=%u D=%d (no invent until peer past delay-prefix — "
                     "rematch dig asymmetry)\n",
                     sim, wire, tip, d);
        }
        return wait_with("boot_tip_wait", seat, sim, wire, view, reason_out);
    }
    // 4. Prediction cap.
    if (static_cast<int64_t>(prediction_window) + tip < static_cast<int64_t>(wire)) {
        // The sum is 64-bit so a large tip cannot wrap. With tip 100 and a window of 10, wire 110
        // may still go on and 111 lands here.
        s.pcap_stalls++;
        s.pcap_have_stall = true;
        s.pcap_last_stall_ms = t;
        if (!s.pcap_frozen) {
            s.pcap_frozen = true;
            s.pcap_enters++;
            s.pcap_last_enter_ms = t;
            log_line("rbe: pcap FREEZE enter wire=%u remote=%u P=%d gap=%u D=%d\n", wire, tip, prediction_window,
                     wire - tip, d);
            // Called on entry only; calling it for each poll of one freeze would fill the bump
            // window at once.
            adaptive_bump();
        }
        admit_stats_line();
        return wait_with("pcap_freeze", seat, sim, wire, view, reason_out);
    }
    // 5. Cushion rebuild after an episode.
    if (s.cushion_rebuild && !gate(g_sb.episode_active)) {
        int32_t limit = prediction_window == 1 ? d + 2 : prediction_window > 0 ? d + prediction_window : d + 4;
        // The catchup lets the miss fall through to the gap rules below, but only while the lead
        // is above the limit. Nearer leads still wait for the rebuild.
        if (s.catchup_armed && before(t, s.absurd_catchup_until_ms) && view->remote_lead > limit) {
            set_tag("absurd_catchup");
        } else {
            if (s.catchup_armed && !before(t, s.absurd_catchup_until_ms)) s.catchup_armed = false;
            return wait_with("cushion_rebuild", seat, sim, wire, view, reason_out);
        }
    }
    // 6. Gap and the first miss of this wire tick.
    uint32_t gap = wire > tip ? wire - tip : 0;
    // A marker apart from the one in step 1: the holds above return earlier, so the wait is timed
    // from the first miss that got past them.
    if (p.first_miss_mark.first(wire)) p.first_miss_ms = t;
    int32_t waited = since(t, p.first_miss_ms);
    // 7. Gap-1 invent switched off: the tip-stale rule.
    bool gap1_on = gap1_invent_enabled();
    if (!gap1_on && view->remote_lead > 0) {
        int32_t r = static_cast<int32_t>(umax(umax(8, rtt_ms()), tick_scale(d)));
        // Four times the base, kept between 150 and 400 ms: a base of 17 gives 150, one of 60
        // gives 240.
        if (waited >= iclamp(4 * r, 150, 400)) {
            s.invent_tip_stale++;
            return invent_with("TIP_STALE", sim, wire, view, reason_out);
        }
        // Counts a waiting tick once, however many polls it takes.
        if (p.cushion_wait_mark.first(wire)) {
            s.cushion_wait++;
            if (gap == 1) {
                s.gap1_grace++;
                admit_stats_line();
            }
        }
        return wait_with("tip_stale_wait", seat, sim, wire, view, reason_out);
    }
    // 8. Gap 1: a short grace, then invent.
    if (gap1_on && gap == 1) {
        int32_t flat = gap1_flat_cap();
        const char *reason = "GAP1_LEGACY";
        uint32_t cap;
        if (flat >= 0) {
            if (flat == 0) {
                s.invent_gap1_legacy++;
                return invent_with("GAP1_LEGACY", sim, wire, view, reason_out);
            }
            cap = static_cast<uint32_t>(flat);
            // The shortened cap of 6 ms applies while the RTT is above 3 and the shrink time has
            // not run out; otherwise the flag is dropped.
            if (rtt_ms() > 3 && s.gap1_shrink && before(t, s.gap1_shrink_until_ms)) cap = umin(cap, 6);
            else s.gap1_shrink = false;
        } else {
            // 17 ms stands in until two arrivals have been timed.
            uint32_t ema = s.tip_arrival_ema_ms ? s.tip_arrival_ema_ms : 17;
            bool case_a = s.tip_have_advance && view->remote_lead > 0 &&
                          2ll * since(t, s.tip_last_advance_ms) < 3ll * ema;
            // The tip is taken as still moving if it advanced less than one and a half average
            // intervals ago: with 17 ms, 25 passes and 26 does not. This is judged again on each
            // poll, so the reason can change during a wait.
            if (case_a) {
                s.gap1_case_a++;
                reason = "GAP1_PHASE";
            } else {
                s.gap1_case_b++;
            }
            // With suppress set the miss invents at once, without a grace.
            if (gate(g_sb.suppress)) {
                if (!case_a) s.invent_gap1_legacy++;
                return invent_with(reason, sim, wire, view, reason_out);
            }
            // Half the RTT plus 4 ms, at most 20: RTT 20 gives 14 and RTT 40 gives 20. Without an
            // RTT source the cap is 4.
            cap = have_rtt() ? umin(20, rtt_ms() / 2 + 4) : 4;
        }
        if (grace_wait(seat, wire, cap, false)) {
            if (p.gap1_grace_mark.first(wire)) {
                s.gap1_grace++;
                admit_stats_line();
            }
            s.last_hold = QNET_SCHED_HOLD_GAP1;
            return wait_with("gap1_grace", seat, sim, wire, view, reason_out);
        }
        if (rtt_ms() > 3) {
            // Ten expired graces with no real input between them; qnet_sched_note_remote_hit sets
            // the streak back to 0.
            if (++s.gap1_expire_invent_streak >= 10) {
                s.gap1_expire_invent_streak = 0;
                s.gap1_shrink = true;
                s.gap1_shrink_until_ms = t + 1000;
                log_line("rbe: gap1 invent grace SHRINK %ums for %ums (stall expired into invent repeatedly; trusted "
                         "RTT only)\n",
                         6u, 1000u);
            }
        } else {
            s.gap1_expire_invent_streak = 0;
        }
        if (strcmp(reason, "GAP1_LEGACY") == 0) s.invent_gap1_legacy++;
        return invent_with(reason, sim, wire, view, reason_out);
    }
    // 9. Deeper gaps (or a caught-up tip): wait out stale depth, then the grace.
    if (gap >= 2 && waited < imax(40, static_cast<int32_t>(rtt_ms())))
        return wait_with("depth_stale_wait", seat, sim, wire, view, reason_out);
    // Reached by gap 2 and deeper after at least 40 ms or one RTT. The first call per seat and
    // tick still waits once, because grace_wait opens its stall then.
    if (grace_wait(seat, wire, 12, true)) return wait_with("runway_grace", seat, sim, wire, view, reason_out);
    s.invent_runway_empty++;
    return invent_with("RUNWAY_EMPTY", sim, wire, view, reason_out);
}

void qnet_sched_note_remote_hit(void) {
    SessionState &s = g_s;
    s.gap1_expire_invent_streak = 0;
    if (!s.ad_miss_pending) return;
    // Cleared before the range test, so a sample that is rejected is not tried again on the next
    // hit.
    s.ad_miss_pending = false;
    int32_t late = since(now(), s.ad_miss_t0_ms);
    // A delay of 2 seconds or more is treated as an interruption, not as lateness, and kept out of
    // the average.
    if (late < 0 || late > 1999) return;
    s.ad_late_sum_ms += static_cast<uint32_t>(late);
    s.ad_late_max_ms = umax(s.ad_late_max_ms, static_cast<uint32_t>(late));
    s.ad_late_n++;
}

void qnet_sched_post_admit(int invented) {
    SessionState &s = g_s;
    set_tag("");
    // A completed admit is what ends a freeze; the next capped miss then counts as a new entry.
    if (s.pcap_frozen) {
        s.pcap_frozen = false;
        log_line("rbe: pcap FREEZE exit (remote caught up / invent ok) D=%d enters=%u\n", delay(), s.pcap_enters);
    }
    if (invented) admit_stats_line();
    qnet_session_stats stats{};
    qnet_session *ss = session();
    // Without a session or the operation the zeroed stats are printed as they stand.
    if (ss && g_session_ops.get_stats) g_session_ops.get_stats(ss, &stats);
    cross_os_line(stats.sim_tick, stats.remote_high_tick, stats.remote_lead);
}

void qnet_sched_note_mispredict(uint32_t age) {
    SessionState &s = g_s;
    s.ts_mispredict_count++;
    s.ts_mispredict_age_sum += age;
    s.ts_mispredict_age_max = umax(s.ts_mispredict_age_max, age);
    if (!timesync_enabled()) return;
    // The mispredict is still counted above, but during these states it says nothing about pacing,
    // so no debt is added.
    if (gate(g_sb.episode_active) || gate(g_sb.tip_holding) || gate(g_sb.suppress)) {
        s.ts_note_late_suppressed_rb++;
        return;
    }
    uint32_t t = now();
    if (s.ts_off) {
        if (before(t, s.ts_off_until_ms)) {
            s.ts_note_late_suppressed_off++;
            return;
        }
        s.ts_off = false;
    }
    uint32_t ema = s.ts_tick_ema_ms;
    // One and a quarter ticks per mispredict, so a 16 ms tick adds 20; 20 ms is also the value
    // used before a tick has been measured.
    uint32_t add = ema ? 5 * ema / 4 : 20;
    uint32_t cap = ema ? 3 * ema : 50;
    int32_t d = delay();
    uint32_t dp = static_cast<uint32_t>(d < 1 ? 2 : d);
    // An age beyond the delay adds a quarter more for each extra tick: D=4, age 8 and a base of 21
    // give 42. The product is 64-bit because the age is not bounded here.
    if (age > dp) add += static_cast<uint32_t>(static_cast<uint64_t>(age - dp) * add / 4);
    // Eighteen mispredicts in a row that find the debt at its cap show that slowing down does not
    // help, so the debt is dropped and mispredicts add none for 10 seconds.
    if (s.ts_debt_ms >= cap) {
        if (++s.ts_pegged_streak >= 18) {
            s.ts_pegged_streak = 0;
            s.ts_debt_ms = 0;
            s.ts_off = true;
            s.ts_off_until_ms = t + 10000;
            log_line("rbe: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit latency, not phase "
                     "skew)\n");
            return;
        }
    } else {
        s.ts_pegged_streak = 0;
    }
    s.ts_debt_ms = umin(cap, s.ts_debt_ms + add);
    s.ts_note_late_applied++;
    s.ts_debt_added_ms += add;
}

void qnet_sched_note_episode_boundary(void) {
    SessionState &s = g_s;
    s.ts_pegged_streak = 0;
    // A rebuild already running keeps its start time; restarting it would put off the 400 ms
    // acceptance in cushion_check.
    if (s.cushion_rebuild) return;
    uint32_t t = now();
    s.cushion_rebuild = true;
    s.cushion_rebuild_since_ms = t ? t : 1;
}

void qnet_sched_timesync_on_episode_boundary(void) { qnet_sched_note_episode_boundary(); }

void qnet_sched_arm_absurd_invent_catchup(void) {
    g_s.catchup_armed = true;
    // Arming has an effect only during a cushion rebuild with a lead above the limit in
    // qnet_sched_on_remote_miss.
    g_s.absurd_catchup_until_ms = now() + 2500;
    log_line("rbe: absurd invent catchup armed %u ms (baseline-abort realign — invent allowed despite absurd lead)\n",
             2500u);
}

void qnet_sched_set_admit_stall(const char *text) { set_tag(text); }
void qnet_sched_clear_admit_stall(void) { set_tag(""); }
// Points into the live buffer, which the next tag change or session reset overwrites, so copy the
// text to keep it.
const char *qnet_sched_admit_stall_tag(void) { return g_s.stall_tag; }

int qnet_sched_last_hold(void) { return g_s.last_hold; }
