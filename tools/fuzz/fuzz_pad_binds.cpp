// libFuzzer target: the input.ini pad mapping store (ZAD description) over any
// file bytes. Each input is loaded afresh, one pad's input is rebound twice
// and the file reloaded. Checks: the two writes give the same bytes; the
// file, once written, starts with the lines outside the store's sections,
// in order (the seed when there are none); the rebinding reads back unless the 16 pad
// slots are full.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/consoles/zad_pad_binds.h"
#include "tools/fuzz/fuzz_console_file.h"

namespace {

bool store_header(std::string_view line) {
    line = fuzz_skip_blanks(line);
    if (line.empty() || line[0] != '[') return false;
    return true;
}

bool store_section(std::string_view line) {
    std::string_view name = fuzz_skip_blanks(line).substr(1);
    std::string n(name.substr(0, name.find(']')).substr(0, 95));
    for (char &c : n) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return n == "mapping" || n.rfind("mapping.", 0) == 0 || n == "gamepads";
}

// The lines a rewrite keeps: the non-empty ones outside the store's sections.
std::string kept_lines(std::string_view text) {
    std::string kept;
    bool dropping = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        if (store_header(line)) dropping = store_section(line);
        if (!dropping) kept.append(line).append("\n");
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzz_console_file("input.ini", data, size);
    const std::string kept = kept_lines(std::string_view(reinterpret_cast<const char *>(data), size));
    const char *p = path.c_str();
    qui_zad_pad_binds_init(p);
    qui_zad_pad_binds_set(p, "fuzzguid", 6, 1, 3, 0);
    const std::string first = slurp(path);
    qui_zad_pad_binds_set(p, "fuzzguid", 6, 1, 3, 0);
    if (slurp(path) != first) __builtin_trap();
    // Unwritten only when no pad slot was free and nothing needed a repair.
    if (first != std::string_view(reinterpret_cast<const char *>(data), size)) {
        if (!kept.empty() && first.compare(0, kept.size(), kept) != 0) __builtin_trap();
        if (kept.empty() && first.rfind("; RODArir input mapping.", 0) != 0) __builtin_trap();
    }
    qui_zad_pad_binds_init(p);
    char label[64];
    qui_zad_pad_binds_label(p, "fuzzguid", 6, label, sizeof label);
    if (qui_zad_pad_binds_known_count(p) < 16 && std::strcmp(label, "y") != 0) __builtin_trap();
    return 0;
}
