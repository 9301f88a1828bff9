/*
 * Opens a received attachment in three steps: the shared checks, then a private copy of its bytes
 * from write_private_copy, then the given opener on that copy. Every path ends in an OpenOutcome
 * whose status names the file.
 */
#include "ui/composer/attachment_opener.h"

#include "message/attachments/private_copy.h"
#include "ui/composer/attachment_checks.h"
#include "zarn_ui/link.h"

namespace mail {

namespace {

OpenOutcome failed(std::string_view file_name, std::string_view reason) {
  return {false, "Couldn\u2019t open " + std::string(file_name) + ": " + std::string(reason), {}};
}

}  // namespace

FileOpener desktop_file_opener() {
  return [](const std::filesystem::path& file) { return zarn_ui::link::try_os_open(file.string()); };
}

OpenOutcome open_attachment(const MessageRecord* message, std::size_t index,
                            const FileOpener& opener,
                            const std::optional<std::filesystem::path>& base) {
  const bool present = message != nullptr && index < message->attachments.size();
  // The name used in the status line falls back to "attachment" when the message or index is gone.
  const std::string name = present ? message->attachments[index].filename : "attachment";
  const auto usable = usable_attachment(message, index);
  if (!usable) {
    return failed(name, attachment_problem_text(usable.error(), "it is too large to open here"));
  }
  const AttachmentRecord& a = **usable;
  auto copy = write_private_copy(std::string_view(reinterpret_cast<const char*>(a.content.data()),
                                                  a.content.size()),
                                 a.filename, base);
  if (!copy) return failed(name, copy.error());
  if (auto opened = opener(*copy); !opened) {
    OpenOutcome out = failed(name, opened.error());
    // When the opener fails, the copy is already on disk, so its path is returned with the
    // failure.
    out.copy = *copy;
    return out;
  }
  return {true, "Opening " + copy->filename().string(), *copy};
}

}  // namespace mail
