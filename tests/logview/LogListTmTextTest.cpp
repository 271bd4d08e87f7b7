// The log's text as a reader takes it away and sees it: Copy and Save escape a payload's control
// characters exactly as murmel-dump writes them (the same writer is run beside the view), the
// screen draws them in the same escaped form, and the line's closing CR is no character: copied,
// saved and dumped lines end with the newline alone.
#include "ViewFixture.h"
#include "cli/dump/DumpWriter.h"
#include "platform/ControlEscape.h"
#include "platform/TimeText.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace murmel {
namespace {

using namespace std::string_view_literals;
using testing::ViewFixture;

struct TTextCase {
    const char* Name;
    std::vector<TColor> Colors;
    std::vector<std::string_view> Texts; // bytes in code page 949
    std::string Shown;                   // what the screen draws, joined (UTF-8)
};

// murmel-dump's text output (no colors, no time) of one entry.
std::string DumpLine(const TTextCase& c) {
    TCodePage cp(949);
    std::FILE* file = std::tmpfile();
    {
        dump::TWriterOptions options;
        options.EscapeControls = true;
        dump::TDumpWriter writer(file, cp, options);
        EXPECT_GE(writer.AddLine(c.Colors, c.Texts), 0);
    }
    std::string out;
    std::rewind(file);
    for (int ch; (ch = std::fgetc(file)) != EOF;)
        out += static_cast<char>(ch);
    std::fclose(file);
    return out;
}

class LogListTmText : public ViewFixture, public ::testing::WithParamInterface<TTextCase> {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        View->SetCodePage(TCodePage(949));
        ASSERT_GE(View->AddLine(GetParam().Colors, GetParam().Texts), 0);
    }
};

TEST_P(LogListTmText, CopyAndSaveWriteWhatMurmelDumpWrites) {
    const std::string dumped = DumpLine(GetParam());
    // The text as shown, ended by the newline alone: the closing CR is the line's end.
    EXPECT_EQ(dumped, GetParam().Shown + "\n");
    View->SelectAll();
    View->CopySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), dumped);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.log"));
    ASSERT_TRUE(View->SaveToFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string saved = file.readAll().toStdString();
    // "2026-12-22 05:12:09.123 " in front, then the line as murmel-dump writes it.
    const std::size_t timeLength = LocalTimeText(0).size() + 1;
    ASSERT_GT(saved.size(), timeLength);
    EXPECT_EQ(saved.substr(timeLength), dumped);
}

TEST_P(LogListTmText, ScreenDrawsTheEscapedFormWithoutTheClosingCr) {
    SetClientSize(400, 40);
    Grab();
    // The drawn width is the shown text's: escapes take their room, the closing CR none.
    QString shown;
    int width = 0;
    const TCodePage cp(949);
    const auto& texts = GetParam().Texts;
    std::size_t last = texts.size();
    while (last > 0 && texts[last - 1].empty())
        --last;
    for (std::size_t j = 0; j < texts.size(); ++j) {
        std::string scratch, segment;
        AppendShownSegment(cp, texts[j], j + 1 == last, TClosingCr::Drop, scratch, segment);
        width += Advance(QString::fromStdString(segment)) + 1;
        shown += QString::fromStdString(segment);
    }
    EXPECT_EQ(shown.toStdString(), GetParam().Shown);
    EXPECT_EQ(View->MaxWidth(), width + View->CharWidth() + 7);
    // Find looks in what is shown: an escape is found as its text.
    if (GetParam().Shown.find("\\x1B") != std::string::npos) {
        View->FindBar()->Edit()->setText(QStringLiteral("\\x1B"));
        EXPECT_TRUE(View->FindNext());
        EXPECT_EQ(View->FindBar()->MatchStart(),
                  QString::fromStdString(GetParam().Shown).indexOf(QStringLiteral("\\x1B")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogListTmText,
    ::testing::Values(
        TTextCase{"ClearScreen", {clBlue}, {"a\x1B[2Jb\r"}, "a\\x1B[2Jb"},
        TTextCase{"BellAndBareCr", {clBlue}, {"ding\x07 x\ry\r"}, "ding\\x07 x\\x0Dy"},
        TTextCase{"OscTitle", {clBlue}, {"\x1B]0;owned\x07text"}, "\\x1B]0;owned\\x07text"},
        TTextCase{"Del", {clBlue}, {"del\x7F"sv}, "del\\x7F"},
        TTextCase{"ChatLineWithClosingCr",
                  {clBlack, clBlack, clBlue, clBlack},
                  {"\xBE\xC8", "(ch)", ":", "hi\x1B[31m\r"},
                  "안(ch):hi\\x1B[31m"},
        // The line ends with its last segment that has text: a CR before an empty one closes it.
        TTextCase{"ClosingCrBeforeAnEmptySegment", {clBlack, clBlue}, {"x\r", ""}, "x"},
        TTextCase{"CrInAnEarlierSegment", {clBlack}, {"x\r", "y"}, "x\\x0Dy"},
        TTextCase{"PlainHangul", {clBlack}, {"\xBE\xC8\xB3\xE7"}, "안녕"}),
    [](const ::testing::TestParamInfo<TTextCase>& info) { return info.param.Name; });

class LogListTmCopy : public ViewFixture {};

// With the time-stamp column shown, a copy holds the column as the screen shows it: the date
// only for a line that is not from today.
TEST_F(LogListTmCopy, HoldsTheTimeStampColumnWhenItIsShown) {
    setenv("TZ", "UTC0", 1);
    tzset();
    TLineInfo info;
    info.TimeUs = 1'766'380'329'123'000; // 2025-12-22 05:12:09.123 UTC
    const TColor colors[] = {clBlack};
    const std::string_view texts[] = {"hello"};
    View->AddEntry(info, colors, texts);
    // 12:34:56.789 today.
    const std::int64_t today = NowUs() / 86'400'000'000 * 86'400'000'000 + 45'296'789'000;
    info.TimeUs = today;
    View->AddEntry(info, colors, texts);
    View->SelectAll();
    EXPECT_EQ(View->SelectedText(), "hello\nhello\n");
    View->SetShowTimes(true);
    EXPECT_EQ(View->SelectedText(), "2025-12-22 05:12:09.123 hello\n12:34:56.789 hello\n");
    unsetenv("TZ");
    tzset();
}

} // namespace
} // namespace murmel
