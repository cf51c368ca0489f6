/*
 * Runs the built program in a child process, feeds its standard input through a pipe and gathers
 * what it prints. The three public functions differ only in what they hand to runProgram: an input
 * text, a file for standard output, or a condition for stopping. runProgram prepares environment
 * and arguments, forks, then moves data until both output pipes end or the time is up, and at last
 * collects the exit status.
 */
#include "run_binary.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tideloom::testing {

namespace {

// One limit for the whole run, not for a single read.
constexpr auto kTimeLimit = std::chrono::seconds(60);

// The -1 marks the descriptor as closed: poll skips negative entries, and a second call does
// nothing.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Runs the program to its end, or to the time limit; SIGTERM once stopWhen says so.
RunResult runProgram(const std::vector<std::string>& args, const std::filesystem::path& home,
                     const std::map<std::string, std::string>& extra, const std::string& input,
                     const std::function<bool(const RunResult&)>& stopWhen, int outputFd = -1) {
  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=" + home.string()};
  for (const auto& [k, v] : extra) envText.push_back(k + "=" + v);
  // Pointers are taken only after envText is complete, since growing it could move the strings.
  // The same holds for argText.
  std::vector<char*> env;
  for (auto& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argText = {TIDELOOM_BINARY};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::signal(SIGPIPE, SIG_IGN);  // the child may exit before it has read its input
  int in[2], out[2], err[2];
  // Close-on-exec keeps the program from inheriting the spare pipe ends; holding the write end of
  // its own input, it would never see that input end. The copies made by dup2 lack the flag and
  // survive.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across execve, so the default is restored.
    std::signal(SIGPIPE, SIG_DFL);
    dup2(in[0], 0);
    dup2(outputFd >= 0 ? outputFd : out[1], 1);
    dup2(err[1], 2);
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  // While the parent held these write ends, its reads would never reach the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  // Feed the input and drain both outputs together so that no pipe fills up.
  RunResult result;
  bool stopped = false;
  int fds[3] = {in[1], out[0], err[0]};
  size_t written = 0;
  if (input.empty()) closeFd(fds[0]);
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  while ((fds[1] >= 0 || fds[2] >= 0) && std::chrono::steady_clock::now() < deadline) {
    pollfd p[3] = {{fds[0], POLLOUT, 0}, {fds[1], POLLIN, 0}, {fds[2], POLLIN, 0}};
    // Waking every 200 ms lets stopWhen be asked even if the program is silent.
    if (poll(p, 3, 200) < 0 && errno != EINTR) break;
    if (fds[0] >= 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(fds[0], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == input.size()) closeFd(fds[0]);
    }
    for (int i = 1; i < 3; ++i) {
      if (fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i], buf, sizeof buf);
      if (n <= 0) {
        closeFd(fds[i]);
      } else {
        (i == 1 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
    // Also when nothing came: what decides may be outside the output (a server's count).
    if (stopWhen && !stopped && stopWhen(result)) {
      kill(pid, SIGTERM);
      stopped = true;
    }
  }
  for (int& fd : fds) closeFd(fd);
  int status = 0;
  if (std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace

RunResult runTideloom(const std::vector<std::string>& args, const std::filesystem::path& home,
                      const std::map<std::string, std::string>& extra, const std::string& input) {
  return runProgram(args, home, extra, input, {});
}

RunResult runTideloomAppendingTo(const std::filesystem::path& output, const std::vector<std::string>& args,
                                 const std::filesystem::path& home, const std::map<std::string, std::string>& extra) {
  const int fd = open(output.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + output.string());
  // The program writes to fd, so the output pipe ends without data.
  RunResult result = runProgram(args, home, extra, "", {}, fd);
  close(fd);
  return result;
}

RunResult runTideloomUntil(const std::vector<std::string>& args, const std::filesystem::path& home,
                           const std::map<std::string, std::string>& extra,
                           const std::function<bool(const RunResult&)>& stopWhen) {
  return runProgram(args, home, extra, "", stopWhen);
}

}  // namespace tideloom::testing
