// The runtime menu model: sections, page walk, navigation, adjusting rows,
// confirmations, status and toast, and the built-in pixel layout with its
// pointer hit-testing. Pages are walked afresh on every call; the menu
// writes only its own record and reaches the host through the config's
// callbacks (each may be null).
#include "ui/qarn_runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/qarn_runtime_ui_alloc.h"

// Countdown for making one allocation fail: 1 fails the next call to the allocator below, 3 lets
// two succeed and fails the third. It then rests at 0, which leaves allocation alone, so each
// setting causes one failure.
int qarn_runtime_ui_fail_alloc_at = 0;

void *qarn_runtime_ui_calloc(size_t count, size_t size) {
  if (qarn_runtime_ui_fail_alloc_at > 0 && --qarn_runtime_ui_fail_alloc_at == 0) return nullptr;
  return calloc(count, size);
}

namespace {

constexpr int32_t kStatusTicks = 180;
constexpr int32_t kShortStatusTicks = 90;
constexpr size_t kMaxDepth = 8;

// Cuts the text to size - 1 bytes and always terminates it; a null text is written as an empty
// one. The cut is by bytes, so it can split a multi-byte character.
void copy_text(char *out, size_t size, const char *text) {
  if (!out || size == 0) return;
  if (!text) text = "";
  size_t n = strlen(text);
  if (n >= size) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

const char *item_path(const QarnRuntimeUiItem *item) {
  return (item->section && item->section[0]) ? item->section : "Settings";
}

// Rejects a leading, trailing or doubled slash, so every component of an accepted path is
// non-empty. Items with a rejected path get no section and no row. The walk relies on this when it
// takes the text after a slash as a folder name.
bool path_valid(const char *path) {
  size_t n = strlen(path);
  if (n == 0) return true;
  if (path[0] == '/' || path[n - 1] == '/') return false;
  return strstr(path, "//") == nullptr;
}

const char *safe_id(const QarnRuntimeUiItem *item) { return (item && item->id) ? item->id : ""; }

bool section_valid(const QarnRuntimeUi *ui) { return ui->section < ui->section_count; }

// The current page path; false when the section is out of range.
bool page_path(const QarnRuntimeUi *ui, char *out, size_t size) {
  if (!section_valid(ui)) return false;
  if (ui->folder[0])
    snprintf(out, size, "%s/%s", ui->sections[ui->section], ui->folder);
  else
    snprintf(out, size, "%s", ui->sections[ui->section]);
  return true;
}

struct PageRow {
  const QarnRuntimeUiItem *item;  // null for a folder row
  const char *name;               // folder component inside the item's path
  size_t name_len;
};

// Walks the current page. Returns the row count when want is SIZE_MAX; else
// fills *found and returns 1 when row `want` exists, 0 otherwise.
size_t page_walk(const QarnRuntimeUi *ui, size_t want, PageRow *found) {
  char page[256];
  if (!page_path(ui, page, sizeof page)) return 0;
  size_t plen = strlen(page);
  const QarnRuntimeUiItem *items = ui->config.items;
  size_t counter = 0;
  for (size_t i = 0; i < ui->config.item_count; ++i) {
    const char *path = item_path(&items[i]);
    // The prefix match alone would also accept "DisplayX" on page "Display"; the character at
    // plen, tested next, must be the end or a slash.
    if (!path_valid(path) || strncmp(path, page, plen) != 0) continue;
    PageRow row{};
    if (path[plen] == 0) {
      row.item = &items[i];
    } else if (path[plen] == '/' && path[plen + 1] != 0) {
      const char *comp = path + plen + 1;
      size_t clen = strcspn(comp, "/");
      bool seen = false;
      // Looks back over earlier items only, so the first item under a folder produces its row and
      // later ones are skipped. Lengths are compared as well as bytes, which keeps "Adv" and
      // "Advanced" apart.
      for (size_t j = 0; j < i && !seen; ++j) {
        const char *other = item_path(&items[j]);
        if (!path_valid(other) || strncmp(other, page, plen) != 0 || other[plen] != '/') continue;
        const char *oc = other + plen + 1;
        size_t olen = strcspn(oc, "/");
        seen = olen == clen && memcmp(oc, comp, clen) == 0;
      }
      if (seen) continue;
      row.name = comp;
      row.name_len = clen;
    } else {
      continue;
    }
    if (counter == want) {
      if (found) *found = row;
      return 1;
    }
    ++counter;
  }
  return want == SIZE_MAX ? counter : 0;
}

bool page_row(const QarnRuntimeUi *ui, size_t n, PageRow *out) {
  // SIZE_MAX is the counting request of page_walk and would return a row count instead of a found
  // flag.
  if (n == SIZE_MAX) return false;
  return page_walk(ui, n, out) == 1;
}

size_t page_rows(const QarnRuntimeUi *ui) { return page_walk(ui, SIZE_MAX, nullptr); }

// Folder rows are always usable; only items can be disabled.
bool row_usable(const QarnRuntimeUi *ui, const PageRow &row) {
  return !row.item || qarn_runtime_ui_item_enabled(ui, row.item);
}

// Picks the starting row of a freshly entered page. With skipping on, it is the first usable row;
// if every row is disabled, or skipping is off, it stays at row 0.
void first_row_choice(QarnRuntimeUi *ui) {
  ui->row = 0;
  if (!section_valid(ui) || !(ui->config.skip_disabled & 1u)) return;
  size_t n = page_rows(ui);
  for (size_t r = 0; r < n; ++r) {
    PageRow row;
    if (page_row(ui, r, &row) && row_usable(ui, row)) {
      ui->row = r;
      return;
    }
  }
}

// Replacing the status line also drops an armed confirmation, because its prompt is no longer what
// the user sees.
void set_status_ticks(QarnRuntimeUi *ui, const char *text, int32_t ticks) {
  copy_text(ui->status, sizeof ui->status, text);
  ui->status_ticks = ticks;
  ui->status_fraction = 0;
  ui->pending_confirm = nullptr;
}

// Unlike set_status_ticks, this keeps a pending item next to the prompt. The confirmation counts
// only while status_ticks is non-zero, so prompt and armed state expire together.
void arm(QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, const char *prompt) {
  copy_text(ui->status, sizeof ui->status, prompt);
  ui->status_fraction = 0;
  ui->pending_confirm = item;
  ui->status_ticks = prompt[0] ? kStatusTicks : 0;
}

// Items are matched by id rather than by address, so a copy of the item with the same id still
// confirms.
bool armed_for(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item) {
  return ui->pending_confirm && ui->status_ticks != 0 && strcmp(safe_id(ui->pending_confirm), safe_id(item)) == 0;
}

// Returns to the section list. The section index is left alone, so the list comes back with the
// same section selected.
void open_reset(QarnRuntimeUi *ui) {
  ui->in_section = 0;
  ui->row = 0;
  ui->folder[0] = 0;
  ui->depth = 0;
}

// The open flag is set before the callback runs, so a host that queries the menu from inside it
// already sees it open. A menu that is already open causes no second callback.
void open_if_closed(QarnRuntimeUi *ui) {
  if (ui->open) return;
  ui->press_active = 0;
  ui->open = 1;
  if (ui->config.visibility) ui->config.visibility(ui->config.user, 1);
}

void move_row(QarnRuntimeUi *ui, int dir) {
  size_t n = page_rows(ui);
  if (n == 0) return;
  // The row can exceed the page if the page path led to fewer rows than before, so it is wrapped
  // into range before moving.
  size_t cur = ui->row % n;
  if (!(ui->config.skip_disabled & 1u)) {
    ui->row = dir > 0 ? (cur + 1) % n : (cur + n - 1) % n;
    return;
  }
  // Tries each row once in the chosen direction and ends on the current one at step n. With 4
  // rows, row 0 and dir -1, the candidates are 3, 2, 1, 0. If none is usable, the selection does
  // not move.
  for (size_t step = 1; step <= n; ++step) {
    size_t cand = dir > 0 ? (cur + step) % n : (cur + n - step % n) % n;
    PageRow row;
    if (page_row(ui, cand, &row) && row_usable(ui, row)) {
      ui->row = cand;
      return;
    }
  }
}

// confirm_prompts runs parallel to config.items, so the prompt is found by the item's position in
// that array. An item from elsewhere has no position there and gets no prompt.
const char *confirm_prompt_of(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item) {
  if (!ui->confirm_prompts) return nullptr;
  const QarnRuntimeUiItem *base = ui->config.items;
  if (item < base || item >= base + ui->config.item_count) return nullptr;
  return ui->confirm_prompts[item - base];
}

void run_action(QarnRuntimeUi *ui, const QarnRuntimeUiItem *item) {
  // The menu record is written after the callback returns, so the callback must not destroy the
  // menu.
  if (ui->config.run_action(ui->config.user, item)) set_status_ticks(ui, "Done", kShortStatusTicks);
}

// Reads the value from the host, computes the next one in 64 bits so that steps near the int32
// limits cannot overflow, and writes it back only if it changed. "Saved" and the changed callback
// follow only when set_value accepts it.
void adjust_value(QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, int direction, int repeat) {
  const QarnRuntimeUiConfig &c = ui->config;
  if (!c.set_value || !c.get_value) return;
  int32_t value = 0;
  if (!c.get_value(c.user, item, &value)) return;
  int64_t next;
  if (item->kind == QARN_RUI_TOGGLE) {
    // A held key would flip a toggle back and forth, so repeats are ignored here; ranges and
    // choices do follow repeats.
    if (repeat) return;
    next = value == 0 ? 1 : 0;
  } else if (item->kind == QARN_RUI_CHOICE) {
    // Without labels the number of choices comes from the range: min 0 and max 2 give 3.
    int64_t n = item->choice_count ? (int64_t)item->choice_count : (int64_t)item->max - item->min + 1;
    if (n <= 0) return;
    // Values are only looked up through a real label count, so a value
    // table is never read past its end.
    if (item->choice_values && item->choice_count) {
      // A value missing from the table counts as index 0, so a right press then selects entry 1.
      // Adding n before the remainder lets a left press from index 0 wrap to the last entry: with
      // n = 3, (0 - 1 + 3) % 3 = 2.
      int64_t idx = 0;
      for (int64_t i = 0; i < n; ++i)
        if (item->choice_values[i] == value) {
          idx = i;
          break;
        }
      idx = (idx + (direction < 0 ? -1 : 1) + n) % n;
      next = item->choice_values[idx];
    } else {
      // C remainder: a value below min stays below it (sign of the dividend).
      int64_t rel = (int64_t)value - item->min + n + (direction < 0 ? -1 : 1);
      next = item->min + rel % n;
    }
  } else {
    // Ranges stop at their ends instead of wrapping: with max 10 and step 4, a value of 8 goes to
    // 10, and a further press changes nothing and writes nothing.
    int64_t step = item->step > 0 ? item->step : 1;
    next = (int64_t)value + (direction < 0 ? -step : step);
    if (next < item->min) next = item->min;
    if (next > item->max) next = item->max;
  }
  if (next < INT32_MIN || next > INT32_MAX) return;
  if ((int32_t)next == value) return;
  if (c.set_value(c.user, item, (int32_t)next)) {
    set_status_ticks(ui, "Saved", kShortStatusTicks);
    if (c.changed) c.changed(c.user);
  }
}

}  // namespace

QarnRuntimeUi *qarn_runtime_ui_create(const QarnRuntimeUiConfig *config) {
  if (!config || !config->items || config->item_count == 0) return nullptr;
  auto *ui = static_cast<QarnRuntimeUi *>(qarn_runtime_ui_calloc(1, sizeof(QarnRuntimeUi)));
  if (!ui) return nullptr;
  // The record is copied, but the item array and strings it points to are not. They must stay
  // valid as long as the menu, since every page walk reads them.
  ui->config = *config;
  // One slot per item is enough, because an item adds at most one section.
  ui->sections = static_cast<char **>(qarn_runtime_ui_calloc(config->item_count, sizeof(char *)));
  if (!ui->sections) {
    free(ui);
    return nullptr;
  }
  for (size_t i = 0; i < config->item_count; ++i) {
    const char *path = item_path(&config->items[i]);
    if (!path_valid(path)) continue;
    // Only the first path component names a section: "System/Advanced/Debug" gives "System".
    // Sections keep the order in which items first mention them.
    size_t len = strcspn(path, "/");
    bool known = false;
    for (size_t s = 0; s < ui->section_count && !known; ++s)
      known = strlen(ui->sections[s]) == len && memcmp(ui->sections[s], path, len) == 0;
    if (known) continue;
    char *copy = static_cast<char *>(qarn_runtime_ui_calloc(len + 1, 1));
    if (!copy) continue;  // that section is left out
    memcpy(copy, path, len);
    ui->sections[ui->section_count++] = copy;
  }
  ui->dim = 150.0f / 255.0f;
  ui->opacity = 1.0f;
  return ui;
}

void qarn_runtime_ui_destroy(QarnRuntimeUi *ui) {
  if (!ui) return;
  // The host is told while the menu is still whole, before anything is freed. The owned arrays are
  // null from calloc unless someone filled them in, and free accepts null.
  if (ui->open && ui->config.visibility) ui->config.visibility(ui->config.user, 0);
  for (size_t s = 0; s < ui->section_count; ++s) free(ui->sections[s]);
  free(ui->sections);
  free(ui->owned_items);
  free(ui->owned_view_labels);
  free(ui->owned_view_values);
  free(ui->confirm_prompts);
  free(ui);
}

int qarn_runtime_ui_is_open(const QarnRuntimeUi *ui) { return ui && ui->open ? 1 : 0; }

// Opening an open menu sends it back to the section list without a second visibility call.
void qarn_runtime_ui_open(QarnRuntimeUi *ui) {
  if (!ui) return;
  open_reset(ui);
  open_if_closed(ui);
}

void qarn_runtime_ui_close(QarnRuntimeUi *ui) {
  if (!ui) return;
  ui->editing = 0;
  // This runs even for a closed menu, so a confirmation cannot survive closing. An ordinary status
  // message has no pending item and is kept.
  if (ui->pending_confirm) {
    ui->pending_confirm = nullptr;
    ui->status[0] = 0;
    ui->status_ticks = 0;
    ui->status_fraction = 0;
  }
  if (!ui->open) return;
  ui->folder[0] = 0;
  ui->press_active = 0;
  ui->open = 0;
  ui->in_section = 0;
  ui->depth = 0;
  if (ui->config.visibility) ui->config.visibility(ui->config.user, 0);
}

// Does not open the menu; qarn_runtime_ui_open_section does that first. The folder must be cleared
// before first_row_choice, which walks the page it describes.
void qarn_runtime_ui_enter_section(QarnRuntimeUi *ui, size_t index) {
  if (!ui || index >= ui->section_count) return;
  ui->section = index;
  ui->in_section = 1;
  ui->folder[0] = 0;
  ui->depth = 0;
  first_row_choice(ui);
}

void qarn_runtime_ui_leave_section(QarnRuntimeUi *ui) {
  if (!ui) return;
  open_reset(ui);
}

int qarn_runtime_ui_open_section(QarnRuntimeUi *ui, const char *name) {
  if (!ui || !name || ui->section_count == 0) return 0;
  for (size_t s = 0; s < ui->section_count; ++s) {
    if (strcmp(ui->sections[s], name) != 0) continue;
    open_reset(ui);
    open_if_closed(ui);
    qarn_runtime_ui_enter_section(ui, s);
    return 1;
  }
  return 0;
}

// Stores the row in folder_rows before extending the path, so that leaving the folder can restore
// the selection. Both limits are checked before anything is written, so a refused entry leaves the
// menu unchanged.
int qarn_runtime_ui_enter_folder(QarnRuntimeUi *ui, size_t row) {
  if (!ui || ui->depth >= kMaxDepth || !section_valid(ui)) return 0;
  PageRow r;
  if (!page_row(ui, row, &r) || r.item) return 0;
  size_t cur = strlen(ui->folder);
  // The added 1 is the joining slash, needed only below the first level: from "Advanced" into
  // "Debug" takes 8 + 1 + 5 = 14 bytes.
  size_t need = cur + (cur ? 1 : 0) + r.name_len;
  if (need > sizeof ui->folder - 1) return 0;
  ui->folder_rows[ui->depth] = row;
  ui->depth++;
  if (cur) ui->folder[cur++] = '/';
  memcpy(ui->folder + cur, r.name, r.name_len);
  ui->folder[cur + r.name_len] = 0;
  first_row_choice(ui);
  return 1;
}

// Cuts the last path component and takes back the row saved on entry, so the selection returns to
// the folder row just left.
int qarn_runtime_ui_leave_folder(QarnRuntimeUi *ui) {
  if (!ui || ui->folder[0] == 0) return 0;
  char *slash = strrchr(ui->folder, '/');
  if (slash)
    *slash = 0;
  else
    ui->folder[0] = 0;
  if (ui->depth > 0) {
    ui->depth--;
    ui->row = ui->folder_rows[ui->depth];
  } else {
    ui->row = 0;
  }
  return 1;
}

void qarn_runtime_ui_page_title(const QarnRuntimeUi *ui, char *out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!ui) return;
  char page[256];
  if (!page_path(ui, page, sizeof page)) return;
  size_t o = 0;
  for (const char *p = page; *p; ++p) {
    size_t need = *p == '/' ? 3 : 1;
    // Stops once fewer than four bytes remain, enough for a separator and the terminator, even if
    // the next character is a plain one. An 8-byte buffer therefore holds at most five characters.
    if (size - o < 4 || o + need >= size) break;
    if (*p == '/') {
      memcpy(out + o, " > ", 3);
      o += 3;
    } else {
      out[o++] = *p;
    }
  }
  out[o] = 0;
}

size_t qarn_runtime_ui_page_entry_count(const QarnRuntimeUi *ui) { return ui ? page_rows(ui) : 0; }

const QarnRuntimeUiItem *qarn_runtime_ui_page_entry(const QarnRuntimeUi *ui, size_t row, char *name, size_t size) {
  if (name && size) name[0] = 0;
  if (!ui) return nullptr;
  PageRow r;
  if (!page_row(ui, row, &r)) return nullptr;
  if (r.item) return r.item;
  if (name && size) {
    size_t n = r.name_len < size - 1 ? r.name_len : size - 1;
    memcpy(name, r.name, n);
    name[n] = 0;
  }
  return nullptr;
}

// Compares the whole section path, so items in sub-folders of the section are not counted.
size_t qarn_runtime_ui_section_item_count(const QarnRuntimeUi *ui, size_t section) {
  if (!ui || section >= ui->section_count) return 0;
  size_t n = 0;
  for (size_t i = 0; i < ui->config.item_count; ++i) {
    const char *p = ui->config.items[i].section;
    if (p && strcmp(p, ui->sections[section]) == 0) ++n;
  }
  return n;
}

const QarnRuntimeUiItem *qarn_runtime_ui_section_item(const QarnRuntimeUi *ui, size_t section, size_t index) {
  if (!ui || section >= ui->section_count) return nullptr;
  for (size_t i = 0; i < ui->config.item_count; ++i) {
    const char *p = ui->config.items[i].section;
    // The index is decremented only on a match, because the tests before it short-circuit; it
    // counts down the matching items, in the same order as the count above.
    if (p && strcmp(p, ui->sections[section]) == 0 && index-- == 0) return &ui->config.items[i];
  }
  return nullptr;
}

// Together with the selected-row and view_row calls below, this gives a renderer one list to draw,
// whether it is the sections or the rows of the current page.
size_t qarn_runtime_ui_view_row_count(const QarnRuntimeUi *ui) {
  if (!ui) return 0;
  return ui->in_section ? page_rows(ui) : ui->section_count;
}

size_t qarn_runtime_ui_view_selected_row(const QarnRuntimeUi *ui) {
  if (!ui) return 0;
  return ui->in_section ? ui->row : ui->section;
}

int qarn_runtime_ui_view_row(const QarnRuntimeUi *ui, size_t index, QarnRuntimeUiRow *out) {
  if (!ui || !out) return 0;
  if (!ui->in_section) {
    if (index >= ui->section_count) return 0;
    *out = QarnRuntimeUiRow{};
    copy_text(out->label, sizeof out->label, ui->sections[index]);
    out->enabled = 1;
    return 1;
  }
  PageRow r;
  if (!page_row(ui, index, &r)) return 0;
  *out = QarnRuntimeUiRow{};
  if (!r.item) {
    size_t n = r.name_len < sizeof out->label - 1 ? r.name_len : sizeof out->label - 1;
    memcpy(out->label, r.name, n);
    out->enabled = 1;
    return 1;
  }
  out->item = r.item;
  copy_text(out->label, sizeof out->label, r.item->label);
  out->enabled = qarn_runtime_ui_item_enabled(ui, r.item);
  qarn_runtime_ui_value_text(ui, r.item, out->value, sizeof out->value);
  return 1;
}

int qarn_runtime_ui_item_enabled(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item) {
  if (!ui || !item) return 0;
  const QarnRuntimeUiConfig &c = ui->config;
  // Window scale has no effect to adjust while the fullscreen item reads non-zero, so it is
  // reported as disabled before the host is asked. If fullscreen is absent or unreadable, the
  // host's answer decides.
  if (item->id && strcmp(item->id, "display.window_scale") == 0 && c.get_value) {
    for (size_t i = 0; i < c.item_count; ++i) {
      if (!c.items[i].id || strcmp(c.items[i].id, "display.fullscreen") != 0) continue;
      int32_t v = 0;
      if (c.get_value(c.user, &c.items[i], &v) && v != 0) return 0;
      break;
    }
  }
  if (!c.is_enabled) return 1;
  return c.is_enabled(c.user, item) ? 1 : 0;
}

int qarn_runtime_ui_current_value(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, int32_t *value) {
  if (!ui || !value || !ui->config.get_value) return 0;
  return ui->config.get_value(ui->config.user, item, value) ? 1 : 0;
}

void qarn_runtime_ui_current_text(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, char *buf, size_t size) {
  if (!buf || size == 0) return;
  buf[0] = 0;
  if (!ui || !ui->config.get_text) return;
  if (!ui->config.get_text(ui->config.user, item, buf, size)) buf[0] = 0;
  // Terminates the buffer whatever the host wrote, so a callback that fills it completely still
  // leaves a valid string.
  buf[size - 1] = 0;
}

int qarn_runtime_ui_commit_text(QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, const char *text) {
  if (!ui || !item || !text || !ui->config.set_text) return 0;
  if (!ui->config.set_text(ui->config.user, item, text)) return 0;
  set_status_ticks(ui, "Saved", kShortStatusTicks);
  if (ui->config.changed) ui->config.changed(ui->config.user);
  return 1;
}

int qarn_runtime_ui_wants_text_input(const QarnRuntimeUi *ui) { return ui && ui->open && ui->editing ? 1 : 0; }

void qarn_runtime_ui_set_backdrop(QarnRuntimeUi *ui, float dim, float opacity) {
  if (!ui) return;
  auto clamp01 = [](float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); };
  ui->dim = clamp01(dim);
  ui->opacity = clamp01(opacity);
}

void qarn_runtime_ui_set_status(QarnRuntimeUi *ui, const char *text) {
  if (!ui) return;
  set_status_ticks(ui, text, (text && text[0]) ? kStatusTicks : 0);
}

// The first call shows the prompt and returns 0; a second call for the same item, while the prompt
// still stands, disarms it and returns 1. Calling with another item in between arms that one
// instead.
int qarn_runtime_ui_confirm(QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, const char *prompt) {
  if (!ui || !item) return 0;
  if (armed_for(ui, item)) {
    ui->pending_confirm = nullptr;
    return 1;
  }
  arm(ui, item, prompt ? prompt : "Press again to confirm");
  return 0;
}

// The toast stays visible while either text is non-empty; passing null or empty for both hides it.
void qarn_runtime_ui_set_toast(QarnRuntimeUi *ui, const char *title, const char *body) {
  if (!ui) return;
  copy_text(ui->toast_title, sizeof ui->toast_title, title);
  copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

int qarn_runtime_ui_toast_visible(const QarnRuntimeUi *ui) {
  return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

void qarn_runtime_ui_value_text(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, char *buf, size_t size) {
  if (!buf || size == 0) return;
  buf[0] = 0;
  if (!ui || !item) return;
  if (item->kind == QARN_RUI_ACTION) {
    copy_text(buf, size, ">");
    return;
  }
  if (item->kind == QARN_RUI_TEXT) {
    char text[96];
    qarn_runtime_ui_current_text(ui, item, text, sizeof text);
    copy_text(buf, size, text);
    return;
  }
  int32_t v = 0;
  if (!qarn_runtime_ui_current_value(ui, item, &v)) {
    copy_text(buf, size, "?");
    return;
  }
  if (item->kind == QARN_RUI_TOGGLE) {
    copy_text(buf, size, v ? "On" : "Off");
    return;
  }
  if (item->kind == QARN_RUI_CHOICE && item->choices) {
    const char *label = nullptr;
    if (item->choice_values) {
      // A null label becomes "", which ends the loop and shows as blank; "?" is kept for values
      // that match no entry.
      for (size_t i = 0; i < item->choice_count && !label; ++i)
        if (item->choice_values[i] == v) label = item->choices[i] ? item->choices[i] : "";
    } else if (v >= item->min) {
      // Labels stand for consecutive values from min: with min 1, value 3 uses label 2. The
      // difference is taken in 64 bits so that a very low min cannot overflow it.
      int64_t idx = (int64_t)v - item->min;
      if ((uint64_t)idx < item->choice_count) label = item->choices[idx] ? item->choices[idx] : "";
    }
    copy_text(buf, size, label ? label : "?");
    return;
  }
  snprintf(buf, size, "%d", (int)v);
}

int qarn_runtime_ui_handle_input(QarnRuntimeUi *ui, uint32_t code, int pressed, int repeat) {
  if (!ui) return 0;
  // Any navigation event cancels a pointer press in progress, since it may move the rows under the
  // pointer.
  ui->press_active = 0;
  if (!ui->open) {
    // While closed, only a fresh toggle press is consumed; everything else returns 0 and is left
    // to the host.
    if (code != QARN_RUI_NAV_TOGGLE || repeat || !pressed) return 0;
    open_reset(ui);
    open_if_closed(ui);
    return 1;
  }
  // An open menu consumes releases and unknown codes too, so the host does not act on them.
  if (!pressed || code > QARN_RUI_NAV_ACCEPT) return 1;
  switch (code) {
    case QARN_RUI_NAV_TOGGLE:
      if (!repeat) qarn_runtime_ui_close(ui);
      break;
    case QARN_RUI_NAV_BACK:
      if (repeat) break;
      // Back climbs one level at a time: folder to parent, section page to section list, section
      // list to closed.
      if (!ui->in_section)
        qarn_runtime_ui_close(ui);
      else if (!ui->folder[0]) {
        ui->in_section = 0;
        ui->row = 0;
        ui->depth = 0;
      } else
        qarn_runtime_ui_leave_folder(ui);
      break;
    case QARN_RUI_NAV_UP:
    case QARN_RUI_NAV_DOWN: {
      int dir = code == QARN_RUI_NAV_DOWN ? 1 : -1;
      if (ui->in_section) {
        move_row(ui, dir);
      } else if (ui->section_count) {
        size_t n = ui->section_count, cur = ui->section % n;
        ui->section = dir > 0 ? (cur + 1) % n : (cur + n - 1) % n;
      }
      break;
    }
    case QARN_RUI_NAV_LEFT:
    case QARN_RUI_NAV_RIGHT:
      if (ui->in_section) qarn_runtime_ui_adjust_current(ui, code == QARN_RUI_NAV_LEFT ? -1 : 1, 0, repeat);
      break;
    case QARN_RUI_NAV_ACCEPT:
      if (ui->in_section) {
        qarn_runtime_ui_adjust_current(ui, 1, 1, repeat);
      } else if (!repeat && section_valid(ui)) {
        ui->in_section = 1;
        ui->folder[0] = 0;
        ui->depth = 0;
        first_row_choice(ui);
      }
      break;
  }
  return 1;
}

// Acts on the selected row for both keys and pointer. Folders, actions and texts respond only to a
// non-repeated activate; toggles, ranges and choices take the direction and go to adjust_value.
void qarn_runtime_ui_adjust_current(QarnRuntimeUi *ui, int direction, int activate, int repeat) {
  if (!ui || !section_valid(ui)) return;
  PageRow r;
  if (!page_row(ui, ui->row, &r)) return;
  if (!r.item) {
    if (activate && !repeat) qarn_runtime_ui_enter_folder(ui, ui->row);
    return;
  }
  const QarnRuntimeUiItem *item = r.item;
  if (!qarn_runtime_ui_item_enabled(ui, item)) return;
  if (item->kind == QARN_RUI_ACTION) {
    if (!activate || repeat || !ui->config.run_action) return;
    const char *prompt = confirm_prompt_of(ui, item);
    if (prompt && !armed_for(ui, item)) {
      arm(ui, item, prompt);
      return;
    }
    // Disarmed before the action runs, so the next press has to be confirmed again.
    if (prompt) ui->pending_confirm = nullptr;
    run_action(ui, item);
    return;
  }
  if (item->kind == QARN_RUI_TEXT) {
    if (!activate || repeat) return;
    // Editing starts from the host's current text, or from an empty one if it cannot be read. The
    // host is not written here; that happens in qarn_runtime_ui_commit_text.
    ui->edit_text[0] = 0;
    if (ui->config.get_text) {
      if (!ui->config.get_text(ui->config.user, item, ui->edit_text, sizeof ui->edit_text)) ui->edit_text[0] = 0;
      ui->edit_text[sizeof ui->edit_text - 1] = 0;
    }
    ui->editing = 1;
    return;
  }
  adjust_value(ui, item, direction, repeat);
}

size_t qarn_runtime_ui_ascii_length(const char *text) {
  size_t n = 0;
  if (!text) return 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p)
    if (*p < 0x80) ++n;
  return n;
}

int qarn_runtime_ui_layout(const QarnRuntimeUi *ui, int width, int height, QarnRuntimeUiLayout *out) {
  if (!ui || !out) return 0;
  QarnRuntimeUiLayout l{};
  // All sizes are whole multiples of this scale, at least 1. At 320 x 240 it is 1: the panel is
  // 244 wide at x 38, the list runs from 38 to 206, and (206 - 38) / 15 gives 11 rows. Height 480
  // gives scale 2.
  int32_t s = height < 224 ? 1 : height / 224;
  l.scale = s;
  l.pad = 8 * s;
  l.touch = (ui->config.flags & QARN_RUI_FLAG_TOUCH) ? 1 : 0;
  int32_t pw = width - 12 * s;
  if (pw > 244 * s) pw = 244 * s;
  if (pw < 1) pw = 1;
  l.panel = {(width - pw) / 2, 6 * s, pw, height - 12 * s};
  l.list_top = 38 * s;
  const char *title = ui->config.title ? ui->config.title : "Settings";
  char second[256];
  second[0] = 0;
  if (ui->in_section && ui->folder[0])
    qarn_runtime_ui_page_title(ui, second, sizeof second);
  else if (ui->config.subtitle)
    copy_text(second, sizeof second, ui->config.subtitle);
  int64_t header_w = 4 * s + 6 * (int64_t)s * (int64_t)(qarn_runtime_ui_ascii_length(title) +
                                                          qarn_runtime_ui_ascii_length(second));
  // Title and second line are measured at 6 pixels per character. If they do not fit side by side,
  // the header grows and the list starts lower; at scale 1 and panel width 244 that happens from
  // 38 characters on.
  if (header_w > pw - 16 * s) {
    l.header_extra = 10 * s;
    l.list_top += 10 * s;
  }
  int32_t footer = (l.touch ? 32 : 28) * s;
  l.list_bottom = height - 6 * s - footer;
  l.row_height = (l.touch ? 26 : 15) * s;
  int32_t vis = (l.list_bottom - l.list_top) / l.row_height;
  l.visible_rows = vis < 1 ? 1 : vis;
  size_t selected;
  if (ui->in_section) {
    l.row_count = section_valid(ui) ? page_rows(ui) : 0;
    selected = ui->row;
  } else {
    l.row_count = ui->section_count;
    selected = ui->section;
  }
  // Scrolls just far enough to put the selection on the last visible line: with 11 visible rows,
  // row 12 gives first row 2.
  l.first_row = selected >= (size_t)l.visible_rows ? selected - l.visible_rows + 1 : 0;
  // The 28 is two margins of 8 and three gaps of 4. A 244-wide panel at scale 1 gives four buttons
  // of (244 - 28) / 4 = 54.
  int32_t q = (pw - 28 * s) / 4;
  for (int i = 0; i < 4; ++i) l.buttons[i] = {l.panel.x + 8 * s + i * (4 * s + q), l.list_bottom + s, q, 22 * s};
  *out = l;
  return 1;
}

namespace {

bool inside(const QarnRuntimeUiRect &r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

// Hit-test on the built-in layout: the target and the row index.
int32_t hit_test(const QarnRuntimeUi *ui, const QarnRuntimeUiLayout &l, int x, int y, size_t *row_out) {
  *row_out = 0;
  if (!inside(l.panel, x, y)) return 0;
  int32_t s = l.scale;
  if (l.touch)
    for (int i = 0; i < 4; ++i)
      if (inside(l.buttons[i], x, y)) return 4 + i;
  for (int32_t k = 0; k < l.visible_rows; ++k) {
    size_t index = l.first_row + k;
    if (index >= l.row_count) break;
    // Must follow the geometry of qarn_runtime_ui_layout. The rectangles touch each other, so no
    // gap between rows swallows a press.
    QarnRuntimeUiRect r{l.panel.x + 4 * s, l.list_top - 3 * s + k * l.row_height, l.panel.w - 8 * s, l.row_height};
    if (!inside(r, x, y)) continue;
    *row_out = index;
    if (!ui->in_section) return 1;
    PageRow pr;
    if (!page_row(ui, index, &pr)) return 0;
    if (pr.item && (ui->config.skip_disabled & 1u) && !qarn_runtime_ui_item_enabled(ui, pr.item)) {
      *row_out = 0;
      return 0;
    }
    if (!pr.item || pr.item->kind == QARN_RUI_ACTION || pr.item->kind == QARN_RUI_TEXT || !l.touch) return 1;
    char value[96];
    qarn_runtime_ui_value_text(ui, pr.item, value, sizeof value);
    int32_t box = 22 * s;
    int32_t by = r.y + 2 * s;
    int32_t rx = l.panel.x + l.panel.w - 8 * s - box;
    // The left arrow's place depends on the width of the value text between the arrows. At scale 1
    // with the panel at x 38 and width 244, the right box starts at 252 and, for "On", the left
    // one at 252 - 8 - 12 - 22 = 210.
    int32_t lx = rx - 8 * s - 6 * s * (int32_t)qarn_runtime_ui_ascii_length(value) - box;
    if (inside({lx, by, box, box}, x, y)) return 2;
    if (inside({rx, by, box, box}, x, y)) return 3;
    return 1;
  }
  return 0;
}

}  // namespace

// A click acts on release, and only if it lands on the same target and row as the press. The
// layout is computed afresh each time, so width and height must be those of the drawn menu.
int qarn_runtime_ui_handle_pointer(QarnRuntimeUi *ui, int width, int height, int x, int y, int phase) {
  if (!ui) return 0;
  if (phase < 0 || !ui->open) {
    ui->press_active = 0;
    return ui->open ? 1 : 0;
  }
  if (width <= 0 || height <= 0) {
    ui->press_active = 0;
    return 1;
  }
  QarnRuntimeUiLayout l;
  qarn_runtime_ui_layout(ui, width, height, &l);
  size_t row = 0;
  int32_t target = hit_test(ui, l, x, y, &row);
  if (phase > 0) {
    // Further press events during a drag keep the first target, so sliding onto another row does
    // not select it.
    if (!ui->press_active) {
      ui->press_active = 1;
      ui->press_target = target;
      ui->press_row = target >= 4 ? 0 : row;
    }
    return 1;
  }
  bool match = ui->press_active && ui->press_target == target && ui->press_row == (target >= 4 ? 0 : row);
  ui->press_active = 0;
  if (!match) return 1;
  switch (target) {
    case 7:
      qarn_runtime_ui_close(ui);
      break;
    case 4:
    case 5:
    case 6:
      // Targets 4, 5 and 6 map to the codes 1, 2 and 3, that is Back, Up and Down, and so behave
      // exactly like the keys.
      qarn_runtime_ui_handle_input(ui, (uint32_t)(target - 3), 1, 0);
      break;
    case 1:
      if (!ui->in_section) {
        ui->section = row;
        ui->in_section = 1;
        first_row_choice(ui);
      } else {
        ui->row = row;
        PageRow pr;
        if (!page_row(ui, row, &pr)) break;
        if (!pr.item)
          qarn_runtime_ui_enter_folder(ui, row);
        else if (pr.item->kind == QARN_RUI_TOGGLE || pr.item->kind == QARN_RUI_ACTION)
          qarn_runtime_ui_adjust_current(ui, 1, 1, 0);
      }
      break;
    case 2:
    case 3:
      ui->row = row;
      qarn_runtime_ui_adjust_current(ui, target == 2 ? -1 : 1, 0, 0);
      break;
    default:
      break;
  }
  return 1;
}
