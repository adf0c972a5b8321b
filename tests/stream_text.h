// What a writer of a stdio stream (a state or memory dump) writes, as a
// string: the tests' one capture of such output in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Runs write(FILE *) on an in-memory stream; the text it wrote ("" when the
// stream cannot be opened).
template <typename Writer>
std::string stream_text(Writer write) {
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    if (!f) return {};
    write(f);
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}
