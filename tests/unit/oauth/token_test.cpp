/*
 * Unit tests for the OAuth token layer. parse_token_response turns a token endpoint's JSON body
 * and a current time into OAuthTokens. tokens_due decides from those tokens and a time whether a
 * refresh is needed. refresh_account_tokens and the sign-in helpers are expected to check their
 * preconditions in a fixed order before any network request, each failing with its own text.
 * redact_token_body keeps error bodies readable while hiding token values. Tests that change the
 * client-id variables or PATH set and restore them within the test.
 */
#include "net/oauth/token.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <limits>

#include "model/accounts/credential.h"
#include "net/oauth/sign_in.h"

namespace mail {
namespace {

// Largest 64-bit value. It serves both as an expires_in the parser must keep exactly and as an
// issue time that overflows once a lifetime is added.
constexpr std::uint64_t u64max = std::numeric_limits<std::uint64_t>::max();

TEST(ParseTokenResponse, NeedsANonEmptyStringAccessToken) {
  // Every body here is rejected: empty or non-JSON text, a JSON array, an object without
  // access_token, an empty, numeric or null access_token. A refresh_token alone does not make up
  // for a missing access token.
  for (const char* body :
       {"", "not json", "[]", "{}", R"({"access_token":""})", R"({"access_token":42})",
        R"({"access_token":null,"refresh_token":"r"})"}) {
    // The second argument is the current time; it plays no part when parsing fails.
    EXPECT_FALSE(parse_token_response(body, 100)) << body;
  }
}

TEST(ParseTokenResponse, ReadsTokensAndLifetimeAndStampsNow) {
  const auto t = parse_token_response(
      R"({"access_token":"at","refresh_token":"rt","expires_in":3599,"token_type":"Bearer","scope":"x"})",
      1000);
  ASSERT_TRUE(t);
  // Fields compare in the order access token, refresh token, expires_in, issue time. token_type
  // and scope are dropped, and the 1000 passed as now becomes the issue time.
  EXPECT_EQ(*t, (OAuthTokens{"at", "rt", 3599, 1000}));
}

TEST(ParseTokenResponse, UnusableExpiresInAndRefreshTokenReadAsEmpty) {
  struct Case {
    const char* extra;
    std::uint64_t expires;
  };
  // Each fragment is spliced after a valid access_token. expires_in survives only as a
  // non-negative integer that fits in 64 bits. 18446744073709551615 equals u64max and is kept,
  // while one more overflows and reads as 0, as do negative, fractional and quoted values. A
  // numeric refresh_token reads as empty.
  const Case cases[] = {{"", 0},
                        {R"(,"expires_in":-5)", 0},
                        {R"(,"expires_in":1.5)", 0},
                        {R"(,"expires_in":"3600")", 0},
                        {R"(,"expires_in":18446744073709551615)", u64max},
                        {R"(,"expires_in":18446744073709551616)", 0},
                        {R"(,"refresh_token":7,"expires_in":0)", 0}};
  for (const auto& c : cases) {
    const auto t = parse_token_response(std::string(R"({"access_token":"a")") + c.extra + "}", 5);
    ASSERT_TRUE(t) << c.extra;
    EXPECT_EQ(t->expires_in, c.expires) << c.extra;
    EXPECT_EQ(t->refresh_token, "") << c.extra;
  }
}

TEST(TokensDue, NoLifetimeIsAlwaysDue) {
  // An expires_in of 0 means no known lifetime, so the tokens are due whatever the times. This
  // holds even when now (0) lies before the issue time (u64max).
  EXPECT_TRUE(tokens_due(OAuthTokens{"a", "r", 0, 1'000}, 1'000));
  EXPECT_TRUE(tokens_due(OAuthTokens{"a", "r", 0, u64max}, 0));
}

TEST(TokensDue, DueOnceLessThanAMinuteIsLeft) {
  // Issue time 10'000 plus lifetime 3600 gives expiry 13'600. At 13'539, 61 seconds remain and
  // nothing is due; at 13'540, exactly 60 remain and a refresh is due, so the 60-second margin is
  // inclusive.
  const OAuthTokens t{"a", "r", 3600, 10'000};
  EXPECT_FALSE(tokens_due(t, 10'000 + 3600 - 61));
  EXPECT_TRUE(tokens_due(t, 10'000 + 3600 - 60));
}

TEST(TokensDue, OverflowingExpiryIsNeverDue) {
  // 100 plus u64max - 5 wraps past 64 bits. The expiry is treated as unreachable rather than as a
  // small wrapped number, so neither a late explicit now nor the overload without a time reports
  // it due.
  const OAuthTokens t{"a", "r", u64max - 5, 100};
  EXPECT_FALSE(tokens_due(t, u64max - 100));
  EXPECT_FALSE(tokens_due(t));
}

class RefreshPreconditions : public ::testing::Test {
 protected:
  // The client-id variable is cleared before and after each test, so a value from the shell or
  // from an earlier test cannot change which precondition fails.
  void SetUp() override { ::unsetenv("ZARN_MAIL_GOOGLE_CLIENT_ID"); }
  void TearDown() override { ::unsetenv("ZARN_MAIL_GOOGLE_CLIENT_ID"); }
  // A token endpoint nobody listens on: reaching it would be a failure of the test.
  TokenEndpoint nowhere() {
    TokenEndpoint e;
    // Port 1 on loopback. If a precondition were skipped, the call would end with a transport
    // error instead of the expected text.
    e.url = "https://127.0.0.1:1/token";
    return e;
  }
};

// The checks run in this order: provider from the email's domain, then the client-id variable,
// then the presence of a refresh token. The endpoint is reached only after all of them pass.
TEST_F(RefreshPreconditions, FailWithTheirOwnTextsBeforeAnyRequest) {
  AccountSettings s;
  s.auth = AuthKind::OAuth;
  s.email = "someone@example.org";
  const OAuthTokens current{"old", "refresh", 0, 0};
  EXPECT_EQ(refresh_account_tokens(s, current, nowhere()),
            std::unexpected(std::string("cannot refresh: unknown OAuth provider")));
  // The uppercase domain is still recognised, so provider detection ignores case.
  s.email = "someone@GMAIL.com";
  EXPECT_EQ(refresh_account_tokens(s, current, nowhere()),
            std::unexpected(std::string("set ZARN_MAIL_GOOGLE_CLIENT_ID to refresh the token")));
  ::setenv("ZARN_MAIL_GOOGLE_CLIENT_ID", "cid", 1);
  EXPECT_EQ(
      refresh_account_tokens(s, OAuthTokens{"old", "", 0, 0}, nowhere()),
      std::unexpected(std::string("access token expired and no refresh token; sign in again")));
  // With every precondition met, the request goes to nowhere(). Only a non-empty error is
  // required, since the transport's wording is not pinned down here.
  const auto transport = refresh_account_tokens(s, current, nowhere());
  ASSERT_FALSE(transport);
  EXPECT_FALSE(transport.error().empty());
}

TEST(BrowserSignIn, BrowserThatCannotOpenEndsTheSignIn) {
  SignInEndpoints endpoints;
  std::string opened;
  // The injected opener records the URL it receives and then fails. browser_sign_in must prefix
  // that error with its own text and give up.
  endpoints.open_browser = [&](const std::string& url) -> std::expected<void, std::string> {
    opened = url;
    return std::unexpected(std::string("no browser"));
  };
  const auto r = browser_sign_in(OAuthProvider::Microsoft, "cid", "a@outlook.com",
                                 std::chrono::seconds(5), endpoints);
  EXPECT_EQ(r, std::unexpected(std::string("could not open sign-in browser: no browser")));
  // The authorization URL begins with the provider's endpoint and the client_id. It also carries a
  // percent-encoded loopback redirect, whose port follows the encoded colon.
  EXPECT_TRUE(opened.starts_with(
      "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=cid&"));
  EXPECT_NE(opened.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);
}

TEST(BrowserSignIn, MissingDesktopOpenerIsReportedAsABrowserFailure) {
  // Without injected endpoints, the desktop opener is looked up through PATH. Pointing PATH at a
  // missing directory makes it fail, and the saved value is put back right after the call so later
  // tests see the real PATH.
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", "/nonexistent-zarn-mail-test", 1);
  const auto r = browser_sign_in(OAuthProvider::Google, "cid", "", std::chrono::seconds(5));
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("could not open sign-in browser: xdg-open: ")) << r.error();
}

TEST(SignInAndStore, WithoutClientIdAsksForTheVariable) {
  ::unsetenv("ZARN_MAIL_MICROSOFT_CLIENT_ID");
  SignInEndpoints endpoints;
  bool opened = false;
  endpoints.open_browser = [&](const std::string&) -> std::expected<void, std::string> {
    opened = true;
    return {};
  };
  EXPECT_EQ(
      sign_in_and_store(OAuthProvider::Microsoft, "a@outlook.com", "a@outlook.com", endpoints),
      std::unexpected(std::string("set ZARN_MAIL_MICROSOFT_CLIENT_ID to sign in")));
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace mail

// Declared outside the namespaces, so mail:: is spelled out. Bodies without tokens, even non-JSON
// text, come back unchanged. Token values, here a refresh and an id token, become [redacted] while
// their key names stay visible.
TEST(TokenErrors, RejectedBodiesShowEverythingButTokens) {
  EXPECT_EQ(mail::redact_token_body(R"({"error": "invalid_grant"})"),
            R"({"error": "invalid_grant"})");
  EXPECT_EQ(mail::redact_token_body("not json at all"), "not json at all");
  const std::string shown = mail::redact_token_body(
      R"({"access_token":"","refresh_token":"r-secret","id_token":"i-secret"})");
  EXPECT_EQ(shown.find("secret"), std::string::npos);
  EXPECT_NE(shown.find("[redacted]"), std::string::npos);
  EXPECT_NE(shown.find("access_token"), std::string::npos);
}
