// Parameter limits and argument binding of the action registry.
#include "zarn_actions/action_spec.h"

#include <gtest/gtest.h>

namespace zarn_actions {
namespace {

const nlohmann::json ids_schema = {
    {"type", "array"},
    {"minItems", 1},
    {"maxItems", 3},
    {"items", {{"type", "string"}, {"minLength", 1}, {"maxLength", 4}}}};

TEST(ActionSchema, LimitsOnArraysStringsAndTypes) {
  struct Case {
    nlohmann::json value;
    bool ok;
  };
  const Case cases[] = {
      {{"a"}, true},
      {{"a", "b", "c"}, true},
      {nlohmann::json::array(), false},  // fewer than minItems
      {{"a", "b", "c", "d"}, false},     // more than maxItems
      {{""}, false},                     // item shorter than minLength
      {{"abcd"}, true},
      {{"abcde"}, false},  // item longer than maxLength
      {{"éééé"}, true},    // lengths count characters, not bytes
      {{1}, false},        // item of the wrong type
      {"a", false},        // not an array
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!check_schema(ids_schema, c.value).has_value(), c.ok) << c.value.dump();
  }
}

TEST(ActionBinding, ArgumentsLandInThePayloadOrAreRefusedByName) {
  ActionSpec spec(
      "archive", "Archive",
      TypedPayload{"test.action", {{"Move", {{"ids", nullptr}, {"folder", "archive"}}}}});
  spec.with_param(ActionParam::with_schema("ids", "", ids_schema, "/Move/ids"));

  auto bound = bind_arguments(spec, {{"ids", {"m1", "m2"}}});
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(bound->value,
            (nlohmann::json{{"Move", {{"ids", {"m1", "m2"}}, {"folder", "archive"}}}}));

  const nlohmann::json refused[] = {
      nlohmann::json::object(),                // missing required
      {{"ids", {"m1"}}, {"folder", "trash"}},  // unknown parameter
      {{"ids", {"m1", "m2", "m3", "m4"}}},     // outside the schema
      nlohmann::json::array(),                 // not an object
  };
  for (const auto& args : refused) {
    auto r = bind_arguments(spec, args);
    ASSERT_FALSE(r.has_value()) << args.dump();
    EXPECT_EQ(r.error().code, invalid_arguments);
  }

  spec.with_availability(Availability::unavailable_because("offline", "Not now"));
  auto r = bind_arguments(spec, {{"ids", {"m1"}}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (ActionError{std::string(unavailable), "Not now"}));
}

TEST(ActionAddress, EncodesAndDecodesAroundTheLastHash) {
  const ActionAddress a{"mail.message:1#2", "star"};
  EXPECT_EQ(ActionAddress::decode(a.encode()), a);
  EXPECT_FALSE(ActionAddress::decode("no-action").has_value());
  EXPECT_FALSE(ActionAddress::decode("resource#").has_value());
}

}  // namespace
}  // namespace zarn_actions
