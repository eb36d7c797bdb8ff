/*
 * Checks cSerializer's byte layout and read rules: integers go out high byte first, strings and
 * lists carry a 2-byte count, vectors a 4-byte count, and floats keep little-endian order. Other
 * tests cover failed reads that consume nothing or keep what was read, size limits on write, and
 * order across many put/get rounds. Bytes copies the unread contents through GetRawConst without
 * consuming them.
 */
#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <vector>

#include "framework/Logger.h"
#include "framework/Serializer.h"
#include "support/LogCapture.h"

namespace
{
std::vector<unsigned char> Bytes(const cSerializer& s)
{
    std::vector<unsigned char> Out(s.GetLength());
    if (!Out.empty())
        s.GetRawConst(reinterpret_cast<char*>(Out.data()), static_cast<int>(Out.size()));
    return Out;
}

using B = std::vector<unsigned char>;

}  // namespace

TEST(Serializer, PrimitiveEncodings)
{
    struct Case
    {
        const char* Name;
        std::function<void(cSerializer&)> Put;
        B Expected;
    };
    std::vector<Case> Cases = {
        {"sint32 -2", [](cSerializer& s) { s.Put(Sint32(-2)); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"uint16 4096", [](cSerializer& s) { s.Put(Uint16(4096)); }, {0x10, 0x00}},
        {"sint16 -1", [](cSerializer& s) { s.Put(Sint16(-1)); }, {0xFF, 0xFF}},
        {"uint32", [](cSerializer& s) { s.Put(Uint32(0x01020304)); }, {1, 2, 3, 4}},
        {"float 1.0", [](cSerializer& s) { s.Put(1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
        {"bool", [](cSerializer& s) { s.Put(true); s.Put(false); }, {1, 0}},
        {"uint8", [](cSerializer& s) { s.Put(Uint8(200)); }, {200}},
        {"string abc", [](cSerializer& s) { s.Put(std::string("abc")); }, {0, 3, 'a', 'b', 'c'}},
        {"empty string", [](cSerializer& s) { s.Put(std::string()); }, {0, 0}},
        {"rect", [](cSerializer& s) { SDL_Rect r{-1, 2, 3, 4}; s.Put(r); }, {0xFF, 0xFF, 0, 2, 0, 3, 0, 4}},
        {"point", [](cSerializer& s) { s.Put(Point2D(1.0f, 0.0f)); }, {0, 0, 0x80, 0x3F, 0, 0, 0, 0}},
        {"vector", [](cSerializer& s) { s.Put(std::vector<Uint8>{7, 8, 9}); }, {0, 0, 0, 3, 7, 8, 9}},
        {"list", [](cSerializer& s) { s.Put(std::list<Uint8>{7, 8, 9}); }, {0, 3, 7, 8, 9}},
    };
    for (const Case& c : Cases)
    {
        cSerializer s;
        c.Put(s);
        EXPECT_EQ(Bytes(s), c.Expected) << c.Name;
    }
}

TEST(Serializer, RoundTripAcrossChunks)
{
    cSerializer s;
    const char b[4] = {0x12, 0x34, 0x56, 0x78};
    for (char c : b)
        s.PutRaw(&c, 1);
    s.Put(std::string("hello"));
    s.Put(-1.5f);
    std::vector<Sint32> v = {1, -2, 3};
    s.Put(v);
    Sint32 i;
    std::string t;
    float f;
    std::vector<Sint32> w;
    // Four raw bytes put one at a time read back as one Sint32, high byte first.
    ASSERT_TRUE(s.Get(i));
    EXPECT_EQ(i, 0x12345678);
    ASSERT_TRUE(s.Get(t));
    EXPECT_EQ(t, "hello");
    ASSERT_TRUE(s.Get(f));
    EXPECT_EQ(f, -1.5f);
    ASSERT_TRUE(s.Get(w));
    EXPECT_EQ(w, v);
    EXPECT_EQ(s.GetLength(), 0u);
}

TEST(Serializer, ShortReadsConsumeNothing)
{
    cSerializer s;
    s.PutRaw("\x01\x02\x03", 3);
    Sint32 i = 99;
    // Three bytes cannot make a Sint32, so the read fails, i keeps 99 and all three bytes stay.
    EXPECT_FALSE(s.Get(i));
    EXPECT_EQ(i, 99);
    EXPECT_EQ(s.GetLength(), 3u);
}

TEST(Serializer, StringShortReadKeepsCountConsumed)
{
    ClearLog();
    cSerializer s;
    s.PutRaw("\x00\x0a" "abcd", 6);
    std::string t = "unchanged";
    // The 2-byte count of 10 is consumed but the 4 remaining bytes are not, and t is left alone.
    EXPECT_FALSE(s.Get(t));
    EXPECT_EQ(t, "unchanged");
    EXPECT_EQ(s.GetLength(), 4u);
    EXPECT_EQ(LogText(), "Cannot read string with size 10\n");
}

TEST(Serializer, StringStopsAtNul)
{
    cSerializer s;
    s.PutRaw("\x00\x03" "a\0b" "\x07", 6);
    std::string t;
    // All three counted bytes are consumed even though the text ends at the NUL, so the next read
    // gets 7.
    ASSERT_TRUE(s.Get(t));
    EXPECT_EQ(t, "a");
    Uint8 Next;
    ASSERT_TRUE(s.Get(Next));
    EXPECT_EQ(Next, 7);
}

TEST(Serializer, HugeVectorCountFailsAtOnce)
{
    cSerializer s;
    s.PutRaw("\xFF\xFF\xFF\xFF" "0123456789", 14);
    std::vector<Uint8> v = {1};
    // A count of 0xFFFFFFFF with only 10 bytes behind it fails and leaves v as it was.
    EXPECT_FALSE(s.Get(v));
    EXPECT_EQ(v.size(), 1u);
}

TEST(Serializer, ListReadKeepsElementsBeforeFailure)
{
    cSerializer s;
    s.PutRaw("\x00\x03\x00\x01\x00", 5);  // three Uint16s promised, one and a half given
    std::list<Uint16> l = {42};
    // The list is replaced by what was read before the half element, so 42 is gone and 1 stays.
    EXPECT_FALSE(s.Get(l));
    EXPECT_EQ(l, std::list<Uint16>({1}));
}

TEST(Serializer, OversizedStringAndListRefusedBeforeWriting)
{
    ClearLog();
    cSerializer s;
    EXPECT_TRUE(s.Put(std::string(65535, 'x')));
    // 65535 characters plus the 2-byte count make 65537 bytes; one more character is refused with
    // nothing written, and a 65536-element list is refused the same way.
    EXPECT_EQ(s.GetLength(), 65537u);
    cSerializer t;
    EXPECT_FALSE(t.Put(std::string(65536, 'x')));
    EXPECT_EQ(t.GetLength(), 0u);
    EXPECT_EQ(LogText(), "Cannot write string with size 65536\n");
    std::list<Uint8> Long(65536, 1);
    EXPECT_FALSE(t.Put(Long));
    EXPECT_EQ(t.GetLength(), 0u);
}

TEST(Serializer, PutSerializerCopiesUnreadBytesOnly)
{
    cSerializer Src;
    Src.Put(Uint8(1));
    Src.Put(Uint16(0x0203));
    Uint8 First;
    Src.Get(First);
    cSerializer Dst;
    Dst.Put(Src);
    // Only the two bytes after the one already read are copied, and Src keeps them.
    EXPECT_EQ(Bytes(Dst), B({2, 3}));
    EXPECT_EQ(Src.GetLength(), 2u);
}

TEST(Serializer, RefillAfterDrainKeepsOrder)
{
    cSerializer s;
    for (Sint32 Round = 0; Round < 1000; ++Round)
    {
        s.Put(Round);
        s.Put(Round + 1);
        Sint32 a, b;
        ASSERT_TRUE(s.Get(a));
        EXPECT_EQ(a, Round);
        // Odd rounds drain the buffer and even rounds leave one value behind, so reads mix fresh
        // and leftover data.
        if (Round % 2)
        {
            ASSERT_TRUE(s.Get(b));
            ASSERT_TRUE(s.Get(a));
        }
    }
}
