// Analog input contract rules. Stick magnitudes are taken as ints so that
// -128 has magnitude 128; digital deflection is compared as bytes.
#include "net/core/qnet_input_contract.h"

namespace {

int mag(int8_t v) { return v < 0 ? -static_cast<int>(v) : static_cast<int>(v); }

bool inside(int8_t x, int8_t y, int zone) { return mag(x) <= zone && mag(y) <= zone; }
bool inside(const qnet_input_contract_frame *f, int zone) { return inside(f->stick_x, f->stick_y, zone); }

int reach(const qnet_input_contract_frame *f) {
    int ax = mag(f->stick_x), ay = mag(f->stick_y);
    return ax > ay ? ax : ay;
}

bool axis_digital(int8_t v, uint8_t d) {
    uint8_t b = static_cast<uint8_t>(v);
    return d != 0 && (b == d || b == static_cast<uint8_t>(-d));
}

bool digital(int8_t x, int8_t y, uint8_t d) { return axis_digital(x, d) || axis_digital(y, d); }

bool analog(int8_t x, int8_t y, const qnet_input_contract_params *p) {
    return !inside(x, y, p->analog_zone) && !digital(x, y, p->digital_value);
}

int change(const qnet_input_contract_frame *a, const qnet_input_contract_frame *b, int *dx_out, int *dy_out) {
    int dx = static_cast<int>(a->stick_x) - b->stick_x;
    int dy = static_cast<int>(a->stick_y) - b->stick_y;
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    if (dx_out) *dx_out = dx;
    if (dy_out) *dy_out = dy;
    return dx > dy ? dx : dy;
}

bool same_sign_rule(int8_t o, int8_t n) {
    if (o > 0 && !(n > 0)) return false;
    if (o < 0 && !(n < 0)) return false;
    return true;
}

bool release(const qnet_input_contract_frame *a, const qnet_input_contract_frame *b,
             const qnet_input_contract_params *p) {
    int z = p->release_zone;
    if (inside(a, z)) return false;
    return inside(b, z) || reach(b) + z < reach(a);
}

bool sticks_equal(const qnet_input_contract_frame *a, const qnet_input_contract_frame *b) {
    return a->stick_x == b->stick_x && a->stick_y == b->stick_y;
}

int release_path(const qnet_input_contract_frame *a, const qnet_input_contract_frame *b,
                 const qnet_input_contract_params *p, const qnet_input_contract_hooks *h) {
    if (release(a, b, p)) return 0;
    if (h && h->release_hook && h->release_hook(h->user, b)) return 8;
    return qnet_input_contract_correction_is_significant(a, b, 0, p) ? 0 : 9;
}

int intent_path(const qnet_input_contract_frame *a, const qnet_input_contract_frame *b,
                const qnet_input_contract_params *p, const qnet_input_contract_hooks *h) {
    uint8_t d = p->digital_value;
    if (release(a, b, p)) return 0;
    if (inside(a, p->analog_zone) || digital(a->stick_x, a->stick_y, d)) return 0;
    if (inside(b, p->analog_zone) || digital(b->stick_x, b->stick_y, d)) return 0;
    if (!qnet_input_contract_stick_same_analog_intent(a->stick_x, a->stick_y, b->stick_x, b->stick_y, p)) return 0;
    if (qnet_input_contract_stick_dash_gate_disagree_x(a->stick_x, b->stick_x, p)) return 0;
    int dx = 0, dy = 0;
    int delta = change(a, b, &dx, &dy);
    if (h) {
        if (h->small_change_hook && h->small_change_hook(h->user, dx, dy, p->tiny_delta, a->predicted)) return 4;
        if (h->veto_hook && h->veto_hook(h->user)) return 0;
        if (a->predicted) {
            if (delta > p->small_delta) return 0;
            return h->predicted_small_hook && h->predicted_small_hook(h->user) ? 7 : 0;
        }
    } else if (a->predicted) {
        return 0;
    }
    if (p->tiny_delta != 0 && delta <= p->tiny_delta) return 5;
    if (static_cast<uint32_t>(p->tiny_delta) >= static_cast<uint32_t>(p->small_delta)) return 0;
    return delta <= p->small_delta ? 6 : 0;
}

} // namespace

void qnet_input_contract_params_init_defaults(qnet_input_contract_params *p) {
    if (!p) return;
    p->release_zone = 12;
    p->press_zone = 14;
    p->tiny_delta = 3;
    p->small_delta = 12;
    p->analog_zone = 12;
    p->direction_min = 8;
    p->spare_zone = 14;
    p->flip_min = 4;
    p->jump_max = 40;
    p->dash_gate = 56;
    p->digital_value = 85;
}

bool qnet_input_contract_stick_looks_analog(int8_t x, int8_t y, const qnet_input_contract_params *p) {
    return p && analog(x, y, p);
}

bool qnet_input_contract_stick_same_analog_intent(int8_t ox, int8_t oy, int8_t nx, int8_t ny,
                                                  const qnet_input_contract_params *p) {
    if (!p || !analog(ox, oy, p) || !analog(nx, ny, p)) return false;
    int dm = p->direction_min;
    if (mag(ox) >= dm && mag(nx) >= dm && !same_sign_rule(ox, nx)) return false;
    if (mag(oy) < dm || mag(ny) < dm) return true;
    return same_sign_rule(oy, ny);
}

bool qnet_input_contract_stick_dash_gate_disagree_x(int8_t ox, int8_t nx, const qnet_input_contract_params *p) {
    if (!p || p->dash_gate <= 0) return false;
    bool a = mag(ox) >= p->dash_gate, b = mag(nx) >= p->dash_gate;
    if (a != b) return true;
    if (a && b) return (ox > 0 && nx < 0) || (ox < 0 && nx > 0);
    return false;
}

bool qnet_input_contract_stick_replace_is_release(const qnet_input_contract_frame *a,
                                                  const qnet_input_contract_frame *b,
                                                  const qnet_input_contract_params *p) {
    return a && b && p && release(a, b, p);
}

int qnet_input_contract_stick_replace_decide(const qnet_input_contract_frame *a, const qnet_input_contract_frame *b,
                                             uint8_t mode, const qnet_input_contract_params *p,
                                             const qnet_input_contract_hooks *h) {
    if (!a || !b || !p) return 0;
    bool same_tick = a->tick == b->tick;
    bool same_buttons = a->buttons == b->buttons;
    if (same_tick && same_buttons && sticks_equal(a, b)) {
        if (a->predicted && h && h->same_row_hook && h->same_row_hook(h->user, b, mode, p)) return 1;
        return 2;
    }
    if (same_tick && !same_buttons) return mode ? 0 : release_path(a, b, p, h);
    if (h && same_buttons && h->same_buttons_hook && h->same_buttons_hook(h->user, b, mode)) return 3;
    if (mode == 0) return release_path(a, b, p, h);
    if (!same_buttons) return 0;
    return intent_path(a, b, p, h);
}

bool qnet_input_contract_correction_is_significant(const qnet_input_contract_frame *a,
                                                   const qnet_input_contract_frame *b, uint8_t mode,
                                                   const qnet_input_contract_params *p) {
    if (!a || !b || !p || a->buttons != b->buttons) return true;
    int t = p->release_zone;
    if (mode != 0) {
        uint8_t d = p->digital_value;
        if (d != 0) {
            if (axis_digital(a->stick_y, d) && !axis_digital(b->stick_y, d) && mag(a->stick_x) <= 14 &&
                mag(b->stick_x) <= 14 && mag(b->stick_y) <= 25)
                return false;
            if (axis_digital(a->stick_x, d) && !axis_digital(b->stick_x, d) && mag(a->stick_y) <= 14 &&
                mag(b->stick_y) <= 14 && mag(b->stick_x) <= 25)
                return false;
        }
        t = p->press_zone;
    }
    if (inside(a, t) && (!inside(b, t) || !inside(b, 25))) return true;
    if (mag(a->stick_x) > p->flip_min && mag(b->stick_x) > p->flip_min &&
        ((a->stick_x > 0) != (b->stick_x > 0)))
        return true;
    int dx = 0, dy = 0;
    int delta = change(a, b, &dx, &dy);
    if (dx > p->jump_max || dy > p->jump_max) return true;
    if (t == 0) return !sticks_equal(a, b);
    return delta > t;
}

int qnet_input_contract_classify_correction(const qnet_input_contract_frame *a, const qnet_input_contract_frame *b,
                                            const qnet_input_contract_params *p) {
    if (!a || !b || !p) return 5;
    if (a->buttons != b->buttons) return 0;
    if (release(a, b, p)) return 1;
    if (inside(a, p->press_zone) && !inside(b, p->press_zone)) return 2;
    uint8_t d = p->digital_value;
    if (inside(a, p->analog_zone) || digital(a->stick_x, a->stick_y, d) || digital(b->stick_x, b->stick_y, d) ||
        inside(b, p->analog_zone) ||
        !qnet_input_contract_stick_same_analog_intent(a->stick_x, a->stick_y, b->stick_x, b->stick_y, p))
        return 5;
    int delta = change(a, b, nullptr, nullptr);
    if (p->tiny_delta != 0 && delta <= p->tiny_delta) return 3;
    if (p->tiny_delta < p->small_delta && delta <= p->small_delta) return 4;
    return 5;
}
