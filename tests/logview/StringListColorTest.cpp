// The colored line store: building lines, reading them back, removing them, its index error,
// and its lock shared by an adding and a reading thread.
#include "logview/StringListColor.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace murmel {
namespace {

using namespace std::string_view_literals;

// Adds one line of the given texts, segment i in color 0x10 + i on 0x20 + i.
int AddTexts(TStringListColor& store, std::vector<std::string_view> texts) {
    std::vector<TColor> fore, back;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        fore.push_back(static_cast<TColor>(0x10 + i));
        back.push_back(static_cast<TColor>(0x20 + i));
    }
    return store.AddColorItem(texts, fore, back);
}

TEST(StringListColor, LineReadsBackSegmentBySegment) {
    TStringListColor store;
    ASSERT_EQ(AddTexts(store, {"alpha", "", "gamma"}), 0);
    ASSERT_EQ(AddTexts(store, {"second"}), 1);
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(store.LockedCount(), 2);

    EXPECT_EQ(store.GetSegmentCount(0), 3);
    EXPECT_EQ(store.GetSegmentText(0, 0), "alpha");
    EXPECT_EQ(store.GetSegmentText(0, 1), "");
    EXPECT_EQ(store.GetSegmentText(0, 2), "gamma");
    EXPECT_EQ(store.GetTextColor(0, 2), 0x12u);
    EXPECT_EQ(store.GetBackColor(0, 1), 0x21u);
    EXPECT_EQ(store.GetSegmentText(1, 0), "second");

    // Past the last segment: no text, and the colors of the last segment.
    EXPECT_EQ(store.GetSegmentText(0, 3), "");
    EXPECT_EQ(store.GetTextColor(0, 7), 0x12u);
    EXPECT_EQ(store.GetBackColor(0, 7), 0x22u);
}

TEST(StringListColor, RecordsCountTheTerminatorAndEndWithAZeroRecord) {
    TStringListColor store;
    const std::string withZero("ab\0cd", 5);
    ASSERT_EQ(AddTexts(store, {"", withZero}), 0);
    const TColorSegment* line = store.Line(0);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line[0].Size, 1u); // an empty text is still a segment
    EXPECT_EQ(line[1].Size, 6u); // all five bytes and the terminator
    EXPECT_EQ(std::string(line[1].Text, 5), withZero);
    EXPECT_EQ(line[1].Text[5], '\0');
    EXPECT_EQ(line[2].Size, 0u);
    EXPECT_EQ(line[2].TextColor, 0u);
    EXPECT_EQ(line[2].BackColor, 0u);
    EXPECT_EQ(line[2].Text, nullptr);

    EXPECT_EQ(store.GetSegmentCount(0), 2);
    // Read back as a zero-terminated text.
    EXPECT_EQ(store.GetSegmentText(0, 1), "ab");
}

TEST(StringListColor, LineWithoutSegmentsReadsAsDefaults) {
    TStringListColor store;
    ASSERT_EQ(store.AddColorItem({}, {}, {}), 0);
    EXPECT_EQ(store.GetSegmentCount(0), 0);
    EXPECT_EQ(store.GetSegmentText(0, 0), "");
    EXPECT_EQ(store.GetTextColor(0, 0), clWindowText);
    EXPECT_EQ(store.GetBackColor(0, 0), clWindow);
    EXPECT_EQ(store.Line(0)[0].Size, 0u);
}

TEST(StringListColor, SegmentTextCanBeCutToAByteLimit) {
    TStringListColor store;
    const std::string text(5000, 'x');
    ASSERT_EQ(AddTexts(store, {text}), 0);
    EXPECT_EQ(store.GetSegmentText(0, 0, 4096).size(), 4096u);
    EXPECT_EQ(store.GetSegmentText(0, 0).size(), 5000u);
}

TEST(StringListColor, SegmentCountStopsAt32768) {
    struct TCase {
        int Segments;
        int Reported;
    };
    for (TCase c : {TCase{32767, 32767}, TCase{32768, 32768}, TCase{40000, 32768}}) {
        TStringListColor store;
        std::vector<std::string_view> texts(static_cast<std::size_t>(c.Segments), "s"sv);
        std::vector<TColor> colors(texts.size(), clBlack);
        ASSERT_EQ(store.AddColorItem(texts, colors, colors), 0);
        EXPECT_EQ(store.GetSegmentCount(0), c.Reported) << c.Segments << " segments";
    }
}

TEST(StringListColor, ColorListShorterThanTextsIsRefusedAndChangesNothing) {
    TStringListColor store;
    ASSERT_EQ(AddTexts(store, {"kept"}), 0);
    const std::vector<std::string_view> texts{"a", "b"};
    const std::vector<TColor> two{1, 2}, one{1};
    EXPECT_EQ(store.AddColorItem(texts, one, two), -1);
    EXPECT_EQ(store.AddColorItem(texts, two, one), -1);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.GetSegmentText(0, 0), "kept");
    // Longer color lists are fine: the extra entries are not used.
    const std::vector<TColor> three{1, 2, 3};
    EXPECT_EQ(store.AddColorItem(texts, three, three), 1);
    EXPECT_EQ(store.GetSegmentCount(1), 2);
}

TEST(StringListColor, FreeItemLeavesANullEntry) {
    TStringListColor store;
    AddTexts(store, {"zero"});
    AddTexts(store, {"one"});
    store.FreeItem(0);
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Line(0), nullptr);
    EXPECT_EQ(store.GetSegmentCount(0), 0);
    EXPECT_EQ(store.GetSegmentText(0, 0), "");
    EXPECT_EQ(store.GetTextColor(0, 0), clWindowText);
    EXPECT_EQ(store.GetBackColor(0, 0), clWindow);
    store.FreeItem(0); // a second free does nothing
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(store.GetSegmentText(1, 0), "one");
}

TEST(StringListColor, DeleteItemMovesLaterLinesDown) {
    TStringListColor store;
    for (auto text : {"a"sv, "b"sv, "c"sv, "d"sv})
        AddTexts(store, {text});
    store.DeleteItem(0);
    ASSERT_EQ(store.Count(), 3);
    EXPECT_EQ(store.GetSegmentText(0, 0), "b");
    store.DeleteItem(1);
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.GetSegmentText(0, 0), "b");
    EXPECT_EQ(store.GetSegmentText(1, 0), "d");
    // Freed and then deleted: the null entry goes as well.
    store.FreeItem(0);
    store.DeleteItem(0);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.GetSegmentText(0, 0), "d");
}

TEST(StringListColor, ClearEmptiesTheStoreAndItStaysUsable) {
    TStringListColor store;
    store.Clear();
    EXPECT_EQ(store.Count(), 0);
    for (int i = 0; i < 100; ++i)
        AddTexts(store, {"line", "of two"});
    store.FreeItem(5);
    store.Clear();
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(AddTexts(store, {"again"}), 0);
    // The destructor frees the remaining line (the leak checker sees it otherwise).
}

TEST(StringListColor, TakeOverMovesEveryLine) {
    TStringListColor source, target;
    AddTexts(target, {"t"});
    AddTexts(source, {"s1"});
    AddTexts(source, {"s2"});
    target.TakeOver(source);
    EXPECT_EQ(source.Count(), 0);
    ASSERT_EQ(target.Count(), 3);
    EXPECT_EQ(target.GetSegmentText(2, 0), "s2");
}

TEST(StringListColor, EveryIndexedOperationRaisesTheIndexError) {
    using TOperation = std::function<void(TStringListColor&, int)>;
    const std::vector<std::pair<const char*, TOperation>> operations{
        {"GetSegmentCount", [](TStringListColor& s, int i) { s.GetSegmentCount(i); }},
        {"GetSegmentText", [](TStringListColor& s, int i) { s.GetSegmentText(i, 0); }},
        {"GetTextColor", [](TStringListColor& s, int i) { s.GetTextColor(i, 0); }},
        {"GetBackColor", [](TStringListColor& s, int i) { s.GetBackColor(i, 0); }},
        {"Line", [](TStringListColor& s, int i) { s.Line(i); }},
        {"FreeItem", [](TStringListColor& s, int i) { s.FreeItem(i); }},
        {"DeleteItem", [](TStringListColor& s, int i) { s.DeleteItem(i); }},
    };
    for (const auto& [name, operation] : operations) {
        TStringListColor store;
        AddTexts(store, {"a"});
        AddTexts(store, {"b"});
        for (int index : {-1, 2}) {
            try {
                operation(store, index);
                ADD_FAILURE() << name << "(" << index << ") did not raise";
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()),
                          "List index out of bounds (" + std::to_string(index) + ")")
                    << name;
            }
        }
        EXPECT_EQ(store.Count(), 2) << name;
        EXPECT_EQ(store.GetSegmentText(1, 0), "b") << name;
    }
}

// --- The bound and the absolute line numbers ---

TEST(StringListColorBound, FullStoreEvictsTheOldestLineBeforeEachAdd) {
    TStringListColor store;
    store.SetMaxCount(3);
    int events = 0;
    store.SetOnEvict([&] {
        // Called before the oldest line goes: it is still there.
        EXPECT_EQ(store.Count(), 3);
        ++events;
    });
    for (auto text : {"a"sv, "b"sv, "c"sv, "d"sv, "e"sv})
        AddTexts(store, {text});
    ASSERT_EQ(store.Count(), 3);
    EXPECT_EQ(store.GetSegmentText(0, 0), "c");
    EXPECT_EQ(store.GetSegmentText(2, 0), "e");
    EXPECT_EQ(events, 2);
    EXPECT_EQ(store.EvictedCount(), 2);
    EXPECT_EQ(store.RemovedFront(), 2);
}

TEST(StringListColorBound, LoweredBoundEvictsTheOldestLinesAtOnce) {
    TStringListColor store;
    for (int i = 0; i < 10; ++i)
        AddTexts(store, {std::to_string(i)});
    int events = 0;
    store.SetOnEvict([&] { ++events; });
    store.SetMaxCount(4);
    ASSERT_EQ(store.Count(), 4);
    EXPECT_EQ(store.GetSegmentText(0, 0), "6");
    EXPECT_EQ(store.EvictedCount(), 6);
    EXPECT_EQ(store.RemovedFront(), 6);
    EXPECT_EQ(events, 0) << "the event belongs to adds";
    EXPECT_EQ(AddTexts(store, {"new"}), 3); // one out, one in
    EXPECT_EQ(store.EvictedCount(), 7);
    store.SetMaxCount(0);
    EXPECT_EQ(store.MaxCount(), 1);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.GetSegmentText(0, 0), "new");
}

TEST(StringListColorBound, FailingEvictEventChangesNothingAndPassesOn) {
    TStringListColor store;
    store.SetMaxCount(2);
    AddTexts(store, {"a"});
    AddTexts(store, {"b"});
    store.SetOnEvict([] { throw std::runtime_error("refused"); });
    EXPECT_THROW(AddTexts(store, {"c"}), std::runtime_error);
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.GetSegmentText(0, 0), "a");
    EXPECT_EQ(store.EvictedCount(), 0);
    EXPECT_EQ(store.RemovedFront(), 0);
    store.SetOnEvict(nullptr);
    EXPECT_EQ(AddTexts(store, {"c"}), 1);
}

// RemovedFront + index is a line's absolute number: every way a line leaves the front counts,
// and nothing else does.
struct TRemovedCase {
    const char* Name;
    std::function<void(TStringListColor&)> Change; // on a store of the lines 0 .. 4
    std::int64_t Removed;
    std::int64_t Evicted;
};

class StringListColorRemovedFront : public ::testing::TestWithParam<TRemovedCase> {};

TEST_P(StringListColorRemovedFront, CountsTheLinesThatLeftTheFront) {
    TStringListColor store;
    for (int i = 0; i < 5; ++i)
        AddTexts(store, {std::to_string(i)});
    GetParam().Change(store);
    EXPECT_EQ(store.RemovedFront(), GetParam().Removed);
    EXPECT_EQ(store.EvictedCount(), GetParam().Evicted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringListColorRemovedFront,
    ::testing::Values(
        TRemovedCase{"Clear", [](TStringListColor& s) { s.Clear(); }, 5, 0},
        TRemovedCase{"ClearTwice", [](TStringListColor& s) { s.Clear(), s.Clear(); }, 5, 0},
        TRemovedCase{"DeleteFirst", [](TStringListColor& s) { s.DeleteItem(0); }, 1, 0},
        TRemovedCase{"DeleteInner", [](TStringListColor& s) { s.DeleteItem(2); }, 0, 0},
        TRemovedCase{"FreeFirst", [](TStringListColor& s) { s.FreeItem(0); }, 0, 0},
        TRemovedCase{"Evict", [](TStringListColor& s) { s.SetMaxCount(5), AddTexts(s, {"5"}); }, 1,
                     1},
        TRemovedCase{"GiveAway",
                     [](TStringListColor& s) {
                         TStringListColor other;
                         other.TakeOver(s);
                     },
                     5, 0},
        TRemovedCase{"TakeOverAppends",
                     [](TStringListColor& s) {
                         TStringListColor other;
                         AddTexts(other, {"o"});
                         s.TakeOver(other);
                         EXPECT_EQ(other.RemovedFront(), 1);
                     },
                     0, 0}),
    [](const ::testing::TestParamInfo<TRemovedCase>& info) { return info.param.Name; });

TEST(StringListColor, LockIsRecursive) {
    TStringListColor store;
    store.Lock();
    store.Lock();
    AddTexts(store, {"x"});
    EXPECT_EQ(store.LockedCount(), 1); // takes the lock a third time on the same thread
    store.Unlock();
    store.Unlock();
    int seenByOther = -1;
    std::thread other([&] { seenByOther = store.LockedCount(); });
    other.join();
    EXPECT_EQ(seenByOther, 1);
}

// The view's pattern: one thread adds and evicts under the lock for the whole add, another reads
// one segment at a time under the lock, and reads the count without it.
TEST(StringListColorThreaded, AdderAndReaderShareTheLock) {
    constexpr int kLines = 20000;
    constexpr int kLimit = 100;
    TStringListColor store;
    std::atomic<bool> done{false};
    std::atomic<bool> addFailed{false};

    std::thread adder([&] {
        for (int n = 0; n < kLines; ++n) {
            const std::string number = std::to_string(n);
            const std::vector<std::string_view> texts{"line ", number};
            const std::vector<TColor> colors{TColor(n), TColor(n)};
            std::scoped_lock lock(store);
            if (store.Count() >= kLimit)
                store.DeleteItem(0);
            if (store.AddColorItem(texts, colors, colors) < 0) {
                addFailed.store(true);
                break;
            }
        }
        done.store(true);
    });

    int reads = 0;
    while (!done.load() || reads == 0) {
        const int unlockedCount = store.Count();
        EXPECT_GE(unlockedCount, 0);
        EXPECT_LE(unlockedCount, kLimit);
        for (int i = 0; i < store.LockedCount(); ++i) {
            std::scoped_lock lock(store);
            if (i >= store.Count())
                break;
            // Each line is whole: its number text matches the color it was stored with.
            const std::string number = store.GetSegmentText(i, 1);
            const TColor color = store.GetTextColor(i, 1);
            ASSERT_EQ(store.GetSegmentText(i, 0), "line ");
            ASSERT_EQ(number, std::to_string(color));
            ++reads;
        }
    }
    adder.join();
    ASSERT_FALSE(addFailed.load());
    ASSERT_EQ(store.Count(), kLimit);
    EXPECT_EQ(store.GetSegmentText(kLimit - 1, 1), std::to_string(kLines - 1));
    EXPECT_GT(reads, 0);
}

} // namespace
} // namespace murmel
