#pragma once
// One language at a time: the viewer's texts in Korean under a Korean locale, in English under
// every other. The window's texts are written in the language they were designed in (the
// captions in Korean, the messages in English); murmel-view_ko and murmel-view_en, built into the
// program as resources, give each text the other language. The title, the program's name, "Raw"
// and the access keys Alt+R (Start) and Alt+S (Stop) are the same in both. Qt's own dialogs
// follow with Qt's translation of the language (qtbase_ko, package qt6-translations-l10n).
//
// Messages made below the Qt layers (the capture component, its helper, the filter) are fixed
// English texts marked with QT_TRANSLATE_NOOP in their module and translated here by their
// context: a message "Lead: detail" gets its lead translated and keeps its detail (a path, a
// number, libpcap's or the system's text) as it came.
//
// User-interface thread, before the window is made.
#include <QLocale>
#include <QString>

#include <string>

class QCoreApplication;

namespace murmel {

// "ko" for a Korean locale, "en" for every other.
QString TranslationLanguage(const QLocale& locale);
// Where the viewer's translation files lie: the program's resources.
inline constexpr const char* kTranslationFolder = ":/translations";
// Installs the viewer's translation for locale and Qt's own (where installed) into application;
// false with error set when the viewer's own cannot be loaded (the texts then stay as written).
// A missing Qt translation is no error: Qt's dialogs then speak English.
bool InstallTranslation(QCoreApplication& application, const QLocale& locale, QString& error);

// A message of the capture component (context "Capture") in the user's language, its full stops
// at the end dropped (it becomes part of a sentence).
QString CaptureText(const std::string& message);
// An adapter's description ("lo: 127.0.0.1, loopback, up") with its words "loopback", "up" and
// "down" in the user's language; libpcap's own description stays as it came.
QString AdapterDescription(const std::string& description);

} // namespace murmel
