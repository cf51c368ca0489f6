// URLs on the wire: percent-encoding of paths, and the origin the node token stays within.
#include "client/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tideloom::client::detail {
namespace {

// Regression: ids and URLs went out as they stood, so "a b" failed locally and "ü" went out as
// lower-case hex; quotes and braces went out raw.
TEST(UrlTest, EncodeWritesWhatMayNotStandRawAsUpperCaseHex) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"http://h/api/jobs/a b/complete", "http://h/api/jobs/a%20b/complete"},
      {"http://h/api/jobs/\xC3\xBC\xC3\xBC/complete", "http://h/api/jobs/%C3%BC%C3%BC/complete"},
      {"http://h/\"{}<>|\\^`[]", "http://h/%22%7B%7D%3C%3E%7C%5C%5E%60%5B%5D"},
      {"http://h/keep-._~!$&'()*+,;=:@/x", "http://h/keep-._~!$&'()*+,;=:@/x"},
      {"http://h/x%2Fy%2f", "http://h/x%2Fy%2f"},          // escapes already present stay
      {"http://h/50%/%zz%4", "http://h/50%25/%25zz%254"},  // a lone "%" is a percent sign
      {"http://h/a/../b/./c", "http://h/a/../b/./c"},      // dot segments stay
      {"http://h/p?q=a b&r=/?x", "http://h/p?q=a%20b&r=/?x"},
      {"http://h/p#frag ment?#x", "http://h/p#frag%20ment?%23x"},
      {"http://h/a?b#c", "http://h/a?b#c"},
      {"https://user:p w@h:8080/a b", "https://user:p w@h:8080/a%20b"},  // the authority is left alone
      {"http://[::1]:80/\xFF", "http://[::1]:80/%FF"},
      {"http://h", "http://h"},
      {"http://h?x y", "http://h?x%20y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(encodeUrl(c.in), c.want);
    EXPECT_EQ(encodeUrl(c.want), c.want) << "encoding twice changes nothing";
  }
}

// Regression: a redirect to the same host on another port carried the token there.
TEST(UrlTest, OriginIsSchemeHostAndPort) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"http://h/x", "http://h/y?z", true},        {"http://h/x", "http://H:80/y", true},
      {"https://h/x", "https://h:443/y", true},    {"http://h:8080/x", "http://h:8081/x", false},
      {"http://h/x", "http://h:8080/x", false},    {"http://h/x", "https://h/x", false},
      {"https://h/x", "http://h/x", false},        {"http://127.0.0.1:5/x", "http://localhost:5/x", false},
      {"http://h/x", "http://h.example/x", false}, {"http://h/x", "not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " " + c.b);
    EXPECT_EQ(sameOrigin(c.a, c.b), c.same);
  }
}

}  // namespace
}  // namespace tideloom::client::detail
