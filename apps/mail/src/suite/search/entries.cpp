/*
 * Builds the search entries Mail hands the suite: a fixed list of folder entries in listed_roles
 * order, then one entry per message that catalogued accepts, each addressed as its resource plus
 * "#open". catalog_entries walks the document once after the folders. message_entry builds a
 * message's searchable text with for_each_text_piece, which runs twice so the string is sized once
 * and then filled.
 */
#include "suite/search/entries.h"

#include <array>
#include <optional>
#include <string_view>

#include "model/record/text.h"

namespace mail {

namespace {

// The order folders are listed in the suite's search and resource tree.
constexpr std::array<FolderRole, 7> listed_roles{
    FolderRole::Inbox,   FolderRole::Starred, FolderRole::Sent, FolderRole::Drafts,
    FolderRole::Archive, FolderRole::Junk,    FolderRole::Trash};

std::string open_address(std::string resource) {
  return resource + "#open";
}

std::string_view message_title(const MessageRecord& message) {
  // A subject that is empty or only whitespace after trimming shows as "(no subject)"; otherwise
  // the subject shows as written, untrimmed. The view points into the record, and message_entry
  // copies it at once.
  return trim_unicode(message.subject).empty() ? std::string_view("(no subject)")
                                               : std::string_view(message.subject);
}

// Calls `part` with each piece of a message's searchable text and `separator`
// between them: subject, sender, sender address, recipients, body, one per
// line; recipients' addresses separated by spaces.
template <typename Part, typename Separator>
void for_each_text_piece(const MessageRecord& message, Part part, Separator separator) {
  part(std::string_view(message.subject));
  separator('\n');
  // The sender as the list names it: the display name, else the address.
  const std::optional<std::string>& name = message.from.name;
  // With no name, or an empty one, the address appears twice in the text: here and on the next
  // line.
  part(std::string_view(name && !name->empty() ? *name : message.from.email));
  separator('\n');
  part(std::string_view(message.from.email));
  separator('\n');
  bool first = true;
  for (const auto* list : {&message.to, &message.cc}) {
    for (const Address& a : *list) {
      // Recipients without an address are skipped, and `first` puts a space only between addresses
      // actually written, across To and Cc together.
      if (a.email.empty()) continue;
      if (!first) separator(' ');
      part(std::string_view(a.email));
      first = false;
    }
  }
  separator('\n');
  part(std::string_view(message.text));
}

}  // namespace

zarn_ui::SearchEntry message_entry(const MessageRecord& message) {
  zarn_ui::SearchEntry e;
  e.address = open_address(message_resource_address(message.id));
  e.title = std::string(message_title(message));
  e.kind_label = "Mail";
  e.icon = "mail";
  // The first pass only counts, so the reserve is exact. Example: subject "Hi", a sender with no
  // name at "a@b", To "c@d", Cc "e@f" and body "x" give 2+1+3+1+3+1+3+1+3+1+1 = 20 bytes.
  std::size_t size = 0;
  for_each_text_piece(
      message, [&](std::string_view piece) { size += piece.size(); }, [&](char) { ++size; });
  e.text.reserve(size);
  for_each_text_piece(
      message, [&](std::string_view piece) { e.text += piece; }, [&](char c) { e.text += c; });
  return e;
}

std::vector<zarn_ui::SearchEntry> folder_entries() {
  std::vector<zarn_ui::SearchEntry> entries;
  entries.reserve(listed_roles.size());
  for (const FolderRole role : listed_roles) {
    zarn_ui::SearchEntry e;
    e.address = open_address(folder_resource_address(role));
    e.title = std::string(folder_display_name(role));
    e.kind_label = "Mail folder";
    e.group_label = "Mail folders";
    e.icon = std::string(folder_icon_name(role));
    entries.push_back(std::move(e));
  }
  return entries;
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
  // Reached only for a value outside the enumerators, since every named role returns above.
  return "folder";
}

bool catalogued(const MessageRecord& message) {
  return message.folder != FolderRole::Trash && message.body_held;
}

std::vector<zarn_ui::SearchEntry> catalog_entries(const MailDocument& document) {
  std::vector<zarn_ui::SearchEntry> entries = folder_entries();
  for (const MessageRecord& message : document) {
    if (catalogued(message)) entries.push_back(message_entry(message));
  }
  return entries;
}

}  // namespace mail
