// The adapter watch of the Windows build, under wine, and the window's adapter list it renews.
// Wine's NotifyIpInterfaceChange is a stub (it answers NO_ERROR, gives no handle and never calls
// back, and its CancelMibChangeNotify2 does nothing), so the system's part, a call of the
// notification on a thread of the system's, is played by threads of the test. What only Windows
// can show: the system's own calls on an adapter's change, and that none comes after the cancel.
#include "app/AdapterWatch.h"
#include "app/MainForm.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using murmel::TAdapterWatch;

constexpr int kDeadlineMs = 10000;

// Runs every event posted so far: posted events run in their order, so once one posted last has
// run, so have all before it.
bool RunPostedEvents() {
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; }, kDeadlineMs);
}

void CallFromSystemThreads(TAdapterWatch& watch, int threads, int callsEach) {
    std::vector<std::thread> system;
    for (int t = 0; t < threads; ++t)
        system.emplace_back([&watch, callsEach] {
            for (int i = 0; i < callsEach; ++i)
                watch.SystemChanged();
        });
    for (std::thread& thread : system)
        thread.join();
}

TEST(AdapterWatchWin, ABurstOfNotificationsFromSystemThreadsIsReportedOnceOnTheWindowsThread) {
    TAdapterWatch watch;
    // Registered with the system (wine gives no handle to cancel later).
    EXPECT_TRUE(watch.Watching());
    QSignalSpy changed(&watch, &TAdapterWatch::Changed);
    std::vector<QThread*> reportedOn;
    QObject::connect(&watch, &TAdapterWatch::Changed,
                     [&reportedOn] { reportedOn.push_back(QThread::currentThread()); });

    // All of the burst is queued before the window's thread runs its events again.
    CallFromSystemThreads(watch, 4, 25);
    ASSERT_TRUE(changed.wait(kDeadlineMs)) << "no change reported";
    ASSERT_TRUE(RunPostedEvents());
    EXPECT_EQ(changed.count(), 1) << "a burst of 100 notifications was reported more than once";

    // A later change is reported anew.
    CallFromSystemThreads(watch, 1, 1);
    ASSERT_TRUE(changed.wait(kDeadlineMs)) << "the second change was not reported";
    ASSERT_TRUE(RunPostedEvents());
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(reportedOn.size(), 2u);
    for (QThread* thread : reportedOn)
        EXPECT_EQ(thread, qApp->thread()) << "Changed came on another thread than the window's";
}

TEST(AdapterWatchWin, ANotificationStillQueuedWhenTheWatchGoesIsDropped) {
    // Watches destroyed with notifications still queued for them: the queued start of a timer
    // that has gone must come to nothing, and no change is reported for them, nor for the next
    // watch, which no notification has reached. (A start reaching freed memory is not always
    // seen here: wine has no memory checker.)
    TAdapterWatch survivor;
    QSignalSpy survivorChanged(&survivor, &TAdapterWatch::Changed);
    for (int round = 0; round < 50; ++round) {
        auto* watch = new TAdapterWatch;
        bool changed = false;
        QObject::connect(watch, &TAdapterWatch::Changed, [&changed] { changed = true; });
        CallFromSystemThreads(*watch, 2, 3);
        delete watch;
        TAdapterWatch next;
        auto* nextSettle = next.findChild<QTimer*>();
        ASSERT_NE(nextSettle, nullptr);
        ASSERT_TRUE(RunPostedEvents());
        EXPECT_FALSE(changed);
        ASSERT_FALSE(nextSettle->isActive())
            << "round " << round << ": a notification of a destroyed watch reached the next";
    }
    CallFromSystemThreads(survivor, 1, 1);
    EXPECT_TRUE(survivorChanged.wait(kDeadlineMs));
}

TEST(AdapterWatchWin, WatchesMadeAndDestroyedOneAfterAnotherLeaveNothingBehind) {
    // Each watch registers and cancels its own notification; the process then ends normally
    // (the viewer makes one per window and destroys it at its close).
    for (int i = 0; i < 200; ++i) {
        TAdapterWatch watch;
        ASSERT_TRUE(watch.Watching()) << "registration " << i << " failed";
    }
    ASSERT_TRUE(RunPostedEvents());
}

// The window's part: a change the watch reports makes the adapter list anew from the driver
// (here the stand-in in the prefix's System32\Npcap, which lists one adapter), and the adapter
// the user chose stays chosen.
TEST(AdapterWatchWin, AReportedChangeMakesTheWindowsAdapterListAnew) {
    const QString placement =
        QCoreApplication::applicationDirPath() + "/" +
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".INI";
    QFile::remove(placement);
    {
        murmel::TForm1 form;
        ASSERT_TRUE(form.DriverLoaded()) << "the stand-in driver was not loaded";
        QListWidget* list = form.AdapterList;
        ASSERT_EQ(list->count(), 1);
        const QString adapter = list->item(0)->text();
        EXPECT_TRUE(adapter.contains("Murmel stand-in adapter")) << adapter.toStdString();
        auto* watch = form.findChild<TAdapterWatch*>();
        ASSERT_NE(watch, nullptr) << "the window has no adapter watch";
        ASSERT_TRUE(watch->Watching());

        // A list that no longer shows what the driver has: only a new listing refills it.
        list->clear();
        CallFromSystemThreads(*watch, 1, 3);
        ASSERT_TRUE(QTest::qWaitFor([list] { return list->count() == 1; }, kDeadlineMs))
            << "the change did not make the list anew";
        EXPECT_EQ(list->item(0)->text(), adapter);

        // The user's choice survives a new listing.
        list->setCurrentRow(0);
        QSignalSpy changed(watch, &TAdapterWatch::Changed);
        CallFromSystemThreads(*watch, 2, 2);
        ASSERT_TRUE(changed.wait(kDeadlineMs));
        ASSERT_TRUE(RunPostedEvents());
        EXPECT_EQ(list->count(), 1);
        EXPECT_EQ(list->currentRow(), 0) << "the chosen adapter lost its choice";
    }
    QFile::remove(placement);
}

} // namespace

int main(int argc, char** argv) {
    // Real widgets off the screen: the offscreen platform of Qt for Windows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
