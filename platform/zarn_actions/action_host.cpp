/*
 * Wraps each registry dispatch in a report. The report is begun from the payload and context, and
 * the document's encoded version is taken before dispatch and compared after. The report is then
 * kept in a bounded list.
 */
#include "zarn_actions/action_host.h"

#include "persist/persist.h"

namespace zarn_actions {

std::expected<void, ActionError> ActionHost::dispatch_with_context(
    const std::optional<ActionHostRecord>& record, ::persist::Document& document,
    const TypedPayload& payload, const ActionContext& context) {
  ActionReport report = typed_action_before(record, payload, context);
  // Taken before dispatch, since the registry may change the document in place.
  const std::string before = ::persist::encode_version(document.version());
  auto outcome = registry_.dispatch_by_with_context(payload, document, context);
  report_typed_action(std::move(report), before, document, outcome);
  return outcome;
}

ActionReport ActionHost::typed_action_before(const std::optional<ActionHostRecord>& record,
                                             const TypedPayload& payload,
                                             const ActionContext& context) const {
  ActionReport report;
  report.type = payload.type;
  report.app_id = context.app_id;
  if (record) report.origin = record->origin;
  return report;
}

void ActionHost::report_typed_action(ActionReport report, const std::string& before,
                                     const ::persist::Document& document,
                                     const std::expected<void, ActionError>& outcome) {
  report.changed = ::persist::encode_version(document.version()) != before;
  report.ok = outcome.has_value();
  if (!outcome) report.error = outcome.error().message;
  constexpr std::size_t kept = 256;
  // At 256 reports the oldest is dropped first, so the list never holds more than 256.
  if (reports_.size() == kept) reports_.erase(reports_.begin());
  reports_.push_back(std::move(report));
}

}  // namespace zarn_actions
