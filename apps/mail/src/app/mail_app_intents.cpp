// MailApp carries out the shell intents that panes, keys and mail
// operations queue in the view state.

#include <type_traits>

#include "app/mail_app.h"

namespace mail {


// Takes the queued shell intents as one batch and handles them in queue order by kind: snapping to
// the reader or back to the list, closing the drawer, opening a context menu for a message still
// in the document, the setup sheet or the purge confirmation, passing engine requests on, and
// setting status text. Composing intents and attachment saving only set a status. When the batch
// is not empty, the view is marked changed and a relayout is requested once after all of them; an
// empty batch returns without touching either.
void MailApp::process_intents() {
  std::vector<ShellIntent> intents = view_->borrow()->take_intents();
  if (intents.empty()) return;
  for (auto& intent : intents) {
    std::visit(
        [&](auto& i) {
          using I = std::decay_t<decltype(i)>;
          // Only the request flag is set here; the snap itself is left to whoever reads
          // snap_request_, while ShowList clears the flag and unsnaps at once.
          if constexpr (std::is_same_v<I, ShellIntent::ShowReader>) {
            snap_request_ = true;
          } else if constexpr (std::is_same_v<I, ShellIntent::ShowList>) {
            snap_request_ = false;
            shell_->unsnap();
          } else if constexpr (std::is_same_v<I, ShellIntent::CloseDrawer>) {
            shell_->close_drawer();
          } else if constexpr (std::is_same_v<I, ShellIntent::ComposeNew> ||
                               std::is_same_v<I, ShellIntent::Reply> ||
                               std::is_same_v<I, ShellIntent::ReplyAll> ||
                               std::is_same_v<I, ShellIntent::Forward> ||
                               std::is_same_v<I, ShellIntent::EditDraft>) {
            // Writing mail is not part of this build yet: say so rather than
            // open nothing.
            context_menu_.reset();
            // Any open context menu is dropped first, so the status is not shown under a stale
            // menu.
            view_->borrow()->status = "Writing mail isn't available in this build yet";
          } else if constexpr (std::is_same_v<I, ShellIntent::ContextMenu>) {
            const MessageRecord* message = view_->peek().document.get(i.id);
            if (message == nullptr) return;  // gone since the menu was asked for
            context_menu_ = ContextMenuState{i.id, {i.x, i.y}, menu_items(*message), 0};
          } else if constexpr (std::is_same_v<I, ShellIntent::OpenSetup>) {
            open_setup_sheet();
          } else if constexpr (std::is_same_v<I, ShellIntent::SaveAttachment>) {
            view_->borrow()->status = "Saving attachments isn't available in this build yet";
          } else if constexpr (std::is_same_v<I, ShellIntent::Engine>) {
            // The request is moved out of the intent, which is discarded with the batch
            // afterwards.
            send_request(std::move(i.request));
          } else if constexpr (std::is_same_v<I, ShellIntent::Status>) {
            view_->borrow()->status = std::move(i.text);
          } else if constexpr (std::is_same_v<I, ShellIntent::PurgeMarked>) {
            open_purge_confirmation();
          }
        },
        intent.value);
  }
  view_->borrow()->changed = true;
  relayout_ = true;
}

void MailApp::open_setup_sheet() {
  // The account setup sheet is not part of this build yet: say so rather than
  // open nothing.
  auto v = view_->borrow();
  v->status = "Account setup isn't available in this build yet";
  v->changed = true;
  relayout_ = true;
}

// Opens the confirmation only when every marked message is in Trash, storing how many there are;
// an empty selection or any message elsewhere sets a status instead and leaves purge_confirm_ as
// it was.
void MailApp::open_purge_confirmation() {
  auto v = view_->borrow();
  const std::vector<Uuid> ids = v->marked_ids();
  if (ids.empty()) {
    v->status = "Select messages before deleting them permanently";
    return;
  }
  for (const auto& id : ids) {
    if (v->document.get(id)->folder != FolderRole::Trash) {
      v->status = "Permanent deletion requires an all-Trash selection";
      return;
    }
  }
  purge_confirm_ = ids.size();
}

// The confirmation is cleared before the deletion, and the view borrow is scoped so it ends before
// after_command borrows the view again. The status counts what bulk removed: 1 gives "Permanently
// deleted 1 trashed message", 3 gives "messages", 0 the changed-selection text.
void MailApp::confirm_purge() {
  purge_confirm_.reset();
  {
    auto v = view_->borrow();
    const std::size_t n = v->bulk(BulkKind::DeletePermanently);
    v->status = n > 0 ? "Permanently deleted " + std::to_string(n) + " trashed message" +
                            (n == 1 ? "" : "s")
                      : "Nothing was deleted; the selected messages changed before confirmation";
  }
  after_command();
}

// Intents go first, so requests they queue are dispatched by dispatch_actions in the same pass.
void MailApp::after_command() {
  process_intents();
  dispatch_actions();
  view_->borrow()->changed = true;
}

}  // namespace mail
