// Fuzzes the cheat command parser, which takes text from input scripts and
// the control port: whatever it accepts names RAM ($0000-$1FFF or
// $6000-$DFFF) in order with a known kind and operator; whatever it refuses
// leaves a terminated error text; nothing reads past the line.
#include "cyc/cyc_cheat.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  cyc_cheat c;
  char error[64];
  std::memset(error, 'x', sizeof error);
  const size_t error_size = size > 0 ? data[0] % sizeof error : 0;
  if (!cyc_cheat_parse(text.data(), &c, error, error_size)) {
    if (error_size && std::memchr(error, '\0', error_size) == nullptr) std::abort();
    return 0;
  }
  if (c.kind > CYC_CHEAT_UNHOLD_ALL || c.op > CYC_CHEAT_NONE || c.first > c.last) std::abort();
  if (c.kind == CYC_CHEAT_UNHOLD_ALL) return 0;
  const bool ram = c.last <= 0x1FFF || (c.first >= 0x6000 && c.last <= 0xDFFF);
  if (!ram) std::abort();
  return 0;
}
