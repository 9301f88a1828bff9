#include "message/reading/encoded_words.h"

#include <vector>

#include "text_codec/ascii.h"
#include "text_codec/base64.h"

namespace mail {

namespace {

// One "=?charset?B?payload?=" found in the text (RFC 2047 §2).
struct Word {
  std::size_t begin = 0;  // offset of "=?"
  std::size_t end = 0;    // offset after "?="
  std::string_view charset;
  std::string_view payload;
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The base64 word starting at `at`, if one does.
std::optional<Word> word_at(std::string_view text, std::size_t at) {
  if (text.compare(at, 2, "=?") != 0) return std::nullopt;
  const std::size_t q1 = text.find('?', at + 2);
  if (q1 == std::string_view::npos || q1 == at + 2 || q1 + 2 >= text.size()) return std::nullopt;
  if ((text[q1 + 1] != 'b' && text[q1 + 1] != 'B') || text[q1 + 2] != '?') return std::nullopt;
  const std::size_t payload_begin = q1 + 3;
  const std::size_t close = text.find("?=", payload_begin);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view charset = text.substr(at + 2, q1 - at - 2);
  const std::string_view payload = text.substr(payload_begin, close - payload_begin);
  for (char c : charset)
    if (is_space(c) || c == '?') return std::nullopt;
  for (char c : payload)
    if (is_space(c)) return std::nullopt;
  return Word{at, close + 2, charset, payload};
}

bool needs_padding(const Word& w) {
  return w.payload.size() % 4 != 0;
}

bool ends_in_padding(const Word& w) {
  return !w.payload.empty() && w.payload.back() == '=';
}

// Rewrites one run of words of the same charset; false when a payload is not
// base64 (then the run stays as written).
bool rewrite_run(const std::vector<Word>& run, std::string& out) {
  std::string bytes;
  for (const Word& w : run) {
    auto decoded = text_codec::base64_decode_lenient(w.payload);
    if (!decoded) return false;
    bytes += *decoded;
  }
  out += "=?";
  out += run.front().charset;
  out += "?B?";
  out += text_codec::base64_encode(bytes);
  out += "?=";
  return true;
}

}  // namespace

std::optional<std::string> rejoin_base64_words(std::string_view value) {
  // Cheap test first: almost every header has no base64 word at all.
  bool any = false;
  for (std::size_t q = value.find('?'); q != std::string_view::npos && q + 2 < value.size();
       q = value.find('?', q + 1)) {
    if ((value[q + 1] == 'b' || value[q + 1] == 'B') && value[q + 2] == '?') {
      any = true;
      break;
    }
  }
  if (!any) return std::nullopt;

  std::string out;
  bool changed = false;
  std::size_t copied = 0;  // value[0, copied) is already in `out`
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t start = value.find("=?", pos);
    if (start == std::string_view::npos) break;
    auto first = word_at(value, start);
    if (!first) {
      pos = start + 2;
      continue;
    }
    std::vector<Word> run{*first};
    std::size_t next = first->end;
    for (;;) {
      std::size_t gap = next;
      while (gap < value.size() && is_space(value[gap])) ++gap;
      if (gap == next) break;  // words must be separated by white space to be adjacent
      auto w = word_at(value, gap);
      if (!w || !text_codec::iequals(w->charset, run.front().charset)) break;
      run.push_back(*w);
      next = w->end;
    }
    bool repair = false;
    for (std::size_t i = 0; i < run.size(); ++i)
      if (needs_padding(run[i]) || (i + 1 < run.size() && ends_in_padding(run[i]))) repair = true;
    if (repair) {
      std::string rewritten;
      if (rewrite_run(run, rewritten)) {
        out.append(value.substr(copied, run.front().begin - copied));
        out += rewritten;
        copied = run.back().end;
        changed = true;
      }
    }
    pos = run.back().end;
  }
  if (!changed) return std::nullopt;
  out.append(value.substr(copied));
  return out;
}

}  // namespace mail
