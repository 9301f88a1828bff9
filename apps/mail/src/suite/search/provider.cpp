/*
 * Answers the suite's search for Mail from the shared MailCatalog, topping up a short single page
 * with matches from the account's store. It also turns hit addresses back into resources through
 * the given resolver. A null catalogue gives empty stats, no current cursor, an error on a
 * non-blank query and none on resolve.
 */
#include "suite/search/provider.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "model/record/folder.h"
#include "model/record/text.h"
#include "suite/search/entries.h"

namespace mail {

MailSearchProvider::MailSearchProvider(std::shared_ptr<const MailCatalog> state,
                                       ResourceResolver resolver, StoredMessages stored)
    : state_(std::move(state)), resolver_(std::move(resolver)), stored_(std::move(stored)) {}

zarn_ui::SearchStats MailSearchProvider::stats() const {
  return state_ ? state_->catalog().stats() : zarn_ui::SearchStats{};
}

bool MailSearchProvider::cursor_is_current(const zarn_ui::SearchCursor& cursor) const {
  return state_ && state_->catalog().cursor_is_current(cursor);
}

std::expected<zarn_ui::SearchPage, std::string> MailSearchProvider::query_page(
    std::string_view query, std::optional<zarn_ui::SearchCursor> cursor, std::size_t page_size,
    std::size_t limit) const {
  const std::string_view trimmed = trim_unicode(query);
  if (trimmed.empty()) return zarn_ui::SearchPage{};
  if (!state_) return std::unexpected(std::string("Mail search has no catalogue"));
  // Example: page_size 50 and limit 20 ask for 20 hits, and 1000 and 1000 are cut to 256. A size
  // of 0 makes the check below return the catalogue's page unchanged.
  const std::size_t size = std::min({page_size, limit, max_search_page});
  auto page = state_->catalog().query_page(trimmed, cursor, size);
  // NB: only a first page that is also the last takes stored hits, so no
  // later page can repeat one.
  if (!page || cursor || page->next || !stored_.find || page->hits.size() >= size) return page;
  // Addresses already on the page keep a stored message that the catalogue also holds from
  // appearing twice. Stored hits follow the catalogue's, in the order find returns them.
  std::unordered_set<std::string> shown;
  for (const auto& hit : page->hits) shown.insert(hit.address);
  // find is asked for a full page, not only the room left, so more may come back than fit; the
  // loop stops once the page is full.
  for (const MessageRecord& m : stored_.find(trimmed, size)) {
    if (m.folder == FolderRole::Trash) continue;
    zarn_ui::SearchEntry entry = message_entry(m);
    if (!shown.insert(entry.address).second) continue;
    page->hits.push_back(zarn_ui::SearchHit{std::move(entry.address), std::move(entry.title),
                                            std::move(entry.kind_label),
                                            std::move(entry.group_label), std::move(entry.icon), 0});
    if (page->hits.size() >= size) break;
  }
  return page;
}

std::optional<zarn_actions::Resource> MailSearchProvider::resolve(std::string_view address) const {
  std::string_view resource = address;
  if (const auto hash = address.find('#'); hash != std::string_view::npos) {
    // A fragment other than "open" is refused, and an address with no fragment is taken as it is.
    if (address.substr(hash + 1) != "open") return std::nullopt;
    resource = address.substr(0, hash);
  }
  if (!state_ || !resolver_) return std::nullopt;
  if (resource.starts_with(message_address_prefix)) {
    const auto id = Uuid::parse(resource.substr(message_address_prefix.size()));
    if (!id) return std::nullopt;
    // A message the catalogue does not hold resolves only if the store loads it, so a hit from the
    // stored top-up can still open.
    if (!state_->is_indexed(*id) && !(stored_.load && stored_.load(*id))) return std::nullopt;
    return resolver_(message_resource_address(*id));  // ids are written in lower case
  }
  if (resource.starts_with(folder_address_prefix)) {
    const auto role = parse_folder_key(resource.substr(folder_address_prefix.size()));
    if (!role) return std::nullopt;
    return resolver_(folder_resource_address(*role));
  }
  return std::nullopt;
}

}  // namespace mail
