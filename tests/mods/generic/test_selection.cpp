// The generic runtime's selection entries (enable, option values, resource
// paths), the feature and diagnostic views, and the plugin lookups, which
// answer only inside the activation function of their own plan entry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mods/generic/qmod.h"
#include "mods/generic/selection.h"
#include "mods/generic/validate.h"
#include "tests/mods/generic/generic_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

using namespace QarnMod;
using gentest::feature;
using gentest::manifest;
using gentest::plugin;

namespace fs = std::filesystem;

namespace {

const std::string kOptions =
    "[[option]]\nfeature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmax = 10\nstep = 5\n"
    "default = 0\n"
    "[[option]]\nfeature = \"main\"\nid = \"name\"\nlabel = \"Name\"\ntype = \"choice\"\ndefault = \"0123456789\"\n"
    "[[option.choice]]\nvalue = \"0123456789\"\nlabel = \"Ten\"\n"
    "[[option]]\nfeature = \"second\"\nid = \"level\"\nlabel = \"Level\"\n"
    "[[resource]]\nfeature = \"main\"\nid = \"pick\"\nlabel = \"Pick\"\n"
    "[[resource]]\nfeature = \"main\"\nid = \"unset\"\nlabel = \"Unset\"\nrequired = false\n";

struct SelectionTest : ::testing::Test {
  ScratchDir dir{"genselect"};
  Runtime rt;
  void SetUp() override { gentest::set_target(rt); }
  const Package &add(const std::string &text) { return gentest::install(rt, dir.path, text); }
  const Package &add_main() {
    return add(manifest("pkg", "1.0.0", feature("main") + feature("second", "default_enabled = true\n") + kOptions));
  }
};

TEST_F(SelectionTest, EnableResultsAndVersions) {
  add(manifest("twice", "1.10.0", feature("other")));
  add(manifest("twice", "1.9.0", feature("main")));
  rt.last_error = "earlier";
  struct Row {
    qmod_handle handle;
    const char *package, *feature;
    int result;
    const char *error;
  };
  const std::vector<Row> rows = {
      {nullptr, "twice", "main", 0, "earlier"},
      {&rt, nullptr, "main", 0, "earlier"},
      {&rt, "twice", nullptr, 0, "earlier"},
      {&rt, "ghost", "main", 0, "Unknown package feature."},
      {&rt, "twice", "other", 0, "Unknown package feature."}, // only in the version not selected
      {&rt, "twice", "main", 1, ""},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(qmod_enable(r.handle, r.package, r.feature, 1), r.result) << r.package << "/" << r.feature;
    EXPECT_EQ(rt.last_error, r.error) << r.package << "/" << r.feature;
    if (r.result == 0) {
      EXPECT_TRUE(rt.selections.empty());
    }
  }
  EXPECT_EQ(rt.selections["twice"].version, "1.9.0");
  EXPECT_TRUE(rt.selections["twice"].features["main"].enabled_set);
  EXPECT_TRUE(rt.selections["twice"].features["main"].enabled);
  EXPECT_EQ(qmod_diagnostic_count(&rt), 0); // a valid selection
  EXPECT_EQ(qmod_enable(&rt, "twice", "main", 0), 1);
  EXPECT_FALSE(rt.selections["twice"].features["main"].enabled);
  EXPECT_TRUE(rt.selections["twice"].features["main"].enabled_set);
}

TEST_F(SelectionTest, EnableLeavesDiagnosticsThatTheViewsRead) {
  add_main();
  EXPECT_EQ(qmod_enable(&rt, "pkg", "main", 1), 1); // its required resource has no path
  EXPECT_STREQ(qmod_error(&rt), "");
  ASSERT_EQ(qmod_diagnostic_count(&rt), 1);
  qmod_diagnostic_view view{};
  rt.last_error = "keep";
  std::thread([&] { // no active runtime here: the reads do not need one
    EXPECT_EQ(qmod_diagnostic_at(&rt, 0, &view), 1);
    EXPECT_EQ(active_runtime, nullptr);
  }).join();
  EXPECT_EQ(rt.last_error, "keep");
  const Diagnostic &d = rt.validation.diagnostics[0];
  EXPECT_EQ(view.scope, d.scope.c_str()); // points into the runtime
  EXPECT_STREQ(view.package_id, "pkg");
  EXPECT_STREQ(view.feature_id, "main");
  EXPECT_STREQ(view.other_package_id, "");
  EXPECT_STREQ(view.other_feature_id, "");
  EXPECT_STREQ(view.scope, "resource:pick");
  EXPECT_STREQ(view.message, "Required: select a file");
  qmod_diagnostic_view untouched{};
  EXPECT_EQ(qmod_diagnostic_at(&rt, 1, &untouched), 0);
  EXPECT_EQ(qmod_diagnostic_at(&rt, -1, &untouched), 0);
  EXPECT_EQ(qmod_diagnostic_at(&rt, 0, nullptr), 0);
  EXPECT_EQ(qmod_diagnostic_at(nullptr, 0, &untouched), 0);
  EXPECT_EQ(untouched.scope, nullptr);
  EXPECT_EQ(qmod_diagnostic_count(nullptr), 0);
}

TEST_F(SelectionTest, OptionValues) {
  add_main();
  struct Row {
    const char *feature, *option, *value;
    int result;
    const char *error;
  };
  const std::vector<Row> rows = {
      {"main", "fast", "True", 0, "Fast must be true or false"},
      {"main", "fast", "1", 0, "Fast must be true or false"},
      {"main", "fast", " true", 0, "Fast must be true or false"},
      {"main", "speed", "3", 0, "Speed is outside its allowed range"},
      {"main", "speed", "", 0, "Speed is outside its allowed range"},
      {"main", "level", "true", 0, "Unknown feature option."}, // belongs to another feature
      {"second", "speed", "5", 0, "Unknown feature option."},
      {"main", "ghost", "true", 0, "Unknown feature option."},
      {"main", "name", "other", 0, "Name has an unknown choice"},
      {"main", "speed", " 5 ", 1, ""},
      {"main", "fast", "true", 1, ""},
      {"second", "level", "false", 1, ""},
  };
  for (const Row &r : rows) {
    const auto before = rt.selections;
    EXPECT_EQ(qmod_option_set(&rt, "pkg", r.feature, r.option, r.value), r.result) << r.option << " '" << r.value << "'";
    EXPECT_EQ(rt.last_error, r.error) << r.option << " '" << r.value << "'";
    if (r.result == 0) {
      EXPECT_EQ(rt.selections.size(), before.size());
    }
  }
  EXPECT_EQ(qmod_option_set(&rt, "ghost", "main", "fast", "true"), 0);
  EXPECT_EQ(rt.last_error, "Unknown feature option.");
  rt.last_error = "kept";
  EXPECT_EQ(qmod_option_set(&rt, "pkg", "main", "fast", nullptr), 0);
  EXPECT_EQ(qmod_option_set(nullptr, "pkg", "main", "fast", "true"), 0);
  EXPECT_EQ(rt.last_error, "kept");
  const FeatureSelection &main = rt.selections["pkg"].features["main"];
  EXPECT_EQ(main.values, (std::map<std::string, std::string>{{"fast", "true"}, {"speed", " 5 "}}));
  EXPECT_FALSE(main.enabled_set); // setting a value does not switch the feature
  EXPECT_EQ(rt.selections["pkg"].features["second"].values.at("level"), "false");
}

TEST_F(SelectionTest, ResourcePaths) {
  add_main();
  add(manifest("far", "1.0.0", feature("main", "default_enabled = true\n") + plugin("main", "ghost")));
  EXPECT_EQ(qmod_enable(&rt, "pkg", "main", 1), 1);
  const ValidationResult kept = rt.validation;
  struct Row {
    const char *package, *feature, *resource, *path;
    int result;
    const char *error;
  };
  const std::string missing = dir / "missing.bin";
  const std::vector<Row> rows = {
      {"pkg", "main", "ghost", "x", 0, "Unknown feature resource"},
      {"pkg", "second", "pick", "x", 0, "Unknown feature resource"},
      {"nothing", "main", "pick", "x", 0, "Unknown feature resource"}, // no selected version
      {"pkg", "main", "unset", "", 1, ""},
      {"pkg", "main", "pick", missing.c_str(), 1, ""},
  };
  for (const Row &r : rows) {
    rt.last_error = "before";
    EXPECT_EQ(qmod_resource_set(&rt, r.package, r.feature, r.resource, r.path), r.result) << r.resource;
    EXPECT_EQ(rt.last_error, r.error) << r.resource;
  }
  rt.last_error = "before";
  EXPECT_EQ(qmod_resource_set(&rt, "pkg", "main", "pick", nullptr), 0);
  EXPECT_EQ(rt.last_error, "before");
  EXPECT_EQ(rt.validation.diagnostics, kept.diagnostics); // not revalidated
  EXPECT_EQ(rt.selections["pkg"].features["main"].resources,
            (std::map<std::string, std::string>{{"pick", missing}, {"unset", ""}}));
  EXPECT_EQ(qmod_enable(&rt, "pkg", "main", 1), 1);
  std::vector<std::string> messages;
  for (const auto &d : rt.validation.diagnostics) messages.push_back(d.scope + " " + d.message);
  // Packages in id order: "far" before "pkg".
  EXPECT_EQ(messages, (std::vector<std::string>{"plugin:ghost The executable does not provide this trusted plugin.",
                                                "resource:pick File not found"}));
}

TEST_F(SelectionTest, ValidationExceptionKeepsTheChangeAndThePreviousResult) {
  add_main();
  EXPECT_EQ(qmod_enable(&rt, "pkg", "main", 1), 1);
  EXPECT_EQ(qmod_resource_set(&rt, "pkg", "main", "pick", "/tmp/bad\xff"), 1);
  EXPECT_EQ(qmod_enable(&rt, "pkg", "main", 0), 1); // disabled: the path is not looked at
  EXPECT_EQ(qmod_enable(&rt, "pkg", "main", 1), 0);
  EXPECT_STREQ(qmod_error(&rt), "path is not valid UTF-8");
  EXPECT_TRUE(rt.selections["pkg"].features["main"].enabled);
  EXPECT_TRUE(rt.validation.diagnostics.empty()); // the result of the disabling call
  EXPECT_EQ(active_runtime, nullptr);
}

TEST_F(SelectionTest, FeatureViews) {
  add(manifest("bbb", "1.0.0", feature("solo", "default_enabled = true\n")));
  const Package &p = add_main();
  rt.packages["empty"]; // no version: contributes nothing
  EXPECT_EQ(qmod_feature_count(&rt), 3);
  EXPECT_EQ(qmod_feature_count(nullptr), 0);
  qmod_feature_view view{};
  ASSERT_EQ(qmod_feature_at(&rt, 0, &view), 1); // "bbb" sorts before "pkg"
  EXPECT_STREQ(view.package_id, "bbb");
  EXPECT_STREQ(view.feature_id, "solo");
  EXPECT_EQ(view.enabled, 1);
  ASSERT_EQ(qmod_feature_at(&rt, 1, &view), 1);
  EXPECT_EQ(view.name, p.features[0].name.c_str()); // points into the runtime
  EXPECT_EQ(view.package_id, p.id.c_str());
  EXPECT_STREQ(view.feature_id, "main");
  EXPECT_STREQ(view.description, "");
  EXPECT_EQ(view.enabled, 0);
  EXPECT_FALSE(rt.selections["pkg"].features["main"].enabled_set); // default written, not chosen
  EXPECT_EQ(rt.selections["pkg"].version, "1.0.0");
  ASSERT_EQ(qmod_feature_at(&rt, 2, &view), 1);
  EXPECT_STREQ(view.feature_id, "second");
  EXPECT_EQ(view.enabled, 1);
  qmod_feature_view untouched{};
  EXPECT_EQ(qmod_feature_at(&rt, 3, &untouched), 0); // at the count
  EXPECT_EQ(qmod_feature_at(&rt, -1, &untouched), 0);
  EXPECT_EQ(untouched.package_id, nullptr);
  EXPECT_EQ(qmod_feature_at(&rt, 0, nullptr), 0);
  EXPECT_EQ(qmod_feature_at(nullptr, 0, &untouched), 0);
}

// What the plugins below read during activation.
std::vector<std::string> seen;
Runtime *second_runtime = nullptr;
std::string outside_target;

std::string read(int (*lookup)(const char *, char *, std::uint32_t), const char *id, std::uint32_t capacity = 512) {
  char buffer[512];
  std::memset(buffer, '#', sizeof buffer);
  buffer[sizeof buffer - 1] = 0;
  if (!lookup(id, buffer, capacity)) return std::string("refused") + (buffer[0] == '#' ? "" : " (buffer written)");
  return buffer;
}

void reader_plugin() {
  seen.push_back("speed=" + read(internal_mod_option, "speed"));
  seen.push_back("level=" + read(internal_mod_option, "level")); // another feature's option
  seen.push_back("ghost=" + read(internal_mod_option, "ghost"));
  seen.push_back("name@10=" + read(internal_mod_option, "name", 10));
  seen.push_back("name@11=" + read(internal_mod_option, "name", 11));
  seen.push_back("name@0=" + read(internal_mod_option, "name", 0));
  seen.push_back("pick=" + read(internal_mod_resource, "pick"));
  seen.push_back("unset=" + read(internal_mod_resource, "unset"));
  seen.push_back("undeclared=" + read(internal_mod_resource, "other"));
  char buffer[8];
  seen.push_back(std::string("null buffer=") + (internal_mod_option("speed", nullptr, 8) ? "1" : "0"));
  seen.push_back(std::string("null id=") + (internal_mod_option(nullptr, buffer, 8) ? "1" : "0"));
  // Calls into another runtime come back to this one.
  seen.push_back("second count=" + std::to_string(qmod_feature_count(second_runtime)));
  seen.push_back("speed again=" + read(internal_mod_option, "speed"));
  for (const char *asset : {"sprites/hero.png", "inner-link.png", "../outside.png", "/etc/passwd", "C:hero.png",
                            "./sprites/hero.png", "sprites/./hero.png", "", "sprites", "sprites/", "missing.png",
                            "escape.png", "escape-dir/file.png", "sprites/hero.png/x"})
    seen.push_back(std::string("asset ") + asset + "=" + read(internal_mod_asset, asset));
  seen.push_back("asset @short=" + read(internal_mod_asset, "sprites/hero.png", 8));
}

void second_plugin() {
  seen.push_back("second: level=" + read(internal_mod_option, "level"));
  seen.push_back("second: speed=" + read(internal_mod_option, "speed"));
  seen.push_back("second: pick=" + read(internal_mod_resource, "pick"));
}

void bad_asset_plugin() {
  char buffer[64];
  seen.push_back("qmod_asset_get=" + std::to_string(qmod_asset_get(active_runtime, "bad\xff.png", buffer, 64)));
  seen.push_back(std::string("error=") + qmod_error(active_runtime));
}

TEST_F(SelectionTest, LookupsAnswerOnlyInsideTheirOwnActivation) {
  const Package &p = add_main();
  fs::create_directories(p.root / "sprites");
  spit((p.root / "sprites/hero.png").string(), "png");
  spit(dir / "outside.png", "secret");
  fs::create_directories(dir / "outside-dir");
  spit(dir / "outside-dir/file.png", "secret");
  fs::create_symlink(dir / "outside.png", p.root / "escape.png");
  fs::create_symlink(dir / "outside-dir", p.root / "escape-dir");
  fs::create_symlink(p.root / "sprites/hero.png", p.root / "inner-link.png");
  spit(dir / "picked.bin", "x");
  rt.plugins["reader"] = {reader_plugin, ""};
  rt.plugins["second"] = {second_plugin, ""};
  add(manifest("pkg", "1.0.0",
               feature("main", "default_enabled = true\n") + feature("second", "default_enabled = true\n") +
                   plugin("main", "reader") + plugin("second", "second") + kOptions));
  EXPECT_EQ(qmod_option_set(&rt, "pkg", "main", "speed", "10"), 1);
  EXPECT_EQ(qmod_resource_set(&rt, "pkg", "main", "pick", (dir / "picked.bin").c_str()), 1);
  gentest::commit(rt);
  ASSERT_TRUE(rt.committed.ok);
  Runtime second;
  second_runtime = &second;
  char buffer[64] = "untouched";
  EXPECT_EQ(qmod_option_get(&rt, "speed", buffer, 64), 0); // before activation
  seen.clear();
  ASSERT_EQ(qmod_activate(&rt), 1);
  const std::string hero = fs::canonical(p.root / "sprites/hero.png").string();
  const std::vector<std::string> expected = {
      "speed=10",
      "level=refused",
      "ghost=refused",
      "name@10=refused",
      "name@11=0123456789",
      "name@0=refused",
      "pick=" + (dir / "picked.bin"),
      "unset=refused",
      "undeclared=refused",
      "null buffer=0",
      "null id=0",
      "second count=0",
      "speed again=10",
      "asset sprites/hero.png=" + hero,
      "asset inner-link.png=" + hero,
      "asset ../outside.png=refused",
      "asset /etc/passwd=refused",
      "asset C:hero.png=refused",
      "asset ./sprites/hero.png=refused",
      "asset sprites/./hero.png=refused",
      "asset =refused",
      "asset sprites=refused",
      "asset sprites/=refused",
      "asset missing.png=refused",
      "asset escape.png=refused",
      "asset escape-dir/file.png=refused",
      "asset sprites/hero.png/x=refused",
      "asset @short=refused",
      "second: level=false",
      "second: speed=refused",
      "second: pick=refused",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(fs::path(hero).is_absolute());
  // After activation every lookup refuses, with the buffer untouched.
  EXPECT_EQ(qmod_option_get(&rt, "speed", buffer, 64), 0);
  EXPECT_EQ(qmod_resource_get(&rt, "pick", buffer, 64), 0);
  EXPECT_EQ(qmod_asset_get(&rt, "sprites/hero.png", buffer, 64), 0);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(qmod_option_get(nullptr, "speed", buffer, 64), 0);
  EXPECT_STREQ(qmod_error(&rt), "");
}

TEST_F(SelectionTest, AssetPathThatIsNotUtf8BecomesTheLastError) {
  rt.plugins["bad"] = {bad_asset_plugin, ""};
  add(manifest("pkg", "1.0.0", feature("main", "default_enabled = true\n") + plugin("main", "bad")));
  gentest::commit(rt);
  seen.clear();
  ASSERT_EQ(qmod_activate(&rt), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"qmod_asset_get=0", "error=path is not valid UTF-8"}));
}

TEST(GenericInside, Table) {
  ScratchDir dir("geninside");
  const std::string root = dir / "root";
  fs::create_directories(root + "/sub");
  fs::create_directories(dir / "rootx");
  fs::create_directories(dir / "elsewhere");
  fs::create_symlink(dir / "elsewhere", root + "/out");
  fs::create_symlink(root + "/sub", dir / "via");
  struct Row {
    std::string directory, candidate;
    bool inside;
  };
  const std::vector<Row> rows = {
      {root, root, false},
      {root, root + "/", false},
      {root, root + "/new-file", true},
      {root, root + "/sub/deeper/new", true},
      {root, root + "/sub/../new", true},
      {root, root + "/..", false},
      {root, root + "/../rootx/file", false},
      {root, root + "/out/file", false},   // a link inside that leads elsewhere
      {root, dir / "via/file", true},      // a link elsewhere that leads inside
      {dir / "missing", dir / "missing/file", false},
      {root + "/sub", root, false},
  };
  for (const Row &r : rows) EXPECT_EQ(inside(r.directory, r.candidate), r.inside) << r.directory << " " << r.candidate;
}

} // namespace
