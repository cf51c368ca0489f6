// What every failure of the client is, apart from its text: callers decide by the kind and the
// status, and the text reaches the user unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/client.hpp"
#include "fixtures/fixture_server.hpp"

namespace tideloom::client {
namespace {

using namespace std::chrono_literals;
using support::ErrorKind;
using testing::FixtureServer;
using testing::Reply;

// Any call of the client, reduced to its error (nothing when it succeeded).
using Call = std::function<std::optional<Error>(const Client&, const std::string& base)>;

// Reduces a result of any value type to one shape, so that profile, jobs, download and upload
// calls all fit the single Call signature. A success becomes nullopt, which the loop below treats
// as a failed row.
template <class T>
std::optional<Error> errorOf(const Result<T>& r) {
  return r.has_value() ? std::nullopt : std::optional<Error>(r.error());
}

// Body for the heartbeat row. Its content has no effect there, because the fixture answers 401
// whatever it receives.
const Json kEmpty = Json::object();

// Runs each row against a server of its own and compares the kind, the status and the text of the
// error. To cover a new failure path, add a row; the loop needs no change unless the message needs
// a new placeholder.
TEST(ClientErrorKindTest, EveryFailurePathSaysWhatItIs) {
  struct Case {
    std::string name;
    // May be empty: such rows fail before a reply matters, or talk to another address than the
    // fixture's.
    std::vector<std::pair<std::string, Reply>> routes;  // "METHOD /path", reply
    // Receives a ready client and the server's URL. Rows that need another token, address or
    // time-out ignore that client and build one of their own.
    Call call;
    ErrorKind kind;
    // The HTTP status for HttpStatus rows and 0 for the other kinds, even when a reply did arrive:
    // the empty profile was answered with 204 and the refused redirects with 302, yet both expect
    // 0.
    int status;
    std::string message;  // "BASE" stands for the server's URL; a trailing "…" makes it a prefix
  };
  // Rows are grouped by kind: HttpStatus, Decode, Refused, Transport. Some sit right on a border:
  // 300 without a Location is already a status failure, and the capped reply is (64 << 20) + 1 =
  // 67108865 bytes, one more than 64 MiB. The late reply waits 30 s against a time-out of 300 ms,
  // so the time-out comes first by a wide margin.
  const Case cases[] = {
      {"API status",
       {{"GET /api/node/me", Reply::of(404, "nope\n", "text/plain")}},
       [](const Client& c, const std::string&) { return errorOf(c.me()); },
       ErrorKind::HttpStatus,
       404,
       "/api/node/me 404: nope\n"},
      {"heartbeat status",
       {{"POST /api/nodes/heartbeat", Reply::of(401, "bad token")}},
       [](const Client& c, const std::string&) { return errorOf(c.heartbeat(kEmpty)); },
       ErrorKind::HttpStatus,
       401,
       "heartbeat 401: bad token"},
      {"pending jobs status",
       {{"GET /api/nodes/jobs/pending", Reply::of(503, "")}},
       [](const Client& c, const std::string&) { return errorOf(c.pendingJobs()); },
       ErrorKind::HttpStatus,
       503,
       "pending jobs 503: "},
      {"pause status 300",
       {{"POST /api/node/pause", Reply::of(300, "choose")}},
       [](const Client& c, const std::string&) { return errorOf(c.pause()); },
       ErrorKind::HttpStatus,
       300,
       "/api/node/pause 300: choose"},
      {"download status",
       {{"GET /file", Reply::of(410, "gone")}},
       [](const Client& c, const std::string& base) { return errorOf(c.download(base + "/file")); },
       ErrorKind::HttpStatus,
       410,
       "download status 410"},
      {"upload status",
       {{"POST /up", Reply::of(507, "full")}},
       [](const Client& c, const std::string& base) { return errorOf(c.upload(base + "/up", 3)); },
       ErrorKind::HttpStatus,
       507,
       "upload 507: full"},
      {"profile that is no object",
       {{"GET /api/node/me", Reply::of(200, "[1]")}},
       [](const Client& c, const std::string&) { return errorOf(c.me()); },
       ErrorKind::Decode,
       0,
       "json: cannot decode list into an object"},
      {"empty reply to the profile",
       {{"GET /api/node/me", Reply::of(204, "")}},
       [](const Client& c, const std::string&) { return errorOf(c.me()); },
       ErrorKind::Decode,
       0,
       "json: empty document"},
      {"jobs of the wrong type",
       {{"GET /api/node/jobs", Reply::of(200, R"({"jobs":[1]})")}},
       [](const Client& c, const std::string&) { return errorOf(c.myJobs()); },
       ErrorKind::Decode,
       0,
       "json: …"},
      {"corrupt gzip download",
       {{"GET /file", Reply::of(200, "not gzip at all", "text/plain").withHeader("Content-Encoding", "gzip")}},
       [](const Client& c, const std::string& base) { return errorOf(c.download(base + "/file")); },
       ErrorKind::Decode,
       0,
       "GET BASE/file: the reply's gzip data is corrupt"},
      {"negative upload",
       {},
       [](const Client& c, const std::string& base) { return errorOf(c.upload(base + "/up", -1)); },
       ErrorKind::Refused,
       0,
       "upload: negative byte count -1"},
      {"scheme other than http",
       {},
       [](const Client& c, const std::string&) { return errorOf(c.download("file:///etc/passwd")); },
       ErrorKind::Refused,
       0,
       "GET file:///etc/passwd: unsupported URL scheme \"file\" (only http and https)"},
      {"redirect to another scheme",
       {{"GET /file", Reply::of(302, "").withHeader("Location", "gopher://x/")}},
       [](const Client& c, const std::string& base) { return errorOf(c.download(base + "/file")); },
       ErrorKind::Refused,
       0,
       "GET BASE/file: redirect to …"},
      {"token sent to another server",
       {{"GET /api/node/me", Reply::of(302, "").withHeader("Location", "http://localhost:1/me")}},
       [](const Client& c, const std::string&) { return errorOf(c.me()); },
       ErrorKind::Refused,
       0,
       "GET BASE/api/node/me: redirect to another server refused (the node token goes only to its own server)"},
      {"reply above the cap",
       {{"POST /up", Reply::generated((64 << 20) + 1)}},
       [](const Client& c, const std::string& base) { return errorOf(c.upload(base + "/up", 1)); },
       ErrorKind::Refused,
       0,
       "POST BASE/up: reply body larger than 64 MiB refused"},
      {"token with a line break",
       {},
       [](const Client&, const std::string& base) { return errorOf(makeClient(base, "a\nb", 10s).me()); },
       ErrorKind::Refused,
       0,
       "the node token contains a line break or NUL and cannot be sent"},
      {"too many redirects",
       {{"GET /loop", Reply::of(302, "").withHeader("Location", "/loop")}},
       [](const Client& c, const std::string& base) { return errorOf(c.download(base + "/loop")); },
       ErrorKind::Transport,
       0,
       "GET BASE/loop: Maximum (10) redirects followed"},
      {"nothing listens",
       {},
       [](const Client&, const std::string&) { return errorOf(makeClient("http://127.0.0.1:1", "t", 10s).me()); },
       ErrorKind::Transport,
       0,
       "GET http://127.0.0.1:1/api/node/me: …"},
      {"no reply in time",
       {{"POST /api/node/resume", Reply::of(200, "{}").withDelay(30s)}},
       [](const Client&, const std::string& base) { return errorOf(makeClient(base, "t", 300ms).resume()); },
       ErrorKind::Transport,
       0,
       "POST BASE/api/node/resume: …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each row, so no route of an earlier row can answer a later one. The row with the 30
    // s delay also relies on the server's shutdown not waiting for that reply.
    FixtureServer server;
    for (const auto& [route, reply] : c.routes) {
      // "GET /api/node/me" has its first space at 3, which gives the method "GET" and the path
      // "/api/node/me". A route without a space would not split properly.
      const auto space = route.find(' ');
      server.on(route.substr(0, space), route.substr(space + 1), reply);
    }
    // The temporary client lives until the end of this statement, long enough for the call, and
    // errorOf has copied the error out by then.
    const std::optional<Error> error = c.call(makeClient(server.url(), "tok", 10s), server.url());
    // Fatal, because the lines below dereference the error. It ends the whole test, so later rows
    // do not run; the trace names the row that stopped it.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, c.kind);
    EXPECT_EQ(error->status, c.status);
    std::string want = c.message;
    // The port is known only once the server runs, so the table cannot hold the URL itself. Only
    // the first "BASE" is replaced, which suffices while no row has more than one.
    if (const auto at = want.find("BASE"); at != std::string::npos) want.replace(at, 4, server.url());
    // The ellipsis takes several bytes in UTF-8, so its length is taken from the literal instead
    // of being assumed to be 1. "json: …" leaves the prefix "json: ".
    if (want.ends_with("…")) {
      want.resize(want.size() - std::string("…").size());
      EXPECT_TRUE(error->message.starts_with(want)) << error->message;
      // Strictly longer than the prefix: a bare "json: " with no detail after it must not pass.
      EXPECT_GT(error->message.size(), want.size());
    } else {
      EXPECT_EQ(error->message, want);
    }
  }
}

}  // namespace
}  // namespace tideloom::client
