/*
 * Turns the server's byte stream into whole SMTP replies: feed appends to a buffer, and next scans
 * from the consumed position, advancing it only once a final line is seen. A reply split across
 * reads is therefore rescanned from its first line on the next call. Any error is stored and
 * returned again by every later call.
 */
#include "net/smtp/reply.h"

namespace mail::smtp {

// Empty lines are skipped, so code 250 with lines {"", "OK"} gives "250 OK", and a bare "250"
// gives just "250".
std::string Reply::to_string() const {
  std::string out = std::to_string(code);
  for (const auto& line : lines) {
    if (line.empty()) continue;
    out += ' ';
    out += line;
  }
  return out;
}

std::optional<std::expected<Reply, std::string>> ReplyParser::next() {
  if (failed_) return std::unexpected(*failed_);
  auto fail = [&](std::string text) -> std::optional<std::expected<Reply, std::string>> {
    failed_ = text;
    return std::unexpected(std::move(text));
  };

  Reply reply;
  std::size_t at = pos_;
  for (;;) {
    const std::size_t nl = buffer_.find('\n', at);
    if (nl == std::string::npos) {
      // With no newline yet, more than max_line unterminated bytes can never become a valid line,
      // so this fails instead of buffering without bound.
      if (buffer_.size() - at > max_line) return fail("SMTP reply line too long");
      return std::nullopt;  // need more bytes
    }
    std::string_view line(buffer_.data() + at, nl - at);
    // NB: a bare LF is accepted as a line end; servers that send one exist.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > max_line) return fail("SMTP reply line too long");
    if (line.size() < 3 || line[0] < '2' || line[0] > '5' || line[1] < '0' || line[1] > '9' ||
        line[2] < '0' || line[2] > '9') {
      return fail("malformed SMTP reply: " + std::string(line.substr(0, 80)));
    }
    // For example, "250-SIZE 1000" gives code 250, and its '-' marks a line that is not the last.
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    bool last;
    if (line.size() == 3) {
      last = true;
    } else if (line[3] == ' ') {
      last = true;
    } else if (line[3] == '-') {
      last = false;
    } else {
      return fail("malformed SMTP reply: " + std::string(line.substr(0, 80)));
    }
    if (reply.lines.empty()) {
      reply.code = code;
    } else if (code != reply.code) {
      return fail("inconsistent codes in multi-line SMTP reply");
    }
    // Only the text after the code and separator is checked; for a three-byte line the substring
    // is empty.
    for (char c : line.substr(std::min<std::size_t>(line.size(), 4))) {
      if (c == '\0' || c == '\r') return fail("malformed SMTP reply: control character in text");
    }
    reply.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view{});
    if (reply.lines.size() > max_lines) return fail("SMTP reply has too many lines");
    at = nl + 1;
    if (last) break;
  }
  pos_ = at;
  // Drop consumed bytes now and then so the buffer does not grow forever.
  if (pos_ > 65536 && pos_ * 2 > buffer_.size()) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  return reply;
}

std::expected<std::vector<Reply>, std::string> parse_replies(std::string_view bytes) {
  ReplyParser parser;
  parser.feed(bytes);
  std::vector<Reply> out;
  for (;;) {
    auto r = parser.next();
    if (!r) break;
    if (!*r) return std::unexpected(r->error());
    out.push_back(std::move(**r));
  }
  // Bytes left after the last whole reply fail the whole parse; "250-a\r\n" alone is one example.
  if (parser.buffered() != 0) return std::unexpected(std::string("incomplete SMTP reply"));
  return out;
}

}  // namespace mail::smtp
