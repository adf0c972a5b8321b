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

bool has_filters(const plat_dialog_request &q) { return q.filters && q.filter_count > 0; }

std::string filter_patterns(const plat_dialog_filter &f) {
    plat_dialog_request one;
    one.patterns = f.patterns;
    one.pattern_count = f.pattern_count;
    return patterns_joined(one);
}

std::string filter_label(const plat_dialog_filter &f) {
    return f.label && *f.label ? f.label : filter_patterns(f);
}

bool set(const char *s) { return s && *s; }

// A chosen save name without an extension gets the default one.
void add_default_ext(const plat_dialog_request &q, std::string *path) {
    if (q.kind != PLAT_DIALOG_SAVE || !set(q.default_ext)) return;
    const size_t slash = path->find_last_of('/');
    const std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
    if (name.empty() || name.find('.') != std::string::npos) return;
    *path += '.';
    *path += q.default_ext;
}

std::vector<std::string> zenity_args(const plat_dialog_request &q) {
    std::vector<std::string> a = {"zenity", "--file-selection"};
    if (q.title && *q.title) a.push_back(std::string("--title=") + q.title);
    if (q.kind == PLAT_DIALOG_SAVE) {
        a.push_back("--save");
        a.push_back("--confirm-overwrite");
    }
    if (q.kind == PLAT_DIALOG_FOLDER) a.push_back("--directory");
    if (set(q.start_file))
        a.push_back(std::string("--filename=") + q.start_file);
    else if (set(q.start))
        a.push_back(std::string("--filename=") + q.start + "/");
    if (q.kind != PLAT_DIALOG_FOLDER && has_filters(q)) {
        for (int i = 0; i < q.filter_count; ++i)
            a.push_back("--file-filter=" + filter_label(q.filters[i]) + " | " + filter_patterns(q.filters[i]));
    } else if (q.kind != PLAT_DIALOG_FOLDER && has_patterns(q)) {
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
    a.push_back(set(q.start_file) ? q.start_file : set(q.start) ? q.start : ".");
    if (q.kind != PLAT_DIALOG_FOLDER && has_filters(q)) {
        std::string all;
        for (int i = 0; i < q.filter_count; ++i) {
            if (i) all += '\n';
            all += filter_patterns(q.filters[i]) + "|" + filter_label(q.filters[i]);
        }
        a.push_back(all);
    } else if (q.kind != PLAT_DIALOG_FOLDER && has_patterns(q)) {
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
    add_default_ext(request, &answer);
    if (path) *path = answer;
    return 1;
}
