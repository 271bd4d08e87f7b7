#include "app/MainMenu.h"

#include "platform/Version.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace murmel {

namespace {

// Set by the build (MURMEL_PROJECT_PAGE).
const char* const kProjectPage = MURMEL_PROJECT_PAGE;

QAction* AddAction(QWidget* window, QMenu* menu, const QString& text,
                   const QList<QKeySequence>& keys = {}) {
    QAction* action = menu->addAction(text);
    action->setShortcuts(keys);
    // The window's own keys, whichever control has the focus; a control that gives a key a
    // meaning of its own (the adapter list's Ctrl+C, a text field's Ctrl+A) claims it first.
    action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(action);
    return action;
}

QKeySequence Keys(QKeyCombination combination) {
    return QKeySequence(combination);
}

} // namespace

TMainMenu::TMainMenu(QWidget* window, QAction* openCapture)
    : QObject(window), OpenCapture(openCapture) {
    MenuBar = new QMenuBar(window);
    // The bar belongs to the window's client area on every desktop, so the controls below it keep
    // their design places.
    MenuBar->setNativeMenuBar(false);
    MenuBar->setFocusPolicy(Qt::NoFocus);

    FileMenu = MenuBar->addMenu(tr("&File"));
    FileMenu->addAction(OpenCapture);
    SaveLog = AddAction(window, FileMenu, tr("&Save log as..."), {Keys(Qt::CTRL | Qt::Key_S)});
    FileMenu->addSeparator();
    Quit = AddAction(window, FileMenu, tr("&Quit"), {Keys(Qt::CTRL | Qt::Key_Q)});

    EditMenu = MenuBar->addMenu(tr("&Edit"));
    Copy = AddAction(window, EditMenu, tr("&Copy"),
                     {Keys(Qt::CTRL | Qt::Key_C), Keys(Qt::CTRL | Qt::Key_Insert)});
    SelectAll = AddAction(window, EditMenu, tr("Select &all"), {Keys(Qt::CTRL | Qt::Key_A)});
    EditMenu->addSeparator();
    Find = AddAction(window, EditMenu, tr("&Find..."), {Keys(Qt::CTRL | Qt::Key_F)});
    FindNext = AddAction(window, EditMenu, tr("Find &next"), {Keys(QKeyCombination(Qt::Key_F3))});
    FindPrevious =
        AddAction(window, EditMenu, tr("Find &previous"), {Keys(Qt::SHIFT | Qt::Key_F3)});

    ViewMenu = MenuBar->addMenu(tr("&View"));
    Filter = AddAction(window, ViewMenu, tr("&Filter..."), {Keys(Qt::CTRL | Qt::Key_L)});
    ViewMenu->addSeparator();
    TimeStamps = AddAction(window, ViewMenu, tr("&Time stamps"));
    TimeStamps->setCheckable(true);
    LinesKept = AddAction(window, ViewMenu, tr("&Lines kept..."));
    Clear = AddAction(window, ViewMenu, tr("&Clear"));
    HighlightWords = AddAction(window, ViewMenu, tr("&Highlight words..."));
    ViewMenu->addSeparator();
    RefreshAdapters =
        AddAction(window, ViewMenu, tr("&Refresh adapters"), {Keys(QKeyCombination(Qt::Key_F5))});
    FollowNewest =
        AddAction(window, ViewMenu, tr("Follow the &newest line"), {Keys(Qt::CTRL | Qt::Key_End)});
    CloseBars = new QAction(tr("Close the find and filter bars"), window);
    CloseBars->setShortcut(Keys(QKeyCombination(Qt::Key_Escape)));
    CloseBars->setShortcutContext(Qt::WindowShortcut);
    window->addAction(CloseBars);

    HelpMenu = MenuBar->addMenu(tr("&Help"));
    About = AddAction(window, HelpMenu, tr("&About Murmel View"));
    About->setMenuRole(QAction::AboutRole);
}

QString AboutText(const std::string& pcapVersion) {
    const QString pcap = pcapVersion.empty() ? QCoreApplication::translate("murmel::TMainMenu",
                                                                           "libpcap: not loaded")
                                             : QString::fromLocal8Bit(pcapVersion.c_str());
    QString text = QCoreApplication::translate("murmel::TMainMenu",
                                               "%1 (murmel-view) %2\n\n"
                                               "Shows the chat that a chat client on this computer "
                                               "receives, read from the network traffic.\n\n"
                                               "Free software under the MIT licence (Expat).\n"
                                               "Project page: %5\n\n"
                                               "Qt %3\n%4");
    // A build that names no page leaves its line out rather than show an address of no one's.
    const QString page = QString::fromUtf8(kProjectPage);
    if (page.isEmpty()) {
        QStringList lines = text.split(QLatin1Char('\n'));
        lines.removeIf([](const QString& line) { return line.contains(QLatin1String("%5")); });
        text = lines.join(QLatin1Char('\n'));
    }
    const QString name = QString::fromUtf8("무르멜 보기");
    const QString version =
        QString::fromUtf8(kVersion.data(), static_cast<qsizetype>(kVersion.size()));
    const QString qt = QString::fromLatin1(qVersion());
    return page.isEmpty() ? text.arg(name, version, qt, pcap)
                          : text.arg(name, version, qt, pcap, page);
}

} // namespace murmel
