/*
 * Unit tests pin down the text helpers: ASCII trimming and case folding, Base64 in the standard
 * and URL-safe alphabets with strict and forgiving decoding and a byte cap, HTML escaping for text
 * and attribute contexts, UTF-8 encoding of single code points, and the SASL initial responses.
 * Each table test loops over rows of input and expected output. Every row is traced or streamed
 * with its input so that a failing row names itself. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "text_codec/ascii.h"
#include "text_codec/base64.h"
#include "text_codec/html_escape.h"
#include "text_codec/sasl.h"
#include "text_codec/utf8.h"

namespace {

// Only the ends are stripped, and the white-space set includes form feed and vertical tab. The
// inner space between the letters must survive.
TEST(Ascii, TrimsAsciiWhiteSpaceOnlyAtTheEnds) {
  EXPECT_EQ(text_codec::trim(" \t\r\n\f\va b\v\f\n\r\t "), "a b");
  // An all-blank input and an empty input both give an empty result, so trimming from either end
  // must stop without running past the other.
  EXPECT_EQ(text_codec::trim("   "), "");
  EXPECT_EQ(text_codec::trim(""), "");
  // A no-break space (U+00A0) is not ASCII white space and stays.
  EXPECT_EQ(text_codec::trim("\xC2\xA0x "), "\xC2\xA0x");
}

// Only A-Z are lowered. The UTF-8 bytes of the two umlauts pass through unchanged, and so do
// digits, the hyphen and the underscore.
TEST(Ascii, CaseFoldsOnlyAsciiLetters) {
  EXPECT_EQ(text_codec::to_lower("MiXeD-Case_09 ÄÖ"), "mixed-case_09 ÄÖ");
  EXPECT_TRUE(text_codec::iequals("Message-ID", "MESSAGE-id"));
  // A string that is a prefix of the other still compares unequal, so lengths must be checked, not
  // just the shorter span.
  EXPECT_FALSE(text_codec::iequals("Message-ID", "Message-I"));
  // A comparison that only masks the 0x20 bit would call this pair equal, so iequals must fold
  // letters alone.
  EXPECT_FALSE(text_codec::iequals("[", "{"));  // 0x5B and 0x7B differ by the case bit
  // Non-ASCII letters are not folded, so the two UTF-8 spellings stay different.
  EXPECT_FALSE(text_codec::iequals("Ä", "ä"));
}

TEST(Base64, MatchesTheStandardVectorsInBothAlphabets) {
  struct Case {
    std::string_view in, standard, url;
  };
  // RFC 4648 section 10, plus bytes that differ between the alphabets.
  for (const Case& c : std::vector<Case>{{"", "", ""},
                                         {"f", "Zg==", "Zg"},
                                         {"fo", "Zm8=", "Zm8"},
                                         {"foo", "Zm9v", "Zm9v"},
                                         {"foob", "Zm9vYg==", "Zm9vYg"},
                                         {"fooba", "Zm9vYmE=", "Zm9vYmE"},
                                         {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
                                         {"\xfb\xff\xbf", "+/+/", "-_-_"}}) {
    // The standard form pads to a multiple of four characters with '=', and the URL form drops the
    // padding. For example, one byte "f" gives 8 bits, which fill two characters: "Zg==" and "Zg".
    EXPECT_EQ(text_codec::base64_encode(c.in), c.standard) << c.in;
    EXPECT_EQ(text_codec::base64url_encode(c.in), c.url) << c.in;
  }
  // The encoder also takes a byte vector. 0x00 0xff 0x10 split into 6-bit groups 000000 001111
  // 111100 010000, which are indexes 0, 15, 60 and 16, giving "AP8Q".
  const std::vector<std::uint8_t> bytes{0x00, 0xff, 0x10};
  EXPECT_EQ(text_codec::base64url_encode(bytes), "AP8Q");
}

TEST(Base64, DecodesStrictlyAndLeniently) {
  // Both decoders must return these exact error texts, and the check compares them verbatim.
  constexpr std::string_view broken = "the Base64 content is broken";
  constexpr std::string_view too_large = "the content is too large";
  struct Case {
    std::string_view in;
    std::size_t cap;
    // An expected value of "!large" selects too_large, and any other value starting with "!"
    // selects broken.
    std::string_view strict;  // the bytes, or the error after "!"
    std::string_view lenient;
  };
  // Holds each byte value 0 to 255 once, so the round trip below covers every value.
  const std::string all_bytes = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
  }();
  // The cap rows show that the limit is inclusive. "Zm9vYmFy" decodes to 6 bytes, so it passes a
  // cap of 6 and fails a cap of 5. An empty input gives 0 bytes and passes even a cap of 0.
  for (const Case& c :
       std::vector<Case>{{"", text_codec::no_byte_cap, "", ""},
                         {"Zg==", text_codec::no_byte_cap, "f", "f"},
                         {"Zm8=", text_codec::no_byte_cap, "fo", "fo"},
                         {"Zm9vYmFy", text_codec::no_byte_cap, "foobar", "foobar"},
                         {"+/+/", text_codec::no_byte_cap, "\xfb\xff\xbf", "\xfb\xff\xbf"},
                         // Padding left off, and white space inside: only the forgiving form.
                         {"Zg", text_codec::no_byte_cap, "!", "f"},
                         {"Zm9v\r\nYmFy", text_codec::no_byte_cap, "!", "foobar"},
                         {" Zm 9v\tYg\f== ", text_codec::no_byte_cap, "!", "foob"},
                         // A vertical tab is not white space here.
                         {"Zm9v\vYmFy", text_codec::no_byte_cap, "!", "!"},
                         // Broken in both forms.
                         {"Z", text_codec::no_byte_cap, "!", "!"},
                         {"Zm9vY", text_codec::no_byte_cap, "!", "!"},
                         {"Z===", text_codec::no_byte_cap, "!", "!"},
                         {"Zg==Zg==", text_codec::no_byte_cap, "!", "!"},
                         {"Zm=9", text_codec::no_byte_cap, "!", "!"},
                         {"Zm9-", text_codec::no_byte_cap, "!", "!"},
                         {"Zm9_", text_codec::no_byte_cap, "!", "!"},
                         {"@@@@", text_codec::no_byte_cap, "!", "!"},
                         {"Zm9v\xC3\xA9", text_codec::no_byte_cap, "!", "!"},
                         // Too much padding passes only when forgiving.
                         {"Zg===", text_codec::no_byte_cap, "!", "f"},
                         // The cap: exactly as many bytes passes, one more does not.
                         {"Zm9vYmFy", 6, "foobar", "foobar"},
                         {"Zm9vYmFy", 5, "!large", "!large"},
                         {"Zg==", 0, "!large", "!large"},
                         {"", 0, "", ""}}) {
    SCOPED_TRACE(c.in);
    const auto check = [&](const std::expected<std::string, std::string>& got,
                           std::string_view want) {
      if (want.starts_with("!")) {
        // Inside the lambda, ASSERT returns only from the lambda. The streamed value shows what
        // was decoded when a failure was expected.
        ASSERT_FALSE(got.has_value()) << *got;
        EXPECT_EQ(got.error(), want == "!large" ? too_large : broken);
      } else {
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(*got, want);
      }
    };
    // The strict and the forgiving decoder get the same input and cap, so each row states how the
    // two forms differ.
    check(text_codec::base64_decode(c.in, c.cap), c.strict);
    check(text_codec::base64_decode_lenient(c.in, c.cap), c.lenient);
  }
  // Every byte value survives the round trip.
  EXPECT_EQ(text_codec::base64_decode(text_codec::base64_encode(all_bytes)), all_bytes);
}

// Plain escaping turns <, > and & into entities. Attribute escaping also escapes the double quote
// but leaves the single quote. An existing entity is escaped again rather than kept, and non-ASCII
// bytes pass through.
TEST(HtmlEscape, EscapesMarkupAndQuotesOnlyInAttributes) {
  struct Case {
    std::string_view in, text, attribute;
  };
  for (const Case& c :
       std::vector<Case>{{"", "", ""},
                         {"a<b>&c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c"},
                         {"say \"hi\" 'x'", "say \"hi\" 'x'", "say &quot;hi&quot; 'x'"},
                         {"&amp;", "&amp;amp;", "&amp;amp;"},
                         {"\xC3\xA9\0", "\xC3\xA9\0", "\xC3\xA9\0"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text_codec::html_escaped(c.in), c.text);
    EXPECT_EQ(text_codec::html_escaped(c.in, true), c.attribute);
    // append_html_escaped must append after the existing content, not overwrite it, so the "kept"
    // prefix has to remain.
    std::string out = "kept";
    text_codec::append_html_escaped(out, c.in, true);
    EXPECT_EQ(out, "kept" + std::string(c.attribute));
  }
}

// Each boundary row checks a switch in length: 0x7F/0x80 from one byte to two, 0x7FF/0x800 from
// two to three, and 0xFFFF/0x10000 from three to four. Surrogates and values above 0x10FFFF all
// produce the same three-byte replacement sequence.
TEST(Utf8, WritesEachScalarValueInItsShortestFormAndReplacesTheRest) {
  struct Case {
    char32_t cp;
    std::string_view bytes;
  };
  // The NUL code point needs an explicit length of 1, because a view built from the literal alone
  // would be empty.
  for (const Case& c : std::vector<Case>{{0x00, std::string_view("\0", 1)},
                                         {0x7F, "\x7F"},
                                         {0x80, "\xC2\x80"},
                                         {0x7FF, "\xDF\xBF"},
                                         {0x800, "\xE0\xA0\x80"},
                                         {0xD7FF, "\xED\x9F\xBF"},
                                         {0xD800, "\xEF\xBF\xBD"},
                                         {0xDFFF, "\xEF\xBF\xBD"},
                                         {0xE000, "\xEE\x80\x80"},
                                         {0xFFFF, "\xEF\xBF\xBF"},
                                         {0x10000, "\xF0\x90\x80\x80"},
                                         {0x10FFFF, "\xF4\x8F\xBF\xBF"},
                                         {0x110000, "\xEF\xBF\xBD"},
                                         {0xFFFFFFFF, "\xEF\xBF\xBD"}}) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    // Starting from "a" shows that utf8_append adds to the string instead of replacing it.
    std::string out = "a";
    text_codec::utf8_append(out, c.cp);
    EXPECT_EQ(out, "a" + std::string(c.bytes));
  }
}

TEST(Sasl, BuildsTheXoauth2AndPlainInitialResponses) {
  // RFC 7628-style example: user=someuser@example.com ^A auth=Bearer
  // ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg ^A ^A
  EXPECT_EQ(
      text_codec::xoauth2_initial_response("someuser@example.com",
                                           "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"),
      "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhk"
      "SFJoZG1semRHRXVZMjl0Q2cBAQ==");
  // The PLAIN response is the Base64 of an empty authorization id, a NUL, the user name, a NUL and
  // the password.
  EXPECT_EQ(text_codec::plain_initial_response("tim", "tanstaaftanstaaf"),
            "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");  // RFC 4616 section 4 without authzid
}

}  // namespace
