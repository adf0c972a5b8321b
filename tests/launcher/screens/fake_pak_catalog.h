// The launcher tests' Transfer Pak catalog: entries with a path and a
// located flag; verify accepts the entry's own path; the refusal text is
// settable. room_ops() adds the optional operations of the lobby room's
// cartridge library over the fields below, each call logged in `calls`.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/core/qarn_launcher_c.h"

// Backs a QarnLauncherCPakCatalog with plain fields that a test fills in. Each callback in table
// is a captureless lambda that gets this object back through the user pointer, then reads or
// changes those fields. Changes to rows reach table.count only through sync(), and the room
// operations are installed only once room_ops() has run.
struct FakePakCatalog {
    struct Row {
        std::string name, path;
        int located;
    };
    std::vector<Row> rows;
    std::string refusal;
    std::vector<std::string> calls;
    QarnLauncherCPakCatalog table{};
    // The room library's state.
    int locked = 0, selected = 0, tabbed = 1, ready = 1;
    std::string save_path, summary, note, status;

    FakePakCatalog() {
        table.user = this;
        table.list = [](void *u, int32_t i, char *name, int32_t ns, char *path, int32_t ps, int32_t *located) {
            auto *c = of(u);
            // An index outside rows answers 0 and leaves the output buffers untouched: with two
            // rows, 0 and 1 succeed and 2 is refused.
            if (i < 0 || i >= int32_t(c->rows.size())) return 0;
            std::snprintf(name, size_t(ns), "%s", c->rows[size_t(i)].name.c_str());
            std::snprintf(path, size_t(ps), "%s", c->rows[size_t(i)].path.c_str());
            *located = c->rows[size_t(i)].located;
            return 1;
        };
        table.verify = [](void *u, int32_t i, const char *path) {
            auto *c = of(u);
            // Logged before the comparison, so a refused path appears in calls too. The index must
            // name an existing row, as there is no range check here.
            c->calls.push_back("verify " + std::to_string(i) + " " + path);
            return int(c->rows[size_t(i)].path == path);
        };
        table.refusal_text = [](void *u, const QarnLauncherCPakCatalog *) { return of(u)->refusal.c_str(); };
    }
    // table.user holds this object's address, so a copy's callbacks would act on the original.
    FakePakCatalog(const FakePakCatalog &) = delete;
    FakePakCatalog &operator=(const FakePakCatalog &) = delete;
    void sync() { table.count = int32_t(rows.size()); }
    void room_ops() {
        QarnLauncherCPakCatalog &t = table;
        t.locked = [](void *u) { return int32_t(of(u)->locked); };
        t.selected = [](void *u) { return int32_t(of(u)->selected); };
        t.select = [](void *u, int32_t choice) {
            of(u)->calls.push_back("select " + std::to_string(choice));
            // Stored so that the selected operation answers the new choice from then on.
            of(u)->selected = choice;
            return int32_t(1);
        };
        t.save_path = [](void *u) { return of(u)->save_path.c_str(); };
        t.save = [](void *u, const char *path) {
            of(u)->calls.push_back(std::string("save ") + path);
            of(u)->save_path = path;
            return int32_t(1);
        };
        t.summary = [](void *u, char *out, int32_t size) {
            std::snprintf(out, size_t(size), "%s", of(u)->summary.c_str());
            // An empty summary still writes an empty string to out, but answers 0.
            return int32_t(!of(u)->summary.empty());
        };
        t.note_text = [](void *u) { return of(u)->note.c_str(); };
        t.status_text = [](void *u) { return of(u)->status.c_str(); };
        t.tabbed = [](void *u) { return int32_t(of(u)->tabbed); };
        t.ready = [](void *u, int32_t for_launch) {
            of(u)->calls.push_back("ready " + std::to_string(for_launch));
            return int32_t(of(u)->ready);
        };
    }

  private:
    static FakePakCatalog *of(void *u) { return static_cast<FakePakCatalog *>(u); }
};
