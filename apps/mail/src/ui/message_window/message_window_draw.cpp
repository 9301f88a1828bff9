// Drawing the saved-message window: navigation, headers, attachment cards,
// the body (the reader's page, its text presentation, or plain text), a
// file's problem in place of its message, and the status line.
#include <algorithm>
#include <string>

#include "model/conversations/format.h"
#include "text_codec/ascii.h"
#include "ui/composer/prefill.h"
#include "ui/message_window/message_window.h"
#include "ui/reader_page/text_presentation.h"
#include "zarn_ui/icon.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/surfaces.h"
#include "zarn_ui/text.h"

namespace mail {

namespace {

using zarn_ui::Rect;

// inset is the margin kept left and right of every row and inside the status bar; label_width is
// where header values start; body_bottom is the gap under the HTML body above the status bar;
// status_height sizes status_rect.
constexpr float inset = 24, label_width = 64, body_bottom = 46, status_height = 26;

// As a header writes them: a name with a comma stays one person.
std::string person(const Address& a) {
  return format_person(a);
}

// Joins the formatted addresses with ", "; an empty list gives an empty string, which draw_headers
// never shows because it skips empty To and Cc.
std::string people(const std::vector<Address>& list) {
  std::string out;
  for (const Address& a : list) {
    if (!out.empty()) out += ", ";
    out += person(a);
  }
  return out;
}

}  // namespace

// The bottom strip of the window; draw_body stops above its top even when draw_status has nothing
// to show, so the strip stays reserved.
zarn_ui::Rect MessageWindow::status_rect() const {
  return Rect{bounds_.left, bounds_.bottom - status_height, bounds_.right, bounds_.bottom};
}

void MessageWindow::draw_with_presence(zarn_ui::DrawContext& ctx) {
  zarn_ui::Painter& p = ctx.painter;
  p.fill_rect(bounds_, theme_.colors.surface);
  // Hit rectangles from the last frame are dropped first; the steps below set again only the ones
  // they lay out, so a message without cards or a page leaves them empty.
  cards_.clear();
  chip_.reset();
  web_rect_.reset();
  text_area_.reset();
  float y = bounds_.top + 16;
  draw_navigation(ctx, y);
  const OpenedMessage& m = shown();
  if (!m.record) {
    html_.request_rebuild();
    draw_problem(ctx, m.record.error(), y);
  } else {
    draw_headers(ctx, *m.record, y);
    draw_body(ctx, *m.record, y);
  }
  draw_status(ctx);
}

void MessageWindow::draw_navigation(zarn_ui::DrawContext& ctx, float& y) {
  const auto prev = previous_button();
  const auto next = next_button();
  // Without both button rectangles nothing is drawn and y stays put, so the headers start 16 below
  // the window's top.
  if (!prev || !next) return;
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  const auto& c = theme_.colors;
  const zarn_ui::TextStyle style{.size = theme_.text(12), .color = c.text};
  auto button = [&](const Rect& r, zarn_ui::IconKind icon, std::string_view label, bool enabled,
                    bool icon_first) {
    const bool hover = enabled && r.contains(pointer_);
    p.fill_rounded_rect(r, theme_.spacing.radius_small, hover ? c.hover : c.surface_raised);
    const zarn_ui::Color ink = enabled ? c.text : c.text_faint;
    const float w = text.measure(label, style);
    // The icon is 14 wide with a 4 gap, so icon and label span w + 18 and are centred as one
    // group; a 50-wide label starts 34 left of the button's centre.
    const float x = r.center().x - (w + 18) / 2;
    const float ty = r.center().y - text.line_height(style) / 2;
    if (icon_first) {
      zarn_ui::Icon::draw(p, icon, Rect::xywh(x, r.center().y - 7, 14, 14), ink);
      text.draw(p, label, {x + 18, ty}, zarn_ui::TextStyle{.size = style.size, .color = ink});
    } else {
      text.draw(p, label, {x, ty}, zarn_ui::TextStyle{.size = style.size, .color = ink});
      zarn_ui::Icon::draw(p, icon, Rect::xywh(x + w + 4, r.center().y - 7, 14, 14), ink);
    }
  };
  // Previous is dimmed at the first message and Next at the last; a dimmed button never takes the
  // hover colour.
  button(*prev, zarn_ui::IconKind::ChevronLeft, "Previous", current_ > 0, true);
  button(*next, zarn_ui::IconKind::ChevronRight, "Next", current_ + 1 < messages_.size(), false);
  // "2 of 5 · " and the file name, elided into the space between the Next button and the right
  // inset, with the width floored at zero.
  const std::string where = std::to_string(current_ + 1) + " of " +
                            std::to_string(messages_.size()) + " \u00b7 " +
                            shown().file.filename().string();
  const zarn_ui::TextStyle muted{.size = theme_.text(12), .color = c.text_muted};
  const float x = next->right + 16;
  text.draw_elided(p, where, {x, next->center().y - text.line_height(muted) / 2},
                   std::max(0.0f, bounds_.right - inset - x), muted);
  y = next->bottom + 16;
}

void MessageWindow::draw_headers(zarn_ui::DrawContext& ctx, const MessageRecord& m, float& y) {
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  const auto& c = theme_.colors;
  const float left = bounds_.left + inset;
  const float width = std::max(0.0f, bounds_.width() - 2 * inset);
  const zarn_ui::TextStyle subject{.size = theme_.text(20), .weight = 3, .color = c.text};
  text.draw_elided(p, m.subject, {left, y}, width, subject);
  y += text.line_height(subject) + 10;
  const zarn_ui::TextStyle label{.size = theme_.text(12.5f), .color = c.text_muted};
  const zarn_ui::TextStyle value{.size = theme_.text(12.5f), .color = c.text};
  auto row = [&](std::string_view name, const std::string& v) {
    text.draw(p, name, {left, y}, label);
    text.draw_elided(p, v, {left + label_width, y}, std::max(0.0f, width - label_width), value);
    y += text.line_height(value) + 4;
  };
  // From is always shown; To and Cc only when they list someone, and Date only when it is
  // non-zero.
  row("From", person(m.from));
  if (!m.to.empty()) row("To", people(m.to));
  if (!m.cc.empty()) row("Cc", people(m.cc));
  if (m.date != 0) row("Date", format_full_date(m.date));
  y += 6;
  if (!m.attachments.empty()) {
    const AttachmentCards drawn =
        draw_attachment_cards(p, theme_, m.attachments, left, left + width, y, pointer_);
    cards_ = drawn.cards;
    y = drawn.bottom;
  }
  zarn_ui::surface::separator(p, {left, y + 2}, {left + width, y + 2}, theme_);
  y += 12;
}

void MessageWindow::draw_body(zarn_ui::DrawContext& ctx, const MessageRecord& m, float y) {
  const float left = bounds_.left + inset;
  const float right = bounds_.right - inset;
  const float bottom = status_rect().top;
  if (m.html) {
    const Rect body{left, y, right, bottom - body_bottom};
    // A body under 48 high is not drawn at all; the page is asked to rebuild, as in each case
    // where it isn't shown.
    if (body.height() < 48) {
      html_.request_rebuild();
      return;
    }
    // The key joins the message id with its position in the window, so the same message at two
    // positions gives two keys.
    const bool blocked = html_.show(m.id.to_string() + "@" + std::to_string(current_), *m.html);
    const bool chip_hovered = chip_ && chip_->rect.contains(pointer_);
    if (html_.draw_html(ctx, body)) {
      web_rect_ = body;
      NoticeKind kind = NoticeKind::RemoteBlocked;
      // When show reports remote content blocked the chip says so; otherwise its kind comes from
      // the engine's counts of remote pictures asked for, arrived and failed, all zero without an
      // engine.
      if (!blocked) {
        const zarn_ui::RemotePictures pictures =
            html_.engine() ? html_.engine()->remote_pictures() : zarn_ui::RemotePictures{};
        kind = remote_notice(pictures.asked, pictures.arrived, pictures.failed);
      }
      NoticeChip chip = layout_notice_chip(ctx.painter.text(), theme_, body, kind);
      draw_notice_chip(ctx.painter, theme_, chip, chip.rect.contains(pointer_));
      chip_ = chip;
    } else {
      // If draw_html did not draw the page, the text presentation fills the same rectangle and
      // supplies the chip.
      chip_ = draw_text_presentation(ctx.painter, theme_, body, m.text, chip_hovered);
    }
    return;
  }
  html_.request_rebuild();
  draw_plain_text(ctx, m, Rect{left, y, right, bottom - 8});
}

void MessageWindow::draw_plain_text(zarn_ui::DrawContext& ctx, const MessageRecord& m,
                                    const Rect& area) {
  if (area.height() <= 0) return;
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  const auto& c = theme_.colors;
  text_area_ = area;
  // A line is muted when its untrimmed form starts with ">", so an indented ">" keeps the normal
  // colour.
  auto style_of = [&](std::string_view line) {
    return zarn_ui::TextStyle{.size = theme_.text(13),
                              .color = line.starts_with(">") ? c.text_muted : c.text};
  };
  // Visits each '\n'-separated line with its index, trimmed and raw; text ending in a newline, or
  // empty text, gives one final empty line.
  auto for_each_line = [&](auto&& visit) {
    std::string_view rest = m.text;
    for (std::size_t i = 0;; ++i) {
      const std::size_t end = rest.find('\n');
      visit(i, text_codec::trim(rest.substr(0, end)), rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  };
  // Heights are cached per message position and area width and measured again only when either
  // changes; the scroll is clamped then, e.g. 900 of content in a 600 area allows 0 to 300.
  if (text_lines_.message != current_ || text_lines_.width != area.width()) {
    text_lines_ = {current_, area.width(), {}};
    text_height_ = 0;
    for_each_line([&](std::size_t, std::string_view line, std::string_view raw) {
      // Blank lines take 8; others take wrapped lines times line height, at least 18, plus 2, so
      // two 16-high lines take 34 and one takes 20.
      float h = 8;
      if (!line.empty()) {
        const zarn_ui::TextStyle style = style_of(raw);
        const auto lines = text.wrap(line, style, area.width()).size();
        h = std::max(static_cast<float>(lines) * text.line_height(style), 18.0f) + 2;
      }
      text_lines_.heights.push_back(h);
      text_height_ += h;
    });
    text_scroll_ = std::clamp(text_scroll_, 0.0f, std::max(0.0f, text_height_ - area.height()));
  }
  p.save();
  p.clip(area);
  float y = area.top - text_scroll_;
  for_each_line([&](std::size_t i, std::string_view line, std::string_view raw) {
    // Lines outside the clip are skipped but still advance y; an index past the cache falls back
    // to 18.
    const float h = i < text_lines_.heights.size() ? text_lines_.heights[i] : 18;
    if (!line.empty() && y + h >= area.top && y <= area.bottom) {
      text.draw_paragraph(p, line, {area.left, y}, area.width(), style_of(raw));
    }
    y += h;
  });
  p.restore();
}

void MessageWindow::draw_problem(zarn_ui::DrawContext& ctx, const std::string& why, float y) {
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  const auto& c = theme_.colors;
  const float left = bounds_.left + inset;
  const float width = std::max(0.0f, bounds_.width() - 2 * inset);
  // The problem sits 60 above the window's centre unless that is within 24 of y: with y 80 and
  // centre 400 it starts at 340.
  const float top = std::max(y + 24, bounds_.center().y - 60);
  zarn_ui::Icon::draw(p, zarn_ui::IconKind::Notice, Rect::xywh(left, top, 28, 28), c.error);
  const zarn_ui::TextStyle heading{.size = theme_.text(17), .weight = 3, .color = c.text};
  text.draw(p, "This file couldn\u2019t be opened as a message", {left + 40, top + 2}, heading);
  const zarn_ui::TextStyle body{.size = theme_.text(13), .color = c.text_muted};
  text.draw_paragraph(p, why, {left + 40, top + 8 + text.line_height(heading)}, width - 40, body);
}

void MessageWindow::draw_status(zarn_ui::DrawContext& ctx) {
  // With no status text the bar isn't even filled, though its strip stays out of the body.
  if (status_.empty()) return;
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  const auto& c = theme_.colors;
  const Rect r = status_rect();
  p.fill_rect(r, c.surface_raised);
  const zarn_ui::TextStyle style{.size = theme_.text(11.5f), .color = c.text_muted};
  text.draw_elided(p, status_, {r.left + inset, r.center().y - text.line_height(style) / 2},
                   std::max(0.0f, r.width() - 2 * inset), style);
}

}  // namespace mail
