// The save-state browser (twelve slots beside the quick slot, each a state
// file with a thumbnail file) and rewind (a history of whole-machine
// snapshots every few frames, kept in a snapshot ring), drawn as ImGui
// windows inside the overlay's context. Serialising and loading go through
// the host record only. Main thread only.
//
// Slot n (1-12) of base "dir/name.ext" is "dir/name.slotNN.ext" (a base
// without an extension gets ".slotNN" appended); its thumbnail file is that
// path + ".thumb": the SHA-1 of the state file (20 bytes), then 192 x 108
// pixels 0xAARRGGBB little-endian. A thumbnail shows only while its digest
// matches the state file beside it.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/cyc_state_thumb.h"
#include "ui/cyc_ui_host.h"


// Copies the record, makes the ring and loads the browser font when present
// (call with the overlay's ImGui context current).
void cyc_state_ui_init(SDL_Renderer *renderer, const cyc_ui_host *host);
// Clears the history, frees the ring and every texture, closes the view.
void cyc_state_ui_shutdown();
// Depth clamped to 4-240, interval to 1-60; new values clear the history.
void cyc_state_ui_configure(bool enabled, int depth, int interval);
void cyc_state_ui_reset();
// Fits the picture into the live 192 x 108 thumbnail and notes whether it is
// the machine's own 256 x 240 picture (which the rewind snapshots hold, so the
// rewind preview can show it whole); ignored for bad sizes.
void cyc_state_ui_picture(const uint32_t *argb, int width, int height);
bool cyc_state_ui_capture_due(long frame);
void cyc_state_ui_frame(long frame);
// Opens a view (rewind or slots), or closes it when it is the open one; false
// (with a message) while states are unusable.
bool cyc_state_ui_open(bool rewind);
void cyc_state_ui_close();
bool cyc_state_ui_is_open();
void cyc_state_ui_event(const SDL_Event *event);
// Draws the open view into the current ImGui frame.
void cyc_state_ui_render();
// The browser's JSON members (no braces); returns the formatted length.
int cyc_state_ui_status(char *buffer, size_t size);

// Slot n's state file path for a base path ("" for n outside 1-12).
std::string cyc_state_ui_slot_path(const char *base, int n);

// What the last drawn frame showed: window and Close button rectangles (x, y,
// w, h, display pixels), the height of the slot grid or preview box, the
// large preview's source size (256 x 240 the machine's picture from the
// snapshot, 192 x 108 the thumbnail, 0 none) and its rectangle, the rewind
// age line and the strip's captions.
struct cyc_state_ui_layout {
    bool compact;
    float window[4];
    float close[4];
    float body_h;
    int preview_w, preview_h;
    float preview[4];
    char age[48];
    int strip_count;
    char strip[5][24];
};

// Read-only views for tests and the window's status.
struct cyc_state_ui_view {
    int mode;  // 0 closed, 1 slots, 2 rewind
    int selected;
    int cursor;
    int columns;
    size_t history_count;
    uint64_t history_bytes;
    long last_capture;
    bool enabled;
    int depth;
    int interval;
    const char *message;
    const uint32_t *live;  // 192 x 108, or null while invalid
    bool font;             // the browser's own font loaded
    cyc_state_ui_layout drawn;
};
void cyc_state_ui_inspect(cyc_state_ui_view *out);
// History entry i's frame (oldest first), or -1.
long cyc_state_ui_history_frame(size_t index);
// Slot i (0-11): whether it exists and its thumbnail is valid; its date text.
bool cyc_state_ui_slot_info(int index, bool *exists, bool *thumb_valid, const char **date);
