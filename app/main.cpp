// murmel-view: one window that shows the chat of a chat service found in the local traffic.
// Takes no command line and ends with exit code 0 in every case.
#include "app/MainForm.h"
#include "platform/InstanceLock.h"
#include "platform/SecureEnvironment.h"
#include "platform/qt/QuitSignals.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <optional>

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
    try {
        // SIGINT, SIGTERM and SIGHUP close the window as the user would: placement saved,
        // capture stopped. The handler outlives the window, so a signal during its destruction
        // (while Stop waits, or an error box is up) still ends the program, with exit code 0
        // within the watchdog's time whatever holds it up. Without the handler the window still
        // works; a signal then ends the program the default way.
        std::optional<murmel::TQuitSignals> quitSignals;
        try {
            quitSignals.emplace(nullptr);
            // Well inside the second a signal is promised to take, with room for the exit itself
            // on a loaded machine.
            quitSignals->ExitWithin(600);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "murmel-view: no signal handling (%s)\n", failure.what());
        }
        murmel::TForm1 form;
        if (quitSignals)
            quitSignals->SetWindow(&form);
        form.show();
        QApplication::exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "murmel-view: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "murmel-view: unexpected failure\n");
    }
    return 0;
}
