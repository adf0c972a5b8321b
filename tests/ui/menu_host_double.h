// A recording host for menu tests: values and texts by item id, refusal
// switches, and a log of every callback in call order.
#pragma once
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/qarn_runtime_ui.h"

// Plays the program behind a menu: config() hands out static callbacks with this object as their
// user pointer, and of() turns that pointer back into the host. Writes and actions are logged
// before their refusal switch is consulted, so a refused attempt still shows in the log while the
// stored value or text stays as it was. The reads get_value, get_text and is_enabled log nothing.
// The host must stay alive at one address while the callbacks can run.
struct MenuHost {
  std::map<std::string, int32_t> values;
  std::map<std::string, std::string> texts;
  std::set<std::string> disabled;
  std::set<std::string> unreadable;
  bool refuse_set = false;
  bool refuse_action = false;
  bool refuse_text = false;
  std::vector<std::string> log;

  static MenuHost *of(void *u) { return static_cast<MenuHost *>(u); }
  static std::string id(const QarnRuntimeUiItem *it) { return it && it->id ? it->id : ""; }

  static int get_value(void *u, const QarnRuntimeUiItem *it, int32_t *v) {
    MenuHost *h = of(u);
    // A listed id fails before v is written, while an id merely absent from values reads as 0 with
    // success.
    if (h->unreadable.count(id(it))) return 0;
    auto f = h->values.find(id(it));
    *v = f == h->values.end() ? 0 : f->second;
    return 1;
  }
  static int set_value(void *u, const QarnRuntimeUiItem *it, int32_t v) {
    MenuHost *h = of(u);
    h->log.push_back("set " + id(it) + "=" + std::to_string(v));
    if (h->refuse_set) return 0;
    h->values[id(it)] = v;
    return 1;
  }
  static int run_action(void *u, const QarnRuntimeUiItem *it) {
    MenuHost *h = of(u);
    h->log.push_back("run " + id(it));
    return h->refuse_action ? 0 : 1;
  }
  static int is_enabled(void *u, const QarnRuntimeUiItem *it) { return of(u)->disabled.count(id(it)) ? 0 : 1; }
  static void changed(void *u) { of(u)->log.push_back("changed"); }
  static void visibility(void *u, int open) { of(u)->log.push_back(open ? "visible 1" : "visible 0"); }
  static int get_text(void *u, const QarnRuntimeUiItem *it, char *buf, size_t size) {
    MenuHost *h = of(u);
    auto f = h->texts.find(id(it));
    if (f == h->texts.end()) return 0;
    // Text longer than size - 1 bytes is cut and still terminated.
    snprintf(buf, size, "%s", f->second.c_str());
    return 1;
  }
  static int set_text(void *u, const QarnRuntimeUiItem *it, const char *text) {
    MenuHost *h = of(u);
    h->log.push_back("set_text " + id(it) + "=" + text);
    if (h->refuse_text) return 0;
    h->texts[id(it)] = text;
    return 1;
  }

  QarnRuntimeUiConfig config(const QarnRuntimeUiItem *items, size_t count) {
    QarnRuntimeUiConfig c{};
    c.title = "Settings";
    c.items = items;
    c.item_count = count;
    c.user = this;
    c.get_value = get_value;
    c.set_value = set_value;
    c.run_action = run_action;
    c.is_enabled = is_enabled;
    c.changed = changed;
    c.visibility = visibility;
    c.get_text = get_text;
    c.set_text = set_text;
    c.platform = "nes";
    return c;
  }
  // Joins the entries and empties the log, so a call reports what came since the last one: "set
  // a=1" and "changed" give "set a=1; changed".
  std::string take_log() {
    std::string s;
    for (auto &l : log) s += (s.empty() ? "" : "; ") + l;
    log.clear();
    return s;
  }
};

// The item holds the id and section pointers without copying the strings, so both must outlive it.
inline QarnRuntimeUiItem menu_item(const char *id, const char *section, int32_t kind, int32_t min = 0,
                                   int32_t max = 1, int32_t step = 1) {
  QarnRuntimeUiItem it{};
  it.id = id;
  it.section = section;
  it.label = id;
  it.kind = kind;
  it.min = min;
  it.max = max;
  it.step = step;
  return it;
}
