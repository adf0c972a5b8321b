// The game's one host contract: the seven game mods' own records merged into
// the record that cyc_host_extras returns, with the runtime's calls fanned
// out to the mods in merge order.
#pragma once
#include "cyc/cyc_session.h"

constexpr int VL2_HOST_OPTION_MAX = 64;
constexpr int VL2_HOST_PARTS_MAX = 16;

// Merges the records (at most 16, in merge order) into the one merged record,
// replacing any earlier merge; returns it. cyc_host_extras merges the seven
// game mods once.
const cyc_host_extras_table *vl2_host_merge(const cyc_host_extras_table *const *parts, int count);
// How many merges have run in this process.
int vl2_host_merge_count();
