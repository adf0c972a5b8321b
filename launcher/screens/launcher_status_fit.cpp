// The setup progress modal's status shortening: the longest prefix of a
// status (cut only at a UTF-8 sequence boundary) that, followed by "…",
// wraps within a block of two lines of the current font. Needs an ImGui
// context with a built font; allocates only the returned text.
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/screens/launcher_shell_dialogs.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

namespace {

float wrapped_height(const char *begin, const char *end, float width) {
    return ImGui::CalcTextSize(begin, end, false, width).y;
}
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string setup_status_fit(const char *text, float width) {
    const std::string whole = text ? text : "";
    const float block = 2 * ImGui::GetTextLineHeight() + 1;
    if (wrapped_height(whole.data(), whole.data() + whole.size(), width) <= block) return whole;
    // Cuts only where a character begins (never before a continuation
    // byte); the longest one whose prefix with the ellipsis fits, by binary
    // search over the cuts (heights grow with the cut).
    std::vector<size_t> cuts{0};
    for (size_t i = 1; i < whole.size(); ++i)
        if (!is_continuation(static_cast<unsigned char>(whole[i]))) cuts.push_back(i);
    size_t lo = 0, hi = cuts.size() - 1;  // cut 0: the ellipsis alone
    std::string shown;
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        shown.assign(whole, 0, cuts[mid]);
        shown += "…";
        if (wrapped_height(shown.data(), shown.data() + shown.size(), width) <= block)
            lo = mid;
        else
            hi = mid - 1;
    }
    return whole.substr(0, cuts[lo]) + "…";
}

}  // namespace qui
