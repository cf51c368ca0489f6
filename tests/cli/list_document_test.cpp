// The --json document of a long list: its items pass through a temporary file written on a
// thread of its own, and come out whole and in order.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cli/reports.hpp"

namespace tideloom::cli {
namespace {

std::string item(size_t i) { return R"({"id":")" + std::to_string(i) + R"(","n":)" + std::to_string(i * 7) + "}"; }

// What write() prints to a file, read back.
std::string printed(ListDocument& doc, const std::string& head) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  EXPECT_TRUE(doc.write(head, out).has_value());
  std::fflush(out);
  std::rewind(out);
  std::string text;
  char block[65536];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, out)) > 0) text.append(block, n);
  std::fclose(out);
  return text;
}

TEST(ThreadedListDocumentTest, ItemsComeOutInOrderThroughTheTemporaryFile) {
  constexpr size_t kItems = 300000;  // several MiB: many blocks for the writer
  ListDocument doc;
  std::string want = R"({"jobs":[)";
  for (size_t i = 0; i < kItems; ++i) {
    doc.text(item(i));
    want += (i > 0 ? "," : "") + item(i);
  }
  EXPECT_TRUE(printed(doc, R"({"jobs":[)") == want + "]}\n");
}

// A later list of the same key replaces the items held so far, those in the file included.
TEST(ThreadedListDocumentTest, ARestartDropsWhatWasWritten) {
  ListDocument doc;
  for (size_t i = 0; i < 200000; ++i) doc.text(item(i));
  doc.restart();
  std::string want = "[";
  for (size_t i = 0; i < 100000; ++i) {
    doc.text(item(i + 1));
    want += (i > 0 ? "," : "") + item(i + 1);
  }
  EXPECT_TRUE(printed(doc, "[") == want + "]}\n");
}

// A temporary file that takes no more (here: the file size limit) fails the document, which
// then prints nothing, however many blocks were still on their way.
TEST(ThreadedListDocumentTest, ATemporaryFileThatTakesNoMoreFailsTheDocument) {
  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 3 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  ListDocument doc;
  for (size_t i = 0; i < 400000; ++i) doc.text(item(i));  // about 10 MiB
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  const auto written = doc.write("[", out);
  setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message, "cannot hold the list for --json in a temporary file: File too large");
  EXPECT_EQ(std::ftell(out), 0);
  std::fclose(out);
}

}  // namespace
}  // namespace tideloom::cli
