// The commit through qmod_commit over real folders: the state.toml it
// writes, and every failure of its table, each made by a real condition and
// each leaving the committed set and identity as they were. Also the reset
// and frame callback registration.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "mods/generic/commit.h"
#include "mods/generic/qmod.h"
#include "tests/child_process.h"
#include "tests/mods/generic/generic_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace fs = std::filesystem;
using namespace QarnMod;

namespace {

// Package body with two features, main on by default and extra off. After C++ and TOML unescaping
// the second choice is a"b\c, so the state writer has to escape both characters again. Both
// resources are optional, so a commit passes with neither set.
const std::string kBody = gentest::feature("main", "default_enabled = true\n") + gentest::feature("extra") +
                          "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"choice\"\n"
                          "default = \"slow\"\n"
                          "[[option.choice]]\nvalue = \"slow\"\nlabel = \"Slow\"\n"
                          "[[option.choice]]\nvalue = \"a\\\"b\\\\c\"\nlabel = \"Odd\"\n"
                          "[[resource]]\nfeature = \"main\"\nid = \"pick\"\nlabel = \"Pick\"\nrequired = false\n"
                          "[[resource]]\nfeature = \"main\"\nid = \"unset\"\nlabel = \"Unset\"\nrequired = false\n";

// The packages have to be on disk before init, because initialisation is what reads them; a test
// that adds one later calls init again. The handle is declared after the folder, so it is
// destroyed first.
struct CommitTest : ::testing::Test {
  ScratchDir dir{"gencommit"};
  gentest::Handle h;
  std::string root = dir / "mods";
  std::string rom;

  void SetUp() override { rom = gentest::write_rom(dir.path); }
  void add(const std::string &id, const std::string &body) {
    // The manifest names the digest of the same ROM text that init passes as the target.
    gentest::write_package(root, id, "1.0", gentest::manifest(id, "1.0", body, gentest::sha_hex(gentest::kRomText)));
  }
  // Returns void because a failing ASSERT leaves the function with a plain return.
  void init() {
    ASSERT_EQ(qmod_initialize(h.get(), root.c_str(), gentest::kGame, gentest::sha_hex(gentest::kRomText).c_str()),
              1)
        << qmod_error(h.get());
  }
  std::string state() { return slurp(root + "/state.toml"); }
};

} // namespace

// With no packages a commit still writes the file and binds a plan.
TEST_F(CommitTest, EmptySelectionIsOneLine) {
  init();
  ASSERT_EQ(qmod_commit(h.get(), rom.c_str()), 1) << qmod_error(h.get());
  EXPECT_EQ(state(), "format_version = 1\n");
  EXPECT_TRUE(h->plan_bound);
  // The text goes to state.toml.tmp first and is then moved into place, so success leaves no
  // temporary file.
  EXPECT_FALSE(fs::exists(root + "/state.toml.tmp"));
}

// Fixes the order of the text: packages by id, then features by package and feature id, so off
// comes before pkg and extra before main. Each [feature.values] table must directly follow its
// [[feature]], since TOML attaches it to the latest one. The unset resource gets no entry.
TEST_F(CommitTest, StateTextOfTheSettledSelection) {
  add("pkg", kBody);
  add("off", gentest::feature("quiet"));
  init();
  // The value handed over is the unescaped a"b\c; the expected text below holds it escaped.
  ASSERT_EQ(qmod_option_set(h.get(), "pkg", "main", "speed", "a\"b\\c"), 1) << qmod_error(h.get());
  spit(dir / "picked.bin", "p");
  const std::string picked = dir / "picked.bin";
  ASSERT_EQ(qmod_resource_set(h.get(), "pkg", "main", "pick", picked.c_str()), 1);
  ASSERT_EQ(qmod_commit(h.get(), rom.c_str()), 1) << qmod_error(h.get());
  EXPECT_EQ(state(), "format_version = 1\n"
                     "\n[[package]]\nid = \"off\"\nversion = \"1.0\"\n"
                     "\n[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n"
                     "\n[[feature]]\npackage_id = \"off\"\nid = \"quiet\"\nenabled = false\n"
                     "\n[[feature]]\npackage_id = \"pkg\"\nid = \"extra\"\nenabled = false\n"
                     "\n[[feature]]\npackage_id = \"pkg\"\nid = \"main\"\nenabled = true\n"
                     "\n[feature.values]\nspeed = \"a\\\"b\\\\c\"\n"
                     "\n[[resource]]\npackage_id = \"pkg\"\nfeature_id = \"main\"\nid = \"pick\"\npath = \"" +
                         picked + "\"\n");
}

// Calls the writer directly on a hand-built map. A feature without option values gets no
// [feature.values] header at all.
TEST(StateText, OneFeatureWithoutValuesOrResources) {
  std::map<std::string, PackageSelection> s;
  s["p"].version = "2";
  s["p"].features["f"].enabled = true;
  s["p"].features["f"].resources["r"] = ""; // an empty path is not written
  EXPECT_EQ(state_text(s), "format_version = 1\n\n[[package]]\nid = \"p\"\nversion = \"2\"\n"
                           "\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n");
}

namespace {

// What a failed commit must leave: the earlier committed set and identity,
// the new validation (when validation ran), the state file as it was.
struct FailedCommit : CommitTest {
  std::array<std::uint8_t, 32> identity{};
  // The plan_bound value expected after the failure: true from the commit in SetUp, until a test
  // initialises again.
  bool bound = true;
  std::string old_state;
  void SetUp() override {
    CommitTest::SetUp();
    add("pkg", kBody);
    init();
    // This commit has extra off, which gives the failures below an identity and a state file to
    // preserve.
    ASSERT_EQ(qmod_commit(h.get(), rom.c_str()), 1) << qmod_error(h.get());
    identity = h->identity;
    old_state = state();
    // A change that a successful commit would publish.
    ASSERT_EQ(qmod_enable(h.get(), "pkg", "extra", 1), 1);
    // Added after the enable because enabling validates too. A validation replaces the whole list,
    // so this entry shows later whether the commit got that far.
    h->validation.diagnostics.push_back(Diagnostic{"sentinel", "", "", "", "", ""});
  }
  // Runs one failing commit and checks what it left. Pass validated as true when the failure comes
  // after validation, which has then dropped the sentinel, and as false when it comes before.
  void expect_failed(const char *rom_path, const std::string &text, bool validated) {
    EXPECT_EQ(qmod_commit(h.get(), rom_path), 0);
    EXPECT_EQ(qmod_error(h.get()), text);
    EXPECT_EQ(h->identity, identity);
    EXPECT_EQ(h->plan_bound, bound);
    EXPECT_EQ(h->committed.plan.size(), 0u);
    // A failed commit does not roll back the pending selection: extra stays enabled for the next
    // try.
    EXPECT_EQ(h->selections["pkg"].features["extra"].enabled, true);
    // The list can be empty after a validation without findings, so that is tested before the
    // first element is read.
    const bool sentinel = !h->validation.diagnostics.empty() && h->validation.diagnostics[0].package_id == "sentinel";
    EXPECT_EQ(sentinel, !validated) << text;
  }
};

} // namespace

// Goes through the ROM checks in turn: no path, a file that cannot be opened, one that cannot be
// read, one with the wrong digest. None reaches validation, so the one sentinel lasts through all
// four calls.
TEST_F(FailedCommit, BeforeValidation) {
  expect_failed(nullptr, "A verified original ROM is required before activating mods.", false);
  expect_failed((dir / "missing.nes").c_str(), "Cannot read original image or resource", false);
  // On Linux this file opens normally, but a read at offset 0 fails because nothing is mapped
  // there. That separates a read error from an open error.
  expect_failed("/proc/self/mem", "Original image or resource read failed", false);
  spit(dir / "other.nes", "another image");
  expect_failed((dir / "other.nes").c_str(), "The selected ROM does not match this mod catalog target.", false);
  EXPECT_EQ(state(), old_state);
}

TEST_F(FailedCommit, NotInitialised) {
  gentest::Handle fresh;
  // The ROM path is good here; what is lacking is the target that initialisation sets, and the
  // message is the same as for a null path.
  EXPECT_EQ(qmod_commit(fresh.get(), rom.c_str()), 0);
  EXPECT_STREQ(qmod_error(fresh.get()), "A verified original ROM is required before activating mods.");
}

// The new feature is on by default and needs a plugin that nobody registered, which validation
// reports as a diagnostic.
TEST_F(FailedCommit, Diagnostics) {
  add("needs", gentest::feature("f", "default_enabled = true\n") + gentest::plugin("f", "absent"));
  init();
  // The earlier enable was never committed, so it is made again after the second initialisation,
  // and so is the sentinel.
  ASSERT_EQ(qmod_enable(h.get(), "pkg", "extra", 1), 1);
  h->validation.diagnostics.push_back(Diagnostic{"sentinel", "", "", "", "", ""});
  identity = h->identity; // initialisation cleared both
  bound = false;
  expect_failed(rom.c_str(), "Resolve the highlighted mod conflicts before Play.", true);
  // Exactly one entry means that the sentinel was replaced, not added to.
  EXPECT_EQ(h->validation.diagnostics.size(), 1u);
  EXPECT_EQ(h->validation.diagnostics[0].scope, "plugin:absent");
}

// The link sits inside pkg, which is active through main. Package contents are checked after
// validation, hence true.
TEST_F(FailedCommit, LinkedContent) {
  fs::create_symlink("/etc/hostname", root + "/packages/pkg/1.0/escape");
  expect_failed(rom.c_str(), "Active mod contents are linked, unsupported, unreadable or exceed package limits", true);
}

// Puts one obstacle at a time on the two state paths and removes it before the next, so each
// message belongs to one cause.
TEST_F(FailedCommit, StatePaths) {
  // state.toml as a link: refused, the link and its target untouched.
  spit(dir / "target.toml", "kept");
  fs::remove(root + "/state.toml");
  fs::create_symlink(dir / "target.toml", root + "/state.toml");
  expect_failed(rom.c_str(), "Mod state paths cannot be links", true);
  EXPECT_TRUE(fs::is_symlink(root + "/state.toml"));
  EXPECT_EQ(slurp(dir / "target.toml"), "kept");
  fs::remove(root + "/state.toml");
  spit(root + "/state.toml", old_state);

  // The temporary path is checked for links as well; writing through this one would overwrite
  // target.toml.
  fs::create_symlink(dir / "target.toml", root + "/state.toml.tmp");
  expect_failed(rom.c_str(), "Mod state paths cannot be links", true);
  EXPECT_EQ(slurp(dir / "target.toml"), "kept");
  fs::remove(root + "/state.toml.tmp");

  // A folder in the temporary file's place cannot be opened.
  fs::create_directory(root + "/state.toml.tmp");
  expect_failed(rom.c_str(), "cannot write mod state", true);
  fs::remove(root + "/state.toml.tmp");

  // A non-empty folder in the state file's place cannot be replaced; the
  // finished temporary file stays beside it.
  fs::remove(root + "/state.toml");
  fs::create_directories(root + "/state.toml/inner");
  // Not expect_failed, because the message goes on after the prefix with text that is not fixed
  // here. Searching backwards from position 0 finds only a match at the start.
  EXPECT_EQ(qmod_commit(h.get(), rom.c_str()), 0);
  EXPECT_EQ(std::string(qmod_error(h.get())).rfind("cannot publish mod state: ", 0), 0u) << qmod_error(h.get());
  EXPECT_EQ(h->identity, identity);
  EXPECT_TRUE(fs::is_regular_file(root + "/state.toml.tmp"));
  fs::remove_all(root + "/state.toml");

  // The leftover temporary file is truncated by the next commit.
  ASSERT_EQ(qmod_commit(h.get(), rom.c_str()), 1) << qmod_error(h.get());
  // The identity changes now that extra is published, which shows that the equal identities above
  // were not equal by chance.
  EXPECT_NE(h->identity, identity);
  EXPECT_NE(state().find("id = \"extra\"\nenabled = true"), std::string::npos);
}

// Runs in a child so that the limit and the ignored signal do not stay with the test process. With
// SIGXFSZ ignored, an oversized write returns an error where it would otherwise kill the process.
TEST_F(FailedCommit, WriteFailsAtTheFileSizeLimit) {
  const std::string out = dir / "child.out";
  const ChildExit r = run_timed(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Eight bytes are too few even for the first line of the state text, which takes 19.
        const rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The limit covers the child's output too: the verdict is its exit code.
        if (qmod_commit(h.get(), rom.c_str()) != 0) return 1;
        // This text differs from the one for a temporary file that cannot be opened, so the
        // failure is placed in the writing itself.
        if (std::string(qmod_error(h.get())) != "cannot finish writing mod state") return 2;
        return h->identity == identity ? 0 : 3;
      },
      out, out, 30);
  EXPECT_EQ(r.code, 0);
  // The unfinished text never replaced the published file.
  EXPECT_EQ(state(), old_state);
}

namespace {
// Callbacks are plain functions without a context argument, so the count has to be global.
int resets = 0;
void count_reset() { ++resets; }
void noop() {}
// Runs as the plugin during activation, when a runtime is active. Registering the same callback
// again answers 1 but adds no second entry; null answers 0.
void register_twice() {
  EXPECT_EQ(internal_mod_register_reset_callback(count_reset), 1);
  EXPECT_EQ(internal_mod_register_reset_callback(count_reset), 1);
  EXPECT_EQ(internal_mod_register_reset_callback(nullptr), 0);
  EXPECT_EQ(internal_mod_register_frame_callback(noop), 1);
  EXPECT_EQ(internal_mod_register_frame_callback(nullptr), 0);
}
} // namespace

TEST_F(CommitTest, CallbackRegistration) {
  add("pkg", gentest::feature("main", "default_enabled = true\n") + gentest::plugin("main", "reg"));
  // Has to come before the commit, which fails with a diagnostic when an enabled feature names an
  // unregistered plugin.
  ASSERT_EQ(qmod_register_plugin(h.get(), "reg", nullptr, register_twice), 1);
  init();
  ASSERT_EQ(qmod_commit(h.get(), rom.c_str()), 1) << qmod_error(h.get());
  resets = 0;
  ASSERT_EQ(qmod_activate(h.get()), 1);
  EXPECT_EQ(h->reset_callbacks.size(), 1u);
  EXPECT_EQ(h->frame_callbacks.size(), 1u);
  ASSERT_EQ(qmod_activate(h.get()), 1);
  EXPECT_EQ(resets, 1); // registered once, called once on the second activation
  // The host's entry and the plugin's entry share one list, so this callback counts as a duplicate
  // too.
  EXPECT_EQ(qmod_register_reset_callback(h.get(), count_reset), 1);
  EXPECT_EQ(h->reset_callbacks.size(), 1u);
  EXPECT_EQ(qmod_frame_tick(h.get()), 1);
  EXPECT_EQ(qmod_deactivate(h.get()), 1);
  // Deactivation runs the reset callback once more, after the one call from the second activation.
  EXPECT_EQ(resets, 2);
  EXPECT_TRUE(h->frame_callbacks.empty());
}
