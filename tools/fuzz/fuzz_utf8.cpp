// Text from outside (paths, ZIP entry names, environment values) through the
// one UTF-8 check. The input buffer is exactly the text, so a read past the
// given length is an address-sanitizer report; the zero-terminated entry
// point must agree with the length-bounded one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/plat_utf8.h"
#include "platform/qarn_atomic_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  const bool whole = plat_utf8_valid(text, size);
  if (!std::memchr(data, 0, size)) {
    const std::string terminated(text, size);
    if (qarn_utf8_valid(terminated.c_str()) != whole) std::abort();
  }
  // A valid text stays valid when cut at a character boundary.
  if (whole && size > 0) {
    std::size_t cut = size / 2;
    while (cut > 0 && (data[cut] & 0xC0) == 0x80) --cut;
    if (!plat_utf8_valid(text, cut)) std::abort();
  }
  return 0;
}
