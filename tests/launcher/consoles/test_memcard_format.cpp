// The blank memory-card writer: the image against one the test lays out
// byte by byte from the card format, the refusals, a write the file-size
// limit cuts short (in a child), and "New" through the model's real
// formatter.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/consoles/memcard_format.h"
#include "launcher/core/launcher_peripherals.h"
#include "tests/launcher/core/launcher_disc_fixture.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_all(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The expected card, written out rule by rule: block 0 holds the header
// frame, 15 free directory entries, 20 empty broken-sector entries, 27
// spare frames of zeros and the header's copy; blocks 1..15 stay 0xFF.
std::vector<uint8_t> expected_card() {
    std::vector<uint8_t> card(131072, 0xFF);
    auto frame = [&](int n) { return card.data() + n * 128; };
    auto checksum = [&](int n) {
        uint8_t x = 0;
        for (int i = 0; i < 127; ++i) x ^= frame(n)[i];
        frame(n)[127] = x;
    };
    for (int n = 0; n < 64; ++n) {
        uint8_t *f = frame(n);
        for (int i = 0; i < 128; ++i) f[i] = 0;
        if (n == 0 || n == 63) {
            f[0] = 0x4D;
            f[1] = 0x43;
        } else if (n <= 15) {
            f[0] = 0xA0;
            f[8] = f[9] = 0xFF;
        } else if (n <= 35) {
            f[0] = f[1] = f[2] = f[3] = 0xFF;
            f[8] = f[9] = 0xFF;
        }
        if (n <= 35 || n == 63) checksum(n);
    }
    return card;
}

struct MemcardFormat : ::testing::Test {
    ScratchDir scratch{"memcard"};
    fs::path dir = scratch.path;
};

TEST_F(MemcardFormat, ImageIsTheFormattedEmptyCard) {
    const fs::path card = dir / "new.mcd";
    ASSERT_EQ(qarnui_memcard_format_file(card.c_str()), 0);
    const std::vector<uint8_t> bytes = read_all(card);
    ASSERT_EQ(bytes.size(), 131072u);
    EXPECT_TRUE(bytes == expected_card());
    // Spot values a card reader checks first.
    EXPECT_EQ(bytes[0], 'M');
    EXPECT_EQ(bytes[1], 'C');
    EXPECT_EQ(bytes[127], 0x0E);
    EXPECT_EQ(bytes[128], 0xA0);
    EXPECT_EQ(bytes[255], 0xA0);
    EXPECT_EQ(bytes[2175], 0x00);
    EXPECT_EQ(bytes[8192], 0xFF);
    EXPECT_TRUE(std::equal(bytes.begin() + 8064, bytes.begin() + 8192, bytes.begin()));
    EXPECT_EQ(fs::status(card).permissions() & fs::perms::owner_read, fs::perms::owner_read);
    EXPECT_EQ(fs::status(card).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(MemcardFormat, RefusalsLeaveTheDiskAsItWas) {
    EXPECT_EQ(qarnui_memcard_format_file(nullptr), -1);
    EXPECT_EQ(qarnui_memcard_format_file(""), -1);
    const fs::path card = dir / "taken.mcd";
    { std::ofstream(card, std::ios::binary) << "my saves"; }
    EXPECT_EQ(qarnui_memcard_format_file(card.c_str()), -1);
    const std::vector<uint8_t> kept = read_all(card);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "my saves");
    EXPECT_EQ(qarnui_memcard_format_file((dir / "missing" / "x.mcd").c_str()), -1);
    // Nothing else appeared beside the taken file.
    int entries = 0;
    for (const auto &e : fs::directory_iterator(dir)) entries += e.path().filename() == "taken.mcd" ? 0 : 1;
    EXPECT_EQ(entries, 0);
}

// A write cut short by the file-size limit gives -1 and leaves nothing at
// the path (and no temporary beside it), so a later "New" on the name works.
TEST_F(MemcardFormat, ShortWriteLeavesNoFile) {
    const fs::path card = dir / "short.mcd";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(qarnui_memcard_format_file(card.c_str()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(card));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(qarnui_memcard_format_file(card.c_str()), 0);
    EXPECT_EQ(read_all(card).size(), 131072u);
}

// "New" through the model with the real formatter: a fresh name is formatted
// and selected; an existing file is left alone and the slot keeps its card.
struct MemcardModel : DiscFixture {};

TEST_F(MemcardModel, NewCardIsFormattedAndSelected) {
    LauncherSystemProfile profile = kSystemProfileZad;
    profile.card_kind = 2;
    LauncherModel &m = init();
    m.system_profile = &profile;
    const std::string card = dir / "fresh.mcd";
    launcher_model_new_memcard(&m, 1, card.c_str());
    EXPECT_EQ(std::string(m.settings.memcard_path[1]), card);
    EXPECT_EQ(m.card_new[1], 1);
    EXPECT_TRUE(read_all(card) == expected_card());

    const std::string taken = file("taken.mcd", {1, 2, 3});
    launcher_model_new_memcard(&m, 1, taken.c_str());
    EXPECT_EQ(std::string(m.settings.memcard_path[1]), card);
    EXPECT_EQ(read_all(taken), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
