/*
 * Turns the mail document into search entries: one fixed entry for each folder role, in
 * listed_roles order, then one entry per message outside Trash. Each entry's address is its
 * resource address with "#open" appended. A message's searchable text puts its subject, sender
 * label, sender email, recipient emails and body on separate lines.
 */
#include "mail_search/entries.h"

#include <array>

#include "list_model/format.h"
#include "record/text.h"

namespace mail {

namespace {

// The order folders are listed in the suite's search and resource tree.
constexpr std::array<FolderRole, 7> listed_roles{
    FolderRole::Inbox,   FolderRole::Starred, FolderRole::Sent, FolderRole::Drafts,
    FolderRole::Archive, FolderRole::Junk,    FolderRole::Trash};

std::string open_address(std::string resource) {
  return resource + "#open";
}

std::string join_addresses(const MessageRecord& message) {
  std::string out;
  // Emails from To, then Cc, separated by single spaces, with empty ones skipped: To a@x plus an
  // empty address and Cc b@y give "a@x b@y".
  for (const auto* list : {&message.to, &message.cc}) {
    for (const Address& a : *list) {
      if (a.email.empty()) continue;
      if (!out.empty()) out += ' ';
      out += a.email;
    }
  }
  return out;
}

zarn_ui::SearchEntry message_entry(const MessageRecord& message) {
  zarn_ui::SearchEntry e;
  e.address = open_address(message_resource_address(message.id));
  // A subject of only whitespace counts as none and is titled "(no subject)"; the searched text
  // below keeps the subject as it is.
  e.title = trim_unicode(message.subject).empty() ? std::string("(no subject)") : message.subject;
  e.kind_label = "Mail";
  e.icon = "mail";
  e.text = message.subject + '\n' + sender_label(message) + '\n' + message.from.email + '\n' +
           join_addresses(message) + '\n' + message.text;
  return e;
}

}  // namespace

std::string message_resource_address(const Uuid& id) {
  return std::string(message_address_prefix) + id.to_string();
}

std::string folder_resource_address(FolderRole role) {
  return std::string(folder_address_prefix) + std::string(folder_key(role));
}

std::string_view folder_icon_name(FolderRole role) {
  switch (role) {
    case FolderRole::Inbox:
      return "inbox";
    case FolderRole::Starred:
      return "starred";
    case FolderRole::Sent:
      return "sent";
    case FolderRole::Drafts:
      return "drafts";
    case FolderRole::Archive:
      return "archive";
    case FolderRole::Trash:
      return "trash";
    case FolderRole::Junk:
      return "junk";
  }
  // Reached only by a role value outside the cases listed above.
  return "folder";
}

std::vector<zarn_ui::SearchEntry> catalog_entries(const MailDocument& document) {
  std::vector<zarn_ui::SearchEntry> entries;
  // An upper bound, since messages in Trash are skipped below.
  entries.reserve(listed_roles.size() + document.len());
  for (const FolderRole role : listed_roles) {
    zarn_ui::SearchEntry e;
    e.address = open_address(folder_resource_address(role));
    e.title = std::string(folder_display_name(role));
    e.kind_label = "Mail folder";
    e.group_label = "Mail folders";
    e.icon = std::string(folder_icon_name(role));
    entries.push_back(std::move(e));
  }
  for (const MessageRecord& message : document) {
    // Trash is skipped here and in MailCatalog::refresh_catalog alike, so the ids it records are
    // those of these entries.
    if (message.folder != FolderRole::Trash) entries.push_back(message_entry(message));
  }
  return entries;
}

}  // namespace mail
