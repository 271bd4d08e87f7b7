#include "app/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace murmel {

namespace {

const char* const kCaptureContext = "Capture";

QString Local(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The whole text when it has a translation; otherwise its lead (before the first ": ") and,
// the same way, what follows; a text with neither stays as it came.
QString TranslatedByLead(const char* context, const QString& text) {
    const QByteArray source = text.toUtf8();
    if (const QString whole = QCoreApplication::translate(context, source.constData());
        whole != text)
        return whole;
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    if (colon <= 0)
        return text;
    const QString lead = text.left(colon);
    const QString translated = QCoreApplication::translate(context, lead.toUtf8().constData());
    if (translated == lead)
        return text; // libpcap's or the system's text: as it came
    return translated + QLatin1String(": ") + TranslatedByLead(context, text.mid(colon + 2));
}

} // namespace

QString TranslationLanguage(const QLocale& locale) {
    return locale.language() == QLocale::Korean ? QStringLiteral("ko") : QStringLiteral("en");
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
    if (own->load(file, QString::fromLatin1(kTranslationFolder))) {
        QCoreApplication::installTranslator(own);
        return true;
    }
    delete own;
    error = QStringLiteral("%1.qm is not among the program's resources").arg(file);
    return false;
}

QString CaptureText(const std::string& message) {
    QString text = TranslatedByLead(kCaptureContext, Local(message));
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString AdapterDescription(const std::string& description) {
    // "NAME: part, part, ..., [loopback, ]up|down": only the words of the end are this program's.
    const QString text = Local(description);
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    if (colon < 0)
        return text;
    QStringList parts = text.mid(colon + 2).split(QLatin1String(", "));
    for (qsizetype i = parts.size() - 1, kept = 0; i >= 0 && kept < 2; --i, ++kept) {
        const QString& part = parts[i];
        if ((kept == 0 && (part == QLatin1String("up") || part == QLatin1String("down"))) ||
            (kept == 1 && part == QLatin1String("loopback")))
            parts[i] = QCoreApplication::translate(kCaptureContext, part.toUtf8().constData());
        else
            break;
    }
    QString name = text.left(colon);
    if (name == QLatin1String("(unnamed adapter)"))
        name = QCoreApplication::translate(kCaptureContext, "(unnamed adapter)");
    return name + QLatin1String(": ") + parts.join(QLatin1String(", "));
}

} // namespace murmel
