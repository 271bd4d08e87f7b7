// murmel-dump's writer when memory runs out in the middle of an entry: that entry is dropped,
// the entries buffered before it are kept. Its own program, for the replaced operator new.
#include "cli/dump/DumpWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {
// The allocation that fails: -1 for none, 0 for the next one, n for the one after n more.
std::atomic<long> gFailIn{-1};
} // namespace

// The replaced pair is malloc and free on both sides; the compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    long left = gFailIn.load();
    if (left >= 0 && gFailIn.fetch_sub(1) == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace murmel::dump {
namespace {

TEST(DumpWriterOutOfMemory, DropsOnlyTheEntryBeingBuilt) {
    TCodePage codePage(949);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    TWriterOptions blocks;
    blocks.FlushEachEntry = false;
    const TColor blue[] = {clBlue};
    const std::string longText(200, 'x'); // its conversion must allocate
    {
        TDumpWriter writer(file, codePage, blocks);
        const std::string_view first[] = {"first"};
        ASSERT_EQ(writer.AddLine(blue, first), 0);
        const std::string_view failing[] = {"partial ", longText};
        int failures = 0;
        for (long n = 0; n < 8; ++n) { // fail each of the entry's allocations in turn
            gFailIn = n;
            if (writer.AddLine(blue, failing) < 0)
                ++failures;
            gFailIn = -1;
        }
        EXPECT_GT(failures, 0) << "no allocation of the entry ever failed";
        const std::string_view last[] = {"last"};
        EXPECT_GE(writer.AddLine(blue, last), 0);
    }
    std::string out;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        out += static_cast<char>(c);
    std::fclose(file);
    // Whole entries only: "first", the failing entry each time it did get through, "last".
    ASSERT_TRUE(out.starts_with("first\n")) << out;
    ASSERT_TRUE(out.ends_with("last\n")) << out;
    const std::string middle = out.substr(6, out.size() - 6 - 5);
    const std::string whole = "partial " + longText + "\n";
    for (size_t at = 0; at < middle.size(); at += whole.size())
        ASSERT_EQ(middle.substr(at, whole.size()), whole) << "a cut entry at " << at;
}

} // namespace
} // namespace murmel::dump
