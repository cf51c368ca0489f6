#include "client/exchange.hpp"

#include "client/url.hpp"

namespace tideloom::client::detail {

namespace {

using support::fail;

constexpr long kListReceiveBuffer = 512 * 1024;
using enum support::ErrorKind;

}  // namespace

BodySink ReplySink::sink() {
  return [this](std::string_view piece, long) {
    if (body.size() + piece.size() > cap) {
      tooLarge = true;
      return false;
    }
    body.append(piece);
    return true;
  };
}

std::string tooLargeError(std::string_view method, std::string_view url, size_t cap) {
  constexpr size_t kMiB = 1024 * 1024;
  const std::string size = cap >= 1024 * kMiB && cap % (1024 * kMiB) == 0 ? std::to_string(cap / (1024 * kMiB)) + " GiB"
                                                                          : std::to_string(cap / kMiB) + " MiB";
  return std::string(method) + " " + shownUrl(url) + ": reply body larger than " + size + " refused";
}

support::Error statusError(std::string_view prefix, long status, const std::string& body) {
  return {support::ErrorKind::HttpStatus, static_cast<int>(status),
          std::string(prefix) + " " + std::to_string(status) + ": " + body};
}

namespace {

// The request every API call makes: the URL checked, the token and JSON headers, a POST's body.
support::Result<Request> apiRequest(const ApiCall& call, std::string_view path, const std::string* body) {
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
  return request;
}

// A successful reply goes into the decoder piece by piece; any other is kept for its error text.
struct DecodingSink {
  DecodingSink(std::span<const support::json::Field> target, size_t replyCap) : stream(target), cap(replyCap) {}
  support::json::RecordStream stream;
  size_t cap;
  size_t received = 0;
  std::string errorBody;
  bool tooLarge = false;
  std::optional<support::Error> decodeError;

  BodySink sink() {
    return [this](std::string_view piece, long status) {
      received += piece.size();
      if (received > (status < 300 ? cap : kMaxApiReply)) {
        tooLarge = true;
        return false;
      }
      if (status >= 300) {
        errorBody.append(piece);
        return true;
      }
      if (auto st = stream.feed(piece); !st) {
        decodeError = st.error();  // the first syntax error: what follows cannot change it
        return false;
      }
      return true;
    };
  }
};

// One exchange whose successful reply decodes into the fields as it arrives.
support::Status decodedExchange(const ApiCall& call, std::string_view path, const std::string* body,
                                std::span<const support::json::Field> target, size_t cap, std::string_view prefix) {
  auto request = apiRequest(call, path, body);
  if (!request) return tl::unexpected(request.error());
  // A long list arrives in fewer, larger pieces: each read from the socket costs about as much as
  // decoding the bytes it brings.
  if (cap > kMaxApiReply) request->receiveSize = kListReceiveBuffer;
  DecodingSink reply(target, cap);
  const Outcome outcome = perform(call.http, *request, reply.sink());
  if (reply.tooLarge) {
    const size_t shownCap = outcome.status >= 300 ? kMaxApiReply : cap;
    return fail(Refused, tooLargeError(request->method, request->url, shownCap));
  }
  // A failure in the middle of the reply's body is not one: what arrived counts.
  if (!outcome.failure.empty() && !outcome.duringBody) return tl::unexpected(outcome.error());
  if (outcome.status >= 300) return tl::unexpected(statusError(prefix, outcome.status, reply.errorBody));
  if (reply.decodeError) return tl::unexpected(*reply.decodeError);
  return reply.stream.finish();
}

}  // namespace

support::Result<ApiReply> exchange(const ApiCall& call, std::string_view path, const std::string* body, size_t cap) {
  auto request = apiRequest(call, path, body);
  if (!request) return tl::unexpected(request.error());
  ReplySink reply;
  reply.cap = cap;
  const Outcome outcome = perform(call.http, *request, reply.sink());
  if (reply.tooLarge) return fail(Refused, tooLargeError(request->method, request->url, cap));
  // A failure in the middle of the reply's body is not one: what arrived counts.
  if (!outcome.failure.empty() && !outcome.duringBody) return tl::unexpected(outcome.error());
  return ApiReply{outcome.status, std::move(reply.body)};
}

support::Status getJson(const ApiCall& call, std::string_view path, std::span<const support::json::Field> target,
                        size_t cap, std::string_view prefix) {
  return decodedExchange(call, path, nullptr, target, cap, prefix.empty() ? path : prefix);
}

support::Status postJson(const ApiCall& call, std::string_view path,
                         std::optional<std::span<const support::json::Field>> target) {
  static const std::string kEmptyObject = "{}";
  if (target) return decodedExchange(call, path, &kEmptyObject, *target, kMaxApiReply, path);
  auto reply = exchange(call, path, &kEmptyObject);
  if (!reply) return tl::unexpected(reply.error());
  if (reply->status >= 300) return tl::unexpected(statusError(path, reply->status, reply->body));
  return {};
}

}  // namespace tideloom::client::detail
