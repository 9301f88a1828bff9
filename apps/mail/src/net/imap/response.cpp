/*
 * Parses one complete response frame, as the frame reader hands it over, into the Response
 * variant, and also parses text the session reads later: response codes, capability lists,
 * namespaces and INTERNALDATE. A Reader cursor walks the frame left to right; each grammar piece
 * consumes what it matches and returns either a value or a "malformed server response" error, and
 * the first error ends the parse. parse_response chooses continuation, untagged or tagged from the
 * first byte, and parse_untagged dispatches on the leading number or word to FETCH, SEARCH,
 * LIST/LSUB or the generic cases. Literals are expected inline in the frame, with the CRLF after
 * their announcement and all their bytes.
 */
#include "net/imap/response.h"

#include <array>
#include <charconv>

#include "text_codec/ascii.h"

namespace mail::imap {
namespace {

using text_codec::iequals;

// Bounds the recursion of skip_value: a value more than 32 lists deep is refused with "nesting too
// deep", so the depth of the C++ stack cannot follow the server's input.
constexpr int max_depth = 32;

using Err = std::unexpected<std::string>;

// Every parse error in this file starts with this prefix, so a message such as "malformed server
// response: expected a space" names the step that failed.
Err malformed(std::string_view what) {
  return Err("malformed server response: " + std::string(what));
}

// ATOM-CHAR: printable ASCII except space and the atom-specials. '*' and '%' are the list
// wildcards and ']' is a resp-special. '[' is allowed, which is why item_name and skip_value stop
// at it themselves. The unsigned cast makes bytes 0x80 and up fail the first test.
bool is_atom_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  switch (c) {
    case '(':
    case ')':
    case '{':
    case '"':
    case '%':
    case '*':
    case '\\':
    case ']':
      return false;
    default:
      return true;
  }
}

// A cursor over one response frame.
class Reader {
 public:
  // The frame is viewed, not copied. It must outlive the Reader and every string_view that atom or
  // item_name returns.
  explicit Reader(std::string_view s) : s_(s) {}

  // peek gives '\0' past the end, and eat also checks at_end, so eat('\0') never succeeds and
  // reading past the end is harmless.
  bool at_end() const { return p_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[p_]; }
  std::string_view rest() const { return at_end() ? std::string_view{} : s_.substr(p_); }
  void skip_rest() { p_ = s_.size(); }

  // Consumes c only when it is the next byte. A false return leaves the position unchanged, so
  // callers can try alternatives in turn.
  bool eat(char c) {
    if (peek() == c && !at_end()) {
      ++p_;
      return true;
    }
    return false;
  }

  std::expected<void, std::string> sp() {
    if (!eat(' ')) return malformed("expected a space");
    return {};
  }

  // A FETCH item name: atom characters up to a '[' that opens a section.
  std::expected<std::string_view, std::string> item_name() {
    // Example: for "BODY[HEADER]<0> {5}" this returns "BODY" and leaves the cursor on '[', which
    // parse_fetch then checks for.
    const std::size_t start = p_;
    while (!at_end() && is_atom_char(s_[p_]) && s_[p_] != '[') ++p_;
    if (p_ == start) return malformed("expected a FETCH item");
    return s_.substr(start, p_ - start);
  }

  // atom (RFC 3501 "atom"); with `flag`, a leading backslash and "\*" too.
  std::expected<std::string_view, std::string> atom(bool flag = false, bool allow_bracket = false) {
    // With flag set, "\*" is returned whole at once, because '*' is not an atom character; "\Seen"
    // goes on into the loop after its backslash. allow_bracket lets ']' through for astring, whose
    // characters include it.
    const std::size_t start = p_;
    if (flag && peek() == '\\') {
      ++p_;
      if (peek() == '*') {
        ++p_;
        return s_.substr(start, p_ - start);
      }
    }
    while (!at_end() && (is_atom_char(s_[p_]) || (allow_bracket && s_[p_] == ']'))) ++p_;
    // Rejects both an empty atom and a lone backslash, so "\" followed by a space or ')' is an
    // error, not an empty flag.
    if (p_ == start || (flag && p_ == start + 1 && s_[start] == '\\'))
      return malformed("expected an atom");
    return s_.substr(start, p_ - start);
  }

  // Decimal digits only, no sign; "007" reads as 7. The range check runs after every digit, so
  // with the default bound 4294967295 passes and 4294967296 fails at its last digit. Because v
  // never exceeds max before the next multiply, the product stays within 64 bits for the bounds
  // used here.
  std::expected<std::uint64_t, std::string> number(std::uint64_t max = 0xffffffffULL) {
    const std::size_t start = p_;
    std::uint64_t v = 0;
    while (!at_end() && s_[p_] >= '0' && s_[p_] <= '9') {
      v = v * 10 + static_cast<std::uint64_t>(s_[p_] - '0');
      if (v > max) return malformed("number out of range");
      ++p_;
    }
    if (p_ == start) return malformed("expected a number");
    return v;
  }

  // RFC 3501 section 4.3: quoted string or literal.
  std::expected<std::string, std::string> string() {
    if (eat('"')) {
      std::string out;
      while (!at_end()) {
        char c = s_[p_++];
        if (c == '"') return out;
        if (c == '\\') {
          if (at_end()) break;
          c = s_[p_++];
          if (c != '"' && c != '\\') return malformed("bad escape in quoted string");
        } else if (c == '\r' || c == '\n') {
          return malformed("line break in quoted string");
        }
        out.push_back(c);
      }
      return malformed("unterminated quoted string");
    }
    if (eat('{')) {
      // The count is bounded by the frame size, so an announced length larger than the whole frame
      // fails here as out of range. A '+' (non-synchronising literal) is accepted and ignored. The
      // announcement must end in "}" and CRLF, and at least n bytes must remain. The data is
      // copied out byte for byte, so a literal may hold any bytes, CRLF and NUL included.
      auto n = number(s_.size());
      if (!n) return std::unexpected(n.error());
      eat('+');
      if (!eat('}') || !eat('\r') || !eat('\n')) return malformed("bad literal announcement");
      if (s_.size() - p_ < *n) return malformed("literal shorter than announced");
      std::string out(s_.substr(p_, *n));
      p_ += *n;
      return out;
    }
    return malformed("expected a string");
  }

  // NIL matches in any case, but only as a whole token: "NILS" and "nil2" stay atoms, while "NIL)"
  // and "NIL " match. On no match the position does not move.
  bool nil() {
    if (s_.size() - p_ >= 3 && iequals(s_.substr(p_, 3), "NIL") &&
        (p_ + 3 == s_.size() || !is_atom_char(s_[p_ + 3]))) {
      p_ += 3;
      return true;
    }
    return false;
  }

  // Gives nothing for NIL, or the bytes of a quoted string or literal; a bare atom is not accepted
  // here.
  std::expected<std::optional<std::string>, std::string> nstring() {
    if (nil()) return std::nullopt;
    auto s = string();
    if (!s) return std::unexpected(s.error());
    return std::optional<std::string>(std::move(*s));
  }

  // astring: atom characters (']' allowed) or a string.
  std::expected<std::string, std::string> astring() {
    // A quoted string or literal is read as a string. Anything else must be an atom with ']'
    // allowed, as in a mailbox name like Foo]Bar.
    if (peek() == '"' || peek() == '{') return string();
    auto a = atom(false, true);
    if (!a) return std::unexpected(a.error());
    return std::string(*a);
  }

  // Skips one value of any shape: atom, number, NIL, string, or a
  // parenthesised list of values, to a bounded depth.
  std::expected<void, std::string> skip_value(int depth = 0) {
    // depth counts the lists this value sits inside; the top call starts at 0.
    if (depth > max_depth) return malformed("nesting too deep");
    if (peek() == '"' || peek() == '{') {
      auto s = string();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    if (eat('(')) {
      bool first = true;
      while (!eat(')')) {
        if (at_end()) return malformed("unterminated list");
        if (!first) {
          if (auto r = sp(); !r) return r;
        }
        first = false;
        // A space before ')' is tolerated: for "(a )" the next pass eats the space, sees ')' and
        // lets the loop close the list.
        if (peek() == ')') continue;
        if (auto r = skip_value(depth + 1); !r) return r;
      }
      return {};
    }
    // Atoms here may carry a section ("BODY[HEADER.FIELDS (A B)]<0>").
    const std::size_t start = p_;
    // Here a leading backslash, '*' and '%' count too, so flags such as \* and list patterns
    // inside skipped values pass. The name stops at '[' and section() then reads up to ']'.
    if (peek() == '\\') ++p_;
    while (!at_end() && (is_atom_char(s_[p_]) || s_[p_] == '*' || s_[p_] == '%') && s_[p_] != '[')
      ++p_;
    if (eat('[')) {
      if (auto r = section(); !r) return std::unexpected(r.error());
    }
    if (p_ == start) return malformed("unexpected character");
    return {};
  }

  // The text between '[' (already read) and ']' of a body section; header
  // field lists inside are parenthesised, never bracketed.
  std::expected<std::string, std::string> section() {
    // Stops at the first ']' and rejects CR, LF, '[' and '{', so a section holds neither a nested
    // section nor a literal. Example: after "BODY[" the text "HEADER.FIELDS (FROM)] …" yields
    // "HEADER.FIELDS (FROM)" with the cursor past ']'; "BODY[]" yields "", the whole message.
    const std::size_t start = p_;
    while (!at_end() && s_[p_] != ']') {
      const char c = s_[p_];
      if (c == '\r' || c == '\n' || c == '[' || c == '{') return malformed("bad body section");
      ++p_;
    }
    if (!eat(']')) return malformed("unterminated body section");
    return std::string(s_.substr(start, p_ - 1 - start));
  }

  // Flags are atoms in flag mode, separated by single spaces, and are kept as sent, case included.
  // "()" gives an empty list.
  std::expected<std::vector<std::string>, std::string> flag_list() {
    if (!eat('(')) return malformed("expected a flag list");
    std::vector<std::string> out;
    while (!eat(')')) {
      if (at_end()) return malformed("unterminated flag list");
      if (!out.empty()) {
        if (auto r = sp(); !r) return std::unexpected(r.error());
      }
      auto f = atom(true);
      if (!f) return std::unexpected(f.error());
      out.emplace_back(*f);
    }
    return out;
  }

 private:
  // The frame being parsed, owned by the caller.
  std::string_view s_;
  // Offset of the next unread byte. It only ever moves forward.
  std::size_t p_ = 0;
};

// Matches in any case, so "ok" and "Ok" both give Status::Ok. Any other word gives nothing, and
// callers then treat the response as something other than a status.
std::optional<Status> status_word(std::string_view w) {
  if (iequals(w, "OK")) return Status::Ok;
  if (iequals(w, "NO")) return Status::No;
  if (iequals(w, "BAD")) return Status::Bad;
  if (iequals(w, "PREAUTH")) return Status::PreAuth;
  if (iequals(w, "BYE")) return Status::Bye;
  return std::nullopt;
}

// Text after a status word: optional SP then the rest (some servers send none).
std::string status_text(Reader& r) {
  // The space is optional. The rest, response code included, is taken verbatim, and the cursor
  // moves to the end so nothing is left unread.
  r.eat(' ');
  std::string out(r.rest());
  r.skip_rest();
  return out;
}

// RFC 3501 section 7.4.2 (msg-att), RFC 9051 section 7.5.2.
std::expected<Response, std::string> parse_fetch(Reader& r, std::uint32_t seq) {
  // Each item is name SP value, items are separated by single spaces, and the end of the frame
  // must follow the list. BODY[...] items are kept, and UID, FLAGS and INTERNALDATE are decoded.
  // Every other item, bracketed ones such as BINARY[1] included, has its section and origin read
  // and its value skipped.
  Fetch f;
  f.seq = seq;
  if (auto s = r.sp(); !s) return std::unexpected(s.error());
  if (!r.eat('(')) return malformed("expected FETCH data list");
  bool first = true;
  while (!r.eat(')')) {
    if (r.at_end()) return malformed("unterminated FETCH data");
    if (!first) {
      if (auto s = r.sp(); !s) return std::unexpected(s.error());
    }
    first = false;
    auto name = r.item_name();
    if (!name) return std::unexpected(name.error());
    // Example: "BODY[HEADER]<0> {12}\r\n…" gives section "HEADER", origin 0 and the 12 literal
    // bytes. "BODY[] NIL" gives section "" and no data. Plain BODY, the structure without a
    // bracket, falls through and is skipped.
    if (iequals(*name, "BODY") && r.peek() == '[') {
      r.eat('[');
      BodySection body;
      auto sec = r.section();
      if (!sec) return std::unexpected(sec.error());
      body.section = std::move(*sec);
      if (r.eat('<')) {
        auto o = r.number();
        if (!o) return std::unexpected(o.error());
        if (!r.eat('>')) return malformed("bad section origin");
        // number() uses its 32-bit default bound, so the cast keeps the value.
        body.origin = static_cast<std::uint32_t>(*o);
      }
      if (auto s = r.sp(); !s) return std::unexpected(s.error());
      auto data = r.nstring();
      if (!data) return std::unexpected(data.error());
      body.data = std::move(*data);
      f.bodies.push_back(std::move(body));
      continue;
    }
    if (r.peek() == '[') {  // BINARY[…], BODY.PEEK never comes back, others skipped
      r.eat('[');
      if (auto sec = r.section(); !sec) return std::unexpected(sec.error());
      if (r.eat('<')) {
        if (auto o = r.number(); !o) return std::unexpected(o.error());
        if (!r.eat('>')) return malformed("bad section origin");
      }
    }
    if (auto s = r.sp(); !s) return std::unexpected(s.error());
    if (iequals(*name, "UID")) {
      auto n = r.number();
      if (!n) return std::unexpected(n.error());
      // UIDs are non-zero 32-bit values. A 0 ends the parse with an error rather than being
      // stored.
      if (*n == 0) return malformed("UID 0");
      f.uid = static_cast<std::uint32_t>(*n);
    } else if (iequals(*name, "FLAGS")) {
      auto flags = r.flag_list();
      if (!flags) return std::unexpected(flags.error());
      f.flags = std::move(*flags);
    } else if (iequals(*name, "INTERNALDATE")) {
      auto text = r.string();
      if (!text) return std::unexpected(text.error());
      // string() has already removed the quotes, so parse_internal_date gets the bare 25- or
      // 26-character text.
      auto when = parse_internal_date(*text);
      if (!when) return std::unexpected(when.error());
      f.internal_date = *when;
    } else {
      if (auto v = r.skip_value(); !v) return std::unexpected(v.error());
    }
  }
  // Any byte after the closing ')' is an error.
  if (!r.at_end()) return malformed("text after FETCH data");
  return f;
}

// RFC 3501 section 7.2.5 (SEARCH); a trailing "(MODSEQ n)" (RFC 7162) is skipped.
std::expected<Response, std::string> parse_search(Reader& r) {
  // Each number is preceded by one space, as in "* SEARCH 2 84 882". A bare "* SEARCH" gives an
  // empty list. A parenthesised group such as "(MODSEQ 917162500)" is skipped wherever it appears.
  Search s;
  while (!r.at_end()) {
    if (auto e = r.sp(); !e) return std::unexpected(e.error());
    if (r.at_end()) break;  // tolerate a trailing space
    if (r.peek() == '(') {
      if (auto v = r.skip_value(); !v) return std::unexpected(v.error());
      continue;
    }
    auto n = r.number();
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return malformed("SEARCH result 0");
    s.ids.push_back(static_cast<std::uint32_t>(*n));
  }
  return s;
}

// RFC 3501 section 7.2.2 (LIST), RFC 5258 extended data ignored.
std::expected<Response, std::string> parse_list(Reader& r) {
  // The grammar taken is SP flag-list SP (NIL or a one-character string) SP astring, then at most
  // one further value. Example: "* LIST (\HasNoChildren) "/" INBOX/Sent" gives attributes
  // {\HasNoChildren}, delimiter '/' and name "INBOX/Sent", the name as sent.
  ListEntry e;
  if (auto s = r.sp(); !s) return std::unexpected(s.error());
  auto attrs = r.flag_list();
  if (!attrs) return std::unexpected(attrs.error());
  e.attributes = std::move(*attrs);
  if (auto s = r.sp(); !s) return std::unexpected(s.error());
  if (!r.nil()) {
    auto d = r.string();
    if (!d) return std::unexpected(d.error());
    // An empty or longer delimiter string is an error. NIL leaves the delimiter unset.
    if (d->size() != 1) return malformed("LIST delimiter is not one character");
    e.delimiter = (*d)[0];
  }
  if (auto s = r.sp(); !s) return std::unexpected(s.error());
  auto name = r.astring();
  if (!name) return std::unexpected(name.error());
  e.name = std::move(*name);
  if (!r.at_end()) {
    if (auto s = r.sp(); !s) return std::unexpected(s.error());
    if (auto v = r.skip_value(); !v) return std::unexpected(v.error());
    if (!r.at_end()) return malformed("text after LIST data");
  }
  return e;
}

// RFC 3501 section 7 (response-data): "*" SP (resp-cond-state / resp-cond-bye /
// mailbox-data / message-data / capability-data).
std::expected<Response, std::string> parse_untagged(Reader& r) {
  if (auto s = r.sp(); !s) return std::unexpected(s.error());
  // A leading digit means message data. "* 23 EXISTS" becomes Numbered{23, "EXISTS"} with the rest
  // of the line ignored, and "* 5 FETCH (…)" goes to parse_fetch with 5 as the sequence number.
  // The number is bounded to 32 bits, so the casts keep its value.
  if (r.peek() >= '0' && r.peek() <= '9') {
    auto n = r.number();
    if (!n) return std::unexpected(n.error());
    if (auto s = r.sp(); !s) return std::unexpected(s.error());
    auto word = r.atom();
    if (!word) return std::unexpected(word.error());
    if (iequals(*word, "FETCH")) return parse_fetch(r, static_cast<std::uint32_t>(*n));
    Numbered out;
    out.number = static_cast<std::uint32_t>(*n);
    out.name = std::string(*word);
    // The name is upper-cased here, but Other names below keep the server's case.
    for (char& c : out.name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    r.skip_rest();
    return out;
  }
  // Without a number the first word decides. Status words become StatusResponse, SEARCH, LIST and
  // LSUB are parsed, and anything else becomes Other with its name as sent and the rest as text.
  // For example, "* CAPABILITY IMAP4rev1 MOVE" gives name "CAPABILITY" and text "IMAP4rev1 MOVE".
  auto word = r.atom();
  if (!word) return std::unexpected(word.error());
  if (auto st = status_word(*word)) return StatusResponse{*st, status_text(r)};
  if (iequals(*word, "SEARCH")) return parse_search(r);
  if (iequals(*word, "LIST") || iequals(*word, "LSUB")) return parse_list(r);
  Other o;
  o.name = std::string(*word);
  r.eat(' ');
  o.text = std::string(r.rest());
  return o;
}

}  // namespace

// The wire spelling of each status. "?" comes only for a value outside the enumeration.
std::string_view status_name(Status status) {
  switch (status) {
    case Status::Ok:
      return "OK";
    case Status::No:
      return "NO";
    case Status::Bad:
      return "BAD";
    case Status::PreAuth:
      return "PREAUTH";
    case Status::Bye:
      return "BYE";
  }
  return "?";
}

// RFC 3501 section 9 (date-time): DQUOTE date-day-fixed "-" date-month "-"
// date-year SP time SP zone DQUOTE; the quotes are already gone.
std::expected<std::int64_t, std::string> parse_internal_date(std::string_view t) {
  // Accepts "17-Jul-1996 02:44:25 -0700" and the space-padded " 7-Jul-1996 …". A 25-character text
  // with a one-digit day gets a leading '0' to match the 26-character layout, so from here on
  // every field sits at a fixed offset.
  auto bad = [] { return Err("malformed server response: bad INTERNALDATE"); };
  std::string padded;
  if (t.size() == 25) {  // "1-Jan-…" without padding
    padded = "0";
    padded.append(t);
    t = padded;
  }
  if (t.size() != 26 || t[2] != '-' || t[6] != '-' || t[11] != ' ' || t[14] != ':' ||
      t[17] != ':' || t[20] != ' ')
    return bad();
  // Reads exactly len characters as a decimal int and fails unless all of them are consumed.
  auto num = [&](std::size_t at, std::size_t len, int& out) {
    auto [ptr, ec] = std::from_chars(t.data() + at, t.data() + at + len, out);
    return ec == std::errc{} && ptr == t.data() + at + len;
  };
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, zh = 0, zm = 0;
  // A leading space is the padded form of a one-digit day.
  if (t[0] == ' ') {
    if (!num(1, 1, day)) return bad();
  } else if (!num(0, 2, day)) {
    return bad();
  }
  static constexpr std::array<std::string_view, 12> months = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = 0;
  // Month names match in any case. No match leaves month at 0, which the next check rejects.
  for (int i = 0; i < 12; ++i)
    if (iequals(t.substr(3, 3), months[static_cast<std::size_t>(i)])) month = i + 1;
  if (month == 0 || !num(7, 4, year) || !num(12, 2, hour) || !num(15, 2, minute) ||
      !num(18, 2, second) || (t[21] != '+' && t[21] != '-') || !num(22, 2, zh) || !num(24, 2, zm))
    return bad();
  // Fields are checked one by one, and second may be 60 for a leap second.
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || zm > 59) return bad();
  // Days from the civil date (proleptic Gregorian), H. Hinnant's method.
  const int y = year - (month <= 2);
  // Worked example for 1-Jan-1970: month 1 moves y to 1969, giving era 4, yoe 369 and doy
  // (153*10+2)/5 = 306. Then doe = 369*365 + 92 - 3 + 306 = 135080, and days = 4*146097 + 135080 -
  // 719468 = 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
  const std::int64_t offset = (zh * 60 + zm) * 60;
  // The zone gives local time, so it is taken out. For "-0700" the offset is 25200 and is added,
  // which turns 02:44:25 local into 09:44:25 UTC; a '+' zone is subtracted.
  secs += (t[21] == '+') ? -offset : offset;
  return secs;
}

// RFC 3501 section 7 and 9 (response = *(continue-req / response-data) response-done).
std::expected<Response, std::string> parse_response(std::string_view frame) {
  // The first byte decides. '+' is a continuation request whose text is everything after an
  // optional space, '*' is untagged data, and anything else must be a tag.
  Reader r(frame);
  if (r.eat('+')) {
    r.eat(' ');
    return Continuation{std::string(r.rest())};
  }
  if (r.eat('*')) return parse_untagged(r);
  // tag = 1*<any ASTRING-CHAR except "+">
  auto tag = r.atom();
  if (!tag) return malformed("expected a tag");
  // atom() accepts '+', which a tag may not contain, so it is rejected separately.
  if (tag->find('+') != std::string_view::npos) return malformed("bad tag");
  if (auto s = r.sp(); !s) return std::unexpected(s.error());
  auto word = r.atom();
  if (!word) return std::unexpected(word.error());
  auto st = status_word(*word);
  // A tagged completion carries only OK, NO or BAD. PREAUTH and BYE are untagged only, so a tagged
  // one makes the frame an error.
  if (!st || *st == Status::PreAuth || *st == Status::Bye) return malformed("bad tagged status");
  return Tagged{std::string(*tag), *st, status_text(r)};
}

// RFC 3501 section 7.1: resp-text = ["[" resp-text-code "]" SP] text.
std::optional<ResponseCode> response_code(std::string_view text) {
  // Example: "[CAPABILITY IMAP4rev1 AUTH=PLAIN] Ready" gives name "CAPABILITY" and args "IMAP4rev1
  // AUTH=PLAIN", and "[ALERT] Disk full" gives "ALERT" with empty args. The code ends at the first
  // ']'. Text that does not start with '[', has no ']', or is "[]" gives nothing.
  if (text.empty() || text.front() != '[') return std::nullopt;
  const std::size_t close = text.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inside = text.substr(1, close - 1);
  const std::size_t space = inside.find(' ');
  ResponseCode code;
  code.name = std::string(inside.substr(0, space));
  for (char& c : code.name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (space != std::string_view::npos) code.args = std::string(inside.substr(space + 1));
  if (code.name.empty()) return std::nullopt;
  return code;
}

// RFC 3501 section 7.2.1: capability-data = "CAPABILITY" *(SP capability).
std::vector<std::string> capability_names(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // Any run of spaces separates names, and no empty names come from leading or trailing spaces: "
  // imap4rev1  move" gives "IMAP4REV1" and "MOVE".
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ') ++end;
    if (end > at) {
      std::string name(text.substr(at, end - at));
      for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      out.push_back(std::move(name));
    }
    at = end;
  }
  return out;
}

// RFC 2342 section 5: Namespace = nil / "(" 1*( "(" string SP (<"> QUOTED_CHAR
// <"> / nil) *(Namespace_Response_Extension) ")" ) ")"; personal first.
std::expected<std::optional<NamespacePrefix>, std::string> personal_namespace(
    std::string_view text) {
  // Only the first entry of the personal list is read, and whatever follows it is left unread.
  // Example: "(("INBOX." ".")) NIL NIL" gives prefix "INBOX." and delimiter '.'. "NIL" gives
  // nothing, and a NIL delimiter leaves the delimiter unset.
  Reader r(text);
  if (r.nil()) return std::nullopt;
  if (!r.eat('(') || !r.eat('(')) return malformed("expected a namespace list");
  auto prefix = r.string();
  if (!prefix) return std::unexpected(prefix.error());
  if (auto s = r.sp(); !s) return std::unexpected(s.error());
  NamespacePrefix out;
  out.prefix = std::move(*prefix);
  if (!r.nil()) {
    auto d = r.string();
    if (!d) return std::unexpected(d.error());
    if (d->size() != 1) return malformed("namespace delimiter is not one character");
    out.delimiter = (*d)[0];
  }
  return out;
}

}  // namespace mail::imap
