// What MailApp offers the suite: its resources, and the mail operations other
// programs ask of it on the operation, mutable and invocation paths.

#include <type_traits>

#include "model/checks/draft_checks.h"
#include "model/document/replicated.h"
#include "model/record/text.h"
#include "suite/resources/resource_tree.h"
#include "suite/search/provider.h"
#include "text_codec/ascii.h"
#include "text_codec/utf8.h"
#include "ui/shell/mail_app.h"
#include "ui/view/commands.h"

namespace mail {
namespace {

// Refusal texts shared by loaded_message and by the attachment path of begin_invocation.
constexpr std::string_view invalid_id = "invalid message id";
constexpr std::string_view not_loaded = "message is no longer loaded";

// The code defaults to invalid_arguments; prepare_invitation passes unavailable instead when no
// account is connected, so callers can tell bad input from a missing connection.
zarn_ui::InvocationOutcome refused(std::string_view message,
                                   std::string_view code = zarn_actions::invalid_arguments) {
  return invocation_refused(message, code);
}

// With no value the outcome carries null; prepare_invitation passes the resource of the draft it
// made.
zarn_ui::InvocationOutcome done(nlohmann::json value = nullptr) {
  return invocation_done(std::move(value));
}

// Walks the text one code point at a time, since utf8_next moves pos past each one, and stops at
// the first control code point; an empty text yields false.
bool has_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (text_codec::is_control_code_point(utf8_next(text, pos))) return true;
  }
  return false;
}

// The four texts of an invitation, in order; the refusal of the first that fails.
std::optional<std::string_view> invitation_refusal(
    const MailOperation::PrepareCalendarInvitation& i) {
  // The recipient is checked after trimming: up to 8192 bytes, at least one '@' anywhere in it,
  // and no control code point. Several addresses in one text pass as long as one '@' is present.
  const std::string_view to = text_codec::trim(i.to);
  if (to.size() > 8192 || to.find('@') == std::string_view::npos || has_control(to)) {
    return "invitation recipient is invalid";
  }
  const std::string_view subject = text_codec::trim(i.subject);
  // An empty subject after trimming is refused, as is one over 998 bytes.
  if (subject.empty() || subject.size() > 998 || has_control(subject)) {
    return "invitation subject is invalid";
  }
  // The body is not trimmed and may hold control characters such as line breaks; only a NUL byte
  // or more than 262144 bytes refuses it.
  if (i.body.size() > 262144 || i.body.find('\0') != std::string::npos) {
    return "invitation message is too large or invalid";
  }
  // The calendar data is checked last, so a bad recipient is reported even when the calendar data
  // is also bad.
  if (!is_bounded_invitation(i.calendar_ics)) return unbounded_invitation_message;
  return std::nullopt;
}

}  // namespace

// --- resources ---

ResourceState MailApp::resource_state() const {
  // A snapshot of the view at the moment of the call, together with whether the link to the engine
  // is available.
  const MailView& view = view_->peek();
  return ResourceState{view.document, view.accounts, view.folder, link_.available(), replicated_};
}

std::vector<zarn_actions::Resource> MailApp::resources() const {
  // The mail tree always comes first; the search status follows only when the catalogue reports
  // one.
  std::vector<zarn_actions::Resource> out{mail_resource_tree(resource_state())};
  if (auto status = catalog_status_resource()) out.push_back(std::move(*status));
  return out;
}

std::optional<zarn_actions::Resource> MailApp::primary_resource() const {
  return mailbox_resource(resource_state());
}

std::optional<zarn_actions::Resource> MailApp::resource_lookup(std::string_view address) const {
  // The search status is answered before the tree is built, so this lookup does not build the tree
  // at all.
  if (address == "mail.search-status") return catalog_status_resource();
  const zarn_actions::Resource tree = mail_resource_tree(resource_state());
  if (const zarn_actions::Resource* hit = tree.find(address)) return *hit;
  // A loaded message outside the selected folder's conversations.
  return loaded_resource(address, view_->peek().document,
                         tree.find("mail.draft:current") != nullptr);
}

std::optional<zarn_actions::Resource> MailApp::catalog_status_resource() const {
  return catalog_->search_status_resource();
}

std::shared_ptr<zarn_ui::SearchProvider> MailApp::search_provider() {
  // NB: never waits for a build: the provider answers from the last complete
  // catalogue, and a build of the mail as it is now is started (a search
  // moments after a change finds it once that build is in).
  refresh_catalog();
  // Hits resolve against the mail as it is when asked; a provider kept past
  // the window resolves nothing.
  std::weak_ptr<ViewCell> cell = view_;
  // The provider keeps only a weak hold on the view, so it never keeps the window's mail alive.
  return std::make_shared<MailSearchProvider>(
      catalog_,
      [cell](std::string_view address) -> std::optional<zarn_actions::Resource> {
        // Once the window has dropped its cell, every lookup resolves to nothing.
        const auto view = cell.lock();
        if (!view) return std::nullopt;
        const MailDocument& mail = view->peek().document;
        // Whether the local draft is present decides if the draft resource can be resolved,
        // matching the check resource_lookup makes against the tree.
        return loaded_resource(address, mail, mail.get(local_draft_id()) != nullptr);
      },
      stored_messages(cell, stored_));
}

StoredMessages MailApp::stored_messages(std::weak_ptr<ViewCell> cell,
                                        std::shared_ptr<StoreReader> reader) {
  // Without a store folder the result is empty and neither find nor load is set.
  if (!reader->folder()) return {};
  StoredMessages out;
  // The selected account's store, searched as the window searches it.
  out.find = [cell, reader](std::string_view query, std::size_t limit) {
    const auto view = cell.lock();
    if (!view) return std::vector<MessageRecord>();
    const MailAccount* account = view->peek().accounts.active_account();
    if (account == nullptr) return std::vector<MessageRecord>();
    // Only the account active when the search runs is searched, not the one active when the
    // provider was made.
    auto found = reader->search(account->settings.email, query, limit);
    // NB: a move made here and not yet synced is the mail's, not the store's.
    for (MessageRecord& m : found)
      if (const MessageRecord* held = view->peek().document.get(m.id)) m.folder = held->folder;
    return found;
  };
  // A stored hit that is opened joins the account's mail, as the window's
  // search brings its hits in; the local changes are laid over it next frame.
  out.load = [cell, reader](const Uuid& id) {
    const auto view = cell.lock();
    // While the view is borrowed elsewhere, load reports false rather than borrow it a second
    // time.
    if (!view || view->borrowed()) return false;
    // A message already in the mail is not read from the store again, so its local state is kept.
    if (view->peek().document.get(id) != nullptr) return true;
    const MailAccount* account = view->peek().accounts.active_account();
    if (account == nullptr) return false;
    const std::string email = account->settings.email;
    auto record = reader->message(email, id);
    if (!record) return false;
    auto v = view->borrow();
    MailDocument* mail = v->document_of(email);
    if (mail == nullptr) return false;
    // The stored record is added whole, body included, unlike apply_stored, which lists stored
    // mail without bodies.
    mail->upsert(std::move(*record));
    v->changed = true;
    return true;
  };
  return out;
}

// --- operations ---

std::optional<MailApp::Decoded> MailApp::decode_operation(const zarn_ui::Invocation& inv) {
  // A foreign operation type yields nullopt so the caller can pass the invocation on; a payload
  // that fails to parse yields a refusal wrapped in Decoded.
  if (inv.operation_type != mail_operation_type) return std::nullopt;
  auto op = mail_operation_from_json(inv.payload);
  if (!op) return Decoded{refused(op.error())};
  return Decoded{std::move(*op)};
}

std::expected<const MessageRecord*, std::string_view> MailApp::loaded_message(
    std::string_view id_text) const {
  // A malformed id and an id that is no longer loaded give different refusals.
  const auto id = Uuid::parse(id_text);
  if (!id) return std::unexpected(invalid_id);
  const MessageRecord* m = view_->peek().document.get(*id);
  if (m == nullptr) return std::unexpected(not_loaded);
  return m;
}

zarn_ui::InvocationOutcome MailApp::run_operation(const MailOperation& operation) {
  // Each branch that does not return early falls through to done().
  auto outcome = std::visit(
      [&](const auto& o) -> zarn_ui::InvocationOutcome {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, MailOperation::ComposeNew>) {
          run_command(*view_->borrow(), Command::Compose);
        } else if constexpr (std::is_same_v<O, MailOperation::RefreshCurrentFolder>) {
          // The request id that refresh_current returns is dropped here; begin_invocation keeps it
          // to wait for the refresh.
          if (!link_.available()) return refused("no connected mail account is available");
          refresh_current();
        } else if constexpr (std::is_same_v<O, MailOperation::RevealFolder>) {
          const auto role = parse_folder_key(o.folder);
          if (!role) return refused("folder no longer exists");
          view_->borrow()->select_folder(*role);
        } else if constexpr (std::is_same_v<O, MailOperation::RevealAccount>) {
          auto v = view_->borrow();
          std::optional<std::size_t> index;
          // If several accounts share the id, the loop keeps the last one.
          for (std::size_t i = 0; i < v->accounts.entries.size(); ++i) {
            if (v->accounts.entries[i].id == o.id) index = i;
          }
          if (!index) return refused("account no longer exists");
          v->select_account(*index);
        } else if constexpr (std::is_same_v<O, MailOperation::RevealMessage>) {
          // RevealMessage and SaveAttachment are refused here because they are served only by
          // begin_mutable_invocation and begin_invocation.
          return refused("Open message must use the admitted mutable operation path");
        } else if constexpr (std::is_same_v<O, MailOperation::InspectMessage>) {
          auto m = loaded_message(o.id);
          if (!m) return refused(m.error());
          run_command(*view_->borrow(), Command::Preview, (*m)->id);
        } else if constexpr (std::is_same_v<O, MailOperation::Reply> ||
                             std::is_same_v<O, MailOperation::ReplyAll> ||
                             std::is_same_v<O, MailOperation::Forward>) {
          auto m = loaded_message(o.id);
          if (!m) return refused(m.error());
          const Command command = std::is_same_v<O, MailOperation::Reply>      ? Command::Reply
                                  : std::is_same_v<O, MailOperation::ReplyAll> ? Command::ReplyAll
                                                                               : Command::Forward;
          run_command(*view_->borrow(), command, (*m)->id);
        } else if constexpr (std::is_same_v<O, MailOperation::RevealDraft>) {
          // Without a replicated document this opens nothing yet still reports done.
          if (replicated_ != nullptr) {
            composer_.open_draft(load_draft(*replicated_));
            offer_senders();
            editing_draft_ = local_draft_id();
            relayout_ = true;
          }
        } else if constexpr (std::is_same_v<O, MailOperation::SaveAttachment>) {
          return refused("Save attachment must use the admitted portal operation path");
        } else if constexpr (std::is_same_v<O, MailOperation::PrepareCalendarInvitation>) {
          return prepare_invitation(o);
        } else if constexpr (std::is_same_v<O, MailOperation::ComposeLink>) {
          // compose_link has already written its failure to the status line; the same text becomes
          // the refusal.
          if (auto opened = compose_link(o.link); !opened) return refused(opened.error());
        }
        return done();
      },
      operation.value);
  // Intents are processed after every operation, refused ones included.
  process_intents();
  return outcome;
}

zarn_ui::InvocationOutcome MailApp::prepare_invitation(
    const MailOperation::PrepareCalendarInvitation& invitation) {
  // Input is checked before the connection, so a malformed invitation is refused as invalid even
  // when no account is connected.
  if (auto why = invitation_refusal(invitation)) return refused(*why);
  if (!account_connected(resource_state())) {
    return refused("Connect a Mail account before preparing an invitation",
                   zarn_actions::unavailable);
  }
  DraftData draft;
  draft.to = std::string(text_codec::trim(invitation.to));
  draft.subject = std::string(text_codec::trim(invitation.subject));
  draft.body = invitation.body;
  draft.calendar_ics = invitation.calendar_ics;
  // The draft is recorded and dispatched as a save before the composer opens it.
  view_->borrow()->record(MailAction{MailAction::SaveDraft{draft}});
  dispatch_actions();
  composer_.open_draft(draft);
  offer_senders();
  // Unlike RevealDraft, which ties the composer to the local draft, this clears editing_draft_.
  editing_draft_.reset();
  relayout_ = true;
  {
    auto v = view_->borrow();
    v->status = "Invitation prepared — review it before sending";
    v->changed = true;
  }
  // The answer names the current draft resource so the caller can inspect what was prepared.
  return done({{"resource", "mail.draft:current"}, {"kind", "mail.draft"}, {"sort", "invitation"}});
}

std::optional<zarn_ui::InvocationOutcome> MailApp::execute_operation(const zarn_ui::Invocation& inv,
                                                                     zarn_ui::SyncContext& ctx) {
  // The host is taken from the context before decoding, even for operations of other types.
  take_host(ctx);
  auto decoded = decode_operation(inv);
  if (!decoded) return std::nullopt;
  // A payload that failed to parse is answered at once with its refusal.
  if (auto* refusal = std::get_if<zarn_ui::InvocationOutcome>(&*decoded)) return *refusal;
  return run_operation(std::get<MailOperation>(*decoded));
}

bool MailApp::begin_mutable_invocation(const zarn_ui::Invocation& inv, zarn_ui::SyncContext& ctx) {
  take_host(ctx);
  if (inv.operation_type != mail_operation_type) return false;
  // admit has already put any refusal into the ledger, so returning true marks the invocation as
  // handled.
  const auto op = admit(inv);
  if (!op) return true;
  if (const auto* reveal = std::get_if<MailOperation::RevealMessage>(&op->value)) {
    auto m = loaded_message(reveal->id);
    if (!m) {
      // Answers go into the ledger under the invocation id and are collected through
      // invocation_result.
      ledger_.give(inv.id, refused(m.error()));
      return true;
    }
    view_->borrow()->open_message((*m)->id);
    // after_command runs only after the message is opened.
    after_command();
    ledger_.give(inv.id, done());
    return true;
  }
  if (const auto* invite = std::get_if<MailOperation::PrepareCalendarInvitation>(&op->value)) {
    ledger_.give(inv.id, prepare_invitation(*invite));
    return true;
  }
  // A link from another program opens the composer even while mail syncs.
  if (std::holds_alternative<MailOperation::ComposeLink>(op->value)) {
    ledger_.give(inv.id, run_operation(*op));
    return true;
  }
  // Every other admitted mail operation returns false and leaves nothing in the ledger.
  return false;
}

// There are three cases: a foreign type gives nullopt with nothing recorded, an unparsable payload
// gives nullopt with its refusal recorded, and a valid payload returns the operation.
std::optional<MailOperation> MailApp::admit(const zarn_ui::Invocation& inv) {
  auto decoded = decode_operation(inv);
  if (!decoded) return std::nullopt;
  if (auto* refusal = std::get_if<zarn_ui::InvocationOutcome>(&*decoded)) {
    ledger_.give(inv.id, *refusal);
    return std::nullopt;
  }
  return std::get<MailOperation>(std::move(*decoded));
}

bool MailApp::begin_invocation(const zarn_ui::Invocation& inv) {
  if (inv.operation_type != mail_operation_type) return false;
  const auto admitted = admit(inv);
  if (!admitted) return true;
  const MailOperation& op = *admitted;
  // A save is handled before the busy check, so it is accepted while a refresh or other request is
  // running.
  if (const auto* save = std::get_if<MailOperation::SaveAttachment>(&op.value)) {
    const auto id = Uuid::parse(save->message_id);
    if (!id) {
      ledger_.give(inv.id, refused(invalid_id));
      return true;
    }
    // The ledger is told to wait before the intent is pushed and processed, so the save outcome
    // has a place to land.
    ledger_.await_save(inv.id);
    view_->borrow()->push_intent(
        ShellIntent::SaveAttachment{*id, static_cast<std::size_t>(save->index)});
    process_intents();
    return true;
  }
  // Only one operation runs at a time: while a refresh is awaited or the link is busy, every other
  // operation here is refused.
  if (ledger_.refresh_waiting() || link_.busy()) {
    ledger_.give(inv.id, refused("a mail operation is already running"));
    return true;
  }
  if (std::holds_alternative<MailOperation::RefreshCurrentFolder>(op.value)) {
    // The refresh is answered later, when its request completes; if it could not be queued, it is
    // refused at once.
    if (auto request = refresh_current()) {
      ledger_.await_refresh(inv.id, *request);
    } else {
      ledger_.give(inv.id, refused("mail refresh could not be queued"));
    }
    return true;
  }
  // Every remaining operation runs at once and its outcome is stored immediately.
  ledger_.give(inv.id, run_operation(op));
  return true;
}

std::optional<zarn_ui::InvocationOutcome> MailApp::invocation_result(std::string_view id) {
  return ledger_.take(id);
}

void MailApp::cancel_invocation(std::string_view id) {
  // Only cancelling a waiting save reaches the saver; other cancels affect only the ledger.
  if (ledger_.cancel(id) == InvocationLedger::Cancelled::Save) saver_.cancel();
}

}  // namespace mail
