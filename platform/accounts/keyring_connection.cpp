/*
 * Stores account secrets as libsecret items, one per folder and key, with a form attribute telling
 * whether the value is a bare password or a JSON object holding password and token. open checks
 * for a session bus, connects with exit-on-close off, and builds a private SecretService with a
 * session. Every later request holds the connection's mutex and a Bounded that cancels it after
 * the limit. Each GError is turned into a VaultError by error_from. read_folder decodes each item
 * by its form, store writes the new form before clearing the other, and clear removes both forms.
 */
#include "accounts/keyring_connection.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace accounts::vault {

namespace {

// How an item's secret reads: the password as it is, or a JSON object with
// the password and the token. Kept in an attribute ("form"): the Secret
// Service does not keep a secret's content type.
constexpr const char* kPasswordForm = "password";
constexpr const char* kJsonForm = "json";

// The schema is built once, on first call. Its attribute list ends with a null-named entry, and
// every search, store and clear here uses these three string attributes.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = "so.zarn.Secret";
    out.flags = SECRET_SCHEMA_NONE;
    out.attributes[0] = {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[2] = {"form", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

// Cancels a request that has not ended within the limit.
class Bounded {
 public:
  // Timing starts at construction, so the limit covers every blocking call made while this object
  // lives. The watchdog cancels only if ended_ is still false when the limit passes.
  explicit Bounded(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    try {
      watchdog_ = std::thread([this, limit] {
        std::unique_lock lock(mutex_);
        // The predicate form ignores spurious wakeups. A notify from the destructor makes it
        // return true and skips the cancel.
        if (!ended_cv_.wait_for(lock, limit, [this] { return ended_; })) {
          g_cancellable_cancel(cancellable_);
        }
      });
    } catch (const std::system_error&) {
      // Without a thread the request runs unbounded rather than not at all.
    }
  }
  // ended_ is set under the mutex before notifying, so the watchdog either sees it or is woken.
  // Joining before the unref keeps cancellable_ alive while the watchdog may still cancel it.
  ~Bounded() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_cv_.notify_one();
    if (watchdog_.joinable()) watchdog_.join();
    g_object_unref(cancellable_);
  }
  Bounded(const Bounded&) = delete;
  Bounded& operator=(const Bounded&) = delete;
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  // This stays unjoinable when the thread could not start, which is why the destructor checks
  // joinable first.
  std::thread watchdog_;
};

// Takes ownership of error and frees it. A null error gives KeyringFailed with just what. A
// cancellation gives TimedOut, an unknown or unowned bus name gives NoKeyring, and a locked
// keyring gives Locked. Every other error stays KeyringFailed with the GError text appended.
VaultError error_from(GError* error, const std::string& what) {
  VaultError out{VaultErrorKind::KeyringFailed, what};
  if (error == nullptr) return out;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    out.kind = VaultErrorKind::TimedOut;
    out.message = what + ": the keyring did not answer in time";
  } else {
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
      out.kind = VaultErrorKind::NoKeyring;
    } else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
      out.kind = VaultErrorKind::Locked;
    }
    out.message = what + ": " + error->message;
  }
  g_error_free(error);
  return out;
}

// Looks for a bus without starting one. A nonempty DBUS_SESSION_BUS_ADDRESS wins. Otherwise a
// socket named bus inside a nonempty XDG_RUNTIME_DIR gives a unix:path= address. A filesystem
// error while checking counts as no socket.
std::optional<std::string> session_bus_address() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return env;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    const std::filesystem::path socket = std::filesystem::path(run) / "bus";
    std::error_code ec;
    if (std::filesystem::is_socket(socket, ec)) return "unix:path=" + socket.string();
  }
  return std::nullopt;
}

// The whole length is checked, so an embedded NUL fails instead of silently ending the C string
// later handed to libsecret.
bool is_utf8(const std::string& text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// The attributes of every item of a folder, of a key's items (`key`), or of
// the one in a given form.
GHashTable* attributes_of(const std::string& folder, const std::string* key,
                          const char* form = nullptr) {
  // The table is created without free functions, so it only borrows: folder, key and form must
  // outlive it. Without a form, it matches items of both forms.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("folder"), const_cast<char*>(folder.c_str()));
  if (key) g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>(key->c_str()));
  if (form) g_hash_table_insert(attributes, const_cast<char*>("form"), const_cast<char*>(form));
  return attributes;
}

// Any token, even an empty one, selects the JSON form.
const char* form_of(const Secret& secret) { return secret.token ? kJsonForm : kPasswordForm; }

// A password alone is kept as it is; with a token, both go as one JSON text.
std::expected<SecretValue*, VaultError> encode(const Secret& secret) {
  // A password alone goes as plain text and is read back without any JSON parsing.
  if (!secret.token) {
    return secret_value_new(secret.password.data(), static_cast<gssize>(secret.password.size()),
                            "text/plain");
  }
  std::string text;
  try {
    nlohmann::json doc = {{"password", secret.password}, {"token", *secret.token}};
    text = doc.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(
        VaultError{VaultErrorKind::KeyringFailed, "a secret is not valid UTF-8 text"});
  }
  return secret_value_new(text.data(), static_cast<gssize>(text.size()), "application/json");
}

// A null or non-JSON form reads the whole value as the password. A JSON value that is not an
// object gives nullopt, so the item is skipped. A missing or non-string field leaves the password
// empty or the token unset.
std::optional<Secret> decode(SecretValue* value, const char* form) {
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  if (form == nullptr || std::string_view(form) != kJsonForm) return Secret{std::move(text), {}};
  // With exceptions off, bad text yields a discarded value, which fails the object check below.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto pw = doc.find("password");
  auto token = doc.find("token");
  Secret out;
  if (pw != doc.end() && pw->is_string()) out.password = pw->get<std::string>();
  if (token != doc.end() && token->is_string()) out.token = token->get<std::string>();
  return out;
}

}  // namespace

struct KeyringConnection::Impl {
  std::chrono::milliseconds limit{};
  GDBusConnection* bus = nullptr;
  SecretService* service = nullptr;
  std::mutex mutex;  // one request at a time

  ~Impl() {
    if (service) g_object_unref(service);
    if (bus) g_object_unref(bus);  // the process's session bus: shared, not closed
  }
};

KeyringConnection::KeyringConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeyringConnection::~KeyringConnection() = default;

std::expected<std::shared_ptr<KeyringConnection>, VaultError> KeyringConnection::open(
    std::chrono::milliseconds limit) {
  // NB: checked first so that GLib never tries to launch a bus of its own.
  if (!session_bus_address()) {
    return std::unexpected(VaultError{VaultErrorKind::NoKeyring, "there is no session bus"});
  }
  auto impl = std::make_unique<Impl>();
  impl->limit = limit;
  // One Bounded covers both connecting to the bus and building the service, so together they share
  // a single limit.
  Bounded bound(limit);
  GError* error = nullptr;
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, bound.get(), &error);
  if (!impl->bus) {
    auto failed = error_from(error, "cannot reach the session bus");
    // An unclassified failure to reach the bus counts as no keyring, while a timeout stays
    // TimedOut.
    if (failed.kind == VaultErrorKind::KeyringFailed) failed.kind = VaultErrorKind::NoKeyring;
    return std::unexpected(std::move(failed));
  }
  // A session bus that goes away ends the keyring, not the program.
  g_dbus_connection_set_exit_on_close(impl->bus, FALSE);
  // NB: a service object of our own (not libsecret's shared one), so that a
  // connection that is dropped takes its session along and the next start
  // finds the bus as it is then.
  impl->service = static_cast<SecretService*>(
      g_initable_new(SECRET_TYPE_SERVICE, bound.get(), &error, "flags",
                     SECRET_SERVICE_OPEN_SESSION, nullptr));
  // The flags ask for the session to be opened during construction, so a failure there is reported
  // here.
  if (!impl->service) return std::unexpected(error_from(error, "no keyring on the session bus"));
  // The Impl, and with it the service and bus references, is released when the last owner drops
  // this connection.
  return std::shared_ptr<KeyringConnection>(new KeyringConnection(std::move(impl)));
}

// Looks up the collection aliased "default". A null result without an error means no collection
// has that alias. Only the locked flag is read before the reference is dropped.
std::expected<void, VaultError> KeyringConnection::check_unlocked() {
  std::lock_guard lock(impl_->mutex);
  Bounded bound(impl_->limit);
  GError* error = nullptr;
  SecretCollection* collection = secret_collection_for_alias_sync(
      impl_->service, "default", SECRET_COLLECTION_NONE, bound.get(), &error);
  if (!collection) {
    if (error) return std::unexpected(error_from(error, "cannot find the default keyring"));
    return std::unexpected(
        VaultError{VaultErrorKind::KeyringFailed, "the keyring has no default collection"});
  }
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  if (locked) return std::unexpected(VaultError{VaultErrorKind::Locked, "the keyring is locked"});
  return {};
}

SecretsRead KeyringConnection::read_folder(const std::string& folder) {
  SecretsRead out;
  // The check happens before the lock is taken. store refuses non-UTF-8 folders, so no stored item
  // can live under such a name.
  if (!is_utf8(folder)) {
    out.error = VaultError{VaultErrorKind::KeyringFailed, "the folder name is not UTF-8 text"};
    return out;
  }
  std::lock_guard lock(impl_->mutex);
  Bounded bound(impl_->limit);
  GError* error = nullptr;
  GHashTable* attributes = attributes_of(folder, nullptr);
  // SEARCH_ALL returns every match rather than only the first. LOAD_SECRETS asks for values up
  // front so that secret_item_get_secret below can return them.
  GList* items = secret_service_search_sync(
      impl_->service, schema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), bound.get(),
      &error);
  g_hash_table_unref(attributes);
  // On error the partial list is freed and no secrets are returned.
  if (error) {
    if (items) g_list_free_full(items, g_object_unref);
    out.error = error_from(error, "cannot read the keyring");
    return out;
  }
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    GHashTable* found = secret_item_get_attributes(item);
    const auto* key = static_cast<const char*>(g_hash_table_lookup(found, "key"));
    const auto* form = static_cast<const char*>(g_hash_table_lookup(found, "form"));
    SecretValue* value = secret_item_get_secret(item);
    // Items without a key attribute are skipped. If one key has items in both forms,
    // insert_or_assign keeps whichever comes later in the list.
    if (key && value) {
      if (auto secret = decode(value, form)) out.secrets.insert_or_assign(key, std::move(*secret));
    } else if (key && !value) {
      // The loop goes on after a missing value, so the result can hold both the secrets that
      // loaded and a Locked error.
      out.error = VaultError{VaultErrorKind::Locked, "secrets in the keyring are locked"};
    }
    if (value) secret_value_unref(value);
    g_hash_table_unref(found);
  }
  g_list_free_full(items, g_object_unref);
  return out;
}

std::expected<void, VaultError> KeyringConnection::store(const std::string& folder,
                                                         const std::string& key,
                                                         const Secret& secret) {
  // Names are checked first because they reach the keyring as C strings in the attribute table.
  if (!is_utf8(folder) || !is_utf8(key)) {
    return std::unexpected(
        VaultError{VaultErrorKind::KeyringFailed, "a secret's name is not UTF-8 text"});
  }
  // Encoding happens before the lock, so a secret that cannot be encoded fails without touching
  // the keyring.
  auto value = encode(secret);
  if (!value) return std::unexpected(value.error());
  std::lock_guard lock(impl_->mutex);
  // The same limit covers both the store and the clearing of the other form.
  Bounded bound(impl_->limit);
  GError* error = nullptr;
  const char* form = form_of(secret);
  GHashTable* attributes = attributes_of(folder, &key, form);
  const std::string label = "Mail: " + key;
  const gboolean stored =
      secret_service_store_sync(impl_->service, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                label.c_str(), *value, bound.get(), &error);
  g_hash_table_unref(attributes);
  secret_value_unref(*value);
  if (!stored) return std::unexpected(error_from(error, "cannot store a secret in the keyring"));
  // The item in the other form, if any, goes once the new one is stored.
  const char* other = form == kJsonForm ? kPasswordForm : kJsonForm;
  // The search uses only the other form, so the item just stored is not matched. Example: storing
  // with a token writes the json item, then clears the password item. The error stays null when no
  // such item exists.
  attributes = attributes_of(folder, &key, other);
  secret_service_clear_sync(impl_->service, schema(), attributes, bound.get(), &error);
  g_hash_table_unref(attributes);
  // The new item is already stored when this error is returned.
  if (error) return std::unexpected(error_from(error, "cannot replace a secret in the keyring"));
  return {};
}

std::expected<void, VaultError> KeyringConnection::clear(const std::string& folder,
                                                         const std::string& key) {
  if (!is_utf8(folder) || !is_utf8(key)) return {};  // nothing of that name can be stored
  std::lock_guard lock(impl_->mutex);
  Bounded bound(impl_->limit);
  GError* error = nullptr;
  // With no form attribute, items of both forms for this key are removed together.
  GHashTable* attributes = attributes_of(folder, &key);
  secret_service_clear_sync(impl_->service, schema(), attributes, bound.get(), &error);
  g_hash_table_unref(attributes);
  // FALSE without an error: there was nothing to remove.
  if (error) return std::unexpected(error_from(error, "cannot remove a secret from the keyring"));
  return {};
}

}  // namespace accounts::vault
