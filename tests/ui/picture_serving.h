#pragma once
// What tests of pictures over HTTPS share: a PNG made to order, a stand-in
// for the window's frame request, and the requests a test server saw.

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "servers/https_fixture.h"

namespace ui_support {

// A w × h PNG of one colour, as Base64.
inline std::string png_base64(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGBA8888);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

// Stands in for the window's frame request: counts wake-ups and lets a
// "sleeping window" wait for the next one.
class Waker {
 public:
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      cv_.notify_all();
    };
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Sleeps like an idle window: until a wake-up or `limit`.
  void sleep(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const int seen = count_;
    cv_.wait_for(lock, limit, [&] { return count_ != seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

// How many requests the server saw for `path`.
inline int requests_for(const testsupport::HttpsServer& server, const std::string& path) {
  int n = 0;
  for (const auto& r : server.requests()) n += r["path"] == path;
  return n;
}

}  // namespace ui_support
