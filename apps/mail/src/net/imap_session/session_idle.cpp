// IDLE (RFC 2177): the server tells of changes as they happen until the
// client says DONE. The wait for news is a read without a time limit; DONE
// goes out from beside it, either when news came or when it is time to renew.
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>

#include "net/imap_session/session.h"
#include "net/imap_session/tls_connector.h"

namespace mail {
namespace {

using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::string_view done_line = "DONE\r\n";

}  // namespace

asio::awaitable<std::expected<Session::IdleOutcome, std::string>> Session::idle(
    const std::function<bool(const imap::Response&)>& wakes, IdleTimes times) {
  using Step = std::expected<void, std::string>;
  if (state_ == ConnectionState::Broken || state_ == ConnectionState::LoggedOut)
    co_return std::unexpected(std::string("the IMAP connection is no longer usable"));
  transport_->begin_exchange();
  auto command = commands_.build("IDLE", {});
  if (!command) co_return std::unexpected(command.error());
  if (auto s = co_await send(command->parts.front()); !s) co_return std::unexpected(s.error());

  IdleOutcome out;
  std::size_t held = 0;
  const auto wrong_tag = [&](const imap::Tagged& tagged) {
    state_ = ConnectionState::Broken;
    return "unexpected tagged response " + tagged.tag + " from the server";
  };

  // Up to the continuation; a completion instead is the server's refusal.
  for (;;) {
    auto received = co_await next_response();
    if (!received) co_return std::unexpected(received.error());
    imap::Response& r = received->response;
    if (std::holds_alternative<imap::Continuation>(r)) break;
    if (auto* tagged = std::get_if<imap::Tagged>(&r)) {
      if (tagged->tag != command->tag) co_return std::unexpected(wrong_tag(*tagged));
      out.done = std::move(*tagged);
      co_return out;
    }
    if (auto within = hold(held, received->bytes, command->name); !within)
      co_return std::unexpected(within.error());
    if (wakes(r)) out.woke = true;
  }

  // NB: DONE goes out once, from whichever side comes to it first; both
  // run on the connection's executor, one after the other.
  bool done_sent = false;
  const auto say_done = [&]() -> asio::awaitable<Step> {
    if (done_sent) co_return Step{};
    done_sent = true;
    co_return co_await send(done_line);
  };
  asio::steady_timer timer(co_await asio::this_coro::executor);

  if (out.woke) {
    if (auto s = co_await say_done(); !s) co_return std::unexpected(s.error());
  } else {
    transport_->wait_quietly();
  }

  const auto read = [&]() -> asio::awaitable<Step> {
    for (;;) {
      auto received = co_await next_response();
      if (!received) co_return std::unexpected(received.error());
      imap::Response& r = received->response;
      if (auto* tagged = std::get_if<imap::Tagged>(&r)) {
        if (tagged->tag != command->tag) co_return std::unexpected(wrong_tag(*tagged));
        out.done = std::move(*tagged);
        co_return Step{};
      }
      if (std::holds_alternative<imap::Continuation>(r)) {
        state_ = ConnectionState::Broken;
        co_return std::unexpected(std::string("unexpected continuation request from the server"));
      }
      if (auto within = hold(held, received->bytes, command->name); !within)
        co_return std::unexpected(within.error());
      if (wakes(r)) {
        out.woke = true;
        if (auto s = co_await say_done(); !s) co_return std::unexpected(s.error());
      }
    }
  };
  // Ends only by failing: DONE's answer did not come in time. When the read
  // ends first this side is cancelled (its timer wait aborted).
  const auto renew = [&]() -> asio::awaitable<Step> {
    if (!done_sent) {
      timer.expires_after(times.renew);
      auto [ec] = co_await timer.async_wait(use_tuple);
      if (ec) co_return Step{};
      if (auto s = co_await say_done(); !s) co_return std::unexpected(s.error());
    }
    timer.expires_after(times.answer);
    auto [ec] = co_await timer.async_wait(use_tuple);
    if (ec) co_return Step{};
    broke(ConnectionErrorKind::TimedOut);
    co_return std::unexpected(std::string(timed_out_text));
  };
  auto ended = co_await (read() || renew());
  Step step = ended.index() == 0 ? std::move(std::get<0>(ended)) : std::move(std::get<1>(ended));
  if (!step) co_return std::unexpected(step.error());
  if (ended.index() == 1) {
    broke(ConnectionErrorKind::Unclassified);
    co_return std::unexpected(std::string("IDLE ended without an answer"));
  }
  co_return out;
}

}  // namespace mail
