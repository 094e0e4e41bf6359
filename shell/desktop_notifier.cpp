#include "desktop_notifier.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

#include "qt_text.h"
#include "string_table.h"

#ifndef MIRTE_APP_ID
#define MIRTE_APP_ID "mirte"
#endif

namespace mirte {

namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";
// Critical: it stays until the person has seen it.
constexpr uchar kUrgencyCritical = 2;

QDBusMessage Call(const char* method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

void DesktopNotifier::Notify(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  if (!m_bListening) {
    m_bListening = bus.connect(kService, kPath, kInterface, "ActionInvoked", this,
                               SLOT(OnActionInvoked(uint, QString)));
  }
  if (m_markup.has_value()) {
    Send(summary, body);
    return;
  }
  // A body the service reads as markup must have its < and & escaped, and
  // one that it shows as it is must not.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(Call("GetCapabilities")), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, summary, body](auto* call) {
    call->deleteLater();
    QDBusPendingReply<QStringList> reply = *call;
    if (reply.isError()) return;  // no notification service
    m_markup = reply.value().contains("body-markup");
    Send(summary, body);
  });
}

void DesktopNotifier::Send(const QString& summary, const QString& body) {
  QDBusMessage message = Call("Notify");
  QVariantMap hints;
  hints["desktop-entry"] = QString(MIRTE_APP_ID);
  hints["urgency"] = QVariant::fromValue(kUrgencyCritical);
  message << LoadQString(AFX_IDS_APP_TITLE) << m_nId << QString("mirte") << summary
          << (*m_markup ? body.toHtmlEscaped() : body)
          << QStringList{"default", LoadQString(IDS_SHOW_WINDOW)} << hints << -1;
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](auto* call) {
    call->deleteLater();
    QDBusPendingReply<uint> reply = *call;
    if (!reply.isError()) m_nId = reply.value();
  });
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& action) {
  if (id == m_nId && action == "default") emit activated();
}

}  // namespace mirte
