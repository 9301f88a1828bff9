#pragma once
// The desktop's notices over the session bus (the org.freedesktop.Notifications
// service). The bus is reached on the first notice, never started: the
// session's address (DBUS_SESSION_BUS_ADDRESS, else the runtime folder's
// "bus"), and without one nothing is shown. A notice is sent without waiting
// for the service; its "default" action (a click) comes back as its target
// and calls the activation hook, which brings the window forward.

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zarn_ui/desktop_notices.h"

class QDBusPendingCallWatcher;

namespace zarn_ui::qt {

class DBusNotices : public QObject, public DesktopNotices {
  Q_OBJECT

 public:
  // `app_id` names the desktop entry (a service shows its icon and name).
  explicit DBusNotices(std::string app_id);
  ~DBusNotices() override;

  // The name the service shows the notices under.
  void set_app_name(std::string name) { app_name_ = std::move(name); }
  // Called on the UI thread when the user activated one of our notices.
  void set_on_activated(std::function<void()> hook) { on_activated_ = std::move(hook); }

  void show(const DesktopNotice& notice) override;
  std::vector<std::string> take_activated() override;

  // The body as sent to a service that reads markup in it: "&", "<" and ">"
  // as entities, so that a subject is shown as written.
  static QString escaped_body(const std::string& body);

 private Q_SLOTS:
  void action_invoked(uint id, const QString& action);
  void notification_closed(uint id, uint reason);

 private:
  // Opens the connection on first use; false without a bus.
  bool connect_bus();
  void capabilities_known(QDBusPendingCallWatcher* call);
  void send(const DesktopNotice& notice);
  void remember(uint id, std::string target);

  std::string app_id_, app_name_;
  QString connection_name_;
  bool tried_ = false, connected_ = false;
  std::optional<bool> markup_;           // the service reads markup in bodies
  std::vector<DesktopNotice> waiting_;   // until the service's capabilities are known
  std::map<uint, std::string> targets_;  // notices shown, by the service's id
  std::deque<uint> shown_order_;         // oldest first, to bound targets_
  std::vector<std::string> activated_;
  std::function<void()> on_activated_;
  bool failure_told_ = false;
};

}  // namespace zarn_ui::qt
