/*
 * Tests the SMTP reply reader in two forms: parse_replies takes a whole text and returns either a
 * list of replies or an error, while ReplyParser is fed bytes in pieces and hands out finished
 * replies from next(). The cases cover multi-line replies that share one code, loose line endings,
 * reassembly across any split point, refusal of malformed lines, and limits on line length and
 * line count.
 */
#include "net/smtp/reply.h"

#include <gtest/gtest.h>

using mail::smtp::parse_replies;
using mail::smtp::ReplyParser;

TEST(SmtpReply, MultiLineReplyKeepsEveryLineAndTheEnhancedCode) {
  auto r = parse_replies(
      "250-mx.example.org greets you\r\n250-SIZE 1000\r\n250 AUTH LOGIN PLAIN\r\n"
      "535 5.7.8 Authentication credentials invalid\r\n");
  ASSERT_TRUE(r) << r.error();
  // The hyphen after each 250 marks a continuation, so the three 250 lines form one reply. The
  // space before AUTH ends that reply, and the 535 line starts a second one.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].code, 250);
  EXPECT_EQ((*r)[0].lines, (std::vector<std::string>{"mx.example.org greets you", "SIZE 1000",
                                                     "AUTH LOGIN PLAIN"}));
  // The enhanced status 5.7.8 must come back unchanged in the rendered reply.
  EXPECT_EQ((*r)[1].to_string(), "535 5.7.8 Authentication credentials invalid");
}

TEST(SmtpReply, BareCodeAndBareLineFeedAreAccepted) {
  // The first reply is a code with no text, ended by a bare line feed instead of CRLF.
  auto r = parse_replies("250\n354 go ahead\r\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)[0].code, 250);
  EXPECT_EQ((*r)[0].to_string(), "250");
  EXPECT_EQ((*r)[1].code, 354);
}

TEST(SmtpReply, RepliesSplitAtAnyByteAreReassembled) {
  const std::string wire = "220-first\r\n220 second\r\n250 ok\r\n";
  // split runs from 0 to wire.size() inclusive, so both an empty first feed and an empty second
  // feed are tried.
  for (std::size_t split = 0; split <= wire.size(); ++split) {
    ReplyParser p;
    p.feed(wire.substr(0, split));
    std::vector<int> codes;
    while (auto r = p.next()) codes.push_back((*r)->code);
    // next() is drained after each feed. A reply cut mid-line must wait for the rest instead of
    // coming out early, so both rounds together still give exactly 220 then 250.
    p.feed(wire.substr(split));
    while (auto r = p.next()) codes.push_back((*r)->code);
    EXPECT_EQ(codes, (std::vector<int>{220, 250})) << "split at " << split;
    // No bytes may stay buffered once the whole text has been consumed.
    EXPECT_EQ(p.buffered(), 0u);
  }
}

TEST(SmtpReply, MalformedInputIsAnErrorNotAReply) {
  const char* bad[] = {
      "hello\r\n",               // no code
      "25\r\n",                  // short code
      "250x ok\r\n",             // bad separator
      "650 out of range\r\n",    // first digit outside 2..5
      "250-one\r\n251 two\r\n",  // codes differ within one reply
      "250 a\0b\r\n",            // NUL in text (length fixed below)
  };
  for (std::string_view b : bad) {
    std::string input(b);
    // A const char* turned into string_view stops at the embedded NUL, so this case is rebuilt
    // with an explicit length of 9 to keep the NUL and the bytes after it.
    if (input.starts_with("250 a")) input = std::string("250 a\0b\r\n", 9);
    auto r = parse_replies(input);
    EXPECT_FALSE(r) << input;
  }
  // parse_replies sees the whole text at once, so a continuation line with no final line is an
  // error rather than a wait.
  EXPECT_FALSE(parse_replies("250-incomplete\r\n"));
}

TEST(SmtpReply, OverlongLinesAndEndlessRepliesAreBounded) {
  ReplyParser p;
  // No line end appears within max_line + 10 bytes, so the parser must give up instead of
  // buffering more.
  p.feed(std::string(ReplyParser::max_line + 10, 'x'));
  auto r = p.next();
  ASSERT_TRUE(r);
  // The outer optional says an outcome is ready. The inner value is an error because the overlong
  // line was refused.
  EXPECT_FALSE(*r);

  std::string many;
  // i runs from 0 to max_lines inclusive. With the closing line that makes max_lines + 2 lines in
  // one reply, which is past the limit.
  for (std::size_t i = 0; i <= ReplyParser::max_lines; ++i) many += "250-line\r\n";
  many += "250 end\r\n";
  EXPECT_FALSE(parse_replies(many));
}
