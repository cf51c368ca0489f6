#pragma once
// The built program in a real terminal: a detached tmux server of its own (own socket, own
// config) running one command in a 100x40 pane that stays after the command exits, with the
// pane's raw output copied to a file. The pane ignores the switch to the alternate screen, so
// the last frame a program drew is still there to read after it exits.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace tideloom::tui::e2e {

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs a shell command line and returns its standard output.
inline std::string runOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (status != nullptr) *status = st;
  return out;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool haveTmux() { return runOutput("command -v tmux 2>/dev/null").find("tmux") != std::string::npos; }

// Polls `ok` until it holds or the (generous) limit runs out.
inline bool eventually(const std::function<bool()>& ok,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ok()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class TmuxSession {
 public:
  TmuxSession() {
    char tmpl[] = "/tmp/tideloom-e2e-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    static int counter = 0;
    socket_ = "tideloom-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    std::ofstream(dir_ + "/tmux.conf") << "set -g default-shell /bin/sh\n"
                                          "set -g remain-on-exit on\n"
                                          "set -g history-limit 0\n"
                                          "set -g status off\n"
                                          "set -g default-terminal tmux-256color\n"
                                          // The last frame stays in the pane after the exit.
                                          "set -g alternate-screen off\n";
  }
  ~TmuxSession() {
    tmux("kill-server 2>/dev/null");
    runOutput("rm -rf " + shellQuote(dir_));
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  const std::string& dir() const { return dir_; }

  // Starts `argv0` with exactly `env` (plus PATH and TERM from tmux) once the raw output is
  // being recorded. Returns false when tmux would not start.
  bool start(const std::string& program, const std::map<std::string, std::string>& env) {
    std::string envs;
    for (const auto& [k, v] : env) envs += " " + shellQuote(k + "=" + v);
    const std::string go = dir_ + "/go";
    const std::string inner = "while [ ! -e " + shellQuote(go) + " ]; do sleep 0.02; done; exec env -i PATH=/usr/bin:/bin TERM=\"$TERM\"" +
                              envs + " " + shellQuote(program);
    int st = 0;
    runOutput("tmux -u -L " + socket_ + " -f " + shellQuote(dir_ + "/tmux.conf") +
                  " new-session -d -x 100 -y 40 -s main " + shellQuote(inner) + " 2>&1",
              &st);
    if (st != 0) return false;
    tmux("pipe-pane -o -t main " + shellQuote("cat >> " + shellQuote(dir_ + "/raw")));
    std::ofstream(go) << "";
    return true;
  }

  std::string screen() const { return tmux("capture-pane -p -t main"); }
  std::string raw() const { return readFile(dir_ + "/raw"); }
  void keys(const std::string& keys) const { tmux("send-keys -t main " + keys); }
  std::string paneInfo(const std::string& format) const {
    std::string out = tmux("display-message -p -t main " + shellQuote(format));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool dead() const { return paneInfo("#{pane_dead}") == "1"; }
  int exitStatus() const { return std::atoi(paneInfo("#{pane_dead_status}").c_str()); }
  pid_t pid() const { return static_cast<pid_t>(std::atoi(paneInfo("#{pane_pid}").c_str())); }

  bool screenHas(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return eventually([&] { return screen().find(text) != std::string::npos; }, limit);
  }

 private:
  std::string tmux(const std::string& args) const {
    return runOutput("tmux -u -L " + socket_ + " " + args);
  }

  std::string dir_;
  std::string socket_;
};

}  // namespace tideloom::tui::e2e
