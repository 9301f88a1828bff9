#pragma once
// Where each folder role lives on an account's IMAP server, as Mail learnt
// it, kept in Mail's local state ("mail-mailboxes.json" next to
// "mail-local.json"), one entry per account. It is Mail's knowledge of the
// server, not a setting: it is learnt again whenever it proves wrong.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace mail {

inline constexpr const char* mailbox_roles_file_name = "mail-mailboxes.json";

// One account's mailboxes by role key ("sent", "drafts", "archive", "trash",
// "junk"), with the personal namespace they were placed under.
struct MailboxRoles {
  // Who the map was learnt for: "login@host:port". A map learnt for another
  // server or login is not used.
  std::string server;
  std::string prefix;  // personal namespace prefix, "" or e.g. "INBOX."
  char delimiter = '/';
  struct Place {
    std::string mailbox;  // the name to SELECT, as the server lists it
    bool exists = true;   // false: not on the server; where it would be made
    friend bool operator==(const Place&, const Place&) = default;
  };
  std::map<std::string, Place> roles;

  friend bool operator==(const MailboxRoles&, const MailboxRoles&) = default;
};

// The maps of every account, read from and written to one file. Safe to use
// from any thread. Without a file it only remembers in memory.
class MailboxRoleStore {
 public:
  explicit MailboxRoleStore(std::optional<std::filesystem::path> file = std::nullopt);

  // The map stored for the account, when it was learnt for `server`.
  [[nodiscard]] std::optional<MailboxRoles> find(const std::string& account,
                                                 const std::string& server) const;
  // Stores the account's map and writes the file; a write that fails is
  // logged (the map is still kept in memory).
  void put(const std::string& account, MailboxRoles roles);

  [[nodiscard]] const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  std::optional<std::filesystem::path> file_;
  mutable std::mutex mutex_;
  std::map<std::string, MailboxRoles> accounts_;
};

// "mail-mailboxes.json" in the folder, or nothing when there is no folder.
[[nodiscard]] std::optional<std::filesystem::path> mailbox_roles_path(
    const std::optional<std::filesystem::path>& folder);

// The file's text for a set of maps, and back; unreadable entries are left
// out when reading.
[[nodiscard]] std::string write_mailbox_roles(const std::map<std::string, MailboxRoles>& maps);
[[nodiscard]] std::map<std::string, MailboxRoles> read_mailbox_roles(std::string_view text);

}  // namespace mail
