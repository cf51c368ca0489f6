/*
 * Checks the text that the report functions build for a terminal: a table of jobs, a rewards
 * report, a profile box and a one-line status. The tests build items or a profile by hand, render
 * them with the plain or the coloured styles, and compare whole lines, or measure terminal cells
 * where colour sequences would upset a byte count. The two style sets are shared constants; the
 * other data is built afresh in each test.
 */
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/reports.hpp"
#include "style/style.hpp"

namespace tideloom::cli {
namespace {

using client::Json;
using style::ColorProfile;

// Lines come back without their line breaks. An empty line in the middle is kept as "", but a
// final line break adds no extra entry, so the sizes checked below count visible lines. A missing
// final line break would go unnoticed here; the tests that compare the whole text cover it.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The index stands near the front of the id, so it survives the cut to 8 bytes: item 24 has the id
// job-24-0000 and is shown as job-24-0. That is how the row limit test can tell which row came
// last.
std::vector<Json> jobs(size_t n) {
  std::vector<Json> out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back({{"id", "job-" + std::to_string(i) + "-0000"},
                   {"job_type", "TEST_BANDWIDTH"},
                   {"status", "COMPLETED"},
                   {"created_at", "2024-05-01T10:00:00Z"}});
  }
  return out;
}

// Plain styles add no escape sequences, which lets the tests compare rows byte for byte. The
// coloured set is for checks of styling and alignment.
const Styles kPlain = makeStyles(ColorProfile::None);
const Styles kColour = makeStyles(ColorProfile::TrueColor);

TEST(JobsReportTest, RowLimitAndMoreLine) {
  struct Case {
    std::string name;
    size_t items;
    size_t rows;
    std::string last;
  };
  const Case cases[] = {
      {"25 items", 25, 25, "job-24-0   TEST_BANDWIDTH   COMPLETED    2024-05-01T10:00:00Z"},
      {"26 items", 26, 25, "… 1 more"},
      {"40 items", 40, 25, "… 15 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = linesOf(jobsTable(jobs(c.items), kPlain));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "JOBS");
    EXPECT_EQ(lines[1], "ID         TYPE             STATUS       CREATED");
    // Title and header, then the rows, then one line for the rest if there is any: 25 items give
    // 27 lines, while 26 and 40 items both give 28.
    EXPECT_EQ(lines.size(), 2 + c.rows + (c.items > 25 ? 1 : 0));
    EXPECT_EQ(lines.back(), c.last);
  }
  // With no items the title and header are left out too, and the hint is the whole text.
  EXPECT_EQ(jobsTable({}, kPlain), "No jobs yet — run: tideloom start\n");
}

// The expected rows show the column rule: id, type and status are padded to 10, 16 and 12 cells,
// with one blank after each. A longer text is not cut, except the id, and pushes the rest of its
// row to the right. In the last case the text of created_at is split in two because a hex escape
// takes every hex digit that follows; joined, the 1 would become part of it.
TEST(JobsReportTest, Cells) {
  struct Case {
    std::string name;
    Json item;
    std::string row;
  };
  const Case cases[] = {
      {"long id cut to 8 bytes",
       {{"id", "abcdefghijkl"}, {"job_type", "TEST_BANDWIDTH"}, {"status", "FAILED"}, {"created_at", "yesterday"}},
       "abcdefgh   TEST_BANDWIDTH   FAILED       yesterday"},
      {"5-byte id shown whole",
       {{"id", "abcde"}, {"status", "CANCELLED"}, {"created_at", "t"}},
       "abcde                       CANCELLED    t"},
      {"numeric id is empty",
       {{"id", 12345}, {"status", "COMPLETED"}, {"created_at", "t"}},
       "                            COMPLETED    t"},
      {"wrong-typed type and status are empty",
       {{"id", "x"}, {"job_type", 3}, {"status", false}, {"created_at", "t"}},
       "x                                        t"},
      {"long type not cut",
       {{"id", "x"}, {"job_type", "A_VERY_LONG_JOB_TYPE"}, {"status", "RUNNING"}, {"created_at", "t"}},
       "x          A_VERY_LONG_JOB_TYPE RUNNING      t"},
      {"missing created_at", {{"id", "x"}, {"status", "failed"}}, "x                           failed       <nil>"},
      {"null created_at",
       {{"id", "x"}, {"status", "s"}, {"created_at", nullptr}},
       "x                           s            <nil>"},
      {"numeric created_at",
       {{"id", "x"}, {"status", "s"}, {"created_at", 1714557600}},
       "x                           s            1714557600"},
      {"fractional created_at",
       {{"id", "x"}, {"status", "s"}, {"created_at", 1.5}},
       "x                           s            1.5"},
      {"boolean created_at",
       {{"id", "x"}, {"status", "s"}, {"created_at", true}},
       "x                           s            true"},
      {"object created_at",
       {{"id", "x"}, {"status", "s"}, {"created_at", {{"b", 1}, {"a", "<x>"}}}},
       "x                           s            {\"a\":\"\\u003cx\\u003e\",\"b\":1}"},
      {"list created_at",
       {{"id", "x"}, {"status", "s"}, {"created_at", Json::array({1, "a"})}},
       "x                           s            [1,\"a\"]"},
      {"escape sequences made safe",
       {{"id", "\x1b[2J"},
        {"job_type", "\x1b]0;t\x07"},
        {"status", "\x1b[31m"},
        {"created_at",
         "\x9b"
         "1m"}},
       "\uFFFD[2J       \uFFFD]0;t\uFFFD           \uFFFD[31m        \uFFFD1m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = linesOf(jobsTable({c.item}, kPlain));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], c.row);
  }
}

// Colour sequences take bytes but no cells, so padding counted in bytes would shift the time
// column by a different amount for each style. The times start with "T-" so that the search below
// finds the time and not the status of the same name to its left.
TEST(JobsReportTest, ColouredStatusesLineUpWithTheHeader) {
  const std::vector<Json> items = {
      {{"id", "a1"}, {"status", "FAILED"}, {"created_at", "T-FAILED"}},
      {{"id", "a2"}, {"status", "CANCELLED"}, {"created_at", "T-CANCELLED"}},
      {{"id", "a3"}, {"status", "COMPLETED"}, {"created_at", "T-COMPLETED"}},
      {{"id", "a4"}, {"status", "failed"}, {"created_at", "T-lower"}},
      {{"id", "a5"}, {"status", "QUEUED"}, {"created_at", "T-QUEUED"}},
  };
  const std::string table = jobsTable(items, kColour);
  const auto lines = linesOf(table);
  ASSERT_EQ(lines.size(), 2 + items.size());
  // A byte offset can stand for a column here because the header has one byte per cell before
  // CREATED: 11 + 17 + 13 gives column 41.
  const auto column = static_cast<int>(lines[1].find("CREATED"));
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& row = lines[2 + i];
    const std::string time = items[i]["created_at"];
    SCOPED_TRACE(time);
    const size_t at = row.find(time);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(style::displayWidth(row.substr(0, at)), column);
  }
  EXPECT_NE(lines[2].find(kColour.bad.render("FAILED")), std::string::npos);
  EXPECT_NE(lines[3].find(kColour.bad.render("CANCELLED")), std::string::npos);
  EXPECT_NE(lines[4].find(kColour.ok.render("COMPLETED")), std::string::npos);
  EXPECT_NE(lines[5].find(kColour.dim.render("failed")), std::string::npos);  // exact match only
  EXPECT_NE(lines[6].find(kColour.dim.render("QUEUED")), std::string::npos);
  // Guards the checks above: if both styles rendered alike, the lower-case "failed" would pass as
  // dim even when it was drawn as bad.
  EXPECT_NE(kColour.bad.render("FAILED"), kColour.dim.render("FAILED"));
}

TEST(RewardsReportTest, RowsAndCells) {
  client::Rewards many{.credits = 12.5, .items = {}};
  for (int i = 0; i < 30; ++i) {
    std::string id = "r";  // appended: g++ -O3 misreads "r" + std::to_string(i) as an overlapping copy
    id += std::to_string(i);
    many.items.push_back({{"job_id", id}, {"credits", 0.25}});
  }
  const auto lines = linesOf(rewardsReport(many, kPlain));
  // Title, total, blank line and header, then 25 of the 30 rows. Unlike the jobs table, this
  // report has no line that counts the rest, so its last line is the row of r24.
  ASSERT_EQ(lines.size(), 4u + 25u);
  EXPECT_EQ(lines[0], "REWARDS");
  EXPECT_EQ(lines[1], "Total credits 12.500000");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "JOB             CREDITS     VERIFIED WHEN");
  EXPECT_EQ(lines.back(), "r24            0.250000          0 B <nil>");

  // An empty list still shows the title and the total; only the table header gives way to the
  // message.
  EXPECT_EQ(rewardsReport({}, kPlain), "REWARDS\nTotal credits 0.000000\n\nNo rewards yet\n");

  // Numbers in text are not converted: credits "5" shows as 0 and bytes "1536" as 0 B. Byte counts
  // lose their fraction before the unit is chosen: 1048575.9 becomes 1048575, just under 1 MiB,
  // and prints as 1024.00 KiB, where rounding up would give 1.00 MiB. 1e30 is held to the largest
  // int64, about 2^63, and 2^63 / 2^30 is 8589934592 GiB.
  struct Case {
    std::string name;
    Json item;
    std::string row;
  };
  const Case cases[] = {
      {"string credits, 1536 bytes",
       {{"job_id", "abcdefghij"}, {"credits", "5"}, {"verified_bytes", 1536}, {"created_at", "when"}},
       "abcdefgh       0.000000     1.50 KiB when"},
      {"numeric job id, fractional bytes",
       {{"job_id", 7}, {"credits", 1.0000005}, {"verified_bytes", 1048575.9}},
       "               1.000001  1024.00 KiB <nil>"},
      {"bytes beyond int64 clamp",
       {{"job_id", "x"}, {"verified_bytes", 1e30}},
       "x              0.000000 8589934592.00 GiB <nil>"},
      {"bytes below int64 clamp",
       {{"job_id", "x"}, {"verified_bytes", -1e30}},
       "x              0.000000 -9223372036854775808 B <nil>"},
      {"string bytes", {{"job_id", "x"}, {"verified_bytes", "1536"}}, "x              0.000000          0 B <nil>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = linesOf(rewardsReport({.credits = 0, .items = {c.item}}, kPlain));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4], c.row);
  }
}

// Progress 0.5 fills 14 of the 28 cells of the bar. The ratio of xp to xpNext is also one half, so
// only a test that changes progress alone can show which of the two the bar follows.
client::Profile sampleProfile() {
  client::Profile p;
  p.nodeId = "n-42";
  p.name = "attic-box";
  p.onlineState = "ONLINE";
  p.enabledState = "ENABLED";
  p.level = 3;
  p.levelTitle = "Weaver";
  p.progress = 0.5;
  p.xp = 150;
  p.xpNext = 300;
  p.credits = 1.25;
  p.verifiedBytes = 1536;
  p.jobsCompleted = 7;
  p.jobsFailed = 1;
  p.jobsTotal = 8;
  return p;
}

// The Jobs line is the longest with 42 cells; a blank on both sides makes the 44 cells between the
// corners, and shorter lines are padded to match.
TEST(ProfileReportTest, Box) {
  const std::string bar = "██████████████░░░░░░░░░░░░░░";
  EXPECT_EQ(profileBox(sampleProfile(), kPlain),
            "╭────────────────────────────────────────────╮\n"
            "│ TIDELOOM PROFILE                           │\n"
            "│                                            │\n"
            "│ Node  attic-box                            │\n"
            "│ ID    n-42                                 │\n"
            "│ Live  ONLINE   Share  ENABLED              │\n"
            "│                                            │\n"
            "│ Rank  Lv.3 Weaver                          │\n"
            "│ " +
                bar +
                "  XP 50%       │\n"
                "│       150.0 → 300.0                        │\n"
                "│                                            │\n"
                "│ Credits   1.250000                         │\n"
                "│ Verified  1.50 KiB                         │\n"
                "│ Jobs      7 completed · 1 failed · 8 total │\n"
                "╰────────────────────────────────────────────╯\n");
}

// The bar stops at its ends while the percentage does not: 1.7 gives 28 full cells and 170%, and
// -0.05 gives 28 empty cells and -5%. The xp values stay at 150 of 300, so the bar must come from
// progress.
TEST(ProfileReportTest, ProgressAndStates) {
  struct Case {
    std::string name;
    double progress;
    std::string online;
    std::string block;  // every cell of the bar
    std::string percent;
  };
  const Case cases[] = {
      {"beyond one", 1.7, "ONLINE", "█", "170%"},
      {"below zero", -0.05, "OFFLINE", "░", "-5%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = sampleProfile();
    p.progress = c.progress;
    p.onlineState = c.online;
    p.name = "\x1b[31mred\x1b[0m";
    std::string bar;
    for (int i = 0; i < 28; ++i) bar += c.block;
    const std::string box = profileBox(p, kPlain);
    // The border before the bar and the gap after it pin its length to exactly 28 cells.
    EXPECT_NE(box.find("│ " + bar + "  XP " + c.percent + " "), std::string::npos) << box;
    EXPECT_EQ(box.find('\x1b'), std::string::npos);

    // Rectangular whatever the content, colours on or off.
    for (const Styles* s : {&kPlain, &kColour}) {
      // The name holds escape sequences here, so a width counted from the raw text would show up
      // as a crooked right border. The first line, the top border, is the measure for the other
      // 14.
      const auto lines = linesOf(profileBox(p, *s));
      ASSERT_EQ(lines.size(), 15u);
      for (const auto& line : lines) EXPECT_EQ(style::displayWidth(line), style::displayWidth(lines[0])) << line;
    }
    const std::string coloured = profileBox(p, kColour);
    EXPECT_NE(coloured.find((c.online == "ONLINE" ? kColour.ok : kColour.bad).render(c.online)), std::string::npos);
  }
}

TEST(StatusReportTest, Line) {
  auto p = sampleProfile();
  p.enabledState = "PAUSED";
  EXPECT_EQ(statusLine(p, kPlain), "● attic-box · ONLINE/PAUSED · credits 1.250000 · jobs 7 · 1.50 KiB\n");
  p.onlineState = "OFFLINE\x1b[2J";
  const std::string line = statusLine(p, kColour);
  // rfind with position 0 tests for a prefix. The dot keeps the ok style even though the node is
  // OFFLINE.
  EXPECT_EQ(line.rfind(kColour.ok.render("●"), 0), 0u);
  // The replacement character shows that the state was cleaned before styling: a raw sequence
  // would have been stripped here together with the colours and left no trace.
  EXPECT_EQ(style::stripAnsi(line), "● attic-box · OFFLINE\uFFFD[2J/PAUSED · credits 1.250000 · jobs 7 · 1.50 KiB\n");
}

}  // namespace
}  // namespace tideloom::cli
