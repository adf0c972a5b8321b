// The generic runtime's plugin registry, plan binding, activation with its
// reset and frame callbacks, deactivation, and the flat entries' boundary
// (null handles, exceptions, nesting).
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mods/generic/plugins.h"
#include "mods/generic/qmod.h"

using namespace QarnMod;

namespace {

// Shared by the tests of one process, so a test that reads it clears it first.
std::vector<std::string> calls; // what the callbacks below saw, in order

void reset_a() { calls.push_back("reset A"); }
void reset_b() { calls.push_back("reset B"); }
void frame_f() { calls.push_back("frame F"); }
// Runs inside qmod_activate, which has made the runtime active and pointed active_plugin at the
// plan entry being run. That is why the registration, which takes no handle, finds a runtime and
// returns 1.
void plugin_one() {
  calls.push_back("one as " + state().active_plugin->plugin_id);
  EXPECT_EQ(internal_mod_register_frame_callback(frame_f), 1);
}
void plugin_two() { calls.push_back("two as " + state().active_plugin->plugin_id); }
// Logs before it throws, so the test can see that it was reached and that nothing ran after it.
void plugin_throws_std() {
  calls.push_back("throws");
  throw std::runtime_error("plugin broke");
}
// An int carries no what() text, so the runtime has to fall back on a fixed message.
void plugin_throws_other() {
  calls.push_back("throws");
  throw 42;
}

// Makes a runtime active on this thread for the scope, as a qmod_ entry would.
struct Bound {
  // Kept so that scopes can nest: the destructor puts back whatever was active before, which may
  // be null.
  Runtime *previous;
  explicit Bound(Runtime *rt) : previous(active_runtime) { active_runtime = rt; }
  ~Bound() { active_runtime = previous; }
};

ResolvedPlugin entry(const char *id, Callback activate) {
  ResolvedPlugin p;
  p.plugin_id = id;
  p.package_id = "pkg";
  p.feature_id = "main";
  p.activate = activate;
  return p;
}

// A runtime whose committed plan is `plan`, target verified and bound.
void ready(Runtime &rt, std::vector<ResolvedPlugin> plan) {
  // Set by hand because qmod_bind_plan leaves it false, and without it qmod_activate returns 1 but
  // runs nothing.
  rt.target_verified = true;
  rt.plan_bound = true;
  rt.committed.plan = std::move(plan);
}

// Repeating an id with the same callback succeeds, while another callback for that id is refused
// and the first one stays. A group can be added to a plain plugin later, but not changed once it
// is set.
TEST(GenericPlugins, Registry) {
  Runtime rt;
  EXPECT_EQ(qmod_register_plugin(nullptr, "a", nullptr, plugin_one), 0);
  EXPECT_EQ(qmod_register_plugin(&rt, nullptr, nullptr, plugin_one), 0);
  EXPECT_EQ(qmod_register_plugin(&rt, "a", nullptr, nullptr), 0);
  EXPECT_EQ(qmod_register_plugin(&rt, "Bad", nullptr, plugin_one), 0);
  EXPECT_EQ(qmod_register_plugin(&rt, "com1", nullptr, plugin_one), 0);
  EXPECT_EQ(qmod_register_plugin(&rt, "x", "Video", plugin_one), 0); // invalid group: nothing registered
  // Has to come before the lookups below, since operator[] on the map inserts an entry for a
  // missing id.
  EXPECT_TRUE(rt.plugins.empty());

  EXPECT_EQ(qmod_register_plugin(&rt, "alpha", nullptr, plugin_one), 1);
  EXPECT_EQ(qmod_register_plugin(&rt, "alpha", nullptr, plugin_one), 1);
  EXPECT_EQ(qmod_register_plugin(&rt, "alpha", nullptr, plugin_two), 0);
  EXPECT_EQ(rt.plugins["alpha"].activate, plugin_one);

  EXPECT_EQ(qmod_register_plugin(&rt, "beta", "", plugin_two), 1); // empty group: plain
  EXPECT_EQ(rt.plugins["beta"].exclusive_group, "");
  EXPECT_EQ(qmod_register_plugin(&rt, "beta", "video", plugin_two), 1);
  EXPECT_EQ(rt.plugins["beta"].exclusive_group, "video");
  EXPECT_EQ(qmod_register_plugin(&rt, "beta", "video", plugin_two), 1);
  EXPECT_EQ(qmod_register_plugin(&rt, "beta", "audio", plugin_two), 0);
  EXPECT_EQ(rt.plugins["beta"].exclusive_group, "video");
  EXPECT_EQ(qmod_register_plugin(&rt, "beta", nullptr, plugin_two), 1); // plain again keeps the group
  EXPECT_EQ(rt.plugins["beta"].exclusive_group, "video");

  {
    // These entries take no handle and work on the active runtime. An exclusive registration needs
    // a group, so null is refused here, whereas qmod_register_plugin takes null as plain.
    Bound bound(&rt);
    EXPECT_EQ(internal_mod_register_exclusive_plugin("gamma", nullptr, plugin_one), 0);
    EXPECT_EQ(internal_mod_register_exclusive_plugin("gamma", "audio", plugin_one), 1);
    EXPECT_EQ(internal_mod_register_activation_plugin("delta", plugin_two), 1);
  }
  EXPECT_EQ(rt.plugins.size(), 4u);
  EXPECT_EQ(rt.plugins["gamma"].exclusive_group, "audio");
  EXPECT_EQ(std::string(qmod_error(&rt)), ""); // refusals set no text
}

// A refused binding may change nothing but the error text; an accepted one decodes the 64 hex
// digits of the identity into 32 bytes.
TEST(GenericPlugins, BindPlan) {
  const std::string rom(64, 'a');
  std::string identity;
  // Each turn adds one rising and one falling digit: 0f, 1e, 2d and so on to f0, then the same
  // sixteen pairs again, 64 digits in all. The two digits of a pair differ, so swapped halves of a
  // byte would show.
  for (int i = 0; i < 32; ++i) identity += "0123456789abcdef"[i % 16], identity += "fedcba9876543210"[i % 16];
  struct Row {
    const char *what;
    const char *game, *rom, *identity;
  };
  const std::string short_rom(63, 'a'), upper(64, 'A'), long_rom(65, 'a');
  const std::vector<Row> refused = {
      {"null game", nullptr, rom.c_str(), identity.c_str()},
      {"empty game", "", rom.c_str(), identity.c_str()},
      {"null digest", "g", nullptr, identity.c_str()},
      {"null identity", "g", rom.c_str(), nullptr},
      {"63 characters", "g", short_rom.c_str(), identity.c_str()},
      {"65 characters", "g", rom.c_str(), long_rom.c_str()},
      {"upper case", "g", upper.c_str(), identity.c_str()},
      {"upper-case identity", "g", rom.c_str(), upper.c_str()},
  };
  Runtime rt;
  rt.game_id = "before";
  for (const Row &r : refused) {
    EXPECT_EQ(qmod_bind_plan(&rt, r.game, r.rom, r.identity), 0) << r.what;
    EXPECT_STREQ(qmod_error(&rt), "Invalid resolved-plan identity") << r.what;
    EXPECT_FALSE(rt.plan_bound);
    EXPECT_EQ(rt.game_id, "before");
    EXPECT_EQ(rt.identity, (std::array<std::uint8_t, 32>{}));
  }
  EXPECT_EQ(qmod_bind_plan(nullptr, "g", rom.c_str(), identity.c_str()), 0);

  // Put in before binding to show that a new binding does not clear the committed plan.
  rt.committed.plan.push_back(entry("kept", plugin_one));
  EXPECT_EQ(qmod_bind_plan(&rt, "vorlen", rom.c_str(), identity.c_str()), 1);
  EXPECT_STREQ(qmod_error(&rt), "");
  EXPECT_TRUE(rt.plan_bound);
  EXPECT_FALSE(rt.target_verified);
  EXPECT_EQ(rt.game_id, "vorlen");
  EXPECT_EQ(rt.rom_sha256, rom);
  EXPECT_EQ(rt.committed.plan.size(), 1u);
  std::uint8_t out[32];
  qmod_identity(&rt, out);
  // For i = 1 this is 1 << 4 | 14, or 0x1e, which matches the digits "1e" built above.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], std::uint8_t((i % 16) << 4 | (15 - i % 16))) << i;
  qmod_identity(nullptr, out); // nothing happens
  qmod_identity(&rt, nullptr);
  std::uint8_t active[32] = {};
  {
    Bound bound(&rt);
    internal_mod_runtime_identity_c(active);
    internal_mod_runtime_identity_c(nullptr);
  }
  EXPECT_EQ(std::memcmp(active, out, 32), 0);
}

TEST(GenericPlugins, ActivateNeedsABoundPlanAndAVerifiedTarget) {
  calls.clear();
  Runtime rt;
  rt.committed.plan.push_back(entry("one", plugin_one));
  {
    Bound bound(&rt);
    EXPECT_EQ(internal_mod_register_reset_callback(reset_a), 1);
  }
  EXPECT_EQ(qmod_activate(nullptr), 0);
  EXPECT_EQ(qmod_activate(&rt), 0); // fresh: nothing bound
  EXPECT_STREQ(qmod_error(&rt), "");
  EXPECT_EQ(qmod_bind_plan(&rt, "g", std::string(64, 'a').c_str(), std::string(64, 'b').c_str()), 1);
  // A return of 1 does not mean that plugins ran: with the target unverified, neither the reset
  // callback nor the plan entry is called. The unbound runtime above returned 0 instead, and
  // without an error text.
  EXPECT_EQ(qmod_activate(&rt), 1); // bound, but the target was never verified
  EXPECT_TRUE(calls.empty());
}

TEST(GenericPlugins, ActivationAndDeactivationRunTheCallbacks) {
  calls.clear();
  Runtime rt;
  // The entry without a callback is passed over and does not make the activation fail.
  ready(rt, {entry("one", plugin_one), entry("two", plugin_two), entry("none", nullptr)});
  EXPECT_EQ(internal_mod_register_reset_callback(reset_a), 0); // no active runtime: refused, no exception
  {
    Bound bound(&rt);
    EXPECT_EQ(internal_mod_register_reset_callback(reset_a), 1);
    EXPECT_EQ(internal_mod_register_reset_callback(reset_b), 1);
    EXPECT_EQ(internal_mod_register_reset_callback(reset_a), 1); // once in the list
    EXPECT_EQ(internal_mod_register_reset_callback(nullptr), 0);
    EXPECT_EQ(internal_mod_register_frame_callback(nullptr), 0);
  }
  rt.last_error = "earlier";
  // Reset callbacks come first, in the order registered, then the plugins in plan order, each
  // seeing its own id in active_plugin.
  const std::vector<std::string> activation = {"reset A", "reset B", "one as one", "two as two"};
  EXPECT_EQ(qmod_activate(&rt), 1);
  EXPECT_EQ(calls, activation);
  EXPECT_EQ(rt.last_error, "earlier"); // a successful activation leaves it
  EXPECT_EQ(rt.active_plugin, nullptr);
  EXPECT_EQ(rt.frame_callbacks, std::vector<Callback>{frame_f});

  calls.clear();
  EXPECT_EQ(qmod_activate(&rt), 1); // the first run's frame callbacks do not pile up
  EXPECT_EQ(calls, activation);
  EXPECT_EQ(rt.frame_callbacks, std::vector<Callback>{frame_f});

  // The tick, deactivate and activate entries below take no handle, so the runtime stays active to
  // the end of the test.
  Bound bound(&rt);
  calls.clear();
  internal_mod_runtime_frame_tick_c();
  internal_mod_runtime_frame_tick_c();
  EXPECT_EQ(calls, (std::vector<std::string>{"frame F", "frame F"}));

  calls.clear();
  // Runs the reset callbacks and drops the frame callbacks, but keeps the plan and the reset list,
  // so the activation at the end repeats the full sequence.
  internal_mod_runtime_deactivate();
  EXPECT_EQ(calls, (std::vector<std::string>{"reset A", "reset B"}));
  EXPECT_TRUE(rt.frame_callbacks.empty());
  internal_mod_runtime_frame_tick_c();
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_TRUE(rt.plan_bound); // the next activation runs the same plan

  calls.clear();
  internal_mod_runtime_activate_plugins_c();
  EXPECT_EQ(calls, activation);
}

TEST(GenericPlugins, ExceptionsStopTheRunAndRestoreTheActiveRuntime) {
  struct Row {
    Callback thrower;
    const char *text;
  };
  for (const Row &r : {Row{plugin_throws_std, "plugin broke"}, Row{plugin_throws_other, "Mod core operation failed"}}) {
    calls.clear();
    // With outer active before the call, its return to active_runtime can be checked, and its
    // empty error text shows that the message went to rt. Both are declared before bound, so bound
    // is destroyed first and active_runtime is not left pointing at a dead object.
    Runtime outer, rt;
    ready(rt, {entry("bad", r.thrower), entry("two", plugin_two)});
    Bound bound(&outer);
    EXPECT_EQ(qmod_activate(&rt), 0);
    EXPECT_STREQ(qmod_error(&rt), r.text);
    EXPECT_EQ(calls, std::vector<std::string>{"throws"}); // the later plugin is not called
    EXPECT_EQ(active_runtime, &outer);
    EXPECT_EQ(rt.active_plugin, nullptr);
    EXPECT_STREQ(qmod_error(&outer), "");
  }
}

// A plugin callback takes no arguments, so it reaches the second runtime through this pointer,
// which the test sets before activating.
Runtime *second_runtime = nullptr;
// Calls two entries on another runtime, one that succeeds and one that is refused, while its own
// activation is still running. Afterwards both the active runtime and its active_plugin must be as
// they were.
void plugin_calls_another_runtime() {
  Runtime *self = active_runtime;
  EXPECT_EQ(qmod_register_plugin(second_runtime, "nested", nullptr, plugin_two), 1);
  EXPECT_EQ(qmod_bind_plan(second_runtime, "", "", ""), 0);
  calls.push_back(active_runtime == self && state().active_plugin->plugin_id == "outer" ? "outer again" : "lost");
}

TEST(GenericPlugins, NestedEntriesRestoreTheOuterRuntime) {
  calls.clear();
  Runtime rt, second;
  second_runtime = &second;
  ready(rt, {entry("outer", plugin_calls_another_runtime)});
  EXPECT_EQ(qmod_activate(&rt), 1);
  EXPECT_EQ(calls, std::vector<std::string>{"outer again"});
  EXPECT_EQ(second.plugins.count("nested"), 1u);
  EXPECT_STREQ(qmod_error(&second), "Invalid resolved-plan identity");
  EXPECT_STREQ(qmod_error(&rt), "");
  EXPECT_EQ(active_runtime, nullptr);
}

TEST(GenericPlugins, FlatBoundary) {
  EXPECT_STREQ(qmod_error(nullptr), "Null mod context");
  qmod_handle h = qmod_create();
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(qmod_error(h), "");
  EXPECT_FALSE(h->plan_bound);
  qmod_destroy(h);
  qmod_destroy(nullptr);
  // A new thread starts without an active runtime. The entries answer that differently: the first
  // three throw std::logic_error, while the callback registration returns 0.
  std::thread([] {
    EXPECT_THROW(internal_mod_runtime_last_error_c(), std::logic_error);
    EXPECT_THROW(internal_mod_runtime_frame_tick_c(), std::logic_error);
    EXPECT_THROW(internal_mod_register_activation_plugin("a", plugin_one), std::logic_error);
    internal_mod_runtime_identity_c(nullptr); // returns before looking for a runtime
    EXPECT_EQ(internal_mod_register_frame_callback(frame_f), 0);
  }).join();
  Runtime rt;
  rt.last_error = "text";
  Bound bound(&rt);
  EXPECT_STREQ(internal_mod_runtime_last_error_c(), "text");
}

} // namespace
