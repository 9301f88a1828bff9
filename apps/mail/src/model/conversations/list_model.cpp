/*
 * Derives a folder's conversation list, search rows and the open conversation from a MailDocument.
 * conversations_in_folder follows In-Reply-To links up to a root key, orders each group by (date,
 * id) and orders the groups by their newest date; conversation_rows reduces that to one row per
 * group. A search gives one row per matching message instead. The open conversation uses another
 * rule: same folder and same subject once Re:/Fwd:/Fw: prefixes are stripped.
 * open_conversation_after reuses a previous result for the messages that did not change.
 */
#include "model/conversations/list_model.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "model/conversations/format.h"
#include "model/record/text.h"
#include "text_codec/ascii.h"

namespace mail {

namespace {

using text_codec::to_lower;

// prefix must already be lower-case; only text is lowered, byte by byte.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (to_lower(text[i]) != prefix[i]) return false;
  return true;
}

// normalize_message_id without copying; empty means absent.
std::string_view message_id_view(std::string_view text) {
  std::string_view t = trim_unicode(text);
  // At most one bracket comes off each end and the inside is trimmed again, so " < abc@x > " gives
  // "abc@x"; brackets and spaces alone give an empty view, which callers treat as absent.
  if (!t.empty() && t.front() == '<') t.remove_prefix(1);
  if (!t.empty() && t.back() == '>') t.remove_suffix(1);
  return trim_unicode(t);
}

// Lower-cases ASCII into `buf` and searches there; `needle` is lower-case.
bool contains_ci(std::string_view haystack, std::string_view needle, std::string& buf) {
  if (haystack.size() < needle.size()) return false;
  // The caller reuses buf for every field and message, so its storage is seldom reallocated.
  buf.resize(haystack.size());
  for (std::size_t i = 0; i < haystack.size(); ++i) buf[i] = to_lower(haystack[i]);
  return std::string_view(buf).find(needle) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> normalize_message_id(std::string_view text) {
  const std::string_view t = message_id_view(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

namespace {

// normalize_subject without copying.
std::string_view subject_view(std::string_view subject) {
  std::string_view t = trim_unicode(subject);
  // Prefixes come off repeatedly, each followed by a new trim: "Re: FWD:  Hi" loses "re:" and then
  // "fwd:", returning "Hi".
  for (;;) {
    std::size_t cut = 0;
    for (std::string_view prefix : {"re:", "fwd:", "fw:"}) {
      if (starts_with_ci(t, prefix)) {
        cut = prefix.size();
        break;
      }
    }
    if (cut == 0) break;
    t = trim_unicode(t.substr(cut));  // the end is already trimmed
  }
  return t;
}

}  // namespace

std::string normalize_subject(std::string_view subject) {
  return std::string(subject_view(subject));
}

std::vector<Conversation> conversations_in_folder(const MailDocument& doc, FolderRole role) {
  const std::vector<const MessageRecord*> messages = doc.messages_in_folder(role);
  const std::size_t n = messages.size();

  // Normalised Message-ID → position in `messages`; the last one wins. Views
  // point into the records, which outlive this call.
  std::unordered_map<std::string_view, std::size_t> by_message_id;
  by_message_id.reserve(n);
  // With duplicate Message-IDs, the message later in messages_in_folder's order overwrites the
  // earlier, so replies link to that one.
  for (std::size_t i = 0; i < n; ++i)
    if (messages[i]->message_id)
      if (auto id = message_id_view(*messages[i]->message_id); !id.empty())
        by_message_id.insert_or_assign(id, i);

  // Message ids as UUID text, for messages without a Message-ID.
  std::deque<std::string> uuid_keys;
  auto own_key = [&](std::size_t i) -> std::string_view {
    const MessageRecord& r = *messages[i];
    if (r.message_id)
      if (auto id = message_id_view(*r.message_id); !id.empty()) return id;
    // Growing a deque at its end leaves its existing strings in place, so views handed out earlier
    // stay valid.
    return uuid_keys.emplace_back(r.id.to_string());
  };

  // A walk that ends without a cycle gives its key to every message on it;
  // those are remembered so long reply chains are walked once.
  std::vector<std::string_view> known(n);
  std::vector<bool> has_known(n, false);
  // visited_by is stamped with the walk's start index, so a cycle is detected without clearing
  // anything between walks.
  std::vector<std::size_t> visited_by(n, SIZE_MAX);

  // Dates and ids side by side, so sorting groups does not touch the records.
  std::vector<std::int64_t> dates(n);
  std::vector<Uuid> ids(n);
  for (std::size_t i = 0; i < n; ++i) {
    dates[i] = messages[i]->date;
    ids[i] = messages[i]->id;
  }

  struct Group {
    std::string_view key;
    std::vector<std::size_t> members;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string_view, std::size_t> group_of;
  group_of.reserve(n);

  std::vector<std::size_t> path;
  // Example: A has no In-Reply-To, B replies to A and C replies to B. A's walk ends at A with A's
  // own key; B's walk steps to A and takes its cached key; C's walk does the same through B, so
  // all three share A's key.
  for (std::size_t m = 0; m < n; ++m) {
    path.clear();
    std::string_view key;
    bool cacheable = true;
    std::size_t c = m;
    for (;;) {
      if (has_known[c]) {
        key = known[c];
        break;
      }
      // The key taken in a cycle depends on where the walk started, so nothing on this path is
      // cached.
      if (visited_by[c] == m) {  // a reply cycle
        key = own_key(c);
        cacheable = false;
        break;
      }
      visited_by[c] = m;
      path.push_back(c);
      const std::string_view parent = messages[c]->in_reply_to
                                          ? message_id_view(*messages[c]->in_reply_to)
                                          : std::string_view();
      if (parent.empty()) {
        key = own_key(c);
        break;
      }
      auto found = by_message_id.find(parent);
      // A parent not found in this folder becomes the key itself, so replies to the same missing
      // message group together.
      if (found == by_message_id.end()) {
        key = parent;
        break;
      }
      c = found->second;
    }
    if (cacheable)
      for (std::size_t p : path) {
        known[p] = key;
        has_known[p] = true;
      }

    // Groups are made in the order their first member appears, and the stable sort below keeps
    // that order among groups with the same newest date.
    auto [it, inserted] = group_of.try_emplace(key, groups.size());
    if (inserted) groups.push_back({key, {}});
    groups[it->second].members.push_back(m);
  }

  struct Sorted {
    std::size_t group;
    std::int64_t newest;
  };
  std::vector<Sorted> sorted;
  sorted.reserve(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    auto& members = groups[g].members;
    if (members.size() > 1)
      std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
        if (dates[a] != dates[b]) return dates[a] < dates[b];
        return ids[a].bytes < ids[b].bytes;
      });
    sorted.push_back({g, dates[members.back()]});
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Sorted& a, const Sorted& b) { return a.newest > b.newest; });
  std::vector<Conversation> out;
  out.reserve(sorted.size());
  for (const auto& s : sorted) {
    const Group& g = groups[s.group];
    Conversation c;
    c.key = std::string(g.key);
    c.subject = normalize_subject(messages[g.members.front()]->subject);
    c.message_ids.reserve(g.members.size());
    for (std::size_t i : g.members) c.message_ids.push_back(ids[i]);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<ListRow> conversation_rows(const std::vector<Conversation>& conversations) {
  std::vector<ListRow> rows;
  rows.reserve(conversations.size());
  // Each row carries the newest message's id and the member count.
  for (const auto& c : conversations) rows.push_back({c.message_ids.back(), c.message_ids.size()});
  return rows;
}

SearchResult search_messages(const MailDocument& doc, std::string_view query, FolderFilter folder,
                             std::size_t scan_limit, std::size_t result_limit) {
  SearchResult result;
  std::string q(trim_unicode(query));
  for (auto& ch : q) ch = to_lower(ch);
  // A query that is blank after trimming, or a zero limit, returns an empty result that is not
  // truncated.
  if (q.empty() || scan_limit == 0 || result_limit == 0) return result;

  std::string buf;
  const auto& order = doc.order();
  // The document's order is walked from its end, so the scan limit keeps the last messages in that
  // order.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const MessageRecord* r = doc.get(*it);
    if (r == nullptr) continue;
    if (folder ? r->folder != *folder : r->folder == FolderRole::Trash) continue;
    // Limits are checked before the next eligible message is counted, so truncated is set only
    // when an eligible message was left unexamined.
    if (result.messages.size() >= result_limit || result.examined >= scan_limit) {
      result.truncated = true;
      break;
    }
    ++result.examined;
    const std::string_view label =
        r->from.name && !r->from.name->empty() ? *r->from.name : r->from.email;
    if (contains_ci(r->subject, q, buf) || contains_ci(label, q, buf) ||
        contains_ci(r->from.email, q, buf) || contains_ci(r->text, q, buf))
      result.messages.push_back(r);
  }
  // Results go newest date first; among equal dates the stable sort keeps the reverse document
  // order.
  std::stable_sort(
      result.messages.begin(), result.messages.end(),
      [](const MessageRecord* a, const MessageRecord* b) { return a->date > b->date; });
  return result;
}

std::vector<ListRow> visible_rows(const MailDocument& doc, std::string_view query,
                                  FolderRole folder) {
  return visible_rows(doc, query, folder, {});
}

std::vector<ListRow> visible_rows(const MailDocument& doc, std::string_view query,
                                  FolderRole folder, std::span<const Uuid> also) {
  // A non-blank query gives one row per message, searched across every folder but Trash, whatever
  // folder is passed.
  if (!trim_unicode(query).empty()) {
    SearchResult found =
        search_messages(doc, query, std::nullopt, list_search_scan_limit, list_search_result_limit);
    if (!also.empty()) {
      std::unordered_set<Uuid> seen;
      for (const MessageRecord* r : found.messages) seen.insert(r->id);
      // Ids in also are added unless they are missing, in Trash or already found, and the list is
      // then sorted newest first again.
      for (const Uuid& id : also) {
        const MessageRecord* r = doc.get(id);
        if (r == nullptr || r->folder == FolderRole::Trash || !seen.insert(id).second) continue;
        found.messages.push_back(r);
      }
      std::stable_sort(
          found.messages.begin(), found.messages.end(),
          [](const MessageRecord* a, const MessageRecord* b) { return a->date > b->date; });
    }
    std::vector<ListRow> rows;
    rows.reserve(found.messages.size());
    for (const MessageRecord* r : found.messages) rows.push_back({r->id, 1});
    return rows;
  }
  return conversation_rows(conversations_in_folder(doc, folder));
}

namespace {

bool same_conversation(const MessageRecord& r, const MessageRecord& selected,
                       std::string_view subject) {
  if (r.folder != selected.folder) return false;
  // NB: a subject that matches holds the selected one's whole: most of a
  // large folder is ruled out by that search alone.
  if (!subject.empty() && r.subject.find(subject) == std::string::npos) return false;
  // The substring test only rules messages out; the normalised comparison decides, so "Re: Hi"
  // matches a selection titled "Hi" and "Hi there" does not.
  return subject_view(r.subject) == subject;
}

// Oldest first; equal dates keep the document's order.
void sort_open(const MailDocument& doc, std::vector<const MessageRecord*>& out) {
  std::sort(out.begin(), out.end(), [&](const MessageRecord* a, const MessageRecord* b) {
    if (a->date != b->date) return a->date < b->date;
    // Equal dates fall back to the document's arrival numbers, which gives a fixed order even
    // though the touched ids come from an unordered set.
    return doc.arrival(a->id) < doc.arrival(b->id);
  });
}

}  // namespace

std::vector<const MessageRecord*> open_conversation(const MailDocument& doc,
                                                    std::optional<Uuid> selected) {
  std::vector<const MessageRecord*> out;
  if (!selected) return out;
  const MessageRecord* s = doc.get(*selected);
  if (s == nullptr) return out;
  const std::string_view subject = subject_view(s->subject);
  // Every message in the document is tested; same_conversation filters by folder.
  for (const MessageRecord& r : doc)
    if (same_conversation(r, *s, subject)) out.push_back(&r);
  // NB: the walk is in the document's order, which equal dates keep.
  std::stable_sort(out.begin(), out.end(), [](const MessageRecord* a, const MessageRecord* b) {
    return a->date < b->date;
  });
  return out;
}

std::vector<const MessageRecord*> open_conversation_after(const MailDocument& doc,
                                                          const Uuid& selected,
                                                          std::span<const Uuid> before,
                                                          std::span<const Uuid> changed) {
  const std::unordered_set<Uuid> touched(changed.begin(), changed.end());
  // The selection itself changed: its folder or subject may be another now.
  if (touched.contains(selected)) return open_conversation(doc, selected);
  std::vector<const MessageRecord*> out;
  const MessageRecord* s = doc.get(selected);
  if (s == nullptr) return out;
  const std::string_view subject = subject_view(s->subject);
  // Unchanged messages from the previous result are kept without a new test, since neither they
  // nor the selection changed; ones no longer in the document are dropped.
  for (const Uuid& id : before) {
    if (touched.contains(id)) continue;
    if (const MessageRecord* r = doc.get(id)) out.push_back(r);
  }
  // Changed messages are tested again, which brings in new ones and drops those whose folder or
  // subject moved away.
  for (const Uuid& id : touched) {
    const MessageRecord* r = doc.get(id);
    if (r != nullptr && same_conversation(*r, *s, subject)) out.push_back(r);
  }
  sort_open(doc, out);
  return out;
}

}  // namespace mail
