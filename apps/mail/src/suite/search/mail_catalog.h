#pragma once
// Mail's search catalogue state: the toolkit catalogue named "Mail", the
// document revision it was last built from, the error of the last failed
// build and the messages it holds. Owned by the app and shared with the
// search providers the host holds, so every member is safe across threads.
//
// Rebuilding runs on a thread of its own ("mail-search-idx"), one build at a
// time: the caller's thread only takes a snapshot of the entries and hands it
// over. A snapshot arriving while a build runs waits for it and replaces any
// snapshot already waiting, so the newest content is always the one built.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#include "model/document/mail_document.h"
#include "model/record/uuid.h"
#include "suite/search/catalog_snapshot.h"
#include "zarn_actions/action_spec.h"
#include "zarn_ui/search.h"

namespace mail {

inline constexpr std::string_view search_status_address = "mail.search-status";

// How long a build that failed at an unchanged revision and limits waits
// before it is tried again (the failure may have been a passing shortage).
inline constexpr std::chrono::milliseconds catalog_retry_interval{5000};

class MailCatalog {
 public:
  explicit MailCatalog(zarn_ui::SearchLimits limits = {},
                       std::chrono::milliseconds retry_interval = catalog_retry_interval);
  // Stops the indexing thread; a build running finishes first.
  ~MailCatalog();
  MailCatalog(const MailCatalog&) = delete;
  MailCatalog& operator=(const MailCatalog&) = delete;

  // Hands the document to the indexing thread when its revision differs from
  // the one last handed over, or when the last build failed and is due to be
  // tried again (new limits, or the retry interval passed). Otherwise one lock
  // and one comparison. None while the last finished build succeeded; else
  // "Mail search could not replace its catalogue: {error}", with the previous
  // content still answering.
  std::optional<std::string> refresh_catalog(const MailDocument& document);

  // Blocks until no build is waiting or running (at once after stop()).
  void wait_for_build() const;
  // Called on the indexing thread after every build, failed or not.
  void set_build_notify(std::function<void()> notify);
  // Drops a waiting build, lets a running one finish and joins the thread.
  // The content stays and answers queries; later refreshes do nothing.
  void stop();

  [[nodiscard]] const zarn_ui::SharedSearchCatalog& catalog() const { return catalog_; }
  [[nodiscard]] std::optional<std::uint64_t> indexed_revision() const;
  // The error of the last build, while the catalogue is failing.
  [[nodiscard]] std::optional<std::string> last_error() const;
  // Whether the message is in the catalogue's current content.
  [[nodiscard]] bool is_indexed(const Uuid& id) const;
  // Builds finished since the start, failed ones included.
  [[nodiscard]] std::uint64_t builds_finished() const;

  // "mail.search-status" labelled "Search index unavailable: {error}", only
  // while the catalogue is failing.
  [[nodiscard]] std::optional<zarn_actions::Resource> search_status_resource() const;

  // How much the catalogue may hold; a later build beyond it fails. A build
  // failing now is tried again by the next refresh.
  void set_limits(zarn_ui::SearchLimits limits);

 private:
  void run();
  std::optional<std::string> failure_text() const;  // under state_
  bool retry_due() const;                           // under state_

  std::chrono::milliseconds retry_interval_;
  zarn_ui::SharedSearchCatalog catalog_;

  mutable std::mutex state_;
  std::condition_variable wake_;  // the indexing thread: work or stop
  mutable std::condition_variable idle_;  // waiters: a build finished
  std::optional<std::uint64_t> indexed_revision_;
  std::optional<std::string> error_;
  std::chrono::steady_clock::time_point failed_at_;
  std::unordered_set<Uuid> indexed_;
  std::optional<std::uint64_t> handed_revision_;  // the newest snapshot taken
  bool retry_now_ = false;
  std::optional<CatalogSnapshot> waiting_;
  bool building_ = false;
  bool stopping_ = false;
  std::uint64_t builds_finished_ = 0;
  std::function<void()> notify_;

  std::mutex taking_;  // the snapshot taker keeps the last entries
  SnapshotTaker taker_;

  std::mutex joining_;
  std::thread worker_;  // last: started once everything above exists
};

// The catalogue with the document handed to its indexing thread. A failure
// of that first build is reported by the refresh after it finishes.
[[nodiscard]] std::shared_ptr<MailCatalog> create_catalog(const MailDocument& document,
                                                          zarn_ui::SearchLimits limits = {});

}  // namespace mail
