#include "client/exchange.hpp"

#include <memory>

namespace tideloom::client::detail {

namespace {

using support::fail;

// Checked before every request on the wire, redirects included: the node token goes only to
// the server it was configured for.
struct TokenGuard {
  CURL* curl;
  std::string origin;
  bool refused = false;
};

int beforeRequest(void* p, char*, char*, int, int) {
  auto& guard = *static_cast<TokenGuard*>(p);
  char* url = nullptr;
  if (curl_easy_getinfo(guard.curl, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url ||
      !sameServer(guard.origin, url)) {
    guard.refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

}  // namespace

size_t collectReply(char* data, size_t size, size_t count, void* p) {
  auto& sink = *static_cast<ReplySink*>(p);
  size_t n = size * count;
  if (sink.body.size() + n > kMaxApiReply) {
    sink.tooLarge = true;
    return 0;  // aborts the transfer
  }
  sink.body.append(data, n);
  return n;
}

support::Error statusError(std::string_view prefix, long status, const std::string& body) {
  return support::Error{std::string(prefix) + " " + std::to_string(status) + ": " + body};
}

support::Result<ApiReply> exchange(const ApiCall& call, std::string_view path, const std::string* body) {
  const char* method = body ? "POST" : "GET";
  const std::string url = call.baseURL + std::string(path);
  if (auto problem = urlProblem(url); !problem.empty()) return fail(std::string(method) + " " + shownURL(url) + ": " + problem);
  // A line break in the token would let it write further headers of its own.
  if (call.token.find_first_of("\r\n") != std::string::npos || call.token.find('\0') != std::string::npos) {
    return fail("the node token contains a line break or NUL and cannot be sent");
  }

  auto h = call.http.acquire();
  if (!h) return fail(std::string(method) + " " + shownURL(url) + ": out of memory");
  CURL* curl = h->get();

  HeaderList headers;
  // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
  bool ok = headers.add(call.token.empty() ? "X-Node-Token;" : "X-Node-Token: " + call.token) &&
            headers.add("Content-Type: application/json") &&
            headers.add("Expect:");  // send the body at once, no 100-continue round trip
  if (!ok) return fail(std::string(method) + " " + shownURL(url) + ": out of memory");

  ReplySink sink;
  ReplyHead head;
  TokenGuard guard{curl, url};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collectReply);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &beforeRequest);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &guard);

  CURLcode code = curl_easy_perform(curl);
  if (sink.tooLarge) {
    return fail(std::string(method) + " " + shownURL(url) + ": reply body larger than 64 MiB refused");
  }
  if (guard.refused) {
    return fail(std::string(method) + " " + shownURL(url) +
                ": redirect to another server refused (the node token goes only to its own server)");
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // A failure after the reply's headers is a failure of the body: what arrived counts.
  if (code != CURLE_OK && (!head.began() || status == 0)) return fail(transportError(method, url, code, *h));
  return ApiReply{status, std::move(sink.body)};
}

support::Status getJSON(const ApiCall& call, std::string_view path, std::span<const support::json::Field> target) {
  auto reply = exchange(call, path, nullptr);
  if (!reply) return tl::unexpected(reply.error());
  if (reply->status >= 300) return tl::unexpected(statusError(path, reply->status, reply->body));
  return support::json::decodeRecord(reply->body, target);
}

support::Status postJSON(const ApiCall& call, std::string_view path,
                         std::optional<std::span<const support::json::Field>> target) {
  static const std::string kEmptyObject = "{}";
  auto reply = exchange(call, path, &kEmptyObject);
  if (!reply) return tl::unexpected(reply.error());
  if (reply->status >= 300) return tl::unexpected(statusError(path, reply->status, reply->body));
  if (!target) return {};
  return support::json::decodeRecord(reply->body, *target);
}

}  // namespace tideloom::client::detail
