// Every case of the suite starts from the runtime and plugin registries a
// new process has, as it does when ctest runs it in a process of its own:
// both are one per process, and a case that runs after another in the same
// process (the test binary run directly) must not see what that one left.
#include <gtest/gtest.h>

#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"

namespace {

struct FreshRuntime : ::testing::EmptyTestEventListener {
  std::map<std::string, ZUVUdoz::RegisteredPlugin> plugins;
  std::vector<nes_mod_reset_fn> resets;
  std::map<std::string, std::string> local_only;

  void OnTestProgramStart(const ::testing::UnitTest &) override {
    plugins = ZUVUdoz::registered_plugins();
    resets = ZUVUdoz::reset_callbacks();
    local_only = ZUVUdoz::local_only_plugins();
  }
  void OnTestStart(const ::testing::TestInfo &) override {
    ZUVUdoz::state() = ZUVUdoz::Runtime{};
    ZUVUdoz::registered_plugins() = plugins;
    ZUVUdoz::reset_callbacks() = resets;
    ZUVUdoz::local_only_plugins() = local_only;
    ZUVUdoz::local_only_features.clear();
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRuntime);
  return true;
}();

} // namespace
