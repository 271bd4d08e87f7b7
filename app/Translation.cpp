#include "app/Translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace murmel {

QString TranslationLanguage(const QLocale& locale) {
    return locale.language() == QLocale::Korean ? QStringLiteral("ko") : QStringLiteral("en");
}

QStringList TranslationFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    return {program + QStringLiteral("/translations"),
            QDir::cleanPath(program + QStringLiteral("/../share/murmel-view/translations"))};
}

bool InstallTranslation(QCoreApplication& application, const QLocale& locale, QString& error) {
    const QString language = TranslationLanguage(locale);
    auto* qt = new QTranslator(&application);
    if (qt->load(QStringLiteral("qtbase_") + language,
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    auto* own = new QTranslator(&application);
    const QString file = QStringLiteral("murmel-view_") + language;
    for (const QString& folder : TranslationFolders())
        if (own->load(file, folder)) {
            QCoreApplication::installTranslator(own);
            return true;
        }
    delete own;
    error = QStringLiteral("%1.qm is in none of %2").arg(file, TranslationFolders().join(", "));
    return false;
}

} // namespace murmel
