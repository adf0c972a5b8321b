/*
 * Checks qnet_open_url against a PATH that holds nothing but a scratch folder. Where a fake
 * xdg-open is installed there, it writes its arguments to a file that the test reads back, which
 * shows both what was launched and that nothing was. The tests compare the return value with that
 * file or with the text on stderr.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "net/services/qnet_open_url.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// PATH holds only a scratch folder with a fake xdg-open that records its
// arguments (the count, then the first one byte for byte).
struct FakeOpener {
    ScratchDir dir{"openurl"};
    std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    explicit FakeOpener(bool install) {
        if (install) {
            const std::string script = dir / "xdg-open";
            // Written to arg.tmp and then renamed, so a reader polling for arg never sees half of
            // it. mv is given by full path because PATH no longer leads to it.
            std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '" << (dir / "arg.tmp") << "' && /bin/mv '"
                                  << (dir / "arg.tmp") << "' '" << (dir / "arg") << "'\n";
            chmod(script.c_str(), 0755);
        }
        setenv("PATH", dir.path.c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", saved_path.c_str(), 1); }
    // The recorded arguments, waiting up to 5 s; empty when none came.
    std::string recorded(int wait_ms = 5000) const { return slurp_once_there(dir / "arg", wait_ms); }
};

TEST(QnetOpenUrl, RefusesOtherSchemesWithoutSpawning) {
    FakeOpener fake(true);
    // Uppercase HTTPS is refused too: the scheme match is case-sensitive.
    for (const char* url : std::initializer_list<const char*>{"HTTPS://x", "file:///etc/passwd", "ftp://example.org/",
                                                               "javascript:alert(1)", "", nullptr}) {
        CaptureStderr();
        EXPECT_EQ(qnet_open_url(url), 0) << (url ? url : "(null)");
        EXPECT_EQ(GetCapturedStderr(), "qnet_account: refusing to open a non-http(s) URL\n");
    }
    EXPECT_EQ(fake.recorded(300), "") << "nothing was spawned";
}

TEST(QnetOpenUrl, PassesTheUrlAsOneExactArgument) {
    FakeOpener fake(true);
    // Quotes, $(), backticks, & and | would not survive unchanged if the URL passed through a
    // shell.
    const std::string url = "http://example.org/auth?a=1 b=\"2\" c='3';d=$(touch /nonexistent) `id` &e|f\\g";
    EXPECT_EQ(qnet_open_url(url.c_str()), 1);
    EXPECT_EQ(fake.recorded(), "1\n" + url);
}

TEST(QnetOpenUrl, NoOpenerPrintsTheUrl) {
    FakeOpener fake(false);
    CaptureStderr();
    EXPECT_EQ(qnet_open_url("https://example.org/login?x=1"), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "qnet_account: could not launch a browser; visit:\n  https://example.org/login?x=1\n");
}

}  // namespace
