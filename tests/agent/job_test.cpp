// The bandwidth job end to end against a loopback server, with the bytes on the wire checked.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "agent/job.hpp"
#include "fixtures/fixture_server.hpp"
#include "recorder.hpp"
#include "replies.hpp"
#include "support/json.hpp"

namespace tideloom::agent {
namespace {

using client::Json;
using testing::file;
using testing::FixtureServer;
using testing::generatedFile;
using testing::Recorder;
using testing::Reply;
using testing::reply;

constexpr const char* kId = "123e4567-e89b-12d3-a456-426614174000";
constexpr const char* kShort = "123e4567";
// Digest of the three bytes "abc" that SetUp serves. As a literal it keeps the whole-job test
// independent of sha256Hex.
constexpr const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Two lower-case hex digits for each byte, zero-padded, so the 32-byte digest gives 64 characters,
// the form the completion report uses.
std::string sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

// The fixture server's generated body: byte i is i % 251.
std::string generated(int64_t n) {
  // The period of 251 does not divide a power of two, so blocks of such sizes differ from each
  // other: byte 256 is 5, not 0. A block lost or repeated in the download therefore shows in the
  // digest.
  std::string s(static_cast<size_t>(n), '\0');
  for (int64_t i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>(i % 251);
  return s;
}

// Each test gets its own server, client and recorder, with SetUp's routes answering a job that
// succeeds. A test changes one step by calling on() again for the same method and path, which
// replaces the earlier reply.
class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.on("GET", "/files/abc", file("abc"));
    server_.on("POST", "/upload", reply(R"({"received_bytes":300})"));
    server_.on("POST", completePath(kId), reply(R"({"credits":0.25,"verified_bytes":1048576})"));
  }

  // The id goes in whole, and an empty one leaves an empty segment: "/api/jobs//complete".
  static std::string completePath(const std::string& id) { return "/api/jobs/" + id + "/complete"; }

  Json job(const std::string& id, Json payload) const {
    return Json{{"id", id}, {"job_type", "TEST_BANDWIDTH"}, {"payload", std::move(payload)}};
  }
  Json payload(int64_t down, int64_t up, const std::string& downloadUrl, const std::string& uploadUrl) const {
    return Json{
        {"download_bytes", down}, {"upload_bytes", up}, {"download_url", downloadUrl}, {"upload_url", uploadUrl}};
  }
  // The figures agree with SetUp's routes: 3 is the length of "abc", and 300 is what the upload
  // reply confirms.
  Json goodPayload(int64_t up = 300) const {
    return payload(3, up, server_.url() + "/files/abc", server_.url() + "/upload");
  }

  // runJob has finished its requests and lines when it returns, so tests read rec_ and server_
  // straight after it without waiting.
  void run(const Json& j) { runJob(cli_, j, rec_.reporter()); }

  // Decoded body of the only completion request for `id`.
  Json report(const std::string& id = kId) const {
    auto reqs = server_.requests(completePath(id));
    // ASSERT needs a function that returns void, so this check cannot stop the helper. The test
    // for an empty list below keeps front() off it and hands the caller a null value.
    EXPECT_EQ(reqs.size(), 1u);
    if (reqs.empty()) return Json();
    return Json::parse(reqs.front().body);
  }

  // Must stay above cli_: members are initialised in the order they are declared, and cli_ takes
  // its address from server_.url().
  FixtureServer server_;
  client::Client cli_ = client::makeClient(server_.url(), "node-token-1", std::chrono::seconds(20));
  Recorder rec_;
};

TEST_F(JobTest, WholeJobPutsTheExactBytesOnTheWire) {
  run(job(kId, goodPayload()));

  // The figures in the done line come from the completion reply, not from the transfers: 1048576
  // verified bytes show as "1.00 MiB" although only 300 were uploaded.
  EXPECT_EQ(rec_.lines(), (std::vector<std::string>{
                              fmt::format("job {} · TEST_BANDWIDTH ↓3 ↑300", kShort),
                              fmt::format("job {} done · +0.250000 credits · 1.00 MiB verified", kShort),
                              Recorder::jobDone(kId, 0.25, 1048576),
                          }));

  auto reqs = server_.requests();
  // Stops the test here on a wrong count, since the references below index the list. The order is
  // part of the check: download, upload, then completion.
  ASSERT_EQ(reqs.size(), 3u);
  const auto& download = reqs[0];
  const auto& upload = reqs[1];
  const auto& complete = reqs[2];

  EXPECT_EQ(download.method, "GET");
  EXPECT_EQ(download.path, "/files/abc");
  // The transfer URLs come from the payload and can name another host, so the node token must not
  // go with them. Only the completion request carries it.
  EXPECT_EQ(download.headerCount("X-Node-Token"), 0u);

  EXPECT_EQ(upload.method, "POST");
  EXPECT_EQ(upload.path, "/upload");
  EXPECT_EQ(upload.headerCount("X-Node-Token"), 0u);
  EXPECT_EQ(upload.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(upload.header("Content-Length"), "300");
  ASSERT_EQ(upload.body.size(), 300u);
  // Byte i of the upload is 17 * i modulo 251: byte 1 is 17, and byte 15 is 255 - 251 = 4. ASSERT
  // ends the loop at the first wrong byte instead of printing up to 300 failures.
  for (size_t i = 0; i < upload.body.size(); ++i) {
    ASSERT_EQ(static_cast<unsigned char>(upload.body[i]), (17 * i) % 251) << "at " << i;
  }
  // Literal values on both sides of the wrap: 17 * 250 = 4250, which leaves 234 after 16 * 251 =
  // 4016, and byte 251 starts the pattern again at 0.
  EXPECT_EQ(static_cast<unsigned char>(upload.body[250]), 234);
  EXPECT_EQ(static_cast<unsigned char>(upload.body[251]), 0);

  EXPECT_EQ(complete.method, "POST");
  EXPECT_EQ(complete.path, completePath(kId));
  EXPECT_EQ(complete.header("X-Node-Token"), "node-token-1");
  // Compared as text, so the order of the keys and the absence of spaces are pinned too. Doubled
  // braces are how fmt writes a single one.
  EXPECT_EQ(complete.body,
            fmt::format(R"({{"bytes_downloaded":3,"bytes_uploaded":300,"download_sha256":"{}","success":true}})",
                        kAbcSha256));
}

// Three sizes tell the limits apart: the job asks for 10 MiB, the server offers 20 MiB, and 16 MiB
// is kept. The requested count therefore does not bound the download, and the digest covers just
// the bytes that were kept.
TEST_F(JobTest, DownloadIsCappedAt16MiBAndHashedAsKept) {
  constexpr int64_t kServed = 20 * 1024 * 1024;
  server_.on("GET", "/files/big", generatedFile(kServed));
  // Replaces SetUp's reply, which would confirm 300 bytes for an upload that sends none.
  server_.on("POST", "/upload", reply("{}"));  // no received_bytes: 0 confirmed
  run(job(kId, payload(10485760, 0, server_.url() + "/files/big", server_.url() + "/upload")));

  ASSERT_FALSE(rec_.lines().empty());
  EXPECT_EQ(rec_.lines().front(), fmt::format("job {} · TEST_BANDWIDTH ↓10485760 ↑0", kShort));
  auto uploads = server_.requests("/upload");
  ASSERT_EQ(uploads.size(), 1u);
  // An upload count of 0 does not skip the phase: a POST with an empty body still goes out.
  EXPECT_EQ(uploads[0].body, "");
  EXPECT_EQ(uploads[0].header("Content-Length"), "0");
  Json r = report();
  EXPECT_EQ(r, (Json{{"bytes_downloaded", 16777216},
                     {"bytes_uploaded", 0},
                     {"download_sha256", sha256Hex(generated(16777216))},
                     {"success", true}}));
}

// A transfer that fails gives a failure report with the transfer's error text and one line;
// nothing runs after the failed phase.
TEST_F(JobTest, FailedTransferIsReportedAndAnnounced) {
  const std::string base = server_.url();
  server_.on("POST", "/upload-500", reply("disk full", 500));
  struct Case {
    const char* name;
    Json payload;
    std::string wantError;  // "" when the client's own wording is not pinned here
    // True only where the upload request reaches the server. The refused uploads fail after the
    // download but before anything is sent.
    bool uploadTried;
  } cases[] = {
      {"404 download", payload(3, 300, base + "/files/missing", base + "/upload"), "download status 404", false},
      {"file URL refused", payload(3, 300, "file:///etc/passwd", base + "/upload"), "", false},
      {"gopher download refused",
       payload(3, 300, "gopher://127.0.0.1:" + std::to_string(server_.port()) + "/x", base + "/upload"), "", false},
      {"empty payload downloads the empty URL", Json::object(), "", false},
      {"gopher upload refused",
       payload(3, 300, base + "/files/abc", "gopher://127.0.0.1:" + std::to_string(server_.port()) + "/x"), "", false},
      {"negative upload count refused before sending", payload(3, -5, base + "/files/abc", base + "/upload"), "",
       false},
      {"upload status", payload(3, 300, base + "/files/abc", base + "/upload-500"), "upload 500: disk full", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the requests of the previous row, so report() finds exactly one completion. The routes
    // must survive it, because they are registered once, before the loop.
    server_.clear();
    // A recorder only ever adds lines, so each row needs a new one for the count of two below to
    // hold.
    Recorder rec;
    runJob(cli_, job(kId, c.payload), rec.reporter());

    Json r = report();
    ASSERT_TRUE(r.is_object());
    // Just "error" and "success": byte counts and digest are left out even in the rows where the
    // download went through and the upload failed.
    ASSERT_EQ(r.size(), 2u) << r.dump();
    ASSERT_TRUE(r["error"].is_string());
    const std::string err = r["error"].get<std::string>();
    EXPECT_FALSE(err.empty());
    if (!c.wantError.empty()) {
      EXPECT_EQ(err, c.wantError);
    }
    EXPECT_EQ(r["success"], false);
    // The error text is quoted as JSON for the comparison, because it may hold characters that
    // need escaping.
    EXPECT_EQ(server_.requests(completePath(kId)).front().body,
              "{\"error\":" + support::json::quote(err) + ",\"success\":false}");

    auto lines = rec.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], fmt::format("job {} failed: {}", kShort, err));
    // The rows upload to different paths, so both are counted: one request in total when the
    // upload was tried, otherwise none.
    EXPECT_EQ(server_.requests("/upload").size() + server_.requests("/upload-500").size(), c.uploadTried ? 1u : 0u);
    EXPECT_TRUE(server_.requests("/x").empty());
  }
}

// The failure line keeps the download's error, and the 500 given to the report itself adds no line
// of its own.
TEST_F(JobTest, FailedFailureReportSaysNothingMore) {
  server_.on("POST", completePath(kId), reply("down", 500));
  run(job(kId, payload(3, 300, server_.url() + "/files/missing", server_.url() + "/upload")));
  EXPECT_EQ(rec_.lines(), (std::vector<std::string>{
                              fmt::format("job {} · TEST_BANDWIDTH ↓3 ↑300", kShort),
                              fmt::format("job {} failed: download status 404", kShort),
                          }));
}

// Both transfers succeed here and only the report is refused with 409. The job then counts as not
// accepted: no done line and no jobDone entry, and the error line carries no job id.
TEST_F(JobTest, RejectedSuccessReportIsOneLineAndNoJobDone) {
  server_.on("POST", completePath(kId), reply("already done", 409));
  run(job(kId, goodPayload()));
  EXPECT_EQ(rec_.lines(), (std::vector<std::string>{
                              fmt::format("job {} · TEST_BANDWIDTH ↓3 ↑300", kShort),
                              "complete error: complete 409: already done",
                          }));
  EXPECT_EQ(server_.requests().size(), 3u);  // nothing retried
}

// A reply with status 200 means the job is accepted even if its body cannot be read; missing or
// non-numeric figures become 0. Verified bytes are cut toward zero, 999.9 to 999 and -3.7 to -3,
// and 1e30 is held at INT64_MAX. That differs from decodePayload, where a count beyond int64 gives
// 0. The plus sign is fixed text, hence "+-0.500000".
TEST_F(JobTest, CompletionReplyFiguresReadAsNumbersOnly) {
  struct Case {
    const char* name;
    std::string reply;
    std::string doneTail;
    double credits;
    int64_t verified;
  } cases[] = {
      {"fraction of verified bytes dropped", R"({"credits":1.5,"verified_bytes":999.9})",
       "+1.500000 credits · 999 B verified", 1.5, 999},
      {"credits as a string", R"({"credits":"0.25","verified_bytes":2048})", "+0.000000 credits · 2.00 KiB verified", 0,
       2048},
      {"empty object", "{}", "+0.000000 credits · 0 B verified", 0, 0},
      {"not an object", "[1]", "+0.000000 credits · 0 B verified", 0, 0},
      {"empty body", "", "+0.000000 credits · 0 B verified", 0, 0},
      {"verified beyond int64", R"({"credits":2,"verified_bytes":1e30})", "+2.000000 credits · 8.00 EiB verified", 2,
       INT64_MAX},
      {"negative verified", R"({"credits":-0.5,"verified_bytes":-3.7})", "+-0.500000 credits · -3 B verified", -0.5,
       -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the place of the previous row's reply on the same path.
    server_.on("POST", completePath(kId), reply(c.reply));
    Recorder rec;
    runJob(cli_, job(kId, goodPayload()), rec.reporter());
    EXPECT_EQ(rec.lines(), (std::vector<std::string>{
                               fmt::format("job {} · TEST_BANDWIDTH ↓3 ↑300", kShort),
                               fmt::format("job {} done · {}", kShort, c.doneTail),
                               Recorder::jobDone(kId, c.credits, c.verified),
                           }));
  }
}

// The type must match exactly, in case and in blanks. A missing type, or one that is not a string,
// prints as empty, while a leading blank is kept and gives two spaces in the line.
TEST_F(JobTest, UnsupportedTypeIsSkippedWithoutAnyRequest) {
  struct Case {
    const char* name;
    Json job;
    std::string line;
  } cases[] = {
      {"lower case", Json{{"id", kId}, {"job_type", "test_bandwidth"}, {"payload", goodPayload()}},
       "skip unsupported job test_bandwidth"},
      {"no type", Json{{"id", kId}, {"payload", goodPayload()}}, "skip unsupported job "},
      {"type not a string", Json{{"id", kId}, {"job_type", 1}}, "skip unsupported job "},
      {"blank around", Json{{"id", kId}, {"job_type", " TEST_BANDWIDTH"}}, "skip unsupported job  TEST_BANDWIDTH"},
      {"other type", Json{{"id", kId}, {"job_type", "TEST_LATENCY"}}, "skip unsupported job TEST_LATENCY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear();
    Recorder rec;
    runJob(cli_, c.job, rec.reporter());
    EXPECT_EQ(rec.lines(), std::vector<std::string>{c.line});
    // Not even a completion report goes out, so the server hears nothing about a skipped job.
    EXPECT_TRUE(server_.requests().empty());
  }
}

// A job without a usable id still runs to its end. The id reads as empty both in the lines and in
// the completion path.
TEST_F(JobTest, IDsAreShortInLinesAndWholeOnTheWire) {
  struct Case {
    const char* name;
    Json id;  // the job's "id" member; null leaves it out
    std::string shown;
    std::string path;
  } cases[] = {
      {"five bytes", "ab-12", "ab-12", "/api/jobs/ab-12/complete"},
      {"no id", Json(), "", "/api/jobs//complete"},
      {"id not a string", 42, "", "/api/jobs//complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last two rows share one completion path, so without this the count of requests at the
    // end would be 2 for the third row.
    server_.clear();
    server_.on("POST", c.path, reply(R"({"credits":1,"verified_bytes":3})"));
    Json j{{"job_type", "TEST_BANDWIDTH"}, {"payload", goodPayload()}};
    if (!c.id.is_null()) j["id"] = c.id;
    Recorder rec;
    runJob(cli_, j, rec.reporter());
    auto lines = rec.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], fmt::format("job {} · TEST_BANDWIDTH ↓3 ↑300", c.shown));
    EXPECT_EQ(lines[1], fmt::format("job {} done · +1.000000 credits · 3 B verified", c.shown));
    // The number 42 is treated as no id at all and is not turned into "42".
    std::string fullId = c.id.is_string() ? c.id.get<std::string>() : "";
    EXPECT_EQ(lines[2], Recorder::jobDone(fullId, 1, 3));
    EXPECT_EQ(server_.requests(c.path).size(), 1u);
  }
}

}  // namespace
}  // namespace tideloom::agent
