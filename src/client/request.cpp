#include "client/request.hpp"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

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

// One request on one handle: the handle set up, the transfer (a pass for each redirect, within
// one deadline), and the reading of each pass's outcome.
class Performer {
 public:
  Performer(const Http& http, const Request& request, const BodySink& sink)
      : http_(http), request_(request), shown_(shownUrl(request.url)), rx_{sink, {}, {}, false, false} {}

  Outcome run() {
    if (auto problem = urlProblem(request_.url); !problem.empty()) return failed(Refused, problem);
    if (http_.cancel().stop_requested()) return failed(Transport, "stopped");
    const auto deadline = std::chrono::steady_clock::now() + http_.timeout();
    auto h = http_.acquire();
    if (!h || !setUp(*h)) return failed(LocalIo, "out of memory");
    return transfer(*h, deadline);
  }

 private:
  using enum support::ErrorKind;

  Outcome failed(support::ErrorKind kind, const std::string& why) {
    out_.failure = std::string(request_.method) + " " + shown_ + ": " + why;
    out_.failureKind = kind;
    return out_;
  }

  // Our headers, the callbacks, the body to send and the buffers. False when out of memory.
  bool setUp(Handle& h) {
    CURL* curl = h.get();
    bool ok = true;
    for (const auto& line : request_.headers) ok = ok && headers_.add(line);
    ok = ok && headers_.add("Accept-Encoding: gzip") &&
         headers_.add("Expect:");  // send the body at once, no 100-continue round trip
    if (!ok) return false;

    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers_.list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &rx_);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &rx_.head);
    if (http_.cancel().stop_possible()) {
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onTransferProgress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &http_.cancel());
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    post_ = std::string_view(request_.method) == "POST";
    if (post_ && request_.bytes) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.bytes->size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request_.bytes->c_str());
    } else if (post_) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.length));
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, request_.read);
      curl_easy_setopt(curl, CURLOPT_READDATA, request_.source);
      if (request_.readSize > 0) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, request_.readSize);
        h.discardAfterUse();
      }
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (request_.receiveSize > 0) {
      curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, request_.receiveSize);
      h.discardAfterUse();
    }
    return true;
  }

  // A pass for the URL and one for each redirect followed, each with what is left of the time.
  Outcome transfer(Handle& h, std::chrono::steady_clock::time_point deadline) {
    CURL* curl = h.get();
    std::string url = encodeUrl(request_.url);
    const std::string origin = url;
    for (int redirects = 0;; ++redirects) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return failed(Transport,
                      "Operation timed out after " + std::to_string(http_.timeout().count()) + " milliseconds");
      }
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      rx_.head = ReplyHead{};
      rx_.started = false;
      const CURLcode code = curl_easy_perform(curl);
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out_.status);
      if (std::optional<Outcome> done = passOutcome(code, h, url)) return *done;
      std::optional<Outcome> refused = followRedirect(curl, redirects, origin, url);
      if (refused) return *refused;
    }
  }

  // How the pass that just ended ends the exchange; nothing when it brought a redirect to follow.
  std::optional<Outcome> passOutcome(CURLcode code, Handle& h, const std::string& url) {
    if (code == CURLE_ABORTED_BY_CALLBACK && http_.cancel().stop_requested()) {
      out_.status = 0;
      return failed(Transport, "stopped");
    }
    if (rx_.stopped) {
      out_.stopped = true;
      return out_;
    }
    if (code == CURLE_OK && rx_.started && !rx_.decoder.complete()) {
      out_.duringBody = true;
      return failed(Decode, "the reply's gzip data ends early");
    }
    if (code != CURLE_OK) {
      out_.duringBody = rx_.head.began() && out_.status != 0;
      if (rx_.decoder.corrupt()) return failed(Decode, "the reply's gzip data is corrupt");
      out_.failure = transportError(request_.method, shown_, url, code, h);
      return out_;
    }
    if (!rx_.head.followed()) return out_;  // the final answer
    return std::nullopt;
  }

  // Points `url` at the redirect's Location, by our rules; the outcome that refuses it otherwise.
  std::optional<Outcome> followRedirect(CURL* curl, int redirects, const std::string& origin, std::string& url) {
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
      return failed(Transport, "redirect to a Location that is no URL");
    }
    const std::string next = location;
    if (redirects == kMaxRedirects)
      return failed(Transport, "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    if (auto problem = urlProblem(next); !problem.empty())
      return failed(Refused, "redirect to " + shownUrl(next) + ": " + problem);
    if (request_.sameOriginOnly && !sameOrigin(origin, next)) {
      return failed(Refused, "redirect to another server refused (the node token goes only to its own server)");
    }
    if (post_ && (out_.status == 301 || out_.status == 302 || out_.status == 303)) {
      post_ = false;
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (post_ && request_.restart) {
      request_.restart();
    }
    out_.status = 0;
    url = encodeUrl(next);
    return std::nullopt;
  }

  const Http& http_;
  const Request& request_;
  const std::string shown_;
  Receiver rx_;
  HeaderList headers_;  // the handle points at it until the exchange ends
  Outcome out_;
  bool post_ = false;  // the next pass sends the body
};

}  // namespace

Outcome perform(const Http& http, const Request& request, const BodySink& sink) {
  return Performer(http, request, sink).run();
}

}  // namespace tideloom::client::detail
