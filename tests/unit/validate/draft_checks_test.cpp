/*
 * Tests the draft attachment checks: the per-attachment metadata limits, the list filter that
 * keeps valid entries in order within count and total-size limits, and the shape check for
 * calendar invitation text. The helpers build a valid attachment whose content id is the prefix
 * plus 64 hex digits. Each metadata case then changes one field of that baseline. The invitation
 * cases pad a minimal accepted text to probe the size limit from both sides.
 */
#include "model/checks/draft_checks.h"

#include <gtest/gtest.h>

using namespace mail;
using namespace std::string_literals;

namespace {

// Formats n as exactly 64 lower-case hex digits, zero-padded, in a 65-byte buffer that leaves room
// for the terminator. For example, n = 1 gives 63 zeros followed by "1".
std::string content_id(int n) {
  char digits[65];
  std::snprintf(digits, sizeof digits, "%064x", n);
  return std::string(attachment_id_prefix) + digits;
}

// A distinct n gives a distinct content id and file name. The size defaults to 100 bytes, well
// inside every limit.
DraftAttachment attachment(int n, std::uint64_t size = 100) {
  return {content_id(n), "file" + std::to_string(n) + ".pdf", "application/pdf", size};
}

}  // namespace

// The limits shown are a file name of at most 180 characters counted as code points (180 two-byte
// characters pass at 360 bytes), a MIME type of at most 127 bytes containing a slash, and a size
// of at most 33554432 bytes (32 MiB).
TEST(MetadataValid, Table) {
  struct Case {
    const char* name;
    void (*change)(DraftAttachment&);
    bool valid;
  } cases[] = {
      {"plain", [](DraftAttachment&) {}, true},
      {"upper-case hex",
       [](DraftAttachment& a) {
         a.content_id = std::string(attachment_id_prefix) + std::string(64, 'F');
       },
       true},
      {"63 digits", [](DraftAttachment& a) { a.content_id.pop_back(); }, false},
      {"65 digits", [](DraftAttachment& a) { a.content_id += "0"; }, false},
      {"non-hex digit", [](DraftAttachment& a) { a.content_id.back() = 'g'; }, false},
      {"other prefix", [](DraftAttachment& a) { a.content_id.replace(0, 4, "mall"); }, false},
      {"empty name", [](DraftAttachment& a) { a.filename = ""; }, false},
      {"180 chars", [](DraftAttachment& a) { a.filename = std::string(180, 'a'); }, true},
      {"181 chars", [](DraftAttachment& a) { a.filename = std::string(181, 'a'); }, false},
      {"180 two-byte chars",
       [](DraftAttachment& a) {
         a.filename.clear();
         for (int i = 0; i < 180; ++i) a.filename += "\xc3\xa9";
       },
       true},
      {"slash", [](DraftAttachment& a) { a.filename = "a/b.pdf"; }, false},
      {"backslash", [](DraftAttachment& a) { a.filename = "a\\b.pdf"; }, false},
      {"newline", [](DraftAttachment& a) { a.filename = "a\nb.pdf"; }, false},
      {"DEL", [](DraftAttachment& a) { a.filename = "a\x7f.pdf"; }, false},
      {"C1 control", [](DraftAttachment& a) { a.filename = "a\xc2\x85.pdf"; }, false},
      {"invalid UTF-8", [](DraftAttachment& a) { a.filename = "a\xff.pdf"; }, false},
      {"mime without slash", [](DraftAttachment& a) { a.mime = "pdf"; }, false},
      {"mime 127 chars", [](DraftAttachment& a) { a.mime = "a/" + std::string(125, 'b'); }, true},
      {"mime 128 chars", [](DraftAttachment& a) { a.mime = "a/" + std::string(126, 'b'); }, false},
      {"32 MiB", [](DraftAttachment& a) { a.size = 33554432; }, true},
      {"32 MiB + 1", [](DraftAttachment& a) { a.size = 33554433; }, false},
  };
  // Every case starts from a fresh valid attachment, so a false result comes only from the one
  // changed field.
  for (const auto& c : cases) {
    auto a = attachment(1);
    c.change(a);
    EXPECT_EQ(metadata_valid(a), c.valid) << c.name;
  }
}

TEST(ValidateList, KeepsTheFirstSixteen) {
  std::vector<DraftAttachment> list;
  for (int i = 0; i < 17; ++i) list.push_back(attachment(i));
  // With 17 valid entries, the first 16 are kept and the 17th is dropped.
  auto kept = validate_list(list);
  ASSERT_EQ(kept.size(), 16u);
  EXPECT_EQ(kept.front(), list[0]);
  EXPECT_EQ(kept.back(), list[15]);
}

TEST(ValidateList, DropsDuplicatesOversizeAndInvalidKeepingOrder) {
  // The duplicate shares the content id of attachment(1) but has a different file name, so
  // duplicates are judged by content id and the later one is dropped.
  auto dup = attachment(1);
  dup.filename = "copy.pdf";
  auto bad = attachment(3);
  bad.filename = "../x";
  // Attachment 2 is one byte over the per-file limit, and bad has a path in its name. Only entries
  // 1 and 4 remain, in their original order.
  std::vector<DraftAttachment> list{attachment(1), dup, attachment(2, 33554433), bad,
                                    attachment(4)};
  EXPECT_EQ(validate_list(list), (std::vector<DraftAttachment>{attachment(1), attachment(4)}));
}

TEST(ValidateList, TotalIsLimitedTo128MiBInclusive) {
  // Four entries of 33554432 bytes sum to 134217728 bytes (128 MiB). The 1-byte fifth entry would
  // exceed that, but the 0-byte sixth still fits. A rejected entry is therefore skipped without
  // ending the scan.
  const std::uint64_t max = 33554432;
  // Four attachments of 32 MiB make exactly 128 MiB; one more byte does not fit,
  // but a later empty attachment still does.
  std::vector<DraftAttachment> list{attachment(1, max), attachment(2, max), attachment(3, max),
                                    attachment(4, max), attachment(5, 1),   attachment(6, 0)};
  auto kept = validate_list(list);
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept[4], attachment(6, 0));
  // Invalid entries do not count towards the sixteen.
  std::vector<DraftAttachment> mixed;
  // Sixteen oversize entries come first, and the valid one after them is still kept. This shows
  // that rejected entries do not use up the sixteen slots.
  for (int i = 0; i < 16; ++i) mixed.push_back(attachment(100 + i, max + 1));
  mixed.push_back(attachment(1));
  EXPECT_EQ(validate_list(mixed).size(), 1u);
}

TEST(IsBoundedInvitation, TheFourRefusalsAndTheMinimalAcceptance) {
  // The smallest accepted text: BEGIN:VCALENDAR first, METHOD:REQUEST as an exact line, a single
  // BEGIN:VEVENT, and CR LF after every line. No END:VEVENT is needed.
  const std::string minimal =
      "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n";
  EXPECT_TRUE(is_bounded_invitation(minimal));

  struct Case {
    const char* name;
    std::string text;
  } refused[] = {
      {"no METHOD:REQUEST line", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n"},
      {"two events",
       "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nEND:"
       "VCALENDAR\r\n"},
      {"last line without CR LF",
       "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VCALENDAR"},
      {"262145 bytes",
       [&] {
         std::string t = minimal;
         // The padding goes before the last 15 bytes, the closing "END:VCALENDAR" line and its CR
         // LF, so the text stays well formed but reaches 262145 bytes, one over the limit.
         t.insert(t.size() - 15, std::string(262145 - minimal.size(), 'X'));
         return t;
       }()},
      {"no event", "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n"},
      {"NUL byte",
       "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nX:\0\r\nEND:VCALENDAR\r\n"s},
      {"first line LF only",
       "BEGIN:VCALENDAR\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n"},
      {"method on first line",
       "METHOD:REQUEST\r\nBEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n"},
      {"method only as a prefix",
       "BEGIN:VCALENDAR\r\nMETHOD:REQUESTX\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n"},
      {"other method", "BEGIN:VCALENDAR\r\nMETHOD:CANCEL\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n"},
      {"empty", ""},
  };
  for (const auto& c : refused) EXPECT_FALSE(is_bounded_invitation(c.text)) << c.name;

  std::string at_limit = minimal;
  // Padded to exactly 262144 bytes, which must still pass, so the limit is inclusive.
  at_limit.insert(at_limit.size() - 15, std::string(262144 - minimal.size(), 'X'));
  ASSERT_EQ(at_limit.size(), 262144u);
  EXPECT_TRUE(is_bounded_invitation(at_limit));
}
