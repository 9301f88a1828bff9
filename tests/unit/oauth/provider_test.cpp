/*
 * Checks how an OAuth provider is picked and addressed: oauth_provider_for_domain maps an email
 * domain to Google or Microsoft, client_id_for reads the client id from an environment variable,
 * and authorization_url builds the sign-in URL with form-encoded pairs in a fixed order. The
 * Microsoft URL is parsed back with parse_form_query so its pairs can be compared one by one.
 */
#include "net/oauth/provider.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "net/oauth/form.h"

namespace mail {
namespace {

TEST(OAuthProviderForDomain, MatchesWholeDomainsOnly) {
  struct Case {
    const char* domain;
    std::optional<OAuthProvider> provider;
  };
  const Case cases[] = {
      {"gmail.com", OAuthProvider::Google},
      {"GMAIL.COM", OAuthProvider::Google},
      {"googlemail.com", OAuthProvider::Google},
      {"mail.gmail.com", std::nullopt},
      {"gmail.co.uk", std::nullopt},
      {"outlook.com", OAuthProvider::Microsoft},
      {"Hotmail.com", OAuthProvider::Microsoft},
      {"live.com", OAuthProvider::Microsoft},
      {"office365.com", OAuthProvider::Microsoft},
      {"msn.com", OAuthProvider::Microsoft},
      {"outlook.de", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(oauth_provider_for_domain(c.domain), c.provider) << c.domain;
  // email_domain keeps everything after the first '@', and text without one gives an empty domain.
  EXPECT_EQ(email_domain("a@b@gmail.com"), "b@gmail.com");
  EXPECT_EQ(email_domain("nobody"), "");
}

class ClientIdTest : public ::testing::Test {
 protected:
  // Unsets the variable after each test so a value set here never reaches other tests.
  void TearDown() override { ::unsetenv("ZARN_MAIL_MICROSOFT_CLIENT_ID"); }
};

TEST_F(ClientIdTest, EmptyOrMissingIsNoneAndSpacesStay) {
  ::unsetenv("ZARN_MAIL_MICROSOFT_CLIENT_ID");
  EXPECT_FALSE(client_id_for(OAuthProvider::Microsoft));
  ::setenv("ZARN_MAIL_MICROSOFT_CLIENT_ID", "", 1);
  EXPECT_FALSE(client_id_for(OAuthProvider::Microsoft));
  ::setenv("ZARN_MAIL_MICROSOFT_CLIENT_ID", " abc ", 1);
  // The value is returned exactly as set, surrounding spaces kept.
  EXPECT_EQ(client_id_for(OAuthProvider::Microsoft), " abc ");
  ::setenv("ZARN_MAIL_MICROSOFT_CLIENT_ID", "bad\xff", 1);
  // A value that is not valid UTF-8 gives no client id.
  EXPECT_FALSE(client_id_for(OAuthProvider::Microsoft)) << "not valid Unicode";
  EXPECT_EQ(client_id_variable(OAuthProvider::Google), "ZARN_MAIL_GOOGLE_CLIENT_ID");
}

TEST(AuthorizationUrl, GoogleCarriesEveryPairInOrder) {
  const auto url = authorization_url(OAuthProvider::Google, "cid.apps",
                                     "http://127.0.0.1:5555/oauth", "CHAL", "ST", "me+x@gmail.com");
  // The pairs appear in this fixed order; redirect URI, scope and login hint are form-encoded, so
  // '+' becomes %2B and '@' becomes %40.
  EXPECT_EQ(
      url,
      "https://accounts.google.com/o/oauth2/v2/auth?client_id=cid.apps&response_type=code"
      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Foauth&scope=https%3A%2F%2Fmail.google.com%2F"
      "&code_challenge=CHAL&code_challenge_method=S256&state=ST&access_type=offline&prompt=consent"
      "&login_hint=me%2Bx%40gmail.com");
}

TEST(AuthorizationUrl, MicrosoftHasNoOfflineOrPromptAndEmptyHintIsLeftOut) {
  const auto url =
      authorization_url(OAuthProvider::Microsoft, "cid", "http://127.0.0.1:1/oauth", "C", "S", "");
  EXPECT_TRUE(url.starts_with(
      "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=cid&"));
  EXPECT_EQ(url.find("access_type"), std::string::npos);
  EXPECT_EQ(url.find("prompt"), std::string::npos);
  EXPECT_EQ(url.find("login_hint"), std::string::npos);
  // Decoding the query back gives the exact pair list, checking order and values apart from how
  // they were encoded.
  const auto query = parse_form_query(url.substr(url.find('?') + 1));
  const FormPairs expected{
      {"client_id", "cid"},
      {"response_type", "code"},
      {"redirect_uri", "http://127.0.0.1:1/oauth"},
      {"scope",
       "offline_access https://outlook.office.com/IMAP.AccessAsUser.All "
       "https://outlook.office.com/SMTP.Send"},
      {"code_challenge", "C"},
      {"code_challenge_method", "S256"},
      {"state", "S"},
  };
  EXPECT_EQ(query, expected);
  // The spaces in the scope are written as '+', not %20.
  EXPECT_NE(url.find("scope=offline_access+https%3A%2F%2F"), std::string::npos) << "space as +";
}

TEST(OAuthEndpointsTable, TokenEndpointsAreHttpsWithTheirPaths) {
  const auto g = OAuthEndpoints::for_provider(OAuthProvider::Google);
  const auto m = OAuthEndpoints::for_provider(OAuthProvider::Microsoft);
  // Google's token URL is checked only for its scheme and the ending of its path.
  EXPECT_TRUE(g.token.starts_with("https://") && g.token.ends_with("/token"));
  EXPECT_EQ(m.token, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
}

}  // namespace
}  // namespace mail
