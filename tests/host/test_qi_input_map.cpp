// The input-mapping library: binding codes, players, devices across
// reconnects, sampling and capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/qi_input_map.h"

namespace {

// Drives the input-mapping library with made-up device lists instead of real gamepads. Each update
// hands over a full snapshot of devices and keys; the library matches players to devices from it,
// and later calls for labels, connection, sampling or capture answer from that snapshot. Changing
// a local qi_device therefore has no effect until the next update. This helper builds one device
// with its buttons and axes at zero, and the tests then alter those fields.
qi_device device(int32_t id, const char *name, const char *guid, const char *text) {
    qi_device d{};
    d.id = id;
    std::snprintf(d.name, sizeof d.name, "%s", name);
    std::snprintf(d.guid, sizeof d.guid, "%s", guid);
    std::snprintf(d.text, sizeof d.text, "%s", text);
    return d;
}

// Owns one library context and destroys it at the end of the test. If creation fails the pointer
// is null and the deleter is not run, so tests reach the raw pointer with *ctx and can check it.
struct Ctx {
    std::unique_ptr<qi_context, void (*)(qi_context *)> c;
    explicit Ctx(int players = 2, int buttons = 8, qi_change_fn fn = nullptr, void *user = nullptr)
        : c(qi_create(players, buttons, fn, user), qi_destroy) {}
    qi_context *operator*() const { return c.get(); }
    // The vector is the complete device list: a device left out counts as disconnected, and an
    // empty list disconnects them all.
    int update(const std::vector<qi_device> &d, const uint8_t *keys = nullptr, int key_count = 0) {
        return qi_update(c.get(), d.data(), static_cast<int>(d.size()), keys, key_count);
    }
};

TEST(QiBindingHeld, Table) {
    qi_device d{};
    // Codes 1 to 32 are buttons, code n being bit n - 1. Codes 100 to 111 are axis directions, two
    // per axis with the negative one first, so 111 is axis 5 positive, and the value must go
    // strictly past the threshold. From 1000 up, the code minus 1000 is a mask whose buttons must
    // all be down: 1003 needs bits 0 and 1. An empty mask (1000) is never held. For -1 the mask is
    // -1001, or 0xFFFFFC17.
    struct Case {
        uint32_t buttons;
        int axis;
        int16_t value;
        int32_t code;
        int threshold;
        int held;
    } cases[] = {
        {1, 0, 0, 1, 0, 1},           {2, 0, 0, 1, 0, 0},           {0xFFFFFFFFu, 0, 0, 33, 0, 0},
        {1u << 31, 0, 0, 32, 0, 1},   {0xFFFFFFFFu, 0, 0, 99, 0, 0}, {0xFFFFFFFFu, 0, 0, 0, 0, 0},
        {0, 0, 100, 101, 100, 0},     {0, 0, 101, 101, 100, 1},     {0, 0, -101, 100, 100, 1},
        {0, 0, -100, 100, 100, 0},    {0, 5, 32767, 111, 16383, 1}, {0, 4, 32767, 108, 0, 0},
        {0, 4, 0, 108, 0, 0},         {0, 0, 32767, 112, 0, 0},     {0xFFFFFFFFu, 0, 0, 1000, 0, 0},
        {1, 0, 0, 1003, 0, 0},        {3, 0, 0, 1003, 0, 1},        {0xFFFFFFFFu, 0, 0, 999, 0, 0},
        // A negative code is a chord of its mask wrapped to 32 bits.
        {0xFFFFFFFFu, 0, 0, -1, 0, 1}, {0xFFFFFC17u, 0, 0, -1, 0, 1}, {0x7FFFFFFFu, 0, 0, -1, 0, 0},
    };
    for (const Case &c : cases) {
        // Starting from a cleared device keeps one case's axis value from leaking into the next.
        d = qi_device{};
        d.buttons = c.buttons;
        d.axes[c.axis] = c.value;
        EXPECT_EQ(qi_binding_held(&d, c.code, c.threshold), c.held) << c.code << " " << c.buttons;
    }
    EXPECT_EQ(qi_binding_held(nullptr, 1, 0), 0);
}

TEST(QiContext, CreateLimits) {
    EXPECT_EQ(qi_create(0, 8, nullptr, nullptr), nullptr);
    EXPECT_EQ(qi_create(9, 8, nullptr, nullptr), nullptr);
    EXPECT_EQ(qi_create(1, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(qi_create(1, 25, nullptr, nullptr), nullptr);
    // 8 players and 24 buttons are the largest sizes accepted; 9 and 25 are refused above.
    Ctx ctx(8, 24);
    ASSERT_TRUE(*ctx);
    qi_player p;
    ASSERT_EQ(qi_get_player(*ctx, 7, &p), 1);
    EXPECT_EQ(p.deadzone, 25u);
    EXPECT_EQ(p.sources, 0u);
    // An index past the last player fails here, while the label call below answers with an empty
    // string and not null.
    EXPECT_EQ(qi_get_player(*ctx, 8, &p), 0);
    EXPECT_STREQ(qi_player_label(*ctx, 0), "None");
    EXPECT_STREQ(qi_player_label(*ctx, 8), "");
}

TEST(QiContext, ValidationLimits) {
    Ctx ctx;
    // These values sit on the edges of what is accepted, so each spoiled copy below fails for its
    // one change alone.
    qi_player base{};
    base.sources = 3;
    base.deadzone = 100;
    base.pad[0] = 32;
    base.pad[1] = 100;
    base.pad[2] = 111;
    base.pad[3] = 1000;
    base.key[0] = 511;
    ASSERT_EQ(qi_configure(*ctx, 0, &base), 1);
    // The lambdas capture nothing, which lets them convert to plain function pointers. One of them
    // spoils pad[23] although this context has 8 buttons: the whole array is checked, not just the
    // part in use.
    struct Bad {
        const char *what;
        void (*spoil)(qi_player &);
    } bad[] = {
        {"sources 4", [](qi_player &p) { p.sources = 4; }},
        {"deadzone 101", [](qi_player &p) { p.deadzone = 101; }},
        {"code 33", [](qi_player &p) { p.pad[5] = 33; }},
        {"code 99", [](qi_player &p) { p.pad[23] = 99; }},
        {"code 112", [](qi_player &p) { p.pad[5] = 112; }},
        {"code 999", [](qi_player &p) { p.pad[5] = 999; }},
        {"negative code", [](qi_player &p) { p.pad[5] = -3; }},
        {"key 512", [](qi_player &p) { p.key[5] = 512; }},
        {"unterminated label", [](qi_player &p) { std::memset(p.label, 'x', sizeof p.label); }},
        {"unterminated guid", [](qi_player &p) { std::memset(p.guid, 'x', sizeof p.guid); }},
    };
    for (const Bad &b : bad) {
        qi_player p = base;
        b.spoil(p);
        // Player 1 is used because it still has the initial deadzone of 25, while player 0 already
        // holds the 100 from base. A stored bad record would show.
        EXPECT_EQ(qi_configure(*ctx, 1, &p), 0) << b.what;
        // One bad record is enough to refuse a restore, even when the record before it is good.
        qi_player both[2] = {base, p};
        EXPECT_EQ(qi_restore(*ctx, both, 2), 0) << b.what;
        qi_player got;
        qi_get_player(*ctx, 1, &got);
        EXPECT_EQ(got.deadzone, 25u) << b.what;  // nothing stored
    }
    qi_player both[2] = {base, base};
    // A restore must bring exactly as many records as the context has players, here 2.
    EXPECT_EQ(qi_restore(*ctx, both, 1), 0);
    EXPECT_EQ(qi_restore(*ctx, both, 2), 1);
    EXPECT_EQ(qi_configure(*ctx, 2, &base), 0);
}

TEST(QiDevices, UpdateSkipsUnterminatedTextsAndRepeatedIds) {
    Ctx ctx;
    std::vector<qi_device> d = {device(1, "Pad", "g1", "/dev/a"), device(1, "Twin", "g2", "/dev/b"),
                                device(2, "Pad", "g3", "/dev/c"), device(3, "", "g4", "/dev/d"),
                                device(4, "", "g5", "/dev/e")};
    // Filling the whole array leaves no terminating zero, so ids 3 and 4 cannot be read as strings
    // and are skipped.
    std::memset(d[3].text, 'x', sizeof d[3].text);
    std::memset(d[4].name, 'x', sizeof d[4].name);
    for (int i = 0; i < 8; ++i) d.push_back(device(10 + i, "More", "g", "t"));
    // Of 13 devices, the second id 1 and the two unterminated ones drop out. That leaves 10, and
    // the list stops at 8: ids 1, 2 and 10 to 15.
    EXPECT_EQ(ctx.update(d), 8);
    qi_device out[QI_MAX_DEVICES];
    // The last argument caps how many devices are copied out; asking for 20 further down still
    // gives 8.
    ASSERT_EQ(qi_devices(*ctx, out, 3), 3);
    EXPECT_EQ(out[0].id, 1);
    EXPECT_STREQ(out[0].name, "Pad");
    EXPECT_EQ(out[1].id, 2);
    EXPECT_EQ(out[2].id, 10);
    EXPECT_EQ(qi_devices(*ctx, out, 20), 8);
}

TEST(QiDevices, LabelsNumberSharedNames) {
    Ctx ctx;
    // A device without a name is shown as "Gamepad", so ids 8 and 9 share a name and are numbered
    // too. Numbers follow the order of the list, and a name used once gets none.
    ctx.update({device(5, "Pad", "g1", "a"), device(6, "Solo", "g2", "b"), device(7, "Pad", "g3", "c"),
                device(8, "", "g4", "d"), device(9, "Gamepad", "g5", "e")});
    char buf[80];
    struct Case {
        int32_t id;
        const char *label;
    } cases[] = {{5, "Pad (1)"}, {6, "Solo"}, {7, "Pad (2)"}, {8, "Gamepad (1)"}, {9, "Gamepad (2)"}};
    for (const Case &c : cases) {
        ASSERT_EQ(qi_device_label(*ctx, c.id, buf, sizeof buf), 1);
        EXPECT_STREQ(buf, c.label);
    }
    EXPECT_EQ(qi_device_label(*ctx, 42, buf, sizeof buf), 0);
}

TEST(QiPlayers, ReattachAcrossDisconnectAndReconnect) {
    Ctx ctx;
    ctx.update({device(1, "Alpha", "gA", "/dev/input/event3"), device(2, "Beta", "gB", "/dev/input/event4")});
    // Assigning stores the device's GUID and device text with the player. Later updates match on
    // those and not on the id, which changes when a pad is plugged in again.
    ASSERT_EQ(qi_assign(*ctx, 0, QI_SOURCE_CONTROLLER, 2), 1);
    EXPECT_STREQ(qi_player_label(*ctx, 0), "Beta");
    EXPECT_EQ(qi_connected(*ctx, 0), 1);
    ctx.update({device(1, "Alpha", "gA", "/dev/input/event3")});
    EXPECT_EQ(qi_connected(*ctx, 0), 0);
    EXPECT_STREQ(qi_player_label(*ctx, 0), "Beta");  // the stored label stays
    // Back under a new id and with a new name: found by its device text.
    ctx.update({device(1, "Alpha", "gA", "/dev/input/event3"), device(7, "Beta II", "gX", "/dev/input/event4")});
    EXPECT_EQ(qi_connected(*ctx, 0), 1);
    EXPECT_STREQ(qi_player_label(*ctx, 0), "Beta II");
    // A device with the same GUID but another device text is not the player's.
    ctx.update({device(8, "Beta", "gB", "/dev/input/event9")});
    EXPECT_EQ(qi_connected(*ctx, 0), 0);
}

TEST(QiPlayers, GuidWhenNoDeviceTextAndOneCandidateOnly) {
    Ctx ctx(3);
    // With an empty device text the GUID is the only thing left to match on.
    ctx.update({device(1, "Alpha", "gA", "")});
    ASSERT_EQ(qi_assign(*ctx, 0, QI_SOURCE_CONTROLLER, 1), 1);
    ctx.update({});
    EXPECT_EQ(qi_connected(*ctx, 0), 0);
    EXPECT_STREQ(qi_player_label(*ctx, 0), "Alpha");
    // Two devices with that GUID: neither is taken.
    ctx.update({device(3, "Alpha", "gA", ""), device(4, "Alpha", "gA", "")});
    EXPECT_EQ(qi_connected(*ctx, 0), 0);
    // With just one match left the choice is clear again, and the player reconnects without a new
    // assignment.
    ctx.update({device(4, "Alpha", "gA", "")});
    EXPECT_EQ(qi_connected(*ctx, 0), 1);
    // A device held by another connected player is no candidate.
    qi_player p;
    qi_get_player(*ctx, 0, &p);
    // Player 1 gets a copy of player 0's record, so both name the same GUID while player 0 is
    // connected to the device.
    ASSERT_EQ(qi_configure(*ctx, 1, &p), 1);
    EXPECT_EQ(qi_connected(*ctx, 1), 0);
    // A player with neither text stays disconnected.
    qi_player none{};
    none.sources = QI_SOURCE_CONTROLLER;
    ASSERT_EQ(qi_configure(*ctx, 2, &none), 1);
    EXPECT_EQ(qi_connected(*ctx, 2), 0);
    // The controller source is set, so the label says that the gamepad is absent; a player with no
    // sources shows "None".
    EXPECT_STREQ(qi_player_label(*ctx, 2), "Disconnected gamepad");
}

TEST(QiPlayers, OwnLabelKept) {
    Ctx ctx;
    ctx.update({device(1, "Alpha", "gA", "a"), device(2, "Beta", "gB", "b")});
    ASSERT_EQ(qi_assign(*ctx, 0, QI_SOURCE_CONTROLLER, 1), 1);
    qi_player p;
    // Configuring replaces the whole record, so the current one is read first. This keeps the GUID
    // and device text that tie the player to the device.
    qi_get_player(*ctx, 0, &p);
    std::snprintf(p.label, sizeof p.label, "%s", "Left hand");
    p.own_label = 1;
    ASSERT_EQ(qi_configure(*ctx, 0, &p), 1);
    ctx.update({device(2, "Beta", "gB", "b")});
    // The pad returns with a new id and name. Without own_label the player's label would become
    // "Alpha v2", as the reconnect test shows for "Beta II".
    ctx.update({device(2, "Beta", "gB", "b"), device(9, "Alpha v2", "gA", "a")});
    EXPECT_EQ(qi_connected(*ctx, 0), 1);
    EXPECT_STREQ(qi_player_label(*ctx, 0), "Left hand");
    ASSERT_EQ(qi_assign(*ctx, 0, QI_SOURCE_CONTROLLER, 9), 1);  // the same device
    EXPECT_STREQ(qi_player_label(*ctx, 0), "Left hand");
    // An own label belongs to the pairing with one device: choosing another drops it and takes the
    // new device's name.
    ASSERT_EQ(qi_assign(*ctx, 0, QI_SOURCE_CONTROLLER, 2), 1);  // another one
    EXPECT_STREQ(qi_player_label(*ctx, 0), "Beta");
    // An own label left empty shows "Gamepad" while connected.
    qi_get_player(*ctx, 0, &p);
    p.label[0] = '\0';
    p.own_label = 1;
    ASSERT_EQ(qi_configure(*ctx, 0, &p), 1);
    EXPECT_STREQ(qi_player_label(*ctx, 0), "Gamepad");
    ctx.update({});
    EXPECT_STREQ(qi_player_label(*ctx, 0), "Disconnected gamepad");
}

TEST(QiPlayers, AssignTakesTheDeviceFromAnotherPlayer) {
    Ctx ctx;
    ctx.update({device(1, "", "gA", "a")});
    ASSERT_EQ(qi_assign(*ctx, 0, QI_SOURCE_CONTROLLER, 1), 1);
    EXPECT_STREQ(qi_player_label(*ctx, 0), "Gamepad");
    // The last assignment wins. Player 0 loses the connection but keeps the stored GUID and device
    // text.
    ASSERT_EQ(qi_assign(*ctx, 1, QI_SOURCE_CONTROLLER | QI_SOURCE_KEYBOARD, 1), 1);
    EXPECT_EQ(qi_connected(*ctx, 1), 1);
    EXPECT_EQ(qi_connected(*ctx, 0), 0);
    EXPECT_EQ(qi_assign(*ctx, 0, QI_SOURCE_CONTROLLER, 5), 0);  // unknown device
    // Only the keyboard and controller bits are valid sources, so 4 is refused even though device
    // 1 exists.
    EXPECT_EQ(qi_assign(*ctx, 0, 4, 1), 0);
    // Going keyboard-only with id -1 clears the stored device and label. It also frees the device,
    // which player 0 gets back without another update.
    ASSERT_EQ(qi_assign(*ctx, 1, QI_SOURCE_KEYBOARD, -1), 1);
    qi_player p;
    qi_get_player(*ctx, 1, &p);
    EXPECT_STREQ(p.guid, "");
    EXPECT_STREQ(p.device, "");
    EXPECT_STREQ(p.label, "");
    EXPECT_STREQ(qi_player_label(*ctx, 1), "Keyboard");
    // A keyboard-only player counts as connected although no device is attached.
    EXPECT_EQ(qi_connected(*ctx, 1), 1);
    // Player 0 still names the device and takes it back once it is free.
    EXPECT_EQ(qi_connected(*ctx, 0), 1);
}

TEST(QiPlayers, ChangeCallbackVetoes) {
    // Declared before the context, so it outlives it; the callback reaches it through the user
    // pointer.
    struct Seen {
        int calls = 0;
        int refuse_player = -1;
    } seen;
    // Returning 0 vetoes the change. This one refuses a chosen player or a deadzone of 77, and
    // captures nothing so that it converts to a function pointer.
    auto fn = [](void *user, int player, const qi_player *next) -> int {
        auto *s = static_cast<Seen *>(user);
        ++s->calls;
        return player == s->refuse_player ? 0 : (next->deadzone == 77 ? 0 : 1);
    };
    Ctx ctx(2, 8, fn, &seen);
    ctx.update({device(1, "Alpha", "gA", "a")});
    qi_player p{};
    p.deadzone = 77;
    EXPECT_EQ(qi_configure(*ctx, 0, &p), 0);
    qi_player got;
    qi_get_player(*ctx, 0, &got);
    EXPECT_EQ(got.deadzone, 25u);
    seen.refuse_player = 1;
    // A vetoed assignment changes nothing: the player stays unconnected and its label remains
    // "None".
    EXPECT_EQ(qi_assign(*ctx, 1, QI_SOURCE_CONTROLLER, 1), 0);
    EXPECT_EQ(qi_connected(*ctx, 1), 0);
    EXPECT_STREQ(qi_player_label(*ctx, 1), "None");
    EXPECT_EQ(qi_assign(*ctx, 0, QI_SOURCE_CONTROLLER, 1), 1);
    // One call came from the configure and one from each assign. The device update made none.
    EXPECT_EQ(seen.calls, 3);
}

TEST(QiSample, ThresholdKeysAndBlock) {
    Ctx ctx(1, 4);
    std::vector<qi_device> d = {device(1, "Alpha", "gA", "a")};
    ctx.update(d);
    qi_player p{};
    p.sources = QI_SOURCE_KEYBOARD | QI_SOURCE_CONTROLLER;
    // 30 % of 32767 is 9830.1, cut to 9830. The axis must exceed that, so 9830 below gives nothing
    // and 9831 counts.
    p.deadzone = 30;  // threshold 9830
    p.pad[0] = 101;
    p.pad[1] = 2;
    p.key[2] = 29;
    p.key[3] = 0;
    // Only the GUID is filled in. With no stored device text the player still connects, although
    // the device itself has one.
    std::snprintf(p.guid, sizeof p.guid, "gA");
    ASSERT_EQ(qi_configure(*ctx, 0, &p), 1);
    d[0].axes[0] = 9830;
    ctx.update(d);
    EXPECT_EQ(qi_sample(*ctx, 0), 0u);
    d[0].axes[0] = 9831;
    d[0].buttons = 2;
    uint8_t keys[600] = {};
    keys[29] = 1;
    keys[0] = 1;   // scancode 0 is no key
    keys[550] = 1; // beyond the 512 kept
    ctx.update(d, keys, sizeof keys);
    // Bit 0 is axis 0 positive (code 101), bit 1 the second button (code 2) and bit 2 key 29. Bit
    // 3 stays clear because its binding of 0 means no key.
    EXPECT_EQ(qi_sample(*ctx, 0), 0x7u);
    qi_gameplay_blocked(*ctx, 1);
    EXPECT_EQ(qi_sample(*ctx, 0), 0u);
    qi_gameplay_blocked(*ctx, 0);
    // Without the keyboard source keys count for nothing.
    ASSERT_EQ(qi_assign(*ctx, 0, QI_SOURCE_CONTROLLER, 1), 1);
    EXPECT_EQ(qi_sample(*ctx, 0), 0x3u);
}

TEST(QiCapture, RestFirstThenLowestButtonThenAxes) {
    Ctx ctx(1, 4);
    std::vector<qi_device> d = {device(1, "Alpha", "gA", "a")};
    ctx.update(d);
    ASSERT_EQ(qi_assign(*ctx, 0, QI_SOURCE_CONTROLLER, 1), 1);
    EXPECT_EQ(qi_capture_poll(*ctx, 0), 0);  // no capture running
    // The rest band is -7999..7999.
    d[0].axes[3] = 7999;
    d[0].axes[2] = -7999;
    ctx.update(d);
    EXPECT_EQ(qi_at_rest(*ctx, 0), 1);
    d[0].axes[3] = 8000;
    ctx.update(d);
    EXPECT_EQ(qi_at_rest(*ctx, 0), 0);
    d[0].axes[3] = 0;
    // A button held when the capture starts must be let go first.
    d[0].buttons = 1u << 5;
    ctx.update(d);
    ASSERT_EQ(qi_capture_begin(*ctx, 0), 1);
    // Polling twice shows that waiting does not wear off: the held button is not reported however
    // often it is asked.
    EXPECT_EQ(qi_capture_poll(*ctx, 0), 0);
    EXPECT_EQ(qi_capture_poll(*ctx, 0), 0);
    d[0].buttons = 0;
    ctx.update(d);
    // This poll is the one that sees the pad at rest. Only input arriving after it can be
    // captured.
    EXPECT_EQ(qi_capture_poll(*ctx, 0), 0);  // at rest now
    d[0].buttons = (1u << 9) | (1u << 3);
    d[0].axes[4] = 30000;
    ctx.update(d);
    // Bits 3 and 9 are both down and the lower wins, giving code 3 + 1 = 4. Buttons come before
    // axes, so axis 4 is ignored although it is far over.
    EXPECT_EQ(qi_capture_poll(*ctx, 0), 4);
    EXPECT_EQ(qi_capture_poll(*ctx, 0), 0);  // ended
    // An axis must go beyond 20000 either way, so exactly 20000 captures nothing. The code is 100
    // + 2 * axis, plus 1 for positive: axis 1 at -20001 gives 102 and axis 4 at 20001 gives 109.
    struct AxisCase {
        int axis;
        int16_t value;
        int32_t code;
    } axes[] = {{1, -20001, 102}, {4, 20001, 109}, {0, 20000, 0}, {5, -20000, 0}};
    for (const AxisCase &a : axes) {
        d[0] = device(1, "Alpha", "gA", "a");
        ctx.update(d);
        // The cases that capture nothing leave a capture running, so this call also has to start
        // afresh over an unfinished one.
        qi_capture_begin(*ctx, 0);
        // Without this poll at rest, the axis movement below would be taken as held from the start
        // and not be captured.
        EXPECT_EQ(qi_capture_poll(*ctx, 0), 0);
        d[0].axes[a.axis] = a.value;
        ctx.update(d);
        EXPECT_EQ(qi_capture_poll(*ctx, 0), a.code) << a.axis << " " << a.value;
    }
    // A capture waits while the device is gone.
    qi_capture_begin(*ctx, 0);
    ctx.update({});
    EXPECT_EQ(qi_capture_poll(*ctx, 0), 0);
    // With no device there is nothing to hold down, so the player counts as at rest.
    EXPECT_EQ(qi_at_rest(*ctx, 0), 1);
}

}  // namespace
