// Desktop notifications (the freedesktop.org notification service on the
// session bus): how the program tells the person that automatic reply has
// stopped while its window is hidden or behind others. Without a session
// bus or a notification service nothing is shown and nothing waits.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

namespace mirte {

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNotifier(QObject* parent = nullptr);

  // Shows `summary` with `body` beneath it (plain text), replacing the
  // notification this notifier showed before. Returns at once.
  void Notify(const QString& summary, const QString& body);

 signals:
  // The person clicked the notification.
  void activated();

 private slots:
  void OnActionInvoked(uint id, const QString& action);

 private:
  void Send(const QString& summary, const QString& body);

  bool m_bListening = false;
  // Whether the service reads the body as markup; unknown until it said.
  std::optional<bool> m_markup;
  uint m_nId = 0;
};

}  // namespace mirte
