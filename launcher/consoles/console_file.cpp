// The binding stores' file read and guarded write.
#include "launcher/consoles/console_file.h"

#include <cerrno>

#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

namespace {
constexpr std::size_t kMaxFileBytes = 1u << 20;
}

ConsoleFileState console_file_read(const char *path, std::string *text) {
    text->clear();
    if (qarn_file_read_all(path, kMaxFileBytes, text)) return ConsoleFileState::Read;
    const bool missing = errno == ENOENT;
    text->clear();
    return missing ? ConsoleFileState::Missing : ConsoleFileState::Unreadable;
}

bool console_file_write(const char *path, ConsoleFileState was, const std::string &text) {
    switch (was) {
    case ConsoleFileState::Missing:
        return qarn_atomic_file_create(path, text.data(), text.size()) != 0;
    case ConsoleFileState::Read:
        return qarn_atomic_file_store(path, text.data(), text.size()) != 0;
    default:
        return false;
    }
}

std::vector<std::string_view> console_file_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}
