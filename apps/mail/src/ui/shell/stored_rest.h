#pragma once
// The rest of an account's stored mail (all but the newest the first frame
// showed), read on a thread of its own ("mail-store-rest") so the window
// neither waits for it nor looks for it every few milliseconds. It comes in
// chunks: the thread wakes the window when one can be taken, and reads on
// only while few are waiting, so a large mailbox is never held both as read
// and as listed.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/worker/request.h"

namespace mail {

// The messages one chunk of the read carries.
inline constexpr std::size_t stored_rest_chunk = 4096;

class StoredRest {
 public:
  StoredRest() = default;
  // Stops a read under way at its next chunk and waits for it.
  ~StoredRest();
  StoredRest(const StoredRest&) = delete;
  StoredRest& operator=(const StoredRest&) = delete;

  // Reads the account's stored mail from the stores under `folder`, calling
  // `notify` (from the reading thread) whenever a chunk can be taken and
  // once more when the read is done. A read already started goes on; this
  // one is not started then.
  void start(std::filesystem::path folder, std::string email, std::function<void()> notify);
  // The chunks read since the last take: Stored results (see
  // stored_mail_in_chunks), empty while none is waiting.
  std::vector<EngineResult> take();
  // The stored messages still to come after the chunks read so far.
  [[nodiscard]] std::size_t to_come();
  // True once: when the read has ended and every chunk was taken.
  [[nodiscard]] bool take_end();

 private:
  std::mutex lock_;
  std::condition_variable taken_;  // the reader: room for another chunk
  std::deque<EngineResult> read_;
  std::size_t to_come_ = 0;
  bool started_ = false;
  bool done_ = false;
  bool end_taken_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace mail
