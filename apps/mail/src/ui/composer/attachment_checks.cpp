#include "ui/composer/attachment_checks.h"

#include "model/draft/draft.h"

namespace mail {

std::expected<const AttachmentRecord*, AttachmentProblem> usable_attachment(
    const MessageRecord* message, std::size_t index) {
  if (message == nullptr || index >= message->attachments.size()) {
    return std::unexpected(AttachmentProblem::Gone);
  }
  const AttachmentRecord& a = message->attachments[index];
  if (!a.downloaded || a.content.empty()) return std::unexpected(AttachmentProblem::NotDownloaded);
  if (a.content.size() > max_attachment_bytes) return std::unexpected(AttachmentProblem::TooLarge);
  if (a.content.size() != a.size) return std::unexpected(AttachmentProblem::SizeMismatch);
  return &a;
}

}  // namespace mail
