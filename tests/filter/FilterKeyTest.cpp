// The key a line is filtered by, made from a decoded entry in its code page, and the sink that
// murmel-dump writes through.
#include "filter/FilterKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmel {
namespace {

using TKind = TLineInfo::TKind;

TEST(FilterKey, ChatEntryGivesItsFieldsConvertedAndFolded) {
    const TCodePage cp(949);
    const std::string speaker = cp.FromUtf8("ΣΑΣ앨리스"), channel = cp.FromUtf8("일반");
    const std::string inBrackets = "(" + channel + ")", said = cp.FromUtf8(" : HeLLo 안녕");
    TLineInfo info;
    info.Kind = TKind::Chat;
    info.Speaker = speaker;
    info.Channel = channel;
    const std::string_view texts[] = {speaker, inBrackets, said};
    std::string scratch = "left over";
    const TFilterKey key = MakeEntryFilterKey(cp, &info, texts, scratch);
    const TFilterSubject subject = key.Subject();
    EXPECT_EQ(subject.Kind, TKind::Chat);
    EXPECT_EQ(subject.Speaker, "σασ앨리스");
    EXPECT_EQ(subject.Channel, "일반");
    EXPECT_EQ(subject.Text, "σασ앨리스(일반) : hello 안녕");

    // A system entry, or a line without an entry, has no fields: only its text.
    info.Kind = TKind::System;
    for (const TLineInfo* entry :
         {static_cast<const TLineInfo*>(&info), static_cast<const TLineInfo*>(nullptr)}) {
        const TFilterKey systemKey = MakeEntryFilterKey(cp, entry, texts, scratch);
        const TFilterSubject system = systemKey.Subject();
        EXPECT_EQ(system.Kind, TKind::System);
        EXPECT_EQ(system.Speaker, "");
        EXPECT_EQ(system.Channel, "");
        EXPECT_EQ(system.Text, "σασ앨리스(일반) : hello 안녕");
    }
    // Bytes the code page cannot read are replacements, as the view draws them.
    const std::string_view bad[] = {"a\xFF"};
    EXPECT_EQ(MakeEntryFilterKey(cp, nullptr, bad, scratch).Folded, "a\uFFFD");
}

// Records what reaches it.
class TRecorder : public TLineSink {
public:
    std::vector<std::string> Lines;
    int AddLine(std::span<const TColor>, std::span<const std::string_view> texts) override {
        std::string line;
        for (std::string_view t : texts)
            line += t;
        Lines.push_back("line " + line);
        return 7;
    }
    int AddEntry(const TLineInfo& info, std::span<const TColor>,
                 std::span<const std::string_view> texts) override {
        std::string line;
        for (std::string_view t : texts)
            line += t;
        Lines.push_back(std::string(info.Kind == TKind::Chat ? "chat " : "system ") + line);
        return 7;
    }
};

TEST(FilteredSink, PassesTheMatchingEntriesWithTheirInfo) {
    const TCodePage cp(1252);
    std::string error;
    const std::optional<TLineFilter> filter = TLineFilter::Parse("bob", error);
    ASSERT_TRUE(filter);
    TRecorder target;
    TFilteredSink sink(cp, *filter, target);
    const TColor colors[] = {clBlack};
    TLineInfo chat;
    chat.Kind = TKind::Chat;
    chat.Speaker = "Bob";
    const std::string_view bobSays[] = {"Bob", " : hi"}, annSays[] = {"ann", " : hi"};
    EXPECT_EQ(sink.AddEntry(chat, colors, bobSays), 7);
    chat.Speaker = "ann";
    EXPECT_EQ(sink.AddEntry(chat, colors, annSays), 0) << "left out as asked: no failure";
    const std::string_view join[] = {"BOB joined"};
    EXPECT_EQ(sink.AddLine(colors, join), 7);
    EXPECT_EQ(target.Lines, (std::vector<std::string>{"chat Bob : hi", "line BOB joined"}));

    // The empty filter passes everything.
    const TLineFilter all;
    TFilteredSink open(cp, all, target);
    open.AddEntry(chat, colors, annSays);
    EXPECT_EQ(target.Lines.back(), "chat ann : hi");
}

} // namespace
} // namespace murmel
