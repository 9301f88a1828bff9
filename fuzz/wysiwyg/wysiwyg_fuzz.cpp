// Plays the input as a sequence of editing operations on a rich-text
// document and, after each one, checks what must always hold: blocks never
// empty, caret and selection inside the document, every character's link in
// its block's list, HTML of known tags only with safe quoted targets and no
// line breaks, plain text that loads back to itself, and undo and redo that
// give back the documents before and after the edit.
//
// Each operation is one byte (the operation) and, for some, one more byte
// (an argument) or a length-prefixed text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rich_text/rich_document.h"
#include "ui/rich_text/rich_html.h"

namespace {

using mail::BlockKind;
using mail::RichDocument;
using mail::TextPosition;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string text() {
    const std::size_t n = std::min<std::size_t>(byte() % 16, size_ - at_);
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void require(bool ok) {
  if (!ok) std::abort();
}

TextPosition position(const RichDocument& doc, Input& in) {
  const std::size_t block = in.byte() % doc.blocks().size();
  return {block, in.byte() % (doc.blocks()[block].chars.size() + 1)};
}

bool valid(const RichDocument& doc, TextPosition p) {
  return p.block < doc.blocks().size() && p.offset <= doc.blocks()[p.block].chars.size();
}

// Every "<" opens a tag this document writes; a link's target is quoted,
// holds no quote and is a web or mail address.
void check_html(const std::string& html) {
  static const std::vector<std::string_view> tags = {
      "p>",  "/p>",  "h1>",         "/h1>",         "h2>", "/h2>", "h3>", "/h3>",
      "ul>", "/ul>", "ol>",         "/ol>",         "li>", "/li>", "b>",  "/b>",
      "i>",  "/i>",  "blockquote>", "/blockquote>", "u>",  "/u>",  "/a>"};
  require(html.find('\n') == std::string::npos && html.find('\r') == std::string::npos);
  for (std::size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
    const std::string_view rest = std::string_view(html).substr(i + 1);
    if (rest.starts_with("a href=\"")) {
      const std::size_t close = rest.find('"', 8);
      require(close != std::string_view::npos && rest.substr(close, 2) == "\">");
      const std::string_view target = rest.substr(8, close - 8);
      require(target.find('<') == std::string_view::npos);
      require(mail::is_safe_link_target(target));
      continue;
    }
    bool known = false;
    for (std::string_view tag : tags) known = known || rest.starts_with(tag);
    require(known);
  }
}

void check(const RichDocument& doc) {
  require(!doc.blocks().empty());
  require(valid(doc, doc.caret()));
  if (doc.anchor()) require(valid(doc, *doc.anchor()) && *doc.anchor() != doc.caret());
  for (const mail::RichBlock& block : doc.blocks()) {
    require(mail::links_consistent(block));
    for (const mail::StyledChar& c : block.chars) {
      require(c.ch == '\t' || (c.ch >= 0x20 && c.ch != 0x7f && !(c.ch >= 0x80 && c.ch < 0xa0)));
    }
  }
  check_html(doc.to_html());
  const std::string plain = doc.to_plain_text();
  RichDocument again;
  again.load_plain_text(plain);
  require(again.to_plain_text() == plain);
}

// Whether an operation's edit is a step of its own: typing and deleting may
// extend the step before them, and undo and redo move through the steps.
enum class Step { Own, MayExtend, History };

Step play(RichDocument& doc, Input& in) {
  using zarn_ui::Key;
  const auto key = [&](Key k, bool shift = false, std::string text = {}, bool command = false) {
    zarn_ui::KeyPress press{.key = k, .text = std::move(text)};
    press.mods.shift = shift;
    doc.handle_key(press, command);
  };
  switch (in.byte() % 20) {
    case 0:
    case 1: {
      const std::string text = in.text();
      doc.handle_text(text);
      return Step::MayExtend;
    }
    case 2:
      key(Key::Enter);
      return Step::Own;
    case 3:
      key(Key::Backspace);
      return Step::MayExtend;
    case 4:
      key(Key::Delete);
      return Step::MayExtend;
    case 5:
      key(Key::Left, in.byte() & 1);
      return Step::Own;
    case 6:
      key(Key::Right, in.byte() & 1);
      return Step::Own;
    case 7:
      doc.toggle_style(static_cast<mail::Mark>(in.byte() % 3));
      return Step::Own;
    case 8: {
      const std::uint8_t arg = in.byte();
      doc.set_block(static_cast<BlockKind>(arg % 5), static_cast<std::uint8_t>(arg / 5 % 4));
      return Step::Own;
    }
    case 9: {
      const char* targets[] = {"https://x.org/?a=\"<&>", "mailto:a@b.org", "javascript:x", " ",
                               "http://y"};
      doc.insert_link(targets[in.byte() % 5]);
      return Step::Own;
    }
    case 10: {
      const TextPosition anchor = position(doc, in);
      doc.select(anchor, position(doc, in));
      return Step::Own;
    }
    case 11:
      key(Key::Character, false, "a", true);
      return Step::Own;
    case 12:
      key(Key::Space, false, " ");
      return Step::MayExtend;
    case 13:
      doc.set_preedit({in.text(), static_cast<int>(in.byte())});
      return Step::Own;
    case 14: {
      const std::string text = in.text();
      doc.load_plain_text(text);
      return Step::Own;
    }
    case 15:
      doc.undo();
      return Step::History;
    case 16:
      doc.redo();
      return Step::History;
    case 17:
      doc.delete_selection();
      return Step::Own;
    default: {
      // A character key, alone or with the command key (command+Z and +Y step the history).
      const std::string letter(1, static_cast<char>(in.byte()));
      key(Key::Character, false, letter, in.byte() & 1);
      return Step::History;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  RichDocument doc;
  doc.set_focused(true);
  while (!in.done()) {
    const std::vector<mail::RichBlock> before = doc.blocks();
    const Step step = play(doc, in);
    check(doc);
    const std::vector<mail::RichBlock> after = doc.blocks();
    // An edit that made a step of its own is undone exactly, and redone.
    if (step == Step::Own && after != before && doc.can_undo()) {
      doc.undo();
      check(doc);
      require(doc.blocks() == before);
      doc.redo();
      check(doc);
      require(doc.blocks() == after);
    }
  }
  return 0;
}
