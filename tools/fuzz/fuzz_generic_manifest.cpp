// The generic runtime's manifest reader over any text. A package it accepts
// must meet every check of the reader's package, target, feature, option and
// resource steps; anything else is a reader fault.
#include <cstdint>
#include <string>

#include "mods/generic/manifest.h"

namespace {

bool hex64(const std::string &s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void check_accepted(const QarnMod::Package &p) {
  using namespace QarnMod;
  require(p.format_version == 1 && valid_id(p.id) && valid_id(p.version) && !p.name.empty() && !p.targets.empty() &&
          !p.features.empty());
  for (const auto &t : p.targets) require(!t.game_id.empty() && hex64(t.rom_sha256));
  for (std::size_t i = 0; i < p.features.size(); ++i) {
    const Feature &f = p.features[i];
    require(valid_id(f.id) && !f.name.empty());
    require(f.channel == "stable" || f.channel == "experimental" || f.channel == "developer");
    for (std::size_t k = 0; k < i; ++k) require(p.features[k].id != f.id);
    for (const auto &plugin : f.plugins) require(valid_id(plugin));
    for (const auto &r : f.requires_) {
      const std::size_t slash = r.find('/');
      require(slash != std::string::npos && slash != 0 && slash + 1 != r.size() && r.find('/', slash + 1) == std::string::npos);
    }
  }
  for (std::size_t i = 0; i < p.options.size(); ++i) {
    const Option &o = p.options[i];
    require(find_feature(p, o.feature) && valid_id(o.id) && !o.label.empty());
    for (std::size_t k = 0; k < i; ++k) require(!(p.options[k].feature == o.feature && p.options[k].id == o.id));
    require(validate_option_value(o, o.default_value, nullptr));
    if (o.type == 1) {
      require(!o.choices.empty());
      for (const auto &c : o.choices) require(!c.value.empty() && !c.label.empty());
    }
  }
  for (std::size_t i = 0; i < p.resources.size(); ++i) {
    const Resource &r = p.resources[i];
    require(find_feature(p, r.feature) && valid_id(r.id) && !r.label.empty());
    for (std::size_t k = 0; k < i; ++k) require(!(p.resources[k].feature == r.feature && p.resources[k].id == r.id));
    require(r.sha256.empty() || hex64(r.sha256));
    const bool file = r.format.empty() || r.format == "file";
    require(file || resource_is_directory(r));
    require(file ? !r.file_patterns.empty() && !r.file_description.empty() : r.sha256.empty());
    require(r.size >= 0);
  }
  // Text written back reads as the same text.
  std::string back;
  require(parse_string(quote_toml(p.name), back) && back == p.name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  QarnMod::Package package;
  std::string message;
  if (QarnMod::read_manifest_text(text, package, &message)) check_accepted(package);
  else if (message.empty()) __builtin_trap(); // every refusal has a message
  return 0;
}
