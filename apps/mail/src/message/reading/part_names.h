#pragma once
// File names for attachments that arrive without one.

#include <string>
#include <string_view>

namespace mail {

// The name of an attached message that has none: "{subject}.eml", the subject
// made safe as a file name (no path separators, control characters or
// characters that file systems refuse; white space collapsed; leading and
// trailing dots and spaces dropped; at most 120 characters), or
// "message.eml" when nothing of the subject is left.
[[nodiscard]] std::string message_file_name(std::string_view subject);

}  // namespace mail
