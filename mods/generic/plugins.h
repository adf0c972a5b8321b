// The plugin registry and activation: plugins registered under checked ids
// (optionally in an exclusive group), binding a target and plan identity,
// running the committed plan's activation functions in plan order between
// the reset callbacks, the frame tick and deactivation. The flat entries are
// in qmod.h.
#pragma once
#include <string>

#include "mods/generic/runtime.h"

namespace QarnMod {

// Registers a plain plugin on `runtime`. False for a null or invalid id, a
// null function, or an id already registered with another function (the
// first registration stays); registering the same function again succeeds
// and changes nothing. Sets no error text.
bool register_plugin(Runtime &runtime, const char *plugin_id, Callback activate);
// Registers the plugin as above, then puts it in `group`. False for a null
// or invalid group, a refused registration, or a plugin already in another
// group (it keeps that one).
bool register_exclusive_plugin(Runtime &runtime, const char *plugin_id, const char *group, Callback activate);

// Runs the committed plan on the active runtime when its target is verified
// and a plan is bound: empties the frame callbacks, calls the reset
// callbacks, then each plan entry's activation function with that entry as
// active_plugin. active_plugin is null again on every way out. Exceptions
// from callbacks pass to the caller (the rest of the plan is not run).
void mod_runtime_activate_plugins();

} // namespace QarnMod
