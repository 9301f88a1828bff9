#pragma once
// Starts tests/servers/dovecot.py for one test and stops it when dropped:
// a throwaway IMAPS server on 127.0.0.1, its own free port, a per-run CA.
//
//   auto server = testsupport::DovecotServer::start();
//   ASSERT_TRUE(server) << server.error();
//   server->port(); server->ca_file(); server->user(); server->password();

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server_process.h"

namespace testsupport {

// Shapes of other servers, made with Dovecot's own configuration.
struct DovecotShape {
  bool inbox_prefix = false;      // every folder under "INBOX." with "." as separator
  bool other_names = false;       // "Sent Items", "Deleted Items", "Spam", "Archives"
  bool no_special_use = false;    // no RFC 6154 attributes on them
  bool no_move = false;           // MOVE left out of the capabilities after log-in
  bool no_condstore = false;      // CONDSTORE and QRESYNC left out of them
  bool no_idle = false;           // IDLE left out of them
  bool no_archive = false;        // no Archive folder
  bool auth_unavailable = false;  // every log-in meets NO [UNAVAILABLE]
};

struct DovecotOptions {
  std::string user = "alice";
  std::string password = "correct horse battery";
  std::string token = "test-access-token";  // accepted by AUTHENTICATE XOAUTH2
  // Further users with passwords (no token), each with a mailbox of its own.
  std::vector<std::pair<std::string, std::string>> more_users;
  DovecotShape shape{};
};

class DovecotServer {
 public:
  static std::expected<std::unique_ptr<DovecotServer>, std::string> start(
      DovecotOptions options = {});
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& ca_file() const { return ca_file_; }  // PEM of the per-run CA
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  const std::string& token() const { return options_.token; }
  const std::string& dir() const { return dir_; }
  const std::string& log_file() const { return log_; }

  // Ends every IMAP connection of the user from the server's side (doveadm
  // kick); false when that could not be done.
  bool kick() const;
  // The user's password from now on (the server reads its password file
  // again at the next log-in).
  bool set_password(const std::string& password);
  // Writes a message straight into a user's Inbox on disk (the maildir's
  // "new", owned like the folders Dovecot made), as a delivery it has not
  // looked at yet: it takes the message in at the next SELECT. `name` is
  // the file's name; `user` a user's log-in name, the main user's when
  // empty. The file written, or none when it could not be.
  std::optional<std::filesystem::path> deliver(const std::string& name, std::string_view message,
                                               std::string_view user = {}) const;

 private:
  DovecotServer() = default;
  DovecotOptions options_;
  std::optional<ServerProcess> process_;
  std::uint16_t port_ = 0;
  std::string ca_file_, dir_, log_;
};

// Starts tests/servers/stalling_imap.py for one test: an IMAPS server on
// 127.0.0.1 under a per-run CA that accepts any log-in and then answers every
// command by dripping a byte at a time, or by untagged lines without end.
class StallingImapServer {
 public:
  enum class Mode { Drip, Flood };
  static std::expected<std::unique_ptr<StallingImapServer>, std::string> start(Mode mode);
  StallingImapServer(const StallingImapServer&) = delete;
  StallingImapServer& operator=(const StallingImapServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& ca_file() const { return ca_file_; }

 private:
  StallingImapServer() = default;
  std::optional<ServerProcess> process_;
  std::uint16_t port_ = 0;
  std::string ca_file_;
};

// Starts tests/servers/tls_refuser.py: a TLS server on 127.0.0.1 whose
// certificate (from a per-run CA) verifies, and whose handshake then fails.
class TlsRefuser {
 public:
  static std::expected<std::unique_ptr<TlsRefuser>, std::string> start(std::uint16_t port = 0);
  TlsRefuser(const TlsRefuser&) = delete;
  TlsRefuser& operator=(const TlsRefuser&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& ca_file() const { return ca_file_; }

 private:
  TlsRefuser() = default;
  std::optional<ServerProcess> process_;
  std::uint16_t port_ = 0;
  std::string ca_file_;
};

// A TCP listener on 127.0.0.1 that accepts connections and never sends a
// byte: a server that stops answering.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
std::uint16_t closed_port();

}  // namespace testsupport
