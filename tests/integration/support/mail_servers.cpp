/*
 * Starts a Dovecot server and an SMTP server that accept the same user, password, token and
 * further users, then joins their two CA files into one temporary trust file. The returned
 * MailServers owns both servers and the file. Dovecot starts first; a failure from either returns
 * an error naming that server.
 */
#include "mail_servers.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace testsupport {

MailServers::~MailServers() {
  // An empty name means start failed before the file was named, so there is nothing to remove;
  // removal errors are ignored.
  if (trust_file.empty()) return;
  std::error_code ec;
  std::filesystem::remove(trust_file, ec);
}

std::expected<std::unique_ptr<MailServers>, std::string> start_mail_servers(
    const MailServerUser& user, SmtpServerOptions smtp, DovecotShape imap_shape) {
  // A per-process counter, together with the pid, keeps trust files apart within one run: for pid
  // 4242 they are mail-servers-trust-4242-0.pem, then -1.pem.
  static std::atomic<int> count{0};
  auto s = std::make_unique<MailServers>();
  auto imap = DovecotServer::start({.user = user.user,
                                    .password = user.password,
                                    .token = user.token,
                                    .more_users = user.more_users,
                                    .shape = imap_shape});
  if (!imap) return std::unexpected("Dovecot: " + imap.error());
  // Any user fields the caller set in `smtp` are replaced, so both servers take the same
  // credentials.
  smtp.user = user.user;
  smtp.password = user.password;
  smtp.token = user.token;
  smtp.more_users = user.more_users;
  auto submission = SmtpServer::start(smtp);
  if (!submission) return std::unexpected("SMTP server: " + submission.error());
  s->imap = std::move(*imap);
  s->smtp = std::move(*submission);
  s->trust_file = (std::filesystem::temp_directory_path() /
                   ("mail-servers-trust-" + std::to_string(::getpid()) + "-" +
                    std::to_string(count++) + ".pem"))
                      .string();
  if (!combine_pem({s->imap->ca_file(), s->smtp->ca_file()}, s->trust_file)) {
    return std::unexpected("could not write " + s->trust_file);
  }
  return s;
}

}  // namespace testsupport
