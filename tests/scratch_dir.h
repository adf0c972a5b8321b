// A scratch folder under /tmp that is removed with everything in it when the
// object goes out of scope (or, for a static one, when the test ends).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

struct ScratchDir {
    std::string path;
    explicit ScratchDir(const char *tag) {
        std::string tmpl = std::string("/tmp/vorlen-") + tag + "-XXXXXX";
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};
