#pragma once
// Mail's answer to the suite's search: queries go to the shared catalogue,
// hits resolve back to the message and folder resources they stand for.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/record/record.h"
#include "suite/search/mail_catalog.h"
#include "zarn_actions/action_spec.h"
#include "zarn_ui/search.h"

namespace mail {

// The most hits one page carries, whatever size is asked for.
inline constexpr std::size_t max_search_page = 256;

// A resource address ("mail.message:…") to the resource as the app's current
// resource tree has it.
using ResourceResolver =
    std::function<std::optional<zarn_actions::Resource>(std::string_view address)>;

// The mail kept beyond the catalogue (the account's store): `find` gives the
// stored messages that match a query, newest first; `load` brings one into
// the mail so that it resolves (false when it cannot).
struct StoredMessages {
  std::function<std::vector<MessageRecord>(std::string_view query, std::size_t limit)> find;
  std::function<bool(const Uuid& id)> load;
};

class MailSearchProvider final : public zarn_ui::SearchProvider {
 public:
  MailSearchProvider(std::shared_ptr<const MailCatalog> state, ResourceResolver resolver,
                     StoredMessages stored = {});

  [[nodiscard]] std::string name() const override { return "Mail"; }
  [[nodiscard]] zarn_ui::SearchStats stats() const override;
  [[nodiscard]] bool cursor_is_current(const zarn_ui::SearchCursor& cursor) const override;
  // A blank query (after trimming) is an empty page without asking the
  // catalogue; page size and limit are each capped at 256. A first page the
  // catalogue leaves short is filled with stored messages it does not hold
  // (outside Trash), after its own hits.
  [[nodiscard]] std::expected<zarn_ui::SearchPage, std::string> query_page(
      std::string_view query, std::optional<zarn_ui::SearchCursor> cursor, std::size_t page_size,
      std::size_t limit) const override;
  // "mail.message:{id}" of an indexed message (or a stored one, loaded
  // first) and "mail.folder:{role key}", bare or with "#open"; anything else
  // is none.
  [[nodiscard]] std::optional<zarn_actions::Resource> resolve(
      std::string_view address) const override;

 private:
  std::shared_ptr<const MailCatalog> state_;
  ResourceResolver resolver_;
  StoredMessages stored_;
};

}  // namespace mail
