#include "message/assembly/recipients.h"

#include <gmime/gmime.h>

#include <mutex>

#include "text_codec/ascii.h"

namespace mail {
namespace {

using text_codec::trim;

void init_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// One entry of the list: a mailbox, or a whole group "Name: a, b;".
struct Entry {
  std::string text;
  bool group = false;
};

// Splits at "," and ";" outside quoted strings, comments, angle brackets and
// groups (RFC 5322 §3.4). NB: ";" also separates entries, as people type it;
// inside a group it closes the group.
std::vector<Entry> split_entries(std::string_view text) {
  std::vector<Entry> out;
  std::string current;
  bool quoted = false, escaped = false, in_group = false, angle = false;
  int comment = 0;
  auto finish = [&](bool group) {
    std::string_view t = trim(current);
    if (!t.empty()) out.push_back(Entry{std::string(t), group});
    current.clear();
  };
  for (char c : text) {
    if (escaped) {
      escaped = false;
      current.push_back(c);
      continue;
    }
    if (c == '\\' && (quoted || comment > 0)) {
      escaped = true;
      current.push_back(c);
      continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
      current.push_back(c);
      continue;
    }
    if (comment > 0) {
      if (c == '(') ++comment;
      if (c == ')') --comment;
      current.push_back(c);
      continue;
    }
    switch (c) {
      case '"':
        quoted = true;
        break;
      case '(':
        comment = 1;
        break;
      case '<':
        angle = true;
        break;
      case '>':
        angle = false;
        break;
      case ':':
        // A group's name is a phrase: no address or bracket before the colon.
        if (!angle && !in_group && current.find_first_of("@<>") == std::string::npos)
          in_group = true;
        break;
      case ';':
        if (in_group) {
          current.push_back(c);
          in_group = false;
          finish(true);
          continue;
        }
        [[fallthrough]];
      case ',':
        if (!in_group && !angle) {
          finish(false);
          continue;
        }
        break;
      default:
        break;
    }
    current.push_back(c);
  }
  finish(in_group);
  return out;
}

bool has_top_level(std::string_view text, char wanted) {
  bool quoted = false;
  int comment = 0;
  for (char c : text) {
    if (quoted) {
      quoted = c != '"';
    } else if (comment > 0) {
      comment += c == '(' ? 1 : c == ')' ? -1 : 0;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      comment = 1;
    } else if (c == wanted) {
      return true;
    }
  }
  return false;
}

// "Doe, John <john@x.org>": a bare word or phrase without an address, right
// before an entry that starts with a phrase and holds an address in angle
// brackets, is the first half of that name.
std::vector<Entry> join_split_names(std::vector<Entry> entries) {
  std::vector<Entry> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry e = std::move(entries[i]);
    while (i + 1 < entries.size() && !e.group && !has_top_level(e.text, '@') &&
           !has_top_level(e.text, '<') && !entries[i + 1].group &&
           has_top_level(entries[i + 1].text, '<') && !entries[i + 1].text.starts_with('<')) {
      e.text += ", " + entries[i + 1].text;
      ++i;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// local-part "@" domain, both non-empty, no white space or brackets.
bool is_address(std::string_view a) {
  const std::size_t at = a.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == a.size()) return false;
  for (char c : a)
    if (c == ' ' || c == '\t' || c == '<' || c == '>' || c == '\r' || c == '\n') return false;
  const std::string_view domain = a.substr(at + 1);
  return domain.find('@') == std::string_view::npos && domain.front() != '.' &&
         domain.back() != '.';
}

// The mailboxes of a parsed list, groups opened; false when one of them has
// no usable address.
bool collect(InternetAddressList* list, std::vector<Address>& out, int depth) {
  if (list == nullptr || depth > 4) return true;
  bool ok = true;
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(ia)) {
      ok =
          collect(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out, depth + 1) &&
          ok;
      continue;
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(ia)) continue;
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia));
    const std::string email(trim(addr ? addr : ""));
    if (!is_address(email)) {
      ok = false;
      continue;
    }
    Address a{email, std::nullopt};
    const char* name = internet_address_get_name(ia);
    if (name != nullptr && !trim(name).empty()) a.name = std::string(trim(name));
    out.push_back(std::move(a));
  }
  return ok;
}

}  // namespace

RecipientList read_recipients(std::string_view text) {
  init_gmime();
  RecipientList result;
  for (const Entry& e : join_split_names(split_entries(text))) {
    // NB: a line break or other control character never belongs in an
    // address; such an entry could smuggle text into a header or a command.
    bool controls = false;
    for (unsigned char c : e.text) controls = controls || c < 0x20 || c == 0x7F;
    if (controls) {
      result.unreadable.push_back(e.text);
      continue;
    }
    InternetAddressList* list = internet_address_list_parse(nullptr, e.text.c_str());
    std::vector<Address> found;
    const bool ok = collect(list, found, 0);
    const bool empty_group = e.group && list != nullptr && found.empty() && ok;
    if (list != nullptr) g_object_unref(list);
    if (!ok || (found.empty() && !empty_group)) {
      result.unreadable.push_back(e.text);
      continue;
    }
    for (Address& a : found) result.addresses.push_back(std::move(a));
  }
  return result;
}

std::vector<Address> parse_recipients(std::string_view text) {
  return read_recipients(text).addresses;
}

std::string unreadable_recipient_error(std::string_view field_label, const RecipientList& list) {
  if (list.unreadable.empty()) return {};
  std::string shown = list.unreadable.front();
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return "the recipient \u201c" + shown + "\u201d in " + std::string(field_label) +
         " is not an email address";
}

}  // namespace mail
