#pragma once
// A message record reduced to what the message list needs, and a body put
// back into such a record when the message is opened.

#include <cstddef>

#include "model/record/record.h"

namespace mail {

// The characters of the text a list-only record keeps as its preview: the
// list draws one line of it, cut to the column's width.
inline constexpr std::size_t list_preview_chars = 160;

// The record for the list: the text, without the blank space it starts with
// (spaces, tabs, line ends), cut to its first list_preview_chars characters;
// no HTML, attachments without content, no References (the parent id it
// threads by is kept), no recipients (the list shows the sender), body_held
// false. A record already made for the list (body_held false) comes back as
// it is.
[[nodiscard]] MessageRecord list_only(MessageRecord record);

// `record` with the body that `full` holds (text, HTML, attachments,
// References, recipients); everything else of `record` (flags, folder,
// labels, where it is on the server) stays. Nothing changes when `full`
// holds no body.
void take_body(MessageRecord& record, MessageRecord full);

}  // namespace mail
