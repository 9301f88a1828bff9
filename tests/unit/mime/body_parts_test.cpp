// Every leaf part of a message ends up in the body or among the attachments.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "message/reading/part_names.h"
#include "message/reading/record_builder.h"

namespace mail {
namespace {

// Reads a stored sample message as raw bytes from the corpus directory under ZARN_SOURCE_DIR;
// binary mode keeps the CRLF line ends exactly as saved, which the parser sees.
std::string real_message(const std::string& name) {
  std::ifstream in(std::string(ZARN_SOURCE_DIR) + "/tests/unit/mime/corpus/real/" + name,
                   std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  // A missing or unreadable file yields an empty string, so this records a failure naming the file
  // while the test goes on with an empty message.
  EXPECT_FALSE(ss.str().empty()) << name;
  return ss.str();
}

MessageRecord build(const std::string& raw) {
  // The error text is streamed only when building fails, and a default record is returned then, so
  // later expectations fail on empty fields instead of reading an empty optional.
  auto r = build_record(raw, FolderRole::Inbox, false, false, std::nullopt, 0);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r.value_or(MessageRecord{});
}

// Collects attachment file names in record order, so tests can compare order as well as count.
std::vector<std::string> names(const MessageRecord& r) {
  std::vector<std::string> out;
  for (const auto& a : r.attachments) out.push_back(a.filename);
  return out;
}

// Each real message's whole body text and its attachment names, in order, must match; a part
// missing from both would change one of the two.
TEST(BodyParts, RealMessagesKeepEveryPart) {
  struct Case {
    const char* file;
    const char* text;  // the whole body text
    std::vector<std::string> attachments;
  } cases[] = {
      // Inline text parts after the first were shown nowhere.
      {"two-inline-text-parts.eml", "Section one\n\nSection two", {}},
      // Inline parts with a file name vanished; the first is also the body
      // since nothing else is.
      {"inline-parts-with-file-names.eml",
       "a simple kind of mirror\nto reflect upon our own\n",
       {"msg.txt", "msg.txt"}},
      // The boundary never appears: the text the sender wrote is the body.
      {"boundary-never-appears.eml",
       "Hi there,\n\nThis is the dingus fish.\n\n[Non-text (image/gif) part of message omitted, "
       "filename dingusfish.gif]\n",
       {}},
  };
  // Streaming the file name into each expectation tells which case failed, since all cases share
  // one test.
  for (const auto& c : cases) {
    const auto r = build(real_message(c.file));
    EXPECT_EQ(r.text, c.text) << c.file;
    EXPECT_EQ(names(r), c.attachments) << c.file;
  }
}

// A bare "text" Content-Type must still put the words in the body and produce no attachment.
TEST(BodyParts, ContentTypeTextWithoutSubtypeIsPlainText) {
  const auto r = build(real_message("content-type-without-subtype.eml"));
  EXPECT_NE(r.text.find("This message has a Content-Type: header with no subtype."),
            std::string::npos);
  EXPECT_TRUE(r.attachments.empty());
}

TEST(BodyParts, DeliveryReportsNameTheReportAndTheReturnedMessage) {
  const auto r = build(real_message("delivery-report.eml"));
  // ASSERT stops the test here so the two indexed reads below never run past the end of the
  // vector.
  ASSERT_EQ(r.attachments.size(), 2u);
  EXPECT_EQ(r.attachments[0].filename, "delivery-status.txt");
  EXPECT_EQ(r.attachments[0].content_type, "text/plain");
  // The returned message's subject, with ":" made safe for a file name.
  EXPECT_EQ(r.attachments[1].filename, "[JPython] Re_ JPython testing framework.eml");
  EXPECT_EQ(r.attachments[1].content_type, "message/rfc822");
  // The attached message's bytes still hold the original "Subject:" with its colon; only the file
  // name built from it has ":" replaced by "_".
  const std::string inner(r.attachments[1].content.begin(), r.attachments[1].content.end());
  EXPECT_NE(inner.find("Subject: [JPython] Re: JPython testing framework"), std::string::npos);
}

// The plain alternative opens the text and the HTML alternative opens the html; the later
// text/plain part of the mixed container follows in both, and the unnamed inline image is still
// kept as a file.
TEST(BodyParts, InlinePiecesJoinInOrderInTextAndHtml) {
  const std::string raw =
      "From: a@example.org\r\nSubject: s\r\n"
      "Content-Type: multipart/mixed; boundary=M\r\n\r\n"
      "--M\r\nContent-Type: multipart/alternative; boundary=A\r\n\r\n"
      "--A\r\nContent-Type: text/plain\r\n\r\nHello\r\n"
      "--A\r\nContent-Type: text/html\r\n\r\n<p>Hello</p>\r\n"
      "--A--\r\n"
      "--M\r\nContent-Type: image/png\r\nContent-Disposition: inline\r\n\r\nPNG\r\n"
      "--M\r\nContent-Type: text/plain\r\n\r\nList footer <unsubscribe>\r\n"
      "--M--\r\n";
  const auto r = build(raw);
  // Pieces are joined with a blank line, and the CRLF before each boundary is not part of a piece:
  // "Hello" + "\n\n" + "List footer <unsubscribe>".
  EXPECT_EQ(r.text, "Hello\n\nList footer <unsubscribe>");
  ASSERT_TRUE(r.html.has_value());
  // In the html the plain footer is escaped ("<" becomes "&lt;") and wrapped in a pre-wrap block,
  // joined to the HTML piece by a single "\n".
  EXPECT_EQ(*r.html,
            "<p>Hello</p>\n<pre style=\"white-space:pre-wrap\">List footer "
            "&lt;unsubscribe&gt;</pre>");
  // An inline part with neither file name nor text content gets the generic name "attachment.bin".
  EXPECT_EQ(names(r), std::vector<std::string>{"attachment.bin"});
}

// Only the first alternative of a given type becomes the body; the second text/plain, "two", is
// kept as an attachment so it is not lost.
TEST(BodyParts, ASecondAlternativeOfOneTypeIsKeptAsAFile) {
  const std::string raw =
      "From: a@example.org\r\nSubject: s\r\n"
      "Content-Type: multipart/alternative; boundary=A\r\n\r\n"
      "--A\r\nContent-Type: text/plain\r\n\r\none\r\n"
      "--A\r\nContent-Type: text/plain\r\n\r\ntwo\r\n"
      "--A--\r\n";
  const auto r = build(raw);
  EXPECT_EQ(r.text, "one");
  ASSERT_EQ(r.attachments.size(), 1u);
  EXPECT_EQ(std::string(r.attachments[0].content.begin(), r.attachments[0].content.end()), "two");
}

TEST(BodyParts, AttachedMessagesAreNamedAfterTheirSubject) {
  struct Case {
    const char* subject;
    const char* name;
  } cases[] = {
      {"Re: Plan for Q3", "Re_ Plan for Q3.eml"},
      {"  a/b\\c*d?e\"f<g>h|i  ", "a_b_c_d_e_f_g_h_i.eml"},
      {"tab\there", "tab here.eml"},
      {"...hidden.", "hidden.eml"},
      {"", "message.eml"},
      {"  ", "message.eml"},
      {"Grüße €", "Grüße €.eml"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_file_name(c.subject), c.name) << c.subject;
  // A 300-character subject is cut to its first 120 characters before ".eml" is added.
  EXPECT_EQ(message_file_name(std::string(300, 'x')), std::string(120, 'x') + ".eml");
}

}  // namespace
}  // namespace mail
