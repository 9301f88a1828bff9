/*
 * Checks the draft model's fixed limits, its JSON form and the helpers around it. draft_to_json
 * writes keys in a fixed order and leaves optional keys out when they are absent. draft_from_json
 * reads that form back, treats missing or null optional keys as absent, and reports missing or
 * mistyped required fields in its error text. Separate tests pin which message ids a header may
 * carry, how a reference list is trimmed, how a content type is cleaned, and how strict parsing
 * refuses repeated keys.
 */
#include "model/draft/draft.h"

#include <gtest/gtest.h>

#include "text_codec/json_read.h"

using namespace mail;

namespace {
// Base draft shared by the tests: bcc is an empty string, to show that empty required fields are
// still written, and it has one attachment whose content id is the required prefix plus 64
// characters.
DraftData sample() {
  DraftData d;
  d.to = "a@x.org, b@x.org";
  d.cc = "c@x.org";
  d.bcc = "";
  d.subject = "Plans";
  d.body = "Hello";
  d.attachments = {{std::string(attachment_id_prefix) + std::string(64, 'a'), "plan.pdf",
                    "application/pdf", 1234}};
  return d;
}
}  // namespace

TEST(DraftLimits, HaveTheirValues) {
  // 33554432 is 32 MiB and 134217728 is 128 MiB, so a whole draft holds four attachments at the
  // per-attachment maximum.
  EXPECT_EQ(max_attachment_bytes, 33554432u);
  EXPECT_EQ(max_draft_attachment_bytes, 134217728u);
  EXPECT_EQ(max_attachments_per_draft, 16u);
  EXPECT_EQ(max_attachment_name_chars, 180u);
  EXPECT_EQ(attachment_id_prefix, "mail-attachment:blake3:");
}

// html_body and calendar_ics go between body and attachments only when set, while attachments is
// written even when it is an empty array.
TEST(DraftJson, KeysInOrderWithOptionalsLeftOutWhenAbsent) {
  auto d = sample();
  EXPECT_EQ(draft_to_json(d).dump(),
            R"({"to":"a@x.org, b@x.org","cc":"c@x.org","bcc":"","subject":"Plans","body":"Hello",)"
            R"("attachments":[{"content_id":"mail-attachment:blake3:)" +
                std::string(64, 'a') +
                R"(","filename":"plan.pdf","mime":"application/pdf","size":1234}]})");
  d.html_body = "<p>Hello</p>";
  d.calendar_ics = "BEGIN:VCALENDAR\r\n";
  d.attachments.clear();
  EXPECT_EQ(draft_to_json(d).dump(),
            R"({"to":"a@x.org, b@x.org","cc":"c@x.org","bcc":"","subject":"Plans","body":"Hello",)"
            R"("html_body":"<p>Hello</p>","calendar_ics":"BEGIN:VCALENDAR\r\n","attachments":[]})");
}

TEST(DraftJson, RoundTrips) {
  auto d = sample();
  // Each stage sets more optional fields, so each optional key is round-tripped both present and
  // absent.
  EXPECT_EQ(*draft_from_json(nlohmann::json(draft_to_json(d))), d);
  d.html_body = "<b>x</b>";
  d.calendar_ics = "ics";
  d.attachments.clear();
  EXPECT_EQ(*draft_from_json(nlohmann::json(draft_to_json(d))), d);
  d.in_reply_to = "b@x.org";
  d.references = {"a@x.org", "b@x.org"};
  EXPECT_EQ(*draft_from_json(nlohmann::json(draft_to_json(d))), d);
}

// Thread keys come after attachments, so drafts saved without them keep the same key prefix.
TEST(DraftJson, AReplysThreadComesAfterTheAttachmentsAndOlderDraftsLoadWithout) {
  auto d = sample();
  d.attachments.clear();
  d.in_reply_to = "b@x.org";
  d.references = {"a@x.org", "b@x.org"};
  EXPECT_EQ(draft_to_json(d).dump(),
            R"({"to":"a@x.org, b@x.org","cc":"c@x.org","bcc":"","subject":"Plans","body":"Hello",)"
            R"("attachments":[],"in_reply_to":"b@x.org","references":["a@x.org","b@x.org"]})");
  // Only the parent, then neither: the absent keys are left out.
  d.references.clear();
  // An empty references vector is left out of the output, just like a reset in_reply_to.
  EXPECT_EQ(draft_to_json(d).dump().find("references"), std::string::npos);
  d.in_reply_to.reset();
  EXPECT_EQ(draft_to_json(d).dump().find("in_reply_to"), std::string::npos);

  // Drafts stored before replies were threaded, and explicit nulls.
  for (const char* text :
       {R"({"to":"x@y.org","cc":"","bcc":"","subject":"s","body":"b","attachments":[]})",
        R"({"to":"x@y.org","cc":"","bcc":"","subject":"s","body":"b","attachments":[],)"
        R"("in_reply_to":null,"references":null})"}) {
    // A draft saved before threading existed and one with explicit nulls must both load, with no
    // parent and an empty reference list.
    auto old = draft_from_json(nlohmann::json::parse(text));
    ASSERT_TRUE(old) << old.error();
    EXPECT_EQ(old->to, "x@y.org");
    EXPECT_FALSE(old->in_reply_to);
    EXPECT_TRUE(old->references.empty());
  }
  // A mistyped thread is an error like any other field's.
  for (const char* text :
       {R"({"to":"","cc":"","bcc":"","subject":"","body":"","attachments":[],"in_reply_to":3})",
        R"({"to":"","cc":"","bcc":"","subject":"","body":"","attachments":[],"references":"a@b"})",
        R"({"to":"","cc":"","bcc":"","subject":"","body":"","attachments":[],"references":[1]})"}) {
    // A thread field with the wrong type fails with the same "invalid type" text as any other
    // field.
    auto bad = draft_from_json(nlohmann::json::parse(text));
    ASSERT_FALSE(bad) << text;
    EXPECT_NE(bad.error().find("invalid type"), std::string::npos) << bad.error();
  }
}

// An id must be 1 to 250 visible ASCII characters with no angle brackets; an '@' is not required.
// Spaces, tabs, CR LF, DEL and non-ASCII bytes are all refused.
TEST(MessageIdText, VisibleAsciiWithoutAngleBracketsUpTo250) {
  const struct {
    std::string id;
    bool ok;
  } cases[] = {
      {"abc.123@example.org", true},
      {"no-at-sign", true},
      {"\"quoted local\"@x", false},  // the space
      {std::string(250, 'a'), true},
      {std::string(251, 'a'), false},
      {"", false},
      {"<a@x>", false},
      {"a@x\r\nBcc: eve@evil.test", false},
      {"a\tb@x", false},
      {"caf\xc3\xa9@x", false},
      {"a@x\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_message_id_text(c.id), c.ok) << c.id;
}

TEST(UsableReferences, DropsUnusableIdsAndRepeatsAndKeepsTheRootAndTheNewestEnd) {
  // Unusable ids, empty strings, bracketed ids and repeats are dropped, and the first copy of each
  // id is kept.
  EXPECT_EQ(usable_references({"a@x", "bad id", "", "b@x", "a@x", "<c@x>", "c@x"}),
            (std::vector<std::string>{"a@x", "b@x", "c@x"}));
  std::vector<std::string> long_thread;
  for (int i = 0; i < 100; ++i) long_thread.push_back("m" + std::to_string(i) + "@x");
  const std::vector<std::string> kept = usable_references(long_thread);
  // The 100-id thread is cut to the cap. The root m0 stays first and the rest come from the newest
  // end, so the second kept id, m37, marks where the dropped middle ends.
  ASSERT_EQ(kept.size(), max_reference_ids);
  EXPECT_EQ(kept.front(), "m0@x");
  EXPECT_EQ(kept[1], "m37@x");
  EXPECT_EQ(kept.back(), "m99@x");
  // A list already at the cap comes back unchanged.
  long_thread.resize(max_reference_ids);
  EXPECT_EQ(usable_references(long_thread), long_thread);
}

TEST(DraftJson, RefusesMissingOrMistypedFields) {
  struct Case {
    const char* text;
    const char* error_part;
  } cases[] = {
      {R"({"cc":"","bcc":"","subject":"","body":"","attachments":[]})", "missing field `to`"},
      {R"({"to":"","cc":"","bcc":"","subject":"","body":""})", "missing field `attachments`"},
      {R"({"to":1,"cc":"","bcc":"","subject":"","body":"","attachments":[]})",
       "invalid type: integer `1`"},
      {R"({"to":"","cc":"","bcc":"","subject":"","body":"","html_body":5,"attachments":[]})",
       "invalid type"},
      {R"({"to":"","cc":"","bcc":"","subject":"","body":"","attachments":[{"content_id":"x","filename":"f","mime":"a/b","size":-1}]})",
       "expected u64"},
      {R"({"to":"","cc":"","bcc":"","subject":"","body":"","attachments":[{"content_id":"x","filename":"f","mime":"a/b"}]})",
       "missing field `size`"},
      {R"({"to":"","cc":"","bcc":"","subject":"","body":"","attachments":{}})",
       "invalid type: map"},
      {R"([])", "invalid type"},
  };
  for (const auto& c : cases) {
    auto d = draft_from_json(nlohmann::json::parse(c.text));
    ASSERT_FALSE(d) << c.text;
    // Errors are matched by substring, so each case pins only the distinguishing part of the
    // message.
    EXPECT_NE(d.error().find(c.error_part), std::string::npos) << d.error();
  }
  // An explicit null html_body is accepted and read as absent.
  auto ok = draft_from_json(nlohmann::json::parse(
      R"({"to":"","cc":"","bcc":"","subject":"","body":"","html_body":null,"attachments":[]})"));
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->html_body);
}

// Surrounding whitespace, CR LF, quotes, backslashes and non-ASCII bytes are dropped. When no
// slash is left with text on both sides, the result falls back to application/octet-stream. The
// output is capped at 127 characters before the slash check: "a/" plus 200 characters keeps 125
// after the slash, and 127 characters before "/b" lose the slash to the cut, so that case falls
// back.
TEST(SanitizeContentType, KeepsOnlySafeCharactersAndNeedsAnInnerSlash) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  text/plain \r\n", "text/plain"},
      {"text/plain; charset=\"utf-8\"", "text/plain;charset=utf-8"},
      {"text\\/html", "text/html"},
      {"text/pl\xc3\xa4in", "text/plin"},
      {"plain", "application/octet-stream"},
      {"/plain", "application/octet-stream"},
      {"text/", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"a/" + std::string(200, 'b'), "a/" + std::string(125, 'b')},
      {std::string(127, 'a') + "/b", "application/octet-stream"},  // the slash is cut off
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_content_type(c.in), c.out) << c.in;
}

TEST(ParseStrict, RefusesRepeatedKeysAndCarriesParserMessages) {
  // Repeated keys are refused only within a single object, while the same key in different objects
  // passes. Syntax errors keep the parser's "parse error" text.
  EXPECT_EQ(text_codec::json_read::parse_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
  EXPECT_TRUE(text_codec::json_read::parse_strict(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})"));
  auto bad = text_codec::json_read::parse_strict("{\"a\":");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
}
