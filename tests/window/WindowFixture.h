#pragma once
// The window tests' fixture: a fresh real main window per test, records made by hand for the
// packet handler, a TCP chat service on 127.0.0.1, and readers of what the log view holds.
#include "app/MainForm.h"
#include "logview/LogListTm.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace murmel::test {

// "CHAT_PRINT_MSG" with ten blank-ended fields, field 5 and field 7 as given, then "--" and the
// message: it shows as "<field7>(<field5>) : <message>".
inline std::string ChatLine(const std::string& field5, const std::string& field7,
                            const std::string& message) {
    return "CHAT_PRINT_MSG 1 2 3 4 " + field5 + " 6 " + field7 + " 8 9 hidden--" + message;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(PlacementFile());
        FForm = std::make_unique<TForm1>();
    }
    void TearDown() override {
        FForm.reset();
        QFile::remove(PlacementFile());
    }

    static QString PlacementFile() { return QCoreApplication::applicationFilePath() + ".INI"; }

    TForm1& Form() { return *FForm; }

    // A record as the capture component builds it for a UDP datagram from sourcePort.
    TPacketInfo UdpRecord(std::uint16_t sourcePort, std::string payload) {
        const std::string& kept = FPayloads.emplace_back(std::move(payload));
        TPacketInfo info;
        info.EtherType = 0x0800;
        info.IpProtocol = 17;
        info.SourcePort = sourcePort;
        info.DestPort = 9;
        info.PayloadLen = static_cast<int>(kept.size());
        info.Payload = kept;
        return info;
    }

    void LockOnPort(TForm1& form, std::uint16_t port) {
        form.MonitorPacketEvent(form.PacketMonitor(), UdpRecord(port, "CHAT_LOGIN"));
        QCoreApplication::processEvents();
    }

    static int LoopbackRow(TForm1& form) {
        if (!form.PacketMonitor())
            return -1;
        const auto& names = form.PacketMonitor()->AdapterNameList();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == "lo")
                return static_cast<int>(i);
        return -1;
    }

    // The segments of line i joined, as the store reads them back.
    static std::string LineText(TForm1& form, int index) {
        TStringListColor& items = form.ChatOutput->Items();
        std::scoped_lock lock(items);
        std::string text;
        for (int s = 0; s < items.GetSegmentCount(index); ++s)
            text += items.GetSegmentText(index, s);
        return text;
    }
    static std::string LastLineText(TForm1& form) {
        const int count = form.ChatOutput->Items().LockedCount();
        return count > 0 ? LineText(form, count - 1) : std::string();
    }
    static bool HasLine(TForm1& form, const std::string& text) {
        const int count = form.ChatOutput->Items().LockedCount();
        for (int i = 0; i < count; ++i)
            if (LineText(form, i) == text)
                return true;
        return false;
    }

    static QImage PaintedView(TForm1& form) { return form.ChatOutput->grab().toImage(); }

    // Whether some pixel is close to color: text is drawn smoothed, so its edges blend.
    static bool ContainsColor(const QImage& image, QColor color, int tolerance = 48) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.red() - color.red()) <= tolerance &&
                    std::abs(pixel.green() - color.green()) <= tolerance &&
                    std::abs(pixel.blue() - color.blue()) <= tolerance)
                    return true;
            }
        return false;
    }

    // Whether this process may capture: the right to open a packet socket.
    static bool CanCaptureOn(const char*) {
        int fd = socket(AF_PACKET, SOCK_RAW, 0);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }

private:
    std::unique_ptr<TForm1> FForm;
    std::deque<std::string> FPayloads;
};

// A chat service on 127.0.0.1: a listening server, one client connected to it. Send writes from
// the server side, so the stream's source port is ServerPort.
class TLoopbackChat {
public:
    TLoopbackChat() {
        FListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (FListener < 0 || bind(FListener, Addr(address), sizeof address) != 0 ||
            listen(FListener, 1) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t length = sizeof address;
        getsockname(FListener, Addr(address), &length);
        FPort = ntohs(address.sin_port);
        FClient = socket(AF_INET, SOCK_STREAM, 0);
        if (FClient < 0 || connect(FClient, Addr(address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to 127.0.0.1");
        FServer = accept(FListener, nullptr, nullptr);
        if (FServer < 0)
            throw std::runtime_error("cannot accept on 127.0.0.1");
    }
    ~TLoopbackChat() {
        for (int fd : {FServer, FClient, FListener})
            if (fd >= 0)
                close(fd);
    }
    TLoopbackChat(const TLoopbackChat&) = delete;
    TLoopbackChat& operator=(const TLoopbackChat&) = delete;

    std::uint16_t ServerPort() const { return FPort; }

    void Send(const std::string& bytes) {
        if (send(FServer, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send failed");
        Drain();
    }

private:
    static sockaddr* Addr(sockaddr_in& address) { return reinterpret_cast<sockaddr*>(&address); }
    // The client reads what came, so the server's buffers never fill up.
    void Drain() {
        char buffer[65536];
        while (recv(FClient, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    int FListener = -1, FClient = -1, FServer = -1;
    std::uint16_t FPort = 0;
};

// Sends a line until the window has locked on the chat's stream: the first ones may pass before
// the capture runs.
inline bool WaitForLock(TForm1& form, TLoopbackChat& chat, int milliseconds = 10000) {
    return QTest::qWaitFor(
        [&] {
            chat.Send("CHAT_LOGIN\r\n");
            return form.Label1->text() == QString::number(chat.ServerPort());
        },
        milliseconds);
}

} // namespace murmel::test
