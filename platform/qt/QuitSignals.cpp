#include "platform/qt/QuitSignals.h"

#include "platform/Exception.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace murmel {

namespace {

// The pipe lives as long as the process: closing it could let a handler that is just running
// write its byte into whatever file later reuses the descriptor.
std::atomic<int> PipeWrite{-1};
int PipeRead = -1;
std::atomic<bool> InstanceExists{false};

static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void OnQuitSignal(int signalNumber) {
    const int savedErrno = errno;
    const int fd = PipeWrite.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request; losing this byte loses nothing.
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

bool EnsurePipe() {
    if (PipeRead >= 0)
        return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    PipeRead = fds[0];
    PipeWrite.store(fds[1]);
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
    if (InstanceExists.exchange(true))
        throw Exception("QuitSignals00");
    if (!EnsurePipe()) {
        InstanceExists = false;
        throw Exception("QuitSignals01");
    }
    FNotifier = new QSocketNotifier(PipeRead, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TQuitSignals::ReadPipe);
    if (!Install(SIGINT, FOldInt)) {
        InstanceExists = false;
        throw Exception("QuitSignals01");
    }
    if (!Install(SIGTERM, FOldTerm)) {
        ::sigaction(SIGINT, &FOldInt, nullptr);
        InstanceExists = false;
        throw Exception("QuitSignals01");
    }
}

TQuitSignals::~TQuitSignals() {
    ::sigaction(SIGINT, &FOldInt, nullptr);
    ::sigaction(SIGTERM, &FOldTerm, nullptr);
    // Bytes of signals that came in too late for this instance must not close the next one's
    // window.
    unsigned char buffer[64];
    while (::read(PipeRead, buffer, sizeof buffer) > 0) {
    }
    InstanceExists = false;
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

void TQuitSignals::ReadPipe() {
    unsigned char buffer[64];
    ssize_t n;
    bool requested = false;
    while ((n = ::read(PipeRead, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit QuitRequested(buffer[i]);
        requested = true;
    }
    if (!requested)
        return;
    if (!FWindow) {
        FCloseWanted = true;
    } else if (FWindow->isVisible()) {
        // The same road as the user's close: the window's close handling and its placement
        // save run as for a click on the close button. Signals that came together close once.
        FWindow->close();
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
        // The window's close is under way already and waits for a modal box, such as the
        // error box of a failed placement save: a further signal answers it, so the program
        // always gets out.
        modal->close();
    }
}

} // namespace murmel
