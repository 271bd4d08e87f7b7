// Where the window keeps its placement (section FORM) and its view settings (section VIEW) when
// the file beside the program cannot be written: a first run with an unwritable program folder,
// a read-only file there, and a disk that fills up (a small tmpfs, as root). Both sections come
// back from the file written last, and nothing is shown while the per-user file can be written.
#include "WindowFixture.h"

#include "platform/IniFile.h"
#include "platform/qt/FormPlacement.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

namespace murmel::test {
namespace {

std::string ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

void WriteAll(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// The window's outer rectangle as NormPos writes it.
std::string Edges(const QRect& r) {
    return std::to_string(r.left()) + "," + std::to_string(r.top()) + "," +
           std::to_string(r.left() + r.width()) + "," + std::to_string(r.top() + r.height());
}

// A tmpfs of its own on a folder, for root; unmounted at the end.
class TTmpfs {
public:
    TTmpfs(const QString& folder, const char* options, unsigned long flags = 0)
        : FFolder(QFile::encodeName(folder).toStdString()) {
        FMounted =
            ::geteuid() == 0 && ::mount("murmel-test", FFolder.c_str(), "tmpfs",
                                        MS_NOSUID | MS_NODEV | MS_NOEXEC | flags, options) == 0;
    }
    ~TTmpfs() {
        if (FMounted)
            ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    TTmpfs(const TTmpfs&) = delete;
    TTmpfs& operator=(const TTmpfs&) = delete;
    bool Mounted() const { return FMounted; }

private:
    std::string FFolder;
    bool FMounted = false;
};

// A program folder and a per-user settings folder that does not exist yet (as ~/.config on a
// new account), each window told both files as the viewer tells its own.
class SettingsFileTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(FRoot.isValid());
        ASSERT_TRUE(QDir().mkpath(ProgramFolder()));
    }
    void TearDown() override {
        ::chmod(QFile::encodeName(ProgramFolder()).constData(), 0755);
        WindowTest::TearDown();
    }

    QString ProgramFolder() const { return FRoot.filePath("bin"); }
    QString ProgramFile() const { return ProgramFolder() + "/murmel-view.INI"; }
    QString ConfigHome() const { return FRoot.filePath("home/.config"); }
    QString UserFile() const { return ConfigHome() + "/murmel-view/murmel-view.INI"; }

    std::unique_ptr<TForm1> MakeForm() {
        auto form = std::make_unique<TForm1>();
        form->FormPlacement1->SetIniFileName(ProgramFile());
        form->FormPlacement1->SetFallbackFileName(UserFile());
        form->FormPlacement1->OnWriteError = [this](const QString& message) { FErrors << message; };
        return form;
    }
    static void Show(TForm1& form) {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents();
    }
    // The user's changes while the window is open: a place of its own and one switch.
    static void MoveAndToggle(TForm1& form, QPoint corner, QCheckBox* box) {
        form.move(corner);
        form.resize(500 + corner.x() / 10, 300);
        QCoreApplication::processEvents();
        box->toggle();
    }
    // Closes the window as the user does; nothing may have been shown on the way.
    void Close(TForm1& form) {
        EXPECT_EQ(form.StatusText->text().toStdString(), "") << "shown while the window was open";
        form.close();
        QCoreApplication::processEvents();
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
    }
    static std::string NormPos(const std::string& text) {
        return TIniText::Parse(text).ReadString("FORM", "NormPos", "");
    }

    QTemporaryDir FRoot;
    QStringList FErrors;
};

// A user's first run of a copy whose folder is not the user's to write: both sections go to the
// per-user file at once, its missing folders are made private, and the next run gets them back.
TEST_F(SettingsFileTest, FirstRunWithAnUnwritableProgramFolderKeepsBothSectionsInTheUserFile) {
    // Root writes into any folder by its mode: for root the folder is a read-only file system.
    std::unique_ptr<TTmpfs> readOnly;
    if (::geteuid() == 0) {
        readOnly = std::make_unique<TTmpfs>(ProgramFolder(), "size=64k", MS_RDONLY);
        ASSERT_TRUE(readOnly->Mounted()) << "cannot mount a read-only tmpfs";
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(ProgramFolder()).constData(), 0555), 0);
    }
    std::string placed;
    {
        auto form = MakeForm();
        ASSERT_NO_FATAL_FAILURE(Show(*form));
        MoveAndToggle(*form, {130, 90}, form->chkRaw);
        // The switch is written at once, into a folder that did not exist.
        EXPECT_EQ(TIniText::Parse(ReadAll(UserFile())).ReadInteger("VIEW", "Raw", -1), 1);
        placed = Edges(form->frameGeometry());
        Close(*form);
    }
    EXPECT_FALSE(QFile::exists(ProgramFile()));
    const TIniText saved = TIniText::Parse(ReadAll(UserFile()));
    EXPECT_EQ(saved.ReadInteger("VIEW", "Raw", -1), 1);
    EXPECT_EQ(saved.ReadInteger("VIEW", "Chat", -1), 1);
    EXPECT_EQ(saved.ReadString("FORM", "NormPos", ""), placed);
    EXPECT_EQ(ModeOf(ConfigHome()), 0700u);
    EXPECT_EQ(ModeOf(ConfigHome() + "/murmel-view"), 0700u);

    auto again = MakeForm();
    ASSERT_NO_FATAL_FAILURE(Show(*again));
    EXPECT_TRUE(again->chkRaw->isChecked());
    EXPECT_EQ(Edges(again->frameGeometry()), placed);
    Close(*again);
}

// A read-only file beside the program holds both sections: the first run reads them from it,
// the changes go to the per-user file together with what the read-only file held, and from then
// on both sections are read from the per-user file.
TEST_F(SettingsFileTest, ReadOnlyFileHoldingViewIsReadThenTheUserFileTakesBothSections) {
    const std::string shipped =
        "[FORM]\nFormVersion=0\nShowCmd=1\nNormPos=40,30,640,390\n[VIEW]\nRaw=1\nMaxCount=300\n";
    WriteAll(ProgramFile(), shipped);
    ASSERT_EQ(::chmod(QFile::encodeName(ProgramFile()).constData(), 0444), 0);
    std::string placed;
    {
        auto form = MakeForm();
        ASSERT_NO_FATAL_FAILURE(Show(*form));
        EXPECT_EQ(Edges(form->frameGeometry()), "40,30,640,390");
        EXPECT_TRUE(form->chkRaw->isChecked());
        EXPECT_EQ(form->ChatOutput->MaxCount(), 300);
        MoveAndToggle(*form, {210, 150}, form->chkChat);
        placed = Edges(form->frameGeometry());
        Close(*form);
    }
    EXPECT_EQ(ReadAll(ProgramFile()), shipped);
    const TIniText saved = TIniText::Parse(ReadAll(UserFile()));
    EXPECT_EQ(saved.ReadString("FORM", "NormPos", ""), placed);
    EXPECT_EQ(saved.ReadInteger("VIEW", "Raw", -1), 1);
    EXPECT_EQ(saved.ReadInteger("VIEW", "Chat", -1), 0);
    EXPECT_EQ(saved.ReadInteger("VIEW", "MaxCount", -1), 300);

    auto again = MakeForm();
    ASSERT_NO_FATAL_FAILURE(Show(*again));
    EXPECT_EQ(Edges(again->frameGeometry()), placed);
    EXPECT_TRUE(again->chkRaw->isChecked());
    EXPECT_FALSE(again->chkChat->isChecked());
    EXPECT_EQ(again->ChatOutput->MaxCount(), 300);
    Close(*again);
}

// The program folder's disk fills up between two runs: the run on the full disk keeps its
// changes in the per-user file, the next runs read them from there (not the stale file beside
// the program), and once there is room again the file beside the program takes over, with
// everything the per-user file held.
TEST_F(SettingsFileTest, AfterAWriteFailedForAFullDiskTheNextRunReadsTheFileWrittenLast) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the small tmpfs needs root";
    TTmpfs disk(ProgramFolder(), "size=128k");
    ASSERT_TRUE(disk.Mounted()) << "cannot mount a tmpfs";

    std::string first;
    {
        auto form = MakeForm();
        ASSERT_NO_FATAL_FAILURE(Show(*form));
        MoveAndToggle(*form, {100, 120}, form->chkRaw);
        first = Edges(form->frameGeometry());
        Close(*form);
    }
    const std::string beside = ReadAll(ProgramFile());
    ASSERT_EQ(NormPos(beside), first);
    ASSERT_FALSE(QFile::exists(UserFile()));

    // Fill the disk to its last byte.
    const QString filler = ProgramFolder() + "/filler";
    {
        const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'x');
        int error = 0;
        for (int i = 0; i < 1000 && error == 0; ++i)
            if (::write(fd, block.data(), block.size()) < 0)
                error = errno;
        ::close(fd);
        ASSERT_EQ(error, ENOSPC);
    }

    std::string second;
    {
        auto form = MakeForm();
        ASSERT_NO_FATAL_FAILURE(Show(*form));
        EXPECT_EQ(Edges(form->frameGeometry()), first);
        MoveAndToggle(*form, {220, 160}, form->chkChat);
        second = Edges(form->frameGeometry());
        Close(*form);
    }
    EXPECT_EQ(ReadAll(ProgramFile()), beside) << "the full disk took a write";
    EXPECT_EQ(NormPos(ReadAll(UserFile())), second);

    // Still full: read from the per-user file, both sections.
    {
        auto form = MakeForm();
        ASSERT_NO_FATAL_FAILURE(Show(*form));
        EXPECT_EQ(Edges(form->frameGeometry()), second);
        EXPECT_TRUE(form->chkRaw->isChecked());
        EXPECT_FALSE(form->chkChat->isChecked());
        Close(*form);
    }

    // Room again: the next write goes beside the program, adding to what the per-user file held.
    ASSERT_TRUE(QFile::remove(filler));
    std::string third;
    {
        auto form = MakeForm();
        ASSERT_NO_FATAL_FAILURE(Show(*form));
        EXPECT_EQ(Edges(form->frameGeometry()), second);
        MoveAndToggle(*form, {60, 40}, form->chkSystem);
        third = Edges(form->frameGeometry());
        Close(*form);
    }
    const TIniText besideNow = TIniText::Parse(ReadAll(ProgramFile()));
    EXPECT_EQ(besideNow.ReadString("FORM", "NormPos", ""), third);
    EXPECT_EQ(besideNow.ReadInteger("VIEW", "Raw", -1), 1);
    EXPECT_EQ(besideNow.ReadInteger("VIEW", "Chat", -1), 0);
    EXPECT_EQ(besideNow.ReadInteger("VIEW", "System", -1), 0);
    EXPECT_EQ(NormPos(ReadAll(UserFile())), second); // older now, and left as it was

    auto last = MakeForm();
    ASSERT_NO_FATAL_FAILURE(Show(*last));
    EXPECT_EQ(last->FormPlacement1->IniFileName(), ProgramFile());
    EXPECT_EQ(Edges(last->frameGeometry()), third);
    EXPECT_TRUE(last->chkRaw->isChecked());
    EXPECT_FALSE(last->chkChat->isChecked());
    EXPECT_FALSE(last->chkSystem->isChecked());
    Close(*last);
}

} // namespace
} // namespace murmel::test
