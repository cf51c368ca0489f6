#pragma once
// The built program in a real terminal: a detached tmux server of its own (own socket, own
// config) running one program in a pane (100x40 unless asked otherwise) that stays after the
// program exits, with the pane's raw output copied to a file. The pane has the alternate screen
// like any terminal: what is left after the exit is the normal screen.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
inline bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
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
                                          "set -g history-limit 200\n"
                                          "set -g status off\n"
                                          "set -g default-terminal tmux-256color\n";
  }
  ~TmuxSession() {
    tmux("kill-server 2>/dev/null");
    runOutput("rm -rf " + shellQuote(dir_));
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  const std::string& dir() const { return dir_; }

  // Starts `program` with exactly `env` (plus PATH, TERM and sanitizer options) once the raw
  // output is being recorded. Returns false when tmux would not start.
  bool start(const std::string& program, const std::map<std::string, std::string>& env, int columns = 100,
             int rows = 40) {
    writeProgram(program, env);
    // The exit status goes to a file: tmux does not always collect a dead pane's status.
    std::ofstream(dir_ + "/run.sh") << "while [ ! -e " << shellQuote(dir_ + "/go") << " ]; do sleep 0.02; done\n"
                                    << "ulimit -c 0\n"  // the crash tests leave no core files behind
                                    << "sh " << shellQuote(dir_ + "/program.sh") << "\n"
                                    << "status=$?\n"
                                    << "stty -a > " << shellQuote(dir_ + "/stty") << " 2>&1\n"
                                    << "echo $status > " << shellQuote(dir_ + "/exit.tmp") << "\n"
                                    << "mv " << shellQuote(dir_ + "/exit.tmp") << " " << shellQuote(dir_ + "/exit")
                                    << "\n";
    return launch("sh " + shellQuote(dir_ + "/run.sh"), columns, rows);
  }

  // The same program typed into an interactive shell with job control (prompt "$ "), so that
  // ctrl+z and fg work as they do for a user.
  bool startInShell(const std::string& program, const std::map<std::string, std::string>& env) {
    writeProgram(program, env);
    std::ofstream(dir_ + "/run.sh") << "while [ ! -e " << shellQuote(dir_ + "/go") << " ]; do sleep 0.02; done\n"
                                    << "exec env PS1='$ ' bash --norc --noprofile -i\n";
    if (!launch("sh " + shellQuote(dir_ + "/run.sh"), 100, 40)) return false;
    if (!eventually([&] { return visible().find("$") != std::string::npos; })) return false;
    keys(shellQuote("sh " + shellQuote(dir_ + "/program.sh")) + " Enter");
    return true;
  }

  // The pane with its history: a dead pane's notice scrolls the top line away.
  std::string screen() const { return tmux("capture-pane -p -S - -t main"); }
  // The visible rows only, as the terminal shows them now.
  std::string visible() const { return tmux("capture-pane -p -t main"); }
  void resize(int columns, int rows) const {
    tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  std::string raw() const { return readFile(dir_ + "/raw"); }
  void keys(const std::string& keys) const { tmux("send-keys -t main " + keys); }
  std::string paneInfo(const std::string& format) const {
    std::string out = tmux("display-message -p -t main " + shellQuote(format));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The program has ended (its status is known).
  bool dead() const { return !readFile(dir_ + "/exit").empty(); }
  // The program's exit status as the shell saw it (128 + n after signal n); -1 while it runs.
  int exitStatus() const {
    const std::string status = readFile(dir_ + "/exit");
    return status.empty() ? -1 : std::atoi(status.c_str());
  }
  // The terminal's settings as the shell found them after the program ended.
  std::string sttyAfter() const { return readFile(dir_ + "/stty"); }
  // The program's process id, once it has started.
  pid_t pid() const { return static_cast<pid_t>(std::atoi(readFile(dir_ + "/pid").c_str())); }

  bool screenHas(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return eventually([&] { return screen().find(text) != std::string::npos; }, limit);
  }

 private:
  void writeProgram(const std::string& program, const std::map<std::string, std::string>& env) {
    std::string envs;
    for (const auto& [k, v] : env) envs += " " + shellQuote(k + "=" + v);
    // A sanitizer build reports (and, as the tests configure it, stops) in the pane too.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* v = getenv(name)) envs += " " + shellQuote(std::string(name) + "=" + v);
    }
    std::ofstream(dir_ + "/program.sh") << "echo $$ > " << shellQuote(dir_ + "/pid") << "\n"
                                        << "exec env -i PATH=/usr/bin:/bin TERM=\"$TERM\"" << envs << " "
                                        << shellQuote(program) << "\n";
  }

  bool launch(const std::string& command, int columns, int rows) {
    int st = 0;
    runOutput("tmux -u -L " + socket_ + " -f " + shellQuote(dir_ + "/tmux.conf") + " new-session -d -x " +
                  std::to_string(columns) + " -y " + std::to_string(rows) + " -s main " + shellQuote(command) + " 2>&1",
              &st);
    if (st != 0) return false;
    tmux("pipe-pane -o -t main " + shellQuote("cat >> " + shellQuote(dir_ + "/raw")));
    std::ofstream(dir_ + "/go") << "";
    return true;
  }

  std::string tmux(const std::string& args) const { return runOutput("tmux -u -L " + socket_ + " " + args); }

  std::string dir_;
  std::string socket_;
};

// The columns tmux gives each of `texts` (lines without control characters): each is printed at
// the start of a row of a pane of its own tmux, which then reports where the cursor stands
// (CSI 6 n). None when tmux would not start or answer.
inline std::optional<std::vector<int>> tmuxColumns(const std::vector<std::string>& texts) {
  TmuxSession tmux;
  const std::string in = tmux.dir() + "/texts", out = tmux.dir() + "/columns", script = tmux.dir() + "/measure";
  {
    std::ofstream lines(in, std::ios::binary);
    for (const std::string& text : texts) lines << text << "\n";
  }
  std::ofstream(script) << "#!/bin/bash\n"
                           "stty raw -echo\n"
                           "exec 3< "
                        << shellQuote(in)
                        << "\n"
                           "while IFS= read -r text <&3; do\n"
                           "  printf '\\r\\033[2K%s\\033[6n' \"$text\"\n"
                           "  IFS= read -r -d R reply\n"
                           "  printf '%s\\n' \"${reply##*;}\" >> "
                        << shellQuote(out + ".tmp")
                        << "\n"
                           "done\n"
                           "mv "
                        << shellQuote(out + ".tmp") << " " << shellQuote(out) << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  if (!tmux.start(script, {}, 300, 5)) return std::nullopt;
  if (!eventually([&] { return tmux.dead(); })) return std::nullopt;
  std::vector<int> columns;
  std::istringstream reported(readFile(out));
  for (int column = 0; reported >> column;) columns.push_back(column - 1);
  if (columns.size() != texts.size()) return std::nullopt;
  return columns;
}

}  // namespace tideloom::tui::e2e
