#pragma once
// Damaged header blocks that every established reader recovers, made
// readable before the bytes reach GMime.
//
// A header block ends at its first line that is neither a header field
// ("name:" with a name of printable ASCII, or "From " as mailbox files
// write), a folded continuation, nor blank: the sender forgot the blank line,
// and that line starts the body (RFC 5322 §2.1 puts the body after the first
// empty line; without one GMime takes such lines as the headers' and drops
// them, so the body showed raw boundaries and HTML source, or nothing). Also:
// - white space before the first header line (which made GMime refuse the
//   whole message) is removed;
// - NUL bytes in header lines (which cut the header there) are removed.
// This is done for the message's header block, for the header block of every
// part that follows a boundary the message declares, and for the header block
// of an attached message/rfc822.

#include <optional>
#include <string>
#include <string_view>

namespace mail {

// The repaired message, or no value when its header blocks need nothing.
[[nodiscard]] std::optional<std::string> repair_header_blocks(std::string_view raw);

}  // namespace mail
