#pragma once
// Date headers GMime cannot read, rewritten in the form it can.

#include <optional>
#include <string>
#include <string_view>

namespace mail {

// The Date value without whatever stands before the day of the month (a
// weekday in any language, with or without its comma), and with an obsolete
// three-digit year counted from 1900 (RFC 5322 §4.3: "101" is 2001). No value
// when neither applies. The caller tries the result only after GMime failed
// on the original.
[[nodiscard]] std::optional<std::string> normalized_date(std::string_view value);

}  // namespace mail
