// store-sync and store-counts: an account's mail store, filled and read
// without the window.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "account_file.h"
#include "accounts/secret_start.h"
#include "command.h"
#include "engine/store/mail_store.h"
#include "engine/store/store_path.h"
#include "engine/worker/engine.h"
#include "engine/worker/imap_ops.h"
#include "engine/worker/store_sync.h"
#include "model/accounts/credential.h"
#include "model/accounts/storage_location.h"
#include "net/imap_session/tls_connector.h"
#include "net/tls/client_context.h"

namespace {

using nlohmann::ordered_json;

int usage(const char* text) {
  std::cerr << "usage: zarn-mail-cli " << text << "\n";
  return 2;
}

// The store file named by `--store FILE` (taking both arguments away), else
// the account's own under $XDG_DATA_HOME/zarn/mail/.
std::optional<std::filesystem::path> store_path(std::vector<std::string>& args,
                                                const std::string& email) {
  // Only a --store followed by a value is matched; the pair is erased so the remaining arguments
  // are the positional ones. A trailing "--store" with nothing after it stays in args.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--store") {
      std::filesystem::path file = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i + 2));
      return file;
    }
  // Without --store, the store file is derived from the data folder and the account's email.
  auto folder = mail::store::default_store_folder();
  if (!folder) {
    std::cerr << "zarn-mail-cli: no data folder (set XDG_DATA_HOME or HOME), or give --store FILE\n";
    return std::nullopt;
  }
  return mail::store::store_file(*folder, email);
}

int run_store_sync(std::span<const std::string> given) {
  constexpr const char* use = "store-sync ACCOUNT.json FOLDER [--store FILE]";
  std::vector<std::string> args(given.begin(), given.end());
  // Two arguments, or four when a --store pair is present. After store_path removes the pair, the
  // size check below catches four arguments that were not one. For example, "a.json inbox x y"
  // keeps all four and is rejected. The account file must be the first argument.
  if (args.size() != 2 && args.size() != 4) return usage(use);
  auto account = cli::read_account_file(args[0]);
  if (!account) {
    std::cerr << "zarn-mail-cli: " << args[0] << ": " << account.error() << "\n";
    return 1;
  }
  auto file = store_path(args, account->email);
  if (!file) return 1;
  if (args.size() != 2) return usage(use);
  auto role = mail::parse_folder_key(args[1]);
  if (!role) {
    std::cerr << "zarn-mail-cli: unknown folder \"" << args[1]
              << "\" (inbox, sent, drafts, archive, trash, junk)\n";
    return 2;
  }
  auto store = mail::store::MailStore::open(*file);
  if (!store) {
    std::cerr << "zarn-mail-cli: " << file->string() << ": " << store.error().message << "\n";
    return 1;
  }
  // Opening succeeded by replacing a damaged file. The old copy's location is reported, and the
  // sync goes on into the new store.
  if (store->kept_aside())
    std::cerr << "zarn-mail-cli: a damaged store was kept at " << store->kept_aside()->string()
              << " and made again\n";
  // Tokens are read where Mail keeps them: in the keyring when one answers.
  if (account->auth == mail::AuthKind::OAuth) (void)accounts::vault::start_secrets();
  auto credential = mail::resolve_credential(*account);
  if (!credential) {
    std::cerr << "zarn-mail-cli: " << credential.error() << "\n";
    return 1;
  }
  auto tls = mail::tls::make_client_context();
  if (!tls) {
    std::cerr << "zarn-mail-cli: " << tls.error() << "\n";
    return 1;
  }
  // A single io_context runs the sync coroutine. The completion handler stores its outcome in out,
  // and io.run returns once no work is left.
  asio::io_context io;
  auto connector = mail::make_tls_connector(io.get_executor(), *tls, mail::EngineLimits{});
  mail::MailboxRoleStore roles(
      mail::mailbox_roles_path(mail::StorageLocation::default_root().folder()));
  std::optional<std::expected<mail::MailboxSyncReport, mail::Failure>> out;
  asio::co_spawn(io,
                 mail::sync_store_folder(*connector, *account, *credential, *store, *role,
                                         mail::current_minute(), &roles, nullptr),
                 [&](std::exception_ptr e, std::expected<mail::MailboxSyncReport, mail::Failure> r) {
                   // An escaped exception is reported as a plain Failure, so both paths leave the
                   // same kind of value in out.
                   if (e) r = std::unexpected(mail::Failure(std::string("unexpected error")));
                   out.emplace(std::move(r));
                 });
  io.run();
  // An empty out means the completion handler never ran, which is reported as "not finished".
  if (!out || !*out) {
    std::cerr << "zarn-mail-cli: sync: " << (out ? (*out).error().message : "not finished") << "\n";
    return 1;
  }
  const mail::MailboxSyncReport& report = **out;
  if (report.store_error) {
    // NB: what was stored before the store refused stays; the report still
    // goes out so that a script sees how far the sync came.
    std::cerr << "zarn-mail-cli: sync: " << mail::store_problem(*report.store_error) << " ("
              << report.store_error->message << ")\n";
  }
  // Changed flags, removed messages and filled bodies are reported as counts of the report's
  // lists.
  ordered_json j{{"folder", mail::folder_key(report.role)},
                 {"mailbox", report.mailbox},
                 {"added", report.added},
                 {"flags_changed", report.flags_changed.size()},
                 {"removed", report.removed.size()},
                 {"uidvalidity_changed", report.uidvalidity_changed},
                 {"bodies_filled", report.filled_uids.size()},
                 {"complete", report.complete},
                 {"store", file->string()}};
  std::cout << j.dump() << "\n";
  // A store error still exits with 1, even though the report above was printed.
  return report.store_error ? 1 : 0;
}

int run_store_counts(std::span<const std::string> given) {
  constexpr const char* use = "store-counts ACCOUNT.json|--store FILE";
  std::vector<std::string> args(given.begin(), given.end());
  std::optional<std::filesystem::path> file;
  // Either an explicit --store FILE, or an account file whose email picks the default store.
  if (args.size() == 2 && args[0] == "--store") {
    file = args[1];
  } else if (args.size() == 1) {
    auto account = cli::read_account_file(args[0]);
    if (!account) {
      std::cerr << "zarn-mail-cli: " << args[0] << ": " << account.error() << "\n";
      return 1;
    }
    file = store_path(args, account->email);
    if (!file) return 1;
  } else {
    return usage(use);
  }
  // Counting opens the store read-only.
  auto store = mail::store::MailStore::open_read_only(*file);
  if (!store) {
    std::cerr << "zarn-mail-cli: " << file->string() << ": " << store.error().message << "\n";
    return 1;
  }
  auto counts = store->counts();
  if (!counts) {
    std::cerr << "zarn-mail-cli: " << file->string() << ": " << counts.error().message << "\n";
    return 1;
  }
  ordered_json folders = ordered_json::array();
  // total sums the message counts of every folder row.
  std::int64_t total = 0;
  for (const auto& c : *counts) {
    total += c.messages;
    folders.push_back({{"folder", mail::folder_key(c.role)},
                       {"mailbox", c.mailbox},
                       {"messages", c.messages},
                       {"unread", c.unread},
                       {"flagged", c.flagged},
                       {"bodies", c.bodies},
                       {"uidvalidity", c.uidvalidity},
                       {"last_sync", c.last_sync}});
  }
  std::cout << ordered_json{{"store", file->string()}, {"messages", total}, {"folders", folders}}.dump()
            << "\n";
  return 0;
}

const cli::Registration sync_reg{"store-sync", "store-sync ACCOUNT.json FOLDER [--store FILE]",
                                 run_store_sync};
const cli::Registration counts_reg{"store-counts", "store-counts ACCOUNT.json|--store FILE",
                                   run_store_counts};

}  // namespace
