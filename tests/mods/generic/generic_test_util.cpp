// Manifest texts, installed packages and commit-like state for the generic runtime tests.
#include "tests/mods/generic/generic_test_util.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "mods/generic/manifest.h"
#include "mods/generic/qmod.h"
#include "mods/runtime/mod_set.h"
#include "mods/runtime/qmod_sha256.h"
#include "mods/generic/validate.h"
#include "tests/slurp.h"

namespace gentest {

// Values go between the quotes as they are, so an id holding a quote would break the text. `body`
// follows the target table directly and should open with its own table header.
std::string manifest(const std::string &id, const std::string &version, const std::string &body,
                     const std::string &rom) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Package " + id +
         "\"\n[[target]]\ngame_id = \"" + kGame + "\"\nrom_sha256 = \"" + rom + "\"\n" + body;
}

// `extra` lands inside this feature's table; its last line needs a newline, because callers append
// the next table straight after it.
std::string feature(const std::string &id, const std::string &extra) {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\n" + extra;
}

std::string plugin(const std::string &feature, const std::string &plugin) {
  return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + plugin + "\"\n";
}

// The text is parsed once from memory only to learn the id and version that form the folder, then
// again from the file written there.
const QarnMod::Package &install(QarnMod::Runtime &rt, const std::string &root, const std::string &text) {
  QarnMod::Package probe;
  std::string message;
  const bool read = QarnMod::read_manifest_text(text, probe, &message);
  EXPECT_TRUE(read) << message << "\n" << text;
  const std::filesystem::path dir = std::filesystem::path(root) / "packages" / probe.id / probe.version;
  std::filesystem::create_directories(dir);
  spit((dir / "manifest.toml").string(), text);
  QarnMod::Package package;
  EXPECT_TRUE(QarnMod::read_manifest(dir / "manifest.toml", package, &message)) << message;
  package.root = dir;
  // Missing map levels are created here; installing the same id and version again overwrites the
  // entry that earlier references name.
  auto &slot = rt.packages[package.id][package.version];
  slot = package;
  return slot;
}

void set_target(QarnMod::Runtime &rt) {
  rt.game_id = kGame;
  rt.rom_sha256 = kRom;
  rt.target_verified = true;
}


// Call it after packages and selections are in place: it stores the validation of that moment,
// without checking it for errors, and later changes need another call.
void commit(QarnMod::Runtime &rt) {
  rt.validation = QarnMod::validate(rt);
  rt.committed = rt.validation;
  rt.plan_bound = true;
}

} // namespace gentest

namespace gentest {

Handle::Handle() : rt(qmod_create()) {}
Handle::~Handle() { qmod_destroy(rt); }

std::string sha_hex(const std::string &text) {
  std::uint8_t digest[32];
  qmod_sha256_compute(text.data(), text.size(), digest);
  return ZUVUdoz::hex32(digest);
}

std::string write_rom(const std::string &dir) {
  const std::string path = dir + "/rom.nes";
  spit(path, kRomText);
  return path;
}

// Unlike `install`, the folder comes from the arguments and not from the text, so the two may
// disagree.
std::string write_package(const std::string &root, const std::string &id, const std::string &version,
                          const std::string &text) {
  const std::filesystem::path dir = std::filesystem::path(root) / "packages" / id / version;
  std::filesystem::create_directories(dir);
  spit((dir / "manifest.toml").string(), text);
  return dir.string();
}

} // namespace gentest
