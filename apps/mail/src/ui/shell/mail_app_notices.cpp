// New mail told of on the desktop while the window is in the background, and
// the message a notice names shown when the user activates it.

#include "log/log.h"
#include "ui/shell/mail_app.h"
#include "zarn_ui/desktop_notices.h"

namespace mail {

void MailApp::tell_of_arrivals(bool window_active) {
  // NB: taken every frame, so that mail that came while the window was in
  // front is never told of later.
  std::vector<Arrival> arrivals = arrivals_.take();
  if (arrivals.empty() || window_active || !local_.new_mail_notices) return;
  auto notices = zarn_ui::installed_desktop_notices();
  if (!notices) return;
  if (auto notice = notice_for(arrivals)) notices->show(*notice);
}

void MailApp::open_activated_notices() {
  auto notices = zarn_ui::installed_desktop_notices();
  if (!notices) return;
  for (const std::string& activated : notices->take_activated()) {
    auto target = parse_notice_target(activated);
    if (!target) continue;
    auto v = view_->borrow();
    const MailAccount* account = find_account_by_address(v->accounts, target->email);
    // The account went since: nothing to show.
    if (account == nullptr) continue;
    const auto index = static_cast<std::size_t>(account - v->accounts.entries.data());
    if (index != v->accounts.active) v->select_account(index);
    v->leave_bulk();
    if (!v->open_message(target->id)) {
      zlog::info(zlog::app, "mail: the message of a notice is no longer shown");
    }
    v->changed = true;
    relayout_ = true;
  }
}

}  // namespace mail
