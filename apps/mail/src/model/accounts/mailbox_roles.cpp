/*
 * Turns per-account mailbox role maps into a JSON document under "accounts" and reads them back,
 * skipping any entry whose fields do not all have the expected types. MailboxRoleStore loads the
 * file once at construction and answers find from memory under a mutex. On put it updates memory,
 * then rewrites the file after merging in what is currently on disk. Without a file path the maps
 * are kept in memory only.
 */
#include "model/accounts/mailbox_roles.h"

#include <nlohmann/json.hpp>

#include "atomic_file/atomic_file.h"
#include "log/log.h"

namespace mail {
namespace fs = std::filesystem;
using nlohmann::json;

std::optional<fs::path> mailbox_roles_path(const std::optional<fs::path>& folder) {
  if (!folder) return std::nullopt;
  return *folder / mailbox_roles_file_name;
}

std::string write_mailbox_roles(const std::map<std::string, MailboxRoles>& maps) {
  json accounts = json::object();
  for (const auto& [account, m] : maps) {
    json roles = json::object();
    for (const auto& [key, place] : m.roles)
      roles[key] = {{"mailbox", place.mailbox}, {"exists", place.exists}};
    accounts[account] = {{"server", m.server},
                         {"prefix", m.prefix},
                         {"delimiter", std::string(1, m.delimiter)},
                         {"roles", std::move(roles)}};
  }
  return json{{"accounts", std::move(accounts)}}.dump(2);
}

std::map<std::string, MailboxRoles> read_mailbox_roles(std::string_view text) {
  std::map<std::string, MailboxRoles> out;
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Text that does not parse, or that lacks an "accounts" object, yields an empty map.
  if (!doc.is_object() || !doc.contains("accounts") || !doc["accounts"].is_object()) return out;
  for (const auto& [account, entry] : doc["accounts"].items()) {
    if (!entry.is_object()) continue;
    const auto server = entry.find("server");
    const auto prefix = entry.find("prefix");
    const auto delimiter = entry.find("delimiter");
    const auto roles = entry.find("roles");
    if (server == entry.end() || !server->is_string() || prefix == entry.end() ||
        !prefix->is_string() || delimiter == entry.end() || !delimiter->is_string() ||
        delimiter->get_ref<const std::string&>().size() != 1 || roles == entry.end() ||
        !roles->is_object())
      continue;
    MailboxRoles m;
    m.server = server->get<std::string>();
    m.prefix = prefix->get<std::string>();
    m.delimiter = delimiter->get_ref<const std::string&>()[0];
    bool readable = true;
    for (const auto& [key, place] : roles->items()) {
      if (!place.is_object() || !place.contains("mailbox") || !place["mailbox"].is_string() ||
          !place.contains("exists") || !place["exists"].is_boolean()) {
        // One malformed role drops the whole account entry, not just that role, so a partly read
        // map is never returned.
        readable = false;
        break;
      }
      m.roles[key] = {place["mailbox"].get<std::string>(), place["exists"].get<bool>()};
    }
    if (readable) out[account] = std::move(m);
  }
  return out;
}

MailboxRoleStore::MailboxRoleStore(std::optional<fs::path> file) : file_(std::move(file)) {
  if (!file_) return;
  auto bytes = atomic_file::read_if_present(*file_);
  // The text is parsed only when both the read result and its inner value are present; otherwise
  // the store starts empty.
  if (bytes && *bytes) accounts_ = read_mailbox_roles(**bytes);
}

std::optional<MailboxRoles> MailboxRoleStore::find(const std::string& account,
                                                   const std::string& server) const {
  std::lock_guard lock(mutex_);
  auto it = accounts_.find(account);
  // A map learnt for a different server string, for example "u@host:993" against "u@host:143", is
  // not returned.
  if (it == accounts_.end() || it->second.server != server) return std::nullopt;
  return it->second;
}

void MailboxRoleStore::put(const std::string& account, MailboxRoles roles) {
  std::lock_guard lock(mutex_);
  auto& slot = accounts_[account];
  // An identical map skips the file write altogether.
  if (slot == roles) return;
  slot = std::move(roles);
  if (!file_) return;
  // NB: read again before writing, so that another process's accounts are
  // kept; this process's own entries win.
  std::map<std::string, MailboxRoles> merged;
  if (auto bytes = atomic_file::read_if_present(*file_); bytes && *bytes)
    merged = read_mailbox_roles(**bytes);
  // Every account held in memory overwrites its copy from disk, while accounts found only on disk
  // are kept.
  for (const auto& [a, m] : accounts_) merged[a] = m;
  // The mutex stays held across the read and the write. A failed write is only logged under the
  // account passed to put, and the in-memory map is kept.
  if (auto written = atomic_file::write(*file_, write_mailbox_roles(merged)); !written)
    zlog::warn(zlog::engine, "mail: could not save the account's mailbox roles",
               {{"error", written.error()}, {"account", account}});
}

}  // namespace mail
