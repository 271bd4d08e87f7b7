// Chat clients' habits in the view, on real widgets: names in their speakers' colours on light
// and dark palettes, the context menu's "Show only this speaker / channel", and lines marked by
// the highlight words with one HighlightAdded each.
#include "ViewFixture.h"

#include "filter/LineFilter.h"
#include "logview/ColorQt.h"
#include "logview/LineHabits.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>

#include <set>
#include <string>

namespace murmel::testing {
namespace {

class LogListTmHabits : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        View->SetCodePage(TCodePage(949));
        SetClientSize(400, 200);
    }

    // A chat line as the decoder adds it: "speaker(channel) ", a blue ": ", the message and CR.
    void AddChat(const std::string& speaker, const std::string& channel,
                 const std::string& message) {
        const TCodePage& cp = View->CodePage();
        const std::string s = cp.FromUtf8(speaker), c = cp.FromUtf8(channel);
        const std::string name = s + "(" + c + ") ";
        const std::string text = cp.FromUtf8(message) + "\r";
        const TColor colors[] = {clBlack, clBlue, clBlack};
        const std::string_view texts[] = {name, ": ", text};
        TLineInfo info;
        info.Kind = TLineInfo::TKind::Chat;
        info.Speaker = s;
        info.Channel = c;
        info.Message = text;
        ASSERT_GE(View->AddEntry(info, colors, texts), 0);
    }
    void AddSystem(const std::string& line) {
        const std::string bytes = View->CodePage().FromUtf8(line) + "\r";
        const TColor colors[] = {clBlue};
        const std::string_view texts[] = {bytes};
        ASSERT_GE(View->AddEntry(TLineInfo{}, colors, texts), 0);
    }

    // The colours drawn in row r between x0 and x1.
    std::set<TColor> ColorsIn(const QImage& image, int r, int x0, int x1) const {
        std::set<TColor> colors;
        const int top = r * View->LineHeight();
        for (int y = top; y < top + View->LineHeight(); ++y)
            for (int x = std::max(0, x0); x < std::min(x1, image.width()); ++x)
                colors.insert(PixelColor(image, x, y));
        return colors;
    }
    int NameWidth(const std::string& speaker, const std::string& channel) const {
        return Advance(QString::fromStdString(speaker + "(" + channel + ") "));
    }
    TColor NameColor(const std::string& speaker, const QColor& back) const {
        return FromQColor(View->SpeakerColorOf(FoldCase(speaker), back));
    }

    // A right click on row r of the lines, as the mouse sends it.
    void RightClickRow(int r) {
        const QPoint at(20, r * View->LineHeight() + View->LineHeight() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, View->viewport()->mapToGlobal(at));
        QApplication::sendEvent(View->viewport(), &event);
        View->ContextMenu()->hide();
    }

    std::string Shown() {
        std::string text;
        for (int i = 0; i < View->Items().Count(); ++i)
            text += View->LineTextUtf8(i) + "\n";
        return text;
    }
};

TEST_F(LogListTmHabits, NamesAreDrawnInTheirSpeakersColours) {
    AddChat("ann", "ch", "hello");
    AddChat("bob", "ch", "hi");
    AddChat("ANN", "ch", "again");
    const QImage image = Grab();
    const QColor white(Qt::white);
    const TColor ann = NameColor("ann", white), bob = NameColor("bob", white);
    EXPECT_NE(ann, bob);
    EXPECT_EQ(NameColor("ANN", white), ann) << "case does not make another speaker";
    const int name = 3 + NameWidth("ann", "ch");
    const std::set<TColor> row0 = ColorsIn(image, 0, 3, name);
    EXPECT_TRUE(row0.count(ann)) << "the name in ann's colour";
    EXPECT_FALSE(row0.count(clBlack)) << "not in the stored black";
    EXPECT_TRUE(ColorsIn(image, 1, 3, name).count(bob));
    EXPECT_TRUE(ColorsIn(image, 2, 3, name).count(ann));
    // The colon stays blue and the message black.
    const std::set<TColor> rest = ColorsIn(image, 0, name, View->ClientWidth());
    EXPECT_TRUE(rest.count(clBlue));
    EXPECT_TRUE(rest.count(clBlack));
    EXPECT_FALSE(rest.count(ann));
    // A system line keeps its blue.
    AddSystem("USER_ENTER ann");
    EXPECT_FALSE(ColorsIn(Grab(), 3, 0, View->ClientWidth()).count(ann));
}

struct TPaletteCase {
    const char* Name;
    QColor Base;
    QColor Text;
};

class LogListTmHabitsPalette : public LogListTmHabits,
                               public ::testing::WithParamInterface<TPaletteCase> {};

// On the palette's own background (the view's Color clWindow), light or dark, every name stays
// readable, and the paint draws what SpeakerColorOf says.
TEST_P(LogListTmHabitsPalette, NamesStayReadableOnThePalettesBackground) {
    QPalette palette = View->palette();
    palette.setColor(QPalette::Base, GetParam().Base);
    palette.setColor(QPalette::Text, GetParam().Text);
    View->setPalette(palette);
    View->SetColor(clWindow);
    const QColor back = View->ResolveColor(clWindow);
    ASSERT_EQ(back, GetParam().Base);
    double worst = 21;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = (i % 2 ? "플레이어" : "player") + std::to_string(i);
        worst = std::min(worst, ContrastRatio(NameColor(name, back), FromQColor(back)));
    }
    EXPECT_GE(worst, kSpeakerContrast);
    AddChat("player7", "ch", "x");
    const QImage image = Grab();
    const std::set<TColor> name = ColorsIn(image, 0, 3, 3 + NameWidth("player7", "ch"));
    EXPECT_TRUE(name.count(NameColor("player7", back)));
    EXPECT_TRUE(name.count(FromQColor(back)));
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, LogListTmHabitsPalette,
    ::testing::Values(TPaletteCase{"Light", QColor(0xFF, 0xFF, 0xFF), QColor(0, 0, 0)},
                      TPaletteCase{"Dark", QColor(0x20, 0x21, 0x24), QColor(0xE8, 0xEA, 0xED)}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- The context menu ---

TEST_F(LogListTmHabits, ContextMenuShowsOnlyTheSpeakerOrTheChannelOfTheLine) {
    AddChat("Bob", "trade", "one");
    AddChat("Big Bob", "일반 채널", "two");
    AddSystem("USER_ENTER Bob");
    AddChat("Bob", "일반 채널", "three");
    AddChat("BIG BOB", "trade", "four");
    Grab();
    TLogContextMenu* menu = View->ContextMenu();

    RightClickRow(1);
    EXPECT_EQ(menu->Line(), 1);
    ASSERT_TRUE(menu->OnlySpeakerAction()->isEnabled());
    EXPECT_EQ(menu->OnlySpeakerAction()->text(),
              QString::fromUtf8("Show only this speaker: Big Bob"));
    EXPECT_EQ(menu->OnlyChannelAction()->text(),
              QString::fromUtf8("Show only this channel: 일반 채널"));
    menu->OnlySpeakerAction()->trigger();
    EXPECT_TRUE(View->FilterBar()->isVisible());
    EXPECT_EQ(View->FilterBar()->Edit()->text(), QString::fromUtf8("speaker:\"Big Bob\""));
    EXPECT_EQ(Shown(), "Big Bob(일반 채널) : two\nBIG BOB(trade) : four\n");

    View->HideFilterBar();
    Grab();
    RightClickRow(0);
    menu->OnlyChannelAction()->trigger();
    EXPECT_EQ(View->FilterBar()->Edit()->text(), QString::fromUtf8("channel:trade"));
    EXPECT_EQ(Shown(), "Bob(trade) : one\nBIG BOB(trade) : four\n");

    // Not a chat line, or no line at all: nothing to show only.
    View->HideFilterBar();
    Grab();
    for (int row : {2, 7}) {
        RightClickRow(row);
        EXPECT_FALSE(menu->OnlySpeakerAction()->isEnabled()) << row;
        EXPECT_FALSE(menu->OnlyChannelAction()->isEnabled()) << row;
        EXPECT_EQ(menu->OnlySpeakerAction()->text(), QStringLiteral("Show only this speaker"));
        menu->OnlySpeakerAction()->trigger();
        EXPECT_FALSE(View->FilterBar()->isVisible()) << row;
    }
    // The menu key opens it on the current line, the newest.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                          View->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(View, &key);
    menu->hide();
    EXPECT_EQ(menu->Line(), View->Items().Count() - 1);
    EXPECT_EQ(menu->OnlySpeakerAction()->text(),
              QString::fromUtf8("Show only this speaker: BIG BOB"));
}

// --- Highlight words ---

TEST_F(LogListTmHabits, HighlightedLinesAreMarkedAndEachRaisesOneSignal) {
    AddChat("ann", "ch", "an old sword");
    View->SetHighlightWords(QString::fromUtf8("Sword, 무르멜"));
    QSignalSpy spy(View, &TLogListTm::HighlightAdded);
    View->DrawTimerTick();
    EXPECT_EQ(spy.count(), 0) << "a line already there did not arrive now";
    EXPECT_TRUE(View->Highlighted(0));

    AddChat("bob", "ch", "a SWORD for sale");
    AddSystem("무르멜 joined");
    AddChat("cid", "ch", "nothing here");
    View->DrawTimerTick();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("bob(ch)"));
    EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("a SWORD for sale"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QString());
    EXPECT_EQ(spy.at(1).at(1).toString(), QString::fromUtf8("무르멜 joined"));
    View->DrawTimerTick();
    EXPECT_EQ(spy.count(), 2) << "once each";
    EXPECT_FALSE(View->Highlighted(3));

    // Marked: the tint across the row and the bar at its left edge; the plain line has neither.
    const QImage image = Grab();
    const TColor tint = FromQColor(View->HighlightColor());
    const TColor bar = FromQColor(TLogListTm::HighlightBarColor());
    for (int r : {0, 1, 2}) {
        EXPECT_TRUE(ColorsIn(image, r, 0, View->ClientWidth()).count(tint)) << r;
        EXPECT_TRUE(ColorsIn(image, r, 0, 2).count(bar)) << r;
    }
    EXPECT_FALSE(ColorsIn(image, 3, 0, View->ClientWidth()).count(tint));
    EXPECT_FALSE(ColorsIn(image, 3, 0, 2).count(bar));
    // The name stays readable on the tint.
    const TColor name = FromQColor(View->SpeakerColorOf("bob", View->HighlightColor()));
    EXPECT_TRUE(ColorsIn(image, 1, 3, 3 + NameWidth("bob", "ch")).count(name));
    EXPECT_GE(ContrastRatio(name, tint), kSpeakerContrast);

    // A new filter shows lines anew: they did not arrive.
    ASSERT_TRUE(View->SetFilterText(QStringLiteral("kind:chat")));
    View->DrawTimerTick();
    EXPECT_EQ(spy.count(), 2);
    ASSERT_TRUE(View->SetFilterText(QString()));

    // A burst raises its newest three; every line of it is marked.
    for (int i = 0; i < 10; ++i)
        AddChat("dan", "ch", "sword " + std::to_string(i));
    View->DrawTimerTick();
    ASSERT_EQ(spy.count(), 5);
    EXPECT_EQ(spy.at(2).at(1).toString(), QStringLiteral("sword 7"));
    EXPECT_EQ(spy.at(4).at(1).toString(), QStringLiteral("sword 9"));
    EXPECT_TRUE(View->Highlighted(View->Items().Count() - 10));

    View->SetHighlightWords(QString());
    EXPECT_FALSE(View->Highlighted(0));
    EXPECT_FALSE(ColorsIn(Grab(), 0, 0, View->ClientWidth()).count(tint));
}

// The filter field names its whole syntax.
TEST_F(LogListTmHabits, FilterFieldsToolTipGivesTheSyntax) {
    const QString tip = View->FilterBar()->Edit()->toolTip();
    for (const char* part :
         {"\"", "speaker:", "channel:", "kind:chat", "system", "-", " not ", " or ", "("})
        EXPECT_TRUE(tip.contains(QString::fromUtf8(part))) << part << " in " << tip.toStdString();
}

} // namespace
} // namespace murmel::testing
