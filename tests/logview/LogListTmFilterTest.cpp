// The filter of the kept log in the real view: the shown lines for a few filters while chat flows
// from a worker thread, Find, Copy, Select all and Save over the shown lines (and Save of all kept
// lines), follow and hold over the shown lines, and the filter bar (Ctrl+L, a bad expression,
// Esc and the close button).
#include "ViewFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace murmel::testing {
namespace {

class LogListTmFilter : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        View->SetCodePage(TCodePage(949));
    }

    // A chat entry "SPEAKER(CHANNEL) : MESSAGE" as the decoder gives it: fields in the code page.
    int AddChat(std::string_view speaker, std::string_view channel, std::string_view message,
                std::int64_t timeUs = 0) {
        const TCodePage& cp = View->CodePage();
        const std::string s = cp.FromUtf8(speaker), c = cp.FromUtf8(channel);
        const std::string m = cp.FromUtf8(message);
        const std::string inBrackets = "(" + c + ")", said = " : " + m;
        TLineInfo info;
        info.Kind = TLineInfo::TKind::Chat;
        info.TimeUs = timeUs;
        info.Speaker = s;
        info.Channel = c;
        info.Message = m;
        const TColor colors[] = {clBlue, clBlack, clBlack};
        const std::string_view texts[] = {s, inBrackets, said};
        return View->AddEntry(info, colors, texts);
    }

    // The shown lines' texts, one a line.
    std::string Shown() const {
        std::string text;
        for (int i = 0; i < View->Items().Count(); ++i)
            text += View->LineTextUtf8(i) + "\n";
        return text;
    }

    void Filter(const char* expression) {
        QString error;
        ASSERT_TRUE(View->SetFilterText(QString::fromUtf8(expression), &error))
            << error.toStdString();
    }

    // A page of exactly ten lines.
    void TenLinePage() {
        View->SetScrollBars(TScrollStyle::ssVertical);
        View->setGeometry(0, 0, 400, 10 * View->LineHeight());
        ASSERT_EQ(View->LinesPerPage(), 10);
    }
};

TEST_F(LogListTmFilter, FindCopySelectAllAndSaveActOnTheShownLines) {
    setenv("TZ", "UTC0", 1);
    tzset();
    constexpr std::int64_t kSampleUs = 1797916329123456; // 2026-12-22 05:12:09.123456 UTC
    AddChat("앨리스", "일반", "안녕하세요", kSampleUs);
    AddChat("Bob", "trade", "selling swords", kSampleUs + 1000);
    AddText(View->CodePage().FromUtf8("CHAT_JOIN 앨리스 is not shown")); // a system line
    AddChat("앨리스", "trade", "buying swords", kSampleUs + 2000);
    Filter("speaker:앨리스");
    ASSERT_TRUE(View->Filtered());
    EXPECT_EQ(View->Items().Count(), 2);
    EXPECT_EQ(View->KeptCount(), 4);
    EXPECT_EQ(Shown(), "앨리스(일반) : 안녕하세요\n앨리스(trade) : buying swords\n");

    // Select all and Copy: the shown lines only.
    View->setFocus();
    QTest::keyClick(View, Qt::Key_A, Qt::ControlModifier);
    int first = -1, last = -1;
    ASSERT_TRUE(View->Selection().Range(first, last));
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(0, 1));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "앨리스(일반) : 안녕하세요\n앨리스(trade) : buying swords\n");

    // Find: among the shown lines, in their numbering; a hidden line's text is not found.
    View->ShowFindBar();
    View->FindBar()->Edit()->setText(QStringLiteral("swords"));
    ASSERT_TRUE(View->FindNext());
    EXPECT_EQ(View->FindBar()->MatchLine(), 1);
    ASSERT_TRUE(View->FindNext());
    EXPECT_EQ(View->FindBar()->MatchLine(), 1) << "the only shown match, found again";
    View->FindBar()->Edit()->setText(QStringLiteral("CHAT_JOIN"));
    EXPECT_FALSE(View->FindNext());

    // Save: the shown lines; with AllKept every kept line, in order.
    QTemporaryDir dir;
    auto saved = [&](bool allKept) {
        const QString path = dir.filePath(allKept ? "all.log" : "shown.log");
        QString error;
        EXPECT_TRUE(View->SaveToFile(path, &error, allKept)) << error.toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    };
    EXPECT_EQ(saved(false), "2026-12-22 05:12:09.123 앨리스(일반) : 안녕하세요\n"
                            "2026-12-22 05:12:09.125 앨리스(trade) : buying swords\n");
    const std::string all = saved(true);
    EXPECT_TRUE(all.starts_with("2026-12-22 05:12:09.123 앨리스(일반) : 안녕하세요\n"
                                "2026-12-22 05:12:09.124 Bob(trade) : selling swords\n"))
        << all;
    EXPECT_NE(all.find(" CHAT_JOIN 앨리스 is not shown\n2026-12-22 05:12:09.125 앨리스(trade) : "
                       "buying swords\n"),
              std::string::npos)
        << all;
    unsetenv("TZ");
    tzset();
}

TEST_F(LogListTmFilter, FieldsAreMatchedAsDecodedNotAsText) {
    AddChat("Bob", "trade", "hi");
    AddChat("Bobby", "trade", "Bob says hi");
    AddText("Bob joined trade"); // a system line
    AddChat("앨리스", "일반", "STRASSE");
    struct TCase {
        const char* Expression;
        const char* Shown;
    } cases[] = {
        {"speaker:bob", "Bob(trade) : hi\n"},
        {"bob kind:chat", "Bob(trade) : hi\nBobby(trade) : Bob says hi\n"},
        {"kind:system", "Bob joined trade\n"},
        {"channel:일반 strasse", "앨리스(일반) : STRASSE\n"},
        {"\"(trade) : bob\"", "Bobby(trade) : Bob says hi\n"},
        {"",
         "Bob(trade) : hi\nBobby(trade) : Bob says hi\nBob joined trade\n앨리스(일반) : STRASSE\n"},
    };
    for (const TCase& c : cases) {
        Filter(c.Expression);
        EXPECT_EQ(Shown(), c.Shown) << c.Expression;
        EXPECT_EQ(View->Filtered(), *c.Expression != '\0') << c.Expression;
    }
}

TEST_F(LogListTmFilter, FollowAndHoldCountOnlyTheShownLines) {
    TenLinePage();
    for (int i = 0; i < 40; ++i)
        AddChat(i % 2 == 0 ? "ann" : "bob", "ch", std::to_string(i));
    Filter("speaker:bob");
    Grab();
    EXPECT_TRUE(View->Following());
    EXPECT_EQ(View->LineTextUtf8(View->CurrentLine()), "bob(ch) : 39");

    // Following: a hidden line leaves the view where it is, a shown one is followed.
    AddChat("ann", "ch", "40");
    EXPECT_EQ(View->LineTextUtf8(View->CurrentLine()), "bob(ch) : 39");
    AddChat("bob", "ch", "41");
    EXPECT_EQ(View->LineTextUtf8(View->CurrentLine()), "bob(ch) : 41");

    // Held: only shown lines count below the page.
    QTest::keyClick(View, Qt::Key_PageUp);
    ASSERT_FALSE(View->Following());
    const std::string held = View->LineTextUtf8(View->CurrentLine());
    const int below = View->LinesBelow();
    for (int i = 42; i < 52; ++i)
        AddChat(i % 2 == 0 ? "ann" : "bob", "ch", std::to_string(i));
    View->DrawTimerTick();
    EXPECT_EQ(View->LinesBelow(), below + 5);
    ASSERT_TRUE(View->NewLinesIndicator()->isVisible());
    EXPECT_EQ(View->NewLinesIndicator()->text(), QString::fromUtf8("↓ %1 new").arg(below + 5));
    EXPECT_EQ(View->LineTextUtf8(View->CurrentLine()), held) << "the held line stays";
    QTest::mouseClick(View->NewLinesIndicator(), Qt::LeftButton);
    EXPECT_TRUE(View->Following());
    EXPECT_EQ(View->LineTextUtf8(View->CurrentLine()), "bob(ch) : 51");

    // A new filter follows its newest line.
    QTest::keyClick(View, Qt::Key_PageUp);
    Filter("speaker:ann");
    EXPECT_TRUE(View->Following());
    EXPECT_EQ(View->LinesBelow(), 0);
    EXPECT_EQ(View->LineTextUtf8(View->CurrentLine()), "ann(ch) : 50");
}

TEST_F(LogListTmFilter, HiddenLinesThatEvictShownOnesKeepTheViewOnTheNewestShownLine) {
    TenLinePage();
    View->SetMaxCount(6);
    for (int i = 0; i < 6; ++i)
        AddChat(i < 3 ? "bob" : "ann", "ch", std::to_string(i));
    Filter("speaker:bob");
    ASSERT_EQ(View->Items().Count(), 3);
    // Each hidden line evicts a shown one: the newest shown line keeps being the current one.
    for (int i = 6; i < 8; ++i) {
        AddChat("ann", "ch", std::to_string(i));
        EXPECT_EQ(View->Items().Count(), 8 - i);
        EXPECT_EQ(View->CurrentLine(), View->Items().Count() - 1);
        EXPECT_EQ(View->LineTextUtf8(View->CurrentLine()), "bob(ch) : 2");
        Grab();
    }
    EXPECT_TRUE(View->Following());
}

TEST_F(LogListTmFilter, FilterBarAppliesEachEditKeepsTheLastGoodFilterAndClearsOnClose) {
    AddChat("Bob", "trade", "hi");
    AddChat("ann", "trade", "hello");
    AddText("system line");
    QSignalSpy changed(View, &TLogListTm::FilterChanged);
    View->setFocus();
    QTest::keyClick(View, Qt::Key_L, Qt::ControlModifier);
    TLogFilterBar* bar = View->FilterBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_TRUE(bar->Edit()->hasFocus());
    // The lines start below the bar.
    EXPECT_GE(View->viewport()->geometry().top(), bar->geometry().bottom());

    QTest::keyClicks(bar->Edit(), "speaker:bob");
    EXPECT_EQ(Shown(), "Bob(trade) : hi\n");
    EXPECT_TRUE(bar->ErrorText().isEmpty());
    EXPECT_GT(changed.count(), 0);

    // A bad expression says why beside the field; the last good filter stays in force.
    bar->Edit()->setText(QStringLiteral("kind:whisper"));
    EXPECT_EQ(bar->ErrorText(), QStringLiteral("kind: takes chat or system"));
    EXPECT_EQ(Shown(), "Bob(trade) : hi\n");
    bar->Edit()->setText(QStringLiteral("kind:system"));
    EXPECT_TRUE(bar->ErrorText().isEmpty());
    EXPECT_EQ(Shown(), "system line\n");

    // Esc closes the bar, clears the filter and gives the focus back to the log.
    QTest::keyClick(bar->Edit(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(View->Filtered());
    EXPECT_EQ(View->Items().Count(), 3);
    EXPECT_TRUE(View->hasFocus());
    EXPECT_EQ(View->viewport()->geometry().top(), View->contentsRect().top());

    // The close button does the same; the context menu's Filter... opens the bar again.
    View->ContextMenu()->FilterAction()->trigger();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->Edit()->text().isEmpty());
    bar->Edit()->setText(QStringLiteral("ann"));
    EXPECT_EQ(View->Items().Count(), 1);
    QTest::mouseClick(bar->CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(View->Filtered());
    EXPECT_EQ(View->Items().Count(), 3);
}

// Chat flows from a worker thread while the user-interface thread changes the filter, paints
// and reads: every shown line matches the filter in force, and at the end the shown lines are
// exactly the matching kept ones.
TEST_F(LogListTmFilter, ThreadedShownLinesWhileChatFlows) {
    constexpr int kLines = 6000;
    View->setGeometry(0, 0, 300, 200);
    View->SetMaxCount(500);
    View->SetDrawTime(5);
    const char* speakers[] = {"앨리스", "Bob", "무르멜"};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i) {
            if (i % 5 == 4)
                AddText("CHAT_JOIN " + std::to_string(i));
            else
                AddChat(speakers[i % 3], i % 2 == 0 ? "일반" : "trade",
                        "안녕 " + std::to_string(i));
        }
        done.store(true);
    });
    struct TRule {
        const char* Expression;
        const char* MustContain; // in every shown line
    };
    const TRule rules[] = {{"speaker:앨리스", "앨리스("},
                           {"kind:system", "CHAT_JOIN "},
                           {"channel:일반 안녕", "(일반) : 안녕 "},
                           {"", ""}};
    std::string wrong; // the first shown line that does not match; the worker is joined first
    int rounds = 0;
    while ((!done.load() || rounds < 4) && wrong.empty()) {
        const TRule& rule = rules[rounds++ % 4];
        Filter(rule.Expression);
        QCoreApplication::processEvents();
        Grab();
        std::scoped_lock lock(View->Items());
        for (int i = 0; i < View->Items().Count() && wrong.empty(); ++i)
            if (View->LineTextUtf8(i).find(rule.MustContain) == std::string::npos)
                wrong = std::string(rule.Expression) + ": " + View->LineTextUtf8(i);
    }
    worker.join();
    ASSERT_EQ(wrong, "");
    Filter("speaker:무르멜");
    // Of the 500 kept lines (5500 .. 5999), 무르멜 said those with i % 3 == 2 but i % 5 != 4.
    int expected = 0;
    for (int i = kLines - 500; i < kLines; ++i)
        expected += (i % 3 == 2 && i % 5 != 4) ? 1 : 0;
    EXPECT_EQ(View->KeptCount(), 500);
    EXPECT_EQ(View->Items().Count(), expected);
    EXPECT_EQ(View->LineTextUtf8(View->Items().Count() - 1), "무르멜(일반) : 안녕 5996");
}

} // namespace
} // namespace murmel::testing
