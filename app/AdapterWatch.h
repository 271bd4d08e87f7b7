#pragma once
// Tells when the system's adapters change: one appears or goes, goes up or down, gets or loses an
// address. Reads the kernel's route messages (a netlink socket, no right needed) and reports a
// burst of them once, a moment after it ends, so that a list is not made anew for each message.
// Without a netlink socket it reports nothing and F5 still lists anew.
//
// User-interface thread.
#include <QObject>

class QSocketNotifier;
class QTimer;

namespace murmel {

class TAdapterWatch : public QObject {
    Q_OBJECT

public:
    explicit TAdapterWatch(QObject* parent = nullptr);
    ~TAdapterWatch() override;

    // Whether the kernel's messages are being read.
#ifdef _WIN32 // AdapterWatchWin.cpp: the system's interface notification
    bool Watching() const {
        return FRegistered;
    }
    // What the system's notification calls, on a thread of its own (any thread may call it):
    // starts the settle timer on the user-interface thread. Never called once the watch is
    // destroyed (its destructor cancels the notification, which waits for a running call).
    void SystemChanged();
#else
    bool Watching() const {
        return FSocket >= 0;
    }
#endif

    // The quiet time after the last message before Changed fires.
    static constexpr int kSettleMs = 150;

Q_SIGNALS:
    void Changed();

private:
    void ReadMessages();

    int FSocket = -1;
    QSocketNotifier* FNotifier = nullptr;
    QTimer* FSettle = nullptr;
#ifdef _WIN32
    void* FNotification = nullptr;
    bool FRegistered = false;
#endif
};

} // namespace murmel
