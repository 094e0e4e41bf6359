#include "modal_closer.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>

namespace mirte::testing {

ModalCloser::ModalCloser() {
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
  timer_.start(10);
}

void ModalCloser::Look() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    if (box == kept_) return;
    Box b{box->windowTitle().toStdString(), box->text().toStdString(), box->icon()};
    boxes.push_back(b);
    if (on_box) on_box(b);
    if (keep_open && keep_open(b)) {
      kept_ = box;
      return;
    }
    if (QAbstractButton* yes = box->button(QMessageBox::Yes); yes && answer_yes) {
      yes->click();
    } else if (QAbstractButton* no = box->button(QMessageBox::No)) {
      no->click();
    } else {
      box->accept();
    }
    return;
  }
  if (on_dialog) {
    on_dialog(modal);
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  }
}

std::vector<std::string> ModalCloser::Texts() const {
  std::vector<std::string> texts;
  for (const Box& b : boxes) texts.push_back(b.text);
  return texts;
}

}  // namespace mirte::testing
