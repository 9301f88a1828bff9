/*
 * Keeps the one installed DesktopNotices under a mutex, so any thread may install, replace or
 * clear it, and each reader gets shared ownership.
 */
#include "zarn_ui/desktop_notices.h"

#include <mutex>

namespace zarn_ui {
namespace {

std::mutex installed_mutex;
std::shared_ptr<DesktopNotices> installed;

}  // namespace

std::shared_ptr<DesktopNotices> installed_desktop_notices() {
  std::lock_guard lock(installed_mutex);
  return installed;
}

void install_desktop_notices(std::shared_ptr<DesktopNotices> notices) {
  std::lock_guard lock(installed_mutex);
  installed = std::move(notices);
}

}  // namespace zarn_ui
