#include "logview/LineHabits.h"

#include "filter/LineFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace murmel {

namespace {

double Linear(std::uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(TColor color) {
    return 0.2126 * Linear(RedOf(color)) + 0.7152 * Linear(GreenOf(color)) +
           0.0722 * Linear(BlueOf(color));
}

double HueChannel(double p, double q, double t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 1.0 / 2)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

// Hue in degrees, saturation and lightness 0 to 1.
TColor FromHsl(double hue, double saturation, double lightness) {
    const double q = lightness < 0.5 ? lightness * (1 + saturation)
                                     : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
    const double h = hue / 360.0;
    auto byte = [](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
    };
    return RGBColor(byte(HueChannel(p, q, h + 1.0 / 3)), byte(HueChannel(p, q, h)),
                    byte(HueChannel(p, q, h - 1.0 / 3)));
}

std::uint32_t Fnv1a(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

double ContrastRatio(TColor A, TColor B) {
    const double a = Luminance(A), b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TColor SpeakerColor(std::string_view Name, TColor Background) {
    const std::uint32_t hash = Fnv1a(Name);
    // 290 hues: the 70 degrees around pure blue (240) are left out, the colour of system lines
    // and of the colon after the name.
    double hue = hash % 290;
    if (hue >= 200)
        hue += 70;
    const double saturation = 0.65 + static_cast<double>((hash >> 12) % 20) / 100;
    double lightness = 0.35 + static_cast<double>((hash >> 20) % 20) / 100;
    // Towards black or white, whichever can stand out more from this background; the end of
    // the way is black or white itself, which no background leaves below 4.5.
    const bool darker = ContrastRatio(clBlack, Background) >= ContrastRatio(clWhite, Background);
    for (;;) {
        const TColor color = FromHsl(hue, saturation, lightness);
        if (ContrastRatio(color, Background) >= kSpeakerContrast)
            return color;
        lightness += darker ? -0.02 : 0.02;
        if (lightness <= 0 || lightness >= 1)
            return darker ? clBlack : clWhite;
    }
}

TLineChatFields ChatFieldsOf(const TStringListColor& Items, const TCodePage& CodePage, int Index) {
    TLineChatFields fields;
    const TFilterSubject subject = Items.Subject(Index);
    if (subject.Kind != TLineInfo::TKind::Chat)
        return fields;
    fields.Chat = true;
    fields.Speaker = subject.Speaker;
    fields.Channel = subject.Channel;
    const int segments = Items.GetSegmentCount(Index);
    if (segments > 0) {
        CodePage.AppendUtf8(Items.GetSegmentText(Index, segments - 1), fields.Message);
        if (fields.Message.ends_with('\r'))
            fields.Message.pop_back();
    }
    const int name = Items.NameSegment(Index);
    if (name < 0 || name >= segments)
        return fields;
    std::string shown;
    CodePage.AppendUtf8(Items.GetSegmentText(Index, name), shown);
    std::string_view text = TrimBlanks(shown);
    if (!text.ends_with(')'))
        return fields;
    text.remove_suffix(1);
    // The name's own '(' may come first: the split is where both halves fold to the key's.
    for (std::size_t open = text.find('('); open != std::string_view::npos;
         open = text.find('(', open + 1)) {
        const std::string_view speaker = text.substr(0, open);
        const std::string_view channel = text.substr(open + 1);
        if (FoldCase(speaker) == subject.Speaker && FoldCase(channel) == subject.Channel) {
            fields.Speaker = speaker;
            fields.Channel = channel;
            break;
        }
    }
    return fields;
}

std::string FilterTerm(std::string_view Key, std::string_view Value) {
    const bool quoted = Value.empty() || Value.front() == '-' ||
                        std::any_of(Value.begin(), Value.end(), [](char c) {
                            return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\\' ||
                                   c == '(' || c == ')';
                        });
    std::string term(Key);
    term += ':';
    if (!quoted)
        return term += Value;
    term += '"';
    for (char c : Value) {
        if (c == '"' || c == '\\')
            term += '\\';
        term += c;
    }
    return term += '"';
}

std::vector<std::string> ParseHighlightWords(std::string_view Utf8List) {
    std::vector<std::string> words;
    while (!Utf8List.empty()) {
        const std::size_t comma = Utf8List.find(',');
        const std::string_view word = TrimBlanks(Utf8List.substr(0, comma));
        if (!word.empty()) {
            std::string folded = FoldCase(word);
            if (std::find(words.begin(), words.end(), folded) == words.end())
                words.push_back(std::move(folded));
        }
        if (comma == std::string_view::npos)
            break;
        Utf8List.remove_prefix(comma + 1);
    }
    return words;
}

bool HoldsHighlightWord(const std::vector<std::string>& FoldedWords, std::string_view FoldedText) {
    return std::any_of(FoldedWords.begin(), FoldedWords.end(), [&](const std::string& word) {
        return FoldedText.find(word) != std::string_view::npos;
    });
}

} // namespace murmel
