// SIGINT, SIGTERM and SIGHUP sent to this very process while its event loop runs close the window
// as the user would: the close event runs and the placement is saved.
#include "platform/qt/QuitSignals.h"
#include "platform/Exception.h"
#include "tests/platform/PlacementFixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace murmel {
namespace {

using test::PlacementTest;
using test::TPlacementForm;

constexpr int kWaitMs = 5000;

class QuitSignalsWindow : public PlacementTest {};
class QuitSignalsThreaded : public PlacementTest {};
class QuitSignalsByNumber : public PlacementTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignalsByNumber, SignalDuringTheEventLoopClosesTheWindowAndSavesThePlacement) {
    const int signalNumber = GetParam();
    auto form = MakeForm();
    Show(*form);
    TQuitSignals quit(form.get());
    QSignalSpy requested(&quit, &TQuitSignals::QuitRequested);
    // Sent from inside the running loop, as a desktop ends a program.
    QTimer::singleShot(0, [signalNumber] { ::kill(::getpid(), signalNumber); });
    ASSERT_TRUE(requested.wait(kWaitMs));
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toInt(), signalNumber);
    EXPECT_EQ(form->CloseEvents, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Ini().Find("FORM", "Visible"), "0");
    EXPECT_EQ(Ini().Find("FORM", "NormPos"), Edges(form->frameGeometry()));
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsByNumber, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(QuitSignalsThreaded, SignalFromAnotherThreadClosesOnTheUserInterfaceThread) {
    auto form = MakeForm();
    Show(*form);
    TQuitSignals quit(form.get());
    QSignalSpy requested(&quit, &TQuitSignals::QuitRequested);
    std::thread sender([] { ::kill(::getpid(), SIGTERM); });
    ASSERT_TRUE(requested.wait(kWaitMs));
    sender.join();
    EXPECT_EQ(form->CloseEvents, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(IniExists());
}

TEST_F(QuitSignalsWindow, SignalBeforeTheLoopRunsClosesOnceTheLoopRuns) {
    auto form = MakeForm();
    Show(*form);
    TQuitSignals quit(form.get());
    QSignalSpy requested(&quit, &TQuitSignals::QuitRequested);
    ::raise(SIGTERM);
    ::raise(SIGINT);
    // Nothing happens inside the handler itself.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->CloseEvents, 0);
    ASSERT_TRUE(requested.wait(kWaitMs));
    QCoreApplication::processEvents();
    // Both signals are told; the window closes once.
    EXPECT_EQ(requested.count(), 2);
    EXPECT_EQ(form->CloseEvents, 1);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(QuitSignalsWindow, RefusedCloseKeepsTheWindowAndAStillLaterSignalClosesIt) {
    auto form = MakeForm();
    Show(*form);
    TQuitSignals quit(form.get());
    QSignalSpy requested(&quit, &TQuitSignals::QuitRequested);
    form->RefuseClose = true;
    ::raise(SIGTERM);
    ASSERT_TRUE(requested.wait(kWaitMs));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(IniExists());
    form->RefuseClose = false;
    ::raise(SIGTERM);
    ASSERT_TRUE(requested.wait(kWaitMs));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->CloseEvents, 2);
}

TEST_F(QuitSignalsWindow, WindowGoneBeforeTheSignalIsNoFault) {
    auto form = MakeForm();
    Show(*form);
    TQuitSignals quit(form.get());
    QSignalSpy requested(&quit, &TQuitSignals::QuitRequested);
    form.reset();
    ::raise(SIGTERM);
    ASSERT_TRUE(requested.wait(kWaitMs));
}

TEST_F(QuitSignalsWindow, WindowGivenLaterIsClosedByASignalThatCameBefore) {
    TQuitSignals quit(nullptr);
    QSignalSpy requested(&quit, &TQuitSignals::QuitRequested);
    ::raise(SIGTERM);
    auto form = MakeForm();
    Show(*form);
    quit.SetWindow(form.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, kWaitMs));
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(form->CloseEvents, 1);
}

// Watches the whole application for message boxes; each one that shows gets the next signal,
// as a user who presses Ctrl+C again would send it. A box that is still up much later is closed
// by the watch itself and counted, so a fault fails the test instead of hanging it.
class TBoxAnswerer : public QObject {
public:
    TBoxAnswerer() {
        qApp->installEventFilter(this);
        FFailsafe.setSingleShot(true);
        FFailsafe.setInterval(kWaitMs);
        connect(&FFailsafe, &QTimer::timeout, this, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++LeftOpen;
                modal->close();
            }
        });
    }
    ~TBoxAnswerer() override { qApp->removeEventFilter(this); }

    QStringList Texts;
    int LeftOpen = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show && !event->spontaneous()) {
            Texts << box->text();
            ::raise(SIGTERM);
            FFailsafe.start();
        }
        return false;
    }

private:
    QTimer FFailsafe;
};

TEST_F(QuitSignalsWindow, ErrorBoxOfAFailedSaveIsAnsweredByTheNextSignal) {
    const QString path =
        QStringLiteral("/proc/murmel-quit-%1.INI").arg(QCoreApplication::applicationPid());
    TBoxAnswerer answerer;
    // Made before the window and so outliving it, as the program's entry does.
    TQuitSignals quit(nullptr);
    auto form = MakeForm(path);
    form->Placement->OnWriteError = nullptr; // the real error box
    Show(*form);
    quit.SetWindow(form.get());
    QSignalSpy requested(&quit, &TQuitSignals::QuitRequested);
    // The user closes the window; its failed save shows the box, and a signal comes meanwhile.
    QTimer::singleShot(0, form.get(), [&form] { form->close(); });
    ASSERT_TRUE(requested.wait(kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(answerer.Texts.size(), 1);
    EXPECT_EQ(answerer.Texts[0], QStringLiteral("Unable to write to ") + path);
    // The save at destruction fails again without a second box.
    form.reset();
    EXPECT_EQ(answerer.Texts.size(), 1);
    EXPECT_EQ(answerer.LeftOpen, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

struct sigaction Disposition(int signalNumber) {
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    return current;
}

extern "C" void EarlierHandler(int) {}

TEST(QuitSignals, PutsThePreviousDispositionsBack) {
    struct sigaction earlier {};
    earlier.sa_handler = EarlierHandler;
    sigemptyset(&earlier.sa_mask);
    struct sigaction savedTerm {
    }, savedInt{};
    ASSERT_EQ(::sigaction(SIGTERM, &earlier, &savedTerm), 0);
    ASSERT_EQ(::sigaction(SIGINT, &earlier, &savedInt), 0);
    {
        QWidget window;
        TQuitSignals quit(&window);
        EXPECT_NE(Disposition(SIGTERM).sa_handler, EarlierHandler);
        EXPECT_NE(Disposition(SIGINT).sa_handler, EarlierHandler);
    }
    EXPECT_EQ(Disposition(SIGTERM).sa_handler, EarlierHandler);
    EXPECT_EQ(Disposition(SIGINT).sa_handler, EarlierHandler);
    ::sigaction(SIGTERM, &savedTerm, nullptr);
    ::sigaction(SIGINT, &savedInt, nullptr);
}

TEST(QuitSignals, OneInstanceAtATime) {
    QWidget window;
    auto first = std::make_unique<TQuitSignals>(&window);
    try {
        TQuitSignals second(&window);
        ADD_FAILURE() << "a second instance was made";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "QuitSignals00");
    }
    first.reset();
    EXPECT_NO_THROW(TQuitSignals again(&window));
}

// A signal that came in for one instance but was not handled before it went must not close the
// window of the next instance.
TEST(QuitSignals, LateSignalDoesNotReachTheNextInstance) {
    QWidget firstWindow, secondWindow;
    firstWindow.show();
    secondWindow.show();
    {
        TQuitSignals first(&firstWindow);
        ::raise(SIGTERM);
    }
    TQuitSignals second(&secondWindow);
    QSignalSpy requested(&second, &TQuitSignals::QuitRequested);
    // A byte left in the pipe would make it readable at once, so a few passes of the loop tell.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(requested.count(), 0);
    EXPECT_TRUE(firstWindow.isVisible());
    EXPECT_TRUE(secondWindow.isVisible());
}

} // namespace
} // namespace murmel
