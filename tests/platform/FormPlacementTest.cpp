// Window placement with real top-level widgets on the offscreen platform and real files.
#include "tests/platform/PlacementFixture.h"

#include <QRect>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace murmel {
namespace {

using test::PlacementTest;
using test::TPlacementForm;
using namespace std::string_literals;

const QRect DesignOuter(const QWidget& form) {
    return QRect(0, 0, TPlacementForm::kDesignClientWidth, TPlacementForm::kDesignClientHeight)
        .marginsAdded(QMargins(0, 0, form.frameGeometry().width() - form.width(),
                               form.frameGeometry().height() - form.height()));
}

// ---- File name ----

struct TNameCase {
    const char* Executable;
    const char* Expected;
};

void PrintTo(const TNameCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Executable);
}

class PlacementFileName : public ::testing::TestWithParam<TNameCase> {};

TEST_P(PlacementFileName, ReplacesTheExtensionOrAppendsIt) {
    EXPECT_EQ(PlacementFileFor(QString::fromUtf8(GetParam().Executable)).toStdString(),
              GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementFileName,
    ::testing::Values(TNameCase{"/opt/murmel/murmel-view", "/opt/murmel/murmel-view.INI"},
                      TNameCase{"/opt/murmel/view.exe", "/opt/murmel/view.INI"},
                      TNameCase{"/opt/murmel/view.tar.gz", "/opt/murmel/view.tar.INI"},
                      TNameCase{"/opt/mur.mel/view", "/opt/mur.mel/view.INI"},
                      TNameCase{"/opt/murmel/.view", "/opt/murmel/.view.INI"},
                      TNameCase{"/opt/murmel/view.", "/opt/murmel/view.INI"},
                      TNameCase{"view", "view.INI"}));

// ---- Saving ----

TEST_F(PlacementTest, FirstRunKeepsTheDesignAndCloseWritesEveryKeyInOrder) {
    auto form = MakeForm();
    Show(*form);
    EXPECT_EQ(form->frameGeometry(), DesignOuter(*form));
    EXPECT_EQ(form->size(),
              QSize(TPlacementForm::kDesignClientWidth, TPlacementForm::kDesignClientHeight));
    ASSERT_FALSE(IniExists());

    ASSERT_TRUE(form->close());
    const std::string norm = Edges(form->frameGeometry());
    const std::string suffix = ScreenSuffix();
    EXPECT_EQ(IniText(), "[FORM]\n"
                         "FormVersion=0\n"
                         "Flags=0\n"
                         "ShowCmd=1\n"
                         "PixelsPerInch=" +
                             std::to_string(qRound(Primary().logicalDotsPerInch())) +
                             "\n"
                             "MinMaxPos" +
                             suffix +
                             "=-1,-1,-1,-1\n"
                             "MinMaxPos=-1,-1,-1,-1\n"
                             "NormPos" +
                             suffix + "=" + norm +
                             "\n"
                             "NormPos=" +
                             norm +
                             "\n"
                             "Visible=0\n");
    EXPECT_TRUE(form->Placement->Saved());
    // The close saved: destruction writes nothing more.
    const std::string afterClose = IniText();
    form.reset();
    EXPECT_EQ(IniText(), afterClose);
    EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(PlacementTest, NormPosIsTheOuterRectangle) {
    auto form = MakeForm();
    Show(*form);
    form->move(100, 120);
    form->resize(500, 300);
    Settle();
    ASSERT_TRUE(form->close());
    const QMargins frame = Frame(*form);
    const int right = 100 + frame.left() + 500 + frame.right();
    const int bottom = 120 + frame.top() + 300 + frame.bottom();
    EXPECT_EQ(Ini().Find("FORM", "NormPos"),
              "100,120," + std::to_string(right) + "," + std::to_string(bottom));
}

TEST_F(PlacementTest, DestructionWithoutCloseSavesWithVisibleOne) {
    auto form = MakeForm();
    Show(*form);
    form.reset();
    EXPECT_EQ(Ini().Find("FORM", "Visible"), "1");
    EXPECT_EQ(Ini().Find("FORM", "ShowCmd"), "1");
}

TEST_F(PlacementTest, WindowNeverShownWritesNothing) {
    auto form = MakeForm();
    form.reset();
    EXPECT_FALSE(IniExists());
}

TEST_F(PlacementTest, RefusedCloseSavesNothingAndTheAcceptedOneSaves) {
    auto form = MakeForm();
    Show(*form);
    form->RefuseClose = true;
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(IniExists());
    form->RefuseClose = false;
    EXPECT_TRUE(form->close());
    EXPECT_EQ(form->CloseEvents, 2);
    EXPECT_EQ(Ini().Find("FORM", "Visible"), "0");
}

TEST_F(PlacementTest, InactiveReadsAndWritesNothing) {
    WriteIni("[FORM]\nNormPos=100,120,604,424\nShowCmd=3\n");
    const std::string before = IniText();
    auto form = MakeForm();
    form->Placement->SetActive(false);
    Show(*form);
    EXPECT_EQ(form->frameGeometry(), DesignOuter(*form));
    EXPECT_FALSE(form->isMaximized());
    form->close();
    form.reset();
    EXPECT_EQ(IniText(), before);
}

TEST_F(PlacementTest, SaveKeepsOtherSectionsAndOtherScreenSizes) {
    WriteIni("; mine\n[Other]\nA=1\n[FORM]\nNormPos(1x1)=1,2,3,4\nMinMaxPos(1x1)=5,6,7,8\n");
    auto form = MakeForm();
    Show(*form);
    form->close();
    const TIniText ini = Ini();
    EXPECT_EQ(IniText().rfind("; mine\n[Other]\nA=1\n[FORM]\nNormPos(1x1)=1,2,3,4\n", 0), 0u)
        << IniText();
    EXPECT_EQ(ini.Find("FORM", "MinMaxPos(1x1)"), "5,6,7,8");
    EXPECT_EQ(ini.Find("FORM", "NormPos" + ScreenSuffix()), Edges(form->frameGeometry()));
    EXPECT_EQ(ini.Find("FORM", "NormPos"), Edges(form->frameGeometry()));
}

TEST_F(PlacementTest, MaximisedWindowSavesShowCmdThreeAndItsNormalRectangle) {
    auto form = MakeForm();
    Show(*form);
    form->move(100, 120);
    form->resize(500, 300);
    Settle();
    const QRect normalOuter = form->frameGeometry();
    form->setWindowState(Qt::WindowMaximized);
    Settle();
    ASSERT_TRUE(form->isMaximized());
    ASSERT_NE(form->frameGeometry(), normalOuter);
    form->close();
    EXPECT_EQ(Ini().Find("FORM", "ShowCmd"), "3");
    EXPECT_EQ(Ini().Find("FORM", "Flags"), "0");
    EXPECT_EQ(Ini().Find("FORM", "NormPos"), Edges(normalOuter));
}

struct TStateCase {
    const char* Name;
    Qt::WindowStates State;
    const char* ShowCmd;
    const char* Flags;
};

void PrintTo(const TStateCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class PlacementSavedState : public PlacementTest,
                            public ::testing::WithParamInterface<TStateCase> {};

TEST_P(PlacementSavedState, WritesShowCmdAndFlags) {
    auto form = MakeForm();
    Show(*form);
    form->setWindowState(GetParam().State);
    Settle();
    form->close();
    EXPECT_EQ(Ini().Find("FORM", "ShowCmd"), GetParam().ShowCmd);
    EXPECT_EQ(Ini().Find("FORM", "Flags"), GetParam().Flags);
    EXPECT_EQ(Ini().Find("FORM", "MinMaxPos"), "-1,-1,-1,-1");
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacementSavedState,
                         ::testing::Values(TStateCase{"Normal", Qt::WindowNoState, "1", "0"},
                                           TStateCase{"Maximised", Qt::WindowMaximized, "3", "0"},
                                           TStateCase{"Minimised", Qt::WindowMinimized, "2", "0"},
                                           TStateCase{"MinimisedOverMaximised",
                                                      Qt::WindowMinimized | Qt::WindowMaximized,
                                                      "2", "2"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Places where the file cannot be written, for root as well.
TEST_F(PlacementTest, UnwritableFileIsReportedAtCloseOnly) {
    const QString path =
        QStringLiteral("/proc/murmel-placement-%1.INI").arg(QCoreApplication::applicationPid());
    auto form = MakeForm(path);
    Show(*form);
    EXPECT_TRUE(form->close());
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_EQ(FErrors[0], QStringLiteral("Unable to write to ") + path);
    EXPECT_FALSE(form->Placement->Saved());
    // The save at destruction fails again, silently.
    form.reset();
    EXPECT_EQ(FErrors.size(), 1);
}

TEST_F(PlacementTest, FileThatIsAFolderIsReportedAndLeftAlone) {
    const std::string folder = FDir.File("view.INI");
    std::filesystem::create_directory(folder);
    auto form = MakeForm();
    Show(*form);
    form->close();
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_EQ(FErrors[0], QStringLiteral("Unable to write to ") + IniPath());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// ---- The file written last ----

// Two copies of the placement, one of them dated a day ahead (a file copied from a machine whose
// clock runs fast): the write still makes the file it went to the one read, and carries the
// other sections of the file read before.
struct TLastWrittenCase {
    const char* Name;
    bool SetFileWritable; // else read-only: the write goes to the fallback
    bool SetFileAhead;    // else the fallback is the one dated ahead
};

void PrintTo(const TLastWrittenCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class PlacementLastWritten : public PlacementTest,
                             public ::testing::WithParamInterface<TLastWrittenCase> {};

TEST_P(PlacementLastWritten, FileWrittenIsReadNextWhateverTheClockSaidBefore) {
    const QString set = IniPath();
    const QString fallback = QString::fromStdString(FDir.File("user/view.INI"));
    std::filesystem::create_directory(FDir.File("user"));
    const bool setIsRead = GetParam().SetFileAhead;
    test::WriteBytes(set.toStdString(), setIsRead ? "[VIEW]\nRaw=1\n" : "[VIEW]\nRaw=0\n");
    test::WriteBytes(fallback.toStdString(), setIsRead ? "[VIEW]\nRaw=0\n" : "[VIEW]\nRaw=1\n");
    const std::string ahead = (GetParam().SetFileAhead ? set : fallback).toStdString();
    const timespec tomorrow[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ahead.c_str(), tomorrow, 0), 0);
    if (!GetParam().SetFileWritable) {
        ASSERT_EQ(::chmod(set.toStdString().c_str(), 0444), 0);
    }

    auto form = MakeForm(set);
    form->Placement->SetFallbackFileName(fallback);
    ASSERT_EQ(form->Placement->IniFileName(), setIsRead ? set : fallback);
    ASSERT_TRUE(form->Placement->SaveFormPlacement(true))
        << form->Placement->LastWriteError().toStdString();
    EXPECT_TRUE(FErrors.isEmpty());

    const QString written = GetParam().SetFileWritable ? set : fallback;
    EXPECT_EQ(form->Placement->IniFileName(), written);
    const TIniText text = TIniText::Parse(test::ReadBytes(written.toStdString()));
    EXPECT_EQ(text.ReadInteger("VIEW", "Raw", -1), 1) << "not the sections that were read";
    EXPECT_EQ(text.ReadInteger("FORM", "Visible", -1), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementLastWritten,
    ::testing::Values(TLastWrittenCase{"ReadOnlyFileDatedAheadThenTheFallback", false, true},
                      TLastWrittenCase{"FallbackDatedAheadThenTheWritableFile", true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Two copies whatever their times were before a write: the one written reads as the newer one
// after it, also when both carry the same time to the nanosecond (two writes in one tick of the
// file system's clock).
struct TSameTickCase {
    const char* Name;
    long OtherOffsetNs; // the other file's time against the written one's
};

void PrintTo(const TSameTickCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class PlacementDateAfter : public PlacementTest,
                           public ::testing::WithParamInterface<TSameTickCase> {};

TEST_P(PlacementDateAfter, TheFileWrittenIsTheOneReadNext) {
    const QString set = IniPath();
    const QString fallback = QString::fromStdString(FDir.File("fallback.INI"));
    test::WriteBytes(set.toStdString(), "[FORM]\nVisible=0\n");
    test::WriteBytes(fallback.toStdString(), "[FORM]\nVisible=1\n");
    const timespec written{1'700'000'000, 500'000'000};
    const timespec other{written.tv_sec, written.tv_nsec + GetParam().OtherOffsetNs};
    const timespec writtenTimes[2] = {{0, UTIME_OMIT}, written};
    const timespec otherTimes[2] = {{0, UTIME_OMIT}, other};
    ASSERT_EQ(::utimensat(AT_FDCWD, fallback.toStdString().c_str(), writtenTimes, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, set.toStdString().c_str(), otherTimes, 0), 0);

    TFormPlacement::DateAfter(fallback, set);
    struct stat writtenStat {
    }, otherStat{};
    ASSERT_EQ(::stat(fallback.toStdString().c_str(), &writtenStat), 0);
    ASSERT_EQ(::stat(set.toStdString().c_str(), &otherStat), 0);
    const auto ns = [](const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; };
    EXPECT_GT(ns(writtenStat.st_mtim), ns(otherStat.st_mtim));
    EXPECT_EQ(ns(otherStat.st_mtim), ns(other)) << "the other file's time changed";
    // Never dated back.
    EXPECT_GE(ns(writtenStat.st_mtim), ns(written));
    auto form = MakeForm(set);
    form->Placement->SetFallbackFileName(fallback);
    EXPECT_EQ(form->Placement->IniFileName(), fallback);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementDateAfter,
    ::testing::Values(TSameTickCase{"SameTick", 0}, TSameTickCase{"OtherOlder", -1},
                      TSameTickCase{"OtherANanosecondAhead", 1},
                      TSameTickCase{"OtherAheadIntoTheNextSecond", 499'999'999}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Restoring ----

TEST_F(PlacementTest, RoundTripKeepsPlaceAndSizeRunAfterRun) {
    QRect saved;
    {
        auto form = MakeForm();
        Show(*form);
        form->move(100, 120);
        form->resize(500, 300);
        Settle();
        saved = form->frameGeometry();
        form->close();
    }
    for (int run = 0; run < 3; ++run) {
        auto form = MakeForm();
        Show(*form);
        EXPECT_EQ(form->frameGeometry(), saved) << "run " << run;
        EXPECT_EQ(form->size(), QSize(500, 300)) << "run " << run;
        form->close();
    }
}

// One file, NormPos 100,120 to 604,424, restored in the ways a window meets it: by its first
// show or before it (while a window manager has not framed the window yet, so a restore then
// must not let it grow by its frame later), resized before the show, normal or maximised. In
// every case the window shows in the file's state, a save while so writes the normal outer
// rectangle, and back in the normal state the window has that rectangle.
struct TFileRestoreCase {
    const char* Name;
    bool Maximised;         // ShowCmd=3 in the file
    bool RestoreBeforeShow; // RestoreFormPlacement() before the first show
    QSize ResizeBeforeShow; // a client size set after that restore; invalid: none
};

void PrintTo(const TFileRestoreCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class PlacementFromFile : public PlacementTest,
                          public ::testing::WithParamInterface<TFileRestoreCase> {};

TEST_P(PlacementFromFile, ShowsTheSavedStateAndKeepsTheNormalRectangle) {
    const TFileRestoreCase& c = GetParam();
    WriteIni(std::string("[FORM]\n") + (c.Maximised ? "ShowCmd=3\n" : "") +
             "NormPos=100,120,604,424\n");
    auto form = MakeForm();
    if (c.RestoreBeforeShow) {
        form->Placement->RestoreFormPlacement();
        if (!c.Maximised) {
            ASSERT_EQ(form->frameGeometry(), form->geometry())
                << "the frame is known before the show";
            EXPECT_EQ(form->size(), QSize(504, 304));
        }
    }
    if (c.ResizeBeforeShow.isValid())
        form->resize(c.ResizeBeforeShow);
    Show(*form);
    EXPECT_EQ(form->isMaximized(), c.Maximised);
    // The file's outer rectangle, or the file's corner with the size set before the show.
    const QRect normalOuter =
        c.ResizeBeforeShow.isValid()
            ? QRect(QPoint(100, 120), c.ResizeBeforeShow.grownBy(Frame(*form)))
            : QRect(100, 120, 504, 304);

    ASSERT_TRUE(form->Placement->SaveFormPlacement(true));
    EXPECT_EQ(Ini().Find("FORM", "NormPos"), Edges(normalOuter));
    EXPECT_EQ(Ini().Find("FORM", "ShowCmd"), c.Maximised ? "3" : "1");

    form->setWindowState(Qt::WindowNoState);
    Settle();
    EXPECT_EQ(form->frameGeometry(), normalOuter);
    EXPECT_TRUE(FErrors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementFromFile,
    ::testing::Values(TFileRestoreCase{"Normal", false, false, QSize()},
                      TFileRestoreCase{"Maximised", true, false, QSize()},
                      TFileRestoreCase{"NormalRestoredBeforeTheShow", false, true, QSize()},
                      TFileRestoreCase{"MaximisedRestoredBeforeTheShow", true, true, QSize()},
                      TFileRestoreCase{"ResizedBetweenTheRestoreAndTheShow", false, true,
                                       QSize(450, 250)}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TRestoreCase {
    const char* Name;
    std::string File;    // "$S" stands for the current screen size
    QRect ExpectedOuter; // a null rectangle: the designed place and size
    // The right and bottom edges are the designed ones (words missing from NormPos).
    bool DesignRightBottom = false;
};

void PrintTo(const TRestoreCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class PlacementRestore : public PlacementTest,
                         public ::testing::WithParamInterface<TRestoreCase> {};

TEST_P(PlacementRestore, GivesTheOuterRectangle) {
    std::string text = GetParam().File;
    for (std::size_t at; (at = text.find("$S")) != std::string::npos;)
        text.replace(at, 2, ScreenSuffix());
    WriteIni(text);
    auto form = MakeForm();
    Show(*form);
    QRect expected =
        GetParam().ExpectedOuter.isNull() ? DesignOuter(*form) : GetParam().ExpectedOuter;
    if (GetParam().DesignRightBottom)
        expected.setBottomRight(DesignOuter(*form).bottomRight());
    EXPECT_EQ(form->frameGeometry(), expected) << text;
    EXPECT_FALSE(form->isMaximized());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(FErrors.isEmpty());
}

// The offscreen screen is 800x800 here; the frame adds nothing to what NormPos says, and the
// smallest outer size is the minimum client size with the frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementRestore,
    ::testing::Values(
        TRestoreCase{"PlainKeys", "[FORM]\nNormPos=50,60,650,460\n", QRect(50, 60, 600, 400)},
        TRestoreCase{"SizedKeyWins", "[FORM]\nNormPos$S=10,20,510,320\nNormPos=50,60,650,460\n",
                     QRect(10, 20, 500, 300)},
        TRestoreCase{"OtherScreenSizeFallsBackToPlain",
                     "[FORM]\nNormPos(1x1)=10,20,510,320\nNormPos=50,60,650,460\n",
                     QRect(50, 60, 600, 400)},
        TRestoreCase{"EmptySizedKeyFallsBackToPlain", "[FORM]\nNormPos$S=\nNormPos=50,60,650,460\n",
                     QRect(50, 60, 600, 400)},
        TRestoreCase{"SamePixelsPerInch", "[FORM]\nPixelsPerInch=96\nNormPos=50,60,650,460\n",
                     QRect(50, 60, 600, 400)},
        TRestoreCase{"OtherPixelsPerInch", "[FORM]\nPixelsPerInch=120\nNormPos=50,60,650,460\n",
                     QRect()},
        TRestoreCase{"FormVersionBelowZero", "[FORM]\nFormVersion=-1\nNormPos=50,60,650,460\n",
                     QRect()},
        TRestoreCase{"UnreadableFormVersionIsZero",
                     "[FORM]\nFormVersion=new\nNormPos=50,60,650,460\n", QRect(50, 60, 600, 400)},
        TRestoreCase{"LowerCaseNames", "[form]\nnormpos=50,60,650,460\n", QRect(50, 60, 600, 400)},
        TRestoreCase{"CrLf", "[FORM]\r\nNormPos=50,60,650,460\r\n", QRect(50, 60, 600, 400)},
        // Unreadable or missing words are the window's current edges: 0,0 and the design size.
        TRestoreCase{"RunsOfSeparators", "[FORM]\nNormPos=  50 ,, 60\t,550,  ,400\n",
                     QRect(50, 60, 500, 340)},
        TRestoreCase{"UnreadableWord", "[FORM]\nNormPos=10,abc,520,300\n", QRect(10, 0, 510, 300)},
        TRestoreCase{"TwoWordsOnly", "[FORM]\nNormPos=50,60\n", QRect(50, 60, 1, 1), true},
        TRestoreCase{"ExtraWordsIgnored", "[FORM]\nNormPos=50,60,650,460,1,2\n",
                     QRect(50, 60, 600, 400)},
        TRestoreCase{"HugeNumberIsUnreadable", "[FORM]\nNormPos=99999999999999,60,500,460\n",
                     QRect(0, 60, 500, 400)},
        TRestoreCase{"RightNotRightOfLeft", "[FORM]\nNormPos=500,60,100,460\n", QRect()},
        TRestoreCase{"EmptyRectangle", "[FORM]\nNormPos=50,60,50,460\n", QRect()},
        TRestoreCase{"NothingFound", "[FORM]\nNormPos=\nMinMaxPos=\n", QRect()},
        TRestoreCase{"OnlyMinMaxPos", "[FORM]\nMinMaxPos=1,2,3,4\n", QRect()},
        TRestoreCase{"OtherSection", "[FORM2]\nNormPos=50,60,650,460\n", QRect()},
        TRestoreCase{"RandomBytes", "\x00\xFF[FORM\x00]\n\x81=\xC1\n[FORM]\nNorm\x00Pos=1,2,3,4\n"s,
                     QRect()}),
    [](const auto& info) { return std::string(info.param.Name); });

// Sizes below the minimum and places off the screen: the window stays usable.
TEST_F(PlacementTest, SmallerThanTheMinimumGetsTheMinimum) {
    WriteIni("[FORM]\nNormPos=30,40,40,45\n");
    auto form = MakeForm();
    Show(*form);
    EXPECT_EQ(form->size(),
              QSize(TPlacementForm::kMinClientWidth, TPlacementForm::kMinClientHeight));
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(30, 40));
}

struct TOffScreenCase {
    const char* Name;
    const char* NormPos;
    QRect ExpectedOuter;
};

void PrintTo(const TOffScreenCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Name);
}

class PlacementOffScreen : public PlacementTest,
                           public ::testing::WithParamInterface<TOffScreenCase> {};

TEST_P(PlacementOffScreen, ComesBackOntoTheScreen) {
    ASSERT_EQ(Primary().availableGeometry(), QRect(0, 0, 800, 800)) << "offscreen default";
    WriteIni(std::string("[FORM]\nNormPos=") + GetParam().NormPos + "\n");
    auto form = MakeForm();
    Show(*form);
    EXPECT_EQ(form->frameGeometry(), GetParam().ExpectedOuter);
    EXPECT_TRUE(Primary().availableGeometry().contains(form->frameGeometry()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementOffScreen,
    ::testing::Values(
        TOffScreenCase{"FarRightBelow", "5000,5000,5500,5300", QRect(300, 500, 500, 300)},
        TOffScreenCase{"FarLeftAbove", "-3000,-3000,-2500,-2700", QRect(0, 0, 500, 300)},
        TOffScreenCase{"JustRightOfTheScreen", "800,100,1300,400", QRect(300, 100, 500, 300)},
        // Partly on the screen: moved until it lies wholly on it (Start, Stop and the status
        // line within reach), and shrunk where it is larger than the screen.
        TOffScreenCase{"PartlyOnTheScreen", "700,700,1200,1000", QRect(300, 500, 500, 300)},
        TOffScreenCase{"OverTheLeftEdge", "-100,100,400,400", QRect(0, 100, 500, 300)},
        TOffScreenCase{"LargerThanTheScreen", "100,50,1300,1050", QRect(0, 0, 800, 800)},
        TOffScreenCase{"WiderThanTheScreenOnly", "-50,100,950,400", QRect(0, 100, 800, 300)},
        TOffScreenCase{"LargerThanTheDesktop", "-2147483648,-2147483648,2147483647,2147483647",
                       QRect(0, 0, 800, 800)},
        TOffScreenCase{"AtTheEndOfTheRange", "2147483000,2147483000,2147483600,2147483300",
                       QRect(200, 500, 600, 300)}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TShowCmdCase {
    const char* Value;
    bool Minimised;
    bool Maximised;
};

void PrintTo(const TShowCmdCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.Value);
}

class PlacementShowCmd : public PlacementTest,
                         public ::testing::WithParamInterface<TShowCmdCase> {};

TEST_P(PlacementShowCmd, GivesTheWindowState) {
    WriteIni(std::string("[FORM]\nShowCmd=") + GetParam().Value + "\nNormPos=50,60,650,460\n");
    auto form = MakeForm();
    Show(*form);
    EXPECT_EQ(form->isMinimized(), GetParam().Minimised);
    EXPECT_EQ(form->isMaximized(), GetParam().Maximised);
    // The normal rectangle underneath is the file's in every state.
    form->setWindowState(Qt::WindowNoState);
    Settle();
    EXPECT_EQ(form->frameGeometry(), QRect(50, 60, 600, 400));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementShowCmd,
    ::testing::Values(TShowCmdCase{"1", false, false}, TShowCmdCase{"5", false, false},
                      TShowCmdCase{"9", false, false}, TShowCmdCase{"0", false, false},
                      TShowCmdCase{"4", false, false}, TShowCmdCase{"-3", false, false},
                      TShowCmdCase{"99999999999", false, false}, TShowCmdCase{"max", false, false},
                      TShowCmdCase{"2", false, false}, TShowCmdCase{"6", false, false},
                      TShowCmdCase{"7", false, false}, TShowCmdCase{"3", false, true}),
    [](const auto& info) {
        std::string name = info.param.Value;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return "ShowCmd_" + name;
    });

TEST_F(PlacementTest, OtherPixelsPerInchRestoresTheStateButNotThePlace) {
    WriteIni("[FORM]\nShowCmd=3\nPixelsPerInch=144\nNormPos=50,60,650,460\n");
    auto form = MakeForm();
    Show(*form);
    EXPECT_TRUE(form->isMaximized());
    form->setWindowState(Qt::WindowNoState);
    Settle();
    EXPECT_EQ(form->frameGeometry(), DesignOuter(*form));
}

TEST_F(PlacementTest, FormVersionBelowTheComponentsVersionRestoresNothingAtAll) {
    WriteIni("[FORM]\nFormVersion=0\nShowCmd=3\nNormPos=50,60,650,460\n");
    auto form = MakeForm();
    form->Placement->SetVersion(1);
    Show(*form);
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(form->frameGeometry(), DesignOuter(*form));
    form->close();
    EXPECT_EQ(Ini().Find("FORM", "FormVersion"), "1");
}

TEST_F(PlacementTest, EndlessLineInTheFileRestoresAndSavesAroundIt) {
    const std::string endless(4u << 20, 'q');
    WriteIni("[FORM]\n" + endless + "\nNormPos=50,60,650,460\n");
    auto form = MakeForm();
    Show(*form);
    EXPECT_EQ(form->frameGeometry(), QRect(50, 60, 600, 400));
    form->close();
    EXPECT_TRUE(FErrors.isEmpty());
    EXPECT_EQ(IniText().rfind("[FORM]\n" + endless + "\n", 0), 0u);
    EXPECT_EQ(Ini().Find("FORM", "Visible"), "0");
}

TEST_F(PlacementTest, FileTooLargeToReadRestoresDefaultsAndIsReportedNotReplaced) {
    WriteIni("[FORM]\nNormPos=50,60,650,460\n" + std::string(TIniFile::kMaxFileBytes, ';'));
    const auto size = std::filesystem::file_size(FDir.File("view.INI"));
    auto form = MakeForm();
    Show(*form);
    EXPECT_EQ(form->frameGeometry(), DesignOuter(*form));
    form->close();
    EXPECT_EQ(FErrors.size(), 1);
    EXPECT_EQ(std::filesystem::file_size(FDir.File("view.INI")), size);
}

} // namespace
} // namespace murmel
