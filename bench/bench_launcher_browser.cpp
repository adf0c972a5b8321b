// One frame of the built-in file browser over a folder of 5,000 entries
// (4,500 matching files, 250 others, 250 folders) in a headless ImGui frame
// at 1280 x 720: the folder is read, filtered and sorted again every frame,
// as the browser does, and the visible rows drawn. The listing alone is
// measured beside it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/qarn_imgui_compat.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
    std::string path;
    Tree() {
        char tmpl[] = "/tmp/vorlen-bench-browser-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        path = tmpl;
        char name[64];
        for (int i = 0; i < 5000; ++i) {
            if (i % 20 == 0) {
                std::snprintf(name, sizeof name, "/Folder %04d", i);
                fs::create_directory(path + name);
                continue;
            }
            std::snprintf(name, sizeof name, i % 20 == 1 ? "/notes %04d.txt" : "/Game %04d (Rev %d).nes", i, i % 3);
            std::ofstream(path + name) << "x";
        }
    }
    ~Tree() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

void BM_BrowserFrame5000(benchmark::State &state) {
    Tree tree;
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    LauncherTheme theme{};
    launcher_theme_for_game(&theme, "nes");
    qui::g_th = &theme;
    qui::PickRequest r;
    r.patterns = {"*.nes"};
    r.filter_label = "NES ROM";
    r.start_path = tree.path;
    qui::open_builtin_picker(nullptr, std::move(r));
    for (auto _ : state) {
        ImGui::NewFrame();
        qui::draw_builtin_picker_modal(nullptr, theme);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    qui::g_picker = qui::BuiltinPickerState{};
    qui::g_th = nullptr;
    ImGui::DestroyContext();
}
BENCHMARK(BM_BrowserFrame5000)->Unit(benchmark::kMicrosecond);

void BM_BrowserListing5000(benchmark::State &state) {
    Tree tree;
    qui::g_picker.patterns = {"*.nes"};
    for (auto _ : state) {
        bool unreadable = false;
        auto rows = qui::builtin_picker_list(tree.path.c_str(), 0, &unreadable);
        benchmark::DoNotOptimize(rows.data());
    }
    qui::g_picker = qui::BuiltinPickerState{};
}
BENCHMARK(BM_BrowserListing5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
