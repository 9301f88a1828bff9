/*
 * Sends desktop notices over a private connection to the user's session bus and maps clicks on
 * them back to targets. The first show opens the connection, subscribes to the service's
 * ActionInvoked and NotificationClosed signals and asks for its capabilities. Notices wait in
 * waiting_ until that answer sets markup_, then each is sent without blocking. Each reply's id is
 * kept with its notice's target in a bounded map, so that notice's default action lands in
 * activated_ for take_activated and runs the hook.
 */
#include "zarn_ui/qt/dbus_notices.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <cstdlib>
#include <iostream>

namespace zarn_ui::qt {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// The address of the user's session bus; none when there is no session.
// NB: never the library's own fallback, which may start a bus of its own.
std::optional<QString> session_address() {
  // A set, non-empty session address wins; the runtime folder is looked at only without one.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return QString::fromUtf8(address);
  }
  // The fallback needs an absolute runtime folder whose "bus" entry is a socket; a missing entry
  // or a plain file gives no bus.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return std::nullopt;
  const std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return QStringLiteral("unix:path=") + QString::fromStdString(socket);
}

// How many shown notices are remembered for their activation.
constexpr std::size_t kRemembered = 64;

}  // namespace

// The connection name carries this object's address, so two instances hold separate named
// connections; app_name_ can copy app_id_ because app_id_ is declared, and so set, first.
DBusNotices::DBusNotices(std::string app_id)
    : app_id_(std::move(app_id)),
      app_name_(app_id_),
      connection_name_(QStringLiteral("zarn-notices-%1").arg(reinterpret_cast<quintptr>(this))) {}

DBusNotices::~DBusNotices() {
  if (connected_) QDBusConnection::disconnectFromBus(connection_name_);
}

QString DBusNotices::escaped_body(const std::string& body) {
  QString text = QString::fromStdString(body);
  text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
  text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
  text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
  return text;
}

bool DBusNotices::connect_bus() {
  // One attempt per object: after a failure every later notice is dropped without retrying.
  if (tried_) return connected_;
  tried_ = true;
  auto address = session_address();
  if (!address) return false;
  QDBusConnection bus = QDBusConnection::connectToBus(*address, connection_name_);
  if (!bus.isConnected()) {
    std::cerr << app_id_
              << ": desktop notices unavailable: " << bus.lastError().message().toStdString()
              << "\n";
    QDBusConnection::disconnectFromBus(connection_name_);
    return false;
  }
  connected_ = true;
  bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
              SLOT(action_invoked(uint, QString)));
  bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
              SLOT(notification_closed(uint, uint)));
  // The capabilities arrive later, so notices shown before then queue in waiting_.
  QDBusMessage ask =
      QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
  auto* call = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
  QObject::connect(call, &QDBusPendingCallWatcher::finished, this,
                   [this](QDBusPendingCallWatcher* c) { capabilities_known(c); });
  return true;
}

void DBusNotices::capabilities_known(QDBusPendingCallWatcher* call) {
  QDBusPendingReply<QStringList> reply = *call;
  call->deleteLater();
  // NB: a service that does not answer is asked to show the notices anyway
  // (it may be started by the bus for them), as plain text.
  markup_ = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
  std::vector<DesktopNotice> waiting = std::move(waiting_);
  waiting_.clear();
  for (const DesktopNotice& notice : waiting) send(notice);
}

void DBusNotices::show(const DesktopNotice& notice) {
  if (!connect_bus()) return;
  // An empty optional means the capabilities are not yet known; a known false still sends, as
  // plain text.
  if (!markup_) {
    waiting_.push_back(notice);
    return;
  }
  send(notice);
}

void DBusNotices::send(const DesktopNotice& notice) {
  QDBusConnection bus(connection_name_);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(app_id_));
  hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(1)));
  QDBusMessage notify =
      QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
  // Replaces-id 0 asks for a new notice, the action list pairs the key "default" with its label,
  // and timeout -1 leaves the notice's duration to the service.
  notify << QString::fromStdString(app_name_) << static_cast<uint>(0)
         << QString::fromStdString(app_id_) << QString::fromStdString(notice.summary)
         << (*markup_ ? escaped_body(notice.body) : QString::fromStdString(notice.body))
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints
         << static_cast<int>(-1);
  auto* call = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
  QObject::connect(call, &QDBusPendingCallWatcher::finished, this,
                   [this, target = notice.target](QDBusPendingCallWatcher* c) {
                     QDBusPendingReply<uint> reply = *c;
                     c->deleteLater();
                     if (reply.isError()) {
                       // Only the first failed notice per object is reported, so a missing service
                       // does not flood standard error.
                       if (!failure_told_) {
                         failure_told_ = true;
                         std::cerr << app_id_ << ": a desktop notice was not shown: "
                                   << reply.error().name().toStdString() << "\n";
                       }
                       return;
                     }
                     remember(reply.value(), target);
                   });
}

void DBusNotices::remember(uint id, std::string target) {
  // Only a new id is appended to the order; a repeated id just replaces its target. With
  // kRemembered at 64, the 65th new id evicts the oldest.
  if (targets_.insert_or_assign(id, std::move(target)).second) shown_order_.push_back(id);
  while (shown_order_.size() > kRemembered) {
    targets_.erase(shown_order_.front());
    shown_order_.pop_front();
  }
}

void DBusNotices::action_invoked(uint id, const QString& action) {
  auto it = targets_.find(id);
  // Only the default action (a click) on a remembered notice counts; other keys and forgotten ids
  // are ignored.
  if (it == targets_.end() || action != QStringLiteral("default")) return;
  activated_.push_back(it->second);
  if (on_activated_) on_activated_();
}

void DBusNotices::notification_closed(uint id, uint) {
  // NB: kept in shown_order_ until it falls off the end; erasing from the
  // map is enough for it to be forgotten.
  targets_.erase(id);
}

std::vector<std::string> DBusNotices::take_activated() {
  // Drains the list so each activation is handed out once.
  std::vector<std::string> out = std::move(activated_);
  activated_.clear();
  return out;
}

}  // namespace zarn_ui::qt
