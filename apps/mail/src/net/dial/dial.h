#pragma once
// Opening a connection to a mail server: resolve the host, connect over TCP,
// and secure the stream with TLS (at once for implicit TLS, or later after
// STARTTLS). Each step ends by a given time and fails with the kind of what
// went wrong; the callers word the texts for their protocol.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

#include "net/errors/connection_error.h"

namespace mail::dial {

using Stream = asio::ssl::stream<asio::ip::tcp::socket>;
using Clock = std::chrono::steady_clock;

// Why a connection could not be opened or secured.
struct Failed {
  enum class Stage { Tcp, ServerName, Tls };
  Stage stage = Stage::Tcp;
  ConnectionErrorKind kind = ConnectionErrorKind::Unclassified;
  // The resolver's, the system's or OpenSSL's text; empty when the time ran
  // out (kind TimedOut).
  std::string detail;
  // The server ended the stream during the TLS handshake.
  bool closed = false;
};

// Resolves `host` and connects the stream's socket to the first of its
// addresses that accepts, all before `until`.
asio::awaitable<std::expected<void, Failed>> connect(Stream& stream, const std::string& host,
                                                     std::uint16_t port, Clock::time_point until);

// Checks `host` as a TLS server name, sets SNI and the verification of the
// server's certificate for it, and runs the client handshake before `until`.
// Only a certificate that failed verification is CertificateUntrusted; any
// other handshake failure is TlsHandshake.
asio::awaitable<std::expected<void, Failed>> secure(Stream& stream, const std::string& host,
                                                    Clock::time_point until);

// True for the errors by which a server ends a stream: end of file, a reset,
// a TLS stream cut short.
[[nodiscard]] bool is_closed(const std::error_code& ec);

}  // namespace mail::dial
