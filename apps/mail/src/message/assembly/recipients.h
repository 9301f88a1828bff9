#pragma once
// Recipient texts as typed in the composer or written by a reply
// ("\"Doe, J\" <j@x.org>, bob@y.org; Team: c@z.org;") turned into addresses.
//
// The text is an RFC 5322 address list: quoted names may hold commas and
// semicolons, comments are allowed, groups give their members, and a
// mailbox may stand without a display name. Two habits of people typing are
// accepted too: ";" between entries as well as ",", and a name with a comma
// left unquoted before its address in angle brackets ("Doe, John
// <john@x.org>"), which is one person.

#include <string>
#include <string_view>
#include <vector>

#include "model/record/record.h"

namespace mail {

struct RecipientList {
  std::vector<Address> addresses;  // in the order of the text
  // The entries, as typed, that hold no address with a local part and a
  // domain ("Doe", "bob@", "<>"): they must be shown to the person rather
  // than dropped.
  std::vector<std::string> unreadable;
};

[[nodiscard]] RecipientList read_recipients(std::string_view text);

// The addresses alone (unreadable entries left out): for the Drafts and Sent
// copies, which keep what could be read.
[[nodiscard]] std::vector<Address> parse_recipients(std::string_view text);

// "the recipient “{}” in {} is not an email address" for the first
// unreadable entry of the field, or empty when every entry was read.
[[nodiscard]] std::string unreadable_recipient_error(std::string_view field_label,
                                                     const RecipientList& list);

}  // namespace mail
