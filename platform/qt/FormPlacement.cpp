#include "platform/qt/FormPlacement.h"

#include "platform/IniFile.h"
#include "platform/qt/QuitSignals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMargins>
#include <QMessageBox>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace murmel {

namespace {

const char* const kKeyFormVersion = "FormVersion";
const char* const kKeyFlags = "Flags";
const char* const kKeyShowCmd = "ShowCmd";
const char* const kKeyPixelsPerInch = "PixelsPerInch";
const char* const kKeyMinMaxPos = "MinMaxPos";
const char* const kKeyNormPos = "NormPos";
const char* const kKeyVisible = "Visible";

// The file's values of "ShowCmd" and "Flags".
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;
constexpr int kFlagRestoreToMaximized = 2;

// Qt keeps no minimised or maximised positions: -1 for each, none set.
const char* const kNoMinMaxPositions = "-1,-1,-1,-1";

std::string Local(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// A rectangle with exclusive right and bottom, wide enough for hostile values.
struct TEdges {
    std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

TEdges EdgesOf(const QRect& r) {
    return {r.left(), r.top(), std::int64_t{r.left()} + r.width(),
            std::int64_t{r.top()} + r.height()};
}

using TWords = std::array<std::optional<int>, 4>;

// The first four words of the text, split at blanks and commas (a run of them is one split),
// each a decimal integer or nullopt when missing or unreadable.
TWords FirstFourWords(std::string_view text) {
    TWords words;
    std::size_t index = 0;
    std::size_t pos = 0;
    auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    while (index < words.size() && pos < text.size()) {
        while (pos < text.size() && isSeparator(text[pos]))
            ++pos;
        std::size_t begin = pos;
        while (pos < text.size() && !isSeparator(text[pos]))
            ++pos;
        if (pos == begin)
            break;
        words[index++] = TIniFile::ParseInteger(text.substr(begin, pos - begin));
    }
    return words;
}

TEdges NormPosEdges(std::string_view text, const TEdges& current) {
    TWords w = FirstFourWords(text);
    return {w[0] ? *w[0] : current.Left, w[1] ? *w[1] : current.Top, w[2] ? *w[2] : current.Right,
            w[3] ? *w[3] : current.Bottom};
}

QMargins FrameMargins(const QWidget& form) {
    const QRect frame = form.frameGeometry();
    const QRect client = form.geometry();
    return QMargins(
        std::max(0, client.left() - frame.left()), std::max(0, client.top() - frame.top()),
        std::max(0, frame.right() - client.right()), std::max(0, frame.bottom() - client.bottom()));
}

// The outer rectangle that the window has, or will have once on the screen: until then Qt keeps
// the position given to move() as the frame's corner, while frameGeometry() may still be off by
// the frame that becomes known meanwhile.
QRect CurrentOuterRect(const QWidget& form) {
    const QWindow* window = form.windowHandle();
    if (window && window->isVisible())
        return form.frameGeometry();
    return QRect(form.geometry().topLeft(), form.size().grownBy(FrameMargins(form)));
}

QScreen* PlacementScreen() {
    return QGuiApplication::primaryScreen();
}

std::string ScreenSizeSuffix(const QScreen& screen) {
    const QSize size = screen.geometry().size();
    return "(" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + ")";
}

int PixelsPerInch(const QScreen& screen) {
    return qRound(screen.logicalDotsPerInch());
}

std::string SizedOrPlain(const TIniText& ini, const std::string& section, const std::string& key,
                         const std::string& suffix) {
    std::string value = ini.ReadString(section, key + suffix, "");
    return value.empty() ? ini.ReadString(section, key, "") : value;
}

// The screen r overlaps most; null when it overlaps none.
const QScreen* MostOverlapped(const TEdges& r) {
    const QScreen* best = nullptr;
    std::int64_t bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const TEdges s = EdgesOf(screen->geometry());
        const std::int64_t w = std::min(r.Right, s.Right) - std::max(r.Left, s.Left);
        const std::int64_t h = std::min(r.Bottom, s.Bottom) - std::max(r.Top, s.Top);
        if (w > 0 && h > 0 && w * h > bestArea) {
            best = screen;
            bestArea = w * h;
        }
    }
    return best;
}

// Keeps the start within [low, low + room - extent] when the extent fits, else at low.
std::int64_t ClampStart(std::int64_t start, std::int64_t extent, std::int64_t low,
                        std::int64_t room) {
    if (extent >= room)
        return low;
    return std::clamp(start, low, low + room - extent);
}

// The outer rectangle the window will really get: at least its minimum size, at most its
// maximum, and wholly on one screen, the one it overlaps most (else the primary one): shrunk to
// that screen's free area where it is larger and moved into it. A file written at another scale
// or on another set of screens would otherwise put Start, Stop and the status line out of reach
// (and a hostile size would make Qt allocate a gigantic back buffer). Only a minimum size larger
// than the screen goes beyond it, from its top left corner.
TEdges Sanitised(const QWidget& form, const QMargins& margins, TEdges r, const QScreen& primary) {
    const std::int64_t marginW = margins.left() + margins.right();
    const std::int64_t marginH = margins.top() + margins.bottom();
    const std::int64_t minW = form.minimumWidth() + marginW;
    const std::int64_t minH = form.minimumHeight() + marginH;
    const QScreen* screen = MostOverlapped(r);
    const QRect avail = (screen ? screen : &primary)->availableGeometry();
    const std::int64_t maxW =
        std::max(minW, std::min<std::int64_t>(form.maximumWidth() + marginW, avail.width()));
    const std::int64_t maxH =
        std::max(minH, std::min<std::int64_t>(form.maximumHeight() + marginH, avail.height()));
    const std::int64_t width = std::clamp(r.Right - r.Left, minW, maxW);
    const std::int64_t height = std::clamp(r.Bottom - r.Top, minH, maxH);
    r.Left = ClampStart(r.Left, width, avail.left(), avail.width());
    r.Top = ClampStart(r.Top, height, avail.top(), avail.height());
    r.Right = r.Left + width;
    r.Bottom = r.Top + height;
    return r;
}

// Only for edges that Sanitised() has brought onto the desktop, where they fit an int.
QRect ToRect(const TEdges& r) {
    return QRect(static_cast<int>(r.Left), static_cast<int>(r.Top),
                 static_cast<int>(r.Right - r.Left), static_cast<int>(r.Bottom - r.Top));
}

QSize ClientSizeFor(const QWidget& form, const QSize& outer, const QMargins& margins) {
    return QSize(outer.width() - margins.left() - margins.right(),
                 outer.height() - margins.top() - margins.bottom())
        .expandedTo(form.minimumSize());
}

void ApplyShowCmd(QWidget& form, int showCmd, int flags) {
    const Qt::WindowStates normal =
        form.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    switch (showCmd) {
    case 3:
        form.setWindowState(normal | Qt::WindowMaximized);
        break;
    case 2:
    case 6:
    case 7:
        // A window that starts minimised is out of sight where there is no task bar: it comes
        // back in the state it had underneath.
        if (flags & kFlagRestoreToMaximized)
            form.setWindowState(normal | Qt::WindowMaximized);
        break;
    default: // 1, 5, 9 and anything else: normal
        break;
    }
}

bool InNormalState(const QWidget& form) {
    return !(form.windowState() &
             (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

bool OnScreen(const QWidget& form) {
    const QWindow* window = form.windowHandle();
    return window && window->isVisible();
}

QString Decoded(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

#ifdef _WIN32
#include "platform/qt/FormPlacementWin.inc"
#else
std::optional<timespec> ModificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st.st_mtim;
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Dated a nanosecond after the other one when it is not newer already.
void DateFileAfter(const std::string& written, const std::string& other) {
    const std::optional<timespec> writtenTime = ModificationTime(written);
    const std::optional<timespec> otherTime = ModificationTime(other);
    if (!writtenTime || !otherTime || Before(*otherTime, *writtenTime))
        return;
    timespec later = *otherTime;
    if (++later.tv_nsec == 1000000000) {
        later.tv_nsec = 0;
        ++later.tv_sec;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, later};
    // Should it fail, the next start reads the other file: nothing worse than before.
    ::utimensat(AT_FDCWD, written.c_str(), times, 0);
}

// The folders of path that are missing, made private to the user (0700) as ~/.config is meant
// to be; folders that exist keep their mode. A failure shows in the write that follows.
void MakeFolderFor(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

#endif

QString FourNumbers(const TEdges& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

} // namespace

QString PlacementFileFor(const QString& executablePath) {
    const qsizetype slash = executablePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = executablePath.lastIndexOf(QLatin1Char('.'));
    // A dot that begins the file name (a hidden file) does not start an extension either.
    if (dot > slash + 1)
        return executablePath.left(dot) + QStringLiteral(".INI");
    return executablePath + QStringLiteral(".INI");
}

QString UserPlacementFileFor(const QString& programName) {
#ifdef _WIN32
    return UserPlacementFileForWin(programName);
#endif
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QLatin1Char('/') + programName + QLatin1Char('/') + programName +
           QStringLiteral(".INI");
}

TFormPlacement::TFormPlacement(QWidget* form) : QObject(form), FForm(form) {
    if (form)
        form->installEventFilter(this);
}

TFormPlacement::~TFormPlacement() = default;

QString TFormPlacement::SetFileName() const {
    return FIniFileName.isEmpty() ? PlacementFileFor(QCoreApplication::applicationFilePath())
                                  : FIniFileName;
}

void TFormPlacement::DateAfter(const QString& written, const QString& other) {
    DateFileAfter(Local(written), Local(other));
}

QString TFormPlacement::IniFileName() const {
    const QString set = SetFileName();
    if (FFallbackFileName.isEmpty())
        return set;
    const std::optional<timespec> fallbackTime = ModificationTime(Local(FFallbackFileName));
    if (!fallbackTime)
        return set;
    const std::optional<timespec> setTime = ModificationTime(Local(set));
    return !setTime || Before(*setTime, *fallbackTime) ? FFallbackFileName : set;
}

bool TFormPlacement::TryWriteValues(
    const std::string& section,
    std::span<const std::pair<std::string_view, std::string_view>> entries) {
    const QString set = SetFileName();
    // What the reads see is what this write adds to, whichever file takes it: a file written
    // after the other one holds every section, so the next start finds all of them in it.
    const QString source = IniFileName();
    const TIniText current = TIniFile(Local(source)).Load();
    auto writeTo = [&](TIniFile& file, const QString& name) {
        const bool written = name == source ? file.WriteValues(section, entries)
                                            : file.WriteValues(current, section, entries);
        if (written && !FFallbackFileName.isEmpty())
            DateAfter(name, name == set ? FFallbackFileName : set);
        return written;
    };
    TIniFile first(Local(set));
    if (writeTo(first, set)) {
        FLastWriteError.clear();
        return true;
    }
    QString reasons = Decoded(first.LastError());
    if (!FFallbackFileName.isEmpty()) {
        MakeFolderFor(Local(FFallbackFileName));
        TIniFile second(Local(FFallbackFileName));
        if (writeTo(second, FFallbackFileName)) {
            if (!FFallbackNoted) {
                FFallbackNoted = true;
                std::fprintf(stderr, "%s: %s; the placement is kept in %s\n",
                             Local(QCoreApplication::applicationName()).c_str(),
                             first.LastError().c_str(), Local(FFallbackFileName).c_str());
            }
            FLastWriteError.clear();
            return true;
        }
        reasons += QLatin1Char('\n') + Decoded(second.LastError());
    }
    FLastWriteError = reasons;
    return false;
}

bool TFormPlacement::WriteValues(
    const std::string& section,
    std::span<const std::pair<std::string_view, std::string_view>> entries) {
    if (TryWriteValues(section, entries))
        return true;
    const QString set = SetFileName();
    ReportWriteError(
        FFallbackFileName.isEmpty()
            ? QStringLiteral("Unable to write to %1").arg(set)
            : QStringLiteral("Unable to write to %1 or to %2").arg(set, FFallbackFileName));
    return false;
}

void TFormPlacement::ReportWriteError(const QString& message) {
    // Once: a save that fails at close fails again at destruction, and a second box would only
    // hold up the end.
    if (FWriteErrorShown)
        return;
    FWriteErrorShown = true;
    if (OnWriteError) {
        OnWriteError(message);
        return;
    }
    std::fprintf(stderr, "%s: %s\n%s\n", Local(QCoreApplication::applicationName()).c_str(),
                 Local(message).c_str(), Local(FLastWriteError).c_str());
    // Nobody waits for a box while a signal ends the program.
    if (QuitSignalArrived() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // At destruction the window is on its way out: the box gets no parent then.
    QWidget* parent = FDestroyed ? nullptr : FForm.data();
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                    QMessageBox::Ok, parent);
    box.setInformativeText(FLastWriteError);
    box.exec();
}

void TFormPlacement::RestoreFormPlacement() {
    if (!FActive || !FForm)
        return;
    FRestored = true;
    FSaved = false;
    QScreen* primary = PlacementScreen();
    if (!primary)
        return;
    // One reading of the file for the whole restore.
    const TIniText ini = TIniFile(Local(IniFileName())).Load();
    const std::string section = Local(FIniSection);
    if (ini.ReadInteger(section, kKeyFormVersion, 0) < FVersion)
        return;

    const std::string suffix = ScreenSizeSuffix(*primary);
    const std::string minMaxPos = SizedOrPlain(ini, section, kKeyMinMaxPos, suffix);
    const std::string normPos = SizedOrPlain(ini, section, kKeyNormPos, suffix);
    const int currentPpi = PixelsPerInch(*primary);
    const bool sameDpi = ini.ReadInteger(section, kKeyPixelsPerInch, currentPpi) == currentPpi;
    const TEdges normal = NormPosEdges(normPos, EdgesOf(CurrentOuterRect(*FForm)));
    // Flags' "restore to maximised" would only act on a minimised window, and a restored
    // minimised window keeps its normal state underneath, so Flags has nothing to apply.
    if ((!minMaxPos.empty() || !normPos.empty()) && sameDpi && normal.Right > normal.Left) {
        const QMargins margins = FrameMargins(*FForm);
        ApplyNormalRect(ToRect(Sanitised(*FForm, margins, normal, *primary)), margins);
    }
    ApplyShowCmd(*FForm, ini.ReadInteger(section, kKeyShowCmd, kShowNormal),
                 ini.ReadInteger(section, kKeyFlags, 0));
}

bool TFormPlacement::SaveFormPlacement(bool visible) {
    if (!FActive || !FForm)
        return false;
    QScreen* primary = PlacementScreen();
    if (!primary)
        return false;
    const Qt::WindowStates state = FForm->windowState();
    const bool minimized = state.testFlag(Qt::WindowMinimized);
    const bool maximized = state.testFlag(Qt::WindowMaximized);
    const int showCmd = minimized ? kShowMinimized : maximized ? kShowMaximized : kShowNormal;
    const int flags = (minimized && maximized) ? kFlagRestoreToMaximized : 0;
    const QString normPos = FourNumbers(EdgesOf(NormalOuterRect()));
    const std::string suffix = ScreenSizeSuffix(*primary);
    const std::string norm = Local(normPos);

    const std::string values[][2] = {
        {kKeyFormVersion, std::to_string(FVersion)},
        {kKeyFlags, std::to_string(flags)},
        {kKeyShowCmd, std::to_string(showCmd)},
        {kKeyPixelsPerInch, std::to_string(PixelsPerInch(*primary))},
        {kKeyMinMaxPos + suffix, kNoMinMaxPositions},
        {kKeyMinMaxPos, kNoMinMaxPositions},
        {kKeyNormPos + suffix, norm},
        {kKeyNormPos, norm},
        {kKeyVisible, visible ? "1" : "0"},
    };
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    for (const auto& [key, value] : values)
        entries.emplace_back(key, value);
    // All keys in one rewrite: a failed save leaves the file as it was; the save is not done.
    if (!WriteValues(Local(FIniSection), entries))
        return false;
    FSaved = true;
    return true;
}

QRect TFormPlacement::NormalOuterRect() const {
    // Restored while the frame was unknown, and never in the normal state on the screen since
    // (it came up maximised or minimised): what the window keeps as its normal geometry is
    // the restore's outer rectangle taken as client, so the restored rectangle is the one to
    // keep.
    if (FPendingFrame && !FNormalOnScreen &&
        FForm->normalGeometry().size() == FPendingFrame->ClientSet)
        return FPendingFrame->Outer;
    if (InNormalState(*FForm) && OnScreen(*FForm))
        return FForm->frameGeometry();
    QRect normal = FForm->normalGeometry();
    if (!normal.isValid())
        normal = FForm->geometry();
    // A maximised window's frame is another one (a window manager may drop the borders).
    return normal.marginsAdded(FNormalMargins.value_or(FrameMargins(*FForm)));
}

void TFormPlacement::NoteNormalFrame() {
    if (FForm && InNormalState(*FForm) && OnScreen(*FForm))
        FNormalMargins = FrameMargins(*FForm);
}

void TFormPlacement::ApplyNormalRect(const QRect& outer, const QMargins& margins) {
    // resize() takes the client size; move() places the frame's corner, and Qt corrects that
    // by itself should the frame become known only later.
    FForm->resize(ClientSizeFor(*FForm, outer.size(), margins));
    FForm->move(outer.topLeft());
    // A window created but not on the screen yet, whose frame is unknown: without this the
    // window manager would take the corner for the client's and the window would move by its
    // frame at every start.
    if (QWindow* window = FForm->windowHandle(); window && !window->isVisible() && margins.isNull())
        window->setFramePosition(outer.topLeft());
    FPendingFrame = TPendingFrame{outer, FForm->size(), margins};
    FNormalOnScreen = false;
}

// A window manager frames a window only once it is on the screen, so at the first show the
// frame is often still unknown (no margins) and the client got the whole outer size. Once the
// real frame is known, the client shrinks by it, so the outer size is the saved one and the
// window does not grow by its frame at every start. Nothing is done while the size is another
// one (a maximised window, or one on its way back from that, or resized otherwise).
void TFormPlacement::CorrectFrame() {
    if (!FForm)
        return;
    NoteNormalFrame();
    if (!FPendingFrame)
        return;
    if (!InNormalState(*FForm))
        return; // the normal size comes back when the window does; decide then
    if (!OnScreen(*FForm))
        return;
    FNormalOnScreen = true;
    const TPendingFrame pending = *FPendingFrame;
    const QMargins margins = FrameMargins(*FForm);
    if (margins.isNull() && !pending.Margins.isNull())
        return; // not framed yet
    if (FForm->size() != pending.ClientSet)
        return; // resized since, by the user or the window manager: theirs to keep
    if (margins == pending.Margins && FForm->frameGeometry().topLeft() == pending.Outer.topLeft())
        return;            // as restored; a frame may still come
    FPendingFrame.reset(); // before the resize and the move, whose events come back here
    FForm->resize(ClientSizeFor(*FForm, pending.Outer.size(), margins));
    if (FForm->frameGeometry().topLeft() != pending.Outer.topLeft())
        FForm->move(pending.Outer.topLeft());
}

void TFormPlacement::SaveOnClose() {
    FClosePending = false;
    SaveFormPlacement(false);
}

void TFormPlacement::DestroyStep() {
    if (FDestroyed)
        return;
    FDestroyed = true;
    FPendingFrame.reset();
    if (FForm)
        FForm->removeEventFilter(this);
    if (FShown && !FSaved)
        SaveFormPlacement(true);
}

bool TFormPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FForm && !FDestroyed) {
        switch (event->type()) {
        case QEvent::Show:
            FClosePending = false; // shown again: an earlier close was refused
            if (!FShown) {
                FShown = true;
                if (!FRestored)
                    RestoreFormPlacement();
                // The frame may be known as soon as the window is on the screen.
                QTimer::singleShot(0, this, &TFormPlacement::CorrectFrame);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            // Whichever comes first once the window manager has framed the window.
            CorrectFrame();
            break;
        case QEvent::Close:
            // The window decides only after this filter; the hide that follows an accepted
            // close confirms that closing goes on.
            FClosePending = true;
            break;
        case QEvent::Hide:
            if (FClosePending && !event->spontaneous())
                SaveOnClose();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace murmel
