#pragma once
// The resources Mail offers the suite, built from the current state on every
// request: the mailbox (root), the accounts, the seven folders with the
// selected folder's conversations, messages and attachments, the user's own
// folders and the current draft; each with the actions it offers.

#include <optional>
#include <string>
#include <string_view>

#include "model/accounts/accounts.h"
#include "model/document/mail_document.h"
#include "model/record/folder.h"
#include "persist/persist.h"
#include "suite/resources/addresses.h"
#include "zarn_actions/action_spec.h"

namespace mail {

// What the tree is built from.
struct ResourceState {
  const MailDocument& mail;
  const AccountList& accounts;
  FolderRole folder = FolderRole::Inbox;  // the selected folder
  bool engine = false;                    // absent only in preview scenes
  const persist::Document* replicated = nullptr;
};

// "Mailbox", or the selected account's email address.
[[nodiscard]] std::string mailbox_label(const AccountList& accounts);
// An engine exists and the selected account has an email address.
[[nodiscard]] bool account_connected(const ResourceState& state);

// The mailbox with its actions and every resource below it.
[[nodiscard]] zarn_actions::Resource mail_resource_tree(const ResourceState& state);
// The mailbox with its actions alone.
[[nodiscard]] zarn_actions::Resource mailbox_resource(const ResourceState& state);
// One message with its attachments.
[[nodiscard]] zarn_actions::Resource message_resource(const MessageRecord& message);
// A folder of a role (without its conversations).
[[nodiscard]] zarn_actions::Resource folder_resource(FolderRole role, bool draft_exists);
// "mail.message:{id}" of a loaded message, wherever it is, or
// "mail.folder:{role key}"; none for any other address.
[[nodiscard]] std::optional<zarn_actions::Resource> loaded_resource(std::string_view address,
                                                                    const MailDocument& mail,
                                                                    bool draft_exists);

}  // namespace mail
