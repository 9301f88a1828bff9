#pragma once
// Saving a received attachment into a file the user chooses: the checks
// before the chooser opens, the chooser on its own thread (polled once per
// frame) and the safe write. One save at a time.
//
// Every step ends in a status text; the outcome also answers a pending
// SaveAttachment invocation, when the save was started by one.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "model/record/record.h"
#include "zarn_ui/pick.h"

namespace mail {

inline constexpr const char* save_picker_thread = "mail-portal-save-attachment";
inline constexpr const char* attachment_save_failed_code = "mail.attachment_save_failed";

struct SaveOutcome {
  enum class Kind { Saved, Cancelled, Failed };
  Kind kind = Kind::Failed;
  std::string status;  // the status line
  // The invocation's answer: the saved path, "attachment save cancelled",
  // or the failure text.
  std::string answer;
};

class AttachmentSaver {
 public:
  // Checks the attachment (`message` is null when it is gone) and opens the
  // chooser. Returns the status text when the chooser opened, or the outcome
  // when the save was refused.
  std::variant<std::string, SaveOutcome> open(
      const MessageRecord* message, std::size_t index,
      std::shared_ptr<zarn_ui::FilePicker> picker = nullptr);
  bool busy() const { return pending_.has_value(); }
  // Drops the open chooser; whatever it answers later is ignored.
  void cancel() { pending_.reset(); }
  // Nothing while the chooser is open; then the outcome of the save, once.
  std::optional<SaveOutcome> poll();

 private:
  struct Pending {
    std::string file_name;
    std::string content;
    zarn_ui::PickHandle<std::filesystem::path> handle;
  };
  std::optional<Pending> pending_;
};

}  // namespace mail
