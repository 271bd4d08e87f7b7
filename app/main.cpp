// murmel-view: one window that shows the chat of a chat service found in the local traffic.
// Takes no command line and ends with exit code 0 in every case.
#include "app/MainForm.h"
#include "platform/InstanceLock.h"
#include "platform/SecureEnvironment.h"
#include "platform/qt/QuitSignals.h"

#include <QApplication>

int main(int argc, char** argv) {
    murmel::DropLibraryPathsWhenPrivileged();
    // One copy at a time: a second start ends at once, without a window and without a word.
    murmel::TInstanceLock instance;
    if (!instance.TryAcquire("Murmel_Capture"))
        return 0;

    // Only the program's name reaches Qt: none of its command-line options (a platform plugin, a
    // plugin folder) may be chosen by whoever starts the viewer. Qt keeps a reference to both.
    static char programName[] = "murmel-view";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("murmel-view"));
    QApplication::setDesktopFileName(QStringLiteral("murmel-view"));
    {
        // SIGINT and SIGTERM close the window as the user would: placement saved, capture
        // stopped. The handler outlives the window, so a signal during its destruction (while
        // Stop waits, or an error box is up) still ends the program with exit code 0.
        murmel::TQuitSignals quitSignals(nullptr);
        murmel::TForm1 form;
        quitSignals.SetWindow(&form);
        form.show();
        QApplication::exec();
    }
    return 0;
}
