#pragma once
// The engine's IMAP conversations. Each opens its own connection through a
// Connector, logs in (imap_connect/account_log_in.h), does its work and logs
// out; nothing is kept between requests. Errors are texts ready for
// EngineResult::Failed, with the kind their sentence came from.
//
// Where a role's mailbox is comes from `roles` (engine/mailbox_roles.h): the
// account's stored map, learnt when there is none and again when a mailbox
// proves missing. Without a store the roles' own names are used.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/accounts/account_settings.h"
#include "model/accounts/mailbox_roles.h"
#include "model/record/folder.h"
#include "model/record/record.h"
#include "net/imap_session/account_log_in.h"
#include "net/imap_session/session.h"
#include "net/imap_session/transport.h"

namespace mail {

inline constexpr std::size_t fetch_batch = 50;
// Bodies are fetched a few at a time, so that one command's answer stays
// within SessionLimits::command_bytes even for messages of the largest size.
inline constexpr std::size_t body_batch = 5;
inline constexpr std::string_view fetch_items = "(UID FLAGS INTERNALDATE BODY.PEEK[])";

// Why a flag, move or purge found no message to act on: it is gone from
// the mailbox, or it cannot be told apart there.
inline constexpr std::string_view message_not_found_text = "message not found on the server";
inline constexpr std::string_view no_message_id_text =
    "message has no Message-ID to locate it on the server";

// Folder role → the role's own mailbox name and the search criteria.
struct MailboxQuery {
  std::string_view mailbox;
  std::string_view criteria;
};
[[nodiscard]] MailboxQuery mailbox_query(FolderRole role);

// The 50 highest distinct UIDs, highest first.
[[nodiscard]] std::vector<std::uint32_t> newest_uids(std::vector<std::uint32_t> uids);

// A UID set for UID FETCH: the numbers in the given order joined by ",".
[[nodiscard]] std::string uid_set(std::span<const std::uint32_t> uids);

// LIST "" "*": every mailbox name in the order the server gave them. With a
// store, the same LIST teaches the account's mailbox roles.
asio::awaitable<std::expected<std::vector<std::string>, Failure>> list_folders(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    MailboxRoleStore* roles = nullptr);

// The records of the newest (at most 50) matching messages of a folder,
// their bodies fetched body_batch at a time from the highest UIDs down;
// within a batch, in the order the server answers. Their ids belong to the
// account (account_message_id of its address).
// `now_minutes` is the date of a message without INTERNALDATE and Date.
// A role whose mailbox is not on the server gives no records.
asio::awaitable<std::expected<std::vector<MessageRecord>, Failure>> fetch_folder(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    FolderRole role, std::int64_t now_minutes, MailboxRoleStore* roles = nullptr);

// What fetch_folder fetched, with what the store keeps beside it: the
// mailbox and its UIDVALIDITY (empty and 0 when the role has none) and, when
// asked for, each record's raw message (raw[i] is records[i]'s).
struct FetchedFolder {
  std::vector<MessageRecord> records;
  std::vector<std::string> raw;
  std::string mailbox;
  std::uint32_t uidvalidity = 0;
};
asio::awaitable<std::expected<FetchedFolder, Failure>> fetch_folder_messages(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    FolderRole role, std::int64_t now_minutes, MailboxRoleStore* roles, bool keep_raw);

// Finds the message again by its Message-ID in the selected mailbox: the
// highest matching UID.
asio::awaitable<std::expected<std::uint32_t, Failure>> locate_uid(Session& session,
                                                                  const MessageRecord& record);

asio::awaitable<std::expected<void, Failure>> sync_flags(Connector& connector,
                                                         const AccountSettings& settings,
                                                         const Credential& credential,
                                                         const MessageRecord& record,
                                                         MailboxRoleStore* roles = nullptr);

// UID MOVE when the server offers MOVE; otherwise UID COPY, then the copy's
// source marked \Deleted and, with UIDPLUS, UID EXPUNGE of that UID alone
// (without UIDPLUS nothing is expunged). A target mailbox the server asks
// to be created (TRYCREATE) is created where the map places it.
asio::awaitable<std::expected<void, Failure>> move_message(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    const MessageRecord& record, FolderRole target, MailboxRoleStore* roles = nullptr);

asio::awaitable<std::expected<void, Failure>> purge_message(Connector& connector,
                                                            const AccountSettings& settings,
                                                            const Credential& credential,
                                                            const MessageRecord& record,
                                                            MailboxRoleStore* roles = nullptr);

// APPEND of a message, as sent and marked \Seen, to the Sent mailbox
// (created on TRYCREATE).
asio::awaitable<std::expected<void, Failure>> append_sent(Connector& connector,
                                                          const AccountSettings& settings,
                                                          const Credential& credential,
                                                          std::string_view message,
                                                          MailboxRoleStore* roles = nullptr);

// Minutes since the epoch now, from the system clock.
[[nodiscard]] std::int64_t current_minute();

}  // namespace mail
