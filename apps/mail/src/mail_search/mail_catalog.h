#pragma once
// Mail's search catalogue state: the toolkit catalogue named "Mail", the
// document revision it was last built from, the error of the last failed
// replacement and the messages it holds. Owned by the app and shared with the
// search providers the host holds, so every member is safe across threads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "doc/mail_document.h"
#include "record/uuid.h"
#include "zarn_actions/action_spec.h"
#include "zarn_ui/search.h"

namespace mail {

inline constexpr std::string_view search_status_address = "mail.search-status";

class MailCatalog {
 public:
  explicit MailCatalog(zarn_ui::SearchLimits limits = {});

  // Rebuilds the catalogue when the document's revision differs from the one
  // indexed, or when the last replacement failed (it is retried on every
  // call until it succeeds). None when nothing changed or the replacement
  // succeeded; else "Mail search could not replace its catalogue: {error}",
  // with the previous content still answering.
  std::optional<std::string> refresh_catalog(const MailDocument& document);

  [[nodiscard]] const zarn_ui::SharedSearchCatalog& catalog() const { return catalog_; }
  [[nodiscard]] std::optional<std::uint64_t> indexed_revision() const;
  // The catalogue's error from the last replacement, while it is failing.
  [[nodiscard]] std::optional<std::string> last_error() const;
  // Whether the message is in the catalogue's current content.
  [[nodiscard]] bool is_indexed(const Uuid& id) const;

  // "mail.search-status" labelled "Search index unavailable: {error}", only
  // while a replacement is failing.
  [[nodiscard]] std::optional<zarn_actions::Resource> search_status_resource() const;

  // How much the catalogue may hold; a later refresh beyond it fails.
  void set_limits(zarn_ui::SearchLimits limits);

 private:
  mutable std::mutex state_;
  zarn_ui::SharedSearchCatalog catalog_;
  std::optional<std::uint64_t> indexed_revision_;
  std::optional<std::string> error_;
  std::unordered_set<Uuid> indexed_;
};

// The catalogue with the document indexed once. A failure of that first
// indexing is kept and retried (and reported) by the next refresh.
[[nodiscard]] std::shared_ptr<MailCatalog> create_catalog(const MailDocument& document,
                                                          zarn_ui::SearchLimits limits = {});

}  // namespace mail
