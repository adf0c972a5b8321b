// 16-bit mono PCM WAV files for audio tests: write one, read one back
// (an empty vector when the file is not such a WAV).
#pragma once
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nes/nes_types.h"

inline void write_wav(const std::string &path, const std::vector<i16> &samples, int rate) {
    std::ofstream f(path, std::ios::binary);
    auto u32le = [&f](u32 v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16le = [&f](u16 v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    u32 bytes = static_cast<u32>(samples.size() * 2);
    f.write("RIFF", 4);
    u32le(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32le(16);
    u16le(1);
    u16le(1);
    u32le(static_cast<u32>(rate));
    u32le(static_cast<u32>(rate * 2));
    u16le(2);
    u16le(16);
    f.write("data", 4);
    u32le(bytes);
    f.write(reinterpret_cast<const char *>(samples.data()), bytes);
}

inline std::vector<i16> read_wav(const std::string &path, int *rate) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 44 || std::string(d.data(), 4) != "RIFF" || std::string(d.data() + 36, 4) != "data") return {};
    u32 r, bytes;
    std::memcpy(&r, d.data() + 24, 4);
    std::memcpy(&bytes, d.data() + 40, 4);
    *rate = static_cast<int>(r);
    std::vector<i16> s(bytes / 2);
    std::memcpy(s.data(), d.data() + 44, bytes);
    return s;
}
