// Pressing a launcher's controls the way a person does: the control is
// found by its name in the window's VIZ_ITEMS_OUT file ("name x0 y0 x1 y1
// disabled shown" lines, rewritten every few frames) and pressed with real
// pointer events through xdotool on the window's X display. A control's
// place is taken only once two readings agree (a popup settles over its
// first frames). Text typed into a field is checked in the field's shown
// text and typed again when keys were lost. Commands run with their output
// discarded; a display of "" keeps this process's DISPLAY.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "tests/slurp.h"

// One control as the items file last listed it.
struct XItem {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool disabled = false;
    std::string shown;
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
    bool same_place(const XItem &o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

// The control `name` in the items file now: true and its record, false
// when the file does not list it.
inline bool x_item_now(const std::string &items, const std::string &name, XItem *out) {
    std::istringstream lines(slurp(items));
    std::string line;
    while (std::getline(lines, line)) {
        // A name may hold spaces ("##shader_preset/Crt Scan"): the line
        // starts with the name and a space, then the numbers.
        if (line.compare(0, name.size() + 1, name + " ") != 0) continue;
        std::istringstream fields(line.substr(name.size() + 1));
        XItem it;
        int disabled = 0;
        if (!(fields >> it.x0 >> it.y0 >> it.x1 >> it.y1 >> disabled)) continue;
        it.disabled = disabled != 0;
        // One space parts the flag from the text, which keeps its own
        // leading blanks (a field typed " My Keys ").
        if (fields.peek() == ' ') fields.get();
        std::getline(fields, it.shown);
        *out = it;
        return true;
    }
    return false;
}

// Waits (up to `seconds`) until the program has rewritten the items file
// `times` times: it does so every few frames, so the frame loop has run
// since; false when it did not.
inline bool x_items_rewritten(const std::string &items, int times, int seconds = 10) {
    struct stat last {};
    bool have = ::stat(items.c_str(), &last) == 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         times > 0 && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        struct stat now {};
        if (::stat(items.c_str(), &now) != 0) continue;
        const bool changed = !have || now.st_ino != last.st_ino || now.st_mtim.tv_sec != last.st_mtim.tv_sec ||
                             now.st_mtim.tv_nsec != last.st_mtim.tv_nsec;
        if (changed && have) --times;
        last = now;
        have = true;
    }
    return times <= 0;
}

// Waits up to `seconds` until `name` is listed at the same place by two
// readings at least 300 ms apart, of two writes of the file (one write
// read twice says nothing of a popup still moving), and `accept` (if
// given) takes it; true with the record, false when that never happened.
template <typename Accept>
bool x_item_settled(const std::string &items, const std::string &name, XItem *out, int seconds, Accept accept) {
    XItem last;
    bool have_last = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(300)), x_items_rewritten(items, 1, 3)) {
        XItem it;
        if (!x_item_now(items, name, &it)) {
            have_last = false;
            continue;
        }
        if (have_last && it.same_place(last) && accept(it)) {
            *out = it;
            return true;
        }
        last = it;
        have_last = true;
    }
    return false;
}
inline bool x_item_settled(const std::string &items, const std::string &name, XItem *out, int seconds = 20) {
    return x_item_settled(items, name, out, seconds, [](const XItem &) { return true; });
}

// Waits up to `seconds` until two readings 300 ms apart no longer list
// `name` (a modal closed); false when it stayed.
inline bool x_item_gone(const std::string &items, const std::string &name, int seconds = 20) {
    int absent = 0;
    XItem it;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(300))) {
        absent = x_item_now(items, name, &it) ? 0 : absent + 1;
        if (absent >= 2) return true;
    }
    return false;
}

// A shell command (on `display` when not "") with its output discarded;
// true when it exited 0.
inline bool x_run(const std::string &display, const std::string &command) {
    const std::string prefix = display.empty() ? "" : "DISPLAY=" + display + " ";
    return std::system((prefix + command + " >/dev/null 2>&1").c_str()) == 0;
}

// The first line a shell command (on `display` when not "") prints,
// trailing blanks cut; "" when it printed none.
inline std::string x_first_line(const std::string &display, const std::string &command) {
    const std::string prefix = display.empty() ? "" : "DISPLAY=" + display + " ";
    std::string line;
    if (FILE *f = popen((prefix + command + " 2>/dev/null").c_str(), "r")) {
        char buf[128] = {};
        if (std::fgets(buf, sizeof buf, f)) line = buf;
        pclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

// A top-level window on one display, as xdotool names it.
struct XWindow {
    std::string display;  // "" this process's DISPLAY
    std::string id;
};

// Waits (up to `seconds`) for the mapped window titled `title`, found with
// the tests' x_tool at `x_tool`, and gives it the keyboard focus; "" on
// success, else the step that failed.
inline std::string x_window_take(const std::string &x_tool, const std::string &display, const std::string &title,
                                 int seconds, XWindow *out) {
    if (!x_run(display, x_tool + " wait '" + title + "' " + std::to_string(seconds))) return "no window " + title;
    out->display = display;
    out->id = x_first_line(display, x_tool + " find '" + title + "'");
    if (out->id.empty()) return "no window id for " + title;
    if (!x_run(display, "xdotool windowfocus --sync " + out->id)) return "cannot focus " + title;
    usleep(300 * 1000);
    return "";
}

// Moves the pointer over the middle of the control and presses the left
// button (down and up a few frames apart, so the frame loop sees both).
inline bool x_press(const XWindow &w, const XItem &it) {
    if (!x_run(w.display, "xdotool mousemove --window " + w.id + " --sync " + std::to_string(it.cx()) + " " +
                              std::to_string(it.cy())))
        return false;
    usleep(250 * 1000);
    const bool down = x_run(w.display, "xdotool mousedown 1");
    usleep(150 * 1000);
    const bool up = x_run(w.display, "xdotool mouseup 1");
    usleep(500 * 1000);
    return down && up;
}

// Finds the control `name` (settled, within `seconds`) and presses it,
// then lets the frame loop run past the press (the file written twice)
// so that the next step sees what it did.
inline bool x_click(const XWindow &w, const std::string &items, const std::string &name, int seconds = 20) {
    XItem it;
    if (!x_item_settled(items, name, &it, seconds) || !x_press(w, it)) return false;
    x_items_rewritten(items, 2);
    return true;
}

// Selects the whole text of the focused field with Ctrl+A, the keys held
// until the frame loop has run with them down (a press and release within
// one frame go unseen); false when a command failed.
inline bool x_select_all(const XWindow &w, const std::string &items) {
    if (!x_run(w.display, "xdotool keydown ctrl keydown a")) return false;
    usleep(200 * 1000);
    x_items_rewritten(items, 2);
    const bool up = x_run(w.display, "xdotool keyup a keyup ctrl");
    x_items_rewritten(items, 1);
    return up;
}

// Types `text` with real keys (one every 120 ms) into the focused window.
inline bool x_type_keys(const XWindow &w, const std::string &text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return x_run(w.display, "xdotool type --delay 120 " + quoted + "'");
}

// Types `text` into the text field `name` (already pressed, so it has the
// keyboard focus) and waits until the items file shows `want` as its text
// ("" = what it showed before plus `text`, or `text` alone with
// `select_first`, which selects the field's text first so the typing
// replaces it). A busy machine loses keys: when the field does not show
// `want` within 10 s, the field is pressed again, its text selected and
// the whole text typed again (said on stderr), up to four times in all. ""
// once the field showed `want`, else a sentence with what it showed last.
inline std::string x_type_into(const XWindow &w, const std::string &items, const std::string &name,
                               const std::string &text, bool select_first, std::string want = "") {
    XItem it;
    if (!x_item_settled(items, name, &it)) return "no field " + name;
    const std::string whole = select_first ? text : it.shown + text;
    if (want.empty()) want = whole;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            std::fprintf(stderr, "%s shows \"%s\", not \"%s\": typed again\n", name.c_str(), it.shown.c_str(),
                         want.c_str());
            if (!x_press(w, it)) return "cannot press " + name;
        }
        if ((attempt > 0 || select_first) && !x_select_all(w, items)) return "cannot select the text of " + name;
        if (!x_type_keys(w, attempt > 0 ? whole : text)) return "cannot type into " + name;
        XItem now;
        if (x_item_settled(items, name, &now, 10, [&](const XItem &i) { return i.shown == want; })) return "";
        if (!x_item_now(items, name, &it)) return "the field " + name + " is gone";
        if (attempt == 3) return "the field " + name + " shows \"" + it.shown + "\", not \"" + want + "\"";
    }
}
