#include "dialog_base.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include "dialog_frame.h"
#include "message_box.h"
#include "setting_rules.h"

namespace mirte {

namespace {

// A group box as the settings dialogs draw it: an etched frame, the title
// standing on its top line with the dialog's colour behind it, and no
// background of its own.
class EtchedGroupBox : public QGroupBox {
 public:
  EtchedGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFontMetrics metrics(font());
    // The frame's top line runs through the middle of the title.
    const QRect frame = rect().adjusted(0, metrics.height() / 2, -2, -2);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(frame);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.translated(1, 1));
    const int indent = metrics.averageCharWidth() + 2;
    const int pad = 2;
    const QRect label(indent, 0, metrics.horizontalAdvance(title()) + 2 * pad, metrics.height());
    p.fillRect(label, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, title());
  }
};

// How far `control` may reach to the right: up to the nearest sibling that
// begins to its right on the same line, or to the dialog's edge.
int RoomToTheRight(const QWidget* control) {
  constexpr int kGap = 2;
  const QWidget* dialog = control->parentWidget();
  const QRect own = control->geometry();
  int right = dialog->width() - kGap;
  for (const QObject* object : dialog->children()) {
    if (!object->isWidgetType() || object == control) continue;
    const auto* other = static_cast<const QWidget*>(object);
    const QRect r = other->geometry();
    if (other->isHidden() || r.left() <= own.left()) continue;
    if (r.top() <= own.bottom() && r.bottom() >= own.top()) right = std::min(right, r.left() - kGap);
  }
  return right - own.left();
}

// Gives `control` the width its text needs, within `room`; a text too wide
// even for that is set in a narrower face until it fits (down to 80 %).
void FitWidth(QWidget* control, int room) {
  if (control->sizeHint().width() <= control->width()) return;
  QFont font = control->font();
  for (int stretch = 100; stretch > 80 && control->sizeHint().width() > room; stretch -= 2) {
    font.setStretch(stretch - 2);
    control->setFont(font);
  }
  control->resize(std::max(control->width(), std::min(control->sizeHint().width(), room)),
                  control->height());
}

}  // namespace

DialogBase::DialogBase(QWidget* owner, const char* caption, int width, int height,
                       QColor colour, int point_size)
    : QDialog(owner) {
  setWindowTitle(QString::fromUtf8(caption));
  // "MS Shell Dlg" at 8 points: IPA's proportional Gothic is the closest,
  // and its narrow kana fit the labels as the original font's do.
  // Its glyphs are large for their size: a pixel size of the point size
  // plus two matches the original's text widths best.
  QFont dialog_font("IPAPGothic");
  dialog_font.setPixelSize(point_size + 2);
  setFont(dialog_font);
  UseDialogFrame(this);
  // A horizontal dialog unit is a quarter of the font's average character
  // width, a vertical one an eighth of its height. Japanese fonts on
  // Windows have half a full-width character as their average width; the
  // layout counts on that.
  QFontMetrics metrics(font());
  base_units_ = QSize(std::max(metrics.averageCharWidth(),
                               (metrics.horizontalAdvance(QString::fromUtf8("あ")) + 1) / 2),
                      metrics.height());
  setFixedSize(width * base_units_.width() / 4, height * base_units_.height() / 8);
  if (colour.isValid()) {
    // The colour rule: the dialog's colour behind labels, group boxes and
    // check boxes (they draw no background of their own), white fields.
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
  }
}

int DialogBase::DoModal() { return exec() == IDOK ? IDOK : IDCANCEL; }

void DialogBase::OnOK() {
  if (StoreFields()) done(IDOK);
}

void DialogBase::Place(QWidget* widget, int x, int y, int width, int height) {
  const int u = base_units_.width(), v = base_units_.height();
  widget->setGeometry(x * u / 4, y * v / 8, width * u / 4, height * v / 8);
}

QPushButton* DialogBase::AddButton(const char* text, int x, int y, int w, int h,
                                   bool is_default) {
  auto* button = new QPushButton(QString::fromUtf8(text), this);
  button->setAutoDefault(false);
  button->setDefault(is_default);
  // Buttons keep the toolkit's own colours.
  button->setPalette(QPalette());
  Place(button, x, y, w, h);
  return button;
}

QLineEdit* DialogBase::AddLineEdit(int x, int y, int w, int h) {
  auto* edit = new QLineEdit(this);
  Place(edit, x, y, w, h);
  return edit;
}

QCheckBox* DialogBase::AddCheckBox(const char* text, int x, int y, int w, int h) {
  auto* box = new QCheckBox(QString::fromUtf8(text), this);
  Place(box, x, y, w, h);
  return box;
}

void DialogBase::AddLabel(const char* text, int x, int y, int w, int h) {
  auto* label = new QLabel(QString::fromUtf8(text), this);
  label->setTextFormat(Qt::PlainText);
  Place(label, x, y, w, h);
  label->lower();
}

QGroupBox* DialogBase::AddGroupBox(const char* text, int x, int y, int w, int h) {
  auto* group = new EtchedGroupBox(QString::fromUtf8(text), this);
  group->setFocusPolicy(Qt::NoFocus);
  Place(group, x, y, w, h);
  group->lower();
  return group;
}

void DialogBase::FitTexts() {
  for (QObject* object : children()) {
    if (auto* label = qobject_cast<QLabel*>(object)) {
      if (!label->text().isEmpty()) FitWidth(label, RoomToTheRight(label));
    } else if (auto* box = qobject_cast<QCheckBox*>(object)) {
      FitWidth(box, RoomToTheRight(box));
      // The indicator with its margins, centred on the template's line.
      const int extra = box->sizeHint().height() - box->height();
      if (extra > 0) box->setGeometry(box->geometry().adjusted(0, -extra / 2, 0, extra - extra / 2));
    }
  }
}

void DialogBase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous() || shown_) return;
  shown_ = true;
  FitTexts();
  CentreOverOwner(this);
}

QString DialogBase::TooLongMessage(size_t limit, bool multi_line) {
  QString message = QString::fromUtf8("半角 %1 文字（全角 %2 文字）以内で入力してください。")
                        .arg(limit)
                        .arg(limit / 2);
  if (multi_line) message += QString::fromUtf8("改行は半角 2 文字に数えます。");
  return message;
}

QString DialogBase::NotANumberMessage() {
  return QString::fromUtf8("整数を入力してください。");
}

QString DialogBase::OutOfRangeMessage(uint32_t low, uint32_t high) {
  return QString::fromUtf8("%1 から %2 までの整数を入力してください。").arg(low).arg(high);
}

bool DialogBase::CheckLength(QWidget* field, const std::string& cp932, size_t limit) {
  if (FitsLimit(cp932, limit)) return true;
  return Fail(field, TooLongMessage(limit, qobject_cast<QPlainTextEdit*>(field) != nullptr));
}

bool DialogBase::Fail(QWidget* field, const QString& message) {
  ShowToolkitMessage(this, message);
  field->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
  if (auto* text = qobject_cast<QPlainTextEdit*>(field)) text->selectAll();
  return false;
}

void DialogBase::LoadCheck(QCheckBox* box, int32_t& flag) {
  if (!FlagShownOn(flag)) flag = 0;
  box->setChecked(flag != 0);
}

int32_t DialogBase::StoreCheck(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }

void DialogBase::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter presses the button that has the focus, and is the OK command
    // anywhere else (a multi-line field keeps it for itself).
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      button->click();
    } else {
      OnOK();
    }
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    OnCancel();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace mirte
