#pragma once
// What an IMAP session runs over: a byte stream that can be read and written
// asynchronously. The live one is TLS over TCP with time limits; tests use an
// in-memory transcript.

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "net/errors/connection_error.h"
#include "net/imap_session/limits.h"

namespace mail {

inline constexpr std::string_view closed_by_server = "connection closed by the server";

// Why a read or write failed. The session acts on the kind; the text is what
// the user reads.
struct TransportError {
  enum class Kind {
    Other,
    ClosedByServer,  // the server ended the stream (end of file, reset, TLS truncation)
    TimedOut,        // a time limit ran out
  };
  Kind kind = Kind::Other;
  std::string text;

  // The end of the stream, worded as closed_by_server.
  [[nodiscard]] static TransportError closed() {
    return {Kind::ClosedByServer, std::string(closed_by_server)};
  }
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Some bytes (at least one), or an error; the end of the stream is an error
  // as well (TransportError::closed()).
  virtual asio::awaitable<std::expected<std::size_t, TransportError>> read_some(
      std::span<char> buffer) = 0;
  virtual asio::awaitable<std::expected<void, TransportError>> write_all(
      std::string_view bytes) = 0;

  // A long-lived connection's next exchange: the time a request may take
  // starts again from now.
  virtual void begin_exchange() {}
  // Until the next write, reads wait for the server without a time limit of
  // their own (a client waiting for news, whose caller bounds that wait). One
  // write may go out while such a read is pending.
  virtual void wait_quietly() {}
};

// Why opening a connection failed; connect_and_log_in turns it into the
// user's text. The kind says what failed (lookup, refusal, time limit, a
// certificate that did not verify …); a connector that cannot tell leaves it
// unclassified and the text is worded by its words.
struct ConnectError {
  enum class Stage { Tcp, ServerName, Tls };
  Stage stage = Stage::Tcp;
  std::string text;
  ConnectionErrorKind kind = ConnectionErrorKind::Unclassified;
};

// Opens a connection that speaks TLS from its first byte.
class Connector {
 public:
  virtual ~Connector() = default;
  virtual asio::awaitable<std::expected<std::unique_ptr<Transport>, ConnectError>> connect(
      const std::string& host, std::uint16_t port) = 0;
  // What a session over its connections may hold.
  [[nodiscard]] virtual SessionLimits session_limits() const { return {}; }
};

}  // namespace mail
