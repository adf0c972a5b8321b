// Two generic runtimes driven from two threads at once: each thread's
// active runtime is its own, so plugins always see the runtime that is
// activating them. Also run under ThreadSanitizer (tools/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "mods/generic/qmod.h"

namespace {

std::atomic<int> wrong{0};
std::atomic<int> runs{0};

// Checks that the active runtime's plan entry is the one this runtime owns
// and records the call in that runtime's own state.
void plugin() {
  QarnMod::Runtime &rt = QarnMod::state();
  if (!rt.active_plugin || rt.active_plugin->package_id != rt.game_id) ++wrong;
  rt.last_error += "x";
  ++runs;
}

void drive(const std::string &game) {
  qmod_handle h = qmod_create();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(qmod_register_plugin(h, "shared-id", nullptr, plugin), 1);
  ASSERT_EQ(qmod_bind_plan(h, game.c_str(), std::string(64, 'a').c_str(), std::string(64, 'c').c_str()), 1);
  h->target_verified = true;
  QarnMod::ResolvedPlugin entry;
  entry.plugin_id = "shared-id";
  entry.package_id = game;
  entry.activate = plugin;
  h->committed.plan = {entry, entry};
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(qmod_activate(h), 1);
    EXPECT_EQ(qmod_bind_plan(h, "", "", ""), 0);
    EXPECT_EQ(qmod_bind_plan(h, game.c_str(), std::string(64, 'a').c_str(), std::string(64, 'c').c_str()), 1);
  }
  EXPECT_EQ(QarnMod::active_runtime, nullptr);
  qmod_destroy(h);
}

TEST(GenericThreads, TwoRuntimesOnTwoThreads) {
  std::thread a(drive, "game-a"), b(drive, "game-b");
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(runs.load(), 2 * 500 * 2);
}

} // namespace
