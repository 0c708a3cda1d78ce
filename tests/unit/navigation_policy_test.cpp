#include "shell/NavigationPolicy.h"
#include "support/FakeQueues.h"
#include "support/FakeUi.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvo {
namespace {

using D = NavigationPolicy::Decision;

struct Case {
  std::string url;
  D expected;
};

std::string name(D decision) {
  switch (decision) {
  case D::allow:
    return "allow";
  case D::openInBrowser:
    return "openInBrowser";
  case D::cancel:
    return "cancel";
  }
  return "?";
}

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(name(NavigationPolicy::decide(c.url)), name(c.expected)) << "url: [" << c.url << "]";
  }
}

TEST(NavigationPolicy, BackendOriginStaysInTheView) {
  check({
      {"http://127.0.0.1:7810/", D::allow},
      {"http://127.0.0.1:7810", D::allow},
      {"http://127.0.0.1:7810/#t=abc123", D::allow},
      {"http://127.0.0.1:7810/runs/4?view=log&x=%20#top", D::allow},
      {"HTTP://127.0.0.1:7810/", D::allow},
      {"http://user@127.0.0.1:7810/", D::allow},
      {"http://user:secret@127.0.0.1:7810/", D::allow},
      {"http://a@b@127.0.0.1:7810/", D::allow},   // the host follows the last @
      {"http://127.0.0.1:07810/", D::allow},      // the engine reads port 7810
      {"http://%31%32%37.0.0.1:7810/", D::allow}, // decodes to 127.0.0.1
      {"http://127.0.0.1:7810\\runs", D::allow},  // a backslash ends the host
      {"http:\\\\127.0.0.1:7810/", D::allow},     // read as two slashes
      {"  http://127.0.0.1:7810/ \n", D::allow},  // outer spaces dropped
      {"h\tttp://127.0.0.1:78\n10/", D::allow},   // tabs and line breaks dropped
  });
}

TEST(NavigationPolicy, OtherWebAddressesGoToTheBrowser) {
  check({
      {"http://127.0.0.1/", D::openInBrowser}, // port 80
      {"http://127.0.0.1:80/", D::openInBrowser},
      {"http://127.0.0.1:/", D::openInBrowser}, // an empty port is port 80
      {"http://127.0.0.1:7811/", D::openInBrowser},
      {"http://localhost:7810/", D::openInBrowser},
      {"http://LOCALHOST:7810/", D::openInBrowser},
      {"https://127.0.0.1:7810/", D::openInBrowser},
      {"https://example.com/docs", D::openInBrowser},
      {"HTTPS://Example.COM/", D::openInBrowser},
      {"http://127.0.0.1:7810@evil.example/", D::openInBrowser},
      {"http://evil.example\\@127.0.0.1:7810/", D::openInBrowser},
      {"http://evil.example#@127.0.0.1:7810/", D::openInBrowser},
      {"http://evil.example?@127.0.0.1:7810/", D::openInBrowser},
      {"http://127.0.0.1.evil.example:7810/", D::openInBrowser},
      {"http://[::1]:7810/", D::openInBrowser},
      {"http://[::ffff:127.0.0.1]:7810/", D::openInBrowser},
      // Other spellings of the loopback address: safe in the browser, not
      // the exact host the view keeps.
      {"http://127.0.0.1.:7810/", D::openInBrowser},
      {"http://127.1:7810/", D::openInBrowser},
      {"http://0x7f.0.0.1:7810/", D::openInBrowser},
      {"http://2130706433:7810/", D::openInBrowser},
      // Without two slashes a base address could make this a path elsewhere.
      {"http:127.0.0.1:7810/", D::openInBrowser},
      {"http:/127.0.0.1:7810/", D::openInBrowser},
      {"http://b\xc3\xbc"
       "cher.example/",
       D::openInBrowser},
  });
}

TEST(NavigationPolicy, EverythingElseIsCancelledWithoutOpening) {
  check({
      {"", D::cancel},
      {" \t ", D::cancel},
      {"about:blank", D::cancel},
      {"about:srcdoc", D::cancel},
      {"data:text/html,<p>hi</p>", D::cancel},
      {"blob:http://127.0.0.1:7810/0b6e1c", D::cancel},
      {"file:///etc/passwd", D::cancel},
      {"mailto:ada@example.com", D::cancel},
      {"javascript:alert(1)", D::cancel},
      {"ws://127.0.0.1:7810/", D::cancel},
      {"/runs/4", D::cancel},
      {"//127.0.0.1:7810/", D::cancel},
      {"127.0.0.1:7810/", D::cancel},
      {"1http://127.0.0.1:7810/", D::cancel},
      // Malformed web addresses the engine itself refuses.
      {"http://", D::cancel},
      {"http:///", D::cancel},
      {"http://user@/", D::cancel},
      {"http://:7810/", D::cancel},
      {"http://127.0.0.1:99999/", D::cancel},
      {"http://127.0.0.1:78a0/", D::cancel},
      {"http://127.0.0.1:7810.evil.example/", D::cancel},
      {"http://127.0.0.1 :7810/", D::cancel},
      {"http://127.0.0.1%20:7810/", D::cancel},
      {"http://127.0.0.1%00:7810/", D::cancel},
      {std::string("http://127.0.0.1\x01:7810/"), D::cancel},
      {"http://exa mple.com/", D::cancel},
      {"http://%zz.example/", D::cancel},
      {"http://256.0.0.1/", D::cancel},
      {"http://1.2.3.4.5/", D::cancel},
      {"http://[::1/", D::cancel},
      {"http://[evil.example]/", D::cancel},
  });
}

platform::NavigationAction clicked(const char* url) {
  platform::NavigationAction action;
  action.url = url;
  action.userGesture = true;
  return action;
}

TEST(NavigationPolicy, OnlyWebAddressesOfElsewhereReachTheBrowser) {
  auto ui = std::make_shared<test::FakeUi>();
  NavigationPolicy policy(ui, std::make_shared<test::FakeMainQueue>(), nullptr);
  EXPECT_EQ(policy.decidePolicyForNavigation(clicked("http://127.0.0.1:7810/runs#top")),
            platform::NavigationDecision::allow);
  EXPECT_EQ(policy.decidePolicyForNavigation(clicked("https://127.0.0.1:7810/")),
            platform::NavigationDecision::cancel);
  EXPECT_EQ(policy.decidePolicyForNavigation(clicked("http://localhost:7810/a b")),
            platform::NavigationDecision::cancel);
  for (const char* refused : {"about:blank", "mailto:ada@example.com", "http://[::1/", ""}) {
    EXPECT_EQ(policy.decidePolicyForNavigation(clicked(refused)),
              platform::NavigationDecision::cancel)
        << refused;
  }
  // Handed over exactly as the page gave them.
  EXPECT_EQ(ui->opened,
            (std::vector<std::string>{"https://127.0.0.1:7810/", "http://localhost:7810/a b"}));
  EXPECT_EQ(ui->calls.size(), 2U);
}

TEST(NavigationPolicy, BackendOriginIsJudgedOnTheParsedParts) {
  const auto judged = [](const char* text) {
    const auto url = protocol::Url::parse(text);
    EXPECT_TRUE(url) << text;
    return url && NavigationPolicy::isBackendOrigin(*url);
  };
  EXPECT_TRUE(judged("HTTP://u:p@%31%32%37.0.0.1:07810/x"));
  EXPECT_FALSE(judged("http:127.0.0.1:7810/"));
  EXPECT_FALSE(judged("https://127.0.0.1:7810/"));
  EXPECT_FALSE(judged("mailto:someone@127.0.0.1:7810"));
  EXPECT_FALSE(judged("http://127.0.0.1/"));
}

} // namespace
} // namespace tarvo
