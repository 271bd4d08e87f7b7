// The window's part of the log's chat habits: View > Highlight words..., the notification of a
// highlighted line, and the filter and the words in section VIEW.
#include "app/HighlightWords.h"

#include "app/MainForm.h"
#include "app/MainMenu.h"
#include "logview/LogListTm.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QWidget>

#ifdef MURMEL_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

namespace murmel {

namespace {

// The program's name, the same in every language: a system line's notification has no speaker.
const char* const kProgramName = "무르멜 보기";
// Longer values are not kept: a line of the INI file has its bound, and the rest of the
// section must not fail with them.
constexpr std::size_t kMaxKeptBytes = 4096;

// What the INI file can keep of a text typed into a field: without blanks around it, nothing
// when it holds a line break or is too long.
std::string Keepable(const QString& text) {
    const std::string utf8 = text.trimmed().toUtf8().toStdString();
    if (utf8.size() > kMaxKeptBytes || utf8.find_first_of("\r\n") != std::string::npos)
        return {};
    return utf8;
}

} // namespace

TDesktopNotifier::TDesktopNotifier(QWidget* window) : QObject(window), FWindow(window) {}

TDesktopNotifier::TWay TDesktopNotifier::Way() const {
#ifdef MURMEL_HAVE_DBUS
    const QDBusConnection bus =
        FBusName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(FBusName);
    if (bus.isConnected() && bus.interface() != nullptr) {
        const QString service = QString::fromLatin1(kService);
        if (bus.interface()->isServiceRegistered(service).value() ||
            bus.interface()->activatableServiceNames().value().contains(service))
            return TWay::Service;
    }
#endif
    return QSystemTrayIcon::isSystemTrayAvailable() ? TWay::Tray : TWay::None;
}

bool TDesktopNotifier::Notify(const QString& Title, const QString& Body) {
    switch (Way()) {
    case TWay::Service: {
#ifdef MURMEL_HAVE_DBUS
        const QDBusConnection bus =
            FBusName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(FBusName);
        const QString service = QString::fromLatin1(kService);
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/freedesktop/Notifications"), service,
            QStringLiteral("Notify"));
        // The body may be read as markup: a payload's "<" stays a character.
        call << QString::fromUtf8(kProgramName) << 0u << QStringLiteral("murmel-view") << Title
             << Body.toHtmlEscaped() << QStringList() << QVariantMap() << -1;
        // Sent without waiting for the answer: a slow service never holds up the window.
        return bus.send(call);
#else
        return false;
#endif
    }
    case TWay::Tray:
        if (FTray == nullptr) {
            FTray = new QSystemTrayIcon(FWindow->windowIcon(), this);
            FTray->setToolTip(QString::fromUtf8(kProgramName));
        }
        FTray->show();
        FTray->showMessage(Title, Body, QSystemTrayIcon::Information);
        return true;
    case TWay::None:
        break;
    }
    return false;
}

void TForm1::ConnectLogHabits() {
    Notifier = new TDesktopNotifier(this);
    connect(MainMenu->HighlightWords, &QAction::triggered, this, &TForm1::AskHighlightWords);
    connect(ChatOutput, &TLogListTm::FilterChanged, this, [this] { SaveViewSettings(); });
    // Told only while the user looks elsewhere: in the window the mark is enough.
    connect(ChatOutput, &TLogListTm::HighlightAdded, this,
            [this](const QString& title, const QString& text) {
                if (!isActiveWindow())
                    Notifier->Notify(title.isEmpty() ? QString::fromUtf8(kProgramName) : title,
                                     text);
            });
}

void TForm1::SetHighlightWords(const QString& words) {
    ChatOutput->SetHighlightWords(words.trimmed());
    SaveViewSettings();
}

void TForm1::AskHighlightWords() {
    QString how;
    switch (Notifier->Way()) {
    case TDesktopNotifier::TWay::Service:
        how = tr("While the window is not active, each such line that arrives is also shown as a "
                 "desktop notification.");
        break;
    case TDesktopNotifier::TWay::Tray:
        how = tr("While the window is not active, each such line that arrives is also shown as a "
                 "message of the system tray.");
        break;
    case TDesktopNotifier::TWay::None:
        how = tr("No desktop notification service runs and there is no system tray: such lines "
                 "are only marked.");
        break;
    }
    bool ok = false;
    const QString words = QInputDialog::getText(
        this, tr("Highlight words"),
        tr("Lines that hold one of these words (upper or lower case alike) are marked. %1\n\n"
           "Words, separated by commas:")
            .arg(how),
        QLineEdit::Normal, ChatOutput->HighlightWords(), &ok);
    if (ok)
        SetHighlightWords(words);
}

void TForm1::RestoreFilterText(const std::string& value) {
    if (!value.empty())
        ChatOutput->RestoreFilter(QString::fromUtf8(value.data(), qsizetype(value.size())));
}

std::string TForm1::KeptFilterText() const {
    return Keepable(ChatOutput->FilterText());
}

std::string TForm1::KeptHighlightWords() const {
    return Keepable(ChatOutput->HighlightWords());
}

} // namespace murmel
