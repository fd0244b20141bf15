// Qt's own texts (file dialogs, standard buttons, their questions) in Russian,
// like the rest of the program.
#pragma once

class QCoreApplication;

namespace namelor {

// Installs Qt's Russian translations from Qt's translations folder; false
// when they are not there (the texts then stay English).
bool InstallQtTranslations(QCoreApplication& app);

// Russian for everything that follows the locale (numbers, file sizes,
// dates, the clock, Qt's dialogs), whatever the system's locale is.
void UseRussianLocale();

}  // namespace namelor
