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
    if (!instance.TryAcquire("Murmel_Capture")) return 0;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("murmel-view"));
    QApplication::setDesktopFileName(QStringLiteral("murmel-view"));
    {
        murmel::TForm1 form;
        // SIGINT and SIGTERM close the window as the user would: placement saved, capture stopped.
        murmel::TQuitSignals quitSignals(&form);
        form.show();
        QApplication::exec();
    }
    return 0;
}
