// qmod_apply against a fake engine: named byte spaces, a call log, and any
// read, write, restoring write or claim refusable by its position.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mods/generic/qmod.h"
#include "mods/runtime/qmod_sha256.h"
#include "tests/mods/generic/generic_test_util.h"

using namespace QarnMod;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The static functions are the callbacks of the engine table, and `user` leads each back to its
// object. Every call is logged before it is decided, so a refused call shows in the log too. The
// counters start at 1 for the first call, so the default of -1 refuses nothing.
struct FakeEngine {
  // Nothing checks bounds, and an unknown name would create an empty space, so a test must size a
  // space before any read or write reaches it.
  std::map<std::string, Bytes> spaces;
  std::vector<std::string> log;
  bool begin_ok = true;
  int refuse_read = -1;  // 1-based number of the read to refuse
  int refuse_write = -1; // 1-based number of the write (restoring ones included)
  int refuse_claim = -1;
  // These run on through a whole test and are not reset between two applies; a second refusal has
  // to be set relative to them or after a reset.
  int reads = 0, writes = 0, claims = 0;

  static FakeEngine &of(void *user) { return *static_cast<FakeEngine *>(user); }
  static int begin(void *u) {
    of(u).log.push_back("begin");
    return of(u).begin_ok ? 1 : 0;
  }
  static int read(void *u, const char *space, std::uint64_t offset, std::uint8_t *buffer, std::uint64_t length) {
    FakeEngine &e = of(u);
    e.log.push_back("read " + std::string(space) + " " + std::to_string(offset));
    if (++e.reads == e.refuse_read) return 0;
    std::memcpy(buffer, e.spaces[space].data() + offset, length);
    return 1;
  }
  // Restoring writes arrive through this same callback and raise the same counter: if write 3 of
  // five patches is refused, the restores are writes 4, 5 and 6.
  static int write(void *u, const char *space, std::uint64_t offset, const std::uint8_t *bytes,
                   std::uint64_t length) {
    FakeEngine &e = of(u);
    e.log.push_back("write " + std::string(space) + " " + std::to_string(offset));
    // Equality makes just one write fail, and it leaves the bytes as they were; the writes after
    // it succeed again.
    if (++e.writes == e.refuse_write) return 0;
    std::memcpy(e.spaces[space].data() + offset, bytes, length);
    return 1;
  }
  static int claim(void *u, const char *hook) {
    FakeEngine &e = of(u);
    e.log.push_back("claim " + std::string(hook));
    return ++e.claims == e.refuse_claim ? 0 : 1;
  }
  static void end(void *u, int commit) { of(u).log.push_back("end " + std::to_string(commit)); }

  // The table holds the address of this object, so the engine must stay in place for as long as
  // the table is used.
  qmod_engine table(const char *game = gentest::kGame, const char *rom = gentest::kRom) {
    return qmod_engine{this, game, rom, begin, read, write, claim, end};
  }
};

struct ApplyTest : ::testing::Test {
  gentest::Handle h;
  FakeEngine engine;
  qmod_engine table;
  // Patches point into these two buffers instead of owning bytes, which limits a patch made by
  // `patch` to 16 bytes.
  Bytes zeros = Bytes(16, 0);
  Bytes ones = Bytes(16, 1);
  void SetUp() override {
    // Binding a plan directly avoids packages and a commit. The 64 digits "a" become an identity
    // of 32 bytes of 0xaa.
    ASSERT_EQ(qmod_bind_plan(h.get(), gentest::kGame, gentest::kRom, std::string(64, 'a').c_str()), 1);
    engine.spaces["ram"] = Bytes(0x100, 0);
    engine.spaces["vram"] = Bytes(0x100, 0);
    table = engine.table();
  }
  // Expects zeros and writes ones, so its guard matches the spaces as SetUp fills them and a
  // changed byte is easy to see.
  qmod_patch patch(const char *space, std::uint64_t offset, std::uint64_t length) {
    return qmod_patch{space, offset, zeros.data(), ones.data(), length};
  }
  int apply(const std::vector<qmod_patch> &patches, const std::vector<const char *> &hooks = {},
            std::uint8_t *digest = nullptr) {
    return qmod_apply(h.get(), patches.data(), std::uint32_t(patches.size()), hooks.data(),
                      std::uint32_t(hooks.size()), &table, digest);
  }
};

// Framed text as the digest stream holds it.
void frame(Bytes &out, const std::string &text) {
  // The length comes first as eight bytes, lowest byte first: "vorlen-2" gives 08, seven zero
  // bytes, then its 8 characters.
  std::uint64_t n = text.size();
  for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(n >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
}

} // namespace

TEST_F(ApplyTest, NothingToApplyStillOpensAndCommits) {
  std::uint8_t digest[32] = {};
  ASSERT_EQ(apply({}, {}, digest), 1) << qmod_error(h.get());
  EXPECT_EQ(engine.log, (std::vector<std::string>{"begin", "end 1"}));
  // The identity enters the stream raw, without a length. With the framed game (8 + 8) and digest
  // (8 + 64) the stream is 120 bytes; empty patch and hook lists add nothing, not even a count.
  Bytes stream(32, 0xaa);
  frame(stream, gentest::kGame);
  frame(stream, gentest::kRom);
  std::uint8_t expected[32];
  qmod_sha256_compute(stream.data(), stream.size(), expected);
  EXPECT_EQ(0, std::memcmp(digest, expected, 32));
}

TEST_F(ApplyTest, AppliesAndDigestIsStable) {
  std::uint8_t first[32] = {}, second[32] = {};
  // A leftover error is planted to show that a successful apply clears it.
  h->last_error = "old";
  // The first patch ends at 0x14, where the second starts, so they touch without overlapping. The
  // vram patch may reuse offset 0x10 because claims are separate for each space.
  ASSERT_EQ(apply({patch("ram", 0x10, 4), patch("ram", 0x14, 2), patch("vram", 0x10, 4)}, {"nmi", "reset"}, first),
            1);
  EXPECT_STREQ(qmod_error(h.get()), "");
  // All reads come before the first write, so a failed guard can stop the batch with nothing
  // changed; hooks are claimed only after the last write.
  EXPECT_EQ(engine.log, (std::vector<std::string>{"begin", "read ram 16", "read ram 20", "read vram 16", "write ram 16",
                                                  "write ram 20", "write vram 16", "claim nmi", "claim reset",
                                                  "end 1"}));
  // The second patch covers 0x14 and 0x15, so 0x16 is the first byte that must stay untouched.
  EXPECT_EQ(engine.spaces["ram"][0x15], 1);
  EXPECT_EQ(engine.spaces["ram"][0x16], 0);
  // The same batch on restored bytes gives the same digest.
  engine.spaces["ram"].assign(0x100, 0);
  // Without zeroing both spaces, the ones left by the first run would fail the expected-byte
  // guard.
  engine.spaces["vram"].assign(0x100, 0);
  ASSERT_EQ(apply({patch("ram", 0x10, 4), patch("ram", 0x14, 2), patch("vram", 0x10, 4)}, {"nmi", "reset"}, second),
            1);
  EXPECT_EQ(0, std::memcmp(first, second, 32));
  // The runtime's identity is part of it.
  h->identity[0] ^= 1;
  engine.spaces["ram"].assign(0x100, 0);
  engine.spaces["vram"].assign(0x100, 0);
  ASSERT_EQ(apply({patch("ram", 0x10, 4), patch("ram", 0x14, 2), patch("vram", 0x10, 4)}, {"nmi", "reset"}, second),
            1);
  // Only the first identity byte changed, from 0xaa to 0xab; bytes, patches and hooks are the
  // same, so the difference comes from the identity alone.
  EXPECT_NE(0, std::memcmp(first, second, 32));
}

// Each refusal here must come before `begin`, which the empty call log proves; the error text
// tells which check refused.
TEST_F(ApplyTest, RefusedBeforeTheEngine) {
  qmod_patch bad_space = patch("Ram", 0, 1);
  qmod_patch null_expected = patch("ram", 0, 1);
  null_expected.expected = nullptr;
  qmod_engine other = engine.table("other-game");
  // A named string keeps the digest's characters alive while `other_rom` points to them.
  const std::string other_digest(64, 'b');
  qmod_engine other_rom = engine.table(gentest::kGame, other_digest.c_str());
  qmod_engine no_write = engine.table();
  no_write.write = nullptr;
  // In the overlap row, 0x10 with length 4 reaches 0x13, the byte the second patch claims. In the
  // overflow row, UINT64_MAX plus 1 wraps to 0, so the end cannot be represented.
  const struct {
    const char *what;
    std::vector<qmod_patch> patches;
    std::vector<const char *> hooks;
    const qmod_engine *table;
    std::string error;
  } rows[] = {
      {"overlap", {patch("ram", 0x10, 4), patch("ram", 0x13, 1)}, {}, &table, "Overlapping patch claims"},
      {"zero length", {patch("ram", 0, 0)}, {}, &table, "Invalid patch extent"},
      {"bad space", {bad_space}, {}, &table, "Invalid patch extent"},
      {"null expected", {null_expected}, {}, &table, "Invalid patch extent"},
      {"offset overflow", {patch("ram", UINT64_MAX, 1)}, {}, &table, "Invalid patch extent"},
      {"duplicate hook", {}, {"nmi", "nmi"}, &table, "Invalid or duplicate hook claim"},
      {"bad hook", {}, {"NMI"}, &table, "Invalid or duplicate hook claim"},
      {"null hook", {}, {nullptr}, &table, "Invalid or duplicate hook claim"},
      {"another game", {}, {}, &other, "Invalid or uncommitted activation plan"},
      {"another image", {}, {}, &other_rom, "Invalid or uncommitted activation plan"},
      {"no write", {}, {}, &no_write, "Invalid or uncommitted activation plan"},
      {"no engine", {}, {}, nullptr, "Invalid or uncommitted activation plan"},
  };
  for (const auto &row : rows) {
    engine.log.clear();
    // Called directly and not through `apply`, because the rows differ in their table and one has
    // none.
    EXPECT_EQ(qmod_apply(h.get(), row.patches.data(), std::uint32_t(row.patches.size()), row.hooks.data(),
                         std::uint32_t(row.hooks.size()), row.table, nullptr),
              0)
        << row.what;
    EXPECT_EQ(qmod_error(h.get()), row.error) << row.what;
    EXPECT_TRUE(engine.log.empty()) << row.what;
  }
  // A count without its array, and a count past 4,096.
  EXPECT_EQ(qmod_apply(h.get(), nullptr, 1, nullptr, 0, &table, nullptr), 0);
  EXPECT_EQ(qmod_apply(h.get(), nullptr, 0, nullptr, 4097, &table, nullptr), 0);
  EXPECT_STREQ(qmod_error(h.get()), "Invalid or uncommitted activation plan");
  // Not bound.
  gentest::Handle fresh;
  EXPECT_EQ(qmod_apply(fresh.get(), nullptr, 0, nullptr, 0, &table, nullptr), 0);
  EXPECT_STREQ(qmod_error(fresh.get()), "Invalid or uncommitted activation plan");
  // With no runtime there is no last error to read, so only the result is checked.
  EXPECT_EQ(qmod_apply(nullptr, nullptr, 0, nullptr, 0, &table, nullptr), 0);
  EXPECT_TRUE(engine.log.empty());
}

TEST_F(ApplyTest, TransactionUnavailable) {
  engine.begin_ok = false;
  EXPECT_EQ(apply({patch("ram", 0, 1)}), 0);
  EXPECT_STREQ(qmod_error(h.get()), "Engine transaction unavailable");
  // There is no "end 0": a transaction that did not open is not closed either.
  EXPECT_EQ(engine.log, (std::vector<std::string>{"begin"}));
}

TEST_F(ApplyTest, GuardMismatchWritesNothing) {
  engine.spaces["ram"][0x21] = 7; // one byte of the second patch differs
  EXPECT_EQ(apply({patch("ram", 0x10, 4), patch("ram", 0x20, 4), patch("ram", 0x30, 4)}), 0);
  EXPECT_STREQ(qmod_error(h.get()), "Expected-byte guard failed");
  // Checking stops at the first mismatch, so the third patch at 48 is not even read.
  EXPECT_EQ(engine.log, (std::vector<std::string>{"begin", "read ram 16", "read ram 32", "end 0"}));
  engine.log.clear();
  engine.spaces["ram"][0x21] = 0;
  // Two reads were counted above, so this refuses the third, which is the first read of the next
  // batch.
  engine.refuse_read = engine.reads + 1;
  EXPECT_EQ(apply({patch("ram", 0x10, 4)}), 0);
  EXPECT_EQ(engine.log, (std::vector<std::string>{"begin", "read ram 16", "end 0"}));
}

namespace {
// Offsets 0, 16, 32, 48 and 64 as the log prints them, far enough apart that each entry names one
// patch.
std::vector<qmod_patch> five(ApplyTest &t) {
  return {t.patch("ram", 0x00, 2), t.patch("ram", 0x10, 2), t.patch("ram", 0x20, 2), t.patch("ram", 0x30, 2),
          t.patch("ram", 0x40, 2)};
}
} // namespace

// The patch whose write was refused is restored as well, and the restores run in reverse order.
TEST_F(ApplyTest, ThirdWriteRefusedRestoresThreeTwoOne) {
  engine.refuse_write = 3;
  EXPECT_EQ(apply(five(*this)), 0);
  EXPECT_STREQ(qmod_error(h.get()), "Activation rolled back");
  // Skips six entries: "begin" and the five guard reads.
  const std::vector<std::string> tail(engine.log.begin() + 6, engine.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"write ram 0", "write ram 16", "write ram 32", "write ram 32",
                                            "write ram 16", "write ram 0", "end 0"}));
  EXPECT_EQ(engine.spaces["ram"], Bytes(0x100, 0));
}

TEST_F(ApplyTest, RefusedClaimRestoresEveryPatch) {
  engine.refuse_claim = 2;
  EXPECT_EQ(apply(five(*this), {"nmi", "irq"}), 0);
  EXPECT_STREQ(qmod_error(h.get()), "Activation rolled back");
  // Skips eleven entries: "begin", five reads and five writes, all of which succeeded.
  const std::vector<std::string> tail(engine.log.begin() + 11, engine.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"claim nmi", "claim irq", "write ram 64", "write ram 48", "write ram 32",
                                            "write ram 16", "write ram 0", "end 0"}));
  EXPECT_EQ(engine.spaces["ram"], Bytes(0x100, 0));
  // Without patches a refused claim only closes the transaction.
  engine.log.clear();
  // The first batch left the count at 2, so without this reset the single claim would be number 3
  // and would pass.
  engine.claims = 0;
  engine.refuse_claim = 1;
  EXPECT_EQ(apply({}, {"nmi"}), 0);
  EXPECT_EQ(engine.log, (std::vector<std::string>{"begin", "claim nmi", "end 0"}));
}

TEST_F(ApplyTest, RefusedRestoreStillRestoresTheRest) {
  // Writes: 1, 2, 3 refused; restores 3 (write 4), 2 (write 5, refused), 1.
  engine.refuse_write = 3;
  // `refuse_write` can name only one write, and it is used for write 3. This wrapper adds the
  // refusal of write 5 and passes the others on.
  struct Twice {
    static int write(void *u, const char *space, std::uint64_t offset, const std::uint8_t *bytes,
                     std::uint64_t length) {
      FakeEngine &e = FakeEngine::of(u);
      if (e.writes + 1 == 5) {
        // The refused write has to be counted and logged here because FakeEngine::write is not
        // reached; otherwise the next write would be number 5 again and be refused too.
        ++e.writes;
        e.log.push_back("write " + std::string(space) + " " + std::to_string(offset));
        return 0;
      }
      return FakeEngine::write(u, space, offset, bytes, length);
    }
  };
  table.write = Twice::write;
  // -1 differs from the 0 of a clean rollback: the second patch still holds its ones at 0x10 and
  // 0x11, so the guest's memory is neither old nor new.
  EXPECT_EQ(apply(five(*this)), -1);
  EXPECT_STREQ(qmod_error(h.get()), "Byte restoration failed; stop guest execution");
  const std::vector<std::string> tail(engine.log.begin() + 6, engine.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"write ram 0", "write ram 16", "write ram 32", "write ram 32",
                                            "write ram 16", "write ram 0", "end 0"}));
  EXPECT_EQ(engine.spaces["ram"][0x00], 0); // patch one restored after the refusal
}

TEST_F(ApplyTest, SlowExtentTotalAtAndPastTheLimit) {
  // 256 patches of 1 MiB share one expected and one replacement buffer.
  Bytes mib(1 << 20, 0);
  std::vector<qmod_patch> patches;
  // Patch i starts at i MiB, so the patches lie end to end without overlap and total 268,435,456
  // bytes.
  for (std::uint64_t i = 0; i < 256; ++i) patches.push_back(qmod_patch{"ram", i << 20, mib.data(), mib.data(), 1 << 20});
  engine.begin_ok = false; // past the checks, the engine is not needed
  EXPECT_EQ(apply(patches), 0);
  // This error comes from the refused `begin`, which shows that exactly 256 MiB passed the extent
  // checks.
  EXPECT_STREQ(qmod_error(h.get()), "Engine transaction unavailable");
  // One more byte, placed right after the last patch so that it cannot count as an overlap, takes
  // the total past the limit.
  patches.push_back(qmod_patch{"ram", 256ull << 20, mib.data(), mib.data(), 1});
  engine.log.clear();
  EXPECT_EQ(apply(patches), 0);
  EXPECT_STREQ(qmod_error(h.get()), "Invalid patch extent");
  // This time even `begin` was not called, so the total is checked before the engine is touched.
  EXPECT_TRUE(engine.log.empty());
}
