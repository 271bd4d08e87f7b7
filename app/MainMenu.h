#pragma once
// The window's menu bar and its actions: File, Edit, View, Help. The actions carry the window's
// keys (Ctrl+O, Ctrl+S, Ctrl+Q, Ctrl+C, Ctrl+A, Ctrl+F, F3, Shift+F3, Ctrl+L, F5, Ctrl+End, Esc),
// so those work
// wherever the focus is in the window; the window connects them to what they do. Built here alone,
// so the window's file only wires them.
//
// User-interface thread.
#include <QObject>
#include <QString>

#include <string>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace murmel {

class TMainMenu : public QObject {
    Q_OBJECT

public:
    // The bar is a child of window, every action one of window's own; openCapture is the window's
    // own "Open capture..." (Ctrl+O), which File shows first.
    TMainMenu(QWidget* window, QAction* openCapture);

    QMenuBar* MenuBar = nullptr;
    QMenu* FileMenu = nullptr;
    QMenu* EditMenu = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* HelpMenu = nullptr;

    // File
    QAction* OpenCapture = nullptr; // the window's
    QAction* SaveLog = nullptr;
    QAction* Quit = nullptr;
    // Edit
    QAction* Copy = nullptr;
    QAction* SelectAll = nullptr;
    QAction* Find = nullptr;
    QAction* FindNext = nullptr;
    QAction* FindPrevious = nullptr;
    // View
    QAction* Filter = nullptr;     // the log's filter bar
    QAction* TimeStamps = nullptr; // checkable
    QAction* LinesKept = nullptr;
    QAction* Clear = nullptr;
    QAction* HighlightWords = nullptr; // the dialog of the words that mark a line
    QAction* RefreshAdapters = nullptr;
    QAction* FollowNewest = nullptr; // Ctrl+End: the log follows its newest line again
    // Esc, in no menu: closes the log's find and filter bars wherever the focus is.
    QAction* CloseBars = nullptr;
    // Help
    QAction* About = nullptr;
};

// The About box's text: the program's name and version, and the libraries it runs on with their
// versions. pcapVersion is what the loaded libpcap says of itself, empty when none is loaded.
QString AboutText(const std::string& pcapVersion);

} // namespace murmel
