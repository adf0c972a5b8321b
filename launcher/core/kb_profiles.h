// Keyboard profiles: one player's keys saved under a name, one INI file per
// profile ("<name>.ini") in a folder per console, and the store that lists,
// saves, loads, renames and deletes them and tells which profile a player is
// using. The store is console-neutral: it reaches a console's keys only
// through the console's adapter record. The data argument of every callback
// is the adapter's context text (the path of the console's binding file),
// handed through unchanged. Codes are SDL scancodes 1..511, 0 unbound, and
// for the "snes" adapter 513..517 for mouse buttons 1..5.
//
// Names: at most 32 characters of letters, digits, space and "()+-._", no
// leading or trailing space or dot, no device name ("con", "com1" ...) before
// the first dot; "Default" (any case) stands for the console's defaults and
// has no file. Names are compared ignoring the case of A-Z; on a folder that
// tells case apart the first file in list order answers for its name, and an
// overwrite keeps the file's spelling.
//
// Process-wide state: a listing generation bumped by every change made
// through the store and by qui_kbp_invalidate, and an in-use cache per player
// (0..7) that the generation and the player's key hash invalidate. Main
// thread only.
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

// Result codes of save as, load, rename and delete.
enum : int {
    QUI_KBP_OK = 0,
    QUI_KBP_BAD_NAME = 1,
    QUI_KBP_RESERVED = 2,
    QUI_KBP_EXISTS = 3,
    QUI_KBP_NOT_FOUND = 4,
    QUI_KBP_UNREADABLE = 5,
    QUI_KBP_FAILED = 6,
};

// Name list entries: a name of up to 32 characters and its terminator.
#define QUI_KBP_NAME_SIZE 33
// Files a listing accepts at most.
#define QUI_KBP_MAX_LISTED 128

// The console's profile folder into buf: the adapter's folder variable when
// set, else $QARN_UI_KEYBOARD_PROFILES_DIR/<id>, else the application-data
// folder ($XDG_CONFIG_HOME, else $HOME/.config) with the adapter's folder or
// "qarn-ui/keyboard-profiles/<id>". Returns 1, or 0 with buf emptied for a
// null adapter, an empty id, no application-data folder or a result that
// does not fit size.
int qui_kbp_dir(const KbProfileAdapter *adapter, char *buf, int size);
// 0 for a good name, 1 for a bad one, 2 for "Default" in any case.
int qui_kbp_check_name(const char *name);
// Entry 0 is "Default", then the folder's profiles sorted; returns the
// entries filled (0 for null entries or capacity <= 0).
int qui_kbp_list(const char *folder, char (*entries)[QUI_KBP_NAME_SIZE], int capacity);
// Saves player's current keys as folder/<name>.ini (folder created when
// missing). Result code; a failed save keeps the previous file and leaves no
// temporary file.
int qui_kbp_save_as(const KbProfileAdapter *adapter, const char *folder, const char *name, const char *data,
                    int player, int overwrite);
// Installs the named profile (or the defaults for "Default"). Result code.
int qui_kbp_load(const KbProfileAdapter *adapter, const char *folder, const char *name, const char *data,
                 int player);
// Reads and installs the profile file at path; 1 when applied, else 0.
int qui_kbp_load_file(const KbProfileAdapter *adapter, const char *data, int player, const char *path);
// Renames a profile's file (a case-only rename renames it too). Result code.
int qui_kbp_rename(const char *folder, const char *old_name, const char *new_name);
// Removes a profile's file. Result code.
int qui_kbp_delete(const char *folder, const char *name);
// Forgets every cached in-use answer (files changed outside the store).
void qui_kbp_invalidate(void);
// 1 and the name of the profile equal to the player's current keys
// ("Default" for the defaults) in name (cut to size - 1); else 0 and an
// empty name.
int qui_kbp_in_use(const KbProfileAdapter *adapter, const char *folder, const char *data, int player, char *name,
                   int size);

}  // extern "C"

#include <string>
#include <string_view>

// The store's own profile format, the reading half: eight sections
// "[player1]".."[player8]" filled with the adapter's defaults (player n's when
// n is below the player count, else player 1's), then the text's keys over
// them. Fills codes (buttons x slots, button-major) from the player's
// section, else from [player1]; false when neither is present or the chosen
// one matched no key. The adapter must be usable (see qui_kbp_save_as).
bool kbp_generic_read_text(const KbProfileAdapter *adapter, int player, std::string_view text, int32_t *codes);
// The writing half: the header naming the adapter's id, "[player1]" and one
// "key = name[, alternate]" line per button from codes.
std::string kbp_generic_text(const KbProfileAdapter *adapter, const int32_t *codes);
// 32-bit FNV-1a over count codes, each code's four bytes lowest first.
uint32_t kbp_codes_hash(const int32_t *codes, int count);
// kbp_codes_hash of the player's current keys (get for every button, slot
// inner); the offset basis for an adapter with no buttons.
uint32_t kbp_keys_hash(const KbProfileAdapter *adapter, const char *data, int player);
