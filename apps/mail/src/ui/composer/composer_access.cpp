// The composer as assistive technology sees it, and the semantic actions on
// its "mail.compose:" nodes.
#include "ui/composer/composer.h"

namespace mail {

using zarn_ui::AccessNode;
using zarn_ui::AccessRole;

// Builds one child per control in composer_controls order, skipping what is not shown: formatting
// in plain-text mode, Cc and Bcc while hidden, and From with fewer than two senders.
AccessNode Composer::accessibility() const {
  AccessNode dialog(AccessRole::Dialog, "Compose email");
  dialog.with_description("Email composer").with_bounds(window_);
  std::vector<AccessNode> children;
  for (const ControlInfo& control : composer_controls()) {
    if (is_formatting(control.kind) && format_ != ComposeFormat::Html) continue;
    if ((control.kind == ComposeRegion::Cc || control.kind == ComposeRegion::Bcc) &&
        !cc_bcc_shown_) {
      continue;
    }
    if (control.kind == ComposeRegion::From && senders_.size() < 2) continue;
    const ComposeField field = field_of(control.kind);
    // The role follows field_of: the field regions become text fields, everything else a button;
    // Format and CcBcc then become toggles whose checked state is HTML mode or the row being
    // shown.
    AccessNode node(field != ComposeField::None ? AccessRole::TextField : AccessRole::Button,
                    std::string(control.label));
    node.with_id(compose_node_id(control.id));
    if (field != ComposeField::None) {
      node.value = field_text(field);
      node.focused = focus_ == field;
    }
    if (control.kind == ComposeRegion::Format || control.kind == ComposeRegion::CcBcc) {
      node.role = AccessRole::Toggle;
      node.checked =
          control.kind == ComposeRegion::Format ? format_ == ComposeFormat::Html : cc_bcc_shown_;
    }
    if (control.kind == ComposeRegion::From) {
      node.with_description("Activate for the next account; set a value to choose one by address");
      node.value = from_text();
    }
    // Bounds come from the laid-out region when there is one; otherwise the node keeps no bounds
    // of its own.
    if (auto r = region(control.kind)) node.with_bounds(*r);
    children.push_back(std::move(node));
  }
  // The error comes last as a status node, so assistive tools can read the limit message.
  if (error_) children.emplace_back(AccessRole::Status, *error_);
  dialog.with_children(std::move(children));
  return dialog;
}

bool Composer::perform_semantic_action(std::string_view node_id, zarn_ui::SemanticAction action,
                                       std::string_view value, ComposerHost& host) {
  // Only ids carrying the compose prefix are taken, and only while open; the rest of the id is
  // resolved by control_by_id.
  if (!open_ || !node_id.starts_with(compose_node_prefix)) return false;
  const std::optional<ControlInfo> control =
      control_by_id(node_id.substr(compose_node_prefix.size()));
  if (!control) return false;
  // Formatting is refused in plain-text mode, matching the tree that hides it. Hidden Cc and Bcc
  // are still accepted, because focus and set_field_text reveal them.
  if (is_formatting(control->kind) && format_ != ComposeFormat::Html) return false;
  const ComposeField field = field_of(control->kind);
  using zarn_ui::SemanticAction;
  if (field != ComposeField::None) {
    // Activating a field focuses it, as a click would; it is never pressed.
    if (action == SemanticAction::Focus || action == SemanticAction::Activate) {
      focus(field);
      return true;
    }
    if (action == SemanticAction::SetValue) {
      set_field_text(field, value);
      return true;
    }
    return false;
  }
  if (control->kind == ComposeRegion::From) {
    if (senders_.size() < 2) return false;
    // From takes SetValue through choose_sender; its Activate falls through to press.
    if (action == SemanticAction::SetValue) return choose_sender(value);
  }
  // Every other button takes only Activate.
  if (action != SemanticAction::Activate) return false;
  press(control->kind, host);
  return true;
}

}  // namespace mail
