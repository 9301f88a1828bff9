// The TLS connector against listeners on 127.0.0.1 that never get as far as
// TLS: each way the handshake ends has its own text.
#include "net/imap_session/tls_connector.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <exception>
#include <optional>

#include "net/tls/client_context.h"

using namespace mail;
using tcp = asio::ip::tcp;

// Each case listens on a loopback port the system picks (port 0) and either drops the accepted
// socket at once or holds it without writing, so the handshake never completes.
TEST(TlsConnector, NamesAServerThatClosesAndOneThatNeverAnswers) {
  struct Case {
    std::string name;
    bool close_at_once;
    std::string text;
    ConnectionErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"closes at once", true, "connection closed by the server",
       ConnectionErrorKind::TlsHandshake},
      {"never answers", false, std::string(timed_out_text), ConnectionErrorKind::TimedOut},
  };
  auto context = tls::make_client_context();
  ASSERT_TRUE(context) << context.error();
  for (const auto& c : cases) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::optional<tcp::socket> held;
    // A socket left in the handler closes when the handler returns; one moved into held stays open
    // and silent, so only the 300 ms response limit ends the wait.
    acceptor.async_accept([&](std::error_code ec, tcp::socket socket) {
      if (!ec && !c.close_at_once) held.emplace(std::move(socket));
    });
    ConnectionLimits limits;
    limits.response = std::chrono::milliseconds(300);
    auto connector = make_tls_connector(io.get_executor(), *context, limits);

    std::optional<std::expected<std::unique_ptr<Transport>, ConnectError>> result;
    asio::co_spawn(io, connector->connect("127.0.0.1", acceptor.local_endpoint().port()),
                   [&](std::exception_ptr e, auto r) {
                     if (e) std::rethrow_exception(e);
                     result.emplace(std::move(r));
                   });
    // run returns once the one accept and the connect coroutine have both finished.
    io.run();
    ASSERT_TRUE(result) << c.name;
    ASSERT_FALSE(*result) << c.name;
    // Both ways end at the Tls stage, but each has its own text and kind.
    EXPECT_EQ(result->error().stage, ConnectError::Stage::Tls) << c.name;
    EXPECT_EQ(result->error().text, c.text) << c.name;
    EXPECT_EQ(result->error().kind, c.kind) << c.name;
  }
}
