// The sheet's layout and painting: metrics kept until the text scale, the
// localisation or the sign-in button's label changes; the form placed with
// its scroll offset; the card, header, form rows and footer drawn.

#include <algorithm>

#include "model/checks/settings.h"
#include "ui/setup_sheet/setup_sheet.h"
#include "zarn_ui/icon.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/surfaces.h"
#include "zarn_ui/text.h"

namespace mail {

namespace {

using zarn_ui::Rect;
using zarn_ui::TextStyle;

// The validation rule behind each input's label, if any.
std::string_view rule_key(std::size_t field) {
  // These keys are compared against the keys that validate_settings returns, and fields without a
  // key are never drawn as errors.
  switch (static_cast<SetupField>(field)) {
    case SetupField::Email:
      return "email";
    case SetupField::Username:
      return "username";
    case SetupField::ImapHost:
      return "imap_host";
    case SetupField::SmtpHost:
      return "smtp_host";
    default:
      return {};
  }
}

}  // namespace

void SetupSheet::update_metrics(zarn_ui::TextRenderer& renderer) {
  // The OAuth label is looked up on every call because the provider can change. It forms part of
  // the cache check alongside the text scale and the localisation revision.
  const std::string oauth_label =
      texts_.lookup("mail-setup-oauth-sign-in", {{"provider", provider_label()}});
  if (metrics_.text_scale == theme_.text_scale && metrics_.revision == texts_.revision() &&
      metrics_.oauth_label == oauth_label) {
    return;
  }
  SheetTexts t;
  for (std::size_t i = 0; i < kSetupFieldCount; ++i)
    t.labels[i] = text(setup_field_spec(i).label_key);
  t.sign_in_label = text("mail-setup-label-sign-in");
  t.auth_segments = {text("mail-setup-auth-password"), text("mail-setup-auth-oauth")};
  t.oauth_button = oauth_label;
  t.primary = {text("mail-setup-save"), text("mail-setup-verifying"),
               text("mail-setup-finding-provider")};
  t.cancel = text("mail-setup-cancel");
  t.remove = text("mail-setup-remove");
  t.tls = text("mail-setup-tls");
  // Measuring all labels again is the costly step that the check above avoids; the revision is
  // stored afterwards so the next call can return early.
  metrics_ = measure_sheet(renderer, theme_, t);
  metrics_.revision = texts_.revision();
  oauth_button_.set_label(oauth_label);
}

void SetupSheet::apply_layout(const Rect& bounds, zarn_ui::LayoutContext& ctx) {
  bounds_ = bounds;
  // The renderer is kept so that scroll_to can lay the sheet out again between layout passes.
  renderer_ = &ctx.text;
  if (!open_) return;
  update_metrics(ctx.text);
  place(ctx.text);
}

void SetupSheet::scroll_to(float offset) {
  scroll_ = offset;
  // Before the first layout or while the sheet is closed, only the offset is stored, and the next
  // layout uses it.
  if (renderer_ != nullptr && open_) place(*renderer_);
}

Rect SetupSheet::input_rect(SetupField field) const {
  return geometry_.inputs[static_cast<std::size_t>(field)];
}

void SetupSheet::place(zarn_ui::TextRenderer& renderer) {
  // The sheet's shape depends on add or edit mode, the sign-in kind and whether a message is
  // showing, so changing any of these needs another call to place.
  const SheetShape shape{.add = !mode_.edit,
                         .oauth = form_.auth == AuthKind::OAuth,
                         .oauth_note = form_.auth == AuthKind::OAuth,
                         .message = message_.has_value()};
  geometry_ = lay_out_sheet(bounds_, metrics_, shape, renderer, theme_, scroll_);
  zarn_ui::LayoutContext ctx{renderer, 1};
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    form_.inputs[i].apply_layout(geometry_.inputs[i], ctx);
  }
  auth_choice_.apply_layout(geometry_.auth_choice, ctx);
  oauth_button_.apply_layout(geometry_.oauth_button, ctx);
  imap_tls_.apply_layout(geometry_.imap_tls, ctx);
  smtp_tls_.apply_layout(geometry_.smtp_tls, ctx);
  // The label is refreshed on every placement because it follows the verification state.
  primary_.set_label(primary_label());
  primary_.apply_layout(geometry_.primary, ctx);
  cancel_.apply_layout(geometry_.cancel, ctx);
  remove_.apply_layout(geometry_.remove, ctx);
}

void SetupSheet::draw_with_presence(zarn_ui::DrawContext& ctx) {
  if (!open_) return;
  zarn_ui::Painter& p = ctx.painter;
  zarn_ui::TextRenderer& t = p.text();
  const zarn_ui::ColorTokens& c = theme_.colors;
  const SheetGeometry& g = geometry_;
  // The texts can change between layouts (a result arriving in sync).
  update_metrics(t);
  // Metrics and placement are redone here, not just in apply_layout, so that a label or message
  // that arrived in sync is drawn with the right geometry.
  place(t);

  p.fill_rect(g.window, c.scrim);
  zarn_ui::surface::shadow(p, g.sheet, kSheetRadius, theme_);
  zarn_ui::surface::card(p, g.sheet, theme_, kSheetRadius);
  zarn_ui::surface::edge_outline(p, g.sheet, kSheetRadius, theme_);

  const float width = g.sheet.width() - 2 * kSheetInset;
  t.draw_elided(p, text(mode_.edit ? "mail-setup-heading-edit" : "mail-setup-heading-add"),
                g.heading, width, TextStyle{.size = theme_.text(17), .weight = 3, .color = c.text});
  if (!mode_.edit) {
    t.draw_elided(p, text("mail-setup-subtitle-add"), g.subtitle, width,
                  TextStyle{.size = theme_.text(11.5), .color = c.text_muted});
  }

  // The form, clipped to its visible part.
  p.save();
  // Clipping to the form area keeps scrolled rows from drawing over the header and footer; the
  // matching restore comes before the hint and buttons.
  p.clip(g.form);
  std::vector<std::string> failing;
  // Only the failing keys are kept, and they are matched against each field's rule key to colour
  // its label red.
  for (const auto& [key, message] : validate_settings(settings_from_form(form_))) {
    failing.push_back(key);
  }
  auto draw_label = [&](const Rect& r, const std::string& label, float size, bool error) {
    const TextStyle style{.size = theme_.text(size), .color = error ? c.error : c.text_muted};
    const float y = r.top + (r.height() - t.line_height(style)) / 2;
    // The width is reduced by a small gap and never goes below zero, so a narrow rect draws
    // nothing rather than a negative width.
    t.draw_elided(p, label, {r.left, y}, std::max(0.0f, r.width() - theme_.spacing.gap_small),
                  style);
  };
  const bool oauth = form_.auth == AuthKind::OAuth;
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    const std::string_view key = rule_key(i);
    const bool error =
        !key.empty() && std::find(failing.begin(), failing.end(), key) != failing.end();
    const bool port = i == static_cast<std::size_t>(SetupField::ImapPort) ||
                      i == static_cast<std::size_t>(SetupField::SmtpPort);
    // This skip matches the accessibility tree, which also leaves out the password under OAuth.
    if (i == static_cast<std::size_t>(SetupField::Password) && oauth) continue;
    // Port labels use a fixed size of 11, presumably because they sit in narrower cells; every
    // other label uses the theme's label size.
    draw_label(g.labels[i], text(setup_field_spec(i).label_key), port ? 11 : theme_.type.label,
               error);
    form_.inputs[i].draw(ctx);
  }
  draw_label(g.sign_in_label, text("mail-setup-label-sign-in"), theme_.type.label, false);
  auth_choice_.draw(ctx);
  if (oauth) {
    oauth_button_.draw(ctx);
    t.draw_elided(p,
                  text(oauth_available() ? "mail-setup-oauth-note-available"
                                         : "mail-setup-oauth-note-unavailable"),
                  g.oauth_note, g.sheet.right - kSheetInset - g.oauth_note.x,
                  TextStyle{.size = theme_.text(10.5), .color = c.text_faint});
  }
  imap_tls_.draw(ctx);
  smtp_tls_.draw(ctx);
  if (message_) {
    // The 16-unit icon is centred on the message row, and the text starts after the icon plus a
    // small gap.
    const float icon = 16;
    zarn_ui::Icon::draw(p, zarn_ui::IconKind::Notice,
                        Rect::xywh(g.message.left, g.message.center().y - icon / 2, icon, icon),
                        c.warning);
    const TextStyle style{.size = theme_.text(11.5), .color = c.text};
    t.draw_elided(p, *message_,
                  {g.message.left + icon + theme_.spacing.gap_small,
                   g.message.center().y - t.line_height(style) / 2},
                  std::max(0.0f, g.message.width() - icon - theme_.spacing.gap_small), style);
  }
  p.restore();

  // The hint and the footer buttons are drawn after the restore, so they stay in place however far
  // the form is scrolled.
  t.draw_elided(p, text("mail-setup-hint-verified"), g.hint, width,
                TextStyle{.size = theme_.text(11.5), .color = c.text_faint});
  primary_.draw(ctx);
  if (mode_.edit) remove_.draw(ctx);
  cancel_.draw(ctx);
}

}  // namespace mail
