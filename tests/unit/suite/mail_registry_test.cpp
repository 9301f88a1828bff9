// "mail.action" on the registry and dispatch through the host.
#include "suite/resources/mail_registry.h"

#include <gtest/gtest.h>

#include "model/document/replicated.h"

namespace mail {
namespace {

TEST(MailRegistry, DispatchAppliesTheActionAndReportsIt) {
  zarn_actions::ActionRegistry registry;
  register_mail_actions(registry);
  zarn_actions::ActionHost host(registry);
  persist::Document doc("test");
  const std::string id = Uuid::random_v4().to_string();
  mark_present(doc, id);

  const zarn_actions::ActionHostRecord record{"test-session"};
  ASSERT_TRUE(dispatch_mail_action(host, record, doc, {MailAction::SetStarred{{id}, true}}));
  EXPECT_EQ(starred_of(doc, id), true);
  ASSERT_EQ(host.reports().size(), 1u);
  EXPECT_EQ(host.reports()[0].type, "mail.action");
  EXPECT_EQ(host.reports()[0].app_id, "org.zarn.Mail");
  EXPECT_EQ(host.reports()[0].origin, "test-session");
  EXPECT_TRUE(host.reports()[0].changed);
  EXPECT_EQ(mail_action_context().display_name, "Mail");

  // A purge of a message that is not in Trash is refused by the document
  // and reported as a failure that changed nothing.
  auto purge = dispatch_mail_action(host, std::nullopt, doc, {MailAction::Purge{{id}}});
  ASSERT_FALSE(purge.has_value());
  EXPECT_EQ(purge.error().code, zarn_actions::execution_failed);
  EXPECT_FALSE(host.reports().back().ok);
  EXPECT_FALSE(host.reports().back().changed);
}

TEST(MailRegistry, ValuesThatDoNotDecodeAndUnknownTypesAreRefused) {
  zarn_actions::ActionRegistry registry;
  register_mail_actions(registry);
  persist::Document doc("test");
  auto bad = registry.dispatch_by({"mail.action", {{"setread", {{"ids", {"x"}}}}}}, doc);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code, zarn_actions::invalid_arguments);
  auto other = registry.dispatch_by({"notes.action", "Anything"}, doc);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().code, zarn_actions::unknown_type);
}

}  // namespace
}  // namespace mail
