#include "mods/runtime/runtime.h"

#include <cstdio>
#include <set>
#include <system_error>

#include "mods/runtime/crc32.h"
#include "platform/plat_utf8.h"

namespace fs = std::filesystem;
using qarn::mods::ZipEntry;

namespace {

bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

std::uint16_t le16(const std::uint8_t *p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t *p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;

// Packages travel between systems: a name that another system cannot decode
// as UTF-8 is refused here too.
bool valid_utf8(const std::string &s) { return plat_utf8_valid(s.data(), s.size()); }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// --- inflate tables (RFC 1951) ---
constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr std::uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr std::uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool take_bits(QarnMod::DeflateBits &b, int n, std::uint32_t &value) {
  while (b.count < n) {
    if (b.next == b.end) return false;
    b.buffer |= std::uint64_t(*b.next++) << b.count;
    b.count += 8;
  }
  value = std::uint32_t(b.buffer & ((std::uint64_t(1) << n) - 1));
  b.buffer >>= n;
  b.count -= n;
  return true;
}

// Decodes one block's symbols with the given codes; `distance` null means the
// block declared no distance codes (literals only).
bool inflate_codes(QarnMod::DeflateBits &b, const QarnMod::DeflateHuffman &literal,
                   const QarnMod::DeflateHuffman *distance, std::size_t expected,
                   std::vector<std::uint8_t> &out) {
  for (;;) {
    int sym;
    if (!QarnMod::decode_symbol(b, literal, sym)) return false;
    if (sym < 256) {
      if (out.size() >= expected) return false;
      out.push_back(std::uint8_t(sym));
      continue;
    }
    if (sym == 256) return true;
    sym -= 257;
    if (sym >= 29) return false;
    std::uint32_t extra;
    if (!take_bits(b, length_extra[sym], extra)) return false;
    const std::size_t length = length_base[sym] + extra;
    if (!distance) return false;
    int dsym;
    if (!QarnMod::decode_symbol(b, *distance, dsym)) return false;
    if (dsym > 29) return false;
    if (!take_bits(b, distance_extra[dsym], extra)) return false;
    const std::size_t dist = distance_base[dsym] + extra;
    if (dist > out.size()) return false;
    if (length > expected - out.size()) return false;
    // Byte by byte, so an overlapping match repeats its own output.
    std::size_t from = out.size() - dist;
    for (std::size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
  }
}

bool inflate_stored(QarnMod::DeflateBits &b, std::size_t expected, std::vector<std::uint8_t> &out) {
  const int skip = b.count % 8;
  b.buffer >>= skip;
  b.count -= skip;
  std::uint32_t len, nlen;
  if (!take_bits(b, 16, len) || !take_bits(b, 16, nlen)) return false;
  if (nlen != (len ^ 0xFFFF)) return false;
  if (len > expected - out.size()) return false;
  for (std::uint32_t i = 0; i < len; ++i) {
    std::uint32_t byte;
    if (!take_bits(b, 8, byte)) return false;
    out.push_back(std::uint8_t(byte));
  }
  return true;
}

bool fixed_codes(QarnMod::DeflateHuffman &literal, QarnMod::DeflateHuffman &distance) {
  std::uint8_t lengths[288];
  for (int i = 0; i < 144; ++i) lengths[i] = 8;
  for (int i = 144; i < 256; ++i) lengths[i] = 9;
  for (int i = 256; i < 280; ++i) lengths[i] = 7;
  for (int i = 280; i < 288; ++i) lengths[i] = 8;
  std::uint8_t dist[32];
  for (auto &d : dist) d = 5;
  return QarnMod::build_huffman(lengths, 288, literal) && QarnMod::build_huffman(dist, 32, distance);
}

bool inflate_dynamic(QarnMod::DeflateBits &b, std::size_t expected, std::vector<std::uint8_t> &out) {
  std::uint32_t hlit, hdist, hclen;
  if (!take_bits(b, 5, hlit) || !take_bits(b, 5, hdist) || !take_bits(b, 4, hclen)) return false;
  const std::size_t nlen = hlit + 257, ndist = hdist + 1, ncode = hclen + 4;
  std::uint8_t lengths[320] = {};
  for (std::size_t i = 0; i < ncode; ++i) {
    std::uint32_t v;
    if (!take_bits(b, 3, v)) return false;
    lengths[order[i]] = std::uint8_t(v);
  }
  QarnMod::DeflateHuffman lencode;
  if (!QarnMod::build_huffman(lengths, 19, lencode)) return false;

  std::size_t index = 0;
  const std::size_t total = nlen + ndist;
  std::uint8_t all[320] = {};
  while (index < total) {
    int sym;
    if (!QarnMod::decode_symbol(b, lencode, sym)) return false;
    if (sym < 16) {
      all[index++] = std::uint8_t(sym);
      continue;
    }
    std::uint8_t value = 0;
    std::uint32_t repeat;
    if (sym == 16) {
      if (index == 0) return false;
      value = all[index - 1];
      if (!take_bits(b, 2, repeat)) return false;
      repeat += 3;
    } else if (sym == 17) {
      if (!take_bits(b, 3, repeat)) return false;
      repeat += 3;
    } else {
      if (!take_bits(b, 7, repeat)) return false;
      repeat += 11;
    }
    if (index + repeat > total) return false;
    while (repeat--) all[index++] = value;
  }

  QarnMod::DeflateHuffman literal, distance;
  if (!QarnMod::build_huffman(all, nlen, literal)) return false;
  // A block whose distance lengths are all zero holds literals only (RFC 1951
  // allows a single distance code of length zero); a match in it fails.
  bool any_distance = false;
  for (std::size_t i = 0; i < ndist; ++i) any_distance |= all[nlen + i] != 0;
  if (any_distance && !QarnMod::build_huffman(all + nlen, ndist, distance)) return false;
  return inflate_codes(b, literal, any_distance ? &distance : nullptr, expected, out);
}

} // namespace

namespace QarnMod {

bool build_huffman(const std::uint8_t *lengths, std::size_t count, DeflateHuffman &code) {
  if (count > 288) return false;
  for (auto &c : code.counts) c = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (lengths[i] > 15) return false;
    ++code.counts[lengths[i]];
  }
  if (code.counts[0] == count) return false; // no symbol has a code
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left <<= 1;
    left -= code.counts[len];
    if (left < 0) return false; // over-subscribed
  }
  std::uint16_t offsets[16];
  offsets[1] = 0;
  for (int len = 1; len < 15; ++len) offsets[len + 1] = std::uint16_t(offsets[len] + code.counts[len]);
  code.symbol_count = 0;
  for (std::size_t sym = 0; sym < count; ++sym)
    if (lengths[sym] != 0) {
      code.symbols[offsets[lengths[sym]]++] = std::uint16_t(sym);
      ++code.symbol_count;
    }
  return true;
}

bool decode_symbol(DeflateBits &bits, const DeflateHuffman &code, int &symbol) {
  int value = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; ++len) {
    std::uint32_t bit;
    if (!take_bits(bits, 1, bit)) return false;
    value |= int(bit);
    const int count = code.counts[len];
    if (value >= first && value - first < count) {
      const int pos = index + (value - first);
      if (pos >= code.symbol_count) return false;
      symbol = code.symbols[pos];
      return true;
    }
    index += count;
    first += count;
    first <<= 1;
    value <<= 1;
  }
  return false;
}

bool inflate_deflate(const std::uint8_t *compressed, std::size_t count, std::size_t expected,
                     std::vector<std::uint8_t> &out) {
  out.clear();
  DeflateBits b;
  b.next = compressed;
  b.end = compressed + count;
  for (;;) {
    std::uint32_t final_block, type;
    if (!take_bits(b, 1, final_block) || !take_bits(b, 2, type)) return false;
    bool ok;
    if (type == 0) {
      ok = inflate_stored(b, expected, out);
    } else if (type == 1) {
      DeflateHuffman literal, distance;
      ok = fixed_codes(literal, distance) && inflate_codes(b, literal, &distance, expected, out);
    } else if (type == 2) {
      ok = inflate_dynamic(b, expected, out);
    } else {
      return false;
    }
    if (!ok) return false;
    if (final_block) break;
  }
  return out.size() == expected;
}

bool safe_archive_name(const std::string &name) {
  if (name.empty() || name.size() > 512) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.size() >= 2 && letter(name[0]) && name[1] == ':') return false;
  for (char ch : name) {
    const auto c = std::uint8_t(ch);
    if (c < 0x20) return false;
    switch (ch) {
    case '"': case '*': case ':': case '<': case '>': case '?': case '\\': case '|':
      return false;
    default:
      break;
    }
  }
  std::string rest = name;
  if (rest.back() == '/') rest.pop_back();
  if (rest.empty() || rest.back() == '/') return false;
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) {
      const std::string comp = rest.substr(start, end - start);
      if (comp == "." || comp == "..") return false;
      if (comp.back() == ' ' || comp.back() == '.') return false;
      std::string stem = comp.substr(0, comp.find('.'));
      for (char &c : stem) c = lower_ascii(c);
      if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
      if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
          stem[3] >= '1' && stem[3] <= '9')
        return false;
    }
    start = end + 1;
  }
  return true;
}

bool parse_zip_impl(std::span<const std::uint8_t> archive, std::vector<ZipEntry> &entries,
                    std::string *error) {
  const std::size_t size = archive.size();
  const std::uint8_t *a = archive.data();
  if (size < 22) return fail(error, "not a ZIP archive");

  const std::size_t lowest = size > 65557 ? size - 65557 : 0;
  std::size_t end = size - 22;
  bool found = false;
  for (;;) {
    if (le32(a + end) == kEndSignature) {
      found = true;
      break;
    }
    if (end == lowest) break;
    --end;
  }
  if (!found) return fail(error, "ZIP end record is missing");

  const std::uint32_t total = le16(a + end + 10);
  const std::uint64_t dir_size = le32(a + end + 12);
  const std::uint64_t dir_offset = le32(a + end + 16);
  if (total > kMaxZipEntries || dir_offset + dir_size > size)
    return fail(error, "ZIP central directory is invalid");

  std::set<std::string> seen;
  std::uint64_t expanded = 0;
  std::uint64_t offset = dir_offset;
  for (std::uint32_t i = 0; i < total; ++i) {
    if (offset + 46 > size || le32(a + offset) != kCentralSignature)
      return fail(error, "ZIP entry record is invalid");
    const std::uint8_t *r = a + offset;
    const std::uint16_t flags = le16(r + 8);
    const std::uint16_t method = le16(r + 10);
    if (flags & 1) return fail(error, "encrypted ZIP entries are not supported");
    if (method != 0 && method != 8) return fail(error, "ZIP compression method is not supported");
    const std::uint16_t n = le16(r + 28), m = le16(r + 30), k = le16(r + 32);
    if (offset + 46 + n + m + k > size) return fail(error, "ZIP entry name is truncated");

    ZipEntry e;
    e.name.assign(reinterpret_cast<const char *>(r + 46), n);
    for (char &c : e.name)
      if (c == '\\') c = '/';
    e.directory = !e.name.empty() && e.name.back() == '/';
    const std::string key = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
    const std::uint32_t attributes = le32(r + 38);
    const bool unix_link = (attributes >> 28) == 0xA;
    const bool reparse_point = (attributes & 0x400) != 0;
    if (!safe_archive_name(key) || unix_link || reparse_point) return fail(error, "unsafe ZIP path: " + e.name);
    if (!valid_utf8(e.name)) return fail(error, "ZIP entry name is not valid UTF-8: " + e.name);

    std::string folded = key;
    for (char &c : folded) c = lower_ascii(c);
    if (!seen.insert(folded).second) return fail(error, "duplicate ZIP path: " + key);

    e.method = method;
    e.crc = le32(r + 16);
    e.compressed_size = le32(r + 20);
    e.uncompressed_size = le32(r + 24);
    e.local_header_offset = le32(r + 42);
    expanded += e.uncompressed_size;
    if (expanded > kMaxExpandedBytes) return fail(error, "expanded archive exceeds the size limit");
    entries.push_back(std::move(e));
    offset += 46u + n + m + k;
  }
  return true;
}

bool read_zip_entry(std::span<const std::uint8_t> archive, const ZipEntry &e, std::vector<std::uint8_t> &storage,
                    std::span<const std::uint8_t> &data, std::string *error) {
  const std::size_t size = archive.size();
  const std::uint8_t *a = archive.data();
  const std::uint64_t local = e.local_header_offset;
  if (local + 30 > size || le32(a + local) != kLocalSignature) return fail(error, "ZIP local entry is invalid");
  const std::uint64_t start = local + 30 + le16(a + local + 26) + le16(a + local + 28);
  if (start + e.compressed_size > size) return fail(error, "ZIP entry payload is invalid");
  const std::uint8_t *payload = a + start;
  if (e.method == 0) {
    if (e.compressed_size != e.uncompressed_size) return fail(error, "stored ZIP entry has inconsistent size");
    data = std::span<const std::uint8_t>(payload, e.compressed_size);
  } else {
    if (!inflate_deflate(payload, e.compressed_size, e.uncompressed_size, storage))
      return fail(error, "cannot inflate ZIP entry: " + e.name);
    data = std::span<const std::uint8_t>(storage.data(), storage.size());
  }
  if (qmod_crc32_compute(data.data(), data.size()) != e.crc) return fail(error, "ZIP entry checksum failed: " + e.name);
  return true;
}

bool extract_zip_impl(std::span<const std::uint8_t> archive, const std::vector<ZipEntry> &entries,
                      const fs::path &destination, std::string *error) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(error, "cannot create staging directory: " + ec.message());

  std::vector<std::uint8_t> storage;
  for (const ZipEntry &e : entries) {
    if (e.directory) {
      const fs::path target = destination / fs::path(e.name.substr(0, e.name.size() - 1));
      fs::create_directories(target, ec);
      if (ec) return fail(error, "cannot create archive directory: " + ec.message());
      continue;
    }
    const fs::path target = destination / fs::path(e.name);
    std::span<const std::uint8_t> data;
    if (!read_zip_entry(archive, e, storage, data, error)) return false;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());

    std::FILE *f = std::fopen(target.c_str(), "wb");
    if (!f) return fail(error, "cannot extract archive entry: " + e.name);
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // A failed flush or close loses data as surely as a failed write.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) return fail(error, "cannot extract archive entry: " + e.name);
  }
  return true;
}

} // namespace QarnMod

namespace qarn::mods {

bool parse_zip(const std::vector<std::uint8_t> &archive, std::vector<ZipEntry> &entries, std::string *error) {
  return QarnMod::parse_zip_impl(archive, entries, error);
}

bool extract_zip(const std::vector<std::uint8_t> &archive, const std::vector<ZipEntry> &entries,
                 const std::filesystem::path &destination, std::string *error) {
  return QarnMod::extract_zip_impl(archive, entries, destination, error);
}

} // namespace qarn::mods
