/*
 * Opens a message saved as a file, or given as bytes, and makes a record of it. read_saved_message
 * checks the path: it must exist, must not be a folder and must not exceed
 * max_saved_message_bytes. It then reads the whole file and passes the bytes to
 * read_saved_message_bytes. That function refuses empty input and input whose first line is no
 * header, then calls build_record for a read Inbox message with no internal date and now 0. Every
 * refusal goes through refuse, so its text names the file.
 */
#include "message/saved/saved_message.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "message/reading/record_builder.h"

namespace mail {

namespace {

SavedMessageError refuse(SavedMessageError::Kind kind, std::string_view name,
                         std::string_view why) {
  return {kind, "Couldn\u2019t open " + std::string(name) + ": " + std::string(why)};
}

bool is_field_name_char(unsigned char c) {
  // Printable ASCII other than the colon: a space ends a field name, so "Sub ject: x" is not a
  // header line.
  return c >= 33 && c <= 126 && c != ':';
}

// A message starts with a header field ("Name: value"), possibly after a
// mailbox's "From " separator line; a first line indented by mistake (a
// damage the record builder repairs) still counts when it holds a colon.
bool starts_with_header(std::string_view bytes) {
  while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes.remove_prefix(1);
  // Only the mbox separator "From " with its space is skipped, not a "From:" header. A separator
  // with no newline after it leaves nothing, which is then refused.
  if (bytes.starts_with("From ")) {
    const std::size_t end = bytes.find('\n');
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  }
  const std::string_view line = bytes.substr(0, bytes.find('\n'));
  if (line.empty()) return false;
  if (line.front() == ' ' || line.front() == '\t') {
    return line.find(':') != std::string_view::npos;
  }
  std::size_t i = 0;
  while (i < line.size() && is_field_name_char(static_cast<unsigned char>(line[i]))) ++i;
  // "Subject: hi" stops at i = 7 on the colon and counts; ":hi" stops at i = 0 and is refused.
  return i > 0 && i < line.size() && line[i] == ':';
}

// Whether the header block names a date; without one the record builder
// falls back to "now", which for a saved file would be a made-up date.
bool has_date_header(std::string_view bytes) {
  const std::size_t end = bytes.find("\n\n");
  const std::size_t crlf_end = bytes.find("\r\n\r\n");
  // The head ends at the first blank line in LF or CRLF form. npos is the largest size_t, so when
  // neither is found, min keeps npos and the head is the whole input.
  const std::string_view head = bytes.substr(0, std::min(end, crlf_end));
  std::size_t at = 0;
  while (at < head.size()) {
    // On the last line find gives npos, and substr clamps the too-large length to the rest of the
    // head.
    const std::string_view line = head.substr(at, head.find('\n', at) - at);
    if (line.size() >= 5) {
      std::string field(line.substr(0, 5));
      for (char& c : field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Only the first five characters are compared, case-insensitively, so "DATE:" counts but
      // "Date :" does not.
      if (field == "date:") return true;
    }
    const std::size_t next = head.find('\n', at);
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return false;
}

}  // namespace

std::expected<MessageRecord, SavedMessageError> read_saved_message_bytes(std::string_view bytes,
                                                                         std::string_view name) {
  using Kind = SavedMessageError::Kind;
  if (bytes.empty()) return std::unexpected(refuse(Kind::Empty, name, "the file is empty"));
  if (!starts_with_header(bytes)) {
    return std::unexpected(
        refuse(Kind::NotAMessage, name, "this is not a mail message (it has no header lines)"));
  }
  auto record = build_record(bytes, FolderRole::Inbox, true, false, std::nullopt, 0);
  if (!record) {
    return std::unexpected(
        refuse(Kind::NotAMessage, name, "this is not a mail message (" + record.error() + ")"));
  }
  // The date is 0 whenever no Date line is in the top header block, whatever date the builder
  // settled on.
  if (!has_date_header(bytes)) record->date = 0;
  return std::move(*record);
}

std::expected<MessageRecord, SavedMessageError> read_saved_message(
    const std::filesystem::path& file) {
  using Kind = SavedMessageError::Kind;
  // A path with no file name, such as one ending in a separator, is named in full.
  const std::string name = file.filename().empty() ? file.string() : file.filename().string();
  std::error_code ec;
  // This overload does not throw; a failed status is reported as a missing file.
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) {
    return std::unexpected(refuse(Kind::Unreadable, name, "no such file"));
  }
  if (std::filesystem::is_directory(status)) {
    return std::unexpected(refuse(Kind::Unreadable, name, "this is a folder, not a message"));
  }
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // When file_size fails, ec stays set: the size check and the reserve are skipped, and the file
  // is read anyway. A 70 MB file is 73,400,320 bytes and is reported as 70 MB.
  if (!ec && size > max_saved_message_bytes) {
    return std::unexpected(refuse(Kind::TooLarge, name,
                                  "the file is " + std::to_string(size / (1024 * 1024)) +
                                      " MB, more than a message can be (64 MB)"));
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::unexpected(refuse(Kind::Unreadable, name, std::strerror(errno)));
  }
  std::string bytes;
  if (!ec) bytes.reserve(static_cast<std::size_t>(size));
  // Reads the whole file; binary mode keeps CRLF line ends as they are.
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad())
    return std::unexpected(refuse(Kind::Unreadable, name, "the file could not be read"));
  return read_saved_message_bytes(bytes, name);
}

}  // namespace mail
