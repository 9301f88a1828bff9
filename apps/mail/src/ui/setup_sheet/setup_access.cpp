// The sheet for assistive technologies: its dialog node and the
// "mail.setup:" semantic actions, which end in the same flows as keys and
// pointer.

#include <charconv>

#include "ui/setup_sheet/setup_sheet.h"

namespace mail {

namespace {

using zarn_ui::AccessNode;
using zarn_ui::AccessRole;
using zarn_ui::SemanticAction;

constexpr std::string_view kPrefix = "mail.setup:";

// Builds a named node that carries the "mail.setup:" id that perform_semantic_action matches on.
AccessNode node(AccessRole role, std::string name, std::string id) {
  AccessNode n(role, std::move(name));
  n.with_id(std::move(id));
  return n;
}

}  // namespace

AccessNode SetupSheet::accessibility() const {
  AccessNode dialog(AccessRole::Dialog, "Mail account setup");
  dialog.with_bounds(geometry_.sheet);
  // A closed sheet exposes only the empty dialog with its bounds, and perform_semantic_action also
  // refuses every action while it is closed.
  if (!open_) return dialog;
  const bool oauth = form_.auth == AuthKind::OAuth;
  std::vector<AccessNode> children;
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    // The password field is left out under OAuth, and perform_semantic_action refuses it in the
    // same case, so the tree and the actions stay in step.
    if (i == static_cast<std::size_t>(SetupField::Password) && oauth) continue;
    AccessNode field = form_.inputs[i].accessibility();
    // The field's index goes into the id as "mail.setup:field:{i}", and perform_semantic_action
    // parses it back. For example, "mail.setup:field:3" is index 3.
    field.id = "mail.setup:field:" + std::to_string(i);
    field.focused = i == focused_;
    children.push_back(std::move(field));
  }
  AccessNode password_choice =
      node(AccessRole::RadioButton, "Password sign-in", "mail.setup:auth-password");
  password_choice.selected = !oauth;
  AccessNode oauth_choice = node(AccessRole::RadioButton, "OAuth sign-in", "mail.setup:auth-oauth");
  oauth_choice.selected = oauth;
  children.push_back(std::move(password_choice));
  children.push_back(std::move(oauth_choice));
  if (oauth) {
    children.push_back(
        node(AccessRole::Button, "Sign in with provider", "mail.setup:oauth-sign-in"));
  }
  AccessNode imap = node(AccessRole::Toggle, "IMAP TLS", "mail.setup:imap-tls");
  imap.checked = form_.imap_tls;
  AccessNode smtp = node(AccessRole::Toggle, "SMTP TLS", "mail.setup:smtp-tls");
  smtp.checked = form_.smtp_tls;
  children.push_back(std::move(imap));
  children.push_back(std::move(smtp));
  AccessNode save = node(AccessRole::Button, "Save and verify", "mail.setup:save");
  // The Save node reports busy while a verification is pending.
  save.busy = verification_pending();
  children.push_back(std::move(save));
  children.push_back(node(AccessRole::Button, "Cancel", "mail.setup:cancel"));
  // The Remove node appears only in edit mode, and the "remove" action is refused outside it.
  if (mode_.edit)
    children.push_back(node(AccessRole::Button, "Remove account", "mail.setup:remove"));
  if (message_) children.push_back(AccessNode(AccessRole::Status, *message_));
  dialog.with_children(std::move(children));
  return dialog;
}

bool SetupSheet::perform_semantic_action(std::string_view node_id, SemanticAction action,
                                         std::string_view value, zarn_ui::SyncContext& ctx) {
  if (!open_ || !node_id.starts_with(kPrefix)) return false;
  const std::string_view rest = node_id.substr(kPrefix.size());
  if (rest.starts_with("field:")) {
    const std::string_view number = rest.substr(6);
    std::size_t index = 0;
    // The field index must be all digits and within kSetupFieldCount; an empty number, a trailing
    // character or an overflow returns false.
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
    if (number.empty() || ec != std::errc{} || end != number.data() + number.size() ||
        index >= kSetupFieldCount) {
      return false;
    }
    if (index == static_cast<std::size_t>(SetupField::Password) && form_.auth == AuthKind::OAuth) {
      return false;
    }
    if (action == SemanticAction::Activate || action == SemanticAction::Focus) {
      focus_field(index);
      // Besides moving focus inside the sheet, this asks the toolkit to give keyboard focus to the
      // sheet itself.
      ctx.focus_request = this;
      return true;
    }
    if (action == SemanticAction::SetValue) {
      form_.inputs[index].set_text(value);
      // Setting the email through the tree runs the same autofill as typing it.
      if (index == static_cast<std::size_t>(SetupField::Email)) autofill(true);
      return true;
    }
    return false;
  }
  // Every node apart from the fields answers only to Activate, which then runs the same handler as
  // a key press or click.
  if (action != SemanticAction::Activate) return false;
  if (rest == "auth-password") {
    choose_auth(AuthKind::Password);
  } else if (rest == "auth-oauth") {
    choose_auth(AuthKind::OAuth);
  } else if (rest == "imap-tls") {
    toggle_imap_tls();
  } else if (rest == "smtp-tls") {
    toggle_smtp_tls();
  } else if (rest == "oauth-sign-in") {
    // The sign-in button is only exposed under OAuth, so the action is refused otherwise.
    if (form_.auth != AuthKind::OAuth) return false;
    start_oauth_sign_in();
  } else if (rest == "save") {
    save_and_verify();
  } else if (rest == "cancel") {
    close_setup();
  } else if (rest == "remove") {
    if (!mode_.edit) return false;
    remove_account_from_sheet();
  } else {
    return false;
  }
  return true;
}

void SetupSheet::sync(zarn_ui::SyncContext& ctx) {
  // Keeps the most recent waker that was offered, then polls the background setup work, which can
  // change the message and texts before the next draw.
  if (ctx.waker) waker_ = ctx.waker;
  poll_setup_work();
}

}  // namespace mail
