// The saved-message window (`zarn-mail FILE.eml …`) offscreen through the Qt
// painter, driven with input events through the frame loop; and the
// executable opening files, refusing what is not a message, and writing
// nothing else.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ui/message_window/open_messages.h"
#include "ui/reader_page/html_document.h"
#include "ui_support.h"
#include "zarn_ui/frame_loop.h"
#include "zarn_ui/launch.h"
#include "zarn_ui/pick_standin.h"
#include "zarn_ui/qt/qt_painter.h"
#include "zarn_ui/theme.h"

namespace {

namespace fs = std::filesystem;
using namespace zarn_ui;
using namespace std::chrono_literals;

// Every frame image has this size; regions checked in the tests are taken from it.
constexpr int width = 900, height = 820;

fs::path scratch() {
  // One folder per process, created if missing but never cleared here; the last launch test
  // removes it.
  const fs::path dir =
      fs::temp_directory_path() / ("mail-message-window-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

fs::path write(const std::string& name, const std::string& bytes) {
  const fs::path file = scratch() / name;
  // Binary mode keeps the CRLF line ends; the temporary stream is flushed and closed at the end of
  // the statement, before the path is returned.
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// The white table background and the heading colour #102030 are what the pixel counts look for;
// the link and the remote picture give the reader something to block.
const std::string newsletter_html =
    "<table width=\"100%\" style=\"background:#ffffff\"><tr><td>"
    "<h1 style=\"color:#102030\">Spring issue</h1>"
    "<p>Read <a href=\"https://news.example.com/spring\">the whole story</a>.</p>"
    "<img src=\"https://pictures.example.com/banner.png\" width=\"300\" height=\"80\">"
    "</td></tr></table>";

std::string newsletter_message() {
  return "From: Newsletter <news@example.com>\r\n"
         "To: Ann <ann@example.net>\r\n"
         "Cc: \"Doe, J\" <j@example.net>\r\n"
         "Subject: Spring issue\r\n"
         "Date: Tue, 2 Apr 2024 09:30:00 +0000\r\n"
         "Message-ID: <spring@example.com>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/html; charset=utf-8\r\n"
         "\r\n" +
         newsletter_html + "\r\n";
}

// A multipart message whose second part is a base64 attachment named notes.txt; the tests compare
// its decoded bytes with the expected text.
std::string message_with_attachment() {
  return "From: Bob <bob@example.org>\r\n"
         "To: ann@example.net\r\n"
         "Subject: The notes\r\n"
         "Date: Wed, 3 Apr 2024 10:00:00 +0000\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
         "\r\n"
         "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe notes are attached.\r\n"
         "--b1\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n"
         "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nbm90ZXMgZnJvbSB0aGUgbWVldGluZwo=\r\n"
         "--b1--\r\n";
}

// Owns a message window and a frame loop over it; the link and file callbacks only record their
// argument and succeed, and the picker is shared with the options so a test can queue answers and
// read its requests.
struct Window {
  qt::QtTextRenderer text;
  std::shared_ptr<StandInPicker> picker = std::make_shared<StandInPicker>();
  std::vector<std::string> opened_links;
  std::vector<fs::path> opened_copies;
  zarn_ui::OpenedFiles files;
  // Points into files.root, which owns the window; the cast holds only while open_message_window
  // returns a MessageWindow as root.
  mail::MessageWindow* window = nullptr;
  std::unique_ptr<FrameLoop> loop;

  explicit Window(const std::vector<fs::path>& paths) {
    mail::MessageWindowOptions options;
    options.picker = picker;
    options.open_link = [this](const std::string& url) -> std::expected<void, std::string> {
      opened_links.push_back(url);
      return {};
    };
    options.open_file = [this](const fs::path& copy) -> std::expected<void, std::string> {
      opened_copies.push_back(copy);
      return {};
    };
    files = mail::open_message_window(paths, std::move(options));
    window = static_cast<mail::MessageWindow*>(files.root.get());
    // The loop keeps a reference to *files.root; being declared after files, it is destroyed
    // first.
    loop = std::make_unique<FrameLoop>(*files.root, text, nullptr);
    loop->resize({width, height});
    // One frame is drawn at once, so rects asked for right after construction come from a laid-out
    // window.
    frame();
  }
  QImage frame() {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // Layout is forced every frame, then the frame is run, painted and finished, in that order.
    loop->request_layout();
    loop->run_frame(Clock::now());
    {
      // The QPainter lives in its own scope so it has ended before the image is returned.
      QPainter qp(&image);
      qt::QtPainter painter(qp, text);
      loop->paint(painter, Clock::now());
    }
    loop->finish_frame();
    return image;
  }
  void click(Point p) {
    // A move before the press sets the pointer's position; press and release at the same point
    // make a click.
    loop->dispatch(PointerMove{.pos = p});
    loop->dispatch(PointerPress{.pos = p});
    loop->dispatch(PointerRelease{.pos = p});
    frame();
  }
  void key(Key k, Modifiers mods) {
    loop->dispatch(KeyPress{.key = k, .mods = mods});
    frame();
  }
};

const AccessNode* child_with_role(const AccessNode& node, AccessRole role) {
  // Only direct children are searched; the first with the role wins, and nullptr means none.
  for (const AccessNode& c : node.children)
    if (c.role == role) return &c;
  return nullptr;
}

TEST(MessageWindow, SeveralFilesAreShownInTurnAndAFileThatIsNoMessageSaysWhy) {
  const fs::path a = write("a.eml", newsletter_message());
  // The second file has an .eml name but is not a message: it is not counted as opened, yet it
  // still takes a page, so there are three pages.
  const fs::path bad = write("holiday.jpg.eml", std::string("\xff\xd8\xff\xe0 JFIF", 10));
  const fs::path b = write("b.eml", message_with_attachment());
  Window w({a, bad, b});
  EXPECT_EQ(w.files.opened, 2u);
  ASSERT_EQ(w.files.problems.size(), 1u);
  EXPECT_NE(w.files.problems[0].find("holiday.jpg.eml"), std::string::npos);
  // The title comes from the first message's subject.
  EXPECT_EQ(w.files.title, "Spring issue \u2014 Mail");
  ASSERT_EQ(w.window->count(), 3u);
  EXPECT_EQ(w.window->current(), 0u);

  // The buttons, then the keys, go through the files; neither runs past an end.
  const auto next = w.window->next_button();
  const auto previous = w.window->previous_button();
  ASSERT_TRUE(next && previous);
  // previous on the first page stays at page 0.
  w.click(previous->center());
  EXPECT_EQ(w.window->current(), 0u);
  w.click(next->center());
  EXPECT_EQ(w.window->current(), 1u);
  const AccessNode* problem = child_with_role(w.window->accessibility(), AccessRole::Status);
  ASSERT_NE(problem, nullptr);
  EXPECT_NE(problem->name.find("not a mail message"), std::string::npos);
  // The problem page has no web area.
  EXPECT_FALSE(w.window->web_rect());  // nothing of the previous page stays
  w.key(Key::Right, Modifiers{.alt = true});
  EXPECT_EQ(w.window->current(), 2u);
  w.click(next->center());
  // next on the last page stays at page 2.
  EXPECT_EQ(w.window->current(), 2u);
  w.key(Key::Left, Modifiers{.alt = true});
  EXPECT_EQ(w.window->current(), 1u);
  w.key(Key::Left, Modifiers{});  // without a modifier the arrow is not for the window
  EXPECT_EQ(w.window->current(), 1u);
}

TEST(MessageWindow, TheHtmlBodyIsTheReadersSafePageWithRemoteContentBlocked) {
  Window w({write("news.eml", newsletter_message())});
  // With a single file there are no navigation buttons.
  EXPECT_FALSE(w.window->previous_button());  // one file: no navigation
  QImage image = w.frame();
  const mail::HtmlPage& page = w.window->html_page();
  ASSERT_TRUE(page.loaded());
  EXPECT_TRUE(page.loaded()->blocked);
  ASSERT_TRUE(page.html_presentation());
  ASSERT_TRUE(w.window->web_rect());
  ASSERT_TRUE(w.window->notice_chip());
  EXPECT_EQ(w.window->notice_chip()->kind, mail::NoticeKind::RemoteBlocked);
  image.save((scratch() / "news.png").string().c_str());

  // The sender's page is drawn light in the dark window, its heading in its
  // own colour.
  const Rect web = *w.window->web_rect();
  const QRect page_area(static_cast<int>(web.left), static_cast<int>(web.top),
                        static_cast<int>(web.width()), static_cast<int>(web.height()));
  // More than half the page area is near white (within 8), and over 50 pixels are near the heading
  // colour (within 30).
  EXPECT_GT(ui_support::count_near(image, page_area, Color{255, 255, 255, 255}, 8),
            page_area.width() * page_area.height() / 2);
  EXPECT_GT(ui_support::count_near(image, page_area, Color{0x10, 0x20, 0x30, 255}, 30), 50);
  // Above the page, the headers in the window's own text colour.
  const QRect headers(24, 0, width - 48, static_cast<int>(web.top) - 4);
  EXPECT_GT(ui_support::count_near(image, headers, Theme::dark().colors.text, 40), 200);

  // The chip allows remote content for this message: the page is built again.
  w.click(w.window->notice_chip()->rect.center());
  // One more frame after the click, before the rebuilt page is checked.
  w.frame();
  ASSERT_TRUE(page.loaded());
  EXPECT_FALSE(page.loaded()->blocked);
}

TEST(MessageWindow, AnAttachmentIsSavedWhereThePersonChooses) {
  Window w({write("notes.eml", message_with_attachment())});
  ASSERT_EQ(w.window->attachment_cards().size(), 1u);
  EXPECT_FALSE(w.window->html_page().loaded());  // a plain text message
  const fs::path target = scratch() / "saved-notes.txt";
  // The path is queued before the click, so the picker answers at once.
  w.picker->answer_with_path(target);
  w.click(w.window->attachment_cards()[0].rect.center());
  // Saving finishes later; frames are run for up to 200 times 10 ms, two seconds, until the status
  // starts with "Saved".
  for (int i = 0; i < 200 && !w.window->status().starts_with("Saved"); ++i) {
    std::this_thread::sleep_for(10ms);
    w.frame();
  }
  EXPECT_EQ(w.window->status(), "Saved notes.txt to " + target.string());
  std::ifstream in(target, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "notes from the meeting\n");
  ASSERT_EQ(w.picker->requests().size(), 1u);
  EXPECT_EQ(w.picker->requests()[0].suggested_name, "notes.txt");
}

TEST(MessageWindow, TheCardsOpenMarkHandsAPrivateCopyToTheDesktop) {
  Window w({write("notes.eml", message_with_attachment())});
  ASSERT_EQ(w.window->attachment_cards().size(), 1u);
  const auto& card = w.window->attachment_cards()[0];
  // The open mark lies inside the card but not at its centre, so clicking the mark opens while
  // clicking the centre saves.
  EXPECT_TRUE(card.rect.contains(card.open_rect.center()));
  EXPECT_FALSE(card.open_rect.contains(card.rect.center()));
  w.click(card.open_rect.center());
  ASSERT_EQ(w.opened_copies.size(), 1u);
  EXPECT_TRUE(w.picker->requests().empty());  // opened, not saved
  const fs::path copy = w.opened_copies[0];
  EXPECT_EQ(copy.filename(), "notes.txt");
  std::ifstream in(copy, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "notes from the meeting\n");
  EXPECT_EQ(w.window->status(), "Opening notes.txt");
  // The copy's whole folder is removed, not only the file.
  fs::remove_all(copy.parent_path());
}

TEST(MessageWindow, ALongPlainBodyScrollsWithTheWheelAndTheKeys) {
  std::string body;
  for (int i = 0; i < 300; ++i) body += "Line " + std::to_string(i) + " of a long letter.\n";
  // LF line ends and no MIME headers, yet the file is still read as a message.
  Window w({write("long.eml", "From: a@example.org\nSubject: long\n\n" + body)});
  EXPECT_EQ(w.window->text_scroll(), 0);
  EXPECT_GT(w.window->text_height(), height * 3);
  w.loop->dispatch(Wheel{.pos = {width / 2.0f, height / 2.0f}, .dy = 3});
  w.frame();
  // A wheel of 3 scrolls 120, 40 per step.
  EXPECT_EQ(w.window->text_scroll(), 120);
  w.key(Key::End, Modifiers{});
  const float bottom = w.window->text_scroll();
  // End scrolls past the text height minus the window height; PageDown at the bottom does not move
  // further.
  EXPECT_GT(bottom, w.window->text_height() - height);
  w.key(Key::PageDown, Modifiers{});
  EXPECT_EQ(w.window->text_scroll(), bottom);  // not past the end
  w.key(Key::PageUp, Modifiers{});
  EXPECT_LT(w.window->text_scroll(), bottom);
  w.key(Key::Home, Modifiers{});
  EXPECT_EQ(w.window->text_scroll(), 0);
}

// --- the executable ---

struct AppRun {
  // -1 stays when the child does not exit normally.
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs zarn-mail without a display, its own folders for configuration and
// data (which must stay empty), capturing both outputs.
AppRun run_mail(const std::string& args) {
  // Both folders exist and are empty before the run; run_mail checks that they are still empty
  // after it.
  const fs::path home = scratch() / "home";
  fs::create_directories(home / "config");
  fs::create_directories(home / "data");
  // The working folder is scratch(), so a default screenshot lands there; both outputs go to files
  // that are read back afterwards.
  const std::string cmd =
      "cd '" + scratch().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" +
      (home / "config").string() + "' XDG_DATA_HOME='" + (home / "data").string() + "' '" +
      ZARN_MAIL_EXE + "' " + args + " >'" + (scratch() / "out.txt").string() + "' 2>'" +
      (scratch() / "err.txt").string() + "'";
  const int st = std::system(cmd.c_str());
  AppRun r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = slurp(scratch() / "out.txt");
  r.err = slurp(scratch() / "err.txt");
  // EXPECT rather than ASSERT, so the run's result is still returned when something was written.
  EXPECT_TRUE(fs::is_empty(home / "config")) << args;
  EXPECT_TRUE(fs::is_empty(home / "data")) << args;
  return r;
}

TEST(MessageWindowLaunch, FilesAreTheArgumentsThatAreNotOptions) {
  using zarn_ui::launch::parse_command_line;
  // --screenshot takes the next argument as its value, and after "--" a name starting with a dash
  // is a file.
  const auto cl = parse_command_line({"a.eml", "--screenshot", "out.png", "b.eml", "--", "-c.eml"});
  EXPECT_FALSE(cl.error);
  EXPECT_EQ(cl.files, (std::vector<std::string>{"a.eml", "b.eml", "-c.eml"}));
  EXPECT_EQ(cl.screenshot, "out.png");
  EXPECT_TRUE(parse_command_line({"a.eml", "--bogus"}).error);
}

TEST(MessageWindowLaunch, AScreenshotOfASavedMessageAndNothingElseWritten) {
  const fs::path message = write("news.eml", newsletter_message());
  const fs::path png = scratch() / "shot.png";
  const AppRun r = run_mail("'" + message.string() + "' --screenshot '" + png.string() + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, png.string() + "\n");
  const QImage image(QString::fromStdString(png.string()));
  // A saved-message screenshot is 960 by 900, larger than the 900 by 820 frames used above.
  EXPECT_EQ(image.size(), QSize(960, 900));
  // The newsletter's light page fills much of the window.
  EXPECT_GT(ui_support::count_near(image, image.rect(), Color{255, 255, 255, 255}, 8),
            960 * 900 / 4);
}

TEST(MessageWindowLaunch, WhatCannotBeOpenedIsSaidAndFailsTheRun) {
  const fs::path good = write("good.eml", message_with_attachment());
  const fs::path prose = write("letter.txt", "Dear friend,\nnot a message at all.\n");
  const fs::path png = scratch() / "refused.png";
  // Removed first, so the later existence check sees only this run's output.
  fs::remove(png);
  // Nothing to show: no picture, status 1, the reason on standard error.
  AppRun r = run_mail("'" + prose.string() + "' '" + (scratch() / "gone.eml").string() +
                      "' --screenshot '" + png.string() + "'");
  // No file could be opened: exit status 1 and no screenshot.
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(png));
  EXPECT_NE(r.err.find("letter.txt: this is not a mail message"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("gone.eml: no such file"), std::string::npos) << r.err;
  // Without a display and without --screenshot the same holds.
  r = run_mail("'" + prose.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("letter.txt"), std::string::npos) << r.err;
  // No default screenshot is written in the working folder either.
  EXPECT_FALSE(fs::exists(scratch() / "zarn-mail-letter.png"));
  // One good file among them: the window is drawn, the run still fails.
  r = run_mail("'" + good.string() + "' '" + prose.string() + "' --screenshot '" + png.string() +
               "'");
  EXPECT_EQ(r.status, 1);
  // With one good file the screenshot is written, but the run still exits 1.
  EXPECT_TRUE(fs::exists(png));
  EXPECT_NE(r.err.find("letter.txt"), std::string::npos) << r.err;
  // A file name that starts with a dash comes after "--"; a scene and files
  // do not go together.
  write("-dashed.eml", message_with_attachment());
  r = run_mail("--screenshot '" + png.string() + "' -- -dashed.eml");
  EXPECT_EQ(r.status, 0) << r.err;
  // Without "--" the dashed name is taken for an unknown option: status 2.
  EXPECT_EQ(run_mail("-dashed.eml").status, 2);  // taken for an option
  r = run_mail("--scene wide '" + good.string() + "'");
  // A scene together with files is a usage error, status 2.
  EXPECT_EQ(r.status, 2);
  // The whole scratch folder goes, home included; a later scratch() call creates it again.
  fs::remove_all(scratch());
}

}  // namespace
