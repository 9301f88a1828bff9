// Opening a received attachment from the reader with the desktop's
// application: a private copy under the attachment's safe name, handed to the
// opener (a stand-in here), and the status line telling how it went.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell_harness.h"
#include "ui/shell/mail_app.h"

using namespace shell_test;
using zarn_ui::SemanticAction;

namespace {

// st starts zeroed and the return of stat is not checked, so a missing path reads as mode 0. Only
// the permission bits are returned.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// The whole file is read in binary mode, so the content compares byte for byte.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The test and the opener closure share this record; it collects every path handed over, whether
// or not the open then fails.
struct Opened {
  std::vector<fs::path> files;
  std::optional<std::string> refuse;  // the opener fails with this text
};

// The mailbox has no engine and one message with a single attachment. downloaded decides whether
// its bytes count as available.
Options mailbox(const std::shared_ptr<Opened>& opened, const std::string& filename,
                const std::string& content, bool downloaded = true) {
  Options o;
  o.engine = false;
  auto m = message("with-file@x", 300);
  mail::AttachmentRecord a;
  a.filename = filename;
  a.content_type = "application/pdf";
  a.content.assign(content.begin(), content.end());
  a.size = content.size();
  a.downloaded = downloaded;
  m.attachments.push_back(a);
  o.messages = {m};
  // The path is recorded before any failure, so a failing opener is still counted as called.
  o.opener = [opened](const fs::path& file) -> std::expected<void, std::string> {
    opened->files.push_back(file);
    if (opened->refuse) return std::unexpected(*opened->refuse);
    return {};
  };
  return o;
}

// The node names the message by the id that message() gives and the attachment by its index, 0.
bool open_first(Harness& h) {
  zarn_ui::SyncContext ctx;
  ctx.document = &h.replicated;
  const std::string node =
      "mail.reader:" + message("with-file@x", 0).id.to_string() + ":open-attachment:0";
  return h.app->perform_semantic_action(node, SemanticAction::Activate, "", ctx);
}

}  // namespace

TEST(AttachmentOpen, APrivateCopyUnderItsSafeNameGoesToTheOpener) {
  auto opened = std::make_shared<Opened>();
  const std::string content = "%PDF-1.4 the plan";
  // The name starts with parent-folder parts; only its last part, "Q3 plan.pdf", is expected on
  // the copy.
  Harness h(mailbox(opened, "../../plans/Q3 plan.pdf", content));
  h.frame();
  h.edit()->select_newest();
  ASSERT_TRUE(open_first(h));
  h.frame();
  ASSERT_EQ(opened->files.size(), 1u);
  const fs::path file = opened->files[0];
  EXPECT_EQ(file.filename(), "Q3 plan.pdf");  // no way out of its folder
  EXPECT_EQ(bytes_of(file), content);
  // The copy is readable only by its owner, 0600, inside a folder only its owner can enter, 0700.
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(h.view().status, "Opening Q3 plan.pdf");

  // A second open makes a copy of its own: an application may hold the first.
  ASSERT_TRUE(open_first(h));
  h.frame();
  ASSERT_EQ(opened->files.size(), 2u);
  EXPECT_NE(opened->files[1].parent_path(), file.parent_path());
  // Each open made its own folder, so every one is removed.
  for (const fs::path& f : opened->files) fs::remove_all(f.parent_path());
}

TEST(AttachmentOpen, WhatCannotBeOpenedSaysWhyInTheStatusLine) {
  struct Case {
    const char* name;
    bool downloaded;
    std::optional<std::string> refuse;
    std::string status;
    std::size_t opener_calls;
  };
  // If the file is not downloaded, the opener is never called. If the opener fails, it was called
  // once and its text follows the file name in the status.
  const std::vector<Case> cases = {
      {"not downloaded", false, std::nullopt,
       "Couldn\u2019t open plan.pdf: attachment content is not downloaded yet", 0},
      {"the opener fails", true, "xdg-open: No such file or directory",
       "Couldn\u2019t open plan.pdf: xdg-open: No such file or directory", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = std::make_shared<Opened>();
    opened->refuse = c.refuse;
    Harness h(mailbox(opened, "plan.pdf", "bytes", c.downloaded));
    h.frame();
    h.edit()->select_newest();
    ASSERT_TRUE(open_first(h));
    h.frame();
    EXPECT_EQ(h.view().status, c.status);
    EXPECT_EQ(opened->files.size(), c.opener_calls);
    for (const fs::path& f : opened->files) fs::remove_all(f.parent_path());
  }
}
