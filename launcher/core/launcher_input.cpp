// The game controllers the launcher screens read: up to 8 open controllers
// in private slots (a slot is free when its handle is null), opened when a
// poll first lists them and closed when a poll no longer does.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_text.h"

namespace {

// Tracks connected game controllers and reports their names, ids, gyro rates and buttons to the
// caller. A poll lists the controllers SDL sees, opens a handle for new ones, then closes the
// handles whose id is missing from that list. The button and rest queries find a handle by
// instance id, so they know a controller only after a poll has opened it. The slot table is shared
// without a lock, and shutdown closes whatever is still open.
struct PadSlot {
    int32_t instance_id;
    SDL_GameController *controller;
    bool gyro_enabled;
};

constexpr int kSlots = 8;
PadSlot g_slots[kSlots];

// The handle is tested before the id because a freed slot holds id 0, which SDL can also give to a
// real controller.
PadSlot *slot_of(int32_t instance_id) {
    for (PadSlot &s : g_slots)
        if (s.controller && s.instance_id == instance_id) return &s;
    return nullptr;
}

// Needs an open slot. The sensor is switched off while the handle is still valid; clearing the
// slot last marks it free.
void close_slot(PadSlot &s) {
    if (s.gyro_enabled) SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.controller);
    s = PadSlot{};
}

PadSlot *open_slot(int index, int32_t instance_id) {
    for (PadSlot &s : g_slots) {
        if (s.controller) continue;
        SDL_GameController *c = SDL_GameControllerOpen(index);
        // A failed open leaves the slot free, so the next poll tries again.
        if (!c) return nullptr;
        s = PadSlot{instance_id, c, false};
        const char *name = SDL_GameControllerName(c);
        char guid[40] = {};
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        char *mapping = SDL_GameControllerMapping(c);
        std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                     static_cast<unsigned>(instance_id), name && *name ? name : "Gamepad", guid[0] ? guid : "unknown",
                     mapping ? mapping : "");
        // SDL allocates the mapping string for the caller, who must release it with SDL_free.
        if (mapping) SDL_free(mapping);
        return &s;
    }
    return nullptr;
}

// A null slot, or a sensor that fails to start or read, leaves gyro_valid at the 0 the poll
// cleared it to. A failed start is tried again on the next poll.
void update_gyro(PadSlot *s, LauncherPadInfo *info, bool want) {
    if (!s) return;
    if (!want) {
        if (s->gyro_enabled) SDL_GameControllerSetSensorEnabled(s->controller, SDL_SENSOR_GYRO, SDL_FALSE);
        s->gyro_enabled = false;
        return;
    }
    if (!s->gyro_enabled && SDL_GameControllerHasSensor(s->controller, SDL_SENSOR_GYRO))
        s->gyro_enabled = SDL_GameControllerSetSensorEnabled(s->controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    float g[3] = {};
    if (s->gyro_enabled && SDL_GameControllerGetSensorData(s->controller, SDL_SENSOR_GYRO, g, 3) == 0) {
        info->gyro_valid = 1;
        info->gyro_rate = g[2];
    }
}

}  // namespace

int launcher_input_poll(LauncherPadInfo *pads, int capacity, int want_gyro) {
    if (!pads || capacity < 1) return 0;
    if (capacity > kSlots) capacity = kSlots;
    std::memset(pads, 0, sizeof *pads * static_cast<size_t>(capacity));
    int count = 0;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n && count < capacity; ++i) {
        if (!SDL_IsGameController(i)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0) continue;
        LauncherPadInfo &info = pads[count++];
        info.instance_id = id;
        const char *name = SDL_GameControllerNameForIndex(i);
        safe_copy(info.name, name && *name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), info.guid, sizeof info.guid);
        PadSlot *s = slot_of(id);
        // With no free slot or a failed open, s stays null: the controller is still listed, but
        // without gyro data.
        if (!s) s = open_slot(i, id);
        update_gyro(s, &info, want_gyro != 0);
    }
    for (PadSlot &s : g_slots) {
        if (!s.controller) continue;
        bool listed = false;
        // Compares with the list just built, so a controller left out because capacity ran out is
        // closed too.
        for (int k = 0; k < count; ++k) listed = listed || pads[k].instance_id == s.instance_id;
        if (!listed) close_slot(s);
    }
    return count;
}

uint32_t launcher_input_gamepad_button_mask(int32_t instance_id) {
    const PadSlot *s = slot_of(instance_id);
    if (!s) return 0;
    uint32_t mask = 0;
    // Bit b stands for SDL button b: buttons 0 and 2 held give 1 + 4 = 5.
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(s->controller, static_cast<SDL_GameControllerButton>(b))) mask |= 1u << b;
    return mask;
}

// An unknown id counts as at rest. Otherwise no button may be held and the six axes must lie
// within -7999..7999, so 8000 already counts as moved.
int launcher_input_gamepad_at_rest(int32_t instance_id) {
    const PadSlot *s = slot_of(instance_id);
    if (!s) return 1;
    if (launcher_input_gamepad_button_mask(instance_id) != 0) return 0;
    for (int a = 0; a < 6; ++a) {
        const int v = SDL_GameControllerGetAxis(s->controller, static_cast<SDL_GameControllerAxis>(a));
        if (v < -7999 || v > 7999) return 0;
    }
    return 1;
}

void launcher_input_shutdown() {
    for (PadSlot &s : g_slots)
        if (s.controller) close_slot(s);
}
