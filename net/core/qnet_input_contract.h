// Analog input contract: whether a corrected input row needs a replay.
// Pure functions of two contract frames, a parameter record and optional
// hooks; no state. Replace outcomes 0 and 1 need a replay, 2..9 do not.
#pragma once
#include <cstdint>

struct qnet_input_contract_frame {
    uint32_t tick;
    uint16_t buttons;
    int8_t stick_x;
    int8_t stick_y;
    uint8_t predicted;
};

struct qnet_input_contract_params {
    int32_t release_zone;
    int32_t press_zone;
    int32_t tiny_delta;
    int32_t small_delta;
    int32_t analog_zone;
    int32_t direction_min;
    int32_t spare_zone;
    int32_t flip_min;
    int32_t jump_max;
    int32_t dash_gate;
    uint8_t digital_value;
};

struct qnet_input_contract_hooks {
    void *user;
    bool (*same_row_hook)(void *user, const qnet_input_contract_frame *next, uint8_t mode,
                          const qnet_input_contract_params *params);
    bool (*same_buttons_hook)(void *user, const qnet_input_contract_frame *next, uint8_t mode);
    bool (*small_change_hook)(void *user, int32_t dx, int32_t dy, int32_t tiny_delta, uint8_t old_predicted);
    bool (*veto_hook)(void *user);
    bool (*predicted_small_hook)(void *user);
    bool (*release_hook)(void *user, const qnet_input_contract_frame *next);
};

// Writes the default parameters; a null record is ignored.
void qnet_input_contract_params_init_defaults(qnet_input_contract_params *params);

// The replace outcome 0..9 for the old frame (simulated) and the new one
// (corrected). Null frames or parameters give 0 (a replay).
int qnet_input_contract_stick_replace_decide(const qnet_input_contract_frame *old_frame,
                                             const qnet_input_contract_frame *new_frame, uint8_t mode,
                                             const qnet_input_contract_params *params,
                                             const qnet_input_contract_hooks *hooks);

// True when the correction matters; a missing frame (or parameters) counts
// as significant.
bool qnet_input_contract_correction_is_significant(const qnet_input_contract_frame *old_frame,
                                                   const qnet_input_contract_frame *new_frame, uint8_t mode,
                                                   const qnet_input_contract_params *params);

// 0 buttons differ, 1 release, 2 press, 3 tiny, 4 small, 5 anything else
// (also for missing frames).
int qnet_input_contract_classify_correction(const qnet_input_contract_frame *old_frame,
                                            const qnet_input_contract_frame *new_frame,
                                            const qnet_input_contract_params *params);

bool qnet_input_contract_stick_looks_analog(int8_t x, int8_t y, const qnet_input_contract_params *params);
bool qnet_input_contract_stick_same_analog_intent(int8_t old_x, int8_t old_y, int8_t new_x, int8_t new_y,
                                                  const qnet_input_contract_params *params);
bool qnet_input_contract_stick_dash_gate_disagree_x(int8_t old_x, int8_t new_x,
                                                    const qnet_input_contract_params *params);
// The release rule; missing frames give false.
bool qnet_input_contract_stick_replace_is_release(const qnet_input_contract_frame *old_frame,
                                                  const qnet_input_contract_frame *new_frame,
                                                  const qnet_input_contract_params *params);
