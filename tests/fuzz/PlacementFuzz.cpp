// The window placement restored from any file onto a real widget on the offscreen platform.
//
// Input: byte 0 chooses how the rest becomes the file. Below 0xF0 the rest is the file as it is.
// From 0xF0 up the rest is repeated to a hostile size (low two bits: just over the longest line
// the reader considers, 256 KiB, 15 MiB (see AmplifiedSize), or 40 MiB, beyond the largest file
// it reads): without a line feed that is one endless line, with one it is up to millions of
// lines.
//
// Checked: no crash; the window gets a size between its minimum and the desktop and lies on a
// screen; a file that names no position leaves the position alone, a file too large to read
// leaves everything alone; the placement saved afterwards restores the same placement on a
// fresh window (or, for a file too large to rewrite, the failure is reported and the file
// stays as it was).
#include "FuzzCheck.h"
#include "FuzzLayout.h"
#include "FuzzScratch.h"
#include "platform/IniFile.h"
#include "platform/qt/FormPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace murmel;

const QRect kDefaultGeometry(120, 90, 500, 350);
const QSize kMinimumSize(200, 150);
const char* const kSection = "FORM";

using fuzz::Check;

std::string IniPath() {
    return fuzz::ScratchDir() + "/murmel-view.INI";
}

// Under the fuzzer's instrumentation a file near the largest one read costs seconds (it is read
// and rewritten about twenty times per input), which would starve the fuzzing of everything
// else: such files are made only when MURMEL_FUZZ_HUGE is set, as the regression run over the
// seed corpus does; otherwise that choice makes a file of 256 KiB.
std::uint64_t AmplifiedSize(std::uint8_t mode) {
    static const bool huge = std::getenv("MURMEL_FUZZ_HUGE") != nullptr;
    switch (mode & 3) {
    case 0:
        return TIniText::kMaxLineBytes + 7;
    case 1:
        return std::uint64_t{256} << 10;
    case 2:
        return huge ? TIniFile::kMaxFileBytes - (std::uint64_t{1} << 20) : std::uint64_t{256} << 10;
    default:
        return std::uint64_t{40} << 20;
    }
}

// The file as the input says; returns its size.
std::uint64_t WriteIni(const std::uint8_t* data, std::size_t size) {
    const std::string path = IniPath();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] < 0xF0) {
        out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
        Check(static_cast<bool>(out), "cannot write the placement file");
        return rest.size();
    }
    const std::uint64_t target = AmplifiedSize(data[0]);
    const std::string unit = rest.empty() ? std::string("7") : std::string(rest);
    // Blocks of a few hundred KiB keep the writing fast.
    std::string block;
    while (block.size() < (std::size_t{256} << 10))
        block += unit;
    // A file beyond the largest one read is never read, only its size is looked at: its first
    // block is written, the rest is a hole.
    const std::uint64_t content = target > TIniFile::kMaxFileBytes ? block.size() : target;
    std::uint64_t written = 0;
    while (written < content) {
        const std::uint64_t n = std::min<std::uint64_t>(block.size(), content - written);
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += n;
    }
    out.close();
    Check(static_cast<bool>(out), "cannot write the placement file");
    if (content < target)
        Check(::truncate(path.c_str(), static_cast<off_t>(target)) == 0,
              "cannot extend the placement file");
    return target;
}

struct TWindow {
    std::unique_ptr<QWidget> Form = std::make_unique<QWidget>();
    TFormPlacement* Placement = new TFormPlacement(Form.get());
    int WriteErrors = 0;

    TWindow() {
        Form->setMinimumSize(kMinimumSize);
        Form->setGeometry(kDefaultGeometry);
        Placement->SetIniFileName(QString::fromStdString(IniPath()));
        Placement->SetIniSection(QString::fromLatin1(kSection));
        Placement->SetActive(true);
        // Never a modal box in a fuzz run.
        Placement->OnWriteError = [this](const QString&) { ++WriteErrors; };
    }
    ~TWindow() {
        Placement->DestroyStep(); // what the window's destructor does first
        Form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Show() {
        Form->show(); // restores the placement before the window reaches the screen
        QCoreApplication::processEvents();
    }
    Qt::WindowStates MinMax() const {
        return Form->windowState() &
               (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    }
};

bool OnSomeScreen(const QRect& r) {
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(r))
            return true;
    return false;
}

void CheckSane(const TWindow& window) {
    const QWidget& form = *window.Form;
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    Check(form.width() >= form.minimumWidth() && form.height() >= form.minimumHeight(),
          "smaller than the minimum size");
    Check(form.width() <= std::max(form.minimumWidth(), desktop.width()) &&
              form.height() <= std::max(form.minimumHeight(), desktop.height()),
          "larger than the desktop");
    Check(OnSomeScreen(form.frameGeometry()), "off every screen");
}

bool NamesAPosition(const TIniText& ini) {
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const std::string sized =
        "(" + std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + ")";
    for (const char* key : {"NormPos", "MinMaxPos"})
        if (!ini.ReadString(kSection, key, "").empty() ||
            !ini.ReadString(kSection, std::string(key) + sized, "").empty())
            return true;
    return false;
}

// The same size, and the same place, except that the offscreen platform nudges a frame that
// begins left of or above the screen by its frame margin whenever a shown window is resized (as
// the restore does once the frame is known): there the place may differ by up to the margin.
bool SamePlacement(const TWindow& saved, const TWindow& restored) {
    const QRect a = saved.Form->geometry(), b = restored.Form->geometry();
    if (a.size() != b.size())
        return false;
    const QRect frame = saved.Form->frameGeometry();
    const int slackX = frame.left() < 0 ? a.left() - frame.left() : 0;
    const int slackY = frame.top() < 0 ? a.top() - frame.top() : 0;
    return std::abs(a.left() - b.left()) <= slackX && std::abs(a.top() - b.top()) <= slackY;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fuzz::MakeScratchDir("fuzz-placement");
    // Once for the process, as in the program, with arguments of its own (Qt would take its
    // options out of the fuzzer's). Never destroyed: at exit Qt's own statics go first.
    static int argc = 1;
    static char name[] = "fuzz-placement";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (fuzz::Describing())
        fuzz::Describe(size == 0        ? std::string("empty")
                       : data[0] < 0xF0 ? "plain bytes=" + std::to_string(size - 1)
                                        : "repeated choice=" + std::to_string(data[0] & 3) +
                                              " unit=" + std::to_string(size - 1));
    const std::uint64_t fileSize = WriteIni(data, size);
    const bool readable = fileSize <= TIniFile::kMaxFileBytes;
    const TIniText ini = TIniFile(IniPath()).Load();
    Check(readable || ini.Bytes().empty(), "an oversized file was read");

    TWindow first;
    first.Show();
    CheckSane(first);
    Check(!(first.MinMax() & Qt::WindowMinimized), "the window was restored out of sight");
    const bool skipped = ini.ReadInteger(kSection, "FormVersion", 0) < 0;
    if (!readable || skipped) {
        Check(first.Form->geometry() == kDefaultGeometry && first.MinMax() == Qt::WindowNoState,
              "a file that is not to be used changed the window");
    } else if (!NamesAPosition(ini) && first.MinMax() == Qt::WindowNoState) {
        Check(first.Form->geometry() == kDefaultGeometry,
              "a file without a position moved the window");
    }

    // What is saved now comes back on the next start.
    const bool saved = first.Placement->SaveFormPlacement(true);
    if (!readable) {
        Check(!saved && first.WriteErrors == 1, "a write to an oversized file was not refused");
        struct stat st {};
        Check(::stat(IniPath().c_str(), &st) == 0 &&
                  static_cast<std::uint64_t>(st.st_size) == fileSize,
              "an oversized file was rewritten");
        return 0;
    }
    Check(saved && first.WriteErrors == 0, "saving the placement failed");
    TWindow second;
    second.Show();
    CheckSane(second);
    Check(second.MinMax() == first.MinMax(), "the saved state does not come back");
    if (first.MinMax() == Qt::WindowNoState && !SamePlacement(first, second)) {
        const QRect a = first.Form->geometry(), b = second.Form->geometry();
        std::fprintf(stderr, "saved from %d,%d %dx%d, restored to %d,%d %dx%d\n", a.x(), a.y(),
                     a.width(), a.height(), b.x(), b.y(), b.width(), b.height());
        Check(false, "the saved placement does not come back");
    }
    return 0;
}
