/*
 * Stores blobs as files named by the BLAKE3 digest of their bytes and reads them back within a
 * size bound. digest_of turns an identity into its lower-case digest, and path_of places that
 * digest under the root. put writes to that path through atomic_file, and get reads it through
 * read_bounded, which turns open and read failures into BlobError kinds.
 */
#include "qdoc/blobstore.h"

#include <blake3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "atomic_file/atomic_file.h"

namespace qdoc {
namespace fs = std::filesystem;

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Each byte becomes two digits, high nibble first: 0xA7 gives "a7".
std::string to_hex(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(hex_digits[data[i] >> 4]);
    out.push_back(hex_digits[data[i] & 0xf]);
  }
  return out;
}

// Unset, empty or relative values give nothing, so a relative path never becomes the root.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

BlobError not_found() {
  return {BlobError::Kind::NotFound, "not found"};
}

BlobError too_large() {
  return {BlobError::Kind::TooLarge, "too large"};
}

// Reads at most `limit` + 1 bytes so that an oversized blob is noticed
// without loading all of it.
std::expected<std::string, BlobError> read_bounded(const fs::path& path,
                                                   std::optional<std::uint64_t> limit) {
  // With O_NOFOLLOW a symbolic link at the blob's path fails to open. Only a missing file or
  // directory counts as NotFound, and so does anything but a regular file; other open failures are
  // Unreadable.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(not_found());
    return std::unexpected(BlobError{BlobError::Kind::Unreadable,
                                     "cannot open " + path.string() + ": " + std::strerror(errno)});
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(not_found());
  }
  if (limit && static_cast<std::uint64_t>(st.st_size) > *limit) {
    ::close(fd);
    return std::unexpected(too_large());
  }
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  // Reading goes on past the size fstat gave, in 64 KiB steps, until end of file or one byte more
  // than the limit. Example: limit 10, stat says 10, the file now holds 12. The first read fills
  // 10, the buffer grows since 10 < 11, the next read adds 2, and the check below reports
  // TooLarge.
  const std::uint64_t cap = limit ? *limit + 1 : UINT64_MAX;
  for (;;) {
    if (have == out.size()) {
      if (have >= cap) break;
      out.resize(have + 65536);
    }
    ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string text = "cannot read " + path.string() + ": " + std::strerror(errno);
      ::close(fd);
      return std::unexpected(BlobError{BlobError::Kind::Unreadable, std::move(text)});
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(have);
  if (limit && have > *limit) return std::unexpected(too_large());
  return out;
}

}  // namespace

std::string blake3_hex(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  std::uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
  return to_hex(digest, BLAKE3_OUT_LEN);
}

std::string identity_of(std::string_view bytes) {
  return std::string(identity_prefix) + blake3_hex(bytes);
}

std::optional<std::string> digest_of(std::string_view identity) {
  if (!identity.starts_with(identity_prefix)) return std::nullopt;
  std::string_view digest = identity.substr(identity_prefix.size());
  if (digest.size() != 64) return std::nullopt;
  std::string out;
  out.reserve(64);
  for (char c : digest) {
    // Upper-case digits are lowered, so identities differing only in letter case name the same
    // file.
    if (c >= '0' && c <= '9')
      out.push_back(c);
    else if (c >= 'a' && c <= 'f')
      out.push_back(c);
    else if (c >= 'A' && c <= 'F')
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    else
      return std::nullopt;
  }
  return out;
}

std::optional<fs::path> default_root() {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg / "zarn" / "blobs";
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share" / "zarn" / "blobs";
  return std::nullopt;
}

BlobStore BlobStore::user() {
  return BlobStore(default_root());
}

BlobStore BlobStore::open_in(fs::path root) {
  return BlobStore(std::move(root));
}

std::optional<fs::path> BlobStore::path_of(std::string_view identity) const {
  if (!root_) return std::nullopt;
  auto digest = digest_of(identity);
  if (!digest) return std::nullopt;
  // Two-digit fan-out: a digest beginning "3f" lives in <root>/blake3/3f/.
  return *root_ / "blake3" / digest->substr(0, 2) / *digest;
}

std::expected<std::string, std::string> BlobStore::put(std::string_view bytes,
                                                       std::string_view /*file_name*/) const {
  if (!root_) return std::unexpected(std::string("no data folder for the blob store"));
  std::string identity = identity_of(bytes);
  // identity_of always yields the prefix and 64 digits, so path_of has a value once root_ is set.
  const fs::path path = *path_of(identity);
  // Same digest and same bytes already stored: nothing to write. A damaged
  // copy is replaced.
  if (auto existing = read_bounded(path, bytes.size()); existing && *existing == bytes) {
    return identity;
  }
  // The read above is capped at bytes.size(). A missing, unreadable, larger or different file
  // therefore falls through to a fresh write.
  atomic_file::Options options;
  options.mode = fs::perms::owner_read | fs::perms::owner_write;
  options.private_dirs = true;
  if (auto written = atomic_file::write(path, bytes, options); !written) {
    return std::unexpected(written.error());
  }
  return identity;
}

std::expected<std::string, BlobError> BlobStore::get(std::string_view identity,
                                                     std::optional<std::uint64_t> max_bytes) const {
  auto path = path_of(identity);
  // A missing root or a malformed identity is reported as NotFound, the same as an absent blob.
  if (!path) return std::unexpected(not_found());
  return read_bounded(*path, max_bytes);
}

bool BlobStore::verify(std::string_view identity, std::string_view bytes) {
  auto digest = digest_of(identity);
  // Needs no store: only the digest is compared, after digest_of has lowered its case.
  return digest && *digest == blake3_hex(bytes);
}

}  // namespace qdoc
