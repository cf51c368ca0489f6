/*
 * Renders the job list and the reward list as text tables and returns each as one string, printing
 * nothing itself. A row is assembled from cells that are cut, made safe for the terminal or
 * coloured first and padded afterwards, so the widths used in the rows must stay equal to those in
 * the header's format string. Both tables stop after kMaxRows rows, and an empty list gives a
 * short notice instead of rows.
 */
#include <fmt/format.h>

#include "cli/reports.hpp"
#include "style/style.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace tideloom::cli {

namespace {

// A caller that passes a separate total must hand over at least this many first rows, or all when
// there are fewer, because the line about further jobs counts from this number and not from the
// rows given.
constexpr size_t kMaxRows = 25;

// Blanks on the right up to `width` characters (code points); never cuts.
std::string padRight(std::string text, size_t width) {
  size_t chars = 0;
  // A UTF-8 continuation byte has the form 10xxxxxx and is not counted: "é" is the two bytes C3 A9
  // and counts as one character.
  for (const unsigned char c : text) chars += (c & 0xC0) != 0x80;
  if (chars < width) text.append(width - chars, ' ');
  return text;
}

std::string stringOf(const client::Json& item, std::string_view key) {
  return support::terminalSafe(support::json::getString(item, key));
}

// Coloured by its value and padded to 12 visible columns, so that the next column lines up
// with the header also when escapes are present.
std::string statusCell(const std::string& status, const Styles& s) {
  const style::Style& style = (status == "FAILED" || status == "CANCELLED") ? s.bad
                              : status == "COMPLETED"                       ? s.ok
                                                                            : s.dim;
  const std::string shown = support::terminalSafe(status);
  const int width = style::displayWidth(shown);
  // The width is measured before render() adds escapes, which take no columns. COMPLETED takes 9
  // columns and gets 3 blanks; a text of 12 or more gets none, as a negative count turned into
  // size_t would be huge.
  return style.render(shown) + std::string(width < 12 ? static_cast<size_t>(12 - width) : 0, ' ');
}

}  // namespace

std::string jobsTable(const std::vector<client::Json>& jobs, const Styles& s) {
  return jobsTable(jobs, jobs.size(), s);
}

std::string jobsTable(const std::vector<client::Json>& jobs, size_t total, const Styles& s) {
  if (total == 0) return s.dim.render("No jobs yet — run: tideloom start") + "\n";
  std::string out = s.title.render("JOBS") + "\n";
  out += fmt::format("{:<10} {:<16} {:<12} {}\n", "ID", "TYPE", "STATUS", "CREATED");
  for (size_t i = 0; i < jobs.size() && i < kMaxRows; ++i) {
    const auto& job = jobs[i];
    out += padRight(shortIdCell(job, "id"), 10) + " " + padRight(stringOf(job, "job_type"), 16) + " " +
           statusCell(support::json::getString(job, "status"), s) + " " + timeCell(job) + "\n";
  }
  // With 30 jobs, 25 rows are followed by "… 5 more". The test also keeps the unsigned subtraction
  // from wrapping.
  if (total > kMaxRows) out += s.dim.render(fmt::format("… {} more", total - kMaxRows)) + "\n";
  return out;
}

std::string rewardsReport(const client::Rewards& rewards, const Styles& s) {
  std::string out = s.title.render("REWARDS") + "\n";
  out += s.dim.render("Total credits") + " " + s.ok.render(fmt::format("{:.6f}", rewards.credits)) + "\n\n";
  if (rewards.items.empty()) return out + s.dim.render("No rewards yet") + "\n";
  out += fmt::format("{:<10} {:>12} {:>12} {}\n", "JOB", "CREDITS", "VERIFIED", "WHEN");
  // Only the first rows; the rest is neither shown nor counted.
  for (size_t i = 0; i < rewards.items.size() && i < kMaxRows; ++i) {
    const auto& item = rewards.items[i];
    // A JSON number can lie outside the range of int64_t, where a plain cast from floating point
    // is undefined, hence the clamp.
    const int64_t bytes = support::clampToInt64(support::json::getNumber(item, "verified_bytes"));
    out +=
        padRight(shortIdCell(item, "job_id"), 10) + " " +
        fmt::format("{:>12.6f} {:>12} ", support::json::getNumber(item, "credits"), support::humanBytesUpToGib(bytes)) +
        timeCell(item) + "\n";
  }
  return out;
}

}  // namespace tideloom::cli
