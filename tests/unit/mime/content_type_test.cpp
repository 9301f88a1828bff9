/*
 * Checks mime_from_name, which picks a media type from the text after a file name's last dot,
 * ignoring case. A name with no dot is looked up whole, and an unknown extension, an empty name or
 * a trailing dot all give application/octet-stream.
 */
#include "message/reading/content_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mail::mime_from_name;

// Only the last extension counts: "backup.tar.gz" is looked up as "gz", not "tar".
TEST(MimeFromName, LastExtensionCaseInsensitive) {
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {"report.PDF", "application/pdf"},
      {"backup.tar.gz", "application/gzip"},
      {"archive.tar", "application/x-tar"},
      {"README", "application/octet-stream"},
      {"pdf", "application/pdf"},  // no dot: the whole name is looked up
      {"photo.JpEg", "image/jpeg"},
      {"a.jpg", "image/jpeg"},
      {"logo.svg", "image/svg+xml"},
      {"notes.md", "text/markdown"},
      {"build.log", "text/plain"},
      {"page.htm", "text/html"},
      {"invite.ics", "text/calendar"},
      {"sheet.xlsx", "application/vnd.ms-excel"},
      {"deck.pptx", "application/vnd.ms-powerpoint"},
      {"letter.docx", "application/msword"},
      {"data.json", "application/json"},
      {"Re_ Plan.EML", "message/rfc822"},
      {"trailing.", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"x.exe", "application/octet-stream"},
  };
  // The name is streamed into each failure so the failing row can be seen.
  for (const auto& c : cases) EXPECT_EQ(mime_from_name(c.name), c.type) << c.name;
}

}  // namespace
