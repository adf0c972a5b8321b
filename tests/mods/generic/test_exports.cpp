// The built program links the generic mod runtime whole: nm lists every
// exported entry of the flat interface as a defined text symbol with C
// linkage (unmangled), though nothing in the program calls them.
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/child_process.h"
#include "tests/scratch_dir.h"

// Runs nm on the program, collects its global code symbols, then looks up each entry by its plain
// name.
TEST(Exports, ProgramListsEveryEntry) {
  ScratchDir dir("genexports");
  const ChildExit nm = run_program({{"nm", "--defined-only", VORLEN2}, dir / "nm.out"}, 120);
  // Shows at most 400 characters of output, since a full symbol list would swamp the report.
  ASSERT_EQ(nm.code, 0) << nm.out.substr(0, 400);
  std::set<std::string> text;
  std::istringstream lines(nm.out);
  std::string address, kind, name;
  // Each line holds an address, a kind letter and a name. Undefined symbols have no address and
  // would shift these fields, which is why --defined-only is passed. Capital T means global code;
  // a lowercase t is local to its object file and is not collected.
  while (lines >> address >> kind && std::getline(lines >> std::ws, name))
    if (kind == "T") text.insert(name);
  const char *entries[] = {
      "qmod_create", "qmod_destroy", "qmod_error", "qmod_sha256_bytes", "qmod_initialize", "qmod_install",
      "qmod_feature_count", "qmod_feature_at", "qmod_enable", "qmod_option_set", "qmod_resource_set",
      "qmod_diagnostic_count", "qmod_diagnostic_at", "qmod_commit", "qmod_register_plugin", "qmod_bind_plan",
      "qmod_identity", "qmod_activate", "qmod_apply", "qmod_option_get", "qmod_resource_get", "qmod_asset_get",
      "qmod_frame_tick", "qmod_deactivate", "qmod_register_reset_callback",
      "internal_mod_enable", "internal_mod_set_option", "internal_mod_register_activation_plugin",
      "internal_mod_register_exclusive_plugin", "internal_mod_register_reset_callback",
      "internal_mod_register_frame_callback", "internal_mod_runtime_activate_plugins_c",
      "internal_mod_runtime_deactivate", "internal_mod_runtime_frame_tick_c", "internal_mod_runtime_identity_c",
      "internal_mod_runtime_last_error_c", "internal_mod_option", "internal_mod_resource", "internal_mod_asset",
      "internal_mod_runtime_initialize_c", "internal_mod_install_archive", "internal_mod_runtime_commit_c",
  };
  // An entry compiled with C++ linkage would be listed under a mangled name, so its count here
  // would be 0.
  for (const char *entry : entries) EXPECT_EQ(text.count(entry), 1u) << entry;
}
