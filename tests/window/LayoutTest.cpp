// The window's layout in both languages and at two text sizes (the design's 8 points and twice
// that, as a 192-dpi screen gives): every caption fits its control, nothing overlaps, and at the
// design font the window is the design's size. window.LayoutAtScale2 runs these cases again with
// QT_SCALE_FACTOR=2. Also the keyboard: the focus is drawn on every control Tab reaches, and Esc
// and Ctrl+End work wherever the focus is.
#include "WindowFixture.h"
#include "app/MainForm.h"
#include "app/MainMenu.h"
#include "app/Translation.h"
#include "logview/LogFilterBar.h"
#include "logview/LogFindBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmel::test {
namespace {

struct TLayoutCase {
    const char* Name;
    const char* Locale;
    double FontScale;
};

void PrintTo(const TLayoutCase& c, std::ostream* out) {
    *out << c.Name;
}

// Windows made under a translation, removed again after each case.
class TranslatedWindow : public WindowTest {
protected:
    void Translate(const char* locale) {
        QString error;
        ASSERT_TRUE(InstallTranslation(*QCoreApplication::instance(),
                                       QLocale(QString::fromLatin1(locale)), error))
            << error.toStdString();
    }
    void TearDown() override {
        WindowTest::TearDown();
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

class WindowLayout : public TranslatedWindow, public ::testing::WithParamInterface<TLayoutCase> {
protected:
    void SetUp() override {
        Translate(GetParam().Locale);
        WindowTest::SetUp();
    }
};

std::string Named(QWidget* widget) {
    const QString text = qobject_cast<QAbstractButton*>(widget)
                             ? qobject_cast<QAbstractButton*>(widget)->text()
                         : qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text()
                                                         : widget->objectName();
    return std::string(widget->metaObject()->className()) + " \"" + text.toStdString() + "\"";
}

QString Visible(const QString& caption) {
    return QString(caption).remove(QLatin1Char('&'));
}

// Whether the caption's text fits the part of the button the style gives its label.
void ExpectCaptionFits(QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const bool box = qobject_cast<QCheckBox*>(button) != nullptr;
    const QRect label = button->style()->subElementRect(
        box ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics = button->fontMetrics();
    EXPECT_LE(metrics.horizontalAdvance(Visible(button->text())), label.width())
        << Named(button) << " in " << label.width() << " px";
    EXPECT_LE(metrics.height(), button->height()) << Named(button);
}

std::vector<QWidget*> LaidOut(TForm1& form) {
    return {form.AdapterList, form.chkRaw,  form.chkChat,    form.chkSystem,  form.Label1,
            form.btnStart,    form.btnStop, form.ChatOutput, form.StatusText, form.StatusCounts};
}

void ExpectFitsAndApart(TForm1& form, const std::string& when) {
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(form.chkRaw), static_cast<QAbstractButton*>(form.chkChat),
          static_cast<QAbstractButton*>(form.chkSystem),
          static_cast<QAbstractButton*>(form.btnStart),
          static_cast<QAbstractButton*>(form.btnStop)}) {
        SCOPED_TRACE(when);
        ExpectCaptionFits(button);
    }
    for (QLabel* label : {form.Label1, form.StatusCounts}) {
        EXPECT_GE(label->width(), label->sizeHint().width()) << Named(label) << " " << when;
        EXPECT_GE(label->height(), label->fontMetrics().height()) << Named(label) << " " << when;
    }
    for (QAction* menu : form.MainMenu->MenuBar->actions())
        EXPECT_GE(form.MainMenu->MenuBar->actionGeometry(menu).width(),
                  form.MainMenu->MenuBar->fontMetrics().horizontalAdvance(Visible(menu->text())))
            << menu->text().toStdString() << " " << when;
    const std::vector<QWidget*> controls = LaidOut(form);
    const QRect client = form.rect().adjusted(0, form.MenuHeight(), 0, 0);
    for (size_t i = 0; i < controls.size(); ++i) {
        const QRect place = controls[i]->geometry();
        EXPECT_FALSE(place.isEmpty()) << Named(controls[i]) << " " << when;
        EXPECT_TRUE(client.contains(place)) << Named(controls[i]) << " " << when;
        for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(place.intersects(controls[j]->geometry()))
                << Named(controls[i]) << " and " << Named(controls[j]) << " " << when;
    }
}

TEST_P(WindowLayout, EveryCaptionFitsAndNothingOverlaps) {
    const TLayoutCase& c = GetParam();
    TForm1& form = Form();
    QFont font = form.font();
    font.setPointSizeF(font.pointSizeF() * c.FontScale);
    form.setFont(font);
    // A long reason and wide counters: the status line keeps its row and its counters whole.
    form.btnStartClick();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    const QSize design(TForm1::kDesignClientWidth, TForm1::kDesignClientHeight + form.MenuHeight());
    if (c.FontScale == 1.0) {
        // The design's size at the design font, in either language.
        EXPECT_EQ(form.size(), design);
        EXPECT_EQ(form.AdapterList->geometry().topLeft(), QPoint(8, 8 + form.MenuHeight()));
        EXPECT_EQ(form.btnStart->geometry(), QRect(501, 8 + form.MenuHeight(), 75, 25));
        EXPECT_EQ(form.ChatOutput->geometry().top(), 88 + form.MenuHeight());
    } else {
        // Larger text makes the window larger, not the captions cut.
        EXPECT_GT(form.width(), design.width());
        EXPECT_GT(form.AdapterList->height(), 74);
    }
    ExpectFitsAndApart(form, "as opened");
    // At its smallest, everything still fits.
    form.resize(100, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.size(), form.minimumSize());
    ExpectFitsAndApart(form, "at the minimum size");
    // A caption far longer than the design's (a switch in another language) widens its column
    // and still fits, and the window grows for it.
    form.chkChat->setText(QStringLiteral("Channel messages and more"));
    QCoreApplication::processEvents();
    form.resize(form.minimumSize());
    QCoreApplication::processEvents();
    ExpectFitsAndApart(form, "with a long caption");
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowLayout,
                         ::testing::Values(TLayoutCase{"Korean", "ko_KR", 1.0},
                                           TLayoutCase{"English", "en_US", 1.0},
                                           TLayoutCase{"KoreanLargeText", "ko_KR", 2.0},
                                           TLayoutCase{"EnglishLargeText", "en_US", 2.0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The window's pixels of a control and the 3 pixels around it.
QImage Around(TForm1& form, QWidget* control) {
    return form.grab(control->geometry().adjusted(-3, -3, 3, 3)).toImage();
}

class WindowKeys : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Form().show();
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    }
};

// Tab until widget has the focus; false when it never gets it.
bool TabTo(QWidget* widget) {
    for (int i = 0; i < 20 && QApplication::focusWidget() != widget; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    return QApplication::focusWidget() == widget;
}

// Each control Tab reaches looks different with the focus than without it.
TEST_F(WindowKeys, EveryControlInTheTabOrderDrawsItsFocus) {
    TForm1& form = Form();
    QWidget* const order[] = {form.AdapterList, form.btnStart,  form.btnStop,   form.chkRaw,
                              form.chkChat,     form.chkSystem, form.ChatOutput};
    form.ChatOutput->setFocus(Qt::TabFocusReason);
    for (QWidget* control : order) {
        // The focus on a control far from this one: the log, or for the log the list.
        QWidget* elsewhere = control == form.ChatOutput ? static_cast<QWidget*>(form.AdapterList)
                                                        : static_cast<QWidget*>(form.ChatOutput);
        ASSERT_TRUE(TabTo(elsewhere)) << Named(elsewhere);
        const QImage without = Around(form, control);
        ASSERT_TRUE(TabTo(control)) << Named(control);
        EXPECT_NE(Around(form, control), without) << Named(control) << " draws no focus";
    }
}

// Esc closes the find bar, then the filter bar, from any control; Ctrl+End makes the log follow
// its newest line again from any control.
TEST_F(WindowKeys, EscClosesTheBarsAndCtrlEndFollowsFromAnywhere) {
    TForm1& form = Form();
    for (QWidget* focus : std::vector<QWidget*>{form.btnStart, form.AdapterList, form.chkRaw}) {
        form.ChatOutput->ShowFilterBar();
        form.ChatOutput->ShowFindBar();
        ASSERT_TRUE(form.ChatOutput->FindBarVisible());
        ASSERT_TRUE(form.ChatOutput->FilterBar()->isVisible());
        focus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(form.ChatOutput->FindBarVisible()) << Named(focus);
        EXPECT_TRUE(form.ChatOutput->FilterBar()->isVisible()) << Named(focus);
        focus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(form.ChatOutput->FilterBar()->isVisible()) << Named(focus);
    }
    // From inside the find bar's own field, too.
    form.ChatOutput->ShowFindBar();
    QTest::keyClick(form.ChatOutput->FindBar()->Edit(), Qt::Key_Escape);
    EXPECT_FALSE(form.ChatOutput->FindBarVisible());

    LockOnPort(form, 7000);
    std::string lines;
    for (int i = 0; i < 300; ++i)
        lines += "line " + std::to_string(i) + "\n";
    form.MonitorPacketEvent(form.PacketMonitor(), UdpRecord(7000, lines));
    QCoreApplication::processEvents();
    for (QWidget* focus : std::vector<QWidget*>{form.btnStop, form.AdapterList, form.chkSystem}) {
        form.ChatOutput->ScrollToOldest();
        ASSERT_FALSE(form.ChatOutput->Following());
        focus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focus, Qt::Key_End, Qt::ControlModifier);
        EXPECT_TRUE(form.ChatOutput->Following()) << Named(focus);
    }
}

} // namespace
} // namespace murmel::test
