// The active-set identity: the framing of its texts, the bounded content
// walk over real folders (limits at and one past, links, a FIFO, the root),
// and the active set's stream (an all-off package adds nothing).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mods/generic/identity.h"
#include "mods/generic/validate.h"
#include "mods/runtime/mod_set.h"
#include "mods/runtime/qmod_sha256.h"
#include "tests/mods/generic/generic_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace fs = std::filesystem;
using namespace QarnMod;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds an expected stream from the same identity_text the production code uses. That is sound
// only because IdentityText.Framing pins the framing with literal bytes; a framing change shows up
// there, not in the tests that compare against framed().
Bytes framed(std::initializer_list<std::string> texts) {
  Bytes out;
  for (const auto &t : texts) identity_text(out, t);
  return out;
}

// Content streams carry a file's digest as hex text rather than as 32 raw bytes, so expectations
// need this spelling before they are framed.
std::string hex_sha(const std::string &text) {
  std::uint8_t d[32];
  qmod_sha256_compute(text.data(), text.size(), d);
  return ZUVUdoz::hex32(d);
}

struct Content {
  bool ok;
  Bytes stream;
  std::string error;
};

// Keeps the result, stream and error of one call together. Some tests read only the stream or only
// the error, so ok is not checked here.
Content content(const fs::path &path) {
  Content c;
  c.ok = identity_content(path, c.stream, &c.error);
  return c;
}

// ftruncate sets the length without writing data, so a large file reads as zeros and takes hardly
// any disk space. A failed ASSERT leaves only this helper; the calling test carries on.
void sparse(const fs::path &path, off_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

} // namespace

TEST(IdentityText, Framing) {
  Bytes out;
  identity_text(out, "file");
  // Eight length bytes, lowest first, then the text with no terminator: "file" is 4, seven zeros
  // and four letters. The prefix keeps neighbours apart, so "ab","c" and "a","bc" give different
  // streams.
  EXPECT_EQ(out, (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 'f', 'i', 'l', 'e'}));
  out.clear();
  // An empty text still adds its eight zero bytes, so it stays distinct from a text that was left
  // out.
  identity_text(out, "");
  EXPECT_EQ(out, Bytes(8, 0));
  // A length past one byte is little-endian.
  out.clear();
  // 0x0102 is 258, so the low byte 2 comes first and the high byte 1 second. Only the prefix is
  // compared.
  identity_text(out, std::string(0x0102, 'x'));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{2, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(IdentityContent, FileAgainstFolderHoldingIt) {
  ScratchDir dir("genid");
  fs::create_directories(dir / "tree");
  spit(dir / "tree/a.bin", "alpha");
  const Content file = content(dir / "tree/a.bin");
  ASSERT_TRUE(file.ok) << file.error;
  // A file walked directly gives its kind and digest but not its name. The same file inside a
  // folder is listed by name after a count, so the two streams differ although the bytes are
  // equal.
  EXPECT_EQ(file.stream, framed({"file", hex_sha("alpha")}));
  const Content tree = content(dir / "tree");
  ASSERT_TRUE(tree.ok) << tree.error;
  EXPECT_EQ(tree.stream, framed({"directory", "1", "a.bin", hex_sha("alpha")}));
}

TEST(IdentityContent, NamesInByteOrderWithSlashes) {
  ScratchDir dir("genid");
  fs::create_directories(dir / "t/sub/deeper");
  fs::create_directories(dir / "t/empty");
  spit(dir / "t/a", "1");
  spit(dir / "t/B", "2");
  spit(dir / "t/sub/deeper/z", "3");
  spit(dir / "t/sub.x", "4");
  // Only files are counted and listed: t holds the folders empty, sub and sub/deeper, yet the
  // count is "4". Folders show only through the paths of the files below them.
  const Content tree = content(dir / "t");
  ASSERT_TRUE(tree.ok) << tree.error;
  // "B" < "a" < "sub.x" < "sub/deeper/z" in byte order ('.' 0x2e < '/' 0x2f).
  EXPECT_EQ(tree.stream, framed({"directory", "4", "B", hex_sha("2"), "a", hex_sha("1"), "sub.x", hex_sha("4"),
                                 "sub/deeper/z", hex_sha("3")}));
  fs::create_directories(dir / "none");
  // A folder without files is a valid input with the count "0", not a refusal.
  EXPECT_EQ(content(dir / "none").stream, framed({"directory", "0"}));
}

TEST(IdentityContent, RenameChangesTouchDoesNot) {
  ScratchDir dir("genid");
  fs::create_directories(dir / "t");
  spit(dir / "t/a", "same");
  const Bytes before = content(dir / "t").stream;
  // Only the modification time moves, five hours back; name and bytes stay, so the stream must not
  // depend on timestamps.
  fs::last_write_time(dir / "t/a", fs::last_write_time(dir / "t/a") - std::chrono::hours(5));
  EXPECT_EQ(content(dir / "t").stream, before);
  // The bytes are the same, but the listed name goes from "a" to "b", which is enough to change
  // the stream.
  fs::rename(dir / "t/a", dir / "t/b");
  EXPECT_NE(content(dir / "t").stream, before);
}

TEST(IdentityContent, EntryAndDepthLimits) {
  ScratchDir dir("genid");
  // 4,096 entries: one folder and 4,095 files.
  fs::create_directories(dir / "wide/sub");
  // The files are empty, so the total size stays at zero and only the entry limit can be reached.
  for (int i = 0; i < 4095; ++i) spit(dir / ("wide/sub/f" + std::to_string(i)), "");
  EXPECT_TRUE(content(dir / "wide").ok);
  // This is entry 4,097. It lies beside sub, not in it, which shows that the limit covers the
  // whole walk and not one folder.
  spit(dir / "wide/one-more", "");
  const Content past = content(dir / "wide");
  EXPECT_FALSE(past.ok);
  EXPECT_EQ(past.error, kContentRefused);

  // A file at depth 16 (17 path components below the walked folder).
  fs::path deep = fs::path(dir.path) / "deep";
  // Depth counts from 0 for entries directly in the walked folder: sixteen nested "d" folders put
  // f at depth 16, the deepest place still accepted.
  for (int i = 0; i < 16; ++i) deep /= "d";
  fs::create_directories(deep);
  spit((deep / "f").string(), "x");
  EXPECT_TRUE(content(fs::path(dir.path) / "deep").ok);
  // One more folder moves the new f to depth 17, one past the limit, and the whole tree is
  // refused, not just that file.
  fs::create_directories(deep / "e");
  spit((deep / "e" / "f").string(), "x");
  EXPECT_EQ(content(fs::path(dir.path) / "deep").error, kContentRefused);
}

TEST(IdentityContent, RefusedEntries) {
  ScratchDir dir("genid");
  fs::create_directories(dir / "t");
  spit(dir / "t/a", "a");
  spit(dir / "outside", "o");
  fs::create_directories(dir / "linked");
  fs::create_symlink(dir / "outside", dir / "linked/l");
  fs::create_directories(dir / "fifo");
  ASSERT_EQ(::mkfifo((dir / "fifo/pipe").c_str(), 0644), 0);
  fs::create_symlink(dir / "t", dir / "t-link");
  // Every row gives the same refusal text, so a caller cannot tell a missing path from a link, a
  // FIFO or the root. The link to t is refused although t itself is an acceptable folder.
  const struct {
    fs::path path;
    std::string error;
  } rows[] = {
      {"", kContentRefused},
      {dir / "missing", kContentRefused},
      {dir / "t-link", kContentRefused},     // a link to a folder
      {dir / "linked", kContentRefused},     // a link inside the tree
      {dir / "fifo", kContentRefused},       // a FIFO inside the tree
      {dir / "fifo/pipe", kContentRefused},  // a FIFO itself
      {"/", kContentRefused},
      {dir / "t/../../../../../../../../../..", kContentRefused}, // lexically the root
  };
  for (const auto &row : rows) {
    const Content c = content(row.path);
    EXPECT_FALSE(c.ok) << row.path;
    EXPECT_EQ(c.error, row.error) << row.path;
  }
  // A file that opens but cannot be read.
  EXPECT_EQ(content("/proc/self/mem").error, "Original image or resource read failed");
}

TEST(IdentityContentSlow, SizeLimit) {
  ScratchDir dir("genid");
  fs::create_directories(dir / "t");
  // Two files of 128 MiB make exactly 256 MiB, which is still accepted. The one-byte file added
  // next takes the total one past the limit, so the limit applies to the sum over the tree.
  sparse(dir / "t/a", 134217728);
  sparse(dir / "t/b", 134217728);
  EXPECT_TRUE(content(dir / "t").ok);
  sparse(dir / "t/c", 1);
  EXPECT_EQ(content(dir / "t").error, kContentRefused);
}

namespace {

// Packages are installed straight into rt under the scratch folder, without going through
// qmod_initialize; SetUp supplies the target game and ROM that begin every identity stream.
struct ActiveSet : ::testing::Test {
  ScratchDir dir{"genid"};
  Runtime rt;
  void SetUp() override { gentest::set_target(rt); }
  // A failure is reported with its error text but does not end the test, so the returned array is
  // meaningful only when the expectation held.
  std::array<std::uint8_t, 32> identity() {
    std::array<std::uint8_t, 32> out{};
    std::string error;
    EXPECT_TRUE(active_set_identity(rt, out, &error)) << error;
    return out;
  }
};

std::array<std::uint8_t, 32> digest(const Bytes &stream) {
  std::array<std::uint8_t, 32> out{};
  qmod_sha256_compute(stream.data(), stream.size(), out.data());
  return out;
}

} // namespace

TEST_F(ActiveSet, AllOffPackageAddsNothingAndIsSettled) {
  gentest::install(rt, dir.path, gentest::manifest("off", "1.0", gentest::feature("a") + gentest::feature("b")));
  // The tag, game and ROM alone make up the stream of a set with nothing enabled, so having this
  // package installed but off must give the same digest.
  const Bytes empty = framed({"vb-active-mods-v1", gentest::kGame, gentest::kRom});
  EXPECT_EQ(identity(), digest(empty));
  // The settling step created the package's entries with their defaults.
  ASSERT_EQ(rt.selections.count("off"), 1u);
  EXPECT_EQ(rt.selections["off"].version, "1.0");
  // The size is checked before the lookup below, because operator[] would insert a missing feature
  // and hide its absence. enabled_set stays false: the entry exists, but no explicit choice is
  // recorded.
  EXPECT_EQ(rt.selections["off"].features.size(), 2u);
  EXPECT_FALSE(rt.selections["off"].features["a"].enabled_set);
}

TEST_F(ActiveSet, EnabledFeatureWithOptionsAndResources) {
  // The feature is on by default, so no selection is needed to put it in the stream. Both
  // resources are optional, which lets "none" stay unchosen without making the set invalid.
  const std::string body = gentest::feature("main", "default_enabled = true\n") +
                           "[[option]]\nfeature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\n"
                           "[[resource]]\nfeature = \"main\"\nid = \"pick\"\nlabel = \"Pick\"\nrequired = false\n"
                           "[[resource]]\nfeature = \"main\"\nid = \"none\"\nlabel = \"None\"\nrequired = false\n";
  const Package &pkg = gentest::install(rt, dir.path, gentest::manifest("pkg", "2.0", body));
  spit(dir / "chosen.bin", "chosen");
  rt.selections["pkg"].features["main"].resources["pick"] = dir / "chosen.bin";
  const std::string manifest_text = slurp((pkg.root / "manifest.toml").string());
  // The package's id and version are followed by the content stream of its folder, then the
  // feature with its option and resources. Resources keep manifest order, "pick" before "none".
  // The unset option is written as its effective value "false", and the unchosen resource is
  // marked rather than dropped.
  Bytes stream = framed({"vb-active-mods-v1", gentest::kGame, gentest::kRom, "package", "pkg", "2.0", "directory",
                         "1", "manifest.toml", hex_sha(manifest_text), "feature", "main", "option", "fast", "false",
                         "resource", "pick", "file", hex_sha("chosen"), "resource", "none", "unselected"});
  const auto first = identity();
  EXPECT_EQ(first, digest(stream));
  // The default written explicitly leaves the identity as it was.
  rt.selections["pkg"].features["main"].values["fast"] = "false";
  EXPECT_EQ(identity(), first);
  // Only a change of the effective value alters the digest.
  rt.selections["pkg"].features["main"].values["fast"] = "true";
  EXPECT_NE(identity(), first);
}

TEST_F(ActiveSet, ContentFailureKeepsItsText) {
  const Package &pkg = gentest::install(
      rt, dir.path, gentest::manifest("pkg", "1.0", gentest::feature("main", "default_enabled = true\n")));
  // The link is added after the install. Since the feature is on, the package's folder belongs to
  // the stream, and the walk's refusal must reach the caller word for word.
  fs::create_symlink("/etc/hostname", pkg.root / "escape");
  std::array<std::uint8_t, 32> out{};
  std::string error;
  EXPECT_FALSE(active_set_identity(rt, out, &error));
  EXPECT_EQ(error, kContentRefused);
}
