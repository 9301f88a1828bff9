#pragma once
// The seams where submission and sign-in plug into the backends: one function
// per request kind that is not IMAP. Each sends its own results (Sent,
// SignedIn or Failed); the worker adds Completed.

#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "engine/worker/engine.h"
#include "model/accounts/account_settings.h"
#include "net/errors/connection_error.h"

namespace mail {

// Puts a copy of a sent message in the account's Sent mailbox.
using SentCopier = std::function<std::expected<void, Failure>(std::string_view mime)>;

// Submits a built message over SMTP: its length, or why it failed.
using Submitter = std::function<std::expected<std::uint64_t, Failure>(std::string_view mime)>;

// Live Send, called after the credential was resolved (live_send.cpp): the
// message goes out through `submit`, then to the Sent mailbox through
// `copy`, unless the provider files submissions itself; a failed copy keeps
// the send a success and is reported with it.
void live_send(EngineRequest::Send request, const ResultSender& results, const Submitter& submit,
               const SentCopier& copy);

// True for the providers whose SMTP servers put every submission in the
// Sent mailbox themselves, known by the account's SMTP host.
[[nodiscard]] bool files_submissions_itself(const AccountSettings& settings);

// Live OAuthSignIn (live_oauth.cpp). The wait for the browser ends at once
// when `cancel` becomes true.
void live_oauth_sign_in(EngineRequest::OAuthSignIn request, const ResultSender& results,
                        const std::atomic<bool>& cancel);

// The message a Send request submits, as both backends build it: from the
// account's name and address, with the request's Message-ID (a new one when
// it carries none), or the assembly's error (live_send.cpp).
[[nodiscard]] std::expected<std::string, std::string> sent_message(
    const EngineRequest::Send& request);

// Offline Send (offline_send.cpp).
void offline_send(EngineRequest::Send request, const ResultSender& results);

}  // namespace mail
