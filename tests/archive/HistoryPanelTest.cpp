// The History panel and the window's archive hook with real widgets on the offscreen platform,
// over real archive files.
#include "app/HistoryPanel.h"
#include "app/ArchiveDialog.h"
#include "app/ArchiveHook.h"
#include "logview/LogListTm.h"
#include "platform/qt/FormPlacement.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

namespace murmel {
namespace {

using test::AddChat;
using test::TTempFolder;

// 250 lines in two sessions: "안녕하세요 N" from bob and eve in turns, a system line every tenth.
std::string MakeArchive(const TTempFolder& folder) {
    const std::string path = folder.File("archive.sqlite");
    TArchiveWriter writer(path);
    std::uint64_t session = writer.BeginSession("lo", false, 949);
    for (int i = 0; i < 250; ++i) {
        if (i == 200) {
            writer.EndSession(session, false);
            session = writer.BeginSession("eth0", false, 949);
        }
        if (i % 10 == 9)
            test::AddSystem(writer, session, "PING " + std::to_string(i), 1'000'000LL * i);
        else
            AddChat(writer, session,
                    {i % 2 ? "eve" : "bob", "거래", "잘 안녕하세요 " + std::to_string(i),
                     1'000'000LL * i});
    }
    writer.EndSession(session, false);
    EXPECT_TRUE(writer.Flush());
    return path;
}

// Types the expression and waits for its first page.
void Type(THistoryPanel& panel, const QString& text) {
    QSignalSpy done(&panel, &THistoryPanel::SearchDone);
    panel.Expression->setFocus();
    panel.Expression->setText(text);
    QTest::keyClick(panel.Expression, Qt::Key_Return);
    EXPECT_TRUE(done.count() > 0 || done.wait(10000)) << text.toStdString();
}

TEST(HistoryPanel, ListsNewestFirstMarksTheHitAndReadsMoreAsTheListScrolls) {
    TTempFolder folder;
    const std::string path = MakeArchive(folder);
    THistoryPanel panel(QString::fromStdString(path));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    Type(panel, QStringLiteral("안녕하"));
    QTreeWidget* results = panel.Results;
    ASSERT_EQ(results->topLevelItemCount(), THistoryPanel::kPageLines)
        << panel.Message->text().toStdString();
    // The newest chat line first: 248 (249 is a system line).
    QTreeWidgetItem* first = results->topLevelItem(0);
    EXPECT_EQ(first->text(1), QStringLiteral("거래"));
    EXPECT_EQ(first->text(2), QStringLiteral("bob"));
    EXPECT_EQ(first->text(3), QStringLiteral("bob(거래) : 잘 안녕하세요 248"));
    EXPECT_TRUE(first->text(0).endsWith(QStringLiteral(":04:08.000")))
        << first->text(0).toStdString();
    // The hit: where "안녕하" stands in the text.
    EXPECT_EQ(first->data(3, THistoryPanel::kHitRole).toPoint(),
              QPoint(first->text(3).indexOf(QStringLiteral("안녕하")), 3));
    EXPECT_FALSE(panel.AtEnd());

    // Scrolled to its end, the list reads the next page, until none is left.
    for (int page = 0; page < 5 && !panel.AtEnd(); ++page) {
        QScrollBar* bar = results->verticalScrollBar();
        const int rows = results->topLevelItemCount();
        // The view sets its scroll range once it has laid the new rows out.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() < bar->maximum(); }));
        QSignalSpy done(&panel, &THistoryPanel::SearchDone);
        bar->setValue(bar->maximum());
        ASSERT_TRUE(done.wait(10000));
        ASSERT_GT(results->topLevelItemCount(), rows);
    }
    EXPECT_TRUE(panel.AtEnd());
    ASSERT_EQ(results->topLevelItemCount(), 225); // every chat line, once
    for (int i = 1; i < results->topLevelItemCount(); ++i)
        ASSERT_GT(results->topLevelItem(i - 1)->text(0), results->topLevelItem(i)->text(0)) << i;
    EXPECT_EQ(results->topLevelItem(224)->text(3), QStringLiteral("bob(거래) : 잘 안녕하세요 0"));
}

TEST(HistoryPanel, EnterShowsTheLineInItsSessionAndLoadAsksForThatSession) {
    TTempFolder folder;
    const std::string path = MakeArchive(folder);
    THistoryPanel panel(QString::fromStdString(path));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    Type(panel, QStringLiteral("\"안녕하세요 201\" or \"안녕하세요 198\""));
    ASSERT_EQ(panel.Results->topLevelItemCount(), 2);
    EXPECT_FALSE(panel.LoadButton->isEnabled());

    // 198 is the first session's last line but one: its context ends with that session.
    QTreeWidgetItem* older = panel.Results->topLevelItem(1);
    ASSERT_TRUE(older->text(3).endsWith(QStringLiteral("198")));
    panel.Results->setFocus();
    panel.Results->setCurrentItem(older);
    QTest::keyClick(panel.Results, Qt::Key_Return);
    QTreeWidget* context = panel.ContextView;
    ASSERT_EQ(context->topLevelItemCount(), THistoryPanel::kContextLines + 2);
    QTreeWidgetItem* current = context->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->text(1).endsWith(QStringLiteral("안녕하세요 198")));
    EXPECT_TRUE(current->font(1).bold());
    EXPECT_EQ(context->topLevelItem(context->topLevelItemCount() - 1)->text(1),
              QStringLiteral("PING 199"));
    ASSERT_TRUE(panel.LoadButton->isEnabled());

    QSignalSpy load(&panel, &THistoryPanel::LoadSession);
    QTest::mouseClick(panel.LoadButton, Qt::LeftButton);
    ASSERT_EQ(load.count(), 1);
    EXPECT_EQ(load.takeFirst().at(0).toLongLong(), 1);

    // A double-click on the newer one: the second session.
    QTreeWidgetItem* newer = panel.Results->topLevelItem(0);
    const QRect rect = panel.Results->visualItemRect(newer);
    // A double-click is a press and a release, then the second press as a double-click.
    QTest::mouseClick(panel.Results->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(panel.Results->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_GT(context->topLevelItemCount(), 0);
    EXPECT_TRUE(context->currentItem()->text(1).endsWith(QStringLiteral("안녕하세요 201")));
    EXPECT_TRUE(context->topLevelItem(0)->text(1).endsWith(QStringLiteral("안녕하세요 200")));
    QTest::mouseClick(panel.LoadButton, Qt::LeftButton);
    ASSERT_EQ(load.count(), 1);
    EXPECT_EQ(load.takeFirst().at(0).toLongLong(), 2);
}

TEST(HistoryPanel, APageOfTheSearchBeforeIsNotShown) {
    TTempFolder folder;
    const std::string path = MakeArchive(folder);
    THistoryPanel panel(QString::fromStdString(path));
    panel.show();
    panel.Expression->setText(QStringLiteral("안녕하"));
    QTest::keyClick(panel.Expression, Qt::Key_Return);
    Type(panel, QStringLiteral("ping"));
    // Every page asked for has been read and handed back.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::processEvents();
    ASSERT_EQ(panel.Results->topLevelItemCount(), 25);
    for (int i = 0; i < panel.Results->topLevelItemCount(); ++i)
        ASSERT_TRUE(panel.Results->topLevelItem(i)->text(3).startsWith(QStringLiteral("PING")))
            << i;
}

// An archive of two million lines, put in by SQL behind the writer's back (the writer would take
// seconds), and an expression that reads every one of them sixteen times: terms of two characters
// found nowhere, each a scan (about two seconds in all, against the moment it takes to close).
constexpr const char* kEveryLineSixteenTimes =
    "zq or zw or zx or zy or zj or zk or zp or zb or zm or zu or qw or qx or qy or qj or qk or qp";
std::string MakeLongArchive(const TTempFolder& folder) {
    const std::string path = MakeArchive(folder);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                           "i < 2000000) INSERT INTO lines(session, time_us, port, kind, "
                           "has_info, speaker, channel, message, segments, folded) SELECT 1, i, "
                           "7000, 0, 0, x'', x'', x'', x'', 'line ' || i || ' of a long archive' "
                           "FROM n",
                           nullptr, nullptr, &error),
              SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return path;
}

TEST(HistoryPanel, ASearchStillReadingIsCutShortWhenThePanelCloses) {
    TTempFolder folder;
    const std::string path = MakeLongArchive(folder);
    auto panel = std::make_unique<THistoryPanel>(QString::fromStdString(path));
    panel->show();
    panel->Expression->setText(QString::fromLatin1(kEveryLineSixteenTimes));
    QTest::keyClick(panel->Expression, Qt::Key_Return);
    const std::shared_ptr<const TSearchRun> run = panel->Run();
    ASSERT_TRUE(run);
    // Once the pool thread reads, the panel goes (as it does when the window closes): the
    // reading ends cut short, not after the whole scan, and the pool is free for the exit.
    ASSERT_TRUE(test::WaitFor([&] { return run->Begun(); }));
    panel.reset();
    ASSERT_TRUE(run->WaitEnded(std::chrono::seconds(60)));
    EXPECT_TRUE(run->Interrupted());
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
}

TEST(HistoryPanel, ANewSearchCutsTheOneBeforeShort) {
    TTempFolder folder;
    const std::string path = MakeLongArchive(folder);
    THistoryPanel panel(QString::fromStdString(path));
    panel.show();
    panel.Expression->setText(QString::fromLatin1(kEveryLineSixteenTimes));
    QTest::keyClick(panel.Expression, Qt::Key_Return);
    const std::shared_ptr<const TSearchRun> first = panel.Run();
    ASSERT_TRUE(first);
    ASSERT_TRUE(test::WaitFor([&] { return first->Begun(); }));
    Type(panel, QStringLiteral("ping"));
    ASSERT_TRUE(first->WaitEnded(std::chrono::seconds(60)));
    EXPECT_TRUE(first->Interrupted());
    ASSERT_EQ(panel.Results->topLevelItemCount(), 25) << panel.Message->text().toStdString();
}

TEST(HistoryPanel, ABadExpressionOrAMissingArchiveSaysWhy) {
    TTempFolder folder;
    const std::string path = MakeArchive(folder);
    THistoryPanel panel(QString::fromStdString(path));
    panel.show();
    Type(panel, QStringLiteral("(bob or"));
    EXPECT_EQ(panel.Results->topLevelItemCount(), 0);
    EXPECT_TRUE(panel.Message->text().contains(QStringLiteral("or needs a term after it")))
        << panel.Message->text().toStdString();
    Type(panel, QStringLiteral("nobody"));
    EXPECT_EQ(panel.Results->topLevelItemCount(), 0);
    EXPECT_FALSE(panel.Message->text().isEmpty());

    THistoryPanel missing(QString::fromStdString(folder.File("none/archive.sqlite")));
    missing.show();
    Type(missing, QStringLiteral("bob"));
    EXPECT_TRUE(missing.Message->text().contains(QStringLiteral("none/archive.sqlite")));
}

// --- The window's hook ---

TEST(ArchiveHook, TheEndOfTheLastSessionIsShownMarkedAsEarlierAndNewLinesAreStored) {
    TTempFolder folder;
    const std::string path = MakeArchive(folder);
    TLogListTm log;
    log.SetMaxCount(5);
    QWidget window;
    TArchiveHook hook(&window, log, QString::fromStdString(path));
    hook.Start(nullptr);
    // The separator, the last 3 lines of eth0's 50 (as many as the log keeps beside the two
    // separators), and the closing separator.
    ASSERT_EQ(log.KeptCount(), 5);
    EXPECT_NE(log.LineTextUtf8(0).find("eth0"), std::string::npos) << log.LineTextUtf8(0);
    EXPECT_NE(log.LineTextUtf8(1).find("안녕하세요 247"), std::string::npos);
    EXPECT_EQ(log.LineTextUtf8(2), "bob(거래) : 잘 안녕하세요 248");
    EXPECT_EQ(log.LineTextUtf8(3), "PING 249");
    {
        std::scoped_lock lock(log.Items());
        EXPECT_EQ(log.Items().GetTextColor(2, 0), RGBColor(0x80, 0x80, 0x80));
        EXPECT_EQ(log.Items().GetTextColor(0, 0), clBlue);
        EXPECT_EQ(log.Items().GetTextColor(4, 0), clBlue);
    }

    // A capture through the hook's sink: shown, and stored in a session of its own.
    hook.SessionStarted("lo", false);
    const std::string bytes = TCodePage(949).FromUtf8("새 줄");
    const TColor colors[] = {clBlack};
    const std::string_view texts[] = {bytes};
    TLineInfo info;
    info.TimeUs = 5'000'000'000;
    ASSERT_GE(hook.Sink().AddEntry(info, colors, texts), 0);
    hook.SessionEnded(false);
    EXPECT_EQ(log.LineTextUtf8(log.KeptCount() - 1), "새 줄");
    ASSERT_TRUE(hook.Writer()->Flush());
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false));
    const auto found = test::SearchAll(db, "\"새 줄\"");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Session, 3);
    // A line added outside a session (a separator) is shown, not stored.
    hook.Sink().AddEntry(info, colors, texts);
    ASSERT_TRUE(hook.Writer()->Flush());
    EXPECT_EQ(test::SearchAll(db, "\"새 줄\"").size(), 1u);
}

TEST(ArchiveHook, OffStoresNothingAndTheStatusLineSaysSo) {
    TTempFolder folder;
    const std::string path = MakeArchive(folder);
    TLogListTm log;
    QWidget window;
    TArchiveHook hook(&window, log, QString::fromStdString(path));
    QSignalSpy status(&hook, &TArchiveHook::StatusChanged);
    hook.Start(nullptr);
    hook.SetSettings({false, 0, 0});
    ASSERT_TRUE(status.wait(10000) || status.count() > 0);
    EXPECT_TRUE(status.last().at(0).toString().contains(QStringLiteral("off")))
        << status.last().at(0).toString().toStdString();
    hook.SessionStarted("lo", false);
    const std::string bytes = "not kept";
    const TColor colors[] = {clBlack};
    const std::string_view texts[] = {bytes};
    hook.Sink().AddLine(colors, texts);
    hook.SessionEnded(false);
    ASSERT_TRUE(hook.Writer()->Flush());
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false));
    EXPECT_TRUE(test::SearchAll(db, "\"not kept\"").empty());
}

TEST(ArchiveHook, ADamagedArchiveIsToldMovedAsideAndANewOneTakesTheLines) {
    TTempFolder folder;
    const std::string path = folder.File("archive.sqlite");
    {
        std::ofstream garbage(path, std::ios::binary);
        garbage << std::string(4096, '\x17');
    }
    TLogListTm log;
    QWidget window;
    TArchiveHook hook(&window, log, QString::fromStdString(path));
    QSignalSpy status(&hook, &TArchiveHook::StatusChanged);
    hook.Start(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.count() > 0; }, 10000));
    const QString text = status.first().at(0).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("damaged"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(path + ".damaged-"))) << text.toStdString();
    hook.SessionStarted("lo", false);
    const std::string bytes = "after the damage";
    const TColor colors[] = {clBlack};
    const std::string_view texts[] = {bytes};
    hook.Sink().AddLine(colors, texts);
    hook.SessionEnded(false);
    ASSERT_TRUE(hook.Writer()->Flush());
    TArchiveDb db;
    ASSERT_TRUE(db.Open(path, false)) << db.LastError();
    EXPECT_EQ(test::SearchAll(db, "\"after the damage\"").size(), 1u);
}

TEST(ArchiveHook, TheSettingsAreKeptInSectionView) {
    TTempFolder folder;
    const QString ini = QString::fromStdString(folder.File("murmel-view.ini"));
    QWidget window;
    TFormPlacement placement(&window);
    placement.SetIniFileName(ini);
    TLogListTm log;
    {
        TArchiveHook hook(&window, log, QString::fromStdString(folder.File("archive.sqlite")));
        hook.Start(&placement);
        EXPECT_TRUE(hook.Settings().Enabled); // on unless turned off
        hook.SetSettings({false, 7, 100});
    }
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[VIEW]")));
    EXPECT_TRUE(text.contains(QStringLiteral("Archive=0")));
    EXPECT_TRUE(text.contains(QStringLiteral("ArchiveKeepDays=7")));
    EXPECT_TRUE(text.contains(QStringLiteral("ArchiveKeepMiB=100")));
    TArchiveHook again(&window, log, QString::fromStdString(folder.File("archive.sqlite")));
    again.Start(&placement);
    EXPECT_FALSE(again.Settings().Enabled);
    EXPECT_EQ(again.Settings().KeepDays, 7);
    EXPECT_EQ(again.Settings().KeepMiB, 100);
    EXPECT_EQ(again.Writer()->Settings().KeepMiB, 100);
}

TEST(ArchiveDialog, ShowsAndReturnsTheSettings) {
    TArchiveDialog dialog({true, 30, 0}, QStringLiteral("/x/archive.sqlite"));
    EXPECT_TRUE(dialog.Enabled->isChecked());
    EXPECT_EQ(dialog.KeepDays->value(), 30);
    EXPECT_EQ(dialog.KeepMiB->text(), dialog.KeepMiB->specialValueText());
    dialog.KeepMiB->setValue(500);
    dialog.Enabled->setChecked(false);
    EXPECT_FALSE(dialog.KeepDays->isEnabled());
    const TArchiveSettings settings = dialog.Settings();
    EXPECT_FALSE(settings.Enabled);
    EXPECT_EQ(settings.KeepDays, 30);
    EXPECT_EQ(settings.KeepMiB, 500);
}

} // namespace
} // namespace murmel

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
