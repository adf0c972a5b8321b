// The launcher's provider table: its constants, the record fills with their
// statuses and truncation, and the operations with their exact sentences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "mods/runtime/mod_catalog.h"
#include "mods/runtime/mod_selection.h"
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

const QarnLauncherCModProvider &table() {
  const QarnLauncherCModProvider *p = nes_mod_runtime_launcher_provider_c();
  EXPECT_NE(p, nullptr);
  static QarnLauncherCModProvider none{};
  return p ? *p : none;
}

std::string error() { return table().error(nullptr); }

template <class Record> bool untouched(const Record &r) {
  const auto *b = reinterpret_cast<const unsigned char *>(&r);
  for (std::size_t i = 0; i < sizeof r; ++i)
    if (b[i] != 0xAB) return false;
  return true;
}

template <class Record> Record poisoned() {
  Record r;
  std::memset(&r, 0xAB, sizeof r);
  return r;
}

// Writes a .veviza archive of one manifest.
fs::path archive(const OnDisk &disk, const std::string &text, const std::string &name) {
  const fs::path path = disk.tmp.path / name;
  const ziptest::Bytes bytes = ziptest::zip({ziptest::file("manifest.toml", text)});
  write_image(path, bytes);
  return path;
}

} // namespace

TEST(Provider, TableConstants) {
  EXPECT_EQ(nes_mod_runtime_launcher_provider_c(), nullptr); // not started
  OnDisk disk;
  ASSERT_TRUE(disk.start());
  const QarnLauncherCModProvider &t = table();
  EXPECT_EQ(t.user, nullptr);
  EXPECT_STREQ(t.package_extension, ".veviza");
  EXPECT_STREQ(t.package_filter, "ZUVUdoz mod package (.veviza)");
  EXPECT_EQ(t.async_commit, 0u);
  EXPECT_EQ(t.conceal_hidden, 0u);
  EXPECT_EQ(t.feature_set_quick, nullptr);
  EXPECT_EQ(t.feature_resource_import, nullptr);
  EXPECT_EQ(t.prepare, nullptr);
  EXPECT_EQ(t.revision, nullptr);
  EXPECT_EQ(t.commit_with_progress, nullptr);
  const void *const *slots = reinterpret_cast<const void *const *>(&t);
  for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 26, 27, 28, 29})
    EXPECT_NE(slots[i], nullptr) << "slot " << i;

  EXPECT_EQ(t.option_get(nullptr, "pkg", 0, nullptr), 0);
  EXPECT_EQ(t.choice_get(nullptr, "pkg", "o", 0, nullptr), 0);
  EXPECT_EQ(t.set_option(nullptr, "pkg", "o", "1"), 0);
  EXPECT_EQ(error(), "Package-level options are not used; edit the feature.");
}

TEST(Provider, PackageAndVersionRecords) {
  OnDisk disk;
  const std::string long_text(600, 'd');
  std::string text = disk.manifest("pkg", "1.9",
                                   feature("a") + bool_option("a", "x") + int_option("a", "y", "1") + feature("b") +
                                       bool_option("b", "z"));
  text.insert(text.find("[[target]]"), "author = \"Ann\"\ndescription = \"" + long_text + "\"\nlicense = \"MIT\"\n");
  disk.place(text);
  disk.place(disk.manifest("pkg", "1.10", feature("a")));
  disk.place(disk.manifest("other", std::string(40, '7'), feature("on", kOn)));
  ASSERT_TRUE(disk.start());
  const QarnLauncherCModProvider &t = table();
  ASSERT_EQ(t.package_count(nullptr), 2);

  auto record = poisoned<QarnLauncherCModPackage>();
  EXPECT_EQ(t.package_get(nullptr, -1, &record), 0);
  EXPECT_EQ(t.package_get(nullptr, 2, &record), 0);
  EXPECT_EQ(t.package_get(nullptr, 0, nullptr), 0);
  EXPECT_TRUE(untouched(record));
  ASSERT_EQ(t.package_get(nullptr, 0, &record), 1);
  EXPECT_STREQ(record.id, "other");
  EXPECT_EQ(std::string(record.version), std::string(31, '7')); // 40 bytes cut to 31
  EXPECT_STREQ(record.status, "Enabled");
  EXPECT_EQ(record.enabled, 1u);
  EXPECT_EQ(record.listed, 1u);
  EXPECT_EQ(record.author_link_count, 0u);
  EXPECT_STREQ(record.source_label, "");
  EXPECT_STREQ(record.source_url, "");
  ASSERT_EQ(t.package_get(nullptr, 1, &record), 1);
  EXPECT_STREQ(record.id, "pkg");
  EXPECT_STREQ(record.version, "1.9");
  EXPECT_STREQ(record.author, "Ann");
  EXPECT_EQ(std::string(record.description), long_text.substr(0, 511));
  EXPECT_STREQ(record.license, "MIT");
  EXPECT_STREQ(record.status, "Installed");
  EXPECT_EQ(record.option_count, 3u);
  EXPECT_EQ(record.needs_attention, 0u);

  // Versions in byte order: "1.10" first; "1.9" is in force.
  ASSERT_EQ(t.version_count(nullptr, "pkg"), 2);
  EXPECT_EQ(t.version_count(nullptr, "none"), 0);
  EXPECT_EQ(t.version_count(nullptr, nullptr), 0);
  auto version = poisoned<QarnLauncherCModVersion>();
  EXPECT_EQ(t.version_get(nullptr, "pkg", 2, &version), 0);
  EXPECT_TRUE(untouched(version));
  ASSERT_EQ(t.version_get(nullptr, "pkg", 0, &version), 1);
  EXPECT_STREQ(version.version, "1.10");
  EXPECT_EQ(version.selected, 0u);
  EXPECT_EQ(version.inactive, 1u);
  ASSERT_EQ(t.version_get(nullptr, "pkg", 1, &version), 1);
  EXPECT_STREQ(version.version, "1.9");
  EXPECT_EQ(version.selected, 1u);
  EXPECT_EQ(version.inactive, 1u);
  ASSERT_EQ(t.feature_enable(nullptr, "pkg", "b", 1), 1);
  ASSERT_EQ(t.version_get(nullptr, "pkg", 1, &version), 1);
  EXPECT_EQ(version.inactive, 0u);
}

TEST(Provider, FeatureRecordsAndStatuses) {
  OnDisk disk;
  disk.place(disk.manifest("base", "1",
                           feature("core", "description = \"Core\"\ngroup = \"Video\"\ncamera_controls = true\n") +
                               feature("x", "experimental = true\n") + int_option("x", "n", "1") +
                               choice_option("x", "mode", "a", {"a", "b"})));
  disk.place(disk.manifest("user", "1", feature("top", "name = \"Top\"\nrequires = [\"base/core\"]\n")));
  ASSERT_TRUE(disk.start());
  const QarnLauncherCModProvider &t = table();
  ASSERT_EQ(t.feature_count(nullptr), 3);
  auto f = poisoned<QarnLauncherCModFeature>();
  EXPECT_EQ(t.feature_get(nullptr, 3, &f), 0);
  EXPECT_TRUE(untouched(f));
  ASSERT_EQ(t.feature_get(nullptr, 0, &f), 1);
  EXPECT_STREQ(f.id, "core");
  EXPECT_STREQ(f.package_id, "base");
  EXPECT_STREQ(f.package_name, "base");
  EXPECT_STREQ(f.group, "Video");
  EXPECT_STREQ(f.status, "Disabled");
  EXPECT_EQ(f.camera_controls, 1u);
  EXPECT_EQ(f.maturity, 0u);
  // Words this provider never sets come back 0 over a poisoned record.
  EXPECT_EQ(f.hidden, 0u);
  EXPECT_EQ(f.quick, 0u);
  EXPECT_EQ(f.forces_vsync_off, 0u);
  EXPECT_STREQ(f.source_label, "");
  EXPECT_STREQ(f.source_url, "");
  f = poisoned<QarnLauncherCModFeature>();
  ASSERT_EQ(t.feature_get(nullptr, 1, &f), 1);
  EXPECT_EQ(f.maturity, 1u);
  EXPECT_EQ(f.option_count, 2);

  // Switching "top" on switches the feature it requires on first.
  ASSERT_EQ(t.feature_enable(nullptr, "user", "top", 1), 1) << error();
  ASSERT_EQ(t.feature_get(nullptr, 0, &f), 1);
  EXPECT_STREQ(f.status, "Required by Top");
  EXPECT_EQ(f.enabled, 1u);
  ASSERT_EQ(t.feature_get(nullptr, 2, &f), 1);
  EXPECT_STREQ(f.status, "Enabled");

  // Options and choices.
  auto o = poisoned<QarnLauncherCModOption>();
  EXPECT_EQ(t.feature_option_get(nullptr, "base", "core", 0, &o), 0); // no option names "core"
  EXPECT_EQ(t.feature_option_get(nullptr, "base", "x", 2, &o), 0);
  EXPECT_TRUE(untouched(o));
  ASSERT_EQ(t.feature_set_option(nullptr, "base", "x", "n", "7"), 1);
  ASSERT_EQ(t.feature_option_get(nullptr, "base", "x", 0, &o), 1);
  EXPECT_STREQ(o.id, "n");
  EXPECT_STREQ(o.value, "7");
  EXPECT_STREQ(o.default_value, "1");
  EXPECT_EQ(o.kind, 2u);
  EXPECT_EQ(o.max, 100);
  EXPECT_EQ(o.padding0[0], 0);
  EXPECT_EQ(o.disabled, 0u);
  EXPECT_EQ(o.slider, 0u);
  EXPECT_EQ(o.allow_wheel, 0u);
  EXPECT_EQ(o.display_scale, 0);
  ASSERT_EQ(t.feature_option_get(nullptr, "base", "x", 1, &o), 1);
  EXPECT_EQ(o.kind, 1u);
  EXPECT_EQ(o.choice_count, 2u);
  auto c = poisoned<QarnLauncherCModChoice>();
  EXPECT_EQ(t.feature_choice_get(nullptr, "base", "x", "mode", 2, &c), 0);
  EXPECT_TRUE(untouched(c));
  ASSERT_EQ(t.feature_choice_get(nullptr, "base", "x", "mode", 1, &c), 1);
  EXPECT_STREQ(c.value, "b");
  EXPECT_STREQ(c.label, "Choice b");

  // A diagnostic makes the feature and its package need attention.
  state().validation.diagnostics.push_back({"base", "core", "user", "top", "scope:x", "Something is wrong."});
  state().validation.diagnostics.push_back({"base", "core", "", "", "scope:y", "Second."});
  ASSERT_EQ(t.feature_get(nullptr, 0, &f), 1);
  EXPECT_STREQ(f.status, "Needs attention");
  EXPECT_EQ(f.needs_attention, 1u);
  auto p = poisoned<QarnLauncherCModPackage>();
  ASSERT_EQ(t.package_get(nullptr, 0, &p), 1);
  EXPECT_STREQ(p.status, "Needs attention");
  EXPECT_EQ(t.diagnostic_count(nullptr, "base", "core"), 2);
  EXPECT_EQ(t.diagnostic_count(nullptr, "base", nullptr), 0);
  auto d = poisoned<QarnLauncherCModDiagnostic>();
  EXPECT_EQ(t.diagnostic_get(nullptr, "base", "core", 2, &d), 0);
  EXPECT_TRUE(untouched(d));
  ASSERT_EQ(t.diagnostic_get(nullptr, "base", "core", 0, &d), 1);
  EXPECT_EQ(d.severity, 2u);
  EXPECT_STREQ(d.scope, "scope:x");
  EXPECT_STREQ(d.text, "Something is wrong.");
  EXPECT_STREQ(d.related_package, "user");
  EXPECT_STREQ(d.related_feature, "top");
}

TEST(Provider, ResourcesPatternsAndPaths) {
  OnDisk disk;
  disk.place(disk.manifest(
      "pkg", "1",
      feature("f") + raw_rom("f", "raw", "RAW") +
          "[[external_rom]]\nfeature = \"f\"\nid = \"n64\"\nlabel = \"N64\"\nformat = \"n64\"\nidentity = \"x\"\n"
          "size = 8\nnormalized_sha1 = \"" +
          std::string(40, 'a') + "\"\nrequired = false\n" +
          "[[external_rom]]\nfeature = \"f\"\nid = \"nes\"\nlabel = \"NES\"\nformat = \"nes\"\nidentity = \"x\"\n"
          "size = 16384\nnormalized_sha1 = \"" +
          std::string(40, 'b') + "\"\n" + feature("hd") +
          "[[hd_pack]]\nfeature = \"hd\"\nsource = \"mesen\"\nresource_id = \"pack\"\nlabel = \"Pack\"\n" +
          feature("inside") + "[[hd_pack]]\nfeature = \"inside\"\ndirectory = \"gfx\"\n"));
  ASSERT_TRUE(disk.start());
  const QarnLauncherCModProvider &t = table();
  EXPECT_EQ(t.feature_resource_count(nullptr, "pkg", "f"), 3);
  EXPECT_EQ(t.feature_resource_count(nullptr, "pkg", "hd"), 1);
  EXPECT_EQ(t.feature_resource_count(nullptr, "pkg", "inside"), 0); // not a download
  EXPECT_EQ(t.feature_resource_count(nullptr, "pkg", "none"), 0);
  struct Row {
    const char *feature;
    int index;
    const char *id, *status, *patterns, *label;
    unsigned required;
  } rows[] = {
      {"f", 0, "raw", "Not selected \u2014 required before enabling", "*.*", "ROM images", 1},
      {"f", 1, "n64", "Not selected \u2014 optional", "*.z64,*.v64,*.n64", "Nintendo 64 ROM images", 0},
      {"f", 2, "nes", "Not selected \u2014 required before enabling", "*.nes",
       "Nintendo Entertainment System ROM images", 1},
      {"hd", 0, "pack", "Choose your original Mesen pack download", "*.zip,hires.txt", "Mesen HD pack downloads", 1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.id);
    auto r = poisoned<QarnLauncherCModResource>();
    ASSERT_EQ(t.feature_resource_get(nullptr, "pkg", row.feature, row.index, &r), 1);
    EXPECT_STREQ(r.id, row.id);
    EXPECT_STREQ(r.status, row.status);
    EXPECT_STREQ(r.patterns, row.patterns);
    EXPECT_STREQ(r.filter_label, row.label);
    EXPECT_EQ(r.required, row.required);
    EXPECT_EQ(r.verified, 0u);
    EXPECT_STREQ(r.path, "");
    EXPECT_STREQ(r.kind, "");
    EXPECT_EQ(r.import, 0u);
  }
  auto r = poisoned<QarnLauncherCModResource>();
  EXPECT_EQ(t.feature_resource_get(nullptr, "pkg", "f", 3, &r), 0);
  EXPECT_EQ(t.feature_resource_get(nullptr, "pkg", "f", -1, &r), 0);
  EXPECT_EQ(t.feature_resource_get(nullptr, "none", "f", 0, &r), 0);
  EXPECT_TRUE(untouched(r));

  // Choosing files: a good one verifies; a bad one stays chosen with its status.
  const fs::path good = disk.tmp.path / "raw.bin";
  ziptest::write_file(good, "RAW");
  state().last_error = "old";
  ASSERT_EQ(t.feature_resource_set_path(nullptr, "pkg", "f", "raw", good.c_str()), 1);
  EXPECT_EQ(error(), "");
  ASSERT_EQ(t.feature_resource_get(nullptr, "pkg", "f", 0, &r), 1);
  EXPECT_EQ(r.verified, 1u);
  EXPECT_STREQ(r.status, "Verified \u2014 Other game");
  EXPECT_EQ(std::string(r.path), good.string());
  EXPECT_EQ(t.feature_resource_set_path(nullptr, "pkg", "f", "raw", "/nonexistent/raw"), 0);
  EXPECT_EQ(error(), "ROM raw: Cannot read selected file");
  EXPECT_EQ(state().selections["pkg"].resource_paths["raw"], "/nonexistent/raw");
  EXPECT_EQ(t.feature_resource_set_path(nullptr, "pkg", "f", "raw", ""), 0);
  EXPECT_EQ(error(), "ROM raw: Not selected \u2014 required before enabling");
  EXPECT_EQ(t.feature_resource_set_path(nullptr, "pkg", "f", "n64", ""), 1); // optional and empty
  EXPECT_EQ(error(), "");
  EXPECT_EQ(t.feature_resource_set_path(nullptr, "pkg", "f", "unknown", "x"), 0);
  EXPECT_EQ(t.feature_resource_set_path(nullptr, "pkg", "hd", "pack", "/nonexistent/pack.zip"), 0);
  EXPECT_EQ(error(), "Pack: cannot open /nonexistent/pack.zip");

  // While the running game holds the pack, its download cannot change.
  nes_mod_lock_feature("pkg", "hd");
  EXPECT_EQ(t.feature_resource_set_path(nullptr, "pkg", "hd", "pack", "/elsewhere.zip"), 0);
  EXPECT_EQ(error(), "Choose the HD pack in the launcher, then restart the game.");
  EXPECT_EQ(state().selections["pkg"].resource_paths["pack"], "/nonexistent/pack.zip");
}

TEST(Provider, InstallSelectAndRemove) {
  OnDisk disk;
  ASSERT_TRUE(disk.start());
  const QarnLauncherCModProvider &t = table();
  const fs::path v11 = archive(disk, disk.manifest("pkg", "1.1", feature("a")), "pkg-1.1.veviza");
  const fs::path v12 = archive(disk, disk.manifest("pkg", "1.2", feature("a", kOn)), "pkg-1.2.veviza");
  ASSERT_EQ(t.install(nullptr, v11.c_str()), 1) << error();
  EXPECT_EQ(selected_package(state(), "pkg")->version, "1.1");
  EXPECT_EQ(t.install(nullptr, v11.c_str()), 0);
  EXPECT_EQ(error(), "pkg 1.1 is already installed");
  EXPECT_EQ(t.install(nullptr, nullptr), 0);
  EXPECT_EQ(t.install(nullptr, (disk.tmp.path / "x.zip").c_str()), 0);
  EXPECT_EQ(error(), "NES mod archives must use the .veviza extension");
  ASSERT_EQ(t.install(nullptr, v12.c_str()), 1);
  EXPECT_EQ(error(), "");
  EXPECT_EQ(selected_package(state(), "pkg")->version, "1.2");

  ASSERT_EQ(t.select(nullptr, "pkg", "1.1"), 1);
  EXPECT_EQ(selected_package(state(), "pkg")->version, "1.1");
  EXPECT_EQ(t.select(nullptr, "pkg", "3.0"), 0);
  EXPECT_EQ(error(), "Unknown package version.");
  EXPECT_EQ(t.select(nullptr, "none", "1"), 0);
  EXPECT_EQ(error(), "Unknown package version.");

  // 1.2 has a feature on by default; it is not the version in force, so it goes.
  ASSERT_EQ(t.select(nullptr, "pkg", "1.2"), 1);
  EXPECT_EQ(t.remove(nullptr, "pkg", "1.2"), 0);
  EXPECT_EQ(error(), "Disable this package's features before removing it.");
  ASSERT_EQ(t.remove(nullptr, "pkg", "1.1"), 1) << error();
  EXPECT_FALSE(fs::exists(disk.root / "packages" / "pkg" / "1.1"));
  EXPECT_EQ(t.version_count(nullptr, "pkg"), 1);
  EXPECT_EQ(t.remove(nullptr, "pkg", "1.1"), 0);
  EXPECT_EQ(error(), "Cannot remove package version.");
  ASSERT_EQ(t.feature_enable(nullptr, "pkg", "a", 0), 1);
  ASSERT_EQ(t.remove(nullptr, "pkg", "1.2"), 1);
  EXPECT_EQ(t.package_count(nullptr), 0);
  EXPECT_EQ(t.remove(nullptr, nullptr, "1"), 0);
}

TEST(Provider, ExclusiveGroupsAndPackageSwitch) {
  OnDisk disk;
  disk.place(disk.manifest("pkg", "1",
                           feature("wide", kOn + "exclusive_group = \"view\"\n") +
                               feature("tall", "exclusive_groups = [\"view\", \"other\"]\n") +
                               feature("needs", "") + raw_rom("needs", "owner", "OWNER")));
  ASSERT_TRUE(disk.start());
  const QarnLauncherCModProvider &t = table();
  auto &features = state().selections["pkg"].features;
  ASSERT_EQ(t.feature_enable(nullptr, "pkg", "tall", 1), 1);
  EXPECT_TRUE(features["tall"].enabled);
  EXPECT_FALSE(features["wide"].enabled);
  EXPECT_TRUE(features["wide"].explicit_choice);
  ASSERT_EQ(t.feature_enable(nullptr, "pkg", "tall", 0), 1);
  EXPECT_FALSE(features["wide"].enabled); // not switched back on

  EXPECT_EQ(t.feature_enable(nullptr, "pkg", "needs", 1), 0);
  EXPECT_EQ(error(), "ROM owner: Not selected \u2014 required before enabling");
  EXPECT_FALSE(features["needs"].enabled);
  EXPECT_EQ(t.enable(nullptr, "pkg", 1), 0);
  EXPECT_EQ(error(), "ROM owner: Not selected \u2014 required before enabling");
  EXPECT_FALSE(features["wide"].enabled); // nothing changed
  ASSERT_EQ(t.enable(nullptr, "pkg", 0), 1);
  EXPECT_EQ(error(), "");
  for (const char *id : {"wide", "tall", "needs"}) {
    EXPECT_FALSE(features[id].enabled) << id;
    EXPECT_TRUE(features[id].explicit_choice) << id;
  }
  EXPECT_EQ(t.enable(nullptr, "none", 1), 0);

  // The restart rule.
  nes_mod_lock_feature("pkg", "wide");
  EXPECT_EQ(t.feature_enable(nullptr, "pkg", "tall", 1), 0); // would switch "wide" off
  EXPECT_EQ(error(), "Change this mod in the launcher, then restart the game.");
  EXPECT_FALSE(features["tall"].enabled);
  EXPECT_EQ(t.feature_set_option(nullptr, "pkg", "wide", "x", "1"), 0);
  EXPECT_EQ(error(), "Change this mod in the launcher, then restart the game.");
}

TEST(Provider, RequirementsOnAndOff) {
  OnDisk disk;
  disk.place(disk.manifest("p", "1",
                           feature("a", "requires = [\"q/b\"]\n") + feature("c", "requires = [\"p/c2\"]\n") +
                               feature("c2", "requires = [\"p/c\"]\n") + feature("lonely", "requires = [\"p/ghost\"]\n")));
  disk.place(disk.manifest("q", "1", feature("b") + raw_rom("b", "owner", "OWNER")));
  ASSERT_TRUE(disk.start());
  const QarnLauncherCModProvider &t = table();
  auto features = [&](const char *p, const char *f) { return state().selections[p].features[f]; };

  // B's owner ROM is missing: nothing changes and B's message is kept.
  EXPECT_EQ(t.feature_enable(nullptr, "p", "a", 1), 0);
  EXPECT_EQ(error(), "ROM owner: Not selected \u2014 required before enabling");
  EXPECT_FALSE(features("p", "a").enabled);
  EXPECT_FALSE(features("q", "b").enabled);

  const fs::path rom = disk.tmp.path / "owner";
  ziptest::write_file(rom, "OWNER");
  ASSERT_EQ(t.feature_resource_set_path(nullptr, "q", "b", "owner", rom.c_str()), 1);
  ASSERT_EQ(t.feature_enable(nullptr, "p", "a", 1), 1) << error();
  EXPECT_TRUE(features("p", "a").enabled);
  EXPECT_TRUE(features("q", "b").enabled);
  ASSERT_EQ(t.feature_enable(nullptr, "p", "a", 0), 1); // off alone: B stays
  EXPECT_TRUE(features("q", "b").enabled);
  ASSERT_EQ(t.feature_enable(nullptr, "p", "a", 1), 1);
  ASSERT_EQ(t.feature_enable(nullptr, "q", "b", 0), 1); // off: what needs it goes too
  EXPECT_FALSE(features("p", "a").enabled);

  EXPECT_EQ(t.feature_enable(nullptr, "p", "c", 1), 0);
  EXPECT_EQ(error(), "Mod dependency cycle: p/c");
  EXPECT_EQ(t.feature_enable(nullptr, "p", "lonely", 1), 0);
  EXPECT_EQ(error(), "Required mod is missing or does not support this game: p/ghost");
  EXPECT_EQ(t.feature_enable(nullptr, "p", "nothing", 1), 0);
  EXPECT_EQ(error(), "Required mod is missing or does not support this game: p/nothing");
  EXPECT_EQ(t.feature_enable(nullptr, "p", "nothing", 0), 0);

  // A package switch goes feature by feature and undoes everything on a refusal.
  EXPECT_EQ(t.enable(nullptr, "p", 1), 0);
  EXPECT_EQ(error(), "Mod dependency cycle: p/c");
  EXPECT_FALSE(features("p", "a").enabled);
  EXPECT_FALSE(features("q", "b").enabled);
}

TEST(Provider, OptionValues) {
  OnDisk disk;
  disk.place(disk.manifest("pkg", "1", feature("f") + bool_option("f", "flag") + int_option("f", "n", "1")));
  ASSERT_TRUE(disk.start());
  const QarnLauncherCModProvider &t = table();
  EXPECT_EQ(t.feature_set_option(nullptr, "pkg", "f", "flag", "yes"), 0);
  EXPECT_EQ(error(), "Option flag must be true or false");
  EXPECT_EQ(state().selections["pkg"].features["f"].values.count("flag"), 0u);
  EXPECT_EQ(t.feature_set_option(nullptr, "pkg", "f", "n", " 42"), 0); // could not travel online
  EXPECT_EQ(error(), "Option n is outside its allowed range");
  ASSERT_EQ(t.feature_set_option(nullptr, "pkg", "f", "n", "42"), 1);
  EXPECT_EQ(error(), "");
  EXPECT_EQ(state().selections["pkg"].features["f"].values["n"], "42");
  EXPECT_FALSE(state().selections["pkg"].features["f"].explicit_choice);
  EXPECT_EQ(t.feature_set_option(nullptr, "pkg", "f", "missing", "1"), 0);
  EXPECT_EQ(t.feature_set_option(nullptr, "pkg", "f", "n", nullptr), 0);
}

TEST(Provider, QueriesThenCommitWriteTheEntriesTheyCreated) {
  OnDisk disk;
  ASSERT_TRUE(disk.start());
  // A package that arrives after the start: only the queries create its entries.
  const fs::path folder = disk.place(disk.manifest("late", "1", feature("a", kOn) + feature("b")));
  std::string message;
  ASSERT_TRUE(scan(state(), &message)) << message;
  EXPECT_EQ(state().selections.count("late"), 0u);
  const QarnLauncherCModProvider &t = table();
  QarnLauncherCModFeature f;
  ASSERT_EQ(t.feature_get(nullptr, 1, &f), 1);
  EXPECT_EQ(state().selections["late"].features.count("b"), 1u);
  ASSERT_EQ(t.commit(nullptr, disk.image.c_str()), 1) << error();
  Selections saved;
  read_state_toml_text(ziptest::read_text(disk.root / "state.toml"), saved);
  EXPECT_EQ(saved.at("late").version, "1");
  EXPECT_TRUE(saved.at("late").features.at("a").enabled);
  EXPECT_FALSE(saved.at("late").features.at("b").enabled);

  ASSERT_EQ(t.commit_netplay(nullptr, nullptr), 1);
  EXPECT_EQ(t.commit(nullptr, (disk.tmp.path / "missing.nes").c_str()), 0);
  EXPECT_EQ(error(), "cannot open " + (disk.tmp.path / "missing.nes").string());
  (void)folder;
}

// PLAY's commit never writes through a link in the mods folder: a link at the
// temporary name or at state.toml itself is refused and left as it was, and
// the file it points at keeps its bytes.
TEST(Provider, CommitRefusesLinkedStateFiles) {
  for (const char *name : {"state.toml.tmp", "state.toml"}) {
    SCOPED_TRACE(name);
    OnDisk disk;
    disk.place(disk.manifest("pkg", "1", feature("a", kOn)));
    ASSERT_TRUE(disk.start());
    const QarnLauncherCModProvider &t = table();
    const fs::path outside = disk.tmp.path / "outside.txt";
    ziptest::write_file(outside, "keep me");
    fs::create_symlink(outside, disk.root / name);
    EXPECT_EQ(t.commit(nullptr, disk.image.c_str()), 0);
    EXPECT_EQ(error(), "Mod state paths cannot be links");
    EXPECT_FALSE(state().committed);
    EXPECT_EQ(ziptest::read_text(outside), "keep me");
    EXPECT_TRUE(fs::is_symlink(disk.root / name));
    EXPECT_FALSE(fs::exists(fs::symlink_status(disk.root / (std::string(name) == "state.toml" ? "state.toml.tmp"
                                                                                               : "state.toml"))));

    fs::remove(disk.root / name);
    ASSERT_EQ(t.commit(nullptr, disk.image.c_str()), 1) << error();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(disk.root / "state.toml")));
    EXPECT_NE(ziptest::read_text(disk.root / "state.toml").find("enabled = true"), std::string::npos);
  }
}

// An option value that the manifest in force does not allow reaches neither
// the launcher, nor the game, nor the mod-set text sent to peers, nor the
// next state.toml: a value written into state.toml by hand falls back to the
// option's default; values it allows stay.
TEST(Provider, StoredOptionValuesTheManifestRefusesFallBackToTheDefault) {
  OnDisk disk;
  disk.place(disk.manifest("pkg", "1",
                           feature("f", kOn) + int_option("f", "speed", "10", "0", "50") +
                               int_option("f", "limit", "10", "0", "50") + choice_option("f", "mode", "a", {"a", "b"}) +
                               choice_option("f", "pick", "a", {"a", "b"}) + bool_option("f", "flag")));
  const struct {
    const char *option, *stored, *shown;
  } rows[] = {
      {"speed", "99999", "10"}, {"limit", "50", "50"}, {"mode", "c", "a"}, {"pick", "b", "b"}, {"flag", "yes", "false"},
  };
  std::string values;
  for (const auto &row : rows) values += std::string(row.option) + " = \"" + row.stored + "\"\n";
  ziptest::write_file(disk.root / "state.toml", "[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\nenabled = true\n"
                                                "\n[feature.values]\n" +
                                                    values + "undeclared = \"kept\"\n");
  ASSERT_TRUE(disk.start());
  const QarnLauncherCModProvider &t = table();
  for (int i = 0; i < 5; ++i) {
    QarnLauncherCModOption o;
    ASSERT_EQ(t.feature_option_get(nullptr, "pkg", "f", i, &o), 1);
    const auto row = std::find_if(std::begin(rows), std::end(rows), [&](const auto &r) { return o.id == std::string(r.option); });
    ASSERT_NE(row, std::end(rows)) << o.id;
    EXPECT_STREQ(o.value, row->shown) << o.id;
    char game[32];
    ASSERT_EQ(nes_mod_option_value("pkg", "f", row->option, game, sizeof game), 1);
    EXPECT_STREQ(game, row->shown) << o.id;
  }
  char set[256];
  nes_mod_runtime_effective_set_c(set, sizeof set);
  EXPECT_STREQ(set, "pkg@1/f flag=false limit=50 mode=a pick=b speed=10\n");

  ASSERT_EQ(t.commit(nullptr, disk.image.c_str()), 1) << error();
  Selections saved;
  read_state_toml_text(ziptest::read_text(disk.root / "state.toml"), saved);
  EXPECT_EQ(saved.at("pkg").features.at("f").values,
            (std::map<std::string, std::string>{{"limit", "50"}, {"pick", "b"}, {"undeclared", "kept"}}));
}

// A value kept from version 1.0 (Speed 0-100) is dropped once 1.1, which
// narrows Speed to 0-50, is the version in force, however it became so.
TEST(Provider, OptionValuesAreCheckedAgainWhenTheVersionInForceChanges) {
  for (const std::string how : {"install", "select", "remove"}) {
    SCOPED_TRACE(how);
    OnDisk disk;
    const std::string wide = disk.manifest("pkg", "1.0", feature("f") + int_option("f", "speed", "10", "0", "100"));
    const std::string narrow = disk.manifest("pkg", "1.1", feature("f") + int_option("f", "speed", "10", "0", "50"));
    disk.place(wide);
    if (how != "install") disk.place(narrow);
    ASSERT_TRUE(disk.start());
    const QarnLauncherCModProvider &t = table();
    ASSERT_EQ(t.select(nullptr, "pkg", "1.0"), 1);
    ASSERT_EQ(t.feature_set_option(nullptr, "pkg", "f", "speed", "90"), 1) << error();
    int changed = 0;
    if (how == "install") changed = t.install(nullptr, archive(disk, narrow, "pkg-1.1.veviza").c_str());
    if (how == "select") changed = t.select(nullptr, "pkg", "1.1");
    if (how == "remove") changed = t.remove(nullptr, "pkg", "1.0");
    ASSERT_EQ(changed, 1) << error();
    ASSERT_EQ(selected_package(state(), "pkg")->version, "1.1");
    QarnLauncherCModOption o;
    ASSERT_EQ(t.feature_option_get(nullptr, "pkg", "f", 0, &o), 1);
    EXPECT_STREQ(o.value, "10");
    char game[32];
    ASSERT_EQ(nes_mod_option_value("pkg", "f", "speed", game, sizeof game), 1);
    EXPECT_STREQ(game, "10");
    EXPECT_EQ(t.feature_set_option(nullptr, "pkg", "f", "speed", "90"), 0);
    EXPECT_EQ(error(), "Option speed is outside its allowed range");
  }
}

// A package folder copied into packages/ by hand with a broken manifest is
// left out, named on the Mods page by its manifest and reason; the other
// packages load, and a good archive installed while another broken folder
// has appeared reports success.
TEST(Provider, BrokenPackageFolderIsLeftOutOfTheCatalog) {
  OnDisk disk;
  disk.place(disk.manifest("good", "1", feature("a", kOn)));
  ziptest::write_file(disk.root / "packages" / "broken" / "1.0" / "manifest.toml",
                      "format_version = 1\nid = \"broken\"\nname = \"Broken\"\n");
  ASSERT_TRUE(disk.start());
  const QarnLauncherCModProvider &t = table();
  ASSERT_EQ(t.package_count(nullptr), 1);
  QarnLauncherCModPackage p;
  ASSERT_EQ(t.package_get(nullptr, 0, &p), 1);
  EXPECT_STREQ(p.id, "good");
  EXPECT_STREQ(p.status, "Enabled");
  ASSERT_EQ(t.load_failure_count(nullptr), 1);
  auto f = poisoned<QarnLauncherCModLoadFailure>();
  EXPECT_EQ(t.load_failure_get(nullptr, -1, &f), 0);
  EXPECT_EQ(t.load_failure_get(nullptr, 1, &f), 0);
  EXPECT_EQ(t.load_failure_get(nullptr, 0, nullptr), 0);
  EXPECT_TRUE(untouched(f));
  ASSERT_EQ(t.load_failure_get(nullptr, 0, &f), 1);
  EXPECT_STREQ(f.title, "packages/broken/1.0/manifest.toml");
  EXPECT_STREQ(f.detail, "manifest is missing required package fields");
  EXPECT_EQ(f.title[sizeof f.title - 1], 0);
  EXPECT_EQ(f.detail[sizeof f.detail - 1], 0);

  ziptest::write_file(disk.root / "packages" / "late" / "2" / "manifest.toml", "format_version = 1\nbad line\n");
  const fs::path good = archive(disk, disk.manifest("new", "1", feature("b")), "new.veviza");
  ASSERT_EQ(t.install(nullptr, good.c_str()), 1) << error();
  EXPECT_EQ(error(), "");
  EXPECT_EQ(t.package_count(nullptr), 2);
  EXPECT_EQ(selected_package(state(), "new")->version, "1");
  ASSERT_EQ(t.load_failure_count(nullptr), 2);
  std::set<std::string> shown;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(t.load_failure_get(nullptr, i, &f), 1);
    shown.insert(std::string(f.title) + ": " + f.detail);
  }
  EXPECT_EQ(shown, (std::set<std::string>{"packages/broken/1.0/manifest.toml: manifest is missing required package fields",
                                          "packages/late/2/manifest.toml: invalid manifest line 2"}));
  EXPECT_EQ(t.install(nullptr, good.c_str()), 0);
  EXPECT_EQ(error(), "new 1 is already installed");
}
