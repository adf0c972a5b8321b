// The runtime menu: a renderer-independent settings menu over a host-owned
// item array. Items are filed under section paths ("Display",
// "System/Advanced/Debug"); the model derives sections and, per page, rows
// of items and sub-folders on every call (nothing is cached). It keeps the
// selection, folder stack, two-press confirmations, a status line and a
// toast, and talks to its host only through the callbacks of its config.
// Every text it writes is cut to its buffer and terminated; a null menu makes
// every operation do nothing and return 0 or null. One thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct QarnRuntimeUiItem {
  const char *id;       // stable key, compared with strcmp (null counts as "")
  const char *section;  // section path; null or "" means "Settings"
  const char *label;
  const char *help;
  int32_t kind;         // 0 toggle, 1 range, 2 choice, 3 action, 4 text; others act as range
  int32_t min;
  int32_t max;
  int32_t step;         // <= 0 counts as 1
  const char *const *choices;
  size_t choice_count;
  const int32_t *choice_values;  // null: labels stand for min, min+1, ...
};

enum {
  QARN_RUI_TOGGLE = 0,
  QARN_RUI_RANGE = 1,
  QARN_RUI_CHOICE = 2,
  QARN_RUI_ACTION = 3,
  QARN_RUI_TEXT = 4,
};

struct QarnRuntimeUiConfig {
  const char *title;
  const char *subtitle;
  const QarnRuntimeUiItem *items;
  size_t item_count;
  void *user;
  int (*get_value)(void *user, const QarnRuntimeUiItem *, int32_t *value);
  int (*set_value)(void *user, const QarnRuntimeUiItem *, int32_t value);
  int (*run_action)(void *user, const QarnRuntimeUiItem *);
  int (*is_enabled)(void *user, const QarnRuntimeUiItem *);
  void (*changed)(void *user);
  void (*visibility)(void *user, int open);
  int (*get_text)(void *user, const QarnRuntimeUiItem *, char *buf, size_t size);
  int (*set_text)(void *user, const QarnRuntimeUiItem *, const char *text);
  const char *platform;
  const char *select_label;
  const char *back_label;
  uint32_t flags;          // bit 0: touch layout
  uint32_t skip_disabled;  // bit 0: navigation and pointer skip disabled item rows
};

enum { QARN_RUI_FLAG_TOUCH = 1u };

struct QarnRuntimeUi {
  QarnRuntimeUiConfig config;
  char **sections;
  size_t section_count;
  size_t section;
  size_t row;
  int32_t open;
  int32_t in_section;
  int32_t press_active;
  int32_t press_target;  // 0 nothing, 1 row, 2 left arrow, 3 right arrow, 4-7 Back, Up, Down, Close
  size_t press_row;
  char folder[192];
  size_t depth;
  size_t folder_rows[8];
  int32_t status_ticks;
  float status_fraction;
  char status[48];
  QarnRuntimeUiItem *owned_items;
  const char **owned_view_labels;
  int32_t *owned_view_values;
  const char **confirm_prompts;
  const QarnRuntimeUiItem *pending_confirm;
  int32_t editing;
  char edit_text[128];
  float dim;
  float opacity;
  char toast_title[96];
  char toast_body[320];
};

struct QarnRuntimeUiRow {
  const QarnRuntimeUiItem *item;  // null for sections and folders
  char label[96];
  char value[96];
  int32_t enabled;
};

struct QarnRuntimeUiRect {
  int32_t x, y, w, h;
};

// Geometry of the built-in pixel layout (pointer hit-testing and the
// software renderer).
struct QarnRuntimeUiLayout {
  int32_t scale;
  int32_t pad;
  int32_t touch;
  int32_t header_extra;
  int32_t list_top;
  int32_t list_bottom;
  int32_t row_height;
  int32_t visible_rows;
  QarnRuntimeUiRect panel;
  QarnRuntimeUiRect buttons[4];  // Back, Up, Down, Close (touch layout)
  size_t row_count;
  size_t first_row;
};

// Navigation codes of qarn_runtime_ui_handle_input.
enum {
  QARN_RUI_NAV_TOGGLE = 0,
  QARN_RUI_NAV_BACK = 1,
  QARN_RUI_NAV_UP = 2,
  QARN_RUI_NAV_DOWN = 3,
  QARN_RUI_NAV_LEFT = 4,
  QARN_RUI_NAV_RIGHT = 5,
  QARN_RUI_NAV_ACCEPT = 6,
};

// Null for a null record, no items or out of memory; created closed.
QarnRuntimeUi *qarn_runtime_ui_create(const QarnRuntimeUiConfig *config);
// Calls visibility(0) first when open; frees everything the menu owns.
void qarn_runtime_ui_destroy(QarnRuntimeUi *ui);
int qarn_runtime_ui_is_open(const QarnRuntimeUi *ui);
void qarn_runtime_ui_open(QarnRuntimeUi *ui);
void qarn_runtime_ui_close(QarnRuntimeUi *ui);
// Navigation code with press/repeat flags; 1 when consumed.
int qarn_runtime_ui_handle_input(QarnRuntimeUi *ui, uint32_t code, int pressed, int repeat);
// Pointer on the built-in layout; phase 1 press, 0 release, negative cancel.
int qarn_runtime_ui_handle_pointer(QarnRuntimeUi *ui, int width, int height, int x, int y, int phase);
void qarn_runtime_ui_adjust_current(QarnRuntimeUi *ui, int direction, int activate, int repeat);
void qarn_runtime_ui_enter_section(QarnRuntimeUi *ui, size_t index);
void qarn_runtime_ui_leave_section(QarnRuntimeUi *ui);
// 1 when a section of exactly that name was found, opened and entered.
int qarn_runtime_ui_open_section(QarnRuntimeUi *ui, const char *name);
// 1 when the row is a folder row and it was entered (depth 8, 191 chars max).
int qarn_runtime_ui_enter_folder(QarnRuntimeUi *ui, size_t row);
// 1 when a folder was left, 0 at the section's top.
int qarn_runtime_ui_leave_folder(QarnRuntimeUi *ui);
void qarn_runtime_ui_page_title(const QarnRuntimeUi *ui, char *out, size_t size);
size_t qarn_runtime_ui_page_entry_count(const QarnRuntimeUi *ui);
// The item of an item row; null for a folder row (its name goes to `name`)
// and for a row out of range.
const QarnRuntimeUiItem *qarn_runtime_ui_page_entry(const QarnRuntimeUi *ui, size_t row, char *name, size_t size);
size_t qarn_runtime_ui_section_item_count(const QarnRuntimeUi *ui, size_t section);
const QarnRuntimeUiItem *qarn_runtime_ui_section_item(const QarnRuntimeUi *ui, size_t section, size_t index);
size_t qarn_runtime_ui_view_row_count(const QarnRuntimeUi *ui);
size_t qarn_runtime_ui_view_selected_row(const QarnRuntimeUi *ui);
// 0 when index is out of range or out is null.
int qarn_runtime_ui_view_row(const QarnRuntimeUi *ui, size_t index, QarnRuntimeUiRow *out);
int qarn_runtime_ui_item_enabled(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item);
// 1 when value is given and get_value exists and succeeds.
int qarn_runtime_ui_current_value(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, int32_t *value);
void qarn_runtime_ui_current_text(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, char *buf, size_t size);
// 1 when set_text accepted the text ("Saved", changed called).
int qarn_runtime_ui_commit_text(QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, const char *text);
int qarn_runtime_ui_wants_text_input(const QarnRuntimeUi *ui);
void qarn_runtime_ui_set_backdrop(QarnRuntimeUi *ui, float dim, float opacity);
void qarn_runtime_ui_set_status(QarnRuntimeUi *ui, const char *text);
// Two-press confirmation; 1 when this press confirms an armed one.
int qarn_runtime_ui_confirm(QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, const char *prompt);
void qarn_runtime_ui_set_toast(QarnRuntimeUi *ui, const char *title, const char *body);
int qarn_runtime_ui_toast_visible(const QarnRuntimeUi *ui);

// The model's value text of an item row (">" for actions, "?" when a value
// cannot be read or has no label) into buf.
void qarn_runtime_ui_value_text(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, char *buf, size_t size);
// Fills the built-in layout for a width x height target; 0 for a null
// menu/out, 1 otherwise.
int qarn_runtime_ui_layout(const QarnRuntimeUi *ui, int width, int height, QarnRuntimeUiLayout *out);
// Number of ASCII bytes (below 0x80) of a text; what the pixel font draws.
size_t qarn_runtime_ui_ascii_length(const char *text);

// Draws the open menu and the toast into a 0xAARRGGBB buffer (the software
// renderer); nothing on bad arguments.
void qarn_runtime_ui_render_argb8888(QarnRuntimeUi *ui, uint32_t *pixels, int width, int height, size_t stride);
