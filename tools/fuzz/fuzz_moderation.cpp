// libFuzzer target: the moderation list reader on arbitrary bytes; the
// written form of what it read must read back as the same table (load,
// save, load).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/core/qarn_moderation.h"

namespace {
std::string table() {
    std::string s;
    char id[40], label[64];
    int level = 0;
    for (int i = 0; qarn_moderation_get(i, id, sizeof id, label, sizeof label, &level); ++i)
        s += std::string(id) + '\x01' + label + '\x01' + char('0' + level) + '\n';
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qarn_moderation_parse(reinterpret_cast<const char *>(data), size);
    const size_t n = qarn_moderation_format(nullptr, 0);
    std::string first(n + 1, '\0');
    qarn_moderation_format(first.data(), first.size());
    first.resize(n);
    // The reader keeps file order; its written form groups by section, so
    // compare the written forms of the first and the second reading.
    qarn_moderation_parse(first.data(), first.size());
    const std::string once = table();
    std::string second(qarn_moderation_format(nullptr, 0) + 1, '\0');
    qarn_moderation_format(second.data(), second.size());
    second.resize(second.size() - 1);
    qarn_moderation_parse(second.data(), second.size());
    if (second != first || table() != once) __builtin_trap();
    return 0;
}
