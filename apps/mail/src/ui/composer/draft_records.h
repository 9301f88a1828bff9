#pragma once
// A composition turned into the values that leave the composer: the bounded
// draft reported to the suite, and the message records of the Drafts and
// Sent copies.

#include <cstdint>

#include "model/accounts/account_settings.h"
#include "model/checks/draft_checks.h"
#include "model/draft/draft.h"
#include "model/record/record.h"
#include "model/record/uuid.h"

namespace mail {

inline constexpr const char* no_subject = "(no subject)";

// The selected account as the sender of what it writes; nobody without one.
[[nodiscard]] Address sender_of(const MailAccount* account);

// Attachment metadata as a local copy holds it: no content, not downloaded.
[[nodiscard]] AttachmentRecord attachment_metadata(const DraftAttachment& attachment);

// The message a draft makes: recipients parsed, a blank subject written as
// "(no subject)" when `blank_subject` asks, seen, at `minute`, in the draft's
// thread (In-Reply-To, References). Bcc is left out; no Message-ID.
struct LocalCopy {
  Uuid id;
  Address sender;
  FolderRole folder = FolderRole::Drafts;
  std::int64_t minute = 0;
  bool blank_subject = true;
};
[[nodiscard]] MessageRecord local_copy(const DraftData& draft, const LocalCopy& how);

}  // namespace mail
