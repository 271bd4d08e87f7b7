// Reading a capture file into the window: the log's lines are murmel-dump -r's for the same file
// and switches (over the golden inputs and the public corpus), the status line tells what was
// read, unreadable files get a reason and leave the window Idle, Cancel keeps what was read, and
// the dialog's folder is kept in section VIEW.
#include "WindowFixture.h"

#include "cli/gen/CaptureFileWriter.h"
#include "cli/gen/MixGenerator.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace murmel::test {
namespace {

constexpr int kReadWaitMs = 30000;

// murmel-dump's lines for the file, by default unconverted (--bytes writes each entry's segments
// as the store keeps them); empty when it refuses the file. Started with posix_spawn rather than
// a fork of this threaded process, which ThreadSanitizer does not follow.
std::vector<std::string> DumpLines(const std::string& path, const QStringList& switches,
                                   const QString& format = QStringLiteral("--bytes")) {
    std::vector<std::string> words = {MURMEL_DUMP_PATH, "-r", path, format.toStdString()};
    for (const QString& word : switches)
        words.push_back(word.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string bytes;
    if (spawned == 0) {
        char block[65536];
        for (ssize_t got; (got = ::read(out[0], block, sizeof block)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            bytes.append(block, static_cast<size_t>(got));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << path;
    } else {
        ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << std::strerror(spawned);
    }
    ::close(out[0]);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', start)) {
        lines.push_back(bytes.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

// The committed golden output of murmel-dump -r INPUT --bytes with the switch (tests/golden,
// reviewed when written): the case of TESTLIST with that input and exactly those options; empty
// when there is none.
std::string GoldenBytesOutput(const std::string& input, const char* option) {
    const std::filesystem::path golden = std::filesystem::path(MURMEL_GOLDEN_INPUT).parent_path();
    std::ifstream list(golden / "TESTLIST");
    std::vector<std::string> wanted = {"--bytes"};
    if (option != nullptr)
        wanted.emplace_back(option);
    std::sort(wanted.begin(), wanted.end());
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line);
        std::string name, file;
        if (!(words >> name >> file) || name.starts_with('#') || file != input)
            continue;
        std::vector<std::string> options;
        for (std::string word; words >> word;)
            options.push_back(word);
        std::sort(options.begin(), options.end());
        if (options == wanted)
            return (golden / "expected" / (name + ".out")).string();
    }
    return {};
}

std::vector<std::string> LinesOfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class OpenCapture : public WindowTest {
protected:
    // Opens the file, waits for the end of the reading and returns the log's lines.
    std::vector<std::string> ReadIntoLog(const std::string& path) {
        TForm1& form = Form();
        form.ChatOutput->SetMaxCount(TLogListTm::kMaxCountLimit);
        if (form.OpenCapture(QString::fromStdString(path))) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !form.ReadingFile(); }, kReadWaitMs)) << path;
        }
        std::vector<std::string> lines;
        const int count = form.ChatOutput->Items().LockedCount();
        for (int i = 0; i < count; ++i)
            lines.push_back(LineText(form, i));
        // A reading is a session: its lines come after a separator with the file's name and the
        // time it was read (unless the store has evicted it).
        if (!lines.empty() && form.ChatOutput->EvictedCount() == 0) {
            const std::string name =
                QFileInfo(QString::fromStdString(path)).fileName().toStdString();
            const QRegularExpression separator(
                QStringLiteral("^----- %1, read \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d -----$")
                    .arg(QRegularExpression::escape(QString::fromStdString(name))));
            EXPECT_TRUE(separator.match(QString::fromStdString(lines.front())).hasMatch())
                << lines.front();
            lines.erase(lines.begin());
        }
        return lines;
    }
    // The log holds the newest lines: murmel-dump's tail as long as the store.
    static void ExpectSameLines(const std::vector<std::string>& log,
                                const std::vector<std::string>& dump, const std::string& path) {
        const size_t kept = std::min(dump.size(), static_cast<size_t>(TLogListTm::kMaxCountLimit));
        ASSERT_EQ(log.size(), kept) << path;
        for (size_t i = 0; i < kept; ++i)
            ASSERT_EQ(log[i], dump[dump.size() - kept + i]) << path << ", line " << i;
    }
    QString Status() { return Form().StatusText->text(); }
    // A mix of frames with a chat stream, too large to be read before the next line runs.
    static std::string WriteMix(const QTemporaryDir& dir, int frames = 300000) {
        const std::string path = dir.filePath("mix.pcap").toStdString();
        gen::TMixOptions mix;
        mix.Frames = frames;
        mix.ChatShare = 0.2;
        gen::TMixGenerator generator(mix);
        gen::TCaptureFileWriter writer;
        EXPECT_TRUE(writer.Open(path, 1, gen::TFileFormat::Pcap)) << writer.Error();
        for (gen::TCraftedFrame frame; generator.Next(frame);)
            EXPECT_TRUE(writer.Write(frame)) << writer.Error();
        EXPECT_TRUE(writer.Close()) << writer.Error();
        return path;
    }
};

struct TGoldenRead {
    const char* Name;
    const char* Input;
    const char* Switch; // murmel-dump's option for the switch turned, or null
};

class OpenCaptureGolden : public OpenCapture, public ::testing::WithParamInterface<TGoldenRead> {};

TEST_P(OpenCaptureGolden, LogHoldsMurmelDumpsLines) {
    const TGoldenRead& read = GetParam();
    TForm1& form = Form();
    QStringList options;
    if (read.Switch != nullptr) {
        options << read.Switch;
        const std::string option = read.Switch;
        if (option == "--raw")
            form.chkRaw->setChecked(true);
        else if (option == "--no-chat")
            form.chkChat->setChecked(false);
        else if (option == "--no-system")
            form.chkSystem->setChecked(false);
    }
    const std::string path = std::string(MURMEL_GOLDEN_INPUT) + "/" + read.Input;
    const std::vector<std::string> expected = DumpLines(path, options);
    const std::vector<std::string> lines = ReadIntoLog(path);
    ExpectSameLines(lines, expected, path);
    // Where a golden case holds these lines, they are the reference that is not this code.
    if (const std::string golden = GoldenBytesOutput(read.Input, read.Switch); !golden.empty()) {
        SCOPED_TRACE(golden);
        ExpectSameLines(lines, LinesOfFile(golden), path);
    }
    EXPECT_TRUE(Status().startsWith(QStringLiteral("Read %1: ").arg(read.Input)))
        << Status().toStdString();
    EXPECT_TRUE(form.btnStart->isEnabled()); // Idle again
    EXPECT_FALSE(form.ReadProgress->isVisible());
}

std::vector<TGoldenRead> GoldenReads() {
    std::vector<TGoldenRead> reads;
    static const char* const inputs[] = {"big.pcap",
                                         "chat.pcap",
                                         "chat.pcapng",
                                         "links.pcap",
                                         "marker.pcap",
                                         "portless.pcap",
                                         "tcp-big-retransmit.pcap",
                                         "tcp-fin.pcap",
                                         "tcp-ipv6.pcap",
                                         "tcp-lost.pcap",
                                         "tcp-pure-acks.pcap",
                                         "tcp-reconnect.pcap",
                                         "tcp-reorder.pcap",
                                         "tcp-retransmit.pcap",
                                         "tcp-three-segments.pcap",
                                         "tcp-two-clients.pcap",
                                         "tcp-wrap.pcap",
                                         "truncated.pcap",
                                         "zero.pcap"};
    static std::vector<std::string> names; // the rows' names, kept for the run
    names.reserve(std::size(inputs) * 3);
    for (const char* input : inputs)
        for (const char* option : {static_cast<const char*>(nullptr), "--raw", "--no-system"}) {
            std::string name = input;
            name = name.substr(0, name.find('.')) +
                   (std::string(input).ends_with("pcapng") ? "Ng" : "");
            name += option == nullptr ? "" : option == std::string("--raw") ? "Raw" : "NoSystem";
            std::erase(name, '-');
            names.push_back(name);
            reads.push_back({names.back().c_str(), input, option});
        }
    return reads;
}

INSTANTIATE_TEST_SUITE_P(Inputs, OpenCaptureGolden, ::testing::ValuesIn(GoldenReads()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every file of the public corpus: the same lines as murmel-dump, or refused as it refuses, and
// never a hang or a crash.
TEST_F(OpenCapture, CorpusFilesGiveMurmelDumpsLines) {
    const std::filesystem::path folder = MURMEL_CORPUS_DIR;
    if (!std::filesystem::is_directory(folder)) {
        if (!qEnvironmentVariableIsEmpty("CI"))
            FAIL() << "the capture corpus " << folder << " is missing";
        GTEST_SKIP() << "no capture corpus at " << folder;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with("README"))
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 100u);
    int withLines = 0;
    for (const std::string& file : files) {
        Form().ChatOutput->ClearAll();
        const std::vector<std::string> expected = DumpLines(file, {});
        const std::vector<std::string> lines = ReadIntoLog(file);
        ExpectSameLines(lines, expected, file);
        if (HasFatalFailure())
            return;
        EXPECT_FALSE(Form().ReadingFile()) << file;
        withLines += !expected.empty();
    }
    RecordProperty("files", static_cast<int>(files.size()));
    RecordProperty("files_with_lines", withLines);
}

struct TUnreadable {
    const char* Name;
    const char* Reason; // a part of the status line
};

class OpenCaptureUnreadable : public OpenCapture,
                              public ::testing::WithParamInterface<TUnreadable> {
protected:
    void SetUp() override {
        OpenCapture::SetUp();
        ASSERT_TRUE(FDir.isValid());
    }
    // The file of the row's kind.
    std::string Make(const std::string& kind) {
        const std::string path = FDir.filePath(QString::fromStdString(kind)).toStdString();
        const std::string chat = std::string(MURMEL_GOLDEN_INPUT) + "/chat.pcap";
        if (kind == "missing")
            return path;
        if (kind == "device")
            return "/dev/zero";
        if (kind == "folder")
            return FDir.path().toStdString();
        if (kind == "fifo") {
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
            return path;
        }
        std::ifstream in(chat, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (kind == "text")
            bytes = "hello, this is no capture\n";
        else if (kind == "empty")
            bytes.clear();
        else if (kind == "cut-header")
            bytes.resize(30); // the file header and 6 bytes of the first record's
        else if (kind == "cut-record")
            bytes.resize(bytes.size() - 7);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    QTemporaryDir FDir;
};

TEST_P(OpenCaptureUnreadable, GetsAReasonAndLeavesTheWindowIdle) {
    TForm1& form = Form();
    const std::string path = Make(GetParam().Name);
    const std::vector<std::string> lines = ReadIntoLog(path);
    EXPECT_FALSE(form.ReadingFile());
    EXPECT_TRUE(Status().contains(QString::fromUtf8(GetParam().Reason))) << Status().toStdString();
    EXPECT_TRUE(form.btnStart->isEnabled());
    EXPECT_TRUE(form.AdapterList->isEnabled());
    // A file cut inside a record keeps the lines before the cut, as murmel-dump does, and the
    // status line says first that the reading failed, before what was read.
    if (std::string(GetParam().Name) == "cut-record") {
        ExpectSameLines(lines, DumpLines(path, {}), path);
        EXPECT_TRUE(Status().startsWith("Reading cut-record ended early: Read failed: truncated "
                                        "dump file"))
            << Status().toStdString();
        EXPECT_TRUE(form.StatusText->ShownText().startsWith("Reading cut-record ended early"))
            << form.StatusText->ShownText().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenCaptureUnreadable,
                         ::testing::Values(TUnreadable{"missing", "No such file or directory"},
                                           TUnreadable{"text", "unknown file format"},
                                           TUnreadable{"empty", "truncated dump file"},
                                           TUnreadable{"cut-header", "truncated dump file"},
                                           TUnreadable{"cut-record", "truncated dump file"},
                                           TUnreadable{"fifo", "FIFO"},
                                           TUnreadable{"device", "device"},
                                           TUnreadable{"folder", "folder"}),
                         [](const auto& info) {
                             std::string name = info.param.Name;
                             std::erase(name, '-');
                             return name;
                         });

// A mix of 300,000 frames with a chat stream: Cancel, pressed at once, ends the reading before
// its end and keeps what was read; the status line says so.
TEST_F(OpenCapture, CancelEndsTheReadingAndKeepsWhatWasRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("mix.pcap").toStdString();
    gen::TMixOptions mix;
    mix.Frames = 300000;
    mix.ChatShare = 0.2;
    gen::TMixGenerator generator(mix);
    gen::TCaptureFileWriter writer;
    ASSERT_TRUE(writer.Open(path, 1, gen::TFileFormat::Pcap)) << writer.Error();
    for (gen::TCraftedFrame frame; generator.Next(frame);)
        ASSERT_TRUE(writer.Write(frame)) << writer.Error();
    ASSERT_TRUE(writer.Close()) << writer.Error();

    TForm1& form = Form();
    ASSERT_TRUE(form.OpenCapture(QString::fromStdString(path)));
    EXPECT_TRUE(form.ReadingFile());
    EXPECT_TRUE(form.ReadProgress->isVisibleTo(&form));
    EXPECT_TRUE(form.btnCancelRead->isVisibleTo(&form));
    form.btnCancelRead->click();
    EXPECT_FALSE(form.ReadingFile());
    const std::uint64_t read = form.PacketMonitor()->Stats().FramesRead;
    EXPECT_LT(read, mix.Frames);
    EXPECT_TRUE(Status().startsWith("Reading mix.pcap cancelled: " + QString::number(read) +
                                    " frames read"))
        << Status().toStdString();
    EXPECT_FALSE(form.ReadProgress->isVisibleTo(&form));
    EXPECT_TRUE(form.btnStart->isEnabled());
    // Nothing comes after the cancel: the capture thread is joined, and whatever it queued for
    // this thread before that runs before a call queued now.
    const int kept = form.ChatOutput->Items().LockedCount();
    const QString status = Status();
    bool drained = false;
    QMetaObject::invokeMethod(
        &form, [&drained] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&drained] { return drained; }, 10000));
    EXPECT_EQ(form.ChatOutput->Items().LockedCount(), kept);
    EXPECT_EQ(form.PacketMonitor()->Stats().FramesRead, read);
    EXPECT_EQ(Status(), status);
}

// The status line names the file, the frames, the lock's port and the bytes the gaps skipped; each
// line keeps the capture time of the frame that completed it, as murmel-dump --json tells it.
TEST_F(OpenCapture, StatusLineAndTimesTellWhatWasRead) {
    const std::string path = std::string(MURMEL_GOLDEN_INPUT) + "/tcp-lost.pcap";
    const std::vector<std::string> lines = ReadIntoLog(path);
    EXPECT_EQ(Status(), "Read tcp-lost.pcap: 6 frames, locked on port 7777, 1479 bytes missing.");
    const std::vector<std::string> json = DumpLines(path, {}, QStringLiteral("--json"));
    ASSERT_EQ(lines.size(), json.size());
    ASSERT_FALSE(json.empty());
    const QRegularExpression time(QStringLiteral("\"time\":\"([^\"]+)\""));
    for (size_t i = 0; i < json.size(); ++i) {
        const QRegularExpressionMatch match = time.match(QString::fromStdString(json[i]));
        ASSERT_TRUE(match.hasMatch()) << json[i];
        const QDateTime stamp = QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
        ASSERT_TRUE(stamp.isValid()) << json[i];
        std::scoped_lock lock(Form().ChatOutput->Items());
        // Line 0 of the log is the reading's separator.
        EXPECT_EQ(Form().ChatOutput->Items().GetTimeUs(static_cast<int>(i) + 1) / 1000,
                  stamp.toMSecsSinceEpoch())
            << "line " << i;
    }
}

// One capture at a time: opening a file stops a live capture first, and Start during a reading
// ends the reading and captures live.
TEST_F(OpenCapture, LiveCaptureAndFileReadingStopEachOther) {
    TForm1& form = Form();
    if (!CanCaptureOn("lo"))
        GTEST_SKIP() << "no capture right on lo (run as root)";
    const int lo = LoopbackRow(form);
    ASSERT_GE(lo, 0);
    form.AdapterList->setCurrentRow(lo);
    form.btnStartClick();
    ASSERT_TRUE(form.PacketMonitor()->Connected()) << Status().toStdString();
    ASSERT_FALSE(form.Session().ReadsFile());

    const std::string chat = std::string(MURMEL_GOLDEN_INPUT) + "/chat.pcap";
    ASSERT_TRUE(form.OpenCapture(QString::fromStdString(chat))) << Status().toStdString();
    EXPECT_TRUE(form.Session().ReadsFile());
    EXPECT_EQ(form.Session().Source(), chat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.ReadingFile(); }, kReadWaitMs));
    EXPECT_TRUE(Status().startsWith("Read chat.pcap: 12 frames")) << Status().toStdString();
    EXPECT_TRUE(form.btnStart->isEnabled());

    // A reading that is still going when Start is pressed: a FIFO-free way to keep it going is a
    // file too large to be read before the next line runs.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string big = dir.filePath("mix.pcap").toStdString();
    gen::TMixOptions mix;
    mix.Frames = 300000;
    gen::TMixGenerator generator(mix);
    gen::TCaptureFileWriter writer;
    ASSERT_TRUE(writer.Open(big, 1, gen::TFileFormat::Pcap)) << writer.Error();
    for (gen::TCraftedFrame frame; generator.Next(frame);)
        ASSERT_TRUE(writer.Write(frame)) << writer.Error();
    ASSERT_TRUE(writer.Close()) << writer.Error();
    ASSERT_TRUE(form.OpenCapture(QString::fromStdString(big)));
    ASSERT_TRUE(form.ReadingFile());
    form.btnStartClick();
    EXPECT_FALSE(form.ReadingFile());
    EXPECT_EQ(Status(), "Start ended the reading of mix.pcap.");
    EXPECT_TRUE(QString::fromStdString(LastLineText(form)).startsWith("----- Start on lo, "))
        << LastLineText(form);
    EXPECT_TRUE(form.PacketMonitor()->Connected());
    EXPECT_FALSE(form.Session().ReadsFile());
    EXPECT_EQ(form.Session().Source(), "lo");
    EXPECT_FALSE(form.btnStart->isEnabled()); // Capturing
    form.btnStopClick();
    EXPECT_FALSE(form.PacketMonitor()->Connected());
}

// Start during a reading ends it and says so, also when it then cannot capture.
TEST_F(OpenCapture, StartDuringAReadingSaysThatItEndedTheReading) {
    TForm1& form = Form();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = WriteMix(dir);
    ASSERT_TRUE(form.OpenCapture(QString::fromStdString(path)));
    ASSERT_TRUE(form.ReadingFile());
    form.AdapterList->clearSelection();
    form.btnStartClick();
    EXPECT_FALSE(form.ReadingFile());
    EXPECT_EQ(Status(), "Choose an adapter in the list, then press Start. Start ended the reading "
                        "of mix.pcap.");
    EXPECT_TRUE(form.btnStart->isEnabled());
}

// Two files dropped at once: none is read, and the status line says one at a time.
TEST_F(OpenCapture, TwoDroppedFilesAreRefusedOneFileAtATime) {
    TForm1& form = Form();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QString chat = QStringLiteral(MURMEL_GOLDEN_INPUT "/chat.pcap");
    const QString lost = QStringLiteral(MURMEL_GOLDEN_INPUT "/tcp-lost.pcap");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(chat), QUrl::fromLocalFile(lost)});
    // A drop goes where the drag entered and was taken.
    QDragEnterEvent enter(QPoint(50, 150), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 150), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    EXPECT_FALSE(form.ReadingFile());
    EXPECT_EQ(form.ChatOutput->Items().LockedCount(), 0);
    EXPECT_EQ(Status(), "One file at a time: 2 files were dropped; drop one capture file.");
    // One file is read.
    mime.setUrls({QUrl::fromLocalFile(chat)});
    QDragEnterEvent again(QPoint(50, 150), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &again);
    QDropEvent one(QPointF(50, 150), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &one);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.ReadingFile(); }, kReadWaitMs));
    EXPECT_TRUE(Status().startsWith("Read chat.pcap: 12 frames")) << Status().toStdString();
}

// A file whose name looks like a placeholder is named as it is.
TEST_F(OpenCapture, StatusLineNamesAFileWithPercentSignsAsItIs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("chat%2%1.pcap");
    ASSERT_TRUE(QFile::copy(QStringLiteral(MURMEL_GOLDEN_INPUT "/chat.pcap"), path));
    ReadIntoLog(path.toStdString());
    EXPECT_TRUE(Status().startsWith("Read chat%2%1.pcap: 12 frames, locked on port 7777"))
        << Status().toStdString();
}

// The folder of the last file opened is where the dialog opens next, also after a new start.
TEST_F(OpenCapture, TheDialogsFolderIsKeptInTheViewSection) {
    TForm1& form = Form();
    form.show();
    const std::string path = std::string(MURMEL_GOLDEN_INPUT) + "/chat.pcap";
    ReadIntoLog(path);
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    EXPECT_EQ(form.CaptureFolder(), folder);
    TForm1 second;
    second.show();
    EXPECT_EQ(second.CaptureFolder(), folder);
}

} // namespace
} // namespace murmel::test
