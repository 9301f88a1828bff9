/*
 * Implements an SMTP client as a state machine that does no I/O itself. The caller feeds received
 * bytes to receive, reports a hang-up with closed and a finished handshake with tls_ready. It
 * calls next until it gets Done or Failed; next returns queued command bytes, body chunks, a
 * request for more input or a request to start TLS. Replies from the parser are dispatched by
 * state to the opening, auth, transaction and closing handlers, each of which queues the next
 * command and moves state_ on. DataEncoder normalises line ends and dot-stuffs the body.
 */
#include "net/smtp/client.h"

#include <algorithm>
#include <charconv>

#include "net/errors/connection_error.h"
#include "net/smtp/address.h"
#include "text_codec/base64.h"
#include "text_codec/sasl.h"

namespace mail::smtp {
namespace {

// Message bytes per body Write; the encoded chunk can be longer by the added CRs and dots.
constexpr std::size_t body_chunk = 256 * 1024;

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Splits on runs of spaces and tabs only, dropping empty words, so a leading or doubled blank adds
// nothing.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::string_view mechanism_name(Mechanism m) {
  switch (m) {
    case Mechanism::Plain:
      return "PLAIN";
    case Mechanism::Login:
      return "LOGIN";
    case Mechanism::XOAuth2:
      return "XOAUTH2";
  }
  return "";
}

bool Capabilities::has(std::string_view keyword) const {
  // Keywords are stored upper-cased, so has("starttls") matches a server that wrote StartTLS.
  return keywords.contains(upper(keyword));
}

bool Capabilities::offers(Mechanism m) const {
  return auth_mechanisms.contains(std::string(mechanism_name(m)));
}

Capabilities parse_capabilities(const Reply& reply) {
  Capabilities caps;
  // The first line is the server's greeting name; extensions follow.
  for (std::size_t i = 1; i < reply.lines.size(); ++i) {
    std::string_view line = reply.lines[i];
    std::string_view keyword = line;
    std::string_view params;
    // NB: some old servers write "AUTH=LOGIN PLAIN"; accept it like "AUTH".
    const std::size_t sep = line.find_first_of(" =");
    if (sep != std::string_view::npos) {
      keyword = line.substr(0, sep);
      params = line.substr(sep + 1);
    }
    // "AUTH=LOGIN PLAIN" splits at '=' into AUTH and "LOGIN PLAIN"; "SIZE 35882577" sets the
    // limit.
    const std::string key = upper(keyword);
    if (key.empty()) continue;
    caps.keywords.insert(key);
    if (key == "AUTH") {
      for (auto w : words(params)) caps.auth_mechanisms.insert(upper(w));
    } else if (key == "SIZE") {
      auto ws = words(params);
      if (!ws.empty()) {
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(ws[0].data(), ws[0].data() + ws[0].size(), n);
        // The whole first word must be a number above zero: "10M", "0" or a bare SIZE leave
        // size_limit empty while SIZE stays among the keywords.
        if (ec == std::errc() && p == ws[0].data() + ws[0].size() && n > 0) caps.size_limit = n;
      }
    }
  }
  return caps;
}

// State carries across calls, so a CR ending one chunk and an LF starting the next still make one
// CRLF. Bare CR and bare LF both become CRLF, and a '.' at line start is doubled: "a\r" then
// "\n.b" give "a\r\n..b".
void DataEncoder::encode(std::string_view in, std::string& out) {
  out.reserve(out.size() + in.size() + in.size() / 64 + 8);
  for (char c : in) {
    if (pending_cr_) {
      pending_cr_ = false;
      out += "\r\n";
      line_start_ = true;
      if (c == '\n') continue;  // CR LF: already written
    }
    if (c == '\r') {
      pending_cr_ = true;
      continue;
    }
    if (c == '\n') {
      out += "\r\n";
      line_start_ = true;
      continue;
    }
    if (line_start_ && c == '.') out += '.';
    line_start_ = false;
    out += c;
  }
}

void DataEncoder::finish(std::string& out) {
  if (pending_cr_) {
    pending_cr_ = false;
    out += "\r\n";
    line_start_ = true;
  }
  // Ends an unterminated last line before the terminator: "hi" gives "hi\r\n.\r\n", and "hi\n"
  // gives the same.
  if (!line_start_) out += "\r\n";
  out += ".\r\n";
  line_start_ = true;
}

std::string encode_data(std::string_view message) {
  DataEncoder e;
  std::string out;
  e.encode(message, out);
  e.finish(out);
  return out;
}

Client::Client(ClientOptions options) : opt_(std::move(options)) {}

void Client::receive(std::string_view bytes) {
  parser_.feed(bytes);
}

void Client::closed() {
  closed_ = true;
}

void Client::fail(std::string text, FailureKind kind) {
  state_ = State::Failed;
  error_ = std::move(text);
  failure_kind_ = kind;
  // Queued commands are dropped so nothing more is written; Failed is final and next reports it on
  // every call.
  out_.clear();
}

void Client::send_command(std::string line) {
  out_ += line;
  out_ += "\r\n";
}

void Client::tls_ready() {
  // Ignored outside AwaitTls. The fresh parser below discards whatever arrived in the clear.
  if (state_ != State::AwaitTls) return;
  // RFC 3207 §4.2: forget everything learned before TLS and ask again.
  caps_ = {};
  parser_ = ReplyParser{};
  send_command("EHLO " + opt_.helo_name);
  state_ = State::EhloTls;
}

Client::Step Client::next() {
  // Each pass first hands out queued bytes, then acts on states that need no reply, then consumes
  // one reply; a handler that queues a command is picked up by the next pass.
  for (;;) {
    if (state_ == State::Failed) return Failed{error_, failure_kind_};
    if (!out_.empty()) {
      Write w{std::move(out_)};
      // Cleared explicitly so the moved-from string is known to be empty.
      out_.clear();
      return w;
    }
    switch (state_) {
      case State::Done:
        return Done{noop_accepted_};
      case State::AwaitTls:
        return StartTls{};
      case State::Body: {
        const std::string_view msg = opt_.message;
        // A 600 KiB message goes out as 256, 256 and 88 KiB chunks; the last one also carries the
        // terminator. An empty message finishes on the first pass.
        const std::size_t n = std::min(body_chunk, msg.size() - body_pos_);
        std::string chunk;
        encoder_.encode(msg.substr(body_pos_, n), chunk);
        body_pos_ += n;
        if (body_pos_ == msg.size()) {
          encoder_.finish(chunk);
          state_ = State::DataEnd;
        }
        data_written_ += chunk.size();
        return Write{std::move(chunk)};
      }
      default:
        break;
    }
    auto reply = parser_.next();
    // No complete reply yet: either more bytes are needed or the connection is gone.
    if (!reply) {
      if (closed_ && state_ == State::Quit && !opt_.quit_must_succeed) {
        state_ = State::Done;  // the server hung up instead of answering QUIT
        continue;
      }
      if (closed_) {
        fail("connection closed by the SMTP server");
        continue;
      }
      return Read{};
    }
    if (!*reply) {
      fail(reply->error());
      continue;
    }
    on_reply(**reply);
  }
}

// Replies arriving in states that send no command fall through to a failure.
void Client::on_reply(const Reply& r) {
  switch (state_) {
    case State::Greeting:
    case State::Ehlo:
    case State::EhloTls:
    case State::StartTlsReply:
      return on_opening_reply(r);
    case State::AuthPlain:
    case State::AuthLoginUser:
    case State::AuthLoginPass:
    case State::AuthLoginDone:
    case State::AuthXOAuth2:
    case State::AuthXOAuth2Error:
      return on_auth_reply(r);
    case State::MailFrom:
    case State::RcptTo:
    case State::Data:
    case State::DataEnd:
      return on_transaction_reply(r);
    case State::Noop:
    case State::Quit:
      return on_closing_reply(r);
    case State::AwaitTls:
    case State::Body:
    case State::Done:
    case State::Failed:
      break;
  }
  return fail("unexpected SMTP reply: " + r.to_string());
}

// Greeting, EHLO (before and after TLS) and the STARTTLS reply.
void Client::on_opening_reply(const Reply& r) {
  if (state_ == State::Greeting) {
    if (r.code != 220)
      return fail(
          "SMTP server refused the session: " + r.to_string(),
          r.code >= 400 && r.code < 500 ? FailureKind::ServerUnavailable : FailureKind::Greeting);
    send_command("EHLO " + opt_.helo_name);
    state_ = State::Ehlo;
    return;
  }
  if (state_ == State::Ehlo || state_ == State::EhloTls) return after_ehlo(r);
  // State::StartTlsReply
  if (r.code != 220)
    return fail("STARTTLS rejected: " + r.to_string(), FailureKind::StartTlsRefused);
  // RFC 3207 §5 and the response-injection attacks: nothing may follow
  // the STARTTLS reply in the clear. Such bytes are an error, never
  // replies to the commands sent over TLS.
  if (parser_.buffered() != 0) {
    return fail("SMTP server sent data after the STARTTLS reply before TLS started");
  }
  state_ = State::AwaitTls;
}

// AUTH PLAIN, LOGIN (user, then password) and XOAUTH2 with its error challenge.
void Client::on_auth_reply(const Reply& r) {
  switch (state_) {
    case State::AuthPlain:
    case State::AuthLoginDone:
      if (r.code != 235)
        return fail("authentication failed: " + r.to_string(), mail::smtp_auth_refusal(r.code));
      return after_auth();
    case State::AuthLoginUser:
      if (r.code != 334)
        return fail("authentication failed: " + r.to_string(), mail::smtp_auth_refusal(r.code));
      // LOGIN answers each 334 prompt with one base64 value: first the login, then the secret.
      send_command(text_codec::base64_encode(opt_.credentials->login));
      state_ = State::AuthLoginPass;
      return;
    case State::AuthLoginPass:
      if (r.code != 334)
        return fail("authentication failed: " + r.to_string(), mail::smtp_auth_refusal(r.code));
      send_command(text_codec::base64_encode(opt_.credentials->secret));
      state_ = State::AuthLoginDone;
      return;
    case State::AuthXOAuth2:
      if (r.code == 235) return after_auth();
      if (r.code == 334) {
        // The server explains the failure in a challenge; an empty answer
        // ends the exchange with the final (negative) reply.
        send_command("");
        state_ = State::AuthXOAuth2Error;
        return;
      }
      return fail("authentication failed: " + r.to_string(), mail::smtp_auth_refusal(r.code));
    default:  // State::AuthXOAuth2Error
      // Whatever follows the empty answer ends in failure, since the exchange has already gone
      // wrong.
      return fail("authentication failed: " + r.to_string(), mail::smtp_auth_refusal(r.code));
  }
}

// MAIL FROM, each RCPT TO, DATA and the end of the message.
void Client::on_transaction_reply(const Reply& r) {
  switch (state_) {
    case State::MailFrom:
      if (!r.positive()) return fail("sender rejected: " + r.to_string());
      rcpt_index_ = 0;
      return send_rcpt();
    case State::RcptTo:
      // The first rejected recipient ends the whole session; no message is sent to the others.
      if (!r.positive()) {
        return fail("recipient " + opt_.envelope->recipients[rcpt_index_] +
                    " rejected: " + r.to_string());
      }
      ++rcpt_index_;
      if (rcpt_index_ < opt_.envelope->recipients.size()) return send_rcpt();
      send_command("DATA");
      state_ = State::Data;
      return;
    case State::Data:
      if (r.code != 354) return fail("DATA rejected: " + r.to_string());
      // The body starts at its first byte with a fresh encoder, at line start.
      body_pos_ = 0;
      encoder_ = DataEncoder{};
      state_ = State::Body;
      return;
    default:  // State::DataEnd
      if (!r.positive()) return fail("message rejected: " + r.to_string());
      return after_transaction();
  }
}

// NOOP (a verification's last check) and QUIT.
void Client::on_closing_reply(const Reply& r) {
  if (state_ == State::Noop) {
    // A rejected NOOP is only recorded for Done; the session still closes with QUIT.
    if (!r.positive()) noop_accepted_ = false;
    return send_quit();
  }
  // With quit_must_succeed unset, a negative QUIT reply still ends in Done.
  if (!r.positive() && opt_.quit_must_succeed) return fail("QUIT failed: " + r.to_string());
  state_ = State::Done;
}

void Client::after_ehlo(const Reply& r) {
  if (!r.positive()) return fail("EHLO rejected: " + r.to_string());
  // After TLS this replaces the capabilities learned in the clear.
  caps_ = parse_capabilities(r);
  // Only the first EHLO leads to STARTTLS; the EHLO sent over TLS goes on to authentication.
  if (state_ == State::Ehlo && opt_.tls == TlsMode::StartTls) {
    if (!caps_.has("STARTTLS")) {
      return fail("SMTP server does not offer STARTTLS", FailureKind::StartTlsNotOffered);
    }
    send_command("STARTTLS");
    state_ = State::StartTlsReply;
    return;
  }
  start_auth();
}

void Client::start_auth() {
  // Without credentials, authentication is skipped entirely.
  if (!opt_.credentials) return after_auth();
  // opt_.mechanisms is the order of preference; the first one the server offers wins.
  for (Mechanism m : opt_.mechanisms) {
    if (caps_.offers(m)) {
      chosen_ = m;
      break;
    }
  }
  if (!chosen_) return fail("No compatible authentication mechanism was found");
  const auto& c = *opt_.credentials;
  switch (*chosen_) {
    case Mechanism::Plain:
      send_command("AUTH PLAIN " + text_codec::plain_initial_response(c.login, c.secret));
      state_ = State::AuthPlain;
      return;
    case Mechanism::Login:
      send_command("AUTH LOGIN");
      state_ = State::AuthLoginUser;
      return;
    case Mechanism::XOAuth2:
      send_command("AUTH XOAUTH2 " + text_codec::xoauth2_initial_response(c.login, c.secret));
      state_ = State::AuthXOAuth2;
      return;
  }
}

void Client::after_auth() {
  if (opt_.envelope) return start_transaction();
  after_transaction();
}

void Client::start_transaction() {
  const auto& env = *opt_.envelope;
  // All addresses are checked before MAIL FROM is sent, so one bad recipient fails the session
  // with nothing sent, and CR or LF can never reach a command.
  auto sender = parse_plain_address(env.sender);
  if (!sender) return fail("invalid sender address: " + sender.error());
  if (env.recipients.empty()) return fail("no recipients");
  for (const auto& rcpt : env.recipients) {
    if (auto ok = parse_plain_address(rcpt); !ok) {
      return fail("invalid recipient address: " + ok.error());
    }
  }
  // An estimate of the size on the wire (RFC 1870 §6): dot-stuffing and line
  // ends can only add bytes, so the raw length is a lower bound.
  if (caps_.size_limit && opt_.message.size() > *caps_.size_limit) {
    return fail("message of " + std::to_string(opt_.message.size()) +
                " bytes is larger than the SMTP server accepts (" +
                std::to_string(*caps_.size_limit) + " bytes)");
  }
  std::string cmd = "MAIL FROM:<" + *sender + ">";
  // The declared size is the raw message length, not the encoded length.
  if (caps_.has("SIZE")) cmd += " SIZE=" + std::to_string(opt_.message.size());
  send_command(std::move(cmd));
  state_ = State::MailFrom;
}

void Client::send_rcpt() {
  // The recipient text goes out as given; start_transaction has already validated every one.
  send_command("RCPT TO:<" + opt_.envelope->recipients[rcpt_index_] + ">");
  state_ = State::RcptTo;
}

void Client::after_transaction() {
  // When requested, NOOP adds a final check before QUIT.
  if (opt_.noop) {
    send_command("NOOP");
    state_ = State::Noop;
    return;
  }
  send_quit();
}

void Client::send_quit() {
  send_command("QUIT");
  state_ = State::Quit;
}

}  // namespace mail::smtp
