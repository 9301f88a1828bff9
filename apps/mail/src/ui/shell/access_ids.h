#pragma once
// The pieces of the shell's accessibility node ids: a node with its id, an
// index read from an id, the text after an id's prefix.

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "zarn_ui/access.h"

namespace mail::access_ids {

inline zarn_ui::AccessNode node(zarn_ui::AccessRole role, std::string name, std::string id) {
  zarn_ui::AccessNode n(role, std::move(name));
  n.with_id(std::move(id));
  return n;
}

// A plain decimal index; nothing for any other text.
inline std::optional<std::size_t> parse_index(std::string_view text) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The text after `prefix`, when the id starts with it.
inline std::optional<std::string_view> after(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  return id.substr(prefix.size());
}

}  // namespace mail::access_ids
