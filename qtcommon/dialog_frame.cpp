#include "dialog_frame.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace mirte {

void UseDialogFrame(QWidget* dialog) {
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);
}

QWidget* DialogOwner(const QWidget* dialog) {
  if (QWidget* parent = dialog->parentWidget()) return parent->window();
  QWidget* active = QApplication::activeWindow();
  return active == dialog ? nullptr : active;
}

void CentreOverOwner(QWidget* dialog) {
  QWidget* owner = DialogOwner(dialog);
  if (owner == nullptr || !owner->isVisible() || owner->isMinimized()) return;
  const QRect outer = owner->frameGeometry();
  const QRect inner = owner->geometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  const QSize dialog_outer = dialog->size().grownBy(frame);
  const QPoint outer_top_left(outer.center().x() - (dialog_outer.width() - 1) / 2,
                              outer.center().y() - (dialog_outer.height() - 1) / 2);
  // The position of the client area: the window system puts the frame
  // around it.
  dialog->setGeometry(QRect(outer_top_left + QPoint(frame.left(), frame.top()), dialog->size()));
}

}  // namespace mirte
