// Arbitrary bytes as config.ini: loaded with warnings and the game's hooks,
// saved over the same file (so its unknown sections are carried) and loaded
// again. Every field the file carries must come back (the zapper-keys bits
// aside: the writer always writes both keys), the saved file must read with
// nothing said, and a second save must give the same bytes and keep no
// config.ini.bak of its own. The binding parsers are reached through the reader.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/cyc_settings.h"
#include "tests/host/settings_compare.h"

namespace {

// The [Game] keys the hooks are given, written back when they still fit in
// one line of the reader (1023 characters).
struct GameKeys {
    std::vector<std::pair<std::string, std::string>> seen;
    cyc_settings_hooks hooks{this, load, save};
    static void load(void *user, const char *key, const char *value) {
        static_cast<GameKeys *>(user)->seen.emplace_back(key, value);
    }
    static void save(void *user, FILE *f) {
        for (const auto &[key, value] : static_cast<GameKeys *>(user)->seen)
            if (key.size() + value.size() + 3 <= 1023) std::fprintf(f, "%s = %s\n", key.c_str(), value.c_str());
    }
};

struct Scratch {
    std::string dir;
    Scratch() {
        // Memory-backed when possible: every save forces its file to disk.
        const char *base = std::getenv("TMPDIR");
        if (access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fuzz-settings-XXXXXX";
        if (mkdtemp(tmpl.data())) dir = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

std::string slurp(const std::string &path) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) __builtin_trap();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Scratch scratch;
    static FILE *warnings = std::fopen("/dev/null", "w");
    if (scratch.dir.empty()) __builtin_trap();
    const std::string path = scratch.dir + "/config.ini";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) __builtin_trap();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    GameKeys first_keys;
    cyc_settings first;
    cyc_settings_default(&first);
    if (cyc_settings_load(&first, path.c_str(), warnings, &first_keys.hooks) != 1) __builtin_trap();
    if (cyc_settings_save(&first, path.c_str(), &first_keys.hooks) != 1) __builtin_trap();
    const std::string saved = slurp(path);

    const std::string backup = path + ".bak";
    const bool kept = access(backup.c_str(), F_OK) == 0;
    const std::string kept_bytes = kept ? slurp(backup) : "";

    // What the writer made reads whole: nothing is said, and the second save
    // keeps no copy of its own.
    GameKeys second_keys;
    cyc_settings second;
    cyc_settings_default(&second);
    char *said = nullptr;
    size_t said_size = 0;
    FILE *second_warnings = open_memstream(&said, &said_size);
    if (!second_warnings) __builtin_trap();
    if (cyc_settings_load(&second, path.c_str(), second_warnings, &second_keys.hooks) != 1) __builtin_trap();
    std::fclose(second_warnings);
    std::free(said);
    if (said_size != 0) __builtin_trap();
    if (settings_carried_difference(first, second)) __builtin_trap();
    if (second.zapper_keys != 3) __builtin_trap();
    if (cyc_settings_save(&second, path.c_str(), &second_keys.hooks) != 1) __builtin_trap();
    if (slurp(path) != saved) __builtin_trap();
    if ((access(backup.c_str(), F_OK) == 0) != kept || (kept && slurp(backup) != kept_bytes)) __builtin_trap();
    unlink(path.c_str());
    unlink(backup.c_str());
    return 0;
}
