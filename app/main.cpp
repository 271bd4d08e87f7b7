// murmel-view: one window that shows the chat of a chat service found in the local traffic.
// Takes --help, --version and a capture file to read into the log at once (as File > Open
// capture... does). Ends with exit code 0 once the window has run (and for a second copy), 1 when
// no window can be shown or a second copy's file is not opened by the first, 2 for an unknown
// argument.
#include "app/InstanceCalls.h"
#include "app/MainForm.h"
#include "app/Translation.h"
#include "platform/HelpOrVersion.h"
#include "platform/InstanceLock.h"
#include "platform/SecureEnvironment.h"
#include "platform/qt/QuitSignals.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace {

const char kUsage[] =
    "Usage: murmel-view [--help] [--version] [FILE]\n"
    "Shows the chat messages of a chat service, found in this computer's network traffic by "
    "the\n"
    "marker text \"CHAT_\", as a live, colored log in one window.\n"
    "\n"
    "  FILE       a capture file (pcap or pcapng) to read into the log at once\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
#ifdef _WIN32 // no helper, other settings folder, the driver's library at its fixed place
    "Only one copy runs per user; starting a second one brings its window to the front, and\n"
    "a second one with a FILE has the running window read it.\n"
    "Capturing needs the packet driver Npcap (https://npcap.com).\n"
    "The window's placement and view settings are kept in murmel-view.INI beside the program,\n"
    "or in %APPDATA%\\murmel-view\\murmel-view.INI where that folder cannot be written.\n"
    "\n"
    "Environment:\n"
    "  MURMEL_CODEPAGE      949 (default), 932, 936, 950 or 1252: the chat's code page\n";
#else
    "Only one copy runs per user; starting a second one brings its window to the front, and\n"
    "a second one with a FILE has the running window read it (exit status 1 when it cannot).\n"
    "Capturing goes through "
    "the capture helper murmel-capture, the only program that holds the capture right.\n"
    "The window's placement and view settings are kept in murmel-view.INI beside the program,\n"
    "or in ~/.config/murmel-view/murmel-view.INI where that folder cannot be written.\n"
    "\n"
    "Environment:\n"
    "  DISPLAY, WAYLAND_DISPLAY  the desktop the window is shown on (one of them is needed)\n"
    "  MURMEL_CODEPAGE      949 (default), 932, 936, 950 or 1252: the chat's code page\n"
    "  MURMEL_PCAP_LIBRARY  the libpcap library to load instead of libpcap.so.1\n"
    "  XDG_CONFIG_HOME      the folder of the per-user settings (default ~/.config)\n";
#endif

[[maybe_unused]] bool Set(const char* name) { // the display check (not on Windows)
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt ends a program whose platform plugin cannot start (no X server at DISPLAY, an unknown
// QT_QPA_PLATFORM) with abort(); while the application is being made, that becomes a line on
// standard error and exit code 1.
QtMessageHandler gQtHandler = nullptr;
void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (gQtHandler)
            gQtHandler(type, context, text);
        return;
    }
    // Qt's own lines before this one name the plugin and why; its advice to reinstall is wrong
    // for a display that is not there.
    auto shown = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value ? value : "(unset)";
    };
    std::fprintf(stderr,
                 "murmel-view: no window can be shown: Qt's platform plugin did not start "
                 "(DISPLAY=%s, WAYLAND_DISPLAY=%s, QT_QPA_PLATFORM=%s)\n",
                 shown("DISPLAY"), shown("WAYLAND_DISPLAY"), shown("QT_QPA_PLATFORM"));
    static_cast<void>(text);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv) {
    murmel::DropLibraryPathsWhenPrivileged();
    const char* captureFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (const std::optional<int> status =
                murmel::AnswerHelpOrVersion(arg, "murmel-view", kUsage))
            return *status;
        if (captureFile == nullptr && !arg.empty() && arg.front() != '-') {
            captureFile = argv[i];
            continue;
        }
        std::fprintf(stderr, "murmel-view: unknown argument '%s'\n%s", argv[i], kUsage);
        return 2;
    }
#ifndef _WIN32 // a Windows program always has its desktop
    // Without a desktop Qt would abort; a platform chosen by QT_QPA_PLATFORM (offscreen, vnc)
    // needs none, and one that fails is caught below.
    if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
        std::fputs("murmel-view: no display: neither DISPLAY nor WAYLAND_DISPLAY is set (start it "
                   "from a desktop session)\n",
                   stderr);
        return 1;
    }
#endif
    // One copy at a time: a second start asks the first to show itself and ends at once, without
    // a window. The first listens from here on; a call waits in the socket until its window is up.
    murmel::TInstanceLock instance;
    if (!instance.TryAcquire("Murmel_Capture")) {
        std::string error;
#ifdef _WIN32 // the running copy opens the file (a Windows call may be long enough for its name)
        std::string message = murmel::TInstanceCalls::kRaise;
        if (captureFile != nullptr)
            message = murmel::TInstanceCalls::kOpen +
                      QFileInfo(QFile::decodeName(captureFile)).absoluteFilePath().toStdString();
        if (!murmel::TInstanceLock::Call("Murmel_Capture", message, error))
            std::fprintf(stderr,
                         "murmel-view: runs already; it could not be brought to the front (%s)\n",
                         error.c_str());
#else
        if (captureFile == nullptr) {
            if (!murmel::TInstanceLock::Call("Murmel_Capture", murmel::TInstanceCalls::kRaise,
                                             error))
                std::fprintf(
                    stderr,
                    "murmel-view: runs already; it could not be brought to the front (%s)\n",
                    error.c_str());
            return 0;
        }
        // The running window reads the file instead, as its File > Open would; a file it cannot
        // take is this start's failure, said here as well as on its status line.
        const QString path = QFileInfo(QFile::decodeName(captureFile)).absoluteFilePath();
        const std::optional<std::string> answer = murmel::TInstanceLock::Ask(
            "Murmel_Capture", murmel::TInstanceCalls::OpenMessage(path), error);
        if (!answer) {
            std::fprintf(stderr, "murmel-view: runs already; %s could not be handed to it (%s)\n",
                         captureFile, error.c_str());
            return 1;
        }
        if (*answer != murmel::TInstanceCalls::kAnswerOk) {
            std::fprintf(stderr, "murmel-view: the running window does not open %s: %s\n",
                         captureFile, answer->c_str());
            return 1;
        }
#endif
        return 0;
    }
    // Unguarded (say, the private folder's name in /tmp was taken by another user): the window
    // still runs, and the reason is told.
    if (!instance.Held())
        std::fprintf(stderr, "murmel-view: runs without the one-copy guard (%s)\n",
                     instance.LastError().c_str());
    else if (instance.ListenForCalls() < 0)
        std::fprintf(stderr,
                     "murmel-view: a second start cannot bring this window to the front (%s)\n",
                     instance.LastError().c_str());

    // Only the program's name reaches Qt: none of its command-line options (a platform plugin, a
    // plugin folder) may be chosen by whoever starts the viewer. Qt keeps a reference to both.
    static char programName[] = "murmel-view";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr};
    gQtHandler = qInstallMessageHandler(StartupMessage);
    QApplication application(qtArgc, qtArgv);
    qInstallMessageHandler(gQtHandler);
    QApplication::setApplicationName(QStringLiteral("murmel-view"));
    QApplication::setDesktopFileName(QStringLiteral("murmel-view"));
    // The window speaks the user's language: Korean under a Korean locale, English otherwise.
    if (QString error; !murmel::InstallTranslation(application, QLocale::system(), error))
        std::fprintf(stderr, "murmel-view: no translation (%s)\n", error.toLocal8Bit().constData());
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
        murmel::TInstanceCalls calls(instance, form);
        form.show();
        // Read like a dropped file: a file that cannot be read says why on the status line.
        if (captureFile != nullptr)
            form.OpenCapture(QFile::decodeName(captureFile));
        QApplication::exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "murmel-view: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "murmel-view: unexpected failure\n");
    }
    return 0;
}
