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

// One guarded byte patch: `length` bytes (at least 1) at `offset` of the
// engine's byte space `space` (an id), expected to hold `expected` before the
// batch writes `replacement`.
struct qmod_patch {
  const char *space;
  std::uint64_t offset;
  const std::uint8_t *expected;
  const std::uint8_t *replacement;
  std::uint64_t length;
};

// The host engine's operations for qmod_apply; `user` is passed back first.
// Every operation but `end` answers non-zero for success.
struct qmod_engine {
  void *user;
  const char *game_id;
  const char *rom_sha256;
  int (*begin)(void *user);
  int (*read)(void *user, const char *space, std::uint64_t offset, std::uint8_t *buffer, std::uint64_t length);
  int (*write)(void *user, const char *space, std::uint64_t offset, const std::uint8_t *bytes,
               std::uint64_t length);
  int (*claim_hook)(void *user, const char *hook);
  void (*end)(void *user, int commit);
};

// A new runtime, or null when memory is exhausted.
qmod_handle qmod_create(void);
// Frees the runtime; null is ignored. Not while the runtime is active.
void qmod_destroy(qmod_handle runtime);
// The last error text; "Null mod context" for a null handle. Does not bind.
const char *qmod_error(qmod_handle runtime);

// The SHA-256 of `count` bytes into digest; 1. 0 for a null digest, or
// null data with a non-zero count.
int qmod_sha256_bytes(const void *data, std::size_t count, std::uint8_t digest[32]);

// Initialises the runtime over a mods folder (null: "mods") for one game and
// the SHA-256 of its image; 1, else 0 with the reason in qmod_error.
int qmod_initialize(qmod_handle runtime, const char *mods_root, const char *game_id, const char *rom_sha256);
// Installs a ".qmod" archive into the catalog and selects it; 1 or 0. 0
// without touching the error when the runtime is not initialised.
int qmod_install(qmod_handle runtime, const char *archive_path);
// Commits the selection for the image at rom_path: state.toml written, plan
// bound, identity set; 1 or 0.
int qmod_commit(qmod_handle runtime, const char *rom_path);
// Applies the patches and claims the hooks as one engine transaction with
// rollback; 1 applied (digest written when not null), 0 refused or rolled
// back, -1 when a restoring write was refused (guest execution must stop).
int qmod_apply(qmod_handle runtime, const qmod_patch *patches, std::uint32_t patch_count, const char *const *hooks,
               std::uint32_t hook_count, const qmod_engine *engine, std::uint8_t digest[32]);

// For a host holding only a handle: the frame tick, deactivation and reset
// callback registration of the internal_mod_ entries below, with the handle
// active for the call. 1, else 0 (also for a null handle).
int qmod_frame_tick(qmod_handle runtime);
int qmod_deactivate(qmod_handle runtime);
int qmod_register_reset_callback(qmod_handle runtime, qmod_callback callback);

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
int internal_mod_runtime_initialize_c(const char *mods_root, const char *game_id, const char *rom_sha256);
int internal_mod_install_archive(const char *archive_path);
int internal_mod_runtime_commit_c(const char *rom_path);

} // extern "C"
