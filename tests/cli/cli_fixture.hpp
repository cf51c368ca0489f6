/*
 * Starts each test with a server that answers the node API successfully and an empty home
 * directory, then lets the test run the real binary against both. SetUp installs the default
 * replies, a test overrides one by calling on() again for the same route, and runConfigured passes
 * the server's address and a token through the environment. The free helpers build replies and the
 * expected path and content of the config file.
 */
#pragma once
// The built program against the fixture server: a scripted account API, a scratch home
// directory, and the bytes a saved config file holds.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/fixture_server.hpp"
#include "run_binary.hpp"

namespace tideloom::testing {

// Tests quote these numbers, such as 1.25 credits and 1536 bytes, so a change here changes
// expected output elsewhere.
inline const char* const kProfile =
    R"({"node_id":"n-42","name":"attic-box","enabled_state":"ENABLED","online_state":"ONLINE",)"
    R"("max_bandwidth_mbps":100,"jobs_total":8,"jobs_completed":7,"jobs_failed":1,"verified_bytes":1536,)"
    R"("credits":1.25,"level":3,"level_title":"Weaver","xp":150,"xp_next":300,"progress":0.5})";

inline Reply reply(int status, std::string body, std::string contentType = "application/json") {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

inline std::filesystem::path configIn(const TempDir& home) {
  return home.path() / ".config" / "tideloom" / "config.json";
}

inline std::string savedFile(const std::string& url, const std::string& token, const std::string& name,
                             bool enabled = true, const std::string& interval = "30s") {
  return "{\n  \"server_url\": \"" + url + "\",\n  \"node_token\": \"" + token + "\",\n  \"node_name\": \"" + name +
         "\",\n  \"enabled\": " + (enabled ? "true" : "false") + ",\n  \"heartbeat_interval\": \"" + interval + "\"\n}";
}

class CliBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.on("GET", "/api/node/me", reply(200, kProfile));
    server_.on(
        "GET", "/api/node/jobs",
        reply(
            200,
            R"({"jobs":[{"id":"abcdefghijk","job_type":"TEST_BANDWIDTH","status":"COMPLETED","created_at":"2024-05-01"}]})"));
    server_.on(
        "GET", "/api/node/rewards",
        reply(
            200,
            R"({"credits":2.5,"rewards":[{"job_id":"abcdefghijk","credits":0.5,"verified_bytes":1536,"created_at":"2024-05-01"}]})"));
    server_.on("POST", "/api/node/pause", reply(200, "{}"));
    server_.on("POST", "/api/node/resume", reply(200, "{}"));
  }

  // A configured node: token and server from the environment.
  RunResult runConfigured(const std::vector<std::string>& args, const std::string& token = "tok-1") {
    // The added slashes make each configured run also test that they are stripped before a path is
    // appended.
    return runTideloom(args, home_.path(), {{"SERVER_URL", server_.url() + "///"}, {"NODE_TOKEN", token}});
  }

  FixtureServer server_;
  TempDir home_;
};

}  // namespace tideloom::testing
