#include "cli/feed/FeedLines.h"

namespace murmel::feed {

namespace {

const char* const kSpeakers[] = {"홍길동", "김철수",   "이영희", "박지성",
                                 "최민수", "달빛기사", "무르멜"};
const char* const kChannels[] = {"1채널", "2채널", "길드", "파티", "거래"};
const char* const kMessages[] = {
    "안녕하세요!",
    "오늘 레이드 가실 분?",
    "ㅋㅋㅋ 그거 진짜 웃기네요",
    "3 &gt 2 는 맞죠",
    "&lt길드원 모집&gt 초보 환영합니다",
    "좋은 아침입니다 :)",
    "잠시 자리 비웁니다 -- 곧 올게요",
    "검 팝니다 &lt3",
    "감사합니다~",
};
const char* const kSystemLines[] = {
    "SYSTEM_NOTICE 0 서버 점검이 오전 6시에 있습니다",
    "USER_ENTER 1 %s",
    "USER_LEAVE 1 %s",
    "PING 12345",
    "CHANNEL_INFO 3 42",
};

} // namespace

std::string TFeedLines::Next() {
    ++FSequence;
    bool system = std::uniform_int_distribution<int>(0, 5)(FRandom) == 0;
    return FCodePage.FromUtf8(system ? SystemLine() : ChatLine()) + "\r\n";
}

std::string TFeedLines::ChatLine() {
    // Ten blank-terminated fields (field 5 the channel, field 7 the speaker), a hidden field
    // ended by "--", then the message.
    std::string line = "CHAT_PRINT_MSG 0 ";
    line += std::to_string(FSequence) + " 1 0 ";
    line += Pick(kChannels);
    line += " 0 ";
    line += Pick(kSpeakers);
    line += " 0 0 ffffff--";
    line += Pick(kMessages);
    return line;
}

std::string TFeedLines::SystemLine() {
    std::string pattern = Pick(kSystemLines);
    size_t at = pattern.find("%s");
    if (at != std::string::npos)
        pattern.replace(at, 2, Pick(kSpeakers));
    return pattern;
}

} // namespace murmel::feed
