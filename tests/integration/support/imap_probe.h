#pragma once
// A second, independent IMAP connection to a test server, for putting mail
// there and looking at what the engine did. Header only: tests that include
// it link the IMAP connection (zarn_mail_imap_connect) and the TLS roots.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/imap_session/log_in.h"
#include "net/imap_session/tls_connector.h"
#include "net/tls/client_context.h"

namespace testsupport {

class ImapProbe {
 public:
  ImapProbe(std::uint16_t port, const std::string& user, const std::string& password) {
    auto tls = mail::tls::make_client_context();
    if (!tls) throw std::runtime_error(tls.error());
    connector_ = mail::make_tls_connector(io_.get_executor(), *tls, mail::ConnectionLimits{});
    auto s = run(mail::connect_and_log_in(
        *connector_, mail::ImapServer{"127.0.0.1", port},
        mail::ImapLogin{mail::ImapLogin::Method::Password, user, password}));
    if (!s) throw std::runtime_error(s.error().message);
    session_ = std::move(*s);
  }

  // APPEND with flags such as "(\\Seen)" or "()".
  void append(std::string_view mailbox, std::string_view flags, const std::string& message) {
    auto cmd = session_->commands().append(mailbox, flags, message);
    ASSERT_TRUE(cmd) << cmd.error();
    auto out = run(session_->run_ok(std::move(*cmd)));
    ASSERT_TRUE(out) << out.error();
  }

  // Every mailbox name, as LIST "" "*" gives them.
  std::vector<std::string> mailboxes() {
    auto names = run(session_->list("", "*"));
    if (!names) throw std::runtime_error(names.error());
    return *names;
  }

  // The flags of each message with this Message-ID in the mailbox (EXAMINE,
  // so nothing changes); none when the mailbox does not exist.
  std::optional<std::vector<std::vector<std::string>>> flags_of(std::string_view mailbox,
                                                                std::string_view message_id) {
    auto examined =
        run(session_->run(*session_->commands().build("EXAMINE", {mail::imap::str(mailbox)})));
    if (!examined) throw std::runtime_error(examined.error());
    if (!examined->ok()) return std::nullopt;
    auto search = session_->commands().uid_search_message_id(message_id);
    auto uids = run(session_->uid_search(std::move(*search)));
    if (!uids) throw std::runtime_error(uids.error());
    std::vector<std::vector<std::string>> out;
    for (auto uid : *uids) {
      auto f = run(session_->uid_fetch(std::to_string(uid), "(FLAGS)"));
      if (!f || f->empty() || !f->front().flags) throw std::runtime_error("no flags");
      out.push_back(*f->front().flags);
    }
    return out;
  }

  // Runs a UID command on each message with this Message-ID in the mailbox
  // (selected first): "UID STORE" with "+FLAGS (\\Flagged)", "UID EXPUNGE"
  // with nothing.
  void on_message(std::string_view mailbox, std::string_view message_id, std::string_view verb,
                  std::string_view items = {}) {
    auto selected = run(session_->select(mailbox));
    ASSERT_TRUE(selected) << selected.error();
    auto search = session_->commands().uid_search_message_id(message_id);
    ASSERT_TRUE(search) << search.error();
    auto uids = run(session_->uid_search(std::move(*search)));
    ASSERT_TRUE(uids) << uids.error();
    ASSERT_FALSE(uids->empty()) << "no message " << message_id << " in " << mailbox;
    for (auto uid : *uids) {
      auto cmd = items.empty()
                     ? session_->commands().build(verb, {mail::imap::raw(std::to_string(uid))})
                     : session_->commands().build(
                           verb, {mail::imap::raw(std::to_string(uid)), mail::imap::raw(items)});
      ASSERT_TRUE(cmd) << cmd.error();
      auto out = run(session_->run_ok(std::move(*cmd)));
      ASSERT_TRUE(out) << out.error();
    }
  }

  // How many messages with this Message-ID the mailbox holds (0 when the
  // mailbox does not exist).
  std::size_t count(std::string_view mailbox, std::string_view message_id) {
    auto flags = flags_of(mailbox, message_id);
    return flags ? flags->size() : 0;
  }

 private:
  template <typename T>
  T run(asio::awaitable<T> work) {
    std::optional<T> out;
    asio::co_spawn(io_, std::move(work), [&](std::exception_ptr e, T value) {
      if (e) std::rethrow_exception(e);
      out.emplace(std::move(value));
    });
    io_.restart();
    io_.run();
    return std::move(*out);
  }

  asio::io_context io_;
  std::unique_ptr<mail::Connector> connector_;
  std::unique_ptr<mail::Session> session_;
};

// A plain message with the given subject and Message-ID (without brackets).
inline std::string plain_message(std::string_view subject, std::string_view message_id) {
  return "From: Alice Example <alice@example.com>\r\nTo: bob@example.com\r\nSubject: " +
         std::string(subject) + "\r\nMessage-ID: <" + std::string(message_id) +
         ">\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\nContent-Type: text/plain; "
         "charset=utf-8\r\n\r\nHello " +
         std::string(subject) + "\r\n";
}

}  // namespace testsupport
