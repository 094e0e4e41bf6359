#include "text_guard.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "message_box.h"
#include "qt_text.h"
#include "setting_rules.h"

namespace mirte {

std::string Cp932WithCrLf(const QString& text, bool* lossless) {
  return WithCrLfLineBreaks(ToCp932(text, lossless));
}

TextGuard::TextGuard(QLineEdit* edit, size_t limit, Check check, QString check_message)
    : QObject(edit), line_(edit), limit_(limit), check_(std::move(check)),
      check_message_(std::move(check_message)) {
  connect(edit, &QLineEdit::textChanged, this, [this] { Changed(); });
}

TextGuard::TextGuard(QPlainTextEdit* edit, size_t limit)
    : QObject(edit), text_(edit), limit_(limit) {
  connect(edit, &QPlainTextEdit::textChanged, this, [this] { Changed(); });
}

QString TextGuard::Text() const { return line_ ? line_->text() : text_->toPlainText(); }

std::string TextGuard::Cp932Text() const {
  return Cp932WithCrLf(Text());
}

void TextGuard::SetCp932Text(const std::string& cp932) {
  restoring_ = true;
  QString text = FromCp932(cp932);
  if (line_) {
    line_->setText(text);
  } else {
    text_->setPlainText(QString(text).replace("\r\n", "\n"));
  }
  accepted_ = Text();
  accepted_bytes_ = Cp932WithCrLf(accepted_).size();
  // A text wider than the field shows its start.
  if (line_) line_->setCursorPosition(0);
  restoring_ = false;
}

void TextGuard::Restore() {
  restoring_ = true;
  if (line_) {
    int cursor = line_->cursorPosition();
    line_->setText(accepted_);
    line_->setCursorPosition(std::min<int>(cursor, accepted_.size()));
  } else {
    QTextCursor cursor = text_->textCursor();
    int position = cursor.position();
    text_->setPlainText(accepted_);
    cursor = text_->textCursor();
    cursor.setPosition(std::min<int>(position, accepted_.size()));
    text_->setTextCursor(cursor);
  }
  restoring_ = false;
}

void TextGuard::TakeWhatFits(const QString& text) {
  // The edit replaced the part between what the old and the new text share
  // at their start and at their end.
  const QString& old = accepted_;
  qsizetype head = 0;
  while (head < old.size() && head < text.size() && old[head] == text[head]) ++head;
  qsizetype tail = 0;
  while (tail < old.size() - head && tail < text.size() - head &&
         old[old.size() - 1 - tail] == text[text.size() - 1 - tail]) {
    ++tail;
  }
  const QString kept = text.left(head) + text.right(tail);
  const QString inserted = text.mid(head, text.size() - head - tail);
  const size_t kept_bytes = Cp932WithCrLf(kept).size();
  const size_t room = limit_ > kept_bytes ? limit_ - kept_bytes : 0;
  // The longest start of the inserted text that fits: its length in CP932
  // grows with every character, so a binary search finds it.
  qsizetype fits = 0, too_long = inserted.size();
  size_t fits_bytes = 0;
  while (too_long - fits > 1) {
    qsizetype middle = fits + (too_long - fits) / 2;
    size_t bytes = Cp932WithCrLf(inserted.left(middle)).size();
    if (bytes <= room) {
      fits = middle;
      fits_bytes = bytes;
    } else {
      too_long = middle;
    }
  }
  if (fits > 0 && inserted[fits - 1].isHighSurrogate()) {
    --fits;
    fits_bytes = Cp932WithCrLf(inserted.left(fits)).size();
  }
  const QString result = text.left(head) + inserted.left(fits) + text.right(tail);
  restoring_ = true;
  if (line_) {
    line_->setText(result);
    line_->setCursorPosition(static_cast<int>(head + fits));
  } else {
    text_->setPlainText(result);
    QTextCursor cursor = text_->textCursor();
    cursor.setPosition(static_cast<int>(head + fits));
    text_->setTextCursor(cursor);
  }
  restoring_ = false;
  accepted_ = result;
  accepted_bytes_ = kept_bytes + fits_bytes;
}

void TextGuard::Changed() {
  if (restoring_) return;
  QString text = Text();
  bool lossless = true;
  std::string cp932 = Cp932WithCrLf(text, &lossless);
  QString message;
  if (!lossless) {
    message = QString::fromUtf8(
        "この文字は使えません。Shift_JIS（CP932）で表せる文字だけを入力してください。");
  } else if (check_ && !check_(cp932)) {
    message = check_message_;
  } else if (!FitsLimit(cp932, limit_) &&
             cp932.size() > accepted_bytes_) {
    // Past the limit the field takes as much of the typed or pasted text
    // as fits, as the toolkit's limit does (silently).
    TakeWhatFits(text);
    return;
  }
  if (message.isEmpty()) {
    accepted_ = text;
    accepted_bytes_ = cp932.size();
    return;
  }
  Restore();
  QWidget* parent = line_ ? static_cast<QWidget*>(line_) : text_;
  // After the edit has finished: a box inside the field's change signal
  // would interrupt the toolkit's own work on the field.
  QTimer::singleShot(0, parent, [parent, message] { ShowToolkitMessage(parent->window(), message); });
}

}  // namespace mirte
