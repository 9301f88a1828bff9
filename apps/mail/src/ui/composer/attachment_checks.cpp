/*
 * Checks whether a received attachment can be used, and words each problem for the status line.
 */
#include "ui/composer/attachment_checks.h"

#include "model/draft/draft.h"

namespace mail {

std::expected<const AttachmentRecord*, AttachmentProblem> usable_attachment(
    const MessageRecord* message, std::size_t index) {
  if (message == nullptr || index >= message->attachments.size()) {
    return std::unexpected(AttachmentProblem::Gone);
  }
  const AttachmentRecord& a = message->attachments[index];
  // The order decides which problem is reported: empty content counts as not downloaded even when
  // flagged downloaded, and an oversize attachment is TooLarge before its size is compared with
  // the record.
  if (!a.downloaded || a.content.empty()) return std::unexpected(AttachmentProblem::NotDownloaded);
  if (a.content.size() > max_attachment_bytes) return std::unexpected(AttachmentProblem::TooLarge);
  if (a.content.size() != a.size) return std::unexpected(AttachmentProblem::SizeMismatch);
  return &a;
}

std::string attachment_problem_text(AttachmentProblem problem, std::string_view too_large) {
  switch (problem) {
    case AttachmentProblem::Gone: return "attachment is no longer loaded";
    case AttachmentProblem::NotDownloaded: return "attachment content is not downloaded yet";
    case AttachmentProblem::TooLarge: return std::string(too_large);
    case AttachmentProblem::SizeMismatch:
      return "attachment metadata no longer matches its downloaded content";
  }
  // Reached only for a value outside the enumerators.
  return "attachment is no longer loaded";
}

}  // namespace mail
