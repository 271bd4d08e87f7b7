// The window of the Windows build under wine, on Qt's offscreen platform, where its widgets can be
// read: what the status line, the adapter list and Start tell a user without the packet driver,
// and when the driver refuses to capture. Run in a prefix without a driver (NoDriver.*) and in
// the stand-in driver's prefix with MURMEL_STANDIN_REFUSE set (Refused.*), one run each.
#include "app/MainForm.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kDeadlineMs = 10000;

// The window's placement file lies beside the test program: none from an earlier run.
class WindowFile : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(Placement()); }
    void TearDown() override { QFile::remove(Placement()); }
    static QString Placement() {
        return QCoreApplication::applicationDirPath() + "/" +
               QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".INI";
    }
};

using NoDriver = WindowFile;
using Refused = WindowFile;

TEST_F(NoDriver, TheWindowSaysWhichDriverIsMissingAndWhereToGetItWithStartDisabled) {
    murmel::TForm1 form;
    form.show();
    ASSERT_FALSE(form.DriverLoaded()) << "a driver was loaded in a prefix without one";
    EXPECT_EQ(form.AdapterList->count(), 0);
    EXPECT_FALSE(form.btnStart->isEnabled());
    const QString status = form.StatusText->text();
    EXPECT_TRUE(status.contains("the packet driver Npcap is not installed (https://npcap.com)") &&
                status.contains("System32\\Npcap"))
        << status.toStdString();
}

TEST_F(Refused, AStartTheDriverRefusesSaysWhyAndWhatToDoAndLeavesStartEnabled) {
    const QByteArray refusal = qgetenv("MURMEL_STANDIN_REFUSE");
    ASSERT_FALSE(refusal.isEmpty()) << "run with MURMEL_STANDIN_REFUSE set";
    murmel::TForm1 form;
    form.show();
    ASSERT_TRUE(form.DriverLoaded()) << "the stand-in driver was not loaded";
    ASSERT_EQ(form.AdapterList->count(), 1);
    form.AdapterList->setCurrentRow(0);
    form.btnStartClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.StatusText->text().startsWith("Not started: "); },
                                kDeadlineMs))
        << form.StatusText->text().toStdString();
    const QString status = form.StatusText->text();
    EXPECT_TRUE(status.contains(QString::fromLocal8Bit(refusal))) << status.toStdString();
    EXPECT_TRUE(status.contains("administrators-only option")) << status.toStdString();
    // Stopped by itself: the user can choose again and start again.
    EXPECT_TRUE(form.btnStart->isEnabled());
    EXPECT_TRUE(form.AdapterList->isEnabled());
}

} // namespace

int main(int argc, char** argv) {
    // Real widgets off the screen: the offscreen platform of Qt for Windows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
