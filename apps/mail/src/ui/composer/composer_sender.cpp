// The account a composition goes out from, and the From row that offers the
// others.
#include <algorithm>

#include "text_codec/ascii.h"
#include "ui/composer/composer.h"
#include "ui/composer/prefill.h"

namespace mail {

// An identical list returns without calling touched(). The From row is relaid out only when the
// list crosses between one sender and several. Going from 1 to 3 senders sets relayout_, but going
// from 2 to 3 does not.
void Composer::set_senders(std::vector<Address> senders) {
  if (senders == senders_) return;
  // This must be computed before the move, because the move overwrites senders_.
  const bool row_changed = (senders.size() > 1) != (senders_.size() > 1);
  senders_ = std::move(senders);
  if (row_changed) relayout_ = true;
  touched();
}

void Composer::set_from(std::string address) {
  from_ = std::move(address);
  touched();
}

void Composer::next_sender() {
  if (senders_.empty()) return;
  const auto at = std::find_if(senders_.begin(), senders_.end(), [&](const Address& a) {
    return text_codec::iequals(a.email, from_);
  });
  // A from_ that matches no sender restarts at the first one. Otherwise the index wraps: with 3
  // senders and from_ at index 2, (2 + 1) % 3 gives 0.
  const std::size_t next = at == senders_.end() ? 0 : (at - senders_.begin() + 1) % senders_.size();
  set_from(senders_[next].email);
}

bool Composer::choose_sender(std::string_view text) {
  const std::string_view wanted = text_codec::trim(text);
  for (const Address& a : senders_) {
    // The trimmed text matches either an address (ignoring case) or the exact "Name <address>"
    // text. The first match wins.
    if (text_codec::iequals(a.email, wanted) || format_person(a) == wanted) {
      set_from(a.email);
      return true;
    }
  }
  return false;
}

// A known address shows as its formatted person, and an unknown one shows as typed.
std::string Composer::from_text() const {
  for (const Address& a : senders_)
    if (text_codec::iequals(a.email, from_)) return format_person(a);
  return from_;
}

const MailAccount* Composer::sending_account(const ComposerHost& host) const {
  // An empty from_, or one that no account owns, falls back to the host's selected account.
  if (!from_.empty()) {
    if (const MailAccount* account = host.account_with_address(from_)) return account;
  }
  return host.selected_account();
}

}  // namespace mail
