// What the list reports keep of a streamed list: the rows they show, or the --json items on
// their way out.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "cli/reports.hpp"
#include "cli/spool_copy.hpp"

namespace tideloom::cli {

namespace {

// The reports show this many rows.
constexpr size_t kShownRows = 25;
// --json items beyond this many bytes go to the temporary file.
constexpr size_t kHeldBytes = 1 << 20;

support::Error spoolFailure(int error) {
  return {support::ErrorKind::LocalIo, 0,
          std::string("cannot hold the list for --json in a temporary file: ") + std::strerror(error)};
}

}  // namespace

void FirstRows::restart() {
  rows.clear();
  total = 0;
}

// Counts each item, but asks for its value only while rows holds fewer than 25; later items cost
// no row.
support::json::ItemSink::Form FirstRows::next() {
  ++total;
  return rows.size() < kShownRows ? Form::Value : Form::Count;
}

ListDocument::ListDocument() = default;

ListDocument::~ListDocument() { closeSpool(); }

void ListDocument::closeSpool() {
  writer_.reset();  // its writes end before the file does
  if (spool_ != nullptr) std::fclose(spool_);
  spool_ = nullptr;
}

// Forgets the held text, the spool and its error, so that a list begun again is not mixed with its
// earlier part.
void ListDocument::restart() {
  held_.clear();
  first_ = true;
  spoolError_ = 0;
  closeSpool();
}

void ListDocument::text(std::string_view encoded) {
  // The comma goes before each item but the first, so blocks written one after another join
  // without repair.
  if (!first_) held_ += ',';
  first_ = false;
  appendAsciiOnly(held_, encoded);
  if (held_.size() >= kHeldBytes) spill();
}

void ListDocument::spill() {
  // After a failure the items are dropped to bound memory; write() reports the error.
  if (spoolError_ != 0) {
    held_.clear();
    return;
  }
  if (spool_ == nullptr) {
    spool_ = std::tmpfile();
    if (spool_ == nullptr) {
      // Zero means no error in spoolError_, so an unset errno becomes EIO.
      spoolError_ = errno != 0 ? errno : EIO;
      held_.clear();
      return;
    }
    writer_ = std::make_unique<SpoolWriter>(spool_);
  }
  writer_->write(held_);
}

support::Status ListDocument::write(std::string_view head, std::FILE* out) {
  if (spool_ != nullptr) {
    spill();
    if (const int failed = writer_->finish(); failed != 0 && spoolError_ == 0) spoolError_ = failed;
  }
  // Checked before head goes out, so these failures print nothing to out.
  if (spoolError_ != 0) return tl::unexpected(spoolFailure(spoolError_));
  std::fwrite(head.data(), 1, head.size(), out);
  if (spool_ != nullptr) {
    if (std::fflush(spool_) != 0) return tl::unexpected(spoolFailure(errno));
    std::fflush(out);
    const std::uint64_t copied = copyInKernel(spool_, out);
    // Reading resumes after the copied bytes: from the start when none were copied, at the end
    // when all were.
    if (std::fseek(spool_, static_cast<long>(copied), SEEK_SET) != 0) return tl::unexpected(spoolFailure(errno));
    std::string block(kHeldBytes, '\0');
    size_t n = 0;
    while ((n = std::fread(block.data(), 1, block.size(), spool_)) > 0) std::fwrite(block.data(), 1, n, out);
    if (std::ferror(spool_)) return tl::unexpected(spoolFailure(errno != 0 ? errno : EIO));
  }
  std::fwrite(held_.data(), 1, held_.size(), out);
  // Closes what head opened: with {"jobs":[ and no items the result is {"jobs":[]}.
  std::fputs("]}\n", out);
  return {};
}

}  // namespace tideloom::cli
