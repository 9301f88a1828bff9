#pragma once
// The engine's request and result messages. Every request carries a random
// version-4 UUID made by the requester; every result carries the id of the
// request it answers. The kind of a request is the index of its variant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/accounts/account_settings.h"
#include "model/draft/draft.h"
#include "model/record/folder.h"
#include "model/record/record.h"
#include "model/record/uuid.h"
#include "net/errors/connection_error.h"
#include "net/oauth/provider.h"

namespace mail {

using RequestId = Uuid;

// A fresh random request id.
[[nodiscard]] RequestId new_request_id();

enum class RequestKind : std::uint8_t {
  Connect = 0,
  Refresh = 1,
  SyncFlags = 2,
  Move = 3,
  Purge = 4,
  Send = 5,
  OAuthSignIn = 6,
  FetchWhole = 7,
};

// OAuthProvider (one byte: 0 Google, 1 Microsoft) comes from oauth/provider.h.

struct EngineRequest {
  struct Connect {
    AccountSettings account;
    RequestId id;
  };
  struct Refresh {
    AccountSettings account;
    RequestId id;
    FolderRole folder = FolderRole::Inbox;
  };
  // `message.read` and `message.starred` hold the wanted state.
  struct SyncFlags {
    AccountSettings account;
    MessageRecord message;
    RequestId id;
  };
  // `message.folder` is still the folder the message is moved from.
  struct Move {
    AccountSettings account;
    MessageRecord message;
    FolderRole target = FolderRole::Inbox;
    RequestId id;
  };
  struct Purge {
    AccountSettings account;
    MessageRecord message;
    RequestId id;
  };
  // `message_id` (no angle brackets) is the Message-ID the requester chose,
  // so that its own copy of the message names the one sent; empty: the
  // engine makes one.
  struct Send {
    AccountSettings account;
    DraftData draft;
    RequestId id;
    std::string message_id;
  };
  struct OAuthSignIn {
    std::string email;
    std::string login_hint;
    OAuthProvider provider = OAuthProvider::Google;
    RequestId id;
  };

  // The whole message at `location`, fetched again into the account's store
  // because its raw bytes there were cut at the size cap or let go; answered
  // by Completed once the store holds it (the requester reads it from
  // there), or by Failed.
  struct FetchWhole {
    AccountSettings account;
    ServerLocation location;
    RequestId id;
  };

  using Variant =
      std::variant<Connect, Refresh, SyncFlags, Move, Purge, Send, OAuthSignIn, FetchWhole>;
  Variant value;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> EngineRequest(T&& v)
      : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  [[nodiscard]] RequestId id() const;
  [[nodiscard]] RequestKind kind() const { return static_cast<RequestKind>(value.index()); }
  // The address of the account the request acts for.
  [[nodiscard]] const std::string& account_email() const;
};

struct EngineResult {
  struct Connected {
    RequestId id;
    std::string email;
  };
  struct FoldersListed {
    RequestId id;
    std::string email;
    std::vector<std::string> folders;
  };
  struct Refreshed {
    FolderRole folder = FolderRole::Inbox;
    RequestId id;
    std::string email;
    std::vector<MessageRecord> messages;
  };
  struct Sent {
    std::uint64_t bytes = 0;
    RequestId id;
    // Why the copy of the message could not be put in the Sent mailbox; the
    // send itself succeeded.
    std::optional<std::string> sent_copy_error;
  };
  struct SignedIn {
    RequestId id;
    std::string email;
  };
  struct Failed {
    RequestKind kind = RequestKind::Connect;
    RequestId id;
    std::string operation;
    std::string message;
    // What failed, as the code that failed knew it; the shell's "needs
    // authentication" status follows it.
    ConnectionErrorKind error = ConnectionErrorKind::Unclassified;
  };
  struct Completed {
    RequestId id;
    RequestKind kind = RequestKind::Connect;
  };
  // Mail from the account's store, answering no request (its id is its
  // own): at start, the stored folders' newest messages (`messages`, shown
  // like fetched ones); after a background sync, stored messages whose flags
  // the server changed (`changed`, applied only to messages the document
  // holds, the server's flags winning) and messages the server no longer has
  // in `folder` (`removed`).
  struct Stored {
    RequestId id;
    std::string email;
    FolderRole folder = FolderRole::Inbox;
    std::vector<MessageRecord> messages;
    std::vector<MessageRecord> changed;
    std::vector<Uuid> removed;
    std::int64_t last_sync = 0;  // seconds since the epoch of the folder's last whole sync; 0: never
    bool complete = false;       // every message of the folder is stored
    // The store refused to keep more (a full disk, a damaged file): the
    // sentence for the status line. What was stored before stays.
    std::optional<std::string> problem;
  };

  // An account's watcher of its Inbox stopped for good, answering no
  // request: the server refused the sign-in, or no credential is left. Its
  // changes come as Stored results while it runs.
  struct WatchStopped {
    RequestId id;
    std::string email;
    std::string message;
    ConnectionErrorKind error = ConnectionErrorKind::Unclassified;
  };

  // The account's changes that did not reach the server yet (flags, moves,
  // purges kept in its store), answering no request (its id is its own):
  // how many still wait, how many were just confirmed, and why any that can
  // never be made were given up.
  struct Pending {
    RequestId id;
    std::string email;
    std::int64_t waiting = 0;
    std::size_t confirmed = 0;
    std::vector<std::string> dropped;
  };

  using Variant = std::variant<Connected, FoldersListed, Refreshed, Sent, SignedIn, Failed,
                               Completed, Stored, WatchStopped, Pending>;
  Variant value;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> EngineResult(T&& v)
      : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  [[nodiscard]] RequestId id() const;
  // The variant's tag, 0–8.
  [[nodiscard]] std::size_t tag() const { return value.index(); }
};

// "connect", "fetch", "flag", "move", "purge", "smtp", "oauth", "fetch": the
// operation named in a live failure of each request kind.
[[nodiscard]] std::string_view live_operation(RequestKind kind);

// Variant names, for logs and the command-line tool.
[[nodiscard]] std::string_view request_kind_name(RequestKind kind);
[[nodiscard]] std::string_view result_name(const EngineResult& result);

}  // namespace mail
