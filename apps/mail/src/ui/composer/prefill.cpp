/*
 * Builds the starting texts for a reply, a reply to all and a forward from a received
 * MessageRecord. format_person is the shared way to write one person, used by the reply-all Cc
 * list and the forward header. reply_thread normalizes Message-IDs and filters the result through
 * usable_references. All functions are pure and return new strings or values.
 */
#include "ui/composer/prefill.h"

#include <vector>

#include "model/conversations/format.h"
#include "model/conversations/list_model.h"
#include "model/draft/draft.h"
#include "text_codec/ascii.h"

namespace mail {

std::string format_person(const Address& person) {
  // A missing or empty name yields the bare address.
  if (!person.name || person.name->empty()) return person.email;
  // RFC 5322 §3.2.3: a name with specials (a comma above all) is written as
  // a quoted string, or it reads as two recipients.
  const std::string& name = *person.name;
  // The name is non-empty here, so front() and back() are valid. Leading or trailing spaces also
  // force quoting, since they would be lost when unquoted.
  const bool plain = name.find_first_of("()<>[]:;@\\,.\"") == std::string::npos &&
                     name.front() != ' ' && name.back() != ' ';
  if (plain) return name + " <" + person.email + ">";
  std::string quoted = "\"";
  for (char c : name) {
    // For example, the name Doe, John "JD" with address x is written as "Doe, John \"JD\"" <x>.
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\" <" + person.email + ">";
}

std::string reply_subject(const MessageRecord& message) {
  // Only the case is folded and nothing is trimmed. "RE: hi" stays as it is, while " Re: hi"
  // becomes "Re:  Re: hi".
  if (text_codec::to_lower(message.subject).starts_with("re:")) return message.subject;
  return "Re: " + message.subject;
}

std::string reply_quote(const MessageRecord& message) {
  return "\n\nOn " + format_full_date(message.date) + ", " + sender_label(message) + " wrote:\n> " +
         preview_line(message);
}

std::string reply_all_cc(const MessageRecord& message, std::string_view own_address) {
  const std::string own = text_codec::to_lower(own_address);
  const std::string sender = text_codec::to_lower(message.from.email);
  std::vector<std::string> kept;
  const auto consider = [&](const Address& person) {
    if (person.email.empty()) return;
    const std::string address = text_codec::to_lower(person.email);
    // Addresses are compared ignoring case, so the own and sender addresses are dropped however
    // they are capitalised.
    if (address == own || address == sender) return;
    std::string text = format_person(person);
    const std::string folded = text_codec::to_lower(text);
    // Repeats are found by the whole formatted text, not the address. The same address under two
    // different names is kept twice.
    for (const std::string& k : kept) {
      if (text_codec::to_lower(k) == folded) return;
    }
    kept.push_back(std::move(text));
  };
  for (const Address& a : message.to) consider(a);
  for (const Address& a : message.cc) consider(a);
  std::string out;
  for (const std::string& k : kept) out += (out.empty() ? "" : ", ") + k;
  return out;
}

ReplyThread reply_thread(const MessageRecord& message) {
  ReplyThread thread;
  // Without a Message-ID, both In-Reply-To and References stay empty.
  if (!message.message_id) return thread;
  const std::optional<std::string> own = normalize_message_id(*message.message_id);
  if (!own || !is_message_id_text(*own)) return thread;
  thread.in_reply_to = *own;
  std::vector<std::string> ids;
  // Existing References take precedence, and in_reply_to is then ignored. With References [a, b]
  // and Message-ID c, the list becomes [a, b, c] before filtering.
  if (!message.references.empty()) {
    for (const std::string& id : message.references) {
      if (auto n = normalize_message_id(id)) ids.push_back(std::move(*n));
    }
  } else if (message.in_reply_to) {
    if (auto parent = normalize_message_id(*message.in_reply_to)) ids.push_back(std::move(*parent));
  }
  ids.push_back(*own);
  thread.references = usable_references(ids);
  return thread;
}

std::string forward_subject(const MessageRecord& message) {
  return "Fwd: " + normalize_subject(message.subject);
}

std::string forward_body(const MessageRecord& message) {
  return "\n\n---------- Forwarded message ----------\nFrom: " + format_person(message.from) +
         "\nSubject: " + message.subject + "\n\n" + message.text;
}

}  // namespace mail
