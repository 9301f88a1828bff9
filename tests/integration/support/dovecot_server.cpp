/*
 * Starts helper Python test servers as child processes: the Dovecot-backed IMAP server, a stalling
 * IMAP server and a TLS refuser. Each one reads back the port, CA file and paths that the script
 * reports as JSON through ServerProcess::info. The Dovecot wrapper keeps its options so later
 * calls can act on the running instance. Those calls kick the user's sessions, drop messages into
 * a Maildir under the server's directory and rewrite its password files. Loopback socket helpers
 * also give tests a server that listens but never speaks, and a port number with nothing listening
 * behind it.
 */
#include "dovecot_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#ifndef ZARN_SOURCE_DIR
#error "ZARN_SOURCE_DIR must name the source tree"
#endif

namespace testsupport {

std::expected<std::unique_ptr<DovecotServer>, std::string> DovecotServer::start(
    DovecotOptions options) {
  // Each extra user is passed as user:password, and each shape flag that is true adds its switch.
  std::vector<std::string> args = {std::string(ZARN_SOURCE_DIR) + "/tests/servers/dovecot.py",
                                   "--user",
                                   options.user,
                                   "--password",
                                   options.password,
                                   "--token",
                                   options.token};
  for (const auto& [user, password] : options.more_users) {
    args.push_back("--also-user");
    args.push_back(user + ":" + password);
  }
  const DovecotShape& shape = options.shape;
  for (const auto& [on, flag] : {std::pair{shape.inbox_prefix, "--inbox-prefix"},
                                 {shape.other_names, "--other-names"},
                                 {shape.no_special_use, "--no-special-use"},
                                 {shape.no_move, "--no-move"},
                                 {shape.no_condstore, "--no-condstore"},
                                 {shape.no_idle, "--no-idle"},
                                 {shape.no_archive, "--no-archive"},
                                 {shape.auth_unavailable, "--auth-unavailable"}})
    if (on) args.emplace_back(flag);
  auto process = ServerProcess::start_python(args);
  if (!process) return std::unexpected(process.error());
  auto server = std::unique_ptr<DovecotServer>(new DovecotServer());
  server->options_ = std::move(options);
  try {
    const auto& j = process->info();
    // A missing or mistyped key throws from at() or get(). The throw becomes an error carrying the
    // whole info JSON, and process_ is set only after every field has been read.
    server->port_ = j.at("port").get<std::uint16_t>();
    server->ca_file_ = j.at("ca_file").get<std::string>();
    server->dir_ = j.at("dir").get<std::string>();
    server->log_ = j.at("log").get<std::string>();
  } catch (const std::exception&) {
    return std::unexpected("dovecot test server did not start (" + process->info().dump() + ")");
  }
  server->process_ = std::move(*process);
  return server;
}

bool DovecotServer::kick() const {
  // dir_ and the user name are wrapped in single quotes, so neither may contain one. The result is
  // true only when doveadm exits with status 0.
  const std::string command = "doveadm -c '" + dir_ + "/dovecot.conf' kick '" + options_.user +
                              "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::optional<std::filesystem::path> DovecotServer::deliver(const std::string& name,
                                                           std::string_view message,
                                                           std::string_view user) const {
  namespace fs = std::filesystem;
  // NB: mail lives under the log-in name without its domain (%n).
  std::string local(user.empty() ? std::string_view(options_.user) : user);
  local = local.substr(0, local.find('@'));
  const fs::path root = fs::path(dir_) / "mail";
  const fs::path inbox = root / local;
  struct stat owner {};
  // The mail root's owner is copied onto every directory and file created below it. If the root is
  // missing, the result is nullopt.
  if (::stat(root.c_str(), &owner) != 0) return std::nullopt;
  std::error_code error;
  // The empty entry creates the inbox itself, then the three Maildir subfolders.
  for (const char* sub : {"", "cur", "new", "tmp"}) {
    fs::create_directories(inbox / sub, error);
    if (error || ::chown((inbox / sub).c_str(), owner.st_uid, owner.st_gid) != 0)
      return std::nullopt;
  }
  // The file is written straight into new/, so `name` must be unique there or it overwrites an
  // earlier message.
  const fs::path file = inbox / "new" / name;
  {
    std::ofstream out(file, std::ios::binary);
    out.write(message.data(), static_cast<std::streamsize>(message.size()));
    // The flush inside the block surfaces a write failure before the stream closes.
    if (!out.flush()) return std::nullopt;
  }
  if (::chown(file.c_str(), owner.st_uid, owner.st_gid) != 0) return std::nullopt;
  return file;
}

// Rewrites both per-mechanism files with the primary user's new password and every extra user's
// unchanged one. options_.password changes only if both writes succeed.
bool DovecotServer::set_password(const std::string& password) {
  for (const char* mech : {"PLAIN", "LOGIN"}) {
    // NB: written in place, so the file keeps the owner and mode Dovecot reads it with.
    std::FILE* f = std::fopen((dir_ + "/passwd." + mech).c_str(), "w");
    if (f == nullptr) return false;
    std::string line = options_.user + ":{PLAIN}" + password + "\n";
    for (const auto& [user, other] : options_.more_users) line += user + ":{PLAIN}" + other + "\n";
    const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    if (std::fclose(f) != 0 || !written) return false;
  }
  options_.password = password;
  return true;
}

std::expected<std::unique_ptr<StallingImapServer>, std::string> StallingImapServer::start(
    Mode mode) {
  auto process =
      ServerProcess::start_python({std::string(ZARN_SOURCE_DIR) + "/tests/servers/stalling_imap.py",
                                   "--mode", mode == Mode::Drip ? "drip" : "flood"});
  if (!process) return std::unexpected(process.error());
  auto server = std::unique_ptr<StallingImapServer>(new StallingImapServer());
  try {
    server->port_ = process->info().at("port").get<std::uint16_t>();
    server->ca_file_ = process->info().at("ca_file").get<std::string>();
  } catch (const std::exception&) {
    return std::unexpected("stalling IMAP server did not start (" + process->info().dump() + ")");
  }
  server->process_ = std::move(*process);
  return server;
}

std::expected<std::unique_ptr<TlsRefuser>, std::string> TlsRefuser::start(std::uint16_t port) {
  auto process =
      ServerProcess::start_python({std::string(ZARN_SOURCE_DIR) + "/tests/servers/tls_refuser.py",
                                   "--port", std::to_string(port)});
  if (!process) return std::unexpected(process.error());
  auto server = std::unique_ptr<TlsRefuser>(new TlsRefuser());
  try {
    server->port_ = process->info().at("port").get<std::uint16_t>();
    server->ca_file_ = process->info().at("ca_file").get<std::string>();
  } catch (const std::exception&) {
    return std::unexpected("TLS refuser did not start (" + process->info().dump() + ")");
  }
  server->process_ = std::move(*process);
  return server;
}

namespace {
int listen_loopback(std::uint16_t& port, bool do_listen) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  if (do_listen && listen(fd, 16) != 0) return -1;
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}
}  // namespace

SilentServer::SilentServer() {
  // The socket is never accepted from, so clients complete the connect through the backlog and
  // then wait for a reply that never comes.
  fd_ = listen_loopback(port_, true);
}
SilentServer::~SilentServer() {
  if (fd_ >= 0) close(fd_);
}

// The port is bound and released without listening, so a connect to it is refused until something
// else takes it. If no socket could be made, the result is 0.
std::uint16_t closed_port() {
  std::uint16_t port = 0;
  int fd = listen_loopback(port, false);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace testsupport
