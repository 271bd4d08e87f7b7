#pragma once
// The running viewer's ear for a second start: watches the instance lock's call socket and
// brings the window to the front when a second copy asks it to ("raise").
//
// User-interface thread.
#include <QObject>

class QSocketNotifier;
class QWinEventNotifier;

namespace murmel {

class TForm1;
class TInstanceLock;

class TInstanceCalls : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kRaise = "raise";
    // Windows: "open " and a capture file's absolute name, to be shown in front and read.
    static constexpr const char* kOpen = "open ";

    // Watches lock's call socket when it listens (ListenForCalls); does nothing otherwise. Both
    // must outlive this object.
    TInstanceCalls(TInstanceLock& lock, TForm1& window);

    bool Listening() const { return FNotifier != nullptr; }

private:
    void Answer();

    TInstanceLock& FLock;
    TForm1& FWindow;
#ifdef _WIN32 // InstanceCallsWin.cpp: the call pipe's event
    QWinEventNotifier* FNotifier = nullptr;
#else
    QSocketNotifier* FNotifier = nullptr;
#endif
};

} // namespace murmel
