// The generic runtime's records and shared operations: the thread's active
// runtime, version choice, quoting, identity framing, file digests and the
// identifier rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mods/generic/runtime.h"
#include "tests/mods/generic/generic_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

using namespace QarnMod;

namespace {

// The exception is caught inside the thread, because one that leaves a thread function ends the
// process through std::terminate. The join comes before the checks, so both results are complete
// when they are read.
TEST(GenericRecords, StateOnANewThreadThrows) {
  std::string what;
  bool logic = false;
  std::thread([&] {
    try {
      state();
    } catch (const std::logic_error &e) {
      logic = true;
      what = e.what();
    }
  }).join();
  EXPECT_TRUE(logic);
  EXPECT_EQ(what, "no active mod context");
}

TEST(GenericRecords, NewRuntime) {
  const Runtime rt;
  EXPECT_TRUE(rt.validation.ok);
  EXPECT_TRUE(rt.committed.ok);
  EXPECT_FALSE(rt.target_verified);
  EXPECT_FALSE(rt.plan_bound);
  EXPECT_EQ(rt.identity, (std::array<std::uint8_t, 32>{}));
  EXPECT_EQ(rt.active_plugin, nullptr);
  EXPECT_TRUE(rt.last_error.empty());
}

// Without a selection the greatest version string wins: at the third character '9' is above '1',
// so 1.9.0 beats 1.10.0. A selection counts only if that version is installed; otherwise the same
// rule applies as without one.
TEST(GenericRecords, SelectedPackageAndFeature) {
  ScratchDir dir("genrecords");
  Runtime rt;
  for (const char *version : {"1.10.0", "1.9.0"})
    gentest::install(rt, dir.path, gentest::manifest("base", version, gentest::feature("main")));
  ASSERT_NE(selected_package(rt, "base"), nullptr);
  EXPECT_EQ(selected_package(rt, "base")->version, "1.9.0"); // byte order, not version order
  rt.selections["base"].version = "2.0";                     // not installed
  EXPECT_EQ(selected_package(rt, "base")->version, "1.9.0");
  rt.selections["base"].version = "1.10.0";
  EXPECT_EQ(selected_package(rt, "base")->version, "1.10.0");
  // The result points into rt.packages and is not a copy, so it is valid only as long as that
  // entry is.
  EXPECT_EQ(selected_package(rt, "base"), &rt.packages["base"]["1.10.0"]);
  rt.selections["ghost"].version = "1.0.0";
  EXPECT_EQ(selected_package(rt, "ghost"), nullptr);
  // This creates a package entry without versions, for which the lookup must return null rather
  // than pick from an empty map.
  rt.packages["empty"];
  EXPECT_EQ(selected_package(rt, "empty"), nullptr);

  Package p;
  // Both features get the same id to show that the search returns the first match.
  p.features.resize(2);
  p.features[0].id = p.features[1].id = "a";
  p.features[0].name = "first";
  p.features[1].name = "second";
  ASSERT_NE(find_feature(p, "a"), nullptr);
  EXPECT_EQ(find_feature(p, "a")->name, "first");
  EXPECT_EQ(find_feature(p, "b"), nullptr);

  Package copy = p;
  copy.features[0].name = "changed";
  copy.features.push_back({});
  EXPECT_EQ(p.features[0].name, "first");
  EXPECT_EQ(p.features.size(), 2u);

  Resource r;
  // The match is exact and case-sensitive, and other texts, the empty one included, count as a
  // file.
  for (const auto &[format, directory] : std::vector<std::pair<const char *, bool>>{
           {"directory", true}, {"folder", true}, {"", false}, {"file", false}, {"Folder", false}, {"dir", false}}) {
    r.format = format;
    EXPECT_EQ(resource_is_directory(r), directory) << format;
  }
}

// Tabs, quotes, backslashes, line feeds and carriage returns are escaped, while bytes such as 0x01
// and UTF-8 sequences pass unchanged. The result must read back through parse_string and survive
// strip_comment, even with a # or an escaped quote inside.
TEST(GenericRecords, QuoteTomlReadsBack) {
  struct Row {
    std::string text, quoted;
  };
  const std::vector<Row> rows = {
      {"", "\"\""},
      {"\t\"\\", "\"\\t\\\"\\\\\""},
      {"a\nb\rc", "\"a\\nb\\rc\""},
      {"\x01 caf\xc3\xa9 #", "\"\x01 caf\xc3\xa9 #\""},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(quote_toml(r.text), r.quoted);
    std::string back;
    EXPECT_TRUE(parse_string(quote_toml(r.text), back));
    EXPECT_EQ(back, r.text);
    EXPECT_EQ(strip_comment(quote_toml(r.text)), quote_toml(r.text));
  }
}

TEST(GenericRecords, IdentityText) {
  // The leading 0xff shows that identity_text appends. Each text follows its length, written in
  // eight bytes with the lowest first: 1 + 8 + 3 makes 12 bytes, and the empty text adds just its
  // length, giving 20.
  std::vector<std::uint8_t> bytes = {0xff};
  identity_text(bytes, "abc");
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xff, 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}));
  identity_text(bytes, "");
  EXPECT_EQ(bytes.size(), 20u);
  // Framing keeps ("ab","c") and ("a","bc") apart.
  std::vector<std::uint8_t> one, two;
  // Both results are 19 bytes long with the letters in the same order; the lengths, 2 and 1
  // against 1 and 2, tell them apart.
  identity_text(one, "ab");
  identity_text(one, "c");
  identity_text(two, "a");
  identity_text(two, "bc");
  EXPECT_NE(one, two);
}

TEST(GenericRecords, Sha256File) {
  ScratchDir dir("gensha");
  spit(dir / "empty", "");
  spit(dir / "abc", "abc");
  std::vector<std::uint8_t> big(65536 * 2 + 7, 'x'); // more than one read block
  spit_bytes(dir / "big", big);
  std::filesystem::create_directory(dir / "folder");
  struct Row {
    std::string path;
    bool ok;
    std::string text; // digest, or the message
  };
  const std::vector<Row> rows = {
      {dir / "empty", true, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {dir / "abc", true, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {dir / "missing", false, "Cannot read original image or resource"},
      // A folder is refused when it is opened, before any read.
      {dir / "folder", false, "Cannot read original image or resource"},
      // A regular file whose first read fails (EIO at offset 0).
      {"/proc/self/mem", false, "Original image or resource read failed"},
  };
  for (const Row &r : rows) {
    // Preset to show what is left alone: the message on success and the digest on failure.
    std::string digest = "kept", message = "none";
    EXPECT_EQ(sha256_file(r.path, digest, &message), r.ok) << r.path;
    EXPECT_EQ(r.ok ? digest : message, r.text) << r.path;
    EXPECT_EQ(r.ok ? message : digest, r.ok ? "none" : "kept") << r.path;
  }
  std::string digest;
  EXPECT_TRUE(sha256_file(dir / "big", digest, nullptr));
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_FALSE(sha256_file(dir / "missing", digest, nullptr));
}

TEST(GenericRecords, ValidId) {
  // Ninety-six characters is the limit; the refused list below tries 97.
  const std::string longest(96, 'a');
  for (const std::string &id : {std::string("a"), std::string("mod.core-2_x"), longest, std::string("com0"),
                                std::string("comx"), std::string("console"), std::string("lpt0"),
                                std::string("com10"), std::string("a.con"), std::string("nul_x")})
    EXPECT_TRUE(valid_id(id)) << id;
  // Reserved device names are matched against the whole part before the first dot, so con.x and
  // com1.x are refused, while a.con, com10 and nul_x above are accepted. A dot may not begin or
  // end an id.
  for (const std::string &id :
       {std::string(""), longest + "a", std::string("Abc"), std::string("a b"), std::string(".a"), std::string("a."),
        std::string("con"), std::string("con.x"), std::string("lpt9"), std::string("com1"), std::string("com1.x"),
        std::string("aux"), std::string("prn.txt"), std::string("nul"), std::string("a/b"), std::string("\xc3\xa9")})
    EXPECT_FALSE(valid_id(id)) << id;
}

TEST(GenericRecords, Utf8Path) {
  EXPECT_EQ(utf8_path("caf\xc3\xa9/x").string(), "caf\xc3\xa9/x");
  // The byte 0xff cannot occur in UTF-8, so the text is refused with an exception instead of
  // becoming a path.
  EXPECT_THROW(utf8_path("bad\xff"), std::runtime_error);
}

} // namespace
