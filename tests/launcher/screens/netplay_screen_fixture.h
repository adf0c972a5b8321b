// The netplay screens' test fixture: a headless ImGui context, a model over
// the fake netplay table, a private working folder (the network settings
// file is relative to it), a moderation list of its own, ImGui's text
// capture for what a frame drew, and clicks on rectangles found by colour.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "launcher/core/qarn_moderation.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/netplay_screens.h"
#include "tests/launcher/screens/fake_netplay.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/scratch_dir.h"

struct NetplayScreens : HeadlessImGui {
    FakeNetplay fake;
    LauncherModel m{};
    LauncherSystemProfile profile{};
    ScratchDir dir{"netplay-screens"};
    std::string old_cwd;

    void SetUp() override {
        HeadlessImGui::SetUp();
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        qarn_moderation_load(dir.path.c_str());
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        profile = *m.system_profile;
        m.system_profile = &profile;
        m.netplay = &fake.table;
        m.netplay_available = 1;
        qui::np_lobby_list_reset();
        qui::np_entry_reset_timers();
    }
    void TearDown() override {
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        HeadlessImGui::TearDown();
        if (chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd;
    }
    // A fresh fake for the next row of a table (the model keeps pointing at it).
    void fresh_fake() {
        fake.~FakeNetplay();
        new (&fake) FakeNetplay();
        m.netplay = &fake.table;
    }
    // One frame; the text it drew (ImGui's capture: widgets, text, cards).
    // The capture goes through the clipboard hook: ImGui ends it at the end
    // of the first top-level window (a popup), handing the text over there.
    std::string logged(const std::function<void()> &body) {
        static std::string *sink = nullptr;
        std::string text;
        sink = &text;
        ImGuiIO &io = ImGui::GetIO();
        io.SetClipboardTextFn = [](void *, const char *t) {
            if (sink && t) *sink += t;
        };
        frame([&] {
            ImGui::LogToClipboard();
            body();
            ImGui::LogFinish();
        });
        io.SetClipboardTextFn = nullptr;
        sink = nullptr;
        return text;
    }
    // Press and release at (x, y) over three frames (move, down, up).
    void click(float x, float y, const std::function<void()> &body) {
        mouse(x, y);
        frame(body);
        mouse(x, y, true);
        frame(body);
        mouse(x, y);
        frame(body);
    }
    static ImDrawList *window_list_of(const char *name) {
        ImGuiWindow *w = ImGui::FindWindowByName(name);
        return w && w->Active ? w->DrawList : nullptr;
    }
    // Filled rectangles of one colour in draw order (4 vertices each: no
    // rounding, anti-aliasing off).
    static std::vector<Box> rects_of(const ImDrawList *list, ImU32 col) {
        std::vector<Box> out;
        if (!list) return out;
        const std::vector<ImVec2> v = vertices_of(list, col);
        for (size_t i = 0; i + 3 < v.size(); i += 4) out.push_back(box_of({v[i], v[i + 1], v[i + 2], v[i + 3]}));
        return out;
    }
    static std::vector<Box> buttons_of(const ImDrawList *list) {
        return rects_of(list, ImGui::GetColorU32(ImGuiCol_Button));
    }
    static ImVec2 centre(const Box &b) { return ImVec2((b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2); }
};

inline bool has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }
