// The binding stores of the family's other consoles as the binding model
// calls them (launcher/consoles, C linkage): the ZAD (PS1/PS2) keyboard and
// pad stores, the N64 bindings and pad store, the Genesis and Game Boy
// bindings, and the input.ini pad store driven by a console description, of
// which the launcher core keeps its own for the GBA. Programs link
// launcher_consoles beside launcher_binds; the binding model's tests link a
// recording double in its place.
#pragma once

#include "launcher/consoles/gb_binds.h"
#include "launcher/consoles/genesis_binds.h"
#include "launcher/consoles/n64_binds.h"
#include "launcher/consoles/n64_pad_binds.h"
#include "launcher/consoles/pad_binds.h"
#include "launcher/consoles/zad_binds.h"
#include "launcher/consoles/zad_pad_binds.h"

// The GBA pad store: up, down, left, right, a, b, l, r, start, select and
// the same ten with "_alt" (20 inputs, the second ten unbound by default).
extern const qui_pad_binds_spec kQuiGbaPadSpec;
