// A worker thread adds lines, evicting the oldest, while the user-interface thread paints them
// on the timer's pace and on demand.
#include "ViewFixture.h"
#include "logview/LogText.h"
#include "platform/TimeText.h"
#include "tests/support/WaitFor.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace murmel::testing {
namespace {

using LogListTmThreaded = ViewFixture;

// A paint device that keeps every text drawn on it with its baseline and left edge, so that a
// test can read back what each row of a paint showed, segment by segment.
class TTextRecorder : public QPaintDevice {
public:
    struct TDrawn {
        int X;
        QString Text;
    };

    TTextRecorder(int width, int height) : FWidth(width), FHeight(height) {}
    QPaintEngine* paintEngine() const override { return &FEngine; }
    // Row baseline -> the texts drawn on it, left to right.
    std::map<int, std::vector<TDrawn>> Rows;

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return FWidth;
        case PdmHeight:
            return FHeight;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7FFFFFFF;
        default:
            return 0;
        }
    }

private:
    class TEngine : public QPaintEngine {
    public:
        explicit TEngine(TTextRecorder& owner) : QPaintEngine(AllFeatures), FOwner(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawRects(const QRect*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            FOwner.Rows[qRound(at.y())].push_back({qRound(at.x()), item.text()});
        }
        Type type() const override { return User; }

    private:
        TTextRecorder& FOwner;
    };

    int FWidth;
    int FHeight;
    mutable TEngine FEngine{*this};
};

// Every row a paint shows while a worker adds into a full store is one stored line, whole: its
// time and each of its segments belong to the same line, and the rows below one another show
// lines added one after another.
TEST_F(LogListTmThreaded, EveryPaintedRowIsOneWholeStoredLine) {
    // Several pages, so that a paint slower than the adds (a sanitizer build) still finds most
    // of its page's lines; every add evicts one all the same.
    constexpr int kLimit = 200;
    constexpr int kSegments = 8;
    constexpr int kPaints = 400;
    constexpr std::int64_t kFirstTimeUs = 1'700'000'000'000'000;
    // Wide enough that no segment lies past the right edge (those are not drawn).
    Host->resize(1400, 300);
    View->setGeometry(0, 0, 1400, 300);
    View->SetMaxCount(kLimit);
    View->SetShowTimes(true);
    View->SetDrawTime(0); // the test's own paints only
    auto timeOf = [](int line) { return kFirstTimeUs + std::int64_t{line} * 1000; };
    auto segmentOf = [](int line, int segment) {
        return std::string(1, static_cast<char>('a' + segment)) + std::to_string(line);
    };

    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    std::thread worker([&] {
        std::vector<std::string> texts(kSegments);
        std::vector<std::string_view> views(kSegments);
        const TColor colors[] = {clBlack};
        for (int i = 0; !stop.load(); ++i) {
            for (int s = 0; s < kSegments; ++s)
                views[static_cast<std::size_t>(s)] = texts[static_cast<std::size_t>(s)] =
                    segmentOf(i, s);
            TLineInfo info;
            info.TimeUs = timeOf(i);
            View->AddEntry(info, colors, views);
            added.store(i + 1);
        }
    });
    // Ends the worker however the checks below leave.
    struct TJoin {
        std::atomic<bool>& Stop;
        std::thread& Worker;
        ~TJoin() {
            Stop.store(true);
            Worker.join();
        }
    } join{stop, worker};
    ASSERT_TRUE(murmel::test::WaitFor([&] { return added.load() > kLimit; }));

    int rowsChecked = 0;
    for (int paint = 0; paint < kPaints && !::testing::Test::HasFailure(); ++paint) {
        // Half the paints follow the newest line, half hold a page while evictions reach it.
        if (paint % 50 == 0)
            View->ScrollToNewest();
        else if (paint % 50 == 25)
            View->WMVScroll(SB_PAGEUP, 0);
        TTextRecorder recorder(View->ClientWidth(), View->ClientHeight());
        {
            QPainter painter(&recorder);
            View->Paint(painter);
        }
        int previousLine = -1, previousY = 0;
        for (auto& [y, drawn] : recorder.Rows) {
            std::sort(drawn.begin(), drawn.end(),
                      [](const auto& a, const auto& b) { return a.X < b.X; });
            ASSERT_EQ(drawn.size(), std::size_t{kSegments + 1}) << "row at " << y;
            const std::string first = drawn[1].Text.toStdString();
            ASSERT_GE(first.size(), 2u);
            const int line = std::stoi(first.substr(1));
            // As the time column writes it: with its date, for a line not from today.
            std::string expected = TimeColumnText(timeOf(line), NowUs()), shown;
            for (int s = 0; s < kSegments; ++s)
                expected += segmentOf(line, s);
            for (const auto& text : drawn)
                shown += text.Text.toStdString();
            ASSERT_EQ(shown, expected) << "paint " << paint << ", row at " << y;
            if (previousLine >= 0) {
                ASSERT_EQ(line - previousLine, (y - previousY) / View->LineHeight())
                    << "paint " << paint << ": rows at " << previousY << " and " << y;
            }
            previousLine = line;
            previousY = y;
            ++rowsChecked;
        }
    }
    EXPECT_GT(rowsChecked, kPaints) << "hardly a row was painted";
    EXPECT_GT(View->EvictedCount(), 0);
}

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
