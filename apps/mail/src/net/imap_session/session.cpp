/*
 * Drives one IMAP connection over a transport. Bytes read into a fixed buffer go to the frame
 * reader, and each complete frame is parsed at once. run sends a command's first part and complete
 * reads responses, sending further parts on continuation requests and collecting untagged data
 * under a byte budget until the completion with the command's tag arrives. state_ moves through
 * Authenticated and Selected, and once it is Broken or LoggedOut commands are refused.
 * Capabilities are cached from whatever the server announces, so greet runs before log_in, which
 * chooses from them how a password is sent.
 */
#include "net/imap_session/session.h"

#include <algorithm>
#include <variant>

#include "text_codec/ascii.h"

namespace mail {

using imap::Response;

namespace {

// Examples: 384 MiB reads "384 MiB", 65536 reads "64 KiB", and 1536 reads "1536 bytes" because it
// is no whole number of KiB.
std::string size_text(std::size_t bytes) {
  if (bytes >= mebibyte && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// What holding one parsed response costs besides its bytes, so that a flood
// of tiny lines is bounded as well as a few huge ones.
constexpr std::size_t response_overhead = sizeof(Response);

// How many UID FETCH commands uid_fetch_each keeps on the wire ahead of the
// answer it reads.
constexpr std::size_t fetch_pipeline_depth = 3;

// EXISTS and EXPUNGE arrive as Numbered. VANISHED arrives as Other, whose name keeps the server's
// case, hence the case-blind comparison.
bool tells_of_mailbox_change(const Response& r) {
  if (const auto* n = std::get_if<imap::Numbered>(&r))
    return text_codec::iequals(n->name, "EXISTS") || text_codec::iequals(n->name, "EXPUNGE");
  if (const auto* o = std::get_if<imap::Other>(&r))
    return text_codec::iequals(o->name, "VANISHED");
  return false;
}

}  // namespace

// buffer_ is the 64 KiB chunk each read fills. Its bytes are fed to reader_ straight away, so the
// same chunk serves every read.
Session::Session(std::unique_ptr<Transport> transport, SessionLimits limits)
    : transport_(std::move(transport)),
      limits_(limits),
      reader_(limits.frames),
      buffer_(64 * 1024) {}

// Example: "SELECT failed: NO [NONEXISTENT] Unknown mailbox". With empty text, only the status
// follows.
std::string Session::rejection(const imap::Command& command, const imap::Tagged& done) {
  std::string out = command.name + " failed: " + std::string(imap::status_name(done.status));
  if (!done.text.empty()) out += " " + done.text;
  return out;
}

// A failed write breaks the connection, recorded as TimedOut for a time-out and as Unclassified
// otherwise, and returns the transport's own text.
asio::awaitable<std::expected<void, std::string>> Session::send(std::string_view bytes) {
  auto r = co_await transport_->write_all(bytes);
  if (!r) {
    broke(r.error().kind == TransportError::Kind::TimedOut ? ConnectionErrorKind::TimedOut
                                                           : ConnectionErrorKind::Unclassified);
    co_return std::unexpected(std::move(r.error().text));
  }
  co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<Session::Received, std::string>> Session::next_response() {
  for (;;) {
    // Frames already buffered are returned before anything is read. When one read brings several
    // responses, each call hands out one of them without waiting on the socket.
    auto frame = reader_.next();
    if (!frame) {
      // The frame reader fails on its limits or on a malformed literal announcement. Both are
      // recorded as Limit, and the reader repeats the error from then on.
      broke(ConnectionErrorKind::Limit);
      co_return std::unexpected(frame.error());
    }
    if (*frame) {
      // The count adds back the CRLF the frame reader strips, so hold() charges each response its
      // wire size; "* 3 EXISTS" counts 12.
      const std::size_t bytes = (*frame)->size() + 2;
      auto parsed = imap::parse_response(**frame);
      frame->reset();  // the text is no longer needed once parsed
      if (!parsed) {
        // A frame that does not parse also breaks the connection, and the parser's error string is
        // returned.
        state_ = ConnectionState::Broken;
        co_return std::unexpected(parsed.error());
      }
      // The text of the latest untagged BYE is kept so that a close that follows can be explained.
      if (auto* s = std::get_if<imap::StatusResponse>(&*parsed);
          s && s->status == imap::Status::Bye)
        bye_ = s->text;
      // mailbox_news_ counts every EXISTS, EXPUNGE or VANISHED, whichever command it arrives
      // during.
      if (tells_of_mailbox_change(*parsed)) ++mailbox_news_;
      co_return Received{std::move(*parsed), bytes};
    }
    // The server is waited on only when no whole frame is buffered, and one read takes at most the
    // buffer's size.
    auto n = co_await transport_->read_some(std::span<char>(buffer_.data(), buffer_.size()));
    if (!n) {
      // Example: a close after "* BYE Idle too long" yields the transport's text followed by ":
      // Idle too long".
      broke(n.error().kind == TransportError::Kind::TimedOut ? ConnectionErrorKind::TimedOut
                                                             : ConnectionErrorKind::Unclassified);
      // NB: a server that said BYE before closing has told us why.
      if (bye_ && n.error().kind == TransportError::Kind::ClosedByServer)
        co_return std::unexpected(n.error().text + ": " + *bye_);
      co_return std::unexpected(std::move(n.error().text));
    }
    reader_.feed(std::string_view(buffer_.data(), *n));
  }
}

asio::awaitable<std::expected<Session::Outcome, std::string>> Session::run(imap::Command command) {
  // Commands on a Broken or LoggedOut connection fail at once without touching the transport.
  // parts must hold at least one element; only the first goes out here, and complete sends the
  // rest.
  if (state_ == ConnectionState::Broken || state_ == ConnectionState::LoggedOut)
    co_return std::unexpected(std::string("the IMAP connection is no longer usable"));
  if (auto s = co_await send(command.parts.front()); !s) co_return std::unexpected(s.error());
  co_return co_await complete(command);
}

asio::awaitable<std::expected<Session::Outcome, std::string>> Session::complete(
    const imap::Command& command) {
  Outcome out;
  // capabilities_seen_ tells log_in whether this command's own responses announced capabilities,
  // so it starts false for each command.
  capabilities_seen_ = false;
  // Part 0 has already gone out. Each continuation request releases the next part, as for a
  // synchronising literal.
  std::size_t next_part = 1;
  std::size_t held = 0;
  for (;;) {
    auto received = co_await next_response();
    if (!received) co_return std::unexpected(received.error());
    auto* response = &received->response;
    if (auto* cont = std::get_if<imap::Continuation>(&*response)) {
      (void)cont;
      if (next_part < command.parts.size()) {
        if (auto s = co_await send(command.parts[next_part++]); !s)
          co_return std::unexpected(s.error());
      } else if (command.sasl) {
        // The server's SASL error challenge: an empty response ends the exchange.
        if (auto s = co_await send("\r\n"); !s) co_return std::unexpected(s.error());
      } else {
        // A continuation with nothing left to send leaves the two sides disagreeing about the
        // command, so the connection is given up.
        state_ = ConnectionState::Broken;
        co_return std::unexpected(std::string("unexpected continuation request from the server"));
      }
      continue;
    }
    // Capabilities are noted from every response, the completion included, so an "OK [CAPABILITY
    // …]" completion counts too.
    if (note_capabilities(*response)) capabilities_seen_ = true;
    if (auto* tagged = std::get_if<imap::Tagged>(&*response)) {
      // Completions must arrive in the order the commands were sent. A completion with another tag
      // breaks the connection.
      if (tagged->tag != command.tag) {
        state_ = ConnectionState::Broken;
        co_return std::unexpected("unexpected tagged response " + tagged->tag + " from the server");
      }
      out.done = std::move(*tagged);
      co_return out;
    }
    // NB: a server may send untagged data without end before it completes
    // a command; past the limit the connection is given up.
    if (auto within = hold(held, received->bytes, command.name); !within)
      co_return std::unexpected(within.error());
    // Only untagged responses are kept and charged to the budget; continuations and the completion
    // are not.
    out.untagged.push_back(std::move(*response));
  }
}

asio::awaitable<std::expected<Session::Outcome, std::string>> Session::run_ok(
    imap::Command command) {
  // run takes the command by value, so the tag, name and sasl flag are kept aside for the
  // rejection message. The parts are not needed for it.
  const imap::Command copy{command.tag, command.name, {}, command.sasl};
  auto out = co_await run(std::move(command));
  // A NO or BAD completion becomes an error string such as "SELECT failed: NO …", and the state is
  // left as it was.
  if (out && !out->ok()) co_return std::unexpected(rejection(copy, out->done));
  co_return out;
}

std::expected<void, std::string> Session::hold(std::size_t& held, std::size_t bytes,
                                               const std::string& verb) {
  // held belongs to one command and grows by each untagged response's wire bytes plus a fixed
  // overhead. With command_bytes at 384 MiB, one 300 MiB literal fits, but a second in the same
  // command crosses the limit and breaks the connection.
  held += bytes + response_overhead;
  if (held <= limits_.command_bytes) return {};
  broke(ConnectionErrorKind::Limit);
  return std::unexpected("the server's answer to " + verb + " exceeded the limit of " +
                         size_text(limits_.command_bytes));
}

// broken_kind_ records the reason, and greet and log_in pass it on as the kind of their error.
void Session::broke(ConnectionErrorKind kind) {
  state_ = ConnectionState::Broken;
  broken_kind_ = kind;
}

// Two sources count: an untagged CAPABILITY response, whose text is the list, and a [CAPABILITY …]
// code at the start of a tagged or untagged status text. For "[CAPABILITY IMAP4rev1 AUTH=PLAIN]
// Ready", cutting the word leaves " IMAP4rev1 AUTH=PLAIN", which gives {"AUTH=PLAIN",
// "IMAP4REV1"}. A match replaces the whole cached set.
bool Session::note_capabilities(const Response& response) {
  std::string_view names;
  if (const auto* o = std::get_if<imap::Other>(&response)) {
    if (!text_codec::iequals(o->name, "CAPABILITY")) return false;
    names = o->text;
  } else {
    std::string_view text;
    if (const auto* t = std::get_if<imap::Tagged>(&response))
      text = t->text;
    else if (const auto* st = std::get_if<imap::StatusResponse>(&response))
      text = st->text;
    else
      return false;
    auto code = imap::response_code(text);
    // response_code upper-cases the name, so this exact comparison catches any case the server
    // used.
    if (!code || code->name != "CAPABILITY") return false;
    const std::size_t close = text.find(']');
    names = text.substr(1, close - 1);
    names.remove_prefix(std::min(names.size(), std::string_view("CAPABILITY").size()));
  }
  std::set<std::string> caps;
  for (auto& c : imap::capability_names(names)) caps.insert(std::move(c));
  capabilities_ = std::move(caps);
  return true;
}

asio::awaitable<std::expected<void, ConnectionError>> Session::greet() {
  auto received = co_await next_response();
  if (!received) {
    // A failure that next_response recorded as a time-out or limit keeps its kind. One still
    // Unclassified is reported as a greeting failure.
    const ConnectionErrorKind kind = broken_kind_ == ConnectionErrorKind::Unclassified
                                         ? ConnectionErrorKind::Greeting
                                         : broken_kind_;
    co_return std::unexpected(ConnectionError{kind, received.error()});
  }
  // A greeting such as "* OK [CAPABILITY …] ready" fills the cache, so log_in then needs no
  // CAPABILITY command.
  note_capabilities(received->response);
  // Only an untagged status response counts as a greeting; anything else breaks the connection.
  const auto* status = std::get_if<imap::StatusResponse>(&received->response);
  if (status == nullptr) {
    broke(ConnectionErrorKind::Greeting);
    co_return std::unexpected(
        ConnectionError{ConnectionErrorKind::Greeting, "the server sent no IMAP greeting"});
  }
  switch (status->status) {
    case imap::Status::Ok:
      break;
    case imap::Status::PreAuth:
      // PREAUTH makes log_in return without sending anything.
      state_ = ConnectionState::Authenticated;
      break;
    default: {
      // NB: BYE at the greeting: the server will not serve this client now.
      broke(ConnectionErrorKind::Greeting);
      // NO, BAD and BYE all land here, with the server's text appended, e.g. "the server refused
      // the session: Too many connections".
      std::string text = "the server refused the session";
      if (!status->text.empty()) text += ": " + status->text;
      co_return std::unexpected(ConnectionError{ConnectionErrorKind::Greeting, std::move(text)});
    }
  }
  co_return std::expected<void, ConnectionError>{};
}

asio::awaitable<std::expected<std::set<std::string>, std::string>> Session::capabilities() {
  // note_capabilities inside complete fills the cache, not the returned outcome. When the server
  // names nothing, an empty set is cached so the command is not repeated.
  if (!capabilities_) {
    auto out = co_await run_ok(commands_.capability());
    if (!out) co_return std::unexpected(out.error());
    if (!capabilities_) capabilities_.emplace();  // a server that names none offers none
  }
  // Returns a copy of the cached set.
  co_return *capabilities_;
}

asio::awaitable<std::expected<bool, std::string>> Session::has_capability(std::string_view name) {
  auto caps = co_await capabilities();
  if (!caps) co_return std::unexpected(caps.error());
  // Names in the set are upper-cased, so the name must be given in upper case: "MOVE" matches and
  // "move" does not.
  co_return caps->contains(std::string(name));
}

asio::awaitable<std::expected<void, ConnectionError>> Session::log_in(const ImapLogin& login) {
  using Kind = ConnectionErrorKind;
  // PREAUTH at the greeting has already authenticated the session, so no command is sent.
  if (state_ == ConnectionState::Authenticated) co_return std::expected<void, ConnectionError>{};
  imap::Command command;
  if (login.method == ImapLogin::Method::Password) {
    auto caps = co_await capabilities();
    if (!caps) co_return std::unexpected(ConnectionError{broken_kind_, caps.error()});
    std::expected<imap::Command, std::string> built;
    // For a password, LOGIN is used unless the server says LOGINDISABLED, then AUTHENTICATE PLAIN
    // if it is offered. Failing both, a LogInDisabled error is returned with nothing sent.
    if (!caps->contains("LOGINDISABLED")) {
      built = commands_.login(login.login, login.secret);
    } else if (caps->contains("AUTH=PLAIN")) {
      built = commands_.authenticate_plain(login.login, login.secret);
    } else {
      // NB: the server has said it will not take a password with LOGIN here;
      // sending one anyway would only show it to whoever listens.
      co_return std::unexpected(ConnectionError{
          Kind::LogInDisabled,
          "the server does not accept a password here (LOGINDISABLED) and offers no "
          "AUTHENTICATE PLAIN"});
    }
    // A command the builder cannot make is reported as Unclassified, with nothing sent.
    if (!built) co_return std::unexpected(ConnectionError{Kind::Unclassified, built.error()});
    command = std::move(*built);
  } else {
    command = commands_.authenticate_xoauth2(login.login, login.secret);
  }
  const imap::Command copy{command.tag, command.name, {}, command.sasl};
  auto out = co_await run(std::move(command));
  // Transport, limit and parse failures keep the kind recorded when the connection broke.
  if (!out) co_return std::unexpected(ConnectionError{broken_kind_, out.error()});
  if (!out->ok()) {
    // The kind of refusal is chosen from the completion's response code name, or from "" when it
    // has none. "NO [AUTHENTICATIONFAILED] …" gives "AUTHENTICATIONFAILED".
    auto code = imap::response_code(out->done.text);
    co_return std::unexpected(
        ConnectionError{imap_log_in_refusal(code ? code->name : ""), rejection(copy, out->done)});
  }
  // NB: what is offered changes with the log-in; only what the server said
  // while answering it still holds.
  if (!capabilities_seen_) capabilities_.reset();
  state_ = ConnectionState::Authenticated;
  co_return std::expected<void, ConnectionError>{};
}

asio::awaitable<std::expected<std::vector<imap::ListEntry>, std::string>> Session::list_entries(
    std::string_view reference, std::string_view pattern, bool special_use) {
  // NB: the command is made before the co_await; g++ 12 mishandles a
  // conditional expression's temporary passed into a coroutine.
  imap::Command command = special_use ? commands_.list_special_use(reference, pattern)
                                      : commands_.list(reference, pattern);
  // Every LIST entry is kept with its attributes and delimiter, and other untagged data is
  // dropped.
  auto out = co_await run_ok(std::move(command));
  if (!out) co_return std::unexpected(out.error());
  std::vector<imap::ListEntry> entries;
  for (auto& r : out->untagged)
    if (auto* e = std::get_if<imap::ListEntry>(&r)) entries.push_back(std::move(*e));
  co_return entries;
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> Session::list(
    std::string_view reference, std::string_view pattern) {
  // Only the names are kept, in the order the server sent them.
  auto out = co_await run_ok(commands_.list(reference, pattern));
  if (!out) co_return std::unexpected(out.error());
  std::vector<std::string> names;
  for (auto& r : out->untagged)
    if (auto* e = std::get_if<imap::ListEntry>(&r)) names.push_back(std::move(e->name));
  co_return names;
}

asio::awaitable<std::expected<Session::Outcome, std::string>> Session::select_outcome(
    std::string_view mailbox) {
  // A NO or BAD comes back as an outcome, not an error, so the caller can read its response code.
  // state_ becomes Selected only on OK.
  auto out = co_await run(commands_.select(mailbox));
  if (out && out->ok()) state_ = ConnectionState::Selected;
  co_return out;
}

asio::awaitable<std::expected<void, std::string>> Session::select(std::string_view mailbox) {
  auto out = co_await run_ok(commands_.select(mailbox));
  if (!out) co_return std::unexpected(out.error());
  state_ = ConnectionState::Selected;
  co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<std::vector<std::uint32_t>, std::string>> Session::uid_search(
    imap::Command command) {
  // NB: the answer lists every match on one line: millions of UIDs in a
  // large mailbox. Only that line may grow past the ordinary line limit.
  reader_.allow_long_line("* SEARCH", limits_.search_line);
  auto out = co_await run_ok(std::move(command));
  // The allowance is cleared before the result is examined, so it never outlasts this command,
  // whether the command failed or not.
  reader_.clear_long_line();
  if (!out) co_return std::unexpected(out.error());
  std::vector<std::uint32_t> uids;
  for (auto& r : out->untagged) {
    auto* s = std::get_if<imap::Search>(&r);
    if (s == nullptr) continue;
    // The first SEARCH response's list is moved, and any further ones are appended in order.
    if (uids.empty())
      uids = std::move(s->ids);
    else
      uids.insert(uids.end(), s->ids.begin(), s->ids.end());
  }
  co_return uids;
}

asio::awaitable<std::expected<std::vector<imap::Fetch>, std::string>> Session::uid_fetch(
    std::string_view set, std::string_view items) {
  // Only FETCH responses are kept. An EXISTS or EXPUNGE arriving meanwhile is counted by
  // next_response and dropped here.
  auto out = co_await run_ok(commands_.uid_fetch(set, items));
  if (!out) co_return std::unexpected(out.error());
  std::vector<imap::Fetch> fetched;
  for (auto& r : out->untagged)
    if (auto* f = std::get_if<imap::Fetch>(&r)) fetched.push_back(std::move(*f));
  co_return fetched;
}

asio::awaitable<std::expected<void, std::string>> Session::uid_fetch_each(
    std::span<const std::string> sets, std::string_view items,
    const std::function<void(std::vector<imap::Fetch>)>& answer) {
  // The callback always asks for more, so every set is fetched.
  co_return co_await uid_fetch_while(sets, items, [&](std::vector<imap::Fetch> fetched) {
    answer(std::move(fetched));
    return true;
  });
}

asio::awaitable<std::expected<void, std::string>> Session::uid_fetch_while(
    std::span<const std::string> sets, std::string_view items,
    const std::function<bool(std::vector<imap::Fetch>)>& answer) {
  if (state_ == ConnectionState::Broken || state_ == ConnectionState::LoggedOut)
    co_return std::unexpected(std::string("the IMAP connection is no longer usable"));
  // One UID FETCH per set, all built before anything is sent. With no sets nothing is sent and the
  // call succeeds.
  std::vector<imap::Command> commands;
  commands.reserve(sets.size());
  for (const std::string& set : sets) commands.push_back(commands_.uid_fetch(set, items));
  // NB: the next command goes out before the answer in front of it is read,
  // so the server works on it while this side reads; each answer is still
  // read, bounded and judged on its own.
  std::size_t sent = 0;
  const auto send_next = [&]() -> asio::awaitable<std::expected<void, std::string>> {
    co_return co_await send(commands[sent++].parts.front());
  };
  // Up to fetch_pipeline_depth commands go out before any answer is read.
  while (sent < commands.size() && sent < fetch_pipeline_depth)
    if (auto s = co_await send_next(); !s) co_return std::unexpected(s.error());
  bool going = true;
  // sent grows inside the loop, so the bound is read again on each pass. Trace for five sets: 0, 1
  // and 2 go out; completing 0 sends 3 and completing 1 sends 4; then 2, 3 and 4 are only read.
  for (std::size_t i = 0; i < sent; ++i) {
    const imap::Command& command = commands[i];
    auto out = co_await complete(command);
    if (!out) co_return std::unexpected(out.error());
    // A NO or BAD ends the whole call with its rejection, and answers already handed to the
    // callback stay with it.
    if (!out->ok()) co_return std::unexpected(rejection(command, out->done));
    if (going && sent < commands.size())
      if (auto s = co_await send_next(); !s) co_return std::unexpected(s.error());
    std::vector<imap::Fetch> fetched;
    for (auto& r : out->untagged)
      if (auto* f = std::get_if<imap::Fetch>(&r)) fetched.push_back(std::move(*f));
    // Once answer returns false, no more commands are sent. Those already on the wire are still
    // completed and passed to answer, so it may be called after it said stop.
    if (!answer(std::move(fetched))) going = false;
  }
  co_return std::expected<void, std::string>{};
}

asio::awaitable<void> Session::log_out() {
  if (state_ != ConnectionState::Broken && state_ != ConnectionState::LoggedOut) {
    // The LOGOUT outcome is ignored. The server's BYE, if any, is noted by next_response.
    auto out = co_await run(commands_.logout());
    (void)out;
  }
  // The state is LoggedOut even when LOGOUT failed or was never sent, so every later command is
  // refused.
  state_ = ConnectionState::LoggedOut;
}

}  // namespace mail
