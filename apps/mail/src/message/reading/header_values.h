#pragma once
// The list's fields read from header values, shared by the reader of whole
// messages and the reader of header blocks alone. Not part of the module's
// interface.

#include <gmime/gmime.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/record/record.h"

namespace mail::detail {

// Every mailbox of the list, groups opened. Mailboxes without an address are
// kept only with `keep_nameless` (a sender's name is worth showing even when
// its address is the null sender "<>").
void collect_addresses(InternetAddressList* list, std::vector<Address>& out, bool keep_nameless,
                       int depth = 0);

// The first sender of `from` with an address; else the first one's name with
// the unknown address; else the unknown address alone, named by the phrase
// of a null sender ("Mail Delivery System <>") in the From value.
Address sender(InternetAddressList* from, const char* from_value);

// The Date value once more, in the form normalized_date gives, in minutes,
// when GMime could not read it as written.
std::optional<std::int64_t> normalized_date_minutes(const char* date_value);

// RFC 5322 §3.6.4: msg-id lists. The first id of In-Reply-To, else the last
// of References.
std::optional<std::string> parent_id(const char* in_reply_to, const char* references);

// The ids of a References value in their order; none when it is absent or
// holds no well-formed msg-id.
std::vector<std::string> references(const char* value);

}  // namespace mail::detail
