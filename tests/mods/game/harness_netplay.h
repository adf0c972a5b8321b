// The harness's doubles of what the netplay profile asks of its neighbours:
// the mod selection's feature and option queries for the session, the
// catalog switch, the console region, the netplay integration's seat point
// and local slot; and, in its own file (harness_netkeys.cpp), the session
// settings registry, which a test links the real registry in place of.
#pragma once
#include <string>
#include <vector>

namespace harness {

// Mod catalog open (cyc_session_mods_enabled) and the selected features
// ("package/feature"); options go through the harness's option map.
void set_mods_enabled(bool on);
void select_feature(const std::string &package, const std::string &feature, bool on);
void clear_selection();
void set_region(unsigned region);
void set_local_slot(int slot);
// The path nes_mod_netplay_external_rom_path answers (empty: none).
void set_netplay_rom_path(const std::string &path);
// Seat point calls: "enter PACKAGE/FEATURE N" (taken or not) and "leave".
const std::vector<std::string> &seat_calls();
// The player count of the seat point entered, 0 when none.
int seat_players();
// Runner key registrations seen.
int runner_key_calls();
void reset_netplay();

// The registry double: keys registered, in order, and their callbacks.
std::vector<std::string> netplay_keys();
void reset_netplay_keys();
// Calls a key's apply (false for an unknown key), offer (get when none) and
// get; restore calls every key's restore in order.
bool netplay_apply(const std::string &key, const std::string &value);
std::string netplay_offer(const std::string &key);
std::string netplay_get(const std::string &key);
void netplay_restore();

// Seals the live settings as a co-op match (co-op and the character on,
// everything else as it is) through the registered "vl2" key; unseal
// restores them.
bool seal_profile();
void unseal_profile();

}  // namespace harness
