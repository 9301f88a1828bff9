#pragma once
// The sheet's background work: provider discovery and account verification,
// each on a named thread of its own that reports once through a one-shot
// slot, watches a shared cancel flag, and wakes the window when it ends.
// Nothing here blocks the UI thread; threads of discarded work are joined
// once they have ended, or when the owner goes (after being told to stop).

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "concurrency/thread_reaper.h"
#include "concurrency/worker_task.h"
#include "engine/verification/verify.h"
#include "model/accounts/account_settings.h"
#include "model/accounts/storage_location.h"
#include "net/discovery/provider.h"

namespace mail {

// The bodies the worker threads run; tests substitute their own.
struct SetupWorkers {
  // Success, an error text, or nothing (ended without a result).
  std::function<VerifyOutcome(const AccountSettings&, const std::atomic<bool>& cancel)> verify;
  // A provider, or none when nothing was found.
  std::function<std::optional<ProviderSettings>(const std::string& email,
                                                const std::atomic<bool>& cancel)>
      discover;

  // The real checks; verification reads OAuth tokens from the vault where
  // the accounts are stored.
  static SetupWorkers live(const StorageLocation& storage);
};

inline constexpr std::string_view discovery_thread_name = "mail-provider-discovery";
inline constexpr std::string_view verification_thread_name = "mail-account-validation";

using concurrency::ThreadReaper;
using concurrency::WorkerTask;

}  // namespace mail
