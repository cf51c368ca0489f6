#pragma once
// The account reports: the render functions are pure (styles passed in); the sinks keep what
// the list reports need of a streamed list.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/spool_writer.hpp"
#include "cli/styles.hpp"
#include "client/client.hpp"

namespace tideloom::cli {

// The first 8 bytes of item[key] when it is a string (terminal-safe), else "".
std::string shortIdCell(const client::Json& item, std::string_view key);
// "created_at": a string as is, missing or null "<nil>", anything else as compact JSON.
std::string timeCell(const client::Json& item);

std::string profileBox(const client::Profile& p, const Styles& s);
std::string jobsTable(const std::vector<client::Json>& jobs, const Styles& s);
// The table of a list of `total` items of which `firstRows` are the first (at least the 25 shown).
std::string jobsTable(const std::vector<client::Json>& firstRows, size_t total, const Styles& s);
std::string rewardsReport(const client::Rewards& rewards, const Styles& s);
std::string statusLine(const client::Profile& p, const Styles& s);

// The --json documents: the profile record under its JSON keys (an absent optional as null);
// {"jobs":[...]}; {"credits":N,"rewards":[...]}, every item as the server sent it.
client::Json profileJson(const client::Profile& p);
// jsonDocument(profileJson(p)) written to `out` without a copy of the profile's texts (a name may
// be as large as a reply); nothing is written when it fails.
support::Status writeProfileJson(const client::Profile& p, std::FILE* out);
client::Json jobsJson(std::vector<client::Json> jobs);
client::Json rewardsJson(client::Rewards rewards);
// The compact wire encoding with every non-ASCII character as a \u escape, and a line break.
support::Result<std::string> jsonDocument(const client::Json& doc);
// Appends an encoding with every non-ASCII character as a \u escape.
void appendAsciiOnly(std::string& out, std::string_view encoded);

// What the list reports keep of a streamed list: the first rows built (the 25 the reports show),
// the rest only counted.
class FirstRows final : public support::json::ItemSink {
 public:
  void restart() override;
  Form next() override;
  void value(client::Json item) override { rows.push_back(std::move(item)); }
  std::vector<client::Json> rows;
  size_t total = 0;
};

// The items of a list's --json document as they come, encoded; held in memory while small and
// in an unnamed temporary file beyond that, so that memory stays bounded and a reply that fails
// prints nothing. write() then prints the document: `head` (the members before the list and the
// list's key, e.g. {"jobs":[ ), the items, and "]}" with a line break.
class ListDocument final : public support::json::ItemSink {
 public:
  ListDocument();
  ~ListDocument() override;
  ListDocument(const ListDocument&) = delete;
  ListDocument& operator=(const ListDocument&) = delete;
  void restart() override;
  Form next() override { return Form::Text; }
  void text(std::string_view encoded) override;
  support::Status write(std::string_view head, std::FILE* out);

 private:
  void spill();
  void closeSpool();
  std::string held_;
  std::FILE* spool_ = nullptr;
  std::unique_ptr<SpoolWriter> writer_;  // writes the spool while the reply is read
  bool first_ = true;
  int spoolError_ = 0;  // errno of a failed spool write
};

}  // namespace tideloom::cli
