// The store under a filter: the shown lines and their numbering through every way a line leaves
// (eviction, a lowered bound, Clear, DeleteItem, TakeOver), SetFilter's fresh numbering, and a
// filter set on one thread while another adds.
#include "filter/FilterKey.h"
#include "logview/StringListColor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace murmel {
namespace {

using TKind = TLineInfo::TKind;

// A chat line "SPEAKER : TEXT" of two segments with its key, captured at TimeUs.
int AddChat(TStringListColor& store, const std::string& speaker, const std::string& text,
            std::int64_t timeUs = 0) {
    const std::string message = " : " + text;
    const std::string_view texts[] = {speaker, message};
    const TColor colors[] = {clBlack, clBlack};
    return store.AddColorItem(texts, colors, colors, timeUs,
                              MakeFilterKey(TKind::Chat, speaker, "ch", speaker + message));
}

std::shared_ptr<const TLineFilter> Filter(const char* expression) {
    std::string error;
    std::optional<TLineFilter> filter = TLineFilter::Parse(expression, error);
    EXPECT_TRUE(filter) << error;
    return filter ? std::make_shared<const TLineFilter>(std::move(*filter)) : nullptr;
}

std::string Text(const TColorSegment* line) {
    return line == nullptr ? "(freed)" : std::string(line[0].Text) + line[1].Text;
}

// The shown lines' texts, one after the other, blank-separated.
std::string Shown(const TStringListColor& store) {
    std::scoped_lock lock(store);
    std::string texts;
    for (int i = 0; i < store.Count(); ++i)
        texts += (i == 0 ? "" : " ") + store.GetSegmentText(i, 1).substr(3);
    return texts;
}

// Every kept line's text, likewise.
std::string Kept(const TStringListColor& store) {
    std::scoped_lock lock(store);
    std::string texts;
    for (int i = 0; i < store.KeptCount(); ++i)
        texts += (i == 0 ? "" : " ") + Text(store.KeptLine(i)).substr(6);
    return texts;
}

// Lines 0 .. 9: ann says the even numbers, bob the odd ones; each captured at its number.
void TenLines(TStringListColor& store) {
    for (int i = 0; i < 10; ++i)
        AddChat(store, i % 2 == 0 ? "ann" : "bob", std::to_string(i), i);
}

TEST(StringListColorFilter, ShowsTheMatchingLinesAndKeepsEveryLine) {
    TStringListColor store;
    TenLines(store);
    store.SetFilter(Filter("speaker:BOB"));
    EXPECT_TRUE(store.Filtered());
    EXPECT_EQ(store.Count(), 5);
    EXPECT_EQ(store.KeptCount(), 10);
    EXPECT_EQ(Shown(store), "1 3 5 7 9");
    EXPECT_EQ(Kept(store), "0 1 2 3 4 5 6 7 8 9");
    // The reading operations speak of shown lines.
    EXPECT_EQ(store.GetSegmentText(2, 0), "bob");
    EXPECT_EQ(store.GetTimeUs(2), 5);
    EXPECT_EQ(store.KeptTimeUs(2), 2);
    EXPECT_THROW(store.GetSegmentText(5, 0), std::exception);

    // A new line is shown when it matches, and kept either way.
    bool shown = true;
    const std::string_view texts[] = {"ann", " : 10"};
    const TColor colors[] = {clBlack, clBlack};
    store.AddColorItem(texts, colors, colors, 10,
                       MakeFilterKey(TKind::Chat, "ann", "ch", "ann : 10"), &shown);
    EXPECT_FALSE(shown);
    EXPECT_EQ(AddChat(store, "Bob", "11"), 5) << "matched: the newest shown line";
    EXPECT_EQ(Shown(store), "1 3 5 7 9 11");
    EXPECT_EQ(store.KeptCount(), 12);

    // No filter, or an empty one, shows every kept line again.
    store.SetFilter(Filter("  "));
    EXPECT_FALSE(store.Filtered());
    EXPECT_EQ(store.Count(), 12);
    EXPECT_EQ(Shown(store), "0 1 2 3 4 5 6 7 8 9 10 11");
}

TEST(StringListColorFilter, SetFilterNumbersTheShownLinesAfresh) {
    TStringListColor store;
    TenLines(store);
    // A reader holds shown line 3 ("3") by its absolute number.
    std::int64_t held = store.RemovedFront() + 3;
    store.SetFilter(Filter("speaker:bob"));
    EXPECT_EQ(store.RemovedFront(), 10) << "every line shown before left the front";
    EXPECT_LT(held - store.RemovedFront(), 0) << "the held number points at no line";
    EXPECT_EQ(store.KeptRemovedFront(), 0) << "no kept line went";

    held = store.RemovedFront() + 4; // "9"
    store.SetFilter(nullptr);
    EXPECT_EQ(store.RemovedFront(), 15);
    EXPECT_LT(held - store.RemovedFront(), 0);
    EXPECT_EQ(Shown(store), "0 1 2 3 4 5 6 7 8 9");
}

// A change on TenLines under speaker:bob (shown: 1 3 5 7 9), and what is shown and kept after.
// A bob line "new" added afterwards must be the newest shown line, so the shown list's
// numbering is checked beyond the lines read back.
struct TChangeCase {
    const char* Name;
    std::function<void(TStringListColor&)> Change;
    const char* Shown;
    const char* Kept;
    std::int64_t RemovedFront;
    std::int64_t KeptRemovedFront;
    std::int64_t Evicted;
};

void PrintTo(const TChangeCase& c, std::ostream* os) {
    *os << c.Name;
}

class StringListColorFilterChange : public ::testing::TestWithParam<TChangeCase> {};

TEST_P(StringListColorFilterChange, KeepsTheShownLinesAndTheirNumbers) {
    const TChangeCase& c = GetParam();
    TStringListColor store;
    TenLines(store);
    store.SetFilter(Filter("speaker:bob"));
    const std::int64_t removedBefore = store.RemovedFront();
    c.Change(store);
    EXPECT_EQ(Shown(store), c.Shown);
    EXPECT_EQ(Kept(store), c.Kept);
    EXPECT_EQ(store.RemovedFront() - removedBefore, c.RemovedFront);
    EXPECT_EQ(store.KeptRemovedFront(), c.KeptRemovedFront);
    EXPECT_EQ(store.EvictedCount(), c.Evicted);
    {
        std::scoped_lock lock(store);
        for (int i = 0; i < store.Count(); ++i) // each shown line's own time, not another's
            EXPECT_EQ(std::to_string(store.GetTimeUs(i)), store.GetSegmentText(i, 1).substr(3));
    }

    store.SetMaxCount(TStringListColor().MaxCount());
    const int count = store.Count();
    EXPECT_EQ(AddChat(store, "bob", "new"), count);
    AddChat(store, "ann", "hidden");
    EXPECT_EQ(Shown(store), std::string(c.Shown) + (count == 0 ? "" : " ") + "new");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringListColorFilterChange,
    ::testing::Values(
        TChangeCase{"EvictingAHiddenLineRenumbersNoShownLine",
                    [](TStringListColor& s) { s.SetMaxCount(10), AddChat(s, "ann", "10", 10); },
                    "1 3 5 7 9", "1 2 3 4 5 6 7 8 9 10", 0, 1, 1},
        TChangeCase{"EvictingAShownLineCountsInRemovedFront",
                    [](TStringListColor& s) {
                        s.SetMaxCount(10);
                        AddChat(s, "ann", "10", 10);
                        AddChat(s, "ann", "12", 12);
                    },
                    "3 5 7 9", "2 3 4 5 6 7 8 9 10 12", 1, 2, 2},
        TChangeCase{"AShownLineEvictsAShownLine",
                    [](TStringListColor& s) {
                        s.SetMaxCount(9);
                        AddChat(s, "bob", "11", 11);
                    },
                    "3 5 7 9 11", "2 3 4 5 6 7 8 9 11", 1, 2, 2},
        TChangeCase{"LoweredBoundTrimsKeptLines", [](TStringListColor& s) { s.SetMaxCount(4); },
                    "7 9", "6 7 8 9", 3, 6, 6},
        TChangeCase{"ClearRemovesTheShownLines", [](TStringListColor& s) { s.Clear(); }, "", "", 5,
                    10, 0},
        TChangeCase{"DeleteShownLine0BehindAHiddenOne",
                    [](TStringListColor& s) { s.DeleteItem(0); }, "3 5 7 9", "0 2 3 4 5 6 7 8 9", 1,
                    0, 0},
        TChangeCase{"DeleteShownLine0AtTheKeptFront",
                    [](TStringListColor& s) {
                        s.SetMaxCount(9); // the kept front is now 1
                        s.DeleteItem(0);
                    },
                    "3 5 7 9", "2 3 4 5 6 7 8 9", 1, 2, 1},
        TChangeCase{"DeleteAShownLineInTheMiddle", [](TStringListColor& s) { s.DeleteItem(2); },
                    "1 3 7 9", "0 1 2 3 4 6 7 8 9", 0, 0, 0},
        TChangeCase{"FreeItemKeepsTheLineShown",
                    [](TStringListColor& s) {
                        s.FreeItem(1);
                        EXPECT_EQ(s.Line(1), nullptr);
                        EXPECT_NE(s.KeptLine(1), nullptr) << "kept line 1 is shown line 0";
                        EXPECT_EQ(s.KeptLine(3), nullptr);
                        s.DeleteItem(1);
                    },
                    "1 5 7 9", "0 1 2 4 5 6 7 8 9", 0, 0, 0}),
    [](const ::testing::TestParamInfo<TChangeCase>& info) { return info.param.Name; });

TEST(StringListColorFilter, TakeOverMovesEveryKeptLineAndEachStoreShowsByItsFilter) {
    TStringListColor source, target;
    TenLines(source);
    source.SetFilter(Filter("speaker:bob"));
    AddChat(target, "ann", "t0");
    AddChat(target, "bob", "t1");
    target.SetFilter(Filter("speaker:ann"));
    const std::int64_t sourceRemoved = source.RemovedFront();
    const std::int64_t targetRemoved = target.RemovedFront();

    target.TakeOver(source);
    EXPECT_EQ(source.Count(), 0);
    EXPECT_EQ(source.KeptCount(), 0);
    EXPECT_EQ(source.RemovedFront() - sourceRemoved, 5) << "its shown lines left its front";
    EXPECT_EQ(source.KeptRemovedFront(), 10);
    EXPECT_EQ(target.RemovedFront(), targetRemoved) << "the target's shown lines stay numbered";
    EXPECT_EQ(Shown(target), "t0 0 2 4 6 8");
    EXPECT_EQ(target.KeptCount(), 12);
    AddChat(target, "ann", "new");
    EXPECT_EQ(Shown(target), "t0 0 2 4 6 8 new");

    // Source stays usable, filtered as it was.
    AddChat(source, "bob", "s");
    AddChat(source, "ann", "hidden");
    EXPECT_EQ(Shown(source), "s");
}

// The view's pattern: the capture thread adds (evicting at the bound) while the user-interface
// thread sets filters and reads the shown lines under the lock. Every shown line must match the
// filter in force, and at the end the shown lines are exactly the matching kept ones.
TEST(StringListColorThreaded, FilterSetWhileLinesAreAdded) {
    constexpr int kLines = 20000;
    constexpr int kLimit = 300;
    TStringListColor store;
    store.SetMaxCount(kLimit);
    std::atomic<bool> done{false};
    std::thread adder([&] {
        for (int n = 0; n < kLines; ++n) {
            std::scoped_lock lock(store);
            AddChat(store, n % 3 == 0 ? "bob" : "ann", std::to_string(n));
        }
        done.store(true);
    });

    struct TRule {
        const char* Expression;
        std::function<bool(const std::string& speaker, int number)> Shows;
    };
    const TRule rules[] = {{"speaker:bob", [](const std::string& s, int) { return s == "bob"; }},
                           {"", [](const std::string&, int) { return true; }},
                           {"ann 7", [](const std::string& s, int n) {
                                return s == "ann" &&
                                       std::to_string(n).find('7') != std::string::npos;
                            }}};
    // The first wrong line; the adder is joined before the test fails.
    std::string wrong;
    int rounds = 0;
    while ((!done.load() || rounds < 3) && wrong.empty()) {
        const TRule& rule = rules[rounds++ % 3];
        store.SetFilter(Filter(rule.Expression));
        for (int read = 0; read < 20 && wrong.empty(); ++read) {
            std::scoped_lock lock(store);
            if (store.Count() > store.KeptCount() || store.KeptCount() > kLimit)
                wrong = "counts " + std::to_string(store.Count()) + " of " +
                        std::to_string(store.KeptCount());
            for (int i = 0; i < store.Count() && wrong.empty(); ++i) {
                const std::string speaker = store.GetSegmentText(i, 0);
                const int number = std::stoi(store.GetSegmentText(i, 1).substr(3));
                if (!rule.Shows(speaker, number))
                    wrong = std::string(rule.Expression) + ": " + speaker + " " +
                            std::to_string(number);
            }
        }
    }
    adder.join();
    ASSERT_EQ(wrong, "");

    store.SetFilter(Filter("speaker:bob"));
    ASSERT_EQ(store.KeptCount(), kLimit);
    int matching = 0;
    for (int i = 0; i < store.KeptCount(); ++i)
        matching += Text(store.KeptLine(i)).starts_with("bob") ? 1 : 0;
    EXPECT_EQ(store.Count(), matching);
    EXPECT_EQ(store.GetSegmentText(store.Count() - 1, 1), " : 19998");
    EXPECT_EQ(store.KeptRemovedFront(), kLines - kLimit);
}

} // namespace
} // namespace murmel
