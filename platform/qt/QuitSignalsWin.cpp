// Windows: a program with a window gets no SIGINT, SIGTERM or SIGHUP. A close from outside
// (taskkill, the end of the session) reaches the window as WM_CLOSE or WM_ENDSESSION, which Qt
// turns into the same close as the user's; so this object only keeps its one-instance rule and
// never reports a signal.
#include "platform/qt/QuitSignals.h"

#include "platform/Exception.h"

#include <QWidget>

#include <atomic>

namespace murmel {

namespace {

std::atomic<bool> gInstanceExists{false};

} // namespace

TQuitSignals::TQuitSignals(QWidget* window, QObject* parent) : QObject(parent), FWindow(window) {
    if (gInstanceExists.exchange(true))
        throw Exception("QuitSignals00");
}

TQuitSignals::~TQuitSignals() {
    gInstanceExists = false;
}

void TQuitSignals::SetWindow(QWidget* window) {
    FWindow = window;
}

void TQuitSignals::ExitWithin(int milliseconds) {
    static_cast<void>(milliseconds);
}

bool QuitSignalArrived() {
    return false;
}

void TQuitSignals::ReadPipe() {}

} // namespace murmel

// The header beside the POSIX file is moc'd for that file only.
#include "moc_QuitSignals.cpp"
