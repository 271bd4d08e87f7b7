// A worker thread adds lines, evicting the oldest, while the user-interface thread paints them
// on the timer's pace and on demand.
#include "ViewFixture.h"
#include "tests/support/WaitFor.h"

#include <QPainter>

#include <atomic>
#include <chrono>
#include <thread>

namespace murmel::testing {
namespace {

using LogListTmThreaded = ViewFixture;

TEST_F(LogListTmThreaded, WorkerAddsWhileTheViewPaints) {
    constexpr int kLines = 30000;
    constexpr int kLimit = 1000;
    View->SetScrollBars(TScrollStyle::ssBoth);
    View->setGeometry(0, 0, 300, 200);
    View->SetMaxCount(kLimit);
    View->SetIsLineNumber(true);
    View->SetDrawTime(5);
    std::atomic<int> evictions{0};
    View->SetOnLogListMaxCount(
        [&](TLogListTm*) { evictions.fetch_add(1, std::memory_order_relaxed); });
    int paints = 0;
    View->SetOnAfterPaint([&](TLogListTm* sender, QPainter*) {
        ++paints;
        // Whatever the worker does meanwhile, a read under the lock sees whole lines: the
        // number segment and the text segment agree.
        std::scoped_lock lock(sender->Items());
        const int count = sender->Items().Count();
        ASSERT_LE(count, kLimit);
        if (count == 0)
            return;
        const std::string number = sender->Items().GetSegmentText(count - 1, 0);
        const std::string text = sender->Items().GetSegmentText(count - 1, 1);
        ASSERT_EQ(number, text.substr(5) + " : ");
    });

    std::atomic<bool> done{false}, uiRunning{false};
    std::atomic<int> failedAdds{0};
    std::thread worker([&] {
        // The adds begin once the interface thread's loop runs, however late either thread gets
        // a core: the Page Ups and paints run while the lines arrive.
        EXPECT_TRUE(murmel::test::WaitFor([&] { return uiRunning.load(); }));
        for (int i = 0; i < kLines; ++i) {
            const std::string text = "text " + std::to_string(i);
            const TColor colors[] = {TColor(i & 0xFFFFFF)};
            const std::string_view texts[] = {text};
            if (View->AddLine(colors, texts) < 0)
                failedAdds.fetch_add(1);
        }
        done.store(true);
    });
    int grabs = 0;
    bool held = false; // a Page Up has let go of the end (there were lines to page through)
    const auto deadline = std::chrono::steady_clock::now() + murmel::test::kWaitDeadline;
    do {
        // Paints from the timer, from scrolling and on demand, all while lines arrive.
        QCoreApplication::processEvents();
        View->WMVScroll(SB_PAGEUP, 0);
        View->WMHScroll(SB_LINERIGHT, 0);
        held = held || !View->Following();
        uiRunning.store(true);
        if (++grabs % 8 == 0)
            Grab();
    } while ((!done.load() || !held) && std::chrono::steady_clock::now() < deadline);
    worker.join();
    Grab();

    EXPECT_EQ(failedAdds.load(), 0);
    EXPECT_GT(paints, 0);
    EXPECT_EQ(View->Items().Count(), kLimit);
    EXPECT_EQ(evictions.load(), kLines - kLimit);
    EXPECT_EQ(View->LineCounter(), kLines);
    EXPECT_EQ(SegmentText(kLimit - 1, 0), std::to_string(kLines - 1) + " : ");
    EXPECT_EQ(SegmentText(0, 1), "text " + std::to_string(kLines - kLimit));
    // The Page Ups held the view; Ctrl+End follows the newest line again.
    EXPECT_FALSE(View->Following());
    QTest::keyClick(View, Qt::Key_End, Qt::ControlModifier);
    AddText("last");
    EXPECT_TRUE(View->Following());
    EXPECT_EQ(View->CurrentLine(), kLimit - 1);
}

TEST_F(LogListTmThreaded, ClearingOnTheInterfaceThreadWhileAWorkerAdds) {
    View->setGeometry(0, 0, 300, 200);
    View->SetMaxCount(50);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 20000; ++i)
            AddText("line " + std::to_string(i));
        done.store(true);
    });
    while (!done.load()) {
        View->ClearLines();
        Grab(); // a paint may find its lines gone between two reads: it draws what it can
    }
    worker.join();
    EXPECT_LE(View->Items().Count(), 50);
    EXPECT_EQ(View->LineCounter(), 20000);
}

} // namespace
} // namespace murmel::testing
