// The keyboard-profile adapter: how the console-neutral profile store reaches
// one console's keys. One constant record per console; the data argument of
// every callback is the adapter's context text (the path of the console's
// binding file), handed through unchanged. Codes are SDL scancodes 1..511,
// 0 unbound (513..517 mouse buttons where a console has them).
#pragma once

#include <cstdint>

extern "C" {

struct KbProfileAdapter {
    const char *id;          // the console's profile id; also its profile folder's name
    const char *folder_env;  // variable overriding the whole folder; may be null
    const char *folder;      // folder below the application-data folder ("/"); may be null
    const void *own;         // belongs to the adapter; unused by the store
    int32_t players;
    int32_t buttons;  // 1..32
    int32_t slots;    // 1 or 2; slot 1 is the alternate key
    const char *const *key_names;  // one per button: the keys of a profile file
    int32_t (*get)(const KbProfileAdapter *adapter, const char *data, int player, int button, int slot);
    int32_t (*default_key)(const KbProfileAdapter *adapter, int player, int button, int slot);
    // Installs buttons x slots codes (button-major) and saves the binding file.
    void (*apply)(const KbProfileAdapter *adapter, const char *data, int player, const int32_t *codes);
    // Optional hooks (null when the store's own rules serve).
    void (*reset)(const KbProfileAdapter *adapter, const char *data, int player);
    int (*save_file)(const KbProfileAdapter *adapter, const char *data, int player, const char *path);
    int (*load_file)(const KbProfileAdapter *adapter, const char *data, int player, const char *path);
    int (*matches_file)(const KbProfileAdapter *adapter, const char *data, int player, const char *path);
    int (*is_default)(const KbProfileAdapter *adapter, const char *data, int player);
};

}  // extern "C"
