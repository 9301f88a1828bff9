#include "ui/composer/stage_picker.h"

namespace mail {

// Keeps at most one open-file request. poll hands over its outcome once and then clears the
// handle, which lets open start a new request.
std::string StagePicker::open(std::shared_ptr<zarn_ui::FilePicker> picker) {
  // Nothing new is requested while a request is pending.
  if (handle_) return "Attachment picker is already open";
  zarn_ui::PickRequest request = zarn_ui::PickRequest::open("Attach file", "Attach");
  request.thread_name(stage_picker_thread).filter(zarn_ui::FileFilter::all_files());
  if (picker) request.picker(std::move(picker));
  handle_ = request.send_open_file();
  return "Choose a file to attach";
}

std::optional<zarn_ui::PickOutcome<zarn_ui::OpenedFile>> StagePicker::poll() {
  if (!handle_) return std::nullopt;
  auto outcome = handle_->poll();
  if (outcome) handle_.reset();
  return outcome;
}

}  // namespace mail
