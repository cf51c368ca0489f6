#pragma once
// A throw-away directory laid out like /proc, holding only the files a case gives.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace tideloom::testing {

class ProcRoot {
 public:
  ProcRoot() {
    std::string templ = (std::filesystem::temp_directory_path() / "tideloom-proc-XXXXXX").string();
    if (mkdtemp(templ.data()) != nullptr) dir_ = templ;
  }
  ~ProcRoot() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ProcRoot(const ProcRoot&) = delete;
  ProcRoot& operator=(const ProcRoot&) = delete;

  // Writes `text` to `relative` (e.g. "net/dev"); nullopt leaves the file out.
  void write(const std::string& relative, const std::optional<std::string>& text) {
    if (!text) return;
    auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << *text;
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace tideloom::testing
