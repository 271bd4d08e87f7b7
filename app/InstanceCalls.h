#pragma once
// The running viewer's ear for a second start: answers the instance lock's call socket. A second
// copy asks it to come to the front ("raise") or to open a capture file as File > Open would
// ("open " and the file's absolute name, percent-escaped).
//
// Threads: a call thread of its own accepts the callers and reads their requests (one deadline
// per request, so a caller that sends slowly holds up nothing but that thread); each request is
// handed to the user-interface thread by a queued call, which carries it out and answers without
// waiting for the caller. Made and destroyed on the user-interface thread; the destructor ends
// the call thread.
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class QWinEventNotifier;

namespace murmel {

class TForm1;
class TInstanceCall;
class TInstanceLock;

class TInstanceCalls : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kRaise = "raise";
    static constexpr const char* kAnswerOk = "ok";
    // Windows: "open " and a capture file's absolute name, to be shown in front and read.
    static constexpr const char* kOpen = "open ";

    // The request to open path (made absolute by the caller, whose folder is not the holder's).
    static std::string OpenMessage(const QString& path);
    // The file name of an open request; no value for any other message.
    static std::optional<QString> OpenedPath(std::string_view message);

    // Answers lock's call socket when it listens (ListenForCalls); does nothing otherwise. Both
    // must outlive this object.
    TInstanceCalls(TInstanceLock& lock, TForm1& window);
#ifdef _WIN32
    bool Listening() const {
        return FNotifier != nullptr;
    }

private:
    void Answer();
#else
    ~TInstanceCalls() override;

    bool Listening() const {
        return FThread.joinable();
    }

private:
    void Run(); // the call thread
    void Carry(const std::shared_ptr<TInstanceCall>& call);
#endif

    TInstanceLock& FLock;
    TForm1& FWindow;
#ifdef _WIN32 // InstanceCallsWin.cpp: the call pipe's event, on the user-interface thread
    QWinEventNotifier* FNotifier = nullptr;
#else
    int FWake[2] = {-1, -1}; // a byte written to FWake[1] ends the call thread
    std::thread FThread;
#endif
};

} // namespace murmel
