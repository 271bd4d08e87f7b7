// What the log view costs where it matters:
// - AddLine on a full store (every add evicts the oldest line) must not grow with MaxCount;
// - a paint of a full page must not grow with the number of lines stored;
// - a worker adding 100,000 lines per second must leave the timer's repaints at their pace;
// - a filter applied to 32767 kept lines takes under 20 ms, and a filtered page paints at most
//   1.2 times as long as an unfiltered one; the filter's key, built by each add, is measured
//   alone and within AddEntry.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. After the runs it prints
// the ratios of the medians and the repaint intervals.
#include "filter/FilterKey.h"
#include "logview/LogListTm.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace murmel {
namespace {

using Clock = std::chrono::steady_clock;

// A chat line as the decoder makes it: name, "(channel)", ": " and the message, Korean text in
// the system code page.
struct TChatLine {
    std::string Name, Channel, Id, Message;
    TColor Colors[3] = {0x800000, 0x008000, clBlack};

    explicit TChatLine(int n) {
        const TCodePage& codePage = TCodePage::System();
        Name = codePage.FromUtf8("무르멜" + std::to_string(n % 97));
        Channel = n % 3 == 0 ? codePage.FromUtf8("일반") : std::to_string(100000 + n % 7);
        Id = "(" + Channel + ")";
        Message = ": " + codePage.FromUtf8("안녕하세요, 오늘 날씨가 참 좋네요. message ") +
                  std::to_string(n);
    }
    // A line without an entry: the view keeps a system key of its text.
    int AddTo(TLogListTm& view) const {
        const std::string_view texts[] = {Name, Id, Message};
        return view.AddLine(Colors, texts);
    }
    TLineInfo Info() const {
        TLineInfo info;
        info.Kind = TLineInfo::TKind::Chat;
        info.TimeUs = 1797916329123456;
        info.Speaker = Name;
        info.Channel = Channel;
        info.Message = std::string_view(Message).substr(2);
        return info;
    }
    // The decoder's way: the entry with its speaker and channel.
    int AddEntryTo(TLogListTm& view) const {
        const std::string_view texts[] = {Name, Id, Message};
        return view.AddEntry(Info(), Colors, texts);
    }
};

// Chat entries, with a system line (a user entering) every tenth line, as a busy channel shows.
void Fill(TLogListTm& view, int lines) {
    const TCodePage& codePage = TCodePage::System();
    const TColor blue[] = {0xFF0000};
    for (int i = 0; i < lines; ++i) {
        if (i % 10 == 9) {
            const std::string text = "USER_ENTER " + std::to_string(i) + " " +
                                     codePage.FromUtf8("손님") + std::to_string(i % 89);
            const std::string_view texts[] = {text};
            view.AddLine(blue, texts);
        } else {
            TChatLine(i).AddEntryTo(view);
        }
    }
}

// The main window's ChatOutput: white, both bars, single border; shown so it has a client area.
std::unique_ptr<TLogListTm> MakeChatOutput(int maxCount) {
    auto view = std::make_unique<TLogListTm>();
    view->SetMaxCount(maxCount);
    view->SetColor(clWhite);
    view->SetScrollBars(TScrollStyle::ssBoth);
    view->SetBorderStyle(TBorderStyle::bsSingle);
    view->resize(568, 243);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

void BM_AddLineOnFullStore(benchmark::State& state) {
    const int maxCount = static_cast<int>(state.range(0));
    TLogListTm view;
    view.SetDrawTime(-1);
    view.SetMaxCount(maxCount);
    Fill(view, maxCount);
    const TChatLine line(12345);
    for (auto _ : state)
        benchmark::DoNotOptimize(line.AddTo(view));
    if (view.Items().Count() != maxCount)
        state.SkipWithError("the store did not stay full");
}
BENCHMARK(BM_AddLineOnFullStore)->Arg(1000)->Arg(32767)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_AddEntryOnFullStore(benchmark::State& state) {
    const int maxCount = static_cast<int>(state.range(0));
    TLogListTm view;
    view.SetDrawTime(-1);
    view.SetMaxCount(maxCount);
    Fill(view, maxCount);
    const TChatLine line(12345);
    for (auto _ : state)
        benchmark::DoNotOptimize(line.AddEntryTo(view));
    if (view.Items().Count() != maxCount)
        state.SkipWithError("the store did not stay full");
}
BENCHMARK(BM_AddEntryOnFullStore)->Arg(32767)->Repetitions(9)->ReportAggregatesOnly(true);

// The filter's key of one chat entry alone: the share of an add that the filter costs.
void BM_FilterKeyOfAChatEntry(benchmark::State& state) {
    const TChatLine line(12345);
    const TLineInfo info = line.Info();
    const std::string_view texts[] = {line.Name, line.Id, line.Message};
    std::string scratch;
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeEntryFilterKey(TCodePage::System(), &info, texts, scratch));
}
BENCHMARK(BM_FilterKeyOfAChatEntry)->Repetitions(9)->ReportAggregatesOnly(true);

// Filters of every kind over a full store of 32767 lines, as the filter bar applies them.
const char* const kFilters[] = {"speaker:무르멜5", "channel:일반 날씨", "message 1234",
                                "kind:system", "nobody-says-this"};

void BM_FilterKeptLines(benchmark::State& state) {
    constexpr int kKept = 32767;
    const char* expression = kFilters[state.range(0)];
    TLogListTm view;
    view.SetDrawTime(-1);
    view.SetMaxCount(kKept);
    Fill(view, kKept);
    const QString filter = QString::fromUtf8(expression);
    for (auto _ : state) {
        view.SetFilterText(filter);
        state.PauseTiming();
        view.SetFilterText(QString()); // every line shown again, for the next pass
        state.ResumeTiming();
    }
    view.SetFilterText(filter);
    state.counters["shown"] = view.Items().Count();
    state.SetLabel(expression);
    if (view.KeptCount() != kKept || !view.Filtered())
        state.SkipWithError("the store is not full or the filter hides nothing");
}
BENCHMARK(BM_FilterKeptLines)
    ->DenseRange(0, std::size(kFilters) - 1, 1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// What the page shows besides the plain lines; the paint must stay flat in every one of them.
enum TPageMode : int {
    pmPlain,
    pmAllSelected,  // Ctrl+A: every stored line selected
    pmPageSelected, // a selection from above the page to its last line
    pmTimes,        // the time-stamp column on
    pmTimesAllSelected,
    pmFiltered,    // a filter shows one line in nine or so
    pmHighlighted, // highlight words mark one line in nine or so
    pmModeCount
};
const char* const PageModeNames[pmModeCount] = {
    "plain",    "all selected", "page selected", "time stamps", "time stamps, all selected",
    "filtered", "highlighted"};

void BM_PaintFullPage(benchmark::State& state) {
    const int stored = static_cast<int>(state.range(0));
    const auto mode = static_cast<TPageMode>(state.range(1));
    auto view = MakeChatOutput(stored);
    view->SetDrawTime(-1);
    Fill(*view, stored);
    view->SetShowTimes(mode == pmTimes || mode == pmTimesAllSelected);
    if (mode == pmAllSelected || mode == pmTimesAllSelected)
        view->SelectAll();
    else if (mode == pmPageSelected)
        view->SelectLines(stored - view->LinesPerPage() - 10, stored - 1);
    else if (mode == pmFiltered)
        view->SetFilterText(QString::fromUtf8("무르멜5"));
    else if (mode == pmHighlighted)
        view->SetHighlightWords(QString::fromUtf8("무르멜5"));
    QImage canvas(view->ClientWidth(), view->ClientHeight(), QImage::Format_ARGB32_Premultiplied);
    {
        // The first paint sets the scroll bars; let the layout settle before measuring.
        QPainter painter(&canvas);
        view->Paint(painter);
    }
    QCoreApplication::processEvents();
    canvas = QImage(view->ClientWidth(), view->ClientHeight(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    for (auto _ : state) {
        view->Paint(painter);
        benchmark::ClobberMemory();
    }
    state.counters["lines_on_page"] = view->LinesPerPage();
    state.SetLabel(PageModeNames[mode]);
    // A view that did not hold the lines or the selection measures something else.
    if (view->KeptCount() != stored || view->Following() == false ||
        (mode == pmFiltered) != (view->Items().Count() < stored) ||
        view->Items().Count() < view->LinesPerPage())
        state.SkipWithError("the store is not full or the view does not follow");
    const bool selects =
        mode == pmAllSelected || mode == pmPageSelected || mode == pmTimesAllSelected;
    if (selects != view->HasSelection())
        state.SkipWithError("the selection is not as the case says");
}
BENCHMARK(BM_PaintFullPage)
    ->ArgsProduct({{1000, 32767}, benchmark::CreateDenseRange(0, pmModeCount - 1, 1)})
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Runs the event loop for a few seconds while a worker adds 100,000 lines per second, and
// measures the intervals between the repaints that the timer brings about.
void BM_RepaintPaceUnderLoad(benchmark::State& state) {
    constexpr int kLinesPerSecond = 100000;
    constexpr auto kSlice = std::chrono::milliseconds(1);
    constexpr int kLinesPerSlice = kLinesPerSecond / 1000;
    constexpr auto kWarmup = std::chrono::milliseconds(300);
    constexpr auto kDuration = std::chrono::milliseconds(4000);

    for (auto _ : state) {
        auto view = MakeChatOutput(1000);
        std::vector<Clock::time_point> paints;
        paints.reserve(100);
        Clock::time_point measureFrom = Clock::now() + kWarmup;
        view->SetOnAfterPaint([&](TLogListTm*, QPainter*) {
            const Clock::time_point now = Clock::now();
            if (now >= measureFrom)
                paints.push_back(now);
        });

        std::atomic<bool> stop{false};
        std::atomic<long> added{0};
        std::thread worker([&] {
            std::vector<TChatLine> lines;
            for (int i = 0; i < 64; ++i)
                lines.emplace_back(i);
            Clock::time_point next = Clock::now();
            std::size_t k = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                for (int i = 0; i < kLinesPerSlice; ++i)
                    lines[k++ % lines.size()].AddTo(*view);
                added.fetch_add(kLinesPerSlice, std::memory_order_relaxed);
                next += kSlice;
                std::this_thread::sleep_until(next);
            }
        });

        QEventLoop loop;
        QTimer::singleShot(
            std::chrono::duration_cast<std::chrono::milliseconds>(kWarmup + kDuration), &loop,
            &QEventLoop::quit);
        const Clock::time_point start = Clock::now();
        long addedAtWarmup = -1;
        QTimer::singleShot(kWarmup, &loop, [&] { addedAtWarmup = added.load(); });
        loop.exec();
        const long addedAtEnd = added.load();
        const double measured =
            std::chrono::duration<double>(Clock::now() - start - kWarmup).count();
        stop.store(true);
        worker.join();

        std::vector<double> intervals;
        for (std::size_t i = 1; i < paints.size(); ++i)
            intervals.push_back(
                std::chrono::duration<double, std::milli>(paints[i] - paints[i - 1]).count());
        std::sort(intervals.begin(), intervals.end());
        if (intervals.empty()) {
            state.SkipWithError("no repaints");
            break;
        }
        state.counters["repaints_per_s"] = static_cast<double>(paints.size()) / measured;
        state.counters["interval_min_ms"] = intervals.front();
        state.counters["interval_median_ms"] = intervals[intervals.size() / 2];
        state.counters["interval_p90_ms"] = intervals[intervals.size() * 9 / 10];
        state.counters["interval_max_ms"] = intervals.back();
        state.counters["lines_per_s"] = static_cast<double>(addedAtEnd - addedAtWarmup) / measured;
    }
}
BENCHMARK(BM_RepaintPaceUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps the medians, for the ratios printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                Medians[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }

    void PrintRatio(const char* what, const std::string& small, const std::string& large,
                    double limit) const {
        const auto a = Medians.find(small);
        const auto b = Medians.find(large);
        if (a == Medians.end() || b == Medians.end() || a->second <= 0)
            return;
        const double ratio = b->second / a->second;
        std::printf("%-62s %.3f (limit %.1f) %s\n", what, ratio, limit,
                    ratio <= limit ? "ok" : "OVER");
    }

    void PrintMedianMs(const char* what, const std::string& name, double limitMs) const {
        const auto a = Medians.find(name);
        if (a == Medians.end())
            return;
        std::printf("%-62s %.2f ms (limit %.0f ms) %s\n", what, a->second, limitMs,
                    a->second <= limitMs ? "ok" : "OVER");
    }

    std::map<std::string, double> Medians;
};

} // namespace
} // namespace murmel

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    murmel::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.PrintRatio(
        "AddLine median, MaxCount 32767 / 1000:", "BM_AddLineOnFullStore/1000/repeats:9",
        "BM_AddLineOnFullStore/32767/repeats:9", 1.3);
    for (int mode = 0; mode < murmel::pmModeCount; ++mode) {
        const std::string what =
            std::string("Paint median, 32767 / 1000 stored, ") + murmel::PageModeNames[mode] + ":";
        const std::string suffix = "/" + std::to_string(mode) + "/repeats:9";
        reporter.PrintRatio(what.c_str(), "BM_PaintFullPage/1000" + suffix,
                            "BM_PaintFullPage/32767" + suffix, 1.2);
    }
    reporter.PrintRatio(
        "Paint median, 32767 stored, filtered / plain:", "BM_PaintFullPage/32767/0/repeats:9",
        "BM_PaintFullPage/32767/" + std::to_string(murmel::pmFiltered) + "/repeats:9", 1.2);
    for (std::size_t f = 0; f < std::size(murmel::kFilters); ++f) {
        const std::string what =
            std::string("Filter 32767 kept lines, median, ") + murmel::kFilters[f] + ":";
        reporter.PrintMedianMs(what.c_str(),
                               "BM_FilterKeptLines/" + std::to_string(f) + "/repeats:9", 20);
    }
    benchmark::Shutdown();
    return 0;
}
