/*
 * Checks that build_record turns raw message bytes into a MessageRecord: bodies decoded from each
 * transfer encoding and charset into UTF-8 text, headers and address lists filled in order,
 * attachments named and typed, and fallbacks used when headers are missing. Most tests load a
 * corpus file through build, which always passes Archive, read, not starred and 777 as the
 * fallback time, so expectations can name those values; the rest build raw text inline. The file
 * also pins stable_message_id's hashing and randomness, and html_to_text's layout and its cut of
 * deep nesting.
 */
#include "message/reading/record_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "message/reading/html_text.h"
#include "model/record/stable_id.h"
#include "model/record/text.h"

namespace mail {
namespace {

// Reads a corpus file as raw bytes; the non-empty check reports a missing or misnamed file
// directly instead of leaving a confusing parse result.
std::string corpus(const std::string& name) {
  std::ifstream in(std::string(ZARN_SOURCE_DIR) + "/tests/unit/mime/corpus/" + name,
                   std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  EXPECT_FALSE(ss.str().empty()) << name;
  return ss.str();
}

// Parses with fixed arguments (Archive, read, not starred, 777 as the current time); on failure it
// records the error and returns an empty record, so the remaining expectations still report.
MessageRecord build(const std::string& name, std::optional<std::int64_t> internal = std::nullopt) {
  auto r = build_record(corpus(name), FolderRole::Archive, true, false, internal, 777);
  EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error());
  return r.value_or(MessageRecord{});
}

TEST(RecordBuilder, DecodesBodiesFromEveryTransferEncodingAndCharset) {
  struct Case {
    const char* file;
    const char* text;
  } cases[] = {
      {"quoted-printable-body.eml",
       "Café au lait at ten — a long line that is soft-wrapped by the encoder so it continues "
       "here.\nSecond line= \n"},
      {"base64-body.eml", "Grüße aus Köln!\nZweite Zeile — mit Gedankenstrich.\n"},
      {"latin1-body.eml", "Voilà, un café très noir à 5 °C.\n"},
      {"windows-1252-body.eml", "“Smart quotes” cost 5 € – really…\n"},
  };
  // Each body must decode to exactly this UTF-8 text, trailing newline included, whatever its
  // transfer encoding and source charset.
  for (const auto& c : cases) EXPECT_EQ(build(c.file).text, c.text) << c.file;
}

TEST(RecordBuilder, FillsHeadersAndAddressesInOrder) {
  const auto r = build("quoted-printable-body.eml");
  // Address holds the email first and the optional display name second.
  EXPECT_EQ(r.from, (Address{"ada@example.org", "Ada Example"}));
  ASSERT_EQ(r.to.size(), 2u);
  EXPECT_EQ(r.to[0], (Address{"bo@example.net", "Bo Example"}));
  // An address without a display name leaves name empty rather than copying the email into it.
  EXPECT_EQ(r.to[1], (Address{"carol@example.com", std::nullopt}));
  ASSERT_EQ(r.cc.size(), 1u);
  // The quoted comma stays inside the name instead of splitting the Cc list into two addresses.
  EXPECT_EQ(r.cc[0].name, "Dee, Team");
  EXPECT_EQ(r.subject, "Quoted-printable body");
  // message_id is stored without angle brackets, while the id is hashed here from the bracketed
  // form; both agree because stable_message_id strips brackets before hashing.
  EXPECT_EQ(r.message_id, "qp-1@example.org");
  EXPECT_EQ(r.id, stable_message_id("<qp-1@example.org>"));
  // Tue, 03 Mar 2026 09:05:00 +0000
  EXPECT_EQ(r.date, 1772528700 / 60);
  EXPECT_TRUE(r.read);
  EXPECT_FALSE(r.starred);
  EXPECT_EQ(r.folder, FolderRole::Archive);
  EXPECT_TRUE(r.labels.empty());
  EXPECT_FALSE(r.html.has_value());
}

TEST(RecordBuilder, DecodesEncodedWordsAndParameterEncodings) {
  const auto r = build("encoded-words.eml");
  // Both encoded-word headers decode to UTF-8, so the subject and the sender's name match the
  // accented text exactly.
  EXPECT_EQ(r.subject, "Räksmörgås and été");
  EXPECT_EQ(r.from.name, "Åsa Exempel");
  ASSERT_EQ(r.attachments.size(), 2u);
  EXPECT_EQ(r.attachments[0].filename, "Räkning.pdf");
  EXPECT_EQ(r.attachments[0].content_type, "application/pdf");
  // The second filename comes from a parameter encoding and keeps its space and accented letters.
  EXPECT_EQ(r.attachments[1].filename, "übersicht März.csv");
  EXPECT_EQ(r.attachments[1].content_type, "text/csv");
  const std::string csv(r.attachments[1].content.begin(), r.attachments[1].content.end());
  // Attachment content keeps its decoded bytes unchanged, CRLF included, with no newline
  // conversion.
  EXPECT_EQ(csv, "a,b\r\n1,2");
}

TEST(RecordBuilder, RendersHtmlOnlyMailAsTextAndKeepsTheHtml) {
  const auto r = build("html-only.eml");
  // Headings and paragraphs are parted by a blank line, br gives a single newline, list items
  // become dash lines, and runs of spaces collapse to one.
  EXPECT_EQ(r.text,
            "Weekly news\n\nFirst paragraph with bold text.\n\nSecond\nline two\n\n- one\n- two");
  ASSERT_TRUE(r.html.has_value());
  // The html field keeps the source markup as it arrived, repeated spaces included.
  EXPECT_NE(r.html->find("<h1>Weekly   news</h1>"), std::string::npos);
  // Script, style and title text never reaches the rendered text.
  EXPECT_EQ(r.text.find("alert"), std::string::npos);
  EXPECT_EQ(r.text.find("color"), std::string::npos);
  EXPECT_EQ(r.text.find("Ignored title"), std::string::npos);
}

TEST(RecordBuilder, TakesPlainAndHtmlFromAlternativeInsideMixed) {
  const auto r = build("alternative-in-mixed.eml");
  EXPECT_EQ(r.text, "Plain version of the body.");
  EXPECT_EQ(r.html, "<p>HTML <i>version</i> of the body.</p>");
  ASSERT_EQ(r.attachments.size(), 2u);
  // The extension decides the type, not the part's own header.
  EXPECT_EQ(r.attachments[0].filename, "report.PDF");
  EXPECT_EQ(r.attachments[0].content_type, "application/pdf");
  // Content holds the decoded bytes and size equals their count, 6 here.
  EXPECT_EQ(r.attachments[0].content, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(r.attachments[0].size, 6u);
  // A part whose bytes are held in the record is marked downloaded and carries no content_key.
  EXPECT_TRUE(r.attachments[0].downloaded);
  EXPECT_FALSE(r.attachments[0].content_key.has_value());
  // A nameless inline image.
  EXPECT_EQ(r.attachments[1].filename, "attachment.bin");
  // Without a name the part gets the fallback filename and the generic binary type.
  EXPECT_EQ(r.attachments[1].content_type, "application/octet-stream");
  EXPECT_EQ(r.attachments[1].size, 8u);
}

TEST(RecordBuilder, KeepsAnAttachedMessageWholeAndFollowsInReplyTo) {
  const auto r = build("rfc822-attachment.eml");
  EXPECT_EQ(r.text, "Forwarding the original below.");
  ASSERT_EQ(r.attachments.size(), 1u);
  // An attached message becomes one attachment whose content is the whole inner message, headers
  // and body together.
  EXPECT_EQ(r.attachments[0].filename, "original.eml");
  const std::string inner(r.attachments[0].content.begin(), r.attachments[0].content.end());
  EXPECT_NE(inner.find("Subject: the original"), std::string::npos);
  EXPECT_NE(inner.find("Inner body text."), std::string::npos);
  // The first id of In-Reply-To wins over References.
  EXPECT_EQ(r.in_reply_to, "first@example.com");
  // References keeps its ids in header order, without brackets.
  EXPECT_EQ(r.references, (std::vector<std::string>{"root@example.com", "first@example.com"}));
}

TEST(RecordBuilder, KeepsTheReferencesIdsInOrder) {
  // Header snippets and the ids they should give: nothing for no header, for text with no
  // bracketed id, and for In-Reply-To alone, which never fills references.
  const struct {
    const char* headers;
    std::vector<std::string> references;
  } cases[] = {
      {"", {}},
      {"References: <a@x.org>\r\n", {"a@x.org"}},
      // Folded over lines, with comments and odd spacing.
      {"References: <a@x.org>\r\n (the root)  <b@x.org>\r\n\t<c@x.org>\r\n",
       {"a@x.org", "b@x.org", "c@x.org"}},
      {"References: not an id at all\r\n", {}},
      {"In-Reply-To: <p@x.org>\r\n", {}},
  };
  // Each case appends its snippet after the same From, Subject and Message-ID, so only that header
  // varies.
  for (const auto& c : cases) {
    const std::string raw =
        std::string("From: a@x.org\r\nSubject: s\r\nMessage-ID: <m@x.org>\r\n") + c.headers +
        "\r\nbody\r\n";
    auto r = build_record(raw, FolderRole::Inbox, false, false, std::nullopt, 0);
    ASSERT_TRUE(r) << c.headers;
    EXPECT_EQ(r->references, c.references) << c.headers;
  }
}

TEST(RecordBuilder, FallsBackForMissingFromSubjectIdAndDate) {
  // With no From header the sender falls back to unknown@unknown with no name.
  const auto no_from = build("missing-from.eml");
  EXPECT_EQ(no_from.from, (Address{"unknown@unknown", std::nullopt}));
  EXPECT_EQ(no_from.in_reply_to, "c@example.com");  // last References id
  EXPECT_EQ(no_from.references.size(), 3u);
  EXPECT_EQ(no_from.date, 777);  // no Date header: now

  // Two builds of the same file without a Message-ID are compared to show each build draws its own
  // id.
  const auto a = build("missing-message-id.eml");
  const auto b = build("missing-message-id.eml");
  EXPECT_FALSE(a.message_id.has_value());
  EXPECT_NE(a.id, b.id);  // a fresh id on every fetch
  // The high nibble of byte 6 is the UUID version; 4 marks a random id.
  EXPECT_EQ(a.id.bytes[6] >> 4, 4);
  EXPECT_EQ(a.subject, "(no subject)");
  EXPECT_TRUE(a.to.empty());   // an empty group
  ASSERT_EQ(a.cc.size(), 2u);  // group members
  EXPECT_EQ(a.cc[1].email, "two@example.com");
}

TEST(RecordBuilder, KeepsWhatArrivedOfATruncatedMessage) {
  // A message cut off inside its attachment still gives its body and the part, with whatever bytes
  // arrived.
  const auto r = build("truncated.eml");
  EXPECT_EQ(r.text, "The body made it.");
  ASSERT_EQ(r.attachments.size(), 1u);
  EXPECT_EQ(r.attachments[0].filename, "archive.zip");
  EXPECT_EQ(r.attachments[0].content_type, "application/zip");
  EXPECT_GT(r.attachments[0].size, 0u);
  // -0500: 15:00 UTC.
  EXPECT_EQ(r.date, 1773154800 / 60);
}

TEST(RecordBuilder, InternalDateWinsOverTheDateHeader) {
  // The internal date is used as given, negative values included, and the Date header is not
  // consulted.
  EXPECT_EQ(build("base64-body.eml", 42).date, 42);
  EXPECT_EQ(build("base64-body.eml", -5).date, -5);
}

TEST(RecordBuilder, DateBeforeTheEpochTruncatesTowardZero) {
  const std::string raw =
      "From: a@example.com\r\nDate: Wed, 31 Dec 1969 23:59:30 +0000\r\nSubject: old\r\n\r\nx\r\n";
  // 9 is passed as the fallback time, so a result of 0 comes from the Date header rather than the
  // fallback.
  auto r = build_record(raw, FolderRole::Inbox, false, false, std::nullopt, 9);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->date, 0);  // -30 s / 60 truncates to 0
}

TEST(RecordBuilder, SkipsBytesThatAreNotAMessage) {
  // Empty input, a line with no header, and raw binary (its length given because it holds a NUL)
  // must all give no record.
  for (std::string raw :
       {std::string(), std::string("hello world\n"), std::string("\x00\x01\x02\xff\xfe", 5)}) {
    auto r = build_record(raw, FolderRole::Inbox, false, false, std::nullopt, 0);
    EXPECT_FALSE(r.has_value()) << raw;
  }
}

TEST(RecordBuilder, UndecodableBytesStillGiveValidUtf8) {
  const std::string raw =
      "From: =?bogus-charset?Q?x=FF?= <a@example.com>\r\nSubject: \xff\xfe bad\r\n"
      "Content-Type: text/plain; charset=no-such-charset\r\n\r\n\xc3\x28 body \xff\r\n";
  auto r = build_record(raw, FolderRole::Inbox, false, false, std::nullopt, 0);
  ASSERT_TRUE(r);
  // utf8_sanitize leaving each field unchanged shows the field is already valid UTF-8 despite the
  // unknown charsets and stray bytes.
  for (const std::string& s : {r->from.email, r->from.name.value_or(""), r->subject, r->text})
    EXPECT_EQ(utf8_sanitize(s), s) << s;
  // The readable part of the body survives between the invalid bytes.
  EXPECT_NE(r->text.find("body"), std::string::npos);
}

TEST(StableMessageId, IgnoresBracketsAndSurroundingSpace) {
  // Surrounding whitespace and any number of enclosing brackets are stripped before hashing, so
  // all these forms give one id.
  const Uuid plain = stable_message_id("abc@example.com");
  EXPECT_EQ(stable_message_id("<abc@example.com>"), plain);
  EXPECT_EQ(stable_message_id("  <abc@example.com>\t"), plain);
  EXPECT_EQ(stable_message_id("<<abc@example.com>>"), plain);
  // A one-letter change in the id must give a different Uuid.
  EXPECT_NE(stable_message_id("abd@example.com"), plain);
}

TEST(StableMessageId, IsTheTwoFnvHashesBigEndian) {
  // FNV-1a of "a": standard basis gives 0xaf63dc4c8601ec8c.
  const Uuid id = stable_message_id("a");
  // to_string groups bytes as 8-4-4-4-12 hex digits, so the first 18 characters are the first 16
  // hex digits: the first hash written big-endian.
  EXPECT_EQ(id.to_string().substr(0, 18), "af63dc4c-8601-ec8c");
  // Second state: (0x0102030405060708 ^ 0x61) * 0x100000001b3 mod 2^64.
  std::uint64_t h = (0x0102030405060708ull ^ 0x61) * 0x100000001b3ull;
  char expect[17];
  // Seventeen chars hold the 16 hex digits plus the terminating NUL.
  std::snprintf(expect, sizeof expect, "%016llx", static_cast<unsigned long long>(h));
  const std::string text = id.to_string();
  // Characters 19 to 22 and 24 onward skip the dash at 23, giving the last 16 hex digits, which
  // must be the second hash.
  EXPECT_EQ(text.substr(19, 4) + text.substr(24), expect);
  // The empty text between brackets still hashes (it was not blank).
  EXPECT_EQ(stable_message_id("<>"), stable_message_id("<>"));
}

TEST(StableMessageId, BlankOrMissingGivesAFreshRandomId) {
  // A whitespace-only or absent id gives a fresh random id on each call, so two calls never match.
  EXPECT_NE(stable_message_id("   "), stable_message_id("   "));
  EXPECT_NE(stable_message_id(std::nullopt), stable_message_id(std::nullopt));
  // Version nibble 4 marks these fallback ids as random UUIDs.
  EXPECT_EQ(stable_message_id(" \t ").bytes[6] >> 4, 4);
}

TEST(HtmlToText, KeepsStructureAndDropsWhatIsNotShown) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>a</p><p>b</p>", "a\n\nb"},
      {"line<br>next<br><br>gap", "line\nnext\n\ngap"},
      {"<div>x</div><div>y</div>", "x\ny"},
      {"<pre>  keep\n    this</pre>", "  keep\n    this"},
      {"<script>var a = 1;</script><style>.x{}</style>seen", "seen"},
      {"a &amp; b &lt;c&gt;", "a & b <c>"},
      {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1 2\n3"},
      {"", ""},
  };
  // Each snippet must render to exactly this text; empty HTML gives empty text.
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

TEST(HtmlToText, HostileNestingIsCutNotFollowed) {
  // Nesting this deep would take the parser minutes and gigabytes.
  std::string html = "<p>kept</p>";
  // 50,000 unclosed div and span pairs go past the depth the parser follows; the text below is
  // dropped while the paragraph before it stays.
  for (int i = 0; i < 50000; ++i) html += "<div><span>";
  html += "too deep";
  EXPECT_EQ(html_to_text(html), "kept");

  // Ordinary depth, and many elements that close themselves, are untouched.
  std::string flat;
  // 3000 rounds of these elements must not trip the depth cut, so the nested div and b at the end
  // still render their text.
  for (int i = 0; i < 3000; ++i) flat += "<p>para<br><li>item<td>cell";
  flat += "<div><div><b>end</b></div></div>";
  EXPECT_NE(html_to_text(flat).find("end"), std::string::npos);
}

}  // namespace
}  // namespace mail
