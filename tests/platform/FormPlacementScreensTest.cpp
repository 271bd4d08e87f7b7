// Window placement over two screens of different sizes (primary 1024x768 at the left, 800x600
// at its right): run with the offscreen platform's two-screen configuration.
#include "tests/platform/PlacementFixture.h"

#include <string>

namespace murmel {
namespace {

class PlacementScreens : public test::PlacementTest {
protected:
    void SetUp() override {
        if (QGuiApplication::screens().size() != 2)
            GTEST_SKIP() << "needs the two-screen configuration";
        ASSERT_EQ(Primary().geometry(), QRect(0, 0, 1024, 768));
    }
};

struct TScreensCase {
    const char* Name;
    const char* NormPos;
    QRect ExpectedOuter;
};

void PrintTo(const TScreensCase& c, std::ostream* os) {
    *os << c.Name;
}

class PlacementScreensRestore : public PlacementScreens,
                                public ::testing::WithParamInterface<TScreensCase> {};

TEST_P(PlacementScreensRestore, GivesTheOuterRectangle) {
    WriteIni(std::string("[FORM]\nNormPos=") + GetParam().NormPos + "\n");
    auto form = MakeForm();
    Show(*form);
    EXPECT_EQ(form->frameGeometry(), GetParam().ExpectedOuter);
    bool wholly = false;
    for (const QScreen* screen : QGuiApplication::screens())
        wholly = wholly || screen->availableGeometry().contains(form->frameGeometry());
    EXPECT_TRUE(wholly) << "not wholly on one screen";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementScreensRestore,
    ::testing::Values(
        TScreensCase{"OnTheSecondScreen", "1100,100,1600,400", QRect(1100, 100, 500, 300)},
        // Across both: wholly on the one it overlaps most, shrunk to it.
        TScreensCase{"AcrossBothScreens", "0,0,1800,500", QRect(0, 0, 1024, 500)},
        TScreensCase{"MostlyOnTheSecondScreen", "900,100,1400,400", QRect(1024, 100, 500, 300)},
        TScreensCase{"MostlyOnThePrimaryScreen", "700,100,1200,400", QRect(524, 100, 500, 300)},
        TScreensCase{"TallerThanTheSecondScreen", "1100,0,1600,700", QRect(1100, 0, 500, 600)},
        // Below the smaller screen and right of the primary one: on no screen at all. The
        // height is the minimum's.
        TScreensCase{"InTheGapBelowTheSmallerScreen", "1100,650,1600,750",
                     QRect(524, 614, 500, 154)},
        TScreensCase{"RightOfBothScreens", "1824,0,2324,300", QRect(524, 0, 500, 300)},
        TScreensCase{"WiderThanTheDesktop", "0,0,3000,500", QRect(0, 0, 1024, 500)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PlacementScreens, KeysCarryThePrimaryScreensSize) {
    WriteIni("[FORM]\nNormPos(800x600)=1,1,501,301\nNormPos(1024x768)=1100,100,1600,400\n");
    auto form = MakeForm();
    Show(*form);
    EXPECT_EQ(form->frameGeometry(), QRect(1100, 100, 500, 300));
    form->close();
    EXPECT_EQ(Ini().Find("FORM", "NormPos(1024x768)"), "1100,100,1600,400");
    EXPECT_EQ(Ini().Find("FORM", "MinMaxPos(1024x768)"), "-1,-1,-1,-1");
    EXPECT_EQ(Ini().Find("FORM", "NormPos(800x600)"), "1,1,501,301");
    EXPECT_FALSE(Ini().ValueExists("FORM", "MinMaxPos(800x600)"));
}

} // namespace
} // namespace murmel
