#include "message/reading/list_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "message/reading/record_builder.h"
#include "text_codec/ascii.h"

namespace mail {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The header block of a message: up to its first empty line.
std::string header_block(const std::string& raw) {
  for (const char* end : {"\r\n\r\n", "\n\n"})
    if (auto at = raw.find(end); at != std::string::npos) return raw.substr(0, at + std::strlen(end));
  return raw;
}

// As a server answers BODY.PEEK[HEADER.FIELDS (...)]: the named fields with
// their folded lines, in their order, and the empty line. (A block whose
// first line is indented is taken from its first field on; the block form
// of the test covers our repair of it.)
std::string named_fields(const std::string& raw) {
  std::string out;
  std::string block = header_block(raw);
  block.erase(0, block.find_first_not_of(" \t"));
  std::istringstream in(block);
  std::string line;
  bool keep = false;
  while (std::getline(in, line)) {
    if (line.empty() || line == "\r") break;
    if (line[0] == ' ' || line[0] == '\t') {
      if (keep) out += line + "\n";
      continue;
    }
    const std::string name = line.substr(0, line.find(':'));
    keep = false;
    std::string_view fields = list_header_fields;
    while (!fields.empty()) {
      const auto space = fields.find(' ');
      if (text_codec::iequals(fields.substr(0, space), name)) keep = true;
      fields = space == std::string_view::npos ? std::string_view() : fields.substr(space + 1);
    }
    if (keep) out += line + "\n";
  }
  return out + "\r\n";
}

void expect_same_list_fields(const MessageRecord& list, const MessageRecord& whole,
                             const std::string& what) {
  EXPECT_EQ(list.from, whole.from) << what;
  EXPECT_EQ(list.to, whole.to) << what;
  EXPECT_EQ(list.cc, whole.cc) << what;
  EXPECT_EQ(list.subject, whole.subject) << what;
  EXPECT_EQ(list.message_id, whole.message_id) << what;
  EXPECT_EQ(list.in_reply_to, whole.in_reply_to) << what;
  EXPECT_EQ(list.references, whole.references) << what;
  EXPECT_EQ(list.date, whole.date) << what;
  EXPECT_EQ(list.read, whole.read) << what;
  EXPECT_EQ(list.starred, whole.starred) << what;
  EXPECT_EQ(list.folder, whole.folder) << what;
  if (whole.message_id) {
    EXPECT_EQ(list.id, whole.id) << what;
  }
  EXPECT_TRUE(list.text.empty()) << what;
  EXPECT_FALSE(list.html) << what;
  EXPECT_TRUE(list.attachments.empty()) << what;
}

// Every message of the corpus (the damaged ones too): the list's fields read
// from the header block alone are those of the whole message.
TEST(ListRecord, HeaderBlockGivesTheWholeMessagesListFields) {
  int seen = 0;
  for (const char* dir : {"corpus", "corpus/real"}) {
    for (const auto& entry :
         fs::directory_iterator(fs::path(ZARN_SOURCE_DIR) / "tests/unit/mime" / dir)) {
      if (entry.path().extension() != ".eml") continue;
      const std::string raw = read_file(entry.path());
      auto whole = build_record(raw, FolderRole::Archive, true, false, std::nullopt, 777);
      ASSERT_TRUE(whole) << entry.path();
      for (const auto& [form, block] : {std::pair{"block", header_block(raw)},
                                        std::pair{"fields", named_fields(raw)}}) {
        const MessageRecord list =
            build_list_record(block, FolderRole::Archive, true, false, std::nullopt, 777);
        expect_same_list_fields(list, *whole, entry.path().filename().string() + " " + form);
      }
      ++seen;
    }
  }
  EXPECT_GT(seen, 20);
}

// Headers as mailers write them that a reader gets wrong easily.
TEST(ListRecord, ReadsHeadersAsTheWholeMessageReaderDoes) {
  const char* cases[] = {
      // folded subject of split base64 words, one of them unpadded
      "From: =?utf-8?q?J=C3=B6rg?= <jorg@example.com>\r\nSubject: =?utf-8?b?w6k=?=\r\n "
      "=?utf-8?b?4oKs?= and =?utf-8?B?aGVsbG8?=\r\nTo: a@example.com\r\nTo: b@example.com\r\n"
      "Message-ID: <x1@example.com>\r\n\r\n",
      // a group, a null sender with a name, bracketless References
      "From: Mail Delivery System <>\r\nTo: Team: ann@example.com, bo@example.com;\r\n"
      "Cc: \"Dee, Team\" <dee@example.com>\r\nReferences: not-an-id\r\n"
      "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\n\r\n",
      // In-Reply-To before References, folded References, odd date
      "From: a@example.com\r\nIn-Reply-To: <p@example.com> (comment)\r\nReferences: "
      "<r1@example.com>\r\n\t<r2@example.com>\r\nDate: 3 Jan 24 10:00 GMT\r\n"
      "Subject: \r\n\r\n",
      // only an encoded-word phrase as the sender, no Subject, no Date
      "From: =?utf-8?q?J=C3=B6rg?=\r\nMessage-ID: x2@example.com\r\n\r\n",
      // an indented first line (a mailer's damage a real message shows)
      " From: Grace <grace@example.com>\r\nSubject: plain\r\nTo: a@example.com\r\n\r\n",
  };
  for (const char* headers : cases) {
    const std::string raw = std::string(headers) + "body\r\n";
    auto whole = build_record(raw, FolderRole::Inbox, false, true, std::nullopt, 555);
    const MessageRecord list =
        build_list_record(headers, FolderRole::Inbox, false, true, std::nullopt, 555);
    ASSERT_TRUE(whole) << headers;
    expect_same_list_fields(list, *whole, headers);
  }
}

TEST(ListRecord, InternalDateWinsAndAnEmptyBlockGivesTheDefaults) {
  EXPECT_EQ(build_list_record("Date: Tue, 02 Jan 2024 10:00:00 +0000\r\n\r\n", FolderRole::Inbox,
                              false, false, 42, 7)
                .date,
            42);
  for (const char* empty : {"", "\r\n"}) {
    const MessageRecord r = build_list_record(empty, FolderRole::Inbox, false, false, std::nullopt, 7);
    EXPECT_EQ(r.from, (Address{"unknown@unknown", std::nullopt}));
    EXPECT_EQ(r.subject, "(no subject)");
    EXPECT_EQ(r.date, 7);
    EXPECT_FALSE(r.message_id);
  }
}

}  // namespace
}  // namespace mail
