// A crash, a hang-up or std::terminate while the program runs still hands the terminal back:
// checked in a fresh copy of this test program on a pseudo-terminal that the test owns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fixtures/self_command.hpp"
#include "pty.hpp"
#include "term/program.hpp"

extern char** environ;

namespace tideloom::term {
namespace {

using namespace std::chrono_literals;
using testing::Pty;
using tideloom::testing::selfCommand;

struct IdleModel {
  using Msg = std::variant<KeyMsg>;
  Cmd<Msg> init() { return {}; }
  Cmd<Msg> update(const Msg&) { return {}; }
  std::string view() const { return "running"; }
};

// Runs the child test below with `how` ("SIGQUIT", "terminate", ...) on the pty's slave side.
// The child crashes when told to, once its frame is on the terminal.
int runChild(const Pty& pty, const std::string& how) {
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) return -1;
  // The child's copy of the reading end, without close-on-exec. The test keeps its own open, so
  // that the write below never meets a pipe without a reader, whatever the child did.
  const int childEnd = fcntl(go[0], F_DUPFD, 3);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("TIDELOOM_CRASH_CHILD=" + how);
  env.push_back("TIDELOOM_CRASH_FD=" + std::to_string(pty.slave()));
  env.push_back("TIDELOOM_CRASH_GO_FD=" + std::to_string(childEnd));
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = selfCommand();
  const std::string filter = "--gtest_filter=EmergencyRestoreChild.CrashWhileRunning";
  args.push_back(filter);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const bool spawned = childEnd >= 0 && posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0;
  if (childEnd >= 0) close(childEnd);
  if (spawned) {
    // Told once the frame is there, or after the wait's limit: the parent's checks then fail.
    (void)pty.shows("running");
    [[maybe_unused]] const ssize_t n = write(go[1], "x", 1);
  }
  close(go[0]);
  close(go[1]);
  int status = 0;
  if (!spawned || waitpid(child, &status, 0) != child) return -1;
  return status;
}

TEST(ThreadedEmergencyRestoreTest, FatalSignalsAndTerminateRestoreTheTerminal) {
  struct Case {
    const char* how;
    int signal;  // the child ends by this signal
  } cases[] = {{"SIGQUIT", SIGQUIT}, {"SIGHUP", SIGHUP}, {"SIGABRT", SIGABRT}, {"terminate", SIGABRT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const int status = runChild(pty, c.how);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.signal) << "the signal's own end, for the exit status and a core";
    ASSERT_TRUE(pty.shows("\x1b[?25h")) << "the cursor shows again";
    const std::string out = pty.output();
    EXPECT_NE(out.find("running"), std::string::npos) << "the program was on screen";
    EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("running")) << "the normal screen is back";
    termios now{};
    ASSERT_EQ(tcgetattr(pty.slave(), &now), 0);
    EXPECT_EQ(now.c_lflag, pty.cooked().c_lflag) << "echo and line editing back on";
    EXPECT_EQ(now.c_iflag, pty.cooked().c_iflag);
  }
}

TEST(EmergencyRestoreChild, CrashWhileRunning) {
  const char* how = std::getenv("TIDELOOM_CRASH_CHILD");
  const char* fd = std::getenv("TIDELOOM_CRASH_FD");
  const char* go = std::getenv("TIDELOOM_CRASH_GO_FD");
  if (how == nullptr || fd == nullptr || go == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  IdleModel model;
  ProgramOptions options;
  options.inFd = options.outFd = std::atoi(fd);
  options.termName = "xterm";
  Program<IdleModel> program(model, options);
  std::thread([&program] { (void)program.run(); }).detach();
  char byte = 0;
  ASSERT_EQ(read(std::atoi(go), &byte, 1), 1) << "the parent has seen the frame";
  const std::string what = how;
  if (what == "terminate") std::terminate();
  kill(getpid(), what == "SIGQUIT" ? SIGQUIT : what == "SIGHUP" ? SIGHUP : SIGABRT);
  // A bound, not a wait for an outcome: a child still alive then exits normally, and the parent
  // fails on that.
  std::this_thread::sleep_for(20s);
}

}  // namespace
}  // namespace tideloom::term
