// The chat overlay's commands, frame filter, RAM effects and drawing into
// the overlay buffer, against doubles of the port, the mod API and the
// online switch (chat_doubles.h) and a settable clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chat_doubles.h"
#include "host/cyc_chat.h"
#include "host/cyc_chat_detail.h"

namespace cd = chat_double;

namespace {

// The clock in milliseconds that the chat code reads through test_clock. Tests move it by hand, so
// expiry and fades are exact and no test sleeps.
uint32_t g_now = 100000;
uint32_t test_clock() { return g_now; }

const std::string kOk = "{\"id\":1,\"ok\":true}";
std::string err(const std::string &text) { return "{\"id\":1,\"ok\":false,\"err\":\"" + text + "\"}"; }

class Chat : public ::testing::Test {
protected:
    void SetUp() override {
        // The command list in the double outlives a single test, so registration runs once per
        // process. A second call would break the checks for nine commands, one plugin and one
        // reset callback.
        if (cd::commands.empty()) cyc_chat_register_tcp();
        cyc_chat_set_clock(test_clock);
        g_now = 100000;
        cd::online = false;
        cd::call_fails = false;
        cd::routine = nullptr;
        cd::calls = 0;
        cd::clear_memory();
        // Order matters here. The reset leaves the feature switched off, as
        // FeatureOffRefusesAllButConfigClearAndState shows, so activate has to come last or game
        // and display commands would be refused.
        cyc_chat_reset();
        cyc_chat_config_defaults();
        cyc_chat_activate();
    }
    // Wraps a command body in the JSON object with id 1. kOk and err() build their replies with
    // the same id, so whole replies can be compared as strings.
    static std::string req(const std::string &body) { return cd::request("{\"id\":1," + body + "}"); }
};

TEST_F(Chat, RegistersNineCommandsAndThePlugin) {
    const char *names[] = {"chat",      "chat_banner", "chat_poll",  "chat_pad",  "chat_ram",
                           "chat_call", "chat_config", "chat_clear", "chat_state"};
    ASSERT_EQ(cd::commands.size(), 9u);
    // The index comparison also pins the order of registration, not just the set of names.
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(cd::commands[i].name, names[i]);
    EXPECT_EQ(cd::commands[0].summary, "a chat line over the game: user, text, color (RRGGBB), ms");
    ASSERT_EQ(cd::plugins().size(), 1u);
    EXPECT_EQ(cd::plugins()[0], "zuvudoz.twitch-chat");
    EXPECT_EQ(cd::reset_callbacks(), 1);
}

TEST_F(Chat, FeatureOffRefusesAllButConfigClearAndState) {
    cyc_chat_reset();
    const std::string off = err("Enable Twitch chat and effects in Mods first");
    // These bodies are well formed, so the switched-off feature is what refuses them and not a
    // usage error.
    for (const char *body : {"\"cmd\":\"chat\",\"text\":\"hi\"", "\"cmd\":\"chat_banner\",\"text\":\"hi\"",
                             "\"cmd\":\"chat_poll\",\"options\":\"a|b\"", "\"cmd\":\"chat_pad\",\"buttons\":128",
                             "\"cmd\":\"chat_ram\",\"addr\":16,\"set\":1", "\"cmd\":\"chat_call\",\"addr\":32768"})
        EXPECT_EQ(req(body), off) << body;
    EXPECT_EQ(req("\"cmd\":\"chat_clear\""), kOk);
    EXPECT_EQ(req("\"cmd\":\"chat_state\""), "{\"id\":1,\"ok\":true,\"enabled\":false,\"messages\":0,\"banner\":false,"
                                             "\"pad_effects\":0,\"ram_effects\":0,\"show\":true}");
    EXPECT_NE(req("\"cmd\":\"chat_config\",\"lines\":3").find("\"lines\":3"), std::string::npos);
    // The refusal comes before the routine is run: the chat_call above must not have reached the
    // double.
    EXPECT_EQ(cd::calls, 0);
}

TEST_F(Chat, ErrorTexts) {
    // Each rejected request gets the usage text of its own command. The rows cover a missing or
    // empty text, a button mask outside 1..255, an unknown mode, zero frames, a missing operation,
    // a value above 255, addresses past 16 bits or outside RAM (8192), min above max, every 0, and
    // if_addr without if_eq.
    struct row {
        const char *body, *reply;
    } rows[] = {
        {"\"cmd\":\"chat\"", "chat: user, text, color (RRGGBB), ms"},
        {"\"cmd\":\"chat_banner\",\"text\":\"\"", "chat_banner: text, color (RRGGBB), ms"},
        {"\"cmd\":\"chat_pad\",\"buttons\":0", "chat_pad: buttons (A = 0x80 ... Right = 0x01), mode press|tap|block|invert, frames, label"},
        {"\"cmd\":\"chat_pad\",\"buttons\":256", "chat_pad: buttons (A = 0x80 ... Right = 0x01), mode press|tap|block|invert, frames, label"},
        {"\"cmd\":\"chat_pad\",\"buttons\":1,\"mode\":\"hold\"", "chat_pad: buttons (A = 0x80 ... Right = 0x01), mode press|tap|block|invert, frames, label"},
        {"\"cmd\":\"chat_pad\",\"buttons\":1,\"frames\":0", "chat_pad: buttons (A = 0x80 ... Right = 0x01), mode press|tap|block|invert, frames, label"},
        {"\"cmd\":\"chat_ram\",\"addr\":16", "chat_ram: addr (RAM), set|add|or|and, min, max, frames, every, if_addr + if_eq, label"},
        {"\"cmd\":\"chat_ram\",\"addr\":16,\"set\":256", "chat_ram: addr (RAM), set|add|or|and, min, max, frames, every, if_addr + if_eq, label"},
        {"\"cmd\":\"chat_ram\",\"addr\":65536,\"set\":1", "chat_ram: addr (RAM), set|add|or|and, min, max, frames, every, if_addr + if_eq, label"},
        {"\"cmd\":\"chat_ram\",\"addr\":8192,\"set\":1", "chat_ram: addr (RAM), set|add|or|and, min, max, frames, every, if_addr + if_eq, label"},
        {"\"cmd\":\"chat_ram\",\"addr\":16,\"set\":1,\"min\":20,\"max\":10", "chat_ram: addr (RAM), set|add|or|and, min, max, frames, every, if_addr + if_eq, label"},
        {"\"cmd\":\"chat_ram\",\"addr\":16,\"set\":1,\"every\":0,\"frames\":5", "chat_ram: addr (RAM), set|add|or|and, min, max, frames, every, if_addr + if_eq, label"},
        {"\"cmd\":\"chat_ram\",\"addr\":16,\"set\":1,\"if_addr\":17", "chat_ram: addr (RAM), set|add|or|and, min, max, frames, every, if_addr + if_eq, label"},
        {"\"cmd\":\"chat_call\"", "chat_call: addr, a, x, y"},
        {"\"cmd\":\"chat_call\",\"addr\":70000", "chat_call: addr, a, x, y"},
    };
    for (const row &r : rows) EXPECT_EQ(req(r.body), err(r.reply)) << r.body;
    // Most chat_ram rows aim at address 16, so a zero here shows that a rejected request wrote
    // nothing before failing.
    EXPECT_EQ(cd::memory[16], 0);
    // The arguments are valid this time and the double reports failure, which has its own error
    // text and not the usage line.
    cd::call_fails = true;
    EXPECT_EQ(req("\"cmd\":\"chat_call\",\"addr\":32768"), err("chat_call: the routine did not return"));
}

// Online play blocks what changes input, memory or code flow, while chat lines, banners and polls
// stay allowed because they touch the picture alone.
TEST_F(Chat, OnlineRefusesGameEffectsButNotDisplay) {
    cd::online = true;
    const std::string refused = err("chat game effects are unavailable during online play");
    EXPECT_EQ(req("\"cmd\":\"chat_pad\",\"buttons\":128"), refused);
    EXPECT_EQ(req("\"cmd\":\"chat_ram\",\"addr\":16,\"set\":1"), refused);
    EXPECT_EQ(req("\"cmd\":\"chat_call\",\"addr\":32768"), refused);
    EXPECT_EQ(req("\"cmd\":\"chat\",\"text\":\"hi\""), kOk);
    EXPECT_EQ(req("\"cmd\":\"chat_banner\",\"text\":\"hi\""), kOk);
    EXPECT_EQ(req("\"cmd\":\"chat_poll\",\"options\":\"a|b\""), kOk);
}

TEST_F(Chat, GoingOnlineClearsEffectsNextFrameAndKeepsTheDisplay) {
    // Both effects answer slot 0 because pad and RAM effects live in separate tables.
    EXPECT_EQ(req("\"cmd\":\"chat_pad\",\"buttons\":128,\"label\":\"A\""), "{\"id\":1,\"ok\":true,\"slot\":0}");
    EXPECT_EQ(req("\"cmd\":\"chat_ram\",\"addr\":16,\"set\":9,\"frames\":10,\"label\":\"R\""),
              "{\"id\":1,\"ok\":true,\"slot\":0}");
    EXPECT_EQ(req("\"cmd\":\"chat\",\"text\":\"hi\""), kOk);
    EXPECT_EQ(req("\"cmd\":\"chat_banner\",\"text\":\"BIG\""), kOk);
    cd::online = true;
    // The clearing happens inside cyc_chat_frame. The input comes back as 0x01 and not 0x81, and
    // the RAM effect, which would have made its first write in this frame, leaves address 16 at 0.
    EXPECT_EQ(cyc_chat_frame(0x01), 0x01);
    EXPECT_EQ(cd::memory[16], 0);
    cd::online = false;
    // Back offline the effects stay gone: they were dropped, not paused. A pause would give 0x81
    // here.
    EXPECT_EQ(cyc_chat_frame(0x01), 0x01);
    EXPECT_EQ(req("\"cmd\":\"chat_state\""), "{\"id\":1,\"ok\":true,\"enabled\":true,\"messages\":1,\"banner\":true,"
                                             "\"pad_effects\":0,\"ram_effects\":0,\"show\":true}");
}

TEST_F(Chat, PadModesFrameByFrame) {
    // Press sets the masked bits (0x01 | 0x80 = 0x81) and block clears them (0x83 without 0x81 =
    // 0x02). Invert swaps within the pairs 0x01/0x02 and 0x04/0x08: with mask 0x03, 0x09 becomes
    // 0x0A, and 0x08 stays because its pair is not named. Mask 0x01 alone still turns 0x02 into
    // 0x01, and mask 0xF0 changes nothing.
    struct row {
        const char *mode;
        int buttons;
        uint8_t in;
        uint8_t out;
    } rows[] = {
        {"press", 0x80, 0x01, 0x81}, {"block", 0x81, 0x83, 0x02}, {"invert", 0x03, 0x09, 0x0A},
        {"invert", 0x0C, 0x09, 0x05}, {"invert", 0x01, 0x02, 0x01}, {"invert", 0xF0, 0x0A, 0x0A},
    };
    for (const row &r : rows) {
        // A fresh slot table for each row keeps the expected slot at 0 and stops an earlier effect
        // from mixing into the result.
        cyc_chat_reset();
        cyc_chat_activate();
        ASSERT_EQ(req("\"cmd\":\"chat_pad\",\"buttons\":" + std::to_string(r.buttons) + ",\"mode\":\"" + r.mode +
                      "\",\"frames\":2"),
                  "{\"id\":1,\"ok\":true,\"slot\":0}");
        EXPECT_EQ(cyc_chat_frame(r.in), r.out) << r.mode << " " << r.buttons;
        EXPECT_EQ(cyc_chat_frame(r.in), r.out) << r.mode << " " << r.buttons;
        EXPECT_EQ(cyc_chat_frame(r.in), r.in) << "ends after its frames";
    }
}

TEST_F(Chat, TapPatternOverSixtyFramesGivesFourPresses) {
    ASSERT_EQ(req("\"cmd\":\"chat_pad\",\"buttons\":128,\"mode\":\"tap\",\"frames\":60"),
              "{\"id\":1,\"ok\":true,\"slot\":0}");
    std::string pattern;
    int presses = 0;
    bool was = false;
    for (int f = 0; f < 64; ++f) {
        // Bit 0x80 is the button under test. The loop runs four frames past the 60 requested, so
        // the tail of the pattern also shows the release at the end.
        const bool down = cyc_chat_frame(0) & 0x80;
        pattern += down ? '#' : '.';
        // Counts rising edges: a press is added on the frame where the button goes down after
        // being up, so a held run of eight frames counts once.
        presses += down && !was;
        was = down;
    }
    // The pattern fits a button held while bit 3 of the frames left is clear. Frames 5 to 12 have
    // 55 to 48 left and are down, and the last run has 7 to 1 left, which is why it is one frame
    // shorter than the others.
    EXPECT_EQ(pattern, ".....########........########........########........#######....");
    EXPECT_EQ(presses, 4);
}

TEST_F(Chat, LaterSlotsActOnEarlierResults) {
    req("\"cmd\":\"chat_pad\",\"buttons\":1,\"mode\":\"press\",\"label\":\"r\"");
    req("\"cmd\":\"chat_pad\",\"buttons\":3,\"mode\":\"invert\",\"label\":\"i\"");
    EXPECT_EQ(cyc_chat_frame(0), 0x02);  // Right pressed, then swapped to Left
    // Without the clear, the labels "i" and "r" would reuse their old slots and keep the old
    // order, so the reversed order would not be tested.
    req("\"cmd\":\"chat_clear\"");
    req("\"cmd\":\"chat_pad\",\"buttons\":3,\"mode\":\"invert\",\"label\":\"i\"");
    req("\"cmd\":\"chat_pad\",\"buttons\":1,\"mode\":\"press\",\"label\":\"r\"");
    // Invert now runs first and finds no direction held, then press adds 0x01, which nothing swaps
    // afterwards.
    EXPECT_EQ(cyc_chat_frame(0), 0x01);
}

TEST_F(Chat, SlotReuseByLabelAndBusySlots) {
    // Distinct labels fill the eight input slots in order, from 0 to 7.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(req("\"cmd\":\"chat_pad\",\"buttons\":128,\"label\":\"p" + std::to_string(i) + "\""),
                  "{\"id\":1,\"ok\":true,\"slot\":" + std::to_string(i) + "}");
    // A known label replaces the effect in its own slot even when the table is full. A new label
    // needs a free slot and is refused.
    EXPECT_EQ(req("\"cmd\":\"chat_pad\",\"buttons\":64,\"label\":\"p3\""), "{\"id\":1,\"ok\":true,\"slot\":3}");
    EXPECT_EQ(req("\"cmd\":\"chat_pad\",\"buttons\":64,\"label\":\"new\""),
              err("chat_pad: every input effect slot is busy"));
    // The RAM table holds sixteen effects. A frames value makes the request timed, which is what
    // takes a slot.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(req("\"cmd\":\"chat_ram\",\"addr\":16,\"set\":1,\"frames\":5,\"label\":\"r" + std::to_string(i) + "\""),
                  "{\"id\":1,\"ok\":true,\"slot\":" + std::to_string(i) + "}");
    EXPECT_EQ(req("\"cmd\":\"chat_ram\",\"addr\":16,\"set\":1,\"frames\":5,\"label\":\"r9\""),
              "{\"id\":1,\"ok\":true,\"slot\":9}");
    EXPECT_EQ(req("\"cmd\":\"chat_ram\",\"addr\":16,\"set\":1,\"frames\":5,\"label\":\"x\""),
              err("chat_ram: every RAM effect slot is busy"));
    // A one-time write needs no slot.
    EXPECT_EQ(req("\"cmd\":\"chat_ram\",\"addr\":17,\"set\":7"), kOk);
    EXPECT_EQ(cd::memory[17], 7);
}

TEST_F(Chat, RamEffects) {
    // Without frames the write happens during the request. Add is worked out in a wider type and
    // then clamped: 250 + 10 gives 255, 50 - 255 gives the min of 10, and 18 + 5 gives the max of
    // 20. Negative operands act as their low byte: -16 is 0xF0, so 0x3F becomes 0x30, and setting
    // -1 stores 0xFF.
    struct row {
        const char *body;
        uint8_t before;
        uint8_t after;
    } rows[] = {
        {"\"set\":200", 5, 200},   {"\"add\":10", 250, 255},  {"\"add\":-255,\"min\":10", 50, 10},
        {"\"add\":5,\"max\":20", 18, 20}, {"\"or\":3", 0x40, 0x43}, {"\"and\":-16", 0x3F, 0x30},
        {"\"and\":15", 0xAB, 0x0B}, {"\"set\":-1", 0, 0xFF},
    };
    for (const row &r : rows) {
        cd::memory[0x6100] = r.before;
        // The address is given as a hex string here, where other tests pass a plain number; both
        // forms are accepted.
        EXPECT_EQ(req(std::string("\"cmd\":\"chat_ram\",\"addr\":\"0x6100\",") + r.body), kOk) << r.body;
        EXPECT_EQ(cd::memory[0x6100], r.after) << r.body;
    }
    // The first of set, add, or, and present wins.
    cd::memory[16] = 4;
    EXPECT_EQ(req("\"cmd\":\"chat_ram\",\"addr\":16,\"and\":1,\"add\":1"), kOk);
    // 4 + 1 = 5 proves that add was used although "and" comes first in the JSON; 4 & 1 would give
    // 0.
    EXPECT_EQ(cd::memory[16], 5);
}

TEST_F(Chat, TimedRamEffectsEveryAndCondition) {
    ASSERT_EQ(req("\"cmd\":\"chat_ram\",\"addr\":16,\"add\":1,\"frames\":7,\"every\":3"),
              "{\"id\":1,\"ok\":true,\"slot\":0}");
    EXPECT_EQ(cd::memory[16], 0) << "a timed effect starts at the next frame";
    std::vector<int> seen;
    for (int f = 0; f < 9; ++f) {
        cyc_chat_frame(0);
        seen.push_back(cd::memory[16]);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3}));  // frames 0, 3, 6 below 7
    // The nine frames above outlast the seven of the first effect, so slot 0 is free again.
    ASSERT_EQ(req("\"cmd\":\"chat_ram\",\"addr\":20,\"set\":9,\"frames\":4,\"if_addr\":21,\"if_eq\":1"),
              "{\"id\":1,\"ok\":true,\"slot\":0}");
    // The condition is tested again on each frame. Address 21 still holds 0, so nothing is
    // written, but the effect stays alive and writes once the byte becomes 1.
    cyc_chat_frame(0);
    EXPECT_EQ(cd::memory[20], 0);
    cd::memory[21] = 1;
    cyc_chat_frame(0);
    EXPECT_EQ(cd::memory[20], 9);
    // A condition byte that cannot be read never matches.
    ASSERT_EQ(req("\"cmd\":\"chat_ram\",\"addr\":22,\"set\":9,\"if_addr\":8192,\"if_eq\":0"), kOk);
    // The comparison value is 0 on purpose: if an unreadable byte were treated as 0, the write
    // would go through. An unmet condition still answers ok.
    EXPECT_EQ(cd::memory[22], 0);
}

TEST_F(Chat, CallSetsRegistersAndKeepsRam) {
    // Static, so that the lambda can reach it without a capture.
    static uint8_t got[3];
    cd::routine = [](uint8_t a, uint8_t x, uint8_t y) {
        got[0] = a;
        got[1] = x;
        got[2] = y;
    };
    EXPECT_EQ(req("\"cmd\":\"chat_call\",\"addr\":\"0x7F00\",\"a\":258,\"x\":7"), kOk);
    EXPECT_EQ(cd::calls, 1);
    // Register values keep their low byte: 258 is 0x102, which gives 2. The omitted y arrives as
    // 0.
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[1], 7);
    EXPECT_EQ(got[2], 0);
}

TEST_F(Chat, RingOfFortyEightAndStateCountsLinesWithinTheirTime) {
    // One line more than the ring holds, so the oldest is overwritten and the count stops at 48
    // with no error.
    for (int i = 0; i < 49; ++i) EXPECT_EQ(req("\"cmd\":\"chat\",\"text\":\"l" + std::to_string(i) + "\",\"ms\":1000"), kOk);
    EXPECT_NE(req("\"cmd\":\"chat_state\"").find("\"messages\":48"), std::string::npos);
    g_now += 500;
    EXPECT_EQ(req("\"cmd\":\"chat\",\"text\":\"late\",\"ms\":1000"), kOk);
    g_now += 600;
    // 1100 ms after the first batch its 1000 ms are over, while the late line is 600 ms old. The
    // comma in the search text keeps 1 from matching a longer number such as 10.
    EXPECT_NE(req("\"cmd\":\"chat_state\"").find("\"messages\":1,"), std::string::npos);
    g_now += 400;
    // The late line is now exactly 1000 ms old and no longer counts, so the end of its time is
    // exclusive.
    EXPECT_NE(req("\"cmd\":\"chat_state\"").find("\"messages\":0,"), std::string::npos);
    EXPECT_FALSE(cyc_chat_visible());
}

TEST_F(Chat, ConfigClampsAndReplies) {
    EXPECT_EQ(req("\"cmd\":\"chat_config\",\"show\":false,\"side\":\"right\",\"valign\":\"top\",\"lines\":40,"
                  "\"ms\":1,\"scale\":9,\"offset\":-5"),
              "{\"id\":1,\"ok\":true,\"show\":false,\"side\":\"right\",\"valign\":\"top\",\"offset\":0,\"lines\":16,"
              "\"ms\":500,\"scale\":8}");
    // Unknown words fall back to left and bottom, and the match is case sensitive, so "RIGHT" ends
    // up as left. Keys left out (show, ms, scale) keep the values from the previous request.
    EXPECT_EQ(req("\"cmd\":\"chat_config\",\"side\":\"RIGHT\",\"valign\":\"middle\",\"lines\":0"),
              "{\"id\":1,\"ok\":true,\"show\":false,\"side\":\"left\",\"valign\":\"bottom\",\"offset\":0,\"lines\":1,"
              "\"ms\":500,\"scale\":8}");
}

// ---- Drawing ---------------------------------------------------------------------------

struct picture {
    // Size in pixels. These come before px, which the constructor sizes from them; rows are stored
    // one after another without padding.
    int w, h;
    std::vector<uint32_t> px;
    // The buffer starts with a non-zero pattern, so a pixel the renderer failed to clear would
    // show up as opaque rubbish instead of passing for transparent.
    picture(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, 0xDEADBEEF) {}
    // Top byte alpha, then red, green and blue. There is no bounds check, so callers must stay
    // inside the picture.
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    bool draw() { return cyc_chat_render(px.data(), w, h); }
    // Bounding box of the pixels whose RGB is `rgb` (alpha ignored); x1/y1 exclusive.
    bool box_of(uint32_t rgb, int *x0, int *y0, int *x1, int *y1) const {
        *x0 = w, *y0 = h, *x1 = -1, *y1 = -1;
        // The box starts inside out (x0 = w, x1 = -1), so x1 still negative at the end means no
        // match. Pixels with alpha 0 are skipped, because their colour is not visible.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((at(x, y) & 0xFFFFFF) == rgb && at(x, y) >> 24) {
                    if (x < *x0) *x0 = x;
                    if (y < *y0) *y0 = y;
                    if (x + 1 > *x1) *x1 = x + 1;
                    if (y + 1 > *y1) *y1 = y + 1;
                }
        return *x1 >= 0;
    }
};

// The RGB behind chat lines, without alpha, as box_of and the masked comparisons expect it.
constexpr uint32_t kPanelBox = 0x0C0C14;

TEST_F(Chat, AutomaticScale) {
    // A first argument of 0 asks for the automatic scale, and anything else here is returned as
    // given. The automatic results fit 1 + height / 540: 539 gives 1, 540 gives 2 and 1080 gives
    // 3.
    EXPECT_EQ(cyc_chat_scale(0, 100), 1);
    EXPECT_EQ(cyc_chat_scale(0, 539), 1);
    EXPECT_EQ(cyc_chat_scale(0, 540), 2);
    EXPECT_EQ(cyc_chat_scale(0, 1080), 3);
    EXPECT_EQ(cyc_chat_scale(3, 100), 3);
}

TEST_F(Chat, NothingDrawnWhenOffOrIdleOrTooSmall) {
    picture p(320, 240);
    EXPECT_FALSE(p.draw());
    req("\"cmd\":\"chat\",\"text\":\"hi\"");
    picture tiny(63, 100);
    // The message is live, and the same state draws into p on the next check, so the width of 63
    // is the reason for the refusal.
    EXPECT_FALSE(tiny.draw());
    EXPECT_TRUE(p.draw());
    EXPECT_EQ(p.at(0, 0), 0u) << "cleared to transparent";
    req("\"cmd\":\"chat_config\",\"show\":false");
    EXPECT_FALSE(cyc_chat_visible());
    // The panel is switched on again first, so that the reset is what hides it in the last check.
    req("\"cmd\":\"chat_config\",\"show\":true");
    cyc_chat_reset();
    EXPECT_FALSE(cyc_chat_visible());
}

TEST_F(Chat, PanelPlacementOnBothSidesAndEdges) {
    // 400 wide: 20 characters per line; "hello" without user.
    struct row {
        const char *config;
        int x0, y0;
    } rows[] = {
        // bottom left: y = 300 - 10 - (300*3/100 + 2) = 279
        {"\"side\":\"left\",\"valign\":\"bottom\",\"offset\":3", 4, 278},
        {"\"side\":\"right\",\"valign\":\"bottom\",\"offset\":3", 400 - 160 - 10 - 2, 278},
        {"\"side\":\"left\",\"valign\":\"top\",\"offset\":10", 4, 30 + 2 - 1},
        {"\"side\":\"right\",\"valign\":\"top\",\"offset\":0", 228, 1},
    };
    req("\"cmd\":\"chat\",\"text\":\"hello\"");
    for (const row &r : rows) {
        // The line was sent before any of these settings, so placement has to be worked out at
        // drawing time.
        req(std::string("\"cmd\":\"chat_config\",") + r.config);
        picture p(400, 300);
        ASSERT_TRUE(p.draw());
        int x0, y0, x1, y1;
        ASSERT_TRUE(p.box_of(kPanelBox, &x0, &y0, &x1, &y1)) << r.config;
        // On the right side the panel is placed for a full line of 20 characters (160 pixels), so
        // a short line starts at the same x = 228 and is not pushed to the edge.
        EXPECT_EQ(x0, r.x0) << r.config;
        EXPECT_EQ(y0, r.y0) << r.config;
        // Text is 8 pixels per character with 2 pixels of box on both sides: 40 + 4 = 44 for
        // "hello".
        EXPECT_EQ(x1 - x0, 8 * 5 + 4) << r.config;
        EXPECT_EQ(y1 - y0, 10) << r.config;
    }
}

TEST_F(Chat, PanelWrapsAtSpacesAndKeepsFirstSegmentsOfTheLine) {
    // 320 wide: 16 characters per line. Break at the last space within 16..9.
    req("\"cmd\":\"chat_config\",\"valign\":\"top\",\"offset\":0,\"lines\":16");
    req("\"cmd\":\"chat\",\"text\":\"aaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbbbbbb   c\"");
    picture p(320, 200);
    ASSERT_TRUE(p.draw());
    // Segments: 12 a's (the space dropped), 16 b's (no space in range: a hard
    // cut), then the 12 characters left ("bbbbbbbb   c") fit whole.
    const int widths[] = {12, 16, 12};
    for (int k = 0; k < 3; ++k) {
        // Text rows are 10 pixels apart. The scan uses the row just above the text, where the box
        // shows and no glyph pixels interrupt it.
        const int y = 2 + 10 * k;
        int right = -1;
        for (int x = 0; x < 320; ++x)
            if ((p.at(x, y - 1) & 0xFFFFFF) == kPanelBox && p.at(x, y - 1) >> 24) right = x + 1;
        EXPECT_EQ(right, 6 + 8 * widths[k] + 2) << "segment " << k;
    }
    EXPECT_EQ(p.at(4, 2 + 10 * 3 - 1) >> 24, 0u) << "no fourth segment";
    // With two lines left only the first two segments show.
    req("\"cmd\":\"chat_config\",\"lines\":2");
    picture q(320, 200);
    ASSERT_TRUE(q.draw());
    int x0, y0, x1, y1;
    ASSERT_TRUE(q.box_of(kPanelBox, &x0, &y0, &x1, &y1));
    EXPECT_EQ(y1 - y0, 20);
    // The second segment is the widest of the two: 6 + 128 + 2 = 136.
    EXPECT_EQ(x1, 6 + 8 * 16 + 2);
    // A newer line takes the bottom; the older one keeps its first segment above it.
    req("\"cmd\":\"chat\",\"text\":\"new\"");
    picture r(320, 200);
    ASSERT_TRUE(r.draw());
    ASSERT_TRUE(r.box_of(kPanelBox, &x0, &y0, &x1, &y1));
    EXPECT_EQ(y1 - y0, 20);
    EXPECT_EQ(r.at(6 + 8 * 12 + 1, 1) >> 24, 150u) << "row 1: the a's";
    EXPECT_EQ(r.at(6 + 8 * 3 + 2, 11) >> 24, 0u) << "row 2: 'new' is 3 wide";
    EXPECT_EQ(r.at(6 + 8 * 3 + 1, 11) >> 24, 150u);
}

TEST_F(Chat, UserPartInLineColourAndTextInWhite) {
    req("\"cmd\":\"chat\",\"user\":\"bob\",\"text\":\"hi\",\"color\":\"#ff0000\"");
    picture p(320, 240);
    ASSERT_TRUE(p.draw());
    int x0, y0, x1, y1;
    ASSERT_TRUE(p.box_of(0xFF0000, &x0, &y0, &x1, &y1));
    EXPECT_GE(x0, 6);
    // The name and its colon take four cells from x = 6, so they end by x = 38 and the message
    // starts there. The bounds are inequalities because glyphs do not fill their cells.
    EXPECT_LE(x1, 6 + 8 * 4);  // "bob:"
    ASSERT_TRUE(p.box_of(0xF0F0F0, &x0, &y0, &x1, &y1));
    EXPECT_GE(x0, 6 + 8 * 4);
}

TEST_F(Chat, ColoursAndCleaning) {
    struct row {
        const char *color;
        uint32_t rgb;
    } rows[] = {{"\"00ff00\"", 0x00FF00}, {"\"#0000FF\"", 0x0000FF}, {"\"12345\"", 0x9FA8FF},
                {"\"#1234567\"", 0x9FA8FF}, {"\"zz0000\"", 0x9FA8FF}, {"65280", 0x9FA8FF}};
    // Without a user the text itself takes the line colour, so a single "X" is enough. Six hex
    // digits with or without "#" are accepted; a wrong length, a non-hex digit or a bare number
    // gives the default 0x9FA8FF.
    for (const row &r : rows) {
        req("\"cmd\":\"chat_clear\"");
        req(std::string("\"cmd\":\"chat\",\"text\":\"X\",\"color\":") + r.color);
        picture p(320, 240);
        ASSERT_TRUE(p.draw());
        int x0, y0, x1, y1;
        EXPECT_TRUE(p.box_of(r.rgb, &x0, &y0, &x1, &y1)) << r.color;
    }
    req("\"cmd\":\"chat_clear\"");
    // Two bytes outside printable ASCII, each replaced by one "?". The letter after \xc3 must not
    // be a hex digit, or the compiler would read it as part of the escape.
    req("\"cmd\":\"chat\",\"text\":\"a\x01\xc3z\"");
    picture dirty(320, 240);
    ASSERT_TRUE(dirty.draw());
    req("\"cmd\":\"chat_clear\"");
    req("\"cmd\":\"chat\",\"text\":\"a??z\"");
    picture clean(320, 240);
    ASSERT_TRUE(clean.draw());
    // The clock has not moved between the two pictures, so whole buffers can be compared.
    EXPECT_EQ(dirty.px, clean.px);
}

TEST_F(Chat, EffectLabelsRightAligned) {
    // Seconds left are rounded up at 60 frames per second: 61 frames show as 2s and 60 as 1s.
    req("\"cmd\":\"chat_pad\",\"buttons\":128,\"frames\":61,\"label\":\"jump\"");  // "jump 2s"
    req("\"cmd\":\"chat_ram\",\"addr\":16,\"set\":1,\"frames\":60,\"label\":\"hp\"");  // "hp 1s"
    req("\"cmd\":\"chat_pad\",\"buttons\":64,\"frames\":60");                          // no label: not shown
    picture p(320, 240);
    ASSERT_TRUE(p.draw());
    const uint32_t box = 0x241A04;
    // First label: x = 320 - 6 - 56 = 258, box 255..317, rows 2..14.
    EXPECT_EQ(p.at(255, 2), 190u << 24 | box);
    // The last pixel inside the box, whose right and lower edges are exclusive at 317 and 14.
    EXPECT_EQ(p.at(316, 13) >> 24, 190u);
    EXPECT_EQ(p.at(254, 2) >> 24, 0u);
    EXPECT_EQ(p.at(317, 2) >> 24, 0u);
    // Second: "hp 1s" at x = 320 - 6 - 40 = 274, y = 17: box 271.. from row 15.
    EXPECT_EQ(p.at(271, 15), 190u << 24 | box);
    EXPECT_EQ(p.at(270, 15) >> 24, 0u);
    int x0, y0, x1, y1;
    ASSERT_TRUE(p.box_of(0xFFD25A, &x0, &y0, &x1, &y1));
    EXPECT_GE(x0, 258);
    EXPECT_LE(y1, 17 + 8);
    EXPECT_EQ(p.at(271, 28) >> 24, 0u) << "the unlabelled effect draws nothing";
}

TEST_F(Chat, PollParsingAndPanel) {
    // Six options are sent and five are kept, which the box height below shows. Votes are limited
    // to 0..99999, so 200000 and -4 are both pulled into range.
    EXPECT_EQ(req("\"cmd\":\"chat_poll\",\"options\":\"a|b|c|d|e|f\",\"votes\":\"1|3|0|200000|-4|9\","
                  "\"countdown\":false,\"y\":0"),
              kOk);
    picture p(400, 300);
    ASSERT_TRUE(p.draw());
    // Box: x0 = 76, 248 wide, 12 * 5 + 18 = 78 high, alpha 190.
    EXPECT_EQ(p.at(76, 77) >> 24, 190u);
    EXPECT_EQ(p.at(76, 78) >> 24, 0u);
    EXPECT_EQ(p.at(75, 0) >> 24, 0u);
    // Votes 1, 3, 0, 99999 (clamped), 0: option 4's bar is 99999 * 240 / 100003 = 239 wide.
    int x0, y0, x1, y1;
    const int bar_y = 15 + 36 + 4;  // a row of option 4's bar between glyph pixels
    int bar_right = -1;
    // The bar is blended over the box of alpha 190 and raises the alpha above that, so the test
    // finds the bar by alpha without knowing its colour.
    for (int x = 0; x < 400; ++x)
        if (p.at(x, bar_y - 4) >> 24 > 190) bar_right = x + 1;
    EXPECT_EQ(bar_right, 80 + 239);
    // The leading option's text is white (no winner set).
    ASSERT_TRUE(p.box_of(0xFFFFFF, &x0, &y0, &x1, &y1));
    EXPECT_GE(y0, 15 + 36);
    EXPECT_LE(y1, 15 + 36 + 8);
    // An empty options text hides the poll.
    EXPECT_EQ(req("\"cmd\":\"chat_poll\",\"options\":\"\""), kOk);
    EXPECT_FALSE(cyc_chat_visible());
}

TEST_F(Chat, PollWinnerBarIsGreen) {
    // Option 0 wins with fewer votes than option 1, so the green bar must come from the winner
    // field and not from the count. A y of 50 is a percentage: 300 * 50 / 100 = 150.
    EXPECT_EQ(req("\"cmd\":\"chat_poll\",\"options\":\"yes|no\",\"votes\":\"1|3\",\"winner\":0,\"y\":50"), kOk);
    picture p(400, 300);
    ASSERT_TRUE(p.draw());
    int x0, y0, x1, y1;
    // Bar under option 0 at y0 = 150 + 15 - 1: 1 * 240 / 4 = 60 wide from 80.
    const uint32_t under = p.at(80 + 59, 164);
    EXPECT_EQ(under >> 24 > 0, true);
    EXPECT_NE(under & 0xFFFFFF, 0x0C0C14u);
    EXPECT_GT((under >> 8) & 0xFF, (under >> 16) & 0xFF) << "green dominates";
    // A winner out of range is dropped: the most-voted option is white.
    EXPECT_EQ(req("\"cmd\":\"chat_poll\",\"options\":\"yes|no\",\"votes\":\"1|3\",\"winner\":2,\"y\":0"), kOk);
    picture q(400, 300);
    ASSERT_TRUE(q.draw());
    ASSERT_TRUE(q.box_of(0xFFFFFF, &x0, &y0, &x1, &y1));
    // Option 1 starts at 15 + 12 = 27, so no white pixel may appear in the row of option 0 above
    // it.
    EXPECT_GE(y0, 27);
}

TEST_F(Chat, BannerSizeChoice) {
    struct row {
        // Double size is used while the text stays narrower than the picture: 39 * 16 = 624 fits
        // in 640, but 40 * 16 = 640 does not. The same limit at single size leaves 79 * 8 = 632,
        // so longer text is cut there.
        int length;
        int width;
        int size;
        int shown;  // characters drawn
    } rows[] = {{10, 640, 2, 10}, {39, 640, 2, 39}, {40, 640, 1, 40}, {79, 640, 1, 79}, {95, 640, 1, 79}};
    for (const row &r : rows) {
        req("\"cmd\":\"chat_clear\"");
        req("\"cmd\":\"chat_banner\",\"text\":\"" + std::string(static_cast<size_t>(r.length), 'H') +
            "\",\"color\":\"00FF00\"");
        picture p(r.width, 360);
        ASSERT_TRUE(p.draw());
        int x0, y0, x1, y1;
        ASSERT_TRUE(p.box_of(0x00FF00, &x0, &y0, &x1, &y1));
        // 'H' fills columns 1..5 of its cell and rows 0..6.
        const int left = (r.width - 8 * r.size * r.shown) / 2;
        EXPECT_EQ(x0, left + r.size) << r.length;
        EXPECT_EQ(x1, left + 8 * r.size * (r.shown - 1) + 6 * r.size) << r.length;
        EXPECT_EQ(y0, 120 - 4 * r.size) << r.length;
        EXPECT_EQ(y1, 120 - 4 * r.size + 7 * r.size) << r.length;
    }
    // The Part's case: 200 characters are cut by the request's 95, the 95 on 640 pixels to 79.
    req("\"cmd\":\"chat_banner\",\"text\":\"" + std::string(200, 'H') + "\"");
    picture p(640, 360);
    ASSERT_TRUE(p.draw());
    int x0, y0, x1, y1;
    ASSERT_TRUE(p.box_of(0xFFD25A, &x0, &y0, &x1, &y1));
    // 78 whole cells and the five set columns of the last "H". With no colour given, the banner
    // uses 0xFFD25A.
    EXPECT_EQ(x1 - x0, 8 * 78 + 5);
}

TEST_F(Chat, FadesInTheLastSecond) {
    req("\"cmd\":\"chat_banner\",\"text\":\"H\",\"ms\":3000,\"color\":\"00FF00\"");
    req("\"cmd\":\"chat_config\",\"valign\":\"top\",\"offset\":0");
    req("\"cmd\":\"chat\",\"text\":\"x\",\"ms\":2000");
    g_now += 1500;  // line: 500 ms left -> 127; banner: 1500 left -> 255
    picture p(320, 240);
    ASSERT_TRUE(p.draw());
    // The fade multiplies the alpha of the box: 127 * 150 / 255 = 74 after rounding down.
    EXPECT_EQ(p.at(4, 1) >> 24, 127u * 150 / 255);
    // "H" at size 2: cell at (152, 72); the outline pixel above-left of its
    // first set pixel is touched by one outline draw only.
    EXPECT_EQ(p.at(154, 72), 0xFF00FF00u);
    EXPECT_EQ(p.at(152, 70), 0xFF000000u);
    g_now += 1000;  // banner: 500 ms left
    picture q(320, 240);
    ASSERT_TRUE(q.draw());
    EXPECT_EQ(q.at(152, 70), 127u << 24);
    EXPECT_EQ(q.at(4, 1) >> 24, 0u) << "the line is over";
    // Exactly 3000 ms after the request the banner is over as well, and with nothing left to show
    // the overlay reports itself hidden.
    g_now += 500;
    EXPECT_FALSE(cyc_chat_visible());
}

TEST_F(Chat, BlendingOverATranslucentPixel) {
    // The label box (alpha 190) under the label text shadow (alpha 191) blends by the rule.
    req("\"cmd\":\"chat_pad\",\"buttons\":128,\"frames\":60,\"label\":\"H\"");
    picture p(320, 240);
    ASSERT_TRUE(p.draw());
    // "H 1s" at x = 320 - 6 - 32 = 282, y = 4; 'H' row 0 col 1 set -> shadow at (284, 5).
    // Under the shadow of column 1 row 0 lies the box (36,26,4,190); text pixel (283,4) is gold.
    EXPECT_EQ(p.at(283, 4), 0xFFFFD25Au);
    // Integer division rounds down at each step: under = 190 * 64 / 255 = 47 and out = 238. The
    // shadow is black and adds no colour, so red is 36 * 47 / 238 = 7, green 5 and blue 0.
    // Changing the order of the divisions would change the result.
    const uint32_t a = 191, under = 190 * (255 - a) / 255, out = a + under;
    const uint32_t want = out << 24 | ((36 * under) / out) << 16 | ((26 * under) / out) << 8 | ((4 * under) / out);
    EXPECT_EQ(p.at(284, 5), want);
    EXPECT_EQ(p.at(282, 5), 190u << 24 | 0x241A04) << "column 0 of 'H' is clear: box only";
}

}  // namespace
