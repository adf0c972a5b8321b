// The mod transfer over a scripted link with the mod runtime's real export
// and install: the host packs and queues the description and the package,
// the guest checks them and installs through the runtime. The hooks are
// thin adapters over the runtime's C entry points, as the game installs
// them. The runtime is one per process, so a test plays the host first
// (keeping what it queued) and then the guest on a catalog of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mods/runtime/nes_mod_runtime.h"
#include "net/core/qnet_platform.h"
#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_lobby_ops.h"
#include "tests/mods/runtime/runtime_test_util.h"
#include "tests/mods/runtime/zip_test_util.h"
#include "tests/net/services/lobby_script_link.h"

namespace fs = std::filesystem;

namespace {

// Adapts the runtime's export to the lobby's hook signature: the buffer sizes narrow from size_t
// to uint32_t and the trailing user pointer is dropped. The blob it hands out has to go back
// through rt_free, so the two are installed together.
int rt_export(const char* id, const char* ver, void** blob, uint32_t* len, char* digest, size_t dsize, char* err,
              size_t esize, void*) {
    return nes_mod_runtime_export_package_c(id, ver, blob, len, digest, (uint32_t)dsize, err, (uint32_t)esize);
}
void rt_free(void* blob) { nes_mod_runtime_free_blob_c(blob); }
int rt_install(const void* blob, uint32_t len, const char* digest, char* id, size_t id_size, char* ver,
               size_t ver_size, char* err, size_t err_size, void*) {
    return nes_mod_runtime_install_blob_c(blob, len, digest, id, (uint32_t)id_size, ver, (uint32_t)ver_size, err,
                                          (uint32_t)err_size);
}

// Takes the lobby messages queued so far and empties the queue, so a second call returns just what
// was queued in between. Tests also call it right after a setup step to drop that step's messages
// before counting. The copy has to come before the clear.
std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (int i = 0; i < qnet_lobby_test_queued_count(); ++i) out.push_back(qnet_lobby_test_queued(i));
    qnet_lobby_test_clear_queued();
    return out;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string sig(const std::string& from, int type, const std::string& text) {
    return "{\"op\":\"signal\",\"from_player_id\":\"" + from + "\",\"type\":" + std::to_string(type) +
           ",\"flag\":0,\"text\":\"" + text + "\"}";
}

void msg(const std::string& m) { handle_server_json(m.c_str()); }
void advance_ms(uint64_t ms) { qnet_os_test_clock_advance_micros(ms * 1000); }

// Googletest allows one stderr capture at a time, so a caller must have ended its own capture
// before calling this, as serve does.
std::string pump_lines(int times = 1) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < times; ++i) qnet_lobby_mod_xfer_pump();
    return testing::internal::GetCapturedStderr();
}

// The host's side: its catalog with "pkg" 1.0 installed, a lobby whose plan
// names it, and what the host queued on the link for a guest's request.
struct HostRun {
    rttest::OnDisk disk;
    // The runtime's effective set as text. The guest half passes it to the set check after the
    // runtime has moved on to another catalog.
    std::string set_text;
    std::vector<std::string> queued;
    std::string lines;
    HostRun() {
        const fs::path folder =
            disk.place(disk.manifest("pkg", "1.0", rttest::feature("a", "default_enabled = true\n")));
        // The payload starts with a NUL, so its length is given: 4 control bytes, a space and 7
        // letters make 12. Without the length the string would be empty.
        ziptest::write_file(folder / "data" / "x.bin", std::string("\0\1\2\3 payload", 12));
        std::string error;
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(disk.start(&error)) << error;
        char buf[1024];
        nes_mod_runtime_effective_set_c(buf, sizeof buf);
        set_text = buf;
    }
};

// Runs the lobby client on a fake clock and a scripted link, so deadlines of minutes pass without
// sleeping. Lobby, hooks and clock are shared by the whole process, so TearDown has to cancel,
// unhook and disconnect.
struct Xfer : ::testing::Test {
    void SetUp() override {
        qnet_os_test_clock_enable(2000000);
        qnet_lobby_set_display_name("Me");
        qnet_lobby_set_game_identity("Vorlen", "1.0");
        script_link_install();
    }
    void TearDown() override {
        // The cancel comes first, while the hooks and the scripted link are still in place for a
        // transfer that a test left running.
        qnet_lobby_mod_cancel();
        qnet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
        qnet_ice_xfer_test_use(nullptr);
        qnet_lobby_disconnect();
        qnet_os_test_clock_disable();
    }
    // The local player and the host share the id "me", which makes this process the host. The plan
    // in match_caps names the pkg 1.0 that the requests ask for.
    static void open_host() {
        qnet_lobby_test_open("me");
        msg("{\"op\":\"created\",\"lobby_id\":\"L1\",\"host_player_id\":\"me\","
            "\"slots\":[{\"slot\":0,\"player_id\":\"me\",\"display_name\":\"Me\"},"
            "{\"slot\":1,\"player_id\":\"g\",\"display_name\":\"Guest\"}],"
            "\"match_caps\":{\"mod_plan\":[{\"id\":\"pkg\",\"ver\":\"1.0\",\"n\":\"Pkg\"}]}}");
        // Drops what opening the lobby queued, so later counts of sent messages start from zero.
        sent();
    }
    // The mirror of open_host: the local id is "g" and the host is "h", so this process asks for
    // mods instead of serving them.
    static void open_guest() {
        qnet_lobby_test_open("g");
        msg("{\"op\":\"joined\",\"lobby_id\":\"L1\",\"host_player_id\":\"h\",\"slot\":1,"
            "\"slots\":[{\"slot\":0,\"player_id\":\"h\",\"display_name\":\"Host\"},"
            "{\"slot\":1,\"player_id\":\"g\",\"display_name\":\"Me\"}]}");
        sent();
    }
    // Plays the host for a request of pkg@1.0 over path "host".
    static void serve(HostRun& host) {
        open_host();
        qnet_lobby_set_mod_transfer_hooks(rt_export, rt_free, nullptr, nullptr);
        ScriptLink& L = script_link();
        // The link is connected and its path known before the request arrives, so one pump is
        // enough to queue both items.
        L.state = 3;
        L.path = "host";
        testing::internal::CaptureStderr();
        msg(sig("g", 110, "pkg@1.0"));
        host.lines = testing::internal::GetCapturedStderr();
        host.lines += pump_lines();
        // Copied out before the link is installed anew for the guest's half.
        host.queued = L.queued;
        // The host reports the package as sent once the link says it is idle, hence the second
        // pump.
        L.idle = 1;
        host.lines += pump_lines();
        qnet_lobby_disconnect();
        script_link_install();
    }
};

TEST_F(Xfer, HostSendsGuestInstalls) {
    HostRun host;
    serve(host);
    EXPECT_TRUE(has(host.lines, "qnet_lobby: g asked for \"pkg@1.0\"")) << host.lines;
    EXPECT_TRUE(has(host.lines, "qnet_lobby: mod transfer link is connected")) << host.lines;
    // The order in the queue matters: the JSON description goes first and the package bytes
    // second, and the guest half feeds them back in that order.
    ASSERT_EQ(host.queued.size(), 2u);
    const std::string& desc = host.queued[0];
    const std::string& pkg = host.queued[1];
    EXPECT_TRUE(has(host.lines, "qnet_lobby: sending pkg@1.0 (" + std::to_string(pkg.size()) +
                                    " bytes) over the host path"))
        << host.lines;
    EXPECT_TRUE(has(host.lines, "qnet_lobby: pkg@1.0 sent")) << host.lines;
    EXPECT_TRUE(has(desc, "{\"id\":\"pkg\",\"ver\":\"1.0\",\"len\":" + std::to_string(pkg.size()) + ",\"sha256\":\""))
        << desc;
    EXPECT_EQ(qnet_lobby_mod_progress(), -1);

    // The guest: the host's set names a package this catalog lacks.
    ziptest::TempDir tmp;
    fs::create_directories(tmp.path / "mods");
    // Restarts the runtime on an empty mods folder but with the host's game and CRC, so the same
    // process can now act as a guest without pkg.
    ASSERT_EQ(nes_mod_runtime_initialize_c((tmp.path / "mods").c_str(), rttest::kGame, host.disk.crc.c_str()), 1);
    char why[128];
    // This call does more than check: the runtime later installs a version because this check
    // found it missing. The version-not-requested row in GuestFailures shows the refusal
    // otherwise.
    ASSERT_EQ(nes_mod_runtime_check_set_c(host.set_text.c_str(), why, sizeof why), 1) << why;
    open_guest();
    qnet_lobby_set_mod_transfer_hooks(nullptr, nullptr, rt_install, nullptr);
    ASSERT_EQ(qnet_lobby_mod_request("pkg", "1.0"), 0);
    // Drops the request's own signal, so that the single message counted below is set_ready.
    sent();
    ScriptLink& L = script_link();
    L.state = 3;
    L.progress = 40;
    qnet_lobby_mod_xfer_pump();
    EXPECT_EQ(qnet_lobby_mod_progress(), 40);
    // Both items are waiting before the pump, so one call reads the description, checks the
    // package against it and installs.
    L.incoming.assign(host.queued.begin(), host.queued.end());
    std::string lines = pump_lines();
    EXPECT_TRUE(has(lines, "qnet_lobby: installed pkg@1.0 from the host")) << lines;
    EXPECT_EQ(qnet_lobby_mod_progress(), -1);  // over; 100 was its last value
    // The stored value stays at 100 after the transfer ends, while qnet_lobby_mod_progress already
    // reports -1, so the test reads the field itself.
    EXPECT_EQ(*lobby_xfer().progress, 100);
    std::vector<std::string> s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(has(s[0], "{\"op\":\"set_ready\"")) << s[0];
    EXPECT_EQ(nes_mod_runtime_have_package_c("pkg", "1.0", why, sizeof why), 1);
    EXPECT_TRUE(fs::exists(tmp.path / "mods" / "packages" / "pkg" / "1.0"));

    // The same package again: installed versions are never replaced.
    ASSERT_EQ(qnet_lobby_mod_request("pkg", "1.0"), 0);
    L.state = 3;
    L.incoming.assign(host.queued.begin(), host.queued.end());
    lines = pump_lines();
    // A failed transfer reports -2, and qnet_lobby_mod_failed then returns 1 with the reason, the
    // same text as in the log line.
    EXPECT_EQ(qnet_lobby_mod_progress(), -2);
    char text[256];
    ASSERT_EQ(qnet_lobby_mod_failed(text, sizeof text), 1);
    EXPECT_TRUE(has(lines, std::string("qnet_lobby: mod transfer failed - ") + text)) << lines;
}

TEST_F(Xfer, GuestFailures) {
    HostRun host;
    serve(host);
    ASSERT_EQ(host.queued.size(), 2u);
    const std::string desc = host.queued[0], pkg = host.queued[1];
    // Returns the description with the first occurrence of from replaced. A missing from fails the
    // test, since the row would otherwise run on an unchanged description.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string d = desc;
        size_t at = d.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) d.replace(at, from.size(), to);
        return d;
    };
    std::string size_text = "\"len\":" + std::to_string(pkg.size());
    // 10 is the length of the key text with its quotes, the colon and the opening quote of the
    // value, so the substring starts at the first of the 64 hex digits.
    std::string sha_at = desc.substr(desc.find("\"sha256\":\"") + 10, 64);
    std::string bad_sha = sha_at;
    // Swaps one digit for another valid one: 0 becomes 1, anything else becomes 0. The digest
    // still parses, so the row gets as far as the comparison with the package.
    bad_sha[0] = bad_sha[0] == '0' ? '1' : '0';
    struct Row {
        const char* what;
        std::string desc;
        std::string set_text;  // what the guest's runtime was asked to check
        bool install_hook;
        const char* text;      // null: the runtime's own refusal
    } rows[] = {
        {"another id", with("\"id\":\"pkg\"", "\"id\":\"pkh\""), host.set_text, true,
         "the host offered a different mod than the one requested"},
        {"unreadable description", with("\"sha256\":", "\"sha\":"), host.set_text, true,
         "the host described the mod in a way we cannot read"},
        {"zero length", with(size_text, "\"len\":0"), host.set_text, true,
         "the host described the mod in a way we cannot read"},
        {"different size", with(size_text, "\"len\":" + std::to_string(pkg.size() + 1)), host.set_text, true,
         "the mod arrived a different size than the host said"},
        {"digest mismatch", with(sha_at, bad_sha), host.set_text, true, nullptr},
        {"version not requested", desc, "", true, nullptr},
        {"no install hook", desc, host.set_text, false, "this build cannot install mods"},
    };
    // The version-not-requested row: the guest's runtime found 2.0 missing.
    std::string v2 = host.set_text;
    size_t at = v2.find("@1.0");
    ASSERT_NE(at, std::string::npos) << "[" << v2 << "]";
    v2.replace(at, 4, "@2.0");
    // Picks the row by position: index 5 is "version not requested". A row inserted above it would
    // shift that index.
    rows[5].set_text = v2;
    // Each row restarts the runtime on a new, empty mods folder, so nothing carries over from the
    // row before.
    for (const Row& r : rows) {
        ziptest::TempDir tmp;
        fs::create_directories(tmp.path / "mods");
        ASSERT_EQ(nes_mod_runtime_initialize_c((tmp.path / "mods").c_str(), rttest::kGame, host.disk.crc.c_str()),
                  1);
        char why[128];
        nes_mod_runtime_check_set_c(r.set_text.c_str(), why, sizeof why);
        open_guest();
        qnet_lobby_set_mod_transfer_hooks(nullptr, nullptr, r.install_hook ? rt_install : nullptr, nullptr);
        ASSERT_EQ(qnet_lobby_mod_request("pkg", "1.0"), 0) << r.what;
        ScriptLink& L = script_link();
        L.state = 3;
        L.incoming = {r.desc, pkg};
        std::string lines = pump_lines();
        EXPECT_EQ(qnet_lobby_mod_progress(), -2) << r.what;
        char text[256] = "";
        ASSERT_EQ(qnet_lobby_mod_failed(text, sizeof text), 1) << r.what;
        if (r.text) EXPECT_STREQ(text, r.text) << r.what;
        else EXPECT_TRUE(text[0]) << r.what;
        EXPECT_TRUE(has(lines, std::string("qnet_lobby: mod transfer failed - ") + text)) << r.what << lines;
        EXPECT_NE(nes_mod_runtime_have_package_c("pkg", "1.0", why, sizeof why), 1) << r.what;
        // The failure itself closes the link, which is why this is checked before the disconnect.
        EXPECT_FALSE(L.open) << r.what;
        qnet_lobby_disconnect();
        script_link_install();
    }
}

TEST_F(Xfer, LinkTimesAndPaths) {
    open_guest();
    ScriptLink& L = script_link();
    // Never connected within 45 s.
    ASSERT_EQ(qnet_lobby_mod_request("pkg", "1.0"), 0);
    L.state = 2;
    // The limit itself still passes: at 45000 ms the transfer runs on with progress 0, and 1 ms
    // more fails it.
    advance_ms(45000);
    pump_lines();
    EXPECT_EQ(qnet_lobby_mod_progress(), 0);
    advance_ms(1);
    std::string lines = pump_lines();
    EXPECT_TRUE(has(lines, "qnet_lobby: mod transfer failed - could not open a direct connection to the other player "
                           "(no route found)"))
        << lines;
    // Connected, but nothing finished within 180 s.
    ASSERT_EQ(qnet_lobby_mod_request("pkg", "1.0"), 0);
    L.state = 3;
    pump_lines();
    // The same kind of edge: 180000 ms is still allowed, 180001 ms is not.
    advance_ms(180000);
    pump_lines();
    EXPECT_EQ(qnet_lobby_mod_progress(), 0);
    advance_ms(1);
    lines = pump_lines();
    EXPECT_TRUE(has(lines, "qnet_lobby: mod transfer failed - the transfer stopped making progress")) << lines;
    // A relayed path refuses a description over 5 MB.
    ASSERT_EQ(qnet_lobby_mod_request("pkg", "1.0"), 0);
    L.state = 3;
    L.path = "relay";
    // 5242881 is 5 * 1024 * 1024 + 1, one byte over the limit, and is shown rounded as 5.0 MB. The
    // digest just has to look like 64 hex digits, because the refusal comes before the package.
    L.incoming = {"{\"id\":\"pkg\",\"ver\":\"1.0\",\"len\":5242881,\"sha256\":\"" + std::string(64, 'a') + "\"}"};
    lines = pump_lines();
    char text[400];
    ASSERT_EQ(qnet_lobby_mod_failed(text, sizeof text), 1);
    EXPECT_TRUE(has(text, "pkg is 5.0 MB.")) << text;
    // Cancel mid-transfer: its line, progress -1, no failure text.
    ASSERT_EQ(qnet_lobby_mod_request("pkg", "1.0"), 0);
    L.path = "host";
    // The description arrives without its 10 package bytes, so the transfer is still waiting when
    // the cancel comes.
    L.incoming = {"{\"id\":\"pkg\",\"ver\":\"1.0\",\"len\":10,\"sha256\":\"" + std::string(64, 'a') + "\"}"};
    pump_lines();
    testing::internal::CaptureStderr();
    qnet_lobby_mod_cancel();
    lines = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(lines, "qnet_lobby: mod transfer cancelled")) << lines;
    EXPECT_EQ(qnet_lobby_mod_progress(), -1);
    EXPECT_EQ(qnet_lobby_mod_failed(text, sizeof text), 0);
    EXPECT_FALSE(L.open);
}

// An export hook whose blob is one byte over 5 MB. The memory comes from calloc, so the matching
// free hook is std::free rather than rt_free. The digest is made up, as no guest installs this
// package.
int big_export(const char*, const char*, void** blob, uint32_t* len, char* digest, size_t dsize, char*, size_t,
               void*) {
    const uint32_t n = 5242881;
    *blob = std::calloc(1, n);
    *len = n;
    std::snprintf(digest, dsize, "%s", std::string(64, 'b').c_str());
    return 1;
}

TEST_F(Xfer, HostPathRules) {
    open_host();
    qnet_lobby_set_mod_transfer_hooks(big_export, std::free, nullptr, nullptr);
    ScriptLink& L = script_link();
    L.state = 3;
    L.path = "relay";
    msg(sig("g", 110, "pkg@1.0"));
    std::string lines = pump_lines();
    EXPECT_TRUE(has(lines, "qnet_lobby: refusing to relay pkg@1.0 - pkg is 5.0 MB. This connection could not find")) << lines;
    std::vector<std::string> s = sent();
    ASSERT_EQ(s.size(), 1u);
    // The guest learns of the refusal through this signal, which carries the reason as its text.
    EXPECT_TRUE(has(s[0], "\"type\":111,\"flag\":0,\"text\":\"pkg is 5.0 MB.")) << s[0];
    EXPECT_TRUE(L.queued.empty());
    EXPECT_EQ(qnet_lobby_mod_progress(), -1);
    EXPECT_STREQ(qnet_lobby_mod_in_flight(), "");

    // An unknown path waits 2 s after connecting, then sends uncapped.
    L.path = "mystery";
    msg(sig("g", 110, "pkg@1.0"));
    pump_lines();
    // Unlike the guest's time limits, this edge is inclusive: at 1999 ms the host still waits, at
    // 2000 ms it sends.
    advance_ms(1999);
    pump_lines();
    EXPECT_TRUE(L.queued.empty());
    advance_ms(1);
    lines = pump_lines();
    EXPECT_TRUE(has(lines, "qnet_lobby: could not tell whether this link is relayed (path=\"mystery\") - sending "
                           "pkg@1.0 uncapped"))
        << lines;
    ASSERT_EQ(L.queued.size(), 2u);
    EXPECT_EQ(L.queued[1].size(), 5242881u);
    L.idle = 1;
    lines = pump_lines();
    EXPECT_TRUE(has(lines, "qnet_lobby: pkg@1.0 sent")) << lines;
    // A link that refuses the queue fails the transfer.
    L = ScriptLink();
    L.state = 3;
    L.refuse_queue = true;
    msg(sig("g", 110, "pkg@1.0"));
    lines = pump_lines();
    EXPECT_TRUE(has(lines, "qnet_lobby: mod transfer failed - could not queue the mod for sending")) << lines;
}

}  // namespace
