// Qt's own texts (the file dialogs, the text editors' context menus) in the
// desktop's language.
#pragma once

class QLocale;

namespace kvalto {

/// Installs Qt's translations for `locale` in the application; false when
/// the system has none for it (the texts then stay in English).
bool InstallQtTranslations(const QLocale& locale);

}  // namespace kvalto
