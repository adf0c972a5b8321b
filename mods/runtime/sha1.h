// SHA-1 (FIPS 180-4): the digest of external ROM images and HD-pack files.
// A thin entry point over the project's one SHA-1 (net/services/qnet_sha1).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/services/qnet_sha1.h"

namespace ZUVUdoz {

struct Sha1 {
  qnet_sha1_ctx ctx;

  Sha1();
  void update(const void *bytes, std::size_t count);
  std::array<std::uint8_t, 20> finish();
};

// The digest as 40 lower-case hex digits (the five result words, "%08x" each).
std::string sha1_hex(const void *bytes, std::size_t count);
template <class Bytes> std::string sha1_hex(const Bytes &b) { return sha1_hex(b.data(), b.size()); }

} // namespace ZUVUdoz
