// The generic runtime's shared operations: the thread's active runtime,
// catalog lookups, identity framing, file digests, the identifier rule and
// the UTF-8 path conversion; creating and destroying a runtime through the
// flat interface.
#include "mods/generic/runtime.h"

#include <cstdio>
#include <new>

#include "platform/qarn_file_open.h"
#include "mods/generic/qmod.h"
#include "mods/runtime/mod_set.h"
#include "mods/runtime/qmod_sha256.h"
#include "platform/plat_utf8.h"

namespace QarnMod {

thread_local Runtime *active_runtime = nullptr;

Runtime &state() {
  if (!active_runtime) throw std::logic_error("no active mod context");
  return *active_runtime;
}

// A selected version that is no longer in the catalog falls through to the last map key, not to
// null. Keys compare as text: with "1.10.0" and "1.9.0" installed, "1.9.0" is last, because '9'
// sorts after '1'.
const Package *selected_package(const Runtime &runtime, const std::string &package_id) {
  const auto versions = runtime.packages.find(package_id);
  if (versions == runtime.packages.end() || versions->second.empty()) return nullptr;
  const auto selection = runtime.selections.find(package_id);
  if (selection != runtime.selections.end() && !selection->second.version.empty()) {
    const auto chosen = versions->second.find(selection->second.version);
    if (chosen != versions->second.end()) return &chosen->second;
  }
  return &versions->second.rbegin()->second;
}

const Feature *find_feature(const Package &package, const std::string &feature_id) {
  for (const auto &f : package.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

bool resource_is_directory(const Resource &resource) {
  return resource.format == "directory" || resource.format == "folder";
}

// The length prefix keeps borders between texts visible: "ab" then "c" differs from "a" then "bc".
// "ab" itself becomes 02, seven zero bytes, 61, 62.
void identity_text(std::vector<std::uint8_t> &bytes, const std::string &text) {
  std::uint64_t length = text.size();
  for (int i = 0; i < 8; ++i) bytes.push_back(std::uint8_t(length >> (8 * i)));
  bytes.insert(bytes.end(), text.begin(), text.end());
}

bool sha256_file(const std::filesystem::path &path, std::string &digest, std::string *message) {
  auto fail = [&](const char *text) {
    if (message) *message = text;
    return false;
  };
  std::FILE *f = qarn_file_open_read(path.c_str(), "rb");
  if (!f) return fail("Cannot read original image or resource");
  qmod_sha256_ctx ctx;
  qmod_sha256_init(&ctx);
  std::vector<std::uint8_t> block(65536);
  std::size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) qmod_sha256_update(&ctx, block.data(), got);
  // fread gives 0 both at the end and on an error, so ferror tells them apart, and it must be
  // asked before fclose. The digest is assigned only after this check, so a partial read never
  // yields one.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return fail("Original image or resource read failed");
  std::uint8_t out[32];
  qmod_sha256_final(&ctx, out);
  digest = ZUVUdoz::hex32(out);
  return true;
}

namespace {

// Upper-case letters and path separators fail, so two accepted ids cannot differ by case alone,
// and an id is a single path component.
bool id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Compares lower case only, which is enough because valid_id() has already refused upper case.
// "com1" matches; "com0" and "com10" do not.
bool device_name(const std::string &stem) {
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

} // namespace

bool valid_id(const std::string &id) {
  if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
  for (char c : id)
    if (!id_byte(c)) return false;
  // Without a dot, find gives npos and the whole id is tested. "nul.txt" is refused through its
  // stem "nul", while "null" passes.
  return !device_name(id.substr(0, id.find('.')));
}

// guarded_entry calls this from its catch blocks, where a second exception would escape through
// the flat interface.
void keep_error(std::string &error, const char *text) noexcept {
  try {
    error = text;
  } catch (...) {
    error.clear(); // keeps the storage, at least the string's own 15 bytes
    error.append("std::bad_alloc");
  }
}

std::filesystem::path utf8_path(const std::string &text) {
  // Checked first because on POSIX systems the path constructor takes the bytes as they are.
  if (!plat_utf8_valid(text.data(), text.size())) throw std::runtime_error("path is not valid UTF-8");
  return std::filesystem::path(text);
}

} // namespace QarnMod

extern "C" {

qmod_handle qmod_create(void) {
  try {
    return new QarnMod::Runtime();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void qmod_destroy(qmod_handle runtime) { delete runtime; }

const char *qmod_error(qmod_handle runtime) { return runtime ? runtime->last_error.c_str() : "Null mod context"; }

int qmod_sha256_bytes(const void *data, std::size_t count, std::uint8_t digest[32]) {
  if (!digest || (!data && count != 0)) return 0;
  // Gives the hash a non-null address when the input is empty and data is null; with a count of 0
  // the byte is not part of the input.
  static const std::uint8_t none = 0;
  qmod_sha256_compute(data ? data : &none, count, digest);
  return 1;
}

} // extern "C"
