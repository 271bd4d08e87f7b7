#include "platform/qt/QuitSignals.h"

#include "platform/Exception.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace murmel {

namespace {

// The pipe lives as long as the process: closing it could let a handler that is just running
// write its byte into whatever file later reuses the descriptor.
std::atomic<int> gPipeWrite{-1};
int gPipeRead = -1;
std::atomic<bool> gInstanceExists{false};
std::atomic<bool> gSignalArrived{false};
// The watchdog's wake-up pipe, written by the handler; -1 while there is no watchdog.
std::atomic<int> gWatchdogWrite{-1};

static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "written in a signal handler");

extern "C" void OnQuitSignal(int signalNumber) {
    const int savedErrno = errno;
    gSignalArrived.store(true, std::memory_order_relaxed);
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request; losing this byte loses nothing.
    if (const int fd = gPipeWrite.load(std::memory_order_relaxed); fd >= 0) [[maybe_unused]]
        ssize_t written = ::write(fd, &byte, 1);
    if (const int fd = gWatchdogWrite.load(std::memory_order_relaxed); fd >= 0) [[maybe_unused]]
        ssize_t written = ::write(fd, &byte, 1);
    errno = savedErrno;
}

// Sleeps until the first signal, then gives the program its time and ends it.
void Watchdog(int readFd, int milliseconds) {
    pollfd fd = {readFd, POLLIN, 0};
    while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    ::_exit(0);
}

bool EnsurePipe() {
    if (gPipeRead >= 0)
        return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    gPipeRead = fds[0];
    gPipeWrite.store(fds[1]);
    return true;
}

bool Install(int signalNumber, struct sigaction& old) {
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signalNumber, &action, &old) == 0;
}

} // namespace

TQuitSignals::TQuitSignals(QWidget* window, QObject* parent) : QObject(parent), FWindow(window) {
    if (gInstanceExists.exchange(true))
        throw Exception("QuitSignals00");
    if (!EnsurePipe()) {
        gInstanceExists = false;
        throw Exception("QuitSignals01");
    }
    gSignalArrived.store(false);
    FNotifier = new QSocketNotifier(gPipeRead, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TQuitSignals::ReadPipe);
    if (!Install(SIGINT, FOldInt)) {
        gInstanceExists = false;
        throw Exception("QuitSignals01");
    }
    if (!Install(SIGTERM, FOldTerm)) {
        ::sigaction(SIGINT, &FOldInt, nullptr);
        gInstanceExists = false;
        throw Exception("QuitSignals01");
    }
    if (!Install(SIGHUP, FOldHup)) {
        ::sigaction(SIGINT, &FOldInt, nullptr);
        ::sigaction(SIGTERM, &FOldTerm, nullptr);
        gInstanceExists = false;
        throw Exception("QuitSignals01");
    }
}

TQuitSignals::~TQuitSignals() {
    ::sigaction(SIGINT, &FOldInt, nullptr);
    ::sigaction(SIGTERM, &FOldTerm, nullptr);
    ::sigaction(SIGHUP, &FOldHup, nullptr);
    // Bytes of signals that came in too late for this instance must not close the next one's
    // window.
    unsigned char buffer[64];
    while (::read(gPipeRead, buffer, sizeof buffer) > 0) {
    }
    gInstanceExists = false;
}

void TQuitSignals::SetWindow(QWidget* window) {
    FWindow = window;
    if (FWindow && FCloseWanted) {
        // Asked for before there was a window: closed as soon as the loop runs, after its show.
        FCloseWanted = false;
        QTimer::singleShot(0, FWindow, [window = FWindow] {
            if (window)
                window->close();
        });
    }
}

void TQuitSignals::ExitWithin(int milliseconds) {
    if (gWatchdogWrite.load() >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The thread lives as long as the process and holds nothing that needs cleaning up.
    std::thread(Watchdog, fds[0], milliseconds < 0 ? 0 : milliseconds).detach();
    gWatchdogWrite.store(fds[1]);
    // A signal that came before the watchdog existed starts its time now.
    if (gSignalArrived.load()) {
        const unsigned char byte = 0;
        [[maybe_unused]] ssize_t written = ::write(fds[1], &byte, 1);
    }
}

bool QuitSignalArrived() {
    return gSignalArrived.load();
}

void TQuitSignals::ReadPipe() {
    unsigned char buffer[64];
    ssize_t n;
    bool requested = false;
    while ((n = ::read(gPipeRead, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit QuitRequested(buffer[i]);
        requested = true;
    }
    if (!requested)
        return;
    if (!FWindow) {
        FCloseWanted = true;
    } else {
        // What the window system already did to the window (a minimise, a move by the window
        // manager) may still wait in the queue behind the signal: taken in first, so the
        // placement saved is the one the user saw. A signal read meanwhile closes the window in
        // its own turn.
        QGuiApplication::sync();
        // The same road as the user's close: the window's close handling and its placement
        // save run as for a click on the close button. Signals that came together close once.
        if (FWindow && FWindow->isVisible())
            FWindow->close();
    }
    // A modal box (the error box of a failed placement save, say) would hold up the close
    // or the shutdown behind it: the signal answers every one of them.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal)
            break; // refused to close: the watchdog, where there is one, ends the process
    }
}

} // namespace murmel
