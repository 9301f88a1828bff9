/*
 * Turns attachment content into draft records and back into bytes. stage_from_file reads an opened
 * regular file into memory under a size cap and hands the bytes to stage_bytes. stage_bytes stores
 * them, reads them back, and returns a DraftAttachment only when the copy matches. load_for_use
 * checks a record before a send. write_saved checks the destination and its folder with lstat,
 * then hands the bytes to atomic_file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "atomic_file/atomic_file.h"
#include "log/log.h"
#include "message/attachments/attach.h"
#include "message/reading/content_type.h"
#include "model/checks/draft_checks.h"

namespace mail {
namespace {

constexpr const char* limit_text = "attachments are limited to 32 MiB";

// Closes the descriptor on every early return of stage_from_file; -1 means it is already closed.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<DraftAttachment, std::string> stage_from_file(int fd, std::string_view file_name,
                                                            const qdoc::BlobStore& store) {
  FdCloser closer{fd};
  struct stat st {};
  // With a negative fd no call has set errno, so EBADF is reported instead.
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    return std::unexpected(std::string("could not inspect selected file: ") +
                           std::strerror(fd < 0 ? EBADF : errno));
  }
  if (!S_ISREG(st.st_mode))
    return std::unexpected(std::string("the selected item is not a regular file"));
  if (static_cast<std::uint64_t>(st.st_size) > max_attachment_bytes) {
    return std::unexpected(std::string(limit_text));
  }
  // The file may grow between the check and the read: read one byte past the
  // limit so that growth is noticed.
  std::string bytes;
  // One spare byte lets the loop see data past the size fstat gave: a 10-byte file fills 10 of 11
  // bytes and the next read returns 0, while a file grown to 11 fills the buffer and makes it
  // grow.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  const std::size_t cap = max_attachment_bytes + 1;
  for (;;) {
    if (have == bytes.size()) {
      // Reading stops at cap bytes, one past the limit, which is enough for the check below to
      // refuse the file.
      if (have >= cap) break;
      bytes.resize(std::min(cap, have + 65536));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("could not read selected file: ") + std::strerror(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  if (bytes.size() > max_attachment_bytes) return std::unexpected(std::string(limit_text));
  ::close(closer.fd);
  // Marked closed so the destructor does not close the descriptor again; it is released before the
  // store work.
  closer.fd = -1;
  return stage_bytes(bytes, file_name, store);
}

std::expected<DraftAttachment, std::string> stage_bytes(std::string_view bytes,
                                                        std::string_view file_name,
                                                        const qdoc::BlobStore& store) {
  if (bytes.size() > max_attachment_bytes) return std::unexpected(std::string(limit_text));
  // The stored copy is read back and must equal the input byte for byte and verify against its id
  // before any record is made.
  auto id = store.put(bytes, file_name);
  if (!id) {
    zlog::warn(zlog::app, "mail: could not store attachment content", {{"error", id.error()}});
    return std::unexpected(std::string("could not retain attachment content for this draft"));
  }
  auto back = store.get(*id, max_attachment_bytes);
  if (!back || back->size() != bytes.size() || *back != bytes ||
      !qdoc::BlobStore::verify(*id, *back)) {
    return std::unexpected(std::string("attachment content failed integrity verification"));
  }
  DraftAttachment record;
  record.content_id = *id;
  // The name is cleaned in the staging form, while the content type is guessed from the name as
  // given.
  record.filename = sanitize_filename(file_name, staging_name_limit);
  record.mime = sanitize_content_type(mime_from_name(file_name));
  record.size = bytes.size();
  return record;
}

std::expected<std::string, std::string> load_for_use(const DraftAttachment& a,
                                                     const qdoc::BlobStore& store) {
  const std::string& name = a.filename;
  if (!metadata_valid(a)) return std::unexpected("attachment " + name + " has invalid metadata");
  if (!a.content_id.starts_with(attachment_id_prefix)) {
    return std::unexpected("attachment " + name + " has invalid content identity");
  }
  const std::string integrity = "attachment " + name + " failed integrity validation";
  auto content = store.get(a.content_id, max_attachment_bytes);
  if (!content) {
    // A blob the store calls too large counts as failed integrity; any other read error means the
    // content is not on this device yet.
    if (content.error().kind == qdoc::BlobError::Kind::TooLarge) return std::unexpected(integrity);
    return std::unexpected("attachment " + name + " is not available on this device yet");
  }
  // The content must also match the size recorded at staging and verify against its id.
  if (content->size() > max_attachment_bytes || content->size() != a.size ||
      !qdoc::BlobStore::verify(a.content_id, *content)) {
    return std::unexpected(integrity);
  }
  return std::move(*content);
}

std::expected<void, std::string> write_saved(const std::filesystem::path& destination,
                                             std::string_view content,
                                             std::string_view /*file_name*/) {
  if (content.size() > max_attachment_bytes) {
    return std::unexpected("attachment exceeds the " + std::to_string(max_attachment_bytes) +
                           "-byte save limit");
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link at the destination is seen as itself; ENOENT
  // means a new file and is allowed.
  if (::lstat(destination.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode))
      return std::unexpected(std::string("refusing to overwrite a symbolic-link destination"));
    if (!S_ISREG(st.st_mode))
      return std::unexpected(std::string("selected destination is not a regular file"));
  } else if (errno != ENOENT) {
    return std::unexpected(std::string("couldn’t inspect selected destination: ") +
                           std::strerror(errno));
  }
  const std::filesystem::path parent = destination.parent_path();
  // A bare name such as "a.pdf" has an empty parent and is refused.
  if (parent.empty())
    return std::unexpected(std::string("selected destination has no parent folder"));
  struct stat pst {};
  // lstat again, so a folder reached through a symbolic link fails the S_ISDIR check.
  if (::lstat(parent.c_str(), &pst) != 0) {
    return std::unexpected(std::string("couldn’t inspect selected folder: ") +
                           std::strerror(errno));
  }
  if (!S_ISDIR(pst.st_mode)) {
    return std::unexpected(std::string("selected destination is outside a regular folder"));
  }
  atomic_file::Options options;
  options.create_dirs = false;
  return atomic_file::write(destination, content, options);
}

}  // namespace mail
