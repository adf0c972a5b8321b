// launcher-window.ini: the launcher window's last size in logical units,
// beside the game's configuration file. Reading keeps the defaults unless
// both dimensions are valid; writing replaces the file whole (atomically).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_entry.h"
#include "platform/qarn_atomic_file.h"

namespace {
constexpr int kDefaultWidth = 1100, kDefaultHeight = 880;
constexpr size_t kLineLimit = 255;
}  // namespace

int launcher_window_dimension(const char *text) {
    if (!text || *text < '0' || *text > '9') return 0;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno == ERANGE || v < 200 || v > 16384) return 0;
    for (; *end; ++end)
        if (*end != '\t' && *end != '\n' && *end != '\r' && *end != ' ') return 0;
    return static_cast<int>(v);
}

std::string launcher_window_ini_path(const char *config_path) {
    if (!config_path || !*config_path) return "";
    const char *slash = std::strrchr(config_path, '/');
    const char *back = std::strrchr(config_path, '\\');
    const char *sep = slash > back ? slash : back;
    const size_t folder = sep ? static_cast<size_t>(sep - config_path + 1) : 0;
    if (folder + 21 > 1024) return "";
    return std::string(config_path, folder) + "launcher-window.ini";
}

void launcher_window_ini_parse(const char *text, size_t length, int *width, int *height) {
    int w = 0, h = 0;
    size_t pos = 0;
    while (text && pos < length) {
        const char *nl = static_cast<const char *>(std::memchr(text + pos, '\n', length - pos));
        const size_t end = nl ? static_cast<size_t>(nl - text) + 1 : length;  // the line feed stays on the line
        std::string line(text + pos, end - pos < kLineLimit ? end - pos : kLineLimit);
        line = line.c_str();  // a NUL byte ends the line as the C reader sees it
        if (line.rfind("logical_width=", 0) == 0) w = launcher_window_dimension(line.c_str() + 14);
        if (line.rfind("logical_height=", 0) == 0) h = launcher_window_dimension(line.c_str() + 15);
        pos = end;
    }
    if (w == 0 || h == 0) {
        w = kDefaultWidth;
        h = kDefaultHeight;
    }
    *width = w;
    *height = h;
}

bool launcher_window_ini_write(const std::string &path, int width, int height) {
    if (path.empty()) return false;
    char text[128];
    const int n = std::snprintf(text, sizeof text,
                                "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                                width, height);
    return n > 0 && qarn_atomic_file_store(path.c_str(), text, static_cast<size_t>(n)) == 1;
}
