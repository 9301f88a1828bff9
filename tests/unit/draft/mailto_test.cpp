// mailto: links read into a draft: addresses, the fields a link may fill,
// escapes, fields that are ignored, and links that are refused.
#include "model/draft/mailto.h"

#include <gtest/gtest.h>

namespace mail {
namespace {

struct LinkCase {
  const char* link;
  const char* to;
  const char* cc;
  const char* bcc;
  const char* subject;
  const char* body;
  const char* in_reply_to;  // "" for none
};

class MailtoLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(MailtoLinks, FillTheDraft) {
  const LinkCase& c = GetParam();
  auto draft = draft_from_mailto(c.link);
  ASSERT_TRUE(draft.has_value()) << c.link << ": " << draft.error().text;
  EXPECT_EQ(draft->to, c.to);
  EXPECT_EQ(draft->cc, c.cc);
  EXPECT_EQ(draft->bcc, c.bcc);
  EXPECT_EQ(draft->subject, c.subject);
  EXPECT_EQ(draft->body, c.body);
  if (*c.in_reply_to == '\0') {
    EXPECT_FALSE(draft->in_reply_to.has_value());
    EXPECT_TRUE(draft->references.empty());
  } else {
    EXPECT_EQ(draft->in_reply_to, std::optional<std::string>(c.in_reply_to));
    EXPECT_EQ(draft->references, std::vector<std::string>{c.in_reply_to});
  }
  // A link never attaches anything and never picks the sender.
  EXPECT_TRUE(draft->attachments.empty());
  EXPECT_FALSE(draft->from.has_value());
  EXPECT_FALSE(draft->html_body.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Links, MailtoLinks,
    ::testing::Values(
        LinkCase{"mailto:chris@example.com", "chris@example.com", "", "", "", "", ""},
        LinkCase{"MailTo:chris@example.com", "chris@example.com", "", "", "", "", ""},
        LinkCase{"mailto:", "", "", "", "", "", ""},
        // Several addresses in the path, and more in "to" fields, add up.
        LinkCase{"mailto:a@example.com,b@example.com?to=c@example.com&TO=d@example.com",
                 "a@example.com,b@example.com, c@example.com, d@example.com", "", "", "", "", ""},
        LinkCase{"mailto:?to=joe@example.com&cc=bob@example.com&bcc=x@example.com&cc=y@example.com",
                 "joe@example.com", "bob@example.com, y@example.com", "x@example.com", "", "", ""},
        // Escapes, "+" kept, UTF-8 text, CRLF in the body.
        LinkCase{"mailto:infobot@example.com?subject=current-issue%20%2B%20news&body=send%20"
                 "current-issue%0D%0Asend%20index",
                 "infobot@example.com", "", "", "current-issue + news",
                 "send current-issue\nsend index", ""},
        LinkCase{"mailto:user@example.org?subject=caf%C3%A9+%E2%82%AC&body=a+b", "user@example.org",
                 "", "", "caf\xC3\xA9+\xE2\x82\xAC", "a+b", ""},
        // An address with "?" and "%" in its local part, escaped.
        LinkCase{"mailto:%22not%40me%22@example.org?subject=x%3Fy", "\"not@me\"@example.org", "",
                 "", "x?y", "", ""},
        // The first subject and body count; later ones are ignored.
        LinkCase{"mailto:a@example.com?subject=first&subject=second&body=one&body=two",
                 "a@example.com", "", "", "first", "one", ""},
        // A line break in a one-line field cannot add a header.
        LinkCase{"mailto:a@example.com?subject=hi%0D%0ABcc:%20evil@example.com&cc=b@example.com%0A",
                 "a@example.com", "b@example.com", "", "hi  Bcc: evil@example.com", "", ""},
        // Fields outside the list are ignored: no attachment, no sender, no
        // other header.
        LinkCase{"mailto:a@example.com?attach=/etc/passwd&attachment=file:///etc/shadow"
                 "&from=boss@example.com&X-Mailer=evil&keywords=x&body=hello",
                 "a@example.com", "", "", "", "hello", ""},
        // The reply's place in a thread, with or without angle brackets.
        LinkCase{"mailto:list@example.org?In-Reply-To=%3C3469A91.D10AF4C@example.com%3E",
                 "list@example.org", "", "", "", "", "3469A91.D10AF4C@example.com"},
        LinkCase{"mailto:list@example.org?in-reply-to=abc@example.com", "list@example.org", "", "",
                 "", "", "abc@example.com"},
        // An id a header cannot carry is left out.
        LinkCase{"mailto:list@example.org?in-reply-to=%3Ca%20b@example.com%3E", "list@example.org",
                 "", "", "", "", ""},
        // Empty pieces, a field without "=", a fragment.
        LinkCase{"mailto:a@example.com?&&subject&body=x#frag", "a@example.com", "", "", "", "x",
                 ""}));

struct BadCase {
  const char* link;
  MailtoError::Kind kind;
};

class MailtoRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(MailtoRefused, WithItsKind) {
  auto draft = draft_from_mailto(GetParam().link);
  ASSERT_FALSE(draft.has_value()) << GetParam().link;
  EXPECT_EQ(draft.error().kind, GetParam().kind) << GetParam().link;
  EXPECT_FALSE(draft.error().text.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Links, MailtoRefused,
    ::testing::Values(BadCase{"http://example.com/", MailtoError::Kind::NotMailto},
                      BadCase{"/home/me/message.eml", MailtoError::Kind::NotMailto},
                      BadCase{"mailto", MailtoError::Kind::NotMailto},
                      BadCase{"mailto:a@example.com?subject=100%", MailtoError::Kind::BadEscape},
                      BadCase{"mailto:a%2@example.com", MailtoError::Kind::BadEscape},
                      BadCase{"mailto:a@example.com?body=%zz", MailtoError::Kind::BadEscape},
                      BadCase{"mailto:a@example.com?subject=%C3%28", MailtoError::Kind::NotUtf8},
                      BadCase{"mailto:a@example.com?body=%FF", MailtoError::Kind::NotUtf8}));

TEST(MailtoLink, IsToldApartFromAFile) {
  EXPECT_TRUE(is_mailto_link("mailto:a@example.com"));
  EXPECT_TRUE(is_mailto_link("MAILTO:"));
  EXPECT_FALSE(is_mailto_link("mailto"));
  EXPECT_FALSE(is_mailto_link("./mailto:a.eml"));
  EXPECT_FALSE(is_mailto_link("message.eml"));
}

}  // namespace
}  // namespace mail
