#pragma once
// The live connector: TLS over TCP with time limits, run on a caller's
// io_context.

#include <asio/any_io_executor.hpp>
#include <asio/ssl/context.hpp>
#include <memory>
#include <string_view>

#include "net/imap_session/limits.h"
#include "net/imap_session/transport.h"

namespace mail {

// Opens TLS connections on `executor` (a strand is used per connection),
// verifying the server against `tls`. Resolving, connecting and the TLS
// handshake are bounded by limits.connect; each read and write by
// limits.response; all connections of the connector together by the
// request's deadline (limits.request and limits.min_rate).
[[nodiscard]] std::unique_ptr<Connector> make_tls_connector(asio::any_io_executor executor,
                                                            std::shared_ptr<asio::ssl::context> tls,
                                                            ConnectionLimits limits);

// The text of every time-limit error.
inline constexpr std::string_view timed_out_text =
    "connection timed out — the server didn't respond";

}  // namespace mail
