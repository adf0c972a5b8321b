// Allocation failure through the flat interface. This program replaces the
// global operator new so that, once armed, the Nth allocation fails (once, or
// from then on); each case runs an entry with N = 1, 2, 3, ... until a run
// sees no injected failure. Every run must return normally (no exception
// out of the entry, no terminate), with a result of 0 and a last error, or
// the result of a clean run; a failed commit leaves state.toml, the
// committed set, the bound plan and the identity exactly as they were.
// Its own executable, so the replaced operator new touches no other test.
#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "mods/generic/qmod.h"
#include "tests/mods/generic/generic_test_util.h"
#include "tests/mods/runtime/zip_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace fs = std::filesystem;
using namespace QarnMod;

namespace {

// The injection: counted only while armed, on the arming thread.
thread_local bool armed = false;
thread_local long countdown = 0;       // allocations left before the first failure
thread_local bool persistent = false;  // after the first failure, every allocation fails
thread_local long injected = 0;        // failures made since arming
thread_local const char *running = ""; // for the terminate handler
thread_local long running_n = 0;

bool should_fail() {
  if (!armed) return false;
  if (injected > 0 && persistent) return ++injected, true;
  if (injected > 0 || --countdown > 0) return false;
  ++injected;
  return true;
}

void *allocate(std::size_t size, bool nothrow) {
  if (should_fail()) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (void *p = std::malloc(size ? size : 1)) return p;
  if (nothrow) return nullptr;
  throw std::bad_alloc();
}

void *allocate_aligned(std::size_t size, std::align_val_t align, bool nothrow) {
  if (should_fail()) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  const std::size_t a = static_cast<std::size_t>(align);
  if (void *p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  if (nothrow) return nullptr;
  throw std::bad_alloc();
}

// A terminate names the case and N and prints the stack, so the path that
// could not pass the failure on is found from the test log alone.
[[noreturn]] void on_terminate() {
  armed = false;
  std::fprintf(stderr, "terminate in %s with allocation %ld failing\n", running, running_n);
  void *frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  std::abort();
}

} // namespace

void *operator new(std::size_t size) { return allocate(size, false); }
void *operator new[](std::size_t size) { return allocate(size, false); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, true); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, true); }
void *operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a, false); }
void *operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a, false); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr const char *kIdentityRow = "Cannot allocate or inspect active mod identity";

// A package with an option, a file resource, a folder resource and assets in
// nested folders, so every part of the identity stream allocates.
const std::string kBody =
    gentest::feature("main", "default_enabled = true\n") + gentest::feature("extra") +
    gentest::plugin("main", "alloc.main") +
    "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"choice\"\ndefault = \"slow\"\n"
    "[[option.choice]]\nvalue = \"slow\"\nlabel = \"Slow\"\n"
    "[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n"
    "[[resource]]\nfeature = \"main\"\nid = \"pick\"\nlabel = \"Pick\"\nrequired = false\n"
    "[[resource]]\nfeature = \"main\"\nid = \"tree\"\nlabel = \"Tree\"\nformat = \"directory\"\nrequired = false\n";

int activations = 0;
void activate_main() {
  ++activations;
  char buffer[64];
  internal_mod_option("speed", buffer, sizeof buffer);
}

// What one run of an entry leaves: its result and the runtime's last error.
struct Outcome {
  int result;
  std::string error;
};

struct AllocTest : ::testing::Test {
  ScratchDir dir{"genalloc"};
  std::string root = dir / "mods";
  std::string rom;
  std::string rom_hex = gentest::sha_hex(gentest::kRomText);

  void SetUp() override {
    rom = gentest::write_rom(dir.path);
    const std::string pkg = gentest::write_package(root, "pkg", "1.0", gentest::manifest("pkg", "1.0", kBody, rom_hex));
    fs::create_directories(pkg + "/data/deep/er");
    spit(pkg + "/data/a.bin", "a");
    spit(pkg + "/data/deep/er/b.bin", "b");
    fs::create_directories(dir / "tree/sub");
    spit(dir / "tree/one.bin", "1");
    spit(dir / "tree/sub/two.bin", "2");
    spit(dir / "picked.bin", "p");
  }

  // A runtime initialised over the root with the plugin registered.
  void init(qmod_handle h) {
    ASSERT_EQ(qmod_register_plugin(h, "alloc.main", nullptr, activate_main), 1);
    ASSERT_EQ(qmod_initialize(h, root.c_str(), gentest::kGame, rom_hex.c_str()), 1) << qmod_error(h);
  }
  // The selection change that the commit under test publishes.
  void change(qmod_handle h) {
    const std::string picked = dir / "picked.bin", tree = dir / "tree";
    ASSERT_EQ(qmod_option_set(h, "pkg", "main", "speed", "fast"), 1) << qmod_error(h);
    ASSERT_EQ(qmod_resource_set(h, "pkg", "main", "pick", picked.c_str()), 1) << qmod_error(h);
    ASSERT_EQ(qmod_resource_set(h, "pkg", "main", "tree", tree.c_str()), 1) << qmod_error(h);
  }
};

// Runs `call` with the Nth allocation failing, for N = 1, 2, ... until a run
// makes no failure; `check` sees every run's outcome (the result and, read
// after the run, `error`) with its N. Returns the
// number of runs that failed an allocation.
long each_failure(const char *name, bool from_then_on, const std::function<void()> &prepare,
                  const std::function<int()> &call, const std::function<std::string()> &error,
                  const std::function<void(long, const Outcome &)> &check) {
  std::set_terminate(on_terminate);
  for (long n = 1;; ++n) {
    prepare();
    if (::testing::Test::HasFatalFailure()) return n - 1;
    running = name;
    running_n = n;
    countdown = n;
    persistent = from_then_on;
    injected = 0;
    Outcome out{-1, ""};
    armed = true;
    try {
      out.result = call();
    } catch (const std::exception &e) {
      armed = false;
      ADD_FAILURE() << name << ": \"" << e.what() << "\" left the entry with allocation " << n << " failing";
      return n;
    } catch (...) {
      armed = false;
      ADD_FAILURE() << name << ": an exception left the entry with allocation " << n << " failing";
      return n;
    }
    armed = false;
    out.error = error();
    const bool failed = injected > 0;
    check(n, out);
    if (!failed || ::testing::Test::HasFailure()) return n - 1;
  }
}

// A commit over a committed selection, every allocation failing in turn:
// each failed run keeps state.toml, the committed set, the bound plan and the
// identity; the identity step's failures carry that row's text.
void commit_each_failure(AllocTest &t, bool from_then_on) {
  // The reference: the state and identity before and after a clean commit.
  std::string before_state, after_state;
  std::uint8_t before_id[32], after_id[32];
  std::size_t before_plan = 0;
  {
    gentest::Handle h;
    t.init(h.get());
    ASSERT_EQ(qmod_commit(h.get(), t.rom.c_str()), 1) << qmod_error(h.get());
    before_state = slurp(t.root + "/state.toml");
    qmod_identity(h.get(), before_id);
    before_plan = h->committed.plan.size();
    t.change(h.get());
    ASSERT_EQ(qmod_commit(h.get(), t.rom.c_str()), 1) << qmod_error(h.get());
    after_state = slurp(t.root + "/state.toml");
    qmod_identity(h.get(), after_id);
  }
  ASSERT_NE(before_state, after_state);
  ASSERT_NE(0, std::memcmp(before_id, after_id, 32));

  std::unique_ptr<gentest::Handle> h;
  std::set<std::string> texts;
  long row_first = 0, row_last = 0;
  const long runs = each_failure(
      from_then_on ? "qmod_commit, every allocation failing from N" : "qmod_commit, allocation N failing",
      from_then_on,
      [&] {
        fs::remove(t.root + "/state.toml"); // the previous run's commit
        h = std::make_unique<gentest::Handle>();
        t.init(h->get());
        ASSERT_EQ(qmod_commit(h->get(), t.rom.c_str()), 1) << qmod_error(h->get());
        t.change(h->get());
      },
      [&] { return qmod_commit(h->get(), t.rom.c_str()); }, [&] { return std::string(qmod_error(h->get())); },
      [&](long n, const Outcome &out) {
        std::uint8_t id[32];
        qmod_identity(h->get(), id);
        if (out.result == 1) {
          EXPECT_EQ(slurp(t.root + "/state.toml"), after_state) << "N = " << n;
          EXPECT_EQ(0, std::memcmp(id, after_id, 32)) << "N = " << n;
          EXPECT_EQ(out.error, "") << "N = " << n;
          return;
        }
        ASSERT_EQ(out.result, 0) << "N = " << n;
        EXPECT_NE(out.error, "") << "N = " << n;
        EXPECT_EQ(slurp(t.root + "/state.toml"), before_state) << "N = " << n;
        EXPECT_EQ(0, std::memcmp(id, before_id, 32)) << "N = " << n;
        EXPECT_TRUE((*h)->plan_bound) << "N = " << n;
        EXPECT_EQ((*h)->committed.plan.size(), before_plan) << "N = " << n;
        texts.insert(out.error);
        if (out.error == kIdentityRow) {
          if (!row_first) row_first = n;
          EXPECT_TRUE(row_last == 0 || row_last == n - 1)
              << "the identity step's failures are not one run of allocations (N = " << n << ")";
          row_last = n;
        }
      });
  h.reset();
  EXPECT_GT(runs, 20);
  // The identity step's allocations give its row (its text is kept even when
  // memory stays exhausted), every other allocation the exception's text.
  EXPECT_GT(row_first, 0);
  for (const std::string &text : texts) EXPECT_TRUE(text == kIdentityRow || text == "std::bad_alloc") << text;
}

} // namespace

TEST_F(AllocTest, CommitWithEachAllocationFailing) { commit_each_failure(*this, false); }

TEST_F(AllocTest, CommitWithMemoryExhaustedFromEachAllocation) { commit_each_failure(*this, true); }
