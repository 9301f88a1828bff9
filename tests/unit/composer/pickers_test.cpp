// The attach and save choosers with their status texts, through the
// stand-in chooser.
#include <gtest/gtest.h>

#include <fstream>

#include "fake_host.h"
#include "ui/composer/attachment_saver.h"

namespace {

using composer_test::FakeHost;
using composer_test::TempDir;

// Truncates the file and writes the bytes as given, with no newline translation.
void write(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Polls the composer until the chooser has answered.
void settle(mail::Composer& c, FakeHost& host) {
  // Done once the composer no longer reports a pending chooser; calling poll is what lets the
  // composer take the chooser's answer.
  bool done = false;
  composer_test::poll_until(
      [&] {
        c.poll(host);
        done = !c.picker_pending();
      },
      done);
}

TEST(StagePicker, OutcomesAndTheirTexts) {
  TempDir dir;
  write(dir.path / "notes.txt", "hello");
  // Each case scripts how the chooser answers and whether the composer closes before that answer
  // arrives, then gives the expected status prefix and attachment count; the folder case is
  // checked by prefix only because its text goes on with a reason.
  const struct {
    const char* name;
    void (*answer)(zarn_ui::StandInPicker&, const std::filesystem::path&);
    bool close_first;
    std::string status;
    std::size_t staged;
  } cases[] = {
      {"chosen", [](auto& p, auto& d) { p.answer_with_path(d / "notes.txt"); }, false,
       "Attached notes.txt", 1},
      {"cancelled", [](auto& p, auto&) { p.answer_cancel(); }, false,
       "Attachment selection cancelled", 0},
      {"failed", [](auto& p, auto&) { p.answer_failure("no portal"); }, false,
       "Couldn\u2019t open attachment picker: no portal", 0},
      {"vanished", [](auto& p, auto&) { p.answer_vanish(); }, false,
       "Attachment picker disconnected before selecting a file", 0},
      {"composer closed", [](auto& p, auto& d) { p.answer_with_path(d / "notes.txt"); }, true,
       "Attachment selection cancelled because the composer was closed", 0},
      {"a folder", [](auto& p, auto& d) { p.answer_with_path(d); }, false, "Couldn\u2019t attach ",
       0},
  };
  for (const auto& c : cases) {
    // A fresh host, picker and composer per case, so no case sees another's staged files or
    // statuses.
    FakeHost host;
    mail::Composer composer;
    composer.compose_new();
    c.answer(*host.picker, dir.path);
    // Held, the chooser keeps its scripted answer back, so the second open below finds it still
    // pending.
    host.picker->hold();
    composer.open_attach_picker(host);
    EXPECT_EQ(host.status(), "Choose a file to attach") << c.name;
    composer.open_attach_picker(host);
    EXPECT_EQ(host.status(), "Attachment picker is already open") << c.name;
    // Closing while the chooser is open means the file it then picks is not staged.
    if (c.close_first) composer.close_composer();
    host.picker->release();
    settle(composer, host);
    EXPECT_TRUE(host.status().starts_with(c.status)) << c.name << ": " << host.status();
    EXPECT_EQ(composer.attachments().size(), c.staged) << c.name;
  }
  zarn_ui::StandInPicker::Seen seen;
  {
    // No answer is scripted here; only the request the composer made is looked at, copied out
    // before host and its picker are destroyed.
    FakeHost host;
    mail::Composer composer;
    composer.compose_new();
    composer.open_attach_picker(host);
    settle(composer, host);
    seen = host.picker->requests().at(0);
  }
  EXPECT_EQ(seen.title, "Attach file");
  EXPECT_EQ(seen.accept_label, "Attach");
  // The system keeps the first 15 bytes of a thread's name.
  EXPECT_TRUE(std::string_view("mail-portal-stage-attachment").starts_with(seen.thread));
  // A name of exactly 15 characters that starts the full name, here mail-portal-sta.
  EXPECT_EQ(seen.thread.size(), 15u);
}

TEST(StagePicker, TheSameFileTwiceShowsTheDraftLimitsError) {
  TempDir dir;
  write(dir.path / "a.pdf", "same bytes");
  FakeHost host;
  mail::Composer composer;
  composer.compose_new();
  // One scripted answer serves both opens, so the same file is picked twice.
  host.picker->answer_with_path(dir.path / "a.pdf");
  for (int i = 0; i < 2; ++i) {
    composer.open_attach_picker(host);
    settle(composer, host);
  }
  // The second pick is refused: one staged file, and the draft limits error in both the composer
  // and the status line.
  EXPECT_EQ(composer.attachments().size(), 1u);
  EXPECT_EQ(composer.error(), mail::attachment_limits_error);
  EXPECT_EQ(host.status(),
            std::string("Couldn\u2019t attach a.pdf: ") + mail::attachment_limits_error);
  // The bytes are not PDF data, yet the staged type is application/pdf.
  EXPECT_EQ(composer.attachments()[0].mime, "application/pdf");
}

// One attachment whose name starts with ../, whose size matches its bytes and whose content is
// held inline rather than by key.
mail::MessageRecord received(std::string content, bool downloaded = true) {
  mail::MessageRecord m;
  m.attachments.push_back({.filename = "../report.pdf",
                           .content_type = "application/pdf",
                           .content = {content.begin(), content.end()},
                           .content_key = std::nullopt,
                           .size = content.size(),
                           .downloaded = downloaded});
  return m;
}

std::optional<mail::SaveOutcome> finish(mail::AttachmentSaver& saver) {
  std::optional<mail::SaveOutcome> out;
  bool done = false;
  composer_test::poll_until(
      [&] {
        // poll gives nothing until the save has finished, then its outcome; out stays empty if the
        // waiting runs out.
        out = saver.poll();
        done = out.has_value();
      },
      done);
  return out;
}

TEST(SaveAttachment, RefusalsBeforeTheChooser) {
  mail::MessageRecord mismatched = received("abc");
  // Declared one byte larger than the three content bytes.
  mismatched.attachments[0].size = 4;
  const struct {
    const mail::MessageRecord* message;
    std::size_t index;
    std::string status;
  } cases[] = {
      {nullptr, 0, "Couldn\u2019t save attachment: attachment is no longer loaded"},
      {&mismatched, 1, "Couldn\u2019t save attachment: attachment is no longer loaded"},
      {&mismatched, 0,
       "Couldn\u2019t save ../report.pdf: attachment metadata no longer matches its downloaded "
       "content"},
  };
  // No chooser is passed. Each case is refused before one could open: by a missing message, by an
  // index past the one attachment, or by a size that differs from the bytes. The saver is left
  // idle.
  for (const auto& c : cases) {
    mail::AttachmentSaver saver;
    auto r = saver.open(c.message, c.index);
    ASSERT_TRUE(std::holds_alternative<mail::SaveOutcome>(r)) << c.status;
    EXPECT_EQ(std::get<mail::SaveOutcome>(r).status, c.status);
    EXPECT_FALSE(saver.busy());
  }
  const mail::MessageRecord not_downloaded = received("abc", false);
  mail::AttachmentSaver saver;
  // An attachment not yet downloaded is refused as well.
  EXPECT_EQ(std::get<mail::SaveOutcome>(saver.open(&not_downloaded, 0)).answer,
            "Couldn\u2019t save ../report.pdf: attachment content is not downloaded yet");
}

TEST(SaveAttachment, ChosenCancelledSymlinkAndBusy) {
  TempDir dir;
  const mail::MessageRecord m = received("PDF bytes");
  auto picker = std::make_shared<zarn_ui::StandInPicker>();

  mail::AttachmentSaver saver;
  picker->answer_with_path(dir.path / "out.pdf");
  // Held, so the first save is still choosing when the second open comes.
  picker->hold();
  // Starting the chooser gives the prompt text; a refusal gives a SaveOutcome instead.
  EXPECT_EQ(std::get<std::string>(saver.open(&m, 0, picker)),
            "Choose where to save the attachment");
  EXPECT_EQ(std::get<mail::SaveOutcome>(saver.open(&m, 0, picker)).status,
            "Couldn\u2019t save ../report.pdf: another attachment save is already in progress");
  picker->release();
  auto saved = finish(saver);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->kind, mail::SaveOutcome::Kind::Saved);
  EXPECT_EQ(saved->status, "Saved ../report.pdf to " + (dir.path / "out.pdf").string());
  std::ifstream in(dir.path / "out.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PDF bytes");
  const auto seen = picker->requests().at(0);
  // The suggestion drops the ../ the stored name starts with, while the status texts keep it.
  EXPECT_EQ(seen.suggested_name, "report.pdf");
  EXPECT_TRUE(std::string_view("mail-portal-save-attachment").starts_with(seen.thread));
  EXPECT_EQ(seen.thread.size(), 15u);
  EXPECT_EQ(seen.title, "Save attachment");

  write(dir.path / "target", "keep");
  std::filesystem::create_symlink(dir.path / "target", dir.path / "link");
  // The same saver is reused: after finish it is no longer busy.
  picker->answer_with_path(dir.path / "link");
  (void)saver.open(&m, 0, picker);
  auto refused = finish(saver);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, mail::SaveOutcome::Kind::Failed);
  EXPECT_EQ(refused->status,
            "Couldn\u2019t save ../report.pdf: refusing to overwrite a symbolic-link destination");
  // Neither the link nor the file it points to changed.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "link"));
  std::ifstream kept(dir.path / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");

  picker->answer_cancel();
  (void)saver.open(&m, 0, picker);
  auto cancelled = finish(saver);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, "Attachment save cancelled");
  // The status line and the answer are two separate texts for one outcome.
  EXPECT_EQ(cancelled->answer, "attachment save cancelled");

  picker->answer_vanish();
  (void)saver.open(&m, 0, picker);
  EXPECT_EQ(finish(saver)->status, "Attachment save picker stopped unexpectedly");
}

}  // namespace
