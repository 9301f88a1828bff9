/*
 * Checks message assembly end to end. Each test fills a DraftData and calls build_message against
 * a BlobStore in a temporary directory made for that test. It then writes the bytes to a file, has
 * a Python helper parse them, and compares the JSON it prints with what the draft asked for. The
 * fixture owns the directory and store for the test's lifetime, so attachments must be staged
 * after SetUp and before the build. Some tests call the helpers directly and compare
 * message_id_domain, new_message_id and format_message_date with tables of inputs.
 */
#include "message/assembly/message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>

#include "message/attachments/attach.h"

namespace fs = std::filesystem;
using namespace mail;
using nlohmann::json;

namespace {

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the process id with the test name, so parallel test processes and
    // successive tests in one process never share files.
    dir_ = fs::temp_directory_path() /
           ("compose-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes leftovers from an earlier run that ended before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The store sits in an optional because it can only be opened once its directory exists; every
    // helper dereferences it, so none may run before SetUp.
    store_.emplace(qdoc::BlobStore::open_in(dir_ / "blobs"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Stages the bytes under the given file name in the store and returns the draft attachment that
  // refers to them; a staging failure is reported with its error text.
  DraftAttachment stage(const std::string& bytes, const std::string& name) {
    auto a = stage_bytes(bytes, name, *store_);
    EXPECT_TRUE(a) << a.error();
    return *a;
  }

  // What Python's email package (policy.default) reads from the bytes.
  json read_back(const std::string& bytes) {
    // Every call writes the same file, so a test reads back one message at a time.
    const fs::path file = dir_ / "message.eml";
    std::ofstream(file, std::ios::binary) << bytes;
    // ZARN_SOURCE_DIR is a string literal joined at compile time with the script path; both paths
    // are single-quoted for the shell.
    const std::string cmd = "/usr/bin/python3 '" ZARN_SOURCE_DIR
                            "/tests/support/read_message.py' '" +
                            file.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << out;
    return json::parse(out);
  }

  // Returns an empty string when assembly fails, after recording the error, so later expectations
  // fail instead of dereferencing an error.
  std::string build(const Address& from, const DraftData& d) {
    auto m = build_message(from, d, *store_);
    EXPECT_TRUE(m) << m.error();
    return m ? *m : std::string();
  }

  // Lower-case hex of each byte, two digits per byte: 0xA7 has high nibble 10 and low nibble 7 and
  // gives "a7". Binary content then compares, and prints on mismatch, as text.
  static std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }

  fs::path dir_;
  std::optional<qdoc::BlobStore> store_;
};

// Keeps the reported header names in their order, except those starting with "Content-", so order
// checks ignore Content-Type and Content-Transfer-Encoding.
std::vector<std::string> header_block(const json& r) {
  std::vector<std::string> names;
  for (const auto& n : r["header_names"]) {
    const std::string s = n;
    if (!s.starts_with("Content-")) names.push_back(s);
  }
  return names;
}

}  // namespace

TEST_F(MessageTest, PlainDraftIsOneUtf8TextPartWithTheHeadersInOrder) {
  DraftData d;
  d.to = "Bob <bob@example.org>";
  d.bcc = "hidden@example.org";
  d.subject = "Lunch?";
  d.body = "Hi Bob,\nnoon at the café?\n.\n";
  const std::string bytes = build({"ann@example.org", std::string("Ann Lee")}, d);
  const json r = read_back(bytes);
  // The expected order puts Subject before To and Message-ID before Date; the Bcc never appears.
  EXPECT_EQ(header_block(r), (std::vector<std::string>{"From", "Subject", "To", "Message-ID",
                                                       "Date", "MIME-Version"}));
  // Beyond the order, no header outside this set may appear at all.
  for (const auto& n : r["header_names"]) {
    const std::string s = n;
    EXPECT_TRUE(s == "From" || s == "Subject" || s == "To" || s == "Message-ID" || s == "Date" ||
                s == "MIME-Version" || s == "Content-Type" || s == "Content-Transfer-Encoding")
        << s;
  }
  EXPECT_EQ(r["tree"]["content_type"], "text/plain");
  EXPECT_EQ(r["tree"]["charset"], "utf-8");
  // Text travels in canonical form: line ends are CRLF once decoded.
  EXPECT_EQ(r["tree"]["text"], "Hi Bob,\r\nnoon at the café?\r\n.\r\n");
  EXPECT_EQ(r["from"][0]["name"], "Ann Lee");
  EXPECT_EQ(r["from"][0]["addr"], "ann@example.org");
  EXPECT_EQ(r["to"], json::parse(R"([{"name":"Bob","addr":"bob@example.org"}])"));
  EXPECT_EQ(r["headers"]["MIME-Version"], "1.0");
  // The Bcc address must be absent from the raw bytes, not merely from the parsed headers.
  EXPECT_EQ(bytes.find("hidden"), std::string::npos);
  // The body contains é, yet the bytes must be ASCII only with CRLF line ends, so the text has to
  // be transfer-encoded.
  EXPECT_TRUE(r["crlf_only"]);
  EXPECT_TRUE(r["ascii_only"]);
  EXPECT_TRUE(r["tree"]["defects"].empty());
  // The Date is in UTC, with a day of month that has no leading zero.
  const std::string date = r["headers"]["Date"];
  EXPECT_TRUE(std::regex_match(
      date,
      std::regex(
          R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9]\d? (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d{2}:\d{2}:\d{2} \+0000)")))
      << date;
  const std::string id = r["headers"]["Message-ID"];
  // The Message-ID is angle-bracketed, with exactly one @ and no whitespace.
  EXPECT_TRUE(std::regex_match(id, std::regex(R"(<[^@<>\s]+@[A-Za-z0-9._-]+>)"))) << id;
}

TEST_F(MessageTest, NonAsciiNamesAndSubjectsSurviveAndCcAppearsOnlyWhenParsed) {
  DraftData d;
  // To mixes a quoted non-ASCII display name with a bare address, separated by a semicolon.
  d.to = "\"Jörg Müller\" <joerg@example.de>; plain@example.org";
  d.cc = "Zoe, Ann <ann@example.org>";
  d.subject =
      "Grüße aus Köln — 日本語のテスト and a rather long subject line that must be folded "
      "somewhere";
  d.body = "body";
  // The From name holds a comma and a non-ASCII apostrophe, so it must be quoted and encoded to
  // read back whole.
  const json r = read_back(build({"me@example.org", std::string("Renée O’Brien, Jr.")}, d));
  EXPECT_EQ(r["subject"], d.subject);
  EXPECT_EQ(r["from"][0]["name"], "Renée O’Brien, Jr.");
  EXPECT_EQ(r["to"][0]["name"], "Jörg Müller");
  EXPECT_EQ(r["to"][0]["addr"], "joerg@example.de");
  EXPECT_EQ(r["to"][1]["addr"], "plain@example.org");
  // Cc sits between To and Message-ID here because its text parses to an address; separator-only
  // text writes no Cc.
  EXPECT_EQ(header_block(r), (std::vector<std::string>{"From", "Subject", "To", "Cc", "Message-ID",
                                                       "Date", "MIME-Version"}));
  // An unquoted name with a comma before its address is one person.
  ASSERT_EQ(r["cc"].size(), 1u);
  EXPECT_EQ(r["cc"][0]["name"], "Zoe, Ann");
  EXPECT_EQ(r["cc"][0]["addr"], "ann@example.org");
  // Even with the long non-ASCII subject, the bytes stay ASCII.
  EXPECT_TRUE(r["ascii_only"]);
}

TEST_F(MessageTest, NamesWithCommasGroupsAndCommentsKeepTheirPeople) {
  DraftData d;
  // One To field holds quoted names with a comma or semicolon, a group label and a trailing
  // semicolon; the group gives its member without its label.
  d.to = "\"Doe, J\" <j@example.net>, Team: \"x; y\" <c@example.net>, d@example.net;";
  // A bare address followed by a parenthesized comment is accepted.
  d.cc = "e@example.net (Eve), \"Semi; Colon\" <f@example.net>";
  d.body = "b";
  const json r = read_back(build({"me@example.org", std::nullopt}, d));
  const std::vector<std::pair<std::string, std::string>> to = {
      {"Doe, J", "j@example.net"}, {"x; y", "c@example.net"}, {"", "d@example.net"}};
  ASSERT_EQ(r["to"].size(), to.size());
  for (std::size_t i = 0; i < to.size(); ++i) {
    EXPECT_EQ(r["to"][i]["name"], to[i].first) << i;
    EXPECT_EQ(r["to"][i]["addr"], to[i].second) << i;
  }
  ASSERT_EQ(r["cc"].size(), 2u);
  EXPECT_EQ(r["cc"][0]["addr"], "e@example.net");
  EXPECT_EQ(r["cc"][1]["name"], "Semi; Colon");
  EXPECT_EQ(r["cc"][1]["addr"], "f@example.net");
}

TEST_F(MessageTest, ARecipientThatIsNotAnAddressStopsTheAssembly) {
  struct Case {
    const char* to;
    const char* cc;
    const char* bcc;
    const char* error;
  } cases[] = {
      {"Doe, a@example.net", "", "", "the recipient \u201cDoe\u201d in To is not an email address"},
      {"a@example.net", "bob@", "", "the recipient \u201cbob@\u201d in Cc is not an email address"},
      {"a@example.net", "", "x y", "the recipient \u201cx y\u201d in Bcc is not an email address"},
  };
  // In each case only one entry is bad and the other fields are empty or valid, so that entry
  // alone decides the error text.
  for (const auto& c : cases) {
    DraftData d;
    d.to = c.to;
    d.cc = c.cc;
    d.bcc = c.bcc;
    // build_message is called directly to read its error, since build would only report it.
    const auto m = build_message({"me@example.org", std::nullopt}, d, *store_);
    ASSERT_FALSE(m.has_value()) << c.to;
    EXPECT_EQ(m.error(), c.error);
  }
}

TEST_F(MessageTest, EmptySubjectEmptyDisplayNameAndSeparatorOnlyRecipients) {
  DraftData d;
  // Recipient fields holding only separators and spaces parse to nobody, so assembly succeeds and
  // writes neither To nor Cc.
  d.to = " , ; ,";
  d.cc = ";";
  d.body = "";
  const json r = read_back(build({"me@example.org", std::nullopt}, d));
  // Subject is written even when empty, while To and Cc are left out.
  EXPECT_EQ(header_block(r),
            (std::vector<std::string>{"From", "Subject", "Message-ID", "Date", "MIME-Version"}));
  EXPECT_EQ(r["subject"], "");
  // With no display name, From is the bare address without angle brackets.
  EXPECT_EQ(r["headers"]["From"], "me@example.org");
  EXPECT_EQ(r["tree"]["text"], "");
}

TEST_F(MessageTest, AnHtmlBodyThatShowsNothingLeavesTheTextPartAlone) {
  struct Case {
    const char* html;
    const char* type;
  } cases[] = {
      {"", "text/plain"},
      {"  \n", "text/plain"},
      {"<p></p>", "text/plain"},
      {"<p><br></p><div> </div>", "text/plain"},
      {"<p>x</p>", "multipart/alternative"},
      {"<p><img src=\"data:image/png;base64,AAAA\"></p>", "multipart/alternative"},
  };
  // Only HTML that shows text or an image adds the HTML alternative; empty text, whitespace, empty
  // paragraphs and bare line breaks keep a single text/plain part.
  for (const auto& c : cases) {
    DraftData d;
    d.to = "bob@example.org";
    d.body = "plain words";
    d.html_body = c.html;
    const json r = read_back(build({"me@example.org", std::nullopt}, d));
    EXPECT_EQ(r["tree"]["content_type"], c.type) << c.html;
  }
}

TEST_F(MessageTest, RichTextDraftIsAlternativeWithPlainFirst) {
  DraftData d;
  d.to = "bob@example.org";
  d.subject = "s";
  d.body = "Hello *world*";
  d.html_body = "<p>Hello <b>world</b> — ünïcödé</p>";
  const json r = read_back(build({"me@example.org", std::nullopt}, d));
  const auto& t = r["tree"];
  EXPECT_EQ(t["content_type"], "multipart/alternative");
  ASSERT_EQ(t["parts"].size(), 2u);
  EXPECT_EQ(t["parts"][0]["content_type"], "text/plain");
  EXPECT_EQ(t["parts"][0]["charset"], "utf-8");
  // The plain part holds the body as given; the asterisks are not turned into markup.
  EXPECT_EQ(t["parts"][0]["text"], "Hello *world*");
  EXPECT_EQ(t["parts"][1]["content_type"], "text/html");
  EXPECT_EQ(t["parts"][1]["charset"], "utf-8");
  // The HTML part decodes back to exactly the draft's html_body, non-ASCII included.
  EXPECT_EQ(t["parts"][1]["text"], *d.html_body);
}

TEST_F(MessageTest, AttachmentsFollowTheAlternativeInDraftOrderWithTheirBytes) {
  // A fixed seed gives the same 200000 random bytes on every run, including zero and high bytes
  // that a text encoding would alter.
  std::mt19937 rng(3);
  std::string binary(200000, '\0');
  for (auto& c : binary) c = static_cast<char>(rng());
  // This text mixes LF and CRLF and lacks a final newline; as an attachment its bytes must return
  // unchanged, unlike the body, which is made CRLF.
  const std::string text_file = "line one\nline two\r\nno final newline";
  DraftData d;
  d.to = "bob@example.org";
  d.subject = "files";
  d.body = "see attached";
  d.html_body = "<p>see attached</p>";
  // The staging order is the draft order that the mixed parts must follow.
  d.attachments = {stage(binary, "photo.png"), stage(text_file, "Résumé – final.txt")};
  const json r = read_back(build({"me@example.org", std::nullopt}, d));
  const auto& t = r["tree"];
  EXPECT_EQ(t["content_type"], "multipart/mixed");
  ASSERT_EQ(t["parts"].size(), 3u);
  // The alternative comes first in the mixed part, followed by each attachment.
  EXPECT_EQ(t["parts"][0]["content_type"], "multipart/alternative");
  EXPECT_EQ(t["parts"][1]["content_type"], "image/png");
  EXPECT_EQ(t["parts"][1]["disposition"], "attachment");
  EXPECT_EQ(t["parts"][1]["filename"], "photo.png");
  EXPECT_EQ(t["parts"][1]["bytes_hex"], hex(binary));
  EXPECT_EQ(t["parts"][2]["content_type"], "text/plain");
  EXPECT_EQ(t["parts"][2]["filename"], "Résumé – final.txt");
  EXPECT_EQ(t["parts"][2]["bytes_hex"], hex(text_file));
}

TEST_F(MessageTest, PlainTextWithAttachmentAndInvitationIsMixed) {
  const std::string ics =
      "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nSUMMARY:Planning\r\nEND:VEVENT\r\nEND:"
      "VCALENDAR\r\n";
  DraftData d;
  d.to = "bob@example.org";
  d.subject = "invite";
  d.body = "join us";
  d.attachments = {stage("a,b\n1,2\n", "data.csv")};
  // The invitation becomes a third mixed part after the attachment, and the plain body stays a
  // single part, not an alternative.
  d.calendar_ics = ics;
  const json r = read_back(build({"me@example.org", std::nullopt}, d));
  const auto& t = r["tree"];
  EXPECT_EQ(t["content_type"], "multipart/mixed");
  ASSERT_EQ(t["parts"].size(), 3u);
  EXPECT_EQ(t["parts"][0]["content_type"], "text/plain");
  EXPECT_EQ(t["parts"][0]["text"], "join us");
  EXPECT_EQ(t["parts"][1]["content_type"], "text/csv");
  EXPECT_EQ(t["parts"][1]["filename"], "data.csv");
  EXPECT_EQ(t["parts"][2]["content_type"], "text/calendar");
  // The calendar part's method parameter matches the METHOD line of the ICS text, and its file
  // name is invitation.ics.
  EXPECT_EQ(t["parts"][2]["params"]["method"], "REQUEST");
  EXPECT_EQ(t["parts"][2]["disposition"], "attachment");
  EXPECT_EQ(t["parts"][2]["filename"], "invitation.ics");
  EXPECT_EQ(t["parts"][2]["bytes_hex"], hex(ics));
}

TEST_F(MessageTest, MissingOrDamagedAttachmentFailsTheWholeAssemblyWithItsText) {
  DraftData d;
  d.to = "bob@example.org";
  d.attachments = {stage("first", "first.txt"), stage("second", "second.txt")};
  // Removing the second blob's file leaves the first intact, so the error names only second.txt.
  fs::remove(*store_->path_of(d.attachments[1].content_id));
  auto m = build_message({"me@example.org", std::nullopt}, d, *store_);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "attachment second.txt is not available on this device yet");

  // Copying the first attachment and setting its declared size to 1 makes the record disagree with
  // the five stored bytes, so the error names first.txt.
  d.attachments[1] = d.attachments[0];
  d.attachments[1].size = 1;
  EXPECT_EQ(build_message({"me@example.org", std::nullopt}, d, *store_).error(),
            "attachment first.txt failed integrity validation");
}

TEST_F(MessageTest, LineBreaksInRecipientsOrSubjectCannotAddHeaders) {
  DraftData d;
  // The To text tries to add Bcc headers through CRLF; the subject and the From name try the same.
  d.to = "Eve\r\nBcc: spy@evil.test <bob@example.org>, x@example.org\r\nBcc: spy2@evil.test";
  d.subject = "hi\r\nBcc: spy3@evil.test";
  d.body = "b";
  // A recipient with a line break is refused whole, shown on one line.
  const auto refused =
      build_message({"me@example.org", std::string("Me\r\nBcc: spy4@evil.test")}, d, *store_);
  ASSERT_FALSE(refused.has_value());
  // Each CR and each LF shows as one space, so every CRLF appears as two.
  EXPECT_EQ(refused.error(),
            "the recipient \u201cEve  Bcc: spy@evil.test <bob@example.org>, x@example.org  Bcc: "
            "spy2@evil.test\u201d in To is not an email address");
  // With a clean To, the message builds even though the subject and From name still hold CRLF, and
  // it gains no Bcc or any other extra header.
  d.to = "x@example.org";
  const json r = read_back(build({"me@example.org", std::string("Me\r\nBcc: spy4@evil.test")}, d));
  for (const auto& n : r["header_names"]) EXPECT_NE(n, "Bcc");
  EXPECT_EQ(header_block(r), (std::vector<std::string>{"From", "Subject", "To", "Message-ID",
                                                       "Date", "MIME-Version"}));
}

TEST_F(MessageTest, EveryMessageGetsItsOwnMessageId) {
  std::set<std::string> ids;
  // Two hundred ids made for one address must all differ.
  for (int i = 0; i < 200; ++i) ids.insert(new_message_id("ann@example.org"));
  EXPECT_EQ(ids.size(), 200u);
}

TEST_F(MessageTest, TheMessageIdNamesTheSendersDomainNotTheMachine) {
  char host[256] = {};
  // One byte is held back so the name stays terminated if gethostname truncates it.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  // An empty DraftData builds too; only the From domain matters here.
  const std::string bytes = build({"ann@mail.example.org", std::string("Ann")}, DraftData{});
  const std::string id = read_back(bytes)["headers"]["Message-ID"];
  EXPECT_TRUE(std::regex_match(id, std::regex(R"(<[^@<>\s]+@mail\.example\.org>)"))) << id;
  // The host-name check is skipped when the machine itself bears the sender's domain name.
  if (std::string_view(host) != "mail.example.org") {
    EXPECT_EQ(id.find(std::string("@") + host + ">"), std::string::npos) << id;
  }
}

TEST(MessageIdDomain, RightOfTheLastAtElseLocalhost) {
  // The domain is the part after the last @, trimmed and lower-cased, without a trailing root dot;
  // a non-ASCII label takes its xn-- form and an address literal keeps its brackets. Empty text,
  // no @, spaces, doubled dots, line breaks or a label over 63 characters give localhost.
  const struct {
    std::string address;
    std::string domain;
  } cases[] = {
      {"ann@example.org", "example.org"},
      {"  ann@Example.ORG  ", "example.org"},        // domains know no case
      {"\"odd@local\"@example.net", "example.net"},  // the last "@" counts
      {"ann@example.org.", "example.org"},           // the root's dot
      {"ann@b\xc3\xbc"
       "cher.example",
       "xn--bcher-kva.example"},
      {"ann@[192.0.2.1]", "[192.0.2.1]"},
      {"no-at-sign", "localhost"},
      {"", "localhost"},
      {"ann@", "localhost"},
      {"ann@exa mple.org", "localhost"},
      {"ann@example..org", "localhost"},
      {"ann@example.org>\r\nBcc: x", "localhost"},
      {"ann@" + std::string(64, 'a') + ".org", "localhost"},  // a label over 63
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_id_domain(c.address), c.domain) << c.address;
    // new_message_id uses the same domain, fallback included, and each id it makes passes
    // is_message_id_text.
    const std::string id = new_message_id(c.address);
    EXPECT_TRUE(id.ends_with("@" + c.domain)) << id;
    EXPECT_TRUE(is_message_id_text(id)) << id;
  }
}

TEST_F(MessageTest, AReplyCarriesInReplyToAndReferencesAfterItsMessageId) {
  DraftData d;
  d.to = "bob@example.org";
  d.subject = "Re: Lunch?";
  d.body = "Yes.";
  d.in_reply_to = "lunch.2@example.org";
  d.references = {"root.1@example.org", "lunch.2@example.org"};
  // This overload takes the Message-ID to use without angle brackets; the header adds them.
  auto m = build_message({"ann@example.org", std::nullopt}, d, "reply.3@example.org", *store_);
  ASSERT_TRUE(m) << m.error();
  const json r = read_back(*m);
  // In-Reply-To and References go right after Message-ID and before Date.
  EXPECT_EQ(header_block(r),
            (std::vector<std::string>{"From", "Subject", "To", "Message-ID", "In-Reply-To",
                                      "References", "Date", "MIME-Version"}));
  EXPECT_EQ(r["headers"]["Message-ID"], "<reply.3@example.org>");
  EXPECT_EQ(r["headers"]["In-Reply-To"], "<lunch.2@example.org>");
  // References lists the ids in draft order, separated by single spaces.
  EXPECT_EQ(r["headers"]["References"], "<root.1@example.org> <lunch.2@example.org>");
  EXPECT_TRUE(r["tree"]["defects"].empty());
}

TEST_F(MessageTest, ALongThreadIsFoldedAndUnusableThreadIdsAreLeftOut) {
  DraftData d;
  d.to = "bob@example.org";
  // An In-Reply-To with a space and CRLF is dropped, not refused: the message builds without that
  // header and with no injected Bcc.
  d.in_reply_to = "bad id\r\nBcc: eve@evil.test";
  for (int i = 0; i < 80; ++i) {
    d.references.push_back("message-number-" + std::to_string(i) + ".abcdef@example.org");
  }
  // This malformed last reference is left out, so the last usable id, number 79, ends the list.
  d.references.push_back("<broken>@x");
  const std::string bytes = build({"ann@example.org", std::nullopt}, d);
  const json r = read_back(bytes);
  for (const auto& n : r["header_names"]) {
    EXPECT_NE(n, "In-Reply-To");
    EXPECT_NE(n, "Bcc");
  }
  // Every CRLF-ended line of the raw bytes, the folded References included, must be at most 998
  // characters.
  std::size_t line_start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", line_start)) != std::string::npos;
       line_start = end + 2) {
    EXPECT_LE(end - line_start, 998u) << "a line longer than RFC 5322 allows";
  }
  const std::string refs = r["headers"]["References"];
  std::vector<std::string> ids;
  const std::regex id(R"(<([^<>\s]+)>)");
  for (auto it = std::sregex_iterator(refs.begin(), refs.end(), id); it != std::sregex_iterator();
       ++it) {
    ids.push_back((*it)[1]);
  }
  // The count must equal max_reference_ids while both the first and the 79th ids are kept, so any
  // cap below 80 removes ids from the middle.
  ASSERT_EQ(ids.size(), max_reference_ids);
  EXPECT_EQ(ids.front(), "message-number-0.abcdef@example.org");
  EXPECT_EQ(ids.back(), "message-number-79.abcdef@example.org");
}

TEST_F(MessageTest, AnUnusableMessageIdIsRefused) {
  // Empty, holding a space, already bracketed, or carrying CRLF: each makes assembly fail with an
  // error that begins with the same text.
  for (const char* id : {"", "a b@x", "<a@x>", "a@x\r\nBcc: eve@evil.test"}) {
    auto m = build_message({"ann@example.org", std::nullopt}, DraftData{}, id, *store_);
    ASSERT_FALSE(m) << id;
    EXPECT_TRUE(m.error().starts_with("the Message-ID is not usable")) << m.error();
  }
}

TEST(MessageDate, UsesTheFixedTemplateInUtc) {
  // The day of month has no leading zero and the zone is +0000; the cases cover the epoch, the
  // last second of a year and a leap day.
  EXPECT_EQ(format_message_date(0), "Thu, 1 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(format_message_date(1798761599), "Thu, 31 Dec 2026 23:59:59 +0000");
  EXPECT_EQ(format_message_date(951782400), "Tue, 29 Feb 2000 00:00:00 +0000");
}
