#pragma once
// Plays a list of editing steps on a focused document, the way the composer
// would pass them on: keys through handle_key, typing through handle_text,
// toolbar buttons through the formatting operations.
//
//   "type:abc"     one TextEvent per character       "paste:a\nb"   one TextEvent
//   "enter" "space" "bs" "del" "left" "right" "shift+left" "shift+right"
//   "home" "end", with "shift+", "cmd+" or "cmd+shift+" before them
//   "cmd+b" "cmd+i" "cmd+u" "cmd+a" "cmd+z" "cmd+shift+z" "cmd+y"
//   "h1" "h2" "bullet" "numbered" "quote"   the composer's block buttons
//   "link:TARGET"  the link prompt's address
//   "select:B.O-B.O"   anchor and caret as block.offset

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rich_text/rich_document.h"
#include "zarn_ui/text.h"

namespace mail {
inline void PrintTo(const TextPosition& p, std::ostream* os) {
  *os << p.block << "." << p.offset;
}
}  // namespace mail

namespace wysiwyg_test {

inline mail::TextPosition position(std::string_view text) {
  const std::size_t dot = text.find('.');
  return {std::stoul(std::string(text.substr(0, dot))),
          std::stoul(std::string(text.substr(dot + 1)))};
}

inline bool key(mail::RichDocument& doc, zarn_ui::Key k, bool shift = false, std::string text = {},
                bool command = false) {
  zarn_ui::KeyPress press{.key = k, .text = std::move(text)};
  press.mods.shift = shift;
  press.mods.ctrl = command;
  return doc.handle_key(press, command);
}

inline void play_step(mail::RichDocument& doc, std::string_view step) {
  using zarn_ui::Key;
  const auto arg = [&](std::string_view prefix) { return step.substr(prefix.size()); };
  if (step.starts_with("type:")) {
    const std::string_view text = arg("type:");
    for (std::size_t i = 0; i < text.size(); i += zarn_ui::utf8_char_length(text, i)) {
      doc.handle_text(text.substr(i, zarn_ui::utf8_char_length(text, i)));
    }
  } else if (step.starts_with("paste:")) {
    doc.handle_text(arg("paste:"));
  } else if (step.starts_with("link:")) {
    doc.insert_link(arg("link:"));
  } else if (step.starts_with("select:")) {
    const std::string_view range = arg("select:");
    const std::size_t dash = range.find('-');
    doc.select(position(range.substr(0, dash)), position(range.substr(dash + 1)));
  } else if (step == "enter") {
    key(doc, Key::Enter);
  } else if (step == "space") {
    key(doc, Key::Space, false, " ");
  } else if (step == "bs") {
    key(doc, Key::Backspace);
  } else if (step == "del") {
    key(doc, Key::Delete);
  } else if (step == "left" || step == "shift+left") {
    key(doc, Key::Left, step.starts_with("shift"));
  } else if (step == "right" || step == "shift+right") {
    key(doc, Key::Right, step.starts_with("shift"));
  } else if (step.ends_with("home") || step.ends_with("end")) {
    const bool command = step.starts_with("cmd+");
    const bool shift = step.find("shift+") != std::string_view::npos;
    key(doc, step.ends_with("home") ? Key::Home : Key::End, shift, {}, command);
  } else if (step.starts_with("cmd+")) {
    const bool shift = step.starts_with("cmd+shift+");
    key(doc, Key::Character, shift, std::string(step.substr(step.size() - 1)), true);
  } else if (step == "h1") {
    doc.set_block(mail::BlockKind::Heading, 1);
  } else if (step == "h2") {
    doc.set_block(mail::BlockKind::Heading, 2);
  } else if (step == "bullet") {
    doc.set_block(mail::BlockKind::Bulleted, 0);
  } else if (step == "numbered") {
    doc.set_block(mail::BlockKind::Numbered, 0);
  } else if (step == "quote") {
    doc.set_block(mail::BlockKind::Quote, 0);
  } else {
    ADD_FAILURE() << "unknown step " << step;
  }
}

inline mail::RichDocument played(const std::vector<std::string>& steps) {
  mail::RichDocument doc;
  doc.set_focused(true);
  for (const std::string& step : steps) play_step(doc, step);
  return doc;
}

inline std::string steps_text(const std::vector<std::string>& steps) {
  std::string out;
  for (const std::string& s : steps) out += (out.empty() ? "" : " | ") + s;
  return out;
}

}  // namespace wysiwyg_test
