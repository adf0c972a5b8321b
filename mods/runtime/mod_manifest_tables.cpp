// The shared line reader of the mod manifests; see mod_manifest_tables.h.
#include "mods/runtime/mod_manifest_tables.h"

namespace qarn::mods {
namespace {

bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool read_line(const std::string &raw, std::size_t number, ManifestTables &tables, std::string *error) {
  const std::string s = trim(strip_comment(raw));
  if (s.empty()) return true;
  if (s.size() >= 4 && s.compare(0, 2, "[[") == 0 && s.compare(s.size() - 2, 2, "]]") == 0)
    return tables.table(trim(s.substr(2, s.size() - 4)), error);
  const std::size_t eq = s.find('=');
  if (eq == std::string::npos) return fail(error, "invalid manifest line " + std::to_string(number));
  const std::string key = trim(s.substr(0, eq));
  if (!tables.field(key, trim(s.substr(eq + 1))))
    return fail(error, "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(number));
  return true;
}

} // namespace

bool read_manifest_tables(const std::string &text, ManifestTables &tables, std::string *error) {
  std::size_t start = 0, number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (!read_line(text.substr(start, end - start), ++number, tables, error)) return false;
    start = end + 1;
  }
  return true;
}

} // namespace qarn::mods
