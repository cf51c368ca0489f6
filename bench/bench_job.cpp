// Runs one bandwidth job against a server and exits: the unit that the transfer and memory
// benchmarks time and measure.
//   bench_job BASE_URL DOWNLOAD_BYTES UPLOAD_BYTES [--rss]
// With --rss the peak resident memory of the process is printed in KiB.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/job.hpp"
#include "client/client.hpp"

int main(int argc, char** argv) {
  using tideloom::client::Json;
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_job BASE_URL DOWNLOAD_BYTES UPLOAD_BYTES [--rss]\n");
    return 2;
  }
  const std::string base = argv[1];
  const long long down = std::atoll(argv[2]);
  const long long up = std::atoll(argv[3]);
  const bool rss = argc > 4 && std::string(argv[4]) == "--rss";

  const Json job{{"id", "bench-job"},
                 {"job_type", "TEST_BANDWIDTH"},
                 {"payload",
                  {{"download_bytes", down},
                   {"upload_bytes", up},
                   {"download_url", base + "/file/" + std::to_string(down)},
                   {"upload_url", base + "/upload"}}}};
  const auto cli = tideloom::client::makeClient(base, "bench-token");
  bool done = false;
  const tideloom::agent::Reporter report([&done](const tideloom::agent::Progress& p) {
    if (!p.line.empty()) std::fprintf(stderr, "%s\n", p.line.c_str());
    if (p.step == tideloom::agent::Step::JobDone) done = true;
  });
  tideloom::agent::runJob(cli, job, report);
  if (rss) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
  }
  return done ? 0 : 1;
}
