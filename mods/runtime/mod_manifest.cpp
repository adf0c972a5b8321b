#include "mods/runtime/mod_manifest.h"

#include "mods/runtime/mod_option_value.h"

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

class Reader {
public:
  explicit Reader(Package &p) : pkg_(p) {}

  bool run(const std::string &text, std::string *error) {
    std::size_t start = 0;
    std::size_t line_no = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      ++line_no;
      if (!line(text.substr(start, end - start), line_no, error)) return false;
      start = end + 1;
    }
    if (!apply_plugin(error)) return false;
    return check(error);
  }

private:
  Package &pkg_;
  Section section_ = Section::package;
  PendingPlugin plugin_;
  bool have_option_ = false;

  static bool fail(std::string *error, std::string message) {
    if (error) *error = std::move(message);
    return false;
  }

  bool line(const std::string &raw, std::size_t no, std::string *error) {
    const std::string s = trim(strip_comment(raw));
    if (s.empty()) return true;
    if (s.size() >= 4 && s.compare(0, 2, "[[") == 0 && s.compare(s.size() - 2, 2, "]]") == 0)
      return header(trim(s.substr(2, s.size() - 4)), error);
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos) return fail(error, "invalid manifest line " + std::to_string(no));
    const std::string key = trim(s.substr(0, eq));
    const std::string value = trim(s.substr(eq + 1));
    if (!field(key, value)) {
      return fail(error, "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(no));
    }
    return true;
  }

  bool header(const std::string &name, std::string *error) {
    if (!apply_plugin(error)) return false;
    if (name == "target") {
      pkg_.targets.emplace_back();
      section_ = Section::target;
    } else if (name == "feature") {
      pkg_.features.emplace_back();
      section_ = Section::feature;
    } else if (name == "option") {
      pkg_.options.emplace_back();
      have_option_ = true;
      section_ = Section::option;
    } else if (name == "option.choice") {
      if (!have_option_) return fail(error, "option.choice appears before option");
      pkg_.options.back().choices.emplace_back();
      section_ = Section::choice;
    } else if (name == "plugin") {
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

  bool field(const std::string &key, const std::string &v) {
    switch (section_) {
    case Section::package: {
      if (key == "format_version") {
        std::int64_t n;
        if (!parse_int(v, n) || n != 1) return false;
        pkg_.format_version = 1;
        return true;
      }
      if (key == "id") return str(v, pkg_.id);
      if (key == "version") return str(v, pkg_.version);
      if (key == "name") return str(v, pkg_.name);
      if (key == "author") return str(v, pkg_.author);
      if (key == "description") return str(v, pkg_.description);
      if (key == "license") return str(v, pkg_.license);
      if (key == "resolver") {
        std::string s;
        return str(v, s) && s == "declarative";
      }
      if (key == "save_compatibility") {
        std::string s;
        return str(v, s);
      }
      return false;
    }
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
    case Section::option: {
      Option &o = pkg_.options.back();
      if (key == "feature") return str(v, o.feature);
      if (key == "id") return str(v, o.id);
      if (key == "label") return str(v, o.label);
      if (key == "description") return str(v, o.description);
      if (key == "group") return str(v, o.group);
      if (key == "type") {
        std::string s;
        if (!str(v, s)) return false;
        if (s == "boolean") o.type = OptionType::boolean;
        else if (s == "choice") o.type = OptionType::choice;
        else if (s == "integer") o.type = OptionType::integer;
        else return false;
        return true;
      }
      if (key == "default") {
        std::string s;
        bool b;
        std::int64_t n;
        if (parse_string(v, s)) o.default_value = s;
        else if (parse_bool(v, b)) o.default_value = b ? "true" : "false";
        else if (parse_int(v, n)) o.default_value = std::to_string(n);
        else return false;
        return true;
      }
      if (key == "min") return parse_int(v, o.min);
      if (key == "max") return parse_int(v, o.max);
      if (key == "step") return parse_int(v, o.step);
      return false;
    }
    case Section::choice: {
      OptionChoice &c = pkg_.options.back().choices.back();
      if (key == "value") return str(v, c.value);
      if (key == "label") return str(v, c.label);
      return false;
    }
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
  auto is_choice = [&](const std::string &v) {
    for (const auto &c : option.choices)
      if (c.value == v) return true;
    return false;
  };
  return qarn::mods::check_option_value(static_cast<qarn::mods::OptionValueKind>(option.type), is_choice, option.min,
                                        option.max, option.step, option.label, value, error);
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
