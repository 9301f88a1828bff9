#pragma once
// The accounts' mail stores as the window reads them, on its own thread and
// read-only (only the engine writes them): what a search finds there, and
// one stored message by id. A store is opened on first use and kept; one
// that is not there yet is tried again next time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/store/mail_store.h"
#include "model/record/record.h"

namespace mail {

// The most stored messages one search brings into view.
inline constexpr std::size_t stored_search_limit = 200;

class StoreReader {
 public:
  // Without a folder (preview scenes, tests of other things) nothing is read.
  explicit StoreReader(std::optional<std::filesystem::path> folder = std::nullopt)
      : folder_(std::move(folder)) {}

  [[nodiscard]] const std::optional<std::filesystem::path>& folder() const { return folder_; }

  // The account's stored messages that hold every word of `query` (each
  // also as a word's start), newest first; none when there is no store.
  [[nodiscard]] std::vector<MessageRecord> search(const std::string& email,
                                                  std::string_view query,
                                                  std::size_t limit = stored_search_limit);
  // The account's changes kept for the server (0 without a store).
  [[nodiscard]] std::int64_t pending_count(const std::string& email);
  // The account's stored message with this id.
  [[nodiscard]] std::optional<MessageRecord> message(const std::string& email, const Uuid& id);
  // Whether that message has to be fetched whole from the server to be read
  // in full (MailStore::needs_whole); false when it cannot be told.
  [[nodiscard]] bool needs_whole(const std::string& email, const Uuid& id);

 private:
  store::MailStore* open(const std::string& email);
  void forget(const std::string& email, const store::StoreError& error);

  std::optional<std::filesystem::path> folder_;
  std::map<std::string, store::MailStore> stores_;
};

}  // namespace mail
