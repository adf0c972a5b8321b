// The runtime start on a real mods folder: the identity check, the catalog
// scan, state.toml with its migration and defaults passes, and the first
// validation.
#include <gtest/gtest.h>

#include "mods/runtime/mod_selection.h"
#include "mods/runtime/mod_start.h"
#include "mods/runtime/mod_state_toml.h"
#include "mods/runtime/nes_mod.h"
#include "mods/runtime/nes_mod_runtime.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"
#include "tests/mods/runtime/runtime_test_util.h"
#include "tests/mods/runtime/zip_test_util.h"

namespace fs = std::filesystem;
using namespace ZUVUdoz;
using namespace rttest;

namespace {

const std::string kOn = "default_enabled = true\n";

std::string option(const char *package, const char *feature, const char *id) {
  char buffer[64];
  nes_mod_option_value(package, feature, id, buffer, sizeof buffer);
  return buffer;
}

} // namespace

TEST(Start, TargetIdentityTable) {
  OnDisk disk;
  disk.place(disk.manifest("pkg", "1.0", feature("a", kOn)));
  struct Case {
    const char *game;
    const char *identity;
    bool ok;
  } cases[] = {
      {kGame, "0123abcd", true},   {kGame, "0123ABCD", false}, {kGame, "0123abc", false},
      {kGame, "0123abcd0", false}, {kGame, "0123abcg", false}, {kGame, "", false},
      {"", "0123abcd", false},     {kGame, nullptr, false},    {nullptr, "0123abcd", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.game ? c.game : "(null)") + " " + (c.identity ? c.identity : "(null)"));
    state().last_error = "earlier";
    EXPECT_EQ(nes_mod_runtime_initialize_c(disk.root.c_str(), c.game, c.identity), c.ok ? 1 : 0);
    EXPECT_EQ(state().initialized, c.ok);
    EXPECT_EQ(std::string(nes_mod_runtime_last_error_c()), c.ok ? "" : "invalid NES mod target identity");
    EXPECT_EQ(nes_mod_runtime_launcher_provider_c() != nullptr, c.ok);
  }
  std::string error;
  EXPECT_FALSE(mod_runtime_initialize(disk.root, kGame, "ABCDEF01", &error));
  EXPECT_EQ(error, "invalid NES mod target identity");
}

TEST(Start, PackageFolderThatDoesNotMatchItsManifestIsLeftOut) {
  OnDisk disk;
  disk.place(disk.manifest("good", "1.0", feature("a")));
  ziptest::write_file(disk.root / "packages" / "other" / "1.0" / "manifest.toml",
                      disk.manifest("pkg", "1.0", feature("a")));
  std::string error;
  ASSERT_TRUE(disk.start(&error)) << error;
  EXPECT_TRUE(state().initialized);
  EXPECT_EQ(state().catalog.size(), 1u);
  ASSERT_EQ(state().load_failures.size(), 1u);
  EXPECT_EQ(state().load_failures[0].manifest, "packages/other/1.0/manifest.toml");
  EXPECT_EQ(state().load_failures[0].reason, "package directory does not match manifest");
}

TEST(Start, WithoutStateTomlFeaturesTakeTheirDefaultsAndTheCommitWritesThem) {
  OnDisk disk;
  disk.place(disk.manifest("pkg", "1.0", feature("on", kOn) + feature("off")));
  ASSERT_TRUE(disk.start());
  Runtime &rt = state();
  EXPECT_TRUE(rt.last_error.empty());
  const auto &features = rt.selections.at("pkg").features;
  EXPECT_TRUE(features.at("on").enabled);
  EXPECT_FALSE(features.at("on").explicit_choice);
  EXPECT_FALSE(features.at("off").enabled);
  EXPECT_EQ(rt.selections.at("pkg").version, "1.0");
  EXPECT_TRUE(rt.validation.ok);

  ASSERT_EQ(nes_mod_runtime_commit_c(nullptr), 1);
  Selections saved;
  read_state_toml_text(ziptest::read_text(disk.root / "state.toml"), saved);
  EXPECT_TRUE(saved.at("pkg").features.at("on").explicit_choice);
  EXPECT_TRUE(saved.at("pkg").features.at("on").enabled);
  EXPECT_TRUE(saved.at("pkg").features.at("off").explicit_choice);
  EXPECT_FALSE(saved.at("pkg").features.at("off").enabled);
}

TEST(Start, SavedSelectionIsReadAndForeignEntriesAreKept) {
  OnDisk disk;
  disk.place(disk.manifest("pkg", "1.0", feature("on", kOn) + int_option("on", "speed", "1")));
  disk.place(disk.manifest("pkg", "2.0", feature("on", kOn) + int_option("on", "speed", "1")));
  ziptest::write_file(disk.root / "state.toml",
                      "format_version = 1\n[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n"
                      "[[package]]\nid = \"gone\"\nversion = \"9\"\n"
                      "[[feature]]\npackage_id = \"pkg\"\nid = \"on\"\nenabled = false\n"
                      "[feature.values]\nspeed = \"7\"\n"
                      "[[feature]]\npackage_id = \"gone\"\nid = \"x\"\nenabled = true\n");
  ASSERT_TRUE(disk.start());
  Runtime &rt = state();
  EXPECT_EQ(selected_package(rt, "pkg")->version, "1.0"); // the saved version, not the last-sorting one
  EXPECT_FALSE(rt.selections.at("pkg").features.at("on").enabled);
  EXPECT_EQ(option("pkg", "on", "speed"), "7");
  ASSERT_EQ(nes_mod_runtime_commit_c(nullptr), 1);
  Selections saved;
  read_state_toml_text(ziptest::read_text(disk.root / "state.toml"), saved);
  ASSERT_EQ(saved.count("gone"), 1u);
  EXPECT_EQ(saved.at("gone").version, "9");
  EXPECT_TRUE(saved.at("gone").features.at("x").enabled);
}

TEST(Start, ValuesThatCannotTravelOnlineAreDropped) {
  OnDisk disk;
  disk.place(disk.manifest("pkg", "1.0",
                           feature("f", kOn) + int_option("f", "speed", "1") +
                               choice_option("f", "mode", "fit", {"fit", "fill"}) + int_option("f", "zoom", "2")));
  ziptest::write_file(disk.root / "state.toml",
                      "[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\nenabled = true\n[feature.values]\n"
                      "speed = \" 42\"\nmode = \"fit\\tfill\"\nzoom = \"3\"\n");
  ASSERT_TRUE(disk.start());
  EXPECT_EQ(option("pkg", "f", "speed"), "1");
  EXPECT_EQ(option("pkg", "f", "mode"), "fit");
  EXPECT_EQ(option("pkg", "f", "zoom"), "3");
  char text[128];
  nes_mod_runtime_effective_set_c(text, sizeof text);
  EXPECT_STREQ(text, "pkg@1.0/f mode=fit speed=1 zoom=3\n");

  Selections s;
  s["p"].features["f"].values = {{"a", "x y"}, {"b", "tab\t"}, {"c", "\x01"}, {"d", "\x7f"}, {"e", "ok=1"}, {"f", ""}};
  drop_unplain_values(s);
  EXPECT_EQ(s["p"].features["f"].values, (std::map<std::string, std::string>{{"e", "ok=1"}, {"f", ""}}));
}

TEST(Start, MigrationTakesOverABooleanOption) {
  struct Case {
    const char *state;  // the old feature's saved entry, then the new one's
    bool enabled;       // the new feature's state after the start
    bool explicit_choice;
    const char *speed;  // its option value
  } cases[] = {
      // Old feature on with the flag "true": the new one starts on and takes
      // over the values that are valid for its own options.
      {"enabled = true\n[feature.values]\nflag = \"true\"\nspeed = \"7\"\nmode = \"odd\"\n", true, true, "7"},
      {"enabled = true\n[feature.values]\nflag = \"false\"\nspeed = \"7\"\n", false, true, "7"},
      {"enabled = false\n[feature.values]\nflag = \"true\"\nspeed = \"700\"\n", false, true, "1"},
      {"enabled = true\n[feature.values]\nflag = \"yes\"\nspeed = \"7\"\n", false, false, "1"},
      {"enabled = true\n[feature.values]\nspeed = \"7\"\n", false, false, "1"},
      // A new feature with a saved state of its own keeps it.
      {"enabled = true\n[feature.values]\nflag = \"true\"\nspeed = \"7\"\n"
       "[[feature]]\npackage_id = \"new\"\nid = \"fresh\"\nenabled = false\n",
       false, true, "1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.state);
    OnDisk disk;
    disk.place(disk.manifest("new", "1.0",
                             feature("fresh", "migrate_from_option = \"old/legacy/flag\"\n") +
                                 int_option("fresh", "speed", "1") + choice_option("fresh", "mode", "a", {"a", "b"})));
    ziptest::write_file(disk.root / "state.toml",
                        std::string("[[feature]]\npackage_id = \"old\"\nid = \"legacy\"\n") + c.state);
    ASSERT_TRUE(disk.start());
    const FeatureSelection &fresh = state().selections.at("new").features.at("fresh");
    EXPECT_EQ(fresh.enabled, c.enabled);
    EXPECT_EQ(fresh.explicit_choice, c.explicit_choice);
    EXPECT_EQ(option("new", "fresh", "speed"), c.speed);
    EXPECT_EQ(option("new", "fresh", "mode"), "a");
  }
}

TEST(Start, FeatureWhoseExternalRomIsGoneStartsOffExplicitly) {
  OnDisk disk;
  const std::string content = "owner rom bytes";
  disk.place(disk.manifest("pkg", "1.0", feature("f") + raw_rom("f", "owner", content) + feature("g", kOn)));
  const fs::path rom = disk.tmp.path / "owner.bin";
  ziptest::write_file(rom, content);
  ziptest::write_file(disk.root / "state.toml",
                      "[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\nenabled = true\n"
                      "[[resource]]\npackage_id = \"pkg\"\nid = \"owner\"\npath = \"" + rom.string() + "\"\n");
  ASSERT_TRUE(disk.start());
  EXPECT_TRUE(state().selections.at("pkg").features.at("f").enabled);
  EXPECT_TRUE(state().validation.ok);

  fs::remove(rom);
  ASSERT_TRUE(disk.start());
  const FeatureSelection &f = state().selections.at("pkg").features.at("f");
  EXPECT_FALSE(f.enabled);
  EXPECT_TRUE(f.explicit_choice);
  EXPECT_TRUE(state().selections.at("pkg").features.at("g").enabled);
  EXPECT_TRUE(state().validation.ok);
  EXPECT_EQ(state().selections.at("pkg").resource_paths.at("owner"), rom.string()); // the choice stays
}

TEST(Start, UnreadableStateTomlFailsAfterTheScan) {
  OnDisk disk;
  disk.place(disk.manifest("pkg", "1.0", feature("a")));
  fs::create_directories(disk.root / "state.toml");
  std::string error;
  EXPECT_FALSE(disk.start(&error));
  EXPECT_EQ(error, "cannot read mod state");
  EXPECT_FALSE(state().initialized);
  EXPECT_EQ(state().catalog.count("pkg"), 1u);
}

TEST(Start, StartingAgainDiscardsTheCommitAndTheTemporarySelection) {
  OnDisk disk;
  disk.place(disk.manifest("pkg", "1.0", feature("a", kOn)));
  ASSERT_TRUE(disk.start());
  ASSERT_EQ(nes_mod_runtime_commit_c(disk.image.c_str()), 1);
  state().temporary_active = true;
  state().hd_pack_locked = true;
  ASSERT_TRUE(disk.start());
  EXPECT_FALSE(state().committed);
  EXPECT_FALSE(state().temporary_active);
  EXPECT_FALSE(state().hd_pack_locked);
  EXPECT_TRUE(state().committed_set_text.empty());
}
