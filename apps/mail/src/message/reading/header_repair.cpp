#include "message/reading/header_repair.h"

#include <cstring>
#include <vector>

#include "text_codec/ascii.h"

namespace mail {

namespace {

constexpr std::size_t max_boundaries = 64;

struct Line {
  std::string_view text;  // without its line ending
  std::string_view end;   // "\r\n", "\n" or "" at the end of the input
};

Line line_at(std::string_view raw, std::size_t pos) {
  const std::size_t nl = raw.find('\n', pos);
  if (nl == std::string_view::npos) return {raw.substr(pos), {}};
  std::size_t text_end = nl;
  if (text_end > pos && raw[text_end - 1] == '\r') --text_end;
  return {raw.substr(pos, text_end - pos), raw.substr(text_end, nl + 1 - text_end)};
}

bool is_field(std::string_view line) {
  if (line.starts_with("From ")) return true;
  std::size_t i = 0;
  while (i < line.size() && line[i] >= '!' && line[i] <= '~' && line[i] != ':') ++i;
  std::size_t name_end = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return name_end > 0 && i < line.size() && line[i] == ':';
}

bool is_continuation(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// The value of a parameter in a Content-Type value, unquoted; empty if absent.
std::string parameter(std::string_view value, std::string_view name) {
  const std::string lower = text_codec::to_lower(value);
  std::size_t at = 0;
  while ((at = lower.find(name, at)) != std::string::npos) {
    const bool starts =
        at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t';
    std::size_t i = at + name.size();
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    if (!starts || i >= value.size() || value[i] != '=') {
      at += name.size();
      continue;
    }
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    if (i < value.size() && value[i] == '"') {
      const std::size_t close = value.find('"', i + 1);
      return std::string(
          value.substr(i + 1, close == std::string_view::npos ? close : close - i - 1));
    }
    std::size_t e = i;
    while (e < value.size() && value[e] != ';' && value[e] != ' ' && value[e] != '\t') ++e;
    return std::string(value.substr(i, e - i));
  }
  return {};
}

struct Repairer {
  std::string_view raw;
  std::vector<std::string> boundaries;
  std::string out;
  bool changed = false;
  std::size_t copied = 0;  // raw[0, copied) has been handled into `out`

  // Copies raw up to `pos` into out (only once something has changed).
  void copy_to(std::size_t pos) {
    out.append(raw.substr(copied, pos - copied));
    copied = pos;
  }

  void begin_change(std::size_t pos) {
    if (!changed) {
      out.reserve(raw.size() + 16);
      changed = true;
    }
    copy_to(pos);
  }

  // The header block's Content-Type value as it is written (folded lines
  // joined), collected while the block is read.
  std::string content_type;
  bool in_content_type = false;

  void note_field(std::string_view line) {
    if (is_continuation(line)) {
      if (in_content_type) content_type.append(line);
      return;
    }
    const std::size_t colon = line.find(':');
    in_content_type = colon != std::string_view::npos &&
                      text_codec::iequals(text_codec::trim(line.substr(0, colon)), "content-type");
    if (in_content_type) content_type.assign(line.substr(colon + 1));
  }

  // At the end of a header block: a multipart declares its boundary; a
  // message part starts with a header block of its own.
  bool end_block() {
    const std::string type = text_codec::to_lower(
        text_codec::trim(std::string_view(content_type).substr(0, content_type.find(';'))));
    bool nested_message = false;
    if (type.starts_with("multipart/")) {
      std::string b = parameter(content_type, "boundary");
      if (!b.empty() && boundaries.size() < max_boundaries) boundaries.push_back(std::move(b));
    } else if (type == "message/rfc822") {
      nested_message = true;
    }
    content_type.clear();
    in_content_type = false;
    return nested_message;
  }

  // The start of the next line at or after `from` that begins with "--".
  // NB: found by looking for "-" alone, which base64 never holds, so a long
  // encoded body costs one memchr run rather than one per line.
  std::size_t next_delimiter(std::size_t from) const {
    const char* data = raw.data();
    std::size_t at = from;
    while (at < raw.size()) {
      const void* hit = std::memchr(data + at, '-', raw.size() - at);
      if (hit == nullptr) return std::string_view::npos;
      const std::size_t dash = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      if (dash + 1 < raw.size() && data[dash + 1] == '-' && (dash == 0 || data[dash - 1] == '\n'))
        return dash;
      at = dash + 1;
      while (at < raw.size() && data[at] == '-') ++at;
    }
    return std::string_view::npos;
  }

  bool is_boundary_line(std::string_view line) const {
    if (!line.starts_with("--")) return false;
    line.remove_prefix(2);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    for (const auto& b : boundaries) {
      if (line == b) return true;
    }
    return false;
  }

  void run() {
    std::size_t pos = 0;
    // White space before the first header line.
    if (!raw.empty() && (raw[0] == ' ' || raw[0] == '\t')) {
      std::size_t skip = 0;
      while (skip < raw.size() && (raw[skip] == ' ' || raw[skip] == '\t')) ++skip;
      const Line first = line_at(raw, skip);
      if (is_field(first.text)) {
        begin_change(0);
        copied = skip;
        pos = skip;
      }
    }
    bool in_header = true;
    bool first_line = true;
    while (pos < raw.size()) {
      if (!in_header) {
        // In a body only delimiter lines matter: skip to the next line that
        // starts with "--" (or stop when no multipart was declared).
        if (boundaries.empty()) break;
        const std::size_t at = next_delimiter(pos);
        if (at == std::string_view::npos) break;
        pos = at;
      }
      const Line line = line_at(raw, pos);
      const std::size_t next = pos + line.text.size() + line.end.size();
      if (in_header) {
        if (line.text.empty()) {
          in_header = end_block();
          if (in_header) first_line = true;
        } else if (is_field(line.text) || (is_continuation(line.text) && !first_line)) {
          note_field(line.text);
          if (line.text.find('\0') != std::string_view::npos) {
            begin_change(pos);
            for (char c : line.text)
              if (c != '\0') out.push_back(c);
            copied = pos + line.text.size();
          }
          first_line = false;
        } else if (pos == 0) {
          // Not a message at all: left for the parser to refuse.
          return;
        } else {
          // The body starts here: give the header block its blank line.
          begin_change(pos);
          out.append(line.end.empty() ? std::string_view("\n") : line.end);
          in_header = end_block();
          if (in_header) {
            first_line = true;
            continue;  // the same line is read again as a header line
          }
        }
      } else if (is_boundary_line(line.text)) {
        // A delimiter (a closing "--b--" does not match): a part's headers follow.
        in_header = true;
        first_line = true;
      }
      pos = next;
    }
    if (changed) copy_to(raw.size());
  }
};

}  // namespace

std::optional<std::string> repair_header_blocks(std::string_view raw) {
  Repairer r;
  r.raw = raw;
  r.run();
  if (!r.changed) return std::nullopt;
  return std::move(r.out);
}

}  // namespace mail
