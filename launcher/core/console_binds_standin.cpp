// Stand-in for the binding stores of the family's other consoles until they
// are built: every store answers as an empty one (codes and kinds 0, labels
// "(unbound)") and writes nothing. Only the sibling-path rule is real. The
// stores' own sources replace this file.
#include <algorithm>
#include <cstring>

#include "launcher/core/console_binds.h"
#include "launcher/core/launcher_text.h"

struct QuiPadSpec {
    int inputs;
};
const QuiPadSpec kQuiGbaPadSpec = {20};

namespace {
void unbound(char *out, int size) {
    if (out && size > 0) safe_copy(out, std::size_t(size), "(unbound)");
}
}  // namespace

void qui_pad_binds_sibling_path(const char *base, const char *name, char *out, int size) {
    if (!out || size <= 0 || !name || !*name) return;
    std::size_t folder = 0;
    if (base)
        for (const char *c = base; *c; ++c)
            if (*c == '/' || *c == '\\') folder = std::size_t(c - base) + 1;
    char joined[2048];
    std::size_t n = std::min(folder, sizeof joined - 1);
    std::memcpy(joined, base ? base : "", n);
    joined[n] = '\0';
    safe_copy(joined + n, sizeof joined - n, name);
    safe_copy(out, std::size_t(size), joined);
}

void qui_zad_binds_init(const char *) {}
int32_t qui_zad_binds_get_slot(const char *, int, int, int) { return 0; }
void qui_zad_binds_set_slot(const char *, int, int, int, int32_t) {}
void qui_zad_binds_save(const char *) {}
void qui_zad_binds_reset(const char *, int) {}
void qui_zad_pad_binds_init(const char *) {}
void qui_zad_pad_binds_label(const char *, const char *, int, char *out, int size) { unbound(out, size); }
void qui_zad_pad_binds_set(const char *, const char *, int, int, int, int) {}
void qui_zad_pad_binds_reset(const char *, const char *) {}
void qui_zad_pad_binds_remember(const char *, const char *, const char *, int) {}

void qui_pad_binds_label(const QuiPadSpec *, const char *, const char *, int, char *out, int size) {
    unbound(out, size);
}
void qui_pad_binds_set(const QuiPadSpec *, const char *, const char *, int, int, int, int) {}
void qui_pad_binds_remember(const QuiPadSpec *, const char *, const char *, const char *, int) {}
void qui_pad_binds_reset(const QuiPadSpec *, const char *, const char *) {}

void qui_n64_binds_init(const char *) {}
void qui_n64_binds_get(const char *, int, int, int, int32_t *kind, int32_t *code) {
    if (kind) *kind = 0;
    if (code) *code = 0;
}
void qui_n64_binds_set(const char *, int, int, int, int32_t, int32_t) {}
void qui_n64_binds_reset_device(const char *, int) {}
void qui_n64_binds_label(int32_t, int32_t, char *out, int size) { unbound(out, size); }
void qui_n64_pad_binds_path(const char *, char *out, int size) {
    if (out && size > 0) out[0] = '\0';
}
void qui_n64_pad_binds_init(const char *) {}
void qui_n64_pad_binds_source(const char *, const char *, int, char *out, int size) { unbound(out, size); }
void qui_n64_pad_binds_set(const char *, const char *, int, int, int, int) {}
void qui_n64_pad_binds_reset(const char *, const char *) {}
void qui_n64_pad_binds_remember(const char *, const char *, const char *, int) {}

void qui_genesis_binds_init(const char *) {}
int32_t qui_genesis_binds_get_key(const char *, int, int) { return 0; }
void qui_genesis_binds_get_pad(const char *, int, int, int *kind, int *index, int *direction) {
    if (kind) *kind = 0;
    if (index) *index = 0;
    if (direction) *direction = 0;
}
void qui_genesis_binds_set_key(const char *, int, int, int32_t) {}
void qui_genesis_binds_set_pad(const char *, int, int, int, int, int) {}
void qui_genesis_binds_reset(const char *, int) {}

void qui_gb_binds_init(const char *) {}
int32_t qui_gb_binds_get_slot(const char *, int, int) { return 0; }
void qui_gb_binds_set_slot(const char *, int, int, int32_t) {}
void qui_gb_binds_reset(const char *) {}
