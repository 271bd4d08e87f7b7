// The marker pretest against a plain reference (every place, byte by byte) and against the
// scanner it stands in front of, on payload lengths around both vector widths. Run once on the
// processor's own path and once more with MURMEL_SCAN_ISA=sse2, so the SSE2 search for payloads
// of 36 bytes and more runs on an AVX2 machine too. Every payload is a heap block of exactly its
// length, so a read past its end is an AddressSanitizer report.
#include "scan/MarkerPretest.h"

#include "platform/AsciiCase.h"
#include "platform/CodePage.h"
#include "scan/DWKMPScan.h"
#include "scan/ScanIsa.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace murmel {
namespace {

constexpr std::string_view kMarker = "CHAT_";
constexpr TMarkerPretest kPretest{kMarker};

// Every place in order: the marker's bytes, its letters in either case.
std::size_t ReferenceFind(std::string_view text, std::string_view marker, std::size_t from) {
    for (std::size_t i = from; i + marker.size() <= text.size(); ++i) {
        bool all = true;
        for (std::size_t k = 0; k < marker.size() && all; ++k)
            all = AsciiUpper(text[i + k]) == marker[k];
        if (all)
            return i;
    }
    return TMarkerPretest::kNone;
}

// A copy of text in a heap block of exactly its length.
class TExactBlock {
public:
    explicit TExactBlock(const std::string& text)
        : FData(new char[text.size() ? text.size() : 1]), FSize(text.size()) {
        std::memcpy(FData.get(), text.data(), text.size());
    }
    std::string_view View() const { return {FData.get(), FSize}; }

private:
    std::unique_ptr<char[]> FData;
    std::size_t FSize;
};

TEST(MarkerPretest, TakesTheForcedIsa) {
    const char* isa = std::getenv("MURMEL_SCAN_ISA");
    if (isa && std::string(isa) == "sse2") {
        EXPECT_EQ(DetectedScanIsa(), TScanIsa::Sse2);
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    EXPECT_EQ(DetectedScanIsa(), __builtin_cpu_supports("avx2") ? TScanIsa::Avx2 : TScanIsa::Sse2);
#else
    EXPECT_EQ(DetectedScanIsa(), TScanIsa::Scalar);
#endif
}

struct TPretestCase {
    const char* Name;
    std::string Text;
    std::size_t From;
    std::size_t Expected;
};

std::string Filler(std::size_t n) {
    return std::string(n, 'x');
}

class MarkerPretestCases : public ::testing::TestWithParam<TPretestCase> {};

TEST_P(MarkerPretestCases, FindsTheFirstForm) {
    const TPretestCase& c = GetParam();
    const TExactBlock block(c.Text);
    EXPECT_EQ(kPretest.Find(block.View(), c.From), c.Expected);
    EXPECT_EQ(ReferenceFind(block.View(), kMarker, c.From), c.Expected);
    EXPECT_EQ(kPretest.MayHold(block.View()),
              ReferenceFind(block.View(), kMarker, 0) != TMarkerPretest::kNone);
}

constexpr std::size_t kNone = TMarkerPretest::kNone;

INSTANTIATE_TEST_SUITE_P(
    Table, MarkerPretestCases,
    ::testing::Values(
        TPretestCase{"Empty", "", 0, kNone}, TPretestCase{"Exact", "CHAT_", 0, 0},
        TPretestCase{"LowerCase", "chat_", 0, 0}, TPretestCase{"MixedCase", "xxChAt_", 0, 2},
        TPretestCase{"LastByteIsNotFolded", "CHAT-" + Filler(40), 0, kNone},
        TPretestCase{"CutShortAtTheEnd", Filler(40) + "CHAT", 0, kNone},
        TPretestCase{"AtTheEndOfAShortPayload", Filler(14) + "chat_", 0, 14},
        TPretestCase{"AtTheEndOfAnSse2Payload", Filler(26) + "chat_", 0, 26},
        TPretestCase{"AtTheEndOfAnAvx2Payload", Filler(95) + "CHAT_", 0, 95},
        TPretestCase{"AtTheStartOfALongPayload", "CHAT_" + Filler(200), 0, 0},
        TPretestCase{"FirstOfTwo", Filler(50) + "chat_" + Filler(50) + "CHAT_", 0, 50},
        TPretestCase{"FromSkipsTheFirst", Filler(50) + "chat_" + Filler(50) + "CHAT_", 51, 105},
        TPretestCase{"FromInsideTheLastBlock", "CHAT_" + Filler(60) + "CHAT_", 2, 65},
        TPretestCase{"FromPastAMarkerInTheLastSse2Block", "CHAT_" + Filler(15), 1, kNone},
        TPretestCase{"FromPastAMarkerInTheLastAvx2Block", "CHAT_" + Filler(31), 1, kNone},
        TPretestCase{"FromPastTheLastStart", Filler(60) + "CHAT_", 61, kNone},
        TPretestCase{"FromBeyondTheEnd", "CHAT_", 9, kNone},
        TPretestCase{"NonAsciiLettersDoNotFold", Filler(40) + "\xC3\x88HAT_", 0, kNone}),
    [](const ::testing::TestParamInfo<TPretestCase>& info) { return info.param.Name; });

std::mt19937& Rng() {
    static std::mt19937 rng(20240611u);
    return rng;
}

// Payloads crowded with the marker's end bytes, so that both vector tests pass often and the
// byte-by-byte check decides.
std::string RandomPayload(std::size_t size) {
    static const char some[] = {'c', 'C', 'h', 'H', 'a', 'A', 't', 'T', '_', 'x', '\xB0', '\0'};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof some) - 1);
    std::uniform_int_distribution<int> markerChance(0, 3);
    std::string text(size, 'x');
    for (char& c : text)
        c = some[pick(Rng())];
    if (size >= 5 && markerChance(Rng()) == 0) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, size - 5)(Rng());
        text.replace(at, 5, markerChance(Rng()) < 2 ? "chat_" : "CHAT_");
    }
    return text;
}

TEST(MarkerPretest, AgreesWithTheReferenceAroundTheVectorWidths) {
    for (std::size_t size = 0; size <= 200; ++size) {
        for (int round = 0; round < 40; ++round) {
            const TExactBlock block(RandomPayload(size));
            const std::size_t from = std::uniform_int_distribution<std::size_t>(0, size + 1)(Rng());
            ASSERT_EQ(kPretest.Find(block.View(), from), ReferenceFind(block.View(), kMarker, from))
                << "size " << size << " from " << from;
        }
    }
}

TEST(MarkerPretest, OtherMarkersAgreeWithTheReference) {
    for (const std::string_view marker : {std::string_view("A1"), std::string_view("CHAT_PRINT:"),
                                          std::string_view("X0123456789012345678901234567890")}) {
        const TMarkerPretest pretest(marker);
        for (std::size_t size = 0; size <= 140; ++size) {
            std::string text = RandomPayload(size);
            if (size >= marker.size() && size % 3 == 0)
                text.replace(size - marker.size(), marker.size(), marker);
            const TExactBlock block(text);
            ASSERT_EQ(pretest.Find(block.View()), ReferenceFind(block.View(), marker, 0))
                << marker << " size " << size;
        }
    }
}

// Whatever the scanner finds with the lock-on's settings, the pretest lets through.
TEST(MarkerPretest, NeverRefusesWhatTheScannerFinds) {
    const TCodePage codePage(949);
    int found = 0;
    for (std::size_t size = 1; size <= 160; ++size) {
        for (int round = 0; round < 20; ++round) {
            TDWKMPScan scanner(codePage);
            scanner.AddScanStr(kMarker.data(), static_cast<std::int32_t>(kMarker.size()), true,
                               false, true);
            const TExactBlock block(RandomPayload(size));
            const bool scanned = scanner.ScanBuf(block.View().data(),
                                                 static_cast<std::int32_t>(block.View().size()));
            found += scanned;
            if (scanned) {
                ASSERT_TRUE(kPretest.MayHold(block.View())) << "size " << size;
            }
        }
    }
    EXPECT_GT(found, 50); // the payloads hold the marker often enough to test anything
}

TEST(MarkerPretest, RefusesMarkersItCannotTest) {
    for (const std::string_view marker :
         {std::string_view(""), std::string_view("C"), std::string_view("chat_"),
          std::string_view("_CHAT"), std::string_view("CHAT"), std::string_view("CHaT_"),
          std::string_view("CHAT_0123456789012345678901234567")})
        EXPECT_THROW(TMarkerPretest{marker}, std::invalid_argument) << marker;
}

} // namespace
} // namespace murmel
