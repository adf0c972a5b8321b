// libFuzzer target: the setup progress modal's status shortening over any
// bytes, in a headless ImGui context with a real font (the launcher's text
// font family, else DejaVu Sans, else ImGui's own), at several widths. The
// first byte picks the width; the rest, cut to the modal's 259 bytes, is the
// status. Checks: the result always fits the two-line block; a shortened
// result is a prefix of the status followed by "…", cut at a UTF-8 sequence
// boundary; valid UTF-8 in gives valid UTF-8 out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fontconfig/fontconfig.h>

#include "launcher/screens/launcher_shell_dialogs.h"
#include "platform/plat_utf8.h"
#include "ui/qarn_font_files.h"
#include "ui/qarn_imgui_compat.h"

namespace {

const ImWchar kRanges[] = {0x0020, 0x00FF, 0x0100, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F,
                           0x3000, 0x30FF, 0x4E00, 0x9FAF, 0};

void start_imgui() {
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    std::string font = qarn_font_file_for_family("Lato");
    if (font.empty()) font = qarn_font_file_for_family("DejaVu Sans");
    FcFini();  // the lookup is done; fontconfig's caches would read as leaks
    if (font.empty() || !io.Fonts->AddFontFromFileTTF(font.c_str(), 16.0f, nullptr, kRanges)) io.Fonts->AddFontDefault();
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    start_imgui();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const float kWidths[] = {1, 24, 96, 200, 456, 1200};
    const float width = kWidths[data[0] % 6];
    std::string status(reinterpret_cast<const char *>(data + 1), size - 1 > 259 ? 259 : size - 1);
    status = status.c_str();  // the modal's buffer ends at the first NUL
    const std::string out = qui::setup_status_fit(status.c_str(), width);
    const float block = 2 * ImGui::GetTextLineHeight() + 1;
    if (ImGui::CalcTextSize(out.c_str(), nullptr, false, width).y > block) std::abort();
    if (out != status) {
        const std::string ellipsis = "…";
        if (out.size() < ellipsis.size() || out.compare(out.size() - ellipsis.size(), ellipsis.size(), ellipsis) != 0)
            std::abort();
        const size_t cut = out.size() - ellipsis.size();
        if (cut >= status.size() || status.compare(0, cut, out, 0, cut) != 0) std::abort();
        if (cut > 0 && (static_cast<unsigned char>(status[cut]) & 0xC0) == 0x80) std::abort();
    }
    if (plat_utf8_valid(status.data(), status.size()) && !plat_utf8_valid(out.data(), out.size())) std::abort();
    return 0;
}
