// Desktop file dialogs over zenity or kdialog (see plat_dialog.h). zenity
// gets one combined filter (the description and every pattern, shown first)
// and then one filter per pattern, so each pattern is an argument of its own;
// kdialog's filter syntax takes the patterns and the description in one
// argument ("p1 p2|description").
#include "platform/plat_dialog.h"

#include <vector>

#include "platform/plat_spawn.h"

namespace {

std::string patterns_joined(const plat_dialog_request &q) {
    std::string all;
    for (int i = 0; i < q.pattern_count; ++i) {
        if (!q.patterns[i] || !*q.patterns[i]) continue;
        if (!all.empty()) all += ' ';
        all += q.patterns[i];
    }
    return all;
}

bool has_patterns(const plat_dialog_request &q) { return q.patterns && q.pattern_count > 0; }

std::vector<std::string> zenity_args(const plat_dialog_request &q) {
    std::vector<std::string> a = {"zenity", "--file-selection"};
    if (q.title && *q.title) a.push_back(std::string("--title=") + q.title);
    if (q.kind == PLAT_DIALOG_SAVE) {
        a.push_back("--save");
        a.push_back("--confirm-overwrite");
    }
    if (q.kind == PLAT_DIALOG_FOLDER) a.push_back("--directory");
    if (q.start && *q.start) a.push_back(std::string("--filename=") + q.start + "/");
    if (q.kind != PLAT_DIALOG_FOLDER && has_patterns(q)) {
        const std::string all = patterns_joined(q);
        const std::string name = q.filter && *q.filter ? q.filter : all;
        a.push_back("--file-filter=" + name + " | " + all);
        for (int i = 0; i < q.pattern_count; ++i)
            if (q.patterns[i] && *q.patterns[i]) a.push_back(std::string("--file-filter=") + q.patterns[i]);
    }
    return a;
}

std::vector<std::string> kdialog_args(const plat_dialog_request &q) {
    std::vector<std::string> a = {"kdialog"};
    if (q.title && *q.title) {
        a.push_back("--title");
        a.push_back(q.title);
    }
    const char *verb = q.kind == PLAT_DIALOG_SAVE     ? "--getsavefilename"
                       : q.kind == PLAT_DIALOG_FOLDER ? "--getexistingdirectory"
                                                      : "--getopenfilename";
    a.push_back(verb);
    a.push_back(q.start && *q.start ? q.start : ".");
    if (q.kind != PLAT_DIALOG_FOLDER && has_patterns(q)) {
        const std::string all = patterns_joined(q);
        a.push_back(all + "|" + (q.filter && *q.filter ? q.filter : all));
    }
    return a;
}

}  // namespace

int plat_dialog_available() { return plat_program_on_path("zenity") || plat_program_on_path("kdialog") ? 1 : 0; }

int plat_dialog_run(const plat_dialog_request &request, std::string *path) {
    if (path) path->clear();
    std::vector<std::string> args;
    if (plat_program_on_path("zenity")) {
        args = zenity_args(request);
    } else if (plat_program_on_path("kdialog")) {
        args = kdialog_args(request);
    } else {
        return -1;
    }
    std::vector<const char *> argv;
    for (const std::string &s : args) argv.push_back(s.c_str());
    argv.push_back(nullptr);
    plat_spawn_result r;
    if (!plat_spawn_run(argv.data(), plat_spawn_options{}, &r) || r.signal != 0) return -1;
    if (r.exit_code == 1) return 0;
    if (r.exit_code != 0) return -1;
    std::string answer = r.out;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    if (answer.empty()) return 0;
    if (path) *path = answer;
    return 1;
}
