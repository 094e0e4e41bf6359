// The program's message boxes: modal, an OK button, the application's name
// as caption.
#pragma once

#include <string>

#include "message_port.h"

#include <QtCore/QString>

class QWidget;

namespace mirte {

// Shows `text` (CP932) over `parent` and returns when it is closed.
void ShowMessageBox(QWidget* parent, const std::string& text, MessageIcon icon);

// Asks the question `text` (CP932) with Yes and No, No being the default;
// true when the answer was Yes.
bool AskYesNo(QWidget* parent, const std::string& text);

// The same for a text of the toolkit's own (UTF-8).
void ShowToolkitMessage(QWidget* parent, const QString& text);

// A message port that shows message boxes over the main window, also when
// it is told from another thread (the box then shows on the window's
// thread, and the caller waits until it is closed).
class QtMessagePort : public MessagePort {
 public:
  void set_parent(QWidget* parent) { parent_ = parent; }
  void ShowMessage(const std::string& text, MessageIcon icon) override;

 private:
  QWidget* parent_ = nullptr;
};

}  // namespace mirte
