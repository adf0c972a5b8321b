// The N64 input.cfg: one change against a hand-written fixture, the reader's
// strict line rules, every kind's field and label, and files it must not
// write over.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "launcher/consoles/n64_binds.h"
#include "tests/launcher/consoles/console_test_util.h"

namespace {

std::pair<int32_t, int32_t> bind(const std::string &path, int device, int input, int slot) {
    int32_t kind = 99, code = 99;
    qui_n64_binds_get(path.c_str(), device, input, slot, &kind, &code);
    return {kind, code};
}

TEST(N64BindsGolden, OneSetWritesTheWholeFile) {
    ScratchDir dir("n64binds");
    const std::string path = dir / "input.cfg";
    qui_n64_binds_init(path.c_str());
    EXPECT_FALSE(std::filesystem::exists(path));  // reading writes nothing
    qui_n64_binds_set(path.c_str(), 0, 0, 0, 1, 4);
    EXPECT_EQ(slurp(path), fixture("n64_input_cfg_one_set.cfg"));
}

TEST(N64BindsRead, LineRules) {
    struct Case {
        const char *line;
        int device, input, slot;
        std::pair<int32_t, int32_t> expected;
    } cases[] = {
        {"kb.A.0=key:27\n", 0, 0, 0, {1, 27}},
        {"kb.A.0 = key:4\n", 0, 0, 0, {1, 27}},  // blanks around "=": ignored
        {"kb.A.0=key:4\r\n", 0, 0, 0, {1, 4}},
        {"kb.a.0=key:4\n", 0, 0, 0, {1, 27}},  // input names are upper case
        {"KB.A.0=key:4\n", 0, 0, 0, {1, 27}},
        {"kb.A=key:4\n", 0, 0, 0, {1, 27}},
        {"kb.A.2=key:4\n", 0, 0, 0, {1, 27}},
        {"kb.A.x=key:4\n", 0, 0, 0, {1, 27}},
        {"kb.A.1junk=key:4\n", 0, 0, 1, {1, 4}},
        {" kb.A.0=key:4\n", 0, 0, 0, {1, 27}},
        {"#kb.A.0=key:4\n", 0, 0, 0, {1, 27}},
        {"kb.A.0=key:\n", 0, 0, 0, {1, 27}},
        {"kb.A.0=key\n", 0, 0, 0, {1, 27}},
        {"kb.A.0=mouse:1\n", 0, 0, 0, {1, 27}},
        {"kb.A.0=none\n", 0, 0, 0, {0, -1}},
        {"pad.Z.1=axis+:5\npad.Z.0=axis+:4\n", 1, 2, 1, {0, -1}},  // the slot-0 line clears slot 1
        {"pad.Z.0=axis-:4\npad.Z.1=button:3\n", 1, 2, 1, {2, 3}},
        {"pad.Z.0=axis-:4\n", 1, 2, 0, {4, 4}},
        {"pad.L.0=button:15\n", 1, 8, 0, {2, 15}},
        {"pad.L.0=joybtn:7\n", 1, 8, 0, {5, 7}},
        {"pad.L.0=joyaxis+:2\n", 1, 8, 0, {6, 2}},
        {"pad.L.0=joyaxis-:3\n", 1, 8, 0, {7, 3}},
        {"pad.STICK_RIGHT.0=axis+:1x\n", 1, 17, 0, {3, 1}},
    };
    for (const Case &c : cases) {
        ScratchDir dir("n64binds");
        const std::string path = dir / "input.cfg";
        spit(path, c.line);
        qui_n64_binds_init(path.c_str());
        EXPECT_EQ(bind(path, c.device, c.input, c.slot), c.expected) << c.line;
    }
}

TEST(N64BindsWrite, EveryKindsFieldAndTheUnboundSlots) {
    ScratchDir dir("n64binds");
    const std::string path = dir / "input.cfg";
    const char *p = path.c_str();
    for (int kind = 1; kind <= 7; ++kind) qui_n64_binds_set(p, 1, 4 + kind, 1, kind, 10 + kind);
    qui_n64_binds_set(p, 1, 17, 1, 9, 3);  // an unknown kind is written as none
    qui_n64_binds_set(p, 0, 0, 0, 0, -1);  // an unbound slot 0 is written as none
    qui_n64_binds_set(p, 0, 2, 1, 0, -1);  // slot 1: the slot-0 line clears it
    const std::string text = slurp(path);
    for (const char *line : {"pad.DPAD_DOWN.1=key:11\n", "pad.DPAD_LEFT.1=button:12\n", "pad.DPAD_RIGHT.1=axis+:13\n",
                             "pad.L.1=axis-:14\n", "pad.R.1=joybtn:15\n", "pad.C_UP.1=joyaxis+:16\n",
                             "pad.C_DOWN.1=joyaxis-:17\n", "pad.STICK_RIGHT.1=none\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("kb.A.0=none\n"), std::string::npos);
    EXPECT_EQ(text.find("kb.Z.1"), std::string::npos);
    qui_n64_binds_init(p);
    EXPECT_EQ(bind(path, 0, 0, 0), (std::pair<int32_t, int32_t>{0, -1}));
    EXPECT_EQ(bind(path, 0, 2, 1), (std::pair<int32_t, int32_t>{0, -1}));
    EXPECT_EQ(bind(path, 1, 9, 1), (std::pair<int32_t, int32_t>{5, 15}));
    qui_n64_binds_set(p, 0, 1, 1, 0, -1);  // slot 1 none after a bound slot 0 stays none
    qui_n64_binds_init(p);
    EXPECT_EQ(bind(path, 0, 1, 1), (std::pair<int32_t, int32_t>{0, -1}));
    qui_n64_binds_reset_device(p, 1);
    EXPECT_EQ(bind(path, 1, 9, 1), (std::pair<int32_t, int32_t>{0, -1}));
    EXPECT_EQ(bind(path, 1, 2, 1), (std::pair<int32_t, int32_t>{3, 5}));
    EXPECT_EQ(bind(path, 2, 0, 0), (std::pair<int32_t, int32_t>{0, -1}));
    EXPECT_EQ(bind(path, 0, 18, 0), (std::pair<int32_t, int32_t>{0, -1}));
    int32_t kind = 5, code = 5;
    qui_n64_binds_default(0, 3, 1, &kind, &code);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(code, 88);
    qui_n64_binds_default(0, 3, 2, &kind, &code);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(code, -1);
}

TEST(N64BindsLabel, EveryKind) {
    struct Case {
        int32_t kind, code;
        const char *label;
    } cases[] = {
        {1, 4, "A"},         {1, 225, "Left Shift"}, {1, 0, "Key 0"},        {1, 513, "Key 513"},
        {1, 300, "Key 300"}, {2, 0, "A"},            {2, 8, "R3"},           {2, 14, "D-Pad Right"},
        {2, 15, "Button"},   {3, 0, "L-Stick Right"}, {3, 3, "R-Stick Down"}, {3, 4, "LT"},
        {3, 6, "Axis+"},     {4, 1, "L-Stick Up"},   {4, 4, "LT"},           {4, 5, "RT"},
        {4, 9, "Axis-"},     {5, 3, "Btn 3"},        {6, 2, "Axis 2+"},      {7, 1, "Axis 1-"},
        {0, 0, "\xE2\x80\x94"}, {8, 1, "\xE2\x80\x94"}, {-1, 1, "\xE2\x80\x94"},
    };
    for (const Case &c : cases) {
        char out[32] = "unchanged";
        qui_n64_binds_label(c.kind, c.code, out, sizeof out);
        EXPECT_STREQ(out, c.label) << c.kind << " " << c.code;
    }
    char small[4] = "abc";
    qui_n64_binds_label(3, 0, small, sizeof small);
    EXPECT_STREQ(small, "L-S");
    qui_n64_binds_label(3, 0, small, 0);
    EXPECT_STREQ(small, "L-S");
}

// An unbound slot stays unbound at the next start (read in a child
// process), whatever the file held, and the input's other slot keeps its
// binding.
TEST(N64BindsMends, AnUnboundSlotReadsBackUnbound) {
    struct Case {
        const char *text;
        int device, input, slot;
        std::pair<int32_t, int32_t> other;  // the other slot after the reload
    } cases[] = {
        {"", 0, 0, 0, {0, -1}},                                     // kb.A, no line before
        {"kb.A.0=key:5\n", 0, 0, 0, {0, -1}},                       // a line of its own before
        {"", 1, 2, 0, {3, 5}},                                      // pad.Z keeps its slot 1
        {"kb.START.0=key:40\nkb.START.1=key:88\n", 0, 3, 0, {1, 88}},
        {"kb.Z.0=key:225\nkb.Z.1=key:44\n", 0, 2, 1, {1, 225}},    // slot 1, default bound
    };
    for (const Case &c : cases) {
        ScratchDir dir("n64binds");
        const std::string path = dir / "input.cfg";
        if (*c.text) spit(path, c.text);
        qui_n64_binds_init(path.c_str());
        qui_n64_binds_set(path.c_str(), c.device, c.input, c.slot, 0, -1);
        const std::string got = child_stream(1, [&] {
            qui_n64_binds_init(path.c_str());
            const auto mine = bind(path, c.device, c.input, c.slot);
            const auto other = bind(path, c.device, c.input, 1 - c.slot);
            std::printf("%d %d / %d %d", mine.first, mine.second, other.first, other.second);
            std::fflush(stdout);
        });
        EXPECT_EQ(got, "0 -1 / " + std::to_string(c.other.first) + " " + std::to_string(c.other.second))
            << c.text << "\n" << slurp(path);
    }
}

TEST(N64BindsMends, UnreadableFileIsNeverWritten) {
    expect_unreadable_file_kept("input.cfg", "kb.A.0=key:4\n", [](const std::string &path) {
        int32_t kind, code;
        qui_n64_binds_get(path.c_str(), 0, 0, 0, &kind, &code);
        if (kind != 1 || code != 27) return 1;
        qui_n64_binds_set(path.c_str(), 0, 0, 0, 1, 5);
        qui_n64_binds_reset_device(path.c_str(), 1);
        qui_n64_binds_get(path.c_str(), 0, 0, 0, &kind, &code);
        return code == 5 ? 0 : 2;
    });
}

TEST(N64BindsMends, AFolderInTheFilesPlace) {
    expect_folder_left_alone("input.cfg", [](const std::string &path) {
        qui_n64_binds_set(path.c_str(), 0, 0, 0, 1, 5);
        EXPECT_EQ(bind(path, 0, 0, 0), (std::pair<int32_t, int32_t>{1, 5}));
    });
}

}  // namespace
