// The harness's double of the session settings registry: keys in
// registration order with their callbacks. Its own archive member, so a test
// that links the real registry ahead of the harness never pulls it in.
#include <cstring>
#include <string>
#include <vector>

#include "cyc/nes_session_config.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_netplay.h"

namespace {

// get and apply are never null in a registered key; offer stays null until it is set separately,
// and restore may be null.
struct Key {
    std::string name;
    nes_netplay_session_get_fn get, offer;
    nes_netplay_session_apply_fn apply;
    nes_netplay_session_restore_fn restore;
};

// Built on first use, so a registration made during static initialization still finds a live list.
std::vector<Key> &keys() {
    static std::vector<Key> k;
    return k;
}

// The pointer is good only until the list next grows or is cleared.
Key *find(const std::string &name) {
    for (Key &k : keys())
        if (k.name == name) return &k;
    return nullptr;
}

// The zeroed buffer makes a null callback, or one that writes nothing, read as an empty string.
std::string call(nes_netplay_session_get_fn fn) {
    char value[NES_NETPLAY_SESSION_VALUE] = {};
    if (fn) fn(value, sizeof value);
    return value;
}

}  // namespace

namespace harness {

std::vector<std::string> netplay_keys() {
    std::vector<std::string> names;
    for (const Key &k : keys()) names.push_back(k.name);
    return names;
}
// Forgets the keys without running their restore callbacks; call netplay_restore first if applied
// values must be undone.
void reset_netplay_keys() { keys().clear(); }

// False means either an unknown key or a value its callback refused.
bool netplay_apply(const std::string &key, const std::string &value) {
    const Key *k = find(key);
    return k && k->apply(value.c_str()) != 0;
}
// A key without its own offer callback offers its current value; an unknown key gives an empty
// string, as in netplay_get.
std::string netplay_offer(const std::string &key) {
    const Key *k = find(key);
    return k ? call(k->offer ? k->offer : k->get) : "";
}
std::string netplay_get(const std::string &key) {
    const Key *k = find(key);
    return k ? call(k->get) : "";
}
// Runs in registration order over all keys, not just those that had a value applied.
void netplay_restore() {
    for (const Key &k : keys())
        if (k.restore) k.restore();
}

}  // namespace harness

extern "C" {

// Names hold at most 31 characters. Registering a known name swaps its callbacks but keeps its
// position and its offer callback, logs nothing, and works even when the table is full; only a new
// name needs a free slot.
int nes_netplay_session_register(const char *name, nes_netplay_session_get_fn get, nes_netplay_session_apply_fn apply,
                                 nes_netplay_session_restore_fn restore) {
    if (!name || std::strlen(name) >= 32 || !get || !apply) return 0;
    if (Key *k = find(name)) {
        k->get = get;
        k->apply = apply;
        k->restore = restore;
        return 1;  // replaced
    }
    if (keys().size() >= NES_NETPLAY_SESSION_KEYS) return 0;
    keys().push_back({name, get, nullptr, apply, restore});
    harness::log(std::string("netplay key ") + name);
    return 1;
}

// The key must be registered already. A null offer is accepted and brings back the fallback to
// get.
int nes_netplay_session_set_offer(const char *name, nes_netplay_session_get_fn offer) {
    Key *k = name ? find(name) : nullptr;
    if (!k) return 0;
    k->offer = offer;
    return 1;
}

}  // extern "C"

#include "mods/game/vl2_net.h"
#include "mods/game/vl2_brask.h"

namespace harness {

// Takes the current profile, sets fields 0 and 3 to 1 and sends it as text through the "vl2" key's
// apply callback, the path a session value takes. The feature is selected and the load done before
// the profile is read. Returns false if that key is not registered or refuses the text.
bool seal_profile() {
    select_feature("vorlen-2-usa.coop", "coop", true);
    vl2_brask_load(nullptr, nullptr, 0);
    vl2_net_profile p = vl2_net_current();
    p.field[0] = 1;
    p.field[3] = 1;
    char text[NES_NETPLAY_SESSION_VALUE];
    vl2_net_format(p, text, sizeof text);
    return netplay_apply("vl2", text);
}

// Restores every registered key, not only "vl2", and then switches the feature off.
void unseal_profile() {
    netplay_restore();
    select_feature("vorlen-2-usa.coop", "coop", false);
}

}  // namespace harness
