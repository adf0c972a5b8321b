// The programs the runtime starts begin with SIGPIPE at its default, by
// every path it starts them through (its own spawner, the browser opener,
// SDL's URL opener), from a process in the state the program's start leaves
// it (plat_pipe_signal_as_error), whether that process was itself started
// with SIGPIPE at its default or ignored. Its own write into a pipe that
// lost its reader still fails with EPIPE and does not end it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "net/services/qnet_open_url.h"
#include "platform/plat_process.h"
#include "platform/plat_spawn.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

// The "SigIgn:" line of /proc/PID/status, as the shell it names sees it.
const char *const kRecordSigIgn = "grep '^SigIgn:' /proc/$$/status";

// Whether a "SigIgn:\t<hex>" line has SIGPIPE's bit (bit 12) set; the line
// must be there.
::testing::AssertionResult pipe_signal_at_default(const std::string &line) {
    const std::string key = "SigIgn:";
    if (line.compare(0, key.size(), key) != 0) return ::testing::AssertionFailure() << "no SigIgn line: " << line;
    const unsigned long long mask = std::strtoull(line.c_str() + key.size(), nullptr, 16);
    if (mask & (1ull << (SIGPIPE - 1))) return ::testing::AssertionFailure() << "SIGPIPE ignored: " << line;
    return ::testing::AssertionSuccess();
}

// PATH holds only a scratch folder with an xdg-open that records its own
// SigIgn line into "record" (written whole, then renamed).
struct RecordingOpener {
    ScratchDir dir{"childsig"};
    std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    RecordingOpener() {
        const std::string script = dir / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n"
                              << kRecordSigIgn << " > '" << (dir / "record.tmp") << "' && /bin/mv '"
                              << (dir / "record.tmp") << "' '" << (dir / "record") << "'\n";
        chmod(script.c_str(), 0755);
        // grep and mv are found through the folders the system keeps them in.
        setenv("PATH", (dir.path + ":/usr/bin:/bin").c_str(), 1);
    }
    ~RecordingOpener() { setenv("PATH", saved_path.c_str(), 1); }
    // The recorded line, waiting up to 10 s; empty when none came.
    std::string recorded() const { return slurp_once_there(dir / "record", 10000); }
};

// The SigIgn line of a program started through one path ("" when it never ran).
struct StartPath {
    const char *name;
    std::function<std::string()> start;
};

std::string through_spawn() {
    const char *argv[] = {"/bin/sh", "-c", kRecordSigIgn, nullptr};
    plat_spawn_result r;
    plat_spawn_options options;
    options.timeout_ms = 10000;
    if (!plat_spawn_run(argv, options, &r) || r.exit_code != 0) return "";
    return r.out;
}

std::string through_open_url() {
    RecordingOpener opener;
    if (qnet_open_url("https://example.org/sign-in") != 1) return "";
    return opener.recorded();
}

std::string through_sdl_open_url() {
    RecordingOpener opener;
    if (SDL_OpenURL("https://example.org/") != 0) return "";
    return opener.recorded();
}

const StartPath kStartPaths[] = {
    {"plat_spawn_run", through_spawn},
    {"qnet_open_url", through_open_url},
    {"SDL_OpenURL", through_sdl_open_url},
};

TEST(ChildSignals, StartedProgramsBeginWithSigpipeAtItsDefault) {
    // The runtime itself may be started with SIGPIPE at its default or ignored.
    for (const auto inherited : {SIG_DFL, SIG_IGN}) {
        const char *state = inherited == SIG_IGN ? "started with SIGPIPE ignored" : "started with the default";
        ASSERT_NE(signal(SIGPIPE, inherited), SIG_ERR);
        ASSERT_TRUE(plat_pipe_signal_as_error()) << std::strerror(errno);
        for (const StartPath &p : kStartPaths) {
            const std::string line = p.start();
            EXPECT_TRUE(pipe_signal_at_default(line)) << p.name << ", " << state;
        }
    }
}

TEST(ChildSignals, OwnWriteIntoAPipeWithoutReaderFails) {
    ASSERT_NE(signal(SIGPIPE, SIG_DFL), SIG_ERR);
    ASSERT_TRUE(plat_pipe_signal_as_error());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

}  // namespace
