// The URL opener. The URL reaches xdg-open as one argv entry (posix_spawnp,
// no shell, so no quoting can be broken); the child is reaped by a detached
// thread so the caller never waits for the browser.
#include "net/services/qnet_open_url.h"

#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

int qnet_open_url(const char* url) {
    if (!url || (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0)) {
        std::fprintf(stderr, "qnet_account: refusing to open a non-http(s) URL\n");
        std::fflush(stderr);
        return 0;
    }
    char prog[] = "xdg-open";
    char* argv[] = {prog, const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "qnet_account: could not launch a browser; visit:\n  %s\n", url);
        std::fflush(stderr);
        return 0;
    }
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return 1;
}
