/*
 * Passes a reply's body on piece by piece, inflating it when the coding is gzip and leaving it
 * untouched otherwise. start picks the mode for each reply, and feed then carries one zlib stream
 * across the pieces. That stream is set up at the first gzip reply, reset for later ones and
 * released by the destructor.
 */
#include "client/body_decoder.hpp"

#include "support/text.hpp"

namespace tideloom::client::detail {

namespace {

// "gzip" or its old alias "x-gzip", in any letter case, with blanks around.
bool isGzip(std::string_view coding) {
  while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
  while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
  return support::equalsIgnoringCase(coding, "gzip") || support::equalsIgnoringCase(coding, "x-gzip");
}

}  // namespace

BodyDecoder::~BodyDecoder() {
  if (initialised_) inflateEnd(&zs_);
}

void BodyDecoder::start(std::string_view contentEncoding) {
  gzip_ = isGzip(contentEncoding);
  begun_ = false;
  ended_ = false;
  corrupt_ = false;
  if (!gzip_) return;
  if (initialised_) {
    inflateReset(&zs_);
  } else {
    zs_ = z_stream{};
    // 16 + window bits: a gzip wrapper only, not zlib's own.
    initialised_ = inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK;
    corrupt_ = !initialised_;
  }
}

bool BodyDecoder::feed(std::string_view data, const Out& out) {
  if (!gzip_) return out(data);
  if (corrupt_) return false;
  // Leaves begun_ false, so a gzip reply without a body still counts as complete.
  if (data.empty()) return true;
  begun_ = true;
  zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs_.avail_in = static_cast<uInt>(data.size());
  do {
    // The reset waits for more input, so ended_ stays true when a member closes the reply.
    if (ended_) {
      if (zs_.avail_in == 0) break;
      inflateReset(&zs_);  // a further gzip member follows, as gunzip reads them
      ended_ = false;
    }
    zs_.next_out = buffer_.data();
    zs_.avail_out = static_cast<uInt>(buffer_.size());
    const int rc = inflate(&zs_, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      corrupt_ = true;
      return false;
    }
    const size_t produced = buffer_.size() - zs_.avail_out;
    if (produced > 0 && !out(std::string_view(reinterpret_cast<const char*>(buffer_.data()), produced))) return false;
    if (rc == Z_STREAM_END) ended_ = true;
    if (rc == Z_BUF_ERROR && produced == 0) break;  // wants more input
  } while (zs_.avail_in > 0 || zs_.avail_out == 0);
  return true;
}

}  // namespace tideloom::client::detail
