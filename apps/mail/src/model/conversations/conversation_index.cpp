#include "model/conversations/conversation_index.h"

#include <algorithm>
#include <functional>

namespace mail {

namespace {

// Up to this many conversations touched at once, each is moved to its new
// place past the rows between; beyond it, the touched ones are sorted and
// merged into the rest in one pass over the rows.
constexpr std::size_t reposition_limit = 8;

// Name texts are appended to blocks of this size; a longer text than a
// quarter of one gets a block of its own.
constexpr std::size_t name_block_bytes = 64 * 1024;

// Appends `text` to the open block of `blocks` (a new one when it is full)
// and says where it went; a long text gets a block of its own.
void store_text(std::vector<std::string>& blocks, std::uint32_t& open, std::string_view text,
                std::uint32_t& block, std::uint32_t& offset) {
  if (text.size() > name_block_bytes / 4) {
    block = static_cast<std::uint32_t>(blocks.size());
    offset = 0;
    blocks.emplace_back(text);
    return;
  }
  if (open == UINT32_MAX || blocks[open].size() + text.size() > name_block_bytes) {
    open = static_cast<std::uint32_t>(blocks.size());
    blocks.emplace_back().reserve(name_block_bytes);
  }
  block = open;
  offset = static_cast<std::uint32_t>(blocks[open].size());
  blocks[open].append(text);
}

// Below this many names none are let go.
constexpr std::size_t min_names_to_compact = 4096;

// The index lives as long as its window: a vector grows by an eighth, not
// by doubling, so that one message more than a large folder held does not
// leave a spare folder's worth of room.
template <typename T>
void room_for_one(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(v.size() + v.size() / 8 + 16);
}

}  // namespace

ConversationIndex::ConversationIndex(const MailDocument& doc, FolderRole role) : role_(role) {
  revision_ = doc.revision();
  const std::size_t expected = doc.count_in_folder(role_);
  auto hash_of = [this](Ref r) { return UuidHash{}(entries_[r].id); };
  entries_.reserve(expected);
  infos_.reserve(expected);
  entry_table_.reserve(expected, hash_of);
  std::vector<Ref> affected;
  affected.reserve(expected);
  for (const MessageRecord& r : doc)
    if (in_folder(r, role_)) affected.push_back(add_entry(r.id, r, doc.arrival(r.id)));
  std::vector<Name> dirty;
  std::vector<GroupRef> touched;
  regroup(affected, dirty, touched);
  place(touched);
  compact_at_ = 2 * infos_.size() + min_names_to_compact;
}

bool ConversationIndex::follow(const MailDocument& doc) {
  if (doc.revision() == revision_) return true;
  auto changed = doc.changes_since(revision_);
  if (!changed) return false;
  apply(doc, *changed);
  revision_ = doc.revision();
  return true;
}

std::string_view ConversationIndex::text(Name name) const {
  const NameInfo& info = infos_[name];
  return std::string_view(names_text_[info.block]).substr(info.offset, info.length);
}

ConversationIndex::Name ConversationIndex::intern(std::string_view t) {
  auto hash_of = [this](Name n) { return std::hash<std::string_view>{}(text(n)); };
  const std::size_t hash = std::hash<std::string_view>{}(t);
  const Name found = name_table_.find(hash, [&](Name n) { return text(n) == t; });
  if (found != none) return found;

  NameInfo info;
  info.length = static_cast<std::uint32_t>(t.size());
  store_text(names_text_, open_block_, t, info.block, info.offset);
  room_for_one(infos_);
  const Name name = static_cast<Name>(infos_.size());
  infos_.push_back(info);
  name_table_.insert(hash, name, hash_of);
  return name;
}

ConversationIndex::Ref ConversationIndex::find_entry(const Uuid& id) const {
  return entry_table_.find(UuidHash{}(id), [&](Ref r) { return entries_[r].id == id; });
}

ConversationIndex::Ref ConversationIndex::target(Name message_id) const {
  Ref best = none;
  for (Ref h = infos_[message_id].holders; h != none; h = entries_[h].next_holder) {
    const Entry& e = entries_[h];
    if (best == none || e.date < entries_[best].date ||
        (e.date == entries_[best].date && e.arrival > entries_[best].arrival))
      best = h;
  }
  return best;
}

void ConversationIndex::settle_key(Ref start, std::vector<Ref>& joining,
                                   std::vector<std::pair<Ref, Name>>& cycles,
                                   std::vector<Ref>& path) {
  // Up the reply links to a message whose key is known (one this change
  // leaves alone, or one settled already), a message without a parent here
  // (its own key), a parent not in the folder (the parent's id), or back to
  // a message already on the way (a cycle: that message's own key, for the
  // starting message alone, since each member of a cycle keys itself). The
  // key of a message this walk passes is what a walk from it would find.
  path.clear();
  Ref c = start;
  Name key = none;
  bool cycle = false;
  for (;;) {
    Entry& e = entries_[c];
    if (e.key == walking) {
      key = e.own;
      cycle = true;
      break;
    }
    if (e.key != none) {
      key = e.key;
      break;
    }
    e.key = walking;
    path.push_back(c);
    if (e.parent == none) {
      key = e.own;
      break;
    }
    const Ref t = target(e.parent);
    if (t == none) {
      key = e.parent;
      break;
    }
    c = t;
  }
  if (cycle) {
    // Not settled until every walk is done: another member of the cycle
    // walking into this one must find its own key, not this one's.
    for (Ref p : path) entries_[p].key = none;
    cycles.emplace_back(start, key);
    return;
  }
  for (Ref p : path) {
    entries_[p].key = key;
    joining.push_back(p);
  }
}

ConversationIndex::Ref ConversationIndex::add_entry(const Uuid& id, const MessageRecord& record,
                                                    std::uint64_t arrival) {
  Entry e;
  e.id = id;
  e.date = record.date;
  e.arrival = arrival;
  if (record.message_id)
    if (auto mid = normalize_message_id(*record.message_id)) e.message_id = intern(*mid);
  e.own = e.message_id != none ? e.message_id : intern(id.to_string());
  if (record.in_reply_to)
    if (auto parent = normalize_message_id(*record.in_reply_to)) e.parent = intern(*parent);

  Ref ref = free_entries_;
  if (ref != none) {
    free_entries_ = entries_[ref].next_child;
  } else {
    room_for_one(entries_);
    ref = static_cast<Ref>(entries_.size());
    entries_.emplace_back();
  }
  if (e.message_id != none) {
    e.next_holder = infos_[e.message_id].holders;
    infos_[e.message_id].holders = ref;
  }
  if (e.parent != none) {
    e.next_child = infos_[e.parent].children;
    infos_[e.parent].children = ref;
  }
  entries_[ref] = e;
  entry_table_.insert(UuidHash{}(id), ref, [this](Ref r) { return UuidHash{}(entries_[r].id); });
  return ref;
}

void ConversationIndex::drop_entry(Ref ref) {
  const Entry& e = entries_[ref];
  entry_table_.erase(UuidHash{}(e.id), ref, [this](Ref r) { return UuidHash{}(entries_[r].id); });
  auto unlink = [&](Ref& head, Ref Entry::*next) {
    Ref* link = &head;
    while (*link != ref) link = &(entries_[*link].*next);
    *link = entries_[ref].*next;
  };
  if (e.message_id != none) unlink(infos_[e.message_id].holders, &Entry::next_holder);
  if (e.parent != none) unlink(infos_[e.parent].children, &Entry::next_child);
  entries_[ref] = Entry{};
  entries_[ref].next_child = free_entries_;
  free_entries_ = ref;
}

void ConversationIndex::leave(Ref ref, std::vector<GroupRef>& touched) {
  Entry& e = entries_[ref];
  if (e.key == none) return;
  const GroupRef gi = infos_[e.key].group;
  Group& g = groups_[gi];
  (e.prev_member != none ? entries_[e.prev_member].next_member : g.head) = e.next_member;
  (e.next_member != none ? entries_[e.next_member].prev_member : g.tail) = e.prev_member;
  --g.count;
  touched.push_back(gi);
  e.key = none;
  e.prev_member = e.next_member = none;
}

void ConversationIndex::join(std::vector<Ref>& joining, std::vector<GroupRef>& touched) {
  auto earlier = [this](Ref a, Ref b) {
    const Entry& x = entries_[a];
    const Entry& y = entries_[b];
    return x.date != y.date ? x.date < y.date : x.id < y.id;
  };
  std::sort(joining.begin(), joining.end(), [&](Ref a, Ref b) {
    const Name ka = entries_[a].key, kb = entries_[b].key;
    return ka != kb ? ka < kb : earlier(a, b);
  });
  for (std::size_t end = joining.size(); end > 0;) {
    const Name key = entries_[joining[end - 1]].key;
    std::size_t begin = end - 1;
    while (begin > 0 && entries_[joining[begin - 1]].key == key) --begin;

    GroupRef gi = infos_[key].group;
    if (gi == none) {
      if (!free_groups_.empty()) {
        gi = free_groups_.back();
        free_groups_.pop_back();
      } else {
        room_for_one(groups_);
        gi = static_cast<GroupRef>(groups_.size());
        groups_.emplace_back();
      }
      groups_[gi] = Group{};
      groups_[gi].key = key;
      infos_[key].group = gi;
    }
    touched.push_back(gi);
    // Newest first into the list from its newest end, where new mail goes.
    Group& g = groups_[gi];
    Ref after = g.tail;
    for (std::size_t i = end; i-- > begin;) {
      const Ref r = joining[i];
      while (after != none && earlier(r, after)) after = entries_[after].prev_member;
      Entry& e = entries_[r];
      e.prev_member = after;
      e.next_member = after != none ? entries_[after].next_member : g.head;
      (e.next_member != none ? entries_[e.next_member].prev_member : g.tail) = r;
      (after != none ? entries_[after].next_member : g.head) = r;
    }
    g.count += static_cast<std::uint32_t>(end - begin);
    end = begin;
  }
}

void ConversationIndex::regroup(std::vector<Ref>& affected, std::vector<Name>& dirty,
                                std::vector<GroupRef>& touched) {
  // Replies to a changed Message-ID may link elsewhere now, and so may
  // everything below them. An entry without a key is already taken.
  auto take_children = [&](Name name) {
    for (Ref c = infos_[name].children; c != none; c = entries_[c].next_child) {
      if (entries_[c].key == none) continue;
      leave(c, touched);
      affected.push_back(c);
    }
  };
  for (Name name : dirty) take_children(name);
  for (std::size_t i = 0; i < affected.size(); ++i)
    if (const Name mid = entries_[affected[i]].message_id; mid != none) take_children(mid);

  std::vector<Ref> joining;
  joining.reserve(affected.size());
  std::vector<std::pair<Ref, Name>> cycles;
  std::vector<Ref> path;
  for (Ref r : affected) settle_key(r, joining, cycles, path);
  for (const auto& [r, key] : cycles) {
    entries_[r].key = key;
    joining.push_back(r);
  }
  join(joining, touched);
}

void ConversationIndex::apply(const MailDocument& doc, const std::vector<Uuid>& changed) {
  std::vector<Ref> affected;
  std::vector<Name> dirty;  // Message-IDs whose holders changed
  std::vector<GroupRef> touched;
  for (const Uuid& id : changed) {
    if (const Ref ref = find_entry(id); ref != none) {
      // Without a key it is one this round has already read again.
      if (entries_[ref].key == none) continue;
      if (entries_[ref].message_id != none) dirty.push_back(entries_[ref].message_id);
      leave(ref, touched);
      drop_entry(ref);
    }
    const MessageRecord* r = doc.get(id);
    if (r == nullptr || !in_folder(*r, role_)) continue;
    const Ref added = add_entry(id, *r, doc.arrival(id));
    if (entries_[added].message_id != none) dirty.push_back(entries_[added].message_id);
    affected.push_back(added);
  }
  regroup(affected, dirty, touched);
  place(touched);
  if (infos_.size() > compact_at_) compact_names();
}

void ConversationIndex::measure(Group& g) const {
  g.newest = entries_[g.tail].date;
  g.arrival = UINT64_MAX;
  for (Ref m = g.tail; m != none && entries_[m].date == g.newest; m = entries_[m].prev_member)
    g.arrival = std::min(g.arrival, entries_[m].arrival);
}

bool ConversationIndex::before(GroupRef a, GroupRef b) const {
  const Group& x = groups_[a];
  const Group& y = groups_[b];
  return x.newest != y.newest ? x.newest > y.newest : x.arrival < y.arrival;
}

std::size_t ConversationIndex::slot_of(GroupRef g) const {
  // Placed groups differ in arrival, except while some are moved one after
  // another: one moved already may then share its place with one whose
  // place is still the old one, so g is among those equal to it.
  auto it = std::lower_bound(slots_.begin(), slots_.end(), g,
                             [this](GroupRef a, GroupRef b) { return before(a, b); });
  while (it != slots_.end() && *it != g && !before(g, *it)) ++it;
  return static_cast<std::size_t>(it - slots_.begin());
}

ListRow ConversationIndex::row(const Group& g) const {
  return ListRow{entries_[g.tail].id, g.count};
}

void ConversationIndex::reposition(GroupRef g) {
  auto by_place = [this](GroupRef a, GroupRef b) { return before(a, b); };
  Group& group = groups_[g];
  if (group.arrival == 0) {  // new in this change
    measure(group);
    const auto at = slot_of(g);
    room_for_one(slots_);
    room_for_one(rows_);
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(at), g);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), row(group));
    return;
  }
  const std::size_t i = slot_of(g);
  measure(group);
  rows_[i] = row(group);
  // Only the rows between its old place and its new one move.
  const auto s = slots_.begin();
  const auto r = rows_.begin();
  const auto pos = [](std::size_t n) { return static_cast<std::ptrdiff_t>(n); };
  if (i > 0 && before(g, slots_[i - 1])) {
    const auto j = std::lower_bound(s, s + pos(i), g, by_place) - s;
    std::rotate(s + j, s + pos(i), s + pos(i + 1));
    std::rotate(r + j, r + pos(i), r + pos(i + 1));
  } else if (i + 1 < slots_.size() && before(slots_[i + 1], g)) {
    const auto j = std::lower_bound(s + pos(i + 1), slots_.end(), g, by_place) - s;
    std::rotate(s + pos(i), s + pos(i + 1), s + j);
    std::rotate(r + pos(i), r + pos(i + 1), r + j);
  }
}

void ConversationIndex::place(std::vector<GroupRef>& touched) {
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  const bool merge = touched.size() > reposition_limit;

  // Emptied conversations leave the rows, and their groups are free again.
  std::erase_if(touched, [&](GroupRef g) {
    Group& group = groups_[g];
    if (group.count != 0) return false;
    if (!merge && group.arrival != 0) {
      const auto at = static_cast<std::ptrdiff_t>(slot_of(g));
      slots_.erase(slots_.begin() + at);
      rows_.erase(rows_.begin() + at);
    }
    infos_[group.key].group = none;
    group = Group{};
    free_groups_.push_back(g);
    return true;
  });

  if (!merge) {
    for (GroupRef g : touched) reposition(g);
    return;
  }
  // The rows left alone keep their order; the touched ones, sorted, are
  // merged in. Unplaced (arrival 0) are the touched and the freed.
  for (GroupRef g : touched) groups_[g].arrival = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (groups_[slots_[i]].arrival == 0) continue;
    slots_[kept] = slots_[i];
    rows_[kept] = rows_[i];
    ++kept;
  }
  for (GroupRef g : touched) measure(groups_[g]);
  std::sort(touched.begin(), touched.end(),
            [this](GroupRef a, GroupRef b) { return before(a, b); });
  const std::size_t total = kept + touched.size();
  if (total > slots_.capacity()) {
    const std::size_t room = kept == 0 ? total : total + total / 8;
    slots_.reserve(room);
    rows_.reserve(room);
  }
  slots_.resize(total);
  rows_.resize(total);
  std::size_t from = kept, next = touched.size(), to = total;
  while (next > 0) {
    --to;
    if (from > 0 && before(touched[next - 1], slots_[from - 1])) {
      --from;
      slots_[to] = slots_[from];
      rows_[to] = rows_[from];
    } else {
      --next;
      slots_[to] = touched[next];
      rows_[to] = row(groups_[touched[next]]);
    }
  }
}

void ConversationIndex::compact_names() {
  // Live are the names an entry uses; a conversation's key is one of them.
  constexpr Name unused = none, used = 0;
  std::vector<Name> renamed(infos_.size(), unused);
  for (const Entry& e : entries_) {
    if (e.arrival == 0) continue;  // a free entry
    for (Name n : {e.message_id, e.own, e.parent})
      if (n != none) renamed[n] = used;
  }
  for (const Group& g : groups_)
    if (g.count != 0) renamed[g.key] = used;

  std::vector<NameInfo> infos;
  std::vector<std::string> texts;
  infos.reserve(infos_.size() / 2);
  open_block_ = none;
  for (Name n = 0; n < infos_.size(); ++n) {
    if (renamed[n] == unused) continue;
    renamed[n] = static_cast<Name>(infos.size());
    NameInfo info = infos_[n];
    store_text(texts, open_block_, text(n), info.block, info.offset);
    infos.push_back(info);
  }
  infos_ = std::move(infos);
  names_text_ = std::move(texts);

  auto rename = [&](Name& n) {
    if (n != none) n = renamed[n];
  };
  for (Entry& e : entries_) {
    if (e.arrival == 0) continue;
    rename(e.message_id);
    rename(e.own);
    rename(e.parent);
    rename(e.key);
  }
  for (Group& g : groups_)
    if (g.count != 0) rename(g.key);

  auto hash_of = [this](Name n) { return std::hash<std::string_view>{}(text(n)); };
  name_table_.clear();
  name_table_.reserve(infos_.size(), hash_of);
  for (Name n = 0; n < infos_.size(); ++n) name_table_.insert(hash_of(n), n, hash_of);
  compact_at_ = 2 * infos_.size() + min_names_to_compact;
}

std::vector<Conversation> ConversationIndex::conversations(const MailDocument& doc) const {
  std::vector<Conversation> out;
  out.reserve(slots_.size());
  for (GroupRef gi : slots_) {
    const Group& g = groups_[gi];
    Conversation c;
    c.key = std::string(text(g.key));
    if (const MessageRecord* oldest = doc.get(entries_[g.head].id))
      c.subject = normalize_subject(oldest->subject);
    c.message_ids.reserve(g.count);
    for (Ref m = g.head; m != none; m = entries_[m].next_member)
      c.message_ids.push_back(entries_[m].id);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace mail
