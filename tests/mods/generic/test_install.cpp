// The archive install through qmod_install: archives built at test time
// (stored and deflate entries), real folders, links, a FIFO and sparse
// files. Every failure row checks that no staging folder remains and that
// an installed copy is untouched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

// The feature is on by default, so an installed package takes part in validation at once, without
// any selection being written.
std::string manifest(const std::string &id, const std::string &version, const std::string &rom = gentest::kRom) {
  return gentest::manifest(id, version, gentest::feature("main", "default_enabled = true\n"), rom);
}

// A package archive: the manifest stored, one asset deflated.
ziptest::Bytes package(const std::string &id, const std::string &version, const std::string &asset = "asset",
                       const std::string &rom = gentest::kRom) {
  // The same bytes serve twice: as the content the entry declares and as the source of its deflate
  // stream.
  const ziptest::Bytes data = ziptest::bytes_of(asset);
  return ziptest::zip({ziptest::file("manifest.toml", manifest(id, version, rom)), ziptest::folder("data/"),
                       ziptest::deflated("data/asset.bin", data, ziptest::raw_stored(data))});
}

// SetUp initialises the handle, because an install on an uninitialised one returns 0 without an
// error text. A failed ASSERT there keeps the test body from running.
struct InstallTest : ::testing::Test {
  ScratchDir dir{"geninstall"};
  gentest::Handle h;
  std::string root = dir / "mods";

  void SetUp() override {
    ASSERT_EQ(qmod_initialize(h.get(), root.c_str(), gentest::kGame, gentest::kRom), 1) << qmod_error(h.get());
  }
  // Archives are written beside the mods root, not in it, so they cannot be mistaken for something
  // the install left behind.
  std::string archive(const std::string &name, const ziptest::Bytes &bytes) {
    const std::string path = dir / name;
    spit_bytes(path, bytes);
    return path;
  }
  int install(const std::string &path) { return qmod_install(h.get(), path.c_str()); }
  // Looks only at direct children of the root. A root that cannot be opened also gives false, so
  // the answer means something only while the root is in place.
  bool staging_left() const {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->path().filename().string().rfind(".staging-", 0) == 0) return true;
    return false;
  }
};

} // namespace

TEST_F(InstallTest, InstallsSelectsAndValidates) {
  h->identity[0] = 0x5a; // as a commit would have left it
  ASSERT_EQ(install(archive("p.qmod", package("pkg", "1.0", "asset one"))), 1) << qmod_error(h.get());
  EXPECT_STREQ(qmod_error(h.get()), "");
  EXPECT_EQ(slurp(root + "/packages/pkg/1.0/data/asset.bin"), "asset one");
  EXPECT_TRUE(fs::is_regular_file(root + "/packages/pkg/1.0/manifest.toml"));
  EXPECT_FALSE(staging_left());
  EXPECT_EQ(h->selections["pkg"].version, "1.0");
  ASSERT_EQ(h->packages["pkg"].count("1.0"), 1u);
  EXPECT_EQ(h->validation.plan.size(), 0u);
  EXPECT_TRUE(h->validation.ok);
  EXPECT_EQ(qmod_feature_count(h.get()), 1);
  // An install validates but does not commit: the marker byte is unchanged, no plan is bound and
  // the committed result stays empty.
  EXPECT_EQ(h->identity[0], 0x5a);
  EXPECT_FALSE(h->plan_bound);
  EXPECT_TRUE(h->committed.diagnostics.empty());

  // A second version becomes the selected one.
  ASSERT_EQ(install(archive("p2.qmod", package("pkg", "2.0"))), 1) << qmod_error(h.get());
  EXPECT_EQ(h->selections["pkg"].version, "2.0");
}

TEST_F(InstallTest, AnotherGamesArchiveInstalls) {
  // A ROM digest other than the target's. The archive is still unpacked and selected, and the call
  // returns 1.
  const std::string other(64, 'e');
  ASSERT_EQ(install(archive("o.qmod", package("other", "1.0", "a", other))), 1) << qmod_error(h.get());
  // Validation, not the install, refuses the enabled feature for this game.
  EXPECT_FALSE(h->validation.ok);
  ASSERT_EQ(h->validation.diagnostics.size(), 1u);
  EXPECT_EQ(h->validation.diagnostics[0].scope, std::string("target:") + gentest::kGame);
}

TEST_F(InstallTest, FailureMatrix) {
  // The witness for the rows below: its asset must still read "original" after each failure,
  // including the attempt to install the same version with "changed".
  ASSERT_EQ(install(archive("keep.qmod", package("keep", "1.0", "original"))), 1) << qmod_error(h.get());
  const std::string kept = root + "/packages/keep/1.0/data/asset.bin";
  fs::create_directories(dir / "folder.qmod");
  // Both names pass the extension check, so the refusal comes from opening them. Nothing ever
  // writes to the FIFO; a plain blocking open for reading would hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo.qmod").c_str(), 0644), 0);
  const int fd = ::open((dir / "big.qmod").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 268,435,457 bytes is 256 MiB plus one, the smallest size that is refused.
  ASSERT_EQ(::ftruncate(fd, 268435457), 0);
  ::close(fd);
  const std::string p = dir.path + "/";
  auto bad_crc = ziptest::file("manifest.toml", manifest("bad", "1.0"));
  // The entry states a checksum that does not fit its data, while the manifest itself is valid, so
  // only the checksum step can fail.
  bad_crc.crc = 1;
  struct Row {
    std::string path;
    std::string error;
    std::function<void()> before = [] {};
    std::function<void()> after = [] {};
  };
  const std::string outside = dir / "outside";
  fs::create_directories(outside);
  // All archives are written while this table is built, before the first row runs. The extension
  // is checked by case and before the file is opened: "missing.QMOD" fails on its name,
  // "missing.qmod" on opening. In the unsafe row the manifest is bad too, so the path error shows
  // that entry names are checked before the manifest is parsed.
  const std::vector<Row> rows = {
      {p + "missing.QMOD", "Qarn mod archives must use the .qmod extension"},
      {archive("p.zip", package("zip", "1.0")), "Qarn mod archives must use the .qmod extension"},
      {p + "missing.qmod", "cannot open " + p + "missing.qmod"},
      {p + "folder.qmod", "cannot open " + p + "folder.qmod"},
      {p + "fifo.qmod", "cannot open " + p + "fifo.qmod"},
      {p + "big.qmod", "archive is too large"},
      {archive("empty.qmod", {}), "not a ZIP archive"},
      {archive("nested.qmod", ziptest::zip({ziptest::file("sub/manifest.toml", manifest("n", "1.0"))})),
       "archive has no root manifest.toml"},
      {archive("capital.qmod", ziptest::zip({ziptest::file("Manifest.toml", manifest("n", "1.0"))})),
       "archive has no root manifest.toml"},
      {archive("dir.qmod", ziptest::zip({ziptest::folder("manifest.toml/")})), "archive has no root manifest.toml"},
      {archive("unsafe.qmod", ziptest::zip({ziptest::file("manifest.toml", "x"), ziptest::file("../up", "x")})),
       "unsafe ZIP path: ../up"},
      {archive("crc.qmod", ziptest::zip({bad_crc})), "ZIP entry checksum failed: manifest.toml"},
      {archive("refused.qmod", ziptest::zip({ziptest::file("manifest.toml", "format_version = 1\n")})),
       "manifest is missing required package fields"},
      {archive("again.qmod", package("keep", "1.0", "changed")), "keep 1.0 is already installed"},
      {archive("escape.qmod", package("esc", "1.0")), "package destination escapes the catalog",
       [&] { fs::create_directory_symlink(outside, root + "/packages/esc"); },
       [&] {
         // Nothing may have been written through the link. It is then removed, because a linked
         // package folder would make any later catalog scan fail.
         EXPECT_TRUE(fs::is_empty(outside));
         fs::remove(root + "/packages/esc");
       }},
      {archive("nostage.qmod", package("ns", "1.0")), "cannot create a private staging directory",
       [&] { fs::rename(root, dir / "moved"); }, [&] { fs::rename(dir / "moved", root); }},
  };
  for (const auto &row : rows) {
    row.before();
    // Cleared so that a text left by the previous row cannot pass for this row's error.
    h->last_error.clear();
    EXPECT_EQ(install(row.path), 0) << row.path;
    EXPECT_EQ(qmod_error(h.get()), row.error) << row.path;
    // Must run before the checks below: the "nostage" row has moved the whole root away, and both
    // the staging search and the kept asset need it back.
    row.after();
    EXPECT_FALSE(staging_left()) << row.path;
    EXPECT_EQ(slurp(kept), "original") << row.path;
  }
  // No failed row added a package to the loaded list; only "keep" is there.
  EXPECT_EQ(h->packages.size(), 1u);
}

TEST_F(InstallTest, PublishFailureRemovesStaging) {
  // A file where the package's folder belongs.
  fs::create_directories(root + "/packages");
  // The package's id is "file", so its version folder would have to go below this plain file.
  // Unpacking works and the failure comes at the last step, when staging already exists and has to
  // be removed.
  spit(root + "/packages/file", "x");
  EXPECT_EQ(install(archive("f.qmod", package("file", "1.0"))), 0);
  const std::string error = qmod_error(h.get());
  // The system part of the text is taken from the standard library, so the test does not depend on
  // the platform's wording.
  EXPECT_EQ(error, "cannot publish installed package: " + std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_FALSE(staging_left()) << error;
  EXPECT_EQ(slurp(root + "/packages/file"), "x");
}

TEST_F(InstallTest, FailedRescanKeepsThePublishedPackage) {
  // Added after SetUp, so the first scan did not see it. The install publishes pkg and then
  // rescans the catalog, where this manifest fails: the call returns 0 although the new package is
  // complete on disk and stays there.
  gentest::write_package(root, "broken", "1.0", "format_version = 1\n");
  EXPECT_EQ(install(archive("p.qmod", package("pkg", "1.0"))), 0);
  EXPECT_STREQ(qmod_error(h.get()), "manifest is missing required package fields");
  EXPECT_TRUE(fs::is_regular_file(root + "/packages/pkg/1.0/manifest.toml"));
  EXPECT_FALSE(staging_left());
}

TEST(InstallEntry, NullUninitialisedAndNotUtf8) {
  ScratchDir dir("geninstall");
  EXPECT_EQ(qmod_install(nullptr, "x.qmod"), 0);
  gentest::Handle h;
  // A marker text: a null path and an uninitialised handle return 0 and leave the last error as it
  // was, so a caller cannot rely on finding a new message.
  h->last_error = "kept";
  EXPECT_EQ(qmod_install(h.get(), "x.qmod"), 0);
  EXPECT_STREQ(qmod_error(h.get()), "kept");
  const std::string root = dir / "mods";
  ASSERT_EQ(qmod_initialize(h.get(), root.c_str(), gentest::kGame, gentest::kRom), 1);
  h->last_error = "kept";
  EXPECT_EQ(qmod_install(h.get(), nullptr), 0);
  EXPECT_STREQ(qmod_error(h.get()), "kept");
  // 0xc3 opens a two-byte UTF-8 sequence, and the "." after it is no continuation byte. Unlike the
  // null path, this does replace the error text.
  EXPECT_EQ(qmod_install(h.get(), "\xc3.qmod"), 0);
  EXPECT_STREQ(qmod_error(h.get()), "path is not valid UTF-8");
}

TEST_F(InstallTest, SlowExactSizeLimitPassesTheSizeStep) {
  const std::string path = dir / "exact.qmod";
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 268,435,456 bytes is exactly 256 MiB, the largest size accepted. The file is all zeros, so it
  // can fail only later, as a ZIP.
  ASSERT_EQ(::ftruncate(fd, 268435456), 0);
  ::close(fd);
  EXPECT_EQ(install(path), 0);
  // Read whole and handed to the ZIP reader, which finds no end record.
  EXPECT_STREQ(qmod_error(h.get()), "ZIP end record is missing");
  EXPECT_FALSE(staging_left());
}
