// The table reader both mod manifests share: a text of [[name]] headers and
// key = value lines (comments cut, white space trimmed, empty lines passed
// over), handed line by line to the format's own tables; and the fields
// whose rules both formats share (the package's identity fields, an option's
// fields and its choices, the option value check). Each format keeps its own
// tables, rules and messages beyond these.
#pragma once
#include <cstdint>
#include <string>

#include "mods/runtime/mod_option_value.h"
#include "mods/runtime/mod_toml.h"

namespace qarn::mods {

// What a manifest format makes of its lines.
struct ManifestTables {
  virtual ~ManifestTables() = default;
  // A [[name]] header begins a table; false with `error` set refuses the text.
  virtual bool table(const std::string &name, std::string *error) = 0;
  // A key = value line of the current table (both trimmed); false when the
  // key is unknown there or its value does not read or breaks its rule.
  virtual bool field(const std::string &key, const std::string &value) = 0;
};

// Reads `text` line by line into `tables`; true when every line was taken.
// False with one text in `error` (when not null): "invalid manifest line N"
// for a line that is neither a header nor a key = value pair, "invalid or
// unsupported manifest field 'KEY' on line N" for a field the tables refuse,
// or what the tables wrote for a refused header.
bool read_manifest_tables(const std::string &text, ManifestTables &tables, std::string *error);

// Opens a [[name]] table both formats share: target, feature, option and
// option.choice append a new record to the package (the choice to its last
// option), set `section` to the format's section of that name and `opened`;
// any other name leaves both for the format's own tables. False with
// "option.choice appears before option" in `error` (when not null) for a
// choice before any option.
template <class Package, class Section>
bool manifest_open_table(Package &p, const std::string &name, Section *section, bool *opened, std::string *error) {
  *opened = true;
  if (name == "target") {
    p.targets.emplace_back();
    *section = Section::target;
  } else if (name == "feature") {
    p.features.emplace_back();
    *section = Section::feature;
  } else if (name == "option") {
    p.options.emplace_back();
    *section = Section::option;
  } else if (name == "option.choice") {
    if (p.options.empty()) {
      if (error) *error = "option.choice appears before option";
      return false;
    }
    p.options.back().choices.emplace_back();
    *section = Section::choice;
  } else {
    *opened = false;
  }
  return true;
}

// The package table's shared keys: format_version (exactly 1), id, version,
// name, author, description, license, resolver ("declarative") and
// save_compatibility (read, not kept). False for any other key or a value
// that does not read.
template <class Package> bool manifest_package_field(Package &p, const std::string &key, const std::string &v) {
  if (key == "format_version") {
    std::int64_t n;
    if (!parse_int(v, n) || n != 1) return false;
    p.format_version = 1;
    return true;
  }
  if (key == "id") return parse_string(v, p.id);
  if (key == "version") return parse_string(v, p.version);
  if (key == "name") return parse_string(v, p.name);
  if (key == "author") return parse_string(v, p.author);
  if (key == "description") return parse_string(v, p.description);
  if (key == "license") return parse_string(v, p.license);
  std::string s;
  if (key == "resolver") return parse_string(v, s) && s == "declarative";
  if (key == "save_compatibility") return parse_string(v, s);
  return false;
}

// An [[option]] table's keys; `type` names a kind ("boolean", "choice",
// "integer"), `default` reads a string first, then a boolean, then an integer
// (kept as its decimal text). False for any other key or a bad value.
template <class Option> bool manifest_option_field(Option &o, const std::string &key, const std::string &v) {
  if (key == "feature") return parse_string(v, o.feature);
  if (key == "id") return parse_string(v, o.id);
  if (key == "label") return parse_string(v, o.label);
  if (key == "description") return parse_string(v, o.description);
  if (key == "group") return parse_string(v, o.group);
  if (key == "type") {
    std::string s;
    if (!parse_string(v, s)) return false;
    OptionValueKind kind;
    if (s == "boolean") kind = OptionValueKind::boolean;
    else if (s == "choice") kind = OptionValueKind::choice;
    else if (s == "integer") kind = OptionValueKind::integer;
    else return false;
    o.type = static_cast<decltype(o.type)>(kind);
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

// An [[option.choice]] table's keys: value and label.
template <class Choice> bool manifest_choice_field(Choice &c, const std::string &key, const std::string &v) {
  if (key == "value") return parse_string(v, c.value);
  if (key == "label") return parse_string(v, c.label);
  return false;
}

// check_option_value over an option record of either format.
template <class Option>
bool manifest_option_value_ok(const Option &option, const std::string &value, std::string *error) {
  auto is_choice = [&](const std::string &v) {
    for (const auto &c : option.choices)
      if (c.value == v) return true;
    return false;
  };
  return check_option_value(static_cast<OptionValueKind>(option.type), is_choice, option.min, option.max, option.step,
                            option.label, value, error);
}

} // namespace qarn::mods
