#include "message/reading/encoded_words.h"

#include <gtest/gtest.h>

#include "message/reading/record_builder.h"

namespace mail {
namespace {

TEST(EncodedWords, RewritesOnlyRunsGmimeWouldCutShort) {
  struct Case {
    const char* value;
    const char* expected;  // nullptr: left as it is
  } cases[] = {
      // A padded word followed by another of the same charset: one word.
      {" =?utf-8?b?w6k=?= =?utf-8?b?4oKs?=", " =?utf-8?B?w6nigqw=?="},
      // Folded between the words, text around the run kept.
      {"Re: =?UTF-8?B?w6k=?=\r\n =?utf-8?B?4oKs?= (x)", "Re: =?UTF-8?B?w6nigqw=?= (x)"},
      // Missing padding.
      {"=?utf-8?b?aGVsbG8?=", "=?utf-8?B?aGVsbG8=?="},
      // Inside a quoted parameter, followed by text without a space.
      {"attachment; filename=\"=?utf-8?b?w6k=?= =?utf-8?b?4oKs?=.txt\"",
       "attachment; filename=\"=?utf-8?B?w6nigqw=?=.txt\""},
      // Different charsets are separate runs; each padded word stands alone.
      {"=?utf-8?b?w6k=?= =?iso-8859-1?b?6Q==?=", nullptr},
      // Whole groups without padding inside the run: GMime reads these.
      {"=?utf-8?b?w6nigqzi?= =?utf-8?b?gqw=?=", nullptr},
      {"=?utf-8?b?4oKs?= =?utf-8?b?w6k=?=", nullptr},
      // Not base64: left for GMime to deal with.
      {"=?utf-8?b?*&^?= =?utf-8?b?4oKs?=", nullptr},
      {"=?utf-8?q?caf=C3=A9?= plain", nullptr},
      {"no words at all", nullptr},
      {"=?utf-8?b?unterminated", nullptr},
      // Words must be separated by white space to be adjacent.
      {"=?utf-8?b?w6k=?==?utf-8?b?4oKs?=", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = rejoin_base64_words(c.value);
    if (c.expected == nullptr)
      EXPECT_FALSE(got.has_value()) << c.value << " -> " << got.value_or("");
    else
      EXPECT_EQ(got.value_or("(unchanged)"), c.expected) << c.value;
  }
}

TEST(EncodedWords, SubjectsNamesAndFileNamesDecodeWhole) {
  const std::string raw =
      "From: =?utf-8?b?w6k=?= =?utf-8?b?4oKs?= <a@example.org>\r\n"
      "To: =?UTF-8?B?SGVsbG8g?=\r\n =?UTF-8?B?V29ybGQ?= <b@example.org>\r\n"
      "Subject: =?utf-8?b?w6k=?= =?utf-8?b?4oKs?=\r\n"
      "Content-Type: multipart/mixed; boundary=XX\r\n"
      "\r\n"
      "--XX\r\n"
      "Content-Type: text/plain\r\n\r\nbody\r\n"
      "--XX\r\n"
      "Content-Type: application/pdf\r\n"
      "Content-Disposition: attachment; filename=\"=?utf-8?b?w6k=?= =?utf-8?b?4oKs?=.pdf\"\r\n"
      "\r\nx\r\n"
      "--XX--\r\n";
  const auto r = build_record(raw, FolderRole::Inbox, false, false, std::nullopt, 0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->subject, "é€");
  EXPECT_EQ(r->from, (Address{"a@example.org", "é€"}));
  ASSERT_EQ(r->to.size(), 1u);
  EXPECT_EQ(r->to[0].name, "Hello World");
  ASSERT_EQ(r->attachments.size(), 1u);
  EXPECT_EQ(r->attachments[0].filename, "é€.pdf");
  EXPECT_EQ(r->attachments[0].content_type, "application/pdf");
}

}  // namespace
}  // namespace mail
