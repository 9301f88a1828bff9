/*
 * Maps a file name's last extension, lowercased, to a content type by a linear scan of a fixed
 * table, and falls back to application/octet-stream when nothing matches.
 */
#include "message/reading/content_type.h"

#include <array>

#include "text_codec/ascii.h"

namespace mail {
namespace {

struct MimeEntry {
  std::string_view ext;
  std::string_view type;
};
constexpr std::array<MimeEntry, 25> mime_table{{
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"md", "text/markdown"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"ics", "text/calendar"},
    {"zip", "application/zip"},
    {"tar", "application/x-tar"},
    {"gz", "application/gzip"},
    {"doc", "application/msword"},
    {"docx", "application/msword"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.ms-excel"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.ms-powerpoint"},
    {"json", "application/json"},
    // NB: so that an attached message, named "{subject}.eml" when it came
    // without a name, opens as a message.
    {"eml", "message/rfc822"},
    {"", ""},
}};

}  // namespace

std::string mime_from_name(std::string_view name) {
  // A name with no dot is taken whole as its extension, so "PDF" gives application/pdf; for
  // "a.tar.gz" only "gz" is looked at, which gives application/gzip.
  const auto dot = name.rfind('.');
  const std::string ext =
      text_codec::to_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (const auto& entry : mime_table) {
    if (!entry.ext.empty() && entry.ext == ext) return std::string(entry.type);
  }
  return "application/octet-stream";
}

}  // namespace mail
