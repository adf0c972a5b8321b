// One reader per value kind and one quoting writer; see mod_toml.h.
#include "mods/runtime/mod_toml.h"

#include <cstdio>
#include <limits>

#include "platform/qarn_file_open.h"

namespace qarn::mods {
namespace {

constexpr std::int64_t kMaxFileBytes = 268435456; // 256 MiB

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

std::string trim(const std::string &text) {
  std::size_t b = 0, e = text.size();
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string strip_comment(const std::string &line) {
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_string && c == '\\') {
      ++i;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (c == '#' && !in_string) {
      return line.substr(0, i);
    }
  }
  return line;
}

bool parse_string(const std::string &text, std::string &out) {
  const std::string s = trim(text);
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  std::string result;
  const std::size_t end = s.size() - 1;
  for (std::size_t i = 1; i < end; ++i) {
    if (s[i] != '\\') {
      result += s[i];
      continue;
    }
    if (i + 1 >= end) return false; // a backslash just before the closing quote
    switch (s[++i]) {
    case '"': result += '"'; break;
    case '\\': result += '\\'; break;
    case 'n': result += '\n'; break;
    case 'r': result += '\r'; break;
    case 't': result += '\t'; break;
    default: return false;
    }
  }
  out = std::move(result);
  return true;
}

bool parse_bool(const std::string &text, bool &out) {
  const std::string s = trim(text);
  if (s == "true") out = true;
  else if (s == "false") out = false;
  else return false;
  return true;
}

bool parse_int(const std::string &text, std::int64_t &out) {
  const std::string s = trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  // Accumulate as a negative number so the most negative value fits.
  std::int64_t value = 0;
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    const int digit = s[i] - '0';
    if (value < (lowest + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == lowest) return false;
    value = -value;
  }
  out = value;
  return true;
}

bool parse_string_array(const std::string &text, std::vector<std::string> &out) {
  const std::string s = trim(text);
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
  const std::string body = s.substr(1, s.size() - 2);
  std::vector<std::string> items;
  std::size_t start = 0;
  bool in_string = false;
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || (body[i] == ',' && !in_string)) {
      std::string item;
      if (!parse_string(body.substr(start, i - start), item)) return false;
      items.push_back(std::move(item));
      start = i + 1;
    } else if (in_string && body[i] == '\\') {
      ++i;
    } else if (body[i] == '"') {
      in_string = !in_string;
    }
  }
  out = std::move(items);
  return true;
}

std::string quote_toml(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    default: out += c; break;
    }
  }
  out += '"';
  return out;
}

bool read_file(const std::filesystem::path &path, std::vector<std::uint8_t> &bytes, std::string *error) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  std::FILE *f = qarn_file_open_read(path.c_str(), "rb");
  if (!f) return fail("cannot open " + path.string());
  struct Closer {
    std::FILE *f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  if (fseeko(f, 0, SEEK_END) != 0) return fail("archive is too large");
  const off_t size = ftello(f);
  if (size < 0 || size > kMaxFileBytes) return fail("archive is too large");
  if (fseeko(f, 0, SEEK_SET) != 0) return fail("cannot read " + path.string());
  bytes.resize(std::size_t(size));
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
    return fail("cannot read " + path.string());
  return true;
}

} // namespace qarn::mods
