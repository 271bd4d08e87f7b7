// TLogListTm: construction, properties, adding lines and the repaint timer.
#include "logview/LogListTm.h"

#include "logview/ColorQt.h"
#include "logview/LogContextMenu.h"
#include "logview/LogFindBar.h"
#include "logview/LogText.h"
#include "platform/TimeText.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace murmel {

TLogListTm::TLogListTm(QWidget* parent)
    : QAbstractScrollArea(parent), FCodePage(TCodePage::System()) {
    FItems.SetMaxCount(500);
    // Paint fills the whole client area itself; nothing erases it first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);

    // Taken once from the initial Color, clWindow: they do not follow later changes of Color.
    FLineNumberBackColor = Color();
    FLineNumberColor = ~FromQColor(ResolveColor(FLineNumberBackColor)) & 0xFFFFFFu;

    FDrawTimer = new QTimer(this);
    // A coarse timer may fire a little early; the pace is at most one repaint per interval.
    FDrawTimer->setTimerType(Qt::PreciseTimer);
    FDrawTimer->setInterval(FDrawTime);
    connect(FDrawTimer, &QTimer::timeout, this, &TLogListTm::DrawTimerTick);

    FCaretTimer = new QTimer(this);
    connect(FCaretTimer, &QTimer::timeout, this, &TLogListTm::OnCaretBlink);

    ConnectScrollBars();
    FFindBar = new TLogFindBar(*this, this);
    connect(FFindBar, &TLogFindBar::CloseRequested, this, &TLogListTm::HideFindBar);
    FFilterBar = new TLogFilterBar(*this, this);
    connect(FFilterBar, &TLogFilterBar::CloseRequested, this, &TLogListTm::HideFilterBar);
    FContextMenu = new TLogContextMenu(*this);
    FNewLinesButton = new QToolButton(viewport());
    FNewLinesButton->setFocusPolicy(Qt::NoFocus);
    FNewLinesButton->setCursor(Qt::PointingHandCursor);
    FNewLinesButton->setToolTip(
        tr("Lines below the ones you read; click (or press Ctrl+End) to go to the newest line "
           "and follow it again"));
    FNewLinesButton->hide();
    connect(FNewLinesButton, &QToolButton::clicked, this, &TLogListTm::ScrollToNewest);
    SetTabStop(true);
    RecreateWindow();
}

TLogListTm::~TLogListTm() {
    // No tick may reach a half-destroyed view.
    FDrawTimer->stop();
    FCaretTimer->stop();
    ClearLines();
}

// After a change of ScrollBars, BorderStyle or the 3-D look: the scroll bars and the border
// follow them, the metrics are computed again and the timer starts unless DrawTime is negative.
void TLogListTm::RecreateWindow() {
    ApplyScrollBarPolicies();
    ApplyFrame();
    UpdateFontMetrics();
    if (FDrawTime > 0)
        FDrawTimer->start(FDrawTime);
}

void TLogListTm::ApplyScrollBarPolicies() {
    const bool horz =
        FScrollBars == TScrollStyle::ssBoth || FScrollBars == TScrollStyle::ssHorizontal;
    const bool vert =
        FScrollBars == TScrollStyle::ssBoth || FScrollBars == TScrollStyle::ssVertical;
    // As needed: a bar whose range is 0 to 0 hides, so the paint shows and hides the bars.
    setHorizontalScrollBarPolicy(horz ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vert ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // A new window starts with empty bars; the next paint sets them.
    SetBarRange(Qt::Horizontal, 0, 0);
    SetBarRange(Qt::Vertical, 0, 0);
}

void TLogListTm::ApplyFrame() {
    if (FBorderStyle == TBorderStyle::bsNone) {
        setFrameStyle(QFrame::NoFrame);
    } else if (FCtl3D) {
        // The sunken client edge: two pixels, shadow above and left.
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(2);
    } else {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }
}

void TLogListTm::SetScrollBars(TScrollStyle Value) {
    FScrollBars = Value;
    RecreateWindow();
}

void TLogListTm::SetBorderStyle(TBorderStyle Value) {
    FBorderStyle = Value;
    RecreateWindow();
}

void TLogListTm::SetCtl3D(bool Value) {
    if (FCtl3D == Value)
        return;
    FCtl3D = Value;
    CMCtl3DChanged();
}

void TLogListTm::SetMaxCount(int Value) {
    std::scoped_lock lock(FItems);
    const int before = FItems.Count();
    FItems.SetMaxCount(std::clamp(Value, 1, kMaxCountLimit));
    if (FItems.Count() == before)
        return;
    // The following view's current line is an index: it moves with the lines that stay.
    if (FFollow.load())
        FCurrentLine.store(FItems.Count() - 1);
    FDirty.store(true);
}

void TLogListTm::SetDrawTime(int Value) {
    if (Value == FDrawTime)
        return;
    FDrawTime = Value;
    FDrawTimer->stop();
    if (Value < 0)
        return;
    FDrawTimer->setInterval(Value);
    // A Qt timer of interval 0 would fire on every idle pass; 0 means "never", as a stopped timer.
    if (Value > 0)
        FDrawTimer->start();
}

bool TLogListTm::DrawTimerActive() const {
    return FDrawTimer->isActive();
}

void TLogListTm::SetColor(TColor Value) {
    FColor.store(Value);
    FDirty.store(true);
}

void TLogListTm::SetTabStop(bool Value) {
    FTabStop = Value;
    setFocusPolicy(Value ? Qt::StrongFocus : Qt::NoFocus);
}

void TLogListTm::SetCodePage(const TCodePage& Value) {
    // An adding thread reads it under the lock to build the filter's key.
    std::scoped_lock lock(FItems);
    FCodePage = Value;
    FDirty.store(true);
}

void TLogListTm::SetOnLogListMaxCount(TLogListTmMaxCountEvent Handler) {
    if (!Handler) {
        FItems.SetOnEvict(nullptr);
        return;
    }
    FItems.SetOnEvict([this, handler = std::move(Handler)] { handler(this); });
}

int TLogListTm::LineCounter() const {
    std::scoped_lock lock(FItems);
    return FLineCounter;
}

void TLogListTm::SetItems(TStringListColor& Source) {
    std::scoped_lock lock(FItems);
    // The lines cleared count as removed from the front, so absolute numbers held for them
    // (the selection, the find match) point at no line of Source.
    FItems.Clear();
    try {
        FItems.TakeOver(Source);
    } catch (...) {
        // Lines that could not move stay with Source.
    }
    // The former current line may lie past the new lines; follow the newest one instead.
    FCurrentLine.store(FItems.Count() - 1);
    FFollow.store(true);
    FHighlightNext = FItems.RemovedFront() + FItems.Count(); // lines read in, not arrived
    FDirty.store(true);
}

QColor TLogListTm::ResolveColor(TColor Value) const {
    return ToQColor(Value, palette());
}

int TLogListTm::CeilDiv(int A, int B) {
    if (B == 0)
        B = 1;
    int result = A / B;
    if (A % B > 0)
        ++result;
    return result;
}

void TLogListTm::UpdateFontMetrics() {
    const QFontMetrics metrics(font());
    FLineHeight = metrics.height();
    FLinesPerPage = CeilDiv(ClientHeight(), FLineHeight);
    FCharWidth = metrics.horizontalAdvance(QLatin1Char('X'));
    FTimeColumnWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00.000")) + FCharWidth;
    FDateColumnWidth =
        metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00.000")) + FCharWidth;
    FHeldAnchored = false;
    FDirty.store(true);
}

int TLogListTm::ClientWidth() const {
    return viewport()->width();
}

int TLogListTm::ClientHeight() const {
    return viewport()->height();
}

int TLogListTm::HorzLimit() const {
    return FMaxWidth - ClientWidth() + FCharWidth;
}

// --- Adding lines (any thread) ---

namespace {

// The entry for segment k of a color list: past the end, the last entry.
TColor ColorAt(std::span<const TColor> colors, std::size_t k) {
    return colors[std::min(k, colors.size() - 1)];
}

} // namespace

int TLogListTm::AddLine(std::span<const TColor> TextColors,
                        std::span<const std::string_view> Texts) {
    TLineInfo info;
    return AddEntry(info, TextColors, Texts);
}

int TLogListTm::AddEntry(const TLineInfo& Info, std::span<const TColor> TextColors,
                         std::span<const std::string_view> Texts) {
    const TColor back = Color();
    std::vector<TColor> backColors;
    try {
        backColors.assign(TextColors.size(), back);
    } catch (...) {
        return -1; // out of memory: the line is not stored, as AddLine's -1 says
    }
    return AddLineAt(Info.TimeUs != 0 ? Info.TimeUs : NowUs(), TextColors, backColors, Texts,
                     &Info);
}

int TLogListTm::AddLineWithBackColors(std::span<const TColor> TextColors,
                                      std::span<const TColor> BackColors,
                                      std::span<const std::string_view> Texts) {
    return AddLineAt(NowUs(), TextColors, BackColors, Texts);
}

int TLogListTm::AddLineAt(std::int64_t TimeUs, std::span<const TColor> TextColors,
                          std::span<const TColor> BackColors,
                          std::span<const std::string_view> Texts, const TLineInfo* Info) {
    // Without a color to lend, the segments would have none: refuse before anything changes.
    if (!Texts.empty() && (TextColors.empty() || BackColors.empty()))
        return -1;

    int result = -1;
    std::scoped_lock lock(FItems);
    try {
        const bool numbered = FIsLineNumber.load();
        const std::size_t first = numbered ? 1 : 0;
        const std::size_t n = Texts.size() + first;
        std::vector<std::string_view> texts(n);
        std::vector<TColor> textColors(n);
        std::vector<TColor> backColors(n);
        char number[16];
        if (numbered) {
            const int length = std::snprintf(number, sizeof number, "%d : ", FLineCounter);
            texts[0] = std::string_view(number, static_cast<std::size_t>(length));
            textColors[0] = FLineNumberColor;
            backColors[0] = FLineNumberBackColor;
        }
        for (std::size_t k = 0; k < Texts.size(); ++k) {
            texts[first + k] = Texts[k];
            textColors[first + k] = ColorAt(TextColors, k);
            backColors[first + k] = ColorAt(BackColors, k);
        }

        // What a filter reads, folded once here so that applying one converts nothing. The line
        // number is the view's, not the entry's: it is left out.
        TFilterKey key = MakeEntryFilterKey(FCodePage, Info, Texts, FFilterScratch);

        // A full store evicts its oldest line first; a failing MaxCount event stops the add.
        bool shown = false;
        const std::int64_t removedBefore = FItems.RemovedFront();
        // A chat line's first own segment holds its speaker: painted in the speaker's colour.
        const bool chat = Info != nullptr && Info->Kind == TLineInfo::TKind::Chat && !Texts.empty();
        result = FItems.AddColorItem(texts, textColors, backColors, TimeUs, std::move(key), &shown,
                                     chat ? static_cast<int>(first) : -1);
        // Wraps like the 32-bit counter it is, instead of overflowing.
        FLineCounter = static_cast<int>(static_cast<unsigned>(FLineCounter) + 1u);
        // A line the filter hides changes nothing on the screen.
        if (shown || result < 0) {
            FCurrentLine.store(result);
            FDirty.store(true);
        } else if (FItems.RemovedFront() != removedBefore) {
            // A hidden line came, but a shown one was evicted for it: the newest shown line
            // moved down by one.
            if (FFollow.load())
                FCurrentLine.store(FItems.Count() - 1);
            FDirty.store(true);
        }
    } catch (...) {
        // An add never passes a failure on; the line is either stored or not.
    }
    return result;
}

void TLogListTm::ClearLines() noexcept {
    try {
        std::scoped_lock lock(FItems);
        FItems.Clear();
    } catch (...) {
        // Only taking the lock can throw (std::system_error): the lines then stay, and a clear
        // never passes a failure on to the user-interface thread.
    }
}

void TLogListTm::DrawTimerTick() {
    UpdateNewLinesIndicator();
    CheckHighlights();
    if (FDirty.exchange(false))
        viewport()->update();
}

} // namespace murmel
