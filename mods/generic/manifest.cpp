// The manifest reader of the generic runtime: its tables over the shared
// manifest line reader (each line cut at its comment, trimmed, and read as
// a [[table]] header or a key = value pair of the current table); a pending
// [[plugin]] table attaches to its feature when the next header begins or the
// file ends; then the whole package is checked in a fixed order.
#include "mods/generic/manifest.h"

#include <limits>

#include "platform/qarn_file_open.h"
#include "mods/runtime/mod_manifest_tables.h"

namespace QarnMod {
namespace {

// An empty string fails here, so a caller for whom the hash is optional must test for empty first,
// as check_resource does.
bool hex64(const std::string &s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Spaces and tabs off both ends (the requires list's pieces).
std::string trim_blanks(const std::string &text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  // For text made only of blanks the first loop brings b up to e, and the result is an empty
  // string.
  return text.substr(b, e - b);
}

// "a/b, c/d": each piece holds exactly one "/", neither first nor last.
bool parse_requires(const std::string &value, std::vector<std::string> &out) {
  std::string text;
  if (!parse_string(value, text)) return false;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For "a/b, c/d" the first comma is at 3, giving "a/b", and the next piece starts at 4 and
    // loses its leading space. On the last piece comma is npos, which substr takes as "to the
    // end".
    const std::string piece = trim_blanks(text.substr(start, comma == std::string::npos ? comma : comma - start));
    const std::size_t slash = piece.find('/');
    // An empty piece has no slash, so an empty list, a doubled comma and a trailing comma are all
    // refused.
    if (slash == std::string::npos || slash == 0 || slash + 1 == piece.size() ||
        piece.find('/', slash + 1) != std::string::npos)
      return false;
    pieces.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The output is replaced only after every piece has passed. A refused value leaves the old list
  // in place, and a second accepted one replaces the first rather than adding to it.
  out = std::move(pieces);
  return true;
}

enum class Section { package, target, feature, option, choice, plugin, resource };

// Fills the caller's Package directly while the lines are read, with section_ deciding where a key
// goes. A failure therefore leaves the package partly filled, and a caller should drop it, as
// scan_version does with its local one.
class Reader : public qarn::mods::ManifestTables {
public:
  explicit Reader(Package &package) : pkg_(package) {}

  bool run(const std::string &text, std::string *message) {
    // The steps run left to right and stop at the first failure, so the message is that step's
    // own. attach_plugin is needed here for a plugin table that no further header closes, and
    // check comes last because it needs the complete lists.
    return qarn::mods::read_manifest_tables(text, *this, message) && attach_plugin(message) && check(message);
  }

private:
  Package &pkg_;
  Section section_ = Section::package;
  // The plugin table's two values wait here because they may come in either order. Both empty
  // means that nothing is pending.
  std::string plugin_feature_, plugin_id_;

  static bool fail(std::string *message, std::string text) {
    if (message) *message = std::move(text);
    return false;
  }

  bool table(const std::string &name, std::string *message) override {
    // The pending values belong to the table that just ended, so they must be attached before
    // section_ changes or another plugin table overwrites them.
    if (!attach_plugin(message)) return false;
    bool opened = false;
    // Two outcomes are kept apart: a false return is an error, while opened left false only means
    // that the name is not one of the shared tables and is tried below.
    if (!qarn::mods::manifest_open_table(pkg_, name, &section_, &opened, message)) return false;
    if (opened) return true;
    if (name == "plugin") {
      section_ = Section::plugin;
    } else if (name == "resource" || name == "external_rom") {
      // The new entry is added before the section is set, since field() writes to the last one in
      // the list.
      pkg_.resources.emplace_back();
      section_ = Section::resource;
    } else {
      return fail(message, "unsupported manifest section [[" + name + "]]");
    }
    return true;
  }

  // The pending [[plugin]] table joins the first feature of its id.
  bool attach_plugin(std::string *message) {
    if (plugin_feature_.empty() && plugin_id_.empty()) return true;
    Feature *owner = nullptr;
    for (auto &f : pkg_.features)
      if (f.id == plugin_feature_) {
        owner = &f;
        break;
      }
    // The owner is looked up among the features read so far, so a [[plugin]] table must come after
    // the [[feature]] it names. One that gives only one of its two keys normally ends here as
    // well.
    if (!owner || !valid_id(plugin_id_)) return fail(message, "plugin has an invalid feature or id");
    owner->plugins.push_back(plugin_id_);
    plugin_feature_.clear();
    plugin_id_.clear();
    return true;
  }

  // Reads one value; false when the key is unknown in the table or the value
  // does not read as its kind or breaks its rule.
  bool field(const std::string &key, const std::string &v) override {
    // Each back() below needs an entry in its list, so a section may be set only once its header
    // has added one.
    switch (section_) {
    case Section::package: return qarn::mods::manifest_package_field(pkg_, key, v);
    case Section::target: {
      Target &t = pkg_.targets.back();
      if (key == "game_id") return parse_string(v, t.game_id);
      if (key == "rom_sha256") return parse_string(v, t.rom_sha256);
      return false;
    }
    case Section::feature: return feature_field(pkg_.features.back(), key, v);
    case Section::option: return qarn::mods::manifest_option_field(pkg_.options.back(), key, v);
    case Section::choice: return qarn::mods::manifest_choice_field(pkg_.options.back().choices.back(), key, v);
    case Section::plugin:
      if (key == "feature") return parse_string(v, plugin_feature_);
      if (key == "id") return parse_string(v, plugin_id_);
      return false;
    case Section::resource: return resource_field(pkg_.resources.back(), key, v);
    }
    return false;
  }

  static bool feature_field(Feature &f, const std::string &key, const std::string &v) {
    if (key == "id") return parse_string(v, f.id);
    if (key == "name") return parse_string(v, f.name);
    if (key == "description") return parse_string(v, f.description);
    if (key == "group") return parse_string(v, f.group);
    if (key == "channel") {
      std::string s;
      // Read into a local first, so that an unknown channel name never reaches the feature.
      if (!parse_string(v, s) || (s != "stable" && s != "experimental" && s != "developer")) return false;
      f.channel = s;
      return true;
    }
    if (key == "default_enabled") return parse_bool(v, f.default_enabled);
    if (key == "requires") return parse_requires(v, f.requires_);
    return false;
  }

  static bool resource_field(Resource &r, const std::string &key, const std::string &v) {
    if (key == "feature") return parse_string(v, r.feature);
    if (key == "id") return parse_string(v, r.id);
    if (key == "label") return parse_string(v, r.label);
    if (key == "description") return parse_string(v, r.description);
    if (key == "format") return parse_string(v, r.format);
    if (key == "sha256") return parse_string(v, r.sha256);
    if (key == "file_patterns") return parse_string(v, r.file_patterns);
    if (key == "file_description") return parse_string(v, r.file_description);
    if (key == "size") {
      std::int64_t n;
      // The order of the two tests matters: n has no initial value and may be looked at only after
      // parse_int has succeeded. A size of 0 is refused like a negative one.
      if (!parse_int(v, n) || n <= 0) return false;
      r.size = n;
      return true;
    }
    if (key == "required") return parse_bool(v, r.required);
    return false;
  }

  bool check(std::string *message) {
    Package &p = pkg_;
    // The version is held to the same rule as the id because both become folder names when the
    // package is published in the catalog.
    if (p.format_version != 1 || !valid_id(p.id) || !valid_id(p.version) || p.name.empty() || p.targets.empty() ||
        p.features.empty())
      return fail(message, "manifest is missing required package fields");
    for (const auto &t : p.targets)
      if (t.game_id.empty() || !hex64(t.rom_sha256)) return fail(message, "manifest has an invalid target");
    for (std::size_t i = 0; i < p.features.size(); ++i) {
      const Feature &f = p.features[i];
      bool ok = valid_id(f.id) && !f.name.empty();
      // Comparing with the earlier features alone is enough, as each pair is met once: the feature
      // at index 2 is checked against 0 and 1. The loop stops as soon as ok turns false, which
      // keeps an earlier failure.
      for (std::size_t k = 0; ok && k < i; ++k) ok = p.features[k].id != f.id;
      if (!ok) return fail(message, "manifest has an invalid or duplicate feature");
    }
    // Options and resources come after the features because each of them looks up its owner by id.
    for (std::size_t i = 0; i < p.options.size(); ++i)
      if (!check_option(i, message)) return false;
    for (std::size_t i = 0; i < p.resources.size(); ++i)
      if (!check_resource(i, message)) return false;
    return true;
  }

  bool check_option(std::size_t i, std::string *message) {
    const Option &o = pkg_.options[i];
    bool ok = find_feature(pkg_, o.feature) && valid_id(o.id) && !o.label.empty();
    // An option id has to be unique only within its feature, so two features may both have an
    // option "speed", but one feature may not have it twice.
    for (std::size_t k = 0; ok && k < i; ++k) ok = !(pkg_.options[k].feature == o.feature && pkg_.options[k].id == o.id);
    if (!ok) return fail(message, "manifest has an invalid option");
    // The default has to pass the rule for option values, so an option cannot start out with a
    // value that the rule refuses.
    if (!validate_option_value(o, o.default_value, message)) return false;
    if (o.type == 1) {
      // The empty list needs its own test, since the loop below would find nothing wrong with it.
      ok = !o.choices.empty();
      for (const auto &c : o.choices) ok = ok && !c.value.empty() && !c.label.empty();
      if (!ok) return fail(message, "choice option has no valid choices");
    }
    return true;
  }

  bool check_resource(std::size_t i, std::string *message) {
    // Not const, unlike the option above, because this check also fills in missing file settings
    // at its end.
    Resource &r = pkg_.resources[i];
    bool ok = find_feature(pkg_, r.feature) && valid_id(r.id) && !r.label.empty();
    for (std::size_t k = 0; ok && k < i; ++k)
      ok = !(pkg_.resources[k].feature == r.feature && pkg_.resources[k].id == r.id);
    if (!ok) return fail(message, "manifest has an invalid resource");
    if (!r.sha256.empty() && !hex64(r.sha256)) return fail(message, "manifest has an invalid resource sha256");
    // A missing format means a file. The checks below rely on this and treat everything else as a
    // directory once it has passed the format test.
    const bool file = r.format.empty() || r.format == "file";
    if (!file && !resource_is_directory(r)) return fail(message, "resource format must be file or directory");
    if (!file && !r.sha256.empty()) return fail(message, "directory resources cannot declare a file hash");
    // The defaults go in only after all refusals and only for files, so a directory resource keeps
    // whatever the manifest gave, even if empty.
    if (file && r.file_patterns.empty()) r.file_patterns = "*";
    if (file && r.file_description.empty()) r.file_description = "Owner resource";
    return true;
  }
};

} // namespace

bool validate_option_value(const Option &option, const std::string &value, std::string *error) {
  return qarn::mods::manifest_option_value_ok(option, value, error);
}

// Expects a fresh Package: resources and plugins are appended to its lists, so entries left from
// an earlier read would stay and be checked along with the new ones.
bool read_manifest_text(const std::string &text, Package &package, std::string *message) {
  return Reader(package).run(text, message);
}

bool read_manifest(const std::filesystem::path &path, Package &package, std::string *message) {
  std::string text;
  // The largest size_t is passed as the limit, so this call sets no practical cap on the length,
  // and the text is held in memory whole.
  if (!qarn_file_read_all(path.c_str(), std::numeric_limits<std::size_t>::max(), &text)) {
    if (message) *message = "cannot open manifest: " + path.string();
    return false;
  }
  return read_manifest_text(text, package, message);
}

} // namespace QarnMod
