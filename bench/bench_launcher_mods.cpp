// One frame of the mods view's features page over the game's own provider
// with 256 features (16 packages of 16, in 8 groups, each with a boolean and
// an integer option), drawn in the launcher tests' headless ImGui context:
// the list is rebuilt, searched and sorted and the selected feature's
// details drawn, as every launcher frame does. The counter share_of_60hz is
// the frame's time over 1/60 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "launcher/core/launcher_model.h"
#include "launcher/screens/launcher_mod_options.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/mods/runtime/runtime_test_util.h"

namespace {

struct Context : HeadlessImGui {
    void TestBody() override {}
};

std::string package_body(int p) {
    std::string body;
    for (int f = 0; f < 16; ++f) {
        const std::string id = "f" + std::to_string(f);
        const std::string group = "Group " + std::to_string((p + f) % 8);
        body += rttest::feature(id, "group = \"" + group + "\"\ndescription = \"A feature of package " +
                                        std::to_string(p) + " drawn in the list.\"\n");
        body += rttest::bool_option(id, "on_" + id);
        body += rttest::int_option(id, "n_" + id, "5");
    }
    return body;
}

void BM_ModsPageFrame256(benchmark::State &state, const char *search) {
    rttest::OnDisk disk;
    for (int p = 0; p < 16; ++p) disk.place(disk.manifest("pkg" + std::to_string(p), "1.0", package_body(p)));
    std::string error;
    if (!disk.start(&error)) {
        state.SkipWithError(("the mod runtime did not start: " + error).c_str());
        return;
    }
    const QarnLauncherCModProvider *provider = nes_mod_runtime_launcher_provider_c();
    if (!provider || provider->feature_count(provider->user) != 256) {
        state.SkipWithError("the provider does not hold 256 features");
        return;
    }
    Context c;
    c.SetUp();
    static LauncherModel model;
    launcher_model_init(&model, nullptr, nullptr, nullptr);
    model.mod_provider = provider;
    model.mod_feature_selected = 37;
    std::snprintf(model.mod_search, sizeof model.mod_search, "%s", search);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        c.frame([&] { qui::draw_mod_features(&model, c.theme); });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    state.counters["share_of_60hz"] = seconds / static_cast<double>(state.iterations()) * 60.0;
    c.TearDown();
}

void BM_ModsPageFrame(benchmark::State &state) { BM_ModsPageFrame256(state, ""); }
void BM_ModsPageFrameSearching(benchmark::State &state) { BM_ModsPageFrame256(state, "group 3"); }

}  // namespace

BENCHMARK(BM_ModsPageFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModsPageFrameSearching)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
