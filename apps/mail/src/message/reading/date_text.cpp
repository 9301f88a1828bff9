/*
 * Rewrites a Date value by dropping everything before its first digit and turning a three-digit
 * year in the third token into 1900 plus that number, and returns nothing when neither change
 * applies.
 */
#include "message/reading/date_text.h"

#include <cctype>
#include <vector>

namespace mail {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::string> normalized_date(std::string_view value) {
  std::size_t start = 0;
  while (start < value.size() && !digit(value[start])) ++start;
  if (start == value.size()) return std::nullopt;
  std::string_view rest = value.substr(start);
  // Tokens: day, month, year, ...; a year of exactly three digits is 1900+.
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  // At most three tokens are read, split on spaces and tabs only; the third counts as the year
  // only if it is exactly three digits.
  while (pos < rest.size() && tokens.size() < 3) {
    while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t')) ++pos;
    const std::size_t b = pos;
    while (pos < rest.size() && rest[pos] != ' ' && rest[pos] != '\t') ++pos;
    if (pos > b) tokens.push_back(rest.substr(b, pos - b));
  }
  std::string out;
  bool changed = start > 0;
  // For "Mon, 1 Jan 101 10:00", the prefix "Mon, " is dropped, the tokens are 1, Jan and 101, and
  // the result is "1 Jan 2001 10:00".
  if (tokens.size() == 3 && tokens[2].size() == 3 && digit(tokens[2][0]) && digit(tokens[2][1]) &&
      digit(tokens[2][2])) {
    const std::size_t year_at = static_cast<std::size_t>(tokens[2].data() - rest.data());
    const int year =
        1900 + (tokens[2][0] - '0') * 100 + (tokens[2][1] - '0') * 10 + (tokens[2][2] - '0');
    out.append(rest.substr(0, year_at));
    out += std::to_string(year);
    out.append(rest.substr(year_at + 3));
    changed = true;
  } else {
    out.assign(rest);
  }
  // A value that already starts with a digit and has no three-digit year gives no value.
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace mail
