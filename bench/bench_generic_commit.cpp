// The generic mod runtime's commit over one active package of 4,096 entries
// (the manifest and 4,095 files of 16 KiB, 64 MiB in all), against plain
// SHA-256 over the same number of bytes held in memory: what the content
// walk, the per-file reads and the state file add to the hashing itself.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/generic/qmod.h"
#include "mods/runtime/mod_set.h"
#include "mods/runtime/qmod_sha256.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 4095;
constexpr std::size_t kFileBytes = 16384;
const char *kGame = "vorlen-2";

void write(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

struct Fixture {
  fs::path base;
  std::string rom, rom_sha;
  qmod_handle runtime = qmod_create();

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "vorlen-bench-commit-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    base = tmpl;
    rom = (base / "rom.nes").string();
    write(rom, "bench image");
    std::uint8_t digest[32];
    qmod_sha256_compute("bench image", 11, digest);
    rom_sha = ZUVUdoz::hex32(digest);
    const fs::path pkg = base / "mods/packages/big/1.0";
    fs::create_directories(pkg);
    write(pkg / "manifest.toml", "format_version = 1\nid = \"big\"\nversion = \"1.0\"\nname = \"Big\"\n"
                                 "[[target]]\ngame_id = \"vorlen-2\"\nrom_sha256 = \"" +
                                     rom_sha +
                                     "\"\n[[feature]]\nid = \"all\"\nname = \"All\"\ndefault_enabled = true\n");
    std::string data(kFileBytes, '\0');
    for (int i = 0; i < kFiles; ++i) {
      for (std::size_t j = 0; j < 16; ++j) data[j] = char(i * 31 + int(j));
      write(pkg / ("f" + std::to_string(i) + ".bin"), data);
    }
    if (qmod_initialize(runtime, (base / "mods").c_str(), kGame, rom_sha.c_str()) != 1) std::abort();
  }
  ~Fixture() {
    qmod_destroy(runtime);
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

void BM_Commit(benchmark::State &state) {
  static Fixture f;
  for (auto _ : state)
    if (qmod_commit(f.runtime, f.rom.c_str()) != 1) state.SkipWithError(qmod_error(f.runtime));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kFiles * std::int64_t(kFileBytes));
}
BENCHMARK(BM_Commit)->Unit(benchmark::kMillisecond);

void BM_Sha256SameBytes(benchmark::State &state) {
  const std::vector<std::uint8_t> bytes(kFiles * kFileBytes, 0x5a);
  std::uint8_t digest[32];
  for (auto _ : state) {
    qmod_sha256_compute(bytes.data(), bytes.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_Sha256SameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
