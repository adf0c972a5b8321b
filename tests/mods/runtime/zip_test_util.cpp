#include "tests/mods/runtime/zip_test_util.h"
#include "tests/slurp.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "mods/runtime/crc32.h"

namespace fs = std::filesystem;

namespace ziptest {
namespace {

void put16(Bytes &b, std::uint32_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes &b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// The code-length code used by dynamic_header: symbols 0-12 get 4 bits,
// 13-18 get 5 bits (a complete code).
const std::vector<int> &cl_lengths() {
  static const std::vector<int> l = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
  return l;
}

} // namespace

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

Entry file(const std::string &name, const std::string &content) {
  Entry e;
  e.name = name;
  e.data = bytes_of(content);
  return e;
}

Entry folder(const std::string &name) {
  Entry e;
  e.name = name;
  return e;
}

Entry deflated(const std::string &name, const Bytes &content, const Bytes &stream) {
  Entry e;
  e.name = name;
  e.data = content;
  e.payload = stream;
  e.method = 8;
  return e;
}

Built build(const std::vector<Entry> &entries, std::size_t comment_length) {
  Built out;
  Bytes &b = out.bytes;
  struct Central {
    std::uint32_t crc, csize, usize, offset;
  };
  std::vector<Central> central;
  for (const Entry &e : entries) {
    const Bytes &payload = e.payload ? *e.payload : e.data;
    Central c;
    c.crc = e.crc ? *e.crc : crc32_compute(e.data.data(), e.data.size());
    c.csize = e.compressed_size ? *e.compressed_size : std::uint32_t(payload.size());
    c.usize = e.uncompressed_size ? *e.uncompressed_size : std::uint32_t(e.data.size());
    c.offset = std::uint32_t(b.size());
    out.local_offsets.push_back(c.offset);
    put32(b, 0x04034B50);
    put16(b, 20);
    put16(b, e.flags | (e.descriptor ? 8 : 0));
    put16(b, e.method);
    put32(b, 0);
    put32(b, e.descriptor ? 0 : c.crc);
    put32(b, e.descriptor ? 0 : c.csize);
    put32(b, e.descriptor ? 0 : c.usize);
    put16(b, std::uint32_t(e.name.size()));
    put16(b, 0);
    b.insert(b.end(), e.name.begin(), e.name.end());
    b.insert(b.end(), payload.begin(), payload.end());
    if (e.descriptor) {
      put32(b, 0x08074B50);
      put32(b, c.crc);
      put32(b, c.csize);
      put32(b, c.usize);
    }
    central.push_back(c);
  }
  out.directory_offset = std::uint32_t(b.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    const Central &c = central[i];
    put32(b, 0x02014B50);
    put16(b, 0x031E);
    put16(b, 20);
    put16(b, e.flags | (e.descriptor ? 8 : 0));
    put16(b, e.method);
    put32(b, 0);
    put32(b, c.crc);
    put32(b, c.csize);
    put32(b, c.usize);
    put16(b, std::uint32_t(e.name.size()));
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    put32(b, e.external);
    put32(b, c.offset);
    b.insert(b.end(), e.name.begin(), e.name.end());
  }
  const std::uint32_t dir_size = std::uint32_t(b.size()) - out.directory_offset;
  put32(b, 0x06054B50);
  put16(b, 0);
  put16(b, 0);
  put16(b, std::uint32_t(entries.size() & 0xFFFF));
  put16(b, std::uint32_t(entries.size() & 0xFFFF));
  put32(b, dir_size);
  put32(b, out.directory_offset);
  put16(b, std::uint32_t(comment_length > 0xFFFF ? 0xFFFF : comment_length));
  b.insert(b.end(), comment_length, std::uint8_t('c'));
  return out;
}

Bytes zip(const std::vector<Entry> &entries, std::size_t comment_length) {
  return build(entries, comment_length).bytes;
}

void BitWriter::bits(std::uint32_t value, int count) {
  acc_ |= std::uint64_t(value & ((std::uint64_t(1) << count) - 1)) << count_;
  count_ += count;
  while (count_ >= 8) {
    out_.push_back(std::uint8_t(acc_));
    acc_ >>= 8;
    count_ -= 8;
  }
}

void BitWriter::code(std::uint32_t code, int length) {
  for (int i = length - 1; i >= 0; --i) bits((code >> i) & 1, 1);
}

void BitWriter::align() {
  if (count_ % 8) bits(0, 8 - count_ % 8);
}

void BitWriter::byte(std::uint8_t b) { bits(b, 8); }

Bytes BitWriter::finish() {
  align();
  return out_;
}

std::vector<std::uint32_t> canonical_codes(const std::vector<int> &lengths) {
  int bl_count[16] = {};
  for (int l : lengths) ++bl_count[l];
  bl_count[0] = 0;
  std::uint32_t next[16] = {};
  std::uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + bl_count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  return codes;
}

void fixed_literal(BitWriter &w, int s) {
  if (s < 144) w.code(0x30 + s, 8);
  else if (s < 256) w.code(0x190 + (s - 144), 9);
  else if (s < 280) w.code(s - 256, 7);
  else w.code(0xC0 + (s - 280), 8);
}

void fixed_distance(BitWriter &w, int s) { w.code(std::uint32_t(s), 5); }

void dynamic_header(BitWriter &w, bool final_block, int literal_count, int distance_count,
                    const std::vector<LengthToken> &tokens) {
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.bits(final_block ? 1 : 0, 1);
  w.bits(2, 2);
  w.bits(std::uint32_t(literal_count - 257), 5);
  w.bits(std::uint32_t(distance_count - 1), 5);
  w.bits(19 - 4, 4);
  const auto &cl = cl_lengths();
  for (int i = 0; i < 19; ++i) w.bits(std::uint32_t(cl[order[i]]), 3);
  const auto codes = canonical_codes(cl);
  for (const auto &t : tokens) {
    w.code(codes[t.symbol], cl[t.symbol]);
    if (t.symbol == 16) w.bits(t.extra, 2);
    if (t.symbol == 17) w.bits(t.extra, 3);
    if (t.symbol == 18) w.bits(t.extra, 7);
  }
}

std::vector<LengthToken> plain_tokens(const std::vector<int> &lengths) {
  std::vector<LengthToken> t;
  for (int l : lengths) t.push_back({l, 0});
  return t;
}

Bytes raw_stored(const Bytes &data, bool final_block) {
  BitWriter w;
  w.bits(final_block ? 1 : 0, 1);
  w.bits(0, 2);
  w.align();
  w.bits(std::uint32_t(data.size()), 16);
  w.bits(std::uint32_t(data.size()) ^ 0xFFFF, 16);
  for (auto b : data) w.byte(b);
  return w.finish();
}

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "modrt-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

void write_file(const fs::path &path, const std::string &content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string read_text(const fs::path &path) { return slurp(path); }

} // namespace ziptest
