// Live submission of a Send request: the message is built from the account's
// name and address and the draft, submitted over SMTP, then copied to Sent.
#include <array>

#include "engine/worker/live_handlers.h"
#include "message/assembly/message.h"
#include "net/smtp_submission/submission.h"
#include "text_codec/ascii.h"

namespace mail {

bool files_submissions_itself(const AccountSettings& settings) {
  // NB: Gmail and Microsoft's Outlook.com and Microsoft 365 document that a
  // message sent through their SMTP servers is saved in the Sent folder
  // (Gmail's "Sent Mail", Microsoft's "Sent Items"); a second copy appended
  // by the client would show twice.
  static constexpr std::array<std::string_view, 4> hosts = {
      "smtp.gmail.com", "smtp.googlemail.com", "smtp-mail.outlook.com", "smtp.office365.com"};
  std::string host = text_codec::to_lower(text_codec::trim(settings.smtp_host));
  if (host.ends_with('.')) host.pop_back();
  for (std::string_view h : hosts)
    if (host == h) return true;
  return false;
}

std::expected<std::string, std::string> sent_message(const EngineRequest::Send& request) {
  const AccountSettings& account = request.account;
  const Address from{account.email, account.display_name.empty()
                                        ? std::nullopt
                                        : std::optional<std::string>(account.display_name)};
  const std::string message_id =
      request.message_id.empty() ? new_message_id(account.email) : request.message_id;
  return build_message(from, request.draft, message_id);
}

void live_send(EngineRequest::Send request, const ResultSender& results, const Submitter& submit,
               const SentCopier& copy) {
  const AccountSettings& account = request.account;
  auto mime = sent_message(request);
  if (!mime) {
    results.send(EngineResult::Failed{RequestKind::Send, request.id, "smtp", mime.error()});
    return;
  }
  auto sent = submit(*mime);
  if (!sent) {
    results.send(EngineResult::Failed{RequestKind::Send, request.id, "smtp", sent.error().message,
                                      sent.error().kind});
    return;
  }
  EngineResult::Sent done{*sent, request.id, std::nullopt};
  if (!files_submissions_itself(account)) {
    if (auto copied = copy(*mime); !copied) done.sent_copy_error = copied.error().message;
  }
  results.send(std::move(done));
}

}  // namespace mail
