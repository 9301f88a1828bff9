/*
 * Connects Mail's actions to the suite's action registry. register_mail_actions installs an
 * executor for mail_action_type that turns the JSON back into a MailAction and applies it to the
 * replicated document. mail_action_payload and dispatch_mail_action build the matching payload and
 * send it through a host.
 */
#include "suite/resources/mail_registry.h"

#include "log/log.h"
#include "model/document/replicated.h"

namespace mail {

zarn_actions::ActionContext mail_action_context() {
  return zarn_actions::ActionContext::for_app("org.zarn.Mail");
}

void register_mail_actions(zarn_actions::ActionRegistry& registry) {
  registry.register_type(
      mail_action_type,
      [](const nlohmann::json& value, persist::Document& document,
         const zarn_actions::ActionContext&) -> std::expected<void, zarn_actions::ActionError> {
        auto action = mail_action_from_json(value);
        // JSON that does not parse as a MailAction is reported as invalid_arguments with the
        // parser's message. A failure in applying it is reported as execution_failed.
        if (!action) {
          return std::unexpected(zarn_actions::ActionError{
              std::string(zarn_actions::invalid_arguments), action.error()});
        }
        if (auto applied = apply_action(document, *action); !applied) {
          return std::unexpected(zarn_actions::ActionError{
              std::string(zarn_actions::execution_failed), applied.error().message});
        }
        return {};
      });
}

zarn_actions::TypedPayload mail_action_payload(const MailAction& action) {
  return {mail_action_type, nlohmann::json(mail_action_to_json(action))};
}

std::expected<void, zarn_actions::ActionError> dispatch_mail_action(
    zarn_actions::ActionHost& host, const std::optional<zarn_actions::ActionHostRecord>& record,
    persist::Document& document, const MailAction& action) {
  // The payload carries the action's JSON under mail_action_type, which is the type the executor
  // above was registered for.
  auto outcome = host.dispatch_with_context(record, document, mail_action_payload(action),
                                            mail_action_context());
  // The action's name and the error go to the log; the outcome is returned unchanged.
  if (!outcome) {
    zlog::warn("mail::actions", "action dispatch failed",
               {{"action", std::string(action.name())}, {"error", outcome.error().message}});
  }
  return outcome;
}

}  // namespace mail
