// The mod transfer between a host and a guest who lacks a package: the
// guest's request (signal 110), the host's export and its refusals (signal
// 111), and the transfer over the data link (a JSON description, then the
// package) with the guest's checks before the install hook runs. The link
// itself is qnet_ice_xfer (inert in this build: every transfer ends at its
// open). One transfer at a time; its link-side fields (link, peer,
// progress, failure text) live in the client record.
//
// Invariants: a packed block is owned here until it is queued on the link
// (then the link owns it) or handed to the free hook; every received block
// is freed; link signals that arrive before the link exists wait in the
// hold, keyed by sender, for at most 30,000 ms.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_ice.h"
#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_lobby_ops.h"
#include "net/services/qnet_sig_hold.h"

namespace {

// State of the one running transfer, for either role. lobby_xfer_on_end empties it, so code that
// still needs a field must read it before the transfer ends.
struct xfer_state {
    char id[96];
    char ver[32];
    // On the guest, the SHA-256 from the description, 64 hex digits and a terminator, kept for the
    // install hook.
    char digest[65];
    uint32_t expect_len;
    int described;  // guest: the description arrived
    int queued;     // host: description and package are on the link
    void* blob;     // host: the packed package until queued
    uint32_t blob_len;
    // On the host, the JSON description, built when the package is packed and sent ahead of it.
    char desc[512];
    // The link state the pump saw last, kept so that a change is logged and acted on once.
    int link_state;
    uint64_t opened_ms;
    // 0 until the link first connects; the pump picks its time limit by this.
    uint64_t connected_ms;
    qnet_sig_hold hold;
};

xfer_state g_xf = {};
qnet_lobby_mod_export_fn g_export = nullptr;
qnet_lobby_mod_free_fn g_free = nullptr;
qnet_lobby_mod_install_fn g_install = nullptr;
void* g_hook_user = nullptr;

void put(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// Does nothing when no block is held, so it may run after the link has taken the package. Without
// a free hook the block is taken to come from malloc.
void free_blob() {
    if (g_xf.blob) {
        if (g_free) g_free(g_xf.blob);
        else std::free(g_xf.blob);
    }
    g_xf.blob = nullptr;
    g_xf.blob_len = 0;
}

// Ends a transfer normally: progress as given, link closed, fields cleared.
void finish(int progress) {
    lobby_xfer_ref x = lobby_xfer();
    // The link closes before lobby_xfer_on_end wipes the transfer's state. Callers that want to
    // write to the peer must do so first, because x.peer is emptied here.
    qnet_ice_xfer_close(x.link);
    x.peer[0] = 0;
    *x.in_flight = 0;
    *x.role = 0;
    *x.progress = progress;
    lobby_xfer_on_end();
}

// At the receiver, signal 111 ends up in mod_xfer_fail with this reason as the failure text.
void refuse(const char* to, const char* reason) { qnet_lobby_send_signal_to(to, 111, 0, reason); }

// These are the ICE candidate types; any other text means the path is not determined yet.
bool path_known(const char* p) {
    return !std::strcmp(p, "relay") || !std::strcmp(p, "host") || !std::strcmp(p, "srflx") || !std::strcmp(p, "prflx");
}

// Host: queue the description and the package once the path is known.
void host_send(uint64_t now) {
    lobby_xfer_ref x = lobby_xfer();
    char path[32];
    qnet_ice_xfer_path(*x.link, path, sizeof path);
    if (!path_known(path)) {
        // Returning leaves queued at 0, so the pump calls again on its next run. After 2000 ms of
        // connection the send goes ahead with the path still unknown.
        if (now - g_xf.connected_ms < 2000) return;
        lobby_say("could not tell whether this link is relayed (path=\"%s\") - sending %s@%s uncapped", path, g_xf.id,
                  g_xf.ver);
    }
    char text[512];
    if (!qnet_lobby_mod_relay_size_allows(path, g_xf.blob_len, g_xf.id, text, sizeof text)) {
        lobby_say("refusing to relay %s@%s - %s", g_xf.id, g_xf.ver, text);
        // The refusal goes out before finish, which empties x.peer.
        refuse(x.peer, text);
        finish(-1);
        return;
    }
    // The link takes ownership of what it is given, so the description needs a heap copy of its
    // own and not the array inside g_xf. It is queued first because the guest reads the first
    // block as the description. The terminator is copied but not counted in the length.
    size_t dlen = std::strlen(g_xf.desc);
    char* desc = (char*)std::malloc(dlen + 1);
    if (!desc) {
        mod_xfer_fail("out of memory");
        return;
    }
    std::memcpy(desc, g_xf.desc, dlen + 1);
    if (qnet_ice_xfer_queue_blob(*x.link, desc, (uint32_t)dlen) != 0) {
        mod_xfer_fail("could not queue the mod for sending");
        return;
    }
    void* blob = g_xf.blob;
    uint32_t len = g_xf.blob_len;
    // With the pointer cleared before the call, a failure below cannot make free_blob release the
    // block a second time.
    g_xf.blob = nullptr;  // the link owns it now, queued or refused
    g_xf.blob_len = 0;
    if (qnet_ice_xfer_queue_blob(*x.link, blob, len) != 0) {
        mod_xfer_fail("could not queue the mod for sending");
        return;
    }
    // Stops the pump from calling host_send again and lets it treat an idle link as a finished
    // send.
    g_xf.queued = 1;
    lobby_say("sending %s@%s (%u bytes) over the %s path", g_xf.id, g_xf.ver, (unsigned)len, path);
}

// Guest: one received block. Returns false when the transfer ended.
bool guest_block(const uint8_t* data, uint32_t len) {
    lobby_xfer_ref x = lobby_xfer();
    // The first block must be the description and the next one the package; described tells the
    // two apart.
    if (!g_xf.described) {
        lobby_xfer_desc dsc;
        int r = lobby_xfer_read_description(data, len, &dsc);
        // The id is compared before r is looked at. A description without an id leaves dsc.id
        // empty, so it is reported as a different mod and not as unreadable.
        if (std::strcmp(dsc.id, g_xf.id) != 0) {
            mod_xfer_fail("the host offered a different mod than the one requested");
            return false;
        }
        if (r != 0) {
            mod_xfer_fail("the host described the mod in a way we cannot read");
            return false;
        }
        const char* id = dsc.id;
        uint64_t l = dsc.len;
        char path[32];
        qnet_ice_xfer_path(*x.link, path, sizeof path);
        char text[512];
        // The guest applies the size limit itself, using its own view of the path, before it
        // accepts the package.
        if (!qnet_lobby_mod_relay_size_allows(path, (uint64_t)l, id, text, sizeof text)) {
            mod_xfer_fail(text);
            return false;
        }
        put(g_xf.digest, sizeof g_xf.digest, dsc.sha256);
        // The cast loses nothing, since the reader turns lengths above 0xFFFFFFFF into 0 and then
        // fails.
        g_xf.expect_len = (uint32_t)l;
        g_xf.described = 1;
        return true;
    }
    if (len != g_xf.expect_len) {
        mod_xfer_fail("the mod arrived a different size than the host said");
        return false;
    }
    if (!g_install) {
        mod_xfer_fail("this build cannot install mods");
        return false;
    }
    char id[96] = "", ver[32] = "", err[192] = "";
    // The hook gets the digest from the description to check the package against. It must not keep
    // the data pointer, because the pump frees the block as soon as this function returns.
    if (g_install(data, len, g_xf.digest, id, sizeof id, ver, sizeof ver, err, sizeof err, g_hook_user) != 1) {
        mod_xfer_fail(err[0] ? err : "the mod could not be installed");
        return false;
    }
    lobby_say("installed %s@%s from the host", id, ver);
    // The transfer is closed before readiness is sent again. The result is false on success too,
    // because the link is gone and the pump must stop reading from it.
    finish(100);
    lobby_send_ready_again();
    return false;
}

}  // namespace

// Gives 0 for a complete description, -1 when the id is missing, and -2 for null arguments or a
// missing digest or length. The output is zeroed first, so a caller may look at its fields after a
// failure.
int lobby_xfer_read_description(const void* data, uint32_t len, lobby_xfer_desc* out) {
    if (!out) return -2;
    std::memset(out, 0, sizeof *out);
    if (!data) return -2;
    char d[600];
    // The block carries no terminator, so at most 599 bytes are copied and one is added. The
    // host's description has at most 511 characters and fits whole.
    uint32_t n = len < 599 ? len : 599;
    std::memcpy(d, data, n);
    d[n] = 0;
    lobby_json_str(d, "sha256", out->sha256, sizeof out->sha256);
    lobby_json_str(d, "id", out->id, sizeof out->id);
    lobby_json_str(d, "ver", out->ver, sizeof out->ver);
    const char* v = lobby_json_value(d, "len");
    long long l = v ? std::strtoll(v, nullptr, 10) : 0;
    // A length outside 1..4294967295 becomes 0, which the last line reports as -2; 5000000000 is
    // refused this way.
    out->len = l > 0 && l <= 0xFFFFFFFFll ? (uint64_t)l : 0;
    if (!out->id[0]) return -1;
    return out->sha256[0] && out->len ? 0 : -2;
}

// ---------------------------------------------------------------- hooks into the client

void lobby_xfer_on_open(const char* peer) {
    g_xf.opened_ms = qnet_os_monotonic_ms();
    g_xf.connected_ms = 0;
    g_xf.link_state = 0;
    g_xf.described = 0;
    g_xf.queued = 0;
    // Old entries go before the count, so a signal held for longer than 30,000 ms is not replayed
    // into the new link.
    qnet_sig_hold_expire(&g_xf.hold, g_xf.opened_ms, 30000);
    int n = qnet_sig_hold_count(&g_xf.hold, peer);
    if (n > 0) {
        lobby_say("replaying %d held ICE signal(s)", n);
        qnet_ice_xfer* link = *lobby_xfer().link;
        for (int i = 0; i < n; ++i) {
            const qnet_sig_held* h = qnet_sig_hold_get(&g_xf.hold, peer, i);
            if (h) qnet_ice_xfer_push_signal(link, h->kind, h->flag, h->text);
        }
    }
    // Dropped after the replay so the same signals are not fed in twice; signals held for other
    // senders stay.
    qnet_sig_hold_drop(&g_xf.hold, peer);
}

// Clears the held signals of all senders along with the transfer's fields. Running it twice does
// no harm.
void lobby_xfer_on_end(void) {
    free_blob();
    g_xf.id[0] = 0;
    g_xf.ver[0] = 0;
    g_xf.digest[0] = 0;
    g_xf.expect_len = 0;
    g_xf.described = 0;
    g_xf.queued = 0;
    g_xf.desc[0] = 0;
    g_xf.link_state = 0;
    g_xf.opened_ms = 0;
    g_xf.connected_ms = 0;
    qnet_sig_hold_clear(&g_xf.hold);
}

void lobby_xfer_on_link_signal(const char* from, int type, int flag, const char* text) {
    // Indexed by type - 121, so the caller must have checked for 121..126. Types 121 and 122
    // become 2, 123 and 124 become 4, 125 becomes 5 and 126 becomes 6.
    static const int kinds[] = {2, 2, 4, 4, 5, 6};
    int kind = kinds[type - 121];
    if (!from || !from[0]) return;
    lobby_xfer_ref x = lobby_xfer();
    // Signals from the current peer go straight to the link. Those from anyone else, or arriving
    // before the link exists, are held under the sender's id.
    if (*x.link && std::strcmp(x.peer, from) == 0) {
        qnet_ice_xfer_push_signal(*x.link, kind, flag, text);
        return;
    }
    if (qnet_sig_hold_push(&g_xf.hold, from, member_slot_for_player(from), kind, flag, text,
                           qnet_os_monotonic_ms()) != 0)
        lobby_say("ICE hold buffer full; dropping a candidate");
}

// Host side of a request: checks that no transfer runs, that the package is in the published plan
// and that it can be exported, then opens the link. Nothing is sent here; the pump calls host_send
// once the link is connected.
void lobby_xfer_on_request(const char* from, const char* text) {
    if (!from || !from[0]) return;
    lobby_say("%s asked for \"%s\"", from, text);
    lobby_xfer_ref x = lobby_xfer();
    if (*x.in_flight) {
        lobby_say("refusing - already transferring");
        refuse(from, "the host is already sending a mod; try again in a moment");
        return;
    }
    const char* at = std::strchr(text, '@');
    if (!at || at == text || at - text > 95) return;
    char id[96];
    std::memcpy(id, text, (size_t)(at - text));
    id[at - text] = 0;
    const qnet_lobby_match_caps* caps = qnet_lobby_match_caps_get();
    const qnet_lobby_mod_pkg* pkg = nullptr;
    // The bound of 16 holds whatever count the caps carry. If an id occurs twice, the later entry
    // is used.
    for (int i = 0; i < caps->mod_plan_count && i < 16; ++i)
        if (std::strcmp(caps->mod_plan[i].id, id) == 0) pkg = &caps->mod_plan[i];
    if (!pkg) {
        lobby_say("refusing - \"%s\" is not in this host's published plan (%d package(s))", id, caps->mod_plan_count);
        refuse(from, "that mod is not part of this lobby's plan");
        return;
    }
    if (!g_export) {
        lobby_say("refusing - no mod export hook is installed in this build");
        refuse(from, "the host's build cannot send mods");
        return;
    }
    void* data = nullptr;
    uint32_t size = 0;
    char digest[65] = "", reason[192] = "";
    if (g_export(id, pkg->ver, &data, &size, digest, sizeof digest, reason, sizeof reason, g_hook_user) != 1) {
        lobby_say("refusing - packing %s@%s failed: %s", id, pkg->ver,
                  reason[0] ? reason : "(the exporter gave no reason)");
        refuse(from, reason[0] ? reason : "could not pack the mod");
        if (data && g_free) g_free(data);
        return;
    }
    if (mod_xfer_open(from, 1) != 0) {
        // g_xf does not hold the block yet, so free_blob would miss it and it has to be released
        // here.
        if (g_free) g_free(data);
        else std::free(data);
        return;
    }
    put(g_xf.id, sizeof g_xf.id, id);
    put(g_xf.ver, sizeof g_xf.ver, pkg->ver);
    std::snprintf(g_xf.desc, sizeof g_xf.desc, "{\"id\":\"%s\",\"ver\":\"%s\",\"len\":%u,\"sha256\":\"%s\"}", g_xf.id,
                  g_xf.ver, (unsigned)size, digest);
    // From here on g_xf owns the package: ending the transfer frees it unless host_send has passed
    // it to the link.
    g_xf.blob = data;
    g_xf.blob_len = size;
    lobby_say("packed %s@%s (%u bytes) for %s - waiting for the path before sending", g_xf.id, g_xf.ver, (unsigned)size,
              from);
}

// ---------------------------------------------------------------- interface

void qnet_lobby_set_mod_transfer_hooks(qnet_lobby_mod_export_fn exp, qnet_lobby_mod_free_fn fr,
                                       qnet_lobby_mod_install_fn inst, void* user) {
    // The user pointer goes to the export and install hooks, not to the free hook. Change the
    // hooks while no transfer runs, because a held block is released with whichever free hook is
    // set at that time.
    g_export = exp;
    g_free = fr;
    g_install = inst;
    g_hook_user = user;
}

int qnet_lobby_mod_request(const char* package_id, const char* version) {
    const char* host = qnet_lobby_host_player_id();
    if (!qnet_lobby_connected() || !qnet_lobby_in_lobby() || qnet_lobby_is_host() || !host || !*host) return -1;
    lobby_xfer_ref x = lobby_xfer();
    // A running transfer is reported before the package id is checked, so an empty id also gives
    // -2 here.
    if (*x.in_flight) {
        lobby_say("not asking for %s - already transferring %s", package_id && *package_id ? package_id : "?", g_xf.id);
        return -2;
    }
    if (!package_id || !*package_id) return -1;
    char hostid[40];
    put(hostid, sizeof hostid, host);
    // The link is opened before the host is asked, so the host's link signals find it in place.
    if (mod_xfer_open(hostid, 0) != 0) return -1;
    put(g_xf.id, sizeof g_xf.id, package_id);
    put(g_xf.ver, sizeof g_xf.ver, version);
    g_xf.digest[0] = 0;
    g_xf.expect_len = 0;
    char t[192];
    std::snprintf(t, sizeof t, "%s@%s", g_xf.id, g_xf.ver);
    if (qnet_lobby_send_signal_to(hostid, 110, 0, t) != 0) {
        mod_xfer_fail("could not reach the host");
        return -1;
    }
    lobby_say("asked the host for %s", g_xf.id);
    return 0;
}

// Works for both roles. Progress becomes -1 and not -2, so a cancelled transfer does not read as a
// failed one.
void qnet_lobby_mod_cancel(void) {
    lobby_xfer_ref x = lobby_xfer();
    if (!*x.in_flight && !*x.link) return;
    lobby_say("mod transfer cancelled");
    finish(-1);
}

int qnet_lobby_mod_progress(void) {
    lobby_xfer_ref x = lobby_xfer();
    // The stored progress counts only while a transfer runs; after a successful install it holds
    // 100, yet the answer is -1.
    if (*x.in_flight) return *x.progress;
    return *x.progress == -2 ? -2 : -1;
}

int qnet_lobby_mod_failed(char* buf, size_t size) {
    lobby_xfer_ref x = lobby_xfer();
    if (!x.fail[0]) return 0;
    if (buf && size) put(buf, size, x.fail);
    return 1;
}

// Points into the transfer state, which is emptied when the transfer ends, so copy the text if it
// must last.
const char* qnet_lobby_mod_in_flight(void) { return *lobby_xfer().in_flight ? g_xf.id : ""; }

// Drives the transfer and has to be called repeatedly: it advances the link, applies the time
// limits, lets the host queue its blocks, and hands received blocks to the guest. Steps that can
// end the transfer are followed by a return or a new look at *x.link.
void qnet_lobby_mod_xfer_pump(void) {
    lobby_xfer_ref x = lobby_xfer();
    if (!*x.link) return;  // the transfer runs only over an open link
    qnet_ice_xfer_pump(*x.link);
    uint64_t now = qnet_os_monotonic_ms();
    int st = qnet_ice_xfer_state(*x.link);
    if (st != g_xf.link_state) {
        lobby_say("mod transfer link is %s", qnet_ice_state_name(st));
        g_xf.link_state = st;
        // The first time in state 3 or 4 starts the connected clock. A clock reading of 0 is
        // stored as 1 because 0 means not connected.
        if ((st == 3 || st == 4) && !g_xf.connected_ms) g_xf.connected_ms = now ? now : 1;
    }
    if (qnet_ice_xfer_failed(*x.link) || st == 5) {
        mod_xfer_fail("the direct link failed");
        return;
    }
    if (!g_xf.connected_ms) {
        if (now - g_xf.opened_ms > 45000)
            mod_xfer_fail("could not open a direct connection to the other player (no route found)");
        return;
    }
    // This limit runs from the moment of connection and is not extended by progress, so it covers
    // the whole transfer.
    if (now - g_xf.connected_ms > 180000) {
        mod_xfer_fail("the transfer stopped making progress");
        return;
    }
    if (*x.role == 1 && !g_xf.queued) {
        host_send(now);
        // host_send may have refused or failed and closed the link, which the calls below need.
        if (!*x.link) return;
    }
    int p = qnet_ice_xfer_progress(*x.link);
    // A negative value from the link leaves the last known progress in place.
    if (p >= 0) *x.progress = p;
    void* block = nullptr;
    uint32_t len = 0;
    // The link is tested on each turn because handling a block can close it. Blocks that reach a
    // host are freed unread.
    while (*x.link && qnet_ice_xfer_take_blob(*x.link, &block, &len)) {
        lobby_say("received %u byte(s) over the direct link", (unsigned)len);
        bool go_on = *x.role == 0 ? guest_block((const uint8_t*)block, len) : true;
        std::free(block);
        block = nullptr;
        if (!go_on) return;
    }
    // Without the test of queued, a link that is idle because nothing has been queued yet would
    // count as done.
    if (*x.link && *x.role == 1 && g_xf.queued && qnet_ice_xfer_send_idle(*x.link)) {
        lobby_say("%s@%s sent", g_xf.id, g_xf.ver);
        finish(-1);
    }
}
