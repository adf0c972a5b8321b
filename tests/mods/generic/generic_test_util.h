// Test helpers for the generic mod runtime: manifest texts for the test
// game, packages read by the real reader from their version folder and
// entered into a runtime's catalog, and the state that initialisation and a
// commit leave behind.
#pragma once
#include <string>

#include "mods/generic/runtime.h"

namespace gentest {

constexpr const char *kGame = "vorlen-2";
// The SHA-256 of the test game's image.
constexpr const char *kRom = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Package keys and one target for the test game (or the given digest),
// then `body` (feature and other tables).
std::string manifest(const std::string &id, const std::string &version, const std::string &body,
                     const std::string &rom = kRom);
// "[[feature]]" with id, name "Feature <id>" and extra key lines.
std::string feature(const std::string &id, const std::string &extra = "");
// "[[plugin]]" attaching `plugin` to `feature`.
std::string plugin(const std::string &feature, const std::string &plugin);

// Writes the text as <root>/packages/<id>/<version>/manifest.toml, reads it
// with read_manifest (a test failure when refused), sets the package's root
// to that folder and enters it into the catalog. Returns the catalog's copy.
const QarnMod::Package &install(QarnMod::Runtime &rt, const std::string &root, const std::string &text);

// The runtime's target as initialisation sets it: the test game and image,
// target_verified.
void set_target(QarnMod::Runtime &rt);
// What a successful commit would leave: the validation of the current
// selection kept as both `validation` and `committed`, plan_bound.
void commit(QarnMod::Runtime &rt);

} // namespace gentest

namespace gentest {

// A runtime handle destroyed with the object.
struct Handle {
  Handle();
  ~Handle();
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  QarnMod::Runtime *get() const { return rt; }
  QarnMod::Runtime *operator->() const { return rt; }
  QarnMod::Runtime *rt;
};

// The SHA-256 of a text as 64 lowercase hex digits.
std::string sha_hex(const std::string &text);

// Writes a game image at <dir>/rom.nes; returns its path. Its digest is
// sha_hex(kRomText).
constexpr const char *kRomText = "NES\x1a test image of the generic runtime";
std::string write_rom(const std::string &dir);

// Writes a manifest into <root>/packages/<id>/<version>/ without reading it;
// returns the version folder.
std::string write_package(const std::string &root, const std::string &id, const std::string &version,
                          const std::string &text);

} // namespace gentest
