#pragma once
// Links named on Mail's command line, handed to the Mail already running.

#include <string>
#include <string_view>
#include <vector>

namespace mail {

// The suite action on "mail.mailbox" that opens a mailto: link in the composer.
inline constexpr std::string_view compose_link_action = "compose-link";

// Asks the Mail of `app_id` listening on its suite socket to open each link
// in its composer. False when none is listening (or it cannot be reached),
// so that this process opens them itself; a link the running Mail refuses is
// said on standard error, and counts as handed over (its window says why).
[[nodiscard]] bool hand_over_links(std::string_view app_id, const std::vector<std::string>& links);

}  // namespace mail
