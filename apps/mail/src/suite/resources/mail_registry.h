#pragma once
// Mail's action type on the suite's registry: "mail.action" carries a
// MailAction, and its executor applies it to the replicated document. Every
// change the shell makes to mail is dispatched through the host this way.

#include <optional>

#include "model/verbs/verbs.h"
#include "persist/persist.h"
#include "zarn_actions/action_host.h"
#include "zarn_actions/registry.h"

namespace mail {

// The application as dispatches name it ("org.zarn.Mail", shown as "Mail").
[[nodiscard]] zarn_actions::ActionContext mail_action_context();

// Registers "mail.action" on the registry.
void register_mail_actions(zarn_actions::ActionRegistry& registry);

// The action as the registry carries it.
[[nodiscard]] zarn_actions::TypedPayload mail_action_payload(const MailAction& action);

// Sends the action through the host with Mail's context. A failure is logged
// ("action dispatch failed") and returned; the caller goes on.
std::expected<void, zarn_actions::ActionError> dispatch_mail_action(
    zarn_actions::ActionHost& host, const std::optional<zarn_actions::ActionHostRecord>& record,
    persist::Document& document, const MailAction& action);

}  // namespace mail
