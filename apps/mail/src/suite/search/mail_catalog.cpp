/*
 * Runs Mail's search catalogue with one worker thread. refresh_catalog takes a snapshot on the
 * caller's thread under taking_ and parks it in waiting_. run moves the snapshot out, builds with
 * state_ released, then records the outcome. Every shared field is guarded by state_; wake_ wakes
 * the worker for work or a stop, and idle_ wakes waiters when a build ends.
 */
#include "suite/search/mail_catalog.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <new>
#include <utility>

namespace mail {

namespace {

constexpr int index_thread_niceness = 10;

std::string failure_message(const std::string& error) {
  return "Mail search could not replace its catalogue: " + error;
}

}  // namespace

MailCatalog::MailCatalog(zarn_ui::SearchLimits limits, std::chrono::milliseconds retry_interval)
    : retry_interval_(retry_interval), catalog_("Mail", limits), worker_([this] { run(); }) {}

MailCatalog::~MailCatalog() {
  stop();
}

std::optional<std::string> MailCatalog::failure_text() const {
  if (!error_) return std::nullopt;
  return failure_message(*error_);
}

bool MailCatalog::retry_due() const {
  if (!error_ || waiting_ || building_) return false;
  return retry_now_ || std::chrono::steady_clock::now() - failed_at_ >= retry_interval_;
}

std::optional<std::string> MailCatalog::refresh_catalog(const MailDocument& document) {
  {
    std::lock_guard lock(state_);
    if (stopping_) return failure_text();
    // An unchanged revision costs nothing unless a failed build is due again. The text returned is
    // always that of the last finished build, not of this hand-over.
    if (handed_revision_ == document.revision() && !retry_due()) return failure_text();
  }

  std::optional<CatalogSnapshot> snapshot;
  {
    // taking_ keeps two callers from using the taker at once. state_ stays free meanwhile, so
    // queries and the worker are not held up by the walk.
    std::lock_guard taking(taking_);
    try {
      snapshot = taker_.take(document);
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(state_);
      // handed_revision_ is not moved to this revision, so a later refresh takes it again instead
      // of treating it as handed over.
      error_ = "not enough memory to collect the mail to index";
      failed_at_ = std::chrono::steady_clock::now();
      return failure_text();
    }
  }

  std::lock_guard lock(state_);
  if (stopping_) return failure_text();
  handed_revision_ = snapshot->revision;
  retry_now_ = false;
  waiting_ = std::move(snapshot);  // an older one still waiting is dropped
  wake_.notify_one();
  return failure_text();
}

void MailCatalog::run() {
  pthread_setname_np(pthread_self(), "mail-search-idx");
  // Indexing gives way to the window's thread; if the system refuses, it
  // simply runs at the usual priority.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), index_thread_niceness);
  std::unique_lock lock(state_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
    if (stopping_) break;
    // The snapshot is moved out, and building_ is set, before the lock is released, so
    // wait_for_build never sees a moment with neither work waiting nor a build running.
    CatalogSnapshot snapshot = std::move(*waiting_);
    waiting_.reset();
    const std::uint64_t revision = snapshot.revision;
    building_ = true;
    lock.unlock();

    std::optional<std::string> error;
    std::unordered_set<Uuid> ids;
    try {
      ids.reserve(snapshot.messages.size());
      ids.insert(snapshot.messages.begin(), snapshot.messages.end());
      // NB: the entries are read where the taker keeps them, not copied.
      auto entries = std::move(snapshot.entries);
      // Drops the rest of the snapshot before the build runs, since its message list is already
      // copied into ids.
      snapshot = {};
      if (auto replaced = catalog_.replace(std::move(entries)); !replaced) {
        error = std::move(replaced.error());
      }
    } catch (const std::bad_alloc&) {
      error = "not enough memory to build the search index";
    } catch (const std::exception& e) {
      error = std::string("the search index could not be built: ") + e.what();
    }

    lock.lock();
    building_ = false;
    ++builds_finished_;
    // On failure the previous content and indexed_ stay as they were, so is_indexed keeps matching
    // what queries answer. failed_at_ starts the retry interval.
    if (error) {
      error_ = std::move(error);
      failed_at_ = std::chrono::steady_clock::now();
    } else {
      indexed_revision_ = revision;
      error_.reset();
      indexed_ = std::move(ids);
    }
    idle_.notify_all();
    if (notify_) {
      // A copy of the callback runs with state_ released. It may therefore call members that take
      // state_, and set_build_notify can replace the callback meanwhile.
      const std::function<void()> notify = notify_;
      lock.unlock();
      notify();
      lock.lock();
    }
  }
  idle_.notify_all();
}

void MailCatalog::wait_for_build() const {
  std::unique_lock lock(state_);
  idle_.wait(lock, [this] { return stopping_ || (!waiting_ && !building_); });
}

void MailCatalog::set_build_notify(std::function<void()> notify) {
  std::lock_guard lock(state_);
  notify_ = std::move(notify);
}

void MailCatalog::stop() {
  {
    std::lock_guard lock(state_);
    stopping_ = true;
    waiting_.reset();
  }
  wake_.notify_all();
  idle_.notify_all();
  // joining_ lets only one stop join at a time. A stop called on the worker itself, for example
  // from the notify callback, skips the join, which would throw on its own thread.
  std::lock_guard one_joiner(joining_);
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

std::optional<std::uint64_t> MailCatalog::indexed_revision() const {
  std::lock_guard lock(state_);
  return indexed_revision_;
}

std::optional<std::string> MailCatalog::last_error() const {
  std::lock_guard lock(state_);
  return error_;
}

bool MailCatalog::is_indexed(const Uuid& id) const {
  std::lock_guard lock(state_);
  return indexed_.contains(id);
}

std::uint64_t MailCatalog::builds_finished() const {
  std::lock_guard lock(state_);
  return builds_finished_;
}

std::optional<zarn_actions::Resource> MailCatalog::search_status_resource() const {
  std::lock_guard lock(state_);
  if (!error_) return std::nullopt;
  return zarn_actions::Resource(std::string(search_status_address), "mail.search_status",
                                "Search index unavailable: " + *error_);
}

void MailCatalog::set_limits(zarn_ui::SearchLimits limits) {
  catalog_.set_limits(limits);
  std::lock_guard lock(state_);
  retry_now_ = true;
}

std::shared_ptr<MailCatalog> create_catalog(const MailDocument& document,
                                            zarn_ui::SearchLimits limits) {
  auto catalog = std::make_shared<MailCatalog>(limits);
  (void)catalog->refresh_catalog(document);
  return catalog;
}

}  // namespace mail
