#pragma once
// A message saved in a file, as a person opens one: read from disk, checked
// that it is a message at all, and made into a record by the record builder.
// Every refusal is one sentence that names the file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "model/record/record.h"

namespace mail {

// Larger files are refused before they are read.
inline constexpr std::uintmax_t max_saved_message_bytes = 64ull * 1024 * 1024;

struct SavedMessageError {
  enum class Kind {
    Unreadable,  // missing, a folder, no permission, a read error
    Empty,
    TooLarge,
    NotAMessage,  // the bytes do not start with header lines
  };
  Kind kind = Kind::Unreadable;
  std::string text;  // "Couldn’t open NAME: why"
};

// A record from the bytes of a saved message. `name` is how the file is
// named in the error. A message without a Date header gets date 0.
[[nodiscard]] std::expected<MessageRecord, SavedMessageError> read_saved_message_bytes(
    std::string_view bytes, std::string_view name);

// The same for a file on disk.
[[nodiscard]] std::expected<MessageRecord, SavedMessageError> read_saved_message(
    const std::filesystem::path& file);

}  // namespace mail
