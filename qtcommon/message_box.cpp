#include "message_box.h"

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
    // Wide enough for the caption beside the title bar's icon and buttons,
    // each about as wide as the bar is high. The box takes the width its
    // contents need, so the text claims it.
    const int bar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int caption = fontMetrics().horizontalAdvance(windowTitle()) + 4 * bar;
    if (auto* label = findChild<QLabel*>("qt_msgbox_label")) label->setMinimumWidth(caption);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    // The box takes its size as it is shown.
    QMessageBox::showEvent(event);
    if (!event->spontaneous() && !centred_) {
      centred_ = true;
      CentreOverOwner(this);
    }
  }

 private:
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

bool AskYesNo(QWidget* parent, const std::string& text) {
  ProgramMessageBox box(QMessageBox::Question, FromCp932(text),
                        QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void ShowToolkitMessage(QWidget* parent, const QString& text) {
  Show(parent, text, QMessageBox::Warning);
}

void QtMessagePort::ShowMessage(const std::string& text, MessageIcon icon) {
  RunOnThreadOf(parent_, [&] { ShowMessageBox(parent_, text, icon); });
}

}  // namespace mirte
