// A small loopback HTTP server for the benchmarks: serves generated files and a profile, counts
// uploads without keeping them, and accepts completion reports. Prints its port on the first line of
// standard output, then serves until it is killed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>

namespace {

constexpr size_t kChunk = 1 << 20;

// One chunk of repeating bytes; any body is served from it.
const std::string& chunk() {
  static const std::string kData = [] {
    std::string s(kChunk, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i % 251);
    return s;
  }();
  return kData;
}

void serveFile(const httplib::Request& req, httplib::Response& res) {
  const size_t size = std::stoull(req.matches[1].str());
  if (size == 0) {  // a provider of no bytes leaves the reply without a length or an end
    res.set_content("", "application/octet-stream");
    return;
  }
  res.set_content_provider(size, "application/octet-stream", [](size_t offset, size_t length, httplib::DataSink& sink) {
    (void)offset;
    return sink.write(chunk().data(), std::min(length, kChunk));
  });
}

void countUpload(const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
  uint64_t received = 0;
  reader([&](const char*, size_t n) {
    received += n;
    return true;
  });
  res.set_content("{\"received_bytes\":" + std::to_string(received) + "}", "application/json");
}

// The most memory-hungry jobs reply of exactly N bytes: one item whose list holds empty objects,
// each a separate allocation once decoded, and freed through the JSON library's own stack.
void serveWorstJobs(const httplib::Request& req, httplib::Response& res) {
  const size_t size = std::stoull(req.matches[1].str());
  const std::string head = R"({"jobs":[{"a":[)";
  const std::string tail = "]}]}";
  std::string body = head;
  while (body.size() + 3 + tail.size() <= size) body += body.size() == head.size() ? "{}" : ",{}";
  body.append(size - body.size() - tail.size(), ' ');  // white space pads to the exact size
  body += tail;
  res.set_content(body, "application/json");
}

// Profiles of exactly N bytes: one whose bulk is a member that fills no field (empty objects,
// the most memory-hungry shape once built), and one whose name is as long as the reply allows.
void serveWorstProfile(const httplib::Request& req, httplib::Response& res) {
  const size_t size = std::stoull(req.matches[1].str());
  const std::string head = R"({"name":"bench","extra":[)";
  const std::string tail = "]}";
  std::string body = head;
  while (body.size() + 3 + tail.size() <= size) body += body.size() == head.size() ? "{}" : ",{}";
  body.append(size - body.size() - tail.size(), ' ');
  res.set_content(body + tail, "application/json");
}

void serveLongName(const httplib::Request& req, httplib::Response& res) {
  const size_t size = std::stoull(req.matches[1].str());
  std::string body = R"({"name":")";
  body.append(size - body.size() - 2, 'n');
  res.set_content(body + "\"}", "application/json");
}

// A job list of about N bytes shaped as the dev server sends it (keys in byte order, a random
// UUID as the id, RFC 3339 times), made once and kept for the next request of the same size.
std::shared_ptr<const std::string> jobList(size_t bytes) {
  static std::mutex mu;
  static std::map<size_t, std::shared_ptr<const std::string>> made;
  std::lock_guard lock(mu);
  auto& list = made[bytes];
  if (list) return list;
  auto body = std::make_shared<std::string>(R"({"jobs":[)");
  body->reserve(bytes + 256);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  char item[160];
  for (size_t i = 0; body->size() + 2 < bytes; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const uint64_t a = state;
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const uint64_t b = state;
    const int n = std::snprintf(
        item, sizeof item,
        R"(%s{"created_at":"2026-12-%02zuT%02zu:%02zu:%02zuZ","id":"%08x-%04x-4%03x-%04x-%012llx","job_type":"TEST_BANDWIDTH","status":"%s"})",
        i == 0 ? "" : ",", 1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60, static_cast<unsigned>(a >> 32),
        static_cast<unsigned>(a >> 16 & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
        static_cast<unsigned>(0x8000 | (b >> 48 & 0x3FFF)), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull),
        i % 17 == 0 ? "FAILED" : "COMPLETED");
    body->append(item, static_cast<size_t>(n));
  }
  body->append("]}");
  list = body;
  return list;
}

// One pending job as the dev server hands it out, its transfers of one byte on this server.
std::string pendingJob(const std::string& base, uint64_t n) {
  char id[40];
  std::snprintf(id, sizeof id, "%08llx-7d1c-4e2a-9b3f-%012llx", static_cast<unsigned long long>(n),
                static_cast<unsigned long long>(n * 7919));
  return std::string(R"({"created_at":"2026-12-19T15:27:17Z","id":")") + id +
         R"(","job_type":"TEST_BANDWIDTH","payload":{"download_bytes":1,"download_url":")" + base +
         R"(/file/1","upload_bytes":1,"upload_url":")" + base + R"(/upload"},"status":"ASSIGNED"})";
}

// Pending-jobs replies of exactly N bytes: one as long a list of jobs as fits ("pending-jobs"),
// and one job beside a member that fills no field, empty objects, the most memory-hungry shape
// once built ("pending-worst"). White space pads each to the exact size.
void servePending(const httplib::Request& req, httplib::Response& res) {
  const bool worst = req.matches[1].str() == "worst";
  const size_t size = std::stoull(req.matches[2].str());
  const std::string base = "http://" + req.get_header_value("Host");
  std::string body = R"({"enabled_state":"ENABLED","jobs":[)" + pendingJob(base, 0);
  body.reserve(size);
  std::string tail = "]}";
  if (worst) {
    body += R"(],"extra":[{})";
    while (body.size() + 3 + tail.size() <= size) body += ",{}";
  } else {
    for (uint64_t n = 1;; ++n) {
      const std::string job = pendingJob(base, n);
      if (body.size() + 1 + job.size() + tail.size() > size) break;
      body += ',';
      body += job;
    }
  }
  if (body.size() + tail.size() > size) {
    res.status = 400;  // smaller than one job
    return;
  }
  body.append(size - body.size() - tail.size(), ' ');
  body += tail;
  res.set_content(body, "application/json");
}

void serveJobList(const httplib::Request& req, httplib::Response& res) {
  auto body = jobList(std::stoull(req.matches[1].str()));
  res.set_content_provider(body->size(), "application/json",
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, std::min(length, kChunk));
                           });
}

}  // namespace

int main() {
  httplib::Server server;
  server.Get(R"(/file/(\d+))", serveFile);
  server.Post("/upload", countUpload);
  server.Get(R"(/worst/(\d+)/api/node/jobs)", serveWorstJobs);
  server.Get(R"(/job-list/(\d+)/api/node/jobs)", serveJobList);
  server.Get(R"(/worst/(\d+)/api/node/me)", serveWorstProfile);
  server.Get(R"(/long-name/(\d+)/api/node/me)", serveLongName);
  server.Post(R"((?:/[a-z-]+/\d+)?/api/jobs/[^/]*/complete)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"credits":1,"verified_bytes":16777216})", "application/json");
  });
  server.Get(R"(/pending-(jobs|worst)/(\d+)/api/nodes/jobs/pending)", servePending);
  server.Post(R"(/pending-(?:jobs|worst)/\d+/api/nodes/heartbeat)",
              [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"({"enabled_state":"ENABLED"})", "application/json");
              });
  // A typical profile, for the one-shot commands (status, profile).
  server.Get("/api/node/me", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"node_id":"bench-node","name":"bench","enabled_state":"ENABLED","online_state":"ONLINE",)"
                    R"("max_bandwidth_mbps":100,"jobs_total":42,"jobs_completed":40,"jobs_failed":2,)"
                    R"("verified_bytes":704643072,"credits":12.5,"level":3,"level_title":"Weaver","xp":340,)"
                    R"("xp_next":500,"progress":0.68,"last_cpu_percent":3.5,"last_ram_percent":41.2})",
                    "application/json");
  });
  server.Post("/api/nodes/heartbeat",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  // Headers and body leave in separate writes; without this a delayed ACK stalls each reply.
  server.set_tcp_nodelay(true);
  int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::fprintf(stderr, "bench_server: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
