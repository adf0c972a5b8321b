// A game's controller profile, part of the game's host contract
// (cyc_host_extras_table::input_profile points at one): the labels and
// default bindings of its L and R buttons and its controller shortcuts.
// The window's input evaluation (host/cyc_input.h) applies it.
#pragma once

// The window's shortcuts, in this order: disk, menu, fast_forward,
// screenshot, fullscreen, state_menu, rewind.
enum { CYC_SHORTCUTS = 7 };

// A game's controller profile; any text may be null.
struct cyc_input_profile {
    const char *id;
    const char *label_l;
    const char *label_r;
    const char *key_l;
    const char *key_r;
    const char *pad_l;
    const char *pad_r;
    const char *shortcut_pad[CYC_SHORTCUTS];
};
