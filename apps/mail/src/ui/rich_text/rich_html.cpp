/*
 * Turns blocks into an HTML message body, and checks link targets both here and when insert_link
 * adds one. blocks_to_html walks the blocks in order: block_tag picks each block's element, and
 * list_tag opens or closes a list around runs of list items of the same kind. inline_html cuts
 * each block into runs whose marks and link are equal, then escapes each run and wraps it. Stored
 * targets are cleaned and checked again at output, so a target that fails is dropped and its text
 * stays.
 */
#include "ui/rich_text/rich_html.h"

#include <array>

#include "text_codec/ascii.h"
#include "text_codec/html_escape.h"
#include "text_codec/utf8.h"
#include "zarn_ui/text.h"

namespace mail {

namespace {

std::string_view block_tag(const RichBlock& block) {
  switch (block.kind) {
    case BlockKind::Heading:
      // Level 1 gives h1 and level 2 gives h2; any other level, 0 included, gives h3.
      return block.level == 1 ? "h1" : (block.level == 2 ? "h2" : "h3");
    case BlockKind::Quote:
      return "blockquote";
    case BlockKind::Bulleted:
    case BlockKind::Numbered:
      return "li";
    case BlockKind::Paragraph:
      break;
  }
  return "p";
}

std::string_view list_tag(BlockKind kind) {
  return kind == BlockKind::Bulleted ? "ul" : "ol";
}

void wrap(std::string& html, std::string_view tag) {
  html = "<" + std::string(tag) + ">" + html + "</" + std::string(tag) + ">";
}

// The characters of a block as HTML, one maximal run of equal style at a time.
std::string inline_html(const RichBlock& block) {
  std::string out;
  std::size_t i = 0;
  const auto& chars = block.chars;
  while (i < chars.size()) {
    std::size_t end = i + 1;
    // A change in any mark or in the link ends the run: bold "ab" followed by italic "c" gives
    // "<b>ab</b><i>c</i>".
    while (end < chars.size() && chars[end].marks() == chars[i].marks() &&
           chars[end].link == chars[i].link) {
      ++end;
    }
    std::u32string text;
    for (std::size_t k = i; k < end; ++k) text.push_back(chars[k].ch);
    std::string run = text_codec::html_escaped(zarn_ui::encode_utf8(text));
    const StyledChar& style = chars[i];
    // The order of these wraps puts b innermost, then i, then u, with the link added outside them
    // all.
    if (style.bold) wrap(run, "b");
    if (style.italic) wrap(run, "i");
    if (style.underline) wrap(run, "u");
    // A link index past the block's own target list is ignored, and the run is written without a
    // link.
    if (style.link && *style.link < block.links.size()) {
      const std::string target = clean_link_target(block.links[*style.link]);
      if (is_safe_link_target(target)) {
        run = "<a href=\"" + text_codec::html_escaped(target, true) + "\">" + run + "</a>";
      }
    }
    out += run;
    i = end;
  }
  return out;
}

}  // namespace

std::string clean_link_target(std::string_view target) {
  std::u32string kept;
  for (const char32_t c : zarn_ui::decode_utf8(target)) {
    if (!text_codec::is_control_code_point(c)) kept.push_back(c);
  }
  return std::string(text_codec::trim(zarn_ui::encode_utf8(kept)));
}

bool is_safe_link_target(std::string_view target) {
  constexpr std::array<std::string_view, 3> kSchemes = {"http:", "https:", "mailto:"};
  const std::string lower = text_codec::to_lower(target);
  for (const std::string_view scheme : kSchemes) {
    // Something must follow the scheme, so a bare "mailto:" or "http:" is refused.
    if (lower.starts_with(scheme) && lower.size() > scheme.size()) return true;
  }
  return false;
}

std::string blocks_to_html(const std::vector<RichBlock>& blocks) {
  std::string out;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const RichBlock& block = blocks[b];
    const std::string_view tag = block_tag(block);
    // A list opens when the previous block's kind differs, so bulleted then numbered items give
    // "<ul>…</ul><ol>…</ol>". Levels do not nest lists.
    const bool opens_list = is_list(block.kind) && (b == 0 || blocks[b - 1].kind != block.kind);
    const bool closes_list =
        is_list(block.kind) && (b + 1 == blocks.size() || blocks[b + 1].kind != block.kind);
    if (opens_list) out += "<" + std::string(list_tag(block.kind)) + ">";
    out += "<" + std::string(tag) + ">" + inline_html(block) + "</" + std::string(tag) + ">";
    if (closes_list) out += "</" + std::string(list_tag(block.kind)) + ">";
  }
  return out;
}

}  // namespace mail
