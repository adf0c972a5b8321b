// Validation of the generic runtime: diagnostics with all six fields for
// targets, requirements, resource files, unknown plugins and claim
// conflicts; the plan in claim-key order; the selection entries it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "mods/generic/validate.h"
#include "tests/mods/generic/generic_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

using namespace QarnMod;
using gentest::feature;
using gentest::manifest;
using gentest::plugin;

namespace fs = std::filesystem;

namespace QarnMod {
void PrintTo(const Diagnostic &d, std::ostream *os) {
  *os << "{" << d.package_id << ", " << d.feature_id << ", " << d.other_package_id << ", " << d.other_feature_id
      << ", " << d.scope << ", " << d.message << "}";
}
} // namespace QarnMod

namespace {

void noop() {}
void other_noop() {}

Diagnostic diag(const std::string &pkg, const std::string &feat, const std::string &scope, const std::string &message,
                const std::string &other_pkg = "", const std::string &other_feat = "") {
  return Diagnostic{pkg, feat, other_pkg, other_feat, scope, message};
}


std::vector<std::string> plan_ids(const ValidationResult &r) {
  std::vector<std::string> ids;
  for (const auto &p : r.plan) ids.push_back(p.package_id + "/" + p.feature_id + ":" + p.plugin_id);
  return ids;
}

struct ValidateTest : ::testing::Test {
  ScratchDir dir{"genvalidate"};
  Runtime rt;
  void SetUp() override { gentest::set_target(rt); }
  const Package &add(const std::string &text) { return gentest::install(rt, dir.path, text); }
};

TEST_F(ValidateTest, EmptyCatalog) {
  const ValidationResult r = validate(rt);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_TRUE(r.plan.empty());
  EXPECT_TRUE(rt.selections.empty());
}

TEST_F(ValidateTest, OtherTargetAndDisabledFeatures) {
  // Enabled features of a package made for another image: one target
  // diagnostic each and nothing else; the disabled one yields nothing.
  add(manifest("other", "1.0.0",
               feature("on", "default_enabled = true\n") + feature("also", "default_enabled = true\n") +
                   feature("off") + plugin("on", "ghost") +
                   "[[resource]]\nfeature = \"on\"\nid = \"r\"\nlabel = \"R\"\n",
               std::string(64, 'e')));
  // A feature disabled by default is not examined at all.
  add(manifest("quiet", "2.0.0",
               feature("off", "requires = \"nowhere/x\"\n") + plugin("off", "ghost") +
                   "[[resource]]\nfeature = \"off\"\nid = \"r\"\nlabel = \"R\"\n"));
  const ValidationResult r = validate(rt);
  EXPECT_FALSE(r.ok);
  const std::string message = "This feature does not support the selected stock ROM.";
  EXPECT_EQ(r.diagnostics, (std::vector<Diagnostic>{diag("other", "on", "target:vorlen-2", message),
                                                    diag("other", "also", "target:vorlen-2", message)}));
  EXPECT_TRUE(r.plan.empty());
  const FeatureSelection &off = rt.selections["quiet"].features["off"];
  EXPECT_FALSE(off.enabled);
  EXPECT_FALSE(off.enabled_set);
  EXPECT_TRUE(off.resources.empty());
  EXPECT_EQ(rt.selections["quiet"].version, "2.0.0");
  EXPECT_TRUE(rt.selections["other"].features["on"].enabled); // written from the default
  EXPECT_FALSE(rt.selections["other"].features["on"].enabled_set);
}

TEST_F(ValidateTest, Requirements) {
  add(manifest("user", "1.0.0", feature("main", "default_enabled = true\nrequires = \"base/turbo, base/slow\"\n")));
  auto unmet = [&] {
    std::vector<std::string> scopes;
    for (const auto &d : validate(rt).diagnostics) {
      EXPECT_EQ(d.message, "Required feature is not enabled.");
      EXPECT_EQ(d.package_id + "/" + d.feature_id, "user/main");
      scopes.push_back(d.scope);
    }
    return scopes;
  };
  EXPECT_EQ(unmet(), (std::vector<std::string>{"requires:base/turbo", "requires:base/slow"})); // not installed
  EXPECT_EQ(rt.selections.count("base"), 0u);
  add(manifest("base", "1.9.0", feature("turbo", "default_enabled = true\n") + feature("slow")));
  EXPECT_EQ(unmet(), std::vector<std::string>{"requires:base/slow"}); // disabled by default
  EXPECT_EQ(rt.selections["base"].version, "1.9.0");
  EXPECT_FALSE(rt.selections["base"].features["slow"].enabled_set);
  rt.selections["base"].features["slow"].enabled_set = true;
  rt.selections["base"].features["slow"].enabled = true;
  EXPECT_TRUE(unmet().empty());
  // A second version becomes the selected one only when chosen; 1.10.0 has no turbo.
  add(manifest("base", "1.10.0", feature("slow", "default_enabled = true\n")));
  EXPECT_TRUE(unmet().empty());
  rt.selections["base"].version = "1.10.0";
  EXPECT_EQ(unmet(), std::vector<std::string>{"requires:base/turbo"});
}

TEST_F(ValidateTest, ResourceStatusOverRealFiles) {
  spit(dir / "four", "abcd");
  spit(dir / "empty", "");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "four", dir / "link-to-file");
  fs::create_symlink(dir / "folder", dir / "link-to-folder");
  fs::create_symlink(dir / "gone", dir / "dangling");
  const std::string four_sha = "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589";
  struct Row {
    const char *what;
    std::string keys; // resource keys besides feature, id and label
    std::string path; // "" leaves it unset
    const char *status; // null: no diagnostic
  };
  const std::vector<Row> rows = {
      {"required file unset", "", "", "Required: select a file"},
      {"required folder unset", "format = \"folder\"\n", "", "Required: select a folder"},
      {"required directory unset", "format = \"directory\"\n", "", "Required: select a folder"},
      {"optional unset", "required = false\n", "", nullptr},
      {"optional missing", "required = false\n", dir / "missing", "File not found"},
      {"folder for a file", "", dir / "folder", "File not found"},
      {"file for a folder", "format = \"folder\"\n", dir / "four", "Folder not found"},
      {"missing folder", "format = \"directory\"\n", dir / "nothing", "Folder not found"},
      {"folder", "format = \"folder\"\n", dir / "folder", nullptr},
      {"link to a folder", "format = \"folder\"\n", dir / "link-to-folder", nullptr},
      {"file", "format = \"file\"\n", dir / "four", nullptr},
      {"link to a file followed", "size = 4\nsha256 = \"" + four_sha + "\"\n", dir / "link-to-file", nullptr},
      {"dangling link", "", dir / "dangling", "File not found"},
      {"wrong size", "size = 5\nsha256 = \"" + four_sha + "\"\n", dir / "four", "File size does not match"},
      {"wrong digest", "size = 4\nsha256 = \"" + std::string(gentest::kRom) + "\"\n", dir / "four",
       "Resource SHA-256 does not match"},
      {"empty file with a digest", "sha256 = \"" + four_sha + "\"\n", dir / "empty", "Resource SHA-256 does not match"},
  };
  for (const Row &row : rows) {
    Runtime one;
    gentest::set_target(one);
    gentest::install(one, dir.path,
                     manifest("pkg", "1.0.0",
                              feature("main", "default_enabled = true\n") +
                                  "[[resource]]\nfeature = \"main\"\nid = \"res\"\nlabel = \"Res\"\n" + row.keys));
    if (!row.path.empty()) one.selections["pkg"].features["main"].resources["res"] = row.path;
    const ValidationResult r = validate(one);
    if (row.status)
      EXPECT_EQ(r.diagnostics, std::vector<Diagnostic>{diag("pkg", "main", "resource:res", row.status)}) << row.what;
    else
      EXPECT_TRUE(r.diagnostics.empty()) << row.what << ": " << r.diagnostics[0].message;
    EXPECT_EQ(r.ok, row.status == nullptr) << row.what;
    // Lookups never create a resource entry.
    EXPECT_EQ(one.selections["pkg"].features["main"].resources.size(), row.path.empty() ? 0u : 1u) << row.what;
  }
}

TEST_F(ValidateTest, PathThatIsNotUtf8Throws) {
  add(manifest("pkg", "1.0.0",
               feature("main", "default_enabled = true\n") +
                   "[[resource]]\nfeature = \"main\"\nid = \"res\"\nlabel = \"Res\"\n"));
  rt.selections["pkg"].features["main"].resources["res"] = "/tmp/bad\xff";
  EXPECT_THROW(validate(rt), std::runtime_error);
}

TEST_F(ValidateTest, PluginsClaimsAndPlanOrder) {
  rt.plugins["alpha"] = {noop, ""};
  rt.plugins["beta"] = {other_noop, "video"};
  rt.plugins["gamma"] = {noop, "video"};
  add(manifest("bbb", "1.0.0",
               feature("one", "default_enabled = true\n") + plugin("one", "alpha") + plugin("one", "ghost")));
  add(manifest("aaa", "1.0.0",
               feature("two", "default_enabled = true\n") + feature("three", "default_enabled = true\n") +
                   feature("self", "default_enabled = true\n") + plugin("two", "alpha") + plugin("two", "beta") +
                   plugin("three", "gamma") + plugin("self", "delta") + plugin("self", "delta")));
  rt.plugins["delta"] = {noop, ""};
  const ValidationResult r = validate(rt);
  EXPECT_FALSE(r.ok);
  const std::string conflict = "Two enabled features claim the same plugin or exclusive resource.";
  EXPECT_EQ(r.diagnostics, (std::vector<Diagnostic>{
                               diag("aaa", "three", "exclusive:video", conflict, "aaa", "two"),
                               diag("aaa", "two", "exclusive:video", conflict, "aaa", "three"),
                               diag("aaa", "self", "plugin:delta", conflict, "aaa", "self"),
                               diag("aaa", "self", "plugin:delta", conflict, "aaa", "self"),
                               diag("bbb", "one", "plugin:alpha", conflict, "aaa", "two"),
                               diag("aaa", "two", "plugin:alpha", conflict, "bbb", "one"),
                               diag("bbb", "one", "plugin:ghost", "The executable does not provide this trusted plugin."),
                           }));
  // The first claimant of each key stays; exclusive claims come first.
  EXPECT_EQ(plan_ids(r), (std::vector<std::string>{"aaa/two:beta", "aaa/two:alpha", "aaa/self:delta"}));
  EXPECT_EQ(r.plan[0].activate, other_noop);
}

TEST_F(ValidateTest, ResolvedPluginCarriesValuesPathsAndRoot) {
  rt.plugins["alpha"] = {noop, ""};
  rt.plugins["beta"] = {noop, "video"};
  const Package &p = add(manifest(
      "pkg", "1.0.0",
      feature("main", "default_enabled = true\n") + feature("off") + plugin("main", "alpha") + plugin("main", "beta") +
          "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmax = 9\ndefault = 3\n"
          "[[option]]\nfeature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\n"
          "[[option]]\nfeature = \"off\"\nid = \"other\"\nlabel = \"Other\"\n"
          "[[resource]]\nfeature = \"main\"\nid = \"pick\"\nlabel = \"Pick\"\nrequired = false\n"
          "[[resource]]\nfeature = \"main\"\nid = \"unset\"\nlabel = \"Unset\"\nrequired = false\n"));
  spit(dir / "picked", "x");
  FeatureSelection &sel = rt.selections["pkg"].features["main"];
  sel.values["fast"] = "true";
  sel.resources["pick"] = dir / "picked";
  const ValidationResult r = validate(rt);
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(plan_ids(r), (std::vector<std::string>{"pkg/main:beta", "pkg/main:alpha"}));
  for (const ResolvedPlugin &e : r.plan) {
    EXPECT_EQ(e.package_root, p.root);
    EXPECT_EQ(e.options, (std::map<std::string, std::string>{{"fast", "true"}, {"speed", "3"}}));
    EXPECT_EQ(e.resources, (std::map<std::string, std::string>{{"pick", dir / "picked"}, {"unset", ""}}));
    EXPECT_EQ(e.activate, noop);
  }
}

TEST_F(ValidateTest, ResourcePathCreatesEntriesButNoResource) {
  const Package &p = add(manifest("pkg", "1.0.0", feature("main") +
                                                      "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n"));
  EXPECT_EQ(resource_path(rt, p, p.features[0], p.resources[0]), "");
  EXPECT_EQ(rt.selections["pkg"].version, "1.0.0");
  EXPECT_EQ(rt.selections["pkg"].features.count("main"), 1u);
  EXPECT_TRUE(rt.selections["pkg"].features["main"].resources.empty());
  rt.selections["pkg"].features["main"].resources["r"] = "chosen";
  EXPECT_EQ(resource_path(rt, p, p.features[0], p.resources[0]), "chosen");
}

} // namespace
