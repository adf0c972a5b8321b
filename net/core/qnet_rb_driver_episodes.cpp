// Rollback driver episodes: opening an episode as initiator or following a
// peer's BEGIN, sealing the span, the baseline load and comparison, the
// replay (incremental or inline), POST verification, tip-hold and
// tip-extend, aborts, pending corrections, early buffers and the draining
// of the rollback control messages.
//
// Invariants: one episode open at a time, at most one deferred follow; a
// span is at most 64 ticks; after the baseline load an abort restores the
// live tip from its reserved snapshot.
#include <cstdio>
#include <cstring>

#include "net/core/qnet_rb_driver_impl.h"
#include "net/core/qnet_sched.h"

// Repairs ticks that ran on predicted input and keeps the peers in agreement about the result.
// rb_late_inputs finds a prediction that the real row contradicts, marks it pending and opens an
// episode, while rb_drain_wire feeds in the peers' messages and may start a follow of theirs. Both
// roles then share one stage machine in rb_run_stage: rows are exchanged, the load snapshot
// replaces the live state, the span is replayed, digests are compared, and a tip-hold follows the
// commit. The stage, d->ep, the per-seat masks and the pending marks are the shared state. A
// snapshot of the live tip must exist before an episode opens, because leaving after the load
// depends on it.
static uint32_t rb_resolved(const qnet_rb_driver *d) { return d->core ? qnet_rb_resolved_through(d->core) : 0; }
static uint32_t rb_max_u(uint32_t a, uint32_t b) { return a > b ? a : b; }
// Oldest tick the scans look at. The test keeps the subtraction from wrapping while sim is still
// within the first RB_WINDOW ticks.
static uint32_t rb_window_from(const qnet_rb_driver *d) { return d->sim > RB_WINDOW ? d->sim - RB_WINDOW : 0; }
static bool rb_snap_has(qnet_rb_driver *d, uint32_t t) { return d->host.snap_has(d->host.user, t) != 0; }
// Makes sure a snapshot of the live tip exists, reusing one already taken for sim. It has to run
// while the engine still holds the state of sim, since a later abort loads exactly this snapshot
// to undo the baseline load.
static bool rb_reserve_tip(qnet_rb_driver *d) {
    return rb_snap_has(d, d->sim) || d->host.snap_save(d->host.user, d->sim) != 0;
}
// Minimum gap between resends: about one round trip, so an answer has time to come back first.
// Until the first sample rtt_ms is 0, which gives 50 ms.
static uint32_t rb_pace_ms(const qnet_rb_driver *d) { return d->rtt_ms > 50 ? d->rtt_ms : 50; }

// Restarts the stage clock as well, and the timeouts in rb_run_stage count from it. Setting a
// stage again, as a tip-extend does when it arrives during sealing, therefore grants a fresh
// timeout. The reason text is used only when a tip-hold ends.
void rb_set_stage(qnet_rb_driver *d, uint32_t stage, const char *leave_reason) {
    if (d->stage == RB_STAGE_TIPHOLD && stage != RB_STAGE_TIPHOLD) {
        uint32_t held = d->sim > d->tiphold_start ? d->sim - d->tiphold_start : 0;
        rb_log(d, "RB tip-hold ended epoch=%u held=%u ticks (runway %u) — %s\n", d->ep.epoch, held,
               qnet_rb_get_tip_runway(d->core), leave_reason ? leave_reason : "cleared");
    }
    d->stage = stage;
    d->stage_since = rb_now(d);
}

// The seat travels as one byte, so a negative seat goes out as 0 and the receiver cannot tell it
// from seat 0.
static void rb_send_sync(qnet_rb_driver *d, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, int arg, uint8_t kind,
                         uint8_t flags) {
    qnet_session_send_rb_sync(rb_session(d), w1, w2, w3, w4, uint8_t(arg < 0 ? 0 : arg), kind, flags);
}

// Drops the episode's bookkeeping without touching the engine or sending anything. If the load
// snapshot is in the engine, the tip must be restored before this runs. Pending marks, the
// deferred follow, the early buffers and the cooldown survive, so a correction that did not commit
// can be tried again.
void rb_episode_clear(qnet_rb_driver *d, const char *reason) {
    // Comes first because the line logged on leaving a tip-hold reads the epoch, which the memset
    // below wipes.
    rb_set_stage(d, RB_STAGE_IDLE, reason);
    d->initiator = 0;
    d->post_mask = d->commit_mask = d->base_mask = 0;
    d->base_taken = 0;
    d->prefix_wait_logged = 0;
    d->answered = 0;
    d->loaded = 0;
    d->rtt_start_set = 0;
    d->replay_mask = 0;
    d->tip_extends = 0;
    std::memset(&d->ep, 0, sizeof d->ep);
    qnet_rb_session_reset(d->core);
}

// Ends the open episode here and tells the peers. The class travels with the message: a peer on
// the same epoch waits 30 ticks before opening an episode when it is non-zero and does not wait
// when it is 0. Callers that want to go on at once overwrite cooldown_tick after the call.
void rb_episode_abort(qnet_rb_driver *d, uint32_t cls, const char *reason) {
    rb_log(d, "RB abort epoch=%u load=%u target=%u class=%u — %s\n", d->ep.epoch, d->ep.load_tick,
           d->ep.target_tick, cls, reason);
    // Sent before the clear below, which zeroes the epoch and seat it carries.
    rb_send_sync(d, d->ep.epoch, cls, d->sim, 0, d->ep.corrected_slot, RB_SYNC_ABORT, 0);
    // Set by rb_baseline_load and cleared when the replay finishes. An abort while verifying or in
    // tip-hold therefore leaves the replayed state in place, because the engine then already
    // stands at sim.
    if (d->loaded) {
        d->loaded = 0;
        // A baseline fork aborts after the load but before resim_begin, so resim_end is called
        // only when a replay was really begun.
        if (d->in_resim) {
            d->in_resim = 0;
            d->host.resim_end(d->host.user);
        }
        // sim does not move until the replay finishes, so loading tip_tick brings the engine and
        // sim back into step.
        if (d->host.snap_load(d->host.user, d->tip_tick))
            rb_log(d, "RB tip restored after the episode ended mid-replay (tick %u) — the baseline load is undone\n",
                   d->tip_tick);
        else
            rb_log(d,
                   "RB tip NOT restored — no snapshot at tick %u. The engine is on the load tick's state while "
                   "sim=%u, and this peer has diverged\n",
                   d->tip_tick, d->sim);
    }
    rb_episode_clear(d, "aborted");
    d->cooldown_tick = d->sim + 30;
}

// Load tick for a tick: the newest snapshot at or below it (below the fork cap).
static bool rb_snap_floor(qnet_rb_driver *d, uint32_t tick, uint32_t *out) {
    uint32_t oldest = 0;
    if (!d->host.snap_oldest(d->host.user, &oldest)) return false;
    // The fork cap is a tick at which the peers' baselines differed, so a load must lie before it.
    // With a cap of 100, a request for 105 is searched from 99 down. Once the ring's oldest
    // snapshot is 100 or later nothing earlier is left, and the cap is dropped so that it does not
    // block episodes from then on.
    if (d->fork_cap) {
        if (oldest < d->fork_cap) {
            if (tick > d->fork_cap - 1) tick = d->fork_cap - 1;
        } else {
            rb_log(d, "RB fork cap %u aged out (oldest snap %u) — lifted\n", d->fork_cap, oldest);
            d->fork_cap = 0;
        }
    }
    if (tick < oldest) return false;
    // Snapshots may be sparse, so the search steps down: if 10 and 9 have none but 8 does, the
    // answer is 8. The stop at oldest is tested before the decrement, which keeps t from wrapping
    // when oldest is 0.
    for (uint32_t t = tick;; --t) {
        if (rb_snap_has(d, t)) {
            *out = t;
            return true;
        }
        if (t == oldest) return false;
    }
}

// Gives a correction up for good. Clearing the entry to -1 stops the retries; the log line reads
// the seat first, so it has to stay ahead of that.
static void rb_lose_unreachable(qnet_rb_driver *d, uint32_t t, uint32_t oldest) {
    rb_log(d, "RB correction LOST tick=%u slot=%d — no snapshot reaches it any more (ring oldest=%u). This peer "
              "ran that tick on input its owner never sent; unless the guest ignored that input, the peers now "
              "differ.\n",
           t, int(d->pend_seat[t % RB_WINDOW]), oldest);
    d->pend_seat[t % RB_WINDOW] = -1;
}

// Finds the earliest tick in the window before load that still rests on a prediction or awaits a
// correction. A state loaded after such a tick would carry the wrong input into the baseline. It
// also changes state on the way: matching predictions are promoted and unreachable corrections are
// dropped.
static bool rb_unsettled_before(qnet_rb_driver *d, uint32_t load, uint32_t *tick, int *seat) {
    uint32_t from = rb_window_from(d);
    uint32_t remote = rb_remote_mask(d);
    qnet_session *ses = rb_session(d);
    // Predictions whose real row has arrived and agrees are confirmed first, so they do not hold
    // up the load. Rows that disagree are left predicted for rb_late_inputs to find.
    if (ses) {
        for (int s = 0; s < 8; ++s) {
            if (!(remote & (1u << s))) continue;
            for (uint32_t t = from; t < load; ++t) {
                qnet_input_row r{};
                if (!qnet_ih_get(&d->ih, s, t, &r) || !r.predicted) continue;
                qnet_input_frame f{};
                if (!qnet_session_peek_remote_input(ses, s, qnet_sched_wire_for_sim(t), &f) || !f.valid) continue;
                qnet_input_row real{};
                real.tick = t;
                real.present = 1;
                d->host.decode_sample(d->host.user, s, &f, &real);
                // Set again because the host's decode fills the row and may have changed these
                // fields. Clearing predicted is what makes the promoted row count as real.
                real.tick = t;
                real.present = 1;
                real.predicted = 0;
                if (real.buttons == r.buttons && real.stick_x == r.stick_x && real.stick_y == r.stick_y)
                    qnet_ih_promote(&d->ih, s, &real);
            }
        }
    }
    uint32_t pt = 0;
    int ps = -1;
    bool have_pred = load > from && qnet_ih_first_predicted(&d->ih, remote, from, load, &pt, &ps);
    uint32_t ct = 0;
    int cs = -1;
    bool have_corr = false;
    // A pending correction older than every snapshot can be replayed by no
    // episode here, ours or a peer's: it is lost now. Kept, it refused every
    // follow while its retry, counted in ticks, waited for a sim that the
    // stalled initiator kept from advancing.
    uint32_t oldest = 0;
    const bool ring = d->host.snap_oldest(d->host.user, &oldest) != 0;
    for (uint32_t t = from; t < load && t < d->sim; ++t)
        if (rb_pending(d, t) && ring && t < oldest) {
            rb_lose_unreachable(d, t, oldest);
        } else if (rb_pending(d, t)) {
            ct = t;
            cs = d->pend_seat[t % RB_WINDOW];
            have_corr = true;
            break;
        }
    if (!have_pred && !have_corr) return false;
    // The earlier of the two decides, since the load must not lie past either. A prediction at 40
    // and a correction at 42 report 40; on a tie the prediction's seat is reported.
    if (have_pred && (!have_corr || pt <= ct)) {
        *tick = pt;
        *seat = ps;
    } else {
        *tick = ct;
        *seat = cs;
    }
    return true;
}

// Sends this seat's sealed rows for load..target in chunks of at most 24, with offsets counted
// from the load tick. A full span of 64 can go as 24, 24 and 16. The step is the count really
// exported, and a count of 0 ends the loop so it cannot spin. An observer sends nothing.
static void rb_send_local_seal_rows(qnet_rb_driver *d) {
    if (!rb_local_plays(d) || !d->core) return;
    uint32_t len = d->ep.target_tick >= d->ep.load_tick ? d->ep.target_tick - d->ep.load_tick + 1 : 0;
    for (uint32_t off = 0; off < len;) {
        qnet_input_row rows[24];
        uint32_t count = 0;
        uint32_t most = len - off < 24 ? len - off : 24;
        if (!qnet_rb_export_seal_rows_chunk(d->core, rb_local(d), off, most, rows, &count) || count == 0) break;
        qnet_session_send_rb_seal_rows(rb_session(d), d->ep.epoch, d->ep.load_tick, d->ep.target_tick,
                                       uint8_t(rb_local(d)), off, rows, int(count));
        off += count;
    }
}

// Common to both roles once the core has sealed the span. Our rows go out at once instead of
// waiting for a peer to ask, and the start of SEALING begins the timeout for the peers' rows.
static void rb_common_start(qnet_rb_driver *d, bool initiator) {
    d->last_begin_ms = rb_now(d);
    d->answered = 0;
    rb_send_local_seal_rows(d);
    d->initiator = initiator ? 1 : 0;
    d->tip_extends = 0;
    d->last_rows_ms = d->last_begin_ms;
    d->post_mask = d->commit_mask = d->base_mask = 0;
    d->base_taken = 0;
    rb_set_stage(d, RB_STAGE_SEALING, nullptr);
    d->episodes++;
}

// With sim=110, load=100 and target=109 this prints a rewind of 10 frames and a replay of 10; the
// replay count includes both ends of the span.
static void rb_resim_line(qnet_rb_driver *d, const char *role) {
    rb_log_raw(d, "rbe: RESIM episode #%u %s slot=%d mismatch=%u load=%u target=%u (rewind %u frames, replay %u) "
                  "epoch=%u\n",
               d->episodes, role, d->ep.corrected_slot, d->ep.mismatch_tick, d->ep.load_tick, d->ep.target_tick,
               d->sim > d->ep.load_tick ? d->sim - d->ep.load_tick : 0, d->ep.target_tick - d->ep.load_tick + 1,
               d->ep.epoch);
}

// Opens an episode as initiator for the wrong row of seat s at tick m. It returns 0 without
// opening when busy, cooling down, draining or unable to reach a snapshot. The callers' pending
// mark stays in that case, so a refusal postpones the correction instead of losing it. Tick 0
// stands for no mismatch and is refused.
int rb_begin_episode(qnet_rb_driver *d, uint32_t m, int s) {
    if (!d->core || d->stage != RB_STAGE_IDLE) return 0;
    if (d->sim < d->cooldown_tick || m == 0) return 0;
    if (rb_quiesce_closed(d)) {
        d->drain_not_opened++;
        rb_log(d, "RB drain: correction not opened mismatch=%u slot=%d — draining, so no new episode opens (%u so "
                  "far)\n",
               m, s, d->drain_not_opened);
        return 0;
    }
    // Taken before the epoch counter moves, so a refusal here uses up no epoch; the number in the
    // log is the one that would have come next.
    if (!rb_reserve_tip(d)) {
        rb_log(d, "RB %s refused epoch=%u -- cannot reserve live tip %u\n", "episode", (d->ep_counter + 1) * 8u +
               uint32_t(rb_local(d) % 8), d->sim);
        return 0;
    }
    // A peer that could not follow because of its own unsettled prefix leaves a realign tick. With
    // m=120 and a realign tick of 112, the load is searched from 112 down.
    uint32_t want = m;
    if (d->realign_set && d->realign_tick < want) {
        // A realign tick that has left the snapshot ring can never be met:
        // kept, it would refuse every episode from here on.
        uint32_t oldest = 0;
        if (d->host.snap_oldest(d->host.user, &oldest) && d->realign_tick < oldest) {
            rb_log(d, "RB prefix realign %u aged out (oldest snap %u) — lifted\n", d->realign_tick, oldest);
            d->realign_set = 0;
        } else {
            want = d->realign_tick;
        }
    }
    uint32_t load = 0;
    if (!rb_snap_floor(d, want, &load)) {
        uint32_t oldest = 0;
        d->host.snap_oldest(d->host.user, &oldest);
        rb_log(d, "RB episode refused at mismatch=%u — no snapshot in reach (ring oldest=%u, confirmed through=%u, "
                  "fork_cap=%u)\n",
               m, oldest, rb_resolved(d), d->fork_cap);
        qnet_sched_note_mispredict(d->sim - m);
        return 0;
    }
    // The tick found is the earliest unsettled one in the window, so stepping back once is enough:
    // nothing between the window's start and the new load is still open.
    uint32_t u = 0;
    int v = -1;
    if (rb_unsettled_before(d, load, &u, &v)) {
        uint32_t l2 = 0;
        if (!rb_snap_floor(d, u, &l2)) {
            rb_log(d, "RB episode deferred mismatch=%u -- unresolved prefix tick=%u slot=%d has no snapshot\n", m, u,
                   v);
            return 0;
        }
        load = l2;
        rb_log(d, "RB earlier baseline load=%u -- unresolved prefix tick=%u slot=%d before mismatch=%u\n", load, u, v,
               m);
    }
    // Ticks from sim on have not run, so there is nothing to replay there: with sim=100 the target
    // is at most 99. It must still reach the mismatched tick itself.
    uint32_t target = qnet_rb_suggest_target(d->core, m, d->sim ? d->sim - 1 : 0);
    uint32_t cap = d->sim ? d->sim - 1 : 0;
    if (target > cap) target = cap;
    if (target < m) target = m;
    // Both ends count, so a difference of 63 is a span of 64 rows: 100..163 passes and 100..164 is
    // refused. replay_mask has one bit per tick of the span.
    if (target - load > 63) {
        rb_log(d, "RB episode refused — span %u..%u exceeds the 64-row seal mask (fork_cap=%u)\n", load, target,
               d->fork_cap);
        return 0;
    }
    // An epoch packs the opener's counter and seat: counter 5 on seat 2 gives 42, and the receiver
    // gets the seat back from 42 % 8 and the counter from 42 / 8. Seats can thus number episodes
    // without agreeing first, and two from the same seat can be put in order.
    d->ep_counter++;
    std::memset(&d->ep, 0, sizeof d->ep);
    d->ep.epoch = d->ep_counter * 8u + uint32_t(rb_local(d) % 8);
    d->ep.mismatch_tick = m;
    d->ep.corrected_slot = s;
    d->ep.load_tick = load;
    d->ep.target_tick = target;
    d->ep.local = 1;
    d->ep.from_peer = 0;
    // Bit 0 marks a light tip candidate and travels in the BEGIN's flags. Bit 1 of those flags
    // means a tip-extend, so the two must not be mixed.
    d->ep.corr_flags = qnet_rb_is_light_tip_candidate_ex(load, target, rb_resolved(d),
                                                         qnet_rb_get_light_tip_max_depth(d->core))
                           ? 1
                           : 0;
    qnet_rb_begin_episode(d->core, &d->ep);
    qnet_rb_seal_inputs(d->core, load, target);
    // Checked before the BEGIN goes out, so a failure can be cleared locally with no peer to
    // inform.
    if (!qnet_rb_inputs_sealed(d->core)) {
        rb_log(d, "RB %s refused epoch=%u span=%u..%u slot=%d — engine would not seal the span\n", "episode",
               d->ep.epoch, load, target, s);
        rb_episode_clear(d, nullptr);
        return 0;
    }
    // The BEGIN leaves ahead of the rows sent by rb_common_start. If a peer still sees the rows
    // first, its early buffer holds them until the BEGIN arrives.
    rb_send_sync(d, d->ep.epoch, m, load, target, s, RB_SYNC_BEGIN, d->ep.corr_flags & 1);
    rb_common_start(d, true);
    d->opened_initiator++;
    rb_resim_line(d, "initiator");
    return 1;
}

// ---------------------------------------------------------------- follows --

// The first tick of load..end whose local row this peer has not sampled yet
// (a tick at or past sim whose input the session has not published): the
// initiator runs ahead of us by the link's delay and may seal a span that
// ends there. Such a row comes within a tick or two, so the follow waits for
// it instead of refusing. False when the local seat plays no part, or when
// every row is in (or a missing one lies behind sim, where none can come).
static bool rb_local_rows_unsampled(qnet_rb_driver *d, uint32_t load, uint32_t end, uint32_t *tick_out) {
    // When sim is short of load both callers already wait on that ground, so the rows are not
    // looked at yet.
    if (!rb_local_plays(d) || d->sim < load) return false;
    for (uint32_t t = load; t <= end; ++t) {
        qnet_input_row r{};
        if (rb_local_row(d, t, &r)) continue;
        if (t < d->sim) return false;
        *tick_out = t;
        return true;
    }
    return false;
}

// Refuses a peer's BEGIN and remembers the answer in a ring of 16, so a re-sent BEGIN gets the
// same reply. With flag 8 the frontier is our earliest unsettled tick, and the initiator must load
// at or before it; without the flag it is the tick we have resolved through.
static void rb_nack(qnet_rb_driver *d, uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t frontier, int seat,
                    uint8_t flags) {
    rb_nack_record &r = d->nacks[d->nack_count % 16];
    r = {epoch, mismatch, load, frontier, seat, flags};
    d->nack_count++;
    rb_send_sync(d, epoch, mismatch, load, frontier, seat, RB_SYNC_NACK, flags);
}

// Hands the episode just opened the messages that overtook its BEGIN. Having sent one of them also
// counts as an answer, so the sender needs no repeat of the BEGIN if we are asked for one.
static void rb_take_early(qnet_rb_driver *d) {
    uint32_t ep = d->ep.epoch;
    for (int s = 0; s < 8; ++s) {
        if ((d->early_post_mask & (1u << s)) && d->early_post[s][0] == ep) {
            d->post_target[s] = d->early_post[s][1];
            d->post_digest[s] = d->early_post[s][2];
            d->post_mask |= 1u << s;
            d->answered |= 1u << s;
            d->early_post_mask &= ~(1u << s);
            rb_log(d, "RB POST epoch=%u taken from the early buffer\n", ep);
        }
        // Slot 0 is the epoch, slot 1 the load tick and the rest the four digests. A baseline for
        // another load tick is left alone, since its digests describe a different state.
        if ((d->early_base_mask & (1u << s)) && d->early_base[s][0] == ep && d->early_base[s][1] == d->ep.load_tick) {
            std::memcpy(d->base_peer[s], &d->early_base[s][2], sizeof d->base_peer[s]);
            d->base_mask |= 1u << s;
            d->answered |= 1u << s;
            d->early_base_mask &= ~(1u << s);
            rb_log(d, "RB BASELINE epoch=%u taken from the early buffer\n", ep);
        }
    }
    uint32_t taken = 0;
    int keep = 0;
    for (int i = 0; i < d->early_rows_count; ++i) {
        rb_early_rows &c = d->early_rows[i];
        if (c.epoch == ep) {
            qnet_rb_apply_peer_seal_rows(d->core, c.epoch, c.load, c.target, c.seat, c.offset, c.rows, c.count);
            d->answered |= rb_from_bit(d, c.seat);
            taken++;
            continue;
        }
        // Chunks of other epochs stay only while they may still be used: for the deferred follow,
        // or for an epoch newer than the last BEGIN seen from that seat. With counter 4 seen from
        // seat 1, epoch 41 (counter 5) is kept and 33 (counter 4) is dropped. Kept entries are
        // moved down in place, and keep cannot pass i.
        uint32_t e = c.epoch % 8, k = c.epoch / 8;
        bool needed = int(e) != rb_local(d) &&
                      ((d->deferred.pending && d->deferred.epoch == c.epoch) || !d->seen_high_valid[e] ||
                       k > d->seen_high[e]);
        if (needed) d->early_rows[keep++] = c;
    }
    d->early_rows_count = keep;
    if (taken) rb_log(d, "RB SEAL_ROWS epoch=%u: %u chunk(s) taken from the early buffer\n", ep, taken);
}

// Opens a peer's episode here if this side can replay the same span. The tip, the prefix, the load
// snapshot and the local rows are checked before d->ep is touched. The NACKs sent on the way let
// the initiator abort and try again instead of waiting out its timeout.
static int rb_follow(qnet_rb_driver *d, uint32_t epoch, uint32_t m, int s, uint32_t load, uint32_t target,
                     uint8_t flags) {
    if (!d->core || d->stage != RB_STAGE_IDLE) {
        rb_log(d, "RB follow refused epoch=%u — busy in %s when the BEGIN reached rb_begin_episode\n", epoch,
               rb_stage_name(d->stage));
        return 0;
    }
    if (m == 0) {
        rb_log(d, "RB follow refused epoch=%u — BEGIN carried no mismatch tick\n", epoch);
        return 0;
    }
    // A snapshot holds the state before its tick runs, so when the load tick is our sim, the live
    // state is the one to load and can be saved now.
    if (load == d->sim && !rb_snap_has(d, load)) {
        if (rb_reserve_tip(d)) {
            d->follows_at_tip++;
            rb_log(d, "RB follow at our live tip epoch=%u load=%u -- the load snapshot is the live state; taken now\n",
                   epoch, load);
        }
    }
    if (!rb_reserve_tip(d)) {
        rb_log(d, "RB %s refused epoch=%u -- cannot reserve live tip %u\n", "follow", epoch, d->sim);
        rb_nack(d, epoch, m, load, rb_resolved(d), s, 0);
        return 0;
    }
    uint32_t u = 0;
    int v = -1;
    // A follower cannot choose an earlier load on its own, since both sides must start from the
    // same tick. It sends its unsettled tick back with flag 8, and the initiator's next episode
    // loads at or before it.
    if (rb_unsettled_before(d, load, &u, &v)) {
        rb_log(d, "RB follow refused epoch=%u span=%u..%u -- unresolved prefix tick=%u slot=%d; NACK at frontier=%u\n",
               epoch, load, target, u, v, u ? u - 1 : 0);
        rb_nack(d, epoch, m, load, u, s, 8);
        return 0;
    }
    if (!rb_snap_has(d, load)) {
        uint32_t oldest = 0;
        d->host.snap_oldest(d->host.user, &oldest);
        rb_log(d, "RB follow refused epoch=%u span=%u..%u — no snapshot at load tick (ring oldest=%u, our sim=%u)\n",
               epoch, load, target, oldest, d->sim);
        rb_nack(d, epoch, m, load, rb_resolved(d), s, 0);
        return 0;
    }
    // The span is widened to take in the mismatched tick if the target stops short of it.
    uint32_t end = rb_max_u(m, target);
    if (rb_local_plays(d)) {
        // The peers wait for our row of each tick in the span, so one gap would leave them sealing
        // until the timeout.
        for (uint32_t t = load; t <= end; ++t) {
            qnet_input_row r{};
            if (!rb_local_row(d, t, &r)) {
                rb_log(d, "RB follow refused epoch=%u span=%u..%u — no local row at tick=%u (our sim=%u); NACK at "
                          "frontier=%u\n",
                       epoch, load, target, t, d->sim, rb_resolved(d));
                rb_nack(d, epoch, m, load, rb_resolved(d), s, 0);
                return 0;
            }
        }
    }
    if (end - load > 63) {
        rb_log(d, "RB episode refused — span %u..%u exceeds the 64-row seal mask (fork_cap=%u)\n", load, end,
               d->fork_cap);
        return 0;
    }
    std::memset(&d->ep, 0, sizeof d->ep);
    d->ep.epoch = epoch;
    d->ep.mismatch_tick = m;
    d->ep.corrected_slot = s;
    d->ep.load_tick = load;
    d->ep.target_tick = end;
    d->ep.local = 0;
    d->ep.from_peer = 1;
    d->ep.corr_flags = flags & 1;
    qnet_rb_begin_episode(d->core, &d->ep);
    qnet_rb_seal_inputs(d->core, load, end);
    if (!qnet_rb_inputs_sealed(d->core)) {
        rb_log(d, "RB %s refused epoch=%u span=%u..%u slot=%d — engine would not seal the span\n", "follow", epoch,
               load, end, s);
        rb_episode_clear(d, nullptr);
        return 0;
    }
    rb_common_start(d, false);
    // Must follow rb_common_start, which clears the POST, baseline and answer masks; taken
    // earlier, the held messages would be forgotten.
    rb_take_early(d);
    d->opened_follower++;
    rb_resim_line(d, "follower");
    return 1;
}

// Widens the open episode to take in tick t instead of opening a new one, and sends it back to
// sealing so the whole span is replayed from the same load tick. It returns 0 with the driver's
// episode fields unchanged when that is not possible. local tells our own extend, which is
// announced, from a peer's, which is not echoed.
static int rb_tip_extend(qnet_rb_driver *d, uint32_t t, int s, bool local);

// Sorts an incoming BEGIN: observers ignore it, an extend is applied to the episode it names, a
// repeat gets its old answer, and a new one is weighed against whatever is open or deferred. The
// lower seat wins a clash. Both sides can work that out from the epochs alone, so two peers that
// open at once settle on the same episode.
static void rb_on_begin(qnet_rb_driver *d, int from, uint32_t epoch, uint32_t m, uint32_t load, uint32_t target,
                        int seat, uint8_t flags) {
    (void)from;
    if (rb_is_observer(d)) {
        d->observer_begins++;
        if (!(flags & 2))
            rb_log(d, "RB observer ignores episode epoch=%u (seat %d) — lockstep, nothing to correct\n", epoch,
                   int(epoch % 8));
        return;
    }
    if (flags & 2) {
        const bool open = d->stage == RB_STAGE_SEALING || d->stage == RB_STAGE_VERIFYING || d->stage == RB_STAGE_TIPHOLD;
        // A re-sent extend, or one the peer made alongside ours to a tick we
        // already cover: our own extend (re-sent) brings the peer to our target.
        if (open && d->ep.epoch == epoch && rb_max_u(target, m) <= d->ep.target_tick) return;
        // The peer will replay further than our target, so we must widen as well or leave; with
        // different targets the POST digests could not be compared.
        if (open && d->ep.epoch == epoch) {
            if (!rb_tip_extend(d, target, seat, false)) rb_episode_abort(d, 0, "cannot follow peer tip-extend");
            return;
        }
        // The deferred follow has not sealed anything yet, so moving its target is all that is
        // needed.
        if (d->deferred.pending && d->deferred.epoch == epoch && target > d->deferred.target) {
            rb_log(d, "RB follow deferred epoch=%u tip-extended %u→%u while we wait for load=%u\n", epoch,
                   d->deferred.target, target, d->deferred.load);
            d->deferred.target = target;
            return;
        }
        rb_log(d, "RB tip-extend declined epoch=%u target=%u — we are %s%s\n", epoch, target, rb_stage_name(d->stage),
               d->stage != RB_STAGE_IDLE && d->ep.epoch != epoch ? " on another epoch" : "");
        // Sent directly and not recorded, so a repeated extend is judged afresh instead of being
        // answered from the stored refusals.
        rb_send_sync(d, epoch, m, load, rb_resolved(d), seat, RB_SYNC_NACK, 0);
        return;
    }
    // Initiators repeat a BEGIN until they are answered. A repeat gets our earlier NACK again if
    // we refused it, and is otherwise dropped because the episode was already taken up.
    uint32_t seen_n = d->seen_count < 32 ? d->seen_count : 32;
    for (uint32_t i = 0; i < seen_n; ++i)
        if (d->seen_begin[i] == epoch) {
            uint32_t nn = d->nack_count < 16 ? d->nack_count : 16;
            for (uint32_t j = 0; j < nn; ++j) {
                const rb_nack_record &r = d->nacks[j];
                if (r.epoch == epoch)
                    rb_send_sync(d, r.epoch, r.mismatch, r.load, r.frontier, r.seat, RB_SYNC_NACK, r.flags);
            }
            return;
        }
    d->seen_begin[d->seen_count % 32] = epoch;
    d->seen_count++;
    // Counters from one seat only grow, so a smaller one was overtaken on the way and its episode
    // is out of date. After epoch 42 (seat 2, counter 5), epoch 34 (seat 2, counter 4) is refused.
    uint32_t e = epoch % 8, k = epoch / 8;
    if (!d->seen_high_valid[e] || k > d->seen_high[e]) {
        d->seen_high[e] = k;
        d->seen_high_valid[e] = 1;
    } else if (k < d->seen_high[e]) {
        rb_log(d, "RB follow refused epoch=%u — it arrived after a newer BEGIN from seat %u; NACK at frontier=%u\n",
               epoch, e, rb_resolved(d));
        rb_nack(d, epoch, m, load, rb_resolved(d), seat, 0);
        return;
    }
    if (d->stage != RB_STAGE_IDLE) {
        // If seat 3 has opened epoch 27 and seat 1's epoch 17 arrives, 1 < 3 and seat 3 gives way.
        // Seat 1, on receiving 27, sees the higher seat and refuses. Both end up on 17.
        uint32_t o = d->ep.epoch % 8, ok = d->ep.epoch / 8;
        if (e < o) {
            if (!d->initiator)
                rb_log(d, "RB follow switched epoch=%u → epoch=%u — the lower seat's episode wins, and seat %d will "
                          "yield to it too\n",
                       d->ep.epoch, epoch, int(o));
            // Once the load has happened, the abort path is needed to put the live tip back.
            // Before that the episode is dropped with no message. Resetting the cooldown lifts the
            // abort's 30-tick wait, so our own correction can reopen soon after.
            if (d->loaded) {
                rb_episode_abort(d, 0, "yielded to a peer BEGIN");
                d->cooldown_tick = d->sim;
            } else {
                rb_episode_clear(d, "yielded to a peer BEGIN");
            }
        } else if (d->initiator || e != o || k <= ok) {
            rb_log(d, "RB follow refused epoch=%u — busy in %s (ours epoch=%u); NACK at frontier=%u\n", epoch,
                   rb_stage_name(d->stage), d->ep.epoch, rb_resolved(d));
            rb_nack(d, epoch, m, load, rb_resolved(d), seat, 0);
            return;
        } else {
            // What is left is a newer epoch from the seat we are following. A seat has one episode
            // open at a time, so the old one has ended there and waiting on it would run into the
            // timeout.
            rb_log(d, "RB follow released epoch=%u in %s — seat %d has opened epoch=%u, so it is over there\n",
                   d->ep.epoch, rb_stage_name(d->stage), int(e), epoch);
            if (d->loaded) {
                rb_episode_abort(d, 0, "its initiator opened the next episode");
                d->cooldown_tick = d->sim;
            } else {
                rb_episode_clear(d, "its initiator opened the next episode");
            }
        }
    }
    // The same order holds for a waiting follow: a lower seat, or a newer epoch of the same seat,
    // takes its place.
    if (d->deferred.pending) {
        if (d->deferred.epoch == epoch) return;
        uint32_t de = d->deferred.epoch % 8, dk = d->deferred.epoch / 8;
        if (e > de || (e == de && k <= dk)) {
            rb_log(d, "RB follow refused epoch=%u — busy waiting to follow epoch=%u (its seat is lower); NACK at "
                      "frontier=%u\n",
                   epoch, d->deferred.epoch, rb_resolved(d));
            rb_nack(d, epoch, m, load, rb_resolved(d), seat, 0);
            return;
        }
        rb_log(d, "RB follow refused epoch=%u span=%u..%u — superseded by epoch=%u before we reached its load tick; "
                  "NACK at frontier=%u\n",
               d->deferred.epoch, d->deferred.load, d->deferred.target, epoch, rb_resolved(d));
        // The replaced initiator is told, so that it does not wait for a follower that will not
        // come.
        rb_nack(d, d->deferred.epoch, d->deferred.mismatch, d->deferred.load, rb_resolved(d), d->deferred.seat, 0);
        d->deferred.pending = 0;
    }
    // The follow is put off rather than refused when our sim has not reached the load tick, so no
    // snapshot of it can exist, or when a local row of the span is still to be sampled. Both
    // normally settle by letting the live game run on. A BEGIN without a mismatch tick falls
    // through to rb_follow, which refuses it.
    uint32_t unsampled = 0;
    const bool rows_to_come = rb_local_rows_unsampled(d, load, rb_max_u(m, target), &unsampled);
    if ((d->sim < load || rows_to_come) && m != 0 && d->stage == RB_STAGE_IDLE) {
        d->deferred.pending = 1;
        d->deferred.epoch = epoch;
        d->deferred.mismatch = m;
        d->deferred.load = load;
        d->deferred.target = target;
        d->deferred.seat = seat;
        d->deferred.flags = flags;
        d->deferred.since = rb_now(d);
        d->follows_deferred++;
        if (d->sim < load)
            rb_log(d, "RB follow deferred epoch=%u span=%u..%u — our sim=%u has not reached the load tick; following "
                      "when it does\n",
                   epoch, load, target, d->sim);
        else
            rb_log(d, "RB follow deferred epoch=%u span=%u..%u — our row of tick=%u is not sampled yet (our sim=%u); "
                      "following when it is\n",
                   epoch, load, target, unsampled, d->sim);
        return;
    }
    rb_follow(d, epoch, m, seat, load, target, flags);
}

// Expects a follow to be pending; it does not test for that itself. The follow starts once the
// load tick is reached and our rows are in, and is otherwise refused.
void rb_deferred_check(qnet_rb_driver *d) {
    auto &df = d->deferred;
    uint32_t now = rb_now(d);
    uint32_t unsampled = 0;
    const bool rows_to_come =
        d->sim >= df.load && rb_local_rows_unsampled(d, df.load, rb_max_u(df.mismatch, df.target), &unsampled);
    if (d->sim >= df.load && !rows_to_come) {
        rb_log(d, "RB follow resumed epoch=%u after %u ms — our sim=%u reached load=%u\n", df.epoch, now - df.since,
               d->sim, df.load);
        // Clears the flag alone; the other fields of df are still read as the arguments below.
        df.pending = 0;
        rb_follow(d, df.epoch, df.mismatch, df.seat, df.load, df.target, df.flags);
        return;
    }
    // Half the episode timeout, so the NACK can reach the initiator before an equally long wait
    // for our rows runs out there.
    if (now - df.since > d->episode_timeout_ms / 2) {
        if (rows_to_come)
            rb_log(d, "RB follow refused epoch=%u span=%u..%u — our row of tick=%u was not sampled within %u ms (our "
                      "sim=%u); NACK at frontier=%u\n",
                   df.epoch, df.load, df.target, unsampled, d->episode_timeout_ms / 2, d->sim, rb_resolved(d));
        else
            rb_log(d, "RB follow refused epoch=%u span=%u..%u — no snapshot at load tick: our sim=%u did not reach it "
                      "within %u ms; NACK at frontier=%u\n",
                   df.epoch, df.load, df.target, d->sim, d->episode_timeout_ms / 2, rb_resolved(d));
        df.pending = 0;
        rb_nack(d, df.epoch, df.mismatch, df.load, rb_resolved(d), df.seat, 0);
    }
}

// ------------------------------------------------------------ tip-extend --

static int rb_tip_extend(qnet_rb_driver *d, uint32_t t, int s, bool local) {
    // A peer's extend may reach us while we still seal after our own one.
    const bool sealing_ok = !local && d->stage == RB_STAGE_SEALING;
    // An extend restarts the replay from the load tick, so it is not taken in the middle of a
    // replay, when the engine stands inside the span.
    if (!d->core || (d->stage != RB_STAGE_VERIFYING && d->stage != RB_STAGE_TIPHOLD && !sealing_ok)) return 0;
    if (local && rb_quiesce_closed(d)) {
        rb_log(d, "RB tip-extend refused epoch=%u tick=%u — draining, so no new work opens\n", d->ep.epoch, t);
        return 0;
    }
    // The test passes for counts 0 to 3, so an episode gets at most four extends. Without a limit
    // a steady flow of late rows could keep it from committing.
    if (d->tip_extends > 3) {
        rb_log(d, "RB tip-extend refused epoch=%u tick=%u — %u already spent on this episode; let it commit so a "
                  "fresh one covers it\n",
               d->ep.epoch, t, d->tip_extends);
        return 0;
    }
    if (!rb_reserve_tip(d)) {
        rb_log(d, "RB tip-extend refused epoch=%u -- cannot reserve live tip %u\n", d->ep.epoch, d->sim);
        return 0;
    }
    // The earlier replay started from this snapshot and the longer one will again, so it must
    // still be in the ring.
    if (!rb_snap_has(d, d->ep.load_tick)) {
        rb_log(d, "RB tip-extend refused epoch=%u — load snapshot %u has aged out of the ring\n", d->ep.epoch,
               d->ep.load_tick);
        return 0;
    }
    uint32_t end = rb_max_u(d->ep.target_tick, t);
    if (rb_local_plays(d)) {
        for (uint32_t x = d->ep.load_tick; x <= end; ++x) {
            qnet_input_row r{};
            if (!rb_local_row(d, x, &r)) {
                rb_log(d, "RB tip-extend refused epoch=%u span=%u..%u — no local row at tick=%u\n", d->ep.epoch,
                       d->ep.load_tick, end, x);
                return 0;
            }
        }
    }
    if (!qnet_rb_can_extend_target(d->core, end) || !qnet_rb_extend_target(d->core, end)) return 0;
    d->tip_extends++;
    rb_log(d, "RB tip-extend epoch=%u %u→%u tick=%u slot=%d (#%u, %s)\n", d->ep.epoch, d->ep.target_tick, end, t, s,
           d->tip_extends, local ? "local" : "from peer");
    if (local) rb_send_sync(d, d->ep.epoch, t, d->ep.load_tick, end, s, RB_SYNC_BEGIN, 2);
    d->extend_tick = t;
    d->extend_seat = s;
    d->last_rows_ms = rb_now(d);
    d->ep.target_tick = end;
    // The POSTs, baselines and commits gathered so far belong to the shorter span. Kept, they
    // would be matched against a replay that has yet to run.
    d->commit_mask = 0;
    d->post_local = 0;
    d->post_mask = 0;
    d->base_taken = 0;
    d->base_mask = 0;
    qnet_rb_set_phase(d->core, QNET_RB_PHASE_SEALING);
    // Runs after the core and d->ep both have the new target, because the number of rows comes
    // from there. Extending 100..105 to 108 sends nine rows, from the load tick on, not just the
    // three new ones.
    rb_send_local_seal_rows(d);
    rb_set_stage(d, RB_STAGE_SEALING, local ? "tip-extend (local)" : "tip-extend (from peer)");
    return 1;
}

// ------------------------------------------------------------ late inputs --

void rb_late_inputs(qnet_rb_driver *d) {
    // Compares the predictions of the window with rows that have arrived since. Harmless ones are
    // confirmed and the scan goes on. The first one that needs a replay is marked pending and ends
    // the call, so at most one correction is started per call.
    qnet_session *ses = rb_session(d);
    if (!ses) return;
    int n = rb_slots(d);
    uint32_t from = rb_window_from(d);
    for (int s = 0; s < n; ++s) {
        // The local seat's rows do not come over the wire. An observer plays no seat, so none is
        // skipped for it.
        if (s == rb_local(d) && rb_local_plays(d)) continue;
        for (uint32_t t = from; t < d->sim; ++t) {
            qnet_input_row pred{};
            if (!qnet_ih_get(&d->ih, s, t, &pred) || !pred.predicted) continue;
            qnet_input_frame f{};
            if (!qnet_session_peek_remote_input(ses, s, qnet_sched_wire_for_sim(t), &f) || !f.valid) continue;
            qnet_input_row real{};
            real.tick = t;
            real.present = 1;
            d->host.decode_sample(d->host.user, s, &f, &real);
            real.tick = t;
            real.present = 1;
            real.predicted = 0;
            rb_sanitize(d, s, &real);
            // Exact agreement means the tick already ran on the right input, so confirming the row
            // is enough.
            if (real.buttons == pred.buttons && real.stick_x == pred.stick_x && real.stick_y == pred.stick_y) {
                qnet_ih_promote(&d->ih, s, &real);
                continue;
            }
            qnet_input_contract_frame a, b;
            qnet_ih_frame_to_contract(&pred, &a);
            qnet_ih_frame_to_contract(&real, &b);
            int verdict = qnet_rb_decide_stick_replace(d->core, &a, &b, 1);
            // Once promoted, the row is no longer predicted and this scan will not find it again.
            // From here the pending mark set below is the only record that the tick needs a
            // replay. A verdict of 2 or more lets the difference stand, with no mark and no
            // episode.
            qnet_ih_promote(&d->ih, s, &real);
            if (verdict >= 2) continue;
            qnet_sched_note_mispredict(d->sim - t);
            rb_set_pending(d, t, s);
            bool open = d->stage != RB_STAGE_IDLE;
            // The tick lies inside the open span. The mark stays until a replay of that span
            // finishes and clears it; if the episode fails first, the correction is tried again
            // later.
            if (open && t >= d->ep.load_tick && t <= d->ep.target_tick) return;
            // In tip-hold the committed episode can be widened, which saves a new epoch and a
            // second BEGIN exchange.
            if (d->stage == RB_STAGE_TIPHOLD && rb_tip_extend(d, t, s, true)) return;
            if (open) {
                uint32_t c = ++d->late_unapplied[d->stage < 5 ? d->stage : 0];
                rb_log(d, "RB late wire UNAPPLIED stage=%s tick=%u slot=%d sim=%u span=%u..%u pub=%04x wire=%04x "
                          "(n=%u)\n",
                       rb_stage_name(d->stage), t, s, d->sim, d->ep.load_tick, d->ep.target_tick, pred.buttons,
                       real.buttons, c);
                return;
            }
            // Nothing is opened in the first two cases. The pending mark carries the correction
            // over the wait, which is also why the result of rb_begin_episode can be ignored.
            if (d->cooldown_tick > d->sim) {
                rb_log(d, "RB correction deferred tick=%u slot=%d — cooldown until %u, re-opened after it\n", t, s,
                       d->cooldown_tick);
            } else if (d->deferred.pending) {
                rb_log(d, "RB correction deferred tick=%u slot=%d — following epoch=%u first, re-opened after it\n", t,
                       s, d->deferred.epoch);
            } else {
                rb_begin_episode(d, t, s);
            }
            return;
        }
    }
}

// Takes the first pending correction and either opens an episode for it or gives it up. True means
// that there was one, not that an episode opened.
bool rb_pending_corrections(qnet_rb_driver *d) {
    uint32_t t = 0;
    int s = -1;
    if (!rb_first_pending(d, &t, &s)) return false;
    uint32_t load = 0;
    if (rb_snap_floor(d, t, &load)) {
        // The replay would cover t..sim-1, which must fit 64 rows. With t=100, sim=164 gives
        // 100..163 and is still tried; at 165 it would be 65 rows and the correction is given up.
        if (t + 64 >= d->sim) {
            rb_log(d, "RB correction retried tick=%u slot=%d — the episode that should have applied it did not "
                      "commit\n",
                   t, s);
            // A refused start sets the retry tick 30 ticks ahead.
            if (!rb_begin_episode(d, t, s)) d->retry_tick = d->sim + 30;
        } else {
            rb_log(d, "RB correction LOST tick=%u slot=%d — replaying it now would re-run %u..%u, more than the %u-row "
                      "seal mask carries. This peer ran that tick on input its owner never sent; unless the guest "
                      "ignored that input, the peers now differ.\n",
                   t, s, t, d->sim - 1, 64u);
            d->pend_seat[t % RB_WINDOW] = -1;
        }
    } else {
        uint32_t oldest = 0;
        if (!d->host.snap_oldest(d->host.user, &oldest)) oldest = 0;
        rb_lose_unreachable(d, t, oldest);
    }
    return true;
}

// ----------------------------------------------------------- replay steps --

static void rb_set_fork(qnet_rb_driver *d, uint32_t tick, const char *part, uint32_t local, uint32_t peer) {
    d->fork_valid = 1;
    d->fork_tick = tick;
    // The pointer is kept, not the text, so part must outlive the record: a literal or one of the
    // configured names.
    d->fork_part = part;
    d->fork_local = local;
    d->fork_peer = peer;
    d->desyncs++;
}

// Moves the end of the lockstep stretch forward and never back. With 120 ticks configured, a fork
// at sim=500 sets 620 and another at 510 sets 630. A setting of 0 turns it off.
static void rb_lockstep_after_fork(qnet_rb_driver *d, const char *why) {
    uint32_t l = d->lockstep_ticks;
    if (l > 0 && d->sim + l > d->lockstep_through) {
        rb_log(d, "RB lockstep for %u ticks (through %u) — %s\n", l, d->sim + l, why);
        d->lockstep_through = d->sim + l;
    }
}

// Turns the recorded failure into the abort's reason: seat -2 means that the host's run_tick
// failed, any other value is the seat whose sealed row was missing. The abort finds loaded still
// set and restores the live tip.
static void rb_replay_fail(qnet_rb_driver *d) {
    char text[160];
    if (d->fail_seat == -2)
        std::snprintf(text, sizeof text, "host run_tick failed mid-replay at tick=%u (span %u..%u)", d->fail_tick,
                      d->ep.load_tick, d->ep.target_tick);
    else
        std::snprintf(text, sizeof text,
                      "sealed row missing mid-replay: slot=%d tick=%u (span %u..%u, seal_base=%u span_len=%u)",
                      d->fail_seat, d->fail_tick, d->ep.load_tick, d->ep.target_tick,
                      qnet_rb_get_seal_base_tick(d->core), qnet_rb_get_seal_span(d->core));
    rb_episode_abort(d, 1, text);
}

// Publishes the sealed rows of a replayed tick; false with the failure recorded.
static bool rb_publish_sealed(qnet_rb_driver *d, uint32_t tick) {
    qnet_input_row rows[8];
    int n = rb_slots(d);
    // The rows of all seats are gathered before publishing, so a missing one leaves the host with
    // nothing instead of a partial set.
    for (int s = 0; s < n; ++s) {
        if (!qnet_rb_get_sealed_frame(d->core, s, tick, &rows[s])) {
            d->fail_seat = s;
            d->fail_tick = tick;
            return false;
        }
        rb_sanitize(d, s, &rows[s]);
    }
    d->host.publish(d->host.user, tick, rows, n, 1);
    return true;
}

// Files a replayed tick's digest by its distance from the load tick: with load=100, tick 103 goes
// to slot 3 and sets bit 3. It must be called after the tick has run, as the digest is that of the
// state it left.
static void rb_keep_digest(qnet_rb_driver *d, uint32_t tick, uint32_t digest) {
    uint32_t i = tick - d->ep.load_tick;
    if (tick >= d->ep.load_tick && i < 64) {
        d->replay_digest[i] = digest;
        d->replay_mask |= uint64_t(1) << i;
    }
    d->replayed++;
}

// One tick of the inline replay: publish the sealed rows, run the tick, keep its digest. On false
// the seat and tick of the failure are already stored for rb_replay_fail.
bool rb_advance_sim(void *user, uint32_t tick) {
    auto *d = static_cast<qnet_rb_driver *>(user);
    if (!rb_publish_sealed(d, tick)) return false;
    if (!d->host.run_tick || !d->host.run_tick(d->host.user, tick)) {
        d->fail_seat = -2;
        d->fail_tick = tick;
        return false;
    }
    rb_keep_digest(d, tick, d->host.digest_master(d->host.user));
    return true;
}

static void rb_enter_verify(qnet_rb_driver *d);

// Makes the replayed span the live timeline: rows and digests are recorded, sim is moved and
// verification starts.
static void rb_replay_finish(qnet_rb_driver *d) {
    // From here the engine holds the corrected state, so a later abort must not load the old tip
    // over it.
    d->loaded = 0;
    uint32_t remote = rb_remote_mask(d);
    int n = rb_slots(d);
    // Sealed rows that are real replace the history's entries, while predicted ones are left so
    // that their late input is still checked. The new digests are noted for each remote seat and
    // sent, replacing what the wrong run had reported.
    for (uint32_t i = 0; i < 64; ++i) {
        if (!(d->replay_mask & (uint64_t(1) << i))) continue;
        uint32_t t = d->ep.load_tick + i;
        for (int s = 0; s < n; ++s) {
            qnet_input_row r{};
            if (qnet_rb_get_sealed_frame(d->core, s, t, &r) && r.present && !r.predicted) {
                rb_sanitize(d, s, &r);
                r.tick = t;
                qnet_ih_promote(&d->ih, s, &r);
            }
        }
        for (int s = 0; s < 8; ++s)
            if (remote & (1u << s)) qnet_hc_note_local(&d->hc[s], t, d->replay_digest[i]);
        qnet_session_send_rb_frame_commit(rb_session(d), t, d->replay_digest[i]);
    }
    d->replay_mask = 0;
    // The span has now run on its sealed rows, so the corrections inside it are done.
    if (d->ep.target_tick - d->ep.load_tick <= 127)
        for (uint32_t t = d->ep.load_tick; t <= d->ep.target_tick; ++t)
            if (rb_pending(d, t)) d->pend_seat[t % RB_WINDOW] = -1;
    if (d->in_resim) {
        d->in_resim = 0;
        d->host.resim_end(d->host.user);
    }
    // Snapshots past the target come from the run just replaced; loading one later would bring the
    // wrong input back.
    d->host.snap_drop_after(d->host.user, d->ep.target_tick);
    // sim can move backwards. With sim=110 and target=105 it becomes 106, and 106..109 run again
    // as live ticks.
    d->sim = d->ep.target_tick + 1;
    qnet_session_set_sim_tick(rb_session(d), d->sim);
    rb_enter_verify(d);
}

// Incremental replay, one tick per call: it publishes the rows and returns 2 so that the caller
// runs the tick. rb_replay_finished_tick must follow before the next call, since that moves the
// cursor. A return of 0 means the episode was aborted.
int rb_replay_step(qnet_rb_driver *d) {
    d->stall_tag = "replay";
    uint32_t t = d->replay_cursor;
    // Saved before the tick runs, which replaces the snapshot of the wrong run. An interval of 0
    // or 1 saves at each tick, an interval of 4 at ticks 8, 12 and so on.
    if (d->snap_interval < 2 || t % d->snap_interval == 0) d->host.snap_save(d->host.user, t);
    if (!rb_publish_sealed(d, t)) {
        rb_replay_fail(d);
        return 0;
    }
    return 2;
}

void rb_replay_finished_tick(qnet_rb_driver *d) {
    rb_keep_digest(d, d->replay_cursor, d->host.digest_master(d->host.user));
    d->replay_cursor++;
    if (d->replay_cursor > d->ep.target_tick) rb_replay_finish(d);
}

// -------------------------------------------------------- baseline, verify --

static void rb_baseline_compare(qnet_rb_driver *d) {
    // Needs our own digests and at least one peer's. It is called both after our load and when a
    // peer's baseline arrives, so whichever comes second triggers the comparison.
    if (!d->base_taken || !d->base_mask) return;
    for (int s = 0; s < 8; ++s) {
        if (!(d->base_mask & (1u << s))) continue;
        bool fork = d->base_peer[s][0] != d->base_local[0];
        // With force_fork set to N, each Nth comparison is treated as a fork whatever the digests
        // say: 3 hits the third, the sixth and so on.
        if (d->force_fork > 0 && ++d->force_fork_count % uint32_t(d->force_fork) == 0) {
            if (!fork) rb_log_raw(d, "rbe: forced fork verdict at load=%u (digests actually agree)\n", d->ep.load_tick);
            fork = true;
        }
        if (!fork) continue;
        // Digest 0 is the master and 1 to 3 are the partitions. The first partition that differs
        // names the fork; if the master alone differs, it stays "other".
        const char *part = "other";
        for (int p = 1; p <= 3; ++p)
            if (d->base_peer[s][p] != d->base_local[p]) {
                static const char *const dflt[] = {"part0", "part1", "part2"};
                part = d->cfg.part_names[p - 1] ? d->cfg.part_names[p - 1] : dflt[p - 1];
                break;
            }
        rb_set_fork(d, d->ep.load_tick, part, d->base_local[0], d->base_peer[s][0]);
        // The states already differ at this load tick, so replaying from it cannot bring them
        // together. The cap is only ever lowered here, so the earliest fork found holds.
        if (d->fork_cap == 0 || d->fork_cap > d->ep.load_tick) {
            d->fork_cap = d->ep.load_tick;
            rb_log(d, "RB fork cap — next load must be < %u\n", d->fork_cap);
        }
        rb_log(d, "RB BASELINE FORK tick=%u partition=%s local=%08x peer=%08x\n", d->ep.load_tick, part,
               d->base_local[0], d->base_peer[s][0]);
        rb_lockstep_after_fork(d, "baseline fork");
        rb_episode_abort(d, 1, "baseline digest fork");
        return;
    }
}

// Swaps the live state for the load tick's, exchanges baseline digests and starts the replay. It
// returns early, with the episode already ended, if a snapshot is missing or the baselines differ.
static void rb_baseline_load(qnet_rb_driver *d) {
    qnet_rb_set_phase(d->core, QNET_RB_PHASE_LOADING);
    d->tip_tick = d->sim;
    // Tested before the load, because afterwards the live state exists nowhere but in this
    // snapshot.
    if (!rb_snap_has(d, d->sim)) {
        rb_episode_abort(d, 3, "reserved live tip is missing before the baseline load");
        return;
    }
    if (!d->host.snap_load(d->host.user, d->ep.load_tick)) {
        rb_episode_abort(d, 3, "no snapshot at load tick");
        return;
    }
    // Set directly after the load, so that any abort from here on restores the tip, including one
    // raised by the comparison below.
    d->loaded = 1;
    d->replay_mask = 0;
    d->host.digest_parts(d->host.user, d->base_local);
    d->base_taken = 1;
    qnet_session_send_rb_baseline(rb_session(d), d->ep.epoch, d->ep.load_tick, d->base_local[0], d->base_local[1],
                                  d->base_local[2], d->base_local[3]);
    // The comparison may abort and zero d->ep, so the epoch is kept aside to tell whether the same
    // episode is still open. Without the check a replay would start for an episode that is gone.
    uint32_t epoch = d->ep.epoch;
    rb_baseline_compare(d);
    if (d->stage != RB_STAGE_SEALING || d->ep.epoch != epoch) return;
    qnet_rb_set_phase(d->core, QNET_RB_PHASE_REPLAYING);
    d->in_resim = 1;
    d->host.resim_begin(d->host.user);
    d->replay_cursor = d->ep.load_tick;
    // Shape 1 leaves the ticks to the caller, one at a time. Any other value replays the whole
    // span before this call returns.
    if (d->cfg.replay_shape == 1) {
        rb_set_stage(d, RB_STAGE_REPLAYING, nullptr);
        return;
    }
    for (uint32_t t = d->ep.load_tick; t <= d->ep.target_tick; ++t) {
        if (d->snap_interval < 2 || t % d->snap_interval == 0) d->host.snap_save(d->host.user, t);
        if (!rb_advance_sim(d, t)) {
            rb_replay_fail(d);
            return;
        }
    }
    rb_replay_finish(d);
}

// Takes the digest after the target tick and sends it as the POST. The moment of sending also
// starts the round-trip measurement that the next POST received will end.
static void rb_enter_verify(qnet_rb_driver *d) {
    d->post_local = d->host.digest_master(d->host.user);
    qnet_rb_set_phase(d->core, QNET_RB_PHASE_VERIFYING);
    qnet_session_send_rb_post(rb_session(d), d->ep.epoch, d->ep.target_tick, d->post_local, 0, 1);
    d->last_post_ms = rb_now(d);
    d->rtt_start = d->last_post_ms;
    d->rtt_start_set = 1;
    rb_set_stage(d, RB_STAGE_VERIFYING, "verifying");
}

// Repeats the BEGIN until each remote seat has answered with rows, a baseline or a POST for this
// epoch. A follower has nothing to repeat here.
static void rb_begin_resend(qnet_rb_driver *d) {
    if (!d->initiator) return;
    if ((d->answered & rb_remote_mask(d)) == rb_remote_mask(d)) return;
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 5
    // is 21.
    uint32_t now = rb_now(d);
    if (now - d->last_begin_ms < rb_pace_ms(d)) return;
    d->last_begin_ms = now;
    rb_send_sync(d, d->ep.epoch, d->ep.mismatch_tick, d->ep.load_tick, d->ep.target_tick, d->ep.corrected_slot,
                 RB_SYNC_BEGIN, d->ep.corr_flags & 1);
    d->begin_resends++;
}

// Until every remote seat has posted the current target (a peer posts only
// once it holds our seal rows for it): our seal rows again, and after a
// tip-extend the extend too, so neither a lost row datagram nor a lost
// extend leaves the episode to its timeout. A peer takes a row twice alike
// and ignores an extend it already covers.
static void rb_unposted_resend(qnet_rb_driver *d) {
    const uint32_t remote = rb_remote_mask(d);
    // A POST for an earlier target does not count, since that peer may have missed our latest
    // extend or rows.
    uint32_t posted = 0;
    for (int s = 0; s < 8; ++s)
        if ((d->post_mask & (1u << s)) && d->post_target[s] == d->ep.target_tick) posted |= 1u << s;
    if ((posted & remote) == remote) return;
    const uint32_t now = rb_now(d);
    if (now - d->last_rows_ms < rb_pace_ms(d)) return;
    d->last_rows_ms = now;
    rb_send_local_seal_rows(d);
    if (d->tip_extends == 0) return;
    rb_send_sync(d, d->ep.epoch, d->extend_tick, d->ep.load_tick, d->ep.target_tick, d->extend_seat, RB_SYNC_BEGIN,
                 2);
    d->begin_resends++;
}

// Repeats our POST without looking at who has posted. It also runs in tip-hold, because we may
// have committed while a peer is still waiting for our digest.
static void rb_post_resend(qnet_rb_driver *d) {
    uint32_t now = rb_now(d);
    if (now - d->last_post_ms < rb_pace_ms(d)) return;
    d->last_post_ms = now;
    qnet_session_send_rb_post(rb_session(d), d->ep.epoch, d->ep.target_tick, d->post_local, 0, 1);
    d->post_resends++;
}

// Primes a hash record after the committed target. Priming empties the
// window, which would also drop the digests of every tick already run, so
// none of them could ever be confirmed; they are noted again afterwards
// (confirmation still advances only from target + 1).
static void rb_prime_keep(qnet_rb_driver *d, qnet_hc *h, uint32_t target) {
    // Static, so there is one shared copy; this relies on the driver being single-threaded.
    static qnet_hc keep;
    keep = *h;
    qnet_hc_prime_after(h, target);
    uint32_t from = rb_window_from(d);
    // Our digests from sim on belong to ticks that have to run again, so they are left out. The
    // peers' have no such upper limit, as a peer may be ahead of us.
    for (uint32_t i = 0; i < QNET_HC_DEPTH; ++i) {
        if (keep.local_present[i] && keep.local_tick[i] >= from && keep.local_tick[i] < d->sim)
            qnet_hc_note_local(h, keep.local_tick[i], keep.local_digest[i]);
        if (keep.peer_present[i] && keep.peer_tick[i] >= from)
            qnet_hc_note_peer(h, keep.peer_tick[i], keep.peer_digest[i]);
    }
}

// Reached when every remote POST matches ours. The rows are promoted, the limits on the next load
// are lifted, the hash records move on, and the peers are told.
static void rb_commit(qnet_rb_driver *d) {
    qnet_rb_commit_promote_sealed(d->core);
    // The realign tick lies inside the span just committed, so the demand for an earlier load has
    // been met.
    if (d->realign_set && d->realign_tick >= d->ep.load_tick && d->realign_tick <= d->ep.target_tick)
        d->realign_set = 0;
    if (d->fork_cap) {
        rb_log(d, "RB fork cap lifted (episode %u committed through %u)\n", d->episodes, d->ep.target_tick);
        d->fork_cap = 0;
    }
    for (auto &h : d->hc) rb_prime_keep(d, &h, d->ep.target_tick);
    qnet_sched_note_episode_boundary();
    // Copied because the clear below zeroes d->ep while the COMMITTED message still needs its
    // fields.
    qnet_rb_episode ep = d->ep;
    if (qnet_rb_enter_tip_hold(d->core)) {
        rb_log(d, "RB committed epoch=%u span=%u..%u — tip-hold for %u ticks\n", ep.epoch, ep.load_tick,
               ep.target_tick, qnet_rb_get_tip_runway(d->core));
        d->commit_mask = 0;
        if (d->stage != RB_STAGE_TIPHOLD) d->tiphold_start = d->sim;
        rb_set_stage(d, RB_STAGE_TIPHOLD, nullptr);
    } else {
        rb_log(d, "RB committed epoch=%u span=%u..%u — no tip-hold (the core refused it); cleared\n", ep.epoch,
               ep.load_tick, ep.target_tick);
        qnet_rb_on_post_match(d->core);
        rb_episode_clear(d, nullptr);
    }
    rb_send_sync(d, ep.epoch, ep.mismatch_tick, ep.load_tick, ep.target_tick, ep.corrected_slot, RB_SYNC_COMMITTED, 0);
    qnet_session_send_rb_resolved(rb_session(d), rb_resolved(d));
}

// Waits for a POST from each remote seat, then commits or declares a fork. Until then it resends
// whatever a lost message could be holding up.
static void rb_verify_step(qnet_rb_driver *d) {
    // Drops POSTs for another target, which a tip-extend can leave behind; comparing them would
    // report a fork between two different ticks.
    for (int s = 0; s < 8; ++s)
        if ((d->post_mask & (1u << s)) && d->post_target[s] != d->ep.target_tick) d->post_mask &= ~(1u << s);
    uint32_t remote = rb_remote_mask(d);
    if (d->post_mask && (d->post_mask & remote) == remote) {
        // One differing seat is enough. The replay has already finished, so the abort restores
        // nothing and the engine stays on the replayed state.
        for (int s = 0; s < 8; ++s) {
            if (!(remote & (1u << s)) || d->post_digest[s] == d->post_local) continue;
            rb_set_fork(d, d->ep.target_tick, "post", d->post_local, d->post_digest[s]);
            rb_log(d, "RB POST FORK tick=%u local=%08x peer=%08x\n", d->ep.target_tick, d->post_local,
                   d->post_digest[s]);
            qnet_rb_on_post_diverge(d->core);
            rb_lockstep_after_fork(d, "post fork");
            rb_episode_abort(d, 1, "post digest fork");
            return;
        }
        rb_commit(d);
        return;
    }
    if (rb_now(d) - d->stage_since > d->episode_timeout_ms) {
        rb_episode_abort(d, 1, "timed out waiting for peer POST");
        return;
    }
    rb_begin_resend(d);
    rb_unposted_resend(d);
    rb_post_resend(d);
}

// Moves the open episode on by one check. Idle and replaying do nothing here: a replay is advanced
// by rb_replay_step.
void rb_run_stage(qnet_rb_driver *d) {
    switch (d->stage) {
    case RB_STAGE_SEALING: {
        if (!qnet_rb_all_peer_seal_rows_complete(d->core)) {
            if (rb_now(d) - d->stage_since > d->episode_timeout_ms) {
                rb_episode_abort(d, 1, "timed out waiting for peer seal rows");
                return;
            }
            rb_begin_resend(d);
            rb_unposted_resend(d);
            return;
        }
        // A correction older than the load tick turned up while rows were exchanged, so the load
        // snapshot contains a wrongly run tick. The episode is given up with class 0 and no
        // cooldown, and the pending mark leads to a new one that loads earlier.
        uint32_t pt = 0;
        int ps = -1;
        if (rb_first_pending(d, &pt, &ps) && pt < d->ep.load_tick) {
            rb_log(d, "RB baseline prefix needs correction tick=%u slot=%d before load=%u -- realigning before the "
                      "baseline load\n",
                   pt, ps, d->ep.load_tick);
            rb_episode_abort(d, 0, "late correction precedes the baseline");
            d->cooldown_tick = 0;
            return;
        }
        // Predictions before the load tick also keep the baseline open to change, so the load
        // waits for their real rows. With resolved=90, load=95 and a predicted row at 93, it waits
        // until 93 is confirmed or the timeout passes.
        uint32_t from = rb_max_u(rb_resolved(d) + 1, rb_window_from(d));
        uint32_t t = 0;
        int s = -1;
        if (from < d->ep.load_tick && qnet_ih_first_predicted(&d->ih, rb_remote_mask(d), from, d->ep.load_tick, &t, &s)) {
            if (!d->prefix_wait_logged)
                rb_log(d, "RB baseline prefix waiting epoch=%u tick=%u slot=%d before load=%u\n", d->ep.epoch, t, s,
                       d->ep.load_tick);
            d->prefix_wait_logged = 1;
            if (rb_now(d) - d->stage_since > d->episode_timeout_ms) {
                rb_episode_abort(d, 1, "timed out waiting for peer seal rows");
            } else {
                rb_begin_resend(d);
                rb_unposted_resend(d);
            }
            return;
        }
        rb_baseline_load(d);
        return;
    }
    case RB_STAGE_VERIFYING:
        rb_verify_step(d);
        return;
    case RB_STAGE_TIPHOLD:
        // With target=100 and a runway of 8, the hold ends when sim reaches 109.
        if (d->ep.target_tick + qnet_rb_get_tip_runway(d->core) < d->sim) {
            rb_episode_clear(d, "runway spent");
        } else if (rb_now(d) - d->stage_since > d->episode_timeout_ms) {
            rb_log(d, "RB tip-hold expired epoch=%u target=%u sim=%u — releasing\n", d->ep.epoch, d->ep.target_tick,
                   d->sim);
            rb_episode_clear(d, "watchdog expired");
        } else {
            rb_post_resend(d);
        }
        return;
    default:
        return;
    }
}

// Sends the current stage's messages again, as the peer may have lost any of them, and restarts
// the stage clock so that the outage does not count towards the timeout. A running replay needs
// nothing, since it sends its POST when it finishes.
void rb_peer_reconnected(qnet_rb_driver *d) {
    if (!d->started) return;
    if (d->stage != RB_STAGE_SEALING && d->stage != RB_STAGE_VERIFYING && d->stage != RB_STAGE_TIPHOLD) return;
    d->stage_since = rb_now(d);
    if (d->initiator && (d->answered & rb_remote_mask(d)) != rb_remote_mask(d)) {
        d->last_begin_ms = rb_now(d);
        rb_send_sync(d, d->ep.epoch, d->ep.mismatch_tick, d->ep.load_tick, d->ep.target_tick, d->ep.corrected_slot,
                     RB_SYNC_BEGIN, d->ep.corr_flags & 1);
        d->begin_resends++;
    }
    rb_send_local_seal_rows(d);
    if (d->base_taken)
        qnet_session_send_rb_baseline(rb_session(d), d->ep.epoch, d->ep.load_tick, d->base_local[0], d->base_local[1],
                                      d->base_local[2], d->base_local[3]);
    if (d->stage != RB_STAGE_SEALING) {
        // A round trip measured across the outage would spoil the estimate, so the running sample
        // is dropped.
        d->rtt_start_set = 0;
        qnet_session_send_rb_post(rb_session(d), d->ep.epoch, d->ep.target_tick, d->post_local, 0, 1);
        d->post_resends++;
        d->last_post_ms = rb_now(d);
    }
}

// --------------------------------------------------------------- the wire --

static bool rb_epoch_wanted_early(const qnet_rb_driver *d, uint32_t epoch) {
    // Decides whether a message without a matching open episode is worth holding: its BEGIN must
    // still be possible, or its follow deferred. Our own epochs are refused, since their BEGIN
    // starts here. Older ones would fill the buffer for nothing.
    uint32_t e = epoch % 8, k = epoch / 8;
    int l = rb_local(d) <= 8 ? rb_local(d) : 0;
    if (int(e) == l % 8 && rb_local_plays(d)) return false;
    if (d->deferred.pending && d->deferred.epoch == epoch) return true;
    return !d->seen_high_valid[e] || k > d->seen_high[e];
}

// What w1..w4 carry depends on the kind. For a NACK they are the epoch, mismatch, load and
// frontier; for an ABORT the epoch, class and the sender's sim.
static void rb_on_sync(qnet_rb_driver *d, int from, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint8_t arg,
                       uint8_t kind, uint8_t flags) {
    switch (kind) {
    case RB_SYNC_NACK:
        if (d->stage == RB_STAGE_IDLE || w1 != d->ep.epoch) return;
        // The follower has an unsettled tick before our load. The lowest such tick is kept, so
        // that the next load suits each peer that objected. With load=120 and a frontier of 112,
        // the next load is at most 112 and the resolved mark falls back to 111.
        if ((flags & 8) && w4 < d->ep.load_tick) {
            if (!d->realign_set || w4 < d->realign_tick) d->realign_tick = w4;
            d->realign_set = 1;
            // Marked before the abort, which zeroes the mismatch and seat read here. Without the
            // mark nothing would reopen the correction.
            rb_set_pending(d, d->ep.mismatch_tick, d->ep.corrected_slot);
            rb_log(d, "RB prefix realign epoch=%u -- next load <= %u\n", w1, d->realign_tick);
            qnet_rb_demote_resolved_through(d->core, w4 ? w4 - 1 : 0);
            rb_episode_abort(d, 0, "peer NACK");
            d->cooldown_tick = d->sim;
            d->retry_tick = d->sim;
        } else {
            qnet_rb_demote_resolved_through(d->core, w4);
            rb_episode_abort(d, 0, "peer NACK");
            // The refused correction stays pending and is opened again at
            // once: the NACK's round trip paces the retries, and a 30-tick
            // wait spends most of the snapshot ring's reach (a second
            // refusal would lose the correction).
            d->cooldown_tick = d->sim;
        }
        return;
    case RB_SYNC_BEGIN:
        rb_on_begin(d, from, w1, w2, w3, w4, arg, flags);
        return;
    case RB_SYNC_ABORT:
        if (d->deferred.pending && d->deferred.epoch == w1) {
            rb_log(d, "RB follow refused epoch=%u span=%u..%u — its initiator aborted it (class %u) before we reached "
                      "its load tick\n",
                   w1, d->deferred.load, d->deferred.target, w2);
            d->deferred.pending = 0;
        } else if (d->stage != RB_STAGE_IDLE && w1 == d->ep.epoch) {
            rb_log(d, "RB episode dropped by peer epoch=%u load=%u target=%u class=%u (peer aborted)\n", w1,
                   d->ep.load_tick, d->ep.target_tick, w2);
            // Restored by hand instead of through rb_episode_abort, which would send an ABORT back
            // to the peer that has just aborted.
            if (d->loaded) {
                // Our state is the load tick's: put the live tip back before leaving.
                d->loaded = 0;
                if (d->in_resim) {
                    d->in_resim = 0;
                    d->host.resim_end(d->host.user);
                }
                if (!d->host.snap_load(d->host.user, d->tip_tick))
                    rb_log(d, "RB tip NOT restored — no snapshot at tick %u. The engine is on the load tick's state "
                              "while sim=%u, and this peer has diverged\n",
                           d->tip_tick, d->sim);
            }
            rb_episode_clear(d, "peer aborted");
            // Class 0 means that the peer means to go on at once, so no wait is added here.
            d->cooldown_tick = w2 ? d->sim + 30 : d->sim;
        }
        return;
    case RB_SYNC_COMMITTED:
        if (d->stage == RB_STAGE_TIPHOLD && w1 == d->ep.epoch) {
            // Counted in tip-hold only. A COMMITTED that arrives before our own commit is ignored,
            // and the hold then ends with its runway or its timeout.
            d->commit_mask |= rb_from_bit(d, from);
            uint32_t remote = rb_remote_mask(d);
            if ((d->commit_mask & remote) == remote) rb_episode_clear(d, "every peer committed");
        }
        return;
    case RB_SYNC_IDENTITY:
        rb_on_identity(d, from, w2, w3, w4);
        return;
    case RB_SYNC_QUIESCE:
        rb_on_quiesce(d, from, w2, w3);
        return;
    case RB_SYNC_DIGEST_REQUEST:
        rb_on_digest_request(d, from, w2, arg);
        return;
    default:
        return;
    }
}

// Handles the control messages first, so that a BEGIN opens its episode before the rows, baselines
// and POSTs taken in the same call are looked at. Otherwise they would go through the early
// buffer.
void rb_drain_wire(qnet_rb_driver *d) {
    qnet_session *ses = rb_session(d);
    if (!ses) return;
    uint32_t w1, w2, w3, w4;
    uint8_t arg, kind, flags;
    while (qnet_session_take_rb_sync(ses, &w1, &w2, &w3, &w4, &arg, &kind, &flags))
        rb_on_sync(d, qnet_session_rb_last_take_from(ses), w1, w2, w3, w4, arg, kind, flags);
    qnet_input_row rows[24];
    uint32_t first = 0;
    uint16_t count = 0;
    while (qnet_session_take_rb_seal_rows(ses, &w1, &w2, &w3, &arg, &first, rows, &count)) {
        // Names the sender of the message just taken, so it is read before the next take.
        int from = qnet_session_rb_last_take_from(ses);
        if (count > 24) count = 24;
        for (uint16_t i = 0; i < count; ++i) rb_sanitize(d, arg, &rows[i]);
        if (d->stage != RB_STAGE_IDLE && w1 == d->ep.epoch) {
            qnet_rb_apply_peer_seal_rows(d->core, w1, w2, w3, arg, first, rows, count);
            d->answered |= rb_from_bit(d, from);
        } else if (rb_epoch_wanted_early(d, w1)) {
            // When the buffer is full the oldest chunk makes room, because a newer epoch is the
            // likelier one to be followed.
            if (d->early_rows_count == RB_EARLY_ROWS) {
                rb_log(d, "RB SEAL_ROWS epoch=%u held early, but the buffer is full (%u chunks) — the oldest "
                          "(epoch=%u) is dropped\n",
                       w1, RB_EARLY_ROWS, d->early_rows[0].epoch);
                std::memmove(&d->early_rows[0], &d->early_rows[1], sizeof(rb_early_rows) * (RB_EARLY_ROWS - 1));
                d->early_rows_count--;
            }
            rb_early_rows &c = d->early_rows[d->early_rows_count++];
            c.epoch = w1;
            c.load = w2;
            c.target = w3;
            c.seat = arg;
            c.offset = first;
            c.count = count;
            std::memcpy(c.rows, rows, sizeof(qnet_input_row) * count);
        }
    }
    uint32_t bw[6];
    while (qnet_session_take_rb_baseline(ses, bw)) {
        int from = qnet_session_rb_last_take_from(ses);
        // The bit is 0 for a seat that takes no part. It has to be tested before __builtin_ctz,
        // whose result is undefined for 0.
        uint32_t bit = rb_from_bit(d, from);
        if (d->stage == RB_STAGE_IDLE || bw[0] != d->ep.epoch) {
            if (bit && rb_epoch_wanted_early(d, bw[0])) {
                int s = __builtin_ctz(bit);
                std::memcpy(d->early_base[s], bw, sizeof bw);
                d->early_base_mask |= bit;
                rb_log(d, "RB BASELINE epoch=%u arrived before its BEGIN — held for it\n", bw[0]);
            }
            continue;
        }
        if (bw[1] != d->ep.load_tick) continue;
        if (!bit) {
            rb_log(d, "RB BASELINE from seat %d ignored — that seat takes no part in this match\n", from);
            continue;
        }
        int s = __builtin_ctz(bit);
        std::memcpy(d->base_peer[s], &bw[2], sizeof d->base_peer[s]);
        d->base_mask |= bit;
        d->answered |= bit;
        // Does nothing until our own load has happened. If it aborts the episode, the baselines
        // still queued fail the epoch test above.
        rb_baseline_compare(d);
    }
    uint32_t pw[4];
    uint8_t pflag = 0;
    while (qnet_session_take_rb_post(ses, pw, &pflag)) {
        int from = qnet_session_rb_last_take_from(ses);
        uint32_t bit = rb_from_bit(d, from);
        if (d->stage == RB_STAGE_IDLE || pw[0] != d->ep.epoch) {
            if (bit && rb_epoch_wanted_early(d, pw[0])) {
                int s = __builtin_ctz(bit);
                d->early_post[s][0] = pw[0];
                d->early_post[s][1] = pw[1];
                d->early_post[s][2] = pw[2];
                d->early_post_mask |= bit;
                rb_log(d, "RB POST epoch=%u arrived before its BEGIN — held for it\n", pw[0]);
            }
            continue;
        }
        if (!bit) {
            rb_log(d, "RB POST from seat %d ignored — that seat takes no part in this match\n", from);
            continue;
        }
        // Only the first POST after ours was sent is timed, as the flag is cleared with the
        // sample. One that arrived before we reached verification says nothing about the round
        // trip.
        if (d->stage == RB_STAGE_VERIFYING && d->rtt_start_set) {
            uint32_t sample = rb_now(d) - d->rtt_start;
            d->rtt_start_set = 0;
            // Three parts old, one part new: 80 ms with a sample of 120 gives 90. The first sample
            // is taken as it is, and anything over a second is thrown away.
            if (sample <= 1000) d->rtt_ms = d->rtt_ms == 0 ? sample : (3 * d->rtt_ms + sample) / 4;
        }
        int s = __builtin_ctz(bit);
        // Stored whatever target it names; rb_verify_step discards it if the targets differ.
        d->post_target[s] = pw[1];
        d->post_digest[s] = pw[2];
        d->post_mask |= bit;
        d->answered |= bit;
    }
    uint32_t r = 0;
    while (qnet_session_take_rb_resolved(ses, &r)) qnet_rb_set_peer_convergence(d->core, r);
    uint32_t ct = 0, cd = 0;
    // Files the peer's digest of a tick in that seat's own record, where it can be matched with
    // ours. These are taken whether or not an episode is open.
    while (qnet_session_take_rb_frame_commit(ses, &ct, &cd)) {
        uint32_t bit = rb_from_bit(d, qnet_session_rb_last_take_from(ses));
        if (bit) qnet_hc_note_peer(&d->hc[__builtin_ctz(bit)], ct, cd);
    }
}
