// What the program's dialogs share: layout in dialog units, the settings
// dialogs' colour rule, the Enter key, their place over the main window,
// and the checks of data exchange with their messages.
#pragma once

#include <QtWidgets/QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace mirte {

class DialogBase : public QDialog {
  Q_OBJECT

 public:
  // Results of DoModal.
  static constexpr int IDOK = 1;
  static constexpr int IDCANCEL = 2;

  // Shows the dialog modally: IDOK when it was accepted and every field
  // passed its check, IDCANCEL otherwise.
  int DoModal();

  // The OK command: data exchange in the storing direction; the dialog
  // closes with IDOK when every check passes.
  virtual void OnOK();
  void OnCancel() { done(IDCANCEL); }

  // The messages of the field checks, as the person meets the limits: a
  // text of at most `limit` CP932 bytes holds `limit` half-width or
  // `limit` / 2 full-width characters (`multi_line`: a line break counts
  // as two half-width ones); a number field that holds no number; one
  // outside `low` to `high`.
  static QString TooLongMessage(size_t limit, bool multi_line = false);
  static QString NotANumberMessage();
  static QString OutOfRangeMessage(uint32_t low, uint32_t high);

 protected:
  // `width` x `height` dialog units, in `caption`, owned by `owner` (null:
  // the active window). `colour` is the settings dialog's own colour; an
  // invalid colour keeps the toolkit's.
  DialogBase(QWidget* owner, const char* caption, int width, int height, QColor colour,
             int point_size = 8);

  // Stores the fields into the members; false (after the message, with the
  // failing field focused and selected) when a check fails.
  virtual bool StoreFields() = 0;

  // Places `widget` at `x`, `y` with `width` x `height`, all in dialog
  // units.
  void Place(QWidget* widget, int x, int y, int width, int height);
  QPushButton* AddButton(const char* text, int x, int y, int w, int h, bool is_default);
  QLineEdit* AddLineEdit(int x, int y, int w, int h);
  QCheckBox* AddCheckBox(const char* text, int x, int y, int w, int h);
  void AddLabel(const char* text, int x, int y, int w, int h);
  // A group box: an etched frame whose title stands on its top line, over
  // the dialog's colour.
  QGroupBox* AddGroupBox(const char* text, int x, int y, int w, int h);

  // The check of a text field's length in CP932 bytes: on failure the
  // too-long message.
  bool CheckLength(QWidget* field, const std::string& cp932, size_t limit);
  // Shows `message` as a warning and focuses `field` with its whole text
  // selected. Returns false.
  bool Fail(QWidget* field, const QString& message);

  // Check boxes from and to the document's on/off values: 0 off, 1 and 2
  // on; any other value is reset to 0 and shown off.
  static void LoadCheck(QCheckBox* box, int32_t& flag);
  static int32_t StoreCheck(const QCheckBox* box);

  void keyPressEvent(QKeyEvent* event) override;
  // At the first show: the texts fitted into their places, and the dialog
  // centred over its owner.
  void showEvent(QShowEvent* event) override;

 private:
  // Labels and check boxes whose text is wider than their place take the
  // room up to the next control on their line, and beyond that a narrower
  // face; check boxes get the height their indicator needs.
  void FitTexts();

  QSize base_units_;
  bool shown_ = false;
};

}  // namespace mirte
