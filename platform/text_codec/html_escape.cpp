/*
 * Replaces &, < and > with character references byte by byte, and '"' only inside attributes;
 * other bytes, multibyte UTF-8 included, are copied.
 */
#include "text_codec/html_escape.h"

namespace text_codec {

void append_html_escaped(std::string& out, std::string_view text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        // Outside an attribute a quote is copied like any other byte.
        [[fallthrough]];
      default:
        out.push_back(c);
    }
  }
}

std::string html_escaped(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  append_html_escaped(out, text, attribute);
  return out;
}

}  // namespace text_codec
