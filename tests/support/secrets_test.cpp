#include "support/secrets.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tideloom::support::secrets {
namespace {

TEST(SecretsTest, MaskReplacesEveryOccurrenceOfEverySecret) {
  add("tok-mask-0001");
  add("tok-mask-0001-and-more");  // one secret inside another: the longer goes whole
  add("abc");                     // too short to mask without wrecking every line
  add("");
  EXPECT_EQ(mask(R"({"error":"invalid node token tok-mask-0001"} tok-mask-0001tok-mask-0001)"),
            R"({"error":"invalid node token ***"} ******)");
  EXPECT_EQ(mask("x tok-mask-0001-and-more y"), "x *** y");
  EXPECT_EQ(mask("abc abcabc"), "abc abcabc");
  EXPECT_EQ(mask(""), "");
}

TEST(SecretsTest, UrlPasswordsAsWrittenAndDecoded) {
  addUrlPassword("http://user:pw%2Dmask%40x@host:8080/path");
  addUrlPassword("puser:proxy-mask-pw@proxy:3128");  // proxy settings often have no scheme
  addUrlPassword("http://only-a-user@host");         // no password: nothing to mask
  EXPECT_EQ(mask("pw%2Dmask%40x pw-mask@x proxy-mask-pw only-a-user"), "*** *** *** only-a-user");
}

TEST(SecretsTest, MaskedSafeMasksWhatTerminalSafeMakes) {
  add("tab secret 0002");
  EXPECT_EQ(maskedSafe("a tab\tsecret 0002 \x1b[31m"), "a *** \xEF\xBF\xBD[31m");
}

TEST(SecretsTest, PrefixIsNeverCutInsideASecret) {
  add("prefix-secret-0003");
  struct Case {
    std::string text;
    size_t maxBytes;
    std::string shown;
    bool cut;
  };
  const Case cases[] = {
      {"ab prefix-secret-0003", 64, "ab ***", false},
      {"ab prefix-secret-0003 cd", 10, "ab ", true},     // the cut would leave "prefix-"
      {"ab prefix-secret-0003 cd", 21, "ab ***", true},  // the secret ends right at the cut
      {"x\tprefix-secret-0003 cd", 12, "x ", true},
      {std::string("caf\xC3\xA9 cd"), 4, "caf", true},  // at a character's start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const MaskedPrefix prefix = maskedSafePrefix(c.text, c.maxBytes);
    EXPECT_EQ(prefix.text, c.shown);
    EXPECT_EQ(prefix.cut, c.cut);
  }
}

TEST(SecretsTest, WithoutUserInfo) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"http://user:pass@127.0.0.1:8080/api", "http://127.0.0.1:8080/api"},
      {"https://user@host", "https://host"},
      {"http://u:p@x@host/a@b", "http://host/a@b"},  // the last "@" of the authority ends it
      {"http://host/path?q=a@b#c@d", "http://host/path?q=a@b#c@d"},
      {"user:pass@proxy:3128", "proxy:3128"},
      {"http://host", "http://host"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(withoutUserInfo(c.in), c.want);
  }
}

}  // namespace
}  // namespace tideloom::support::secrets
