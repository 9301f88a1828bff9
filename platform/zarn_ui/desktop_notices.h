#pragma once
// Notices on the desktop (the bubbles a notification service shows), sent by
// the application and answered by the user: the host installs the desktop's
// service for a live window; without one (tests, screenshots, a desktop
// without the service) nothing is shown.
//
//   if (auto notices = installed_desktop_notices())
//     notices->show({"Ada Lovelace", "Lunch on Friday?", "open:…"});
//   ... each frame: for (std::string& target : notices->take_activated()) …
//
// A notice the user activates (clicks) brings the window forward; its target
// comes back from take_activated() so the application can show what it told of.

#include <memory>
#include <string>
#include <vector>

namespace zarn_ui {

struct DesktopNotice {
  std::string summary;  // one line: who or what
  std::string body;     // plain text; the service's own markup never applies
  // What activating the notice asks the application to show; opaque here.
  std::string target;
  bool operator==(const DesktopNotice&) const = default;
};

class DesktopNotices {
 public:
  virtual ~DesktopNotices() = default;
  // Hands the notice to the service without waiting for it. UI thread.
  virtual void show(const DesktopNotice& notice) = 0;
  // The targets of notices activated since the last call, oldest first. UI thread.
  virtual std::vector<std::string> take_activated() = 0;
};

// The desktop's notices (none until the host installs them); installing
// nullptr takes them away.
std::shared_ptr<DesktopNotices> installed_desktop_notices();
void install_desktop_notices(std::shared_ptr<DesktopNotices> notices);

// Notices kept in memory, for tests: what was shown, and activations told by
// the test.
class RecordedNotices : public DesktopNotices {
 public:
  void show(const DesktopNotice& notice) override { shown.push_back(notice); }
  std::vector<std::string> take_activated() override { return std::move(activated); }

  std::vector<DesktopNotice> shown;
  std::vector<std::string> activated;
};

}  // namespace zarn_ui
