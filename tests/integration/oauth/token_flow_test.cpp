// Browser sign-in, code exchange and refresh against a loopback provider.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "../../servers/https_fixture.h"
#include "accounts/secret_vault.h"
#include "browser.h"
#include "model/accounts/credential.h"
#include "net/oauth/form.h"
#include "net/oauth/sign_in.h"

namespace mail {
namespace {

using nlohmann::json;
using testsupport::BrowserStandIn;
using testsupport::HttpsServer;
using testsupport::TempDir;

// Without extra_ca_pem the test CA is not trusted, and the request fails before reaching the
// server, as UntrustedCertificateIsATransportError shows.
TokenEndpoint token_endpoint(const HttpsServer& server) {
  TokenEndpoint e;
  e.url = server.url("/token");
  e.routing.extra_ca_pem = server.ca_pem();
  return e;
}

// `approve` decides whether the authorization step grants or denies. `tokens` answers token
// requests one per request in order, either as a plain body or as a status/body pair, as the
// TokenEndpoint tests use.
json provider(json tokens, bool approve = true) {
  return json{{"oauth", {{"approve", approve}, {"tokens", std::move(tokens)}}}};
}

// A repeated key keeps its last value, and the order of the pairs is lost. Checks of order
// therefore use parse_form_query directly.
std::map<std::string, std::string> form_of(const std::string& body) {
  std::map<std::string, std::string> m;
  for (auto& [k, v] : parse_form_query(body)) m[k] = v;
  return m;
}

// What the loopback listener answers to a GET of `target`, as another
// program on this machine would see it (empty when nothing answers).
std::string loopback_get(std::uint16_t port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The 5-second receive timeout keeps a listener that never closes the connection from hanging
  // the test. The read loop ends on close, error or timeout.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string answer;
  // When nothing is listening, connect fails and the answer stays empty, which the mismatch-page
  // assertions would then report.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[1024];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
      answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// The listener's port, from the redirect_uri of an authorization URL.
std::uint16_t redirect_port(const std::string& url) {
  for (auto& [key, value] : parse_form_query(url.substr(url.find('?') + 1))) {
    if (key == "redirect_uri") {
      const auto colon = value.rfind(':');
      return static_cast<std::uint16_t>(std::stoi(value.substr(colon + 1)));
    }
  }
  // A URL without a redirect_uri yields port 0.
  return 0;
}

class SignInTest : public ::testing::Test {
 protected:
  // sign_in_and_store takes no client id argument, so for those calls the id comes from this
  // variable.
  void SetUp() override { ::setenv("ZARN_MAIL_GOOGLE_CLIENT_ID", "test-client.apps", 1); }
  void TearDown() override { ::unsetenv("ZARN_MAIL_GOOGLE_CLIENT_ID"); }
  TempDir dir;
};

TEST_F(SignInTest, BrowserSignInExchangesTheCodeWithPkce) {
  HttpsServer server(provider(
      json::array({{{"access_token", "A1"}, {"refresh_token", "R1"}, {"expires_in", 3600}}})));
  BrowserStandIn browser(server.ca_file(), dir.path() / "pages.txt");
  SignInEndpoints endpoints;
  endpoints.authorization = server.url("/authorize");
  endpoints.token = token_endpoint(server);
  endpoints.open_browser = [&](const std::string& url) { return browser.open(url); };

  // This timestamp is taken before the sign-in starts, so obtained_at must be at or after it.
  const auto before = unix_now();
  const auto tokens = browser_sign_in(OAuthProvider::Google, "test-client.apps", "me@gmail.com",
                                      std::chrono::seconds(30), endpoints);
  browser.wait();
  ASSERT_TRUE(tokens) << tokens.error();
  EXPECT_EQ(tokens->access_token, "A1");
  EXPECT_EQ(tokens->refresh_token, "R1");
  EXPECT_EQ(tokens->expires_in, 3600u);
  EXPECT_GE(tokens->obtained_at, before);

  const auto requests = server.requests();
  // The expected requests are exactly two: the authorization page visit and the code exchange.
  ASSERT_EQ(requests.size(), 2u);
  const auto auth = form_of(requests[0]["query"]);
  EXPECT_EQ(auth.at("login_hint"), "me@gmail.com");
  EXPECT_EQ(auth.at("access_type"), "offline");
  EXPECT_TRUE(auth.at("redirect_uri").starts_with("http://127.0.0.1:"));
  // The token request: these pairs in this order, and no secret.
  const std::string body = requests[1]["body"];
  const auto pairs = parse_form_query(body);
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
  EXPECT_EQ(pairs[1].first, "client_id");
  // The exchange must repeat the redirect_uri from the authorization request exactly, port
  // included.
  EXPECT_EQ(pairs[2],
            (std::pair<std::string, std::string>{"redirect_uri", auth.at("redirect_uri")}));
  EXPECT_EQ(pairs[3].first, "code");
  EXPECT_EQ(pairs[4].first, "code_verifier");
  EXPECT_EQ(requests[1]["headers"]["content-type"], "application/x-www-form-urlencoded");

  const auto pages = testsupport::read_file(dir.path() / "pages.txt");
  EXPECT_NE(pages.find("Waiting for sign-in\xe2\x80\xa6"), std::string::npos) << "the icon request";
  EXPECT_NE(pages.find("Signed in. You can close this tab and return to Mail."), std::string::npos);
}

TEST_F(SignInTest, DeniedConsentEndsWithTheProvidersError) {
  HttpsServer server(provider(json::array(), /*approve=*/false));
  BrowserStandIn browser(server.ca_file(), dir.path() / "pages.txt", false);
  SignInEndpoints endpoints;
  endpoints.authorization = server.url("/authorize");
  endpoints.token = token_endpoint(server);
  endpoints.open_browser = [&](const std::string& url) { return browser.open(url); };
  const auto tokens =
      browser_sign_in(OAuthProvider::Google, "cid", "", std::chrono::seconds(30), endpoints);
  browser.wait();
  EXPECT_EQ(tokens, std::unexpected(std::string("authorization denied: access_denied")));
  EXPECT_NE(testsupport::read_file(dir.path() / "pages.txt")
                .find("Sign-in failed. You can close this tab."),
            std::string::npos);
  // The only request is the authorization visit. A denial never reaches the token endpoint.
  EXPECT_EQ(server.requests().size(), 1u) << "no token request after a denial";
}

TEST_F(SignInTest, RedirectsWithAnotherStateLeaveTheSignInWaitingForTheRealOne) {
  HttpsServer server(provider(json::array({{{"access_token", "A1"}, {"refresh_token", "R1"}}})));
  BrowserStandIn browser(server.ca_file(), dir.path() / "pages.txt", false);
  SignInEndpoints endpoints;
  endpoints.authorization = server.url("/authorize");
  endpoints.token = token_endpoint(server);
  // Another program on the machine gets to the listener first: a forged code
  // and a forged denial, with a wrong state and with none. Then the browser.
  const std::vector<std::string> forged = {"/oauth?code=forged&state=wrong",
                                           "/oauth?error=access_denied&state=wrong",
                                           "/oauth?error=access_denied", "/oauth?code=forged"};
  std::vector<std::string> forged_pages;
  std::thread intruder;
  // open_browser returns at once, and the thread runs while browser_sign_in waits on its listener,
  // so the forged requests arrive during that wait.
  endpoints.open_browser = [&](const std::string& url) -> std::expected<void, std::string> {
    // url is captured by value because the parameter ends when open_browser returns. forged_pages
    // and browser are captured by reference and outlive the join below.
    intruder = std::thread([&, url] {
      const std::uint16_t port = redirect_port(url);
      for (const auto& target : forged) forged_pages.push_back(loopback_get(port, target));
      (void)browser.open(url);
    });
    return {};
  };
  const auto tokens = browser_sign_in(OAuthProvider::Google, "test-client.apps", "",
                                      std::chrono::seconds(30), endpoints);
  // The join comes before forged_pages is read, since the thread writes to it.
  if (intruder.joinable()) intruder.join();
  browser.wait();
  ASSERT_EQ(forged_pages.size(), forged.size());
  for (std::size_t i = 0; i < forged.size(); ++i) {
    // Each forged request, whether its state is wrong or missing, gets the mismatch page. None of
    // them ends the sign-in, which still completes with the browser's real redirect.
    EXPECT_NE(forged_pages[i].find("Sign-in state mismatch. Please try again from Mail."),
              std::string::npos)
        << forged[i];
  }
  ASSERT_TRUE(tokens) << tokens.error();
  EXPECT_EQ(tokens->access_token, "A1");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The exchanged code is the browser's own and never the forged one.
  EXPECT_NE(form_of(requests[1]["body"]).at("code"), "forged");
  EXPECT_NE(testsupport::read_file(dir.path() / "pages.txt")
                .find("Signed in. You can close this tab and return to Mail."),
            std::string::npos);
}

TEST_F(SignInTest, SignInAndStorePutsTheTokensInTheVaultUnderTheEmail) {
  HttpsServer server(provider(json::array({{{"access_token", "A1"}, {"refresh_token", "R1"}}})));
  BrowserStandIn browser(server.ca_file(), dir.path() / "pages.txt");
  SignInEndpoints endpoints;
  endpoints.authorization = server.url("/authorize");
  endpoints.token = token_endpoint(server);
  endpoints.open_browser = [&](const std::string& url) { return browser.open(url); };
  // The address is passed with a capital letter, and the vault lookup below uses the same
  // spelling.
  const auto stored = sign_in_and_store(OAuthProvider::Google, "Me@gmail.com", "Me@gmail.com",
                                        endpoints, dir.path(), std::chrono::seconds(30));
  browser.wait();
  ASSERT_TRUE(stored) << stored.error();
  const auto secret = accounts::SecretVault::open_in(dir.path()).get("Me@gmail.com");
  ASSERT_TRUE(secret);
  // An OAuth entry keeps an empty password and puts the tokens in the token field.
  EXPECT_EQ(secret->password, "");
  ASSERT_TRUE(secret->token);
  const auto tokens = oauth_tokens_from_json(*secret->token);
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->access_token, "A1");
  EXPECT_EQ(tokens->expires_in, 0u) << "no expires_in stores 0";
}

// A 400 status is still accepted because the body carries an access_token.
TEST(TokenEndpoint, NonSuccessStatusWithAnAccessTokenIsAccepted) {
  HttpsServer server(provider(json::array({{{"status", 400}, {"body", {{"access_token", "X"}}}}})));
  const auto tokens = refresh_tokens("cid", "R-old", token_endpoint(server));
  ASSERT_TRUE(tokens) << tokens.error();
  EXPECT_EQ(tokens->access_token, "X");
  EXPECT_EQ(tokens->refresh_token, "R-old") << "a refresh without refresh_token keeps the old one";
  // The refresh body has exactly three pairs in this order and no secret.
  EXPECT_EQ(server.requests().at(0)["body"],
            "grant_type=refresh_token&client_id=cid&refresh_token=R-old");
}

TEST(TokenEndpoint, RejectionsCarryTheWholeBody) {
  HttpsServer server(
      provider(json::array({{{"status", 200}, {"body", {{"token_type", "Bearer"}}}}})));
  // The single scripted answer goes to this refresh. It has no access_token, so it is rejected
  // with the whole body quoted.
  EXPECT_EQ(refresh_tokens("cid", "R", token_endpoint(server)),
            std::unexpected(std::string(R"(token refresh rejected: {"token_type": "Bearer"})")));
  // The exchange comes after the list is used up, and its expected message quotes the provider's
  // error body whole.
  EXPECT_EQ(exchange_code("cid", "http://127.0.0.1:1/oauth", "nope", "v", token_endpoint(server)),
            std::unexpected(
                std::string(R"(token endpoint rejected exchange: {"error": "invalid_grant"})")));
}

TEST(TokenEndpoint, UntrustedCertificateIsATransportError) {
  HttpsServer server(provider(json::array({{{"access_token", "X"}}})));
  TokenEndpoint e;
  e.url = server.url("/token");  // the test CA is not trusted here
  const auto tokens = refresh_tokens("cid", "R", e);
  ASSERT_FALSE(tokens);
  // The count of zero shows that TLS verification failed before any request reached the provider.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(SignInTest, DueTokensAreRefreshedAndStoredByCredentialResolution) {
  HttpsServer server(provider(
      json::array({{{"access_token", "A2"}, {"expires_in", 3600}, {"token_type", "Bearer"}}})));
  auto vault = accounts::SecretVault::open_in(dir.path());
  // Assuming the fields are access token, refresh token, expires_in and obtained_at, a token
  // obtained at second 1000 with 60 seconds of life expired at 1060, long before now, so
  // resolution has to refresh it.
  vault.put("me@gmail.com",
            accounts::Secret{"", oauth_tokens_to_json(OAuthTokens{"A1", "R1", 60, 1000})});
  // The vault is saved first because resolve_credential opens it from disk through
  // options.vault_dir.
  ASSERT_TRUE(vault.try_save());

  AccountSettings s;
  s.email = "me@gmail.com";
  s.auth = AuthKind::OAuth;
  CredentialOptions options;
  options.vault_dir = dir.path();
  options.refresher = token_refresher(token_endpoint(server));
  const auto credential = resolve_credential(s, options);
  ASSERT_TRUE(credential) << credential.error();
  // The credential carries the refreshed token A2, not the stored A1.
  EXPECT_EQ(credential->value, (Credential{Credential::OAuth{"me@gmail.com", "A2"}}).value);

  const auto stored = oauth_tokens_from_json(
      *accounts::SecretVault::open_in(dir.path()).get("me@gmail.com")->token);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "A2");
  // The refresh answer had no refresh_token, so R1 is kept.
  EXPECT_EQ(stored->refresh_token, "R1");
  EXPECT_EQ(stored->expires_in, 3600u);

  // Now fresh: the next resolution uses the stored token without a request.
  const auto again = resolve_credential(s, options);
  ASSERT_TRUE(again);
  // The count is still the single refresh request.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace mail
