#include "client/exchange.hpp"

#include "client/url.hpp"

namespace tideloom::client::detail {

namespace {

using support::fail;
using enum support::ErrorKind;

}  // namespace

BodySink ReplySink::sink() {
  return [this](std::string_view piece, long) {
    if (body.size() + piece.size() > kMaxApiReply) {
      tooLarge = true;
      return false;
    }
    body.append(piece);
    return true;
  };
}

std::string tooLargeError(std::string_view method, std::string_view url) {
  return std::string(method) + " " + shownUrl(url) + ": reply body larger than " +
         std::to_string(kMaxApiReply / (1024 * 1024)) + " MiB refused";
}

support::Error statusError(std::string_view prefix, long status, const std::string& body) {
  return {support::ErrorKind::HttpStatus, static_cast<int>(status),
          std::string(prefix) + " " + std::to_string(status) + ": " + body};
}

support::Result<ApiReply> exchange(const ApiCall& call, std::string_view path, const std::string* body) {
  Request request;
  request.method = body ? "POST" : "GET";
  request.url = call.baseUrl + std::string(path);
  if (auto problem = urlProblem(request.url); !problem.empty()) {
    return fail(Refused, std::string(request.method) + " " + shownUrl(request.url) + ": " + problem);
  }
  // A line break in the token would let it write further headers of its own.
  if (call.token.find_first_of("\r\n") != std::string::npos || call.token.find('\0') != std::string::npos) {
    return fail(Refused, "the node token contains a line break or NUL and cannot be sent");
  }
  // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
  request.headers = {call.token.empty() ? "X-Node-Token;" : "X-Node-Token: " + call.token,
                     "Content-Type: application/json"};
  request.bytes = body;
  request.sameOriginOnly = true;

  ReplySink reply;
  const Outcome outcome = perform(call.http, request, reply.sink());
  if (reply.tooLarge) return fail(Refused, tooLargeError(request.method, request.url));
  // A failure in the middle of the reply's body is not one: what arrived counts.
  if (!outcome.failure.empty() && !outcome.duringBody) return tl::unexpected(outcome.error());
  return ApiReply{outcome.status, std::move(reply.body)};
}

support::Status getJson(const ApiCall& call, std::string_view path, std::span<const support::json::Field> target) {
  auto reply = exchange(call, path, nullptr);
  if (!reply) return tl::unexpected(reply.error());
  if (reply->status >= 300) return tl::unexpected(statusError(path, reply->status, reply->body));
  return support::json::decodeRecord(reply->body, target);
}

support::Status postJson(const ApiCall& call, std::string_view path,
                         std::optional<std::span<const support::json::Field>> target) {
  static const std::string kEmptyObject = "{}";
  auto reply = exchange(call, path, &kEmptyObject);
  if (!reply) return tl::unexpected(reply.error());
  if (reply->status >= 300) return tl::unexpected(statusError(path, reply->status, reply->body));
  if (!target) return {};
  return support::json::decodeRecord(reply->body, *target);
}

}  // namespace tideloom::client::detail
