#pragma once
// `zarn-mail FILE …`: the files read as saved messages and the window over
// them, for the launch. Nothing else starts: no accounts are read, nothing
// is fetched, no state is written.

#include <filesystem>
#include <vector>

#include "ui/message_window/message_window.h"
#include "zarn_ui/launch.h"

namespace mail {

// Each file as a message, or why it could not be opened; in the order given.
std::vector<OpenedMessage> read_message_files(const std::vector<std::filesystem::path>& files);

// The window over the files with its title (the subject of the first one
// that opened), and the problems of those that did not.
zarn_ui::OpenedFiles open_message_window(const std::vector<std::filesystem::path>& files,
                                         MessageWindowOptions options = {});

}  // namespace mail
