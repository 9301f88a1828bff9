#pragma once
// The list's fields of a message read from its header block alone (as a
// fetch of BODY.PEEK[HEADER.FIELDS (...)] gives it), without making a whole
// MIME message of it: people, subject, date, Message-ID and threading
// headers, with the values build_record gives for them. No text, HTML or
// attachments: those come with the body.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/record/folder.h"
#include "model/record/record.h"

namespace mail {

// The header fields the list and threading read, as a fetch names them.
inline constexpr std::string_view list_header_fields =
    "FROM TO CC SUBJECT DATE MESSAGE-ID IN-REPLY-TO REFERENCES";

// The list's fields of a header block, its recipients as written: reading
// To and Cc into addresses is most of the cost of a block, and neither the
// list nor threading shows them, so a sync keeps them as written and they are
// read when a message is opened.
struct ListFields {
  MessageRecord record;  // to and cc empty
  // The To (and Cc) fields unfolded, several fields of a name one per line;
  // written_recipients reads them.
  std::string to, cc;
};

// The addresses of recipients as ListFields keeps them: those build_record
// reads from the same fields of a whole message.
[[nodiscard]] std::vector<Address> written_recipients(std::string_view written);

// The list's fields from a header block (its blank end line optional).
// Never throws; a block without any of the fields (a server answers so for a
// message that has none) gives what a whole message without them gives.
[[nodiscard]] ListFields read_list_fields(std::string_view headers, FolderRole folder, bool seen,
                                          bool flagged, std::optional<std::int64_t> internal_date,
                                          std::int64_t now);

// The record of the list from a header block, recipients read: what
// read_list_fields gives with its To and Cc read by written_recipients.
[[nodiscard]] MessageRecord build_list_record(
    std::string_view headers, FolderRole folder, bool seen, bool flagged,
    std::optional<std::int64_t> internal_date, std::int64_t now);

}  // namespace mail
