#pragma once
// A thin IMAP client session: sends commands from imap/command.h over a
// Transport and reads framed, parsed responses until each command's tagged
// completion. Commands run one after another, except body fetches, which
// may be pipelined (uid_fetch_each); the connection state is explicit. What one command may accumulate is bounded (SessionLimits).

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "net/errors/connection_error.h"
#include "net/imap/command.h"
#include "net/imap/framing.h"
#include "net/imap/response.h"
#include "net/imap_session/endpoint.h"
#include "net/imap_session/limits.h"
#include "net/imap_session/transport.h"

namespace mail {

enum class ConnectionState { NotAuthenticated, Authenticated, Selected, LoggedOut, Broken };

class Session {
 public:
  explicit Session(std::unique_ptr<Transport> transport, SessionLimits limits = {});

  [[nodiscard]] ConnectionState state() const { return state_; }

  // Why the session broke, once it has: a time limit, a size limit, the
  // server closing; unclassified for anything else.
  [[nodiscard]] ConnectionErrorKind broken_kind() const { return broken_kind_; }

  // Reads the server's greeting (RFC 3501 section 7.1): OK, PREAUTH (already
  // authenticated) or BYE (the server refuses the session: a Greeting error).
  // Capabilities in its response code are kept.
  asio::awaitable<std::expected<void, ConnectionError>> greet();

  // The outcome of one command: its tagged completion and the untagged
  // responses that came before it.
  struct Outcome {
    imap::Tagged done;
    std::vector<imap::Response> untagged;
    [[nodiscard]] bool ok() const { return done.status == imap::Status::Ok; }
  };

  // Sends a command and reads to its completion. An error value means the
  // exchange broke (I/O, malformed response, more than limits.command_bytes
  // before the completion); a NO or BAD is an Outcome.
  asio::awaitable<std::expected<Outcome, std::string>> run(imap::Command command);

  // The same, with NO or BAD turned into the error "<VERB> failed: NO text".
  asio::awaitable<std::expected<Outcome, std::string>> run_ok(imap::Command command);

  // LOGIN with a password, AUTHENTICATE XOAUTH2 with an access token. When
  // the server says LOGINDISABLED, a password goes with AUTHENTICATE PLAIN
  // where offered and is never sent with LOGIN. A refusal is LogInRefused,
  // or ServerUnavailable for the response code [UNAVAILABLE].
  asio::awaitable<std::expected<void, ConnectionError>> log_in(const ImapLogin& login);

  // What the server offers in its current state (RFC 3501 section 6.1.1),
  // upper-cased: from a CAPABILITY response or response code seen since the
  // state last changed, or asked for now.
  asio::awaitable<std::expected<std::set<std::string>, std::string>> capabilities();
  // True when the capability (upper-cased) is offered; asks if need be.
  asio::awaitable<std::expected<bool, std::string>> has_capability(std::string_view name);

  asio::awaitable<std::expected<std::vector<std::string>, std::string>> list(
      std::string_view reference, std::string_view pattern);
  // The whole LIST entries, with RETURN (SPECIAL-USE) when `special_use`.
  asio::awaitable<std::expected<std::vector<imap::ListEntry>, std::string>> list_entries(
      std::string_view reference, std::string_view pattern, bool special_use);
  asio::awaitable<std::expected<void, std::string>> select(std::string_view mailbox);
  // SELECT, with a NO or BAD given back as the outcome.
  asio::awaitable<std::expected<Outcome, std::string>> select_outcome(std::string_view mailbox);
  // The answer's line may be as long as limits.search_line.
  asio::awaitable<std::expected<std::vector<std::uint32_t>, std::string>> uid_search(
      imap::Command command);
  asio::awaitable<std::expected<std::vector<imap::Fetch>, std::string>> uid_fetch(
      std::string_view set, std::string_view items);
  // UID FETCH of each set in turn, pipelined: later commands are sent
  // before earlier answers are read (a few on the wire). Each
  // answer is bounded by limits.command_bytes as with uid_fetch and handed
  // to `answer` in order; the first NO, BAD or broken exchange ends it.
  asio::awaitable<std::expected<void, std::string>> uid_fetch_each(
      std::span<const std::string> sets, std::string_view items,
      const std::function<void(std::vector<imap::Fetch>)>& answer);
  // The same, where `answer` says whether to go on: once it says false no
  // further command is sent; the answers to those already sent are still
  // read and handed to it.
  asio::awaitable<std::expected<void, std::string>> uid_fetch_while(
      std::span<const std::string> sets, std::string_view items,
      const std::function<bool(std::vector<imap::Fetch>)>& answer);
  // Sends LOGOUT and reads its answer; errors are of no interest.
  asio::awaitable<void> log_out();

  // --- waiting for news on a long-lived connection (session_idle.cpp) ---
  // The next exchange gets a request's time allowance afresh.
  void begin_exchange() { transport_->begin_exchange(); }
  // How many EXISTS, EXPUNGE and VANISHED responses the session has read, in
  // answers to any command: news of the selected mailbox a caller may not
  // have looked at (SELECT's own EXISTS is one of them).
  [[nodiscard]] std::uint64_t mailbox_news() const { return mailbox_news_; }
  // How one IDLE (RFC 2177) ended: whether the server told of a change (a
  // response `wakes` picked out) and the command's completion (NO or BAD:
  // the server refused IDLE).
  struct IdleOutcome {
    bool woke = false;
    imap::Tagged done;
  };
  struct IdleTimes {
    std::chrono::milliseconds renew{28 * 60 * 1000};  // DONE when nothing happened by then
    std::chrono::milliseconds answer{60'000};         // the longest wait for DONE's completion
  };
  // IDLE until the server sends a response that `wakes` picks out, or until
  // `times.renew` passes; then DONE and its completion. A fresh exchange:
  // waiting for the server has no time limit, DONE's answer has
  // `times.answer`, and every response counts against limits.command_bytes
  // as a command's answer does.
  asio::awaitable<std::expected<IdleOutcome, std::string>> idle(
      const std::function<bool(const imap::Response&)>& wakes, IdleTimes times);

  imap::CommandBuilder& commands() { return commands_; }

  // Text of a rejected command, "<VERB> failed: NO text".
  [[nodiscard]] static std::string rejection(const imap::Command& command,
                                             const imap::Tagged& done);

 private:
  // The next response and the bytes it held on the wire.
  struct Received {
    imap::Response response;
    std::size_t bytes = 0;
  };
  asio::awaitable<std::expected<Received, std::string>> next_response();
  asio::awaitable<std::expected<void, std::string>> send(std::string_view bytes);
  // Reads to the completion of a command whose first part has been sent,
  // sending its further parts on continuation requests.
  asio::awaitable<std::expected<Outcome, std::string>> complete(const imap::Command& command);
  // Marks the session broken for `kind`.
  void broke(ConnectionErrorKind kind);
  // Keeps capabilities named by a response (untagged CAPABILITY or a
  // [CAPABILITY …] code); true when it named some.
  bool note_capabilities(const imap::Response& response);
  // Counts an untagged response against limits.command_bytes; an error
  // (and the session broken) past it.
  std::expected<void, std::string> hold(std::size_t& held, std::size_t bytes,
                                        const std::string& verb);

  std::unique_ptr<Transport> transport_;
  SessionLimits limits_;
  imap::FrameReader reader_;
  imap::CommandBuilder commands_;
  ConnectionState state_ = ConnectionState::NotAuthenticated;
  std::optional<std::string> bye_;
  ConnectionErrorKind broken_kind_ = ConnectionErrorKind::Unclassified;
  std::optional<std::set<std::string>> capabilities_;  // none: unknown in this state
  bool capabilities_seen_ = false;                     // during the command running now
  std::vector<char> buffer_;
  std::uint64_t mailbox_news_ = 0;
};

}  // namespace mail
