// The generic runtime's asset lookup over any relative path, during the
// activation of a fixture package that holds links leading out of it (to a
// file and to a folder) and one leading inside. An answer must always be a
// regular file strictly inside the package's canonical folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "mods/generic/qmod.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  fs::path base;
  fs::path canonical_root;
  QarnMod::Runtime runtime;
  QarnMod::ResolvedPlugin entry;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "vorlen-fuzz-asset-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    base = tmpl;
    const fs::path root = base / "pkg";
    fs::create_directories(root / "sprites/deep");
    fs::create_directories(base / "outside");
    write(root / "sprites/hero.png");
    write(root / "sprites/deep/a.b");
    write(root / "top.txt");
    write(base / "outside/secret.txt");
    write(base / "secret.png");
    fs::create_symlink(base / "secret.png", root / "escape.png");
    fs::create_symlink(base / "outside", root / "escape-dir");
    fs::create_symlink("../secret.png", root / "sprites/relative-escape.png");
    fs::create_symlink(root / "sprites/hero.png", root / "inner.png");
    fs::create_symlink(root, base / "pkg-link"); // the root itself reached through a link
    canonical_root = fs::canonical(root);
    entry.plugin_id = "fuzz";
    entry.package_root = base / "pkg-link";
    runtime.active_plugin = &entry;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  static void write(const fs::path &path) { std::ofstream(path) << "x"; }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Fixture &f = fixture();
  const std::string relative(reinterpret_cast<const char *>(data), size);
  QarnMod::active_runtime = &f.runtime;
  char buffer[4096];
  int found = 0;
  try {
    found = internal_mod_asset(relative.c_str(), buffer, sizeof buffer);
  } catch (const std::runtime_error &) {
    found = 0; // a path that is not valid UTF-8
  }
  QarnMod::active_runtime = nullptr;
  if (!found) return 0;
  const fs::path answer(buffer);
  std::error_code ec;
  if (!answer.is_absolute() || !fs::is_regular_file(answer, ec) || fs::canonical(answer, ec) != answer)
    __builtin_trap();
  const fs::path inner = answer.lexically_relative(f.canonical_root);
  if (inner.empty() || inner == "." || *inner.begin() == "..") __builtin_trap();
  return 0;
}
