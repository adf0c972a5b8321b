// Disc sets and disc verification: one path per disc of a multi-disc game
// (the player's override, else the description's suggested path), the
// selected disc kept in step with whatever file is chosen, sibling discs
// filled from the name of one that exists, and the game's verdict on the
// chosen disc with its serial warning. Main thread only. Every accessor
// answers 0, -1, "" or false for a null model or an index outside the set.
#pragma once

#include <cstddef>

#include "launcher/core/launcher_model.h"

// Selects disc index (not already selected) and chooses its path; a
// selected save-slot start entry of another disc is dropped.
void launcher_model_select_disc(LauncherModel *m, int index);
// Sets the player's path of one disc (null: empty). A ".sbi" path is paired
// with the disc's current path through the game's SBI function first; the
// selected disc's path is chosen again.
void launcher_model_set_disc_path(LauncherModel *m, int index, const char *path);
// Fills missing disc paths from an existing sibling's name ("disc 1" ->
// "disc 2"); returns how many it filled.
int launcher_model_autofill_sibling_discs(LauncherModel *m);

int launcher_model_disc_count(const LauncherModel *m);
// The selected index clamped into the set; -1 without discs.
int launcher_model_disc_selected(const LauncherModel *m);
// The row's number, or index + 1 when it is 0 or less.
int launcher_model_disc_number(const LauncherModel *m, int index);
// The row's label, else "Disc %d" (kept in the model's scratch text).
const char *launcher_model_disc_label(LauncherModel *m, int index);
const char *launcher_model_disc_path(const LauncherModel *m, int index);
// The suggested path's last component.
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int index);
// The disc's path is set and opens for reading.
bool launcher_model_disc_ready(const LauncherModel *m, int index);

// Verdict queries of the game panel.
bool launcher_model_disc_serial_ok(const LauncherModel *m);
bool launcher_model_disc_serial_refused(const LauncherModel *m);
bool launcher_model_disc_refused_by_setup(const LauncherModel *m);
// The serial warning or the track note into buf; returns buf ("" for a
// null buf or size 0). *warning (when given) tells whether it is a warning.
const char *launcher_model_disc_note(const LauncherModel *m, char *buf, size_t size, bool *warning);
// True on the two frames after a new serial warning appears.
bool launcher_model_disc_note_reveal(LauncherModel *m);
// The scroll change (pixels) that brings an item into a scrolled view.
float launcher_model_scroll_into_view(float item_top, float item_bottom, float view_top, float view_bottom,
                                      float margin);

// The path without its last component's extension, '\' as '/', ASCII lower
// case (512-byte out); the last component's stem in lower case (128-byte
// out). Each returns the output's length, 0 for none.
int lm_path_key(const char *path, char *out);
int lm_path_stem(const char *path, char *out);

// Verifies the chosen disc again (disc profiles): the game's check, else a
// default verdict for a chosen file.
void lm_verify_disc(LauncherModel *m);
