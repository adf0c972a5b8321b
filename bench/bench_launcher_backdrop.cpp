// One frame of the launcher's PS2 start-up backdrop against one frame of the
// NES backdrop (gradient, glow and 240 scanlines) at 1280 x 720, each drawn
// into a headless ImGui frame whose clock advances 1/60 s a frame.
#include <benchmark/benchmark.h>

#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"

namespace {

struct Context {
    LauncherTheme theme{};
    Context() {
        ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char *pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        launcher_theme_for_game(&theme, "nes");
    }
    ~Context() { ImGui::DestroyContext(); }
};

void frame(benchmark::State &state, int backdrop) {
    Context c;
    c.theme.backdrop_style = backdrop;
    qui::g_th = &c.theme;
    for (auto _ : state) {
        ImGui::NewFrame();
        qui::draw_crt_background(ImVec2(0, 0), ImVec2(1280, 720));
        benchmark::DoNotOptimize(ImGui::GetBackgroundDrawList()->VtxBuffer.Data);
        ImGui::EndFrame();
    }
    qui::g_th = nullptr;
}

void BM_NesBackdropFrame(benchmark::State &state) { frame(state, 0); }
void BM_Ps2BackdropFrame(benchmark::State &state) { frame(state, 1); }

}  // namespace

BENCHMARK(BM_NesBackdropFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ps2BackdropFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
