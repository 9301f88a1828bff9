/*
 * Reads each given path as a saved message and opens one window over all of them, failures
 * included. read_message_files keeps the input order and pairs every path with its record or the
 * error's text; open_message_window counts the successes, gathers the error texts as problems and
 * hands every entry to a dark-themed MessageWindow.
 */
#include "ui/message_window/open_messages.h"

#include "message/saved/saved_message.h"

namespace mail {

std::vector<OpenedMessage> read_message_files(const std::vector<std::filesystem::path>& files) {
  std::vector<OpenedMessage> out;
  out.reserve(files.size());
  for (const auto& file : files) {
    auto record = read_saved_message(file);
    if (record) {
      out.push_back({file, std::move(*record)});
    } else {
      out.push_back({file, std::unexpected(std::move(record.error().text))});
    }
  }
  return out;
}

zarn_ui::OpenedFiles open_message_window(const std::vector<std::filesystem::path>& files,
                                         MessageWindowOptions options) {
  zarn_ui::OpenedFiles opened;
  std::vector<OpenedMessage> messages = read_message_files(files);
  for (const OpenedMessage& m : messages) {
    if (!m.record) {
      opened.problems.push_back(m.record.error());
      continue;
    }
    // The post-increment is zero only on the first success, so with files [bad, a, b] the title is
    // a's subject.
    if (opened.opened++ == 0) opened.title = m.record->subject + " \u2014 Mail";
  }
  if (opened.title.empty()) opened.title = "Mail";
  opened.root = std::make_unique<MessageWindow>(std::move(messages), zarn_ui::Theme::dark(),
                                                std::move(options));
  return opened;
}

}  // namespace mail
