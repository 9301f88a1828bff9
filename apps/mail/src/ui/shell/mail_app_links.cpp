// Links other programs hand to Mail: a mailto: link opens the composer
// filled from it.

#include "model/draft/mailto.h"
#include "ui/shell/mail_app.h"

namespace mail {

std::expected<void, std::string> MailApp::compose_link(std::string_view link) {
  auto draft = draft_from_mailto(link);
  if (!draft) {
    auto v = view_->borrow();
    v->status = "Could not open the mail link: " + draft.error().text;
    v->changed = true;
    return std::unexpected(draft.error().text);
  }
  overlays_.close_menu();
  composer_.open_draft(*draft);
  offer_senders();
  editing_draft_.reset();
  relayout_ = true;
  view_->borrow()->changed = true;
  return {};
}

}  // namespace mail
