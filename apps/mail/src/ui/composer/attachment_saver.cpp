/*
 * Saves a received attachment in two steps. open checks the attachment, copies its bytes and
 * starts a save picker. poll, called until the picker answers, then writes the bytes where the
 * user chose. pending_ holds the one save in progress between the two calls.
 */
#include "ui/composer/attachment_saver.h"

#include "message/attachments/attach.h"
#include "ui/composer/attachment_checks.h"
#include "model/draft/draft.h"

namespace mail {

namespace {

SaveOutcome failed(std::string_view file_name, std::string_view reason) {
  std::string text = "Couldn\u2019t save " + std::string(file_name) + ": " + std::string(reason);
  // The same text fills both of the outcome's texts.
  return {SaveOutcome::Kind::Failed, text, text};
}

}  // namespace

std::variant<std::string, SaveOutcome> AttachmentSaver::open(
    const MessageRecord* message, std::size_t index, std::shared_ptr<zarn_ui::FilePicker> picker) {
  const AttachmentRecord* attachment = message != nullptr && index < message->attachments.size()
                                           ? &message->attachments[index]
                                           : nullptr;
  const std::string name = attachment != nullptr ? attachment->filename : "attachment";
  // This is checked before the attachment itself, so while a save is pending any request reports
  // it, even for an attachment that is gone.
  if (pending_) return failed(name, "another attachment save is already in progress");
  const auto usable = usable_attachment(message, index);
  if (!usable) {
    return failed(name, attachment_problem_text(
                            usable.error(), name + " is too large to save here; open it in Files instead"));
  }
  zarn_ui::PickRequest request = zarn_ui::PickRequest::save(
      "Save attachment", "Save", sanitize_filename(name, save_name_limit));
  request.thread_name(save_picker_thread).filter(zarn_ui::FileFilter::all_files());
  if (picker) request.picker(std::move(picker));
  pending_.emplace(Pending{
      name, std::string(attachment->content.begin(), attachment->content.end()), request.send()});
  return std::string("Choose where to save the attachment");
}

std::optional<SaveOutcome> AttachmentSaver::poll() {
  if (!pending_) return std::nullopt;
  auto answer = pending_->handle.poll();
  if (!answer) return std::nullopt;
  const Pending save = std::move(*pending_);
  // pending_ is cleared before the answer is looked at, so every answer, a failure included, frees
  // the saver for the next save.
  pending_.reset();
  const auto vanished_or_failed = [](std::string text) {
    return SaveOutcome{SaveOutcome::Kind::Failed, text, text};
  };
  if (std::holds_alternative<zarn_ui::PickVanished>(*answer)) {
    return vanished_or_failed("Attachment save picker stopped unexpectedly");
  }
  if (const auto* f = std::get_if<zarn_ui::PickFailed>(&*answer)) {
    return vanished_or_failed("Attachment save unavailable: " + f->reason);
  }
  if (std::holds_alternative<zarn_ui::PickCancelled>(*answer)) {
    return SaveOutcome{SaveOutcome::Kind::Cancelled, "Attachment save cancelled",
                       "attachment save cancelled"};
  }
  const std::filesystem::path& path = std::get<std::filesystem::path>(*answer);
  // A failed write is reported under the attachment's name captured at open. A successful one puts
  // the chosen path in both texts.
  if (auto written = write_saved(path, save.content, save.file_name); !written) {
    return failed(save.file_name, written.error());
  }
  return SaveOutcome{SaveOutcome::Kind::Saved, "Saved " + save.file_name + " to " + path.string(),
                     path.string()};
}

}  // namespace mail
