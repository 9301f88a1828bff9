#pragma once
// Text written into HTML.

#include <string>
#include <string_view>

namespace text_codec {

// "&", "<" and ">" as character references; with `attribute` (a value in
// double quotes), '"' too. Every other byte as it is.
void append_html_escaped(std::string& out, std::string_view text, bool attribute);
[[nodiscard]] std::string html_escaped(std::string_view text, bool attribute = false);

}  // namespace text_codec
