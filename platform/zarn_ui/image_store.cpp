/*
 * Serves pictures by URL from a cache that belongs to the UI thread, while one worker thread
 * fetches them through libcurl's multi interface and decodes them. get() puts unknown URLs on
 * `queued` under the shared mutex and wakes the worker with curl_multi_wakeup. The worker turns
 * queued URLs into transfers, up to the parallel limit, turns each finished transfer into an
 * Outcome on `finished`, and calls `wake`. The next get(), status() or failure() drains `finished`
 * into `entries`. Ready pictures sit in a most-recent-first list charged against the memory
 * budget, and Failed ones in a bounded queue that forgets the oldest.
 */
#include "zarn_ui/image_store.h"

#include <curl/curl.h>

#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "text_codec/ascii.h"
#include "zarn_ui/geometry.h"

namespace zarn_ui {
namespace {

// libcurl's global initialisation must run before other curl calls; call_once makes every
// ImageStore share a single call.
void curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size()) return false;
  return text_codec::iequals(url.substr(0, scheme.size()), scheme);
}

struct Outcome {
  std::string url;
  std::expected<Image, std::string> picture;
};

// One transfer in flight on the worker thread.
struct Transfer {
  std::string url;
  std::string body;
  // A copy of options.max_download; on_data refuses any chunk that would take the body past it.
  std::size_t limit = 0;
  bool too_large = false;
  // libcurl writes its message here through CURLOPT_ERRORBUFFER; finish() prefers it to the
  // generic text for the code.
  char error[CURL_ERROR_SIZE] = {};
  CURL* easy = nullptr;
  // Owning the easy handle ties its life to the Transfer; run() removes it from the multi handle
  // before the Transfer is erased.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
  }
};

// Any return other than size × count aborts the transfer. With the 8,388,608-byte limit, a body of
// 8,388,000 bytes plus a 16,384-byte chunk makes 8,404,384 bytes, which sets too_large and stops
// the download.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->body.size() + n > t->limit) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, n);
  return n;
}

}  // namespace

struct ImageStore::State {
  ImageDecoder decoder;
  std::function<void()> wake;
  ImageStoreOptions options;

  // Mirrors the protocols start() gives libcurl, so a URL refused here is never handed to a
  // transfer.
  bool fetchable(std::string_view url) const {
    return has_scheme(url, "https://") || (options.allow_http && has_scheme(url, "http://"));
  }

  // Shared with the worker, under `mutex`.
  std::mutex mutex;
  std::deque<std::string> queued;
  std::deque<Outcome> finished;
  bool stopping = false;
  CURLM* multi = nullptr;  // curl_multi_wakeup may be called from any thread
  std::thread worker;

  // The UI thread's own.
  struct Entry {
    ImageStatus status = ImageStatus::Unknown;
    Image image;
    std::string error;
    // When a Failed entry may be requested again; it also tells fail()'s trimming which record is
    // the current one.
    Instant retry_at{};
    std::list<std::string>::iterator recent;  // valid while Ready
  };
  std::unordered_map<std::string, Entry> entries;
  std::list<std::string> recent;  // Ready URLs, most recently asked for first
  std::deque<std::pair<std::string, Instant>> failures;  // oldest first
  // The sum of byte_size() over Ready entries, kept by forget_ready() and take_finished().
  std::size_t used = 0;

  void run();
  std::unique_ptr<Transfer> start(const std::string& url);
  Outcome finish(Transfer& t, CURLcode code);

  void request(const std::string& url, Entry& entry);
  void take_finished();
  void fail(const std::string& url, Entry& entry, std::string why);
  void forget_ready(Entry& entry);
};

ImageStore::ImageStore(ImageDecoder decoder, std::function<void()> wake, ImageStoreOptions options)
    : state_(std::make_unique<State>()) {
  curl_once();
  state_->decoder = std::move(decoder);
  state_->wake = std::move(wake);
  state_->options = std::move(options);
  // Clamping keeps at least one transfer slot, so a parallel of 0 still loads, and at least one
  // remembered failure, so fail() never drops the record it has just added.
  state_->options.parallel = std::max(1, state_->options.parallel);
  state_->options.max_remembered_failures =
      std::max<std::size_t>(1, state_->options.max_remembered_failures);
  state_->multi = curl_multi_init();
  // Without a multi handle no worker starts; request() then fails every URL instead of queueing
  // it.
  if (state_->multi) state_->worker = std::thread([s = state_.get()] { s->run(); });
}

ImageStore::~ImageStore() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  // Wakes the worker out of curl_multi_poll so it sees `stopping` at once; the join comes before
  // the multi cleanup because the worker uses the handle until it exits.
  if (state_->multi) curl_multi_wakeup(state_->multi);
  if (state_->worker.joinable()) state_->worker.join();
  if (state_->multi) curl_multi_cleanup(state_->multi);
}

std::unique_ptr<Transfer> ImageStore::State::start(const std::string& url) {
  auto t = std::make_unique<Transfer>();
  t->url = url;
  t->limit = options.max_download;
  t->easy = curl_easy_init();
  // A Transfer is returned even without an easy handle; run() checks `easy` and reports the URL as
  // not started.
  if (!t->easy) return t;
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  const char* protocols = options.allow_http ? "http,https" : "https";
  // Limiting redirect protocols too keeps a redirect from reaching a scheme that fetchable() would
  // have refused.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // Connecting gets at most 10 s of the total: a 20,000 ms timeout gives 10,000 ms to connect, and
  // a 5,000 ms one gives all 5,000.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min<std::int64_t>(options.timeout.count(), 10'000)));
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_download));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.trusted_pem) {
    // CURL_BLOB_COPY makes libcurl copy the PEM, so the local blob may go out of scope after
    // setopt.
    curl_blob blob{const_cast<char*>(options.trusted_pem->data()), options.trusted_pem->size(),
                   CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
  }
  return t;
}

Outcome ImageStore::State::finish(Transfer& t, CURLcode code) {
  // Checked before the curl code, because on_data's abort shows up as a write error whose text
  // would hide the size reason.
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return {t.url, std::unexpected("the picture is larger than " +
                                   std::to_string(options.max_download) + " bytes")};
  }
  if (code != CURLE_OK) {
    std::string why = t.error[0] ? t.error : curl_easy_strerror(code);
    return {t.url, std::unexpected(std::move(why))};
  }
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return {t.url, std::unexpected("the server answered HTTP " + std::to_string(status))};
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(t.body.data()),
                                            t.body.size());
  // A decoder that throws fails only this URL instead of ending the worker thread.
  try {
    return {t.url, decoder ? decoder(bytes) : std::unexpected(std::string("no picture decoder"))};
  } catch (const std::exception& e) {
    return {t.url, std::unexpected(std::string("could not decode the picture: ") + e.what())};
  }
}

void ImageStore::State::run() {
  // Keyed by easy handle so that each finished message can be matched back to its Transfer; only
  // the worker touches this map.
  std::map<CURL*, std::unique_ptr<Transfer>> active;
  for (;;) {
    std::deque<std::string> fresh;
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
      // Takes only as many URLs as there are free slots: with parallel 4 and 3 transfers active,
      // one URL moves per pass and the rest stay queued.
      while (!queued.empty() &&
             active.size() + fresh.size() < static_cast<std::size_t>(options.parallel)) {
        fresh.push_back(std::move(queued.front()));
        queued.pop_front();
      }
    }
    std::vector<Outcome> done;
    for (std::string& url : fresh) {
      std::unique_ptr<Transfer> t = start(url);
      // A start failure still yields an Outcome, so the entry leaves Loading instead of waiting
      // for ever.
      if (!t->easy || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
        done.push_back({url, std::unexpected(std::string("could not start the transfer"))});
        continue;
      }
      active.emplace(t->easy, std::move(t));
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = active.find(msg->easy_handle);
      if (it == active.end()) continue;
      const CURLcode code = msg->data.result;
      // Removed from the multi handle before erase destroys the Transfer and cleans up its easy
      // handle.
      curl_multi_remove_handle(multi, it->first);
      done.push_back(finish(*it->second, code));
      active.erase(it);
    }
    if (!done.empty()) {
      {
        std::lock_guard lock(mutex);
        for (Outcome& o : done) finished.push_back(std::move(o));
      }
      if (wake) wake();
      continue;  // more may be queued now that slots are free
    }
    // Sleeps for up to a second, ended early by transfer activity or by curl_multi_wakeup from
    // request() or the destructor.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // On stop, handles are detached here, and the map's destruction then frees each Transfer; queued
  // URLs are left unfetched.
  for (auto& [easy, t] : active) curl_multi_remove_handle(multi, easy);
}

void ImageStore::State::request(const std::string& url, Entry& entry) {
  // Marking the entry Loading before queueing means later get() calls return at once without
  // queueing the URL again.
  entry.status = ImageStatus::Loading;
  entry.error.clear();
  if (!multi) {
    fail(url, entry, "the picture loader could not start");
    return;
  }
  {
    std::lock_guard lock(mutex);
    queued.push_back(url);
  }
  curl_multi_wakeup(multi);
}

void ImageStore::State::forget_ready(Entry& entry) {
  // Only Ready entries hold pixels and a place in `recent`, so any other status is left as it is.
  if (entry.status != ImageStatus::Ready) return;
  used -= entry.image.byte_size();
  recent.erase(entry.recent);
  entry.image = {};
}

void ImageStore::State::fail(const std::string& url, Entry& entry, std::string why) {
  forget_ready(entry);
  entry.status = ImageStatus::Failed;
  entry.error = std::move(why);
  entry.retry_at = Clock::now() + options.retry_failed_after;
  failures.emplace_back(url, entry.retry_at);
  // The limit counts records, not URLs, and a URL that fails again adds another record.
  while (failures.size() > options.max_remembered_failures) {
    auto [old_url, old_retry] = std::move(failures.front());
    failures.pop_front();
    auto it = entries.find(old_url);
    // Only the failure recorded then; a later one has its own place.
    if (it != entries.end() && it->second.status == ImageStatus::Failed &&
        it->second.retry_at == old_retry) {
      entries.erase(it);
    }
  }
}

void ImageStore::State::take_finished() {
  std::deque<Outcome> done;
  {
    std::lock_guard lock(mutex);
    // Swapping under the lock keeps the worker blocked only for the exchange; the entries are then
    // updated outside it.
    done.swap(finished);
  }
  for (Outcome& o : done) {
    // operator[] recreates an entry that was dropped while its load was in flight, so a late
    // result is still stored.
    Entry& entry = entries[o.url];
    if (!o.picture) {
      fail(o.url, entry, std::move(o.picture.error()));
      continue;
    }
    // A picture larger than the whole budget is refused rather than evicting everything. At the 64
    // MiB default, an 8192×8192 picture (256 MiB) fails, while a 4096×4096 one (exactly 64 MiB) is
    // kept.
    if (o.picture->empty() || o.picture->byte_size() > options.memory_budget) {
      fail(o.url, entry,
           o.picture->empty() ? "the picture is empty"
                              : "the picture is larger than the memory budget");
      continue;
    }
    // Replacing a Ready entry first gives back its bytes and its list place, so `used` counts it
    // only once.
    forget_ready(entry);
    entry.status = ImageStatus::Ready;
    entry.image = std::move(*o.picture);
    entry.error.clear();
    recent.push_front(o.url);
    entry.recent = recent.begin();
    used += entry.image.byte_size();
    // Evicts from the back; the size > 1 condition spares the picture just added at the front.
    // Evicted entries are erased, so they read as Unknown and the next get() fetches them again.
    while (used > options.memory_budget && recent.size() > 1) {
      auto old = entries.find(recent.back());
      forget_ready(old->second);
      entries.erase(old);
    }
  }
}

std::optional<Image> ImageStore::get(std::string_view url) {
  State& s = *state_;
  s.take_finished();
  const std::string key(url);
  State::Entry& entry = s.entries.try_emplace(key).first->second;
  switch (entry.status) {
    case ImageStatus::Unknown:
      if (!s.fetchable(url)) {
        s.fail(key, entry,
               s.options.allow_http ? "only http and https pictures are loaded"
                                    : "only https pictures are loaded");
      } else {
        s.request(key, entry);
      }
      return std::nullopt;
    case ImageStatus::Loading:
      return std::nullopt;
    case ImageStatus::Ready:
      // splice moves the node without invalidating entry.recent, making this URL the last to be
      // evicted; the returned Image shares its pixels with the cached one.
      s.recent.splice(s.recent.begin(), s.recent, entry.recent);
      return entry.image;
    case ImageStatus::Failed:
      // Until the delay passes, each call returns nothing and does no network work.
      if (Clock::now() >= entry.retry_at && s.fetchable(url)) s.request(key, entry);
      return std::nullopt;
  }
  return std::nullopt;
}

ImageStatus ImageStore::status(std::string_view url) {
  // Draining first lets status() report results the worker has finished since the last get().
  state_->take_finished();
  auto it = state_->entries.find(std::string(url));
  return it == state_->entries.end() ? ImageStatus::Unknown : it->second.status;
}

std::string ImageStore::failure(std::string_view url) {
  state_->take_finished();
  auto it = state_->entries.find(std::string(url));
  if (it == state_->entries.end() || it->second.status != ImageStatus::Failed) return {};
  return it->second.error;
}

// Counts only results already drained by get(), status() or failure(); it takes in no finished
// work itself.
std::size_t ImageStore::memory_used() const {
  return state_->used;
}

}  // namespace zarn_ui
