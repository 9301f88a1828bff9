#pragma once
// Checks every holder of a draft applies to its attachments and invitation.

#include <cstddef>
#include <string_view>
#include <vector>

#include "model/draft/draft.h"

namespace mail {

// Content identity, file name, content type and size all within the limits.
[[nodiscard]] bool metadata_valid(const DraftAttachment& attachment);

// The accepted attachments, order kept: at most 16, valid metadata, at most
// 128 MiB in total, no repeated content identity. Others are dropped.
[[nodiscard]] std::vector<DraftAttachment> validate_list(
    const std::vector<DraftAttachment>& attachments);

// A bounded METHOD:REQUEST VCALENDAR text (size, NUL, first line,
// METHOD:REQUEST line, exactly one BEGIN:VEVENT, last line).
[[nodiscard]] bool is_bounded_invitation(std::string_view text);

inline constexpr const char* unbounded_invitation_message =
    "calendar invitation is not a bounded METHOD:REQUEST VCALENDAR";

// What a stored or reported draft may hold.
inline constexpr std::size_t max_recipient_field_chars = 8192;
inline constexpr std::size_t max_subject_chars = 998;  // one header line (RFC 5322 section 2.1.1)
inline constexpr std::size_t max_address_chars =
    254;  // one address (RFC 5321 path limit less brackets)
inline constexpr std::size_t max_body_chars = 262144;

// The draft as it may be stored: recipients on one line within 8192
// characters, the subject within 998, the bodies within 262144 (tab and line
// breaks kept); an invitation that is not bounded and attachments that are
// not valid are dropped; the thread ids are those is_message_id_text accepts
// (References as usable_references keeps them).
[[nodiscard]] DraftData bounded_draft(const DraftData& draft);

}  // namespace mail
