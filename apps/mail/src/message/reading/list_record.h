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

#include "model/record/folder.h"
#include "model/record/record.h"

namespace mail {

// The header fields the list and threading read, as a fetch names them.
inline constexpr std::string_view list_header_fields =
    "FROM TO CC SUBJECT DATE MESSAGE-ID IN-REPLY-TO REFERENCES";

// The record of the list from a header block (its blank end line optional).
// Never throws; a block without any of the fields (a server answers so for a
// message that has none) gives what a whole message without them gives.
[[nodiscard]] MessageRecord build_list_record(
    std::string_view headers, FolderRole folder, bool seen, bool flagged,
    std::optional<std::int64_t> internal_date, std::int64_t now);

}  // namespace mail
