/*
 * Tests the TLS trust setup: the root certificates built into the program, an optional extra CA
 * file named by an environment variable, the client context built from both, and the server-name
 * check. ExtraCaFile sets and unsets that variable and writes a file under the build directory. It
 * removes the file and unsets the variable at its end, and other code that reads the variable
 * would see the changes while it runs.
 */
#include "net/tls/tls.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>

#include "net/tls/client_context.h"

using namespace mail::tls;

TEST(WebRoots, AreCarriedInTheProgramAndEachOneParses) {
  // The built-in bundle must hold more than one hundred roots.
  ASSERT_GT(web_root_count(), 100u);
  for (std::size_t i = 0; i < web_root_count(); ++i) {
    std::string_view pem = web_root(i);
    // Each root is read by OpenSSL from a memory buffer. A null certificate means that entry's PEM
    // did not parse, and X509_free accepts that null.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    EXPECT_NE(cert, nullptr) << i;
    X509_free(cert);
    BIO_free(bio);
  }
  // An index one past the end gives an empty view rather than failing.
  EXPECT_TRUE(web_root(web_root_count()).empty());
  EXPECT_EQ(web_roots_pem().find("-----BEGIN CERTIFICATE-----"), 0u);
}

// The check a start makes (check_extra_ca, without the built-in roots)
// refuses exactly what the whole context refuses.
TEST(ExtraCaFile, WidensTrustOnlyWhenNamedAndMustBeReadable) {
  // With the variable unset, trust is the web roots alone, and both the context and the start
  // check succeed.
  unsetenv(extra_ca_env);
  EXPECT_FALSE(extra_ca_file());
  EXPECT_EQ(*trusted_pem(), web_roots_pem());
  EXPECT_TRUE(make_client_context());
  EXPECT_TRUE(check_extra_ca());

  // A named file that cannot be read is an error. It does not fall back to the built-in roots.
  setenv(extra_ca_env, "/nonexistent/ca.pem", 1);
  EXPECT_FALSE(trusted_pem());
  EXPECT_FALSE(make_client_context());
  EXPECT_FALSE(check_extra_ca());

  const std::string path = std::string(ZARN_BINARY_DIR) + "/tls_test_extra.pem";
  { std::ofstream(path) << "not a certificate\n"; }
  setenv(extra_ca_env, path.c_str(), 1);
  auto bad = make_client_context();
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("no certificate"), std::string::npos);
  auto checked = check_extra_ca();
  ASSERT_FALSE(checked);
  // The start check must fail with the same text as building the whole context, so a start reports
  // what a later connection would.
  EXPECT_EQ(checked.error(), bad.error());

  { std::ofstream(path) << web_root(0); }
  EXPECT_TRUE(make_client_context());
  EXPECT_TRUE(check_extra_ca());

  // Made once, on first use, the same context for every caller.
  ClientContextOnce once;
  // ClientContextOnce builds the context on the first get, and a second get must return an equal
  // value.
  auto first = once.get();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, *once.get());
  std::remove(path.c_str());
  unsetenv(extra_ca_env);
}

TEST(ServerName, AcceptsDnsNamesAndAddressesOnly) {
  for (const char* ok :
       {"imap.example.com", "localhost", "mail-1.example.org.", "127.0.0.1", "::1", "x_y.example"})
    EXPECT_TRUE(check_server_name(ok)) << ok;
  // Bracketed IPv6 literals, ports, empty labels, a leading hyphen and characters such as '$' or a
  // space are all refused.
  for (const char* bad :
       {"", ".", "bad host", "-x.example", "a..b", "exa$mple.com", "host:993", "[::1]"})
    EXPECT_FALSE(check_server_name(bad)) << bad;
  // A 64-character label is refused, even though the rest of the name is ordinary.
  EXPECT_FALSE(check_server_name(std::string(64, 'a') + ".com"));
}
