// The mod runtime's SHA-1 names over the project's one implementation.
#include "mods/runtime/sha1.h"

namespace ZUVUdoz {

Sha1::Sha1() { qnet_sha1_init(&ctx); }

void Sha1::update(const void *bytes, std::size_t count) { qnet_sha1_update(&ctx, bytes, count); }

std::array<std::uint8_t, 20> Sha1::finish() {
  std::array<std::uint8_t, 20> out{};
  qnet_sha1_final(&ctx, out.data());
  return out;
}

std::string sha1_hex(const void *bytes, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::uint8_t d[20];
  qnet_sha1(bytes, count, d);
  std::string text(40, '0');
  for (int i = 0; i < 20; ++i) {
    text[2 * i] = digits[d[i] >> 4];
    text[2 * i + 1] = digits[d[i] & 15];
  }
  return text;
}

} // namespace ZUVUdoz
