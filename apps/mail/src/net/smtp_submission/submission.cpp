/*
 * Turns an account, its credential and a draft into one SMTP submission. smtp_endpoint and
 * smtp_client_options derive the connection and login settings, build_envelope adds the sender and
 * recipients, and submit_message runs smtp::converse with them. A failed conversation is mapped
 * through smtp_failure. send_message runs the same coroutine on a private io_context and blocks
 * for its result.
 */
#include "net/smtp_submission/submission.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "message/assembly/recipients.h"
#include "net/errors/connection_error.h"
#include "net/smtp/address.h"
#include "net/tls/client_context.h"
#include "net/tls/tls.h"
#include "text_codec/ascii.h"

namespace mail {
namespace {

using text_codec::trim;

}  // namespace

SmtpEndpoint smtp_endpoint(const AccountSettings& settings) {
  SmtpEndpoint e;
  e.host = std::string(trim(settings.smtp_host));
  // For example, port 0 becomes 465 and so implicit TLS, while 587 gives STARTTLS.
  e.port = settings.smtp_port == 0 ? default_smtp_port : settings.smtp_port;
  // NB: the settings' SMTP TLS switch is not consulted; the port decides.
  e.tls = e.port == 465 ? smtp::TlsMode::Implicit : smtp::TlsMode::StartTls;
  return e;
}

smtp::Credentials smtp_credentials(const Credential& credential) {
  // A password credential supplies its password as the secret; otherwise the OAuth access token is
  // used, which XOAUTH2 expects.
  if (auto* p = std::get_if<Credential::Password>(&credential.value))
    return {p->login, p->password};
  const auto& o = std::get<Credential::OAuth>(credential.value);
  return {o.login, o.access_token};
}

std::vector<smtp::Mechanism> smtp_mechanisms(const Credential& credential) {
  if (std::holds_alternative<Credential::OAuth>(credential.value)) {
    return {smtp::Mechanism::XOAuth2};
  }
  // NB: PLAIN first. Servers commonly offer PLAIN alone; LOGIN only where
  // PLAIN is missing.
  return {smtp::Mechanism::Plain, smtp::Mechanism::Login};
}

smtp::ClientOptions smtp_client_options(const SmtpEndpoint& endpoint,
                                        const Credential& credential) {
  smtp::ClientOptions options;
  options.helo_name = smtp::default_helo_name();
  options.tls = endpoint.tls;
  // noop and quit_must_succeed stay false, and envelope and message stay empty until a caller such
  // as submit_message fills them.
  options.credentials = smtp_credentials(credential);
  options.mechanisms = smtp_mechanisms(credential);
  return options;
}

Failure smtp_failure(const smtp::Client::Failed& failure) {
  // Kind and raw text pass unchanged into a ConnectionError; describe_smtp_failure returns the
  // message this Failure carries.
  return Failure(ConnectionError{failure.kind, failure.error});
}

std::string describe_smtp_failure(const smtp::Client::Failed& failure) {
  return smtp_failure(failure).message;
}

std::expected<smtp::Envelope, std::string> build_envelope(const AccountSettings& settings,
                                                          const DraftData& draft) {
  smtp::Envelope envelope;
  auto sender = smtp::parse_plain_address(trim(settings.email));
  // An invalid sender fails the whole envelope, while a recipient that parse_plain_address rejects
  // is only dropped: a To field with one accepted and one rejected address yields one recipient.
  if (!sender) return std::unexpected("invalid From address: " + sender.error());
  envelope.sender = std::move(*sender);
  for (const std::string* field : {&draft.to, &draft.cc, &draft.bcc}) {
    for (const Address& a : parse_recipients(*field)) {
      if (auto ok = smtp::parse_plain_address(trim(a.email)))
        envelope.recipients.push_back(std::move(*ok));
    }
  }
  if (envelope.recipients.empty()) return std::unexpected(std::string("no valid recipients"));
  return envelope;
}

asio::awaitable<std::expected<std::uint64_t, Failure>> submit_message(
    const AccountSettings& settings, const Credential& credential, const DraftData& draft,
    std::string_view mime, std::shared_ptr<asio::ssl::context> tls, smtp::SessionLimits limits) {
  const SmtpEndpoint endpoint = smtp_endpoint(settings);
  // All local checks (host, server name and envelope) run before any connection is opened.
  if (endpoint.host.empty()) co_return std::unexpected(std::string("no SMTP host"));
  if (auto name = tls::check_server_name(endpoint.host); !name) {
    co_return std::unexpected(describe_connection_error(name.error()));
  }
  smtp::ClientOptions options = smtp_client_options(endpoint, credential);
  auto envelope = build_envelope(settings, draft);
  if (!envelope) co_return std::unexpected(envelope.error());
  options.envelope = std::move(*envelope);
  // The view points into the caller's mime, which lives until converse returns because converse is
  // awaited right here.
  options.message = mime;
  auto outcome =
      co_await smtp::converse(endpoint.host, endpoint.port, tls, std::move(options), limits);
  if (!outcome) co_return std::unexpected(smtp_failure(outcome.error()));
  // The result is the length of mime as passed in, not the dot-stuffed DATA size the client
  // counts.
  co_return static_cast<std::uint64_t>(mime.size());
}

std::expected<std::uint64_t, Failure> send_message(const AccountSettings& settings,
                                                   const Credential& credential,
                                                   const DraftData& draft, std::string_view mime,
                                                   smtp::SessionLimits limits) {
  // TLS parameters, made afresh for this submission.
  auto context = tls::make_client_context();
  // Failure to set up the TLS context returns before any runtime is created.
  if (!context) return std::unexpected(describe_connection_error(context.error()));
  // A single-threaded runtime owned by this call; run returns once the spawned coroutine, the only
  // work queued, has finished.
  asio::io_context io(1);
  auto future = asio::co_spawn(
      io, submit_message(settings, credential, draft, mime, *context, limits), asio::use_future);
  io.run();
  try {
    // use_future stores any exception thrown inside the coroutine, and get rethrows it here; it
    // becomes an Unclassified failure carrying the exception's text.
    return future.get();
  } catch (const std::exception& e) {
    return std::unexpected(smtp_failure(smtp::Client::Failed{e.what()}));
  }
}

}  // namespace mail
