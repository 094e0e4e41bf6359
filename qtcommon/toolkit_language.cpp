#include "toolkit_language.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QTranslator>

namespace mirte {

void UseJapaneseToolkitTexts() {
  static QTranslator* translator = nullptr;
  if (translator != nullptr) return;
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  // Dates and sizes in the file chooser follow the language too.
  QLocale::setDefault(japanese);
  translator = new QTranslator(QCoreApplication::instance());
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (translator->load(japanese, "qtbase", "_", folder)) {
    QCoreApplication::installTranslator(translator);
  }
}

}  // namespace mirte
