// Shared fixture of the media tests: a model built from a description of our
// own (the NES as the bridge fills it), run in a scratch working folder so
// sidecars never touch the build tree, and the outside tools (sha256sum,
// sha1sum, Python's zlib and zipfile) that check the launcher's digests.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "tests/child_process.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

inline QarnLauncherCGameConfig media_nes_game() {
    QarnLauncherCGameConfig g{};
    g.title = "Vorlen 2";
    g.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    g.platform_id = "nes";
    g.players = 2;
    return g;
}

// Runs a command line; its output with the trailing line feed removed.
inline std::string tool_output(const ScratchDir &dir, std::vector<std::string> argv) {
    ChildProgram p{std::move(argv), dir / "tool.out"};
    ChildExit r = run_program(p, 30);
    EXPECT_EQ(r.code, 0) << r.out;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// The first word of `sha256sum`/`sha1sum` of a file.
inline std::string sum_of(const ScratchDir &dir, const char *tool, const std::string &file) {
    const std::string out = tool_output(dir, {tool, file});
    return out.substr(0, out.find(' '));
}

inline std::vector<uint8_t> hex_bytes(const std::string &hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A model in its own scratch working folder (restored on destruction).
struct MediaFixture : ::testing::Test {
    ScratchDir dir{"lmedia"};
    std::string old_cwd;
    QarnLauncherCGameConfig game = media_nes_game();
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();

    void SetUp() override {
        char buf[4096];
        old_cwd = getcwd(buf, sizeof buf) ? buf : "";
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override {
        if (!old_cwd.empty()) {
            EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        }
    }
    LauncherModel &init(const char *rom = nullptr) {
        launcher_model_init(model.get(), nullptr, &game, rom);
        return *model;
    }
    std::string file(const std::string &name, const std::vector<uint8_t> &bytes) {
        spit_bytes(dir / name, bytes);
        return dir / name;
    }
};
