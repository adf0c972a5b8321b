// The generic runtime's selection-file reader over any text, against a small
// catalog (so resources without a feature id are looked up). What it reads,
// written as state.toml and read again, must give the same selections: only
// resource entries without a path are left out of the file, and every
// written feature carries its state explicitly.
#include <cstdint>
#include <string>

#include "mods/generic/commit.h"
#include "mods/generic/initialize.h"

namespace {

using namespace QarnMod;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void catalog(Runtime &rt) {
  Package &pkg = rt.packages["pkg"]["1.0"];
  pkg.format_version = 1;
  pkg.id = "pkg";
  pkg.version = "1.0";
  pkg.features = {Feature{"a", "A", "", "General", false, "stable", {}, {}},
                  Feature{"b", "B", "", "General", true, "stable", {}, {}}};
  pkg.resources = {Resource{"b", "rom", "R", "", "", "", "", "", 0, true},
                   Resource{"a", "pal", "P", "", "", "", "", "", 0, true}};
}

// The selections as the file can carry them.
std::map<std::string, PackageSelection> writable(std::map<std::string, PackageSelection> s) {
  for (auto &[id, p] : s)
    for (auto &[fid, f] : p.features) {
      f.enabled_set = true;
      std::erase_if(f.resources, [](const auto &r) { return r.second.empty(); });
    }
  return s;
}

bool same(const std::map<std::string, PackageSelection> &a, const std::map<std::string, PackageSelection> &b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second.version != j->second.version) return false;
    const auto &fa = i->second.features, &fb = j->second.features;
    if (fa.size() != fb.size()) return false;
    for (auto x = fa.begin(), y = fb.begin(); x != fa.end(); ++x, ++y)
      if (x->first != y->first || x->second.enabled != y->second.enabled ||
          x->second.enabled_set != y->second.enabled_set || x->second.values != y->second.values ||
          x->second.resources != y->second.resources)
        return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Runtime first;
  catalog(first);
  read_selection_text(first, std::string(reinterpret_cast<const char *>(data), size));
  const std::string text = state_text(first.selections);
  Runtime second;
  catalog(second);
  read_selection_text(second, text);
  require(same(writable(first.selections), second.selections));
  require(state_text(second.selections) == text);
  return 0;
}
