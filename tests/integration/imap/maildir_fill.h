#pragma once
// Writes `count` small messages straight into the test user's Inbox maildir,
// before Dovecot has indexed it: much faster than appending them. Message n
// has the subject "Message n", the Message-ID <n@example.com> and the word
// "Word<n>x" in its text.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dovecot_server.h"

namespace testsupport {

// False when the maildir could not be made or handed to the server's user.
inline bool fill_inbox_maildir(const DovecotServer& server, int count) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(server.dir()) / "mail";
  const fs::path inbox = root / server.user();
  struct stat owner {};
  if (::stat(root.c_str(), &owner) != 0) return false;
  for (const char* sub : {"", "cur", "new", "tmp"}) {
    fs::create_directories(inbox / sub);
    if (::chown((inbox / sub).c_str(), owner.st_uid, owner.st_gid) != 0) return false;
  }
  for (int n = 1; n <= count; ++n) {
    std::string name = std::to_string(n);
    name.insert(0, 10 - name.size(), '0');
    const fs::path file = inbox / "new" / (name + ".zarn.test");
    std::ofstream(file, std::ios::binary)
        << "From: Alice <alice@example.com>\r\nTo: bob@example.com\r\nSubject: Message " << n
        << "\r\nMessage-ID: <" << n << "@example.com>\r\nDate: Tue, 02 Jan 2024 10:00:00 "
        << "+0000\r\n\r\nWord" << n << "x hello\r\n";
    if (::chown(file.c_str(), owner.st_uid, owner.st_gid) != 0) return false;
  }
  return true;
}

}  // namespace testsupport
