#pragma once
// A Dovecot and an SMTP server for one test, both on 127.0.0.1 under their
// own per-run authorities, with one user, and one PEM file that trusts both
// (for ZARN_MAIL_EXTRA_CA_FILE). Dropping it stops both and removes the file.

#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dovecot_server.h"
#include "smtp_server.h"

namespace testsupport {

struct MailServerUser {
  std::string user = "alice@example.org";
  std::string password = "correct horse battery";
  std::string token = "test-access-token";  // XOAUTH2 on both servers
  // Further users with passwords, known to both servers.
  std::vector<std::pair<std::string, std::string>> more_users;
};

struct MailServers {
  std::unique_ptr<DovecotServer> imap;
  std::unique_ptr<SmtpServer> smtp;
  std::string trust_file;
  MailServers() = default;
  MailServers(const MailServers&) = delete;
  MailServers& operator=(const MailServers&) = delete;
  ~MailServers();
};

// `smtp` gives the SMTP server's other options; its user is overwritten.
// `imap_shape` shapes Dovecot like another server.
std::expected<std::unique_ptr<MailServers>, std::string> start_mail_servers(
    const MailServerUser& user = {}, SmtpServerOptions smtp = {}, DovecotShape imap_shape = {});

}  // namespace testsupport
