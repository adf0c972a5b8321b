// Reads a whole file into a string, byte for byte: the one file reader the
// tests share. A missing or unreadable file reads as "" (callers compare the
// text, so a wrong path shows as a failed expectation, not a crash).
#pragma once

#include <fstream>
#include <iterator>
#include <string>

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
