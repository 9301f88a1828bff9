#pragma once
// The texts a reply, a reply to all and a forward start from.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/record/record.h"

namespace mail {

// "Name <address>" with a non-empty display name, else the bare address. A
// name holding RFC 5322 specials ("Doe, John", "J. Doe") is written quoted,
// with '"' and '\' escaped, so that it reads back as one person.
[[nodiscard]] std::string format_person(const Address& person);

// The subject unchanged when it starts with "re:" in any case (no trimming
// first), otherwise "Re: " and the subject.
[[nodiscard]] std::string reply_subject(const MessageRecord& message);
// "\n\nOn {date}, {sender} wrote:\n> {first line of the text}".
[[nodiscard]] std::string reply_quote(const MessageRecord& message);
// The To and then Cc recipients, without empty addresses, the own address,
// the sender's address and repeats, joined by ", ".
[[nodiscard]] std::string reply_all_cc(const MessageRecord& message, std::string_view own_address);

// Where a reply to `message` stands in its thread (RFC 5322 §3.6.4):
// In-Reply-To is the message's Message-ID; References is the message's
// References followed by its Message-ID or, when it has no References, its
// In-Reply-To id (the record keeps the first of several) and then its
// Message-ID; ids a header cannot carry are left out (usable_references). A
// message without a usable Message-ID gives neither.
struct ReplyThread {
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;
};
[[nodiscard]] ReplyThread reply_thread(const MessageRecord& message);

// "Fwd: " and the subject without its reply and forward prefixes.
[[nodiscard]] std::string forward_subject(const MessageRecord& message);
// The forwarded-message header (sender, subject) and the whole text.
[[nodiscard]] std::string forward_body(const MessageRecord& message);

}  // namespace mail
