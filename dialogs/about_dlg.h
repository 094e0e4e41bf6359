// CAboutDlg (template 100): the program's icon, name and version.
#pragma once

#include "dialog_base.h"

namespace mirte {

class CAboutDlg : public DialogBase {
  Q_OBJECT

 public:
  // `owner` is the window the dialog belongs to; without one, the active
  // window.
  explicit CAboutDlg(QWidget* owner = nullptr);

 protected:
  bool StoreFields() override { return true; }
};

}  // namespace mirte
