/*
 * Registers the HTTP handlers that turn requests into ledger calls and ledger replies into JSON.
 * An API request passes the token check, which yields a node index, then for POST the JSON parse,
 * and then reaches the ledger, whose Reply is sent back. The file and upload handlers go by the
 * job id in the path instead and stream their bytes. Handlers hold the ledger by reference, so it
 * must outlive the server's use of them. Errors, exceptions and logging are handled in one place
 * for all routes.
 */
#include "routes.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "test_data.hpp"

namespace tideloom::devserver {
namespace {

using Clock = std::chrono::steady_clock;
using httplib::Request;
using httplib::Response;

// Dumped JSON is never empty text, and the error handler in installRoutes relies on that to leave
// these answers alone.
void send(Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_content(reply.body.dump(), "application/json");
}

// A request body as JSON; malformed text becomes nullopt.
std::optional<Json> parseBody(const Request& req) {
  // An empty body is malformed too, so pause and resume need some JSON, such as {}, although they
  // ignore it.
  Json body = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return std::nullopt;
  return body;
}

// Wraps an API handler: the token must name a node.
using NodeHandler = std::function<Reply(size_t node, const Request&)>;
httplib::Server::Handler withNode(Ledger& ledger, NodeHandler handler) {
  // The returned handler runs long after this call, so it owns `handler` and keeps only a
  // reference to the ledger.
  return [&ledger, handler = std::move(handler)](const Request& req, Response& res) {
    if (!req.has_header("X-Node-Token")) return send(res, errorReply(401, "missing X-Node-Token header"));
    const auto node = ledger.nodeFor(req.get_header_value("X-Node-Token"));
    if (!node) return send(res, errorReply(401, "invalid node token"));
    send(res, handler(*node, req));
  };
}

// Same, for handlers that need the body as JSON.
using NodeJsonHandler = std::function<Reply(size_t node, const Request&, const Json&)>;
// Parsing sits inside withNode, so a bad token with a broken body gets 401, not 400.
httplib::Server::Handler withNodeJson(Ledger& ledger, NodeJsonHandler handler) {
  return withNode(ledger, [handler = std::move(handler)](size_t node, const Request& req) {
    const auto body = parseBody(req);
    if (!body) return errorReply(400, "request body is not valid JSON");
    return handler(node, req, *body);
  });
}

// Answers the methods a path does not take with 405 instead of a bare 404.
void refuseOtherMethods(httplib::Server& server, const std::string& pattern, const std::string& allowed) {
  const auto refuse = [allowed](const Request&, Response& res) {
    res.set_header("Allow", allowed);
    send(res, errorReply(405, "method not allowed; use " + allowed));
  };
  // `allowed` must be exactly GET or POST; a list such as "GET, POST" would match neither test and
  // register a refusal for both.
  if (allowed != "GET") server.Get(pattern, refuse);
  if (allowed != "POST") server.Post(pattern, refuse);
  server.Put(pattern, refuse);
  server.Patch(pattern, refuse);
  server.Delete(pattern, refuse);
}

// Request paths reach the log decoded; keep control characters off the operator's terminal.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // As a plain signed char, bytes from 0x80 up would be negative and count as below 0x20,
    // turning UTF-8 names into question marks.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return out;
}

void logRequest(const Request& req, const Response& res) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills our own struct, since requests can be logged from several threads at once.
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  std::fprintf(stderr, "%s %s %s %d\n", stamp, printable(req.method).c_str(), printable(req.path).c_str(), res.status);
}

// The handlers below capture with [&] but use only `ledger`, itself a reference, so they stay
// valid after this function returns. A captured local would dangle.
void installApi(httplib::Server& server, Ledger& ledger) {
  const auto get = [&](const std::string& path, NodeHandler h) {
    server.Get(path, withNode(ledger, std::move(h)));
    refuseOtherMethods(server, path, "GET");
  };
  const auto post = [&](const std::string& path, NodeJsonHandler h) {
    server.Post(path, withNodeJson(ledger, std::move(h)));
    refuseOtherMethods(server, path, "POST");
  };

  get("/api/node/me", [&](size_t node, const Request&) { return ledger.me(node, Clock::now()); });
  get("/api/node/jobs", [&](size_t node, const Request&) { return ledger.jobs(node); });
  get("/api/node/rewards", [&](size_t node, const Request&) { return ledger.rewards(node); });
  post("/api/node/pause",
       [&](size_t node, const Request&, const Json&) { return ledger.setEnabled(node, false, Clock::now()); });
  post("/api/node/resume",
       [&](size_t node, const Request&, const Json&) { return ledger.setEnabled(node, true, Clock::now()); });
  post("/api/nodes/heartbeat",
       [&](size_t node, const Request&, const Json& body) { return ledger.heartbeat(node, body, Clock::now()); });
  get("/api/nodes/jobs/pending", [&](size_t node, const Request&) {
    return ledger.pending(node, Clock::now(), std::chrono::system_clock::now());
  });
  // matches[1] is the one path segment between the slashes: /api/jobs/a1/complete gives a1.
  post(R"(/api/jobs/([^/]+)/complete)", [&](size_t node, const Request& req, const Json& body) {
    return ledger.complete(node, req.matches[1], body, std::chrono::system_clock::now());
  });
}

void installTransfers(httplib::Server& server, Ledger& ledger) {
  const std::string files = R"(/files/([^/]+))";
  server.Get(files, [&](const Request& req, Response& res) {
    if (!ledger.transferOpen(req.matches[1]))
      return send(res, errorReply(404, "no open job " + std::string(req.matches[1])));
    const auto size = static_cast<size_t>(ledger.downloadBytes());
    res.set_content_provider(size, "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Each call writes at most 64 KiB and the library calls again at
                               // the next offset: 150,000 bytes go out as 65,536, 65,536 and
                               // 18,928.
                               char chunk[64 * 1024];
                               const size_t n = std::min(length, sizeof chunk);
                               fillTestFile(static_cast<int64_t>(offset), chunk, n);
                               return sink.write(chunk, n);
                             });
  });
  refuseOtherMethods(server, files, "GET");

  const std::string upload = R"(/upload/([^/]+))";
  server.Post(upload, [&](const Request& req, Response& res, const httplib::ContentReader& read) {
    const std::string id = req.matches[1];
    if (!ledger.transferOpen(id)) return send(res, errorReply(404, "no open job " + id));
    UploadPattern received;
    // Returning true even after a mismatch keeps the body flowing, so the count covers all that
    // arrives; recordUpload gets the tally once reading has ended.
    read([&](const char* data, size_t n) {
      received.feed(data, n);
      return true;
    });
    send(res, ledger.recordUpload(id, received));
  });
  refuseOtherMethods(server, upload, "POST");
}

}  // namespace

void installRoutes(httplib::Server& server, Ledger& ledger) {
  installApi(server, ledger);
  installTransfers(server, ledger);
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
    // Our own handlers always set a body; only the library's bare answers need one.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const char* what = res.status == 404   ? "not found"
                       : res.status == 413 ? "request body too large"
                       : res.status == 414 ? "request URI too long"
                                           : "bad request";
    send(res, errorReply(res.status, what));
    return httplib::Server::HandlerResponse::Handled;
  }));
  // The exception's own text goes neither to the client nor to the log; the log line shows just
  // the 500.
  server.set_exception_handler(
      [](const Request&, Response& res, std::exception_ptr) { send(res, errorReply(500, "internal error")); });
  server.set_logger(logRequest);
}

}  // namespace tideloom::devserver
