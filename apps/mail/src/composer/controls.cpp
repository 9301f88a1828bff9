/*
 * A fixed table of twenty composer controls, each pairing a RegionKind with a string id and an
 * English label, plus lookups into it by id and by kind. It also builds a control's node id from
 * compose_node_prefix and finds a label through the global i18n manager, with the table's label as
 * the fallback.
 */
#include "composer/controls.h"

#include <array>

#include "zarn_ui/i18n.h"

namespace mail {

namespace {

constexpr std::array<ControlInfo, 20> kControls{{
    {RegionKind::To, "to", "To"},
    {RegionKind::Cc, "cc", "Cc"},
    {RegionKind::Bcc, "bcc", "Bcc"},
    {RegionKind::Subject, "subject", "Subject"},
    {RegionKind::Body, "body", "Message"},
    {RegionKind::Send, "send", "Send"},
    {RegionKind::Save, "save", "Save draft"},
    {RegionKind::Discard, "discard", "Discard"},
    {RegionKind::Attach, "attach", "Attach file"},
    {RegionKind::CcBcc, "cc-bcc", "Show Cc and Bcc"},
    {RegionKind::Format, "format", "Use HTML formatting"},
    {RegionKind::Bold, "bold", "Bold"},
    {RegionKind::Italic, "italic", "Italic"},
    {RegionKind::Underline, "underline", "Underline"},
    {RegionKind::Heading1, "heading-1", "Heading 1"},
    {RegionKind::Heading2, "heading-2", "Heading 2"},
    {RegionKind::Bullet, "bullet", "Bulleted list"},
    {RegionKind::Numbered, "numbered", "Numbered list"},
    {RegionKind::Quote, "quote", "Quote"},
    {RegionKind::Link, "link", "Insert link"},
}};

}  // namespace

std::span<const ControlInfo> composer_controls() {
  return kControls;
}

// Linear scan of the table; the first entry whose id matches wins, and an unknown id gives
// nullopt.
std::optional<ControlInfo> control_by_id(std::string_view id) {
  for (const ControlInfo& c : composer_controls()) {
    if (c.id == id) return c;
  }
  return std::nullopt;
}

std::optional<ControlInfo> control_of(RegionKind kind) {
  for (const ControlInfo& c : composer_controls()) {
    if (c.kind == kind) return c;
  }
  return std::nullopt;
}

// A kind counts when its underlying byte lies in the closed range 14 to 22, so the result follows
// RegionKind's numbering and not the entries of kControls.
bool is_formatting(RegionKind kind) {
  const auto k = static_cast<std::uint8_t>(kind);
  return k >= 14 && k <= 22;
}

std::string compose_node_id(std::string_view control_id) {
  return std::string(compose_node_prefix) + std::string(control_id);
}

// A lookup that comes back empty or equal to the key itself is taken as untranslated, so the
// caller's fallback text is returned.
std::string keyed_text(std::string_view key, std::string_view fallback) {
  std::string text = zarn_ui::I18nManager::global().lookup_plain(key);
  if (text.empty() || text == key) return std::string(fallback);
  return text;
}

}  // namespace mail
