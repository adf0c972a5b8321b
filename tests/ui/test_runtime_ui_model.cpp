// The runtime menu model: sections and pages from section paths, navigation,
// adjusting rows, confirmations, the enabled rule, page titles, the built-in
// layout and pointer clicks, against a recording host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/ui/menu_host_double.h"
#include "ui/qarn_runtime_ui.h"

namespace {

// Owns a recording host, the item array and one menu built over both, so each test gets a fresh
// menu and drives it through ui. The destructor body runs before the members are destroyed, so the
// menu goes while host and items still exist. Its destroy call may report to the host, which is
// why that order matters. Pass a Menu by reference, since a copy would hold the same ui pointer.
struct Menu {
  MenuHost host;
  std::vector<QarnRuntimeUiItem> items;
  QarnRuntimeUi *ui = nullptr;
  // The items are moved into the member first and the config is built from that member, so the
  // pointer handed over refers to storage that lives as long as the fixture. Don't grow or reorder
  // items afterwards. ui is null if creation is refused, and skip and flags replace whatever the
  // host helper put in those two fields.
  explicit Menu(std::vector<QarnRuntimeUiItem> its, uint32_t skip = 0, uint32_t flags = 0) : items(std::move(its)) {
    QarnRuntimeUiConfig c = host.config(items.data(), items.size());
    c.skip_disabled = skip;
    c.flags = flags;
    ui = qarn_runtime_ui_create(&c);
  }
  ~Menu() { qarn_runtime_ui_destroy(ui); }
  // Turns the current page into strings that a test can compare in one step. A returned item
  // becomes "item:" plus its id. A null return is taken as a folder row, whose name is then read
  // from the buffer. Each item on the page needs an id, because a null one can't be appended to a
  // string.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    size_t n = qarn_runtime_ui_page_entry_count(ui);
    for (size_t r = 0; r < n; ++r) {
      char name[96];
      const QarnRuntimeUiItem *it = qarn_runtime_ui_page_entry(ui, r, name, sizeof name);
      out.push_back(it ? std::string("item:") + it->id : std::string("folder:") + name);
    }
    return out;
  }
  std::vector<std::string> sections() {
    std::vector<std::string> out;
    for (size_t s = 0; s < ui->section_count; ++s) out.push_back(ui->sections[s]);
    return out;
  }
  // Sends a press, with value 1, and drops the result. Tests that check the return value or send a
  // release call the input function directly.
  void nav(uint32_t code, int repeat = 0) { qarn_runtime_ui_handle_input(ui, code, 1, repeat); }
  std::string title() {
    char t[256];
    qarn_runtime_ui_page_title(ui, t, sizeof t);
    return t;
  }
};

using V = std::vector<std::string>;

TEST(RuntimeUiModel, CreateRefusesEmptyRecords) {
  MenuHost host;
  QarnRuntimeUiItem one = menu_item("a", "A", QARN_RUI_TOGGLE);
  QarnRuntimeUiConfig c = host.config(&one, 0);
  EXPECT_EQ(qarn_runtime_ui_create(nullptr), nullptr);
  EXPECT_EQ(qarn_runtime_ui_create(&c), nullptr);
  // The reverse of the case above: a count of 1 with no array behind it. Both halves of the pair
  // have to be present for creation to succeed.
  c = host.config(nullptr, 1);
  EXPECT_EQ(qarn_runtime_ui_create(&c), nullptr);
  c = host.config(&one, 1);
  QarnRuntimeUi *ui = qarn_runtime_ui_create(&c);
  ASSERT_NE(ui, nullptr);
  // The starting look with no backdrop call made: dim is 150/255, about 0.59, and opacity is full.
  EXPECT_FLOAT_EQ(ui->dim, 150.0f / 255.0f);
  EXPECT_FLOAT_EQ(ui->opacity, 1.0f);
  EXPECT_EQ(ui->open, 0);
  qarn_runtime_ui_destroy(ui);
  EXPECT_EQ(host.take_log(), "");  // closed menus are destroyed silently
}

// Each path in a case becomes an item named after its index, so the third path is "i2" in the
// expected rows. Sections are expected in order of first appearance. Paths with a leading slash or
// an empty part, such as "/Bad" and "Audio//x", give neither a section nor a row.
TEST(RuntimeUiModel, SectionsAndFolderRowsFromPaths) {
  struct Case {
    const char *name;
    std::vector<const char *> paths;
    V sections;
    const char *page;  // section entered
    const char *folder;
    V rows;
  };
  const Case cases[] = {
      {"valid and invalid paths", {"Display", "", "Display/Advanced", "/Bad", "Audio//x"}, {"Display", "Settings"},
       "Display", "", {"item:i0", "folder:Advanced"}},
      {"empty path is Settings", {"Display", "", "Display/Advanced", "/Bad", "Audio//x"}, {"Display", "Settings"},
       "Settings", "", {"item:i1"}},
      {"one folder row at its first item", {"System/Debug", "System", "System/Debug"}, {"System"}, "System", "",
       {"folder:Debug", "item:i1"}},
      {"inside the folder", {"System/Debug", "System", "System/Debug"}, {"System"}, "System", "Debug",
       {"item:i0", "item:i2"}},
      {"prefix of another section is not a folder", {"Display", "Display2", "Display/A/B", "Display/A"},
       {"Display", "Display2"}, "Display", "", {"item:i0", "folder:A"}},
      {"nested folders", {"Display", "Display2", "Display/A/B", "Display/A"}, {"Display", "Display2"}, "Display", "A",
       {"folder:B", "item:i3"}},
      {"trailing slash", {"A/", "A"}, {"A"}, "A", "", {"item:i1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ids;
    for (size_t i = 0; i < c.paths.size(); ++i) ids.push_back("i" + std::to_string(i));
    // All ids are built before this second loop takes their c_str(). Doing both in one loop would
    // leave dangling pointers, since a growing vector moves its strings and short strings keep
    // their characters inside the object.
    std::vector<QarnRuntimeUiItem> items;
    for (size_t i = 0; i < c.paths.size(); ++i) items.push_back(menu_item(ids[i].c_str(), c.paths[i], 0));
    Menu m(items);
    ASSERT_NE(m.ui, nullptr);
    EXPECT_EQ(m.sections(), c.sections);
    ASSERT_EQ(qarn_runtime_ui_open_section(m.ui, c.page), 1);
    if (c.folder[0]) {
      V r = m.rows();
      // Looks up the folder's row by name, because enter_folder takes a row index on the current
      // page. The search goes one level deep, so a case can name a direct child of its section but
      // not "A/B".
      size_t at = 0;
      while (at < r.size() && r[at] != std::string("folder:") + c.folder) ++at;
      ASSERT_LT(at, r.size());
      ASSERT_EQ(qarn_runtime_ui_enter_folder(m.ui, at), 1);
    }
    EXPECT_EQ(m.rows(), c.rows);
  }
}

// A section's own items are those whose path equals its name, so "Display/X" doesn't add to the 2
// items of "Display". An item index past the end gives null, and a section index past the end
// counts 0.
TEST(RuntimeUiModel, SectionItemsCountOnlyTheExactPath) {
  Menu m({menu_item("a", "Display", 0), menu_item("b", nullptr, 0), menu_item("c", "Display/X", 0),
          menu_item("d", "Settings", 0), menu_item("e", "Display", 0)});
  EXPECT_EQ(qarn_runtime_ui_section_item_count(m.ui, 0), 2u);
  EXPECT_STREQ(qarn_runtime_ui_section_item(m.ui, 0, 1)->id, "e");
  EXPECT_EQ(qarn_runtime_ui_section_item(m.ui, 0, 2), nullptr);
  EXPECT_EQ(qarn_runtime_ui_section_item_count(m.ui, 1), 1u);  // "Settings" without the null path
  EXPECT_STREQ(qarn_runtime_ui_section_item(m.ui, 1, 0)->id, "d");
  EXPECT_EQ(qarn_runtime_ui_section_item_count(m.ui, 9), 0u);
}

TEST(RuntimeUiModel, BackNavigation) {
  Menu m({menu_item("s0", "Audio", 0), menu_item("x", "System", 0), menu_item("y", "System/A", 0),
          menu_item("z", "System/A", 0), menu_item("w", "System/A/B", 0)});
  // Toggle opens the menu on the section list, not inside a section, so the Down below moves from
  // Audio (0) to System (1) and Accept is what enters it.
  m.nav(QARN_RUI_NAV_TOGGLE);
  EXPECT_EQ(m.host.take_log(), "visible 1");
  m.nav(QARN_RUI_NAV_DOWN);
  EXPECT_EQ(m.ui->section, 1u);
  m.nav(QARN_RUI_NAV_ACCEPT);
  EXPECT_EQ(m.ui->in_section, 1);
  EXPECT_EQ(m.rows(), (V{"item:x", "folder:A"}));
  m.nav(QARN_RUI_NAV_DOWN);
  m.nav(QARN_RUI_NAV_ACCEPT);  // into A
  EXPECT_STREQ(m.ui->folder, "A");
  EXPECT_EQ(m.rows(), (V{"item:y", "item:z", "folder:B"}));
  // Entering A put the selection on row 0. With the three rows y, z and B, one step up from 0
  // lands on 2.
  m.nav(QARN_RUI_NAV_UP);  // wraps to the folder row B
  EXPECT_EQ(m.ui->row, 2u);
  m.nav(QARN_RUI_NAV_ACCEPT);
  EXPECT_STREQ(m.ui->folder, "A/B");
  EXPECT_EQ(m.ui->depth, 2u);
  EXPECT_EQ(m.title(), "System > A > B");
  m.nav(QARN_RUI_NAV_BACK);
  EXPECT_STREQ(m.ui->folder, "A");
  EXPECT_EQ(m.ui->row, 2u);  // the row that led into B
  m.nav(QARN_RUI_NAV_BACK, /*repeat=*/1);  // repeats are ignored
  EXPECT_STREQ(m.ui->folder, "A");
  m.nav(QARN_RUI_NAV_BACK);
  EXPECT_STREQ(m.ui->folder, "");
  // On System's top page row 1 is "folder:A", the row used to go in. Each level remembers its own
  // row, so leaving two folders gives back 2 and then 1.
  EXPECT_EQ(m.ui->row, 1u);
  m.nav(QARN_RUI_NAV_BACK);  // top page: back to the list, same section
  EXPECT_EQ(m.ui->in_section, 0);
  EXPECT_EQ(m.ui->section, 1u);
  EXPECT_EQ(m.ui->open, 1);
  m.nav(QARN_RUI_NAV_BACK);  // the list: close
  EXPECT_EQ(m.ui->open, 0);
  EXPECT_EQ(m.host.take_log(), "visible 0");
  // Closed: only an unrepeated press of code 0 opens.
  EXPECT_EQ(qarn_runtime_ui_handle_input(m.ui, QARN_RUI_NAV_ACCEPT, 1, 0), 0);
  EXPECT_EQ(qarn_runtime_ui_handle_input(m.ui, QARN_RUI_NAV_TOGGLE, 1, 1), 0);
  EXPECT_EQ(qarn_runtime_ui_handle_input(m.ui, QARN_RUI_NAV_TOGGLE, 0, 0), 0);
  EXPECT_EQ(qarn_runtime_ui_handle_input(m.ui, QARN_RUI_NAV_TOGGLE, 1, 0), 1);
  EXPECT_EQ(m.ui->section, 1u);  // the list reopens on the last section
  EXPECT_EQ(qarn_runtime_ui_handle_input(m.ui, 7, 1, 0), 1);  // unknown codes are consumed
  // While the menu is open a release still returns 1 but moves nothing, as the unchanged section
  // on the next line shows.
  EXPECT_EQ(qarn_runtime_ui_handle_input(m.ui, QARN_RUI_NAV_DOWN, 0, 0), 1);  // releases too
  EXPECT_EQ(m.ui->section, 1u);
}

// Starts each case on a chosen row, sends one key and checks where the selection lands. With skip
// on, a move goes on past disabled items and around the ends. In the folder case, Down from 3
// passes a (0) and b (1) and stops on F (2), although all three items are disabled.
TEST(RuntimeUiModel, WrapAroundAndSkipDisabled) {
  struct Case {
    const char *name;
    uint32_t skip;
    V disabled;
    size_t start;
    uint32_t code;
    size_t expect;
  };
  const Case cases[] = {
      {"up from the first wraps", 0, {}, 0, QARN_RUI_NAV_UP, 3},
      {"down from the last wraps", 0, {}, 3, QARN_RUI_NAV_DOWN, 0},
      {"disabled rows are selectable without skip", 0, {"b"}, 0, QARN_RUI_NAV_DOWN, 1},
      {"skip passes disabled rows", 1, {"c", "a"}, 2, QARN_RUI_NAV_DOWN, 1},
      {"skip wraps past disabled rows", 1, {"a"}, 1, QARN_RUI_NAV_UP, 3},
      {"folder rows always stop the move", 1, {"a", "b", "c"}, 3, QARN_RUI_NAV_DOWN, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Menu m({menu_item("a", "S", 0), menu_item("b", "S", 0), menu_item("f", "S/F", 0), menu_item("c", "S", 0)},
           c.skip);
    // The disabled ids go in before the section opens, because opening picks the first row by the
    // enabled rule. The row is then overwritten with the case's start.
    for (auto &d : c.disabled) m.host.disabled.insert(d);
    qarn_runtime_ui_open_section(m.ui, "S");
    // rows: a, b, F, c
    m.ui->row = c.start;
    m.nav(c.code);
    EXPECT_EQ(m.ui->row, c.expect);
  }
  // Every row disabled: nothing moves, and the first-row choice stays at 0.
  Menu all({menu_item("a", "S", 0), menu_item("b", "S", 0), menu_item("c", "S", 0)}, 1);
  all.host.disabled = {"a", "b", "c"};
  qarn_runtime_ui_open_section(all.ui, "S");
  EXPECT_EQ(all.ui->row, 0u);
  // Starts from the middle, so a move that wrongly fell back to the first row would show up as 0
  // instead of 1.
  all.ui->row = 1;
  all.nav(QARN_RUI_NAV_UP);
  EXPECT_EQ(all.ui->row, 1u);
  all.nav(QARN_RUI_NAV_DOWN);
  EXPECT_EQ(all.ui->row, 1u);
  // First-row choice skips leading disabled items.
  Menu first({menu_item("a", "S", 0), menu_item("b", "S", 0)}, 1);
  first.host.disabled = {"a"};
  qarn_runtime_ui_open_section(first.ui, "S");
  EXPECT_EQ(first.ui->row, 1u);
}

// Runs one key press against a single item and compares the host's stored value with the expected
// one. An expected value equal to the start also means the host must not be called at all, which
// is how the limits and the ignored repeat are checked.
TEST(RuntimeUiModel, SteppingValues) {
  static const char *const kLabels[] = {"five", "nine", "two"};
  static const int32_t kValues[] = {5, 9, 2};
  struct Case {
    const char *name;
    QarnRuntimeUiItem item;
    int32_t start;
    uint32_t code;
    int repeat;
    int32_t expect;
  };
  QarnRuntimeUiItem toggle = menu_item("t", "S", QARN_RUI_TOGGLE);
  QarnRuntimeUiItem range0 = menu_item("r", "S", QARN_RUI_RANGE, 1, 8, 0);
  QarnRuntimeUiItem range5 = menu_item("r", "S", QARN_RUI_RANGE, 0, 100, 5);
  // Starting at 9 with step 3 would give 12, which is held at the maximum of 10.
  QarnRuntimeUiItem odd = menu_item("r", "S", 42, 0, 10, 3);  // unknown kinds act as ranges
  // The values 5, 9, 2 are deliberately out of numeric order, so stepping must follow the array
  // index and not the number. A current value missing from the array, such as 7, counts as index
  // 0: right gives index 1 (9), and left wraps to index 2 (2).
  QarnRuntimeUiItem valued = menu_item("c", "S", QARN_RUI_CHOICE, 0, 2);
  valued.choices = kLabels;
  valued.choice_values = kValues;
  valued.choice_count = 3;
  // With no choice list the steps run over min..max, here three values 0, 1 and 2, and wrap at
  // both ends.
  QarnRuntimeUiItem plain = menu_item("c", "S", QARN_RUI_CHOICE, 0, 2);
  // Begins below its minimum of 3. Going left from 0, the remainder of -1 is added to that
  // minimum, so 2 is written, which still lies under the range.
  QarnRuntimeUiItem low = menu_item("c", "S", QARN_RUI_CHOICE, 3, 5);
  const Case cases[] = {
      {"toggle flips on accept", toggle, 0, QARN_RUI_NAV_ACCEPT, 0, 1},
      {"toggle flips on left", toggle, 1, QARN_RUI_NAV_LEFT, 0, 0},
      {"toggle flips on right", toggle, 7, QARN_RUI_NAV_RIGHT, 0, 0},
      {"toggle ignores repeats", toggle, 0, QARN_RUI_NAV_RIGHT, 1, 0},
      {"range step 0 moves by 1", range0, 4, QARN_RUI_NAV_RIGHT, 0, 5},
      {"range stops at max", range0, 8, QARN_RUI_NAV_RIGHT, 0, 8},
      {"range stops at min", range0, 1, QARN_RUI_NAV_LEFT, 0, 1},
      {"range below min is raised", range5, -20, QARN_RUI_NAV_RIGHT, 0, 0},
      {"range repeats step", range5, 50, QARN_RUI_NAV_LEFT, 1, 45},
      {"unknown kind is a range", odd, 9, QARN_RUI_NAV_RIGHT, 0, 10},
      {"values: unknown current +1 goes to index 1", valued, 7, QARN_RUI_NAV_RIGHT, 0, 9},
      {"values: unknown current -1 goes to index 2", valued, 7, QARN_RUI_NAV_LEFT, 0, 2},
      {"values: wrap from the last", valued, 2, QARN_RUI_NAV_RIGHT, 0, 5},
      {"no count: 0 -> 1", plain, 0, QARN_RUI_NAV_RIGHT, 0, 1},
      {"no count: 2 -> 0", plain, 2, QARN_RUI_NAV_RIGHT, 0, 0},
      {"no count: 0 -> 2 going left", plain, 0, QARN_RUI_NAV_LEFT, 0, 2},
      {"choices step on repeat", plain, 1, QARN_RUI_NAV_RIGHT, 1, 2},
      // C remainder keeps the sign of the dividend: (0 - 3 + 3 - 1) % 3 = -1.
      {"value below min stays below", low, 0, QARN_RUI_NAV_LEFT, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Menu m({c.item});
    m.host.values[c.item.id] = c.start;
    qarn_runtime_ui_open_section(m.ui, "S");
    // Opening the section logs a visibility call. Taking the log here leaves just what the key
    // press caused.
    m.host.take_log();
    m.nav(c.code, c.repeat);
    EXPECT_EQ(m.host.values[c.item.id], c.expect);
    // A real change means one write, then one "changed" call, and a "Saved" status lasting 90
    // ticks. When the value would stay the same, as for a range already at its maximum, no write
    // is attempted and no status appears.
    if (c.expect != c.start) {
      EXPECT_EQ(m.host.take_log(), "set " + std::string(c.item.id) + "=" + std::to_string(c.expect) + "; changed");
      EXPECT_STREQ(m.ui->status, "Saved");
      EXPECT_EQ(m.ui->status_ticks, 90);
    } else {
      EXPECT_EQ(m.host.take_log(), "");
      EXPECT_EQ(m.ui->status_ticks, 0);
    }
  }
}

TEST(RuntimeUiModel, RefusalsLeaveNoStatus) {
  Menu m({menu_item("r", "S", QARN_RUI_RANGE, 0, 10), menu_item("a", "S", QARN_RUI_ACTION)});
  qarn_runtime_ui_open_section(m.ui, "S");
  m.host.take_log();
  m.host.refuse_set = true;
  m.nav(QARN_RUI_NAV_RIGHT);
  // The write is attempted and logged, but with the refusal neither "changed" nor a status
  // follows. The host's answer decides both.
  EXPECT_EQ(m.host.take_log(), "set r=1");
  EXPECT_EQ(m.ui->status_ticks, 0);
  m.host.unreadable.insert("r");
  m.nav(QARN_RUI_NAV_RIGHT);
  EXPECT_EQ(m.host.take_log(), "");  // unreadable values are never written
  m.ui->row = 1;
  m.host.refuse_action = true;
  m.nav(QARN_RUI_NAV_ACCEPT);
  EXPECT_EQ(m.host.take_log(), "run a");
  EXPECT_EQ(m.ui->status_ticks, 0);
  m.host.refuse_action = false;
  m.nav(QARN_RUI_NAV_ACCEPT);
  EXPECT_STREQ(m.ui->status, "Done");
  EXPECT_EQ(m.ui->status_ticks, 90);
}

// Puts an action, a folder, a text row and a toggle in turn under a held key, so holding Accept
// can't run an action over and over or fall through several folders. Stepping a range or a choice
// on repeat is still allowed, as SteppingValues shows.
TEST(RuntimeUiModel, RepeatsNeverActivate) {
  Menu m({menu_item("a", "S", QARN_RUI_ACTION), menu_item("f", "S/F", 0), menu_item("t", "S", QARN_RUI_TEXT),
          menu_item("g", "S", QARN_RUI_TOGGLE)});
  qarn_runtime_ui_open_section(m.ui, "S");
  m.host.take_log();
  for (size_t row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    m.ui->row = row;
    m.nav(QARN_RUI_NAV_ACCEPT, 1);
    m.nav(QARN_RUI_NAV_RIGHT, 1);
    EXPECT_EQ(m.host.take_log(), "");
    EXPECT_STREQ(m.ui->folder, "");
    EXPECT_EQ(m.ui->editing, 0);
  }
  // Left/right never activate either.
  m.ui->row = 0;
  m.nav(QARN_RUI_NAV_RIGHT);
  m.ui->row = 1;
  m.nav(QARN_RUI_NAV_RIGHT);
  m.ui->row = 2;
  m.nav(QARN_RUI_NAV_RIGHT);
  EXPECT_EQ(m.host.take_log(), "");
  EXPECT_STREQ(m.ui->folder, "");
  EXPECT_EQ(m.ui->editing, 0);
}

TEST(RuntimeUiModel, TextEditingAndCommit) {
  Menu m({menu_item("name", "S", QARN_RUI_TEXT), menu_item("empty", "S", QARN_RUI_TEXT)});
  m.host.texts["name"] = "Alice";
  qarn_runtime_ui_open_section(m.ui, "S");
  m.nav(QARN_RUI_NAV_ACCEPT);
  EXPECT_EQ(m.ui->editing, 1);
  EXPECT_STREQ(m.ui->edit_text, "Alice");
  EXPECT_EQ(qarn_runtime_ui_wants_text_input(m.ui), 1);
  m.host.take_log();
  // Commits go by item pointer, taken from the menu's own config, and report the same way as a
  // stepped value: one write, one "changed" and "Saved".
  EXPECT_EQ(qarn_runtime_ui_commit_text(m.ui, &m.ui->config.items[0], "Bob"), 1);
  EXPECT_EQ(m.host.take_log(), "set_text name=Bob; changed");
  EXPECT_STREQ(m.ui->status, "Saved");
  EXPECT_EQ(m.ui->editing, 1);  // ending the edit is the renderer's job
  m.host.refuse_text = true;
  EXPECT_EQ(qarn_runtime_ui_commit_text(m.ui, &m.ui->config.items[0], "Carol"), 0);
  EXPECT_EQ(qarn_runtime_ui_commit_text(m.ui, &m.ui->config.items[0], nullptr), 0);
  // Closing drops the edit that the commit above left active, so reopening doesn't start in text
  // entry.
  qarn_runtime_ui_close(m.ui);
  EXPECT_EQ(m.ui->editing, 0);
  // A failing get_text starts an empty edit.
  qarn_runtime_ui_open_section(m.ui, "S");
  m.ui->row = 1;
  m.nav(QARN_RUI_NAV_ACCEPT);
  EXPECT_EQ(m.ui->editing, 1);
  EXPECT_STREQ(m.ui->edit_text, "");
  char value[96];
  // A text item without readable text shows an empty value, unlike an unreadable number, which
  // shows "?" in ViewRowsAndValueTexts.
  qarn_runtime_ui_value_text(m.ui, &m.ui->config.items[1], value, sizeof value);
  EXPECT_STREQ(value, "");
}

// Confirmation prompts by item index, as the standard builder stores them.
void add_prompts(Menu &m, std::vector<const char *> prompts) {
  // The array runs parallel to config.items, so pass one entry per item and nullptr for an item
  // without a prompt. The strings themselves aren't copied, so they must outlive the menu. String
  // literals do.
  m.ui->confirm_prompts = static_cast<const char **>(calloc(prompts.size(), sizeof(const char *)));
  for (size_t i = 0; i < prompts.size(); ++i) m.ui->confirm_prompts[i] = prompts[i];
}

// Arms "system.quit" with one Accept, lets the case interfere, then presses Accept again. The
// confirmation holds while its prompt is still the live status line, so anything that expires,
// replaces or clears that line makes the second press count as a first one.
TEST(RuntimeUiModel, TwoPressConfirmation) {
  struct Case {
    const char *name;
    void (*between)(Menu &);
    bool runs;
  };
  const Case cases[] = {
      {"second press runs", [](Menu &) {}, true},
      {"still armed on the last tick", [](Menu &m) { m.ui->status_ticks = 1; }, true},
      {"lapses when the status expires", [](Menu &m) { m.ui->status_ticks = 0; }, false},
      {"lapses when another status is set", [](Menu &m) { qarn_runtime_ui_set_status(m.ui, "Hello"); }, false},
      {"lapses on a saved value",
       [](Menu &m) {
         // Row 2 is the volume range. Stepping it puts "Saved" in the status line, which replaces
         // the prompt. The row then goes back to 0 so the second Accept hits the quit action
         // again.
         m.ui->row = 2;
         m.nav(QARN_RUI_NAV_RIGHT);
         m.ui->row = 0;
       },
       false},
      {"lapses when the menu closes",
       [](Menu &m) {
         // Reopening selects row 0, the quit action, so the next Accept reaches the same item and
         // the lost confirmation is the one thing that differs.
         qarn_runtime_ui_close(m.ui);
         qarn_runtime_ui_open_section(m.ui, "System");
       },
       false},
      {"another prompted action re-arms",
       [](Menu &m) {
         // Just one action can be pending. Accept on "system.reset" takes the place of the quit
         // prompt, so quit has to be armed again from the start.
         m.ui->row = 1;
         m.nav(QARN_RUI_NAV_ACCEPT);
         m.ui->row = 0;
       },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Menu m({menu_item("system.quit", "System", QARN_RUI_ACTION), menu_item("system.reset", "System", QARN_RUI_ACTION),
            menu_item("vol", "System", QARN_RUI_RANGE, 0, 10)});
    add_prompts(m, {"Press again to quit", "Press again to reset", nullptr});
    qarn_runtime_ui_open_section(m.ui, "System");
    m.host.take_log();
    m.nav(QARN_RUI_NAV_ACCEPT);
    EXPECT_EQ(m.host.take_log(), "");
    EXPECT_STREQ(m.ui->status, "Press again to quit");
    EXPECT_EQ(m.ui->status_ticks, 180);
    EXPECT_EQ(m.ui->pending_confirm, &m.ui->config.items[0]);
    c.between(m);
    // Drops what the step in between logged, such as "set vol=1" or the visibility calls, so the
    // check below sees the second press alone.
    m.host.take_log();
    m.nav(QARN_RUI_NAV_ACCEPT);
    if (c.runs) {
      EXPECT_EQ(m.host.take_log(), "run system.quit");
      EXPECT_STREQ(m.ui->status, "Done");
      EXPECT_EQ(m.ui->pending_confirm, nullptr);
    } else {
      EXPECT_EQ(m.host.take_log(), "");
      EXPECT_STREQ(m.ui->status, "Press again to quit");  // armed afresh
    }
  }
  // The close sequence clears an armed prompt with its status line.
  Menu m({menu_item("q", "System", QARN_RUI_ACTION)});
  add_prompts(m, {"Sure?"});
  qarn_runtime_ui_open_section(m.ui, "System");
  m.nav(QARN_RUI_NAV_ACCEPT);
  qarn_runtime_ui_close(m.ui);
  EXPECT_STREQ(m.ui->status, "");
  EXPECT_EQ(m.ui->status_ticks, 0);
}

TEST(RuntimeUiModel, GenericConfirm) {
  QarnRuntimeUiItem a = menu_item("x", "S", QARN_RUI_ACTION), b = menu_item(nullptr, "S", QARN_RUI_ACTION);
  Menu m({a, b});
  // A null item is refused and arms nothing. On the next line a null prompt does arm, using the
  // default text, and the same item then confirms on the second call.
  EXPECT_EQ(qarn_runtime_ui_confirm(m.ui, nullptr, "p"), 0);
  EXPECT_EQ(qarn_runtime_ui_confirm(m.ui, &m.items[0], nullptr), 0);
  EXPECT_STREQ(m.ui->status, "Press again to confirm");
  EXPECT_EQ(qarn_runtime_ui_confirm(m.ui, &m.items[0], nullptr), 1);
  EXPECT_EQ(m.ui->pending_confirm, nullptr);
  // Null ids compare as "".
  EXPECT_EQ(qarn_runtime_ui_confirm(m.ui, &m.items[1], ""), 0);
  EXPECT_EQ(m.ui->status_ticks, 0);  // an empty prompt arms with no status life
  // The empty prompt left no status life, so this call finds nothing live and arms afresh instead
  // of confirming. The call after it is the one that returns 1.
  EXPECT_EQ(qarn_runtime_ui_confirm(m.ui, &m.items[1], "go"), 0);
  EXPECT_EQ(qarn_runtime_ui_confirm(m.ui, &m.items[1], "go"), 1);
}

// The enabled state of "display.window_scale" depends on another item, found by its id. A readable
// nonzero "display.fullscreen" disables it. In the other cases the host's own answer decides.
TEST(RuntimeUiModel, WindowScaleFollowsFullscreen) {
  struct Case {
    const char *name;
    bool fullscreen_present;
    int32_t fullscreen;
    bool unreadable;
    bool host_disables;
    int expect;
  };
  const Case cases[] = {
      {"windowed", true, 0, false, false, 1},
      {"fullscreen disables even when the host allows", true, 2, false, false, 0},
      {"unreadable fullscreen: ordinary rule", true, 1, true, false, 1},
      {"no fullscreen item: ordinary rule", false, 0, false, true, 0},
      {"windowed but host disables", true, 0, false, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QarnRuntimeUiItem> items = {menu_item("display.window_scale", "Display", QARN_RUI_RANGE, 1, 8)};
    if (c.fullscreen_present) items.push_back(menu_item("display.fullscreen", "Display", QARN_RUI_CHOICE, 0, 2));
    Menu m(items);
    // The host holds a value even in the case without the item, so the fullscreen rule has to
    // depend on the item being in the menu.
    m.host.values["display.fullscreen"] = c.fullscreen;
    if (c.unreadable) m.host.unreadable.insert("display.fullscreen");
    if (c.host_disables) m.host.disabled.insert("display.window_scale");
    EXPECT_EQ(qarn_runtime_ui_item_enabled(m.ui, &m.ui->config.items[0]), c.expect);
  }
}

TEST(RuntimeUiModel, PageTitleIsCutBeforeASeparatorSplits) {
  Menu m({menu_item("d", "System/Advanced/Debug", 0)});
  qarn_runtime_ui_open_section(m.ui, "System");
  ASSERT_EQ(qarn_runtime_ui_enter_folder(m.ui, 0), 1);
  ASSERT_EQ(qarn_runtime_ui_enter_folder(m.ui, 0), 1);
  struct Case {
    size_t size;
    const char *expect;
  };
  // The size includes the terminator. The expected cuts fit one rule: a character goes in only if
  // three bytes plus the terminator still fit, the room that " > " needs. With size 12, "System >
  // " ends at 9 and 9 + 3 isn't below 12, so "A" is left out. With size 13 it goes in.
  const Case cases[] = {{256, "System > Advanced > Debug"}, {12, "System > "}, {13, "System > A"}, {4, "S"}, {3, ""}, {1, ""}};
  for (const Case &c : cases) {
    char out[256];
    // Filling the buffer first makes a missing terminator visible, since the comparison would run
    // on into the x characters.
    memset(out, 'x', sizeof out);
    qarn_runtime_ui_page_title(m.ui, out, c.size);
    EXPECT_STREQ(out, c.expect) << c.size;
  }
}

// Checks both folder limits from each side. The first path has nine folders and the ninth is
// refused, which also ends the counting loop. A folder path of 191 characters is accepted and one
// of 192 is refused, with the current folder left as it was.
TEST(RuntimeUiModel, FolderDepthAndLengthLimits) {
  std::string deep = "S/a/b/c/d/e/f/g/h/i";
  std::string longname = "L/" + std::string(192, 'n');
  std::string fits = "F/" + std::string(191, 'n');
  Menu m({menu_item("deep", deep.c_str(), 0), menu_item("long", longname.c_str(), 0),
          menu_item("fits", fits.c_str(), 0)});
  qarn_runtime_ui_open_section(m.ui, "S");
  int entered = 0;
  while (qarn_runtime_ui_enter_folder(m.ui, 0)) ++entered;
  EXPECT_EQ(entered, 8);
  EXPECT_STREQ(m.ui->folder, "a/b/c/d/e/f/g/h");
  qarn_runtime_ui_open_section(m.ui, "L");
  EXPECT_EQ(qarn_runtime_ui_enter_folder(m.ui, 0), 0);
  EXPECT_STREQ(m.ui->folder, "");
  qarn_runtime_ui_open_section(m.ui, "F");
  EXPECT_EQ(qarn_runtime_ui_enter_folder(m.ui, 0), 1);
  EXPECT_EQ(strlen(m.ui->folder), 191u);
  // An item row is not a folder.
  Menu n({menu_item("x", "S", 0)});
  qarn_runtime_ui_open_section(n.ui, "S");
  EXPECT_EQ(qarn_runtime_ui_enter_folder(n.ui, 0), 0);
  EXPECT_EQ(qarn_runtime_ui_leave_folder(n.ui), 0);
}

TEST(RuntimeUiModel, ViewRowsAndValueTexts) {
  static const char *const kLabels[] = {"Low", "High"};
  QarnRuntimeUiItem choice = menu_item("c", "S", QARN_RUI_CHOICE, 1, 2);
  // Labels without choice_values are indexed from the minimum: 1 is "Low" and 2 is "High". The
  // values 3 and 0 fall outside the two labels and show "?".
  choice.choices = kLabels;
  choice.choice_count = 2;
  Menu m({menu_item("t", "S", QARN_RUI_TOGGLE), menu_item("a", "S", QARN_RUI_ACTION), choice,
          menu_item("r", "S", QARN_RUI_RANGE, -5, 5), menu_item("u", "S", QARN_RUI_RANGE), menu_item("f", "S/F", 0),
          menu_item("x", "S", QARN_RUI_TEXT)});
  m.host.values = {{"t", 1}, {"c", 3}, {"r", -3}};
  m.host.unreadable.insert("u");
  m.host.texts["x"] = "abc";
  m.host.disabled.insert("r");
  qarn_runtime_ui_open_section(m.ui, "S");
  // Each string is label, value and enabled flag. The folder row "F" has no value and counts as
  // enabled, and the disabled range still shows its -3.
  const V expect = {"t|On|1", "a|>|1", "c|?|1", "r|-3|0", "u|?|1", "F||1", "x|abc|1"};
  ASSERT_EQ(qarn_runtime_ui_view_row_count(m.ui), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    QarnRuntimeUiRow row;
    ASSERT_EQ(qarn_runtime_ui_view_row(m.ui, i, &row), 1);
    EXPECT_EQ(std::string(row.label) + "|" + row.value + "|" + std::to_string(row.enabled), expect[i]);
  }
  QarnRuntimeUiRow row;
  EXPECT_EQ(qarn_runtime_ui_view_row(m.ui, expect.size(), &row), 0);
  EXPECT_EQ(qarn_runtime_ui_view_row(m.ui, 0, nullptr), 0);
  m.host.values["c"] = 2;
  qarn_runtime_ui_view_row(m.ui, 2, &row);
  EXPECT_STREQ(row.value, "High");
  m.host.values["c"] = 0;  // below min
  qarn_runtime_ui_view_row(m.ui, 2, &row);
  EXPECT_STREQ(row.value, "?");
  // On the section list the same view functions return sections in place of items, so the label is
  // the section name and there is no item pointer.
  qarn_runtime_ui_leave_section(m.ui);
  ASSERT_EQ(qarn_runtime_ui_view_row(m.ui, 0, &row), 1);
  EXPECT_STREQ(row.label, "S");
  EXPECT_EQ(row.item, nullptr);
}

TEST(RuntimeUiModel, StatusToastAndBackdrop) {
  Menu m({menu_item("a", "S", 0)});
  std::string long_text(100, 's');
  // Longer text is cut, not refused: 47 characters are kept for a status, 95 for a toast title and
  // 319 for its body.
  qarn_runtime_ui_set_status(m.ui, long_text.c_str());
  EXPECT_EQ(strlen(m.ui->status), 47u);
  EXPECT_EQ(m.ui->status_ticks, 180);
  qarn_runtime_ui_set_status(m.ui, nullptr);
  EXPECT_EQ(m.ui->status_ticks, 0);
  qarn_runtime_ui_set_toast(m.ui, std::string(200, 't').c_str(), std::string(400, 'b').c_str());
  EXPECT_EQ(strlen(m.ui->toast_title), 95u);
  EXPECT_EQ(strlen(m.ui->toast_body), 319u);
  EXPECT_EQ(qarn_runtime_ui_toast_visible(m.ui), 1);
  qarn_runtime_ui_set_toast(m.ui, "", nullptr);
  EXPECT_EQ(qarn_runtime_ui_toast_visible(m.ui), 0);
  // Both values are held within 0..1, so -1 becomes 0 and 2 becomes 1.
  qarn_runtime_ui_set_backdrop(m.ui, -1.0f, 2.0f);
  EXPECT_EQ(m.ui->dim, 0.0f);
  EXPECT_EQ(m.ui->opacity, 1.0f);
}

TEST(RuntimeUiModel, NullMenuDoesNothing) {
  EXPECT_EQ(qarn_runtime_ui_handle_input(nullptr, 0, 1, 0), 0);
  EXPECT_EQ(qarn_runtime_ui_handle_pointer(nullptr, 10, 10, 1, 1, 1), 0);
  EXPECT_EQ(qarn_runtime_ui_is_open(nullptr), 0);
  EXPECT_EQ(qarn_runtime_ui_page_entry_count(nullptr), 0u);
  EXPECT_EQ(qarn_runtime_ui_open_section(nullptr, "x"), 0);
  char buf[8] = "x";
  qarn_runtime_ui_page_title(nullptr, buf, sizeof buf);
  // Even without a menu the title function empties the buffer, so a caller never reads stale text
  // from it.
  EXPECT_STREQ(buf, "");
  qarn_runtime_ui_open(nullptr);
  qarn_runtime_ui_close(nullptr);
  qarn_runtime_ui_destroy(nullptr);
  qarn_runtime_ui_render_argb8888(nullptr, nullptr, 0, 0, 0);
}

TEST(RuntimeUiModel, VisibilityCallbacks) {
  Menu m({menu_item("a", "S", 0), menu_item("b", "T", 0)});
  qarn_runtime_ui_open(m.ui);
  qarn_runtime_ui_open(m.ui);  // already open: resets, no second call
  EXPECT_EQ(m.host.take_log(), "visible 1");
  // Switching section in an open menu makes no visibility call. The next log check finds "visible
  // 0" alone, which also proves that the second close is silent.
  EXPECT_EQ(qarn_runtime_ui_open_section(m.ui, "T"), 1);
  EXPECT_EQ(m.ui->section, 1u);
  EXPECT_EQ(m.ui->in_section, 1);
  EXPECT_EQ(qarn_runtime_ui_open_section(m.ui, "Nope"), 0);
  qarn_runtime_ui_close(m.ui);
  qarn_runtime_ui_close(m.ui);
  EXPECT_EQ(m.host.take_log(), "visible 0");
  EXPECT_EQ(m.ui->section, 1u);
  EXPECT_EQ(qarn_runtime_ui_open_section(m.ui, "S"), 1);
  EXPECT_EQ(m.host.take_log(), "visible 1");
  // Destroying an open menu reports it hidden. ui is cleared next, so the fixture's destructor
  // passes null, which does nothing, instead of destroying the menu twice.
  qarn_runtime_ui_destroy(m.ui);
  m.ui = nullptr;
  EXPECT_EQ(m.host.take_log(), "visible 0");
}

// In these cases the panel leaves 6 pixels per scale step on each side: 256 - 12 = 244 wide and
// 224 - 12 = 212 high. The 100x448 case keeps scale 2 despite its narrow width, and its second
// heading line moves the list from 76 to 96. Visible rows round down, so 152 / 15 gives 10 and the
// touch layout's 148 / 26 gives 5.
TEST(RuntimeUiModel, BuiltInLayout) {
  struct Case {
    int w, h;
    uint32_t flags;
    int32_t scale, pw, px, py, ph, list_top, list_bottom, row_height;
  };
  const Case cases[] = {
      {256, 223, 0, 1, 244, 6, 6, 211, 38, 189, 15},
      {256, 224, 0, 1, 244, 6, 6, 212, 38, 190, 15},
      {512, 448, 0, 2, 488, 12, 12, 424, 76, 380, 30},
      {100, 448, 0, 2, 76, 12, 12, 424, 96, 380, 30},  // "Settings" is too wide: two lines
      {256, 224, QARN_RUI_FLAG_TOUCH, 1, 244, 6, 6, 212, 38, 186, 26},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flags " << c.flags);
    Menu m({menu_item("a", "S", 0)}, 0, c.flags);
    QarnRuntimeUiLayout l;
    ASSERT_EQ(qarn_runtime_ui_layout(m.ui, c.w, c.h, &l), 1);
    EXPECT_EQ(l.scale, c.scale);
    EXPECT_EQ(l.pad, 8 * c.scale);
    EXPECT_EQ(l.panel.w, c.pw);
    EXPECT_EQ(l.panel.x, c.px);
    EXPECT_EQ(l.panel.y, c.py);
    EXPECT_EQ(l.panel.h, c.ph);
    EXPECT_EQ(l.list_top, c.list_top);
    EXPECT_EQ(l.list_bottom, c.list_bottom);
    EXPECT_EQ(l.row_height, c.row_height);
    EXPECT_EQ(l.visible_rows, (c.list_bottom - c.list_top) / c.row_height);
  }
  // A long heading takes a second line.
  Menu m({menu_item("a", "S", 0)});
  m.ui->config.subtitle = "A SUBTITLE LONG ENOUGH TO WRAP";
  QarnRuntimeUiLayout l;
  qarn_runtime_ui_layout(m.ui, 256, 224, &l);
  EXPECT_EQ(l.header_extra, 10);
  EXPECT_EQ(l.list_top, 48);
  // The selection stays on the last visible line.
  std::vector<QarnRuntimeUiItem> many;
  for (int i = 0; i < 20; ++i) many.push_back(menu_item("r", "S", 0));
  Menu big(many);
  qarn_runtime_ui_open_section(big.ui, "S");
  // With 10 visible rows and row 15 selected, the first row shown is 15 - 10 + 1 = 6, so the
  // window covers rows 6 to 15.
  big.ui->row = 15;
  qarn_runtime_ui_layout(big.ui, 256, 224, &l);
  EXPECT_EQ(l.row_count, 20u);
  EXPECT_EQ(l.visible_rows, 10);
  EXPECT_EQ(l.first_row, 6u);
}

TEST(RuntimeUiModel, PointerClicks) {
  // Rows at 256x224: row k spans y 35 + 15k .. 50 + 15k, x 10 .. 246.
  auto row_y = [](int k) { return 35 + 15 * k + 7; };
  Menu m({menu_item("t", "S", QARN_RUI_TOGGLE), menu_item("r", "S", QARN_RUI_RANGE, 0, 9),
          menu_item("a", "S", QARN_RUI_ACTION), menu_item("f", "S/F", 0)});
  qarn_runtime_ui_open_section(m.ui, "S");
  m.host.take_log();
  // A click is a press and a release at the same point, and the result is that of the release. The
  // y value falls in the middle of the row, clear of its edges.
  auto click = [&](int k) {
    qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, row_y(k), 1);
    return qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, row_y(k), 0);
  };
  EXPECT_EQ(click(0), 1);
  EXPECT_EQ(click(0), 1);
  EXPECT_EQ(m.host.take_log(), "set t=1; changed; set t=0; changed");  // two clicks flip twice
  click(1);
  EXPECT_EQ(m.ui->row, 1u);
  EXPECT_EQ(m.host.take_log(), "");  // a range is only selected
  click(2);
  EXPECT_EQ(m.host.take_log(), "run a");
  // Press on one row, release on another: nothing.
  qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, row_y(0), 1);
  qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, row_y(2), 0);
  EXPECT_EQ(m.host.take_log(), "");
  EXPECT_EQ(m.ui->row, 2u);
  // A key between press and release cancels the click.
  qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, row_y(0), 1);
  EXPECT_EQ(m.ui->press_active, 1);
  // This is a key release, which moves no selection, yet it still drops the held press. The
  // pointer release that follows then has nothing to act on.
  qarn_runtime_ui_handle_input(m.ui, QARN_RUI_NAV_DOWN, 0, 0);
  qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, row_y(0), 0);
  EXPECT_EQ(m.host.take_log(), "");
  // So does a cancel phase; outside the panel is nothing.
  qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, row_y(0), 1);
  EXPECT_EQ(qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, row_y(0), -1), 1);
  qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, row_y(0), 0);
  EXPECT_EQ(m.host.take_log(), "");
  qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 2, 2, 1);
  EXPECT_EQ(m.ui->press_target, 0);
  qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 2, 2, 0);
  // A folder row is entered.
  click(3);
  EXPECT_STREQ(m.ui->folder, "F");
  // Bad sizes drop the press; a closed menu answers 0.
  EXPECT_EQ(qarn_runtime_ui_handle_pointer(m.ui, 0, 224, 1, 1, 1), 1);
  EXPECT_EQ(m.ui->press_active, 0);
  qarn_runtime_ui_close(m.ui);
  EXPECT_EQ(qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, row_y(0), 1), 0);
}

TEST(RuntimeUiModel, PointerSectionsSkipAndTouch) {
  Menu m({menu_item("a", "A", 0), menu_item("b", "B", 0)});
  qarn_runtime_ui_open(m.ui);
  // y = 57 lies in the second row of the section list. One click both selects that section and
  // enters it.
  qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, 35 + 15 + 7, 1);
  qarn_runtime_ui_handle_pointer(m.ui, 256, 224, 100, 35 + 15 + 7, 0);
  EXPECT_EQ(m.ui->section, 1u);
  EXPECT_EQ(m.ui->in_section, 1);

  Menu skip({menu_item("d", "S", QARN_RUI_TOGGLE), menu_item("e", "S", QARN_RUI_TOGGLE)}, 1);
  skip.host.disabled.insert("d");
  qarn_runtime_ui_open_section(skip.ui, "S");
  qarn_runtime_ui_handle_pointer(skip.ui, 256, 224, 100, 42, 1);
  EXPECT_EQ(skip.ui->press_target, 0);  // a disabled row is nothing with skip_disabled
  qarn_runtime_ui_handle_pointer(skip.ui, 256, 224, 100, 42, 0);
  // The row was already 1 when the section opened, because the first-row choice passed over the
  // disabled item. The click on row 0 leaves it there.
  EXPECT_EQ(skip.ui->row, 1u);

  // Touch layout at 256x224: rows 26 apart; the value "5" puts the left
  // arrow at x = 240 - 30 - 6 - 22 = 182, the right one at 218; y = 37..59.
  Menu t({menu_item("r", "S", QARN_RUI_RANGE, 0, 9), menu_item("x", "S", QARN_RUI_TOGGLE)}, 0, QARN_RUI_FLAG_TOUCH);
  t.host.values["r"] = 5;
  qarn_runtime_ui_open_section(t.ui, "S");
  t.host.take_log();
  struct Hit {
    int x, y;
    int32_t target;
    const char *log;
  };
  // The hits run in order on one menu: the left arrow takes 5 to 4, the right arrow brings it back
  // to 5, and the row body, target 1, writes nothing.
  const Hit hits[] = {{190, 45, 2, "set r=4; changed"}, {225, 45, 3, "set r=5; changed"}, {100, 45, 1, ""}};
  for (const Hit &h : hits) {
    qarn_runtime_ui_handle_pointer(t.ui, 256, 224, h.x, h.y, 1);
    EXPECT_EQ(t.ui->press_target, h.target) << h.x;
    qarn_runtime_ui_handle_pointer(t.ui, 256, 224, h.x, h.y, 0);
    EXPECT_EQ(t.host.take_log(), h.log) << h.x;
  }
  // Footer buttons: Back, Up, Down, Close at y = 187..209.
  QarnRuntimeUiLayout l;
  qarn_runtime_ui_layout(t.ui, 256, 224, &l);
  EXPECT_EQ(l.buttons[0].x, 14);
  EXPECT_EQ(l.buttons[0].w, 54);
  // Four buttons of width 54 with gaps of 4 give a pitch of 58, so they start at 14, 72, 130 and
  // 188.
  EXPECT_EQ(l.buttons[3].x, 14 + 3 * 58);
  EXPECT_EQ(l.buttons[0].y, 187);
  auto press_button = [&](int i) {
    int x = l.buttons[i].x + 5, y = l.buttons[i].y + 5;
    qarn_runtime_ui_handle_pointer(t.ui, 256, 224, x, y, 1);
    // Button targets follow the row and arrow targets, running from 4 for Back to 7 for Close.
    EXPECT_EQ(t.ui->press_target, 4 + i);
    qarn_runtime_ui_handle_pointer(t.ui, 256, 224, x, y, 0);
  };
  // The order matters: Down and Up need the two-row page, Back then leaves it for the section
  // list, and Close comes last because a closed menu takes no pointer input.
  press_button(2);  // Down
  EXPECT_EQ(t.ui->row, 1u);
  press_button(1);  // Up
  EXPECT_EQ(t.ui->row, 0u);
  press_button(0);  // Back
  EXPECT_EQ(t.ui->in_section, 0);
  press_button(3);  // Close
  EXPECT_EQ(t.ui->open, 0);
}

}  // namespace
