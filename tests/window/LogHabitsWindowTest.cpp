// The log's chat habits in the window: the filter and the highlight words kept in section VIEW,
// View > Highlight words..., and the desktop notification of a highlighted line while the window
// is not active, received by a notification service of the test's own on a private D-Bus
// daemon.
#include "WindowFixture.h"

#include "app/HighlightWords.h"
#include "app/MainMenu.h"
#include "logview/LogListTm.h"
#include "platform/IniFile.h"
#include "platform/qt/FormPlacement.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace murmel::test {

// The freedesktop notification service, as far as Notify: it records every call.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct TCall {
        QString App, Summary, Body;
    };
    std::vector<TCall> Calls;

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString& app, uint, const QString&, const QString& summary,
                             const QString& body, const QStringList&, const QVariantMap&, int) {
        Calls.push_back({app, summary, body});
        return static_cast<uint>(Calls.size());
    }
};

namespace {

class LogHabitsWindowTest : public WindowTest {
protected:
    void Feed(TForm1& form, std::uint16_t port, const std::string& payload) {
        form.MonitorPacketEvent(form.PacketMonitor(), UdpRecord(port, payload));
    }
    static std::string ReadAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
    QString Ini() { return FDir.filePath(QStringLiteral("viewer.INI")); }
    TIniText Saved() { return TIniText::Parse(ReadAll(Ini())); }

    QTemporaryDir FDir;
};

// Under ThreadSanitizer the daemon is not started: QProcess starts it by a fork beside the
// window's threads, after which the sanitizer reports races on locks it no longer follows (the
// archive writer's, seen in CI); the main and asan stages run these cases.
#if defined(__SANITIZE_THREAD__)
constexpr bool kForkIsSafe = false;
#else
constexpr bool kForkIsSafe = true;
#endif

// A D-Bus daemon of the test's own, ended with the test.
class TPrivateBus {
public:
    TPrivateBus() {
        if (!kForkIsSafe)
            return;
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        FDaemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address")});
        if (!FDaemon.waitForStarted(10000))
            return;
        if (!QTest::qWaitFor([&] { return FDaemon.canReadLine(); }, 10000))
            return;
        Address = QString::fromUtf8(FDaemon.readLine()).trimmed();
    }
    ~TPrivateBus() {
        for (const QString& name : FNames)
            QDBusConnection::disconnectFromBus(name);
        FDaemon.kill();
        FDaemon.waitForFinished(10000);
    }
    // A connection to the bus under a name of its own.
    QDBusConnection Connect(const QString& name) {
        FNames << name;
        return QDBusConnection::connectToBus(Address, name);
    }
    QString Address;

private:
    QProcess FDaemon;
    QStringList FNames;
};

TEST_F(LogHabitsWindowTest, ViewSectionKeepsTheFilterAndTheHighlightWords) {
    ASSERT_TRUE(FDir.isValid());
    TForm1& first = Form();
    first.FormPlacement1->SetIniFileName(Ini());
    first.ChatOutput->ShowFilterBar();
    first.ChatOutput->FilterBar()->Edit()->setText(QString::fromUtf8("speaker:홍길동 안녕"));
    first.SetHighlightWords(QString::fromUtf8(" sword, 무르멜 "));
    EXPECT_EQ(Saved().ReadString("VIEW", "Filter", "?"), "speaker:홍길동 안녕");
    EXPECT_EQ(Saved().ReadString("VIEW", "HighlightWords", "?"), "sword, 무르멜");

    TForm1 second;
    second.FormPlacement1->SetIniFileName(Ini());
    second.RestoreViewSettings();
    EXPECT_FALSE(second.ChatOutput->FilterBar()->isHidden());
    EXPECT_EQ(second.ChatOutput->FilterBar()->Edit()->text(),
              QString::fromUtf8("speaker:홍길동 안녕"));
    EXPECT_EQ(second.ChatOutput->FilterText(), QString::fromUtf8("speaker:홍길동 안녕"));
    EXPECT_TRUE(second.ChatOutput->Filtered());
    EXPECT_EQ(second.ChatOutput->HighlightWords(), QString::fromUtf8("sword, 무르멜"));
    // Restoring writes nothing of its own.
    EXPECT_EQ(Saved().ReadString("VIEW", "Filter", "?"), "speaker:홍길동 안녕");

    // Closing the bar ends the filter, also for the next start; so do empty words.
    second.ChatOutput->HideFilterBar();
    second.SetHighlightWords(QString());
    EXPECT_EQ(Saved().ReadString("VIEW", "Filter", "?"), "");
    EXPECT_EQ(Saved().ReadString("VIEW", "HighlightWords", "?"), "");
    TForm1 third;
    third.FormPlacement1->SetIniFileName(Ini());
    third.RestoreViewSettings();
    EXPECT_TRUE(third.ChatOutput->FilterBar()->isHidden());
    EXPECT_FALSE(third.ChatOutput->Filtered());

    // A filter too long for a line of the file is not kept, and the rest of the section still is.
    third.ChatOutput->ShowFilterBar();
    third.ChatOutput->FilterBar()->Edit()->setText(QString(5000, QLatin1Char('x')));
    EXPECT_TRUE(third.ChatOutput->Filtered());
    third.ChatOutput->SetMaxCount(777);
    third.SaveViewSettings();
    EXPECT_EQ(Saved().ReadInteger("VIEW", "MaxCount", -1), 777);
    EXPECT_EQ(Saved().ReadString("VIEW", "Filter", "?"), "");
}

TEST_F(LogHabitsWindowTest, HighlightWordsDialogSetsTheWordsAndTellsHowTheyAreTold) {
    ASSERT_TRUE(FDir.isValid());
    TForm1& form = Form();
    form.FormPlacement1->SetIniFileName(Ini());
    TPrivateBus bus;
    if (bus.Address.isEmpty())
        GTEST_SKIP() << "no bus of the test's own (no dbus-daemon, or a ThreadSanitizer build)";
    QDBusConnection notifierBus = bus.Connect(QStringLiteral("murmel-test-dialog"));
    ASSERT_TRUE(notifierBus.isConnected());
    form.Notifier->SetBusName(QStringLiteral("murmel-test-dialog"));

    // Answers the dialog once it is up: what it says, then the words typed.
    auto answer = [&](const QString& typed, QString& said) {
        bool answered = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || answered)
                return;
            said = dialog->labelText();
            dialog->setTextValue(typed);
            answered = true;
            dialog->accept();
        });
        timer.start(20);
        form.MainMenu->HighlightWords->trigger();
        EXPECT_TRUE(answered);
    };
    QString said;
    answer(QString::fromUtf8("검, shield"), said);
    EXPECT_EQ(form.ChatOutput->HighlightWords(), QString::fromUtf8("검, shield"));
    EXPECT_EQ(Saved().ReadString("VIEW", "HighlightWords", "?"), "검, shield");
    // No service on this bus and no tray on this platform: the lines are only marked.
    EXPECT_EQ(form.Notifier->Way(), TDesktopNotifier::TWay::None);
    EXPECT_TRUE(said.contains(QStringLiteral("only marked"))) << said.toStdString();

    TFakeNotifications service;
    QDBusConnection serviceBus = bus.Connect(QStringLiteral("murmel-test-service"));
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                          &service, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(serviceBus.registerService(QString::fromLatin1(TDesktopNotifier::kService)));
    EXPECT_EQ(form.Notifier->Way(), TDesktopNotifier::TWay::Service);
    answer(QString::fromUtf8("검"), said);
    EXPECT_TRUE(said.contains(QStringLiteral("desktop notification"))) << said.toStdString();
}

TEST_F(LogHabitsWindowTest, AHighlightedLineIsToldToTheDesktopWhileTheWindowIsNotActive) {
    TPrivateBus bus;
    if (bus.Address.isEmpty())
        GTEST_SKIP() << "no bus of the test's own (no dbus-daemon, or a ThreadSanitizer build)";
    TFakeNotifications service;
    QDBusConnection serviceBus = bus.Connect(QStringLiteral("murmel-test-service"));
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                          &service, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(serviceBus.registerService(QString::fromLatin1(TDesktopNotifier::kService)));
    ASSERT_TRUE(bus.Connect(QStringLiteral("murmel-test-notifier")).isConnected());

    TForm1& form = Form();
    form.Notifier->SetBusName(QStringLiteral("murmel-test-notifier"));
    form.ChatOutput->SetHighlightWords(QStringLiteral("sword"));
    LockOnPort(form, 7100);
    ASSERT_FALSE(form.isActiveWindow());
    // The chat comes in the log's code page.
    const TCodePage& cp = form.ChatOutput->CodePage();
    Feed(form, 7100,
         cp.FromUtf8(ChatLine("1채널", "홍길동", "a <b>SWORD</b> for sale") + "\r\n" +
                     ChatLine("1채널", "홍길동", "nothing") + "\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.Calls.empty(); }, 10000));
    ASSERT_EQ(service.Calls.size(), 1u);
    EXPECT_EQ(service.Calls[0].App, QString::fromUtf8("무르멜 보기"));
    EXPECT_EQ(service.Calls[0].Summary, QString::fromUtf8("홍길동(1채널)"));
    // The body may be read as markup: the payload's tags arrive as text.
    EXPECT_EQ(service.Calls[0].Body, QStringLiteral("a &lt;b&gt;SWORD&lt;/b&gt; for sale"));

    // While the user looks at the window the mark is enough.
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Feed(form, 7100, ChatLine("ch", "kim", "sword while you look") + "\r\n");
    form.ChatOutput->DrawTimerTick();
    // Another window takes the focus: the next line is told, and nothing came before it.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(form.isActiveWindow());
    Feed(form, 7100, "SYSTEM sword notice\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Calls.size() >= 2; }, 10000));
    ASSERT_EQ(service.Calls.size(), 2u);
    // A line without a speaker is told under the program's name.
    EXPECT_EQ(service.Calls[1].Summary, QString::fromUtf8("무르멜 보기"));
    EXPECT_EQ(service.Calls[1].Body, QStringLiteral("SYSTEM sword notice"));
}

} // namespace
} // namespace murmel::test

#include "LogHabitsWindowTest.moc"
