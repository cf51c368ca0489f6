#include "client/request.hpp"

#include <chrono>
#include <stop_token>

#include "client/body_decoder.hpp"
#include "client/url.hpp"

namespace tideloom::client::detail {

namespace {

constexpr int kMaxRedirects = 10;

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

// Where libcurl writes a reply's body: past redirects, through the decoder, to the sink.
struct Receiver {
  const BodySink& sink;
  ReplyHead head;
  BodyDecoder decoder;
  bool started = false;
  bool stopped = false;
};

size_t receive(char* data, size_t size, size_t count, void* p) {
  auto& rx = *static_cast<Receiver*>(p);
  const size_t n = size * count;
  if (rx.head.followed()) return n;  // a redirect's own body is not the reply
  if (!rx.started) {
    rx.decoder.start(rx.head.encoding);
    rx.started = true;
  }
  const bool more = rx.decoder.feed(std::string_view(data, n),
                                    [&rx](std::string_view piece) { return rx.sink(piece, rx.head.status); });
  if (more) return n;
  rx.stopped = !rx.decoder.corrupt();
  return 0;  // aborts the transfer
}

// Called by libcurl often while it connects, sends and waits, so a stop ends an exchange within
// a moment rather than at its time-out.
int onTransferProgress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(cancel)->stop_requested() ? 1 : 0;
}

}  // namespace

Outcome perform(const Http& http, const Request& request, const BodySink& sink) {
  Outcome out;
  const std::string shown = shownUrl(request.url);
  auto failed = [&](support::ErrorKind kind, const std::string& why) {
    out.failure = std::string(request.method) + " " + shown + ": " + why;
    out.failureKind = kind;
    return out;
  };
  using enum support::ErrorKind;
  if (auto problem = urlProblem(request.url); !problem.empty()) return failed(Refused, problem);
  if (http.cancel().stop_requested()) return failed(Transport, "stopped");

  const auto deadline = std::chrono::steady_clock::now() + http.timeout();
  auto h = http.acquire();
  if (!h) return failed(LocalIo, "out of memory");
  CURL* curl = h->get();
  HeaderList headers;
  bool ok = true;
  for (const auto& line : request.headers) ok = ok && headers.add(line);
  ok = ok && headers.add("Accept-Encoding: gzip") &&
       headers.add("Expect:");  // send the body at once, no 100-continue round trip
  if (!ok) return failed(LocalIo, "out of memory");

  Receiver rx{sink, {}, {}, false, false};
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &rx);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &rx.head);
  if (http.cancel().stop_possible()) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onTransferProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &http.cancel());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  bool post = std::string_view(request.method) == "POST";
  if (post && request.bytes) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bytes->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.bytes->c_str());
  } else if (post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.length));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, request.read);
    curl_easy_setopt(curl, CURLOPT_READDATA, request.source);
    if (request.readSize > 0) {
      curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, request.readSize);
      h->discardAfterUse();
    }
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  if (request.receiveSize > 0) {
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, request.receiveSize);
    h->discardAfterUse();
  }

  std::string url = encodeUrl(request.url);
  const std::string origin = url;
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return failed(Transport, "Operation timed out after " + std::to_string(http.timeout().count()) + " milliseconds");
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    rx.head = ReplyHead{};
    rx.started = false;
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    if (code == CURLE_ABORTED_BY_CALLBACK && http.cancel().stop_requested()) {
      out.status = 0;
      return failed(Transport, "stopped");
    }
    if (rx.stopped) {
      out.stopped = true;
      return out;
    }
    if (code == CURLE_OK && rx.started && !rx.decoder.complete()) {
      out.duringBody = true;
      return failed(Decode, "the reply's gzip data ends early");
    }
    if (code != CURLE_OK) {
      out.duringBody = rx.head.began() && out.status != 0;
      if (rx.decoder.corrupt()) return failed(Decode, "the reply's gzip data is corrupt");
      out.failure = transportError(request.method, shown, url, code, *h);
      return out;
    }
    if (!rx.head.followed()) return out;  // the final answer

    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
      return failed(Transport, "redirect to a Location that is no URL");
    }
    const std::string next = location;
    if (redirects == kMaxRedirects)
      return failed(Transport, "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    if (auto problem = urlProblem(next); !problem.empty())
      return failed(Refused, "redirect to " + shownUrl(next) + ": " + problem);
    if (request.sameOriginOnly && !sameOrigin(origin, next)) {
      return failed(Refused, "redirect to another server refused (the node token goes only to its own server)");
    }
    if (post && (out.status == 301 || out.status == 302 || out.status == 303)) {
      post = false;
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (post && request.restart) {
      request.restart();
    }
    out.status = 0;
    url = encodeUrl(next);
  }
}

}  // namespace tideloom::client::detail
