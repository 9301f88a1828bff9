#pragma once
// How the status line reads: its first letter lower-cased (names, addresses
// and file paths inside it as they are), with a tone picked from its words.

#include <string>
#include <string_view>

#include "zarn_ui/transient.h"

namespace mail {

// First match wins: error ("failed", "couldn’t", "couldn't", "error"), warning
// ("offline", "isn't available"), progress ("sync", "connecting", "opening"),
// else information. Matching ignores letter case.
zarn_ui::Tone status_tone(std::string_view text);

// The text as the status line shows it: a leading ASCII capital lower-cased,
// every other byte as it is ("Saved a.pdf to /home/Ada/A.pdf" reads
// "saved a.pdf to /home/Ada/A.pdf").
std::string status_display_text(std::string_view text);

}  // namespace mail
