#pragma once
// TLogListTm: a custom-painted log view for logs that grow from a worker thread.
//
// Threads: AddLine and AddLineWithBackColors may be called from any thread; they touch only the
// line store (under its lock) and atomics, never a widget or a timer. Everything else (the
// property writes, ClearLines, painting, the timer and the input handlers) runs on the
// user-interface thread. The owner stops every adding thread before destroying the view.
//
// Lines are bytes in the view's code page (TCodePage::System() unless set), converted to Unicode
// only to be measured and drawn. An add marks the view dirty; the repaint timer repaints a dirty
// view at most every DrawTime milliseconds, and the page always ends with the current line.
//
// Follow and hold: while the current line is the newest, each add makes the new line current
// (the view follows). Once the user moves the current line away from the newest (keys, wheel,
// scroll bar, find), the view holds: adds no longer move it, an indicator counts the lines below
// the page (so it falls as the user scrolls down), and evictions at the top keep the same text on
// the screen while it exists: the rows of evicted lines stay empty until the whole page is gone,
// then the oldest lines show. Moving back to the newest line (Ctrl+End, the indicator) follows
// again. Held positions, the selection and the find match are kept as the store's absolute line
// numbers for that.
//
// The view paints, scrolls and dispatches; the store bounds the lines (MaxCount), and the
// selection (TLogSelection), the find bar (TLogFindBar) and the context menu (TLogContextMenu)
// are parts of their own. The input handlers (WMVScroll, WMKeyDown, ...) take a scroll code or
// key and its position, so tests drive them directly as well as through the Qt events.
#include "core/LineSink.h"
#include "logview/LineHabits.h"
#include "logview/LogContextMenu.h" // ContextMenu()'s actions, for the window's menus
#include "logview/LogFilterBar.h"
#include "logview/LogFindBar.h"
#include "logview/LogSelection.h"
#include "logview/StringListColor.h"
#include "platform/CodePage.h"
#include "platform/Color.h"

#include <QAbstractScrollArea>
#include <QPixmap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QPainter;
class QTimer;
class QToolButton;

namespace murmel {

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum class TBorderStyle { bsNone, bsSingle };

// Scroll codes of WMVScroll / WMHScroll.
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_LEFT = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_RIGHT = 7;
inline constexpr int SB_ENDSCROLL = 8;

// Key codes of WMKeyDown.
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;

class TLogListTm : public QAbstractScrollArea, public TLineSink {
    Q_OBJECT

public:
    // Fired inside an add that finds the store full, before the oldest line goes: on the adding
    // thread, with the store's lock held, so it must not wait for the user-interface thread.
    using TLogListTmMaxCountEvent = std::function<void(TLogListTm* Sender)>;
    // Fired at the end of every paint that draws, with the painter still set up.
    using TLogListTmPaintEvent = std::function<void(TLogListTm* Sender, QPainter* Canvas)>;

    static constexpr int kMaxCountLimit = 0x7FFF;
    // FMaxWidth stops here, so that the scroll arithmetic on it cannot overflow.
    static constexpr int kMaxLineWidth = 0x1FFFFFFF;

    explicit TLogListTm(QWidget* parent = nullptr);
    ~TLogListTm() override;

    // --- Adding lines: any thread. ---

    // Segment i: Texts[i] in TextColors[i] on the view's Color. A color list shorter than Texts
    // lends its last entry to the remaining segments. Returns the line's index, or -1.
    int AddLine(std::span<const TColor> TextColors,
                std::span<const std::string_view> Texts) override;
    int AddLineWithBackColors(std::span<const TColor> TextColors,
                              std::span<const TColor> BackColors,
                              std::span<const std::string_view> Texts);
    // The decoder's entry: AddLine, keeping the entry's capture time with the line (the time of
    // the add when Info has none).
    int AddEntry(const TLineInfo& Info, std::span<const TColor> TextColors,
                 std::span<const std::string_view> Texts) override;
    // Lines evicted by MaxCount since the view was made. Any thread.
    std::int64_t EvictedCount() const { return FItems.EvictedCount(); }

    // --- Everything below: user-interface thread. ---

    void ClearLines() noexcept;

    int MaxCount() const { return FItems.MaxCount(); }
    // Clamped to 1 .. 32767; lowering it drops the oldest lines at once (counted as evicted).
    void SetMaxCount(int Value);
    int DrawTime() const { return FDrawTime; }
    void SetDrawTime(int Value); // negative or 0: no timed repaints
    bool IsLineNumber() const { return FIsLineNumber.load(); }
    void SetIsLineNumber(bool Value) { FIsLineNumber.store(Value); }
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle Value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    // The 3-D look: with BorderStyle bsSingle, a sunken edge instead of a plain line.
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool Value);
    // The background of the view and of every segment AddLine stores. Default clWindow.
    TColor Color() const { return FColor.load(); }
    void SetColor(TColor Value);
    // Whether Tab and a click give the view the keyboard focus. Default true.
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool Value);
    // The code page of the stored bytes. The view keeps its own copy.
    const TCodePage& CodePage() const { return FCodePage; }
    void SetCodePage(const TCodePage& Value);
    // The font is QWidget::font() / setFont(); a change recomputes the metrics.

    void SetOnLogListMaxCount(TLogListTmMaxCountEvent Handler);
    void SetOnAfterPaint(TLogListTmPaintEvent Handler) { FOnAfterPaint = std::move(Handler); }

    // --- Follow and hold ---

    bool Following() const { return FFollow.load(); }
    // The shown lines below the page (after the current line) while held; 0 while it follows.
    int LinesBelow() const;
    // Ctrl+End: the newest line, following again. Ctrl+Home: the oldest line, holding.
    void ScrollToNewest();
    void ScrollToOldest();
    // The "N new" indicator in the lower right corner, shown while held with lines below.
    QToolButton* NewLinesIndicator() const { return FNewLinesButton; }

    // --- Selection (whole lines), copy, save, clear ---

    const TLogSelection& Selection() const { return FSelection; }
    bool HasSelection() const { return FSelection.Any(); }
    void SelectLines(int First, int Last); // indexes, clamped; the caret end is Last
    void SelectAll();
    void ClearSelection();
    // The selected lines as UTF-8 as Save writes them (control characters escaped as murmel-dump
    // does), each ended by LF alone (the clipboard gives it the platform's line end), with the
    // time column's text in front while the column is shown.
    std::string SelectedText() const;
    // To the clipboard; nothing when nothing is selected.
    void CopySelection();
    // The line's segments joined, converted to UTF-8, control characters escaped, without the
    // CR that closes it (the protocol's line end, no text); empty for an index outside the store.
    // Find searches this text.
    std::string LineTextUtf8(int Index) const;
    // The shown lines (AllKept: every kept line, shown or not), each as "2026-12-22 05:12:09.123 "
    // (local time) and its text, in UTF-8, ended by the platform's line end only. The file is
    // replaced in one step; false with Error set when it cannot be written.
    bool SaveToFile(const QString& FileName, QString* Error = nullptr, bool AllKept = false) const;
    // Ctrl+S: asks for a file name, saves, and tells when that failed. While a filter hides
    // lines the dialog offers the shown lines or all kept lines.
    void SaveAs();
    // The context menu's Clear: every line goes, the view follows again.
    void ClearAll();
    // The line under a client y coordinate as the last paint placed it (clamped to the lines).
    int LineAt(int Y) const;
    // The same, or -1 where no line was drawn (below the last one, above the first).
    int LineUnder(int Y) const;

    // --- Time-stamp column ---

    // The column shows each line's time of day, with its date in front when the line is not
    // from today; while the page holds such a line the column is wide enough for the date.
    bool ShowTimes() const { return FShowTimes; }
    void SetShowTimes(bool Value);
    int TimeColumnWidth() const {
        return FShowTimes ? (FTimeDates ? FDateColumnWidth : FTimeColumnWidth) : 0;
    }

    // --- Find ---

    // Ctrl+F: shows the find bar above the lines and puts the focus into it.
    void ShowFindBar();
    void HideFindBar();
    bool FindBarVisible() const;
    TLogFindBar* FindBar() const { return FFindBar; }
    // F3 / Shift+F3: TLogFindBar::Find with the find bar's text.
    bool FindNext(bool Backward = false);

    // --- Filter ---

    // Ctrl+L: shows the filter bar above the lines and puts the focus into it.
    void ShowFilterBar();
    // Hides the bar and clears the filter: every kept line is shown again.
    void HideFilterBar();
    TLogFilterBar* FilterBar() const { return FFilterBar; }
    // Shows only the kept lines the expression matches (TLineFilter's syntax; empty: all of them),
    // and follows the newest of them. False, with the reason in Error, when it does not parse;
    // the filter in force then stays.
    bool SetFilterText(const QString& Expression, QString* Error = nullptr);
    // Whether a filter hides lines now; the kept lines, of which Items().Count() are shown.
    bool Filtered() const { return FItems.Filtered(); }
    int KeptCount() const { return FItems.KeptCount(); }

    // The context menu (Copy, Select all, Find, Save as, Clear, Time stamps, Lines kept, and for
    // a chat line Show only this speaker / channel).
    TLogContextMenu* ContextMenu() const { return FContextMenu; }

    // --- Chat clients' habits (LogListTmHabits.cpp) ---

    // Each speaker's name is drawn in a colour of its own (SpeakerColor) on what lies behind it.
    QColor SpeakerColorOf(std::string_view FoldedName, const QColor& Background) const;
    // Shows only line Index's speaker or channel: the filter bar with "speaker:NAME" or
    // "channel:NAME". False, changing nothing, for a line that is not a chat line.
    bool ShowOnlySpeakerOf(int Index);
    bool ShowOnlyChannelOf(int Index);
    // The chat fields of line Index (Chat false for another line or an index outside the store).
    TLineChatFields ChatFields(int Index) const;
    // The user's highlight words, comma-separated: a shown line that holds one of them (ignoring
    // case) is marked, and each such line that arrives raises HighlightAdded once, on the timer
    // tick after it came. Lines already there when the words are set raise nothing.
    void SetHighlightWords(const QString& List);
    const QString& HighlightWords() const { return FHighlightList; }
    bool Highlighted(int Index) const;
    // The tint behind a marked line, and the bar at its left edge.
    QColor HighlightColor() const;
    static QColor HighlightBarColor() { return QColor(0xE0, 0x90, 0x00); }
    // The filter expression in force (empty: none). RestoreFilter puts Expression into the filter
    // bar (shown, without taking the focus), which applies it.
    const QString& FilterText() const { return FFilterText; }
    void RestoreFilter(const QString& Expression);

    // The store; hold its lock around every use but Count(), RemovedFront() and the bound.
    TStringListColor& Items() { return FItems; }
    const TStringListColor& Items() const { return FItems; }
    // Replaces the view's lines by Source's lines, which move over (Source ends empty); the
    // newest of them becomes the current line.
    void SetItems(TStringListColor& Source);

    void UpdateFontMetrics();
    static int CeilDiv(int A, int B);
    void DrawTimerTick();
    void UpdateHorzScrollBar(int Position, int Maximum);
    void UpdateVertScrollBar(int Position, int Maximum);
    // Draws the page into Canvas (client coordinates) and updates the scroll bars; does nothing
    // while a paint is already running. The viewport's paint event calls it.
    void Paint(QPainter& Canvas);
    QColor ResolveColor(TColor Value) const;

    // --- Input handlers, mapped from the Qt events. ---
    // WMVScroll/WMHScroll: a bar's arrows, page areas and Top/Bottom (SB_LINE*, SB_PAGE*,
    // SB_TOP/SB_BOTTOM), its held thumb moving (SB_THUMBTRACK) and released (SB_THUMBPOSITION,
    // then SB_ENDSCROLL), a mouse release elsewhere on it (SB_ENDSCROLL). WMKeyDown: key presses
    // but Tab, Enter and Escape, which go on to the window. WMMouseWheel: wheel turns over the
    // lines and the bars. WMSetFocus/WMKillFocus: focus in and out. WMLButtonDown: a left click.
    // WMSize: the client area's resize. CMCtl3DChanged: SetCtl3D and a change of widget style.

    void WMVScroll(int Code, int ThumbPos);
    void WMHScroll(int Code, int ThumbPos);
    // Returns whether the key is one of the view's eight (handled even when it changes nothing).
    bool WMKeyDown(int Key);
    // Delta: 120 per notch, as Qt's angleDelta; smaller steps add up to a notch.
    void WMMouseWheel(int Delta);
    static constexpr int kWheelNotch = 120;
    void WMSetFocus();
    void WMKillFocus();
    void WMLButtonDown();
    void WMSize(int ClientWidth);
    void CMCtl3DChanged();

    // --- State, for the owner and the tests. ---

    // The line the page ends with: the newest while following, the held line otherwise.
    int CurrentLine() const;
    // Brings line Index onto the page, holding where it has to move.
    void RevealLine(int Index);
    // Stops following where the page is now, so that new lines no longer move it (a find hit
    // already on the page stays there). Nothing while holding already.
    void HoldPage();
    bool Dirty() const { return FDirty.load(); }
    // The next timer tick repaints.
    void MarkDirty() { FDirty.store(true); }
    int LineCounter() const;
    int TopIndex() const { return FTopIndex; }
    int LineHeight() const { return FLineHeight; }
    int CharWidth() const { return FCharWidth; }
    int LinesPerPage() const { return FLinesPerPage; }
    int MaxWidth() const { return FMaxWidth; }
    int CaretY() const { return FCaretY; }
    int HorzOffset() const { return FHorzOffset; }
    int MaxSegmentChars() const { return FMaxSegmentChars; }
    TColor LineNumberColor() const { return FLineNumberColor; }
    TColor LineNumberBackColor() const { return FLineNumberBackColor; }
    bool Painting() const { return FPainting; }
    bool DrawTimerActive() const;
    bool CaretCreated() const { return FCaretCreated; }
    bool CaretShown() const { return FCaretCreated && FCaretOn; }
    // Milliseconds between the caret's on and off phases; 0 while it does not blink.
    int CaretBlinkInterval() const;
    int ClientWidth() const;
    int ClientHeight() const;
    // FMaxWidth - client width + FCharWidth: how far the lines can be shifted left.
    int HorzLimit() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

Q_SIGNALS:
    // The user changed MaxCount or the time-stamp column through the context menu.
    void OptionsChanged();
    // The filter changed: the shown lines are others now.
    void FilterChanged();
    // A line that holds a highlight word arrived: for a chat line Title is its speaker and
    // channel and Text its message, for another line Title is empty and Text the line.
    void HighlightAdded(const QString& Title, const QString& Text);

private:
    struct TSegmentRead;

    int AddLineAt(std::int64_t TimeUs, std::span<const TColor> TextColors,
                  std::span<const TColor> BackColors, std::span<const std::string_view> Texts,
                  const TLineInfo* Info = nullptr);
    // Makes Line (clamped) the current line: following when it is the newest, else holding.
    void SetViewLine(int Line);
    bool HandleCommandKey(QKeyEvent* event);
    void ExtendSelection(int Delta);
    void UpdateNewLinesIndicator();
    void PlaceChildren();
    // The lines start below the visible bars (filter, then find).
    void UpdateBarMargins();
    // Shows the filter or the find bar (once) and gives its edit the focus, text selected.
    void ShowBar(QWidget* Bar, QLineEdit* Edit);

    void RecreateWindow();
    void ApplyScrollBarPolicies();
    void ApplyFrame();
    void ConnectScrollBars();
    void OnScrollBarAction(Qt::Orientation Bar, int Action);
    void OnScrollBarMoved(Qt::Orientation Bar, int Position);
    void OnScrollBarReleased(Qt::Orientation Bar);
    void SendScroll(Qt::Orientation Bar, int Code, int ThumbPos);
    void SetBarRange(Qt::Orientation Bar, int Position, int Maximum);

    QRect CaretRect() const;
    void PaintPage(QPainter& Canvas);
    // Before the rows are drawn from absolute line First at Y: whether the time column needs its
    // dates.
    void PlaceTimeColumn(std::int64_t First, int Y);
    // What PaintLine draws besides the segments: the speaker segment's colour, the mark.
    struct TLineHabits {
        int NameSegment = -1;
        QColor NameColor;
        bool Marked = false;
    };
    // The caller holds the store's lock and Index is a line in it.
    TLineHabits LineHabits(int Index);
    // The timer's look at the lines that came since the last one, for HighlightAdded.
    void CheckHighlights();
    // From now on only lines that come later raise HighlightAdded.
    void SkipHighlightsSoFar();
    bool PaintLine(QPainter& Canvas, std::int64_t Line, int Y, bool Selected, bool Matched);
    // Read: Segments and TimeUs hold the line; Gone: evicted (or unreadable), its row stays
    // empty; NotAdded: no such line yet.
    enum class TLineRead { Read, Gone, NotAdded };
    TLineRead ReadLine(std::int64_t Line, std::vector<TSegmentRead>& Segments, std::int64_t& TimeUs,
                       TLineHabits& Habits);
    void DrawCaret(QPainter& Canvas);
    void OnCaretBlink();

    // The atomic fields cross threads.
    bool FPainting = false;
    int FLineCounter = 0; // guarded by the store's lock
    int FDrawTime = 100;
    std::atomic<bool> FIsLineNumber{false};
    TStringListColor FItems; // bounded by MaxCount; counts what leaves its front
    int FTopIndex = 0;
    std::atomic<int> FCurrentLine{-1};
    int FLineHeight = 0;
    int FCharWidth = 0;
    int FLinesPerPage = 0;
    int FMaxWidth = 0;
    int FCaretY = 0;
    int FHorzOffset = 0;
    TScrollStyle FScrollBars = TScrollStyle::ssBoth;
    TBorderStyle FBorderStyle = TBorderStyle::bsSingle;
    QTimer* FDrawTimer = nullptr;
    TLogListTmPaintEvent FOnAfterPaint;
    std::atomic<bool> FDirty{true};
    TColor FLineNumberColor = 0;
    TColor FLineNumberBackColor = clWindow;
    int FMaxSegmentChars = 4096;

    std::atomic<TColor> FColor{clWindow};
    bool FCtl3D = true;
    bool FTabStop = true;
    TCodePage FCodePage;
    std::string FFilterScratch; // AddLineAt's, under the store's lock
    bool FUpdatingBars = false; // set while Paint moves the bars, so they do not scroll back
    // The last page Paint drew: a caret blink only copies it back instead of painting again.
    QPixmap FBuffer;
    QTimer* FCaretTimer = nullptr;
    bool FCaretCreated = false;
    bool FCaretOn = false;

    // Follow and hold.
    std::atomic<bool> FFollow{true};
    std::atomic<std::int64_t> FHeldLine{0}; // absolute current line while held
    // Where the held page lies: the absolute number of its first row's line and that row's top,
    // taken by the first paint after the view began to hold. Evicted lines leave their rows
    // empty, so what is left of the page stays in place. User-interface thread only.
    bool FHeldAnchored = false;
    std::int64_t FHeldTopAbs = 0;
    int FHeldTopY = 0;
    QToolButton* FNewLinesButton = nullptr;
    int FShownNewCount = -1;

    // Selection and mouse. User-interface thread only.
    TLogSelection FSelection{FItems};
    QPoint FPressPos;
    bool FDragging = false;
    int FWheelRest = 0;            // the part of a notch turned so far
    std::int64_t FPaintTopAbs = 0; // absolute number of the first line the last paint drew
    int FPaintTopY = 0;            // and its top

    bool FShowTimes = false;
    int FTimeColumnWidth = 0;     // the time of day
    int FDateColumnWidth = 0;     // the date and the time of day
    bool FTimeDates = false;      // the last paint's page holds a line of another day
    std::int64_t FPaintNowUs = 0; // "today" of the last paint

    QString FFilterText;
    QString FHighlightList;
    std::vector<std::string> FHighlightWords; // folded
    std::int64_t FHighlightNext = 0;          // the absolute number of the next line to look at

    TLogFindBar* FFindBar = nullptr;
    TLogFilterBar* FFilterBar = nullptr;     // a child of the view
    TLogContextMenu* FContextMenu = nullptr; // a child of the view
};

} // namespace murmel
