#pragma once
// Small helpers shared by the files that read messages through GMime. Not
// part of the module's interface.

#include <gmime/gmime.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mail::detail {

void ensure_gmime();

// Owns one GObject reference.
template <typename T>
struct Ref {
  T* p = nullptr;
  explicit Ref(T* ptr) : p(ptr) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) g_object_unref(p);
  }
};

// A C string from GMime as valid UTF-8; empty for null.
std::string from_c(const char* s);

// Line breaks as "\n" (CRLF and lone CR included).
std::string normalize_newlines(std::string s);

// The bytes written into a memory stream.
std::string stream_bytes(GMimeStream* stream);

// A part's content with its transfer encoding undone.
std::string decoded_content(GMimePart* part);
std::vector<std::uint8_t> decoded_bytes(GMimePart* part);

// A text part's content as UTF-8 with "\n" line breaks.
std::string decoded_text(GMimePart* part);

// The whole object (headers and body) as bytes.
std::string object_bytes(GMimeObject* obj);

}  // namespace mail::detail
