/*
 * Keeps secrets in a JSON file, as entries of a "secrets" object, each holding a password and an
 * optional token. read_all maps a failed read to Damaged or Unreadable. Otherwise it keeps only
 * entries that are objects with a string password. write and forget both go through update, which
 * hands the document's "secrets" object to a callback inside detail::update_document. Each change
 * set is therefore applied to whatever the file holds at that moment.
 */
#include "accounts/file_secret_store.h"

#include <system_error>

#include "accounts/locked_json.h"

namespace accounts::vault {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

Secrets secrets_from(const json& doc) {
  Secrets out;
  auto all = doc.find("secrets");
  // A missing or non-object "secrets" member reads as no secrets, not as an error.
  if (all == doc.end() || !all->is_object()) return out;
  for (auto it = all->begin(); it != all->end(); ++it) {
    const json& v = it.value();
    if (!v.is_object()) continue;
    auto pw = v.find("password");
    if (pw == v.end() || !pw->is_string()) continue;
    Secret s;
    s.password = pw->get<std::string>();
    if (auto tok = v.find("token"); tok != v.end() && tok->is_string()) {
      s.token = tok->get<std::string>();
    }
    out.emplace(it.key(), std::move(s));
  }
  return out;
}

json secret_to_json(const Secret& s) {
  json j = json::object();
  j["password"] = s.password;
  if (s.token) j["token"] = *s.token;
  return j;
}

std::expected<void, VaultError> update(const fs::path& file,
                                       const std::function<void(json& all)>& apply) {
  // NB: the JSON library may throw on text that is not UTF-8, and its message
  // may quote bytes of a secret; the error says only what went wrong.
  try {
    auto result = detail::update_document({file, true}, [&](json& doc) {
      json& all = doc["secrets"];
      // A missing or non-object value is replaced, so apply always receives an object to change.
      if (!all.is_object()) all = json::object();
      apply(all);
    });
    if (!result) return std::unexpected(VaultError{VaultErrorKind::NotSaved, result.error()});
  } catch (const std::exception&) {
    return std::unexpected(
        VaultError{VaultErrorKind::NotSaved, "could not save the secret vault"});
  }
  return {};
}

}  // namespace

FileSecretStore::FileSecretStore(fs::path dir) : dir_(std::move(dir)) {}

fs::path FileSecretStore::file_in(const fs::path& dir) { return dir / "secrets" / "vault.json"; }

SecretsRead FileSecretStore::read_all() {
  auto doc = detail::read_document_checked(file_in(dir_));
  if (!doc) {
    // On either failure the secrets come back empty, alongside the error.
    const auto kind = doc.error().damaged ? VaultErrorKind::Damaged : VaultErrorKind::Unreadable;
    return {{}, VaultError{kind, doc.error().message}};
  }
  return {secrets_from(*doc), std::nullopt};
}

std::expected<void, VaultError> FileSecretStore::write(const std::vector<SecretChange>& changes) {
  // An empty change list returns success without opening the file.
  if (changes.empty()) return {};
  return update(file_in(dir_), [&](json& all) {
    for (const SecretChange& c : changes) {
      if (const auto* put = std::get_if<PutSecret>(&c)) {
        all[put->key] = secret_to_json(put->secret);
      } else {
        // Any change that is not a PutSecret is taken as a RemoveSecret. Erasing a key that is
        // absent does nothing.
        all.erase(std::get<RemoveSecret>(c).key);
      }
    }
  });
}

std::expected<void, VaultError> FileSecretStore::forget(const Secrets& moved) {
  if (moved.empty()) return {};
  std::error_code ec;
  // When the file is absent, or its existence cannot be checked, success is returned without
  // calling update.
  if (!fs::exists(file_in(dir_), ec)) return {};
  return update(file_in(dir_), [&](json& all) {
    // The current entries are parsed the same way reads parse them. An entry that reads would skip
    // therefore never compares equal and stays.
    const Secrets now = secrets_from(json{{"secrets", all}});
    for (const auto& [key, secret] : moved) {
      auto it = now.find(key);
      if (it != now.end() && it->second == secret) all.erase(key);
    }
  });
}

}  // namespace accounts::vault
