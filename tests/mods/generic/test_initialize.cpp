// Initialisation and the catalog scan over real folders and links, the
// selection-file reader as a table, and what survives a second
// initialisation (plugins and reset callbacks, not frame callbacks).
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "mods/generic/initialize.h"
#include "mods/generic/qmod.h"
#include "tests/mods/generic/generic_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace fs = std::filesystem;
using namespace QarnMod;

namespace {

// The fixture does not initialise the handle or create the root, so a test can lay out folders,
// links or a state file first and then call init, more than once if it wants a rescan.
struct InitTest : ::testing::Test {
  ScratchDir dir{"geninit"};
  gentest::Handle h;
  std::string root = dir / "mods";
  int init(const char *mods_root, const char *game = gentest::kGame, const char *rom = gentest::kRom) {
    return qmod_initialize(h.get(), mods_root, game, rom);
  }
  // Writes the package folder straight into the catalog without an archive; the handle learns of
  // it only at the next init.
  void add(const std::string &id, const std::string &version, const std::string &body = gentest::feature("f")) {
    gentest::write_package(root, id, version, gentest::manifest(id, version, body));
  }
};

} // namespace

TEST_F(InitTest, NullHandleAndNullRoot) {
  // With a null handle the call must return before it touches the disk, so the root is still
  // absent afterwards.
  EXPECT_EQ(qmod_initialize(nullptr, root.c_str(), gentest::kGame, gentest::kRom), 0);
  EXPECT_FALSE(fs::exists(root));
  // A null root is "mods" in the working directory, created with its catalog.
  const fs::path cwd = fs::current_path();
  // The working directory belongs to the whole process. It is switched only around the one call,
  // so that the relative "mods" lands in the scratch folder, and restored before the checks.
  fs::current_path(dir.path);
  const int result = init(nullptr);
  fs::current_path(cwd);
  EXPECT_EQ(result, 1) << qmod_error(h.get());
  EXPECT_TRUE(fs::is_directory(dir / "mods/packages"));
  // The root is stored as given and not made absolute.
  EXPECT_EQ(h->mods_root, fs::path("mods"));
}

TEST_F(InitTest, TargetIdentity) {
  add("pkg", "1.0");
  // Has the full 64 digits, so only its capital A to F can be the cause of the refusal. The next
  // value is one digit short.
  const std::string upper = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string short63 = std::string(gentest::kRom).substr(1);
  const struct {
    const char *game;
    const char *rom;
  } rows[] = {{gentest::kGame, upper.c_str()}, {gentest::kGame, short63.c_str()}, {"", gentest::kRom},
              {nullptr, gentest::kRom},        {gentest::kGame, nullptr}};
  // A valid package lies in the catalog, so an empty package list shows that a bad target leaves
  // nothing loaded.
  for (const auto &row : rows) {
    EXPECT_EQ(init(root.c_str(), row.game, row.rom), 0);
    EXPECT_STREQ(qmod_error(h.get()), "Invalid mod target identity");
    EXPECT_TRUE(h->packages.empty());
    EXPECT_FALSE(h->target_verified);
  }
}

TEST_F(InitTest, EmptyCatalogAndSkippedEntries) {
  ASSERT_EQ(init(root.c_str()), 1) << qmod_error(h.get());
  EXPECT_TRUE(h->packages.empty());
  EXPECT_TRUE(h->validation.ok);
  EXPECT_TRUE(h->validation.diagnostics.empty());
  EXPECT_TRUE(h->target_verified);
  // A version folder without a manifest, a file in the catalog and a file in
  // a package folder are skipped.
  add("pkg", "1.0");
  // Each of these entries is passed over silently: initialisation still succeeds, and only version
  // 1.0 is listed. A folder named manifest.toml counts as no manifest.
  fs::create_directories(root + "/packages/pkg/2.0");
  spit(root + "/packages/stray.txt", "x");
  spit(root + "/packages/pkg/notes", "x");
  fs::create_directories(root + "/packages/pkg/3.0/manifest.toml"); // a folder as manifest
  ASSERT_EQ(init(root.c_str()), 1) << qmod_error(h.get());
  ASSERT_EQ(h->packages.size(), 1u);
  EXPECT_EQ(h->packages["pkg"].size(), 1u);
  // A package's root is its version folder, not the folder named after its id.
  EXPECT_EQ(h->packages["pkg"]["1.0"].root, fs::path(root) / "packages/pkg/1.0");
}

TEST_F(InitTest, ScanFailures) {
  const std::string outside = dir / "outside";
  fs::create_directories(outside);
  // This manifest names pkg 1.0 and is valid, so the rows that use it fail only because of the
  // folder name or the link around it.
  const std::string good = gentest::manifest("pkg", "1.0", gentest::feature("f"));
  // The error is compared as a prefix, since some messages go on with a path or a system text that
  // varies.
  struct Row {
    const char *what;
    std::function<void(const std::string &)> make;
    std::string error;
  };
  // Folder names must equal the manifest's fields as text: "Pkg" is not "pkg", and "1.00" is not
  // "1.0" even though the numbers are equal.
  const Row rows[] = {
      {"name differs", [&](const std::string &r) { gentest::write_package(r, "other", "1.0", good); },
       "package directory does not match manifest: "},
      {"name differs in case", [&](const std::string &r) { gentest::write_package(r, "Pkg", "1.0", good); },
       "package directory does not match manifest: "},
      {"version differs", [&](const std::string &r) { gentest::write_package(r, "pkg", "1.00", good); },
       "package directory does not match manifest: "},
      {"bad manifest", [&](const std::string &r) { gentest::write_package(r, "pkg", "1.0", "format_version = 1\n"); },
       "manifest is missing required package fields"},
      {"package link",
       [&](const std::string &r) {
         // The target is an existing folder, so it is the link itself that is refused and not a
         // dangling path.
         fs::create_directories(r + "/packages");
         fs::create_directory_symlink(outside, r + "/packages/pkg");
       },
       "package directories cannot be links"},
      {"version link",
       [&](const std::string &r) {
         fs::create_directories(r + "/packages/pkg");
         fs::create_directory_symlink(outside, r + "/packages/pkg/1.0");
       },
       "package versions cannot be links"},
      {"manifest link",
       [&](const std::string &r) {
         // The link leads to a copy of the same valid manifest; reading through it would succeed,
         // so the check has to look at the entry without following it.
         gentest::write_package(r, "pkg", "1.0", good);
         spit(outside + "/m.toml", good);
         fs::remove(r + "/packages/pkg/1.0/manifest.toml");
         fs::create_symlink(outside + "/m.toml", r + "/packages/pkg/1.0/manifest.toml");
       },
       "manifest cannot be a link"},
      {"catalog link outside",
       [&](const std::string &r) {
         fs::create_directories(r);
         fs::create_directory_symlink(outside, r + "/packages");
       },
       "package catalog must be inside the mods directory"},
      {"catalog a file",
       [&](const std::string &r) {
         // With a plain file in its place, the catalog folder cannot be created.
         fs::create_directories(r);
         spit(r + "/packages", "");
       },
       "cannot create mods directory: "},
      {"root under a file",
       [&](const std::string &r) {
         spit(dir / "file", "");
         (void)r;
       },
       "cannot create mods root: "},
  };
  int n = 0;
  for (const auto &row : rows) {
    // Each row gets a fresh root, m0, m1 and so on, so that leftovers of one row cannot cause the
    // next row's error. The last row instead needs a root below a plain file.
    const std::string r = row.error == "cannot create mods root: " ? dir / "file/mods" : dir / ("m" + std::to_string(n++));
    row.make(r);
    EXPECT_EQ(init(r.c_str()), 0) << row.what;
    const std::string error = qmod_error(h.get());
    EXPECT_EQ(error.substr(0, row.error.size()), row.error) << row.what << ": " << error;
    EXPECT_FALSE(h->target_verified) << row.what;
    // rfind with position 0 tests for a prefix. It picks the mismatch rows, whose message must
    // also name the manifest; "package directories cannot be links" does not start with "package
    // directory" and is left out.
    if (row.error.rfind("package directory", 0) == 0) {
      EXPECT_NE(error.find("/manifest.toml"), std::string::npos) << error;
    }
  }
}

TEST_F(InitTest, UnreadableStateAndNotUtf8Root) {
  // A folder called state.toml exists but cannot be read as a file. That is an error, whereas a
  // missing state file, as in the other tests, is not.
  fs::create_directories(root + "/state.toml");
  EXPECT_EQ(init(root.c_str()), 0);
  EXPECT_STREQ(qmod_error(h.get()), "cannot read mod state");
  // The byte 0xff cannot occur in UTF-8, so the root is refused as text.
  EXPECT_EQ(init("\xff\xfe"), 0);
  EXPECT_STREQ(qmod_error(h.get()), "path is not valid UTF-8");
}

namespace {

struct Row {
  const char *what;
  std::string text;
  std::string expected; // the selections, as state_text would write them
};

// Maps iterate in key order, so the text is stable whatever order the file used. A feature without
// an explicit choice prints as its bare name, which keeps "not set" apart from "=off"; a version
// that was never given leaves nothing after the "@".
std::string dump(const std::map<std::string, PackageSelection> &s) {
  std::string out;
  for (const auto &[id, p] : s) {
    out += "[" + id + "@" + p.version + "]";
    for (const auto &[fid, f] : p.features) {
      out += " " + fid + (f.enabled_set ? (f.enabled ? "=on" : "=off") : "");
      for (const auto &[k, v] : f.values) out += " " + k + ":" + v;
      for (const auto &[k, v] : f.resources) out += " " + k + "->" + v;
    }
  }
  return out;
}

} // namespace

TEST(SelectionReader, Table) {
  Runtime rt;
  gentest::set_target(rt);
  ScratchDir dir("genread");
  // The reader looks up the owner of a resource that comes without a feature id. Here "rom"
  // belongs to b although a is declared first, so taking simply the first feature would fail the
  // table.
  gentest::install(rt, dir.path,
                   gentest::manifest("pkg", "1.0",
                                     gentest::feature("a") + gentest::feature("b") +
                                         "[[resource]]\nfeature = \"b\"\nid = \"rom\"\nlabel = \"R\"\n"
                                         "[[resource]]\nfeature = \"a\"\nid = \"only\"\nlabel = \"O\"\n"));
  // The reader is lenient: it skips what it does not understand and reports nothing. For example
  // "[[ feature ]]" is no header, so the id after it is still read as a package's and gives p2; an
  // unquoted id gives no entry at all.
  const Row rows[] = {
      {"package and version", "[[package]]\nid = \"pkg\"\nversion = \"2.0\"\n", "[pkg@2.0]"},
      {"feature with values",
       "[[feature]]\npackage_id = \"pkg\"\nid = \"a\"\nenabled = true # on\n[feature.values]\nx = \"1\"\n"
       "y = \"a\\\"b\"\n",
       "[pkg@] a=on x:1 y:a\"b"},
      {"resource without feature id goes to the first owner",
       "[[resource]]\npackage_id = \"pkg\"\nid = \"rom\"\npath = \"/r.nes\"\n", "[pkg@] b rom->/r.nes"},
      {"resource of an unknown id keeps no feature", "[[resource]]\npackage_id = \"pkg\"\nid = \"zzz\"\npath = \"/p\"\n",
       "[pkg@]"},
      {"resource with its feature id", "[[resource]]\npackage_id = \"q\"\nfeature_id = \"f\"\nid = \"r\"\n",
       "[q@] f r->"},
      {"blanks inside brackets are not headers",
       "[[package]]\nid = \"p1\"\n[[ feature ]]\nid = \"p2\"\n", "[p1@][p2@]"},
      {"unknown header keeps the table", "[[package]]\n[[other]]\nid = \"p\"\n", "[p@]"},
      {"unknown keys and malformed values",
       "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = yes\ncolour = \"red\"\nversion = \"9\"\n", "[p@] f"},
      {"values before any feature", "[feature.values]\nx = \"1\"\n[[package]]\nid = \"p\"\n", "[p@]"},
      {"keys before any table", "id = \"p\"\nformat_version = 1\n", ""},
      {"values of a feature without package",
       "[[feature]]\nid = \"f\"\nenabled = true\n[feature.values]\nx = \"1\"\n", ""},
      {"a header forgets the ids", "[[feature]]\npackage_id = \"p\"\nid = \"f\"\n[[feature]]\nenabled = false\n",
       "[p@] f"},
      {"CRLF lines", "[[package]]\r\nid = \"p\"\r\nversion = \"3\"\r\n", "[p@3]"},
      {"value not a string", "[[package]]\nid = p\n", ""},
  };
  for (const auto &row : rows) {
    // Each row starts from no selections, so its expected text lists only what that row's file
    // produced.
    rt.selections.clear();
    read_selection_text(rt, row.text);
    EXPECT_EQ(dump(rt.selections), row.expected) << row.what;
  }
}

TEST_F(InitTest, SelectionReadBackAndUninstalledVersion) {
  add("pkg", "1.0");
  add("pkg", "1.5");
  // Neither entry matches the catalog: 9.9 is not installed, and "gone" has no package. Both
  // selections are kept as written, while selected_package falls back to 1.5, the higher of the
  // two installed versions.
  spit(root + "/state.toml", "[[package]]\nid = \"pkg\"\nversion = \"9.9\"\n[[package]]\nid = \"gone\"\n");
  ASSERT_EQ(init(root.c_str()), 1) << qmod_error(h.get());
  EXPECT_EQ(h->selections["pkg"].version, "9.9");
  EXPECT_EQ(h->selections.count("gone"), 1u);
  EXPECT_EQ(selected_package(*h.get(), "pkg")->version, "1.5");
}

namespace {
// Callbacks are plain function pointers and cannot capture, so the count has to live outside the
// test.
int resets = 0;
void on_reset() { ++resets; }
void on_frame() {}
void plugin_fn() {}
} // namespace

TEST_F(InitTest, SecondInitialisationKeepsPluginsAndResets) {
  ASSERT_EQ(qmod_register_plugin(h.get(), "keep", nullptr, plugin_fn), 1);
  ASSERT_EQ(qmod_register_reset_callback(h.get(), on_reset), 1);
  h->frame_callbacks.push_back(on_frame);
  // Counting starts just before the first initialisation. Each of the two runs the reset callback
  // once, which gives the 2 expected below.
  resets = 0;
  ASSERT_EQ(init(root.c_str()), 1);
  // Added again so that the second initialisation certainly has a frame callback to drop.
  h->frame_callbacks.push_back(on_frame);
  // A successful initialisation must clear an error left by an earlier call.
  h->last_error = "old";
  ASSERT_EQ(init(root.c_str()), 1);
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(h->plugins.count("keep"), 1u);
  EXPECT_EQ(h->reset_callbacks.size(), 1u);
  EXPECT_TRUE(h->frame_callbacks.empty());
  EXPECT_STREQ(qmod_error(h.get()), "");
}
