// Drawing the composer window: title bar, field rows, toolbar, body,
// attachment cards, prompt bar, error line and footer.
#include <algorithm>
#include <memory>

#include "ui/composer/composer.h"
#include "ui/composer/composer_metrics.h"
#include "ui/rich_text/rich_runs.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/rich_text.h"

namespace mail {

using zarn_ui::Color;
using zarn_ui::Point;
using zarn_ui::Rect;
using zarn_ui::TextStyle;

namespace {

// Glyphs only for the toolbar and close buttons; every other region gets "" and its label is drawn
// elsewhere.
std::string_view glyph_of(ComposeRegion kind) {
  switch (kind) {
    case ComposeRegion::Bold:
      return "B";
    case ComposeRegion::Italic:
      return "I";
    case ComposeRegion::Underline:
      return "U";
    case ComposeRegion::Heading1:
      return "H1";
    case ComposeRegion::Heading2:
      return "H2";
    case ComposeRegion::Bullet:
      return "\u2022";
    case ComposeRegion::Numbered:
      return "1.";
    case ComposeRegion::Quote:
      return "\u201C";
    case ComposeRegion::Link:
      return "\U0001F517";
    case ComposeRegion::Close:
      return "\u2715";
    default:
      return "";
  }
}

}  // namespace

// Lays out and paints the active document's blocks top to bottom, and records each layout with its
// origin for caret and hit queries.
void Composer::draw_body(zarn_ui::DrawContext& ctx, const Rect& rect) {
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  RichDocument& doc = body();
  const RichTypography type = RichTypography::from_theme(theme_);
  const ComposerMetrics m = ComposerMetrics::of(theme_);
  // The clip keeps long text inside the body box; restore at the end undoes both the clip and the
  // save.
  p.save();
  p.clip(rect);
  const Rect inner = rect.inset(m.button_padding, m.gap);
  // The placeholder shows only when the document is empty and no input-method text is being
  // composed.
  if (doc.is_empty() && doc.preedit().empty()) {
    text.draw(p, "Write your message\u2026", {inner.left, inner.top},
              TextStyle{.size = theme_.text(theme_.type.body), .color = theme_.colors.text_faint});
  }
  const auto [sel_from, sel_to] = doc.selection();
  std::vector<LaidOutBlock> laid;
  float y = inner.top;
  const std::vector<RichBlock>& blocks = doc.blocks();
  // Stops once y passes the box's bottom, so laid_out holds only the blocks reached;
  // text_caret_rect falls back when the caret's block is not among them.
  for (std::size_t b = 0; b < blocks.size() && y < rect.bottom; ++b) {
    const RichBlock& block = blocks[b];
    const float indent = block_indent(block.kind);
    // Uncommitted preedit text is shown only in the caret's block of the focused document.
    const bool composing = doc.focused() && doc.caret().block == b && !doc.preedit().empty();
    const auto runs = block_runs(block, type, composing ? std::u32string_view(doc.preedit()) : U"",
                                 doc.caret().offset);
    std::shared_ptr<const zarn_ui::RichTextLayout> layout =
        text.layout(runs, {.max_width = inner.width() - indent});
    const Point origin{inner.left + indent, y};
    const std::string marker = list_marker(blocks, b);
    if (!marker.empty()) text.draw(p, marker, {inner.left + 4, y}, type.body);
    if (block.kind == BlockKind::Quote) {
      // The 14-point minimum keeps the quote bar visible on an empty quote block.
      p.fill_rect(Rect::xywh(inner.left + 4, y, 3, std::max(layout->height(), 14.0f)),
                  theme_.colors.border);
    }
    // Blocks inside the selection are highlighted whole, the end blocks from or to their offsets.
    // Example: a selection from block 2 offset 5 to block 4 offset 3 highlights 5 to the end, all
    // of 3, and 0 to 3.
    if (doc.focused() && doc.has_selection() && sel_from.block <= b && b <= sel_to.block) {
      const std::size_t from = sel_from.block == b ? sel_from.offset : 0;
      const std::size_t to = sel_to.block == b ? sel_to.offset : block.chars.size();
      for (const Rect& r : layout->selection_rects(from, to)) {
        p.fill_rect(r.translated(origin.x, origin.y), theme_.colors.selection);
      }
    }
    layout->draw(p, origin);
    if (doc.focused() && doc.caret().block == b) {
      const zarn_ui::CaretGeometry c =
          layout->caret_geometry(doc.caret().offset + (composing ? doc.preedit_cursor() : 0));
      p.fill_rect(Rect::xywh(origin.x + c.x, origin.y + c.top, 1.5f, c.height), theme_.colors.text);
    }
    laid.push_back({b, origin, layout});
    // Each block advances by at least one line height, so an empty paragraph still takes a line.
    y += std::max(layout->height(), text.line_height(type.of(block))) + type.block_spacing;
  }
  // The stored layouts are what text_caret_rect and the body's hit tests read until the next draw.
  doc.set_laid_out(std::move(laid));
  p.restore();
}

// Paints the window shadow, surface and border, then each region in regions_ order, then the
// attachment cards and the error line; a closed composer draws nothing.
void Composer::draw(zarn_ui::DrawContext& ctx) {
  if (!open_) return;
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  const ComposerMetrics m = ComposerMetrics::of(theme_);
  const auto& c = theme_.colors;
  const TextStyle label = m.label_style(theme_);
  const TextStyle button{.size = theme_.text(theme_.type.label), .weight = 1, .color = c.text};

  // The shadow is the window moved down 4 and grown by 2 on every side.
  p.fill_rounded_rect(window_.translated(0, 4).inset(-2), theme_.spacing.radius, c.shadow);
  p.fill_rounded_rect(window_, theme_.spacing.radius, c.surface_raised);
  p.stroke_rounded_rect(window_, theme_.spacing.radius, c.border, 1);

  // Vertical centring comes from the style's line height; text wider than the box is elided.
  const auto centred = [&](const Rect& r, std::string_view s, const TextStyle& style) {
    const float h = text.line_height(style);
    text.draw_elided(p, s, {r.left, r.top + (r.height() - h) / 2}, r.width(), style,
                     zarn_ui::Align::Center);
  };
  // A primary button uses the accent colours; otherwise the selection colour marks a control that
  // is on.
  const auto draw_button = [&](const Rect& r, std::string_view s, bool on, bool primary = false) {
    p.fill_rounded_rect(r, theme_.spacing.radius_small,
                        primary ? c.accent : (on ? c.selection : c.surface_sunken));
    centred(r, s, primary ? TextStyle{button.size, 1, c.accent_text} : button);
  };

  for (const HitRegion& r : regions_) {
    switch (r.kind) {
      case ComposeRegion::TitleBar: {
        const TextStyle title{.size = theme_.text(14), .weight = 2, .color = c.text};
        // The title keeps 100 points of the bar for the buttons, and never goes below 0.
        const float w = std::max(r.rect.width() - 100, 0.0f);
        const float h = text.line_height(title);
        text.draw_elided(p, title_.empty() ? "New message" : title_,
                         {r.rect.center().x - w / 2, r.rect.top + (r.rect.height() - h) / 2}, w,
                         title, zarn_ui::Align::Center);
        p.line({window_.left, r.rect.bottom}, {window_.right, r.rect.bottom}, c.separator, 1);
        break;
      }
      case ComposeRegion::Dock:
        draw_button(r.rect, docked_ ? "\u2750" : "\u2197", false);
        break;
      case ComposeRegion::Close:
        draw_button(r.rect, glyph_of(r.kind), false);
        break;
      case ComposeRegion::To:
      case ComposeRegion::Cc:
      case ComposeRegion::Bcc:
      case ComposeRegion::Subject: {
        static constexpr const char* keys[] = {"mail-compose-label-to", "mail-compose-label-cc",
                                               "mail-compose-label-bcc",
                                               "mail-compose-label-subject"};
        // Both offsets depend on the enums' order: for To, kind minus 9 picks keys[0] and kind
        // minus 8 gives ComposeField::To, which is 1. To, Cc, Bcc and Subject must stay
        // consecutive and in the same order in ComposeRegion as in ComposeField.
        const char* key = keys[static_cast<int>(r.kind) - 9];
        text.draw(p, keyed_text(key, field_fallback(key)),
                  {window_.left + m.padding,
                   r.rect.top + (r.rect.height() - text.line_height(label)) / 2},
                  label);
        input(static_cast<ComposeField>(static_cast<int>(r.kind) - 8))->draw_with_presence(ctx);
        break;
      }
      case ComposeRegion::From: {
        text.draw(p, keyed_text("mail-compose-label-from", "From"),
                  {window_.left + m.padding,
                   r.rect.top + (r.rect.height() - text.line_height(label)) / 2},
                  label);
        p.fill_rounded_rect(r.rect, theme_.spacing.radius_small, c.surface_sunken);
        const float h = text.line_height(button);
        // The elided name leaves room for three paddings and the arrow, which is right-aligned one
        // padding in from the edge.
        const float glyph = text.measure("\u25BE", button);
        text.draw_elided(p, from_text(),
                         {r.rect.left + m.button_padding, r.rect.top + (r.rect.height() - h) / 2},
                         std::max(r.rect.width() - 3 * m.button_padding - glyph, 0.0f), button);
        text.draw(p, "\u25BE",
                  {r.rect.right - m.button_padding - glyph, r.rect.top + (r.rect.height() - h) / 2},
                  button);
        break;
      }
      case ComposeRegion::CcBcc:
        draw_button(r.rect, keyed_text("mail-compose-cc-bcc", "Cc/Bcc"), cc_bcc_shown_);
        break;
      case ComposeRegion::Attach:
        draw_button(r.rect, keyed_text("mail-compose-attach", "\U0001F4CE Attach"), false);
        break;
      case ComposeRegion::Body:
        p.fill_rounded_rect(r.rect, theme_.spacing.radius_small, c.surface_sunken);
        if (focus_ == ComposeField::Body) {
          p.stroke_rounded_rect(r.rect, theme_.spacing.radius_small, c.accent, 1);
        }
        draw_body(ctx, r.rect);
        break;
      case ComposeRegion::Format:
        draw_button(r.rect, format_ == ComposeFormat::Html ? "\u25CF HTML" : "\u25CB Text", false);
        break;
      case ComposeRegion::Send:
        draw_button(r.rect, keyed_text("mail-compose-send", "Send"), false, true);
        break;
      case ComposeRegion::Save:
        draw_button(r.rect, keyed_text("mail-compose-save-draft", "Save draft"), false);
        break;
      case ComposeRegion::Discard:
        draw_button(r.rect, keyed_text("mail-compose-discard", "Discard"), false);
        break;
      case ComposeRegion::PromptField:
        text.draw(p, keyed_text("mail-compose-prompt-link", "Link"),
                  {prompt_rect_.left, r.rect.top + (r.rect.height() - text.line_height(label)) / 2},
                  label);
        if (prompt_) prompt_->draw_with_presence(ctx);
        break;
      case ComposeRegion::PromptAdd:
        draw_button(r.rect, keyed_text("mail-compose-prompt-add", "Add"), false, true);
        break;
      case ComposeRegion::PromptCancel:
        draw_button(r.rect, keyed_text("mail-compose-prompt-cancel", "Cancel"), false);
        break;
      // Every region not named above is drawn as a toolbar button, lit from the rich document's
      // marks and block state at the caret.
      default: {  // the formatting toolbar, pressed where the marks and block are on
        const Marks marks = rich_.marks_state();
        const BlockState block = rich_.block_state();
        bool on = false;
        switch (r.kind) {
          case ComposeRegion::Bold:
            on = marks.bold;
            break;
          case ComposeRegion::Italic:
            on = marks.italic;
            break;
          case ComposeRegion::Underline:
            on = marks.underline;
            break;
          case ComposeRegion::Heading1:
            on = block.kind == BlockKind::Heading && block.level == 1;
            break;
          case ComposeRegion::Heading2:
            on = block.kind == BlockKind::Heading && block.level == 2;
            break;
          case ComposeRegion::Bullet:
            on = block.kind == BlockKind::Bulleted;
            break;
          case ComposeRegion::Numbered:
            on = block.kind == BlockKind::Numbered;
            break;
          case ComposeRegion::Quote:
            on = block.kind == BlockKind::Quote;
            break;
          default:
            break;
        }
        draw_button(r.rect, glyph_of(r.kind), on);
        break;
      }
    }
  }
  const TextStyle card = m.card_style(theme_);
  // Bounded by both lists, so if the laid-out cards and the attachments differ in count, only the
  // pairs both have are drawn.
  for (std::size_t i = 0; i < card_rects_.size() && i < attachments_.size(); ++i) {
    p.fill_rounded_rect(card_rects_[i], theme_.spacing.radius_small, c.surface_sunken);
    text.draw_elided(p, "\U0001F4CE " + attachments_[i].filename,
                     {card_rects_[i].left + m.button_padding,
                      card_rects_[i].top + (card_rects_[i].height() - text.line_height(card)) / 2},
                     card_rects_[i].width() - 2 * m.button_padding, card);
  }
  // The error is one elided line at the top of its box.
  if (error_) {
    text.draw_elided(p, *error_, {error_rect_.left, error_rect_.top}, error_rect_.width(),
                     TextStyle{.size = theme_.text(theme_.type.small), .color = c.error});
  }
}

std::optional<Rect> Composer::text_caret_rect() const {
  if (!open_) return std::nullopt;
  // A focused link prompt wins, then a focused header field, then the body caret.
  if (prompt_ && prompt_->focused()) return prompt_->text_caret_rect();
  // input returns null for None and Body, which fall through to the checks below.
  if (const zarn_ui::TextInput* in = input(focus_)) return in->text_caret_rect();
  if (focus_ != ComposeField::Body) return std::nullopt;
  const RichDocument& doc = body();
  for (const LaidOutBlock& laid : doc.laid_out()) {
    if (laid.block != doc.caret().block || !laid.layout) continue;
    const zarn_ui::CaretGeometry c = laid.layout->caret_geometry(doc.caret().offset);
    return Rect::xywh(laid.origin.x + c.x, laid.origin.y + c.top, 1, c.height);
  }
  // When the caret's block was not laid out on the last draw, the whole body box stands in for the
  // caret.
  return body_rect_;
}

}  // namespace mail
