/*
 * Holds a constant table of the composer's controls that carry an id, and looks them up by id or
 * by region kind. composer_controls exposes the table in accessibility order. control_by_id and
 * control_of scan it linearly and return the first match. The file also builds accessibility node
 * ids and reads localized text, falling back to a given string.
 */
#include "ui/composer/controls.h"

#include <array>

#include "zarn_ui/i18n.h"

namespace mail {

namespace {

// TitleBar, Dock and the Prompt kinds have no entry, so control_of returns nothing for them.
constexpr std::array<ControlInfo, 22> kControls{{
    {ComposeRegion::From, "from", "From"},
    {ComposeRegion::To, "to", "To"},
    {ComposeRegion::Cc, "cc", "Cc"},
    {ComposeRegion::Bcc, "bcc", "Bcc"},
    {ComposeRegion::Subject, "subject", "Subject"},
    {ComposeRegion::Body, "body", "Message"},
    {ComposeRegion::Send, "send", "Send"},
    {ComposeRegion::Save, "save", "Save draft"},
    {ComposeRegion::Discard, "discard", "Discard"},
    {ComposeRegion::Close, "close", "Close"},
    {ComposeRegion::Attach, "attach", "Attach file"},
    {ComposeRegion::CcBcc, "cc-bcc", "Show Cc and Bcc"},
    {ComposeRegion::Format, "format", "Use HTML formatting"},
    {ComposeRegion::Bold, "bold", "Bold"},
    {ComposeRegion::Italic, "italic", "Italic"},
    {ComposeRegion::Underline, "underline", "Underline"},
    {ComposeRegion::Heading1, "heading-1", "Heading 1"},
    {ComposeRegion::Heading2, "heading-2", "Heading 2"},
    {ComposeRegion::Bullet, "bullet", "Bulleted list"},
    {ComposeRegion::Numbered, "numbered", "Numbered list"},
    {ComposeRegion::Quote, "quote", "Quote"},
    {ComposeRegion::Link, "link", "Insert link"},
}};

}  // namespace

std::span<const ControlInfo> composer_controls() {
  return kControls;
}

std::optional<ControlInfo> control_by_id(std::string_view id) {
  for (const ControlInfo& c : composer_controls()) {
    if (c.id == id) return c;
  }
  return std::nullopt;
}

std::optional<ControlInfo> control_of(ComposeRegion kind) {
  for (const ControlInfo& c : composer_controls()) {
    if (c.kind == kind) return c;
  }
  return std::nullopt;
}

// This depends on the enum's numbers: Bold is 14 and Link is 22. Reordering or inserting kinds in
// that range changes the answer.
bool is_formatting(ComposeRegion kind) {
  const auto k = static_cast<std::uint8_t>(kind);
  return k >= 14 && k <= 22;
}

// For example, "send" gives "mail.compose:send".
std::string compose_node_id(std::string_view control_id) {
  return std::string(compose_node_prefix) + std::string(control_id);
}

std::string keyed_text(std::string_view key, std::string_view fallback) {
  std::string text = zarn_ui::I18nManager::global().lookup_plain(key);
  // A lookup that comes back empty, or echoes the key itself, is treated as a key the resource
  // does not hold.
  if (text.empty() || text == key) return std::string(fallback);
  return text;
}

}  // namespace mail
