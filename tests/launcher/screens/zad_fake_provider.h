// A table-driven mod provider for the ZAD settings pages (tests and the
// screenshot sheet): features with options and choices in plain vectors;
// every write is recorded ("set package/feature/option=value", "enable
// package/feature=0|1") and the write numbered refuse_at (1-based) is
// refused, with "The runtime refused that value." as the provider's error.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "mods/runtime/qarn_launcher_mod_provider.h"

// Backs the provider's C callback table with vectors that a test fills in directly. Each read
// callback copies out of those vectors at call time, so features added or changed after
// construction show up on the next call. The two write callbacks first log their text and, unless
// that write is refused, change the same vectors, so a later read returns the new value. Callbacks
// get back to their object through the table's user pointer.
struct FakeOption {
    std::string id, group, value;
    uint32_t kind;
    std::vector<std::string> choices;
    FakeOption(std::string i, std::string g, std::string v, uint32_t k = QARN_MOD_OPTION_BOOLEAN,
               std::vector<std::string> c = {})
        : id(std::move(i)), group(std::move(g)), value(std::move(v)), kind(k), choices(std::move(c)) {}
};
struct FakeFeature {
    std::string package, id, name, group;
    bool enabled = false;
    std::vector<FakeOption> options;
};

struct FakeProvider {
    std::vector<FakeFeature> features;
    std::vector<std::string> calls;
    int refuse_at = 0;
    // Its user pointer holds this object's address, so the provider has to stay in place while the
    // table is in use; a copy's table would still point at the original.
    QarnLauncherCModProvider table{};
    static FakeProvider *self(void *u) { return static_cast<FakeProvider *>(u); }
    // The pointer goes into features, so adding or removing features can invalidate it. With
    // duplicate package and id pairs the first one wins.
    FakeFeature *find(const char *package, const char *id) {
        for (FakeFeature &f : features)
            if (f.package == package && f.id == id) return &f;
        return nullptr;
    }
    // The call is logged before the count is compared, so a refused write is in calls too. With
    // refuse_at = 2 the first write passes, the second returns false and the third passes again.
    bool write(const std::string &call) {
        calls.push_back(call);
        return refuse_at == 0 || static_cast<int>(calls.size()) != refuse_at;
    }
    FakeProvider() {
        table.user = this;
        table.feature_count = [](void *u) { return static_cast<int>(self(u)->features.size()); };
        table.feature_get = [](void *u, int i, QarnLauncherCModFeature *r) {
            // Needs i within 0..feature_count-1, since at() throws otherwise; the option and
            // choice lookups return 0 instead.
            const FakeFeature &f = self(u)->features.at(i);
            std::strcpy(r->id, f.id.c_str());
            std::strcpy(r->package_id, f.package.c_str());
            std::strcpy(r->name, f.name.c_str());
            std::strcpy(r->group, f.group.c_str());
            r->enabled = f.enabled;
            r->option_count = static_cast<int32_t>(f.options.size());
            return 1;
        };
        table.feature_option_get = [](void *u, const char *p, const char *fid, int i, QarnLauncherCModOption *r) {
            FakeFeature *f = self(u)->find(p, fid);
            if (!f || i < 0 || i >= static_cast<int>(f->options.size())) return 0;
            const FakeOption &o = f->options[i];
            std::strcpy(r->id, o.id.c_str());
            std::strcpy(r->group, o.group.c_str());
            std::strcpy(r->value, o.value.c_str());
            r->kind = o.kind;
            r->choice_count = static_cast<uint32_t>(o.choices.size());
            return 1;
        };
        table.feature_choice_get = [](void *u, const char *p, const char *fid, const char *oid, int i,
                                      QarnLauncherCModChoice *r) {
            FakeFeature *f = self(u)->find(p, fid);
            if (!f) return 0;
            for (const FakeOption &o : f->options)
                if (o.id == oid && i >= 0 && i < static_cast<int>(o.choices.size())) {
                    std::strcpy(r->value, o.choices[i].c_str());
                    return 1;
                }
            return 0;
        };
        table.feature_set_option = [](void *u, const char *p, const char *fid, const char *oid, const char *v) {
            FakeProvider *fp = self(u);
            if (!fp->write(std::string("set ") + p + "/" + fid + "/" + oid + "=" + v)) return 0;
            // An unknown feature or option changes nothing, yet the write is still logged and
            // reported as a success.
            if (FakeFeature *f = fp->find(p, fid))
                for (FakeOption &o : f->options)
                    if (o.id == oid) o.value = v;
            return 1;
        };
        table.feature_enable = [](void *u, const char *p, const char *fid, int on) {
            FakeProvider *fp = self(u);
            if (!fp->write(std::string("enable ") + p + "/" + fid + "=" + std::to_string(on))) return 0;
            if (FakeFeature *f = fp->find(p, fid)) f->enabled = on != 0;
            return 1;
        };
        table.error = [](void *) -> const char * { return "The runtime refused that value."; };
    }
};

