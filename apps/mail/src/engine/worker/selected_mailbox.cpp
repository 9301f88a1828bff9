/*
 * Reads a SELECT's untagged answers into a SelectedMailbox and selects the mailbox behind a folder
 * role. select_role_mailbox resolves the role through AccountMailboxes and sends SELECT. When the
 * server says the mailbox is missing, it relearns the role map once and tries again.
 */
#include "engine/worker/selected_mailbox.h"

#include <charconv>

#include "net/imap/response.h"

namespace mail {
namespace {

template <typename N>
N number_of(std::string_view text) {
  N value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  return ec == std::errc() ? value : 0;
}

}  // namespace

SelectedMailbox read_selected(std::string name, const Session::Outcome& selected) {
  SelectedMailbox out;
  out.name = std::move(name);
  for (const imap::Response& r : selected.untagged) {
    if (const auto* n = std::get_if<imap::Numbered>(&r)) {
      // EXISTS answers are numbered rather than status responses, so they are handled first; a
      // later EXISTS overwrites an earlier one.
      if (n->name == "EXISTS") out.exists = n->number;
      continue;
    }
    const auto* status = std::get_if<imap::StatusResponse>(&r);
    // Only OK status responses are read for codes here; NO, BAD and others are skipped.
    if (status == nullptr || status->status != imap::Status::Ok) continue;
    auto code = imap::response_code(status->text);
    if (!code) continue;
    if (code->name == "UIDVALIDITY") out.uidvalidity = number_of<std::uint32_t>(code->args);
    else if (code->name == "UIDNEXT") out.uidnext = number_of<std::uint32_t>(code->args);
    else if (code->name == "HIGHESTMODSEQ")
      out.highest_modseq = number_of<std::uint64_t>(code->args);
  }
  return out;
}

asio::awaitable<std::expected<std::optional<SelectedMailbox>, Failure>> select_role_mailbox(
    Session& session, AccountMailboxes& mailboxes, FolderRole role) {
  for (int attempt = 0;; ++attempt) {
    auto roles = co_await mailboxes.get(session);
    if (!roles) co_return std::unexpected(roles.error());
    const std::string mailbox = role_mailbox(**roles, role);
    auto out = co_await session.select_outcome(mailbox);
    if (!out) co_return std::unexpected(Failure(out.error()));
    // A successful SELECT returns the parsed state under the name actually selected, which may
    // differ from the role.
    if (out->ok()) co_return read_selected(mailbox, *out);
    // A rejection other than a missing mailbox fails at once, without relearning the role map.
    if (!says_mailbox_missing(out->done))
      co_return std::unexpected(Failure(Session::rejection({"", "SELECT", {}, false}, out->done)));
    // The mailbox is still missing after one relearn, so the role is treated as having no mailbox.
    if (attempt > 0) co_return std::nullopt;
    auto changed = co_await mailboxes.relearn(session, role);
    if (!changed) co_return std::unexpected(changed.error());
    // When relearning did not change the map, a retry would select the same name, so the role gets
    // no mailbox.
    if (!*changed) co_return std::nullopt;
  }
}

}  // namespace mail
