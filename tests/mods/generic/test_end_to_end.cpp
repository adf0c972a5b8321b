// A host drives the generic runtime end to end through its exported
// functions only: plugin, initialisation, install of a fixture package,
// selection, commit (state.toml byte for byte, the identity against an
// independent computation by identity_digest.py), activation, apply, and a
// second initialisation that reads the selection back.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mods/generic/qmod.h"
#include "tests/child_process.h"
#include "tests/mods/runtime/zip_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixture = fs::path(GENERIC_FIXTURE_DIR) / "e2e";
const char *kGame = "vorlen-2";

// What the plugin saw. A string stays empty when its lookup answers 0, so a failed lookup shows up
// as a mismatch.
struct Seen {
  int calls = 0;
  std::string speed, mode, sheet, asset;
};
Seen seen;

// The plugin callback. The lookups name no package or feature; they work because the runtime is
// active during the call.
void recorder() {
  ++seen.calls;
  char buffer[1024];
  if (internal_mod_option("speed", buffer, sizeof buffer)) seen.speed = buffer;
  if (internal_mod_option("mode", buffer, sizeof buffer)) seen.mode = buffer;
  if (internal_mod_resource("sheet", buffer, sizeof buffer)) seen.sheet = buffer;
  if (internal_mod_asset("data/asset.txt", buffer, sizeof buffer)) seen.asset = buffer;
}

// Writes exactly 32 bytes as lowercase hex, high half first: 0xba gives digits[11] and digits[10],
// "ba".
std::string hex(const std::uint8_t *d) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) out += {digits[d[i] >> 4], digits[d[i] & 15]};
  return out;
}

// The fixture package folder as a .qmod: folders and the manifest stored,
// the other files deflated.
std::vector<std::uint8_t> fixture_archive() {
  std::vector<ziptest::Entry> entries;
  for (const auto &e : fs::recursive_directory_iterator(kFixture / "pack")) {
    // Archive names are relative to the package folder and use forward slashes on every platform,
    // as the zip format requires.
    const std::string name = e.path().lexically_relative(kFixture / "pack").generic_string();
    if (e.is_directory()) {
      entries.push_back(ziptest::folder(name + "/"));
    } else if (name == "manifest.toml") {
      entries.push_back(ziptest::file(name, slurp(e.path().string())));
    } else {
      const auto data = slurp_bytes(e.path().string());
      entries.push_back(ziptest::deflated(name, data, ziptest::raw_stored(data)));
    }
  }
  return ziptest::zip(entries);
}

// The host's side of an apply: 64 zero bytes behind the engine's callbacks. The callbacks are
// static, so the object comes back through the user pointer. Reads and writes ignore the space
// name, and offset plus length must stay within the 64 bytes.
struct Space {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(64, 0);
  static Space &of(void *u) { return *static_cast<Space *>(u); }
  static int begin(void *) { return 1; }
  static int read(void *u, const char *, std::uint64_t offset, std::uint8_t *out, std::uint64_t length) {
    std::memcpy(out, of(u).bytes.data() + offset, length);
    return 1;
  }
  static int write(void *u, const char *, std::uint64_t offset, const std::uint8_t *in, std::uint64_t length) {
    std::memcpy(of(u).bytes.data() + offset, in, length);
    return 1;
  }
  static int claim(void *, const char *) { return 1; }
  // Nothing is undone here, so the patched bytes stay for the test to inspect.
  static void end(void *, int) {}
};

} // namespace

// The steps depend on each other: the plugin is registered before the commit that needs it, the
// package is installed before its feature is enabled, and activation follows the commit.
TEST(EndToEnd, HostDrivesTheRuntime) {
  ScratchDir dir("gene2e");
  const std::string root = dir / "mods";
  const std::string rom = (kFixture / "rom.nes").string();
  const std::string sheet = (kFixture / "sheet.png").string();
  std::uint8_t rom_digest[32];
  const auto rom_bytes = slurp_bytes(rom);
  ASSERT_EQ(qmod_sha256_bytes(rom_bytes.data(), rom_bytes.size(), rom_digest), 1);
  // The target digest is computed from the fixture through the exported function, so it follows
  // the ROM file if that changes.
  const std::string rom_sha = hex(rom_digest);

  qmod_handle h = qmod_create();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(qmod_register_plugin(h, "recorder", nullptr, recorder), 1);
  ASSERT_EQ(qmod_initialize(h, root.c_str(), kGame, rom_sha.c_str()), 1) << qmod_error(h);
  const std::string archive = dir / "e2e.qmod";
  spit_bytes(archive, fixture_archive());
  ASSERT_EQ(qmod_install(h, archive.c_str()), 1) << qmod_error(h);
  ASSERT_EQ(qmod_enable(h, "e2e-pack", "main", 1), 1) << qmod_error(h);
  // Only speed is set; mode keeps its default, which matters for the three checks further down.
  ASSERT_EQ(qmod_option_set(h, "e2e-pack", "main", "speed", "3"), 1) << qmod_error(h);
  ASSERT_EQ(qmod_resource_set(h, "e2e-pack", "main", "sheet", sheet.c_str()), 1) << qmod_error(h);
  ASSERT_EQ(qmod_commit(h, rom.c_str()), 1) << qmod_error(h);

  // The values hold speed alone, since a default is not written. The resource of main comes before
  // the feature spare, because each feature is followed by its own values and resources.
  EXPECT_EQ(slurp(root + "/state.toml"), "format_version = 1\n"
                                         "\n[[package]]\nid = \"e2e-pack\"\nversion = \"1.2.0\"\n"
                                         "\n[[feature]]\npackage_id = \"e2e-pack\"\nid = \"main\"\nenabled = true\n"
                                         "\n[feature.values]\nspeed = \"3\"\n"
                                         "\n[[resource]]\npackage_id = \"e2e-pack\"\nfeature_id = \"main\"\n"
                                         "id = \"sheet\"\npath = \"" +
                                             sheet +
                                             "\"\n"
                                             "\n[[feature]]\npackage_id = \"e2e-pack\"\nid = \"spare\"\nenabled = "
                                             "false\n");

  const std::string out = dir / "python.out";
  // The script gets the same inputs in plain form, including mode=false: the identity covers the
  // effective value of an option even when the state file leaves it out.
  const ChildExit py = run_program(
      {{"python3", GENERIC_IDENTITY_SCRIPT, kGame, rom_sha, "e2e-pack", "1.2.0", (kFixture / "pack").string(),
        "feature=main", "option=speed=3", "option=mode=false", "resource=sheet=" + sheet},
       out},
      60);
  ASSERT_EQ(py.code, 0) << py.out;
  std::uint8_t identity[32];
  qmod_identity(h, identity);
  // The script prints the digest as one line, hence the added newline.
  EXPECT_EQ(hex(identity) + "\n", py.out);

  seen = Seen{};
  ASSERT_EQ(qmod_activate(h), 1) << qmod_error(h);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.speed, "3");
  // The default reaches the plugin as text, just like a value that was set.
  EXPECT_EQ(seen.mode, "false");
  EXPECT_EQ(seen.sheet, sheet);
  // The runtime hands out the resolved path, so the expected one is resolved too in case the
  // scratch folder lies behind a link.
  EXPECT_EQ(seen.asset, fs::canonical(root + "/packages/e2e-pack/1.2.0/data/asset.txt").string());

  Space space;
  // The expected bytes are zeros, as in a new Space, so the patch fits before the first apply.
  const std::uint8_t expected[4] = {0, 0, 0, 0}, replacement[4] = {1, 2, 3, 4};
  const qmod_patch patch{"wram", 8, expected, replacement, 4};
  const char *hooks[] = {"frame-end"};
  qmod_engine engine{&space, kGame, rom_sha.c_str(), Space::begin, Space::read, Space::write, Space::claim,
                     Space::end};
  std::uint8_t first[32], second[32];
  ASSERT_EQ(qmod_apply(h, &patch, 1, hooks, 1, &engine, first), 1) << qmod_error(h);
  // Four bytes from offset 8 fill 8 to 11 with 1, 2, 3, 4, so the last one lands in byte 11.
  EXPECT_EQ(space.bytes[11], 4);
  // Puts back the zeros the patch expects; after the first apply those bytes hold 1 to 4.
  space.bytes.assign(64, 0);
  ASSERT_EQ(qmod_apply(h, &patch, 1, hooks, 1, &engine, second), 1) << qmod_error(h);
  // The same plan, patches and hooks must give the same digest each time.
  EXPECT_EQ(0, std::memcmp(first, second, 32));
  qmod_destroy(h);

  // A second runtime over the same folder reads the selection back: the same
  // features on, and a commit to the same identity.
  qmod_handle again = qmod_create();
  // Plugins belong to a handle and are not stored in the folder, so the new runtime needs its own
  // registration.
  ASSERT_EQ(qmod_register_plugin(again, "recorder", nullptr, recorder), 1);
  ASSERT_EQ(qmod_initialize(again, root.c_str(), kGame, rom_sha.c_str()), 1) << qmod_error(again);
  // Both features count, enabled or not: main at index 0 and spare at index 1.
  ASSERT_EQ(qmod_feature_count(again), 2);
  qmod_feature_view view{};
  ASSERT_EQ(qmod_feature_at(again, 0, &view), 1);
  EXPECT_STREQ(view.feature_id, "main");
  EXPECT_EQ(view.enabled, 1);
  ASSERT_EQ(qmod_feature_at(again, 1, &view), 1);
  EXPECT_EQ(view.enabled, 0);
  ASSERT_EQ(qmod_commit(again, rom.c_str()), 1) << qmod_error(again);
  std::uint8_t reread[32];
  qmod_identity(again, reread);
  // Nothing was selected on this handle, so an equal identity shows that the feature, the speed
  // and the sheet path all came back from state.toml.
  EXPECT_EQ(0, std::memcmp(identity, reread, 32));
  qmod_destroy(again);
}
