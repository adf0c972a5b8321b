// The generic runtime's archive install over any bytes as a ".qmod" into a
// temporary mods folder. The result is 0 or 1, no staging folder remains,
// and nothing appears beside the mods folder and the archive.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/generic/qmod.h"

namespace fs = std::filesystem;

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Fixture {
  fs::path base, root, archive;
  qmod_handle runtime = qmod_create();
  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "vorlen-fuzz-install-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    base = tmpl;
    root = base / "mods";
    archive = base / "in.qmod";
  }
  ~Fixture() {
    qmod_destroy(runtime);
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Fixture &f = fixture();
  std::error_code ec;
  fs::remove_all(f.root, ec);
  std::ofstream(f.archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), size);
  const char *rom = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  require(qmod_initialize(f.runtime, f.root.c_str(), "vorlen-2", rom) == 1);
  const int result = qmod_install(f.runtime, f.archive.c_str());
  require(result == 0 || result == 1);
  for (const auto &e : fs::directory_iterator(f.root))
    require(e.path().filename().string().rfind(".staging-", 0) != 0);
  for (const auto &e : fs::directory_iterator(f.base))
    require(e.path() == f.root || e.path() == f.archive);
  return 0;
}
