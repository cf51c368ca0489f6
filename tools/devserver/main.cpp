// tideloom-devserver: the whole node API on loopback, for the demo and the end-to-end tests.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "ledger.hpp"
#include "routes.hpp"
#include "settings.hpp"

namespace {

constexpr const char* kHost = "127.0.0.1";

// Stops the server on SIGINT or SIGTERM. The signals are blocked in every thread and taken here
// with sigwait, so stopping runs as ordinary code, not in a handler.
class StopOnSignal {
 public:
  explicit StopOnSignal(httplib::Server& server) : server_(server) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    thread_ = std::thread([this] { watch(); });
  }
  ~StopOnSignal() {
    finished_ = true;
    if (!signalled_) pthread_kill(thread_.native_handle(), SIGTERM);  // wakes the sigwait
    thread_.join();
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  void watch() {
    int sig = 0;
    sigwait(&set_, &sig);
    signalled_ = true;
    // A signal may come before the listen loop runs, when stop() has nothing to stop yet.
    while (!finished_) {
      server_.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  httplib::Server& server_;
  sigset_t set_{};
  std::atomic<bool> signalled_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tideloom::devserver;
  int exitCode = 0;
  const auto settings = parseSettings(argc, argv, exitCode);
  if (!settings) return exitCode;

  httplib::Server server;
  StopOnSignal stopper(server);  // before any other thread starts, so all inherit the mask
  // Keep-alive connections hold a worker each; leave room for a node's several clients.
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.set_keep_alive_timeout(2);
  server.set_payload_max_length(static_cast<size_t>(std::max<int64_t>(settings->uploadBytes, 1 << 20)) + (1 << 20));

  const int port = settings->port == 0 ? server.bind_to_any_port(kHost)
                                       : (server.bind_to_port(kHost, settings->port) ? settings->port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "tideloom-devserver: cannot listen on %s:%d\n", kHost, settings->port);
    return 1;
  }
  const std::string url = "http://" + std::string(kHost) + ":" + std::to_string(port);
  Ledger ledger(*settings, url, std::chrono::steady_clock::now());
  installRoutes(server, ledger);

  std::printf("tideloom-devserver listening on %s\n", url.c_str());
  if (settings->tokensGenerated) std::printf("node token: %s\n", settings->tokens.front().c_str());
  std::printf("jobs every %lldms · download %lld B · upload %lld B · heartbeat interval %lldms\n",
              static_cast<long long>(settings->jobEvery.count()), static_cast<long long>(settings->downloadBytes),
              static_cast<long long>(settings->uploadBytes), static_cast<long long>(settings->interval.count()));
  std::fflush(stdout);

  const bool ok = server.listen_after_bind();
  std::fprintf(stderr, "tideloom-devserver stopped\n");
  return ok ? 0 : 1;
}
