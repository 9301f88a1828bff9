// The message list: header (title, count, refresh, selection toggle, search
// field or bulk bar), the rows with their swipe strip, and the empty states.
#include <string>

#include "model/conversations/elide.h"
#include "model/conversations/format.h"
#include "model/conversations/list_model.h"
#include "text_codec/ascii.h"
#include "ui/panes/pane.h"
#include "ui/panes/text_measure.h"
#include "zarn_ui/empty_state.h"
#include "zarn_ui/icon.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/surfaces.h"

namespace mail {

namespace {

using zarn_ui::Color;
using zarn_ui::IconKind;
using zarn_ui::Rect;

// These are pixel offsets within a row. Text starts at 66, and the date ends 14 from the right.
// star_room keeps the preview from running under the star: r.right - 14 - 28 is r.right - 42,
// which is the star's left edge. star_attachment_room also keeps it clear of the attachment icon,
// which starts at r.right - 64, so the preview stops 14 short of it.
constexpr float avatar_radius = 18, avatar_left = 30, text_left = 66, date_inset = 14;
constexpr float star_room = 28, star_attachment_room = 64;

struct EmptyLook {
  IconKind icon;
  const char* title;
  const char* body;
};

// The first check that matches wins. With no messages and no accounts the pane asks the user to
// connect; with no messages it shows the ready state, even while a query is typed; then it shows
// no matches for a query; otherwise it shows an empty folder.
EmptyLook empty_look(const MailView& view) {
  if (view.document.len() == 0 && view.accounts.entries.empty()) {
    return {IconKind::Account, "Connect your email",
            "Use Add account in the sidebar to start sending and receiving messages."};
  }
  if (view.document.len() == 0) {
    return {IconKind::Inbox, "Your inbox is ready",
            "New messages will appear here after the next sync."};
  }
  if (!view.query.empty()) {
    return {IconKind::Search, "No matching messages", "Try another sender, subject, or keyword."};
  }
  return {IconKind::Inbox, "No messages in this folder",
          "Messages moved here will appear in this list."};
}

// An accent button is filled at alpha 0.3, or 0.45 under the pointer. The label is centred, with 6
// pixels kept free on each side, elided to width - 12, and centred vertically by its line height.
void draw_button(zarn_ui::Painter& p, const zarn_ui::Theme& theme, const Rect& r,
                 std::string_view label, bool hover, bool accent = false) {
  const auto& c = theme.colors;
  p.fill_rounded_rect(
      r, theme.spacing.radius_small,
      accent ? c.accent.with_alpha(hover ? 0.45f : 0.3f) : (hover ? c.hover : c.surface_raised));
  p.stroke_rounded_rect(r, theme.spacing.radius_small, c.border, 1);
  zarn_ui::TextRenderer& text = p.text();
  const zarn_ui::TextStyle style{.size = theme.text(13), .weight = 2, .color = c.text};
  text.draw_elided(p, label, {r.left + 6, r.center().y - text.line_height(style) / 2},
                   r.width() - 12, style, zarn_ui::Align::Center);
}

}  // namespace

// The header is drawn after the rows so that rows scrolled up under it are painted over; both are
// clipped to the pane.
void Pane::draw_list(zarn_ui::DrawContext& ctx) {
  const MailView& view = view_->peek();
  ctx.painter.fill_rect(bounds_, theme_.colors.surface);
  ctx.painter.save();
  ctx.painter.clip(bounds_);
  if (view.visible_rows().empty()) {
    draw_list_empty(ctx, view);
  } else {
    draw_rows(ctx, view);
  }
  draw_list_header(ctx, view);
  ctx.painter.restore();
}

void Pane::draw_list_header(zarn_ui::DrawContext& ctx, const MailView& view) {
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  const auto& c = theme_.colors;
  const RegionInput in = region_input();
  const float rows_top = list_rows_top(in, view);
  // The header's background runs down to rows_top and covers any row drawn beneath it.
  p.fill_rect(Rect{bounds_.left, bounds_.top, bounds_.right, rows_top}, c.surface);
  zarn_ui::surface::separator(p, {bounds_.left, rows_top - 0.5f}, {bounds_.right, rows_top - 0.5f},
                              theme_);

  // Hover is found by comparing region addresses, so regions_ must not change while this loop
  // runs.
  const Region* hovered = region_at(regions_, view.pointer);
  Rect toggle{}, field{};
  bool have_field = false;
  for (const Region& r : regions_) {
    const bool hover = hovered == &r;
    switch (r.kind) {
      case RegionKind::Refresh:
        if (hover) p.fill_rounded_rect(r.rect, theme_.spacing.radius_small, c.hover);
        zarn_ui::Icon::draw(p, IconKind::Refresh, r.rect.inset(8), c.text_muted);
        break;
      case RegionKind::SelectionToggle:
        toggle = r.rect;
        if (view.bulk_mode) {
          p.fill_rounded_rect(r.rect, theme_.spacing.radius_small, c.accent.with_alpha(0.3f));
        } else if (hover) {
          p.fill_rounded_rect(r.rect, theme_.spacing.radius_small, c.hover);
        }
        zarn_ui::Icon::draw(p, view.bulk_mode ? IconKind::Close : IconKind::Check,
                            r.rect.inset(8 * scale_), view.bulk_mode ? c.accent : c.text_muted);
        break;
      case RegionKind::SearchField:
        field = r.rect;
        have_field = true;
        break;
      case RegionKind::SelectAll:
        draw_button(p, theme_, r.rect, "Select all", hover);
        break;
      case RegionKind::BulkAction:
        // Bulk action 2 is drawn with the accent fill.
        draw_button(p, theme_, r.rect, bulk_label(r.index), hover, r.index == 2);
        break;
      default:
        break;
    }
  }

  // Title and count, left of the search field (or across, while selecting).
  const float title_left = toggle.right + 8;
  // Without a field, as in bulk mode, the title stops before room for one control-sized button,
  // with 16 at the right edge and an 8 gap.
  const float title_right =
      have_field ? field.left - 8 : bounds_.right - 16 - in.metrics.control - 8;
  const std::string title =
      view.bulk_mode ? std::string("Selected") : std::string(folder_display_name(view.folder));
  const PaneTextMeasure measure(text);
  const zarn_ui::TextStyle title_style{.size = theme_.text(18), .weight = 3, .color = c.text};
  const std::string shown =
      elide_to_fit(title, 3, title_style.size, title_right - title_left, measure);
  // The title is centred vertically in a band one control high that starts 12 below the pane's
  // top.
  const float title_y = bounds_.top + 12 + (in.metrics.control - text.line_height(title_style)) / 2;
  text.draw(p, shown, {title_left, title_y}, title_style);
  // In bulk mode the count is the number of marked messages; otherwise it is the folder's total,
  // indexed by the folder's enum value.
  const std::size_t count = view.bulk_mode
                                ? view.marked_ids().size()
                                : view.folder_counts().total[static_cast<std::size_t>(view.folder)];
  const std::string count_text = std::to_string(count);
  const zarn_ui::TextStyle count_style{.size = theme_.text(12), .color = c.text_faint};
  const float count_left = title_left + text.measure(shown, title_style) + 8;
  // The count is shown only when the title was not shortened and the count fits before
  // title_right; the two texts are aligned on a shared baseline through their ascents.
  if (shown == title && count_left + text.measure(count_text, count_style) <= title_right) {
    text.draw(p, count_text,
              {count_left, title_y + text.ascent(title_style) - text.ascent(count_style)},
              count_style);
  }

  if (search_ && have_field) {
    zarn_ui::LayoutContext lc{text, 1};
    // The field is laid out again on every draw from its region's rect, so it follows the scroll
    // and resizes.
    search_->apply_layout(field, lc);
    search_->draw_with_presence(ctx);
    if (!view.query.empty()) {
      // The clear icon sits in the field's last 26 pixels only while a query is set; its hover
      // comes from the ClearSearch region.
      const Rect clear{field.right - 26, field.top, field.right, field.bottom};
      zarn_ui::Icon::draw(
          p, IconKind::Close, clear.inset(6, (clear.height() - 14) / 2),
          hovered && hovered->kind == RegionKind::ClearSearch ? c.text : c.text_muted);
    }
  }
}

// The row index starts near the first visible row: for example, a scroll of 250 with rows 80 high
// starts at row 3. A negative scroll counts as 0, and a row height of 0 starts at row 0 rather
// than dividing.
void Pane::draw_rows(zarn_ui::DrawContext& ctx, const MailView& view) {
  const RegionInput in = region_input();
  const float top = list_rows_top(in, view);
  ctx.painter.save();
  ctx.painter.clip(Rect{bounds_.left, top, bounds_.right, bounds_.bottom});
  const auto& rows = view.visible_rows();
  // Rows are laid out in order; the row's count comes from the same index.
  std::size_t index =
      in.metrics.row_height > 0
          ? static_cast<std::size_t>(std::max(list_scroll_, 0.0f) / in.metrics.row_height)
          : 0;
  // Each row region moves the index forward to the row with its message, so regions must come in
  // row order. If a region's message is not found from there on, no further rows are drawn.
  for (const Region& r : regions_) {
    if (r.kind != RegionKind::MessageRow) continue;
    while (index < rows.size() && rows[index].message_id != r.message) ++index;
    if (index >= rows.size()) break;
    draw_row(ctx, view, r, rows[index].count);
  }
  ctx.painter.restore();
}

void Pane::draw_row(zarn_ui::DrawContext& ctx, const MailView& view, const Region& row,
                    std::size_t count) {
  const MessageRecord* m = view.document.get(row.message);
  // A record that has since gone is skipped.
  if (m == nullptr) return;  // gone since the layout
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  const auto& c = theme_.colors;
  // Rows are laid out with default RowMetrics when metrics_ has not been set.
  const RowMetrics metrics = metrics_.value_or(RowMetrics{});
  const PaneTextMeasure measure(text);
  const Rect& r = row.rect;

  // Only the row being swiped moves. Dragged left, it uncovers a green Archive strip at its right
  // side; dragged right, a red Delete strip at its left. The row's content is then shifted by dx
  // until the restore at the end.
  const bool swiped = swipe_.swiping && swipe_.id == row.message;
  const float dx = swiped ? swipe_.offset : 0;
  if (swiped) {
    const bool archive = dx < 0;
    p.fill_rect(r, archive ? c.success.with_alpha(0.55f) : c.error.with_alpha(0.55f));
    const zarn_ui::TextStyle style{.size = theme_.text(13), .weight = 2, .color = c.text};
    const float ty = r.center().y - text.line_height(style) / 2;
    if (archive) {
      const float x = r.right - 90;
      zarn_ui::Icon::draw(p, IconKind::Archive, Rect::xywh(x, r.center().y - 9, 18, 18), c.text);
      text.draw(p, "Archive", {x + 24, ty}, style);
    } else {
      const float x = r.left + 18;
      zarn_ui::Icon::draw(p, IconKind::Trash, Rect::xywh(x, r.center().y - 9, 18, 18), c.text);
      text.draw(p, "Delete", {x + 24, ty}, style);
    }
    p.save();
    p.translate(dx, 0);
  }

  const bool marked = std::find(view.marked.begin(), view.marked.end(), m->id) != view.marked.end();
  // The selected row is highlighted only in a wide window and outside bulk mode.
  const bool highlight = view.selected == m->id && !view.narrow && !view.bulk_mode;
  const bool hover = row.rect.contains(view.pointer);
  p.fill_rect(r, highlight ? c.selection : (hover ? c.hover : c.surface));
  zarn_ui::surface::separator(p, {r.left + text_left, r.bottom - 0.5f}, {r.right, r.bottom - 0.5f},
                              theme_);

  // Left marker.
  const zarn_ui::Point marker{r.left + 10, r.top + metrics.line1 + 8};
  // A marked row's check circle is drawn instead of the unread dot.
  if (marked) {
    p.fill_ellipse(Rect{marker.x - 7, marker.y - 7, marker.x + 7, marker.y + 7}, c.accent);
    zarn_ui::Icon::draw(p, IconKind::Check,
                        Rect{marker.x - 5, marker.y - 5, marker.x + 5, marker.y + 5},
                        c.accent_text);
  } else if (!m->read) {
    p.fill_ellipse(Rect{marker.x - 3.5f, marker.y - 3.5f, marker.x + 3.5f, marker.y + 3.5f},
                   c.accent);
  }

  // The avatar is centred 6 pixels above the row's middle.
  draw_avatar(p, {r.left + avatar_left + 4, r.top + r.height() / 2 - 6}, avatar_radius, view,
              m->from.email, sender_initials(*m), 0);

  const float left = r.left + text_left;
  const float right = r.right - date_inset;
  // Line 1: sender and date.
  const std::string date = format_list_date(m->date, view.now_minute);
  const zarn_ui::TextStyle date_style{.size = theme_.text(date_size),
                                      .color = m->read ? c.text_faint : c.text_muted};
  // The date is aligned to the right, and the sender is elided to the space left of it, less an
  // 8-pixel gap.
  const float date_w = text.measure(date, date_style);
  text.draw(p, date, {right - date_w, r.top + metrics.line1 + 2}, date_style);
  // Unread messages draw the sender at weight 3 and the subject at weight 2; read ones use 1 and
  // 0.
  const int sender_weight = m->read ? 1 : 3;
  const zarn_ui::TextStyle sender_style{
      .size = theme_.text(sender_size), .weight = sender_weight, .color = c.text};
  text.draw(p,
            elide_to_fit(sender_label(*m), sender_weight, sender_style.size,
                         right - date_w - 8 - left, measure),
            {left, r.top + metrics.line1}, sender_style);

  // Line 2: subject and the conversation's count.
  const int subject_weight = m->read ? 0 : 2;
  const zarn_ui::TextStyle subject_style{.size = theme_.text(subject_size),
                                         .weight = subject_weight,
                                         .color = m->read ? c.text_muted : c.text};
  const std::optional<std::string> pill = count_pill_text(count);
  const zarn_ui::TextStyle pill_style{.size = theme_.text(10.5f), .weight = 2, .color = c.text};
  // The pill is its text plus 6 pixels of padding on each side. The subject loses the pill's width
  // plus a 6-pixel gap, and the pill is placed right after the subject as actually drawn.
  const float pill_w = pill ? text.measure(*pill, pill_style) + 12 : 0;
  const std::string subject =
      elide_to_fit(normalize_subject(m->subject), subject_weight, subject_style.size,
                   right - left - (pill ? pill_w + 6 : 0), measure);
  text.draw(p, subject, {left, r.top + metrics.line2}, subject_style);
  if (pill) {
    const float x = left + text.measure(subject, subject_style) + 6;
    const float h = text.line_height(pill_style) + 2;
    // The pill is centred vertically on the subject's line.
    const float y = r.top + metrics.line2 + (text.line_height(subject_style) - h) / 2;
    zarn_ui::surface::pill(p, Rect{x, y, x + pill_w, y + h}, c.surface_raised);
    text.draw(p, *pill, {x + 6, y + 1}, pill_style);
  }

  // Line 3: preview, attachment icon and star.
  const bool attachments = !m->attachments.empty();
  const zarn_ui::TextStyle preview_style{.size = theme_.text(preview_size), .color = c.text_faint};
  text.draw(p,
            elide_to_fit(preview_line(*m), 0, preview_style.size,
                         right - left - (attachments ? star_attachment_room : star_room), measure),
            {left, r.top + metrics.line3}, preview_style);
  const float cy = r.top + metrics.line3_centre;
  // The star is a 24-pixel square that ends 18 pixels from the right edge and is centred on
  // line3_centre; the 16-pixel attachment icon sits just to its left.
  const Rect star{r.right - 18 - 24, cy - 12, r.right - 18, cy + 12};
  if (attachments) {
    zarn_ui::Icon::draw(p, IconKind::Attachment,
                        Rect{star.left - 22, cy - 8, star.left - 6, cy + 8}, c.text_muted);
  }
  zarn_ui::Icon::draw(p, m->starred ? IconKind::StarFilled : IconKind::Star, star.inset(4),
                      m->starred ? c.accent : c.text_faint);
  if (swiped) p.restore();
}

void Pane::draw_list_empty(zarn_ui::DrawContext& ctx, const MailView& view) {
  const EmptyLook look = empty_look(view);
  zarn_ui::EmptyState state(look.title, look.body, {}, theme_, look.icon);
  // The empty state fills only the area below the header.
  const Rect area{bounds_.left, list_rows_top(region_input(), view), bounds_.right, bounds_.bottom};
  zarn_ui::LayoutContext lc{ctx.painter.text(), 1};
  state.apply_layout(area, lc);
  state.draw_with_presence(ctx);
}

}  // namespace mail
