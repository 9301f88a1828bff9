/*
 * Checks read_mx_answer, which takes a JSON DNS answer and returns the type-15 entries whose data
 * reads as a preference and a host, sorted by preference. provider_kind_for_mx_answer then takes
 * the first record by that order whose host maps to a known provider. Entries that do not read are
 * dropped one by one, and bodies with no usable Answer array give nothing.
 */
#include "net/discovery/dns_answer.h"

#include <gtest/gtest.h>

namespace mail {
namespace {

TEST(DnsAnswer, UnrelatedExchangerAt5IsPassedOverForGoogleAt10) {
  // The unrelated host has the better preference, 5, against Google's 10.
  const char* body = R"({"Status":0,"Answer":[
    {"name":"example.org.","type":15,"TTL":300,"data":"10 aspmx.l.google.com."},
    {"name":"example.org.","type":15,"TTL":300,"data":"5 mx.unrelated.net."}]})";
  const auto records = read_mx_answer(body);
  ASSERT_EQ(records.size(), 2u);
  // Records come back in ascending preference, host text as given, trailing dot included.
  EXPECT_EQ(records[0], (MxRecord{5, "mx.unrelated.net."}));
  EXPECT_EQ(records[1], (MxRecord{10, "aspmx.l.google.com."}));
  // The unrelated exchanger maps to nothing, so the Google one decides.
  EXPECT_EQ(provider_kind_for_mx_answer(body), ProviderKind::Google);
}

TEST(DnsAnswer, FirstKnownExchangerByPreferenceWinsAndTiesKeepOrder) {
  // iCloud and Google tie at 10; iCloud comes first in the answer and wins, and the Fastmail
  // record at 20 is never reached.
  const char* body = R"({"Answer":[
    {"type":15,"data":"20 mx.messagingengine.com"},
    {"type":15,"data":"10 mx1.mail.icloud.com"},
    {"type":15,"data":"10 alt.aspmx.l.google.com"}]})";
  EXPECT_EQ(provider_kind_for_mx_answer(body), ProviderKind::ICloud);
}

TEST(DnsAnswer, DropsWhatDoesNotRead) {
  // Dropped in turn: a non-MX type, a string type, preference 70000, a negative preference, no
  // preference, no host, numeric data, no data, and a non-object entry; only the last entry reads,
  // with its blanks trimmed.
  const char* body = R"({"Answer":[
    {"type":5,"data":"10 aspmx.l.google.com."},
    {"type":"15","data":"10 aspmx.l.google.com."},
    {"type":15,"data":"70000 aspmx.l.google.com."},
    {"type":15,"data":"-1 aspmx.l.google.com."},
    {"type":15,"data":"aspmx.l.google.com."},
    {"type":15,"data":"10"},
    {"type":15,"data":10},
    {"type":15},
    "junk",
    {"type":15,"data":"  7 \t mx.example.net  "}]})";
  const auto records = read_mx_answer(body);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (MxRecord{7, "mx.example.net"}));
  // The one surviving host maps to no provider, so there is no kind.
  EXPECT_FALSE(provider_kind_for_mx_answer(body));
}

TEST(DnsAnswer, NoAnswerOrNoJsonGivesNoRecords) {
  // Empty text, non-JSON, a bare array, no Answer, a non-array Answer and truncated JSON all give
  // no records.
  for (const char* body :
       {"", "not json", "[]", R"({"Status":3})", R"({"Answer":{}})", "{\"Answer\":["}) {
    EXPECT_TRUE(read_mx_answer(body).empty()) << body;
  }
}

}  // namespace
}  // namespace mail
