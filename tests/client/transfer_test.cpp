// Download and upload: the bytes on the wire, the cap and digest, status and read failures,
// schemes and redirects.
#include <openssl/evp.h>

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "client/client.hpp"
#include "client/raw_capture.hpp"
#include "fixtures/fixture_server.hpp"

namespace tideloom::client {
namespace {

using testing::FixtureServer;
using testing::RecordedRequest;
using testing::Reply;
using namespace std::chrono_literals;

// Written out in full, so the empty download is checked without relying on generatedSha.
const std::string kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Digest of the fixture's generated body (byte i = i % 251) of n bytes.
std::string generatedSha(int64_t n) {
  // The body is produced and hashed in pieces of 1 MiB, so a digest over the whole cap never needs
  // the whole body in memory.
  std::string buf(1 << 20, '\0');
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (int64_t off = 0; off < n; off += static_cast<int64_t>(buf.size())) {
    // The last piece may be shorter: 3 MiB + 17 bytes gives three full pieces and one of 17. For n
    // = 0 the loop does not run and the digest is that of no data.
    size_t len = static_cast<size_t>(std::min<int64_t>(n - off, static_cast<int64_t>(buf.size())));
    // Counts from the start of the body, not of the piece. 1 MiB is no multiple of 251, so the
    // second piece has to begin with 1048576 % 251 = 149 instead of 0.
    for (size_t i = 0; i < len; ++i) buf[i] = static_cast<char>((off + static_cast<int64_t>(i)) % 251);
    EVP_DigestUpdate(ctx, buf.data(), len);
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned dl = 0;
  EVP_DigestFinal_ex(ctx, d, &dl);
  EVP_MD_CTX_free(ctx);
  std::string hex;
  for (unsigned i = 0; i < dl; ++i) {
    static const char kDigits[] = "0123456789abcdef";
    // High half of the byte first, in lower case, the form in which the client's digest is
    // compared.
    hex += kDigits[d[i] >> 4];
    hex += kDigits[d[i] & 15];
  }
  return hex;
}

// Fails on the first header that is neither in the fixed list nor in ours, ignoring letter case.
// It reports the header by name, since the caller sees only false. A listed header that is absent
// is not an error.
bool onlyTransportHeaders(const RecordedRequest& r, std::vector<std::string> ours) {
  std::vector<std::string> allowed = {"Host", "Accept", "Accept-Encoding", "Content-Length"};
  allowed.insert(allowed.end(), ours.begin(), ours.end());
  for (const auto& [name, value] : r.headers) {
    bool known = false;
    for (const auto& a : allowed) known = known || strcasecmp(a.c_str(), name.c_str()) == 0;
    if (!known) {
      ADD_FAILURE() << "unexpected header " << name << ": " << value;
      return false;
    }
  }
  return true;
}

TEST(ClientDownloadTest, BytesAndDigest) {
  struct Case {
    std::string name;
    // Bytes the server generates. A negative value means that its absolute size is declared but
    // the connection is cut once kDownloadCap bytes are out.
    int64_t served;
    // Bytes the client must count and hash: the served size, but no more than kDownloadCap.
    int64_t kept;
  };
  const std::vector<Case> cases = {
      {"small", 600, 600},
      {"empty", 0, 0},
      {"exactly the cap", kDownloadCap, kDownloadCap},
      {"20 MiB is cut at the cap", 20 * 1024 * 1024, kDownloadCap},
      // Regression: a body that broke off right at the cap failed, though nothing more is read.
      {"20 MiB declared, cut right at the cap", -(20 * 1024 * 1024), kDownloadCap},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FixtureServer server;
    // For the row with -(20 * 1024 * 1024), this declares 20 MiB and breaks off at the cap. The
    // download must still succeed, as the bytes that never come lie beyond what is kept.
    server.on("GET", "/file",
              tc.served >= 0 ? Reply::generated(tc.served) : Reply::generated(-tc.served).withCutAfter(kDownloadCap));
    auto r = makeClient(server.url(), "tok", 30s).download(server.url() + "/file");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->bytes, tc.kept);
    EXPECT_EQ(r->sha256, tc.kept == 0 ? kEmptySha : generatedSha(tc.kept));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    // The client holds the token "tok", yet it must not go out with a download, whose URL may name
    // any server. This holds even here, where the URL is on the client's own server.
    EXPECT_EQ(reqs[0].headerCount("X-Node-Token"), 0u);
    EXPECT_EQ(reqs[0].headerCount("Content-Type"), 0u);
    EXPECT_TRUE(onlyTransportHeaders(reqs[0], {}));
  }
}

// Concurrent exchanges of one client: each takes a handle of its own with a large receive
// buffer, and the second handle brings the share of DNS and TLS sessions into being.
TEST(ThreadedDownloadTest, OneClientDownloadsOnSeveralThreadsAtOnce) {
  constexpr int64_t kSize = 3 * 1024 * 1024 + 17;
  FixtureServer server;
  server.on("GET", "/file", Reply::generated(kSize));
  const Client cli = makeClient(server.url(), "", 30s);
  // One slot for each thread, created before any thread starts so the references into the vector
  // stay valid. No lock is needed, as each thread writes only its own slot; the optional shows
  // whether it did.
  std::vector<std::optional<Result<DownloadResult>>> results(3);
  std::vector<std::thread> threads;
  // r is itself a reference to a vector element, so the captured reference still points to that
  // element after the loop has moved on.
  for (auto& r : results) threads.emplace_back([&cli, &server, &r] { r = cli.download(server.url() + "/file"); });
  // Must come before the results are read: joining is what makes the threads' writes visible here.
  for (auto& t : threads) t.join();
  const std::string want = generatedSha(kSize);
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(*r) << (*r).error().message;
    EXPECT_EQ((*r)->bytes, kSize);
    EXPECT_EQ((*r)->sha256, want);
  }
}

TEST(ClientDownloadTest, CompressedReplyIsCappedAndHashedDecoded) {
  FixtureServer server;
  // The length is given explicitly because the data contains NUL bytes; built from the bare
  // literal, the string would end at the first of them.
  const std::string gz(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x57\xc8\x40\x27\x01\xe3\x51\x3d\x8d\x17\x00\x00"
      "\x00",
      28);
  server.on("GET", "/gz", Reply::of(200, gz, "text/plain").withHeader("Content-Encoding", "gzip"));
  auto r = makeClient(server.url(), "", 10s).download(server.url() + "/gz");
  ASSERT_TRUE(r) << r.error().message;
  // 23 is the size after decoding, against 28 bytes on the wire, so count and digest both refer to
  // the decoded data.
  EXPECT_EQ(r->bytes, 23);
  EXPECT_EQ(r->sha256, "eac13dc78da3f79858440011e4db4107e9301314511e6d0073320b14c535b824");
}

// A status error gives only the status and never the body, unlike the upload's errors, which quote
// it. Only the reply that breaks off after a 200 is reported with the request's URL.
TEST(ClientDownloadTest, Failures) {
  struct Case {
    std::string name;
    Reply reply;
    std::string error;  // exact, or a prefix when it ends in "…"
  };
  const std::vector<Case> cases = {
      // The body is declared but cut: reading it would fail, so a status error shows it unread.
      {"404 body not read", Reply::of(404, std::string(1000, 'x')).withCutAfter(10), "download status 404"},
      {"404 with 20 MiB body", Reply::generated(20 << 20, 404), "download status 404"},
      {"500 empty", Reply::of(500, ""), "download status 500"},
      {"300", Reply::of(300, "choose"), "download status 300"},
      // Regression: a redirect with an empty Location is not followed and was taken as success.
      {"302 with an empty Location", Reply::of(302, "").withHeader("Location", ""), "download status 302"},
      {"cut mid-body", Reply::generated(100000).withCutAfter(50000), "GET http://127.0.0.1:PORT/file: …"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FixtureServer server;
    server.on("GET", "/file", tc.reply);
    auto r = makeClient(server.url(), "tok", 10s).download(server.url() + "/file");
    ASSERT_FALSE(r);
    std::string want = tc.error;
    // The port is chosen when the server starts, so the table holds a placeholder that is filled
    // in here.
    if (auto p = want.find("PORT"); p != std::string::npos) want.replace(p, 4, std::to_string(server.port()));
    if (want.ends_with("…")) {
      want.resize(want.size() - std::string("…").size());
      EXPECT_TRUE(r.error().message.starts_with(want)) << r.error().message;
      // Some reason must follow the prefix; its wording is left open.
      EXPECT_GT(r.error().message.size(), want.size());
    } else {
      EXPECT_EQ(r.error().message, want);
    }
  }
}

// Regression: a server that sent exactly 16 MiB and then fell silent held the job until the
// time-out; reading stops at the cap at once.
TEST(ClientDownloadTest, StopsAtTheCapWhenTheServerFallsSilentThere) {
  FixtureServer server;
  // Declares 20 MiB, sends exactly the cap and then goes quiet with the connection still open, so
  // no end of data tells the client to stop.
  server.on("GET", "/file", Reply::generated(20 << 20).withStallAfter(kDownloadCap));
  const auto start = std::chrono::steady_clock::now();
  auto r = makeClient(server.url(), "", 60s).download(server.url() + "/file");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->bytes, kDownloadCap);
  EXPECT_EQ(r->sha256, generatedSha(kDownloadCap));
  // Half the client's 60 s time-out: a download that waited for more data would miss this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "waited for the time-out";
}

TEST(ClientDownloadTest, SilentServerTimesOut) {
  // The time-out has to work in both phases: before any reply has come, and after 50000 of the
  // 100000 bytes have arrived.
  for (const auto& [name, reply] : {std::pair{"before the reply", Reply::generated(10).withDelay(60s)},
                                    std::pair{"mid-body", Reply::generated(100000).withStallAfter(50000)}}) {
    SCOPED_TRACE(name);
    FixtureServer server;
    server.on("GET", "/file", reply);
    auto start = std::chrono::steady_clock::now();
    auto r = makeClient(server.url(), "tok", 300ms).download(server.url() + "/file");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("timed out"), std::string::npos) << r.error().message;
    // Far above the 300 ms time-out to allow for slow machines, but below the 60 s delay, so
    // waiting for the delayed reply would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  }
}

TEST(ClientTransferTest, SchemesOtherThanHttpAreRefusedBeforeSending) {
  // The gopher, ftp and dict URLs below carry this server's port, so they lead to a port where
  // something really listens and a refusal cannot be mistaken for a failed connection.
  FixtureServer server;
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"file:///etc/passwd", "unsupported URL scheme \"file\" (only http and https)"},
      {"gopher://127.0.0.1:" + port + "/x", "unsupported URL scheme \"gopher\" (only http and https)"},
      {"ftp://127.0.0.1:" + port + "/x", "unsupported URL scheme \"ftp\" (only http and https)"},
      {"dict://127.0.0.1:" + port + "/x", "unsupported URL scheme \"dict\" (only http and https)"},
      {"127.0.0.1:" + port + "/x", "URL has no scheme (only http and https)"},
      {"localhost:" + port + "/x", "unsupported URL scheme \"localhost\" (only http and https)"},
      {"/relative/path", "URL has no scheme (only http and https)"},
      {"", "URL has no scheme (only http and https)"},
  };
  auto c = makeClient(server.url(), "tok", 10s);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.url);
    auto d = c.download(tc.url);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message, "GET " + tc.url + ": " + tc.problem);
    // The count is positive, so the refusal can only come from the URL and not from the check for
    // negative counts.
    auto u = c.upload(tc.url, 10);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().message, "POST " + tc.url + ": " + tc.problem);
  }
  EXPECT_TRUE(server.requests().empty());
  // Letter case of the scheme does not matter.
  server.on("GET", "/f", Reply::generated(3));
  // Also shows that the same client still works after all the refusals above.
  EXPECT_TRUE(c.download("HTTP://127.0.0.1:" + port + "/f"));
}

TEST(ClientTransferTest, RedirectsFollowHttpOnly) {
  FixtureServer server;
  server.on("GET", "/to-file", Reply::of(302, "").withHeader("Location", "file:///etc/passwd"));
  server.on("GET", "/to-gopher",
            Reply::of(302, "").withHeader("Location", "gopher://127.0.0.1:" + std::to_string(server.port()) + "/x"));
  server.on("GET", "/moved", Reply::of(301, "").withHeader("Location", "/file"));
  server.on("GET", "/file", Reply::generated(600));
  auto c = makeClient(server.url(), "tok", 10s);
  for (std::string path : {"/to-file", "/to-gopher"}) {
    SCOPED_TRACE(path);
    // Drops the previous path's record, so that the count of 1 below belongs to this path alone.
    server.clear();
    auto r = c.download(server.url() + path);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("GET " + server.url() + path + ": redirect to ")) << r.error().message;
    // The start and the end of the message are fixed; how it words the target in between is left
    // open.
    EXPECT_TRUE(r.error().message.ends_with("(only http and https)")) << r.error().message;
    // The one request is the one that received the 302; no second request may be recorded.
    EXPECT_EQ(server.requests().size(), 1u);
  }
  auto ok = c.download(server.url() + "/moved");
  ASSERT_TRUE(ok) << ok.error().message;
  // The 301 itself has an empty body, so 600 bytes can only come from "/file".
  EXPECT_EQ(ok->bytes, 600);
  // Job-named URLs go out with what may not stand raw percent-encoded.
  server.on("GET", "/a%20b/%C3%BC", Reply::generated(7));
  // The space must go out as %20 and the bytes C3 BC as %C3%BC, the form under which the route is
  // registered. The 7 bytes show that this route answered.
  auto spaced = c.download(server.url() + "/a b/\xC3\xBC");
  ASSERT_TRUE(spaced) << spaced.error().message;
  EXPECT_EQ(spaced->bytes, 7);
}

// The body an upload of n bytes must send: byte i is 17 * i % 251. As 17 and 251 share no factor,
// the sequence repeats only after 251 bytes, which exposes pieces that are lost, doubled or
// shifted.
std::string pattern(int64_t n) {
  std::string s(static_cast<size_t>(n), '\0');
  for (int64_t i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>((17 * i) % 251);
  return s;
}

TEST(ClientUploadTest, BodyOnTheWire) {
  // Nothing, a single byte, just over one period of 251, a size that ends 7 bytes into a period
  // (257031), and several MiB that are no round number.
  const std::vector<int64_t> counts = {0, 1, 300, 251 * 1024 + 7, 5 * 1024 * 1024 + 3};
  for (int64_t count : counts) {
    SCOPED_TRACE(count);
    FixtureServer server;
    // Answers with the number of bytes that actually arrived, so the value upload returns is tied
    // to what the server saw and not to what was asked for.
    server.on("POST", "/up", testing::Handler([](const RecordedRequest& r) {
                return Reply::of(200, "{\"received_bytes\":" + std::to_string(r.body.size()) + "}");
              }));
    auto r = makeClient(server.url(), "tok", 30s).upload(server.url() + "/up", count);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, count);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].header("Content-Length"), std::to_string(count));
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(reqs[0].headerCount("Content-Type"), 1u);
    EXPECT_EQ(reqs[0].headerCount("X-Node-Token"), 0u);
    // No Expect header may be sent: with "100-continue" a client can hold its body back until the
    // server gives an interim answer.
    EXPECT_EQ(reqs[0].headerCount("Expect"), 0u);
    EXPECT_TRUE(onlyTransportHeaders(reqs[0], {"Content-Type"}));
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both bodies, up to 5 MiB each, on
    // a mismatch.
    EXPECT_TRUE(reqs[0].body == pattern(count)) << "body differs from the pattern";
    // Fixed numbers that do not depend on pattern(): 17 * 250 = 4250 = 16 * 251 + 234, and at byte
    // 251 the sequence is back at 0.
    if (count == 300) {
      EXPECT_EQ(static_cast<unsigned char>(reqs[0].body[250]), 234);
      EXPECT_EQ(static_cast<unsigned char>(reqs[0].body[251]), 0);
    }
  }
}

// On a 32-bit target the bytes left of a 4 GiB upload were cut to a size_t of 0: the body's first
// piece was never produced and the call spun forever. The listener answers once the head is in.
TEST(ClientUploadTest, FourGibibyteCountOnAThirtyTwoBitTargetStillSends) {
  RawCapture listener("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  // 2^32 = 4294967296, the smallest positive count whose low 32 bits are all zero. The result of
  // the call is ignored, since the listener closes the connection long before that much could be
  // sent.
  const int64_t count = int64_t{1} << 32;
  (void)makeClient(listener.url(), "tok", 30s).upload(listener.url() + "/up", count);
  // head() joins the listener's thread first, so the text is complete when it is searched.
  EXPECT_NE(listener.head().find("Content-Length: 4294967296\r\n"), std::string::npos) << listener.head();
}

// After a success status the reply's count is optional information: whatever cannot be read as a
// whole number yields 0, not an error. Only a status outside the 2xx range makes the upload fail,
// and then the body is quoted unchanged, line break included.
TEST(ClientUploadTest, ReplyDecoding) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::optional<int64_t> received;  // nullopt: error
    std::string error;
  };
  // "1e3" is a whole number in value but is not written as one, so it yields 0 just like 1.5 and
  // the quoted "300".
  const std::vector<Case> cases = {
      {"count", 200, R"({"received_bytes":300})", 300, ""},
      {"case-insensitive key", 201, R"({"Received_Bytes":7})", 7, ""},
      {"missing", 200, R"({"ok":true})", 0, ""},
      {"fraction", 200, R"({"received_bytes":1.5})", 0, ""},
      {"exponent", 200, R"({"received_bytes":1e3})", 0, ""},
      {"string", 200, R"({"received_bytes":"300"})", 0, ""},
      {"list", 200, "[300]", 0, ""},
      {"not json", 200, "thanks", 0, ""},
      {"empty", 204, "", 0, ""},
      {"413", 413, "too big\n", std::nullopt, "upload 413: too big\n"},
      {"300", 300, "", std::nullopt, "upload 300: "},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FixtureServer server;
    server.on("POST", "/up", Reply::of(tc.status, tc.body));
    auto r = makeClient(server.url(), "tok", 10s).upload(server.url() + "/up", 10);
    // Checked before either branch, so a row that succeeds where an error was expected stops here
    // instead of comparing with an empty optional.
    ASSERT_EQ(r.has_value(), tc.received.has_value()) << (r ? "" : r.error().message);
    if (r) {
      EXPECT_EQ(*r, *tc.received);
    } else {
      EXPECT_EQ(r.error().message, tc.error);
    }
  }
}

TEST(ClientUploadTest, NegativeCountIsRefusedBeforeSending) {
  // Has no routes; it is here only to show that no request was made.
  FixtureServer server;
  auto r = makeClient(server.url(), "tok", 10s).upload(server.url() + "/up", -1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "upload: negative byte count -1");
  EXPECT_TRUE(server.requests().empty());
}

TEST(ClientUploadTest, RedirectThatResendsTheBodySendsTheSameBytes) {
  // Both statuses require the method and the body to be repeated at the new address.
  for (int status : {307, 308}) {
    SCOPED_TRACE(status);
    FixtureServer server;
    server.on("POST", "/up", Reply::of(status, "").withHeader("Location", "/up2"));
    server.on("POST", "/up2", testing::Handler([](const RecordedRequest& r) {
                return Reply::of(200, "{\"received_bytes\":" + std::to_string(r.body.size()) + "}");
              }));
    // No multiple of 251: the count leaves a remainder of 207, so a second send that carried on
    // where the first stopped would begin with 17 * 207 % 251 = 5 instead of 0 and be noticed.
    const int64_t count = 3 * 1024 * 1024 + 11;
    auto r = makeClient(server.url(), "tok", 30s).upload(server.url() + "/up", count);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, count);
    // Only the request to the new address is of interest; the one to "/up" is recorded as well.
    auto second = server.requests("/up2");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].method, "POST");
    EXPECT_TRUE(second[0].body == pattern(count)) << "resent body differs";
  }
}

}  // namespace
}  // namespace tideloom::client
