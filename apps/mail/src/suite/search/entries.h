#pragma once
// What Mail puts into the suite's search catalogue: one entry per folder role
// and one per message outside Trash whose body the mail holds, addressed as
// the resources they open. Messages held for the list only (the stored rest
// of a large mailbox) are found in the account's store instead, so the
// catalogue stays the size of the mail fetched and opened, not the mailbox.

#include <string>
#include <string_view>
#include <vector>

#include "model/document/mail_document.h"
#include "model/record/folder.h"
#include "model/record/uuid.h"
#include "suite/resources/addresses.h"
#include "zarn_ui/search.h"

namespace mail {

// The name of the icon the sidebar draws for the role ("inbox", "starred", …).
[[nodiscard]] std::string_view folder_icon_name(FolderRole role);

// Whether the message has an entry of its own: outside Trash, body held.
[[nodiscard]] bool catalogued(const MessageRecord& message);

// The entry of one message, addressed "mail.message:{id}#open".
[[nodiscard]] zarn_ui::SearchEntry message_entry(const MessageRecord& message);

// The seven folder entries, in the order they are listed.
[[nodiscard]] std::vector<zarn_ui::SearchEntry> folder_entries();

// The seven folder entries (Inbox, Starred, Sent, Drafts, Archive, Junk,
// Trash), then one entry per catalogued message, in document order.
[[nodiscard]] std::vector<zarn_ui::SearchEntry> catalog_entries(const MailDocument& document);

}  // namespace mail
