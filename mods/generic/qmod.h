// The generic mod runtime's flat interface. qmod_ functions take the runtime
// handle first, make it the thread's active runtime for the call, return 1 or
// 0 (or a count or a text where stated), keep the reason of a failure as the
// runtime's last error and never let an exception out. internal_mod_
// functions act on the thread's active runtime (they are meant for plugin
// code that runs inside a qmod_ call) and let exceptions pass, except where
// stated.
#pragma once
#include <cstddef>
#include <cstdint>

#include "mods/generic/runtime.h"

extern "C" {

typedef QarnMod::Runtime *qmod_handle;
typedef void (*qmod_callback)(void);

// Texts point into the runtime; valid until the next call that changes its
// catalog, selection or validation.
struct qmod_feature_view {
  const char *package_id;
  const char *feature_id;
  const char *name;
  const char *description;
  std::uint8_t enabled; // effective state, 1 or 0
};

struct qmod_diagnostic_view {
  const char *package_id;
  const char *feature_id;
  const char *other_package_id;
  const char *other_feature_id;
  const char *scope;
  const char *message;
};

// A new runtime, or null when memory is exhausted.
qmod_handle qmod_create(void);
// Frees the runtime; null is ignored. Not while the runtime is active.
void qmod_destroy(qmod_handle runtime);
// The last error text; "Null mod context" for a null handle. Does not bind.
const char *qmod_error(qmod_handle runtime);

// Registry and activation.
int qmod_register_plugin(qmod_handle runtime, const char *plugin_id, const char *group, qmod_callback activate);
int qmod_bind_plan(qmod_handle runtime, const char *game_id, const char *rom_sha256, const char *plan_identity);
void qmod_identity(qmod_handle runtime, std::uint8_t out[32]);
int qmod_activate(qmod_handle runtime);

// Selection.
int qmod_feature_count(qmod_handle runtime);
int qmod_feature_at(qmod_handle runtime, int index, qmod_feature_view *view);
int qmod_enable(qmod_handle runtime, const char *package_id, const char *feature_id, int enabled);
int qmod_option_set(qmod_handle runtime, const char *package_id, const char *feature_id, const char *option_id,
                    const char *value);
int qmod_resource_set(qmod_handle runtime, const char *package_id, const char *feature_id, const char *resource_id,
                      const char *path);
// Read the handle directly: neither bind nor touch the last error.
int qmod_diagnostic_count(qmod_handle runtime);
int qmod_diagnostic_at(qmod_handle runtime, int index, qmod_diagnostic_view *view);

// Plugin lookups: answer only inside the activation function of the plan
// entry being activated. Copy a NUL-terminated text into buffer when it fits
// with its NUL in capacity; 1, else 0 with the buffer untouched.
int qmod_option_get(qmod_handle runtime, const char *option_id, char *buffer, std::uint32_t capacity);
int qmod_resource_get(qmod_handle runtime, const char *resource_id, char *buffer, std::uint32_t capacity);
int qmod_asset_get(qmod_handle runtime, const char *relative_path, char *buffer, std::uint32_t capacity);

// On the active runtime.
int internal_mod_enable(const char *package_id, const char *feature_id, int enabled);
int internal_mod_set_option(const char *package_id, const char *feature_id, const char *option_id,
                            const char *value);
int internal_mod_register_activation_plugin(const char *plugin_id, qmod_callback activate);
int internal_mod_register_exclusive_plugin(const char *plugin_id, const char *group, qmod_callback activate);
// 1 when registered or already there; 0 for null, and 0 without an active
// runtime (no exception).
int internal_mod_register_reset_callback(qmod_callback callback);
int internal_mod_register_frame_callback(qmod_callback callback);
void internal_mod_runtime_activate_plugins_c(void);
void internal_mod_runtime_deactivate(void);
void internal_mod_runtime_frame_tick_c(void);
// Copies the identity; a null buffer returns before the runtime is looked up.
void internal_mod_runtime_identity_c(std::uint8_t out[32]);
const char *internal_mod_runtime_last_error_c(void);
int internal_mod_option(const char *option_id, char *buffer, std::uint32_t capacity);
int internal_mod_resource(const char *resource_id, char *buffer, std::uint32_t capacity);
int internal_mod_asset(const char *relative_path, char *buffer, std::uint32_t capacity);

} // extern "C"
