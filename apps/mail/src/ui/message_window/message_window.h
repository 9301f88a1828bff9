#pragma once
// The window a saved message opens in: one message at a time, with Previous
// and Next (and "2 of 5") when several files were opened.
//
//   navigation bar ........ only for several files
//   headers ............... subject, From, To, Cc, Date
//   attachment cards ...... pressed: the save chooser, then the file written
//   body .................. the HTML page (the reader's page and rules), its
//                           text presentation when it cannot be drawn, or the
//                           plain text, which the wheel scrolls
//   status line ........... what a save or a followed link came to
//
// A file that could not be opened shows why in place of its message.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/record/record.h"
#include "ui/composer/attachment_saver.h"
#include "ui/composer/attachment_opener.h"
#include "ui/reader_page/attachment_cards.h"
#include "ui/reader_page/html_page.h"
#include "ui/reader_page/notice_chip.h"
#include "zarn_ui/image_store.h"
#include "zarn_ui/pick.h"
#include "zarn_ui/theme.h"
#include "zarn_ui/widget.h"

namespace mail {

struct OpenedMessage {
  std::filesystem::path file;
  std::expected<MessageRecord, std::string> record;  // or why it could not be opened
};

struct MessageWindowOptions {
  // The page's engine; unset: the litehtml engine with the window's picture
  // store and link opener.
  HtmlPage::EngineFactory web_engine;
  // The save chooser; unset: the installed one.
  std::shared_ptr<zarn_ui::FilePicker> picker;
  // Opens a followed link; unset: the desktop's opener.
  std::function<std::expected<void, std::string>(const std::string&)> open_link;
  // Opens a private copy of an attachment; unset: the desktop's opener.
  FileOpener open_file;
};

class MessageWindow : public zarn_ui::Widget {
 public:
  MessageWindow(std::vector<OpenedMessage> messages, zarn_ui::Theme theme,
                MessageWindowOptions options = {});

  // --- what is shown ---
  std::size_t count() const { return messages_.size(); }
  std::size_t current() const { return current_; }
  const OpenedMessage& shown() const { return messages_[current_]; }
  void show(std::size_t index);
  const std::string& status() const { return status_; }
  const HtmlPage& html_page() const { return html_; }
  const std::vector<AttachmentCard>& attachment_cards() const { return cards_; }
  // Where the page was last drawn, if it was.
  const std::optional<zarn_ui::Rect>& web_rect() const { return web_rect_; }
  const std::optional<NoticeChip>& notice_chip() const { return chip_; }
  // How far a plain text body is scrolled, and how tall it is.
  float text_scroll() const { return text_scroll_; }
  float text_height() const { return text_height_; }
  std::optional<zarn_ui::Rect> previous_button() const;
  std::optional<zarn_ui::Rect> next_button() const;

  // --- Widget ---
  std::string_view type_name() const override { return "MessageWindow"; }
  void sync(zarn_ui::SyncContext& ctx) override;
  void apply_layout(const zarn_ui::Rect& bounds, zarn_ui::LayoutContext& ctx) override;
  void draw_with_presence(zarn_ui::DrawContext& ctx) override;
  zarn_ui::EventResult handle_event(const zarn_ui::Event& event,
                                    zarn_ui::EventContext& ctx) override;
  zarn_ui::Rect bounds() const override { return bounds_; }
  zarn_ui::Widget* hit_test(zarn_ui::Point p) override;
  bool focusable() const override { return true; }
  zarn_ui::CursorShape cursor(zarn_ui::Point p) const override;
  std::optional<std::string> hover_help(zarn_ui::Point p) const override;
  zarn_ui::AccessNode accessibility() const override;
  bool perform_semantic_action(std::string_view id, zarn_ui::SemanticAction action,
                               std::string_view value, zarn_ui::SyncContext& ctx) override;
  bool needs_idle_sync() const override { return saver_.busy(); }
  bool needs_animation_frame() const override;
  void frame_finished() override { repaint_ = false; }

 private:
  void save_attachment(std::size_t index);
  void open_attachment_copy(std::size_t index);
  void draw_navigation(zarn_ui::DrawContext& ctx, float& y);
  void draw_headers(zarn_ui::DrawContext& ctx, const MessageRecord& m, float& y);
  void draw_body(zarn_ui::DrawContext& ctx, const MessageRecord& m, float y);
  void draw_plain_text(zarn_ui::DrawContext& ctx, const MessageRecord& m,
                       const zarn_ui::Rect& area);
  void draw_problem(zarn_ui::DrawContext& ctx, const std::string& why, float y);
  void draw_status(zarn_ui::DrawContext& ctx);
  zarn_ui::Rect status_rect() const;

  std::vector<OpenedMessage> messages_;
  zarn_ui::Theme theme_;
  MessageWindowOptions options_;
  std::size_t current_ = 0;
  zarn_ui::Rect bounds_;
  zarn_ui::Point pointer_{-1, -1};
  // Remote pictures, fetched only once the person allows them for a message
  // (the page's policy decides); made on the first sync.
  std::shared_ptr<zarn_ui::ImageStore> images_;
  HtmlPage html_;
  AttachmentSaver saver_;
  std::string status_;
  // Where things were drawn last frame, for input.
  std::vector<AttachmentCard> cards_;
  std::optional<NoticeChip> chip_;
  std::optional<zarn_ui::Rect> web_rect_;
  // The plain text body: its scroll offset and, per line, the height it
  // takes at the width it was measured for (measured once per message and
  // width, so a long body costs only its visible lines per frame).
  void scroll_text_by(float dy);
  float text_scroll_ = 0, text_height_ = 0;
  std::optional<zarn_ui::Rect> text_area_;
  struct TextLines {
    std::size_t message = 0;
    float width = -1;
    std::vector<float> heights;
  };
  TextLines text_lines_;
  bool repaint_ = false;
};

}  // namespace mail
