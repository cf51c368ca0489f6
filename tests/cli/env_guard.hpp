#pragma once
// Sets the variables the configuration reads for one test and restores them afterwards.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tideloom::testing {

class EnvGuard {
 public:
  // Every variable of the configuration is unset unless named in `values`.
  explicit EnvGuard(const std::map<std::string, std::string>& values) {
    for (const char* name : kNames) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      unsetenv(name);
    }
    for (const auto& [k, v] : values) {
      if (!saved_.count(k))
        saved_[k] = std::getenv(k.c_str()) ? std::optional<std::string>(std::getenv(k.c_str())) : std::nullopt;
      setenv(k.c_str(), v.c_str(), 1);
    }
  }
  ~EnvGuard() {
    for (const auto& [k, v] : saved_) {
      if (v) {
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  static constexpr const char* kNames[] = {
      "HOME", "APPDATA", "SERVER_URL", "NODE_TOKEN", "NODE_NAME", "HEARTBEAT_INTERVAL", "TIDELOOM_CONFIG"};
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tideloom::testing
