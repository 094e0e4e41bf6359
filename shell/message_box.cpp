#include "message_box.h"

#include <QtWidgets/QMessageBox>

#include "qt_text.h"
#include "string_table.h"

namespace mirte {

namespace {
void Show(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  QMessageBox box(icon, LoadQString(AFX_IDS_APP_TITLE), text, QMessageBox::Ok, parent);
  box.exec();
}
}  // namespace

void ShowMessageBox(QWidget* parent, const std::string& text, MessageIcon icon) {
  Show(parent, FromCp932(text),
       icon == MessageIcon::kError ? QMessageBox::Critical : QMessageBox::Warning);
}

bool AskYesNo(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Question, LoadQString(AFX_IDS_APP_TITLE), FromCp932(text),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void ShowToolkitMessage(QWidget* parent, const QString& text) {
  Show(parent, text, QMessageBox::Warning);
}

}  // namespace mirte
