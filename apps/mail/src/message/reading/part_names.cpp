/*
 * Builds an attachment file name from a subject. The subject's UTF-8 is sanitized, runs of white
 * space become one space, and characters refused in file names become '_'. The name is cut at 120
 * characters, loses leading and trailing dots and spaces, and ends in ".eml".
 */
#include "message/reading/part_names.h"

#include "model/record/text.h"

namespace mail {

std::string message_file_name(std::string_view subject) {
  constexpr std::size_t max_chars = 120;
  const std::string text = utf8_sanitize(subject);
  std::string name;
  std::size_t chars = 0;
  bool space = false;
  // chars counts code points, including inserted spaces, so the cap is 120 characters, not bytes.
  for (std::size_t pos = 0; pos < text.size() && chars < max_chars;) {
    const std::size_t start = pos;
    const char32_t c = utf8_next(text, pos);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      // White space before anything is written never adds a space, because name is still empty.
      space = !name.empty();
      continue;
    }
    if (space) {
      name.push_back(' ');
      ++chars;
      space = false;
    }
    const bool refused = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\' ||
                         c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
                         c == '|';
    if (refused)
      name.push_back('_');
    else
      name.append(text, start, pos - start);
    ++chars;
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  std::size_t lead = 0;
  while (lead < name.size() && (name[lead] == '.' || name[lead] == ' ')) ++lead;
  name.erase(0, lead);
  // A subject of only dots, spaces or nothing falls back to "message.eml".
  if (name.empty()) return "message.eml";
  return name + ".eml";
}

}  // namespace mail
