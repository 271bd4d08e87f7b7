// One language at a time: under a Korean locale the window's texts are Korean as designed, under
// every other locale English; the title, the program's name and the access keys of Start and
// Stop are the same in both. Uses the translation files built beside the test program.
#include "app/Translation.h"
#include "WindowFixture.h"
#include "app/MainForm.h"
#include "app/MainMenu.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>

namespace murmel::test {
namespace {

bool HasHangul(const QString& text) {
    for (const QChar c : text)
        if ((c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) ||
            (c.unicode() >= 0x3131 && c.unicode() <= 0x318E))
            return true;
    return false;
}

// Every text the window shows: captions, menus and their items, tool tips, the status line.
QStringList ShownTexts(TForm1& form) {
    QStringList texts;
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
        if (!button->text().isEmpty())
            texts << button->text();
    for (QAction* action : form.findChildren<QAction*>())
        if (!action->text().isEmpty())
            texts << action->text();
    for (QAction* menu : form.MainMenu->MenuBar->actions())
        texts << menu->text();
    for (QWidget* widget : form.findChildren<QWidget*>())
        if (!widget->toolTip().isEmpty() && widget != form.StatusText)
            texts << widget->toolTip();
    texts << form.StatusText->text() << form.StatusCounts->text();
    return texts;
}

struct TLanguageCase {
    const char* Name;
    const char* Locale;
    bool Korean;
    const char* Chat;
    const char* System;
    const char* Start;
    const char* Stop;
    const char* File;
};

void PrintTo(const TLanguageCase& c, std::ostream* out) {
    *out << c.Name;
}

class Translation : public WindowTest, public ::testing::WithParamInterface<TLanguageCase> {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(InstallTranslation(*QCoreApplication::instance(),
                                       QLocale(QString::fromLatin1(GetParam().Locale)), error))
            << error.toStdString();
        WindowTest::SetUp(); // the window is made under the translation
    }
    void TearDown() override {
        WindowTest::TearDown();
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

TEST_P(Translation, OneLanguageWithTheSameTitleAndKeys) {
    const TLanguageCase& c = GetParam();
    TForm1& form = Form();
    form.btnStartClick(); // a status text: no adapter chosen
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("무르멜 보기"));
    EXPECT_EQ(form.chkRaw->text(), "Raw");
    EXPECT_EQ(form.chkChat->text(), QString::fromUtf8(c.Chat));
    EXPECT_EQ(form.chkSystem->text(), QString::fromUtf8(c.System));
    EXPECT_EQ(form.btnStart->text(), QString::fromUtf8(c.Start));
    EXPECT_EQ(form.btnStop->text(), QString::fromUtf8(c.Stop));
    EXPECT_EQ(form.MainMenu->FileMenu->title(), QString::fromUtf8(c.File));
    EXPECT_EQ(QKeySequence::mnemonic(form.btnStart->text()), QKeySequence("Alt+R"));
    EXPECT_EQ(QKeySequence::mnemonic(form.btnStop->text()), QKeySequence("Alt+S"));
    EXPECT_TRUE(AboutText("").contains(QString::fromUtf8("무르멜 보기")));

    const QStringList texts = ShownTexts(form);
    ASSERT_GT(texts.size(), 30);
    for (const QString& text : texts) {
        if (text == "Raw" || text.contains("%") || text.isEmpty())
            continue;
        if (c.Korean) {
            // Digits, names and keys aside, every text is Korean.
            if (text.contains(QRegularExpression("[A-Za-z]{4,}")) && !HasHangul(text))
                ADD_FAILURE() << "English under Korean: " << text.toStdString();
        } else {
            EXPECT_FALSE(HasHangul(text)) << "Korean under English: " << text.toStdString();
        }
    }
}

// The status line's counts name the frames the kernel dropped with one word, whether a filter
// hides lines or not.
TEST_P(Translation, DroppedFramesAreCalledTheSameWithAndWithoutAFilter) {
    const QString plain = QCoreApplication::translate(
        "murmel::TForm1", "%1/%2 lines, %3 evicted | %4 frames, %5 dropped");
    const QString filtered = QCoreApplication::translate(
        "murmel::TForm1", "%1 of %2 lines shown, %3 evicted | %4 frames, %5 dropped");
    ASSERT_TRUE(plain.contains('|') && filtered.contains('|'))
        << plain.toStdString() << " / " << filtered.toStdString();
    EXPECT_EQ(plain.section(QLatin1Char(0x7C), 1).toStdString(),
              filtered.section(QLatin1Char(0x7C), 1).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Locales, Translation,
    ::testing::Values(
        TLanguageCase{"Korean", "ko_KR", true, "채팅내용", "시스템", "시작(&R)", "중지(&S)",
                      "파일(&F)"},
        TLanguageCase{"English", "en_US", false, "Chat", "System", "Sta&rt", "&Stop", "&File"},
        TLanguageCase{"German", "de_DE", false, "Chat", "System", "Sta&rt", "&Stop", "&File"},
        TLanguageCase{"C", "C", false, "Chat", "System", "Sta&rt", "&Stop", "&File"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TranslationLanguage, KoreanOnlyForAKoreanLocale) {
    EXPECT_EQ(TranslationLanguage(QLocale("ko_KR")), "ko");
    EXPECT_EQ(TranslationLanguage(QLocale("ko_KP")), "ko");
    EXPECT_EQ(TranslationLanguage(QLocale("ja_JP")), "en");
    EXPECT_EQ(TranslationLanguage(QLocale::c()), "en");
}

} // namespace
} // namespace murmel::test
