// Messages saved in files, as `zarn-mail FILE.eml` opens them: what opens,
// and the one-sentence refusal for everything that is not a message.
#include "message/saved/saved_message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace mail {
namespace {

namespace fs = std::filesystem;
using Kind = SavedMessageError::Kind;

// Per-process scratch directory under the system temp directory, named with the pid so concurrent
// runs do not share files; create_directories does nothing when it already exists.
fs::path scratch() {
  const fs::path dir = fs::temp_directory_path() / ("saved-message-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// The temporary ofstream closes at the end of its statement, so the bytes are on disk before the
// path is returned.
fs::path write(const std::string& name, const std::string& bytes) {
  const fs::path file = scratch() / name;
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

TEST(SavedMessage, OpensAMessageFileAndKeepsItsParts) {
  const auto r = read_saved_message(fs::path(ZARN_SOURCE_DIR) /
                                    "tests/unit/mime/corpus/rfc822-attachment.eml");
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_FALSE(r->subject.empty());
  EXPECT_FALSE(r->attachments.empty());
  EXPECT_TRUE(r->attachments.front().downloaded);  // savable as it is
  // A non-zero date shows the file's Date header was read; the next test shows that a missing
  // header gives 0.
  EXPECT_NE(r->date, 0);
}

TEST(SavedMessage, MailboxSeparatorLineAndMissingDate) {
  // Saved from a mailbox: the "From " line is not a header; no Date header
  // gives no date rather than the time the file was opened.
  const auto r = read_saved_message_bytes(
      "From someone@example.net Mon Jan  1 00:00:00 2024\n"
      "From: Ann <ann@example.net>\nSubject: kept\n\nbody\n",
      "kept.eml");
  ASSERT_TRUE(r.has_value()) << r.error().text;
  // The mailbox separator line is skipped, so the sender comes from the real From header.
  EXPECT_EQ(r->from.email, "ann@example.net");
  EXPECT_EQ(r->subject, "kept");
  // A missing Date header leaves date at 0, unlike build_record, which falls back to its
  // current-time argument.
  EXPECT_EQ(r->date, 0);
}

TEST(SavedMessage, WhatIsNotAMessageIsRefusedWithItsName) {
  struct Case {
    const char* name;
    std::string bytes;
    Kind kind;
    const char* says;
  };
  // The length is passed because the bytes contain NULs that would otherwise end the string early.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const Case cases[] = {
      {"empty.eml", "", Kind::Empty, "empty"},
      {"picture.eml", png, Kind::NotAMessage, "not a mail message"},
      {"prose.eml", "Dear friend,\nthis is a letter, not a message.\n", Kind::NotAMessage,
       "not a mail message"},
      {"blank-first.eml", "\n\nbody only\n", Kind::NotAMessage, "not a mail message"},
  };
  for (const Case& c : cases) {
    // Each case is written to its own file so the error text can be checked for that file's name.
    const auto r = read_saved_message(write(c.name, c.bytes));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    // One refusal text must carry both the file name and the reason.
    EXPECT_NE(r.error().text.find(c.name), std::string::npos) << r.error().text;
    EXPECT_NE(r.error().text.find(c.says), std::string::npos) << r.error().text;
  }
}

TEST(SavedMessage, MissingFilesAndFoldersAreUnreadable) {
  // A path that does not exist is Unreadable and its text names the file.
  const auto missing = read_saved_message(scratch() / "nowhere.eml");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Kind::Unreadable);
  EXPECT_NE(missing.error().text.find("nowhere.eml: no such file"), std::string::npos);

  // Passing a directory is also Unreadable, with text that mentions a folder.
  const auto folder = read_saved_message(scratch());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, Kind::Unreadable);
  EXPECT_NE(folder.error().text.find("folder"), std::string::npos);

  if (::geteuid() != 0) {  // root reads any file
    const fs::path locked = write("locked.eml", "Subject: x\n\nbody\n");
    // Removing every permission makes opening fail for a non-root user.
    fs::permissions(locked, fs::perms::none);
    const auto r = read_saved_message(locked);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::Unreadable);
  }
}

TEST(SavedMessage, TooLargeIsRefusedBeforeReading) {
  const fs::path big = scratch() / "big.eml";
  { std::ofstream(big, std::ios::binary) << "Subject: big\n\n"; }
  // resize_file makes the file one byte over the limit without writing its contents, so the
  // refusal comes from its size.
  fs::resize_file(big, max_saved_message_bytes + 1);
  const auto r = read_saved_message(big);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::TooLarge);
  // Deletes the scratch directory along with every file the tests wrote there.
  fs::remove_all(scratch());
}

}  // namespace
}  // namespace mail
