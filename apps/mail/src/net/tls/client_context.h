#pragma once
// The TLS client configuration shared by the engine's connections: OpenSSL
// through asio::ssl, TLS 1.2 and 1.3 only, peer verification against the
// trust of tls.h, host-name verification and SNI per stream.

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace mail::tls {

// Builds a client context. Fails when OpenSSL refuses the configuration or
// when the extra CA file is named but unreadable or holds no certificate.
[[nodiscard]] std::expected<std::shared_ptr<asio::ssl::context>, std::string> make_client_context();

// What make_client_context would refuse of the extra CA file (unreadable,
// or no certificate in it), found without reading the built-in roots.
[[nodiscard]] std::expected<void, std::string> check_extra_ca();

// A client context made on first use, by whichever thread asks first, and
// the same one (or the same error) for every later use: reading the built-in
// roots takes tens of milliseconds that a start need not wait for.
class ClientContextOnce {
 public:
  [[nodiscard]] std::expected<std::shared_ptr<asio::ssl::context>, std::string> get();

 private:
  std::once_flag once_;
  std::expected<std::shared_ptr<asio::ssl::context>, std::string> made_ =
      std::unexpected(std::string("TLS setup not made"));
};

// Sets SNI and host-name verification for one connection to `host`, before
// its handshake. IP literals get address verification and no SNI.
[[nodiscard]] std::expected<void, std::string> prepare_client_stream(
    asio::ssl::stream<asio::ip::tcp::socket>& stream, const std::string& host);

}  // namespace mail::tls
