// Doubles of the session's mod queries, the console region and the netplay
// integration's seat point and local slot (see harness_netplay.h).
#include "tests/mods/game/harness_netplay.h"

#include <cstdio>
#include <set>

#include "cyc/cyc_session.h"
#include "mods/runtime/nes_mod.h"
#include "net/game/cyc_net.h"
#include "nes/hw_machine.h"

namespace {

// The setters below fill this state and the doubles answer from it. Its defaults are what a fresh
// or reset harness reports: mods off, nothing selected, region 0, slot -1.
struct Net {
    bool mods = false;
    std::set<std::string> selected;
    unsigned region = 0;
    int slot = -1;
    std::string rom_path;
    std::vector<std::string> seat_calls;
    int players = 0;
    int runner_keys = 0;
};

// Built on first use, so a call made during another object's static initialisation still finds it
// constructed.
Net &net() {
    static Net n;
    return n;
}

}  // namespace

namespace harness {

void set_mods_enabled(bool on) { net().mods = on; }
void select_feature(const std::string &package, const std::string &feature, bool on) {
    // The set keys on "package/feature" and does not count: selecting a feature twice and clearing
    // it once leaves it off.
    if (on)
        net().selected.insert(package + "/" + feature);
    else
        net().selected.erase(package + "/" + feature);
}
void clear_selection() { net().selected.clear(); }
void set_region(unsigned region) { net().region = region; }
void set_local_slot(int slot) { net().slot = slot; }
void set_netplay_rom_path(const std::string &path) { net().rom_path = path; }
const std::vector<std::string> &seat_calls() { return net().seat_calls; }
int seat_players() { return net().players; }
int runner_key_calls() { return net().runner_keys; }
// The runner key count is carried over the reset; everything else, the seat log included, returns
// to its default.
void reset_netplay() {
    const int runner = net().runner_keys;
    net() = Net{};
    net().runner_keys = runner;
}

}  // namespace harness

bool cyc_session_mods_enabled() { return net().mods; }
unsigned cyc_region() { return net().region; }

extern "C" {

int nes_mod_feature_selected(const char *package_id, const char *feature_id) {
    // Checked before the std::string below, which must not be built from a null pointer.
    if (!package_id || !feature_id) return 0;
    return net().selected.count(std::string(package_id) + "/" + feature_id) ? 1 : 0;
}

const char *nes_mod_netplay_external_rom_path(const char *, const char *, const char *) {
    // The pointer belongs to the stored path, so it holds only until the path is set again or
    // reset.
    return net().rom_path.empty() ? nullptr : net().rom_path.c_str();
}

}  // extern "C"

int nes_netplay_local_slot() { return net().slot; }

bool nes_netplay_seat_point_enter(const char *package_id, const char *feature_id, int players) {
    // Only the feature's selection decides; the mods switch is not consulted here.
    const bool taken = nes_mod_feature_selected(package_id, feature_id) != 0;
    // Logged before the refusal returns, so a refused attempt leaves a trace too, such as "enter
    // p/f 2 refused".
    net().seat_calls.push_back(std::string("enter ") + package_id + "/" + feature_id + " " + std::to_string(players) +
                               (taken ? "" : " refused"));
    if (!taken) {
        std::fprintf(stderr, "[netplay] turn on %s / %s in Mods before opening or joining a room\n", package_id,
                     feature_id);
        return false;
    }
    // A refused entry has returned by now and leaves the previous count as it was.
    net().players = players;
    return true;
}

void nes_netplay_seat_point_leave() {
    net().seat_calls.push_back("leave");
    net().players = 0;
}

void nes_runner_register_session_keys() { ++net().runner_keys; }

