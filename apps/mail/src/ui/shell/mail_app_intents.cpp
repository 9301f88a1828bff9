// MailApp carries out the shell intents that panes, keys and mail
// operations queue in the view state.

#include <type_traits>

#include "model/document/replicated.h"
#include "text_codec/ascii.h"
#include "ui/composer/draft_records.h"
#include "ui/shell/mail_app.h"

namespace mail {

// Carries out every intent the view has queued, then marks the view changed and asks for a
// relayout.
void MailApp::process_intents() {
  // The whole queue is taken at once; intents that handling these ones queues on the view stay
  // there until the next call.
  std::vector<ShellIntent> intents = view_->borrow()->take_intents();
  // With nothing queued it returns early, leaving changed and relayout_ untouched.
  if (intents.empty()) return;
  for (auto& intent : intents) {
    std::visit(
        [&](auto& i) {
          using I = std::decay_t<decltype(i)>;
          if constexpr (std::is_same_v<I, ShellIntent::ShowReader>) {
            // ShowReader only sets a request for the shell to act on; ShowList clears that request
            // and unsnaps at once.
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
            // The whole intent is passed on, and open_composer dispatches on its kind again.
            open_composer(intent);
          } else if constexpr (std::is_same_v<I, ShellIntent::ContextMenu>) {
            const MessageRecord* message = view_->peek().document.get(i.id);
            // Returning from the lambda skips only this intent; the loop goes on with the rest.
            if (message == nullptr) return;  // gone since the menu was asked for
            overlays_.open_menu(ContextMenuState{i.id, {i.x, i.y}, menu_items(*message), 0});
          } else if constexpr (std::is_same_v<I, ShellIntent::OpenSetup>) {
            setup_->open_setup(i.edit, i.account);
          } else if constexpr (std::is_same_v<I, ShellIntent::SaveAttachment>) {
            // saver_.open yields either a message string, which becomes the status, or a
            // SaveOutcome, whose status is shown and which is also handed to the ledger.
            auto opened = saver_.open(message_with_body(i.id), i.index);
            auto v = view_->borrow();
            if (auto* text = std::get_if<std::string>(&opened)) {
              v->status = std::move(*text);
            } else {
              v->status = std::get<SaveOutcome>(opened).status;
              ledger_.save_finished(std::get<SaveOutcome>(opened));
            }
          } else if constexpr (std::is_same_v<I, ShellIntent::OpenAttachment>) {
            OpenOutcome opened = open_attachment(message_with_body(i.id), i.index,
                                                 opener_ ? opener_ : desktop_file_opener());
            view_->borrow()->status = std::move(opened.status);
          } else if constexpr (std::is_same_v<I, ShellIntent::Engine>) {
            send_request(std::move(i.request));
          } else if constexpr (std::is_same_v<I, ShellIntent::Status>) {
            view_->borrow()->status = std::move(i.text);
          } else if constexpr (std::is_same_v<I, ShellIntent::PurgeMarked>) {
            open_purge_confirmation();
          } else if constexpr (std::is_same_v<I, ShellIntent::Refresh>) {
            refresh_current();
          } else if constexpr (std::is_same_v<I, ShellIntent::ShowShortcuts>) {
            overlays_.open_reference();
          }
        },
        intent.value);
  }
  // This runs after any intent, even one that was skipped because its message had gone.
  view_->borrow()->changed = true;
  relayout_ = true;
}

void MailApp::open_setup_sheet() {
  // Opens setup with edit off and account 0, the values that the first-run path passes.
  setup_->open_setup(false, 0);
}

void MailApp::open_composer(const ShellIntent& intent) {
  // A context menu left open would stay over the composer, so it is closed first.
  overlays_.close_menu();
  const MailView& view = view_->peek();
  auto message = [&](const Uuid& id) { return message_with_body(id); };
  std::visit(
      [&](const auto& i) {
        using I = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<I, ShellIntent::ComposeNew>) {
          // New messages, replies and forwards clear editing_draft_; only EditDraft sets it, after
          // the draft has opened.
          editing_draft_.reset();
          composer_.compose_new();
        } else if constexpr (std::is_same_v<I, ShellIntent::Reply>) {
          editing_draft_.reset();
          if (const MessageRecord* m = message(i.id)) composer_.reply(*m);
        } else if constexpr (std::is_same_v<I, ShellIntent::ReplyAll>) {
          editing_draft_.reset();
          const MailAccount* account = view.accounts.active_account();
          if (const MessageRecord* m = message(i.id)) {
            composer_.reply_all(*m, account ? account->settings.email : std::string());
          }
        } else if constexpr (std::is_same_v<I, ShellIntent::Forward>) {
          editing_draft_.reset();
          if (const MessageRecord* m = message(i.id)) composer_.forward(*m);
        } else if constexpr (std::is_same_v<I, ShellIntent::EditDraft>) {
          const MessageRecord* m = message(i.id);
          // A missing draft opens nothing and leaves editing_draft_ as it was; offer_senders still
          // runs below.
          if (m == nullptr) return;
          // The local draft is loaded from the replicated store when one exists; otherwise the
          // record in the view's document is opened.
          if (i.id == local_draft_id() && replicated_ != nullptr) {
            // The stored draft itself, with everything it carries.
            composer_.open_draft(load_draft(*replicated_));
          } else {
            composer_.open_draft(*m);
          }
          editing_draft_ = i.id;
        }
      },
      intent.value);
  // Runs after every kind of intent, so the sender list follows the current accounts each time the
  // composer opens.
  offer_senders();
  relayout_ = true;
}

void MailApp::offer_senders() {
  const MailView& view = view_->peek();
  std::vector<Address> senders;
  // Accounts whose sender has no address are left out of the list.
  for (const MailAccount& account : view.accounts.entries) {
    Address sender = sender_of(&account);
    if (!sender.email.empty()) senders.push_back(std::move(sender));
  }
  composer_.set_senders(std::move(senders));
  // New messages, replies and forwards go out from the account in view;
  // a draft from the account it was written from.
  if (composer_.from().empty()) {
    if (const MailAccount* account = view.accounts.active_account())
      composer_.set_from(std::string(text_codec::trim(account->settings.email)));
  }
}

void MailApp::open_purge_confirmation() {
  auto v = view_->borrow();
  // Two refusals come before the dialog: an empty selection, and a selection with any message
  // outside Trash. Each sets a status and returns.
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
  // The dialog is given only the count of messages; the ids are read again when the purge is
  // confirmed.
  overlays_.ask_purge(ids.size());
}

void MailApp::confirm_purge() {
  // The borrow sits in its own block, so it is released before after_command, which borrows the
  // view again.
  overlays_.close_purge();
  {
    auto v = view_->borrow();
    // A result of 0 means nothing was deleted, which gets its own status message.
    if (v->run_bulk(BulkKind::DeletePermanently) == 0) {
      v->status = "Nothing was deleted; the selected messages changed before confirmation";
    }
  }
  after_command();
}

// Intents run before actions, so anything a command queued is carried out in the same pass;
// changed is set even if nothing was queued.
void MailApp::after_command() {
  process_intents();
  dispatch_actions();
  view_->borrow()->changed = true;
}

}  // namespace mail
