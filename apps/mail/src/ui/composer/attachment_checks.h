#pragma once
// Whether a received attachment's bytes are at hand to be saved or opened:
// still loaded, downloaded, within the size limit, and as large as its record
// says. Each caller words the problem for its own status line.

#include <cstddef>
#include <expected>

#include "model/record/record.h"

namespace mail {

enum class AttachmentProblem { Gone, NotDownloaded, TooLarge, SizeMismatch };

// `message` is null when it is gone.
[[nodiscard]] std::expected<const AttachmentRecord*, AttachmentProblem> usable_attachment(
    const MessageRecord* message, std::size_t index);

}  // namespace mail
