// The command table against the window: every command is found in every
// surface the table says offers it — its keys work, the menu, the shortcut
// reference, the screen reader and the suite show it — and a button and its
// accessible twin say and do the same.

#include <gtest/gtest.h>

#include <algorithm>

#include "model/commands/command_table.h"
#include "shell_harness.h"
#include "ui/panes/pane.h"
#include "ui/shell/mail_app.h"
#include "ui/view/commands.h"

using namespace shell_test;
using mail::Command;
using mail::CommandSurface;
using mail::FolderRole;
using zarn_ui::AccessNode;

namespace {

// The id depends only on the message id here, so it finds the records that mailbox() made,
// whatever their dates.
mail::Uuid id(const std::string& message_id) {
  return message(message_id, 0).id;
}

// The mailbox has two Inbox messages, one archived and one in Trash, and no engine.
Options mailbox() {
  Options o;
  o.engine = false;
  o.messages = {message("in1@x", 100), message("in2@x", 200),
                message("arch@x", 250, FolderRole::Archive),
                message("trash1@x", 50, FolderRole::Trash)};
  return o;
}

// The event a key binding describes.
zarn_ui::Event event_of(const mail::KeyBinding& k) {
  // Named keys become key presses with their modifiers. A chord on any other key becomes a
  // Character press carrying its text, and everything else is typed text. For example, Chord and
  // "Enter" give Enter with ctrl, and plain "u" gives the text event "u".
  static const std::pair<std::string_view, zarn_ui::Key> named[]{
      {"Enter", zarn_ui::Key::Enter},  {"Escape", zarn_ui::Key::Escape},
      {"Delete", zarn_ui::Key::Delete}, {"Backspace", zarn_ui::Key::Backspace},
      {"Up", zarn_ui::Key::Up},        {"Down", zarn_ui::Key::Down},
      {"F5", zarn_ui::Key::F5}};
  zarn_ui::KeyPress press;
  // Shift and ctrl are set only when they are the whole modifier value, so any other value sets
  // neither.
  press.mods.shift = k.mods == mail::KeyMods::Shift;
  press.mods.ctrl = k.mods == mail::KeyMods::Chord;
  for (const auto& [name, key] : named) {
    if (name == k.key) {
      press.key = key;
      return press;
    }
  }
  if (k.mods == mail::KeyMods::Chord) {
    press.key = zarn_ui::Key::Character;
    press.text = std::string(k.key);
    return press;
  }
  return zarn_ui::TextEvent{std::string(k.key)};
}

// These commands act on marked messages, so they need selection mode to be on.
bool has_bulk_state(Command c) {
  switch (c) {
    case Command::LeaveSelection:
    case Command::SelectAll:
    case Command::BulkArchive:
    case Command::BulkTrash:
    case Command::BulkPurge:
    case Command::BulkRead:
    case Command::BulkUnread:
      return true;
    default:
      return false;
  }
}

// A started window in which the command can run: the newest Inbox message
// selected, or (for the bulk commands) selecting with a message marked —
// one in Trash for the permanent deletion.
struct Ready {
  // Each Ready builds a fresh harness, so one command's run leaves no state behind for the next.
  Harness h{mailbox()};
  explicit Ready(Command c) {
    h.frame();
    auto v = h.edit();
    // Permanent deletion needs a marked message in Trash.
    if (c == Command::BulkPurge) {
      v->select_folder(FolderRole::Trash);
      v->toggle_bulk();
      v->toggle_mark(id("trash1@x"));
    } else if (has_bulk_state(c)) {
      v->toggle_bulk();
      v->toggle_mark(id("in1@x"));
    } else {
      v->select_newest();
    }
  }
};

// The walk is depth first, parent before children; nodes without an id are skipped.
std::vector<std::string> node_ids(const AccessNode& n) {
  std::vector<std::string> out;
  if (n.id) out.push_back(*n.id);
  for (const AccessNode& c : n.children) {
    auto more = node_ids(c);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// Every node's name is collected, empty names included.
std::vector<std::string> node_names(const AccessNode& n) {
  std::vector<std::string> out{n.name};
  for (const AccessNode& c : n.children) {
    auto more = node_names(c);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool ends_with_any(const std::vector<std::string>& ids, std::string_view tail) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& i) {
    // The leading colon makes the match a whole last segment, so "x:unread" does not count as
    // ending with "read".
    return i.ends_with(":" + std::string(tail));
  });
}

}  // namespace

TEST(CommandTable, EveryCommandIsInEverySurfaceItClaims) {
  for (const mail::CommandInfo& c : mail::command_table()) {
    SCOPED_TRACE(std::string(c.label));

    if (mail::command_surfaces(c.id, CommandSurface::Keys)) {
      for (const mail::KeyBinding& k : c.keys) {
        // Only bindings that act at window level are tried; the others apply in narrower scopes.
        if ((k.scopes & static_cast<std::uint8_t>(mail::KeyScope::Window)) == 0) continue;
        Ready r(c.id);
        // The key must resolve to this command when availability is judged against the window's
        // state, and sending it must be handled.
        ASSERT_TRUE(mail::command_available(r.h.view(), c.id));
        EXPECT_EQ(mail::command_for_key(event_of(k), mail::KeyScope::Window,
                                        [&](Command x) {
                                          return mail::command_available(r.h.view(), x);
                                        }),
                  c.id)
            << k.key;
        EXPECT_EQ(r.h.send(event_of(k)), zarn_ui::EventResult::Handled) << k.key;
      }
    }

    if (mail::command_surfaces(c.id, CommandSurface::Toolbar) ||
        mail::command_surfaces(c.id, CommandSurface::BulkBar)) {
      Ready r(c.id);
      r.h.frame();
      const bool toolbar = mail::command_surfaces(c.id, CommandSurface::Toolbar);
      // Toolbar commands live in the detail pane and bulk-bar commands in the list pane.
      auto* pane = dynamic_cast<mail::Pane*>(toolbar ? r.h.app->shell().detail()
                                                     : r.h.app->shell().list());
      ASSERT_NE(pane, nullptr);
      const auto regions = pane->current_regions();
      EXPECT_TRUE(std::any_of(regions.begin(), regions.end(), [&](const mail::Region& x) {
        if (toolbar) return mail::toolbar_command(x.kind) == c.id;
        // A bulk-action region's index points into bulk_bar_commands().
        return x.kind == mail::RegionKind::BulkAction &&
               mail::bulk_bar_commands()[x.index] == c.id;
      }));
    }

    if (mail::command_surfaces(c.id, CommandSurface::Reference)) {
      const auto& rows = mail::shortcut_rows();
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const mail::ShortcutRow& row) {
        // A reference row may list several keys, so a substring match is enough.
        return row.keys.find(c.keys_text) != std::string::npos;
      })) << c.keys_text;
    }

    if (mail::command_surfaces(c.id, CommandSurface::ContextMenu)) {
      // A message outside the Inbox is offered every item.
      Ready r(c.id);
      // The menu is opened at a fixed point for the archived message.
      r.h.edit()->push_intent(mail::ShellIntent::ContextMenu{id("arch@x"), 100, 100});
      r.h.frame();
      ASSERT_TRUE(r.h.app->context_menu());
      const auto names = node_names(r.h.app->accessibility());
      EXPECT_TRUE(contains(names, mail::command_label(c.id, nullptr)));
    }

    // Commands without a name are skipped, and so is Send. The id of some accessible node must end
    // with ":" and the name.
    if (mail::command_surfaces(c.id, CommandSurface::Accessibility) && !c.name.empty() &&
        c.id != Command::Send) {
      Ready r(c.id);
      r.h.frame();
      EXPECT_TRUE(ends_with_any(node_ids(r.h.app->accessibility()), c.name)) << c.name;
    }

    if (mail::command_surfaces(c.id, CommandSurface::Suite)) {
      Ready r(c.id);
      bool found = false;
      // Resources nest, so the walk visits every child for an action with the suite name.
      std::function<void(const zarn_actions::Resource&)> walk =
          [&](const zarn_actions::Resource& res) {
            for (const auto& a : res.actions) found = found || a.name == c.suite_name;
            for (const auto& child : res.children) walk(child);
          };
      for (const auto& res : r.h.app->resources()) walk(res);
      EXPECT_TRUE(found) << c.suite_name;
    }
  }
}

TEST(CommandTable, TheComposerSendsWithControlEnter) {
  Harness h(mailbox());
  h.frame();
  // Typing "c" opens the composer.
  h.type("c");
  ASSERT_TRUE(h.app->composer_open());
  // Without an engine the send is tried and refused, which the status says.
  ASSERT_FALSE(h.view().status && h.view().status->starts_with("Sending is unavailable"));
  zarn_ui::KeyPress enter;
  enter.key = zarn_ui::Key::Enter;
  enter.mods.ctrl = true;
  h.send(enter);
  ASSERT_TRUE(h.view().status);
  EXPECT_TRUE(h.view().status->starts_with("Sending is unavailable")) << *h.view().status;
  // A refused send leaves the composer open.
  EXPECT_TRUE(h.app->composer_open());
}

TEST(CommandTable, TheReadButtonAndItsAccessibleTwinSayAndDoTheSame) {
  // The test runs from both starting states, unread and read.
  for (const bool read : {false, true}) {
    SCOPED_TRACE(read);
    Harness h(mailbox());
    h.frame();
    h.edit()->selected = id("in2@x");
    h.edit()->set_read(id("in2@x"), read);
    h.frame();
    auto* reader = dynamic_cast<mail::Pane*>(h.app->shell().detail());
    ASSERT_NE(reader, nullptr);
    const auto regions = reader->current_regions();
    const auto button = std::find_if(regions.begin(), regions.end(), [](const mail::Region& r) {
      return mail::toolbar_command(r.kind) == Command::ToggleRead;
    });
    ASSERT_NE(button, regions.end());
    const std::string node = "mail.reader:" + id("in2@x").to_string() + ":read";
    // The label is read from a fresh accessibility tree each time, so it reflects the state after
    // each toggle.
    const auto label = [&] { return h.app->accessibility().find(node)->name; };
    EXPECT_EQ(label(), read ? "Mark unread" : "Mark read");
    EXPECT_EQ(reader->hover_help(button->rect.center()),
              std::string(read ? "Mark unread" : "Mark read") + " (U)");

    zarn_ui::EventContext ectx;
    // Pressing the button's centre toggles the read state.
    reader->handle_event(zarn_ui::PointerPress{button->rect.center(), zarn_ui::PointerButton::Left},
                         ectx);
    h.frame();
    EXPECT_EQ(h.view().document.get(id("in2@x"))->read, !read) << "the button toggles";

    zarn_ui::SyncContext ctx;
    ctx.document = &h.replicated;
    // The accessible twin toggles back, so the read state and the label return to what they were
    // at the start.
    ASSERT_TRUE(h.app->perform_semantic_action(node, zarn_ui::SemanticAction::Activate, "", ctx));
    h.frame();
    EXPECT_EQ(h.view().document.get(id("in2@x"))->read, read) << "so does its twin";
    EXPECT_EQ(label(), read ? "Mark unread" : "Mark read");
  }
}
