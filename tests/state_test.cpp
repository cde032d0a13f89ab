// The working state and the driver's steps, without the whole run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/ombrisk/classic.h"

namespace {

// Error reports on standard output; death tests read standard error, so the
// dying child sends the one to the other.
// (exit(-2): 254 to a POSIX shell, all 32 bits of it on Windows.)
#ifdef _WIN32
constexpr int kFatal = -2;
#else
constexpr int kFatal = 254;
#endif
#define EXPECT_FATAL(statement, text)                                              \
    EXPECT_EXIT((dup2(2, 1), statement), ::testing::ExitedWithCode(kFatal), text)

int allocations_left;
void* FailingAllocate(std::size_t size) {
    return allocations_left-- > 0 ? std::malloc(size) : nullptr;
}

TEST(Init, AnyFailedAllocationIsFatal) {
    for (int good = 0; good < 6; good++) {
        allocations_left = good;
        allocate = FailingAllocate;
        EXPECT_FATAL(Init(), "^ERROR: memory allocation !!!\n$") << "after " << good << " blocks";
    }
    allocate = std::malloc;
}

// The layouts copy a chunk between lbufor and bufor. Buffers that agree in
// the address bits below the page (an allocator puts them a chunk and a
// small header apart) make the processor take each store for one to the
// loads in flight, and the straight copy runs many times slower: they must
// be a large part of a page apart, whatever the allocator does.
TEST(Init, PlacesTheChunkBuffersFarApartInThePage) {
    Init();
    const auto apart = (reinterpret_cast<std::uintptr_t>(bufor) - reinterpret_cast<std::uintptr_t>(lbufor)) % 4096;
    EXPECT_GE(apart, 1024u);
    EXPECT_LE(apart, 4096u - 1024u);
}

TEST(Init, SetsTheIndexLengthAndKeepsTheFlags) {
    enc = 0;
    filter = 1;
    savep = 0;
    Init();
    EXPECT_EQ(pack_len, 8192);
    EXPECT_EQ(enc, 0);
    EXPECT_EQ(filter, 1);
    EXPECT_EQ(savep, 0);
    enc = savep = 1;
}

TEST(MakeNames, AppendsLowerCaseExtensions) {
    struct {
        const char* base;
        int enc;
        const char *sam, *vcs, *sap;
    } cases[] = {
        {"song", 1, "song.sam", "song.vce", "song.sap"},
        {"song", 0, "song.sam", "song.vcs", "song.sap"},
        {"ab.cdef", 1, "ab.cdef.sam", "ab.cdef.vce", "ab.cdef.sap"},
        {"dir/x", 0, "dir/x.sam", "dir/x.vcs", "dir/x.sap"},
    };
    for (const auto& c : cases) {
        filename = c.base;
        enc = c.enc;
        MakeNames();
        EXPECT_STREQ(filesam.data(), c.sam);
        EXPECT_STREQ(filevcs.data(), c.vcs);
        EXPECT_STREQ(filesap.data(), c.sap);
    }
    enc = 1;
}

TEST(ReadChunk, AFailedReadIsFatal) {
    // Reading a directory stream fails with an I/O error rather than an end of file.
    Init();
    filename = "/tmp";
    MakeNames();
#ifdef _WIN32
    GTEST_SKIP() << "Windows opens no directory as a stream, and its C library has no other stream whose reads fail";
#endif
    fr = std::fopen("/", "rb");
    ASSERT_NE(fr, nullptr);
    EXPECT_FATAL(ReadChunk(), "^ERROR: unable to read file:\n /tmp.sam !!!\n$");
    std::fclose(fr);
}

TEST(ReadChunk, AShortReadIsCompletedWithZeros) {
    Init();
    fr = std::tmpfile();
    ASSERT_NE(fr, nullptr);
    std::fputs("abc", fr);
    std::rewind(fr);
    std::memset(lbufor, 0x55, CHUNK);
    ReadChunk();
    EXPECT_EQ(ilre, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(lbufor), 3), "abc");
    for (int i = 3; i < CHUNK; i++) ASSERT_EQ(lbufor[i], 0) << i;
    ReadChunk();  // past the end: nothing read, all zeros
    EXPECT_EQ(ilre, 0);
    EXPECT_EQ(lbufor[0], 0);
    std::fclose(fr);
}

}  // namespace
