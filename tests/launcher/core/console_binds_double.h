// A recording double of the other consoles' binding stores: every call is
// kept as one text (name and arguments), getters answer the values set here,
// labels write the text set here. Reset between tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ConsoleBindsDouble {
    std::vector<std::string> calls;
    int32_t key = 0;              // every key getter
    std::string label = "label";  // every label writer
    int pad_kind = 0, pad_index = 0, pad_direction = 0;
    int32_t n64_kind = 0, n64_code = 0;
};
extern ConsoleBindsDouble g_stores;
