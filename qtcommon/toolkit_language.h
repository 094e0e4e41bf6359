// The toolkit's own words (standard buttons, file choosers, its context
// menus) in Japanese, as the rest of the program speaks, whatever the
// locale of the session.
#pragma once

namespace mirte {

// Loads Qt's Japanese translations once for the application; later calls
// do nothing. Without them installed (package qt6-translations-l10n) the
// toolkit stays in English.
void UseJapaneseToolkitTexts();

}  // namespace mirte
