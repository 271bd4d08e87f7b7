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
// positions, so MinMaxPos is always written "-1,-1,-1,-1" (never set) and Flags never has bit 1;
// Flags is 2 ("restore to maximised") only while the window is minimised with a maximised
// state underneath, else 0. ShowCmd: 2 minimised, 3 maximised, 1 otherwise.
// NormPos is the outer (frame) rectangle of the normal, not maximised state: normalGeometry()
// grown by the window's frame margins, as left,top,right,bottom with right and bottom exclusive.
//
// Restoring: nothing when "FormVersion" < Version. NormPos from the sized key, else the plain
// key; it is applied only when it or MinMaxPos was found, "PixelsPerInch" (current DPI when
// missing) matches, and right > left. The window's minimum size is enforced, no size beyond the
// whole desktop is taken, and a rectangle that lies entirely off every screen is moved onto the
// primary screen (keeping its size where it fits). A missing or unreadable word of NormPos is
// the window's current edge. "ShowCmd" 3 maximises; 2, 6, 7 minimise with the normal state
// underneath; anything else is the normal state. A frame that the window manager adds only once
// the window is on the screen is taken off the client size then, so the outer size stays the
// saved one.
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace murmel {

// The placement file of a program: its path with the extension replaced by ".INI", or ".INI"
// appended when the file name has none (a dot in a folder name is no extension).
QString PlacementFileFor(const QString& executablePath);

class TFormPlacement : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString IniFileName READ IniFileName WRITE SetIniFileName)
    Q_PROPERTY(QString IniSection READ IniSection WRITE SetIniSection)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(int Version READ Version WRITE SetVersion)
    Q_PROPERTY(bool UseRegistry READ UseRegistry WRITE SetUseRegistry)

public:
    explicit TFormPlacement(QWidget* form);
    ~TFormPlacement() override;

    // An empty IniFileName means the placement file of the running program.
    QString IniFileName() const { return FIniFileName; }
    void SetIniFileName(const QString& fileName) { FIniFileName = fileName; }
    QString IniSection() const { return FIniSection; }
    void SetIniSection(const QString& section) { FIniSection = section; }
    // Nothing is read or written while false (the default).
    bool Active() const { return FActive; }
    void SetActive(bool active) { FActive = active; }
    int Version() const { return FVersion; }
    void SetVersion(int version) { FVersion = version; }
    // There is no registry here: kept for the setting's sake, always an INI file.
    bool UseRegistry() const { return FUseRegistry; }
    void SetUseRegistry(bool useRegistry) { FUseRegistry = useRegistry; }

    // Shows a failure to write ("Unable to write to <path>"). Unset (the default), the
    // standard critical message box shows it; tests set it so no modal box blocks them.
    std::function<void(const QString& message)> OnWriteError;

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
    bool FUseRegistry = false;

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

    QString FileName() const;
    void ReportWriteError(const QString& message);
    void ApplyNormalRect(const QRect& outer, const QMargins& margins);
    QRect NormalOuterRect() const;
    void CorrectFrame();
};

} // namespace murmel
