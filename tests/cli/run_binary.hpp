#pragma once
// Runs the built tideloom as a subprocess with a chosen environment and standard input, and
// a scratch home directory for its configuration.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tideloom::testing {

struct RunResult {
  int exitCode = -1;  // -1 when it did not exit normally in time
  std::string out;
  std::string err;
};

// A temporary directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The environment holds only PATH, HOME=`home` and `extra` (no TERM: never a colour terminal).
// Standard input is a pipe carrying `input` and then its end.
RunResult runTideloom(const std::vector<std::string>& args, const std::filesystem::path& home,
                      const std::map<std::string, std::string>& extra = {}, const std::string& input = "");

// The same with standard output a file opened to append, as `>>` opens it (`out` stays empty).
RunResult runTideloomAppendingTo(const std::filesystem::path& output, const std::vector<std::string>& args,
                                 const std::filesystem::path& home, const std::map<std::string, std::string>& extra);

// The same for a program that runs until stopped (`run`): SIGTERM goes to it once `stopWhen`,
// called with the output so far whenever more arrives, returns true.
RunResult runTideloomUntil(const std::vector<std::string>& args, const std::filesystem::path& home,
                           const std::map<std::string, std::string>& extra,
                           const std::function<bool(const RunResult&)>& stopWhen);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace tideloom::testing
