#pragma once
// What chat clients do with a line besides showing it, widget-free: each speaker's name in a
// colour of its own, the speaker and channel of a chat line as the reader typed them (for "Show
// only this speaker"), a filter term that names exactly one value, and the user's highlight
// words. Threads: the functions keep no state.
#include "logview/StringListColor.h"
#include "platform/CodePage.h"
#include "platform/Color.h"

#include <string>
#include <string_view>
#include <vector>

namespace murmel {

// WCAG's contrast ratio of two RGB colours (0x00BBGGRR): 1 (the same) to 21 (black on white).
double ContrastRatio(TColor A, TColor B);

// The colour of a speaker's name on Background (an RGB colour, not a reference): its hue comes
// from the name alone (FNV-1a of its bytes, away from the blue of system lines), so a name keeps
// its colour in every run, and its lightness moves away from the background until the contrast
// ratio is at least kSpeakerContrast. Pass the folded name, so that case does not change it.
inline constexpr double kSpeakerContrast = 4.5;
TColor SpeakerColor(std::string_view Name, TColor Background);

// A chat line's fields as the line shows them (UTF-8, not folded).
struct TLineChatFields {
    bool Chat = false;
    std::string Speaker;
    std::string Channel;
    std::string Message;
};

// Line Index's fields, read back from its name segment ("speaker(channel) ", the segment
// NameSegment gives) and its last segment, matched against the folded fields of its key so
// that a '(' in a name cannot mislead; the folded fields when they cannot be matched. Not a
// chat line: Chat false. The caller holds the store's lock.
TLineChatFields ChatFieldsOf(const TStringListColor& Items, const TCodePage& CodePage, int Index);

// "speaker:NAME" that matches NAME alone: quoted (\" and \\ inside) when it holds a blank, a
// quote, a backslash or a parenthesis, or begins with '-', or is empty.
std::string FilterTerm(std::string_view Key, std::string_view Value);

// The user's highlight words, folded, from a comma-separated list (blanks around each word and
// empty words dropped). Whether a line's folded text holds one of them.
std::vector<std::string> ParseHighlightWords(std::string_view Utf8List);
bool HoldsHighlightWord(const std::vector<std::string>& FoldedWords, std::string_view FoldedText);

} // namespace murmel
