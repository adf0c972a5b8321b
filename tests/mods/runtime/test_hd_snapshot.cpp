// The HD pack snapshot of a commit: the checked asset walk with its limits,
// the fingerprint, the IPS overlay and the published record. A test plugin
// stands in for "zuvudoz.hd-pack", which nothing in the program registers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "mods/runtime/crc32.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_hd_snapshot.h"
#include "mods/runtime/nes_mod.h"
#include "mods/runtime/nes_mod_runtime.h"
#include "mods/runtime/sha1.h"
#include "tests/mods/runtime/runtime_test_util.h"
#include "tests/mods/runtime/zip_test_util.h"

namespace fs = std::filesystem;
using namespace ZUVUdoz;
using namespace rttest;
using ziptest::Bytes;

namespace {

void hd_plugin() {}

std::string crc_of(const Bytes &image) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc32_compute(image.data() + 16, image.size() - 16));
  return text;
}

Bytes file_bytes(const fs::path &p) {
  const std::string s = ziptest::read_text(p);
  return Bytes(s.begin(), s.end());
}

Bytes ips(std::initializer_list<Bytes> records, Bytes tail = {'E', 'O', 'F'}) {
  Bytes out = ziptest::bytes_of("PATCH");
  for (const auto &r : records) out.insert(out.end(), r.begin(), r.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

Bytes record(std::uint32_t offset, const Bytes &data) {
  Bytes r = {std::uint8_t(offset >> 16), std::uint8_t(offset >> 8), std::uint8_t(offset),
             std::uint8_t(data.size() >> 8), std::uint8_t(data.size())};
  r.reserve(r.size() + data.size());
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

Bytes run(std::uint32_t offset, std::uint16_t count, std::uint8_t value) {
  return {std::uint8_t(offset >> 16), std::uint8_t(offset >> 8), std::uint8_t(offset), 0, 0,
          std::uint8_t(count >> 8), std::uint8_t(count), value};
}

struct Snapshot : testing::Test {
  OnDisk disk;
  fs::path folder;
  void SetUp() override { ASSERT_EQ(nes_mod_register_activation_plugin(kHdPackPluginId, hd_plugin), 1); }
  // A package with one HD feature whose pack lives in "gfx".
  void install(const std::string &pack_keys = "") {
    folder = disk.place(disk.manifest("pkg", "1.0",
                                      feature("hd", "default_enabled = true\n") +
                                          "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"gfx\"\n" + pack_keys));
    ziptest::write_file(folder / "gfx" / "hires.txt", "<ver>106\n");
    ziptest::write_file(folder / "gfx" / "tiles" / "a.png", "tile a");
  }
  bool commit(const fs::path &image) { return nes_mod_runtime_commit_c(image.c_str()) == 1; }
  std::string fingerprint() const {
    const VEVIzaHdPack *r = nes_mod_hd_pack();
    return r ? std::string(reinterpret_cast<const char *>(r->identity), 20) : std::string();
  }
};

} // namespace

TEST(HdSnapshotIps, RulesTable) {
  Bytes image(40);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = std::uint8_t(i);
  const std::uint8_t kSize = 40;
  struct Case {
    const char *name;
    Bytes patch;
    std::size_t protect;
    bool ok;
  } cases[] = {
      {"plain record", ips({record(20, {0xAA, 0xBB})}), 16, true},
      {"run", ips({run(30, 3, 0xCC)}), 16, true},
      {"record at the end", ips({record(38, {1, 2})}), 16, true},
      {"empty record list", ips({}), 16, true},
      {"truncation equal to the size", ips({record(20, {1})}, {'E', 'O', 'F', 0, 0, kSize}), 16, true},
      {"truncation of another size", ips({record(20, {1})}, {'E', 'O', 'F', 0, 0, 39}), 16, false},
      {"one byte after EOF", ips({}, {'E', 'O', 'F', 0}), 16, false},
      {"no EOF", ips({record(20, {1})}, {}), 16, false},
      {"record inside the header", ips({record(15, {1})}), 16, false},
      {"record inside the trainer", ips({record(20, {1})}), 28, false},
      {"run inside the header", ips({run(0, 2, 1)}), 16, false},
      {"record past the end", ips({record(39, {1, 2})}), 16, false},
      {"offset past the end", ips({record(41, {1})}), 16, false},
      {"run past the end", ips({run(38, 3, 1)}), 16, false},
      {"run of zero", ips({run(20, 0, 1)}), 16, false},
      {"record data cut short", Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 20, 0, 4, 1, 2}, 16, false},
      {"size cut short", Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 20, 0}, 16, false},
      {"run value cut short", Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 20, 0, 0, 0, 1}, 16, false},
      {"not a patch", Bytes{'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'}, 16, false},
      {"too short", Bytes{'P', 'A', 'T', 'C', 'H', 'E', 'O'}, 16, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes patched = image;
    EXPECT_EQ(apply_ips(patched, c.patch, c.protect), c.ok);
    EXPECT_EQ(patched.size(), image.size());
  }
  Bytes patched = image;
  ASSERT_TRUE(apply_ips(patched, ips({record(20, {0xAA, 0xBB}), run(30, 3, 0xCC)}), 16));
  Bytes expected = image;
  expected[20] = 0xAA;
  expected[21] = 0xBB;
  expected[30] = expected[31] = expected[32] = 0xCC;
  EXPECT_EQ(patched, expected);
}

TEST(HdSnapshotWalk, SortedByComponentsAndLimited) {
  ziptest::TempDir tmp;
  const fs::path root = tmp.path / "pack";
  ziptest::write_file(root / "a-b", "1");
  ziptest::write_file(root / "a" / "x", "2");
  ziptest::write_file(root / "hires.txt", "3");
  std::vector<fs::path> files;
  std::string error;
  ASSERT_TRUE(hd_snapshot_files(root, files, error)) << error;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], root / "a" / "x");
  EXPECT_EQ(files[1], root / "a-b");

  // Depth: eight folders deep passes, nine fails.
  fs::path deep = root;
  for (int i = 0; i < 8; ++i) deep /= "d";
  ziptest::write_file(deep / "f", "x");
  EXPECT_TRUE(hd_snapshot_files(root, files, error)) << error;
  ziptest::write_file(deep / "d" / "f", "x");
  EXPECT_FALSE(hd_snapshot_files(root, files, error));
  EXPECT_EQ(error, "HD pack assets must be ordinary files and directories");
  fs::remove_all(root / "d");

  // Links and special files are refused.
  fs::create_symlink(root / "a-b", root / "link");
  EXPECT_FALSE(hd_snapshot_files(root, files, error));
  EXPECT_EQ(error, "HD pack assets must be ordinary files and directories");
  fs::remove(root / "link");
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(hd_snapshot_files(root, files, error));
  EXPECT_EQ(error, "HD pack assets must be ordinary files and directories");
  fs::remove(root / "fifo");

  EXPECT_FALSE(hd_snapshot_files(tmp.path / "missing", files, error));
  EXPECT_EQ(error.rfind("Cannot inspect HD pack assets: ", 0), 0u) << error;
}

TEST(HdSnapshotWalk, EntryAndSizeBudgets) {
  ziptest::TempDir tmp;
  const fs::path root = tmp.path / "pack";
  fs::create_directories(root / "sub");
  // 4,096 entries: one folder and 4,095 files.
  for (int i = 0; i < 4095; ++i) ziptest::write_file(root / "sub" / std::to_string(i), "");
  std::vector<fs::path> files;
  std::string error;
  EXPECT_TRUE(hd_snapshot_files(root, files, error)) << error;
  EXPECT_EQ(files.size(), 4095u);
  fs::create_directory(root / "one-more"); // the 4,097th entry, a folder
  EXPECT_FALSE(hd_snapshot_files(root, files, error));
  EXPECT_EQ(error, "HD pack assets must be ordinary files and directories");
  fs::remove_all(root);

  // Exactly 256 MiB of (sparse) files passes; one byte more fails.
  fs::create_directories(root);
  ziptest::write_file(root / "big", "");
  ziptest::write_file(root / "small", "");
  fs::resize_file(root / "big", kHdSnapshotMaxBytes - 1);
  fs::resize_file(root / "small", 1);
  EXPECT_TRUE(hd_snapshot_files(root, files, error)) << error;
  fs::resize_file(root / "small", 2);
  EXPECT_FALSE(hd_snapshot_files(root, files, error));
  EXPECT_EQ(error, "HD pack exceeds package asset limits");
}

TEST_F(Snapshot, PublishesAStableFingerprint) {
  install();
  ASSERT_TRUE(disk.start());
  ASSERT_TRUE(commit(disk.image)) << state().last_error;
  const VEVIzaHdPack *r = nes_mod_hd_pack();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->directory), (folder / "gfx").string());
  EXPECT_EQ(r->overlay_image, nullptr);
  EXPECT_EQ(r->base_image, nullptr);
  EXPECT_EQ(r->image_size, 0u);
  EXPECT_EQ(state().hd_pack_key, "pkg:1.0:hd");
  const std::string first = fingerprint();

  // The fingerprint stream: package, version, feature, game, identity,
  // descriptor folder, declared CRC, then each file's path and SHA-1.
  std::string stream;
  for (const std::string &t : {std::string("pkg"), std::string("1.0"), std::string("hd"), std::string(kGame), disk.crc,
                               std::string("gfx"), std::string(), std::string("hires.txt"),
                               sha1_of_text("<ver>106\n"), std::string("tiles/a.png"), sha1_of_text("tile a")})
    stream += t + std::string(1, '\0');
  Sha1 expected;
  expected.update(stream.data(), stream.size());
  const auto digest = expected.finish();
  EXPECT_EQ(first, std::string(digest.begin(), digest.end()));

  // Recreated in another order: the same fingerprint.
  fs::remove_all(folder / "gfx");
  ziptest::write_file(folder / "gfx" / "tiles" / "a.png", "tile a");
  ziptest::write_file(folder / "gfx" / "hires.txt", "<ver>106\n");
  ASSERT_TRUE(commit(disk.image));
  EXPECT_EQ(fingerprint(), first);

  // A renamed file, one changed byte or another game identity changes it.
  fs::rename(folder / "gfx" / "tiles" / "a.png", folder / "gfx" / "tiles" / "b.png");
  ASSERT_TRUE(commit(disk.image));
  EXPECT_NE(fingerprint(), first);
  fs::rename(folder / "gfx" / "tiles" / "b.png", folder / "gfx" / "tiles" / "a.png");
  ziptest::write_file(folder / "gfx" / "tiles" / "a.png", "tile A");
  ASSERT_TRUE(commit(disk.image));
  EXPECT_NE(fingerprint(), first);
  ziptest::write_file(folder / "gfx" / "tiles" / "a.png", "tile a");
  ASSERT_TRUE(commit(disk.image));
  EXPECT_EQ(fingerprint(), first);
  state().game_id = "another-game";
  std::string error;
  ASSERT_TRUE(snapshot_hd_pack(state(), state().validation, disk.image, &error)) << error;
  EXPECT_NE(fingerprint(), first);
}

TEST_F(Snapshot, FailuresPublishNothing) {
  install();
  ASSERT_TRUE(disk.start());
  ASSERT_TRUE(commit(disk.image)) << state().last_error;
  const Validation planned = state().validation;

  fs::create_symlink(folder / "gfx" / "hires.txt", folder / "gfx" / "tiles" / "link.png");
  EXPECT_FALSE(commit(disk.image));
  EXPECT_EQ(state().last_error, "HD pack assets must be ordinary files and directories");
  EXPECT_EQ(nes_mod_hd_pack(), nullptr);
  EXPECT_FALSE(state().committed);
  EXPECT_TRUE(state().external_rom_paths.empty());
  EXPECT_FALSE(fs::exists(disk.root / "state.toml.tmp")); // failed before saving
  fs::remove(folder / "gfx" / "tiles" / "link.png");

  // Validation already refuses a pack without its rules file; the snapshot
  // checks again, for a pack that changed in between.
  fs::remove(folder / "gfx" / "hires.txt");
  fs::create_directory(folder / "gfx" / "hires.txt");
  std::string error;
  EXPECT_FALSE(snapshot_hd_pack(state(), planned, disk.image, &error));
  EXPECT_EQ(error, "HD pack directory must contain hires.txt");
  EXPECT_EQ(state().hd_pack_record.directory, nullptr);
}

TEST_F(Snapshot, StepAndDescriptorChoice) {
  install();
  ASSERT_TRUE(disk.start());
  Runtime &rt = state();
  Package &p = rt.catalog["pkg"]["1.0"];
  // Two descriptors of one feature (not from a manifest): the last counts.
  HdPack second = p.hd_packs.front();
  second.directory = "gfx2";
  p.hd_packs.push_back(second);
  ziptest::write_file(folder / "gfx2" / "hires.txt", "<ver>106\n");
  Validation v;
  v.plugins = {{kHdPackPluginId, "pkg", "hd", hd_plugin}, {kHdPackPluginId, "pkg", "nothing", hd_plugin}};
  std::string error;
  ASSERT_TRUE(snapshot_hd_pack(rt, v, "", &error)) << error;
  EXPECT_EQ(std::string(rt.hd_pack_record.directory), (folder / "gfx2").string());

  v.plugins = {{kHdPackPluginId, "pkg", "nothing", hd_plugin}, {kHdPackPluginId, "pkg", "hd", hd_plugin}};
  EXPECT_FALSE(snapshot_hd_pack(rt, v, "", &error));
  EXPECT_EQ(error, "HD pack feature has no asset descriptor");
  v.plugins = {{"test.other", "pkg", "hd", hd_plugin}};
  EXPECT_TRUE(snapshot_hd_pack(rt, v, "", &error));
}

TEST_F(Snapshot, OverlayPatchesTheOriginalImage) {
  const Bytes original = file_bytes(disk.image);
  const Bytes patch = ips({record(16, {0xEE, 0xEF}), run(100, 4, 0x77)});
  Bytes patched = original;
  ASSERT_TRUE(apply_ips(patched, patch, 16));
  install("patch = \"gfx/fix.ips\"\npatched_rom_crc32 = \"" + crc_of(patched) + "\"\n");
  write_image(folder / "gfx" / "fix.ips", patch);
  ASSERT_TRUE(disk.start());
  ASSERT_TRUE(commit(disk.image)) << state().last_error;
  const VEVIzaHdPack *r = nes_mod_hd_pack();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->image_size, original.size() - 16);
  EXPECT_EQ(0, std::memcmp(r->overlay_image, patched.data() + 16, r->image_size));
  EXPECT_EQ(0, std::memcmp(r->base_image, original.data() + 16, original.size() - 16));

  // Without the image the overlay cannot be made.
  EXPECT_EQ(nes_mod_runtime_commit_c(nullptr), 0);
  EXPECT_EQ(state().last_error, "HD overlay requires the verified original iNES image");
  EXPECT_EQ(nes_mod_hd_pack(), nullptr);
}

TEST_F(Snapshot, OverlayFailures) {
  const Bytes original = file_bytes(disk.image);
  install("patch = \"gfx/fix.ips\"\npatched_rom_crc32 = \"00000000\"\n");
  write_image(folder / "gfx" / "fix.ips", ips({record(16, {1})}));
  ASSERT_TRUE(disk.start());
  EXPECT_FALSE(commit(disk.image));
  EXPECT_EQ(state().last_error, "HD overlay does not match its declared CRC32");

  write_image(folder / "gfx" / "fix.ips", ips({record(2, {1})})); // inside the header
  EXPECT_FALSE(commit(disk.image));
  EXPECT_EQ(state().last_error, "Invalid or incompatible HD pack IPS patch");

  fs::remove(folder / "gfx" / "fix.ips");
  EXPECT_FALSE(commit(disk.image));
  EXPECT_EQ(state().last_error, "HD pack asset is missing or is a link: gfx/fix.ips");

  // A trainer flag on an image too short to hold one.
  write_image(folder / "gfx" / "fix.ips", ips({record(600, {1})}));
  Bytes trainer = original;
  trainer[6] |= 0x04;
  const fs::path trainer_image = disk.tmp.path / "trainer.nes";
  trainer.resize(527);
  write_image(trainer_image, trainer);
  Validation planned;
  planned.plugins = {{kHdPackPluginId, "pkg", "hd", hd_plugin}};
  std::string error;
  EXPECT_FALSE(snapshot_hd_pack(state(), planned, trainer_image, &error));
  EXPECT_EQ(error, "The original image has a truncated trainer");
  // With the trainer whole, records inside it are refused and records after
  // it apply.
  trainer.resize(original.size());
  write_image(trainer_image, trainer);
  write_image(folder / "gfx" / "fix.ips", ips({record(500, {1})}));
  EXPECT_FALSE(snapshot_hd_pack(state(), planned, trainer_image, &error));
  EXPECT_EQ(error, "Invalid or incompatible HD pack IPS patch");
  state().catalog["pkg"]["1.0"].hd_packs[0].patched_rom_crc32.clear();
  write_image(folder / "gfx" / "fix.ips", ips({record(528, {1})}));
  ASSERT_TRUE(snapshot_hd_pack(state(), planned, trainer_image, &error)) << error;
  EXPECT_EQ(state().hd_pack_record.image_size, original.size() - 528);
  EXPECT_EQ(state().hd_pack_record.overlay_image[0], 1);

  // Not an iNES image.
  EXPECT_FALSE(snapshot_hd_pack(state(), planned, folder / "manifest.toml", &error));
  EXPECT_EQ(error, "HD overlay requires the verified original iNES image");
}

TEST_F(Snapshot, DownloadedPackChecksTheOriginalRevision) {
  folder = disk.place(disk.manifest("pkg", "1.0",
                                    feature("hd", "default_enabled = true\n") +
                                        "[[hd_pack]]\nfeature = \"hd\"\nsource = \"mesen\"\nresource_id = \"pack\"\n"
                                        "label = \"Pack\"\n"));
  const std::string image_sha = sha1_hex(file_bytes(disk.image));
  const fs::path download = disk.tmp.path / "download";
  ziptest::write_file(download / "hires.txt", "<ver>106\n<supportedRom>" + image_sha + "\n");
  ziptest::write_file(download / "tile.png", "tile");
  ziptest::write_file(disk.root / "state.toml",
                      "[[resource]]\npackage_id = \"pkg\"\nid = \"pack\"\npath = \"" + download.string() + "\"\n");
  ASSERT_TRUE(disk.start());
  ASSERT_TRUE(commit(disk.image)) << state().last_error;
  const VEVIzaHdPack *r = nes_mod_hd_pack();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(fs::path(r->directory).filename(), "pack"); // the private imported copy
  EXPECT_EQ(fs::path(r->directory).parent_path().parent_path(), disk.root / "imports");

  // The same pack asks for another original image: this one is refused.
  const fs::path other = disk.tmp.path / "other.nes";
  Bytes changed = file_bytes(disk.image);
  changed[5] ^= 1; // a header byte: the catalog identity stays, the file's SHA-1 changes
  write_image(other, changed);
  EXPECT_FALSE(commit(other));
  EXPECT_EQ(state().last_error, "The selected Mesen pack does not support this original ROM revision");
  EXPECT_EQ(nes_mod_hd_pack(), nullptr);
  EXPECT_FALSE(commit(""));
  EXPECT_EQ(state().last_error, "The selected Mesen pack does not support this original ROM revision");
}
