#pragma once
// What SELECT tells of a mailbox (RFC 3501 section 6.3.1, RFC 7162 section
// 3.1.2.1): its UIDVALIDITY, UIDNEXT, HIGHESTMODSEQ and message count.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "engine/worker/mailbox_roles.h"
#include "model/record/folder.h"
#include "net/errors/connection_error.h"
#include "net/imap_session/session.h"

namespace mail {

struct SelectedMailbox {
  std::string name;
  std::uint32_t uidvalidity = 0;     // 0: the server named none
  std::uint32_t uidnext = 0;         // 0: unknown
  std::uint64_t highest_modseq = 0;  // 0: no CONDSTORE for this mailbox
  std::uint32_t exists = 0;
};

// The state of `name` from the untagged answers of its SELECT.
[[nodiscard]] SelectedMailbox read_selected(std::string name, const Session::Outcome& selected);

// SELECT of a role's mailbox as select_role does it (the map learnt again
// when the mailbox proves missing); no value when the role has no mailbox on
// the server.
asio::awaitable<std::expected<std::optional<SelectedMailbox>, Failure>> select_role_mailbox(
    Session& session, AccountMailboxes& mailboxes, FolderRole role);

}  // namespace mail
