// The package manifest reader of the game's mod runtime: its tables over the
// shared manifest line reader; a pending [[plugin]] table becomes a claim of
// its feature when the next header begins or the file ends; then the whole
// package is checked in a fixed order.
#include "mods/runtime/mod_manifest.h"

#include "mods/runtime/mod_manifest_tables.h"

namespace ZUVUdoz {
namespace {

bool hex_lower(const std::string &s, std::size_t length) {
  if (s.size() != length) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

enum class Section { package, target, feature, option, choice, plugin, external_rom, hd_pack };

struct PendingPlugin {
  std::string feature, id, when_option, when_value;
};

class Reader : public qarn::mods::ManifestTables {
public:
  explicit Reader(Package &p) : pkg_(p) {}

  bool run(const std::string &text, std::string *error) {
    return qarn::mods::read_manifest_tables(text, *this, error) && apply_plugin(error) && check(error);
  }

private:
  Package &pkg_;
  Section section_ = Section::package;
  PendingPlugin plugin_;

  static bool fail(std::string *error, std::string message) {
    if (error) *error = std::move(message);
    return false;
  }

  bool table(const std::string &name, std::string *error) override {
    if (!apply_plugin(error)) return false;
    bool opened = false;
    if (!qarn::mods::manifest_open_table(pkg_, name, &section_, &opened, error)) return false;
    if (opened) return true;
    if (name == "plugin") {
      plugin_ = {};
      section_ = Section::plugin;
    } else if (name == "external_rom") {
      pkg_.external_roms.emplace_back();
      section_ = Section::external_rom;
    } else if (name == "hd_pack") {
      pkg_.hd_packs.emplace_back();
      section_ = Section::hd_pack;
    } else {
      return fail(error, "unsupported manifest section [[" + name + "]]");
    }
    return true;
  }

  // A [[plugin]] table becomes a claim of its feature when the next header
  // begins or the file ends.
  bool apply_plugin(std::string *error) {
    PendingPlugin &p = plugin_;
    if (p.feature.empty() && p.id.empty() && p.when_option.empty() && p.when_value.empty()) return true;
    Feature *owner = nullptr;
    for (auto &f : pkg_.features)
      if (f.id == p.feature) {
        owner = &f;
        break;
      }
    if (!owner || !valid_id(p.id)) return fail(error, "plugin has an invalid feature or id");
    if (p.when_option.empty() != p.when_value.empty())
      return fail(error, "plugin condition requires both when_option and when_value");
    owner->plugins.push_back({p.id, p.when_option, p.when_value});
    p = {};
    return true;
  }

  static bool str(const std::string &v, std::string &out) { return parse_string(v, out); }

  bool field(const std::string &key, const std::string &v) override {
    switch (section_) {
    case Section::package: return qarn::mods::manifest_package_field(pkg_, key, v);
    case Section::target: {
      Target &t = pkg_.targets.back();
      if (key == "game_id") return str(v, t.game_id);
      if (key == "rom_crc32") return str(v, t.rom_crc32);
      return false;
    }
    case Section::feature: {
      Feature &f = pkg_.features.back();
      if (key == "id") return str(v, f.id);
      if (key == "name") return str(v, f.name);
      if (key == "description") return str(v, f.description);
      if (key == "group") return str(v, f.group);
      if (key == "exclusive_group") return str(v, f.exclusive_group);
      if (key == "migrate_from_option") return str(v, f.migrate_from_option);
      if (key == "exclusive_groups") return parse_string_array(v, f.exclusive_groups);
      if (key == "requires") return parse_string_array(v, f.requires_);
      if (key == "default_enabled") return parse_bool(v, f.default_enabled);
      if (key == "experimental") return parse_bool(v, f.experimental);
      if (key == "camera_controls") return parse_bool(v, f.camera_controls);
      return false;
    }
    case Section::option: return qarn::mods::manifest_option_field(pkg_.options.back(), key, v);
    case Section::choice: return qarn::mods::manifest_choice_field(pkg_.options.back().choices.back(), key, v);
    case Section::plugin: {
      if (key == "feature") return str(v, plugin_.feature);
      if (key == "id") return str(v, plugin_.id);
      if (key == "when_option") return str(v, plugin_.when_option);
      if (key == "when_value") return str(v, plugin_.when_value);
      return false;
    }
    case Section::external_rom: {
      ExternalRom &r = pkg_.external_roms.back();
      if (key == "feature") return str(v, r.feature);
      if (key == "id") return str(v, r.id);
      if (key == "label") return str(v, r.label);
      if (key == "description") return str(v, r.description);
      if (key == "format") return str(v, r.format);
      if (key == "identity") return str(v, r.identity);
      if (key == "normalized_sha1") {
        std::string s;
        if (parse_string(v, s)) {
          r.normalized_sha1 = {s};
          return true;
        }
        return parse_string_array(v, r.normalized_sha1);
      }
      if (key == "size") {
        std::int64_t n;
        if (!parse_int(v, n) || n <= 0) return false;
        r.size = n;
        return true;
      }
      if (key == "required") return parse_bool(v, r.required);
      if (key == "shared") return parse_bool(v, r.shared);
      return false;
    }
    case Section::hd_pack: {
      HdPack &h = pkg_.hd_packs.back();
      if (key == "feature") return str(v, h.feature);
      if (key == "directory") return str(v, h.directory);
      if (key == "patch") return str(v, h.patch);
      if (key == "patched_rom_crc32") return str(v, h.patched_rom_crc32);
      if (key == "source") return str(v, h.source);
      if (key == "resource_id") return str(v, h.resource_id);
      if (key == "label") return str(v, h.label);
      if (key == "description") return str(v, h.description);
      if (key == "artwork_provider") return str(v, h.artwork_provider);
      if (key == "require_patch") return parse_bool(v, h.require_patch);
      return false;
    }
    }
    return false;
  }

  Feature *feature(const std::string &id) {
    for (auto &f : pkg_.features)
      if (f.id == id) return &f;
    return nullptr;
  }

  bool check(std::string *error) {
    Package &p = pkg_;
    const bool version_ok = !p.version.empty() && safe_archive_name(p.version) &&
                            p.version.find('/') == std::string::npos && p.version.find('\\') == std::string::npos;
    if (p.format_version != 1 || !valid_id(p.id) || !version_ok || p.name.empty() || p.targets.empty() ||
        p.features.empty())
      return fail(error, "manifest is missing required package fields");

    for (const auto &t : p.targets)
      if (t.game_id.empty() || !hex_lower(t.rom_crc32, 8)) return fail(error, "manifest has an invalid target");

    for (std::size_t i = 0; i < p.features.size(); ++i) {
      const Feature &f = p.features[i];
      bool ok = valid_id(f.id) && !f.name.empty();
      for (std::size_t k = 0; ok && k < i; ++k) ok = p.features[k].id != f.id;
      ok = ok && (f.exclusive_group.empty() || valid_id(f.exclusive_group));
      for (const auto &g : f.exclusive_groups) ok = ok && valid_id(g);
      for (const auto &r : f.requires_) ok = ok && !reference_parts(r, 2).empty();
      ok = ok && (f.migrate_from_option.empty() || !reference_parts(f.migrate_from_option, 3).empty());
      if (!ok) return fail(error, "manifest has an invalid or duplicate feature");
    }

    for (std::size_t i = 0; i < p.external_roms.size(); ++i) {
      const ExternalRom &r = p.external_roms[i];
      bool ok = !r.normalized_sha1.empty();
      for (std::size_t a = 0; ok && a < r.normalized_sha1.size(); ++a) {
        ok = hex_lower(r.normalized_sha1[a], 40);
        for (std::size_t b = 0; ok && b < a; ++b) ok = r.normalized_sha1[a] != r.normalized_sha1[b];
      }
      ok = ok && feature(r.feature) && valid_id(r.id) && !r.label.empty() && !r.identity.empty() && r.size != 0 &&
           (r.format == "raw" || r.format == "n64" || r.format == "nes");
      for (std::size_t k = 0; ok && k < i; ++k) {
        const ExternalRom &e = p.external_roms[k];
        if (e.id != r.id) continue;
        // The first entry claims the id; a shared twin must describe the same file.
        ok = e.shared && r.shared && e.label == r.label && e.description == r.description &&
             e.format == r.format && e.identity == r.identity && e.size == r.size &&
             e.normalized_sha1 == r.normalized_sha1 && e.required == r.required;
        break;
      }
      if (!ok) return fail(error, "manifest has an invalid external ROM resource");
    }

    for (std::size_t i = 0; i < p.hd_packs.size(); ++i) {
      const HdPack &h = p.hd_packs[i];
      bool ok;
      if (h.source == "mesen") {
        ok = h.directory.empty() && h.patch.empty() && valid_id(h.resource_id) && !h.label.empty() &&
             (h.patched_rom_crc32.empty() || hex_lower(h.patched_rom_crc32, 8));
        for (const auto &r : p.external_roms) ok = ok && r.id != h.resource_id;
        for (std::size_t k = 0; ok && k < i; ++k)
          ok = !(p.hd_packs[k].source == "mesen" && p.hd_packs[k].resource_id == h.resource_id);
      } else {
        ok = h.source.empty() && h.resource_id.empty() && !h.require_patch && package_relative_path(h.directory);
        if (!h.patch.empty()) ok = ok && package_relative_path(h.patch) && hex_lower(h.patched_rom_crc32, 8);
        else ok = ok && h.patched_rom_crc32.empty();
      }
      Feature *owner = feature(h.feature);
      ok = ok && owner;
      if (!h.artwork_provider.empty())
        ok = ok && h.source == "mesen" && !h.require_patch && h.patch.empty() && h.patched_rom_crc32.empty() &&
             valid_id(h.artwork_provider);
      for (std::size_t k = 0; ok && k < i; ++k) ok = p.hd_packs[k].feature != h.feature;
      if (!ok) return fail(error, "manifest has an invalid HD pack descriptor");
      owner->plugins.push_back({"zuvudoz.hd-pack", "", ""});
    }

    for (std::size_t i = 0; i < p.options.size(); ++i) {
      const Option &o = p.options[i];
      bool ok = feature(o.feature) && valid_id(o.id) && !o.label.empty();
      for (std::size_t k = 0; ok && k < i; ++k) ok = !(p.options[k].feature == o.feature && p.options[k].id == o.id);
      if (!ok) return fail(error, "manifest has an invalid option");
      if (!validate_option_value(o, o.default_value, error)) return false;
      if (o.type == OptionType::choice) {
        ok = !o.choices.empty();
        // A value with white space or a control byte would make the online
        // mod-set text unreadable for every other player.
        for (const auto &c : o.choices) ok = ok && !c.value.empty() && plain_value(c.value) && !c.label.empty();
        if (!ok) return fail(error, "choice option has no valid choices");
      }
    }

    for (const auto &f : p.features)
      for (const auto &claim : f.plugins) {
        if (claim.when_option.empty()) continue;
        const Option *o = find_option(p, f.id, claim.when_option);
        if (!o) return fail(error, "plugin condition references unknown option '" + claim.when_option + "'");
        if (!validate_option_value(*o, claim.when_value, error)) return false;
      }
    return true;
  }
};

} // namespace

bool validate_option_value(const Option &option, const std::string &value, std::string *error) {
  return qarn::mods::manifest_option_value_ok(option, value, error);
}

bool read_manifest_text(const std::string &text, Package &package, std::string *error) {
  return Reader(package).run(text, error);
}

bool read_manifest(const std::filesystem::path &path, Package &package, std::string *error) {
  std::vector<std::uint8_t> bytes;
  if (!read_file(path, bytes, nullptr)) {
    if (error) *error = "cannot open manifest: " + path.string();
    return false;
  }
  return read_manifest_text(std::string(bytes.begin(), bytes.end()), package, error);
}

} // namespace ZUVUdoz
