// The standard item builder. Rows follow the fixed table below in its order,
// each only when its feature bit is set; the game's items are copied behind
// them. Item strings point to static texts (and the game's own strings, which
// must outlive the menu); the item, prompt and view-mode arrays are handed to
// the menu, which frees them.
#include "ui/qarn_runtime_settings.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "ui/qarn_runtime_ui_alloc.h"

namespace {

// A choice's position in its array is the setting's value, so reordering these strings changes
// what a value means. The rows below repeat each array's length and set max to the length minus
// one; keep all three in step.
const char *const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilter[] = {"Nearest", "Linear"};
const char *const kFmvFilter[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Tells where a row's upper bound comes from: the table itself, or a field of the caller's
// configuration.
enum class Max { Fixed, WindowScale, ResolutionScale, StateSlot };

// One table row, copied into a menu item when its feature is on. `bit` is a bit position, not a
// mask, and several rows may share one.
struct StdRow {
  int bit;
  const char *id;
  const char *section;
  const char *label;
  int32_t kind;
  int32_t min, max, step;
  // For any value but Fixed, the `max` column is ignored and the switch in the builder supplies
  // the bound, including its own fallback.
  Max max_from;
  const char *const *choices;
  size_t choice_count;
  const char *prompt;
  const char *help;
};

constexpr int32_t T = QARN_RUI_TOGGLE, R = QARN_RUI_RANGE, C = QARN_RUI_CHOICE, A = QARN_RUI_ACTION;

// Table order is item order and is independent of the bit numbers. Bit 19 drives two rows, which
// the item count in the builder has to allow for. The view mode row has no choices here because
// they depend on the configuration and are attached later.
const StdRow kRows[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", C, 0, 2, 1, Max::Fixed, kFullscreen, 3, nullptr,
     "Choose windowed or fullscreen output."},
    {1, "display.window_scale", "Display", "Window scale", R, 1, 8, 1, Max::WindowScale, nullptr, 0, nullptr,
     "Resize the window in native-size steps."},
    {2, "display.view_mode", "Display", "View mode", C, 0, 2, 1, Max::Fixed, nullptr, 0, nullptr,
     "Native, fixed widescreen, or live window aspect."},
    {3, "display.widescreen_hud", "Display", "Edge HUD", T, 0, 1, 1, Max::Fixed, nullptr, 0, nullptr,
     "Anchor status groups to widescreen edges."},
    {19, "display.menu_dim", "Display", "Game dimming", R, 0, 100, 10, Max::Fixed, nullptr, 0, nullptr,
     "How dark the game gets behind a menu."},
    {19, "display.menu_opacity", "Display", "Menu opacity", R, 0, 100, 10, Max::Fixed, nullptr, 0, nullptr,
     "How solid the menus' backgrounds are."},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", T, 0, 1, 1, Max::Fixed, nullptr, 0, nullptr,
     "Snap output to whole native-pixel multiples."},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", T, 0, 1, 1, Max::Fixed, nullptr, 0, nullptr,
     "Smooth the final game image."},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", C, 0, 1, 1, Max::Fixed, kTextureFilter, 2,
     nullptr, "Choose nearest or linear sampling."},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", C, 0, 3, 1, Max::Fixed, kFmvFilter, 4, nullptr,
     "Choose how full-motion video is scaled up."},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", R, 1, 8, 1, Max::ResolutionScale, nullptr, 0,
     nullptr, "Set the internal rendering resolution."},
    {8, "graphics.color_correction", "Graphics", "Color correction", T, 0, 1, 1, Max::Fixed, nullptr, 0, nullptr,
     "Use display-aware handheld color correction."},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", T, 0, 1, 1, Max::Fixed, nullptr, 0, nullptr,
     "Simulate the original LCD response."},
    {10, "audio.enabled", "Audio", "Audio", T, 0, 1, 1, Max::Fixed, nullptr, 0, nullptr,
     "Enable or mute game audio output."},
    {11, "audio.volume", "Audio", "Volume", R, 0, 100, 5, Max::Fixed, nullptr, 0, nullptr,
     "Set the in-game mixer volume."},
    {12, "system.resume", "System", "Resume game", A, 0, 0, 0, Max::Fixed, nullptr, 0, nullptr,
     "Close settings and return to the game."},
    {21, "system.state_slot", "System", "State slot", R, 1, 10, 1, Max::StateSlot, nullptr, 0, nullptr,
     "The slot Save state and Load state use."},
    {13, "system.save_state", "System", "Save state", A, 0, 0, 0, Max::Fixed, nullptr, 0, nullptr,
     "Save the current state."},
    {14, "system.load_state", "System", "Load state", A, 0, 0, 0, Max::Fixed, nullptr, 0, nullptr,
     "Load the current state slot."},
    {20, "system.pause_in_menu", "System", "Pause in menu", T, 0, 1, 1, Max::Fixed, nullptr, 0, nullptr,
     "Hold the game while a menu is open."},
    {15, "system.reset", "System", "Reset game", A, 0, 0, 0, Max::Fixed, nullptr, 0, nullptr,
     "Reset the emulated machine."},
    {17, "system.return_to_launcher", "System", "Return to launcher", A, 0, 0, 0, Max::Fixed, nullptr, 0,
     "Press again for the launcher", "Close the game, open the launcher. Press twice."},
    {18, "system.quit", "System", "Quit game", A, 0, 0, 0, Max::Fixed, nullptr, 0, "Press again to quit",
     "Close the game. Press twice."},
};

// Zero and negative limits count as unset: with a fallback of 8, an input of 0 gives 8 and an
// input of 4 gives 4.
int32_t or_default(int32_t v, int32_t fallback) { return v > 0 ? v : fallback; }

}  // namespace

// Builds the item array and its side arrays, then creates the menu from them. Returns null for a
// null configuration, when no items are asked for, or when an allocation or the menu's creation
// fails; the arrays made so far are freed in the failure cases.
QarnRuntimeUi *qarn_runtime_ui_create_standard(const QarnRuntimeUiStandardConfig *cfg) {
  if (!cfg) return nullptr;
  const uint64_t f = cfg->features;
  // An upper bound on the rows written: one per set feature bit, one more because the backdrop
  // feature yields two rows, plus the game's items. A further row sharing a bit needs its own
  // addition here, or the fill loop runs past the array. The final count is taken from `pos`, not
  // from this.
  size_t n = (size_t)std::popcount(f) + ((f & QARN_RUI_STD_MENU_BACKDROP) ? 1 : 0) + cfg->extra_item_count;
  if (n == 0) return nullptr;

  auto *items = static_cast<QarnRuntimeUiItem *>(qarn_runtime_ui_calloc(n, sizeof(QarnRuntimeUiItem)));
  const char **prompts = nullptr;
  const char **labels = nullptr;
  int32_t *values = nullptr;
  bool ok = items != nullptr;
  // The prompt array runs parallel to the items and exists only when one of the two features whose
  // rows carry a prompt is on. A new row with a prompt must have its feature added to this test,
  // since the fill loop writes through the pointer unchecked.
  if (ok && (f & (QARN_RUI_STD_RETURN_TO_LAUNCHER | QARN_RUI_STD_QUIT))) {
    prompts = static_cast<const char **>(qarn_runtime_ui_calloc(n, sizeof(const char *)));
    ok = prompts != nullptr;
  }
  // Native is counted unconditionally; bits 1 and 2 of view_modes each add one more mode. The loop
  // that fills the labels must apply the same rule.
  size_t view_count = 1 + ((cfg->view_modes >> 1) & 1) + ((cfg->view_modes >> 2) & 1);
  if (ok && (f & QARN_RUI_STD_VIEW_MODE)) {
    labels = static_cast<const char **>(qarn_runtime_ui_calloc(view_count, sizeof(const char *)));
    values = labels ? static_cast<int32_t *>(qarn_runtime_ui_calloc(view_count, sizeof(int32_t))) : nullptr;
    ok = labels && values;
  }
  // Each allocation is skipped once an earlier one has failed, so pointers may still be null here;
  // free accepts that.
  if (!ok) {
    free(items);
    free(prompts);
    free(labels);
    free(values);
    return nullptr;
  }
  if (labels) {
    static const char *const kViewDefaults[3] = {"Native", "16:9 fixed", "Adaptive"};
    size_t k = 0;
    for (int v = 0; v < 3; ++v) {
      // Skipped modes leave no gap in the list, so the position no longer equals the mode and
      // `values` records the real number. With view_modes = 4, the labels are Native and Adaptive
      // and the values are 0 and 2.
      if (v > 0 && !(cfg->view_modes & (1u << v))) continue;
      labels[k] = cfg->view_labels[v] ? cfg->view_labels[v] : kViewDefaults[v];
      values[k] = v;
      ++k;
    }
  }

  size_t pos = 0;
  for (const StdRow &r : kRows) {
    if (!(f & (1ull << r.bit))) continue;
    // The array came zero-filled, so fields not assigned below, such as the choices of a toggle,
    // stay null or zero.
    QarnRuntimeUiItem &it = items[pos];
    it.id = r.id;
    it.section = r.section;
    it.label = r.label;
    it.help = r.help;
    it.kind = r.kind;
    it.min = r.min;
    it.step = r.step;
    switch (r.max_from) {
      case Max::Fixed: it.max = r.max; break;
      case Max::WindowScale: it.max = or_default(cfg->window_scale_max, 8); break;
      case Max::ResolutionScale: it.max = or_default(cfg->resolution_scale_max, 8); break;
      case Max::StateSlot: it.max = or_default(cfg->state_slot_max, 10); break;
    }
    if (r.choices) {
      it.choices = r.choices;
      // The view mode row is recognised by its bit number, because its choices are the arrays
      // built above rather than a static table.
      it.choice_count = r.choice_count;
    } else if (r.bit == 2) {
      it.choices = labels;
      it.choice_values = values;
      it.choice_count = view_count;
    }
    if (r.prompt) prompts[pos] = r.prompt;
    ++pos;
  }
  if (cfg->extra_items && cfg->extra_item_count) {
    // A shallow copy: the structures are duplicated, but the strings and arrays they point to are
    // still the game's. Their slots in the prompt array stay null.
    memcpy(items + pos, cfg->extra_items, cfg->extra_item_count * sizeof(QarnRuntimeUiItem));
    pos += cfg->extra_item_count;
  }

  // Works on a copy so that the caller's configuration is left alone; any items and count already
  // set in its base are replaced.
  QarnRuntimeUiConfig base = cfg->base;
  base.items = items;
  base.item_count = pos;
  QarnRuntimeUi *ui = qarn_runtime_ui_create(&base);
  // Ownership has not passed to the menu yet, so the arrays are still released here.
  if (!ui) {
    free(items);
    free(prompts);
    free(labels);
    free(values);
    return nullptr;
  }
  // From here on the menu owns the four arrays. They must stay alive as long as it does, since its
  // items point into the label and value arrays.
  ui->owned_items = items;
  ui->owned_view_labels = labels;
  ui->owned_view_values = values;
  ui->confirm_prompts = prompts;
  return ui;
}
