#pragma once
// Runs a window's frames as the host does, until a condition holds.

#include <chrono>
#include <functional>

#include "zarn_ui/frame_loop.h"

namespace app_test {

// Frames until `done` holds or `limit` passes (false then); between frames
// it sleeps until the window's wake-up, a wake-up from another thread, or
// 50 ms at the most.
inline bool run_until(zarn_ui::FrameLoop& loop, const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    loop.run_frame(zarn_ui::Clock::now());
    loop.finish_frame();
    if (done()) return true;
    const auto wake = loop.wake_at();
    const auto cap = zarn_ui::Clock::now() + std::chrono::milliseconds(50);
    loop.waker()->wait_until(wake ? std::min(*wake, cap) : cap);
  }
  return false;
}

}  // namespace app_test
