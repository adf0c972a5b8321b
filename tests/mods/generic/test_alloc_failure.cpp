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

#include <algorithm>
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
  if (!armed)
    return false;
  if (injected > 0 && persistent)
    return ++injected, true;
  if (injected > 0 || --countdown > 0)
    return false;
  ++injected;
  return true;
}

void *allocate(std::size_t size, bool nothrow) {
  if (should_fail()) {
    if (nothrow)
      return nullptr;
    throw std::bad_alloc();
  }
  if (void *p = std::malloc(size ? size : 1))
    return p;
  if (nothrow)
    return nullptr;
  throw std::bad_alloc();
}

void *allocate_aligned(std::size_t size, std::align_val_t align, bool nothrow) {
  if (should_fail()) {
    if (nothrow)
      return nullptr;
    throw std::bad_alloc();
  }
  const std::size_t a = static_cast<std::size_t>(align);
  if (void *p = std::aligned_alloc(a, (size + a - 1) / a * a))
    return p;
  if (nothrow)
    return nullptr;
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
void on_frame() {}
void activate_throwing() {
  internal_mod_register_frame_callback(on_frame);
  throw 7;
}
void activate_main() {
  ++activations;
  char buffer[64];
  internal_mod_option("speed", buffer, sizeof buffer);
  internal_mod_register_frame_callback(on_frame);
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
  std::string archive = dir / "extra.qmod";
  std::string tree = dir / "tree";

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
    const ziptest::Bytes asset = ziptest::bytes_of("asset");
    spit_bytes(archive,
               ziptest::zip(
                   {ziptest::file("manifest.toml", gentest::manifest("extra", "2.0", gentest::feature("x"), rom_hex)),
                    ziptest::folder("data/"), ziptest::deflated("data/asset.bin", asset, ziptest::raw_stored(asset))}));
  }

  // A runtime initialised over the root with the plugin registered.
  void init(qmod_handle h) {
    ASSERT_EQ(qmod_register_plugin(h, "alloc.main", nullptr, activate_main), 1);
    ASSERT_EQ(qmod_initialize(h, root.c_str(), gentest::kGame, rom_hex.c_str()), 1) << qmod_error(h);
  }
  // The selection change that the commit under test publishes.
  void change(qmod_handle h) {
    const std::string picked = dir / "picked.bin";
    ASSERT_EQ(qmod_option_set(h, "pkg", "main", "speed", "fast"), 1) << qmod_error(h);
    ASSERT_EQ(qmod_resource_set(h, "pkg", "main", "pick", picked.c_str()), 1) << qmod_error(h);
    ASSERT_EQ(qmod_resource_set(h, "pkg", "main", "tree", tree.c_str()), 1) << qmod_error(h);
  }
};

// The failed assertions of the running test so far.
int failure_count() {
  const ::testing::TestResult *result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    failed += result->GetTestPartResult(i).failed() ? 1 : 0;
  return failed;
}

// Runs `call` with the Nth allocation failing, for N = 1, 2, ... until a run
// makes no failure; `check` sees every run's outcome (the result and, read
// after the run, `error`) with its N. Returns the number of runs that failed
// an allocation.
long each_failure(const char *name, bool from_then_on, const std::function<void()> &prepare,
                  const std::function<int()> &call, const std::function<std::string()> &error,
                  const std::function<void(long, const Outcome &)> &check) {
  std::set_terminate(on_terminate);
  const int failures_before = failure_count();
  for (long n = 1;; ++n) {
    prepare();
    if (failure_count() != failures_before)
      return n - 1;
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
    if (!failed || failure_count() != failures_before)
      return n - 1;
  }
}

// The committed plan's entries with the options and resources they carry.
std::string plan_text(const ValidationResult &result) {
  std::string out;
  for (const ResolvedPlugin &p : result.plan) {
    out += p.plugin_id + ":";
    for (const auto &[id, value] : p.options)
      out += " " + id + "=" + value;
    for (const auto &[id, path] : p.resources)
      out += " " + id + "=" + path;
    out += "\n";
  }
  return out;
}

// A commit over a committed selection, every allocation failing in turn:
// each failed run keeps state.toml, the committed set, the bound plan and the
// identity; the identity step's failures carry that row's text.
void commit_each_failure(AllocTest &t, bool from_then_on) {
  // The reference: the state and identity before and after a clean commit.
  std::string before_state, after_state;
  std::uint8_t before_id[32], after_id[32];
  std::string before_plan, after_plan;
  {
    gentest::Handle h;
    t.init(h.get());
    ASSERT_EQ(qmod_commit(h.get(), t.rom.c_str()), 1) << qmod_error(h.get());
    before_state = slurp(t.root + "/state.toml");
    qmod_identity(h.get(), before_id);
    before_plan = plan_text(h->committed);
    t.change(h.get());
    ASSERT_EQ(qmod_commit(h.get(), t.rom.c_str()), 1) << qmod_error(h.get());
    after_state = slurp(t.root + "/state.toml");
    qmod_identity(h.get(), after_id);
    after_plan = plan_text(h->committed);
  }
  ASSERT_NE(before_state, after_state);
  ASSERT_NE(before_plan, after_plan);
  ASSERT_NE(0, std::memcmp(before_id, after_id, 32));

  std::unique_ptr<gentest::Handle> h;
  std::set<std::string> texts;
  long row_first = 0, row_last = 0;
  const long runs = each_failure(
      from_then_on ? "qmod_commit, every allocation failing from N" : "qmod_commit, allocation N failing", from_then_on,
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
          EXPECT_EQ(plan_text((*h)->committed), after_plan) << "N = " << n;
          EXPECT_EQ(out.error, "") << "N = " << n;
          return;
        }
        ASSERT_EQ(out.result, 0) << "N = " << n;
        EXPECT_NE(out.error, "") << "N = " << n;
        EXPECT_EQ(slurp(t.root + "/state.toml"), before_state) << "N = " << n;
        EXPECT_EQ(0, std::memcmp(id, before_id, 32)) << "N = " << n;
        EXPECT_TRUE((*h)->plan_bound) << "N = " << n;
        EXPECT_EQ(plan_text((*h)->committed), before_plan) << "N = " << n;
        texts.insert(out.error);
        if (out.error == kIdentityRow) {
          if (!row_first)
            row_first = n;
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
  for (const std::string &text : texts)
    EXPECT_TRUE(text == kIdentityRow || text == "std::bad_alloc") << text;
}

} // namespace

TEST_F(AllocTest, CommitWithEachAllocationFailing) { commit_each_failure(*this, false); }

TEST_F(AllocTest, CommitWithMemoryExhaustedFromEachAllocation) { commit_each_failure(*this, true); }

namespace {

// An engine over one byte space that logs its calls (without allocating:
// the failures injected are the runtime's) and refuses the write numbered
// `refuse_from` and every later one (0: none).
struct AllocEngine {
  std::uint8_t ram[16] = {};
  std::string log; // "b" begin, "1" end(1), "0" end(0)
  int writes = 0, refuse_from = 0;

  static AllocEngine &of(void *u) { return *static_cast<AllocEngine *>(u); }
  static int begin(void *u) {
    of(u).log += 'b';
    return 1;
  }
  static int read(void *u, const char *, std::uint64_t offset, std::uint8_t *buffer, std::uint64_t length) {
    std::memcpy(buffer, of(u).ram + offset, length);
    return 1;
  }
  static int write(void *u, const char *, std::uint64_t offset, const std::uint8_t *bytes, std::uint64_t length) {
    AllocEngine &e = of(u);
    if (e.refuse_from && ++e.writes >= e.refuse_from)
      return 0;
    std::memcpy(e.ram + offset, bytes, length);
    return 1;
  }
  static int claim(void *, const char *) { return 1; }
  static void end(void *u, int commit) { of(u).log += commit ? '1' : '0'; }
};

// One entry run with each allocation failing in turn: `prepare` makes the
// runtime it starts from (a test failure there ends the case), `call` runs
// the entry, `check` sees what it left with its result.
struct EntryCase {
  const char *name;
  std::function<void(AllocTest &, qmod_handle)> prepare;
  std::function<int(AllocTest &, qmod_handle)> call;
  std::function<void(AllocTest &, qmod_handle, int)> check;
};

bool staging_left(const std::string &root) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().filename().string().rfind(".staging-", 0) == 0)
      return true;
  return false;
}

AllocEngine engine;
const std::uint8_t kZeros[4] = {}, kOnes[4] = {1, 1, 1, 1};

const std::string kRomHex = gentest::sha_hex(gentest::kRomText);
const std::string kPlanIdentity(64, 'a');

// The engine reset, with room for its log, before the run.
void reset_engine(int refuse_from) {
  engine = AllocEngine{};
  engine.log.reserve(8);
  engine.refuse_from = refuse_from;
}

int apply_two(qmod_handle h) {
  const qmod_engine table{&engine,           gentest::kGame,     kRomHex.c_str(),    AllocEngine::begin,
                          AllocEngine::read, AllocEngine::write, AllocEngine::claim, AllocEngine::end};
  const qmod_patch patches[2] = {{"ram", 0, kZeros, kOnes, 4}, {"ram", 8, kZeros, kOnes, 4}};
  const char *hooks[1] = {"alloc.hook"};
  return qmod_apply(h, patches, 2, hooks, 1, &table, nullptr);
}

// The engine after a run: untouched, or a closed transaction.
void expect_engine_closed(int result) {
  const bool touched = engine.ram[0] || engine.ram[8];
  if (result == 1) {
    EXPECT_TRUE(engine.ram[0] && engine.ram[8]);
    EXPECT_EQ(engine.log, "b1");
  } else if (!engine.log.empty()) {
    EXPECT_EQ(engine.log, "b0");
  }
  if (result == 0) {
    EXPECT_FALSE(touched);
  }
}

const std::vector<EntryCase> &entry_cases() {
  static const std::vector<EntryCase> cases = {
      {"qmod_initialize",
       [](AllocTest &, qmod_handle h) { ASSERT_EQ(qmod_register_plugin(h, "alloc.main", nullptr, activate_main), 1); },
       [](AllocTest &t, qmod_handle h) {
         return qmod_initialize(h, t.root.c_str(), gentest::kGame, t.rom_hex.c_str());
       },
       [](AllocTest &, qmod_handle h, int result) {
         if (result == 1) {
           EXPECT_EQ(h->packages.size(), 1u);
         }
         EXPECT_EQ(h->target_verified, result == 1);
       }},
      {"qmod_install",
       [](AllocTest &t, qmod_handle h) {
         fs::remove_all(t.root + "/packages/extra");
         t.init(h);
       },
       [](AllocTest &t, qmod_handle h) { return qmod_install(h, t.archive.c_str()); },
       [](AllocTest &t, qmod_handle, int result) {
         EXPECT_FALSE(staging_left(t.root));
         if (result == 1) {
           EXPECT_TRUE(fs::exists(t.root + "/packages/extra/2.0/data/asset.bin"));
         }
       }},
      {"qmod_option_set", [](AllocTest &t, qmod_handle h) { t.init(h); },
       [](AllocTest &, qmod_handle h) { return qmod_option_set(h, "pkg", "main", "speed", "fast"); },
       [](AllocTest &, qmod_handle, int) {}},
      {"qmod_enable", [](AllocTest &t, qmod_handle h) { t.init(h); },
       [](AllocTest &, qmod_handle h) { return qmod_enable(h, "pkg", "extra", 1); },
       [](AllocTest &, qmod_handle, int) {}},
      {"qmod_resource_set", [](AllocTest &t, qmod_handle h) { t.init(h); },
       [](AllocTest &t, qmod_handle h) { return qmod_resource_set(h, "pkg", "main", "tree", t.tree.c_str()); },
       [](AllocTest &, qmod_handle, int) {}},
      {"qmod_activate",
       [](AllocTest &t, qmod_handle h) {
         t.init(h);
         t.change(h);
         ASSERT_EQ(qmod_commit(h, t.rom.c_str()), 1) << qmod_error(h);
         activations = 0;
       },
       [](AllocTest &, qmod_handle h) { return qmod_activate(h); },
       [](AllocTest &, qmod_handle, int result) {
         if (result == 1) {
           EXPECT_EQ(activations, 1);
         }
       }},
      // A plugin's non-standard exception: its text, or the allocation's
      // when memory is short, never an exception out of the entry.
      {"qmod_activate, a plugin throwing",
       [](AllocTest &t, qmod_handle h) {
         t.init(h);
         ASSERT_EQ(qmod_register_plugin(h, "alloc.throws", nullptr, activate_throwing), 1);
         ASSERT_EQ(qmod_bind_plan(h, gentest::kGame, kRomHex.c_str(), kPlanIdentity.c_str()), 1);
         h->committed.plan.push_back(ResolvedPlugin{"alloc.throws", "pkg", "main", activate_throwing, {}, {}, {}});
         h->last_error.shrink_to_fit();
       },
       [](AllocTest &, qmod_handle h) { return qmod_activate(h); },
       [](AllocTest &, qmod_handle h, int result) {
         EXPECT_EQ(result, 0);
         EXPECT_TRUE(std::string(qmod_error(h)) == "Mod core operation failed" ||
                     std::string(qmod_error(h)) == "std::bad_alloc")
             << qmod_error(h);
       }},
      {"qmod_apply",
       [](AllocTest &t, qmod_handle h) {
         t.init(h);
         ASSERT_EQ(qmod_commit(h, t.rom.c_str()), 1) << qmod_error(h);
         h->last_error.shrink_to_fit(); // no room left over from the commit
         reset_engine(0);
       },
       [](AllocTest &, qmod_handle h) { return apply_two(h); },
       [](AllocTest &, qmod_handle, int result) { expect_engine_closed(result); }},
      // The second write and its restore refused: the batch still ends
      // in -1 ("stop guest execution"), whatever allocation fails.
      {"qmod_apply, a refused restore",
       [](AllocTest &t, qmod_handle h) {
         t.init(h);
         ASSERT_EQ(qmod_commit(h, t.rom.c_str()), 1) << qmod_error(h);
         h->last_error.shrink_to_fit(); // no room left over from the commit
         reset_engine(2);
       },
       [](AllocTest &, qmod_handle h) { return apply_two(h); },
       [](AllocTest &, qmod_handle h, int result) {
         expect_engine_closed(result);
         if (!engine.log.empty()) {
           EXPECT_EQ(result, -1);
           EXPECT_STREQ(qmod_error(h), "Byte restoration failed; stop guest execution");
         }
       }},
      {"qmod_bind_plan", [](AllocTest &, qmod_handle) {},
       [](AllocTest &, qmod_handle h) {
         return qmod_bind_plan(h, gentest::kGame, gentest::kRom, kPlanIdentity.c_str());
       },
       [](AllocTest &, qmod_handle h, int result) { EXPECT_EQ(h->plan_bound, result == 1); }},
      {"qmod_register_plugin", [](AllocTest &, qmod_handle) {},
       [](AllocTest &, qmod_handle h) { return qmod_register_plugin(h, "alloc.other", "grp", activate_main); },
       [](AllocTest &, qmod_handle h, int result) {
         EXPECT_EQ(h->plugins.count("alloc.other"), result == 1 ? 1u : 0u);
       }},
  };
  return cases;
}

// Runs every case with the Nth allocation failing once, or from then on:
// each run returns (no exception, no terminate) with the clean run's result,
// or 0 and a last error, and passes the case's check.
void entries_each_failure(AllocTest &t, bool from_then_on) {
  for (const EntryCase &c : entry_cases()) {
    SCOPED_TRACE(c.name);
    int clean = 0;
    {
      gentest::Handle h;
      c.prepare(t, h.get());
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      clean = c.call(t, h.get());
    }
    std::unique_ptr<gentest::Handle> h;
    const long runs = each_failure(
        c.name, from_then_on,
        [&] {
          h = std::make_unique<gentest::Handle>();
          c.prepare(t, h->get());
        },
        [&] { return c.call(t, h->get()); }, [&] { return std::string(qmod_error(h->get())); },
        [&](long n, const Outcome &out) {
          SCOPED_TRACE("N = " + std::to_string(n));
          if (out.result != clean) {
            EXPECT_TRUE(out.result == 0 || out.result == -1) << out.result;
            EXPECT_NE(out.error, "");
          }
          c.check(t, h->get(), out.result);
        });
    h.reset();
    EXPECT_GT(runs, 0);
  }
}

} // namespace

TEST_F(AllocTest, EntriesWithEachAllocationFailing) { entries_each_failure(*this, false); }

TEST_F(AllocTest, EntriesWithMemoryExhaustedFromEachAllocation) { entries_each_failure(*this, true); }
