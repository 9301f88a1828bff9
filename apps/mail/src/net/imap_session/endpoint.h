#pragma once
// What a connection is opened and logged in with: where the IMAP server
// listens and who signs in there.

#include <cstdint>
#include <string>

namespace mail {

inline constexpr std::uint16_t default_imap_port = 993;

struct ImapServer {
  std::string host;
  std::uint16_t port = default_imap_port;
};

// LOGIN with a password, or AUTHENTICATE XOAUTH2 with an OAuth access token.
struct ImapLogin {
  enum class Method { Password, XOAuth2 };
  Method method = Method::Password;
  std::string login;
  std::string secret;  // the password or the access token
};

}  // namespace mail
