#include "app/InstanceCalls.h"

#include "app/MainForm.h"
#include "platform/InstanceLock.h"

#include <QSocketNotifier>

namespace murmel {

TInstanceCalls::TInstanceCalls(TInstanceLock& lock, TForm1& window) : FLock(lock), FWindow(window) {
    if (FLock.CallSocket() < 0)
        return;
    FNotifier = new QSocketNotifier(FLock.CallSocket(), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TInstanceCalls::Answer);
}

void TInstanceCalls::Answer() {
    // Every caller waiting now; the socket does not block.
    while (const std::optional<std::string> message = FLock.AcceptCall())
        if (*message == kRaise)
            FWindow.BringToFront();
}

} // namespace murmel
