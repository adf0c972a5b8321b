// Sign-in end to end against a real Secret Service: a private session bus
// (dbus-run-session) with a keyring daemon whose files live in a scratch
// home. One process signs in, a second resumes from the keyring, a third
// signs out; no credential file is written anywhere.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/net/services/netns_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

bool on_path(const char* prog) {
    return std::system((std::string("command -v ") + prog + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(QnetAccountKeyring, SignInResumeSignOutThroughTheKeyring) {
    QNET_TEST_NETNS_OR_SKIP();
    if (!on_path("dbus-run-session") || !on_path("dbus-send") || !on_path("gnome-keyring-daemon"))
        GTEST_SKIP() << "needs dbus-run-session, dbus-send and gnome-keyring-daemon (dbus, gnome-keyring)";
    LobbyServer server(R"({"poll":[200]})");
    ASSERT_NE(server.port, 0);
    ScratchDir home("keyring");
    mkdir((home / "work").c_str(), 0700);
    mkdir((home / "bin").c_str(), 0700);
    std::ofstream(home / "bin/xdg-open") << "#!/bin/sh\nexit 0\n";
    chmod((home / "bin/xdg-open").c_str(), 0755);
    const std::string url = server.url();
    const std::string probe = QNET_KEYRING_PROBE;
    const std::string script =
        "cd '" + home / "work" + "' && export HOME='" + home.path + "' XDG_DATA_HOME='" + home / "data" +
        "' XDG_RUNTIME_DIR='" + home.path + "' PATH='" + home / "bin" + ":'\"$PATH\" && "
        "printf 'vorlen-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
        // The daemon claims its bus name after it forked: wait for it, or the
        // first request would start a second, locked one.
        "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'; do "
        "i=$((i+1)); [ $i -lt 500 ] || exit 3; sleep 0.01; done && '" +
        probe + "' signin '" + url + "' && '" + probe + "' resume '" + url + "' && '" + probe + "' signout '" + url +
        "'";
    std::ofstream(home / "steps.sh") << "set -e\n" << script << "\n";
    const std::string cmd = "dbus-run-session -- sh '" + home / "steps.sh" + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) output += buf;
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(server.count("/auth/discord/poll"), 1);
    EXPECT_EQ(server.count("/auth/session"), 1) << "the second process resumed from the keyring";
    EXPECT_EQ(server.count("/auth/secret/revoke"), 1);
    // No credential file anywhere under the scratch home (the keyring's own
    // encrypted store lives under data/keyrings).
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path)) {
        EXPECT_EQ(e.path().filename().string().find("netplay_secret"), std::string::npos) << e.path();
        if (e.is_regular_file() && e.path().parent_path().filename() != "keyrings" &&
            e.path().parent_path().filename() != "bin" && e.path().filename() != "steps.sh") {
            const std::string text = slurp(e.path());
            EXPECT_EQ(text.find("p-1 "), std::string::npos) << e.path();
        }
    }
}

}  // namespace
