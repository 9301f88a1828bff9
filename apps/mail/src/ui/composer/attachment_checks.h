#pragma once
// Whether a received attachment's bytes are at hand to be saved or opened:
// still loaded, downloaded, within the size limit, and as large as its record
// says, and how a problem reads in the status line.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "model/record/record.h"

namespace mail {

enum class AttachmentProblem { Gone, NotDownloaded, TooLarge, SizeMismatch };

// `message` is null when it is gone.
[[nodiscard]] std::expected<const AttachmentRecord*, AttachmentProblem> usable_attachment(
    const MessageRecord* message, std::size_t index);

// The problem's words; `too_large` is the caller's own (where else to turn).
[[nodiscard]] std::string attachment_problem_text(AttachmentProblem problem,
                                                  std::string_view too_large);

}  // namespace mail
