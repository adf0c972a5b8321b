// The "zad" adapter's apply against a recording ZAD key table: per input, in
// input order, the alternate slot cleared, then the primary set, then the
// alternate set, so a key moving between the two slots is never cleared by
// its old place. The adapter is linked here with the recorder instead of the
// real table, which would show only the end state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/consoles/zad_binds.h"
#include "launcher/consoles/zad_kb_profile.h"
#include "launcher/core/kb_profiles.h"

namespace {
std::vector<std::string> g_calls;
}

int32_t qui_zad_binds_get_slot(const char *, int, int, int) { return 0; }
void qui_zad_binds_set_slot(const char *path, int player, int input, int slot, int32_t code) {
    g_calls.push_back(std::string(path) + " p" + std::to_string(player) + " i" + std::to_string(input) + " s" +
                      std::to_string(slot) + " =" + std::to_string(code));
}
void qui_zad_binds_reset(const char *, int) {}
int32_t qui_zad_binds_default_key(int, int, int) { return 0; }
int qui_zad_binds_is_default(const char *, int) { return 0; }
int qui_zad_binds_save_profile(const char *, int, const char *) { return 0; }
int qui_zad_binds_load_profile(const char *, int, const char *) { return 0; }
int qui_zad_binds_matches_profile(const char *, int, const char *) { return 0; }

namespace {

TEST(ZadKbAdapter, ApplyClearsTheAlternateThenSetsPrimaryAndAlternate) {
    for (const char *id : {"zad", "ps2"}) {
        const KbProfileAdapter *a = qui_zad_kb_adapter(id);
        ASSERT_NE(a, nullptr) << id;
        int32_t keys[48];
        for (int i = 0; i < 48; ++i) keys[i] = 100 + i;
        g_calls.clear();
        a->apply(a, "kb.ini", 3, keys);
        ASSERT_EQ(g_calls.size(), 72u) << id;
        for (int i = 0; i < 24; ++i) {
            const std::string at = "kb.ini p3 i" + std::to_string(i);
            EXPECT_EQ(g_calls[3 * i], at + " s1 =0") << id;
            EXPECT_EQ(g_calls[3 * i + 1], at + " s0 =" + std::to_string(keys[2 * i])) << id;
            EXPECT_EQ(g_calls[3 * i + 2], at + " s1 =" + std::to_string(keys[2 * i + 1])) << id;
        }
    }
}

}  // namespace
