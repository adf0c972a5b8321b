// Rollback driver gates: the start-up holds on identity, boot digest and
// mod set (asked by the scheduler before tick 0 and tick 1), refusals, the
// digest re-requests, the hash-chain check and quiesce.
//
// Invariant: a refusal is recorded once, calls request_return_to_lobby once
// and stays until the next start; after it no tick is admitted. A peer
// reaches "quiesced" owing no correction: it repairs what it owes before it
// sends its marker, and predicts nothing once draining.
#include <cstdio>
#include <cstring>

#include "net/core/qnet_rb_driver_impl.h"

// Maps a message's sender to a one-bit seat mask, with 0 meaning "not one of our remotes"; the
// callers here drop the message on 0. With a single remote, `from` is ignored, since the message
// can only be that peer's. With remote = 0b0110, from = 2 gives 0b0100 and from = 0 gives 0.
uint32_t rb_from_bit(const qnet_rb_driver *d, int from) {
    uint32_t remote = rb_remote_mask(d);
    if (__builtin_popcount(remote) == 1) return remote;
    if (from >= 0 && from < 8 && (remote & (1u << from))) return 1u << from;
    return 0;
}

// Seat number put in outgoing messages: 0 to 8 pass unchanged (8 % 9 is 8), anything larger is
// sent as 0. rb_on_digest_request compares against this same value, so both uses must change
// together.
static int rb_wire_seat(const qnet_rb_driver *d) { return rb_local(d) <= 8 ? rb_local(d) % 9 : 0; }

// The first code wins: later calls return before the log and the host callback. Only the pointer
// is kept, so `code` has to outlive the driver, as the string literals passed here do.
void rb_refuse(qnet_rb_driver *d, const char *code) {
    if (d->refusal) return;
    d->refusal = code;
    d->stall_tag = "refused";
    rb_log(d, "RB match refused (%s) at sim=%u — no further tick is admitted; asking the host to return to the "
              "lobby\n",
           code, d->sim);
    d->host.request_return_to_lobby(d->host.user);
}

// ------------------------------------------------------------ identity --

static uint32_t rb_content_sent(const qnet_rb_driver *d) {
    // XOR with a non-zero constant always yields a different value, so the forced test mismatch is
    // certain. rb_on_identity compares against this altered value too, which makes both sides see
    // the difference.
    return d->force_mod_mismatch ? d->id_content ^ 0x5a5a5a5au : d->id_content;
}

void rb_send_identity(qnet_rb_driver *d) {
    qnet_session *ses = rb_session(d);
    // Nothing goes out past tick 90, or when neither identity value is set.
    if (!ses || d->sim > 90 || (!d->id_build && !d->id_content)) return;
    uint32_t remote = rb_remote_mask(d);
    // Sending stops only when all three hold: each remote's identity is here, ours went out at
    // least once, and no peer has reported lacking it since the last send.
    if ((d->id_mask & remote) == remote && d->id_sent && !d->id_peer_lacks) return;
    uint32_t now = rb_now(d);
    // At most one send per 100 ms. The unsigned subtraction stays correct when the clock wraps.
    if (d->id_sent && now - d->id_last_send < 100) return;
    int l = rb_wire_seat(d);
    // Lists the seats whose identity this side holds, itself included. The receiver looks for its
    // own bit in it, and a missing bit makes it send again.
    uint32_t holders = d->id_mask | (1u << l);
    int rc = qnet_session_send_rb_sync(ses, 0, d->id_build, rb_content_sent(d), holders, uint8_t(l), RB_SYNC_IDENTITY,
                                       0);
    // A failed send leaves the timer and flags alone, so the next call tries again at once. Under
    // the forced mismatch the result is ignored and the throttle applies either way.
    if (rc == 0 || d->force_mod_mismatch) {
        d->id_last_send = now;
        d->id_sent = 1;
        d->id_peer_lacks = 0;
    }
}

// Stores a peer's identity and judges it. A differing build is only logged, whereas a differing
// mod set refuses the match unless the override is on. The identity counts as received in both
// cases, which is what rb_identity_gate waits for.
void rb_on_identity(qnet_rb_driver *d, int from, uint32_t build, uint32_t content, uint32_t holders) {
    uint32_t bit = rb_from_bit(d, from);
    if (!bit) return;
    int s = __builtin_ctz(bit);
    // Falls back to bit 0 for a large local number that does not play, matching the 0 that
    // rb_wire_seat sends for it and keeping the shift in range.
    uint32_t lbit = rb_local_plays(d) || rb_local(d) <= 8 ? (1u << rb_local(d)) : 1u;
    // Has to come before the duplicate check: a peer that still lacks our identity repeats the
    // same values, and that repeat must still trigger another send.
    if (!(holders & lbit)) d->id_peer_lacks = 1;
    // An unchanged repeat ends here, so the verdict is logged once per seat and not once per
    // message.
    if ((d->id_mask & bit) && d->peer_build[s] == build && d->peer_content[s] == content) return;
    d->peer_build[s] = build;
    d->peer_content[s] = content;
    d->id_mask |= bit;
    // With no identity of our own there is nothing to compare, but the peer's values are already
    // stored.
    if (!d->id_build && !d->id_content) return;
    uint32_t ours = rb_content_sent(d);
    if (build == d->id_build && content == ours) {
        rb_log(d, "peer identity matches (seat %d: build=%08x content=%08x)\n", s, build, content);
        return;
    }
    if (build != d->id_build)
        rb_log(d, "peer BUILD differs (seat %d) ours=%08x peer=%08x — not refused on its own, because a build can "
                  "differ without changing what the guest simulates. The boot digest is the arbiter.\n",
               s, d->id_build, build);
    if (content != ours) {
        rb_log(d, "MOD SETS DIFFER ours=%08x peer=%08x (seat %d) — this match cannot be played. Every mod in the set "
                  "changes what the guest simulates, so the two sides are running different games. Compare the "
                  "\"game: mod set\" line in each log; the host's selection is the one to match.\n",
               ours, content, s);
        if (d->allow_mod_mismatch)
            rb_log(d, "  %s=1 — continuing anyway; expect an immediate desync\n", d->allow_mod_mismatch_name);
        else
            rb_refuse(d, "mod_set_mismatch");
    }
}

// ---------------------------------------------------------------- gates --

static bool rb_identity_gate(qnet_rb_driver *d) {
    // Returns true to hold tick 0 until every remote's identity has arrived. It passes at once if
    // we have no identity ourselves, because then none is sent or compared.
    if (d->stage != RB_STAGE_IDLE || (!d->id_build && !d->id_content)) return false;
    uint32_t remote = rb_remote_mask(d);
    if ((d->id_mask & remote) == remote) return false;
    uint32_t now = rb_now(d);
    // The 4000 ms run from the first poll that found an identity missing, not from the driver's
    // creation.
    if (!d->id_wait_started) {
        d->id_wait_started = 1;
        d->id_wait_since = now;
    } else if (now - d->id_wait_since > 4000 && !d->refusal) {
        rb_refuse(d, "startup_identity_missing");
    }
    return true;
}

// 1 hold, 0 pass.
static bool rb_boot_gate(qnet_rb_driver *d) {
    // Returns true to hold tick 1 until our digest of tick 0 has been compared with each peer's.
    // `boot_done` latches the verdict, so later polls pass here; after a refusal it is
    // `d->refusal` in rb_gate_pre_admit_hold that keeps holding.
    if (d->stage != RB_STAGE_IDLE || !d->started || d->boot_done) return false;
    uint32_t remote = rb_remote_mask(d);
    int low = rb_lowest_remote(d);
    if (!d->boot_taken) {
        // Our own digest is read from the chain of the lowest remote seat; until tick 0 is there,
        // the gate holds without starting the timeout.
        if (low < 0 || !qnet_hc_local_digest(&d->hc[low], 0, &d->boot_local)) return true;
        // The copy in `boot_local` is taken once. rb_on_digest_request later answers requests for
        // tick 0 from it.
        d->boot_taken = 1;
        if (d->host.boot_digest_noted) d->host.boot_digest_noted(d->host.user);
    }
    // Peer digests are collected over several polls; a seat already in `boot_mask` is not read
    // again.
    for (int s = 0; s < 8; ++s) {
        if (!(remote & (1u << s)) || (d->boot_mask & (1u << s))) continue;
        if (qnet_hc_peer_digest(&d->hc[s], 0, &d->boot_peer[s])) d->boot_mask |= 1u << s;
    }
    // With remote = 0b0110 and boot_mask = 0b0010 this leaves 0b0100, so only seat 2 is still
    // awaited.
    uint32_t missing = remote & ~d->boot_mask;
    if (missing) {
        uint32_t now = rb_now(d);
        if (!d->boot_wait_logged) {
            d->boot_wait_logged = 1;
            d->boot_wait_since = now;
            rb_log(d, "RB boot digest wait — ours=%08x, peer tick 0 not in yet\n", d->boot_local);
        }
        // The first poll past 4000 ms falls through to the refusal; at exactly 4000 ms the gate
        // still holds.
        if (now - d->boot_wait_since <= 4000) return true;
        rb_log(d, "RB boot digest TIMED OUT after %u ms — refusing match (missing tick 0 from seats %x).\n", 4000u,
               missing);
        d->boot_done = 1;
        rb_refuse(d, "boot_digest_timeout");
        return true;
    }
    // Set before the comparison so that the result is logged and acted on once, whichever way it
    // goes.
    d->boot_done = 1;
    bool all_equal = true;
    for (int s = 0; s < 8; ++s)
        if ((remote & (1u << s)) && d->boot_peer[s] != d->boot_local) all_equal = false;
    if (all_equal) {
        rb_log(d, "RB boot digest agreed (%08x)%s\n", d->boot_local,
               __builtin_popcount(remote) > 1 ? " with every peer" : "");
        return false;
    }
    // Logs each differing seat with its identity, so that a different build or mod set shows up as
    // a likely reason for the different start.
    for (int s = 0; s < 8; ++s) {
        if (!(remote & (1u << s)) || d->boot_peer[s] == d->boot_local) continue;
        rb_log(d, "RB BOOT DIGEST MISMATCH ours=%08x peer=%08x (seat %d) — the two sides did not start from the same "
                  "state, so this match cannot be played. Rollback corrects inputs, not a divergent start.\n",
               d->boot_local, d->boot_peer[s], s);
        if (!(d->id_mask & (1u << s))) {
            rb_log(d, "  peer identity (seat %d) not in yet — it travels with the same tick and can lose the race by a "
                      "hair. If no \"peer identity\" line follows, the peer predates the message, which is itself a "
                      "likely cause.\n",
                   s);
        } else {
            uint32_t oc = rb_content_sent(d);
            rb_log(d, "  peer identity (seat %d): build ours=%08x peer=%08x%s, content ours=%08x peer=%08x%s\n", s,
                   d->id_build, d->peer_build[s], d->id_build != d->peer_build[s] ? "  <-- DIFFERENT" : "", oc,
                   d->peer_content[s], oc != d->peer_content[s] ? "  <-- DIFFERENT" : "");
        }
    }
    // The override lets the match run on despite the mismatch; without it the refusal below ends
    // the match.
    if (d->allow_boot_fork) {
        rb_log(d, "  %s=1 — continuing anyway; every episode will fork at its baseline\n", d->allow_boot_fork_name);
        return false;
    }
    rb_refuse(d, "boot_digest_mismatch");
    return true;
}

// Asked before a tick is admitted; true means hold, with the reason in `text_out`. An undecided
// mod set comes first and keeps the other two gates from being asked. Identity is checked at tick
// 0, and the boot digest at tick 1, since tick 0 must have run to have one.
bool rb_gate_pre_admit_hold(void *user, uint32_t sim, uint32_t, const char **text_out) {
    auto *d = static_cast<qnet_rb_driver *>(user);
    const char *why = nullptr;
    if (d->modset_installed && !d->modset_decided) {
        if (d->stage == RB_STAGE_IDLE) why = "modset_wait";
    } else if (sim == 0) {
        if (rb_identity_gate(d)) why = "startup_identity_wait";
    } else if (sim == 1) {
        if (rb_boot_gate(d)) why = "boot_digest_wait";
    }
    // The start gates hold the first ticks for the peer: the match's clock
    // starts when they open (the frame loop moves its grid by them).
    d->start_gate = why != nullptr && !d->refusal;
    // Placed after `start_gate` is computed, so a refusal holds every tick without counting as a
    // start-up wait. It also replaces whatever reason a gate gave.
    if (d->refusal) why = "refused";
    if (text_out) *text_out = why;
    return why != nullptr;
}

// -------------------------------------------------------------- mod set --

static void rb_modset_not_agreed(qnet_rb_driver *d, const char *msg) {
    // The first decision stands. Setting `modset_decided` lifts the "modset_wait" hold, so from
    // here either the override lets the match start or the refusal takes over the holding.
    if (d->modset_decided) return;
    d->modset_decided = 1;
    d->modset_accepted = 0;
    rb_log(d, "MOD SET NOT AGREED — %s. The match cannot start: the host decides which mods run, and a peer that "
              "cannot match them is running a different game.\n",
           msg);
    if (d->allow_mod_mismatch) {
        rb_log(d, "  %s=1 — starting anyway; expect an immediate desync\n", d->allow_mod_mismatch_name);
        d->modset_accepted = 1;
    } else {
        rb_refuse(d, "mod_set_not_agreed");
    }
}

// One step of the mod set agreement. Local 0 publishes its set and collects acknowledgements;
// every other peer checks the set it receives and answers. Both sides give up after 4000 ms
// counted from their own first step.
void rb_modset_step(qnet_rb_driver *d) {
    qnet_session *ses = rb_session(d);
    uint32_t now = rb_now(d);
    if (!d->modset_started) {
        d->modset_started = 1;
        d->modset_since = now;
    }
    int l = rb_local(d);
    // Kept between calls, one buffer per thread, so the full-size text does not sit on the stack.
    // Each take overwrites it.
    static thread_local char text[QNET_MODSET_MAX + 1];
    if (l != 0) {
        // The host goes on publishing until it has decided, so a set arriving after our decision
        // is answered again with the same verdict. This covers a lost first acknowledgement.
        if (d->modset_decided) {
            if (qnet_session_take_modset(ses, text, sizeof text))
                qnet_session_send_modset_ack(ses, d->modset_accepted ? 0 : 1,
                                             d->modset_accepted ? "" : "cannot honour the host's set");
            return;
        }
        if (qnet_session_take_modset(ses, text, sizeof text)) {
            char reason[96] = "";
            // Status 0 means the set is accepted; with no check callback installed every set is.
            int status = d->modset_check ? d->modset_check(text, reason, sizeof reason) : 0;
            qnet_session_send_modset_ack(ses, uint8_t(status ? 1 : 0), reason);
            if (status == 0) {
                d->modset_decided = 1;
                d->modset_accepted = 1;
                rb_log(d, "host mod set accepted:\n%s", text);
                return;
            }
            char reason2[96] = "";
            // Adopting never rescues this match: even when it succeeds (0), the settings only
            // count from the next start, so both outcomes end in rb_modset_not_agreed. Without a
            // callback the result is 1, "not changed".
            int adopted = d->modset_adopt ? d->modset_adopt(text, reason2, sizeof reason2) : 1;
            const char *suffix = adopted == 0
                                     ? " Your settings have been changed to match the host — start the game again to "
                                       "join."
                                     : " Your settings were NOT changed; this build cannot run the host's set at all.";
            char msg[1400];
            std::snprintf(msg, sizeof msg, "%s.%s Host wants:\n%s", reason[0] ? reason : "cannot honour the host's set",
                          suffix, text);
            rb_modset_not_agreed(d, msg);
            return;
        }
        if (now - d->modset_since > 4000)
            rb_modset_not_agreed(d, "the host never published one (an older build does not send it)");
        return;
    }
    if (d->modset_decided) return;
    const char *pub = d->force_modset_set ? d->force_modset : d->modset_text;
    // Sent on every step until one send succeeds, then whenever `sim` is a multiple of 30. While
    // the match is held at tick 0 that is true on each step, so the set keeps being repeated.
    if (!d->modset_published || d->sim % 30 == 0) {
        if (qnet_session_send_modset(ses, pub) == 0) d->modset_published = 1;
    }
    uint8_t status = 0;
    char reason[QNET_MODSET_ACK_MAX + 1];
    uint32_t remote = rb_remote_mask(d);
    // Takes all queued answers in one step. The sender is asked for right after each take, because
    // it refers to the last message taken.
    while (qnet_session_take_modset_ack(ses, &status, reason, sizeof reason)) {
        uint32_t bit = rb_from_bit(d, qnet_session_rb_last_take_from(ses));
        if (!bit) continue;
        if (status == 0) {
            if (!(d->modset_confirmed & bit))
                rb_log(d, "peer confirmed the mod set (seat %d)\n", __builtin_ctz(bit));
            d->modset_confirmed |= bit;
        } else {
            char msg[160];
            std::snprintf(msg, sizeof msg, "peer (seat %d) reports: %s", __builtin_ctz(bit),
                          reason[0] ? reason : "(no reason given)");
            rb_modset_not_agreed(d, msg);
            return;
        }
    }
    // With remote = 0b0110 and confirmed = 0b0010 the host keeps waiting; seat 2 has to confirm as
    // well.
    if ((d->modset_confirmed & remote) == remote) {
        d->modset_decided = 1;
        d->modset_accepted = 1;
    } else if (now - d->modset_since > 4000) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "the peer never confirmed it (seats %x of %x answered; an older build cannot answer)",
                      d->modset_confirmed & remote, remote);
        rb_modset_not_agreed(d, msg);
    }
}

// ------------------------------------------------------ digest requests --

void rb_digest_rerequest(qnet_rb_driver *d) {
    uint32_t now = rb_now(d);
    // At most one round per 50 ms; `rerequest_done` lets the first round through whatever the
    // clock reads.
    if (d->rerequest_done && now - d->last_rerequest < 50) return;
    uint32_t remote = rb_remote_mask(d);
    bool sent = false;
    for (int s = 0; s < 8; ++s) {
        if (!(remote & (1u << s))) continue;
        const qnet_hc &h = d->hc[s];
        // First tick not yet confirmed with this seat: 42 if `resolved_through` is 41, or 0 if
        // nothing has been confirmed. This tick is what blocks the chain, so it is asked for first
        // and outside the limit of 8.
        uint32_t t = h.resolved_valid ? h.resolved_through + 1 : 0;
        uint32_t x = 0, y = 0;
        // A held peer digest that disagrees is asked for again too: a commit
        // re-sent after a replay can arrive before the live one it replaces,
        // and the stale digest would block the chain although the states agree.
        bool local = qnet_hc_local_digest(&h, t, &x) != 0;
        bool peer = qnet_hc_peer_digest(&h, t, &y) != 0;
        if (t < d->sim && local && (!peer || x != y)) {
            // The seat argument names the peer being asked, and the receiver ignores a request
            // that names another seat.
            qnet_session_send_rb_sync(rb_session(d), 0, t, 0, 0, uint8_t(s), RB_SYNC_DIGEST_REQUEST, 0);
            sent = true;
        }
        // Further ticks of the window, a few per round: missing peer digests
        // (lost commits; a lossy link would otherwise wait one round trip per
        // lost commit, and a tick passed by priming would never be confirmed)
        // and, behind the confirmed tick, disagreeing ones (stale commits a
        // replay superseded).
        uint32_t from = d->sim > RB_WINDOW ? d->sim - RB_WINDOW : 0;
        // Limits the further requests to 8 per seat and round; the scan runs from the oldest tick
        // up, so the oldest gaps go first.
        int asked = 0;
        for (uint32_t u = from; u < d->sim && asked < 8; ++u) {
            if (u == t) continue;
            bool l = qnet_hc_local_digest(&h, u, &x) != 0, p = qnet_hc_peer_digest(&h, u, &y) != 0;
            // Behind the confirmed tick only disagreements matter; ahead of it
            // every missing digest would hold the chain once it gets there.
            if (l && (!p || (u < t && x != y))) {
                qnet_session_send_rb_sync(rb_session(d), 0, u, 0, 0, uint8_t(s), RB_SYNC_DIGEST_REQUEST, 0);
                sent = true;
                ++asked;
            }
        }
    }
    // The throttle starts only when something was sent, so an empty round does not delay the next
    // request.
    if (sent) {
        d->last_rerequest = now;
        d->rerequest_done = 1;
    }
}

void rb_on_digest_request(qnet_rb_driver *d, int from, uint32_t tick, int asked) {
    // Ignores requests meant for another seat, from an unknown sender, or for a tick not yet
    // simulated here.
    if (asked != rb_wire_seat(d) || !rb_from_bit(d, from) || tick >= d->sim) return;
    uint32_t dg = 0;
    if (tick == 0 && d->boot_taken) {
        dg = d->boot_local;
    } else {
        // Our digest is read from the lowest remote's chain, whoever asked. If it is not available
        // no answer goes out, and the peer may ask again.
        int low = rb_lowest_remote(d);
        if (low < 0 || !qnet_hc_local_digest(&d->hc[low], tick, &dg)) return;
    }
    // The answer is an ordinary frame commit, so the requester needs no separate path for it.
    qnet_session_send_rb_frame_commit(rb_session(d), tick, dg);
}

// ----------------------------------------------------------- chain check --

void rb_check_chain_fork(qnet_rb_driver *d) {
    // Watches for digest mismatches that last. Each seat has its own timer, and a mismatch is
    // acted on only after it has stayed on the same tick for the settle time. Runs only while no
    // episode is open.
    if (d->stage != RB_STAGE_IDLE || !d->core) return;
    uint32_t pt = 0;
    int ps = -1;
    bool pend = rb_first_pending(d, &pt, &ps);
    // Twice the round trip plus 250 ms, but at least 300 ms: an RTT of 20 gives 290 and so 300, an
    // RTT of 100 gives 450.
    uint32_t settle = 2 * d->rtt_ms + 250 > 300 ? 2 * d->rtt_ms + 250 : 300;
    uint32_t remote = rb_remote_mask(d);
    bool multi = __builtin_popcount(remote) > 1;
    uint32_t now = rb_now(d);
    for (int s = 0; s < 8; ++s) {
        if (!(remote & (1u << s))) continue;
        uint32_t t = 0, lo = 0, pe = 0;
        // A pending correction at or before the mismatched tick may already explain it, so
        // tracking is dropped and the settle time starts over if the mismatch outlives the repair.
        if (!qnet_hc_peek_mismatch(&d->hc[s], &t, &lo, &pe) || (pend && pt <= t)) {
            d->chain_tracking[s] = 0;
            continue;
        }
        // A new or different tick restarts the timer, so progress along the chain is not mistaken
        // for a stall.
        if (!d->chain_tracking[s] || d->chain_tick[s] != t) {
            d->chain_tracking[s] = 1;
            d->chain_tick[s] = t;
            d->chain_since[s] = now;
            continue;
        }
        uint32_t age = now - d->chain_since[s];
        if (age < settle) continue;
        // With a single remote the stall is only logged, once per tick; with several, a repair
        // episode is opened below.
        if (!multi) {
            if (!d->chain_reported_valid[s] || d->chain_reported[s] != t) {
                rb_log(d, "RB chain stall tick=%u local=%08x peer=%08x — unresolved for %ums (settle %ums). The "
                          "confirmed watermark cannot advance past this tick. ADVISORY: not acted on.\n",
                       t, lo, pe, age, settle);
                d->chain_reported[s] = t;
                d->chain_reported_valid[s] = 1;
            }
            continue;
        }
        // At most one repair is opened per call, because the driver is then no longer in the state
        // this check requires. The tick is marked pending only after the episode has opened.
        if (rb_begin_episode(d, t, s)) {
            rb_log(d, "RB chain repair tick=%u local=%08x peer=%08x seat=%d after %ums\n", t, lo, pe, s, age);
            rb_set_pending(d, t, s);
            d->chain_tracking[s] = 0;
            return;
        }
        // The episode could not be opened, so the next attempt waits another full settle time.
        d->chain_since[s] = now;
    }
}

// --------------------------------------------------------------- quiesce --

// A marker promises the peers that this one opens no more episodes, so it
// goes out only once nothing is owed here (see rb_quiesce_unsettled).
static void rb_quiesce_send(qnet_rb_driver *d) {
    // The marker carries two facts: whether we hold the markers of all remotes, which the receiver
    // counts as an acknowledgement, and our current tick.
    uint32_t remote = rb_remote_mask(d);
    qnet_session_send_rb_sync(rb_session(d), 0, (d->quiesce_markers & remote) == remote ? 1 : 0, d->sim, 0,
                              uint8_t(rb_wire_seat(d)), RB_SYNC_QUIESCE, 0);
    uint32_t now = rb_now(d);
    // Zero stands for "never sent", so a clock reading of 0 is stored as 1.
    d->quiesce_last_send = now ? now : 1;
    d->quiesce_promised = 1;
}

// True once a marker has gone out or the drain has ended. `quiesce` is 0 before the drain, 1 while
// draining, 2 when quiesced and 3 when it gave up.
bool rb_quiesce_closed(const qnet_rb_driver *d) { return d->quiesce_promised || d->quiesce >= 2; }

// Pending corrections among the last 128 ticks; the first one's tick and seat.
static uint32_t rb_quiesce_owed(const qnet_rb_driver *d, uint32_t *first, int *seat) {
    // `first` and `seat` are written only at the first pending tick found, so with a result of 0
    // the caller's values remain. At sim = 200 the scan covers ticks 72 to 199.
    uint32_t owed = 0;
    uint32_t from = d->sim > RB_WINDOW ? d->sim - RB_WINDOW : 0;
    for (uint32_t t = from; t < d->sim; ++t) {
        if (!rb_pending(d, t)) continue;
        if (!owed++) {
            *first = t;
            *seat = d->pend_seat[t % RB_WINDOW];
        }
    }
    return owed;
}

// True while this peer may still have to open an episode: a correction is
// owed, or a remote row it ran on was predicted and its real input has not
// been checked yet (draining predicts nothing new, so these run out).
static bool rb_quiesce_unsettled(const qnet_rb_driver *d) {
    uint32_t t = 0;
    int s = -1;
    if (rb_quiesce_owed(d, &t, &s)) return true;
    uint32_t from = d->sim > RB_WINDOW ? d->sim - RB_WINDOW : 0;
    // The range check skips the query at sim = 0, when no tick has run.
    return from < d->sim && qnet_ih_first_predicted(&d->ih, rb_remote_mask(d), from, d->sim, &t, &s);
}

static void rb_quiesce_gave_up(qnet_rb_driver *d, uint32_t owed, uint32_t first, int seat, const char *why) {
    rb_log(d, "RB quiesce gave up with %u correction(s) still owed, the first tick=%u slot=%d — %s; the peers may "
              "differ from that tick on\n",
           owed, first, seat, why);
}

void rb_quiesce_start(qnet_rb_driver *d, const char *reason) {
    // Does nothing before the match has started or once a drain has begun, so the first reason is
    // kept. Its pointer is used again in the final log line and must stay valid until then.
    if (!d->started || d->quiesce) return;
    d->quiesce = 1;
    d->quiesce_since = rb_now(d);
    d->quiesce_sim = d->sim;
    d->quiesce_reason = reason;
    d->inject_seat = -1;
    rb_log(d, "RB quiesce requested at sim=%u (%s) — stage=%s; no new episode or local tip-extend opens from here, "
              "open ones finish, peer BEGINs are still followed\n",
           d->sim, reason, rb_stage_name(d->stage));
}

void rb_on_quiesce(qnet_rb_driver *d, int from, uint32_t all_held, uint32_t their_sim) {
    uint32_t bit = rb_from_bit(d, from);
    if (!bit) return;
    if (!(d->quiesce_markers & bit))
        rb_log(d, "RB quiesce: seat %d will open no more episodes (its sim=%u, ours=%u)\n", __builtin_ctz(bit),
               their_sim, d->sim);
    // Recorded even if the match has not started here, so an early marker is not lost. Once
    // started, a peer's marker also puts this side into the drain.
    d->quiesce_markers |= bit;
    if (all_held) d->quiesce_acks |= bit;
    if (d->started && !d->quiesce) rb_quiesce_start(d, "the peer is draining");
}

// Moves the drain forward on each call and ends it in state 2 or 3. `alive` selects the full
// marker exchange; without it nothing is sent, and only markers already received count.
void rb_quiesce_pump(qnet_rb_driver *d, bool alive) {
    if (d->quiesce != 1) return;
    uint32_t now = rb_now(d);
    uint32_t remote = rb_remote_mask(d);
    uint32_t first = 0;
    int seat = -1;
    // Checked before the stage, so an episode that never resolves cannot keep the drain open
    // beyond 10 seconds.
    if (now - d->quiesce_since > 10000) {
        d->quiesce = 3;
        rb_log(d, "RB quiesce TIMED OUT after %u ms at sim=%u — stage=%s, peer markers held %x of %x, acknowledged %x. "
                  "The episode ledger is NOT guaranteed to balance: a peer vanished, predates the marker, or an "
                  "episode never resolved.\n",
               now - d->quiesce_since, d->sim, rb_stage_name(d->stage), d->quiesce_markers & remote, remote,
               d->quiesce_acks & remote);
        if (uint32_t owed = rb_quiesce_owed(d, &first, &seat))
            rb_quiesce_gave_up(d, owed, first, seat, "no episode repaired them within 10000 ms");
        return;
    }
    // An open episode or a deferred follow has to finish first, as either can still change the
    // state.
    if (d->stage != RB_STAGE_IDLE || d->deferred.pending) return;
    if (alive) {
        // Owed corrections are repaired (poll_admit still opens them) before
        // this peer promises anything.
        if (rb_quiesce_unsettled(d)) return;
        // The marker is repeated about every 50 ms, since a single one could be lost.
        if (!d->quiesce_last_send || now - d->quiesce_last_send > 49) rb_quiesce_send(d);
        if ((d->quiesce_markers & remote) != remote) return;
        if (!d->quiesce_all_since) d->quiesce_all_since = now ? now : 1;
        // Once all markers are in, missing acknowledgements are waited for at most 500 ms more; a
        // peer that has finished may no longer answer.
        if ((d->quiesce_acks & remote) != remote && now - d->quiesce_all_since < 500) return;
        // One last marker, now with the "all held" flag set, gives peers still waiting their
        // acknowledgement before this side goes silent.
        rb_quiesce_send(d);
    } else {
        // Without all markers nothing ends here; the 10-second limit above closes the drain
        // instead.
        if ((d->quiesce_markers & remote) != remote) return;
        if (!d->quiesce_all_since) d->quiesce_all_since = now ? now : 1;
        if (uint32_t owed = rb_quiesce_owed(d, &first, &seat)) {
            // No peer is left to follow a repair.
            d->quiesce = 3;
            rb_quiesce_gave_up(d, owed, first, seat, "the peers have left");
            return;
        }
    }
    // Both branches above return while a correction is owed, so the log line is expected to show 0
    // here.
    uint32_t owed = rb_quiesce_owed(d, &first, &seat);
    d->quiesce = 2;
    rb_log(d, "RB quiesced at sim=%u after %u ms (requested at sim=%u: %s) — no episode open here and every peer has "
              "promised to open none. Opened here: %u as initiator, %u as follower; corrections not opened while "
              "draining: %u; still owed: %u; peers acknowledged %x of %x; follows that waited for their load tick: "
              "%u, that took it at our tip: %u; POSTs re-sent: %u, BEGINs re-sent: %u\n",
           d->sim, now - d->quiesce_since, d->quiesce_sim, d->quiesce_reason, d->opened_initiator,
           d->opened_follower, d->drain_not_opened, owed, d->quiesce_acks & remote, remote, d->follows_deferred,
           d->follows_at_tip, d->post_resends, d->begin_resends);
}
