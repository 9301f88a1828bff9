// MailApp as assistive technologies see it: the tree of the topmost surface,
// rebuilt from the current state on every request, and the semantic actions
// on its node ids. Every action ends in the same view operations as the keys
// and the pointer, so a screen reader reaches nothing a sighted user cannot.

#include <algorithm>
#include <array>

#include "model/conversations/format.h"
#include "text_codec/ascii.h"
#include "ui/panes/pane.h"
#include "ui/panes/regions.h"
#include "ui/shell/access_ids.h"
#include "ui/shell/mail_app.h"
#include "ui/view/commands.h"
#include "zarn_ui/format.h"

namespace mail {

namespace {

using zarn_ui::AccessNode;
using zarn_ui::AccessRole;
using zarn_ui::Rect;
using zarn_ui::SemanticAction;

// The folders under each account, in the sidebar's order.
constexpr std::array<FolderRole, 7> sidebar_folders{
    FolderRole::Inbox,   FolderRole::Starred, FolderRole::Sent,  FolderRole::Drafts,
    FolderRole::Archive, FolderRole::Junk,    FolderRole::Trash,
};

// Each pane's node ids are one of these prefixes followed by a tail. panes_action strips the first
// prefix that matches and hands the tail to one action function. No prefix begins another, so an
// id reaches at most one of them.
constexpr std::string_view account_prefix = "mail.account:";
constexpr std::string_view folder_prefix = "mail.folder:";
constexpr std::string_view bulk_prefix = "mail.bulk:";
constexpr std::string_view list_prefix = "mail.list:";
constexpr std::string_view sidebar_prefix = "mail.sidebar:";
constexpr std::string_view message_prefix = "mail.message:";
constexpr std::string_view reader_prefix = "mail.reader:";

using access_ids::after;
using access_ids::node;
using access_ids::parse_index;

// A button of the command table: its label (or description), its node id.
AccessNode command_node(Command id, std::string_view prefix, const MessageRecord* message,
                        bool described) {
  // Bulk-bar buttons pass described=true to get the longer description text; header buttons and
  // toolbar buttons get the short label. The message is passed only by the reader toolbar, so that
  // its labels can depend on the message shown; elsewhere it is nullptr.
  const std::string_view name =
      described ? command_description(id, message) : command_button_label(id, message);
  // The id's tail is command_info(id).name, the same string that named_command and header_action
  // compare against on activation. For example, the list header's Refresh button becomes
  // list_prefix followed by Refresh's table name.
  return node(AccessRole::Button, std::string(name),
              std::string(prefix) + std::string(command_info(id).name));
}

// The wide layout always shows all three panes. The narrow one shows the drawer if it has a rect,
// otherwise the reader or the list, depending on reader_shown.
std::string_view layout_text(const MailView& v) {
  if (!v.narrow) return "folders, message list, and reading pane";
  if (v.drawer_rect) return "folder drawer";
  return v.reader_shown ? "reading pane" : "message list";
}

// The list drops out of the tree only in the narrow layout while the reader is shown.
bool list_visible(const MailView& v) {
  return !(v.narrow && v.reader_shown);
}

// The reader is in the tree in the wide layout, or in the narrow one once reader_shown is set.
bool reader_visible(const MailView& v) {
  return !v.narrow || v.reader_shown;
}

// Where one pane puts things, for the nodes' bounds (window coordinates).
// Empty for a pane that is not laid out.
struct PaneGeometry {
  // Unset when the widget is not a laid-out Pane; shown() then returns none, so every lookup on
  // this geometry does too.
  std::optional<Rect> bounds;
  // Searched in order by region(); the first match wins.
  std::vector<Region> regions;
  std::vector<AttachmentRegion> attachments;

  // Any widget that is not a Pane, or a Pane with empty bounds, yields the default-constructed
  // geometry, with no bounds and no regions.
  static PaneGeometry of(const zarn_ui::Widget* widget) {
    const auto* pane = dynamic_cast<const Pane*>(widget);
    if (pane == nullptr || pane->bounds().empty()) return {};
    return {pane->bounds(), pane->current_regions(), pane->attachment_regions()};
  }

  // The part of `r` inside the pane; none when it is scrolled out of sight.
  std::optional<Rect> shown(const Rect& r) const {
    // Without pane bounds nothing can be placed, even if a region were present.
    if (!bounds) return std::nullopt;
    // For example, a row half scrolled past the pane's bottom edge keeps only its visible half,
    // and a row entirely outside the pane comes out empty and gives none.
    const Rect clipped = r.intersected(*bounds);
    if (clipped.empty()) return std::nullopt;
    return clipped;
  }

  // The first region that `match` accepts, as shown.
  template <typename Match>
  std::optional<Rect> region(Match match) const {
    // Only the first matching region is used, so any later duplicates with the same kind and index
    // are ignored.
    for (const Region& r : regions) {
      // A match that is clipped away returns none at once; the search does not go on to later
      // regions.
      if (match(r)) return shown(r.rect);
    }
    return std::nullopt;
  }
  // A shorthand for the common case of matching on the kind alone.
  std::optional<Rect> region(RegionKind kind) const {
    return region([kind](const Region& r) { return r.kind == kind; });
  }
};

// Where the bulk bar shows the button of `kind` (none: Select all).
std::optional<Rect> bulk_button_rect(const PaneGeometry& g, std::optional<BulkKind> kind) {
  // A BulkKind's numeric value is the BulkAction region's index, so a kind maps to its button by
  // the same number that list_node casts from a bar position.
  if (!kind) return g.region(RegionKind::SelectAll);
  return g.region([&](const Region& r) {
    return r.kind == RegionKind::BulkAction && r.index == static_cast<std::size_t>(*kind);
  });
}

// --- the panes' nodes ---

// The sidebar's Compose button, beside its folders.
AccessNode compose_node(const PaneGeometry& g) {
  // Its id is sidebar_prefix plus Compose's table name, which panes_action routes to header_action
  // with Command::Compose.
  AccessNode compose = command_node(Command::Compose, sidebar_prefix, nullptr, false);
  // The shortcut text comes from the command table, so it follows whatever key the table binds.
  compose.with_description("Shortcut: " + std::string(command_info(Command::Compose).keys_text));
  compose.bounds = g.region(RegionKind::Compose);
  return compose;
}

// Builds one group per account; an expanded account gets the seven folder items as children, and a
// collapsed one gets none.
AccessNode sidebar_node(const MailView& v, const PaneGeometry& g) {
  AccessNode group(AccessRole::Group, "Mail folders");
  group.bounds = g.bounds;
  std::vector<AccessNode> accounts;
  const bool any = !v.accounts.entries.empty();
  // active_position() is only consulted when there are entries; the 0 used otherwise is never
  // compared, because the loop below does not run.
  const std::size_t active = any ? v.accounts.active_position() : 0;
  for (std::size_t i = 0; i < v.accounts.entries.size(); ++i) {
    const MailAccount& entry = v.accounts.entries[i];
    std::string name = account_label(entry);
    // The address is added in parentheses only when it is set and differs from the label, so an
    // account labelled by its own address is not read twice.
    if (!entry.settings.email.empty() && entry.settings.email != name) {
      name += " (" + entry.settings.email + ")";
    }
    AccessNode account =
        node(AccessRole::Group, std::move(name), std::string(account_prefix) + std::to_string(i));
    account.with_description(entry.collapsed ? "Folders hidden; expand to show them"
                                             : "Folders shown");
    account.selected = i == active;
    account.expanded = !entry.collapsed;
    // The account's header is found by its AccountHeader region carrying the same index.
    account.bounds = g.region(
        [i](const Region& r) { return r.kind == RegionKind::AccountHeader && r.index == i; });
    // Collapsed accounts expose no folder nodes, and folder_action refuses a collapsed account, so
    // a folder hidden on screen can neither be seen nor activated here.
    if (!entry.collapsed) {
      std::vector<AccessNode> folders;
      for (FolderRole role : sidebar_folders) {
        AccessNode folder = node(
            AccessRole::ListItem, std::string(folder_display_name(role)),
            std::string(folder_prefix) + std::to_string(i) + ":" + std::string(folder_key(role)));
        // Only one folder in the whole tree is marked selected: the current folder of the active
        // account.
        folder.selected = i == active && role == v.folder;
        folder.bounds = g.region([i, role](const Region& r) {
          return r.kind == RegionKind::FolderRow && r.index == i && r.role == role;
        });
        // Only the selected account's mail is loaded, so only its counts are known.
        if (i == active) {
          // unread is indexed by the role's enum value. A count of zero leaves value unset, so
          // nothing is read out for a folder with no unread mail.
          if (const std::size_t n = v.folder_counts().unread[static_cast<std::size_t>(role)]) {
            folder.value = std::to_string(n) + " unread";
          }
        }
        folders.push_back(std::move(folder));
      }
      account.with_children(std::move(folders));
    }
    accounts.push_back(std::move(account));
  }
  group.with_children(std::move(accounts));
  return group;
}

AccessNode row_node(const MailView& v, const ListRow& row, const MessageRecord& m,
                    const PaneGeometry& g) {
  // Drafts read as "Draft: <subject>"; every other message reads as "<sender label>: <subject>".
  std::string name =
      m.folder == FolderRole::Drafts ? "Draft: " + m.subject : sender_label(m) + ": " + m.subject;
  AccessNode item =
      node(AccessRole::ListItem, std::move(name), std::string(message_prefix) + m.id.to_string());
  // An empty preview leaves value unset instead of reading an empty string.
  if (std::string preview = preview_line(m); !preview.empty()) item.value = std::move(preview);
  // In bulk mode "selected" means marked for a batch action; otherwise it means the single open
  // message, compared by the row's id.
  if (v.bulk_mode) {
    item.selected = std::find(v.marked.begin(), v.marked.end(), m.id) != v.marked.end();
  } else {
    item.selected = v.selected == row.message_id;
  }
  // Only rows that stand for two or more messages get the conversation description.
  if (row.count >= 2) item.with_description(conversation_description_text(row.count));
  // Rows scrolled out of the list have no place on screen.
  item.bounds = g.region(
      [&](const Region& r) { return r.kind == RegionKind::MessageRow && r.message == m.id; });
  return item;
}

AccessNode list_node(const MailView& v, const PaneGeometry& g) {
  const std::string folder(folder_display_name(v.folder));
  // A query of only spaces counts as not searching, so the list keeps its folder title.
  const bool searching = !text_codec::trim(v.query).empty();
  AccessNode list(AccessRole::List,
                  searching ? "Search results in " + folder : folder + " messages");
  list.bounds = g.bounds;
  std::vector<AccessNode> children;
  AccessNode refresh = command_node(Command::Refresh, list_prefix, nullptr, false);
  refresh.with_description("Shortcut: " + std::string(command_info(Command::Refresh).keys_text));
  refresh.bounds = g.region(RegionKind::Refresh);
  children.push_back(std::move(refresh));
  // The toggle's id uses bulk_prefix, and bulk_action handles the toggle before its bulk_mode
  // check, so it works both in and out of bulk mode.
  AccessNode toggle =
      node(AccessRole::Toggle,
           std::string(v.bulk_mode ? command_info(Command::ToggleSelection).label_on
                                   : command_info(Command::ToggleSelection).label),
           std::string(bulk_prefix) + std::string(command_info(Command::ToggleSelection).name));
  toggle.checked = v.bulk_mode;
  toggle.bounds = g.region(RegionKind::SelectionToggle);
  children.push_back(std::move(toggle));
  // The count is read out whenever bulk mode is on; Select all and the bar buttons appear only
  // once something is marked.
  if (v.bulk_mode) {
    const std::size_t marked = v.marked_ids().size();
    children.emplace_back(AccessRole::Text, std::to_string(marked) + " selected");
    if (marked > 0) {
      AccessNode select_all = command_node(Command::SelectAll, bulk_prefix, nullptr, true);
      select_all.bounds = g.region(RegionKind::SelectAll);
      children.push_back(std::move(select_all));
      // The bar's buttons, the trash button being either its move or its purge.
      const std::size_t trash = trash_bulk_index(v);
      const auto commands = bulk_bar_commands();
      // Positions 0, 3, 4 and the trash position (from trash_bulk_index) index
      // bulk_bar_commands(). The same number, cast to BulkKind, finds each button's region. On
      // activation, bulk_action looks the name up among all bar commands plus SelectAll.
      for (std::size_t i : {std::size_t{0}, std::size_t{3}, std::size_t{4}, trash}) {
        AccessNode button = command_node(commands[i], bulk_prefix, nullptr, true);
        button.bounds = bulk_button_rect(g, static_cast<BulkKind>(i));
        children.push_back(std::move(button));
      }
    }
  }
  // Rows whose record the document no longer has are skipped. If none remain, a text node below
  // says the list is empty.
  const auto& rows = v.visible_rows();
  bool any = false;
  for (const ListRow& row : rows) {
    const MessageRecord* m = v.document.get(row.message_id);
    if (m == nullptr) continue;
    children.push_back(row_node(v, row, *m, g));
    any = true;
  }
  if (!any) {
    children.emplace_back(AccessRole::Text,
                          searching ? "No matching messages" : "No messages in " + folder);
  }
  list.with_children(std::move(children));
  return list;
}

// Chooses one of three shapes: a paused notice in bulk mode, a placeholder when nothing readable
// is selected, or a group for the selected message.
AccessNode reader_node(const MailView& v, const PaneGeometry& g) {
  if (v.bulk_mode) {
    AccessNode text(AccessRole::Text, std::to_string(v.marked_ids().size()) + " selected");
    text.bounds = g.bounds;
    text.with_description(
        "Choose a batch action in the message list. Individual message actions are paused "
        "while selecting.");
    return text;
  }
  // A selected id whose record has gone falls into the same placeholder as having no selection.
  const MessageRecord* m = v.selected ? v.document.get(*v.selected) : nullptr;
  if (m == nullptr) {
    AccessNode text(AccessRole::Text, "No conversation selected");
    text.with_description("Select a conversation to read");
    text.bounds = g.bounds;
    return text;
  }
  // Clamped to at least 1, so a selected message with no open_messages is still counted as one
  // message.
  const std::size_t n = std::max<std::size_t>(v.open_messages().size(), 1);
  std::string description = "Current message from " + sender_label(*m) + "; " + count_messages(n) +
                            " in this conversation";
  // The preview note is added only when the preview is of this very message.
  if (v.preview && v.previewed == m->id)
    description += "; previewing without changing its read state";
  AccessNode group(AccessRole::Group, "Reading: " + m->subject);
  group.with_description(std::move(description));
  group.bounds = g.bounds;
  const std::string id = m->id.to_string();
  std::vector<AccessNode> children;
  // The toolbar's buttons, named as they read on screen.
  for (const Command command : toolbar_commands()) {
    // Toolbar ids are reader_prefix, then the message id, a colon and the command's table name;
    // reader_action reads the id before the first colon and the rest as the command.
    AccessNode button = command_node(command, std::string(reader_prefix) + id + ":", m, false);
    // A toolbar region is tied to its button by mapping the region's kind back through
    // toolbar_command.
    button.bounds = g.region([command](const Region& r) { return toolbar_command(r.kind) == command; });
    children.push_back(std::move(button));
  }
  // Each attachment gets a Save and an Open button whose ids end in the attachment's position,
  // which reader_action bounds-checks against the same list.
  for (std::size_t i = 0; i < m->attachments.size(); ++i) {
    const AttachmentRecord& a = m->attachments[i];
    AccessNode save =
        node(AccessRole::Button,
             "Save attachment " + a.filename + " (" + zarn_ui::format::bytes(a.size) + ")",
             std::string(reader_prefix) + id + ":save-attachment:" + std::to_string(i));
    // The description is the only change for an attachment that is not downloaded; the button is
    // still offered, and reader_action still queues the save.
    if (!a.downloaded || a.content.empty()) {
      save.with_description("Download this attachment before saving it");
    }
    // The cards are placed when the reader is drawn.
    for (const AttachmentRegion& card : g.attachments) {
      // A card that is clipped out of the pane leaves the button with no bounds; if several cards
      // match, the last one wins.
      if (card.message == m->id && card.index == i) save.bounds = g.shown(card.rect);
    }
    AccessNode open = node(AccessRole::Button, "Open attachment " + a.filename,
                           std::string(reader_prefix) + id + ":open-attachment:" +
                               std::to_string(i));
    open.with_description("Opens a private copy with the desktop's application for this file");
    for (const AttachmentRegion& card : g.attachments) {
      if (card.message == m->id && card.index == i) open.bounds = g.shown(card.open_rect);
    }
    children.push_back(std::move(save));
    children.push_back(std::move(open));
  }
  group.with_children(std::move(children));
  return group;
}

// --- the panes' actions (each on the view state alone) ---

void open_folder(MailView& v, std::size_t account, FolderRole role) {
  // Closing the drawer is only queued as an intent here; it takes effect when after_command runs
  // process_intents.
  v.select_account(account, role);
  v.push_intent(ShellIntent::CloseDrawer{});
}

bool account_action(MailView& v, std::string_view rest, SemanticAction action) {
  // The tail must parse as an index within entries. A stale id after an account is removed is
  // refused instead of touching another entry.
  const auto index = parse_index(rest);
  if (!index || *index >= v.accounts.entries.size()) return false;
  MailAccount& account = v.accounts.entries[*index];
  switch (action) {
    case SemanticAction::Activate:
      // Activating an account header opens that account's Inbox.
      open_folder(v, *index, FolderRole::Inbox);
      return true;
    case SemanticAction::Expand:
    case SemanticAction::Collapse: {
      const bool collapse = action == SemanticAction::Collapse;
      // Asking for the state the account is already in returns false, so perform_semantic_action
      // skips after_command and the relayout.
      if (account.collapsed == collapse) return false;
      account.collapsed = collapse;
      v.changed = true;
      return true;
    }
    default:
      return false;
  }
}

bool folder_action(MailView& v, std::string_view rest, SemanticAction action) {
  // Only Activate does anything on a folder; the tail is split at its first colon into the account
  // index and the folder key.
  if (action != SemanticAction::Activate) return false;
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  const auto index = parse_index(rest.substr(0, colon));
  const auto role = parse_folder_key(rest.substr(colon + 1));
  if (!index || !role || *index >= v.accounts.entries.size()) return false;
  // This matches the tree, which shows no folders for a collapsed account.
  if (v.accounts.entries[*index].collapsed) return false;
  open_folder(v, *index, *role);
  return true;
}

// The table's command with this node name among `commands`.
template <typename Commands>
std::optional<Command> named_command(const Commands& commands, std::string_view name) {
  // A linear search by the command table's name; the first match is returned.
  for (const Command c : commands) {
    if (command_info(c).name == name) return c;
  }
  return std::nullopt;
}

bool bulk_action(MailView& v, std::string_view key, SemanticAction action) {
  if (action != SemanticAction::Activate) return false;
  // The selection toggle is checked first, so it works even when bulk mode is off.
  if (key == command_info(Command::ToggleSelection).name) {
    run_command(v, Command::ToggleSelection);
    return true;
  }
  if (!v.bulk_mode) return false;
  const auto bar = bulk_bar_commands();
  // The accepted names are the whole bar plus SelectAll, which covers every button list_node can
  // emit under bulk_prefix.
  std::vector<Command> buttons(bar.begin(), bar.end());
  buttons.push_back(Command::SelectAll);
  const auto command = named_command(buttons, key);
  if (!command) return false;
  run_command(v, *command);
  return true;
}

// The one button a pane's header offers to screen readers.
bool header_action(MailView& v, Command command, std::string_view key, SemanticAction action) {
  // Each header offers exactly one command, so the tail must be that command's own name.
  if (action != SemanticAction::Activate || key != command_info(command).name) return false;
  run_command(v, command);
  return true;
}

bool message_action(MailView& v, std::string_view rest, SemanticAction action) {
  if (action != SemanticAction::Activate) return false;
  // Only messages in the currently visible rows act, so an id from an older tree for a row that
  // has since been filtered out does nothing.
  const auto id = Uuid::parse(rest);
  if (!id) return false;
  const auto& rows = v.visible_rows();
  const bool visible =
      std::any_of(rows.begin(), rows.end(), [&](const ListRow& r) { return r.message_id == *id; });
  const MessageRecord* m = visible ? v.document.get(*id) : nullptr;
  if (m == nullptr) return false;
  // The same activation marks in bulk mode, edits a draft, or opens any other message, just as a
  // click on the row does.
  if (v.bulk_mode) {
    v.toggle_mark(*id);
  } else if (m->folder == FolderRole::Drafts) {
    v.push_intent(ShellIntent::EditDraft{*id});
  } else {
    v.open_message(*id);
  }
  return true;
}

bool reader_action(MailView& v, std::string_view rest, SemanticAction action) {
  // Acts only for the message currently selected and never in bulk mode, which matches the reader
  // tree that shows toolbar and attachment buttons only in that state.
  if (action != SemanticAction::Activate || v.bulk_mode) return false;
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  const auto id = Uuid::parse(rest.substr(0, colon));
  if (!id || v.selected != *id) return false;
  const MessageRecord* m = v.document.get(*id);
  if (m == nullptr) return false;
  const std::string_view what = rest.substr(colon + 1);
  // Save and open only queue intents, checked against the attachment count; process_intents
  // carries them out.
  if (const auto index = after(what, "save-attachment:")) {
    const auto i = parse_index(*index);
    if (!i || *i >= m->attachments.size()) return false;
    v.push_intent(ShellIntent::SaveAttachment{*id, *i});
    return true;
  }
  if (const auto index = after(what, "open-attachment:")) {
    const auto i = parse_index(*index);
    if (!i || *i >= m->attachments.size()) return false;
    v.push_intent(ShellIntent::OpenAttachment{*id, *i});
    return true;
  }
  // Any other tail must be a toolbar command's name; it runs against this message's id.
  const auto command = named_command(toolbar_commands(), what);
  if (!command) return false;
  run_command(v, *command, *id);
  return true;
}

}  // namespace

// --- the tree ---

MailApp::Surface MailApp::top_surface() const {
  // The order of the checks sets which surface is on top: the shortcut reference, then the purge
  // confirmation, composer, setup, context menu and first-run card, and the panes last.
  if (overlays_.reference_open()) return Surface::ShortcutReference;
  if (overlays_.purge()) return Surface::PurgeConfirmation;
  if (composer_.is_open()) return Surface::Composer;
  if (setup_->is_open()) return Surface::Setup;
  if (overlays_.menu()) return Surface::ContextMenu;
  if (first_run_shown()) return Surface::FirstRun;
  return Surface::Panes;
}

// Uses the same top_surface() as perform_semantic_action, so the tree lists only the nodes that
// can be acted on.
zarn_ui::AccessNode MailApp::accessibility() const {
  // The window stays the root; a surface over the panes is its child.
  AccessNode window(AccessRole::Window, "Mail");
  window.with_bounds(bounds_);
  std::vector<AccessNode> children;
  switch (top_surface()) {
    case Surface::ShortcutReference:
      // Drawn over everything, the status line too: nothing else is in the tree.
      window.with_children({overlays_.reference_node(bounds_, theme_.text_scale)});
      return window;
    case Surface::FirstRun:
      window.with_children({first_run_->accessibility()});
      return window;
    case Surface::Panes:
      // The panes build their own window, which adds the status itself.
      return panes_accessibility();
    case Surface::PurgeConfirmation:
      children.push_back(overlays_.purge_node(bounds_));
      break;
    case Surface::Composer:
      children.push_back(composer_.accessibility());
      break;
    case Surface::Setup:
      children.push_back(setup_->accessibility());
      break;
    case Surface::ContextMenu:
      children.push_back(overlays_.menu_node(
          bounds_, theme_.text_scale, view_->peek().document.get(overlays_.menu()->message)));
      break;
  }
  // The status line is drawn over these surfaces, so what it says (a failed
  // attachment, a refused deletion) is heard there too.
  if (const auto& status = view_->peek().status) {
    children.emplace_back(AccessRole::Status, *status);
  }
  window.with_children(std::move(children));
  return window;
}

// Children in order: the sync status, the view's status, the sidebar's Compose and folders, then
// the list and the reader, as visible.
zarn_ui::AccessNode MailApp::panes_accessibility() const {
  const MailView& v = view_->peek();
  AccessNode window(AccessRole::Window, "Mail");
  window.with_bounds(bounds_);
  window.with_description("Current view: " + std::string(layout_text(v)));
  std::vector<AccessNode> children;
  if (link_.busy()) children.emplace_back(AccessRole::Status, "Syncing mail");
  if (v.status) children.emplace_back(AccessRole::Status, *v.status);
  if (v.sidebar_shown) {
    // The sidebar's geometry is computed once and shared by the Compose node and the folder tree.
    const PaneGeometry sidebar = PaneGeometry::of(shell_->sidebar());
    children.push_back(compose_node(sidebar));
    children.push_back(sidebar_node(v, sidebar));
  }
  if (list_visible(v)) children.push_back(list_node(v, PaneGeometry::of(shell_->list())));
  if (reader_visible(v)) children.push_back(reader_node(v, PaneGeometry::of(shell_->detail())));
  window.with_children(std::move(children));
  return window;
}

// --- semantic actions ---

bool MailApp::perform_semantic_action(std::string_view node_id, SemanticAction action,
                                      std::string_view value, zarn_ui::SyncContext& ctx) {
  // Dispatches on the same top surface as accessibility(), so an id belonging to a covered surface
  // is refused.
  bool handled = false;
  switch (top_surface()) {
    case Surface::ShortcutReference:
      // Nothing in the reference can act, so every action on it is refused.
      return false;  // nothing in it acts; keys and pointer close it
    case Surface::PurgeConfirmation:
    case Surface::ContextMenu:
      // The overlays set handled through the reference parameter; a returned request runs a
      // command or confirms the purge.
      if (auto request = overlays_.semantic_action(node_id, action, handled)) carry_out(*request);
      break;
    case Surface::Composer:
      // Ids from other surfaces are refused before the composer sees them.
      if (!node_id.starts_with("mail.compose:")) return false;
      handled = composer_.perform_semantic_action(node_id, action, value, composer_host_);
      // The format preference is saved after every composer action, whether or not it was handled;
      // a failure to save ends up as the view's status.
      save_compose_preference();
      break;
    case Surface::Setup:
      if (!node_id.starts_with("mail.setup:")) return false;
      handled = setup_->perform_semantic_action(node_id, action, value, ctx);
      break;
    case Surface::FirstRun:
      handled = first_run_->perform_semantic_action(node_id, action, value, ctx);
      // The first-run card asks for the setup sheet by setting setup_request_; it is cleared and
      // acted on here, as handle_event does for keys and the pointer.
      if (setup_request_) {
        setup_request_ = false;
        open_setup_sheet();
      }
      break;
    case Surface::Panes:
      handled = panes_action(node_id, action);
      break;
  }
  // Only a handled action runs the queued intents and actions and asks for a relayout.
  if (!handled) return false;
  after_command();
  relayout_ = true;
  return true;
}

// The view is borrowed for writing here, and each action function below works on it alone.
bool MailApp::panes_action(std::string_view node_id, SemanticAction action) {
  auto v = view_->borrow();
  if (const auto rest = after(node_id, account_prefix)) return account_action(*v, *rest, action);
  if (const auto rest = after(node_id, folder_prefix)) return folder_action(*v, *rest, action);
  if (const auto rest = after(node_id, bulk_prefix)) return bulk_action(*v, *rest, action);
  if (const auto rest = after(node_id, list_prefix)) {
    return header_action(*v, Command::Refresh, *rest, action);
  }
  if (const auto rest = after(node_id, sidebar_prefix)) {
    return header_action(*v, Command::Compose, *rest, action);
  }
  if (const auto rest = after(node_id, message_prefix)) return message_action(*v, *rest, action);
  if (const auto rest = after(node_id, reader_prefix)) return reader_action(*v, *rest, action);
  return false;
}

}  // namespace mail
