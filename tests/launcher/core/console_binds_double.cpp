// The recording double of console_binds.h.
#include "tests/launcher/core/console_binds_double.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "launcher/core/console_binds.h"

// Turns calls to the binding stores into lines of text a test can compare, without reading or
// writing a file. Recorded calls go through rec, which appends to the calls vector of this one
// shared object, so the order of the vector is the order of the calls. Getters and label writers
// answer from the other fields of the same object, which a test fills beforehand; setters change
// none of them, so a get after a set still gives the preset value. The two path builders leave no
// record and just write their answer.
ConsoleBindsDouble g_stores;

namespace {
// vsnprintf cuts a text after 1023 characters and still ends it with a null, so push_back copies a
// complete string. The arguments must match the format exactly, as in any printf call.
void rec(const char *fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    g_stores.calls.push_back(text);
}
// A null pointer for %s is undefined in printf formats, so text arguments pass through here and a
// null shows up as "(null)" in the record.
const char *s(const char *t) { return t ? t : "(null)"; }
// The size is tested while it is still signed: cast to size_t, a negative one would become a huge
// limit. A label longer than size - 1 characters is cut.
void put(char *out, int size) {
    if (out && size > 0) std::snprintf(out, std::size_t(size), "%s", g_stores.label.c_str());
}
// Compares the address, not the contents, so a copy of the GBA description is recorded as "?".
const char *spec(const qui_pad_binds_spec *p) { return p == &kQuiGbaPadSpec ? "gba" : "?"; }
}  // namespace

// Joins the two names with a bar instead of building a real path, so a test can see both inputs:
// "a.ini" and "pads" give "a.ini|pads". The buffer must exist and size must not be negative, as
// neither is checked.
void qui_pad_binds_sibling_path(const char *base, const char *name, char *out, int size) {
    std::snprintf(out, std::size_t(size), "%s|%s", s(base), s(name));
}
void qui_zad_binds_init(const char *p) { rec("zad_init %s", s(p)); }
// The same key answers for every player, input and slot; just the recorded text tells the calls
// apart.
int32_t qui_zad_binds_get_slot(const char *p, int player, int input, int slot) {
    rec("zad_get %s %d %d %d", s(p), player, input, slot);
    return g_stores.key;
}
void qui_zad_binds_set_slot(const char *p, int player, int input, int slot, int32_t code) {
    rec("zad_set %s %d %d %d %d", s(p), player, input, slot, code);
}
void qui_zad_binds_save(const char *p) { rec("zad_save %s", s(p)); }
void qui_zad_binds_reset(const char *p, int player) { rec("zad_reset %s %d", s(p), player); }
void qui_zad_pad_binds_init(const char *p) { rec("zad_pad_init %s", s(p)); }
// The buffer size is part of the text here, unlike in the other label writers, so a caller that
// changes its buffer also changes this record.
void qui_zad_pad_binds_label(const char *p, const char *g, int input, char *out, int size) {
    rec("zad_pad_label %s %s %d %d", s(p), s(g), input, size);
    put(out, size);
}
void qui_zad_pad_binds_set(const char *p, const char *g, int input, int kind, int index, int direction) {
    rec("zad_pad_set %s %s %d %d %d %d", s(p), s(g), input, kind, index, direction);
}
void qui_zad_pad_binds_reset(const char *p, const char *g) { rec("zad_pad_reset %s %s", s(p), s(g)); }
void qui_zad_pad_binds_remember(const char *p, const char *g, const char *name, int deadzone) {
    rec("zad_pad_remember %s %s %s %d", s(p), s(g), s(name), deadzone);
}
void qui_zad_pad_binds_name(const char *p, const char *g, char *out, int size) {
    rec("zad_pad_name %s %s", s(p), s(g));
    put(out, size);
}
int qui_zad_pad_binds_name_is_custom(const char *p, const char *g) {
    rec("zad_pad_name_is_custom %s %s", s(p), s(g));
    return 0;
}
// A fixed 10 that no field of g_stores can change; the query for a custom name is likewise fixed
// at 0.
int qui_zad_pad_binds_deadzone(const char *p, const char *g) {
    rec("zad_pad_deadzone %s %s", s(p), s(g));
    return 10;
}
void qui_zad_pad_binds_save_profile(const char *p, const char *g, const char *name, int custom, int deadzone) {
    rec("zad_pad_save_profile %s %s %s %d %d", s(p), s(g), s(name), custom, deadzone);
}
void qui_zad_pad_binds_rename(const char *p, const char *g, const char *name) {
    rec("zad_pad_rename %s %s %s", s(p), s(g), s(name));
}
void qui_zad_pad_binds_delete(const char *p, const char *g) { rec("zad_pad_delete %s %s", s(p), s(g)); }
int qui_zad_pad_binds_known_count(const char *p) {
    rec("zad_pad_known_count %s", s(p));
    return 0;
}
// Matches the known count of 0: there is no entry n, so both texts are emptied and 0 is returned.
// The buffer sizes are not recorded.
int qui_zad_pad_binds_known_at(const char *p, int n, char *g, int gs, char *name, int ns) {
    rec("zad_pad_known_at %s %d", s(p), n);
    if (g && gs > 0) g[0] = '\0';
    if (name && ns > 0) name[0] = '\0';
    return 0;
}
void qui_pad_binds_label(const qui_pad_binds_spec *sp, const char *p, const char *g, int input, char *out, int size) {
    rec("pad_label %s %s %s %d", spec(sp), s(p), s(g), input);
    put(out, size);
}
void qui_pad_binds_set(const qui_pad_binds_spec *sp, const char *p, const char *g, int input, int kind, int index,
                       int direction) {
    rec("pad_set %s %s %s %d %d %d %d", spec(sp), s(p), s(g), input, kind, index, direction);
}
void qui_pad_binds_remember(const qui_pad_binds_spec *sp, const char *p, const char *g, const char *name, int deadzone) {
    rec("pad_remember %s %s %s %s %d", spec(sp), s(p), s(g), s(name), deadzone);
}
void qui_pad_binds_reset(const qui_pad_binds_spec *sp, const char *p, const char *g) {
    rec("pad_reset %s %s %s", spec(sp), s(p), s(g));
}
void qui_n64_binds_init(const char *p) { rec("n64_init %s", s(p)); }
void qui_n64_binds_get(const char *p, int device, int input, int slot, int32_t *kind, int32_t *code) {
    // Recorded before the two answers are stored, so the text ends with the values the caller
    // passed in. With -1 and -1 passed in, it ends "-1 -1" whatever n64_kind and n64_code hold.
    // Both pointers must therefore point to initialised values.
    rec("n64_get %s %d %d %d %d %d", s(p), device, input, slot, *kind, *code);
    *kind = g_stores.n64_kind;
    *code = g_stores.n64_code;
}
void qui_n64_binds_set(const char *p, int device, int input, int slot, int32_t kind, int32_t code) {
    rec("n64_set %s %d %d %d %d %d", s(p), device, input, slot, kind, code);
}
void qui_n64_binds_reset_device(const char *p, int device) { rec("n64_reset %s %d", s(p), device); }
void qui_n64_binds_label(int32_t kind, int32_t code, char *out, int size) {
    rec("n64_label %d %d", kind, code);
    put(out, size);
}
// Unrecorded like the sibling path; "a.ini" becomes "a.ini|pads".
void qui_n64_pad_binds_path(const char *p, char *out, int size) {
    std::snprintf(out, std::size_t(size), "%s|pads", s(p));
}
void qui_n64_pad_binds_init(const char *p) { rec("n64_pad_init %s", s(p)); }
void qui_n64_pad_binds_source(const char *p, const char *g, int input, char *out, int size) {
    rec("n64_pad_source %s %s %d", s(p), s(g), input);
    put(out, size);
}
void qui_n64_pad_binds_set(const char *p, const char *g, int input, int kind, int index, int direction) {
    rec("n64_pad_set %s %s %d %d %d %d", s(p), s(g), input, kind, index, direction);
}
void qui_n64_pad_binds_reset(const char *p, const char *g) { rec("n64_pad_reset %s %s", s(p), s(g)); }
void qui_n64_pad_binds_remember(const char *p, const char *g, const char *name, int deadzone) {
    rec("n64_pad_remember %s %s %s %d", s(p), s(g), s(name), deadzone);
}
void qui_n64_pad_binds_save_profile(const char *p, const char *g, const char *name, int custom, int deadzone) {
    rec("n64_pad_save_profile %s %s %s %d %d", s(p), s(g), s(name), custom, deadzone);
}
void qui_n64_pad_binds_rename(const char *p, const char *g, const char *name) {
    rec("n64_pad_rename %s %s %s", s(p), s(g), s(name));
}
void qui_n64_pad_binds_delete(const char *p, const char *g) { rec("n64_pad_delete %s %s", s(p), s(g)); }
int qui_n64_pad_binds_name_is_custom(const char *p, const char *g) {
    rec("n64_pad_name_is_custom %s %s", s(p), s(g));
    return 0;
}
void qui_genesis_binds_init(const char *p) { rec("genesis_init %s", s(p)); }
int32_t qui_genesis_binds_get_key(const char *p, int player, int button) {
    rec("genesis_get_key %s %d %d", s(p), player, button);
    // Players 0 to 5 get the preset key and others 0, so a caller that runs past the sixth player
    // sees an unbound key.
    return (player >= 0 && player <= 5) ? g_stores.key : 0;
}
int qui_genesis_binds_get_pad(const char *p, int player, int button, int *kind, int *index, int *direction) {
    // The incoming values are recorded first, so the caller has to initialise them.
    rec("genesis_get_pad %s %d %d %d %d %d", s(p), player, button, *kind, *index, *direction);
    // Outside players 0 to 5 the three outputs keep what the caller put there.
    if (player < 0 || player > 5) return 0;
    *kind = g_stores.pad_kind;
    *index = g_stores.pad_index;
    *direction = g_stores.pad_direction;
    // The result is the direction itself, so a preset direction of 0 returns 0 even though the
    // outputs were written, and -1 returns -1.
    return *direction;
}
void qui_genesis_binds_set_key(const char *p, int player, int button, int32_t code) {
    rec("genesis_set_key %s %d %d %d", s(p), player, button, code);
}
void qui_genesis_binds_set_pad(const char *p, int player, int button, int kind, int index, int direction) {
    rec("genesis_set_pad %s %d %d %d %d %d", s(p), player, button, kind, index, direction);
}
void qui_genesis_binds_reset(const char *p, int player) { rec("genesis_reset %s %d", s(p), player); }
void qui_gb_binds_init(const char *p) { rec("gb_init %s", s(p)); }
int32_t qui_gb_binds_get_slot(const char *p, int action, int slot) {
    rec("gb_get %s %d %d", s(p), action, slot);
    // Slot 0 alone holds the preset key; other slots read as unbound, which lets a test tell
    // primary from alternate.
    return slot == 0 ? g_stores.key : 0;
}
void qui_gb_binds_set_slot(const char *p, int action, int slot, int32_t code) {
    rec("gb_set %s %d %d %d", s(p), action, slot, code);
}
void qui_gb_binds_reset(const char *p) { rec("gb_reset %s", s(p)); }
