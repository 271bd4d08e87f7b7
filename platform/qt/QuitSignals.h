#pragma once
// Turns SIGINT and SIGTERM into a close of one window, exactly as if the user had closed it, so
// an interrupted program still saves its placement and stops its capture on the way out.
//
// The signal handler only writes the signal's number into a pipe (async-signal-safe, from
// whatever thread the kernel picks); a socket notifier on the user-interface thread reads it and
// closes the window there.
//
// Signal dispositions are process-wide: one instance at a time. Construct and destroy it on the
// user-interface thread; the destructor puts the previous dispositions back.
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
    explicit TQuitSignals(QWidget* window, QObject* parent = nullptr);
    ~TQuitSignals() override;

signals:
    // Emitted on the user-interface thread for each signal, just before the window is closed.
    void QuitRequested(int signalNumber);

private:
    QPointer<QWidget> FWindow;
    QSocketNotifier* FNotifier = nullptr;
    struct sigaction FOldInt {};
    struct sigaction FOldTerm {};

    void ReadPipe();
};

} // namespace murmel
