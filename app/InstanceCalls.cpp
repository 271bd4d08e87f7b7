#include "app/InstanceCalls.h"

#include "app/MainForm.h"
#include "app/StatusLabel.h"
#include "platform/InstanceLock.h"

#include <QByteArray>
#include <QFile>
#include <QMetaObject>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace murmel {

namespace {

constexpr std::string_view kOpenPrefix = "open ";

} // namespace

std::string TInstanceCalls::OpenMessage(const QString& path) {
    // Escaped, a name with a line break or any other byte still fits one line.
    return std::string(kOpenPrefix) + QFile::encodeName(path).toPercentEncoding("/").toStdString();
}

std::optional<QString> TInstanceCalls::OpenedPath(std::string_view message) {
    if (message.substr(0, kOpenPrefix.size()) != kOpenPrefix ||
        message.size() == kOpenPrefix.size())
        return std::nullopt;
    message.remove_prefix(kOpenPrefix.size());
    const QByteArray name = QByteArray::fromPercentEncoding(
        QByteArray(message.data(), static_cast<qsizetype>(message.size())));
    if (name.isEmpty() || name.front() != '/' || name.contains('\0'))
        return std::nullopt;
    return QFile::decodeName(name);
}

TInstanceCalls::TInstanceCalls(TInstanceLock& lock, TForm1& window) : FLock(lock), FWindow(window) {
    if (FLock.CallSocket() < 0 || ::pipe2(FWake, O_CLOEXEC) != 0)
        return;
    FThread = std::thread([this] { Run(); });
}

TInstanceCalls::~TInstanceCalls() {
    if (FThread.joinable()) {
        (void)!::write(FWake[1], "x", 1);
        FThread.join();
    }
    for (int fd : FWake)
        if (fd >= 0)
            ::close(fd);
}

void TInstanceCalls::Run() {
    for (;;) {
        pollfd watch[] = {{FWake[0], POLLIN, 0}, {FLock.CallSocket(), POLLIN, 0}};
        if (::poll(watch, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watch[0].revents != 0)
            return;
        // Every caller waiting now; the socket does not block.
        while (std::optional<TInstanceCall> call = FLock.TakeCall()) {
            auto shared = std::make_shared<TInstanceCall>(std::move(*call));
            // Dropped unanswered (the caller then hears nobody) if the window goes first.
            QMetaObject::invokeMethod(
                this, [this, shared] { Carry(shared); }, Qt::QueuedConnection);
        }
    }
}

void TInstanceCalls::Carry(const std::shared_ptr<TInstanceCall>& call) {
    const std::string& message = call->Message();
    if (message == kRaise) {
        FWindow.BringToFront();
        call->Answer(kAnswerOk);
        return;
    }
    const std::optional<QString> path = OpenedPath(message);
    if (!path) {
        call->Answer("unknown request");
        return;
    }
    FWindow.BringToFront();
    if (FWindow.OpenCapture(*path)) {
        call->Answer(kAnswerOk);
        return;
    }
    // The status line says why; the caller says it too.
    // At most 4 bytes a character: the answer stays one line of its bounded length.
    const QByteArray reason =
        FWindow.StatusText->text().simplified().left(TInstanceLock::kMaxCallLength / 4).toUtf8();
    call->Answer(reason.isEmpty() ? std::string_view("not opened")
                                  : std::string_view(reason.constData(), reason.size()));
}

} // namespace murmel
