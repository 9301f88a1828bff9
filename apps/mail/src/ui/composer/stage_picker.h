#pragma once
// The chooser of the composer's "attach" control: an open-file request on its
// own thread, polled once per frame. At most one is open at a time.

#include <memory>
#include <optional>
#include <string>

#include "zarn_ui/pick.h"

namespace mail {

inline constexpr const char* stage_picker_thread = "mail-portal-stage-attachment";

class StagePicker {
 public:
  // Opens the chooser (`picker`, or the installed one when null) unless one
  // is open; returns the status text either way.
  std::string open(std::shared_ptr<zarn_ui::FilePicker> picker);
  bool pending() const { return handle_.has_value(); }
  // Nothing while the chooser is open; then its outcome, once.
  std::optional<zarn_ui::PickOutcome<zarn_ui::OpenedFile>> poll();

 private:
  std::optional<zarn_ui::PickHandle<zarn_ui::OpenedFile>> handle_;
};

}  // namespace mail
