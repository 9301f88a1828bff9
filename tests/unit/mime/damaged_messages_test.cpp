// Damaged messages that every established reader recovers are read, not
// refused or misread.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "message/reading/date_text.h"
#include "message/reading/header_repair.h"
#include "message/reading/record_builder.h"

namespace mail {
namespace {

// Reads a sample message as raw bytes; an empty result, from a missing file, is recorded as a
// failure naming the file.
std::string real_message(const std::string& name) {
  std::ifstream in(std::string(ZARN_SOURCE_DIR) + "/tests/unit/mime/corpus/real/" + name,
                   std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  EXPECT_FALSE(ss.str().empty()) << name;
  return ss.str();
}

// On a build error the error text is reported and a default record returned, so the checks below
// fail instead of reading an empty optional.
MessageRecord build(const std::string& raw) {
  auto r = build_record(raw, FolderRole::Inbox, false, false, std::nullopt, 7);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r.value_or(MessageRecord{});
}

TEST(DamagedMessages, RealMessagesAreRead) {
  {
    // A first header line that starts with white space must still be read as a header, giving
    // sender and subject.
    const auto r = build(real_message("first-header-line-indented.eml"));
    EXPECT_EQ(r.from, (Address{"james@makita.skynet", "James Hillyerd"}));
    EXPECT_EQ(r.subject, "plain text");
  }
  {
    // With no blank line ending the headers, the first line that is not a header must start the
    // body.
    const auto r = build(real_message("no-blank-line-after-headers.eml"));
    EXPECT_EQ(r.subject, "here's something interesting");
    EXPECT_EQ(r.text, "counter to RFC 2822, there's no separating newline here\n");
  }
  {
    // A part whose headers run straight into its content still yields its text, and the boundary
    // line must not leak into the body.
    const auto r = build(real_message("part-without-blank-line.eml"));
    EXPECT_NE(r.text.find("Please do not reply to this e-mail message."), std::string::npos)
        << r.text;
    EXPECT_EQ(r.text.find("------=_Part"), std::string::npos) << r.text;
  }
  {
    // A null sender that carries a display name keeps the name, with "unknown@unknown" in place of
    // the address.
    const auto r = build(real_message("null-sender-with-name.eml"));
    EXPECT_EQ(r.from, (Address{"unknown@unknown", "Mail Delivery System"}));
  }
  {
    // Mon,  2 Apr 101 04:20:10 CST
    const auto r = build(real_message("three-digit-year.eml"));
    // The record's date is compared in whole minutes: the expected seconds count is divided by 60
    // with integer division.
    EXPECT_EQ(r.date, 986206810 / 60);
  }
}

TEST(DamagedMessages, MislabelledBodiesAreReadAsWritten) {
  {
    // Declared base64, written as plain words.
    const auto r = build(real_message("base64-declared-plain-text.eml"));
    // A body declared base64 but written as plain words is kept as written rather than decoded
    // into garbage.
    EXPECT_TRUE(r.text.starts_with("ploozdect  nispplul swunkglap")) << r.text.substr(0, 80);
  }
  {
    // UTF-8 labelled US-ASCII.
    const auto r = build(real_message("utf8-labelled-us-ascii.eml"));
    // UTF-8 bytes under a US-ASCII label must survive as the same characters.
    EXPECT_NE(r.text.find("\u222e E\u22c5da = Q"), std::string::npos) << r.text.substr(0, 200);
  }
  {
    // Empty parts, one of them HTML: still a text message.
    const auto r = build(real_message("empty-html-among-text-parts.eml"));
    // An empty HTML part does not make the message an HTML one; html stays empty.
    EXPECT_FALSE(r.html.has_value()) << r.html.value_or("");
  }
}

// Each From value is wrapped in a minimal message; encoded names are decoded, and an empty angle
// address gives "unknown@unknown" with the name kept.
TEST(DamagedMessages, SendersWithoutAnAddressKeepTheirName) {
  struct Case {
    const char* from;
    Address expected;
  } cases[] = {
      {"=?utf-8?q?J=C3=B6rg_Example?=", {"unknown@unknown", "Jörg Example"}},
      {"\"Name\" <>", {"unknown@unknown", "Name"}},
      {"=?utf-8?q?J=C3=B6rg?= <>", {"unknown@unknown", "Jörg"}},
      {"<>", {"unknown@unknown", std::nullopt}},
      {"\"Null\" <>, b@example.org", {"b@example.org", std::nullopt}},
      {"Ann <ann@example.org>", {"ann@example.org", "Ann"}},
  };
  // Only the From line differs between cases, so any difference in r.from comes from that header
  // alone.
  for (const auto& c : cases) {
    const auto r = build(std::string("From: ") + c.from + "\r\nSubject: s\r\n\r\nbody\r\n");
    EXPECT_EQ(r.from, c.expected) << c.from;
  }
}

TEST(DamagedMessages, NulBytesInHeadersAreDropped) {
  // The length 38 is the whole From line including its NUL and CRLF: 6 + 3 + 1 + 8 + 18 + 2, which
  // the plain C-string constructor would cut at the NUL.
  const std::string raw = std::string("From: Ann\0 Example <ann@example.org>\r\n", 38) +
                          "Subject: a\0b\r\n\r\nbody\r\n";
  const auto r = build(std::string(raw.data(), raw.size()));
  // Dropping the NUL leaves "Ann" and " Example" joined into the name "Ann Example".
  EXPECT_EQ(r.from, (Address{"ann@example.org", "Ann Example"}));
}

// repair_header_blocks returns the text with a blank line inserted where a header block runs into
// content, also stripping a leading space on the first header, and returns no value when nothing
// needs repair.
TEST(DamagedMessages, HeaderBlocksGetTheirBlankLine) {
  struct Case {
    const char* raw;
    const char* repaired;  // nullptr: nothing to repair
  } cases[] = {
      {"From: a\nSubject: b\n\nbody\n", nullptr},
      {"From: a\nbody\n", "From: a\n\nbody\n"},
      {"From: a\r\n\tfolded\r\n<html>\r\n", "From: a\r\n\tfolded\r\n\r\n<html>\r\n"},
      {" From: a\n\nx\n", "From: a\n\nx\n"},
      // Not a message at all: left for the parser to refuse.
      {"hello world\n", nullptr},
      // A part's header block, found after a boundary the message declares.
      {"Content-Type: multipart/mixed;\n boundary=\"b\"\n\n--b\nContent-Type: text/html\n<p>x\n"
       "--b--\n",
       "Content-Type: multipart/mixed;\n boundary=\"b\"\n\n--b\nContent-Type: text/html\n\n<p>x\n"
       "--b--\n"},
      // A line starting "--" that is no declared boundary stays in the body.
      {"Content-Type: text/plain\n\n--c\nnot: a header\n", nullptr},
      // An attached message's own header block.
      {"Content-Type: message/rfc822\n\nSubject: inner\ntext\n",
       "Content-Type: message/rfc822\n\nSubject: inner\n\ntext\n"},
  };
  for (const auto& c : cases) {
    // A case expecting no repair fails if any value comes back; otherwise "(unchanged)" stands in
    // for a missing value so the comparison fails visibly.
    const auto got = repair_header_blocks(c.raw);
    if (c.repaired == nullptr)
      EXPECT_FALSE(got.has_value()) << c.raw;
    else
      EXPECT_EQ(got.value_or("(unchanged)"), c.repaired) << c.raw;
  }
}

// normalized_date returns a form the MIME library can read, dropping the weekday whatever its
// language and widening a three-digit year such as 101 to 2001; a date already readable, or one
// without digits, gives no value.
TEST(DamagedMessages, DatesGmimeCannotReadAreNormalized) {
  struct Case {
    const char* value;
    const char* normalized;  // nullptr: nothing to change
  } cases[] = {
      {"Mon,  2 Apr 101 04:20:10 CST", "2 Apr 2001 04:20:10 CST"},
      {"Mittwoch, 14 Mar 2001 10:00:00 +0100", "14 Mar 2001 10:00:00 +0100"},
      {"14 Mar 2001 10:00:00 +0100", nullptr},
      {"no digits", nullptr},
  };
  for (const auto& c : cases) {
    // Same check pattern as the repair test: no value expected means any result fails, otherwise
    // the text must match.
    const auto got = normalized_date(c.value);
    if (c.normalized == nullptr)
      EXPECT_FALSE(got.has_value()) << c.value;
    else
      EXPECT_EQ(got.value_or("(unchanged)"), c.normalized) << c.value;
  }
}

}  // namespace
}  // namespace mail
