#pragma once
// Assembly of the outgoing Internet message (RFC 5322 with MIME) from a draft
// and the sender, written by GMime.
//
// Header block, in this order and nothing else: From, Subject, To (when any),
// Cc (when any), Message-ID, In-Reply-To and References (a reply's, when the
// draft carries them), Date, MIME-Version. Bcc never appears; its addresses
// reach their recipients through the SMTP envelope alone. Body: text/plain,
// or multipart/alternative (plain, html) when the HTML body shows something
// (text or a picture), inside multipart/mixed when there are attachments or
// an invitation.

#include <ctime>
#include <expected>
#include <string>
#include <string_view>

#include "model/draft/draft.h"
#include "model/record/record.h"
#include "qdoc/blobstore.h"

namespace mail {

// The message bytes (CRLF line ends, 7-bit clean), or the first recipient
// that is not an address (unreadable_recipient_error), the first
// attachment's load error, or the writer's error text. `message_id` (without
// angle brackets, as new_message_id makes it) is the one the message is
// sent with; one that is_message_id_text refuses is an error.
[[nodiscard]] std::expected<std::string, std::string> build_message(
    const Address& sender, const DraftData& draft, std::string_view message_id,
    const qdoc::BlobStore& store = qdoc::BlobStore::user());
// The same with a new id: new_message_id(sender.email).
[[nodiscard]] std::expected<std::string, std::string> build_message(
    const Address& sender, const DraftData& draft,
    const qdoc::BlobStore& store = qdoc::BlobStore::user());

// "Fri, 1 Jan 2027 09:05:03 +0000" for a UTC time.
[[nodiscard]] std::string format_message_date(std::time_t t);

// "<unique random token>@<domain>" without the angle brackets. The domain is
// what follows the last "@" of the sender's address (an international one in
// its ASCII form), "localhost" when there is none or it is no host name.
[[nodiscard]] std::string new_message_id(std::string_view sender_address);
// The domain new_message_id uses for a sender's address.
[[nodiscard]] std::string message_id_domain(std::string_view sender_address);

}  // namespace mail
