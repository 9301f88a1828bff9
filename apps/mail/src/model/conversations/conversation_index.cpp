#include "model/conversations/conversation_index.h"

#include <algorithm>
#include <unordered_set>

namespace mail {

namespace {

// Beyond this many conversations touched at once, sorting all the rows
// again is cheaper than moving them one conversation at a time.
constexpr std::size_t resort_threshold = 64;

template <typename T>
void erase_one(std::vector<T>& v, const T& value) {
  auto it = std::find(v.begin(), v.end(), value);
  if (it != v.end()) {
    *it = std::move(v.back());
    v.pop_back();
  }
}

}  // namespace

ConversationIndex::ConversationIndex(const MailDocument& doc, FolderRole role) : role_(role) {
  revision_ = doc.revision();
  std::vector<Uuid> all;
  for (const MessageRecord& r : doc)
    if (in_folder(r, role_)) all.push_back(r.id);
  entries_.reserve(all.size());
  apply(doc, all);
}

ConversationIndex::ConversationIndex(const ConversationIndex& other)
    : role_(other.role_),
      revision_(other.revision_),
      names_(other.names_),
      infos_(other.infos_),
      entries_(other.entries_),
      groups_(other.groups_),
      slots_(other.slots_),
      rows_(other.rows_) {
  // The texts are the copied map's own keys.
  for (const auto& [text, name] : names_) infos_[name].text = &text;
}

ConversationIndex& ConversationIndex::operator=(const ConversationIndex& other) {
  if (this != &other) *this = ConversationIndex(other);
  return *this;
}

bool ConversationIndex::follow(const MailDocument& doc) {
  if (doc.revision() == revision_) return true;
  auto changed = doc.changes_since(revision_);
  if (!changed) return false;
  apply(doc, *changed);
  revision_ = doc.revision();
  return true;
}

ConversationIndex::Name ConversationIndex::intern(std::string_view text) {
  auto [it, inserted] = names_.try_emplace(std::string(text), static_cast<Name>(infos_.size()));
  if (inserted) infos_.push_back({&it->first, {}, {}});
  return it->second;
}

const Uuid* ConversationIndex::target(Name message_id) const {
  const Uuid* best = nullptr;
  const Entry* best_entry = nullptr;
  for (const Uuid& holder : infos_[message_id].holders) {
    const Entry& e = entries_.at(holder);
    if (best == nullptr || e.date < best_entry->date ||
        (e.date == best_entry->date && e.arrival > best_entry->arrival)) {
      best = &holder;
      best_entry = &e;
    }
  }
  return best;
}

ConversationIndex::Name ConversationIndex::key_of(const Uuid& id,
                                                  std::unordered_map<Uuid, Name>& memo) const {
  // Up the reply links to a message without a parent here (its own key), a
  // parent not in the folder (the parent's id), or back to a message
  // already on the way (a cycle: that message's own key, remembered for no
  // one, since each member of a cycle keys itself).
  std::vector<Uuid> path;
  Uuid c = id;
  Name key = no_name;
  bool cycle = false;
  for (;;) {
    if (auto known = memo.find(c); known != memo.end()) {
      key = known->second;
      break;
    }
    const Entry& e = entries_.at(c);
    if (std::find(path.begin(), path.end(), c) != path.end()) {
      key = e.own;
      cycle = true;
      break;
    }
    path.push_back(c);
    if (e.parent == no_name) {
      key = e.own;
      break;
    }
    const Uuid* t = target(e.parent);
    if (t == nullptr) {
      key = e.parent;
      break;
    }
    c = *t;
  }
  if (!cycle)
    for (const Uuid& p : path) memo.emplace(p, key);
  return key;
}

void ConversationIndex::add_entry(const Uuid& id, const MessageRecord& record,
                                  std::uint64_t arrival) {
  Entry e;
  e.date = record.date;
  e.arrival = arrival;
  if (record.message_id)
    if (auto mid = normalize_message_id(*record.message_id)) e.message_id = intern(*mid);
  e.own = e.message_id != no_name ? e.message_id : intern(id.to_string());
  if (record.in_reply_to)
    if (auto parent = normalize_message_id(*record.in_reply_to)) e.parent = intern(*parent);
  if (e.message_id != no_name) infos_[e.message_id].holders.push_back(id);
  if (e.parent != no_name) infos_[e.parent].children.push_back(id);
  entries_.insert_or_assign(id, e);
}

void ConversationIndex::drop_entry(const Uuid& id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  if (it->second.message_id != no_name) erase_one(infos_[it->second.message_id].holders, id);
  if (it->second.parent != no_name) erase_one(infos_[it->second.parent].children, id);
  entries_.erase(it);
}

void ConversationIndex::unplace(Name key) {
  auto found = groups_.find(key);
  if (found == groups_.end()) return;  // a conversation new in this change
  const Group& g = found->second;
  auto it = std::lower_bound(slots_.begin(), slots_.end(), Slot{g.newest, g.arrival, key},
                             [](const Slot& a, const Slot& b) {
                               return a.newest != b.newest ? a.newest > b.newest
                                                           : a.arrival < b.arrival;
                             });
  if (it == slots_.end() || it->key != key) return;
  const auto at = it - slots_.begin();
  slots_.erase(it);
  rows_.erase(rows_.begin() + at);
}

void ConversationIndex::place(Name key) {
  Group& g = groups_.at(key);
  g.newest = g.members.back().first;
  g.arrival = UINT64_MAX;
  for (auto m = g.members.rbegin(); m != g.members.rend() && m->first == g.newest; ++m)
    g.arrival = std::min(g.arrival, entries_.at(m->second).arrival);
  const Slot slot{g.newest, g.arrival, key};
  auto it = std::lower_bound(slots_.begin(), slots_.end(), slot, [](const Slot& a, const Slot& b) {
    return a.newest != b.newest ? a.newest > b.newest : a.arrival < b.arrival;
  });
  const auto at = it - slots_.begin();
  slots_.insert(it, slot);
  rows_.insert(rows_.begin() + at, ListRow{g.members.back().second, g.members.size()});
}

void ConversationIndex::join(const Uuid& id, Name key) {
  Entry& e = entries_.at(id);
  e.key = key;
  auto& members = groups_[key].members;
  const Member m{e.date, id};
  members.insert(std::upper_bound(members.begin(), members.end(), m), m);
}

void ConversationIndex::leave(const Uuid& id) {
  Entry& e = entries_.at(id);
  if (e.key == no_name) return;
  auto& members = groups_.at(e.key).members;
  const Member m{e.date, id};
  auto it = std::lower_bound(members.begin(), members.end(), m);
  if (it != members.end() && *it == m) members.erase(it);
  e.key = no_name;
}

void ConversationIndex::apply(const MailDocument& doc, const std::vector<Uuid>& changed) {
  std::unordered_set<Uuid> seen;
  std::vector<Uuid> affected;
  std::vector<Name> dirty;  // Message-IDs whose holders changed
  std::unordered_set<Name> touched;
  const bool bulk = changed.size() > resort_threshold;

  // A conversation leaves the rows before it changes, since its place is
  // found by what it was.
  auto touch = [&](Name key) {
    if (touched.insert(key).second && !bulk) unplace(key);
  };
  auto leave_group = [&](const Uuid& id) {
    const Entry& e = entries_.at(id);
    if (e.key == no_name) return;
    touch(e.key);
    leave(id);
  };

  std::unordered_set<Uuid> distinct;
  for (const Uuid& id : changed) {
    if (!distinct.insert(id).second) continue;
    if (auto it = entries_.find(id); it != entries_.end()) {
      if (it->second.message_id != no_name) dirty.push_back(it->second.message_id);
      leave_group(id);
      drop_entry(id);
    }
    const MessageRecord* r = doc.get(id);
    if (r == nullptr || !in_folder(*r, role_)) continue;
    add_entry(id, *r, doc.arrival(id));
    const Entry& e = entries_.at(id);
    if (e.message_id != no_name) dirty.push_back(e.message_id);
    if (seen.insert(id).second) affected.push_back(id);
  }
  // Replies to a changed Message-ID may link elsewhere now, and so may
  // everything below them.
  for (Name name : dirty)
    for (const Uuid& child : infos_[name].children)
      if (seen.insert(child).second) affected.push_back(child);
  for (std::size_t i = 0; i < affected.size(); ++i) {
    const Name mid = entries_.at(affected[i]).message_id;
    if (mid == no_name) continue;
    for (const Uuid& child : infos_[mid].children)
      if (seen.insert(child).second) affected.push_back(child);
  }

  for (const Uuid& id : affected) leave_group(id);
  std::unordered_map<Uuid, Name> memo;
  for (const Uuid& id : affected) {
    const Name key = key_of(id, memo);
    touch(key);
    join(id, key);
  }

  for (Name key : touched) {
    auto g = groups_.find(key);
    if (g == groups_.end()) continue;
    if (g->second.members.empty()) {
      groups_.erase(g);
    } else if (!bulk) {
      place(key);
    }
  }
  if (!bulk) return;

  slots_.clear();
  slots_.reserve(groups_.size());
  for (auto& [key, g] : groups_) {
    if (touched.contains(key)) {
      g.newest = g.members.back().first;
      g.arrival = UINT64_MAX;
      for (auto m = g.members.rbegin(); m != g.members.rend() && m->first == g.newest; ++m)
        g.arrival = std::min(g.arrival, entries_.at(m->second).arrival);
    }
    slots_.push_back({g.newest, g.arrival, key});
  }
  std::sort(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
    return a.newest != b.newest ? a.newest > b.newest : a.arrival < b.arrival;
  });
  rows_.clear();
  rows_.reserve(slots_.size());
  for (const Slot& s : slots_) {
    const Group& g = groups_.at(s.key);
    rows_.push_back({g.members.back().second, g.members.size()});
  }
}

std::vector<Conversation> ConversationIndex::conversations(const MailDocument& doc) const {
  std::vector<Conversation> out;
  out.reserve(slots_.size());
  for (const Slot& s : slots_) {
    const Group& g = groups_.at(s.key);
    Conversation c;
    c.key = *infos_[s.key].text;
    if (const MessageRecord* oldest = doc.get(g.members.front().second))
      c.subject = normalize_subject(oldest->subject);
    c.message_ids.reserve(g.members.size());
    for (const Member& m : g.members) c.message_ids.push_back(m.second);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace mail
