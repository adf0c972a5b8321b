// The keyboard-profile adapters of the ZAD ("zad", the PS1 profile) and the
// PS2 ("ps2"): one record each over the ZAD keyboard table (zad_binds.h),
// sharing its input ids.
#pragma once

#include "launcher/core/kb_profiles.h"

extern "C" {

// The ZAD inputs' names in a file and a profile ("up" .. "rs_right").
extern const char *const kZadKbpIds[24];

// The adapter for the PS1 profile id ("zad", also "psx") or "ps2"; null for
// any other id or a null id.
const KbProfileAdapter *qui_zad_kb_adapter(const char *id);

}  // extern "C"
