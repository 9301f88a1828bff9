/*
 * Builds Mail's suite resources from a ResourceState on each call. mail_resource_tree starts with
 * the mailbox and its actions, then adds the account collection and the seven role folders in a
 * fixed order. The selected folder also gets its conversations, limited to a window of its
 * messages, Drafts gets the current draft when one has content, and the replicated document's user
 * folders come last. Each action carries either a MailAction payload, applied through the
 * registry's executor, or a MailOperation payload tagged with mail_operation_type. loaded_resource
 * rebuilds a single message or folder resource from its address.
 */
#include "suite/resources/resource_tree.h"

#include <unordered_set>

#include "model/commands/command_table.h"
#include "model/conversations/list_model.h"
#include "model/document/replicated.h"
#include "model/draft/draft.h"
#include "model/verbs/verbs.h"
#include "suite/resources/mail_registry.h"
#include "text_codec/ascii.h"
#include "zarn_ui/format.h"

namespace mail {
namespace {

using zarn_actions::ActionParam;
using zarn_actions::ActionSpec;
using zarn_actions::Availability;
using zarn_actions::Contract;
using zarn_actions::Resource;
using zarn_actions::TypedPayload;

// Conversations are built from at most this many of the folder's newest messages.
constexpr std::size_t conversation_window = 100;

// Built through mail_action_payload, so these specs carry the same type and JSON that
// dispatch_mail_action sends.
TypedPayload action(const MailAction& a) {
  return mail_action_payload(a);
}

// Tagged with mail_operation_type rather than the mail action type.
TypedPayload operation(const MailOperation& o) {
  return {mail_operation_type, nlohmann::json(mail_operation_to_json(o))};
}

// The schema allows 1 to 256 strings of 1 to 128 characters each. target is the path inside the
// payload where the ids are written.
ActionParam ids_param(std::string description, std::string target) {
  return ActionParam::with_schema(
             "ids", std::move(description),
             {{"type", "array"},
              {"minItems", 1},
              {"maxItems", 256},
              {"items", {{"type", "string"}, {"minLength", 1}, {"maxLength", 128}}}},
             std::move(target))
      .with_placeholder("message ids…");
}

// A non-empty string. It fills a field that the carried action leaves as "", such as the folder
// name in RenameFolder.
ActionParam name_param(std::string name, std::string target, std::string placeholder) {
  return ActionParam::with_schema(std::move(name), "", {{"type", "string"}, {"minLength", 1}},
                                  std::move(target))
      .with_placeholder(std::move(placeholder));
}

// The carried action holds an empty id list, and the ids given at run time land at "/" +
// carried.name() + "/ids".
ActionSpec bulk(std::string name, std::string title, MailAction carried, std::string description) {
  const std::string target = "/" + std::string(carried.name()) + "/ids";
  return ActionSpec(std::move(name), std::move(title), action(carried))
      .with_param(ids_param(std::move(description), target));
}

// Every offline action shares the reason code "account_offline"; only the text differs.
Availability offline(std::string text) {
  return Availability::unavailable_because("account_offline", std::move(text));
}

std::string subject_or_placeholder(std::string_view subject) {
  if (text_codec::is_blank(subject)) return "(no subject)";
  return std::string(subject);
}

// A null document counts as having no draft.
bool draft_exists(const persist::Document* replicated) {
  return replicated != nullptr && draft_has_content(load_draft(*replicated));
}

// The active account gets " · Active" appended to its label.
Resource account_resource(const MailAccount& account, bool active) {
  Resource r("mail.account:" + account.id, "mail.account",
             account_label(account) + (active ? " · Active" : ""));
  r.with_action(
      ActionSpec("open", "Open account", operation({MailOperation::RevealAccount{account.id}})));
  return r;
}

// Only messages inside the window become children, and ids that mail.get cannot find are skipped.
// The address includes the folder key, so the same conversation key under two folders gives two
// addresses.
Resource conversation_resource(FolderRole role, const Conversation& conversation,
                               const MailDocument& mail, const std::unordered_set<Uuid>& window) {
  Resource r("mail.thread:" + std::string(folder_key(role)) + ":" + conversation.key, "mail.thread",
             subject_or_placeholder(conversation.subject));
  for (const Uuid& id : conversation.message_ids) {
    if (!window.contains(id)) continue;
    if (const MessageRecord* m = mail.get(id)) r.with_child(message_resource(*m));
  }
  return r;
}

// Rename carries an empty name that the "Name" parameter fills. Delete is marked destructive.
Resource user_folder_resource(const std::string& id, const std::string& name) {
  Resource r("mail.folder:" + id, "mail.folder", name);
  r.with_action(ActionSpec("rename", "Rename folder", action({MailAction::RenameFolder{id, ""}}))
                    .with_param(name_param("Name", "/RenameFolder/name", "folder name…")));
  r.with_action(ActionSpec("delete-folder", "Delete folder", action({MailAction::DeleteFolder{id}}))
                    .destructive());
  return r;
}

}  // namespace

// "Mailbox" when no account is active or the active account has no email address.
std::string mailbox_label(const AccountList& accounts) {
  const MailAccount* account = accounts.active_account();
  if (account == nullptr || account->settings.email.empty()) return "Mailbox";
  return account->settings.email;
}

// Connection is judged through the label: an engine must exist and the label must differ from the
// "Mailbox" default.
bool account_connected(const ResourceState& state) {
  return state.engine && mailbox_label(state.accounts) != "Mailbox";
}

Resource mailbox_resource(const ResourceState& state) {
  const bool connected = account_connected(state);
  Resource r("mail.mailbox", "mail.mailbox", mailbox_label(state.accounts));
  // Action names come from the command table, so suite actions match the names the window uses for
  // its commands.
  const auto name = [](Command c) { return std::string(command_info(c).suite_name); };
  r.with_action(
      ActionSpec(name(Command::Compose), "Compose message", operation({MailOperation::ComposeNew{}})));
  r.with_action(bulk(name(Command::BulkArchive), "Archive messages", {MailAction::Move{{}, "archive"}},
                     "Stable ids of loaded messages to archive together"));
  r.with_action(bulk(name(Command::BulkTrash), "Move messages to Trash",
                     {MailAction::Move{{}, "trash"}},
                     "Stable ids of loaded messages to move to Trash together"));
  r.with_action(bulk(name(Command::BulkRead), "Mark messages read", {MailAction::SetRead{{}, true}},
                     "Stable ids of loaded messages to mark read together"));
  r.with_action(bulk(name(Command::BulkUnread), "Mark messages unread",
                     {MailAction::SetRead{{}, false}},
                     "Stable ids of loaded messages to mark unread together"));
  r.with_action(bulk(name(Command::BulkPurge), "Delete trashed messages permanently",
                     {MailAction::Purge{}},
                     "Stable ids of messages already in Trash to delete permanently")
                    .destructive());
  // Refresh is always listed. Without a connection it is marked unavailable but is still offered.
  ActionSpec refresh(name(Command::Refresh), "Refresh current folder",
                     operation({MailOperation::RefreshCurrentFolder{}}));
  refresh.with_contract(Contract{.effects = {"network"}});
  if (!connected) refresh.with_availability(offline("No connected mail account is available"));
  r.with_action(std::move(refresh));
  // The folder id is drawn when the tree is built, so each build offers a new id; only the name
  // comes from the caller.
  r.with_action(ActionSpec("new-folder", "New folder",
                           action({MailAction::CreateFolder{Uuid::random_v4().to_string(), ""}}))
                    .with_param(name_param("Name", "/CreateFolder/name", "folder name…")));
  r.with_action(
      ActionSpec("compose-link", "Compose from a mailto: link",
                 operation({MailOperation::ComposeLink{}}))
          .with_param(ActionParam::with_schema(
              "link", "A mailto: link (RFC 6068)",
              {{"type", "string"}, {"minLength", 7}, {"maxLength", 65536}}, "/ComposeLink/link")));
  // The four parameters are plain strings written under /PrepareCalendarInvitation/<name>. The
  // contract declares no effects and a mail.draft of sort "invitation" marked
  // device-local-sensitive.
  ActionSpec invite("prepare-calendar-invitation", "Prepare calendar invitation",
                    operation({MailOperation::PrepareCalendarInvitation{}}));
  invite.with_description("recipient, subject and calendar payload");
  const auto text_param = [](std::string name, std::string description) {
    return ActionParam::with_schema(name, std::move(description), {{"type", "string"}},
                                    "/PrepareCalendarInvitation/" + name);
  };
  invite.with_param(text_param("to", "Invitation recipient"))
      .with_param(text_param("subject", "Invitation subject"))
      .with_param(text_param("body", "Plain-text invitation message"))
      .with_param(text_param("calendar_ics", "Bounded text/calendar METHOD:REQUEST payload"));
  invite.with_contract(Contract{.effects = {},
                                .produces_kind = "mail.draft",
                                .produces_sort = "invitation",
                                .sensitivity = "device-local-sensitive"});
  if (!connected) {
    invite.with_availability(offline("Connect a Mail account before preparing an invitation"));
  }
  r.with_action(std::move(invite));
  return r;
}

// The discard action appears only on Drafts, and only when a draft with content exists.
Resource folder_resource(FolderRole role, bool draft) {
  Resource r(folder_resource_address(role), "mail.folder", std::string(folder_display_name(role)));
  r.with_action(
      ActionSpec("open", "Open folder",
                 operation({MailOperation::RevealFolder{std::string(folder_key(role))}})));
  if (role == FolderRole::Drafts && draft) {
    r.with_action(ActionSpec("discard-draft", "Discard draft", action({MailAction::DiscardDraft{}}))
                      .destructive());
  }
  return r;
}

Resource message_resource(const MessageRecord& m) {
  const std::string id = m.id.to_string();
  Resource r(message_resource_address(m.id), "mail.message",
             (m.starred ? "★ " : "") + subject_or_placeholder(m.subject));
  // The window's commands on this message, named and labelled as it shows them.
  const auto command = [&](Command c, TypedPayload payload) {
    return ActionSpec(std::string(command_info(c).suite_name), std::string(command_label(c, &m)),
                      std::move(payload));
  };
  r.with_action(command(Command::Open, operation({MailOperation::RevealMessage{id}})));
  r.with_action(command(Command::Preview, operation({MailOperation::InspectMessage{id}})));
  r.with_action(command(Command::Reply, operation({MailOperation::Reply{id}})));
  r.with_action(command(Command::ReplyAll, operation({MailOperation::ReplyAll{id}})));
  r.with_action(command(Command::Forward, operation({MailOperation::Forward{id}})));
  // The toggles carry the opposite of the state at build time. For a read message the spec sets
  // read to false, so a spec kept past a change acts on stale state.
  r.with_action(command(Command::ToggleRead, action({MailAction::SetRead{{id}, !m.read}})));
  r.with_action(command(Command::ToggleStar, action({MailAction::SetStarred{{id}, !m.starred}})));
  r.with_action(command(Command::Archive, action({MailAction::Move{{id}, "archive"}})));
  // Delete purges a message already in Trash and moves any other to Trash; both forms are
  // destructive.
  const bool trashed = m.folder == FolderRole::Trash;
  r.with_action(command(Command::Delete, trashed ? action({MailAction::Purge{{id}}})
                                                 : action({MailAction::Move{{id}, "trash"}}))
                    .destructive());
  r.with_action(ActionSpec("add-label", "Add label", action({MailAction::AddLabel{{id}, ""}}))
                    .with_param(name_param("Label", "/AddLabel/label", "label…")));
  for (std::size_t n = 0; n < m.labels.size(); ++n) {
    r.with_action(ActionSpec("remove-label-" + std::to_string(n),
                             "Remove label “" + m.labels[n] + "”",
                             action({MailAction::RemoveLabel{{id}, m.labels[n]}})));
  }
  // Attachments are addressed by their index within the message. Save is listed even when the
  // content is not downloaded yet, marked unavailable.
  for (std::size_t i = 0; i < m.attachments.size(); ++i) {
    const AttachmentRecord& a = m.attachments[i];
    Resource attachment("mail.attachment:" + id + ":" + std::to_string(i), "mail.attachment",
                        a.filename + " · " + zarn_ui::format::bytes(a.size));
    ActionSpec save("save", "Save attachment",
                    operation({MailOperation::SaveAttachment{id, static_cast<std::uint64_t>(i)}}));
    save.with_contract(Contract{.effects = {"file-save"}});
    if (!a.downloaded) {
      save.with_availability(Availability::unavailable_because(
          "not_downloaded", "Attachment content is not downloaded yet"));
    }
    attachment.with_action(std::move(save));
    r.with_child(std::move(attachment));
  }
  return r;
}

// A message is found wherever it lies, with no folder or window check. A malformed UUID, an
// unknown id or an unknown role key all yield nullopt.
std::optional<Resource> loaded_resource(std::string_view address, const MailDocument& mail,
                                        bool draft) {
  if (address.starts_with(message_address_prefix)) {
    const auto id = Uuid::parse(address.substr(message_address_prefix.size()));
    const MessageRecord* m = id ? mail.get(*id) : nullptr;
    if (m != nullptr) return message_resource(*m);
  } else if (address.starts_with(folder_address_prefix)) {
    if (auto role = parse_folder_key(address.substr(folder_address_prefix.size()))) {
      return folder_resource(*role, draft);
    }
  }
  return std::nullopt;
}

Resource mail_resource_tree(const ResourceState& state) {
  Resource root = mailbox_resource(state);
  Resource accounts("mail.accounts", "mail.account.collection", "Accounts");
  const MailAccount* active = state.accounts.active_account();
  // The active account is matched by address, so only the entry that active_account points to is
  // marked.
  for (const MailAccount& account : state.accounts.entries) {
    accounts.with_child(account_resource(account, &account == active));
  }
  root.with_child(std::move(accounts));

  const bool draft = draft_exists(state.replicated);
  // The seven role folders always appear, in this order, whichever folder is selected.
  constexpr std::array<FolderRole, 7> order{
      FolderRole::Inbox,   FolderRole::Starred, FolderRole::Sent, FolderRole::Drafts,
      FolderRole::Archive, FolderRole::Junk,    FolderRole::Trash};
  for (FolderRole role : order) {
    Resource folder = folder_resource(role, draft);
    // Only the selected folder is expanded.
    if (role == state.folder) {
      std::unordered_set<Uuid> window;
      for (const MessageRecord* m : state.mail.messages_in_folder(role)) {
        // The window holds at most conversation_window ids, taken in the order messages_in_folder
        // yields them; the check comes before the insert, so the 101st message stops the loop.
        if (window.size() == conversation_window) break;
        window.insert(m->id);
      }
      for (const Conversation& c : conversations_in_folder(state.mail, role)) {
        bool any = false;
        // A conversation is listed if any of its messages is in the window. conversation_resource
        // then drops the messages outside it.
        for (const Uuid& id : c.message_ids) any = any || window.contains(id);
        if (any) folder.with_child(conversation_resource(role, c, state.mail, window));
      }
    }
    // The draft's two actions repeat the folder's discard-draft action under their own resource.
    if (role == FolderRole::Drafts && draft) {
      Resource current("mail.draft:current", "mail.draft", "Current draft");
      current.with_action(
          ActionSpec("open", "Continue editing", operation({MailOperation::RevealDraft{}})));
      current.with_action(
          ActionSpec("discard", "Discard draft", action({MailAction::DiscardDraft{}}))
              .destructive());
      folder.with_child(std::move(current));
    }
    root.with_child(std::move(folder));
  }
  // User folders need the replicated document and follow the seven role folders.
  if (state.replicated != nullptr) {
    for (const auto& [id, name] : folders(*state.replicated)) {
      root.with_child(user_folder_resource(id, name));
    }
  }
  return root;
}

}  // namespace mail
