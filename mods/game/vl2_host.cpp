// Host-contract merge: single-valued slots take the first non-empty value in
// merge order, option rows are appended up to 64, and the merged callbacks
// call every mod's slot in merge order with that mod's own user value.
#include "mods/game/vl2_host.h"

#include <cstring>

#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_slowdown.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws.h"

namespace {

// The runtime gets the address of this one record, so a later merge rewrites it in place and
// pointers already returned stay valid but show the new contents.
cyc_host_extras_table s_merged{};
// Borrowed pointers to the mods' own records. The merged callbacks read through them long after
// the merge, so a record passed in must outlive it.
const cyc_host_extras_table *s_part[VL2_HOST_PARTS_MAX];
int s_parts = 0;
cyc_host_option s_options[VL2_HOST_OPTION_MAX];
int s_option_count = 0;
bool s_ready = false;
int s_merges = 0;

void m_power_on(void *) {
    for (int i = 0; i < s_parts; ++i)
        if (s_part[i]->power_on) s_part[i]->power_on(s_part[i]->user);
}

void m_frame_begin(void *) {
    for (int i = 0; i < s_parts; ++i)
        if (s_part[i]->frame_begin) s_part[i]->frame_begin(s_part[i]->user);
}

void m_frame_end(void *) {
    // Pending tiles are composed ahead of the loop, so this step comes before the mods' own
    // frame_end slots, whatever the merge order.
    if (vl2_bp_tiles_pending()) vl2_ws_precompose();
    for (int i = 0; i < s_parts; ++i)
        if (s_part[i]->frame_end) s_part[i]->frame_end(s_part[i]->user);
}

void m_state_loaded(void *) {
    for (int i = 0; i < s_parts; ++i)
        if (s_part[i]->state_loaded) s_part[i]->state_loaded(s_part[i]->user);
}

void m_tcp_setup(void *) {
    for (int i = 0; i < s_parts; ++i)
        if (s_part[i]->tcp_setup) s_part[i]->tcp_setup(s_part[i]->user);
}

void m_audio_mix(void *, i16 *samples, size_t count) {
    for (int i = 0; i < s_parts; ++i)
        if (s_part[i]->audio_mix) s_part[i]->audio_mix(s_part[i]->user, samples, count);
}

void m_input(void *, u8 *pads) {
    for (int i = 0; i < s_parts; ++i)
        if (s_part[i]->input) s_part[i]->input(s_part[i]->user, pads);
}

void m_event(void *, const void *event, u32 value) {
    for (int i = 0; i < s_parts; ++i)
        if (s_part[i]->event) s_part[i]->event(s_part[i]->user, event, value);
}

// True when one of the part's own option rows has exactly this name. Rows without a name are
// skipped, as strcmp needs two real strings.
bool claims(const cyc_host_extras_table *part, const char *name) {
    for (u64 r = 0; r < part->option_count; ++r)
        if (part->options[r].name && std::strcmp(part->options[r].name, name) == 0) return true;
    return false;
}

bool m_option(void *, const char *name, const char *value) {
    // The name is noted before it is dispatched, so the net profile learns of it even when no mod
    // claims it or the claiming mod refuses the value. A null name is tolerated there and refused
    // on the next line.
    vl2_net_note_option(name);
    if (!name) return false;
    for (int i = 0; i < s_parts; ++i) {
        const cyc_host_extras_table *part = s_part[i];
        // The first part that both lists the name and has a handler decides alone. Its false is
        // final, and a later part listing the same name is not asked.
        if (part->option && part->options && claims(part, name)) return part->option(part->user, name, value);
    }
    return false;
}

// Runs once for each part, in merge order, on a record that started cleared, so a slot that is
// already filled belongs to an earlier part. Slots that work together, such as the view count with
// its getter and setter, are taken as a group from one part and not mixed.
void take_single_slots(const cyc_host_extras_table &p) {
    cyc_host_extras_table &m = s_merged;
    if (!m.input_profile) m.input_profile = p.input_profile;
    if (!m.present && p.present) {
        m.present = p.present;
        // The merged record has a single user value. The merged callbacks ignore it and pass each
        // part its own, so it can follow the part that supplies present.
        m.user = p.user;
    }
    if (!m.view_count && p.view_count) {
        m.view_count = p.view_count;
        m.get_view = p.get_view;
        m.set_view = p.set_view;
    }
    if (!m.menu_page && p.menu_page) {
        m.menu_page = p.menu_page;
        m.menu_state = p.menu_state;
        m.menu_ops = p.menu_ops;
    }
    if (!m.settings_load && p.settings_load) {
        m.settings_load = p.settings_load;
        m.settings_save = p.settings_save;
    }
    if (!m.audio_rate) m.audio_rate = p.audio_rate;
}

}  // namespace

const cyc_host_extras_table *vl2_host_merge(const cyc_host_extras_table *const *parts, int count) {
    ++s_merges;
    s_ready = true;
    // Without this clearing, the "first non-empty wins" tests in take_single_slots would keep
    // values from an earlier merge.
    s_merged = cyc_host_extras_table{};
    s_parts = 0;
    s_option_count = 0;
    // Null entries are skipped and use up no place: with {A, null, B} the parts become A and B,
    // and the limit of 16 counts just those two.
    for (int i = 0; i < count && s_parts < VL2_HOST_PARTS_MAX; ++i)
        if (parts[i]) s_part[s_parts++] = parts[i];
    for (int i = 0; i < s_parts; ++i) {
        const cyc_host_extras_table &p = *s_part[i];
        take_single_slots(p);
        // Rows beyond the 64th are left out of the merged list without a message. Dispatch does
        // not depend on that list, because m_option searches the parts' own rows.
        for (u64 r = 0; p.options && r < p.option_count; ++r)
            if (s_option_count < VL2_HOST_OPTION_MAX) s_options[s_option_count++] = p.options[r];
    }
    s_merged.options = s_options;
    s_merged.option_count = static_cast<u64>(s_option_count);
    s_merged.power_on = m_power_on;
    s_merged.frame_begin = m_frame_begin;
    s_merged.frame_end = m_frame_end;
    s_merged.option = m_option;
    s_merged.tcp_setup = m_tcp_setup;
    s_merged.input = m_input;
    s_merged.event = m_event;
    s_merged.audio_mix = m_audio_mix;
    s_merged.state_loaded = m_state_loaded;
    return &s_merged;
}

int vl2_host_merge_count() { return s_merges; }

const cyc_host_extras_table *cyc_host_extras() {
    // The merge happens on the first call. If vl2_host_merge has already run with other records,
    // that result is returned and the built-in list is not used.
    if (s_ready) return &s_merged;
    // The order here is the precedence: for a single-valued slot that two mods fill, the earlier
    // one wins, and fanned-out calls reach the mods in this order.
    const cyc_host_extras_table *const seven[] = {vl2_ws_extras(),      vl2_bp_extras(),      vl2_slowdown_extras(),
                                                  vl2_brask_extras(),   vl2_weapons_extras(), vl2_coop_extras(),
                                                  vl2_coop_menu_extras()};
    return vl2_host_merge(seven, 7);
}
