/*
 * Builds a MailApp for a named preview scene, then puts it into the state that scene shows.
 * create_for_scene gives the app a new temporary storage folder when one can be made (handed over
 * as owned_folder), a clock that always returns the sample's minute and, for every scene but
 * "firstrun", the sample accounts and mail. adjust_for_scene then selects, snaps, fills in or
 * opens what the scene needs. The scenes that push shell intents call process_intents at once, so
 * those intents take effect before the app is returned.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ui/sample/sample.h"
#include "ui/shell/mail_app.h"
#include "ui/shell/scenes.h"

namespace mail {

namespace {

// A fresh "zarn-mail-sample-XXXXXX" folder under the system's temporary folder.
std::optional<std::filesystem::path> make_scene_folder() {
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing.
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return std::nullopt;
  std::string tmpl = (base / "zarn-mail-sample-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX inside tmpl's own buffer and creates the folder; when it
  // fails the scene runs with no storage.
  if (::mkdtemp(tmpl.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(tmpl);
}

}  // namespace

std::unique_ptr<MailApp> MailApp::create_for_scene(std::string_view scene) {
  StartupData data;
  if (auto folder = make_scene_folder()) {
    data.storage = StorageLocation::directory(*folder);
    data.owned_folder = folder;
  } else {
    data.storage = StorageLocation::none();
  }
  SampleState sample = sample_state();
  const std::int64_t minute = sample.clock_minute;
  // Each call returns the same captured minute, so times shown relative to now stay fixed.
  data.clock = [minute] { return minute; };
  // "firstrun" keeps the empty account list and document, so the app starts as if no account had
  // been set up.
  if (scene != "firstrun") {
    data.accounts.entries = std::move(sample.accounts);
    data.document = std::move(sample.document);
  }
  auto app = std::make_unique<MailApp>(std::move(data));
  app->adjust_for_scene(scene);
  return app;
}

void MailApp::adjust_for_scene(std::string_view scene) {
  // Every scene but "empty" starts with the newest message selected; "empty" clears its selection
  // below.
  if (scene != "empty") view_->borrow()->select_newest();
  // Ids of up to n rows in their visible order; fewer when fewer rows are visible, none for an
  // empty list.
  auto first_visible = [&](std::size_t n) {
    std::vector<Uuid> ids;
    for (const auto& row : view_->peek().visible_rows()) {
      if (ids.size() == n) break;
      ids.push_back(row.message_id);
    }
    return ids;
  };
  if (scene == "narrow_detail") {
    shell_->snap();
  } else if (scene == "narrow_drawer") {
    shell_->snap_sidebar();
  } else if (scene == "loading") {
    link_.show_busy();
    view_->borrow()->status = "Syncing Inbox…";
  } else if (scene == "offline") {
    view_->borrow()->status = "You’re offline · Showing downloaded mail";
  } else if (scene == "empty") {
    auto v = view_->borrow();
    // An empty document for the same account, with nothing selected.
    v->document = MailDocument(v->document.account());
    v->selected.reset();
  } else if (scene == "html_mail") {
    std::optional<Uuid> newsletter;
    for (const auto& m : view_->peek().document) {
      // No break: the last matching message in the document is the one opened.
      if (m.from.email == sample_newsletter_sender) newsletter = m.id;
    }
    if (newsletter) view_->borrow()->open_message(*newsletter);
    relayout_ = true;
  } else if (scene == "search") {
    auto v = view_->borrow();
    v->query = "spatial";
    v->search_focused = true;
    // Selects the first row the query leaves visible, if there is one.
    if (!v->visible_rows().empty()) v->selected = v->visible_rows().front().message_id;
  } else if (scene == "preview") {
    if (auto ids = first_visible(1); !ids.empty()) view_->borrow()->preview_message(ids[0]);
  } else if (scene == "bulk") {
    for (const auto& id : first_visible(2)) view_->borrow()->toggle_mark(id);
  } else if (scene == "bulk_purge_confirmation") {
    {
      // The borrow lives in its own block, so it has ended before process_intents handles the
      // PurgeMarked intent.
      auto v = view_->borrow();
      std::vector<Uuid> newest;
      // Up to two Inbox messages are moved to Trash and marked, so the purge request covers two
      // trashed, marked messages.
      for (const MessageRecord* m : v->document.messages_in_folder(FolderRole::Inbox)) {
        if (newest.size() == 2) break;
        newest.push_back(m->id);
      }
      for (const auto& id : newest) {
        v->document.update_folder(id, FolderRole::Trash);
        v->toggle_mark(id);
      }
      v->push_intent(ShellIntent::PurgeMarked{});
    }
    process_intents();
  } else if (scene == "compose" || scene == "compose_narrow") {
    composer_.compose_new();
  } else if (scene == "reply") {
    if (auto selected = view_->peek().selected) {
      if (const MessageRecord* m = view_->peek().document.get(*selected)) composer_.reply(*m);
    }
  } else if (scene == "setup" || scene == "setup_narrow") {
    setup_->open_setup(true, 0);
  } else if (scene == "setup_add" || scene == "setup_oauth" || scene == "error") {
    // A provider without OAuth, or a Gmail address that offers it; filled in
    // from the built-in table, never over the network.
    setup_->open_setup(false, 0);
    setup_->set_field_text(SetupField::DisplayName, "Sam Rivera");
    setup_->set_field_text(SetupField::Email,
                           scene == "setup_oauth" ? "sam.rivera@gmail.com" : "sam@fastmail.com");
    setup_->autofill(false);
    if (scene == "error") {
      setup_->set_message(
          "Couldn’t connect to IMAP. Check the server, port, and TLS settings, then try again.");
    }
  } else if (scene == "context_menu") {
    if (auto selected = view_->peek().selected) {
      // Opens the menu for the selected message at a fixed point in the scene's window; without a
      // selection nothing opens.
      view_->borrow()->push_intent(ShellIntent::ContextMenu{*selected, 790, 206});
      process_intents();
    }
  }
}

}  // namespace mail
