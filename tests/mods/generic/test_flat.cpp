// The flat interface's boundary: every entry with a null handle, the error
// texts, qmod_sha256_bytes, nested calls of two runtimes, exceptions caught
// at the binding entries with the previous active runtime back, and the
// internal_mod_ entries outside any call.
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "mods/generic/qmod.h"
#include "mods/runtime/qmod_sha256.h"
#include "tests/mods/generic/generic_test_util.h"
#include "tests/scratch_dir.h"

using namespace QarnMod;

namespace {
void noop() {}
} // namespace

// A null handle makes each entry with a result answer 0, and the output arguments stay as they
// were.
TEST(Flat, NullHandle) {
  // The text and the 7 in id are markers: if a call wrote to its output despite the null handle,
  // the checks at the end would see it.
  char buffer[8] = "x";
  qmod_feature_view fv{};
  qmod_diagnostic_view dv{};
  std::uint8_t id[32] = {7};
  EXPECT_STREQ(qmod_error(nullptr), "Null mod context");
  qmod_destroy(nullptr);
  const int results[] = {
      qmod_initialize(nullptr, "m", gentest::kGame, gentest::kRom),
      qmod_install(nullptr, "a.qmod"),
      qmod_feature_count(nullptr),
      qmod_feature_at(nullptr, 0, &fv),
      qmod_enable(nullptr, "p", "f", 1),
      qmod_option_set(nullptr, "p", "f", "o", "v"),
      qmod_resource_set(nullptr, "p", "f", "r", "/x"),
      qmod_diagnostic_count(nullptr),
      qmod_diagnostic_at(nullptr, 0, &dv),
      qmod_commit(nullptr, "/rom"),
      qmod_register_plugin(nullptr, "p", nullptr, noop),
      qmod_bind_plan(nullptr, gentest::kGame, gentest::kRom, gentest::kRom),
      qmod_activate(nullptr),
      qmod_apply(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr),
      qmod_option_get(nullptr, "o", buffer, sizeof buffer),
      qmod_resource_get(nullptr, "r", buffer, sizeof buffer),
      qmod_asset_get(nullptr, "a", buffer, sizeof buffer),
      qmod_frame_tick(nullptr),
      qmod_deactivate(nullptr),
      qmod_register_reset_callback(nullptr, noop),
  };
  // The index printed on a failure is the position in the list above, counted from 0.
  for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], 0) << i;
  qmod_identity(nullptr, id);
  EXPECT_EQ(id[0], 7);
  EXPECT_STREQ(buffer, "x");
  // None of the refused calls may leave a runtime marked as active.
  EXPECT_EQ(active_runtime, nullptr);
  gentest::Handle h;
  // A new handle has an empty error text, which tells it apart from the null handle's message.
  EXPECT_STREQ(qmod_error(h.get()), "");
}

// Null data is accepted only together with length 0 and then hashes as empty input. Null data with
// a length, or a null digest, is refused with 0.
TEST(Flat, Sha256Bytes) {
  std::uint8_t digest[32] = {}, expected[32];
  EXPECT_EQ(qmod_sha256_bytes(nullptr, 0, digest), 1);
  qmod_sha256_compute("", 0, expected);
  EXPECT_EQ(0, std::memcmp(digest, expected, 32));
  EXPECT_EQ(gentest::sha_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(qmod_sha256_bytes(nullptr, 5, digest), 0);
  EXPECT_EQ(qmod_sha256_bytes("abc", 3, nullptr), 0);
  EXPECT_EQ(qmod_sha256_bytes("abc", 3, digest), 1);
  // The first and last byte of the published SHA-256 of "abc" are enough to catch a wrong byte
  // order or a short copy.
  EXPECT_EQ(digest[0], 0xba);
  EXPECT_EQ(digest[31], 0xad);
}

namespace {

// The plugin takes no arguments, so the second handle goes in and the findings come out through
// these globals.
qmod_handle second_runtime = nullptr;
// No count can be -1, so this value left over would mean that the plugin never ran.
int nested_count = -1;
std::string nested_option;
Runtime *active_after_nested = nullptr;

// Calls into the second runtime while the first one is activating, then notes which runtime is
// active and reads an option that only the first one declares.
void nested_plugin() {
  nested_count = qmod_feature_count(second_runtime);
  active_after_nested = active_runtime;
  char buffer[32];
  if (internal_mod_option("level", buffer, sizeof buffer)) nested_option = buffer;
}

} // namespace

// A call on another handle makes that runtime active for its duration and must put the earlier one
// back. Otherwise the rest of the plugin would work on the wrong runtime.
TEST(Flat, SecondRuntimeInsideAnActivation) {
  ScratchDir dir("genflat");
  gentest::Handle first, second;
  Runtime &rt = *first.get();
  gentest::set_target(rt);
  gentest::install(rt, dir / "one",
                   gentest::manifest("pkg", "1.0", gentest::feature("f", "default_enabled = true\n") +
                                                       gentest::plugin("f", "nest") +
                                                       "[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"L\"\n"));
  ASSERT_EQ(qmod_register_plugin(first.get(), "nest", nullptr, nested_plugin), 1);
  gentest::commit(rt);
  Runtime &other = *second.get();
  gentest::set_target(other);
  gentest::install(other, dir / "two", gentest::manifest("a", "1", gentest::feature("x") + gentest::feature("y")));
  // Set before the activation, because the plugin runs inside it.
  second_runtime = second.get();
  ASSERT_EQ(qmod_activate(first.get()), 1) << qmod_error(first.get());
  // The features x and y of the second runtime; the first has only one, so a count of 1 would mean
  // the wrong handle was used.
  EXPECT_EQ(nested_count, 2);
  EXPECT_EQ(active_after_nested, first.get());
  // An option declared without type or default reads as "false".
  EXPECT_EQ(nested_option, "false");
  EXPECT_EQ(active_runtime, nullptr);
}

namespace {

// Not derived from std::exception, so only a catch-all handler stops it and there is no message to
// take over.
struct Odd {};
bool throw_standard = true;
void thrower() {
  if (throw_standard) throw std::runtime_error("callback failed");
  throw Odd{};
}

} // namespace

// An exception from a callback must not leave the interface: the entry answers 0, keeps an error
// text and puts back the runtime that was active before.
TEST(Flat, ExceptionsAtTheBindingEntries) {
  ScratchDir dir("genflat");
  gentest::Handle h, outer;
  const std::string root = dir / "mods";
  // Entries that run host callbacks: initialise, activate, deactivate (reset
  // callbacks) and the frame tick (frame callbacks).
  const std::vector<std::pair<const char *, std::function<int()>>> entries = {
      {"initialize", [&] { return qmod_initialize(h.get(), root.c_str(), gentest::kGame, gentest::kRom); }},
      {"activate", [&] { return qmod_activate(h.get()); }},
      {"deactivate", [&] { return qmod_deactivate(h.get()); }},
      {"frame tick",
       [&] {
         // Set anew for each call, since a deactivation empties the list of frame callbacks.
         h->frame_callbacks = {thrower};
         return qmod_frame_tick(h.get());
       }},
  };
  // Binds a plan directly, so that activation can be tried without packages or a commit.
  ASSERT_EQ(qmod_bind_plan(h.get(), gentest::kGame, gentest::kRom, gentest::kRom), 1);
  // This one registration serves initialise, activate and deactivate, which all run the reset
  // callbacks, in both rounds of the loop.
  ASSERT_EQ(qmod_register_reset_callback(h.get(), thrower), 1);
  for (const bool standard : {true, false}) {
    throw_standard = standard;
    for (const auto &[name, call] : entries) {
      // Both flags are set again before each entry because the one before may have cleared them;
      // initialisation clears plan_bound, for example.
      h->target_verified = true;
      h->plan_bound = true;
      // A different runtime stands in as the caller's, so the check proves that the earlier value
      // is restored and not just set to null.
      active_runtime = outer.get();
      EXPECT_EQ(call(), 0) << name;
      EXPECT_EQ(active_runtime, outer.get()) << name;
      active_runtime = nullptr;
      // A standard exception passes on its own text, while the other kind gets the fixed one.
      EXPECT_STREQ(qmod_error(h.get()), standard ? "callback failed" : "Mod core operation failed") << name;
    }
  }
  // A selection path that is not UTF-8 makes validation throw inside enable
  // and commit.
  h->reset_callbacks.clear();
  // Succeeds now that the throwing reset callback is gone.
  ASSERT_EQ(qmod_initialize(h.get(), root.c_str(), gentest::kGame, gentest::kRom), 1);
  gentest::install(*h.get(), root, gentest::manifest("pkg", "1.0", gentest::feature("f") +
                                                                      "[[resource]]\nfeature = \"f\"\nid = \"r\"\n"
                                                                      "label = \"R\"\n"));
  // The byte 0xff never occurs in UTF-8. Setting the path still answers 1; the failure comes when
  // enabling the feature validates it.
  ASSERT_EQ(qmod_resource_set(h.get(), "pkg", "f", "r", "\xff"), 1);
  EXPECT_EQ(qmod_enable(h.get(), "pkg", "f", 1), 0);
  EXPECT_STREQ(qmod_error(h.get()), "path is not valid UTF-8");
  // The helper behind every binding entry, with any other exception.
  EXPECT_EQ(guarded_entry(h.get(), []() -> int { throw 5; }), 0);
  EXPECT_STREQ(qmod_error(h.get()), "Mod core operation failed");
  EXPECT_EQ(active_runtime, nullptr);
}

// The internal entries take no handle and work on the active runtime. With none active they throw
// to the caller, unlike the guarded qmod_ entries, which answer 0.
TEST(Flat, InternalEntriesOutsideAnyCall) {
  char buffer[8];
  std::uint8_t id[32];
  const std::vector<std::pair<const char *, std::function<void()>>> entries = {
      {"enable", [] { internal_mod_enable("p", "f", 1); }},
      {"set_option", [] { internal_mod_set_option("p", "f", "o", "v"); }},
      {"register_activation_plugin", [] { internal_mod_register_activation_plugin("p", noop); }},
      {"register_exclusive_plugin", [] { internal_mod_register_exclusive_plugin("p", "g", noop); }},
      {"activate_plugins", [] { internal_mod_runtime_activate_plugins_c(); }},
      {"deactivate", [] { internal_mod_runtime_deactivate(); }},
      {"frame_tick", [] { internal_mod_runtime_frame_tick_c(); }},
      {"identity", [&] { internal_mod_runtime_identity_c(id); }},
      {"last_error", [] { internal_mod_runtime_last_error_c(); }},
      {"option", [&] { internal_mod_option("o", buffer, sizeof buffer); }},
      {"resource", [&] { internal_mod_resource("r", buffer, sizeof buffer); }},
      {"asset", [&] { internal_mod_asset("a", buffer, sizeof buffer); }},
      {"initialize", [] { internal_mod_runtime_initialize_c("m", "g", gentest::kRom); }},
      {"install", [] { internal_mod_install_archive("a.qmod"); }},
      {"commit", [] { internal_mod_runtime_commit_c("/rom"); }},
  };
  for (const auto &[name, call] : entries) {
    try {
      call();
      // Reached only when the call returned normally, which would mean it found a runtime it
      // should not have. The loop goes on, so one run reports every such entry.
      ADD_FAILURE() << name << " did not fail";
    } catch (const std::logic_error &e) {
      EXPECT_STREQ(e.what(), "no active mod context") << name;
    }
  }
  // Without a runtime these answer without an exception.
  internal_mod_runtime_identity_c(nullptr);
  // The two callback registrations report a missing runtime as 0, the same answer they give for a
  // null callback.
  EXPECT_EQ(internal_mod_register_reset_callback(noop), 0);
  EXPECT_EQ(internal_mod_register_frame_callback(noop), 0);
}
