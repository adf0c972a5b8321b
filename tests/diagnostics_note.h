// The program's diagnostics log as the tests read it: the session logs
// ("*.log") in a run's diagnostics folder, searched for one note.
#pragma once

#include <filesystem>
#include <string>

#include "tests/slurp.h"

// The note that starts with `head` (from `head` to the end of its line) in
// the session logs of `folder`; "" when no log has one.
inline std::string diagnostics_note(const std::string &folder, const std::string &head) {
    std::string note;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string text = e.path().extension() == ".log" ? slurp(e.path()) : "";
        const size_t at = text.find(head);
        if (at != std::string::npos) note = text.substr(at, text.find('\n', at) - at);
    }
    return note;
}
