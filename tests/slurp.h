// Reads or writes a whole file, byte for byte, as text or as bytes: the one
// file reader and writer the tests share. A missing or unreadable file reads
// as empty, and a failed write leaves nothing to read back (callers compare
// what they read, so a wrong path shows as a failed expectation, not a
// crash).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's text once it exists, looking every 10 ms for up to wait_ms
// (another process writes it elsewhere and renames it into place); "" when
// it never came.
inline std::string slurp_once_there(const std::string &path, int wait_ms) {
    for (int waited = 0;; waited += 10) {
        std::ifstream in(path, std::ios::binary);
        if (in) return std::string(std::istreambuf_iterator<char>(in), {});
        if (waited >= wait_ms) return "";
        usleep(10000);
    }
}

inline std::vector<std::uint8_t> slurp_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's contents with `text`.
inline void spit(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline void spit_bytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
