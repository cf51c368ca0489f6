/*
 * Moves the terminal into full-screen use and back through a list of reversible steps. Entering
 * builds the list and applies it, leaving runs the undo halves backwards, and re-entering replays
 * the apply halves, so the list must outlive a leave. The terminal modes are step 0: first in,
 * last out. The lambdas capture this, so the steps are tied to one session object.
 */
#include "term/terminal.hpp"

#include "support/fd_io.hpp"
#include "term/emergency_restore.hpp"

namespace tideloom::term {
namespace {

constexpr std::string_view kAltScreenOn = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr std::string_view kAltScreenOff = "\x1b[?1049l";
constexpr std::string_view kCursorHide = "\x1b[?25l";
constexpr std::string_view kCursorShow = "\x1b[?25h";
constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";
constexpr std::string_view kAutowrapOff = "\x1b[?7l";
constexpr std::string_view kAutowrapOn = "\x1b[?7h";
// Before the emergency leave sequence: CAN ends an escape sequence cut off mid-way, then the end
// of a synchronized frame and plain attributes.
constexpr std::string_view kEmergencyPrefix = "\x18\x1b[?2026l\x1b[0m";

}  // namespace

bool TerminalSession::write(std::string_view bytes) const { return support::writeAll(out_, bytes); }

void TerminalSession::escapeStep(std::string enable, std::string disable) {
  // Copied first, because disable itself is moved into the undo lambda in the next statement.
  std::string undoBytes = disable;
  steps_.push_back({[this, enable = std::move(enable)] { write(enable); },
                    [this, disable = std::move(disable)] { write(disable); }, std::move(undoBytes)});
}

support::Status TerminalSession::enter() {
  if (inside_) return {};
  support::Result<TtyModes> saved = readModes(in_, out_);
  if (!saved) return tl::unexpected(saved.error());
  saved_ = *saved;
  if (support::Status raw = setRawModes(in_, out_, saved_); !raw) return raw;
  steps_.clear();
  steps_.push_back(
      {[this] { (void)setRawModes(in_, out_, saved_); }, [this] { restoreModes(in_, out_, saved_, true); }, {}});
  escapeStep(std::string(kCursorHide), std::string(kCursorShow));
  escapeStep(std::string(kPasteOn), std::string(kPasteOff));
  escapeStep(std::string(kAltScreenOn), std::string(kAltScreenOff));
  escapeStep(std::string(kAutowrapOff), std::string(kAutowrapOn));
  // Starts at 1: step 0, the raw modes, was set above, where a failure could still be returned
  // before an escape was written.
  for (std::size_t i = 1; i < steps_.size(); ++i) steps_[i].apply();
  inside_ = true;
  arm();
  return {};
}

void TerminalSession::leave() {
  if (!inside_) return;
  emergency::disarm();
  // Backwards: autowrap, alternate screen, paste, cursor, and last the modes, whose drain lets
  // those escapes go out first.
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) step->undo();
  inside_ = false;
}

void TerminalSession::reenter() {
  if (steps_.empty()) return;
  for (const Step& step : steps_) step.apply();
  inside_ = true;
  arm();
}

void TerminalSession::arm() const {
  std::string leaveBytes(kEmergencyPrefix);
  // Step 0 adds nothing here, as its undoBytes are empty; the modes travel separately as saved_.
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) leaveBytes += step->undoBytes;
  emergency::arm(in_, out_, leaveBytes, saved_);
}

}  // namespace tideloom::term
