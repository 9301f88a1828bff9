/*
 * Checks the recipient parser against tables of inputs. read_recipients returns the addresses it
 * found together with the entries it could not read. parse_recipients must give the same addresses
 * for fully readable input. unreadable_recipient_error turns a read result into the text shown for
 * a field, or an empty string when nothing was unreadable.
 */
#include "message/assembly/recipients.h"

#include <gtest/gtest.h>

using mail::Address;
using mail::parse_recipients;
using mail::read_recipients;

namespace {
// Builds an expected Address whose name defaults to none, so it compares unequal to one with an
// empty name.
Address addr(std::string email, std::optional<std::string> name = std::nullopt) {
  return Address{std::move(email), std::move(name)};
}
}  // namespace

TEST(ParseRecipients, Table) {
  struct Case {
    std::string text;
    std::vector<Address> expected;
  };
  // An empty quoted name, like an angle address alone, yields no name at all.
  const std::vector<Case> cases = {
      {"", {}},
      {" ,;, ; ", {}},
      {"a@x.org", {addr("a@x.org")}},
      {"a@x.org; b@y.org,c@z.org", {addr("a@x.org"), addr("b@y.org"), addr("c@z.org")}},
      {"\"Ann Lee\" <ann@x.org>", {addr("ann@x.org", "Ann Lee")}},
      {"<solo@x.org>", {addr("solo@x.org")}},
      {"\"\" <q@x.org>", {addr("q@x.org")}},
      // Quoted names keep their commas and semicolons.
      {"\"Lee, Ann\" <ann@x.org>", {addr("ann@x.org", "Lee, Ann")}},
      {"\"Doe; J\" <j@x.org>, b@y.org", {addr("j@x.org", "Doe; J"), addr("b@y.org")}},
      // An unquoted name with a comma before its address is one person.
      {"Doe, John <john@x.org>", {addr("john@x.org", "Doe, John")}},
      {"Doe, John <john@x.org>, a@x.org", {addr("john@x.org", "Doe, John"), addr("a@x.org")}},
      // Comments: the address stands; a comment alone serves as the name.
      {"ann@x.org (Ann at work)", {addr("ann@x.org", "Ann at work")}},
      {"Ann (work) <ann@x.org>", {addr("ann@x.org", "Ann")}},
      // Groups give their members; an empty group gives no one.
      {"Team: a@x.org, \"B, b\" <b@x.org>;, c@x.org",
       {addr("a@x.org"), addr("b@x.org", "B, b"), addr("c@x.org")}},
      {"undisclosed-recipients:;", {}},
      {"Jörg <jörg@bücher.de>", {addr("jörg@bücher.de", "Jörg")}},
  };
  for (const auto& k : cases) {
    const auto got = read_recipients(k.text);
    EXPECT_EQ(got.addresses, k.expected) << k.text;
    EXPECT_TRUE(got.unreadable.empty()) << k.text << ": " << got.unreadable.front();
    // For fully readable text, both entry points must agree on the addresses.
    EXPECT_EQ(parse_recipients(k.text), k.expected) << k.text;
  }
}

TEST(ParseRecipients, EntriesWithoutAnAddressAreReportedNotDropped) {
  struct Case {
    std::string text;
    std::vector<Address> addresses;
    std::vector<std::string> unreadable;
  };
  // A bare word, an address missing either side, or empty angle brackets is unreadable; a group
  // with one bad member is reported whole, and none of its members is kept.
  const std::vector<Case> cases = {
      {"Doe", {}, {"Doe"}},
      {"free text, d@x.org", {addr("d@x.org")}, {"free text"}},
      {"bob@, c@x.org", {addr("c@x.org")}, {"bob@"}},
      {"@x.org", {}, {"@x.org"}},
      {"Ann <>", {}, {"Ann <>"}},
      {"Team: a@x.org, nobody;", {}, {"Team: a@x.org, nobody;"}},
  };
  for (const auto& k : cases) {
    const auto got = read_recipients(k.text);
    EXPECT_EQ(got.addresses, k.addresses) << k.text;
    EXPECT_EQ(got.unreadable, k.unreadable) << k.text;
  }
  EXPECT_EQ(mail::unreadable_recipient_error("Cc", read_recipients("a@x.org, Doe")),
            "the recipient \u201cDoe\u201d in Cc is not an email address");
  // With every entry readable, the error text is empty.
  EXPECT_EQ(mail::unreadable_recipient_error("Cc", read_recipients("a@x.org")), "");
}
