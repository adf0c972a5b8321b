// Registry, plan binding, activation, frame tick and deactivation. The
// callback lists are walked by index, so a callback that registers another
// one cannot invalidate the walk.
#include "mods/generic/plugins.h"

#include <algorithm>
#include <cstring>

#include "mods/generic/qmod.h"

namespace QarnMod {
namespace {

// The size is read again on each pass, so a callback appended during the walk still runs in that
// walk, and a cleared list ends it. The pointer is copied out first because a push_back inside the
// call may move the vector's storage.
void run_callbacks(Runtime &rt, std::vector<Callback> Runtime::*list) {
  for (std::size_t i = 0; i < (rt.*list).size(); ++i)
    if (Callback cb = (rt.*list)[i]) cb();
}

// Tests active_runtime directly instead of calling state(), so a missing runtime gives 0 and no
// exception. A callback already in the list also answers 1 but gets no second entry, so it runs
// once per walk.
int add_callback(std::vector<Callback> Runtime::*list, Callback callback) {
  if (!active_runtime || !callback) return 0;
  std::vector<Callback> &callbacks = active_runtime->*list;
  if (std::find(callbacks.begin(), callbacks.end(), callback) != callbacks.end()) return 1;
  try {
    callbacks.push_back(callback);
  } catch (...) {
    return 0;
  }
  return 1;
}

// Upper-case digits are refused because nibble() decodes only 0-9 and a-f.
bool hex64(const char *text) {
  if (std::strlen(text) != 64) return false;
  for (const char *c = text; *c; ++c)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  return true;
}

// Needs a character that hex64() has accepted. Digits sort below letters, so one comparison picks
// the branch: '7' gives 7, 'c' gives 99 - 97 + 10 = 12.
std::uint8_t nibble(char c) { return std::uint8_t(c <= '9' ? c - '0' : c - 'a' + 10); }

// Clears active_plugin however the activation ends, so the plugin lookups
// never answer outside an activation function.
struct ActivePluginReset {
  Runtime &rt;
  ~ActivePluginReset() { rt.active_plugin = nullptr; }
};

} // namespace

bool register_plugin(Runtime &runtime, const char *plugin_id, Callback activate) {
  if (!plugin_id || !activate || !valid_id(plugin_id)) return false;
  const auto found = runtime.plugins.find(plugin_id);
  // Function pointers are compared, so a host may repeat its registrations, while a different
  // function cannot take over an id.
  if (found != runtime.plugins.end()) return found->second.activate == activate;
  runtime.plugins[plugin_id] = RegisteredPlugin{activate, ""};
  return true;
}

bool register_exclusive_plugin(Runtime &runtime, const char *plugin_id, const char *group, Callback activate) {
  if (!group || !valid_id(group) || !register_plugin(runtime, plugin_id, activate)) return false;
  // The entry exists by now. An empty group means the plugin is new or was registered plain, and
  // it then joins this group. When the group is refused below, the registration itself stays.
  std::string &current = runtime.plugins[plugin_id].exclusive_group;
  if (!current.empty() && current != group) return false;
  current = group;
  return true;
}

void mod_runtime_activate_plugins() {
  Runtime &rt = state();
  if (!rt.target_verified || !rt.plan_bound) return;
  ActivePluginReset reset{rt};
  // Cleared before the reset callbacks run, so frame callbacks from an earlier activation do not
  // pile up, while those added by a reset callback or an activation function are kept.
  rt.frame_callbacks.clear();
  run_callbacks(rt, &Runtime::reset_callbacks);
  for (std::size_t i = 0; i < rt.committed.plan.size(); ++i) {
    // active_plugin will point into this vector, so the committed plan must not be replaced or
    // resized while an activation function runs.
    const ResolvedPlugin &entry = rt.committed.plan[i];
    rt.active_plugin = &entry;
    if (entry.activate) entry.activate();
  }
}

} // namespace QarnMod

using namespace QarnMod;

extern "C" {

int internal_mod_register_activation_plugin(const char *plugin_id, qmod_callback activate) {
  return register_plugin(state(), plugin_id, activate) ? 1 : 0;
}

int internal_mod_register_exclusive_plugin(const char *plugin_id, const char *group, qmod_callback activate) {
  return register_exclusive_plugin(state(), plugin_id, group, activate) ? 1 : 0;
}

int qmod_register_plugin(qmod_handle runtime, const char *plugin_id, const char *group, qmod_callback activate) {
  return guarded_entry(runtime, [&] {
    // An empty group counts as none. Both entries work on state(), which is this handle inside
    // guarded_entry.
    return group && *group ? internal_mod_register_exclusive_plugin(plugin_id, group, activate)
                           : internal_mod_register_activation_plugin(plugin_id, activate);
  });
}

int qmod_bind_plan(qmod_handle runtime, const char *game_id, const char *rom_sha256, const char *plan_identity) {
  return guarded_entry(runtime, [&] {
    Runtime &rt = state();
    if (!game_id || !*game_id || !rom_sha256 || !plan_identity || !hex64(rom_sha256) || !hex64(plan_identity)) {
      rt.last_error = "Invalid resolved-plan identity";
      return 0;
    }
    // Both copies are made before the runtime is touched, so running out of memory here leaves the
    // earlier binding whole; the steps after it only move or assign bytes.
    std::string game = game_id, rom = rom_sha256;
    for (int i = 0; i < 32; ++i)
      rt.identity[i] = std::uint8_t(nibble(plan_identity[2 * i]) << 4 | nibble(plan_identity[2 * i + 1]));
    rt.game_id = std::move(game);
    rt.rom_sha256 = std::move(rom);
    rt.plan_bound = true;
    rt.last_error.clear();
    return 1;
  });
}

void qmod_identity(qmod_handle runtime, std::uint8_t out[32]) {
  if (runtime && out) std::memcpy(out, runtime->identity.data(), 32);
}

int qmod_activate(qmod_handle runtime) {
  return guarded_entry(runtime, [] {
    // Refuses without setting an error text; last_error keeps what it held.
    if (!state().plan_bound) return 0;
    mod_runtime_activate_plugins();
    return 1;
  });
}

int internal_mod_register_reset_callback(qmod_callback callback) {
  return add_callback(&Runtime::reset_callbacks, callback);
}

int internal_mod_register_frame_callback(qmod_callback callback) {
  return add_callback(&Runtime::frame_callbacks, callback);
}

void internal_mod_runtime_activate_plugins_c(void) { mod_runtime_activate_plugins(); }

void internal_mod_runtime_frame_tick_c(void) { run_callbacks(state(), &Runtime::frame_callbacks); }

void internal_mod_runtime_deactivate(void) {
  Runtime &rt = state();
  // Frame callbacks go first, so those a reset callback registers survive. The reset callbacks,
  // the bound plan and the identity all stay, so the runtime can be activated again.
  rt.frame_callbacks.clear();
  ActivePluginReset reset{rt};
  run_callbacks(rt, &Runtime::reset_callbacks);
}

void internal_mod_runtime_identity_c(std::uint8_t out[32]) {
  if (!out) return;
  std::memcpy(out, state().identity.data(), 32);
}

// Points into last_error, so copy the text before a call that may change it.
const char *internal_mod_runtime_last_error_c(void) { return state().last_error.c_str(); }

int qmod_frame_tick(qmod_handle runtime) {
  return guarded_entry(runtime, [] {
    internal_mod_runtime_frame_tick_c();
    return 1;
  });
}

int qmod_deactivate(qmod_handle runtime) {
  return guarded_entry(runtime, [] {
    internal_mod_runtime_deactivate();
    return 1;
  });
}

int qmod_register_reset_callback(qmod_handle runtime, qmod_callback callback) {
  return guarded_entry(runtime, [&] { return internal_mod_register_reset_callback(callback); });
}

} // extern "C"
