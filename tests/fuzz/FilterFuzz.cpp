// The filter's expression parser and the archive's search built from its tree, on any text.
// Input: a flags byte (bit 0: the time words on, as the archive's search parses), then the
// expression. The expression lies in a buffer of exactly its size, so a read past its end is an
// AddressSanitizer report. Checked: a refused expression says one of the fixed messages at a
// position within it; a parsed one turns into SQL that SQLite takes, and the lines it finds in a
// real archive file of a small fixed table are exactly those the in-memory filter keeps, newest
// first.
#include "FuzzCheck.h"
#include "FuzzLayout.h"
#include "FuzzScratch.h"
#include "archive/ArchiveDb.h"
#include "archive/ArchiveWriter.h"
#include "filter/FilterKey.h"
#include "filter/LineFilter.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace murmel;

using fuzz::Check;

// 2027-01-04 12:00 in the zone KST-9, as microseconds.
constexpr std::int64_t kNowUs = 1799031600LL * 1'000'000;
constexpr std::int64_t kHourUs = 3'600'000'000LL;

struct TFixtureLine {
    bool Chat;
    const char *Speaker, *Channel, *Message; // UTF-8; a system line's text is its Message
    std::int64_t TimeUs;
};

// Lines that the syntax's pieces tell apart: names with case and Hangul, text of one to many
// characters, keywords and colons inside text, times on either side of today's and yesterday's
// bounds.
const TFixtureLine kLines[] = {
    {true, "Bob", "trade", "selling 3 swords", kNowUs - 16 * kHourUs},
    {true, "bobby", "trade", "buying swords or shields", kNowUs - 3 * kHourUs},
    {true, "앨리스", "일반", "안녕하세요 Bob", kNowUs - 2 * kHourUs},
    {true, "철수", "일반", "안녕 친구 (and) not", kNowUs - kHourUs / 2},
    {true, "영희", "거래", "편안 speaker:bob", kNowUs - kHourUs / 4},
    {false, "", "", "CHAT_JOIN trade Bob", kNowUs - kHourUs},
    {false, "", "", "PING 12:30 \"quoted\" a\\b", kNowUs + 13 * kHourUs},
    {true, "Ёлка", "Рынок", "STRASSE привет -minus", kNowUs - 96 * kHourUs},
    {true, "x", "y", "z", kNowUs - 40 * kHourUs},
    {true, "Bob", "일반", "today yesterday after:2027-01-01", kNowUs - 24 * kHourUs},
};

struct TFixture {
    std::string Path;
    TArchiveDb Db;
    std::vector<TArchivedLine> Lines; // oldest first
    std::vector<TFilterKey> Keys;     // the in-memory filter's view of each
};

TFixture& Fixture() {
    static TFixture* const fixture = [] {
        ::setenv("TZ", "KST-9", 1);
        ::tzset();
        auto* made = new TFixture;
        made->Path = fuzz::MakeScratchDir("filter") + "/archive.sqlite";
        const TCodePage codePage(949);
        {
            TArchiveWriter writer(made->Path);
            const std::uint64_t session = writer.BeginSession("lo", false, 949);
            for (const TFixtureLine& line : kLines) {
                const std::string speaker = codePage.FromUtf8(line.Speaker);
                const std::string channel = codePage.FromUtf8(line.Channel);
                const std::string message = codePage.FromUtf8(line.Message);
                TLineInfo info;
                info.TimeUs = line.TimeUs;
                info.Port = 7000;
                if (line.Chat) {
                    info.Kind = TLineInfo::TKind::Chat;
                    info.Speaker = speaker;
                    info.Channel = channel;
                    info.Message = message;
                    const std::string head = speaker + "(" + channel + ")";
                    const std::string tail = " : " + message;
                    const TColor colors[] = {clBlue, clBlack};
                    const std::string_view texts[] = {head, tail};
                    writer.Add(session, &info, colors, texts);
                } else {
                    const TColor colors[] = {clBlack};
                    const std::string_view texts[] = {message};
                    writer.Add(session, &info, colors, texts);
                }
            }
            writer.EndSession(session, false);
            Check(writer.Flush(), "the fixture is stored");
            Check(writer.Stored() == static_cast<std::int64_t>(std::size(kLines)),
                  "every fixture line is stored");
        }
        Check(made->Db.Open(made->Path, false), "the fixture archive opens");
        TSearchPage page;
        page.NewestFirst = false;
        auto all = made->Db.Search(TLineFilter(), page);
        Check(all && all->size() == std::size(kLines), "the fixture reads back");
        made->Lines = std::move(*all);
        for (const TArchivedLine& line : made->Lines)
            made->Keys.push_back(
                MakeFilterKey(line.Kind, line.Utf8Speaker(), line.Utf8Channel(), line.Utf8Text()));
        return made;
    }();
    return *fixture;
}

// How deep the tree nests its groups and negations, before any is folded away.
int Depth(const TLineFilter::TNode& node) {
    int deepest = 0;
    for (const TLineFilter::TNode& child : node.Children)
        deepest = std::max(deepest, Depth(child));
    return deepest + (node.Op == TLineFilter::TNode::TOp::Term ? 0 : 1);
}

bool KnownMessage(const char* message) {
    namespace m = filter_message;
    for (const char* known :
         {m::kOpenQuote, m::kOpenParenthesis, m::kStrayParenthesis, m::kTermAfter, m::kTermBefore,
          m::kKindValue, m::kNeedsName, m::kNeedsDate})
        if (message != nullptr && std::strcmp(message, known) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool time = (data[0] & 1) != 0;
    // Exactly the expression's bytes on the heap, nothing after them.
    const std::size_t length = size - 1;
    std::unique_ptr<char[]> buffer(new char[length == 0 ? 1 : length]);
    if (length > 0)
        std::memcpy(buffer.get(), data + 1, length);
    const std::string_view expression(buffer.get(), length);
    if (fuzz::Describing())
        fuzz::Describe("time=" + std::to_string(time ? 1 : 0) +
                       " expression=" + fuzz::Hex(expression));
    if (length > 512)
        return 0; // a longer one says nothing new, and a deep nesting only costs time

    TFilterOptions options;
    options.Time = time;
    options.NowUs = kNowUs;
    TFilterError error;
    const std::optional<TLineFilter> filter = TLineFilter::Parse(expression, error, options);
    if (!filter) {
        Check(KnownMessage(error.Message), "a refusal says one of the fixed messages");
        Check(error.Position <= length, "a refusal's position lies within the expression");
        Check(!error.Text().empty(), "a refusal has a text");
        return 0;
    }
    // The archive parses with the time words on: its search is compared only in that mode.
    if (!time)
        return 0;
    TFixture& fixture = Fixture();
    std::vector<std::int64_t> kept;
    for (std::size_t i = fixture.Lines.size(); i-- > 0;) {
        TFilterSubject subject = fixture.Keys[i].Subject();
        subject.TimeUs = fixture.Lines[i].TimeUs;
        if (filter->Matches(subject))
            kept.push_back(fixture.Lines[i].Id);
    }
    TSearchPage page;
    page.Limit = 1000;
    const auto found = fixture.Db.Search(*filter, page);
    if (!found && fixture.Db.LastError() == kArchiveSearchTooDeep) {
        Check(filter->Root() && Depth(*filter->Root()) > kArchiveSearchMaxNesting,
              "only an expression deeper than the limit is refused as too deep");
        return 0;
    }
    if (!found)
        std::fprintf(stderr, "search failed: %s\n", fixture.Db.LastError().c_str());
    Check(found.has_value(), "SQLite takes the search built from a parsed expression");
    std::vector<std::int64_t> ids;
    for (const TArchivedLine& line : *found)
        ids.push_back(line.Id);
    if (ids != kept) {
        std::fprintf(stderr, "expression: %.*s\nsearch found:", static_cast<int>(length),
                     expression.data());
        for (const std::int64_t id : ids)
            std::fprintf(stderr, " %lld", static_cast<long long>(id));
        std::fprintf(stderr, "\nfilter keeps:");
        for (const std::int64_t id : kept)
            std::fprintf(stderr, " %lld", static_cast<long long>(id));
        std::fprintf(stderr, "\n");
    }
    Check(ids == kept, "the search finds the lines the filter keeps, newest first");
    return 0;
}
