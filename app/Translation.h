#pragma once
// One language at a time: the viewer's texts in Korean under a Korean locale, in English under
// every other. The window's texts are written in the language they were designed in (the
// captions in Korean, the messages in English); murmel-view_ko and murmel-view_en give each
// text the other language. The title, the program's name and the access keys Alt+R (Start) and
// Alt+S (Stop) are the same in both. Qt's own dialogs follow with Qt's translation of the
// language, where it is installed.
//
// User-interface thread, before the window is made.
#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace murmel {

// "ko" for a Korean locale, "en" for every other.
QString TranslationLanguage(const QLocale& locale);
// Where the viewer's translation files are looked for: beside the program (a build) and in the
// installed share/murmel-view/translations.
QStringList TranslationFolders();
// Installs the viewer's translation for locale (and Qt's own where found) into application;
// false with error set when the viewer's file cannot be loaded (the texts then stay as written).
bool InstallTranslation(QCoreApplication& application, const QLocale& locale, QString& error);

} // namespace murmel
