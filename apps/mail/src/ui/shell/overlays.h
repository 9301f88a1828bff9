#pragma once
// The surfaces the shell opens over its panes and owns outright: the
// message context menu, the permanent-deletion confirmation and the keyboard
// shortcut reference. Their state, their input, their drawing and what a
// screen reader finds in them; what they ask of the window (a command on a
// message, the deletion confirmed) is handed back as a request.
//
//   state ........... open_menu, ask_purge, open_reference, close_*, *_open
//   input ........... handle_event (the topmost open one), semantic_action
//   drawing ......... draw_below_status, draw_above_status
//   accessibility ... reference_node, menu_node, purge_node

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "model/commands/command_table.h"
#include "model/record/record.h"
#include "ui/shell/surfaces.h"
#include "zarn_ui/access.h"
#include "zarn_ui/event.h"
#include "zarn_ui/geometry.h"
#include "zarn_ui/theme.h"

namespace zarn_ui {
class Painter;
}

namespace mail {

class ShellOverlays {
 public:
  // What an overlay asks of the window.
  struct RunCommand {
    Uuid message;
    MessageCommand code;
  };
  struct ConfirmPurge {};
  using Request = std::variant<RunCommand, ConfirmPurge>;

  // --- state ---
  void open_menu(ContextMenuState menu) { menu_ = std::move(menu); }
  void close_menu() { menu_.reset(); }
  [[nodiscard]] const std::optional<ContextMenuState>& menu() const { return menu_; }
  // The confirmation for `count` trashed messages.
  void ask_purge(std::size_t count) { purge_ = count; }
  void close_purge() { purge_.reset(); }
  [[nodiscard]] std::optional<std::size_t> purge() const { return purge_; }
  void open_reference() {
    reference_open_ = true;
    reference_scroll_ = 0;
  }
  [[nodiscard]] bool reference_open() const { return reference_open_; }
  [[nodiscard]] float reference_scroll() const { return reference_scroll_; }
  // The reference or the confirmation: above the composer too.
  [[nodiscard]] bool over_composer() const { return reference_open_ || purge_.has_value(); }
  [[nodiscard]] bool any_open() const { return over_composer() || menu_.has_value(); }

  // --- input ---
  // The event for the topmost open overlay (the reference, the confirmation,
  // then the menu); it takes every event.
  std::optional<Request> handle_event(const zarn_ui::Event& event, const zarn_ui::Rect& window,
                                      float text_scale);
  // A screen reader's action on the menu's or the confirmation's nodes; none
  // when the id is not theirs (`handled` tells whether it was taken).
  std::optional<Request> semantic_action(std::string_view node_id, zarn_ui::SemanticAction action,
                                         bool& handled);

  // --- drawing ---
  // The menu and the confirmation (the status line goes over them)…
  void draw_below_status(zarn_ui::Painter& p, const zarn_ui::Rect& window,
                         const MessageRecord* menu_message, const zarn_ui::Theme& theme) const;
  // …and the reference, over everything.
  void draw_above_status(zarn_ui::Painter& p, const zarn_ui::Rect& window,
                         const zarn_ui::Theme& theme) const;

  // --- accessibility ---
  [[nodiscard]] zarn_ui::AccessNode reference_node(const zarn_ui::Rect& window,
                                                   float text_scale) const;
  [[nodiscard]] zarn_ui::AccessNode menu_node(const zarn_ui::Rect& window, float text_scale,
                                              const MessageRecord* message) const;
  [[nodiscard]] zarn_ui::AccessNode purge_node(const zarn_ui::Rect& window) const;

 private:
  void handle_reference(const zarn_ui::Event& event, const zarn_ui::Rect& window,
                        float text_scale);
  std::optional<Request> handle_confirmation(const zarn_ui::Event& event,
                                             const zarn_ui::Rect& window);
  std::optional<Request> handle_menu(const zarn_ui::Event& event, const zarn_ui::Rect& window,
                                     float text_scale);
  // The menu's item, run: the menu closes.
  std::optional<Request> activate(std::size_t index);

  std::optional<ContextMenuState> menu_;
  std::optional<std::size_t> purge_;
  bool reference_open_ = false;
  float reference_scroll_ = 0;
};

}  // namespace mail
