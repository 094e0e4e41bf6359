// mirte-cli's own texts in the person's language, as Debian's command-line
// programs do it: gettext, with the English text as the key and the
// translations in po/. Texts from the engine and the store (CP932 Japanese,
// as the desktop shows them) and the log's lines are data and stay as they
// are.
#pragma once

#include <libintl.h>

#include <string>

// Marks a text for translation and translates it.
#define _(text) gettext(text)
// Marks a text for translation where it is defined; _() translates it later.
#define N_(text) text

namespace mirte {

// Takes the language and character set from the environment (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG) and finds the translations: beside the
// program (../share/locale, so that a build tree and an installation both
// work), else in the installation's locale folder. Translations come out
// as UTF-8 whatever the locale's character set, as every other text the
// program writes.
void SetUpMessageLanguage();

// printf into a string, for translated formats.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mirte
