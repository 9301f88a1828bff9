#pragma once
// Writes `count` small messages straight into the test user's Inbox maildir,
// before Dovecot has indexed it: much faster than appending them. Message n
// has the subject "Message n", the Message-ID <n@example.com> and the word
// "Word<n>x" in its text.

#include <string>

#include "dovecot_server.h"

namespace testsupport {

// False when a message could not be written or handed to the server's user.
inline bool fill_inbox_maildir(const DovecotServer& server, int count) {
  for (int n = 1; n <= count; ++n) {
    std::string name = std::to_string(n);
    name.insert(0, 10 - name.size(), '0');
    const std::string number = std::to_string(n);
    if (!server.deliver(name + ".zarn.test",
                        "From: Alice <alice@example.com>\r\nTo: bob@example.com\r\nSubject: "
                        "Message " + number + "\r\nMessage-ID: <" + number +
                            "@example.com>\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\n\r\n"
                            "Word" + number + "x hello\r\n"))
      return false;
  }
  return true;
}

}  // namespace testsupport
