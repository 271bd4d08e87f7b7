// The selection of whole lines over the line store: absolute line numbers that evictions do not
// move, and the drag from a pressed line.
#include "logview/LogSelection.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace murmel {
namespace {

class LogSelection : public ::testing::Test {
protected:
    // Lines "0" .. "n-1" in a store bounded to Bound lines.
    void Fill(int n, int bound = 1000) {
        Items.SetMaxCount(bound);
        for (int i = 0; i < n; ++i)
            Add(std::to_string(i));
    }
    void Add(const std::string& text) {
        const std::string_view texts[] = {text};
        const TColor colors[] = {clBlack};
        Items.AddColorItem(texts, colors, colors);
    }
    std::pair<int, int> Range() const {
        int first = -1, last = -1;
        if (!Selection.Range(first, last))
            return {-1, -1};
        return {first, last};
    }

    TStringListColor Items;
    TLogSelection Selection{Items};
};

TEST_F(LogSelection, SelectClampsToTheLinesAndAnEmptyStoreSelectsNothing) {
    Selection.Select(0, 3);
    EXPECT_FALSE(Selection.Any());
    Fill(10);
    Selection.Select(7, 2); // the caret end first: the range is ordered
    EXPECT_EQ(Range(), std::make_pair(2, 7));
    Selection.Select(-5, 99);
    EXPECT_EQ(Range(), std::make_pair(0, 9));
    Selection.Clear();
    EXPECT_FALSE(Selection.Any());
}

TEST_F(LogSelection, EvictionsKeepTheSameLinesSelectedUntilTheyAreGone) {
    Fill(10, 10);
    Selection.Select(4, 6); // "4" .. "6"
    Add("10");
    Add("11");
    EXPECT_EQ(Range(), std::make_pair(2, 4)) << "the same lines, two rows up";
    for (int i = 12; i < 15; ++i)
        Add(std::to_string(i));
    EXPECT_EQ(Range(), std::make_pair(0, 1)) << "line 4 went, 5 and 6 stay";
    Add("15");
    Add("16");
    EXPECT_FALSE(Selection.Any()) << "every selected line was evicted";
    Items.Clear();
    Fill(10);
    EXPECT_FALSE(Selection.Any()) << "cleared lines do not come back as new ones";
}

TEST_F(LogSelection, ExtendStartsAtTheCurrentLineAndStopsAtBothEnds) {
    EXPECT_EQ(Selection.Extend(1, 0), -1);
    Fill(10);
    EXPECT_EQ(Selection.Extend(-2, 5), 3);
    EXPECT_EQ(Range(), std::make_pair(3, 5));
    EXPECT_EQ(Selection.Extend(4, 0), 7); // the anchor stays where it began
    EXPECT_EQ(Range(), std::make_pair(5, 7));
    EXPECT_EQ(Selection.Extend(100, 0), 9);
    EXPECT_EQ(Selection.Extend(-100, 0), 0);
    EXPECT_EQ(Range(), std::make_pair(0, 5));
}

TEST_F(LogSelection, DragSelectsFromThePressedLineOrTheOldestLeft) {
    Fill(10, 10);
    Selection.DragTo(3);
    EXPECT_FALSE(Selection.Any()) << "no press, no drag";
    Selection.Press(2);
    ASSERT_TRUE(Selection.Pressed());
    Selection.DragTo(5);
    EXPECT_EQ(Range(), std::make_pair(2, 5));
    for (int i = 10; i < 14; ++i)
        Add(std::to_string(i)); // the pressed line "2" is evicted
    Selection.DragTo(5);
    EXPECT_EQ(Range(), std::make_pair(0, 5));
    Selection.Release();
    EXPECT_FALSE(Selection.Pressed());
    Selection.Press(-1);
    EXPECT_FALSE(Selection.Pressed());
}

} // namespace
} // namespace murmel
