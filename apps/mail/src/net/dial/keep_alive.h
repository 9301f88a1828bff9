#pragma once
// TCP keep-alive on a connection that waits long for the server (an IDLE may
// last 28 minutes): the system probes a link that has been quiet and reports
// it dead when the probes go unanswered, so a read waiting on it fails in
// minutes instead of at the next renewal.

#include <chrono>
#include <expected>
#include <string>

namespace mail::dial {

struct KeepAlive {
  std::chrono::seconds idle{60};      // quiet time before the first probe
  std::chrono::seconds interval{15};  // between unanswered probes
  int count = 4;                      // unanswered probes that end the link
  // How long a dead link goes unnoticed at most: two minutes by default.
  [[nodiscard]] std::chrono::seconds noticed_within() const { return idle + interval * count; }
};

// Turns keep-alive on for the connected TCP socket `fd` with these times;
// the system's error text when it cannot.
[[nodiscard]] std::expected<void, std::string> keep_alive(int fd, const KeepAlive& settings);

}  // namespace mail::dial
