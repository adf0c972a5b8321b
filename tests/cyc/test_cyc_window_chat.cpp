// The chat overlay end to end on the translated demo program: a scratch mods
// root holds a package whose feature carries the chat's plugin; the feature
// is switched through the control port and the chat's commands act on the
// running game and draw over the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qp_png.h"
#include "tests/cyc/window_session.h"
#include "tests/host/json_shape.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"

namespace {

using namespace window_session;

// The mods target identity of the demo: CRC-32 of the image after its header.
std::string demo_identity() {
    const std::string rom = slurp(VORLEN_DEMO_ROM);
    const uint32_t crc = qp_png_crc(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(rom.data()) + 16, rom.size() - 16) ^
                         0xFFFFFFFFu;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", crc);
    return hex;
}

// A package "test.chat" 1.0.0 with the feature "chat" claiming the chat's plugin.
std::string make_mods_root(const ScratchDir &dir) {
    const std::string root = dir / "mods";
    std::filesystem::create_directories(root + "/packages/test.chat/1.0.0");
    std::ofstream(root + "/packages/test.chat/1.0.0/manifest.toml")
        << "format_version = 1\nid = \"test.chat\"\nversion = \"1.0.0\"\nname = \"Chat test\"\n"
           "[[target]]\ngame_id = \"vorlen-2-usa\"\nrom_crc32 = \""
        << demo_identity()
        << "\"\n[[feature]]\nid = \"chat\"\nname = \"Twitch chat\"\n"
           "[[plugin]]\nfeature = \"chat\"\nid = \"zuvudoz.twitch-chat\"\n";
    return root;
}

// The address of a label of the demo (its ld65 labels file beside the image).
long demo_label(const std::string &name) {
    const std::string labels = std::filesystem::path(VORLEN_DEMO_ROM).replace_extension(".labels").string();
    std::istringstream in(slurp(labels));
    std::string al, addr, label;
    while (in >> al >> addr >> label)
        if (label == "." + name) return std::strtol(addr.c_str(), nullptr, 16);
    return -1;
}

long byte_at(Session &s, int address) {
    char body[80];
    std::snprintf(body, sizeof body, "\"cmd\":\"read_ram\",\"addr\":%d,\"len\":1", address);
    return std::strtol(hex_of(s.ask(98, body)).c_str(), nullptr, 16);
}

class WindowChat : public XvfbSuite {};

TEST_F(WindowChat, FeatureGateEffectsCallsAndTheOverlay) {
    ScratchDir dir("winchat");
    const std::string root = make_mods_root(dir);
    Session s(dir, {"--mods-root", root}, VORLEN2_DEMO);
    ASSERT_TRUE(s.connected()) << s.output();
    ASSERT_TRUE(started(s)) << s.output();
    const std::string off = "Enable Twitch chat and effects in Mods first";
    const char *gated[] = {"\"cmd\":\"chat\",\"text\":\"hi\"", "\"cmd\":\"chat_banner\",\"text\":\"hi\"",
                           "\"cmd\":\"chat_poll\",\"options\":\"a|b\"", "\"cmd\":\"chat_pad\",\"buttons\":128",
                           "\"cmd\":\"chat_ram\",\"addr\":24592,\"set\":1", "\"cmd\":\"chat_call\",\"addr\":32512"};
    for (const char *body : gated) EXPECT_EQ(s.ask(1, body), err(1, off)) << body;
    EXPECT_EQ(s.ask(2, "\"cmd\":\"chat_clear\""), ok(2));
    EXPECT_NE(s.ask(3, "\"cmd\":\"chat_state\"").find("\"enabled\":false"), std::string::npos);
    EXPECT_NE(s.ask(4, "\"cmd\":\"chat_config\",\"lines\":6").find("\"lines\":6"), std::string::npos);

    ASSERT_EQ(s.ask(5, "\"cmd\":\"mod_feature\",\"package\":\"test.chat\",\"feature\":\"chat\",\"enabled\":true", 20),
              ok(5))
        << s.output();
    EXPECT_NE(s.ask(6, "\"cmd\":\"chat_state\"").find("\"enabled\":true"), std::string::npos);

    // A tap over 60 frames: four A presses, counted by the demo.
    ASSERT_NE(s.ask(7, "\"cmd\":\"pause\"").find("\"paused\":true"), std::string::npos);
    const long presses = byte_at(s, 0x6014);
    EXPECT_EQ(s.ask(8, "\"cmd\":\"chat_pad\",\"buttons\":128,\"mode\":\"tap\",\"frames\":60"),
              "{\"id\":8,\"ok\":true,\"slot\":0}");
    ASSERT_NE(s.ask(9, "\"cmd\":\"step\",\"frames\":70", 20).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(byte_at(s, 0x6014), (presses + 4) & 0xFF);

    // While paused, the work-RAM routine folds $600A-$6010 into the sums.
    std::vector<long> in;
    for (int a = 0x600A; a <= 0x6010; ++a) in.push_back(byte_at(s, a));
    long sum1 = byte_at(s, 0x6008), sum2 = byte_at(s, 0x6009);
    for (long b : in) {
        sum1 = (sum1 + b) & 0xFF;
        sum2 = (sum2 + sum1) & 0xFF;
    }
    EXPECT_EQ(s.ask(10, "\"cmd\":\"chat_call\",\"addr\":\"0x7F00\""), ok(10));
    EXPECT_EQ(byte_at(s, 0x6008), sum1);
    EXPECT_EQ(byte_at(s, 0x6009), sum2);
    // A routine that writes a device register is not kept.
    const long read_pad = demo_label("read_pad_once");
    ASSERT_GT(read_pad, 0);
    EXPECT_EQ(s.ask(11, "\"cmd\":\"chat_call\",\"addr\":" + std::to_string(read_pad)),
              err(11, "chat_call: the routine did not return"));

    // The overlay over the game, read back from the window.
    const char *show[] = {
        "\"cmd\":\"chat\",\"user\":\"alice\",\"text\":\"hello from chat\",\"color\":\"FF8040\",\"ms\":60000",
        "\"cmd\":\"chat\",\"user\":\"bob\",\"text\":\"a longer line that has to wrap over more than one row of the "
        "panel\",\"ms\":60000",
        "\"cmd\":\"chat\",\"text\":\"a line without a user\",\"ms\":60000",
        "\"cmd\":\"chat_banner\",\"text\":\"BOSS INCOMING\",\"color\":\"00FF00\",\"ms\":60000",
        "\"cmd\":\"chat_poll\",\"title\":\"NEXT\",\"options\":\"jump|run|wait\",\"votes\":\"3|7|1\",\"ms\":60000",
        "\"cmd\":\"chat_pad\",\"buttons\":2,\"mode\":\"invert\",\"frames\":3600,\"label\":\"mirror\"",
        "\"cmd\":\"chat_ram\",\"addr\":\"0x6100\",\"set\":5,\"frames\":3600,\"label\":\"poke\""};
    for (const char *body : show) EXPECT_NE(s.ask(12, body).find("\"ok\":true"), std::string::npos) << body;
    const std::string shot = dir / "overlay.png";
    const std::string reply = s.ask(13, "\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + shot + "\"");
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    // Banner pixels in the banner colour on the rows around a third of the height.
    int green_rows_near_third = 0, green_elsewhere = 0;
    for (int y = 0; y < h; ++y) {
        bool green = false;
        for (int x = 0; x < w && !green; ++x) {
            const unsigned char *p = px + 3 * (static_cast<size_t>(y) * w + x);
            green = p[0] == 0 && p[1] == 255 && p[2] == 0;
        }
        if (!green) continue;
        if (std::abs(y - h / 3) <= h / 20) ++green_rows_near_third;
        else ++green_elsewhere;
    }
    stbi_image_free(px);
    EXPECT_GT(green_rows_near_third, 0);
    EXPECT_EQ(green_elsewhere, 0);
    std::filesystem::copy_file(shot, dir / "keep.png");
    if (const char *keep = std::getenv("CHAT_OVERLAY_SHOT"))
        std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);

    // Switched off again: refused, effects gone.
    EXPECT_EQ(s.ask(14, "\"cmd\":\"mod_feature\",\"package\":\"test.chat\",\"feature\":\"chat\",\"enabled\":false", 20),
              ok(14));
    EXPECT_EQ(s.ask(15, "\"cmd\":\"chat\",\"text\":\"hi\""), err(15, off));
    EXPECT_NE(s.ask(16, "\"cmd\":\"chat_state\"").find("\"enabled\":false,\"messages\":0,\"banner\":false,"
                                                     "\"pad_effects\":0,\"ram_effects\":0"),
              std::string::npos);
}

}  // namespace
