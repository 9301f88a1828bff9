// The reader: selection-mode text, the nothing-selected state, or the open
// conversation (toolbar, subject, count line, preview pill, each message's
// header, older messages' previews, the newest message's body inline or
// through the HTML page, and its attachment cards).
#include <string>

#include "model/conversations/elide.h"
#include "model/conversations/format.h"
#include "model/conversations/list_model.h"
#include "text_codec/ascii.h"
#include "ui/panes/pane.h"
#include "ui/panes/text_measure.h"
#include "ui/reader_page/attachment_cards.h"
#include "ui/reader_page/text_presentation.h"
#include "ui/view/commands.h"
#include "zarn_ui/icon.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/surfaces.h"

namespace mail {

namespace {

using zarn_ui::IconKind;
using zarn_ui::Rect;

// content_inset is the reader's margin on both sides.
constexpr float content_inset = 20;
constexpr float header_floor = 40;  // no header starts lower than this above the bottom
// An HTML body keeps body_bottom free below it and is not shown at all when it would be less than
// body_min high.
constexpr float body_gap = 8, body_bottom = 46, body_min = 48;

// Each address shows its name when it has a non-empty one and its email otherwise, with commas
// between them; an empty list gives an empty string.
std::string labels(const std::vector<Address>& people) {
  std::string out;
  for (const Address& a : people) {
    if (!out.empty()) out += ", ";
    out += a.name && !a.name->empty() ? *a.name : a.email;
  }
  return out;
}

// "to {}", followed by " · cc {}" when the message was copied to anyone.
std::string recipient_line(const MessageRecord& m) {
  std::string line = "to " + labels(m.to);
  if (!m.cc.empty()) line += " \u00b7 cc " + labels(m.cc);
  return line;
}

}  // namespace

// The hit targets from the last frame are cleared first, so press() and handle_event() only ever
// see what this frame draws. Bulk mode, an empty conversation and an open conversation are drawn
// in turn; each path that shows no page calls request_rebuild.
void Pane::draw_reader(zarn_ui::DrawContext& ctx) {
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  const auto& c = theme_.colors;
  const MailView& view = view_->peek();
  p.fill_rect(bounds_, c.surface);
  attachments_.clear();
  chip_.reset();
  web_rect_.reset();
  reader_cut_ = false;
  const float left = bounds_.left + content_inset;
  const float width = bounds_.width() - 2 * content_inset;

  if (view.bulk_mode) {
    html_.request_rebuild();
    const float y = toolbar_top(bounds_, scale_) + 12;
    text.draw_weighted(p, selected_count_text(view.marked_ids().size()), {left, y}, theme_.text(20),
                       3, c.text);
    text.draw_paragraph(p,
                        "Choose a batch action in the message list. Individual message actions "
                        "are paused while selecting.",
                        {left, y + 36}, width,
                        zarn_ui::TextStyle{.size = theme_.text(13), .color = c.text_muted});
    return;
  }
  const auto& conversation = view.open_messages();
  if (conversation.empty()) {
    html_.request_rebuild();
    const zarn_ui::TextStyle style{.size = theme_.text(14), .color = c.text_muted};
    const std::string_view label = "Select a conversation to read";
    const zarn_ui::Point mid = bounds_.center();
    zarn_ui::Icon::draw(p, IconKind::Inbox, Rect{mid.x - 20, mid.y - 56, mid.x + 20, mid.y - 16},
                        c.text_faint);
    text.draw(p, label, {mid.x - text.measure(label, style) / 2, mid.y - 6}, style);
    return;
  }
  // The scroll goes back to the top whenever a different message is selected.
  if (reader_for_ != view.selected) {
    reader_for_ = view.selected;
    reader_scroll_ = 0;
  }
  const MessageRecord& selected = *view.document.get(*view.selected);

  // Toolbar.
  const Region* hovered = region_at(regions_, view.pointer);
  // A compact toolbar draws icons only.
  const bool compact = toolbar_compact(bounds_, view);
  float toolbar_bottom = toolbar_top(bounds_, scale_);
  for (const Region& r : regions_) {
    const std::optional<Command> command = toolbar_command(r.kind);
    if (!command) continue;
    const bool on = command_state(*command, selected);
    const IconKind icon = command_icon(*command, on);
    const std::string_view label = command_button_label(*command, &selected);
    // toolbar_bottom ends as the last button's bottom, or toolbar_top when no region is a toolbar
    // button.
    toolbar_bottom = r.rect.bottom;
    p.fill_rounded_rect(r.rect, theme_.spacing.radius_small,
                        hovered == &r ? c.hover : c.surface_raised);
    const zarn_ui::Color ink =
        *command == Command::ToggleStar && on ? c.accent : c.text_muted;
    if (compact) {
      zarn_ui::Icon::draw(p, icon, r.rect.inset(11, 8), ink);
    } else {
      // Icon and label centred together, the label shortened if need be.
      const zarn_ui::TextStyle style{.size = theme_.text(11.5f), .color = c.text};
      // The label is capped at the button's width minus 30, and the icon, a 4-pixel gap and the
      // label are centred as one group of 14 + 4 + label_w. For example, a label 40 wide gives a
      // group of 58 that starts 29 left of the centre, but never closer than 6 to the button's
      // left edge.
      const float label_w = std::min(text.measure(label, style), r.rect.width() - 30);
      const float x = std::max(r.rect.left + 6, r.rect.center().x - (14 + 4 + label_w) / 2);
      zarn_ui::Icon::draw(p, icon, Rect::xywh(x, r.rect.center().y - 7, 14, 14), ink);
      text.draw_elided(p, label, {x + 18, r.rect.center().y - text.line_height(style) / 2}, label_w,
                       style);
    }
  }

  // Everything below the toolbar scrolls.
  const float clip_top = toolbar_bottom + 8;
  p.save();
  // The clip starts 8 below the toolbar, so scrolled content passes under it.
  p.clip(Rect{bounds_.left, clip_top, bounds_.right, bounds_.bottom});
  float y = toolbar_bottom + 20 - reader_scroll_;
  const PaneTextMeasure measure(text);
  const zarn_ui::TextStyle subject_style{.size = theme_.text(20), .weight = 3, .color = c.text};
  text.draw(
      p,
      elide_to_fit(normalize_subject(selected.subject), 3, subject_style.size, width - 48, measure),
      {left, y}, subject_style);
  y += text.line_height(subject_style) + 4;
  const zarn_ui::TextStyle count_style{.size = theme_.text(12), .color = c.text_muted};
  text.draw(p, conversation_header_text(conversation.size(), view.folder), {left, y}, count_style);
  y += text.line_height(count_style) + 8;
  // The preview pill is shown only while the open message is the one being previewed.
  if (view.preview && view.previewed == selected.id) {
    const std::string_view label =
        selected.read ? "Preview · read state unchanged" : "Preview · remains unread";
    const zarn_ui::TextStyle style{.size = theme_.text(11), .weight = 1, .color = c.text};
    const float h = text.line_height(style) + 10;
    const Rect pill{left, y, left + 30 + text.measure(label, style) + 12, y + h};
    zarn_ui::surface::pill(p, pill, c.accent.with_alpha(0.25f));
    zarn_ui::Icon::draw(p, IconKind::Preview,
                        Rect::xywh(pill.left + 10, pill.center().y - 7, 14, 14), c.accent);
    text.draw(p, label, {pill.left + 30, pill.top + 5}, style);
    y = pill.bottom + 8;
  }
  zarn_ui::surface::separator(p, {left, y + 4}, {left + width, y + 4}, theme_);
  y += 16;
  // reader_cut_ is what lets wheel() scroll the reader down.
  reader_cut_ = !draw_messages(ctx, view, conversation, y);
  p.restore();
}

// The function returns false when some content lies below the pane. Messages are drawn in
// conversation order and the last one counts as the newest: older ones get their header and one
// preview line, and the newest gets its full body.
bool Pane::draw_messages(zarn_ui::DrawContext& ctx, const MailView& view,
                         const std::vector<const MessageRecord*>& conversation, float y) {
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  const auto& c = theme_.colors;
  const PaneTextMeasure measure(text);
  const float left = bounds_.left + content_inset;
  const float width = bounds_.width() - 2 * content_inset;
  const float right = left + width;
  bool html_shown = false;
  for (std::size_t i = 0; i < conversation.size(); ++i) {
    const MessageRecord& m = *conversation[i];
    // No header starts within 40 pixels of the bottom; drawing stops there and reports the rest as
    // cut.
    if (y > bounds_.bottom - header_floor) {
      if (!html_shown) html_.request_rebuild();
      return false;
    }
    // Header: avatar, sender, date, recipients.
    draw_avatar(p, {left + 16, y + 18}, 16, view, m.from.email, sender_initials(m), 0);
    const float tx = left + 42;
    const std::string date = format_full_date(m.date);
    const zarn_ui::TextStyle date_style{.size = theme_.text(11.5f), .color = c.text_faint};
    const float date_w = text.measure(date, date_style);
    text.draw(p, date, {right - date_w, y + 3}, date_style);
    text.draw_weighted(
        p, elide_to_fit(sender_label(m), 2, theme_.text(13.5f), right - date_w - 8 - tx, measure),
        {tx, y}, theme_.text(13.5f), 2, c.text);
    text.draw_plain(p, elide_to_fit(recipient_line(m), 0, theme_.text(11), right - tx, measure),
                    {tx, y + 20}, theme_.text(11), c.text_muted);
    // Each header takes 40 pixels.
    y += 40;

    const bool newest = i + 1 == conversation.size();
    if (!newest) {
      const zarn_ui::TextStyle style{.size = theme_.text(12), .color = c.text_muted};
      text.draw(p, elide_to_fit(preview_line(m), 0, style.size, right - tx, measure), {tx, y},
                style);
      y += text.line_height(style) + 18;
      continue;
    }
    if (m.html) {
      // The HTML body runs from 8 below the header to 46 above the pane's bottom; if it would be
      // less than 48 high, it is not shown and the content counts as cut.
      const Rect body{left, y + body_gap, right, bounds_.bottom - body_bottom};
      if (body.height() < body_min) {
        html_.request_rebuild();
        return false;
      }
      html_shown = true;
      const bool blocked = html_.show(m.id.to_string(), *m.html);
      const bool hovered_chip = chip_ && chip_->rect.contains(view.pointer);
      // When the page draws, web_rect_ lets handle_event() route pointer events to it, and the
      // chip reports blocked images or the remote-picture counts. Otherwise the text presentation
      // is drawn instead and returns its own chip.
      if (html_.draw_html(ctx, body)) {
        web_rect_ = body;
        NoticeKind kind = NoticeKind::RemoteBlocked;
        if (!blocked) {
          const zarn_ui::RemotePictures pictures =
              html_.engine() ? html_.engine()->remote_pictures() : zarn_ui::RemotePictures{};
          kind = remote_notice(pictures.asked, pictures.arrived, pictures.failed);
        }
        NoticeChip chip = layout_notice_chip(text, theme_, body, kind);
        draw_notice_chip(p, theme_, chip, chip.rect.contains(view.pointer));
        chip_ = chip;
      } else {
        chip_ = draw_text_presentation(p, theme_, body, m.text, hovered_chip);
      }
      // An HTML body always reports that nothing is cut, so the wheel does not scroll the reader
      // further down.
      return true;
    }
    html_.request_rebuild();
    // The plain text body, inline.
    y += body_gap;
    // The body is drawn line by line at each '\n'. A blank line adds 8 without any check against
    // the bottom, and a non-blank line that would start below the pane stops drawing as cut. Lines
    // starting with ">" are muted, and each paragraph takes at least 18 pixels plus 2.
    std::string_view rest = m.text;
    const float stop = bounds_.bottom;
    while (true) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      if (text_codec::trim(line).empty()) {
        y += 8;
      } else if (y > stop) {
        return false;  // below the pane; the wheel brings it up
      } else {
        const zarn_ui::TextStyle style{.size = theme_.text(13),
                                       .color = line.starts_with(">") ? c.text_muted : c.text};
        const float h = text.draw_paragraph(p, text_codec::trim(line), {left, y}, width, style);
        y += std::max(h, 18.0f) + 2;
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    // Attachment cards start 8 below the text, and the result says whether their bottom still fits
    // in the pane.
    if (!m.attachments.empty()) y = draw_attachments(ctx, m, y + 8);
    return y <= bounds_.bottom;
  }
  return true;
}

// Each card's rect and open_rect are recorded with the message and the attachment's index, so
// press() can open or save the right attachment.
float Pane::draw_attachments(zarn_ui::DrawContext& ctx, const MessageRecord& m, float y) {
  const AttachmentCards drawn =
      draw_attachment_cards(ctx.painter, theme_, m.attachments, bounds_.left + content_inset,
                            bounds_.right - content_inset, y, view_->peek().pointer);
  for (const AttachmentCard& card : drawn.cards)
    attachments_.push_back({card.rect, card.open_rect, m.id, card.index});
  return drawn.bottom;
}

}  // namespace mail
