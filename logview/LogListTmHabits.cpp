// TLogListTm: chat clients' habits. Each speaker's name in a colour of its own, "Show only this
// speaker / channel", and the user's highlight words: marked lines, and a signal for each one
// that arrives so the window can tell the desktop. User-interface thread; lines are read under
// the store's lock.
#include "logview/LogListTm.h"

#include "logview/ColorQt.h"
#include "logview/LogFilterBar.h"
#include "logview/LogText.h"
#include "platform/ControlEscape.h"

#include <QLineEdit>

#include <algorithm>
#include <mutex>

namespace murmel {

namespace {

// A burst of matching lines raises only its newest few; every one of them is marked.
constexpr std::size_t kMaxHighlightsPerTick = 3;

QString Shown(std::string_view utf8) {
    std::string escaped;
    EscapeControls(utf8, true, escaped);
    return QString::fromStdString(escaped);
}

} // namespace

QColor TLogListTm::SpeakerColorOf(std::string_view FoldedName, const QColor& Background) const {
    return ToQColor(SpeakerColor(FoldedName, FromQColor(Background)), palette());
}

TLineChatFields TLogListTm::ChatFields(int Index) const {
    try {
        std::scoped_lock lock(FItems);
        if (Index < 0 || Index >= FItems.Count())
            return {};
        return ChatFieldsOf(FItems, FCodePage, Index);
    } catch (...) {
        return {}; // only memory can run out: no fields to offer
    }
}

int TLogListTm::LineUnder(int Y) const {
    const int line = LineAt(Y);
    if (line < 0 || FLineHeight <= 0)
        return -1;
    const std::int64_t row = FItems.RemovedFront() + line - FPaintTopAbs;
    const std::int64_t top = FPaintTopY + row * FLineHeight;
    return Y >= top && Y < top + FLineHeight ? line : -1;
}

bool TLogListTm::ShowOnlySpeakerOf(int Index) {
    const TLineChatFields fields = ChatFields(Index);
    if (!fields.Chat)
        return false;
    ShowFilterBar();
    FFilterBar->Edit()->setText(QString::fromStdString(FilterTerm("speaker", fields.Speaker)));
    return true;
}

bool TLogListTm::ShowOnlyChannelOf(int Index) {
    const TLineChatFields fields = ChatFields(Index);
    if (!fields.Chat)
        return false;
    ShowFilterBar();
    FFilterBar->Edit()->setText(QString::fromStdString(FilterTerm("channel", fields.Channel)));
    return true;
}

void TLogListTm::RestoreFilter(const QString& Expression) {
    if (Expression.isEmpty()) {
        HideFilterBar();
        return;
    }
    if (FFilterBar->isHidden()) {
        FFilterBar->show();
        UpdateBarMargins();
    }
    FFilterBar->Edit()->setText(Expression);
}

void TLogListTm::SetHighlightWords(const QString& List) {
    FHighlightList = List;
    FHighlightWords = ParseHighlightWords(List.toStdString());
    SkipHighlightsSoFar();
    FDirty.store(true);
}

bool TLogListTm::Highlighted(int Index) const {
    if (FHighlightWords.empty())
        return false;
    try {
        std::scoped_lock lock(FItems);
        return Index >= 0 && Index < FItems.Count() &&
               HoldsHighlightWord(FHighlightWords, FItems.Subject(Index).Text);
    } catch (...) {
        return false;
    }
}

QColor TLogListTm::HighlightColor() const {
    // A third of the way from the background to gold: the line's colours stay readable on it.
    const QColor back = ResolveColor(Color());
    const QColor gold(0xFF, 0xD7, 0x00);
    auto mix = [](int a, int b) { return a + (b - a) / 3; };
    return QColor(mix(back.red(), gold.red()), mix(back.green(), gold.green()),
                  mix(back.blue(), gold.blue()));
}

TLogListTm::TLineHabits TLogListTm::LineHabits(int Index) {
    TLineHabits habits;
    try {
        std::scoped_lock lock(FItems);
        const TFilterSubject subject = FItems.Subject(Index);
        habits.Marked =
            !FHighlightWords.empty() && HoldsHighlightWord(FHighlightWords, subject.Text);
        habits.NameSegment = FItems.NameSegment(Index);
        if (habits.NameSegment >= 0) {
            // On what the name is drawn on (as PaintLine fills it), so it stays readable there.
            const TColor stored = FItems.GetBackColor(Index, habits.NameSegment);
            const QColor back =
                habits.Marked && stored == Color() ? HighlightColor() : ResolveColor(stored);
            habits.NameColor = SpeakerColorOf(subject.Speaker, back);
        }
    } catch (...) {
        return {}; // evicted meanwhile: drawn as stored
    }
    return habits;
}

void TLogListTm::SkipHighlightsSoFar() {
    std::scoped_lock lock(FItems);
    FHighlightNext = FItems.RemovedFront() + FItems.Count();
}

void TLogListTm::CheckHighlights() {
    struct TFound {
        QString Title;
        QString Text;
    };
    std::vector<TFound> found;
    try {
        std::scoped_lock lock(FItems);
        const std::int64_t removed = FItems.RemovedFront();
        const std::int64_t end = removed + FItems.Count();
        for (std::int64_t line = std::max(FHighlightNext, removed);
             !FHighlightWords.empty() && line < end; ++line) {
            const int i = static_cast<int>(line - removed);
            if (!HoldsHighlightWord(FHighlightWords, FItems.Subject(i).Text))
                continue;
            const TLineChatFields fields = ChatFieldsOf(FItems, FCodePage, i);
            if (fields.Chat)
                found.push_back(
                    {Shown(fields.Speaker + "(" + fields.Channel + ")"), Shown(fields.Message)});
            else
                found.push_back({QString(), QString::fromStdString(
                                                LineText(FItems, FCodePage, i, TClosingCr::Drop))});
            if (found.size() > kMaxHighlightsPerTick)
                found.erase(found.begin());
        }
        FHighlightNext = end;
    } catch (...) {
        // Only memory can run out here: the lines stay marked, without a notification.
    }
    // Outside the lock: a handler may read the view.
    for (const TFound& item : found)
        emit HighlightAdded(item.Title, item.Text);
}

} // namespace murmel
