// The texts replies, replies to all and forwards start from.
#include "ui/composer/prefill.h"

#include <gtest/gtest.h>

#include "message/assembly/recipients.h"
#include "model/conversations/format.h"

namespace {

// A sender with a display name, and a body that begins with a blank line and has runs of spaces,
// so quoting must skip and squeeze them.
mail::MessageRecord message(std::string subject) {
  mail::MessageRecord m;
  m.subject = std::move(subject);
  m.from = {"grace@example.org", "Grace Hopper"};
  m.text = "\n  First   line here\nsecond line";
  m.date = 29532000;  // 2026-02-25 08:00 UTC
  return m;
}

TEST(Prefill, ReplySubjects) {
  const struct {
    std::string subject, expected;
  } cases[] = {
      {"RE: Plan", "RE: Plan"},       {"re:plan", "re:plan"}, {"Fwd: Plan", "Re: Fwd: Plan"},
      {" Re: Plan", "Re:  Re: Plan"}, {"", "Re: "},
  };
  // An existing Re prefix is kept as written in any case, even without a space after the colon.
  // One behind a leading space, or a Fwd prefix, gets Re: put in front. An empty subject becomes
  // Re: alone.
  for (const auto& c : cases) {
    EXPECT_EQ(mail::reply_subject(message(c.subject)), c.expected) << c.subject;
  }
}

TEST(Prefill, ForwardDropsReplyAndForwardPrefixes) {
  EXPECT_EQ(mail::forward_subject(message("Re: Plan")), "Fwd: Plan");
  // Stacked prefixes of either kind and in any case are all taken off before Fwd: is added.
  EXPECT_EQ(mail::forward_subject(message("FW: re: Plan")), "Fwd: Plan");
  // The forward body keeps the original text unchanged after the header lines.
  EXPECT_EQ(mail::forward_body(message("Re: Plan")),
            "\n\n---------- Forwarded message ----------\nFrom: Grace Hopper "
            "<grace@example.org>\nSubject: Re: Plan\n\n\n  First   line here\nsecond line");
}

TEST(Prefill, ReplyQuotesTheFirstLineOnly) {
  // Only the first non-blank line is quoted, trimmed and with runs of spaces squeezed to one.
  EXPECT_EQ(mail::reply_quote(message("x")), "\n\nOn " + mail::format_full_date(29532000) +
                                                 ", Grace Hopper wrote:\n> First line here");
}

TEST(Prefill, FormatPersonQuotesNamesThatNeedItAndReadsBackAsOnePerson) {
  const struct {
    std::optional<std::string> name;
    std::string text;
  } cases[] = {
      {std::nullopt, "a@example.org"},
      {"", "a@example.org"},
      {"Ann", "Ann <a@example.org>"},
      {"Jörg Müller", "Jörg Müller <a@example.org>"},
      {"Doe, John", "\"Doe, John\" <a@example.org>"},
      {"Doe; J", "\"Doe; J\" <a@example.org>"},
      {"J. Doe", "\"J. Doe\" <a@example.org>"},
      {"Ann (work)", "\"Ann (work)\" <a@example.org>"},
      {"Say \"hi\"", "\"Say \\\"hi\\\"\" <a@example.org>"},
      {"back\\slash", "\"back\\\\slash\" <a@example.org>"},
  };
  // Names holding commas, semicolons, periods or parentheses are quoted, with quotes and
  // backslashes escaped by a backslash. Plain names, accented letters included, are not quoted.
  // Reading the text back gives the one address with its name, an absent name reading as empty.
  for (const auto& c : cases) {
    const mail::Address person{"a@example.org", c.name};
    const std::string text = mail::format_person(person);
    EXPECT_EQ(text, c.text);
    const auto back = mail::read_recipients(text);
    ASSERT_EQ(back.addresses.size(), 1u) << text;
    EXPECT_TRUE(back.unreadable.empty()) << text;
    EXPECT_EQ(back.addresses[0].email, "a@example.org") << text;
    EXPECT_EQ(back.addresses[0].name.value_or(""), c.name.value_or("")) << text;
  }
}

TEST(Prefill, ReplyAndReplyAllToNamesWithCommasKeepEachPerson) {
  mail::MessageRecord m = message("Plan");
  m.from = {"john@example.net", "Doe, John"};
  m.to = {{"me@example.org", std::nullopt}, {"ann@example.net", "Lee, Ann"}};
  m.cc = {{"bo@example.net", "Bo; B."}};
  const auto to = mail::read_recipients(mail::format_person(m.from));
  EXPECT_EQ(to.addresses, (std::vector<mail::Address>{{"john@example.net", "Doe, John"}}));
  // Quoting keeps a comma or semicolon in a name from splitting one person into two when the cc
  // text is read back; the user's own address is left out.
  const auto cc = mail::read_recipients(mail::reply_all_cc(m, "me@example.org"));
  EXPECT_EQ(cc.addresses, (std::vector<mail::Address>{{"ann@example.net", "Lee, Ann"},
                                                      {"bo@example.net", "Bo; B."}}));
  EXPECT_TRUE(cc.unreadable.empty());
}

TEST(Prefill, ReplyAllCcLeavesOutOwnSenderEmptyAndRepeats) {
  mail::MessageRecord m = message("Plan");
  m.to = {{"ADA@example.org", "Ada"}, {"bob@example.org", "Bob"}, {"", "Nobody"}};
  m.cc = {{"Grace@Example.org", std::nullopt},
          {"BOB@example.org", "bob"},
          {"carol@example.org", std::nullopt}};
  // Addresses compare without regard to case. The user and the sender are dropped, a repeat keeps
  // its first name, and an entry without an address is skipped. The rest are joined with a comma
  // and a space.
  EXPECT_EQ(mail::reply_all_cc(m, "ada@example.org"), "Bob <bob@example.org>, carol@example.org");
  // Sent to the user and one other, copied to the sender: only the other.
  m.to = {{"ada@example.org", std::nullopt}, {"bob@example.org", std::nullopt}};
  m.cc = {{"grace@example.org", std::nullopt}};
  EXPECT_EQ(mail::reply_all_cc(m, "Ada@Example.org"), "bob@example.org");
  m.to.pop_back();
  // With only the user's own address left, the text is empty.
  EXPECT_EQ(mail::reply_all_cc(m, "ada@example.org"), "");
}

}  // namespace

TEST(Prefill, ReplyThreadFollowsRfc5322) {
  const struct {
    const char* name;
    std::optional<std::string> message_id;
    std::optional<std::string> in_reply_to;
    std::vector<std::string> references;
    std::optional<std::string> want_parent;
    std::vector<std::string> want_references;
  } cases[] = {
      {"References, then the message's own id",
       "m@x",
       "p@x",
       {"r@x", "p@x"},
       "m@x",
       {"r@x", "p@x", "m@x"}},
      {"no References: In-Reply-To's id, then the message's",
       "m@x",
       "p@x",
       {},
       "m@x",
       {"p@x", "m@x"}},
      {"a first message", "m@x", std::nullopt, {}, "m@x", {"m@x"}},
      {"brackets and spaces as a record may hold them",
       " <m@x> ",
       "<p@x>",
       {},
       "m@x",
       {"p@x", "m@x"}},
      {"no Message-ID: no thread", std::nullopt, "p@x", {"r@x"}, std::nullopt, {}},
      {"a blank Message-ID", "  ", "p@x", {}, std::nullopt, {}},
      {"a Message-ID no header can carry", "m x@y", "p@x", {}, std::nullopt, {}},
      {"unusable ids in References are left out",
       "m@x",
       std::nullopt,
       {"r@x", "bad id", "q@x"},
       "m@x",
       {"r@x", "q@x", "m@x"}},
  };
  // A usable own Message-ID becomes the parent and ends the references, after the References list
  // or, without one, the In-Reply-To id. Ids lose their brackets and outer spaces, and ones with
  // inner spaces are dropped. Without a usable own id there is no thread at all.
  for (const auto& c : cases) {
    mail::MessageRecord m = message("Plan");
    m.message_id = c.message_id;
    m.in_reply_to = c.in_reply_to;
    m.references = c.references;
    const mail::ReplyThread thread = mail::reply_thread(m);
    EXPECT_EQ(thread.in_reply_to, c.want_parent) << c.name;
    EXPECT_EQ(thread.references, c.want_references) << c.name;
  }
}
