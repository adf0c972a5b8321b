// The fake mod provider's slots: each answers from the held records, logs
// the call and keeps the refusal text for the error slot.
#include "tests/launcher/screens/fake_mod_provider.h"

namespace {

// Backs a C table of function pointers with one in-memory object, so launcher code can list,
// change and remove mods with no real package behind it. table() stores the object's address in
// user, and each slot gets it back as its first argument, which the cast here turns into the
// provider again. Read slots check the index and copy out a held record. A changing slot such as
// enable logs first, looks up its target, then either stores a refusal text and answers 0 or edits
// the record, so the next read shows the edit. The object must outlive the copies of its table.
FakeModProvider &fake(void *user) { return *static_cast<FakeModProvider *>(user); }

// Builds the "package/feature" part of the log lines. A null id becomes an empty string, as it
// does in find(), so a null package with feature "x" is logged as "/x".
std::string key(const char *package_id, const char *feature_id) {
    return std::string(package_id ? package_id : "") + "/" + (feature_id ? feature_id : "");
}

int count(void *u) { return static_cast<int>(fake(u).features.size()); }

int get(void *u, int index, QarnLauncherCModFeature *out) {
    FakeModProvider &f = fake(u);
    // A feature with get_fails set is still counted by count() and found by find(); only this read
    // fails, which gives a test a hole in the middle of the list. On failure *out is left
    // untouched.
    if (index < 0 || index >= count(u) || f.features[index].get_fails) return 0;
    *out = f.features[index].record;
    return 1;
}

int option_get(void *u, const char *pkg, const char *feat, int index, QarnLauncherCModOption *out) {
    FakeModProvider::Feature *f = fake(u).find(pkg, feat);
    if (!f || index < 0 || index >= static_cast<int>(f->options.size())) return 0;
    *out = f->options[index].record;
    return 1;
}

// Accepts a null feature so that callers can pass the result of find() straight in. An unknown
// feature and an unknown option thus both come back as null. The id itself must not be null, since
// strcmp reads it.
FakeModProvider::Option *find_option(FakeModProvider::Feature *f, const char *id) {
    if (!f) return nullptr;
    for (FakeModProvider::Option &o : f->options)
        if (std::strcmp(o.record.id, id) == 0) return &o;
    return nullptr;
}

int choice_get(void *u, const char *pkg, const char *feat, const char *option, int index,
               QarnLauncherCModChoice *out) {
    FakeModProvider::Option *o = find_option(fake(u).find(pkg, feat), option);
    if (!o || index < 0 || index >= static_cast<int>(o->choices.size())) return 0;
    *out = o->choices[index];
    return 1;
}

// The log line is written before the lookup, so refused calls appear in the log too.
int enable(void *u, const char *pkg, const char *feat, int on) {
    FakeModProvider &p = fake(u);
    p.log.push_back("enable " + key(pkg, feat) + " " + std::to_string(on));
    FakeModProvider::Feature *f = p.find(pkg, feat);
    // The comma expression stores the text and then yields 0 as the return value. The text is not
    // cleared by a later success, so error() is only meaningful right after a slot has answered 0.
    if (!f) return p.error_text = "No such feature.", 0;
    if (!f->refusal.empty()) return p.error_text = f->refusal, 0;
    // Flag and status text change together, because the record is handed out whole and a reader
    // may show either one.
    f->record.enabled = on ? 1 : 0;
    fake_put(f->record.status, on ? "Enabled" : "Disabled");
    return 1;
}

int set_option(void *u, const char *pkg, const char *feat, const char *option, const char *value) {
    FakeModProvider &p = fake(u);
    p.log.push_back("set_option " + key(pkg, feat) + "/" + option + "=" + value);
    FakeModProvider::Option *o = find_option(p.find(pkg, feat), option);
    if (!o) return p.error_text = "No such option.", 0;
    if (!o->refusal.empty()) return p.error_text = o->refusal, 0;
    // The value is stored as text, cut to the field's size, and is not checked against the
    // option's maximum, step or choices. A test that wants a value turned down sets refusal.
    fake_put(o->record.value, value);
    return 1;
}

// An unknown feature has zero diagnostics rather than an error, so a counting loop simply does not
// run.
int diagnostic_count(void *u, const char *pkg, const char *feat) {
    FakeModProvider::Feature *f = fake(u).find(pkg, feat);
    return f ? static_cast<int>(f->diagnostics.size()) : 0;
}

int diagnostic_get(void *u, const char *pkg, const char *feat, int index, QarnLauncherCModDiagnostic *out) {
    FakeModProvider::Feature *f = fake(u).find(pkg, feat);
    if (!f || index < 0 || index >= static_cast<int>(f->diagnostics.size())) return 0;
    *out = f->diagnostics[index];
    return 1;
}

int resource_count(void *u, const char *pkg, const char *feat) {
    FakeModProvider::Feature *f = fake(u).find(pkg, feat);
    return f ? static_cast<int>(f->resources.size()) : 0;
}

int resource_get(void *u, const char *pkg, const char *feat, int index, QarnLauncherCModResource *out) {
    FakeModProvider::Feature *f = fake(u).find(pkg, feat);
    if (!f || index < 0 || index >= static_cast<int>(f->resources.size())) return 0;
    *out = f->resources[index].record;
    return 1;
}

int resource_set_path(void *u, const char *pkg, const char *feat, const char *id, const char *path) {
    FakeModProvider &p = fake(u);
    p.log.push_back("set_path " + key(pkg, feat) + "/" + id + "=" + path);
    FakeModProvider::Feature *f = p.find(pkg, feat);
    if (!f) return p.error_text = "No such feature.", 0;
    // The first resource with the id decides the outcome, either refusing or taking the path; the
    // text after the loop is reached only when no id matches.
    for (FakeModProvider::Resource &r : f->resources) {
        if (std::strcmp(r.record.id, id) != 0) continue;
        if (!r.refusal.empty()) return p.error_text = r.refusal, 0;
        fake_put(r.record.path, path);
        // An empty path clears the resource: verified goes to 0 and the status becomes empty. Any
        // other text counts as verified, since no file is opened here.
        r.record.verified = path[0] ? 1 : 0;
        fake_put(r.record.status, path[0] ? "Verified" : "");
        return 1;
    }
    return p.error_text = "No such resource.", 0;
}

// Only the call is recorded. No resource is looked up or marked verified, the progress function is
// never called and the text buffer stays as the caller left it.
int resource_import(void *u, const char *pkg, const char *feat, const char *id, const char *file, const char *,
                    QarnLauncherCModProgressFn, void *, char *, int) {
    fake(u).log.push_back("import " + key(pkg, feat) + "/" + id + "=" + file);
    return 1;
}

// Unlike enable, this does not look at the feature's refusal, so a feature that refuses to be
// enabled can still be put in or out of the quick set.
int set_quick(void *u, const char *pkg, const char *feat, int on) {
    FakeModProvider &p = fake(u);
    p.log.push_back("quick " + key(pkg, feat) + " " + std::to_string(on));
    FakeModProvider::Feature *f = p.find(pkg, feat);
    if (!f) return p.error_text = "No such feature.", 0;
    f->record.quick = on ? 1 : 0;
    return 1;
}

int install(void *u, const char *path) {
    FakeModProvider &p = fake(u);
    p.log.push_back(std::string("install ") + path);
    // Success adds nothing to packages; it only raises installs. A test that needs the new package
    // to show up adds it with package().
    if (!p.install_ok) return p.error_text = "The archive is not a mod package.", 0;
    ++p.installs;
    return 1;
}

// The pointer leads into error_text itself, so it holds only until the next refusal rewrites that
// string.
const char *error(void *u) { return fake(u).error_text.c_str(); }

int package_count(void *u) { return static_cast<int>(fake(u).packages.size()); }

int package_get(void *u, int index, QarnLauncherCModPackage *out) {
    FakeModProvider &p = fake(u);
    if (index < 0 || index >= package_count(u)) return 0;
    *out = p.packages[index].record;
    return 1;
}

int package_option_get(void *u, const char *pkg, int index, QarnLauncherCModOption *out) {
    FakeModProvider::Package *p = fake(u).find_package(pkg);
    if (!p || index < 0 || index >= static_cast<int>(p->options.size())) return 0;
    *out = p->options[index].record;
    return 1;
}

FakeModProvider::Option *find_package_option(FakeModProvider::Package *p, const char *id) {
    if (!p) return nullptr;
    for (FakeModProvider::Option &o : p->options)
        if (std::strcmp(o.record.id, id) == 0) return &o;
    return nullptr;
}

// Goes from package to option to choice, and a miss at either lookup arrives here as a null option
// and answers 0.
int package_choice_get(void *u, const char *pkg, const char *option, int index, QarnLauncherCModChoice *out) {
    FakeModProvider::Option *o = find_package_option(fake(u).find_package(pkg), option);
    if (!o || index < 0 || index >= static_cast<int>(o->choices.size())) return 0;
    *out = o->choices[index];
    return 1;
}

int version_count(void *u, const char *pkg) {
    FakeModProvider::Package *p = fake(u).find_package(pkg);
    return p ? static_cast<int>(p->versions.size()) : 0;
}

int version_get(void *u, const char *pkg, int index, QarnLauncherCModVersion *out) {
    FakeModProvider::Package *p = fake(u).find_package(pkg);
    if (!p || index < 0 || index >= static_cast<int>(p->versions.size())) return 0;
    fake_put(out->version, p->versions[index].c_str());
    // Selection is not stored per version but worked out from the package record. With versions
    // "1.1" and "1.0" and a record version of "1.0", index 0 gives 0 and index 1 gives 1. Only
    // these two fields of *out are written.
    out->selected = p->versions[index] == p->record.version ? 1 : 0;
    return 1;
}

// The package's refusal, kept for the error slot; true when there is none.
bool package_accepts(FakeModProvider &f, FakeModProvider::Package *p) {
    // A missing package is tested before its refusal is read, because p may be null here.
    if (!p) return f.error_text = "No such package.", false;
    if (!p->refusal.empty()) return f.error_text = p->refusal, false;
    return true;
}

int package_enable(void *u, const char *pkg, int on) {
    FakeModProvider &f = fake(u);
    f.log.push_back(std::string("package_enable ") + pkg + " " + std::to_string(on));
    FakeModProvider::Package *p = f.find_package(pkg);
    if (!package_accepts(f, p)) return 0;
    p->record.enabled = on ? 1 : 0;
    return 1;
}

int pkg_select(void *u, const char *pkg, const char *version) {
    FakeModProvider &f = fake(u);
    f.log.push_back(std::string("select ") + pkg + " " + version);
    FakeModProvider::Package *p = f.find_package(pkg);
    if (!package_accepts(f, p)) return 0;
    // Changing the record's version is the whole selection; version_get compares against it on the
    // next read.
    fake_put(p->record.version, version);
    return 1;
}

// Removes the version; the package goes with its last version, and another
// one becomes selected when the selected one goes.
int pkg_remove(void *u, const char *pkg, const char *version) {
    FakeModProvider &f = fake(u);
    f.log.push_back(std::string("remove ") + pkg + " " + version);
    FakeModProvider::Package *p = f.find_package(pkg);
    if (!package_accepts(f, p)) return 0;
    // Erases each entry equal to the text. A version that is not installed leaves the list as it
    // was and the call still succeeds.
    std::erase(p->versions, std::string(version));
    if (p->versions.empty()) {
        // The deque needs an iterator to erase, so the package is found again by its address.
        // After the erase p no longer points to a valid package, hence the direct return below.
        for (auto it = f.packages.begin(); it != f.packages.end(); ++it)
            if (&*it == p) {
                f.packages.erase(it);
                break;
            }
        return 1;
    }
    // When "1.1" is selected out of "1.1" and "1.0", removing "1.1" leaves "1.0" first in the list
    // and selects it. Removing "1.0" instead leaves the selection alone.
    if (std::strcmp(p->record.version, version) == 0) fake_put(p->record.version, p->versions[0].c_str());
    return 1;
}

int package_set_option(void *u, const char *pkg, const char *option, const char *value) {
    FakeModProvider &f = fake(u);
    f.log.push_back(std::string("package_option ") + pkg + "/" + option + "=" + value);
    // An unknown package passes through as null, so it reports the same text as an unknown option.
    FakeModProvider::Option *o = find_package_option(f.find_package(pkg), option);
    if (!o) return f.error_text = "No such option.", 0;
    if (!o->refusal.empty()) return f.error_text = o->refusal, 0;
    fake_put(o->record.value, value);
    return 1;
}

int commit(void *u, const char *path) {
    FakeModProvider &f = fake(u);
    f.log.push_back(std::string("commit ") + (path ? path : "(null)"));
    // Counted apart from the log, so a test can check how often changes were committed without
    // parsing lines.
    ++f.commits;
    return 1;
}

}  // namespace

FakeModProvider::Feature &FakeModProvider::add(const char *package_id, const char *id, const char *name,
                                               const char *group) {
    Feature &f = features.emplace_back();
    fake_put(f.record.package_id, package_id);
    fake_put(f.record.id, id);
    fake_put(f.record.name, name ? name : id);
    // The package's display name starts out as its id; a test that wants another one writes it to
    // the returned record.
    fake_put(f.record.package_name, package_id);
    fake_put(f.record.group, group);
    fake_put(f.record.status, "Disabled");
    return f;
}

FakeModProvider::Option &FakeModProvider::option(Feature &f, const char *id, uint32_t kind, const char *value,
                                                 const char *label) {
    Option &o = f.options.emplace_back();
    fake_put(o.record.id, id);
    fake_put(o.record.label, label ? label : id);
    fake_put(o.record.value, value);
    fake_put(o.record.default_value, value);
    o.record.kind = kind;
    o.record.max = 100;
    o.record.step = 1;
    // The count in the record must follow the vector, since readers get the record by copy and
    // have no other sight of the options. The returned reference lasts only until the next option
    // is added to the same feature, because options is a vector.
    f.record.option_count = static_cast<int32_t>(f.options.size());
    return o;
}

FakeModProvider::Resource &FakeModProvider::resource(Feature &f, const char *id, const char *label, bool required,
                                                     const char *kind) {
    Resource &r = f.resources.emplace_back();
    fake_put(r.record.id, id);
    fake_put(r.record.label, label);
    fake_put(r.record.kind, kind);
    r.record.required = required ? 1 : 0;
    return r;
}

FakeModProvider::Feature *FakeModProvider::find(const char *package_id, const char *id) {
    for (Feature &f : features)
        if (std::strcmp(f.record.package_id, package_id ? package_id : "") == 0 &&
            std::strcmp(f.record.id, id ? id : "") == 0)
            return &f;
    return nullptr;
}

FakeModProvider::Package &FakeModProvider::package(const char *id, std::vector<std::string> versions,
                                                   const char *name, const char *author) {
    Package &p = packages.emplace_back();
    fake_put(p.record.id, id);
    fake_put(p.record.name, name ? name : id);
    fake_put(p.record.author, author);
    // Read from versions before the move below empties it. An empty list gives an empty selected
    // version.
    fake_put(p.record.version, versions.empty() ? "" : versions[0].c_str());
    fake_put(p.record.status, "Installed");
    p.record.listed = 1;
    p.versions = std::move(versions);
    return p;
}

FakeModProvider::Option &FakeModProvider::package_option(Package &p, const char *id, uint32_t kind,
                                                         const char *value, const char *label, const char *group,
                                                         const char *description) {
    Option &o = p.options.emplace_back();
    fake_put(o.record.id, id);
    fake_put(o.record.label, label);
    fake_put(o.record.group, group);
    fake_put(o.record.description, description);
    fake_put(o.record.value, value);
    fake_put(o.record.default_value, value);
    o.record.kind = kind;
    o.record.max = 100;
    o.record.step = 1;
    p.record.option_count = static_cast<uint32_t>(p.options.size());
    return o;
}

FakeModProvider::Package *FakeModProvider::find_package(const char *id) {
    for (Package &p : packages)
        if (std::strcmp(p.record.id, id ? id : "") == 0) return &p;
    return nullptr;
}

QarnLauncherCModProvider FakeModProvider::table() {
    QarnLauncherCModProvider p{};
    p.user = this;
    p.package_count = package_count;
    p.package_get = package_get;
    // The table's plain option slots serve package options, while the feature_ slots further down
    // get the functions that are named without a prefix here. Swapping the two would look up
    // feature ids among packages.
    p.option_get = package_option_get;
    p.choice_get = package_choice_get;
    p.version_count = version_count;
    p.version_get = version_get;
    p.remove = pkg_remove;
    p.enable = package_enable;
    p.select = pkg_select;
    p.set_option = package_set_option;
    p.commit = commit;
    p.install = install;
    p.error = error;
    p.feature_count = count;
    p.feature_get = get;
    p.feature_option_get = option_get;
    p.feature_choice_get = choice_get;
    p.feature_enable = enable;
    p.feature_set_option = set_option;
    p.diagnostic_count = diagnostic_count;
    p.diagnostic_get = diagnostic_get;
    p.package_extension = ".veviza";
    p.package_filter = "Test mod package (.veviza)";
    p.feature_resource_count = resource_count;
    p.feature_resource_get = resource_get;
    p.feature_resource_set_path = resource_set_path;
    p.feature_set_quick = set_quick;
    p.feature_resource_import = resource_import;
    // Returned by value, so nulling a slot in one copy does not affect the next call of table().
    return p;
}

std::vector<std::string> FakeModProvider::calls(const char *prefix) const {
    std::vector<std::string> out;
    for (const std::string &line : log)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}
