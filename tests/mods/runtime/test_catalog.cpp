// The packages folder: catalog scan, installation of .veviza archives and
// the resolution of files inside a package.
#include <gtest/gtest.h>

#include <unistd.h>

#include "mods/runtime/mod_catalog.h"
#include "tests/mods/runtime/zip_test_util.h"

namespace fs = std::filesystem;
using namespace ZUVUdoz;
using namespace ziptest;

namespace {

std::string manifest(const std::string &id, const std::string &version, const std::string &extra = "") {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id + "\"\n" + extra +
         "[[target]]\ngame_id = \"vorlen-2-usa\"\nrom_crc32 = \"0123abcd\"\n"
         "[[feature]]\nid = \"feat\"\nname = \"Feature\"\n";
}

struct Mods {
  TempDir tmp;
  Runtime rt;
  Mods() { rt.mods_root = tmp.path / "mods"; }
  fs::path packages() const { return rt.mods_root / "packages"; }
  void put(const std::string &id_dir, const std::string &version_dir, const std::string &text) {
    write_file(packages() / id_dir / version_dir / "manifest.toml", text);
  }
  fs::path archive(const std::string &name, const std::vector<Entry> &entries) {
    const fs::path p = tmp.path / name;
    const Bytes b = zip(entries);
    write_file(p, std::string(b.begin(), b.end()));
    return p;
  }
  // Names in the mods root that start with a prefix.
  std::vector<std::string> leftovers(const std::string &prefix) const {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(rt.mods_root)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    return out;
  }
};

} // namespace

TEST(CatalogScan, ReadsPackagesAndSkipsSilently) {
  Mods m;
  m.put("alpha", "1.0", manifest("alpha", "1.0"));
  m.put("alpha", "1.10", manifest("alpha", "1.10"));
  m.put("beta", "2", manifest("beta", "2"));
  fs::create_directories(m.packages() / "alpha" / "no-manifest");    // version folder without manifest
  fs::create_directories(m.packages() / "beta" / "3" / "manifest.toml"); // manifest that is a folder
  fs::create_directories(m.packages() / "empty-id");                 // id folder without versions
  write_file(m.packages() / "stray.txt", "a file directly in packages");
  write_file(m.packages() / "beta" / "notes.txt", "a file among versions");
  m.rt.package_digests["alpha@1.0"] = "old";
  std::string error;
  ASSERT_TRUE(scan(m.rt, &error)) << error;
  ASSERT_EQ(m.rt.catalog.size(), 2u);
  ASSERT_EQ(m.rt.catalog["alpha"].size(), 2u);
  EXPECT_EQ(m.rt.catalog["alpha"].begin()->first, "1.0");
  EXPECT_EQ(m.rt.catalog["alpha"]["1.10"].directory, m.packages() / "alpha" / "1.10");
  EXPECT_EQ(m.rt.catalog["beta"]["2"].name, "beta");
  EXPECT_TRUE(m.rt.package_digests.empty());
}

TEST(CatalogScan, CreatesThePackagesFolder) {
  Mods m;
  std::string error;
  ASSERT_TRUE(scan(m.rt, &error)) << error;
  EXPECT_TRUE(fs::is_directory(m.packages()));
  EXPECT_TRUE(m.rt.catalog.empty());

  Mods blocked;
  write_file(blocked.rt.mods_root, "a file where the mods folder goes");
  EXPECT_FALSE(scan(blocked.rt, &error));
  EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
}

// A package folder that is broken is left out with its manifest and the
// reason; the packages beside it still load.
TEST(CatalogScan, BrokenPackageFoldersAreLeftOut) {
  const struct {
    const char *id_dir, *version_dir;
    std::string text;
    const char *reason;
  } cases[] = {
      {"foo", "1.0", manifest("bar", "1.0"), "package directory does not match manifest"},
      {"foo", "2.0", manifest("foo", "1.0"), "package directory does not match manifest"},
      {"zzz", "1", "format_version = 1\nnonsense\n", "invalid manifest line 2"},
      {"aaa", "1", "format_version = 1\nid = \"aaa\"\n", "manifest is missing required package fields"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    Mods m;
    m.put("good", "1", manifest("good", "1"));
    m.put(c.id_dir, c.version_dir, c.text);
    std::string error = "untouched";
    ASSERT_TRUE(scan(m.rt, &error));
    EXPECT_EQ(error, "untouched");
    ASSERT_EQ(m.rt.catalog.size(), 1u);
    EXPECT_EQ(m.rt.catalog.count("good"), 1u);
    ASSERT_EQ(m.rt.load_failures.size(), 1u);
    EXPECT_EQ(m.rt.load_failures[0].manifest,
              std::string("packages/") + c.id_dir + "/" + c.version_dir + "/manifest.toml");
    EXPECT_EQ(m.rt.load_failures[0].reason, c.reason);

    // Once the folder is gone, the next scan forgets the failure.
    fs::remove_all(m.packages() / c.id_dir / c.version_dir);
    ASSERT_TRUE(scan(m.rt, &error));
    EXPECT_TRUE(m.rt.load_failures.empty());
  }
}

TEST(CatalogScan, Failures) {
  {
    Mods m;
    m.put("locked", "1", manifest("locked", "1"));
    fs::permissions(m.packages() / "locked", fs::perms::none);
    std::string error;
    const bool ok = scan(m.rt, &error);
    fs::permissions(m.packages() / "locked", fs::perms::owner_all);
    if (::geteuid() != 0) { // root reads the folder anyway
      EXPECT_FALSE(ok);
      EXPECT_EQ(error.rfind("cannot scan mods directory: ", 0), 0u) << error;
    }
  }
}

TEST(CatalogInstall, InstallsAndReportsIdAndVersion) {
  Mods m;
  const fs::path a = m.archive("good.veviza", {file("manifest.toml", manifest("pkg", "1.0")), folder("gfx/"),
                                               file("gfx/tiles.bin", "tiles")});
  std::string id = "unset", version = "unset", error;
  ASSERT_TRUE(install_archive(m.rt, a, id, version, &error, false)) << error;
  EXPECT_EQ(id, "pkg");
  EXPECT_EQ(version, "1.0");
  EXPECT_EQ(read_text(m.packages() / "pkg" / "1.0" / "gfx" / "tiles.bin"), "tiles");
  EXPECT_TRUE(m.rt.catalog.empty()); // the caller scans
  EXPECT_TRUE(m.leftovers(".staging-").empty());
  ASSERT_TRUE(scan(m.rt, &error));
  EXPECT_EQ(m.rt.catalog["pkg"].count("1.0"), 1u);
}

TEST(CatalogInstall, Refusals) {
  Mods m;
  std::string id = "unset", version = "unset", error;
  const fs::path upper = m.archive("mod.VEVIZA", {file("manifest.toml", manifest("pkg", "1.0"))});
  EXPECT_FALSE(install_archive(m.rt, upper, id, version, &error, false));
  EXPECT_EQ(error, "NES mod archives must use the .veviza extension");

  const fs::path nested = m.archive("nested.veviza", {file("pkg/manifest.toml", manifest("pkg", "1.0"))});
  EXPECT_FALSE(install_archive(m.rt, nested, id, version, &error, false));
  EXPECT_EQ(error, "archive has no root manifest.toml");
  const fs::path as_folder = m.archive("folder.veviza", {folder("manifest.toml/")});
  EXPECT_FALSE(install_archive(m.rt, as_folder, id, version, &error, false));
  EXPECT_EQ(error, "archive has no root manifest.toml");

  const fs::path not_zip = m.tmp.path / "text.veviza";
  write_file(not_zip, "plain text, not an archive");
  EXPECT_FALSE(install_archive(m.rt, not_zip, id, version, &error, false));
  EXPECT_EQ(error, "ZIP end record is missing");

  EXPECT_FALSE(install_archive(m.rt, m.tmp.path / "missing.veviza", id, version, &error, false));
  EXPECT_EQ(error, "cannot open " + (m.tmp.path / "missing.veviza").string());

  const fs::path bad_manifest = m.archive("bad.veviza", {file("manifest.toml", "format_version = 1\n")});
  EXPECT_FALSE(install_archive(m.rt, bad_manifest, id, version, &error, false));
  EXPECT_EQ(error, "manifest is missing required package fields");
  EXPECT_TRUE(m.leftovers(".staging-").empty());

  EXPECT_EQ(id, "unset");
  EXPECT_EQ(version, "unset");
}

TEST(CatalogInstall, FailedExtractionRemovesItsStagingFolder) {
  Mods m;
  fs::create_directories(m.rt.mods_root);
  Entry broken = file("data.bin", "payload");
  broken.crc = 1;
  const fs::path a = m.archive("broken.veviza", {file("manifest.toml", manifest("pkg", "1.0")), broken});
  std::string id, version, error;
  EXPECT_FALSE(install_archive(m.rt, a, id, version, &error, false));
  EXPECT_EQ(error, "ZIP entry checksum failed: data.bin");
  EXPECT_TRUE(m.leftovers(".staging-").empty());
  EXPECT_FALSE(fs::exists(m.packages() / "pkg"));
}

TEST(CatalogInstall, AlreadyInstalledAndReplace) {
  Mods m;
  const fs::path old_copy = m.archive("old.veviza", {file("manifest.toml", manifest("pkg", "1.0", "author = \"old\"\n")),
                                                     file("only-old.txt", "old")});
  const fs::path new_copy = m.archive("new.veviza", {file("manifest.toml", manifest("pkg", "1.0", "author = \"new\"\n")),
                                                     file("only-new.txt", "new")});
  std::string id, version, error;
  ASSERT_TRUE(install_archive(m.rt, old_copy, id, version, &error, false)) << error;

  EXPECT_FALSE(install_archive(m.rt, new_copy, id, version, &error, false));
  EXPECT_EQ(error, "pkg 1.0 is already installed");
  EXPECT_TRUE(m.leftovers(".staging-").empty());
  EXPECT_TRUE(fs::exists(m.packages() / "pkg" / "1.0" / "only-old.txt"));

  ASSERT_TRUE(install_archive(m.rt, new_copy, id, version, &error, true)) << error;
  const fs::path dir = m.packages() / "pkg" / "1.0";
  EXPECT_FALSE(fs::exists(dir / "only-old.txt")); // replaced whole, not merged
  EXPECT_EQ(read_text(dir / "only-new.txt"), "new");
  EXPECT_TRUE(m.leftovers(".staging-").empty());
  EXPECT_TRUE(m.leftovers(".replaced-").empty());

  // Something other than a folder at the target counts as installed too.
  Mods f;
  write_file(f.packages() / "pkg" / "1.0", "a file");
  EXPECT_FALSE(install_archive(f.rt, new_copy, id, version, &error, false));
  EXPECT_EQ(error, "pkg 1.0 is already installed");
}

TEST(PackageFiles, ResolvesRealFilesAndRefusesLinks) {
  TempDir tmp;
  Package p;
  p.directory = tmp.path / "pkg";
  write_file(p.directory / "gfx" / "tiles.png", "png");
  write_file(tmp.path / "outside.txt", "outside");
  fs::create_directory_symlink(p.directory / "gfx", p.directory / "linked-dir");
  fs::create_symlink(p.directory / "gfx" / "tiles.png", p.directory / "inside-link.png");
  fs::create_symlink(tmp.path / "outside.txt", p.directory / "gfx" / "escape.txt");

  fs::path out;
  std::string error;
  ASSERT_TRUE(package_file_path(p, "gfx/tiles.png", out, &error, "Package file")) << error;
  EXPECT_EQ(out, p.directory / "gfx" / "tiles.png");
  ASSERT_TRUE(package_file_path(p, "gfx//tiles.png", out, &error, "Package file"));
  EXPECT_EQ(out, p.directory / "gfx" / "tiles.png");
  ASSERT_TRUE(package_file_path(p, "gfx", out, &error, "Package file")); // a folder is resolved too

  for (const std::string rel : {"../x", "/x", "a\\x", "", "gfx/../gfx/tiles.png", "c:x"}) {
    EXPECT_FALSE(package_file_path(p, rel, out, &error, "Package file")) << rel;
    EXPECT_EQ(error, "Package file path must be relative to its package") << rel;
  }
  for (const std::string rel : {"inside-link.png", "linked-dir/tiles.png", "gfx/escape.txt", "gfx/missing.png"}) {
    EXPECT_FALSE(package_file_path(p, rel, out, &error, "HD pack asset")) << rel;
    EXPECT_EQ(error, "HD pack asset is missing or is a link: " + rel);
  }

  Package linked;
  linked.directory = tmp.path / "root-link";
  fs::create_directory_symlink(p.directory, linked.directory);
  EXPECT_FALSE(package_file_path(linked, "gfx/tiles.png", out, &error, "Package file"));
  EXPECT_EQ(error, "Package file root is missing or is a link");
  Package missing;
  missing.directory = tmp.path / "nowhere";
  EXPECT_FALSE(package_file_path(missing, "gfx/tiles.png", out, &error, "Package file"));
  EXPECT_EQ(error, "Package file root is missing or is a link");
}

TEST(PackageFiles, RetargetAcceptsAnything) {
  std::string error;
  EXPECT_TRUE(mod_runtime_retarget_image("/any/image.nes", &error));
  EXPECT_EQ(nes_mod_runtime_retarget_c("x.nes"), 1);
  EXPECT_EQ(nes_mod_runtime_retarget_c(nullptr), 1);
}
