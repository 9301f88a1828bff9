// The sidebar: title, Compose, one card per account with its seven folders
// and the selected account's unread counts, and Add account.
#include <string>

#include "model/conversations/elide.h"
#include "model/conversations/format.h"
#include "ui/panes/pane.h"
#include "ui/panes/text_measure.h"
#include "zarn_ui/icon.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/surfaces.h"

namespace mail {

namespace {

using zarn_ui::IconKind;
using zarn_ui::Rect;

// Maps each folder role to its sidebar icon. A role value outside the seven listed cases falls
// through to the generic folder icon.
IconKind folder_icon(FolderRole role) {
  switch (role) {
    case FolderRole::Inbox:
      return IconKind::Inbox;
    case FolderRole::Starred:
      return IconKind::Starred;
    case FolderRole::Sent:
      return IconKind::Sent;
    case FolderRole::Drafts:
      return IconKind::Drafts;
    case FolderRole::Archive:
      return IconKind::Archive;
    case FolderRole::Trash:
      return IconKind::Trash;
    case FolderRole::Junk:
      return IconKind::Junk;
  }
  return IconKind::Folder;
}

// Uses the role's underlying value as the index into the view's per-role unread array, so that
// array must be ordered by FolderRole's numbering.
std::size_t unread_in(const MailView& view, FolderRole role) {
  return view.folder_counts().unread[static_cast<std::size_t>(role)];
}

}  // namespace

// Paints from regions_ instead of working out any geometry itself, so each card, row and button is
// drawn exactly where hit testing finds it. The loop visits regions in the order the layout added
// them, and the switch picks how to paint each kind.
void Pane::draw_sidebar(zarn_ui::DrawContext& ctx) {
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& text = p.text();
  const auto& c = theme_.colors;
  const MailView& view = view_->peek();
  // Wraps the text renderer in the TextMeasure interface, which elide_to_fit needs to measure
  // candidate strings.
  const PaneTextMeasure measure(text);
  p.fill_rect(bounds_, c.sidebar);

  text.draw_weighted(p, "Mail", {bounds_.left + 20, bounds_.top + 16}, theme_.text(16), 2, c.text);
  // Below the title, the accounts scroll.
  p.save();
  p.clip(zarn_ui::Rect{bounds_.left, bounds_.top + 40, bounds_.right, bounds_.bottom});

  // With no accounts, active_position is not called and 0 is used. No header or folder regions
  // exist then, so this 0 never matches anything.
  const std::size_t active = view.accounts.entries.empty() ? 0 : view.accounts.active_position();
  // Only the topmost region under the pointer counts as hovered. Over an account's settings
  // button, the header underneath is therefore not highlighted.
  const Region* hovered = region_at(regions_, view.pointer);
  for (const Region& r : regions_) {
    const bool hover = hovered == &r;
    switch (r.kind) {
      case RegionKind::Compose: {
        zarn_ui::surface::pill(p, r.rect, hover ? c.accent.with_alpha(0.85f) : c.accent);
        const zarn_ui::TextStyle style{
            .size = theme_.text(14), .weight = 2, .color = c.accent_text};
        // The group width is the label plus 26 (an 18-wide icon and an 8 gap). Subtracting half of
        // it from the pill's centre centres icon and label together.
        const float w = text.measure("Compose", style) + 26;
        const float x = r.rect.center().x - w / 2;
        zarn_ui::Icon::draw(p, IconKind::Compose, Rect::xywh(x, r.rect.center().y - 9, 18, 18),
                            c.accent_text);
        text.draw(p, "Compose", {x + 26, r.rect.center().y - text.line_height(style) / 2}, style);
        break;
      }
      case RegionKind::AccountHeader: {
        // r.index is the account's position in entries, so comparing it with active tells whether
        // this card is the selected account.
        const MailAccount& account = view.accounts.entries[r.index];
        const bool selected = r.index == active;
        if (selected) {
          p.fill_rounded_rect(r.rect, theme_.spacing.radius, c.selection.with_alpha(0.55f));
        } else if (hover) {
          p.fill_rounded_rect(r.rect, theme_.spacing.radius, c.hover);
        }
        // The chevron shows the collapsed state. Its AccountChevron hit region draws nothing
        // itself and falls to the default case.
        zarn_ui::Icon::draw(p, account.collapsed ? IconKind::ChevronRight : IconKind::ChevronDown,
                            Rect::xywh(r.rect.left + 6, r.rect.center().y - 8, 16, 16),
                            c.text_muted);
        const std::string& email = account.settings.email;
        // The avatar has radius 13 and its centre sits 28 + 13 in from the left, just past the
        // chevron column, vertically centred in the header.
        draw_avatar(p, {r.rect.left + 28 + 13, r.rect.center().y}, 13, view, email,
                    initials_of(account_label(account)), static_cast<std::uint8_t>(r.index));
        // Text starts after the chevron column (28), the avatar (26) and an 8 gap. tw stops 32
        // short of the right edge, which leaves room for the settings button, and both lines are
        // elided to that width.
        const float tx = r.rect.left + 28 + 26 + 8;
        const float tw = r.rect.right - 32 - tx;
        text.draw_weighted(p, elide_to_fit(account_label(account), 2, theme_.text(13), tw, measure),
                           {tx, r.rect.top + 5}, theme_.text(13), 2, c.text);
        text.draw_plain(p, elide_to_fit(email, 0, theme_.text(10.5f), tw, measure),
                        {tx, r.rect.top + 24}, theme_.text(10.5f), c.text_muted);
        break;
      }
      case RegionKind::AccountSettings:
        // The round hover mark is inset by 3 and the menu icon by 8 within the settings button's
        // square box.
        if (hover) p.fill_ellipse(r.rect.inset(3), c.hover);
        zarn_ui::Icon::draw(p, IconKind::Menu, r.rect.inset(8), c.text_muted);
        break;
      case RegionKind::FolderRow: {
        // Folder rows carry their account's index. Without this check, view.folder would highlight
        // the same folder in every expanded account, and only the active account's rows may show
        // unread counts.
        const bool account_selected = r.index == active;
        const bool selected = account_selected && view.folder == r.role;
        if (selected) {
          p.fill_rounded_rect(r.rect.inset(0, 2), theme_.spacing.radius_small, c.selection);
        } else if (hover) {
          p.fill_rounded_rect(r.rect.inset(0, 2), theme_.spacing.radius_small, c.hover);
        }
        const zarn_ui::Color ink = selected ? c.text : c.text_muted;
        zarn_ui::Icon::draw(p, folder_icon(r.role),
                            Rect::xywh(r.rect.left + 30, r.rect.center().y - 8, 16, 16), ink);
        const zarn_ui::TextStyle style{
            .size = theme_.text(13), .weight = selected ? 2 : 0, .color = ink};
        text.draw(p, folder_display_name(r.role),
                  {r.rect.left + 56, r.rect.center().y - text.line_height(style) / 2}, style);
        if (account_selected) {
          // The if-initialiser's value is also the condition, so a zero count draws no pill at
          // all.
          if (const std::size_t n = unread_in(view, r.role)) {
            const std::string count = std::to_string(n);
            const zarn_ui::TextStyle pill_style{
                .size = theme_.text(11), .weight = 2, .color = c.text};
            // The pill is the text's width plus 7 on each side and its line height plus 2 above
            // and below, right-aligned 8 in from the row's edge. The text drawn at pill.left + 7,
            // pill.top + 2 matches that padding.
            const float w = text.measure(count, pill_style) + 14;
            const float h = text.line_height(pill_style) + 4;
            const Rect pill{r.rect.right - 8 - w, r.rect.center().y - h / 2, r.rect.right - 8,
                            r.rect.center().y + h / 2};
            // The pill is tinted with the accent on the selected folder and with the hover colour
            // on the account's other folders.
            zarn_ui::surface::pill(p, pill, selected ? c.accent.with_alpha(0.35f) : c.hover);
            text.draw(p, count, {pill.left + 7, pill.top + 2}, pill_style);
          }
        }
        break;
      }
      case RegionKind::AddAccount: {
        if (hover) p.fill_rounded_rect(r.rect, theme_.spacing.radius_small, c.hover);
        zarn_ui::Icon::draw(p, IconKind::Account,
                            Rect::xywh(r.rect.left + 8, r.rect.center().y - 8, 16, 16),
                            c.text_muted);
        const zarn_ui::TextStyle style{.size = theme_.text(13), .weight = 2, .color = c.text};
        text.draw(p, "Add account",
                  {r.rect.left + 32, r.rect.center().y - text.line_height(style) / 2}, style);
        break;
      }
      default:
        break;
    }
  }
  // Undoes the clip set below the title, so later drawing is not cut off at the sidebar's scroll
  // area.
  p.restore();
}

}  // namespace mail
