/*
 * Walks a parsed GMime tree depth first and sorts every leaf it reaches into body pieces or
 * attachments, then joins the pieces into one text body and, when any piece has HTML, one HTML
 * body. Walker::walk repairs each object's encoded-word headers, then hands it to multipart,
 * message_part or leaf, and all three write into the Walker's shared pieces, attachments and
 * named_inline_text. A multipart/alternative passes one Piece down by pointer, so the text leaves
 * beneath it fill that piece's slots instead of adding pieces of their own. collect_body_parts
 * runs the walk once from depth 0 and only then reads the three collections.
 */
#include "message/reading/body_parts.h"

#include "message/reading/charset.h"
#include "message/reading/content_type.h"
#include "message/reading/encoded_words.h"
#include "message/reading/gmime_support.h"
#include "message/reading/html_text.h"
#include "message/reading/part_names.h"
#include "model/record/text.h"
#include "text_codec/ascii.h"
#include "text_codec/html_escape.h"

namespace mail {

using detail::decoded_bytes;
using detail::decoded_text;
using detail::from_c;
using detail::normalize_newlines;
using detail::object_bytes;

namespace {

// The root is depth 0; objects nested deeper than 64 levels are not visited, so they end up
// neither in the body nor among the attachments.
constexpr int max_depth = 64;

// One body piece: a lone text part fills one slot, while an alternative may fill both.
struct Piece {
  std::optional<std::string> text;
  std::optional<std::string> html;
};

enum class LeafKind { Plain, Html, Other };

bool is_attachment_disposition(GMimeObject* obj) {
  GMimeContentDisposition* disp = g_mime_object_get_content_disposition(obj);
  return disp != nullptr && g_mime_content_disposition_is_attachment(disp);
}

// The file name the part carries (Content-Disposition "filename", else
// Content-Type "name"), or empty.
std::string carried_name(GMimeObject* obj) {
  // Leaves use GMime's part filename lookup; multiparts and message parts read the disposition
  // filename and then the Content-Type name themselves.
  const char* name = nullptr;
  if (GMIME_IS_PART(obj)) {
    name = g_mime_part_get_filename(GMIME_PART(obj));
  } else {
    name = g_mime_object_get_content_disposition_parameter(obj, "filename");
    if (name == nullptr) name = g_mime_object_get_content_type_parameter(obj, "name");
  }
  std::string filename = from_c(name);
  // A name of only white space counts as none, so attach falls back to a name made from the
  // content type.
  if (trim_unicode(filename).empty()) return {};
  return filename;
}

// An RFC 2045 token: at least one printable ASCII character, with no space, control character,
// DEL, 8-bit byte or tspecial among them.
bool is_token(std::string_view t) {
  if (t.empty()) return false;
  for (unsigned char c : t) {
    if (c <= ' ' || c >= 0x7F ||
        std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

// NB: a Content-Type that is not "type/subtype" ("text" alone, "<html>") is
// read by GMime as application/octet-stream. RFC 2045 §5.2 makes such a part
// text/plain, which is also what the sender of "text" meant.
bool declares_unreadable_type(GMimeObject* obj) {
  const char* raw = g_mime_object_get_header(obj, "Content-Type");
  if (raw == nullptr) return false;
  std::string_view v = trim_unicode(raw);
  v = trim_unicode(v.substr(0, v.find(';')));
  const std::size_t slash = v.find('/');
  // With no slash, "text" or "<html>" is unreadable and so read as plain text; "text / html"
  // passes, because both halves are trimmed before the token test.
  if (slash == std::string_view::npos) return true;
  return !is_token(trim_unicode(v.substr(0, slash))) ||
         !is_token(trim_unicode(v.substr(slash + 1)));
}

LeafKind leaf_kind(GMimeObject* obj) {
  GMimeContentType* ct = g_mime_object_get_content_type(obj);
  if (ct != nullptr && g_mime_content_type_is_type(ct, "text", "plain")) return LeafKind::Plain;
  if (ct != nullptr && g_mime_content_type_is_type(ct, "text", "html")) return LeafKind::Html;
  // This runs only after GMime's own type tests, so a type GMime reads as text/plain or text/html
  // never reaches it; a well-formed other type such as image/png stays Other.
  if (declares_unreadable_type(obj)) return LeafKind::Plain;
  return LeafKind::Other;
}

// A name for a part that carries none, from what it holds.
std::string nameless_part_name(GMimeObject* obj) {
  GMimeContentType* ct = g_mime_object_get_content_type(obj);
  if (ct != nullptr) {
    if (g_mime_content_type_is_type(ct, "message", "delivery-status")) return "delivery-status.txt";
    if (g_mime_content_type_is_type(ct, "message", "disposition-notification"))
      return "disposition-notification.txt";
    if (g_mime_content_type_is_type(ct, "text", "rfc822-headers") ||
        g_mime_content_type_is_type(ct, "message", "rfc822-headers"))
      return "message-headers.txt";
  }
  return "attachment.bin";
}

// The content type comes from the file name alone, so a part named "x.pdf" becomes application/pdf
// whatever its header says; downloaded is false for empty content.
AttachmentRecord make_attachment(std::string filename, std::vector<std::uint8_t> content) {
  AttachmentRecord a;
  a.content_type = mime_from_name(filename);
  a.filename = std::move(filename);
  a.content = std::move(content);
  a.size = a.content.size();
  a.downloaded = !a.content.empty();
  return a;
}

struct Walker {
  std::vector<Piece> pieces;
  std::vector<AttachmentRecord> attachments;
  // The first inline text part that carries a file name: shown as the body
  // too when the message has no other.
  std::optional<Piece> named_inline_text;

  void attach(GMimeObject* obj, std::string name, std::vector<std::uint8_t> content) {
    if (name.empty()) name = nameless_part_name(obj);
    attachments.push_back(make_attachment(std::move(name), std::move(content)));
  }

  void message_part(GMimeObject* obj) {
    // An attached message travels whole, as its own bytes.
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
    // Without a carried name, the inner message's subject names it, or an empty subject when the
    // inner message or its Subject is missing; a missing inner message is attached with no bytes.
    std::string name = carried_name(obj);
    if (name.empty()) {
      const char* subject = inner ? g_mime_message_get_subject(inner) : nullptr;
      name = message_file_name(subject ? from_c(subject) : std::string());
    }
    const std::string bytes = inner ? object_bytes(GMIME_OBJECT(inner)) : std::string();
    attachments.push_back(
        make_attachment(std::move(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  }

  void multipart(GMimeObject* obj, int depth, Piece* alternative) {
    GMimeMultipart* mp = GMIME_MULTIPART(obj);
    const int n = g_mime_multipart_get_count(mp);
    if (n == 0) {
      // NB: the boundary never appears (or none was declared): GMime keeps
      // everything as the preface. It is the text the sender wrote.
      const char* prologue = g_mime_multipart_get_prologue(mp);
      // An empty charset label makes to_utf8 keep valid UTF-8 and read anything else as
      // Windows-1252.
      std::string text = normalize_newlines(detail::to_utf8(prologue ? prologue : "", ""));
      if (!trim_unicode(text).empty()) {
        // Inside an alternative, the prologue fills the text slot only while it is still empty;
        // otherwise it becomes a piece of its own.
        if (alternative != nullptr && !alternative->text)
          alternative->text = std::move(text);
        else
          pieces.push_back(Piece{std::move(text), std::nullopt});
      }
      return;
    }
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    const bool is_alternative =
        ct != nullptr && g_mime_content_type_is_type(ct, "multipart", "alternative");
    // Only the outermost alternative opens a piece; an alternative or any other multipart below it
    // passes the same pointer on, so every text leaf under it shares that one piece.
    if (is_alternative && alternative == nullptr) {
      Piece piece;
      for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(mp, i), depth + 1, &piece);
      // An alternative whose children all became attachments adds no piece.
      if (piece.text || piece.html) pieces.push_back(std::move(piece));
      return;
    }
    for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(mp, i), depth + 1, alternative);
  }

  void leaf(GMimeObject* obj, Piece* alternative) {
    GMimePart* part = GMIME_PART(obj);
    const LeafKind kind = leaf_kind(obj);
    std::string name = carried_name(obj);
    // Non-text types and anything with an attachment disposition are attached, even when they are
    // text.
    if (kind == LeafKind::Other || is_attachment_disposition(obj)) {
      attach(obj, std::move(name), decoded_bytes(part));
      return;
    }
    // A named text part is always attached and never becomes a piece; only the first one is kept,
    // as a fallback body.
    if (!name.empty()) {
      if (!named_inline_text) {
        Piece p;
        (kind == LeafKind::Plain ? p.text : p.html) = decoded_text(part);
        named_inline_text = std::move(p);
      }
      attach(obj, std::move(name), decoded_bytes(part));
      return;
    }
    std::string text = decoded_text(part);
    if (alternative != nullptr) {
      std::optional<std::string>& slot =
          kind == LeafKind::Plain ? alternative->text : alternative->html;
      // The first text/plain and the first text/html win their slots; later ones of the same kind
      // are attached under a name from nameless_part_name, which gives "attachment.bin" for text.
      if (!slot) {
        slot = std::move(text);
      } else {
        // A second alternative of the same type is kept as a file.
        attach(obj, std::string(), decoded_bytes(part));
      }
      return;
    }
    Piece p;
    (kind == LeafKind::Plain ? p.text : p.html) = std::move(text);
    pieces.push_back(std::move(p));
  }

  void walk(GMimeObject* obj, int depth, Piece* alternative) {
    // Headers are repaired on each object before any of its names, types or subject are read
    // below.
    if (obj == nullptr || depth > max_depth) return;
    repair_encoded_words(obj);
    if (GMIME_IS_MULTIPART(obj)) {
      multipart(obj, depth, alternative);
    } else if (GMIME_IS_MESSAGE_PART(obj)) {
      message_part(obj);
    } else if (GMIME_IS_PART(obj)) {
      leaf(obj, alternative);
    }
  }
};

// pre-wrap keeps the text's line breaks and spacing while letting long lines wrap; the text is
// HTML-escaped first.
std::string as_preformatted(std::string_view text) {
  std::string out = "<pre style=\"white-space:pre-wrap\">";
  text_codec::append_html_escaped(out, text, false);
  out += "</pre>";
  return out;
}

}  // namespace

void repair_encoded_words(GMimeObject* obj) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(obj);
  if (headers == nullptr) return;
  const int n = g_mime_header_list_get_count(headers);
  // A header's raw value is replaced only when rejoin_base64_words returns a rewrite; the others
  // stay as they are.
  for (int i = 0; i < n; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    if (raw == nullptr) continue;
    if (auto repaired = rejoin_base64_words(raw))
      g_mime_header_set_raw_value(header, repaired->c_str());
  }
}

BodyParts collect_body_parts(GMimeObject* root) {
  Walker w;
  w.walk(root, 0, nullptr);
  // The named inline text becomes the body only when the walk found no other piece.
  if (w.pieces.empty() && w.named_inline_text) w.pieces.push_back(std::move(*w.named_inline_text));

  BodyParts out;
  out.attachments = std::move(w.attachments);
  if (w.pieces.empty()) return out;
  // The common case, one piece, keeps its parts exactly as decoded.
  if (w.pieces.size() == 1) {
    Piece& p = w.pieces.front();
    out.text = p.text ? std::move(*p.text) : html_to_text(p.html.value_or(""));
    out.html = std::move(p.html);
    return out;
  }
  // Pieces of HTML with nothing in them do not make the message an HTML one.
  bool any_html = false;
  for (const Piece& p : w.pieces) any_html = any_html || (p.html && !trim_unicode(*p.html).empty());
  std::string text;
  std::string html;
  for (const Piece& p : w.pieces) {
    std::string piece_text = p.text ? *p.text : html_to_text(p.html.value_or(""));
    // Trailing newlines are trimmed before each blank-line separator, and an empty piece text adds
    // no separator: "Hi\n" followed by "Bye" gives "Hi\n\nBye".
    if (!text.empty() && !piece_text.empty()) {
      while (!text.empty() && text.back() == '\n') text.pop_back();
      text += "\n\n";
    }
    text += piece_text;
    if (any_html) {
      std::string piece_html;
      // Each piece gives its non-blank HTML, else its text as preformatted HTML, else nothing; the
      // results are joined by single newlines.
      if (p.html && !trim_unicode(*p.html).empty())
        piece_html = *p.html;
      else if (p.text)
        piece_html = as_preformatted(*p.text);
      if (!piece_html.empty()) {
        if (!html.empty()) html += "\n";
        html += piece_html;
      }
    }
  }
  out.text = std::move(text);
  // Without any non-blank HTML piece the message has text only, and html stays absent.
  if (any_html) out.html = std::move(html);
  return out;
}

}  // namespace mail
