// The card manager's file selection: a button records the wish (pick), the
// frame loop runs it after presenting the frame (run_pending_pick), so the
// blocking dialog never runs in the middle of drawing. cardpicker::choose
// builds the dialog record for the four kinds (title, the kind's filter and
// "All files", start folder and file, default extension, the overwrite
// question of save dialogs) and shows it through an injectable dialog
// function, by default the desktop dialog layer (plat_dialog). Without a
// desktop tool the same request goes to the built-in browser drawn inside
// the manager window. Start paths count bytes.
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "launcher/screens/card_manager.h"
#include "platform/plat_dialog.h"

namespace cardpicker {

namespace {

constexpr size_t kMaxStart = 32767;

uint32_t g_desktop_error = 0;

Filter all_files() { return Filter{"All files", {"*"}}; }

}  // namespace

Dialog dialog_for(const Request &request) {
    Dialog d;
    d.kind = request.kind;
    const std::string &start = request.path.native();
    if (start.size() <= kMaxStart) d.file = start;
    if (!request.path.empty()) d.folder = request.path.parent_path().native();
    std::error_code ec;
    if (!request.path.empty() && std::filesystem::is_directory(request.path, ec)) {
        d.folder = start;
        d.file.clear();
    }
    const bool cards = request.kind == Kind::Open || request.kind == Kind::SaveAs;
    d.filters = {cards ? Filter{"PS1 memory cards", {"*.mcd", "*.mcr", "*.mc", "*.srm"}}
                       : Filter{"PS1 single saves", {"*.mcs"}},
                 all_files()};
    d.default_ext = cards ? "mcd" : "mcs";
    d.save = request.kind == Kind::SaveAs || request.kind == Kind::Export;
    d.must_exist = !d.save;
    d.overwrite_prompt = d.save;
    switch (request.kind) {
        case Kind::Open: d.title = "Open Card"; break;
        case Kind::SaveAs: d.title = "Save Card As"; break;
        case Kind::Export: d.title = "Export PS1 save"; break;
        case Kind::Import: d.title = "Import PS1 save"; break;
    }
    return d;
}

Result choose(const Request &request, const DialogFn &dialog, const ErrorFn &error) {
    const Dialog d = dialog_for(request);
    std::string chosen;
    const int ok = dialog ? dialog(d, &chosen) : desktop_dialog(d, &chosen);
    Result r;
    if (ok) {
        r.path = chosen;
        return r;
    }
    const uint32_t code = error ? error() : desktop_dialog_error();
    if (code != 0)
        r.error = "The file dialog failed (code " + std::to_string(code) + "). No card was changed.";
    return r;
}

int desktop_dialog(const Dialog &dialog, std::string *chosen) {
    std::vector<std::vector<const char *>> patterns;
    std::vector<plat_dialog_filter> filters;
    for (const Filter &f : dialog.filters) {
        std::vector<const char *> p;
        for (const std::string &s : f.patterns) p.push_back(s.c_str());
        patterns.push_back(std::move(p));
    }
    for (size_t i = 0; i < dialog.filters.size(); ++i) {
        plat_dialog_filter f;
        f.label = dialog.filters[i].label.c_str();
        f.patterns = patterns[i].data();
        f.pattern_count = static_cast<int>(patterns[i].size());
        filters.push_back(f);
    }
    plat_dialog_request q;
    q.kind = dialog.save ? PLAT_DIALOG_SAVE : PLAT_DIALOG_OPEN;
    q.title = dialog.title.c_str();
    q.filters = filters.data();
    q.filter_count = static_cast<int>(filters.size());
    q.start = dialog.folder.c_str();
    q.start_file = dialog.file.c_str();
    q.default_ext = dialog.default_ext.c_str();
    const int r = plat_dialog_run(q, chosen);
    g_desktop_error = r < 0 ? 1 : 0;
    return r == 1 ? 1 : 0;
}

uint32_t desktop_dialog_error() { return g_desktop_error; }

}  // namespace cardpicker

namespace card_manager_ui {

namespace {

void deliver(const std::function<void(const Path &)> &done, const Path &path) {
    try {
        if (!done) throw std::bad_function_call();
        done(path);
    } catch (const std::exception &e) {
        notice = e.what();
    }
}

// The request as a pick of the built-in browser: open or save, the kind's
// title and patterns, the same start.
void embedded(LauncherModel *model, const PendingPick &req) {
    const cardpicker::Dialog d = cardpicker::dialog_for(cardpicker::Request{req.kind, req.path});
    qui::PickRequest r;
    r.kind = d.save ? 1 : 0;
    r.title = d.title;
    r.patterns = d.filters.front().patterns;
    r.filter_label = d.filters.front().label;
    r.start_path = req.path.native();
    r.embedded = true;
    std::function<void(const Path &)> done = req.done;
    r.callback = [done](const char *path) {
        if (path && *path) deliver(done, Path(path));
    };
    qui::card_embedded_pick_open(model, std::move(r));
}

}  // namespace

void run_pending_pick(LauncherModel *model, const cardpicker::DialogFn &dialog, const cardpicker::ErrorFn &error) {
    if (!picker.pending) return;
    PendingPick req = std::move(picker);
    picker = PendingPick{};
    if (!dialog && !plat_dialog_available()) return embedded(model, req);
    cardpicker::Result r;
    try {
        r = cardpicker::choose(cardpicker::Request{req.kind, req.path}, dialog, error);
    } catch (const std::exception &e) {
        notice = e.what();
        return;
    }
    if (!dialog && !error && !r.error.empty()) return embedded(model, req);  // the tool could not run
    if (!r.error.empty()) {
        notice = r.error;
        return;
    }
    if (!r.path.empty()) deliver(req.done, r.path);
}

}  // namespace card_manager_ui
