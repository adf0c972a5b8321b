// libFuzzer target: the password row's readers. The input as a 22-byte
// record (when long enough), as the head of a password text file, and as
// typed text. A record that reads back must re-encode to the same bytes;
// typed text that parses must give digits 1..8.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/core/launcher_password.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t digits[12];
    if (size >= kPasswordRecordSize && lm_password_record_read(data, digits)) {
        uint8_t again[kPasswordRecordSize];
        lm_password_record(digits, again);
        if (std::memcmp(again, data, kPasswordRecordSize) != 0) __builtin_trap();
    }
    char line[128];
    lm_password_first_line(reinterpret_cast<const char *>(data), size, line);
    if (std::strlen(line) > 127) __builtin_trap();
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (lm_password_parse(text.c_str(), digits)) {
        for (uint8_t d : digits)
            if (d < 1 || d > 8) __builtin_trap();
    }
    return 0;
}
