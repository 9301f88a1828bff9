#pragma once
// The message as the mail document holds it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/record/folder.h"
#include "model/record/uuid.h"

namespace mail {

struct Address {
  std::string email;
  std::optional<std::string> name;  // never an empty string

  bool operator==(const Address&) const = default;
};

// An attachment as a received message carries it.
struct AttachmentRecord {
  std::string filename;
  std::string content_type;
  std::vector<std::uint8_t> content;
  std::optional<std::string> content_key;
  std::uint64_t size = 0;
  bool downloaded = false;

  bool operator==(const AttachmentRecord&) const = default;
};

// Where a message is on the server: its mailbox, the mailbox's UIDVALIDITY
// when it was seen and its UID there. A UID names the message only while the
// mailbox keeps that UIDVALIDITY; an empty location (uid 0) is unknown.
struct ServerLocation {
  std::string mailbox;
  std::uint32_t uidvalidity = 0;
  std::uint32_t uid = 0;

  [[nodiscard]] bool known() const { return uid != 0 && uidvalidity != 0 && !mailbox.empty(); }
  bool operator==(const ServerLocation&) const = default;
};

struct MessageRecord {
  Address from;
  std::vector<Address> to;
  std::vector<Address> cc;
  std::string subject;
  std::string text;
  std::vector<AttachmentRecord> attachments;
  std::vector<std::string> labels;
  std::optional<std::string> message_id;
  // The parent: In-Reply-To's first id, else References' last.
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;  // the References header's ids, oldest first
  std::optional<std::string> html;
  Uuid id;
  std::int64_t date = 0;  // minutes since the Unix epoch, UTC
  bool read = false;
  bool starred = false;
  FolderRole folder = FolderRole::Inbox;
  ServerLocation location;
  // False for a record made for the list only: `text` is a short preview,
  // there is no HTML and attachments carry no content. The whole message is
  // read from the account's store when it is opened.
  bool body_held = true;

  bool operator==(const MessageRecord&) const = default;
};

}  // namespace mail
