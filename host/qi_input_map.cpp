// The input-mapping library (see the header). A player holds a device by id
// while that device is present and still matches the player's device text
// (or, without one, its GUID text); every update or change re-attaches
// players whose device went away to the single present match that no other
// connected player holds.
#include "host/qi_input_map.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A capture goes from idle to waiting in qi_capture_begin, then to armed and back to idle in
// qi_capture_poll, so a button still held when it starts is not taken as the binding.
enum CaptureState : uint8_t { CAPTURE_IDLE, CAPTURE_WAIT_REST, CAPTURE_ARMED };

// Run-time state kept beside the player record, so storing a new record leaves it alone. The
// device is held by id because qi_update rewrites the device table.
struct Seat {
    int32_t device_id = -1;
    bool connected = false;
    CaptureState capture = CAPTURE_IDLE;
};

const char *const kGamepad = "Gamepad";

// Checked before a caller's text reaches strcmp or a %s format, which would run past an array
// without a zero byte.
bool terminated(const char *text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

bool valid_pad_code(int32_t code) {
    if (code < 0) return false;
    if (code >= 33 && code <= 99) return false;
    if (code >= 112 && code <= 999) return false;
    return true;
}

bool valid_player(const qi_player &p) {
    if (p.sources > 3 || p.deadzone > 100) return false;
    for (int i = 0; i < QI_MAX_BUTTONS; ++i)
        if (!valid_pad_code(p.pad[i]) || p.key[i] > 511) return false;
    return terminated(p.guid, sizeof p.guid) && terminated(p.device, sizeof p.device) &&
           terminated(p.label, sizeof p.label);
}

void copy_text(char *out, size_t size, const char *text) { std::snprintf(out, size, "%s", text); }

const char *shown_name(const qi_device &d) { return d.name[0] ? d.name : kGamepad; }

}  // namespace

// player[i] and seat[i] belong together, and only the first `players` entries are in use. Entries
// of device below device_count have unique ids and terminated texts, which qi_update ensures.
struct qi_context {
    int players = 0;
    int buttons = 0;
    qi_change_fn on_change = nullptr;
    void *user = nullptr;
    qi_player player[QI_MAX_PLAYERS]{};
    Seat seat[QI_MAX_PLAYERS];
    qi_device device[QI_MAX_DEVICES]{};
    int device_count = 0;
    uint8_t keys[QI_MAX_KEYS]{};
    bool blocked = false;
};

namespace {

bool bad_player(const qi_context *c, int player) { return !c || player < 0 || player >= c->players; }

// The result points into the context's table and holds only until the next qi_update.
const qi_device *find_device(const qi_context *c, int32_t id) {
    for (int i = 0; i < c->device_count; ++i)
        if (c->device[i].id == id) return &c->device[i];
    return nullptr;
}

// The device a player reads, or null when it is not connected.
const qi_device *player_device(const qi_context *c, int player) {
    const Seat &s = c->seat[player];
    if (!(c->player[player].sources & QI_SOURCE_CONTROLLER) || !s.connected) return nullptr;
    return find_device(c, s.device_id);
}

// A player's stored texts name the device: the device text when the player
// has one, else the GUID text; a player with neither matches nothing.
bool matches(const qi_player &p, const qi_device &d) {
    if (p.device[0]) return std::strcmp(p.device, d.text) == 0;
    if (p.guid[0]) return std::strcmp(p.guid, d.guid) == 0;
    return false;
}

void take_label(qi_player &p, const qi_device &d) {
    if (p.own_label) return;
    copy_text(p.label, sizeof p.label, shown_name(d));
}

bool held_by_other(const qi_context *c, int player, int32_t id) {
    for (int q = 0; q < c->players; ++q)
        if (q != player && c->seat[q].connected && c->seat[q].device_id == id) return true;
    return false;
}

// Two passes are needed: the first releases every stale seat, so that held_by_other in the second
// does not count a device as taken by a player who has lost it. Free players then attach in index
// order, without asking the change callback.
void reattach(qi_context *c) {
    for (int p = 0; p < c->players; ++p) {
        Seat &s = c->seat[p];
        const qi_player &rec = c->player[p];
        const qi_device *d = find_device(c, s.device_id);
        // The texts are tested as well as the id, because the id may now belong to another device
        // or the record may have changed.
        s.connected = (rec.sources & QI_SOURCE_CONTROLLER) && s.connected && d && matches(rec, *d);
        if (!s.connected) s.device_id = -1;
    }
    for (int p = 0; p < c->players; ++p) {
        Seat &s = c->seat[p];
        qi_player &rec = c->player[p];
        if (s.connected || !(rec.sources & QI_SOURCE_CONTROLLER)) continue;
        const qi_device *found = nullptr;
        int candidates = 0;
        for (int i = 0; i < c->device_count; ++i) {
            const qi_device &d = c->device[i];
            if (!matches(rec, d) || held_by_other(c, p, d.id)) continue;
            found = &d;
            ++candidates;
        }
        // With two identical controllers and only a GUID stored, both match and the player stays
        // disconnected rather than getting an arbitrary one. Once another player holds one of
        // them, the count is 1 and the other is attached.
        if (candidates != 1) continue;
        s.device_id = found->id;
        s.connected = true;
        take_label(rec, *found);
    }
}

// Asked before anything is stored, so a refusal leaves the context as it was. Without a callback
// every change is allowed.
bool allowed(const qi_context *c, int player, const qi_player &next) {
    return !c->on_change || c->on_change(c->user, player, &next) != 0;
}

bool key_down(const qi_context *c, uint16_t key) { return key > 0 && key < QI_MAX_KEYS && c->keys[key]; }

}  // namespace

int qi_binding_held(const qi_device *device, int32_t code, int threshold) {
    if (!device) return 0;
    const uint32_t u = static_cast<uint32_t>(code);
    if (u >= 1 && u <= 32) return (device->buttons >> (u - 1)) & 1u;
    if (u >= 100 && u <= 111) {
        // Two codes share an axis: 103 gives 103 / 2 - 50 = 1 and, being odd, asks for the
        // positive direction of axis 1; 102 asks for the negative one.
        const int value = device->axes[u / 2 - 50];
        return (u & 1u) ? value > threshold : value < -threshold;
    }
    // Code 1003 has mask 3, so buttons 0 and 1 must both be down. Code 1000 is left out because
    // its empty mask would compare equal and count as held at all times.
    if (u > 1000) {
        const uint32_t mask = u - 1000u;
        return (device->buttons & mask) == mask;
    }
    return 0;
}

qi_context *qi_create(int players, int buttons, qi_change_fn on_change, void *user) {
    if (players < 1 || players > QI_MAX_PLAYERS || buttons < 1 || buttons > QI_MAX_BUTTONS) return nullptr;
    auto *c = new (std::nothrow) qi_context;
    if (!c) return nullptr;
    c->players = players;
    c->buttons = buttons;
    c->on_change = on_change;
    c->user = user;
    for (int p = 0; p < players; ++p) c->player[p].deadzone = 25;
    return c;
}

void qi_destroy(qi_context *context) { delete context; }

int qi_update(qi_context *c, const qi_device *devices, int count, const uint8_t *keys, int key_count) {
    if (!c) return 0;
    // Emptying the table first makes find_device below see just the records accepted in this call,
    // so it catches repeated ids. Skipped records use up none of the eight places.
    c->device_count = 0;
    for (int i = 0; devices && i < count && c->device_count < QI_MAX_DEVICES; ++i) {
        const qi_device &d = devices[i];
        if (!terminated(d.name, sizeof d.name) || !terminated(d.guid, sizeof d.guid) ||
            !terminated(d.text, sizeof d.text) || find_device(c, d.id))
            continue;
        c->device[c->device_count++] = d;
    }
    // Keys beyond key_count, or all of them for a null array, read as up instead of keeping their
    // last state.
    std::memset(c->keys, 0, sizeof c->keys);
    if (keys && key_count > 0) std::memcpy(c->keys, keys, key_count < QI_MAX_KEYS ? key_count : QI_MAX_KEYS);
    reattach(c);
    return c->device_count;
}

int qi_devices(const qi_context *c, qi_device *out, int max) {
    if (!c || !out || max <= 0) return 0;
    const int n = c->device_count < max ? c->device_count : max;
    std::memcpy(out, c->device, sizeof(qi_device) * static_cast<size_t>(n));
    return n;
}

int qi_device_label(const qi_context *c, int32_t device_id, char *buffer, int size) {
    if (!c || !buffer || size <= 0) return 0;
    const qi_device *d = find_device(c, device_id);
    if (!d) return 0;
    const char *name = shown_name(*d);
    // Numbers follow table order: for Pad, Stick, Pad the last device gets place 2 and the label
    // "Pad (2)". An unnamed device is counted together with one really called Gamepad.
    unsigned place = 0, sharing = 0;
    for (int i = 0; i < c->device_count; ++i) {
        if (std::strcmp(shown_name(c->device[i]), name) != 0) continue;
        ++sharing;
        if (&c->device[i] == d) place = sharing;
    }
    if (sharing > 1)
        std::snprintf(buffer, static_cast<size_t>(size), "%s (%u)", name, place);
    else
        std::snprintf(buffer, static_cast<size_t>(size), "%s", name);
    return 1;
}

int qi_assign(qi_context *c, int player, uint32_t sources, int32_t device_id) {
    if (bad_player(c, player) || sources > 3) return 0;
    qi_player next = c->player[player];
    next.sources = sources;
    const qi_device *d = nullptr;
    if (sources & QI_SOURCE_CONTROLLER) {
        d = find_device(c, device_id);
        if (!d) return 0;
        // Compared before the texts are overwritten, since afterwards they would be equal in every
        // case. A user's own label survives only when the same device is assigned again.
        const bool same = std::strcmp(next.guid, d->guid) == 0 && std::strcmp(next.device, d->text) == 0;
        copy_text(next.guid, sizeof next.guid, d->guid);
        copy_text(next.device, sizeof next.device, d->text);
        if (!(next.own_label && same)) {
            next.own_label = 0;
            copy_text(next.label, sizeof next.label, shown_name(*d));
        }
    } else {
        next.guid[0] = next.device[0] = next.label[0] = '\0';
        next.own_label = 0;
    }
    if (!allowed(c, player, next)) return 0;
    c->player[player] = next;
    Seat &s = c->seat[player];
    if (d) {
        // The previous holder must lose the device before reattach runs, or two seats would carry
        // the same id. Its record keeps the texts, so reattach can bring it back once the device
        // is free.
        for (int q = 0; q < c->players; ++q) {
            if (q == player || c->seat[q].device_id != d->id) continue;
            c->seat[q].device_id = -1;
            c->seat[q].connected = false;
        }
        s.device_id = d->id;
        s.connected = true;
    } else {
        s.device_id = -1;
        s.connected = false;
    }
    reattach(c);
    return 1;
}

int qi_configure(qi_context *c, int player, const qi_player *record) {
    if (bad_player(c, player) || !record || !valid_player(*record)) return 0;
    if (!allowed(c, player, *record)) return 0;
    // The seat is not touched here: reattach keeps the device if the new record still matches it,
    // and otherwise releases it and looks for another.
    c->player[player] = *record;
    reattach(c);
    return 1;
}

int qi_get_player(const qi_context *c, int player, qi_player *out) {
    if (bad_player(c, player) || !out) return 0;
    *out = c->player[player];
    return 1;
}

int qi_restore(qi_context *c, const qi_player *records, int count) {
    if (!c || !records || count != c->players) return 0;
    // Every record is checked before the first is stored, so one bad record leaves all players
    // unchanged. The change callback is not asked.
    for (int p = 0; p < count; ++p)
        if (!valid_player(records[p])) return 0;
    for (int p = 0; p < count; ++p) {
        c->player[p] = records[p];
        c->seat[p].capture = CAPTURE_IDLE;
    }
    reattach(c);
    return 1;
}

int qi_connected(const qi_context *c, int player) {
    if (bad_player(c, player)) return 0;
    return (c->player[player].sources & QI_SOURCE_KEYBOARD) || player_device(c, player) != nullptr;
}

const char *qi_player_label(const qi_context *c, int player) {
    if (bad_player(c, player)) return "";
    const qi_player &p = c->player[player];
    if (!(p.sources & QI_SOURCE_CONTROLLER)) return p.sources ? "Keyboard" : "None";
    if (p.label[0]) return p.label;
    return player_device(c, player) ? kGamepad : "Disconnected gamepad";
}

uint32_t qi_sample(const qi_context *c, int player) {
    if (bad_player(c, player) || c->blocked) return 0;
    const qi_player &p = c->player[player];
    const qi_device *d = player_device(c, player);
    // A deadzone of 25 gives 25 * 32767 / 100 = 8191, which the axis must exceed.
    const int threshold = static_cast<int>(p.deadzone * 32767u / 100u);
    uint32_t mask = 0;
    for (int i = 0; i < c->buttons; ++i) {
        bool held = (p.sources & QI_SOURCE_KEYBOARD) && key_down(c, p.key[i]);
        if (!held && d) held = qi_binding_held(d, p.pad[i], threshold);
        if (held) mask |= 1u << i;
    }
    return mask;
}

void qi_gameplay_blocked(qi_context *c, int blocked) {
    if (c) c->blocked = blocked != 0;
}

int qi_at_rest(const qi_context *c, int player) {
    if (bad_player(c, player)) return 1;
    const qi_device *d = player_device(c, player);
    if (!d) return 1;
    if (d->buttons) return 0;
    for (int16_t v : d->axes)
        if (v < -7999 || v > 7999) return 0;
    return 1;
}

int qi_capture_begin(qi_context *c, int player) {
    if (bad_player(c, player)) return 0;
    c->seat[player].capture = CAPTURE_WAIT_REST;
    return 1;
}

int32_t qi_capture_poll(qi_context *c, int player) {
    if (bad_player(c, player)) return 0;
    Seat &s = c->seat[player];
    const qi_device *d = player_device(c, player);
    // A missing device leaves the capture state as it is, so the capture goes on when the device
    // returns.
    if (s.capture == CAPTURE_IDLE || !d) return 0;
    if (s.capture == CAPTURE_WAIT_REST) {
        // The poll that finds the device at rest only arms the capture; a press is read from the
        // next poll on.
        if (qi_at_rest(c, player)) s.capture = CAPTURE_ARMED;
        return 0;
    }
    int32_t code = 0;
    for (int b = 0; b < 32 && !code; ++b)
        if ((d->buttons >> b) & 1u) code = b + 1;
    // Axes are looked at only when no button is down. Axis 1 beyond +20000 gives 100 + 2 * 1 + 1 =
    // 103, the form qi_binding_held reads back.
    for (int a = 0; a < 6 && !code; ++a) {
        if (d->axes[a] > 20000) code = 100 + 2 * a + 1;
        else if (d->axes[a] < -20000) code = 100 + 2 * a;
    }
    if (code) s.capture = CAPTURE_IDLE;
    return code;
}
