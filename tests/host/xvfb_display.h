// A private X server for one test process: starts Xvfb on a free display
// (-displayfd) and points DISPLAY at it; stops it when the object goes, and
// the server ends with the process too (a crashed test leaves none behind).
// Its output goes nowhere: a server left holding the test's output pipe
// would keep ctest waiting. When Xvfb is not installed, `ok()` is false and
// `why` says so (tests skip).
// XvfbSuite is the test fixture that gives a whole suite one such server.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

extern char **environ;

class XvfbDisplay {
 public:
  std::string why;
  std::string display;

  XvfbDisplay() {
    int fds[2];
    if (pipe(fds) != 0) {
      why = "pipe failed";
      return;
    }
    std::string fd_text = std::to_string(fds[1]);
    const char *argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    // Exit code of a child that could not exec Xvfb.
    constexpr int kNoXvfb = 127;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      const int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      close(fds[0]);
      execvp("Xvfb", const_cast<char **>(argv));
      _exit(kNoXvfb);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      why = "fork failed";
      return;
    }
    char buf[32];
    ssize_t n = 0, got;
    while (n < (ssize_t)sizeof buf - 1 && (got = read(fds[0], buf + n, sizeof buf - 1 - n)) > 0) {
      n += got;
      if (buf[n - 1] == '\n') break;
    }
    close(fds[0]);
    buf[n > 0 ? n : 0] = 0;
    if (n <= 0) {
      int st = 0;
      const bool missing = waitpid(pid_, &st, 0) == pid_ && WIFEXITED(st) && WEXITSTATUS(st) == kNoXvfb;
      pid_ = -1;
      why = missing ? "Xvfb is not installed (tools/setup-deps.sh test installs it)" : "Xvfb did not report a display";
      return;
    }
    display = ":" + std::string(buf, buf[n - 1] == '\n' ? n - 1 : n);
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~XvfbDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  bool ok() const { return !display.empty(); }
  XvfbDisplay(const XvfbDisplay &) = delete;
  XvfbDisplay &operator=(const XvfbDisplay &) = delete;

 private:
  pid_t pid_ = -1;
};

// A fixture whose suite shares one private X server, started before its
// first test and stopped after its last; each test skips when there is none.
// A fixture that overrides SetUp calls XvfbSuite::SetUp() first and returns
// when IsSkipped().
class XvfbSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { x_ = new XvfbDisplay(); }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    if (!x_->ok()) GTEST_SKIP() << x_->why;
  }
  static inline XvfbDisplay *x_ = nullptr;
};
