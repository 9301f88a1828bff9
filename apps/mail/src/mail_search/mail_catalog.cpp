/*
 * Keeps the "Mail" search catalogue in step with the document. refresh_catalog rebuilds it under
 * one mutex and records the revision, the error and the ids indexed; the accessors read that same
 * state under the same mutex.
 */
#include "mail_search/mail_catalog.h"

#include <utility>

#include "mail_search/entries.h"

namespace mail {

MailCatalog::MailCatalog(zarn_ui::SearchLimits limits) : catalog_("Mail", limits) {}

std::optional<std::string> MailCatalog::refresh_catalog(const MailDocument& document) {
  std::lock_guard lock(state_);
  // Skips work only when the revision is unchanged and the last replacement succeeded; a kept
  // error forces a retry even at the same revision.
  if (indexed_revision_ == document.revision() && !error_) return std::nullopt;

  // Ids are gathered first but stored only after the replacement succeeds, so is_indexed keeps
  // describing the content still answering.
  std::unordered_set<Uuid> ids;
  for (const MessageRecord& message : document) {
    if (message.folder != FolderRole::Trash) ids.insert(message.id);
  }
  auto replaced = catalog_.replace(catalog_entries(document));
  if (!replaced) {
    // indexed_revision_ stays as it was, so the next call retries.
    error_ = std::move(replaced.error());
    return "Mail search could not replace its catalogue: " + *error_;
  }
  indexed_revision_ = document.revision();
  error_.reset();
  indexed_ = std::move(ids);
  return std::nullopt;
}

std::optional<std::uint64_t> MailCatalog::indexed_revision() const {
  std::lock_guard lock(state_);
  return indexed_revision_;
}

std::optional<std::string> MailCatalog::last_error() const {
  std::lock_guard lock(state_);
  return error_;
}

bool MailCatalog::is_indexed(const Uuid& id) const {
  std::lock_guard lock(state_);
  return indexed_.contains(id);
}

std::optional<zarn_actions::Resource> MailCatalog::search_status_resource() const {
  std::lock_guard lock(state_);
  if (!error_) return std::nullopt;
  return zarn_actions::Resource(std::string(search_status_address), "mail.search_status",
                                "Search index unavailable: " + *error_);
}

void MailCatalog::set_limits(zarn_ui::SearchLimits limits) {
  catalog_.set_limits(limits);
}

std::shared_ptr<MailCatalog> create_catalog(const MailDocument& document,
                                            zarn_ui::SearchLimits limits) {
  auto catalog = std::make_shared<MailCatalog>(limits);
  (void)catalog->refresh_catalog(document);
  return catalog;
}

}  // namespace mail
