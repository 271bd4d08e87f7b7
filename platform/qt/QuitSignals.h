#pragma once
// Turns SIGINT, SIGTERM and SIGHUP into a close of one window, exactly as if the user had closed
// it, so an interrupted program still saves its placement and stops its capture on the way out.
//
// The signal handler only writes the signal's number into a pipe (async-signal-safe, from
// whatever thread the kernel picks); a socket notifier on the user-interface thread reads it and
// closes the window there, once the event loop runs. A signal that comes while the window is
// hidden already (its close is under way, say with the error box of a failed placement save
// up) closes the modal box instead, so a further signal always gets the program out.
//
// A program that must end soon after a signal in any case (the viewer) also calls ExitWithin():
// a watchdog thread, woken by the handler itself, ends the process with exit code 0 once the
// time is up, even when the user-interface thread is held up.
//
// Signal dispositions are process-wide: one instance at a time. Construct and destroy it on the
// user-interface thread, after the QApplication and before the window, so that it outlives the
// window's destruction: the destructor puts the previous dispositions back, and from then on a
// signal ends the process the default way.
#include <QObject>
#include <QPointer>

#include <csignal>

class QSocketNotifier;
class QWidget;

namespace murmel {

class TQuitSignals : public QObject {
    Q_OBJECT

public:
    // Throws murmel::Exception ("QuitSignals00") when another instance exists, "QuitSignals01"
    // when the pipe or the handlers cannot be set up.
    // The window may be given later (null: nothing to close yet); a signal that comes before
    // closes it then, once the event loop runs.
    explicit TQuitSignals(QWidget* window, QObject* parent = nullptr);
    ~TQuitSignals() override;

    void SetWindow(QWidget* window);

    // From the first signal on, the process ends with exit code 0 after at most this many
    // milliseconds, however far its shutdown got. Once per process; later calls do nothing.
    void ExitWithin(int milliseconds);

signals:
    // Emitted on the user-interface thread for each signal, just before the window is closed.
    void QuitRequested(int signalNumber);

private:
    QPointer<QWidget> FWindow;
    QSocketNotifier* FNotifier = nullptr;
    bool FCloseWanted = false; // a signal came while there was no window
#ifndef _WIN32                 // QuitSignalsWin.cpp: Windows sends a window no signals
    struct sigaction FOldInt {};
    struct sigaction FOldTerm {};
    struct sigaction FOldHup {};
#endif

    void ReadPipe();
};

// Any thread. Whether a quit signal came since the last TQuitSignals was made: from then on nothing
// may wait for the user (a failure is told on standard error instead of a box).
bool QuitSignalArrived();

} // namespace murmel
