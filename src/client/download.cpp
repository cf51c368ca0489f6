// Download: fetch a job's test file, hashing it as it arrives, capped at 16 MiB.
#include <algorithm>

#include "client/client.hpp"
#include "client/request.hpp"
#include "client/sha256.hpp"

namespace tideloom::client {

namespace {

using support::fail;
using enum support::ErrorKind;

// "download status N", for a reply the server refused.
tl::unexpected<support::Error> downloadStatus(long status) {
  return support::failStatus(static_cast<int>(status), "download status " + std::to_string(status));
}

// libcurl's default 16 KiB receive buffer makes a thousand trips through the write callback for
// a test file; 512 KiB takes what loopback and fast links deliver per read. The digest is
// updated in the callback itself: a hashing thread fed through copies measured slower (and
// heavier) than SHA-256 in place, which with the CPU's SHA instructions outruns the socket.
constexpr long kReceiveBuffer = 512L * 1024;

struct Reading {
  Sha256& sha;
  int64_t bytes = 0;
  long refusedStatus = 0;  // a status of 300 or above: its body is not read
  bool capped = false;
  bool hashFailed = false;

  bool take(std::string_view piece, long status) {
    if (status >= 300) {
      refusedStatus = status;
      return false;
    }
    const auto keep = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(piece.size()), kDownloadCap - bytes));
    if (keep > 0 && !sha.update(piece.substr(0, keep))) {
      hashFailed = true;
      return false;
    }
    bytes += static_cast<int64_t>(keep);
    // At the cap reading stops at once: the rest of a longer body, or a server that falls
    // silent right there, must not hold the job up.
    capped = bytes == kDownloadCap;
    return !capped;
  }
};

}  // namespace

Result<DownloadResult> Client::download(std::string_view url) const {
  support::Result<Sha256> sha = Sha256::start();
  if (!sha) return tl::unexpected(sha.error());

  detail::Request request;
  request.url = std::string(url);
  request.receiveSize = kReceiveBuffer;
  Reading reading{*sha};
  const detail::Outcome outcome = detail::perform(
      *http_, request, [&reading](std::string_view piece, long status) { return reading.take(piece, status); });
  if (reading.hashFailed) return fail(LocalIo, "sha256: digest update failed");
  if (reading.refusedStatus) return downloadStatus(reading.refusedStatus);
  // A refused reply fails on its status, however its (unread) body ended.
  if (outcome.duringBody && outcome.status >= 300) return downloadStatus(outcome.status);
  // Stopping at the cap is a success; any other failure drops the bytes.
  if (!reading.capped && !outcome.failure.empty()) return tl::unexpected(outcome.error());
  // A final reply of 300 or above without a body (or a redirect with no usable Location).
  if (outcome.status >= 300) return downloadStatus(outcome.status);

  support::Result<std::string> digest = sha->finishHex();
  if (!digest) return tl::unexpected(digest.error());
  return DownloadResult{reading.bytes, std::move(*digest)};
}

}  // namespace tideloom::client
