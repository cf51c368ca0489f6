#pragma once
// Undoes a reply's Content-Encoding when it is gzip, the one coding the client offers. A reply in
// any other coding, or none, passes exactly as it arrived: libcurl's own decoding fails the whole
// transfer on a coding it does not know, and a server's error text must still be shown.
#include <array>
#include <functional>
#include <string_view>

#include <zlib.h>

namespace tideloom::client::detail {

class BodyDecoder {
 public:
  // Receives decoded bytes; returns false to stop reading.
  using Out = std::function<bool(std::string_view)>;

  BodyDecoder() = default;
  ~BodyDecoder();
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  // Begins a reply whose Content-Encoding header reads `contentEncoding` ("" when absent).
  void start(std::string_view contentEncoding);
  // Hands `data` to `out`, decoded. False when `out` stopped or the data is corrupt.
  bool feed(std::string_view data, const Out& out);
  bool corrupt() const { return corrupt_; }
  // False when a gzip stream was cut before its end.
  bool complete() const { return !gzip_ || !begun_ || ended_; }

 private:
  z_stream zs_{};
  bool initialised_ = false;
  bool gzip_ = false;
  bool begun_ = false;  // some of the gzip stream has arrived
  bool ended_ = false;  // the last gzip member ended
  bool corrupt_ = false;
  std::array<unsigned char, 16384> buffer_{};
};

}  // namespace tideloom::client::detail
