// Where the composer window stands and how its inside is laid out.
#include <algorithm>

#include "ui/composer/composer.h"
#include "ui/composer/composer_metrics.h"
#include "zarn_ui/text.h"

namespace mail {

using zarn_ui::Rect;

// Sets the first rectangle from the theme scale: 560 by 460 scaled, no more than the area less 32,
// but never below 380 by 340 even in a smaller area. Docked, it sits 16 in from the top-right
// corner. Otherwise it is centred, with its top at least 8 below the area's top. For example,
// scale 1 in a 1000 by 800 area at 0,0 gives 560 by 460 at left 220, top 170.
void Composer::place(const Rect& available) {
  const float scale = theme_.ui_scale;
  const float w = std::max(std::min(560 * scale, available.width() - 32), 380.0f);
  float h = std::max(std::min(460 * scale, available.height() - 32), 340.0f);
  if (docked_) {
    const float right = available.right - 16;
    const float top = available.top + 16;
    // A docked height can fall below 340 here, down to zero, when the area is short.
    h = std::min(h, std::max(available.bottom - 16 - top, 0.0f));
    window_ = Rect{right - w, top, right, top + h};
  } else {
    const float left = available.left + (available.width() - w) / 2;
    const float top = std::max(available.top + (available.height() - h) / 2, available.top + 8);
    window_ = Rect::xywh(left, top, w, h);
  }
  // With placed_ set, later layouts clamp the window instead of placing it again, so a moved or
  // resized window keeps its place.
  placed_ = true;
}

// Shrinks the window to fit the area and keeps it at least the minimum size where the area allows,
// then slides it inside. For example, a 600-wide window at left 500 in an area from 0 to 900 keeps
// its width and moves to left 300.
void Composer::clamp_to(const Rect& available) {
  float w = std::min(window_.width(), available.width());
  float h = std::min(window_.height(), available.height());
  w = std::max(w, std::min(kMinWidth, available.width()));
  h = std::max(h, std::min(kMinHeight, available.height()));
  const float left = std::clamp(window_.left, available.left, available.right - w);
  const float top = std::clamp(window_.top, available.top, available.bottom - h);
  window_ = Rect::xywh(left, top, w, h);
}

// Clearing placed_ makes the next layout call place() again, so the window goes to the docked
// corner or back to the centre.
void Composer::toggle_docked() {
  docked_ = !docked_;
  placed_ = false;
  relayout_ = true;
  touched();
}

// Records the area for drag_to's clamping, then places or clamps the window before rebuilding its
// regions. It clears relayout_ because the request has now been met.
void Composer::layout(const Rect& available, zarn_ui::LayoutContext& ctx) {
  available_ = available;
  if (!placed_) {
    place(available);
  } else {
    clamp_to(available);
  }
  layout_inside(ctx);
  relayout_ = false;
  touched();
}

// Rebuilds regions_ from scratch, the header rows from the top down and the footer from the bottom
// up, and gives the body what lies between. The order of adding matters: region_at searches from
// the last region, so the title bar, added first, loses to the Dock and Close buttons over it.
void Composer::layout_inside(zarn_ui::LayoutContext& ctx) {
  const ComposerMetrics m = ComposerMetrics::of(theme_);
  zarn_ui::TextRenderer& text = ctx.text;
  regions_.clear();
  const auto add = [&](Rect r, ComposeRegion kind) { regions_.push_back({r, kind}); };

  // Title bar with its two square glyph buttons at the right.
  const Rect bar{window_.left, window_.top, window_.right, window_.top + m.title_bar};
  add(bar, ComposeRegion::TitleBar);
  // Glyph buttons are 10 less than the bar height but no smaller than 28, and are centred in the
  // bar. Dock stands left of Close with a gap of 4.
  const float side = std::max(m.title_bar - 10, 28.0f);
  const float glyph_top = bar.top + (m.title_bar - side) / 2;
  const Rect close = Rect::xywh(bar.right - 8 - side, glyph_top, side, side);
  const Rect dock = close.translated(-(side + 4), 0);
  add(dock, ComposeRegion::Dock);
  add(close, ComposeRegion::Close);

  const float inner_left = window_.left + m.padding;
  const float inner_right = window_.right - m.padding;
  float label_width = 0;
  // The From row and its label count only when there are several senders to cycle through.
  const bool from_row = senders_.size() > 1;
  // Every label shares the width of the widest, so all fields start at the same x.
  for (const char* key :
       {"mail-compose-label-from", "mail-compose-label-to", "mail-compose-label-cc",
        "mail-compose-label-bcc", "mail-compose-label-subject"}) {
    if (!from_row && std::string_view(key) == "mail-compose-label-from") continue;
    label_width = std::max(
        label_width, text.measure(keyed_text(key, field_fallback(key)), m.label_style(theme_)));
  }
  const float field_left = inner_left + label_width + m.gap;
  const auto button_width = [&](std::string_view label) {
    return text.measure(label, m.label_style(theme_)) + 2 * m.button_padding;
  };
  float y = bar.bottom + m.gap;
  // Lays one field row at y, with an optional button at its right end taking width from the field,
  // then moves y down by one row and one gap.
  const auto row = [&](ComposeRegion kind, zarn_ui::TextInput& input,
                       std::optional<std::pair<ComposeRegion, std::string>> button) {
    float right = inner_right;
    if (button) {
      const float w = button_width(button->second);
      const Rect b{inner_right - w, y, inner_right, y + m.row};
      add(b, button->first);
      right = b.left - m.gap;
    }
    const Rect r{field_left, y, right, y + m.row};
    add(r, kind);
    input.apply_layout(r, ctx);
    y += m.row + m.gap;
  };
  // With several accounts, the one it goes out from, above To.
  if (from_row) {
    add(Rect{field_left, y, inner_right, y + m.row}, ComposeRegion::From);
    y += m.row + m.gap;
  }
  row(ComposeRegion::To, to_,
      std::pair{ComposeRegion::CcBcc, keyed_text("mail-compose-cc-bcc", "Cc/Bcc")});
  if (cc_bcc_shown_) {
    row(ComposeRegion::Cc, cc_, std::nullopt);
    row(ComposeRegion::Bcc, bcc_, std::nullopt);
  }
  row(ComposeRegion::Subject, subject_,
      std::pair{ComposeRegion::Attach, keyed_text("mail-compose-attach", "\U0001F4CE Attach")});

  // The toolbar adds the regions numbered 14 through 22 in order as square tool buttons. An extra
  // 8 after Underline sets the style buttons apart from the rest.
  if (format_ == ComposeFormat::Html) {
    float x = inner_left;
    for (std::uint8_t k = 14; k <= 22; ++k) {
      add(Rect::xywh(x, y, m.tool, m.tool), static_cast<ComposeRegion>(k));
      x += m.tool + 4 + (k == static_cast<std::uint8_t>(ComposeRegion::Underline) ? 8 : 0);
    }
    y += m.tool + m.gap;
  }

  // From the bottom up: footer, error, prompt bar, attachments; the body
  // takes what is left.
  float bottom = window_.bottom - m.padding;
  // The format toggle sits at the left. Discard, Save draft and Send are laid from the right, so
  // Send ends up leftmost of the three.
  const float footer_top = bottom - m.footer;
  {
    const std::string format_label = format_ == ComposeFormat::Html ? "\u25CF HTML" : "\u25CB Text";
    add(Rect{inner_left, footer_top, inner_left + button_width(format_label), bottom},
        ComposeRegion::Format);
    float right = inner_right;
    const std::pair<ComposeRegion, std::string> buttons[] = {
        {ComposeRegion::Discard, keyed_text("mail-compose-discard", "Discard")},
        {ComposeRegion::Save, keyed_text("mail-compose-save-draft", "Save draft")},
        {ComposeRegion::Send, keyed_text("mail-compose-send", "Send")},
    };
    for (const auto& [kind, label] : buttons) {
      const float w = button_width(label);
      add(Rect{right - w, footer_top, right, bottom}, kind);
      right -= w + m.gap;
    }
    bottom = footer_top - m.gap;
  }
  // Space for the error line is reserved only while error_ is set. error_rect_ is set in both
  // cases, just below the bottom edge.
  if (error_) bottom -= m.error_line + m.gap;
  error_rect_ = Rect{inner_left, bottom + m.gap, inner_right, bottom + m.gap + m.error_line};
  if (prompt_) {
    const Rect bar_rect{inner_left, bottom - m.row, inner_right, bottom};
    prompt_rect_ = bar_rect;
    float right = inner_right;
    // Cancel takes the rightmost place and Add stands left of it; the field fills the space from
    // the Link label to Add.
    for (const auto& [kind, label] :
         {std::pair{ComposeRegion::PromptCancel,
                    keyed_text("mail-compose-prompt-cancel", "Cancel")},
          std::pair{ComposeRegion::PromptAdd, keyed_text("mail-compose-prompt-add", "Add")}}) {
      const float w = button_width(label);
      add(Rect{right - w, bar_rect.top, right, bar_rect.bottom}, kind);
      right -= w + m.gap;
    }
    const float label_w =
        text.measure(keyed_text("mail-compose-prompt-link", "Link"), m.label_style(theme_));
    const Rect field{inner_left + label_w + m.gap, bar_rect.top, right, bar_rect.bottom};
    add(field, ComposeRegion::PromptField);
    prompt_->apply_layout(field, ctx);
    bottom = bar_rect.top - m.gap;
  }
  card_rects_.clear();
  // Attachment cards run left to right in one row, each as wide as its label but no wider than the
  // inner width. A card that runs past the right edge is cut off at inner_right.
  if (!attachments_.empty()) {
    const float top = bottom - m.card;
    float x = inner_left;
    for (const DraftAttachment& a : attachments_) {
      const float w = std::min(
          text.measure("\U0001F4CE " + a.filename, m.card_style(theme_)) + 2 * m.button_padding,
          inner_right - inner_left);
      card_rects_.push_back(Rect{x, top, std::min(x + w, inner_right), bottom});
      x += w + m.gap;
    }
    bottom = top - m.gap;
  }
  // The body never gets a negative height: when the parts below crowd it out, its bottom is held
  // at its top.
  body_rect_ = Rect{inner_left, y, inner_right, std::max(bottom, y)};
  add(body_rect_, ComposeRegion::Body);
}

// Returns the first region of a kind in layout order. It returns nothing when that kind is not
// laid out, such as Cc while it is hidden.
std::optional<Rect> Composer::region(ComposeRegion kind) const {
  for (const HitRegion& r : regions_) {
    if (r.kind == kind) return r.rect;
  }
  return std::nullopt;
}

// Returns the region added last that contains the point. Nothing means no region was hit, which
// handle_press treats as handled.
std::optional<HitRegion> Composer::region_at(zarn_ui::Point p) const {
  // The title bar lies under its buttons; every other region stands alone.
  for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
    if (it->rect.contains(p)) return *it;
  }
  return std::nullopt;
}

}  // namespace mail
