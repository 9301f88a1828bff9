#pragma once
// A message record reduced to what the message list needs, and a body put
// back into such a record when the message is opened.

#include <cstddef>

#include "model/record/record.h"

namespace mail {

// The characters of the text a list-only record keeps as its preview.
inline constexpr std::size_t list_preview_chars = 300;

// The record for the list: the text cut to its first list_preview_chars
// characters, no HTML, attachments without content, body_held false.
[[nodiscard]] MessageRecord list_only(MessageRecord record);

// `record` with the body that `full` holds (text, HTML, attachments,
// References); everything else of `record` (flags, folder, labels, where it
// is on the server) stays. Nothing changes when `full` holds no body.
void take_body(MessageRecord& record, MessageRecord full);

}  // namespace mail
