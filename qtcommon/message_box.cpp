#include "message_box.h"

#include <QtCore/QTimer>
#include <QtGui/QShowEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStyle>

#include "dialog_frame.h"
#include "gui_thread.h"
#include "qt_text.h"
#include "string_table.h"

namespace mirte {

namespace {

// A message box that opens centred over the main window, with a title bar
// and a close box only.
class ProgramMessageBox : public QMessageBox {
 public:
  ProgramMessageBox(Icon icon, const QString& text, StandardButtons buttons, QWidget* parent)
      : QMessageBox(icon, LoadQString(AFX_IDS_APP_TITLE), text, buttons, parent) {
    UseDialogFrame(this);
  }

 protected:
  bool event(QEvent* event) override {
    const bool handled = QMessageBox::event(event);
    // The box sizes itself anew on each layout request.
    if (event->type() == QEvent::LayoutRequest) WidenForCaption();
    return handled;
  }

  void showEvent(QShowEvent* event) override {
    // The box takes its size as it is shown.
    QMessageBox::showEvent(event);
    WidenForCaption();
    if (!event->spontaneous() && !centred_) {
      centred_ = true;
      CentreOverOwner(this);
    }
  }

 private:
  // The box takes the width its text needs, wrapping a text too wide for
  // the screen; a short text still leaves room for the caption beside the
  // title bar's icon and buttons, each about as wide as the bar is high.
  // (A minimum width on the text itself would cap the box at that width.)
  void WidenForCaption() {
    const int bar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int caption = fontMetrics().horizontalAdvance(windowTitle()) + 4 * bar;
    if (width() < caption) setFixedSize(caption, height());
  }

  bool centred_ = false;
};

void Show(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  ProgramMessageBox box(icon, text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

void ShowMessageBox(QWidget* parent, const std::string& text, MessageIcon icon) {
  Show(parent, FromCp932(text),
       icon == MessageIcon::kError ? QMessageBox::Critical : QMessageBox::Warning);
}

bool AskYesNo(QWidget* parent, const std::string& text, const std::function<bool()>& withdrawn) {
  ProgramMessageBox box(QMessageBox::Question, FromCp932(text),
                        QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  QTimer watch;
  if (withdrawn) {
    QObject::connect(&watch, &QTimer::timeout, &box, [&] {
      if (withdrawn()) box.done(QMessageBox::No);
    });
    watch.start(100);
  }
  return box.exec() == QMessageBox::Yes;
}

void ShowToolkitMessage(QWidget* parent, const QString& text) {
  Show(parent, text, QMessageBox::Warning);
}

void QtMessagePort::ShowMessage(const std::string& text, MessageIcon icon) {
  RunOnThreadOf(parent_, [&] { ShowMessageBox(parent_, text, icon); });
}

}  // namespace mirte
