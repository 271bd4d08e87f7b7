// One language at a time: under a Korean locale the window's texts are Korean as designed, under
// every other locale English; the title, the program's name and the access keys of Start and
// Stop are the same in both. Uses the translation files built beside the test program.
#include "app/Translation.h"
#include "WindowFixture.h"
#include "app/MainForm.h"
#include "app/MainMenu.h"

#include "logview/LogListTm.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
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

// Words a Korean text may carry in Latin letters: names (of programs, libraries, keys, files and
// adapters of the test), the filter's own words, and "Raw".
const char* const kKoreanKeeps[] = {
    // programs, libraries, licences
    "murmel-view", "murmel-capture", "murmel-dump", "libpcap0.8", "libpcap", "Qt", "MIT", "Expat",
    // keys
    "Ctrl", "Alt", "Shift", "Esc", "End", "Enter", "Home", "Tab", "F3", "F5",
    // the filter's words, file kinds, the loopback adapter, the switch
    "kind", "chat", "system", "speaker", "channel", "not", "or", "FIFO", "pcap", "pcapng", "lo",
    "Raw"};

// Why a text under Korean is not Korean, or "" when it is: once names, numbers and the texts of
// libraries (names too: libpcap's or the system's own words, shown behind a translated lead) are
// set aside, no Latin word is left.
std::string NotKorean(const QString& text, const QStringList& names) {
    QString rest = text;
    rest.remove(
        QRegularExpression(QStringLiteral("https?://\\S+|/\\S*|\\S+\\.(pcap|pcapng|txt)\\b")));
    for (const QString& name : names)
        rest.replace(name, QStringLiteral(" "));
    for (const char* word : kKoreanKeeps)
        rest.replace(
            QRegularExpression(QStringLiteral("\\b%1\\b")
                                   .arg(QRegularExpression::escape(QString::fromLatin1(word)))),
            QStringLiteral(" "));
    const QRegularExpressionMatch word =
        QRegularExpression(QStringLiteral("[A-Za-z]{2,}")).match(rest);
    if (!word.hasMatch())
        return {};
    return "\"" + word.captured().toStdString() + "\" in \"" + text.toStdString() + "\"";
}

class LanguageWalk : public WindowTest, public ::testing::WithParamInterface<TLanguageCase> {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(InstallTranslation(*QCoreApplication::instance(),
                                       QLocale(QString::fromLatin1(GetParam().Locale)), error))
            << error.toStdString();
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    // Checks a text the user reads now; where says what the window was doing.
    void Check(const QString& text, const std::string& where) {
        if (text.isEmpty())
            return;
        FChecked++;
        if (GetParam().Korean) {
            const std::string why = NotKorean(text, FNames);
            EXPECT_TRUE(why.empty()) << "English under Korean, " << where << ": " << why;
        } else {
            QString rest = text;
            rest.remove(QString::fromUtf8("무르멜 보기")); // the program's name, in every language
            EXPECT_FALSE(HasHangul(rest))
                << "Korean under English, " << where << ": " << text.toStdString();
        }
    }
    void CheckStatus(TForm1& form, const std::string& where) {
        Check(form.StatusText->text(), where);
        Check(form.StatusCounts->text(), where + " (counts)");
    }
    QStringList FNames;
    int FChecked = 0;
};

// Every window text, menu, tool tip and status text in several states, the adapter list, the
// log's separators, the About box, the filter's errors and Qt's own dialog texts.
TEST_P(LanguageWalk, EveryTextTheUserReadsIsInOneLanguage) {
    TForm1& form = Form();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FNames = {QStringLiteral("murmel-none0"), dir.path(), QFileInfo(dir.path()).fileName(),
              QString::fromLocal8Bit(std::strerror(ENOENT))};
    // What libpcap says after the component's lead ("Lead: detail").
    auto libraryDetail = [&] {
        const QString raw = QString::fromStdString(form.PacketMonitor()->LastError());
        const qsizetype colon = raw.indexOf(QLatin1String(": "));
        FNames.prepend(colon < 0 ? raw : raw.mid(colon + 2).remove(QRegularExpression("\\.+$")));
    };
    if (form.PacketMonitor()) {
        for (const std::string& name : form.PacketMonitor()->AdapterNameList())
            FNames << QString::fromStdString(name);
        FNames << QString::fromStdString(form.PacketMonitor()->PacketVersion()); // libpcap's own
    }

    for (const QString& text : ShownTexts(form))
        Check(text, "the window");
    for (QMenu* menu : form.findChildren<QMenu*>())
        for (QAction* action : menu->actions()) {
            Check(action->text(), "menu " + menu->title().toStdString());
            Check(action->toolTip(), "menu " + menu->title().toStdString());
        }
    for (int i = 0; i < form.AdapterList->count(); ++i) {
        // libpcap's own descriptions aside, the words after the addresses are this program's.
        const QString item = form.AdapterList->item(i)->text();
        const QString tail = item.section(QStringLiteral(", "), -1);
        Check(tail.section(QStringLiteral(": "), -1), "adapter list: " + item.toStdString());
    }
    Check(AboutText(form.PacketMonitor() ? form.PacketMonitor()->PacketVersion() : ""), "About");

    form.btnStartClick();
    CheckStatus(form, "Start without an adapter");
    if (form.AdapterList->count() > 0) {
        form.AdapterList->setCurrentRow(0);
        form.PacketMonitor()->SetMonAdapter("murmel-none0");
        form.btnStartClick();
        libraryDetail();
        CheckStatus(form, "a refused Start");
        EXPECT_FALSE(form.StatusText->text().isEmpty());
    }
    form.OpenCapture(dir.filePath(QStringLiteral("missing.pcap")));
    CheckStatus(form, "a missing file");
    form.OpenCapture(dir.path());
    CheckStatus(form, "a folder");
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a capture\n");
    text.close();
    form.OpenCapture(text.fileName());
    libraryDetail();
    CheckStatus(form, "a file that is no capture");
    const QString good = QStringLiteral(MURMEL_GOLDEN_INPUT "/tcp-lost.pcap");
    ASSERT_TRUE(form.OpenCapture(good));
    CheckStatus(form, "reading");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.ReadingFile(); }, 20000));
    CheckStatus(form, "a file read");
    {
        std::string first;
        {
            std::scoped_lock lock(form.ChatOutput->Items());
            for (int s = 0; s < form.ChatOutput->Items().GetSegmentCount(0); ++s)
                first += form.ChatOutput->Items().GetSegmentText(0, s);
        }
        Check(QString::fromStdString(form.ChatOutput->CodePage().ToUtf8(first)),
              "the reading's separator");
    }
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(good), QUrl::fromLocalFile(text.fileName())});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QDragEnterEvent enter(QPoint(50, 150), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(50, 150), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    EXPECT_TRUE(form.StatusText->text().contains(QStringLiteral("2")))
        << form.StatusText->text().toStdString();
    CheckStatus(form, "two files dropped");
    EXPECT_FALSE(form.ReadingFile());
    delete mime;

    for (const char* expression : {"\"open", "kind:other", "speaker:", "(a or b", "a or", "b)"}) {
        QString error;
        EXPECT_FALSE(form.ChatOutput->SetFilterText(QString::fromLatin1(expression), &error));
        Check(error, std::string("the filter's error for ") + expression);
    }
    // Qt's own texts: its translation is loaded beside the viewer's.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    for (QAbstractButton* button : buttons.buttons())
        Check(button->text(), "Qt's dialog buttons");
    if (GetParam().Korean) {
        EXPECT_TRUE(HasHangul(buttons.button(QDialogButtonBox::Cancel)->text()))
            << "qtbase_ko is not loaded (package qt6-translations-l10n)";
    }
    EXPECT_GT(FChecked, 40);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LanguageWalk,
    ::testing::Values(TLanguageCase{"Korean", "ko_KR", true, "", "", "", "", ""},
                      TLanguageCase{"English", "en_US", false, "", "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// The capture component's messages (fixed English leads, their details as libpcap or the system
// gave them) as the status line shows them.
struct TCaptureTextCase {
    const char* Name;
    const char* Message;
    const char* Korean;
};

class CaptureTexts : public ::testing::TestWithParam<TCaptureTextCase> {
protected:
    void TearDown() override {
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

TEST_P(CaptureTexts, LeadTranslatedAndDetailAsItCame) {
    const TCaptureTextCase& c = GetParam();
    EXPECT_EQ(CaptureText(c.Message).toStdString(),
              std::string(c.Message).substr(0, std::string(c.Message).find_last_not_of('.') + 1));
    QString error;
    ASSERT_TRUE(InstallTranslation(*QCoreApplication::instance(), QLocale("ko_KR"), error));
    EXPECT_EQ(CaptureText(c.Message).toStdString(), c.Korean);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureTexts,
    ::testing::Values(
        TCaptureTextCase{"AdapterNotUp", "Cannot open adapter: That device is not up.",
                         "어댑터를 열 수 없습니다: That device is not up"},
        TCaptureTextCase{"HelperEnded", "The capture helper ended with exit status: 3",
                         "캡처 도우미가 끝났습니다. 종료 상태: 3"},
        TCaptureTextCase{"AdapterGone", "the adapter disappeared: No such device",
                         "어댑터가 사라졌습니다: No such device"},
        TCaptureTextCase{"AdapterDown", "the adapter went down", "어댑터가 꺼졌습니다"},
        TCaptureTextCase{"FileFormat", "Cannot open capture file: unknown file format",
                         "캡처 파일을 열 수 없습니다: unknown file format"},
        TCaptureTextCase{"Truncated", "Read failed: truncated dump file; fewer bytes",
                         "읽기 실패: truncated dump file; fewer bytes"},
        TCaptureTextCase{"PathThenSystem",
                         "Cannot open capture file: /tmp/a: b.pcap: No such file or directory",
                         "캡처 파일을 열 수 없습니다: /tmp/a: b.pcap: No such file or directory"},
        TCaptureTextCase{"LibraryOnly", "socket: Operation not permitted",
                         "socket: Operation not permitted"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(AdapterDescriptionText, OnlyTheProgramsOwnWordsAreTranslated) {
    QString error;
    ASSERT_TRUE(InstallTranslation(*QCoreApplication::instance(), QLocale("ko_KR"), error));
    EXPECT_EQ(AdapterDescription("lo: 127.0.0.1, loopback, up").toStdString(),
              "lo: 127.0.0.1, 루프백, 켜짐");
    EXPECT_EQ(AdapterDescription("eth1: down").toStdString(), "eth1: 꺼짐");
    // libpcap's description that happens to hold the words stays as it came.
    EXPECT_EQ(AdapterDescription("any: up and down, loopback, up").toStdString(),
              "any: up and down, 루프백, 켜짐");
    EXPECT_EQ(AdapterDescription("(unnamed adapter): up").toStdString(),
              "(이름 없는 어댑터): 켜짐");
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    EXPECT_EQ(AdapterDescription("lo: 127.0.0.1, loopback, up").toStdString(),
              "lo: 127.0.0.1, loopback, up");
}

// Every text of the viewer has its Korean and its English translation: a text added without one
// stays in the language it was written in.
TEST(TranslationFiles, EveryTextIsTranslatedInBoth) {
    for (const char* file : {"murmel-view_ko.ts", "murmel-view_en.ts"}) {
        QFile ts(QStringLiteral(MURMEL_TRANSLATIONS_DIR "/") + QString::fromLatin1(file));
        ASSERT_TRUE(ts.open(QIODevice::ReadOnly)) << file;
        const QString content = QString::fromUtf8(ts.readAll());
        const QRegularExpression message(
            QStringLiteral("<source>(.*?)</source>\\s*<translation([^>]*)>(.*?)</translation>|"
                           "<source>(.*?)</source>\\s*<translation[^>]*/>"),
            QRegularExpression::DotMatchesEverythingOption);
        int count = 0;
        for (auto it = message.globalMatch(content); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            ++count;
            EXPECT_TRUE(m.captured(4).isEmpty())
                << file << ": no translation of " << m.captured(4).toStdString();
            EXPECT_FALSE(m.captured(2).contains("unfinished"))
                << file << ": " << m.captured(1).toStdString();
            EXPECT_FALSE(m.captured(3).isEmpty()) << file << ": " << m.captured(1).toStdString();
        }
        EXPECT_GT(count, 100) << file;
    }
}

TEST(TranslationLanguage, KoreanOnlyForAKoreanLocale) {
    EXPECT_EQ(TranslationLanguage(QLocale("ko_KR")), "ko");
    EXPECT_EQ(TranslationLanguage(QLocale("ko_KP")), "ko");
    EXPECT_EQ(TranslationLanguage(QLocale("ja_JP")), "en");
    EXPECT_EQ(TranslationLanguage(QLocale::c()), "en");
}

} // namespace
} // namespace murmel::test
