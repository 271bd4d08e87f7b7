// Windows: the instance lock's call pipe signals an event when a second copy connects; Qt's
// event notifier watches it on the user-interface thread.
#include "app/InstanceCalls.h"

#include "app/MainForm.h"
#include "platform/InstanceLock.h"

#include <QWinEventNotifier>

#include <string_view>

#include <windows.h>

namespace murmel {

TInstanceCalls::TInstanceCalls(TInstanceLock& lock, TForm1& window) : FLock(lock), FWindow(window) {
    if (FLock.CallSocket() < 0)
        return;
    FNotifier = new QWinEventNotifier(LongToHandle(FLock.CallSocket()), this);
    connect(FNotifier, &QWinEventNotifier::activated, this, &TInstanceCalls::Answer);
}

void TInstanceCalls::Answer() {
    while (const std::optional<std::string> message = FLock.AcceptCall()) {
        const std::string_view text = *message;
        if (text == kRaise) {
            FWindow.BringToFront();
        } else if (text.starts_with(kOpen)) {
            FWindow.BringToFront();
            // Read like a dropped file: one that cannot be read says why on the status line.
            FWindow.OpenCapture(QString::fromUtf8(text.substr(std::string_view(kOpen).size())));
        }
    }
}

} // namespace murmel

// The header beside the POSIX file is moc'd for that file only.
#include "moc_InstanceCalls.cpp"
