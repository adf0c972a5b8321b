// Reads a whole file, byte for byte, as text or as bytes: the one file reader
// the tests share. A missing or unreadable file reads as empty (callers
// compare what they read, so a wrong path shows as a failed expectation, not
// a crash).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::uint8_t> slurp_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
