// What a desktop program is expected to have around the window's design: the menu bar, whose
// keys work wherever the focus is (the adapter list keeps Ctrl+C and Ctrl+A as its own), the
// status line that elides a long reason and hints by how this copy gets the capture right, the
// separator lines of Start and Stop, the tool tips and the locked port's label, and F5.
#include "WindowFixture.h"
#include "app/MainForm.h"
#include "app/MainMenu.h"
#include "app/StatusHints.h"
#include "capture/PacketDriver.h"
#include "logview/LogFindBar.h"
#include "logview/LogListTm.h"
#include "logview/LogSelection.h"
#include "platform/Version.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace murmel::test {
namespace {

constexpr int kWaitMs = 5000;

class DesktopWindow : public WindowTest {
protected:
    // The window shown and active: window-wide keys need an active window.
    void ShowActive() {
        Form().show();
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    }
    void AddLines(std::initializer_list<const char*> texts) {
        const TColor colors[] = {clBlack};
        for (const char* text : texts) {
            const std::string_view segments[] = {text};
            Form().ChatOutput->AddLine(colors, segments);
        }
    }
    // Closes the modal dialog that opens within the deadline; false when none opened.
    static bool CloseNextModal() {
        if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, kWaitMs))
            return false;
        QApplication::activeModalWidget()->close();
        return QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; },
                               kWaitMs);
    }
};

QStringList Titles(QMenuBar* bar) {
    QStringList titles;
    for (QAction* action : bar->actions())
        titles << action->text();
    return titles;
}

TEST_F(DesktopWindow, MenuBarHasTheUsualMenusAndKeys) {
    TMainMenu& menu = *Form().MainMenu;
    EXPECT_EQ(Titles(menu.MenuBar), QStringList({"&File", "&Edit", "&View", "&Help"}));
    const std::pair<QAction*, const char*> keys[] = {
        {menu.OpenCapture, "Ctrl+O"}, {menu.SaveLog, "Ctrl+S"},        {menu.Quit, "Ctrl+Q"},
        {menu.Copy, "Ctrl+C"},        {menu.SelectAll, "Ctrl+A"},      {menu.Find, "Ctrl+F"},
        {menu.FindNext, "F3"},        {menu.FindPrevious, "Shift+F3"}, {menu.RefreshAdapters, "F5"},
        {menu.Filter, "Ctrl+L"},
    };
    for (const auto& [action, key] : keys) {
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(key)))
            << action->text().toStdString();
        EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut) << action->text().toStdString();
    }
    // Each item in its menu.
    const std::pair<QMenu*, std::vector<QAction*>> menus[] = {
        {menu.FileMenu, {menu.OpenCapture, menu.SaveLog, menu.Quit}},
        {menu.EditMenu, {menu.Copy, menu.SelectAll, menu.Find}},
        {menu.ViewMenu,
         {menu.Filter, menu.TimeStamps, menu.LinesKept, menu.Clear, menu.RefreshAdapters}},
        {menu.HelpMenu, {menu.About}},
    };
    for (const auto& [owner, actions] : menus)
        for (QAction* action : actions)
            EXPECT_TRUE(owner->actions().contains(action)) << action->text().toStdString();
    EXPECT_TRUE(menu.TimeStamps->isCheckable());
}

// A key pressed with the focus on some control, and what must have happened then.
struct TWindowKey {
    const char* Name;
    const char* Focus; // "list", "start", "raw", "log"
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    std::function<bool(TForm1&)> Done;
};

void PrintTo(const TWindowKey& key, std::ostream* out) {
    *out << key.Name;
}

class DesktopWindowKey : public DesktopWindow, public ::testing::WithParamInterface<TWindowKey> {
protected:
    QWidget* FocusControl(const char* name) {
        TForm1& form = Form();
        const std::string which = name;
        if (which == "list")
            return form.AdapterList;
        if (which == "start")
            return form.btnStart;
        if (which == "raw")
            return form.chkRaw;
        return form.ChatOutput;
    }
};

TEST_P(DesktopWindowKey, WorksWhereverTheFocusIs) {
    const TWindowKey& row = GetParam();
    TForm1& form = Form();
    AddLines({"first line", "the needle here", "last line"});
    form.ChatOutput->FindBar()->Edit()->setText("needle");
    QApplication::clipboard()->setText("before");
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    QWidget* focus = FocusControl(row.Focus);
    focus->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == focus; }, kWaitMs));
    QTest::keyClick(focus, row.Key, row.Modifiers);
    EXPECT_TRUE(row.Done(form)) << "clipboard \"" << QApplication::clipboard()->text().toStdString()
                                << "\"";
}

bool AllSelected(TForm1& form) {
    int first = -1, last = -1;
    return form.ChatOutput->Selection().Range(first, last) && first == 0 && last == 2;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopWindowKey,
    ::testing::Values(
        TWindowKey{"CtrlFOnStart", "start", Qt::Key_F, Qt::ControlModifier,
                   [](TForm1& form) {
                       return form.ChatOutput->FindBarVisible() &&
                              QApplication::focusWidget() == form.ChatOutput->FindBar()->Edit();
                   }},
        TWindowKey{"F3OnASwitch", "raw", Qt::Key_F3, Qt::NoModifier,
                   [](TForm1& form) { return form.ChatOutput->FindBar()->MatchLine() == 1; }},
        TWindowKey{"ShiftF3InTheList", "list", Qt::Key_F3, Qt::ShiftModifier,
                   [](TForm1& form) { return form.ChatOutput->FindBar()->MatchLine() == 1; }},
        TWindowKey{"CtrlLOnASwitch", "raw", Qt::Key_L, Qt::ControlModifier,
                   [](TForm1& form) {
                       return form.ChatOutput->FilterBar()->isVisible() &&
                              QApplication::focusWidget() == form.ChatOutput->FilterBar()->Edit();
                   }},
        TWindowKey{"CtrlAOnStart", "start", Qt::Key_A, Qt::ControlModifier, AllSelected},
        TWindowKey{"CtrlAInTheLog", "log", Qt::Key_A, Qt::ControlModifier, AllSelected},
        // The list's own: its single choice, nothing of the log's.
        TWindowKey{"CtrlAInTheList", "list", Qt::Key_A, Qt::ControlModifier,
                   [](TForm1& form) { return !form.ChatOutput->HasSelection(); }},
        TWindowKey{"CtrlQOnASwitch", "raw", Qt::Key_Q, Qt::ControlModifier,
                   [](TForm1& form) { return !form.isVisible(); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DesktopWindow, CtrlCCopiesTheLogsSelectionElsewhereAndTheAdapterInTheList) {
    TForm1& form = Form();
    if (form.AdapterList->count() == 0)
        GTEST_SKIP() << "no adapters listed";
    AddLines({"first line", "second line"});
    form.ChatOutput->SelectAll();
    ASSERT_NO_FATAL_FAILURE(ShowActive());

    form.chkChat->setFocus(Qt::OtherFocusReason);
    QApplication::clipboard()->setText("before");
    QTest::keyClick(form.chkChat, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "first line\nsecond line\n");

    form.AdapterList->setFocus(Qt::OtherFocusReason);
    form.AdapterList->setCurrentRow(0);
    QTest::keyClick(form.AdapterList, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), form.AdapterList->item(0)->text());
    EXPECT_TRUE(form.ChatOutput->HasSelection());
}

TEST_F(DesktopWindow, CtrlSOnAButtonAsksForTheFileName) {
    TForm1& form = Form();
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    form.btnStop->setFocus(Qt::OtherFocusReason);
    // The dialog runs its own loop inside the key press: it is closed from there.
    bool asked = false, ran = false;
    QTimer::singleShot(0, [&] {
        asked = CloseNextModal();
        ran = true;
    });
    QTest::keyClick(form.btnStop, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 3 * kWaitMs));
    EXPECT_TRUE(asked) << "no dialog came";
}

TEST_F(DesktopWindow, AboutNamesTheVersionAndTheLibraries) {
    TForm1& form = Form();
    const std::string pcap = form.PacketMonitor() ? form.PacketMonitor()->PacketVersion() : "";
    const QString text = AboutText(pcap);
    EXPECT_TRUE(text.contains(QString::fromUtf8("무르멜 보기"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(kVersion.data(), kVersion.size())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Qt ") + qVersion())) << text.toStdString();
    if (!pcap.empty()) {
        EXPECT_TRUE(text.contains(QString::fromStdString(pcap))) << text.toStdString();
    }
    EXPECT_TRUE(AboutText("").contains("libpcap: not loaded"));
    EXPECT_TRUE(text.contains("MIT")) << text.toStdString();
    // No placeholder is left: this build names no project page, so that line is left out.
    EXPECT_FALSE(text.contains(QLatin1Char('%'))) << text.toStdString();
    // The box itself, from the menu.
    bool shown = false, ran = false;
    QTimer::singleShot(0, [&] {
        shown = QTest::qWaitFor(
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            kWaitMs);
        if (shown)
            shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())
                        ->text()
                        .contains(QString::fromUtf8(kVersion.data(), kVersion.size()));
        CloseNextModal();
        ran = true;
    });
    form.MainMenu->About->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 3 * kWaitMs));
    EXPECT_TRUE(shown);
}

TEST_F(DesktopWindow, ViewMenuSetsTheLogsOptionsAndKeepsThem) {
    TForm1& form = Form();
    ASSERT_FALSE(form.ChatOutput->ShowTimes());
    form.MainMenu->TimeStamps->trigger();
    EXPECT_TRUE(form.ChatOutput->ShowTimes());
    QFile ini(PlacementFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("TimeStamps=1"));
    // The log's own menu changed it back: the View menu shows that when it opens.
    form.ChatOutput->SetShowTimes(false);
    emit form.MainMenu->ViewMenu->aboutToShow();
    EXPECT_FALSE(form.MainMenu->TimeStamps->isChecked());

    AddLines({"one", "two"});
    form.MainMenu->Clear->trigger();
    EXPECT_EQ(form.ChatOutput->Items().Count(), 0);
}

// --- The status line ---

TEST_F(DesktopWindow, LongReasonEndsInAnEllipsisAndShowsWholeInItsToolTip) {
    TForm1& form = Form();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QString reason = QStringLiteral(
        "Not started: murmel-capture: lo: You don't have permission to perform this capture on "
        "that device (socket: Operation not permitted). Capturing needs the capture right: "
        "membership in the group murmel-capture. Press Stop to choose again.");
    // The status line is reached through the handlers only; a refused Start says this much.
    form.StatusText->SetMessage(reason);
    const QString shown = form.StatusText->ShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), reason.size());
    EXPECT_TRUE(reason.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(form.StatusText->fontMetrics().horizontalAdvance(shown),
              form.StatusText->contentsRect().width());
    EXPECT_EQ(form.StatusText->toolTip(), reason);
    EXPECT_EQ(form.StatusText->text(), reason);
    // A wider window shows more of it; a short reason is shown as it is.
    form.resize(1600, form.height());
    QCoreApplication::processEvents();
    EXPECT_GT(form.StatusText->ShownText().size(), shown.size());
    form.StatusText->SetMessage(QStringLiteral("Choose an adapter in the list, then press Start."));
    EXPECT_EQ(form.StatusText->ShownText(), form.StatusText->text());
}

struct THintCase {
    const char* Name;
    const char* Error;
    const char* Helper;
    const char* Expected; // a part of the hint; "" for none
    const char* Absent;   // what the hint must not say; "" for nothing
};

class CaptureHintCase : public ::testing::TestWithParam<THintCase> {};

TEST_P(CaptureHintCase, FitsHowThisCopyGetsItsRight) {
    const THintCase& c = GetParam();
    const QString hint = CaptureHint(c.Error, c.Helper);
    if (*c.Expected == '\0') {
        EXPECT_TRUE(hint.isEmpty()) << hint.toStdString();
    } else {
        EXPECT_TRUE(hint.contains(QString::fromUtf8(c.Expected))) << hint.toStdString();
    }
    if (*c.Absent != '\0') {
        EXPECT_FALSE(hint.contains(QString::fromUtf8(c.Absent))) << hint.toStdString();
    }
}

constexpr const char* kNoPermission =
    "lo: You don't have permission to perform this capture on that device";

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureHintCase,
    ::testing::Values(
        THintCase{"Package", kNoPermission, "/usr/libexec/murmel/murmel-capture",
                  "group murmel-capture", "grant-capture"},
        THintCase{"InstalledByHand", "Operation not permitted",
                  "/usr/local/libexec/murmel/murmel-capture", "usermod -aG murmel-capture",
                  "grant-capture"},
        THintCase{"Built", kNoPermission, "/home/u/murmel/build/bin/murmel-capture",
                  "scripts/grant-capture.sh /home/u/murmel/build/bin", "group"},
        THintCase{"BuiltNamesRunSh", "Operation not permitted", "/srv/b/bin/murmel-capture",
                  "./run.sh", "usermod"},
        THintCase{"Gone", "lo: No such device exists", "/usr/libexec/murmel/murmel-capture",
                  "The adapter is gone", "group"},
        THintCase{"Other", "read error", "/usr/libexec/murmel/murmel-capture", "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Separators, the port's label, tool tips, F5 ---

TEST_F(DesktopWindow, LiveStartAndStopLeaveBlueSeparatorsThatSaveKeeps) {
    TForm1& form = Form();
    const int lo = LoopbackRow(form);
    if (lo < 0)
        GTEST_SKIP() << "no loopback adapter listed";
    if (!CanCaptureOn("lo"))
        GTEST_SKIP() << "no capture right (run as root)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    form.AdapterList->setCurrentRow(lo);
    AddLines({"before"});
    form.btnStartClick();
    ASSERT_TRUE(form.PacketMonitor()->Connected()) << form.StatusText->text().toStdString();
    // (Live: it holds the loopback, so no other test's marker locks it on meanwhile.)
    form.btnStopClick();
    // A Stop with no capture since the last one adds nothing.
    form.btnStopClick();

    ASSERT_EQ(form.ChatOutput->Items().Count(), 3);
    const QRegularExpression start(
        R"(^----- Start on lo, (\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}) -----$)");
    const QRegularExpression stop(
        R"(^----- Stop on lo, \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} -----$)");
    EXPECT_TRUE(start.match(QString::fromStdString(LineText(form, 1))).hasMatch())
        << LineText(form, 1);
    EXPECT_TRUE(stop.match(QString::fromStdString(LineText(form, 2))).hasMatch())
        << LineText(form, 2);
    {
        std::scoped_lock lock(form.ChatOutput->Items());
        for (int i : {1, 2})
            EXPECT_EQ(form.ChatOutput->Items().GetTextColor(i, 0), clBlue) << i;
    }
    const QString saved = dir.filePath("saved.txt");
    QString error;
    ASSERT_TRUE(form.ChatOutput->SaveToFile(saved, &error)) << error.toStdString();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1].endsWith(QString::fromStdString(LineText(form, 1))))
        << rows[1].toStdString();
    EXPECT_TRUE(rows[2].endsWith(QString::fromStdString(LineText(form, 2))))
        << rows[2].toStdString();
}

TEST_F(DesktopWindow, LockedPortIsLabelledAndEmptyBeforeALock) {
    TForm1& form = Form();
    ASSERT_TRUE(form.DriverLoaded());
    EXPECT_TRUE(form.Label1->toolTip().isEmpty());
    LockOnPort(form, 36117);
    EXPECT_EQ(form.Label1->text(), "36117");
    EXPECT_EQ(form.Label1->toolTip(), "port 36117");
    EXPECT_EQ(form.Label1->accessibleName(), "port 36117");
    form.btnStopClick();
    EXPECT_EQ(form.Label1->text(), "0");
    EXPECT_TRUE(form.Label1->toolTip().isEmpty());
}

TEST_F(DesktopWindow, EveryControlHasAToolTip) {
    TForm1& form = Form();
    QWidget* const controls[] = {form.AdapterList, form.chkRaw,      form.chkChat,
                                 form.chkSystem,   form.btnStart,    form.btnStop,
                                 form.ChatOutput,  form.StatusCounts};
    for (QWidget* control : controls)
        EXPECT_FALSE(control->toolTip().isEmpty()) << control->metaObject()->className();
}

TEST_F(DesktopWindow, F5ListsTheAdaptersAnewAndKeepsTheChoice) {
    TForm1& form = Form();
    const int lo = LoopbackRow(form);
    if (lo < 0)
        GTEST_SKIP() << "no loopback adapter listed";
    form.AdapterList->setCurrentRow(lo);
    ASSERT_EQ(form.PacketMonitor()->MonAdapter(), "lo");
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    // Marks the present rows: F5 makes them anew.
    form.AdapterList->item(lo)->setData(Qt::UserRole, 1);
    form.chkSystem->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(form.chkSystem, Qt::Key_F5);
    ASSERT_EQ(form.AdapterList->count(),
              static_cast<int>(form.PacketMonitor()->AdapterNameList().size()));
    EXPECT_FALSE(form.AdapterList->item(lo)->data(Qt::UserRole).isValid()) << "not listed anew";
    EXPECT_EQ(LoopbackRow(form), lo);
    EXPECT_EQ(form.AdapterList->currentRow(), lo);
    ASSERT_EQ(form.AdapterList->selectedItems().size(), 1);
    EXPECT_EQ(form.AdapterList->selectedItems().first()->text().toStdString(),
              form.PacketMonitor()->AdapterDescList()[lo]);
    EXPECT_EQ(form.PacketMonitor()->MonAdapter(), "lo");
}

} // namespace
} // namespace murmel::test
