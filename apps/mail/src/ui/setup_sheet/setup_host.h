#pragma once
// What the account setup sheet needs from the window that shows it: the
// account list and where it is stored, the engine, and the status line.
// MailApp implements it; tests use a fake.

#include <optional>
#include <string>

#include "engine/worker/request.h"
#include "model/accounts/accounts.h"
#include "model/accounts/storage_location.h"

namespace mail {

class SetupHost {
 public:
  virtual ~SetupHost() = default;

  // The accounts the window shows, and the selected one.
  [[nodiscard]] virtual const AccountList& accounts() const = 0;
  // Where accounts and secrets are written.
  [[nodiscard]] virtual const StorageLocation& storage() const = 0;
  // False in the preview scenes, which run without any engine.
  [[nodiscard]] virtual bool has_engine() const = 0;
  // Sends and tracks an engine request; none when nothing was sent.
  virtual std::optional<RequestId> send_request(EngineRequest request) = 0;
  // The window's status line.
  virtual void set_status(std::string text) = 0;

  // A saved account list, already written: it becomes the window's list, and
  // its active account counts as the selected account last written.
  virtual void adopt_saved_accounts(AccountList list) = 0;
  // The list left after a removal, already written: it becomes the window's
  // list, the mail shown is reset for its active account, and that account
  // (or none) counts as the selected account last written.
  virtual void adopt_remaining_accounts(AccountList list) = 0;

  // The sheet opened (menus over the panes close) or closed (the panes or
  // the first-run screen return); the window lays out again.
  virtual void sheet_opened() {}
  virtual void sheet_closed() {}
};

}  // namespace mail
