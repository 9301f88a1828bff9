#pragma once
// How often an account's Inbox watcher renews, polls and tries again.

#include <chrono>

namespace mail {

struct WatchTimes {
  std::chrono::milliseconds renew{28 * 60 * 1000};  // IDLE ended and issued again
  std::chrono::milliseconds poll{2 * 60 * 1000};    // NOOP where IDLE is not offered
  std::chrono::milliseconds first_retry{1000};      // the first pause after a drop
  std::chrono::milliseconds last_retry{5 * 60 * 1000};
  // A connection that stayed up this long starts the pauses again at first_retry.
  std::chrono::milliseconds steady{60'000};
};

}  // namespace mail
