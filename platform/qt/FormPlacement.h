#pragma once
// Keeps a top-level window's placement (normal rectangle, maximised or minimised state) in one
// section of an INI file, restoring it when the window is first shown and saving it when the
// window closes or is destroyed.
//
// Wiring for the window that owns it (user-interface thread only):
//   - construct it with the window (it becomes the window's child and watches its events), set
//     IniFileName, IniSection and then Active;
//   - first show: restored by itself, inside show() before the window reaches the screen,
//     unless RestoreFormPlacement() ran before;
//   - close: saved by itself ("Visible" 0) once a close was accepted and the window hides. A
//     window may call SaveOnClose() from its own closeEvent after accepting instead; either way
//     one close saves once;
//   - destruction: the window calls DestroyStep() first thing in its destructor, which saves
//     ("Visible" 1) when the window was shown and no save completed since.
//
// File and keys, in this order: "FormVersion" (Version), "Flags", "ShowCmd", "PixelsPerInch",
// "MinMaxPos(WxH)", "MinMaxPos", "NormPos(WxH)", "NormPos", "Visible". W×H is the primary
// screen's size, PixelsPerInch its logical DPI rounded. Qt keeps no minimised or maximised
// positions, so MinMaxPos is always written "-1,-1,-1,-1" (none) and Flags never has bit 1;
// Flags is 2 ("restore to maximised") only while the window is minimised with a maximised
// state underneath, else 0. ShowCmd: 2 minimised, 3 maximised, 1 otherwise.
// NormPos is the outer (frame) rectangle of the normal, not maximised state, as
// left,top,right,bottom with right and bottom exclusive: the frame on the screen while the
// window is normal, and while it is maximised its normal client rectangle grown by the frame
// it had when it was last normal.
//
// Restoring: nothing when "FormVersion" < Version. NormPos from the sized key, else the plain
// key; it is applied only when it or MinMaxPos was found, "PixelsPerInch" (current DPI when
// missing) matches, and right > left. The window's minimum size is enforced, no size beyond the
// whole desktop is taken, and a rectangle that lies entirely off every screen is moved onto the
// primary screen (keeping its size where it fits). A missing or unreadable word of NormPos is
// the window's current edge. "ShowCmd" 3 maximises; a minimised state (2, 6, 7) comes back as
// the state underneath it (maximised when Flags has 2, else normal), so a window never starts
// out of sight; anything else is the normal state. The frame's corner is placed at NormPos's
// corner; a frame that the window manager adds only once the window is on the screen is taken
// off the client size then (and the corner put back should the manager have moved it), so the
// outer rectangle is the saved one.
//
// Files: the placement goes to the file that was set (SetIniFileName) and, when that one cannot
// be written and a fallback file is set (SetFallbackFileName), to the fallback, whose missing
// folders are made first (0700). IniFileName() is where it is read from: the file written last,
// that is the fallback when it is newer than the set file (or the set file is missing), else the
// set file. A write adds to what IniFileName() holds, whichever file takes it, so the file
// written last holds every section. Every write goes through TIniFile::WriteValues (one atomic
// rewrite, never through a link to someone else's file, never into anything but a regular file).
// A placement that can be written nowhere is reported once per component, through OnWriteError
// or, while a quit signal ends the program, on standard error; a later save that fails again
// says nothing.
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

namespace murmel {

// The placement file of a program: its path with the extension replaced by ".INI", or ".INI"
// appended when the file name has none (a dot in a folder name is no extension).
QString PlacementFileFor(const QString& executablePath);

// The per-user placement file of a program: $XDG_CONFIG_HOME/<program>/<program>.INI, with
// ~/.config for an unset or relative $XDG_CONFIG_HOME.
QString UserPlacementFileFor(const QString& programName);

class TFormPlacement : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString IniFileName READ IniFileName WRITE SetIniFileName)
    Q_PROPERTY(QString IniSection READ IniSection WRITE SetIniSection)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(int Version READ Version WRITE SetVersion)

public:
    explicit TFormPlacement(QWidget* form);
    ~TFormPlacement() override;

    // The file read from: the set one (empty: the placement file of the running program), or the
    // fallback when it was written after it (see the top).
    QString IniFileName() const;
    void SetIniFileName(const QString& fileName) { FIniFileName = fileName; }
    // Empty (the default): no fallback, the set file is the only one.
    QString FallbackFileName() const { return FFallbackFileName; }
    void SetFallbackFileName(const QString& fileName) { FFallbackFileName = fileName; }
    // Makes the file just written read as the newer of the two (IniFileName's choice), also when
    // the other one is not older: the clock's coarse tick gave both the same time, or a clock
    // that ran fast dated the other ahead. Each write to either file calls it.
    static void DateAfter(const QString& written, const QString& other);
    QString IniSection() const { return FIniSection; }
    void SetIniSection(const QString& section) { FIniSection = section; }
    // Nothing is read or written while false (the default).
    bool Active() const { return FActive; }
    void SetActive(bool active) { FActive = active; }
    int Version() const { return FVersion; }
    void SetVersion(int version) { FVersion = version; }
    // Shows a failure to write ("Unable to write to <path>"), once. Unset (the default), a
    // critical message box shows it with the reasons, or standard error once a quit signal
    // came; tests set it so no modal box blocks them.
    std::function<void(const QString& message)> OnWriteError;

    // Writes keys of any section in one atomic rewrite, to the set file or else the fallback;
    // false (and reported as a placement that cannot be written) when it cannot be written
    // anywhere. Works whether Active or not.
    bool WriteValues(const std::string& section,
                     std::span<const std::pair<std::string_view, std::string_view>> entries);
    // The same without the report: the caller tells the user, with LastWriteError().
    bool TryWriteValues(const std::string& section,
                        std::span<const std::pair<std::string_view, std::string_view>> entries);
    // The reasons of the last failed write (each file's), empty after a good one.
    QString LastWriteError() const { return FLastWriteError; }

    // Restores the placement now; the first show then does not restore again.
    void RestoreFormPlacement();
    // Writes every key now; "Visible" is written as given. False after a failed write, which
    // has been reported through OnWriteError.
    bool SaveFormPlacement(bool visible);
    // The save of an accepted close, for a window that wants it at a moment of its choosing.
    void SaveOnClose();
    // The save at destruction: call first thing in the window's destructor.
    void DestroyStep();

    // Whether a save completed since the last restore.
    bool Saved() const { return FSaved; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> FForm;
    QString FIniFileName;
    QString FIniSection;
    bool FActive = false;
    int FVersion = 0;
    QString FFallbackFileName;
    QString FLastWriteError;
    bool FWriteErrorShown = false;
    bool FFallbackNoted = false;

    bool FShown = false;        // the first show happened
    bool FRestored = false;     // a restore ran (while active)
    bool FSaved = false;        // a save completed since the last restore
    bool FClosePending = false; // a close was asked for; its hide confirms it went on
    bool FDestroyed = false;    // DestroyStep ran: the window is going away

    // The outer rectangle that the last restore gave, and the client size and frame it
    // assumed, until the real frame is known.
    struct TPendingFrame {
        QRect Outer;
        QSize ClientSet;
        QMargins Margins;
    };
    std::optional<TPendingFrame> FPendingFrame;
    bool FNormalOnScreen = false; // in the normal state on the screen since the restore
    // The frame of the last normal state on the screen: a maximised window's frame differs.
    std::optional<QMargins> FNormalMargins;

    QString SetFileName() const;
    void ReportWriteError(const QString& message);
    void NoteNormalFrame();
    void ApplyNormalRect(const QRect& outer, const QMargins& margins);
    QRect NormalOuterRect() const;
    void CorrectFrame();
};

} // namespace murmel
