/*
 * Checks the text utilities: colour escapes in strings, colour formatting, string and file
 * helpers, thread-safe ID counting, and control-character blanking. It also checks the global
 * logger's formatting, blanking, per-source limits, write-through to added streams, and whole
 * lines under concurrent writers. Logger tests read output through LogText after ClearLog.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "framework/Colour.h"
#include "framework/ControlChars.h"
#include "framework/Logger.h"
#include "framework/Util.h"
#include "support/LogCapture.h"

using TextColour::sColouredText;

namespace
{
std::string Hex(const GL_Colour& c)
{
    return c.GetColourString();
}
}  // namespace

TEST(Colour, SplitColouredText)
{
    // An empty part with the default colour comes before the first escape; || yields one bar, and
    // the unknown escape |x is dropped together with its letter.
    auto Parts = TextColour::SplitColouredText("|cff00ff00Green|r and |||x", nullptr);
    ASSERT_EQ(Parts.size(), 3u);
    EXPECT_EQ(Parts[0].Str, "");
    EXPECT_EQ(Hex(Parts[0].Colour), "ffffffff");
    EXPECT_EQ(Parts[1].Str, "Green");
    EXPECT_EQ(Hex(Parts[1].Colour), "ff00ff00");
    EXPECT_EQ(Parts[2].Str, " and |");
    EXPECT_EQ(Hex(Parts[2].Colour), "ffffffff");

    // A colour too short to read is dropped, but the digits stay as text in the default colour.
    Parts = TextColour::SplitColouredText("|c12", nullptr);
    ASSERT_EQ(Parts.size(), 2u);
    EXPECT_EQ(Parts[1].Str, "12");
    EXPECT_EQ(Hex(Parts[1].Colour), "ffffffff");

    Parts = TextColour::SplitColouredText("", nullptr);
    ASSERT_EQ(Parts.size(), 1u);
    EXPECT_EQ(Parts[0].Str, "");

    const float Red[4] = {1, 0, 0, 1};
    // The given base colour replaces white as the default, and hex digits may be upper case.
    Parts = TextColour::SplitColouredText("|cFF00ff00a|rb", Red);
    ASSERT_EQ(Parts.size(), 3u);
    EXPECT_EQ(Hex(Parts[1].Colour), "ff00ff00");
    EXPECT_EQ(Hex(Parts[2].Colour), "ffff0000");
}

TEST(Colour, ExtractString)
{
    struct
    {
        const char* In;
        const char* Out;
    } Cases[] = {
        {"|cffff0000Red|r||", "Red|"}, {"end|", "end"}, {"a|xb", "ab"}, {"plain", "plain"}, {"|", ""},
    };
    // A lone bar at the end is dropped like an unknown escape.
    for (auto& c : Cases)
        EXPECT_EQ(TextColour::ExtractString(c.In), c.Out) << c.In;
}

TEST(Colour, ColourString)
{
    // Channels are written alpha first, then red, green and blue; 0.5 × 255 = 127.5 truncates to
    // 7f.
    EXPECT_EQ(GL_Colour(1, 0.5f, 0, 1).GetColourString(), "ffff7f00");
    EXPECT_EQ(GL_Colour(0, 0, 0, 0).GetColourString(), "00000000");
    EXPECT_EQ(GL_Colour(2, 0, 0, 1).GetColourString(), "ff1fe0000");
}

TEST(Util, Strings)
{
    EXPECT_EQ(SplitString("abc:def", ":"), (std::vector<std::string>{"abc", "def"}));
    // A lone separator gives two empty parts.
    EXPECT_EQ(SplitString(":", ":"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(SplitString("abc", ":"), (std::vector<std::string>{"abc"}));
    // Comparison stops at the end of the shorter string, so sv, sv_port and the empty string all
    // match, while sx_ differs before either ends.
    EXPECT_TRUE(CheckStringUntilNULL("sv", "sv_"));
    EXPECT_TRUE(CheckStringUntilNULL("sv_port", "sv_"));
    EXPECT_FALSE(CheckStringUntilNULL("sx_", "sv_"));
    EXPECT_TRUE(CheckStringUntilNULL("", "sv_"));
    EXPECT_EQ(stricmp("Abc", "aBC"), 0);
    // A shorter string that is a prefix sorts first, and a length difference gives exactly -1 or
    // 1.
    EXPECT_EQ(stricmp("ab", "abc"), -1);
    EXPECT_EQ(stricmp("abcd", "abc"), 1);
    EXPECT_NE(stricmp("abd", "abc"), 0);
    EXPECT_EQ(itoa(-42, 10), "-42");
    const Uint8 Addr[4] = {192, 168, 0, 10};
    Uint32 a;
    memcpy(&a, Addr, 4);
    // a holds the four bytes in address order, as inet_ntoa reads them; the byte-order
    // expectations below assume a little-endian host.
    EXPECT_EQ(inet_ntoa(a), "192.168.0.10");
    EXPECT_EQ(ByteOrder::htonl(0x01020304u), 0x04030201u);
    EXPECT_EQ(ByteOrder::ntohs(0x0102), 0x0201);
}

TEST(Util, StringToBoolAndValidChar)
{
    struct
    {
        const char* In;
        bool Out;
    } Cases[] = {{"no", false}, {"FALSE", false}, {"Yes", true}, {"true", true}, {"0", false}, {"7", true}, {"x", false}};
    for (auto& c : Cases)
        EXPECT_EQ(StringToBool(c.In), c.Out) << c.In;
    EXPECT_TRUE(IsValidChar(' '));
    EXPECT_TRUE(IsValidChar('~'));
    EXPECT_FALSE(IsValidChar(127));
    EXPECT_FALSE(IsValidChar('\n'));
    EXPECT_TRUE(IsValidChar(static_cast<char>(0xE4)));
    EXPECT_FALSE(IsValidChar(static_cast<char>(0xE3)));
}

TEST(Util, ChecksumLanes)
{
    const Uint8 Data[] = {1, 2, 3, 4, 0x10};
    // The fifth byte lands in the same lane as the first, so 0x01 and 0x10 give 0x11 in the low
    // byte, with 2, 3 and 4 above it.
    EXPECT_EQ(Checksum(Data, 5), 0x04030211u);
}

TEST(Util, Files)
{
    char Name[] = "/tmp/tvfileXXXXXX";
    int Fd = mkstemp(Name);
    ASSERT_GE(Fd, 0);
    close(Fd);
    Uint32 Size = 77;
    // An empty file gives a non-null, NUL-terminated buffer and a Size of 0.
    char* p = LoadFile(Name, Size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Size, 0u);
    EXPECT_EQ(p[0], '\0');
    FreeFile(p);
    {
        std::ofstream Out(Name, std::ios::binary);
        Out.write("ab\0cd", 5);
    }
    p = LoadFile(Name, Size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Size, 5u);
    EXPECT_EQ(std::string(p, 5), std::string("ab\0cd", 5));
    FreeFile(p);
    std::ifstream In(Name, std::ios::binary);
    // Each call reads up to a NUL and steps past it.
    EXPECT_EQ(StringFromFile(In), "ab");
    EXPECT_EQ(StringFromFile(In), "cd");
    std::remove(Name);
    Size = 5;
    // A missing file gives null and leaves Size untouched.
    EXPECT_EQ(LoadFile("/nonexistent/file", Size), nullptr);
    EXPECT_EQ(Size, 5u);
    EXPECT_EQ(GetFileInfo("/nonexistent/file").Size, 0u);
}

TEST(Util, AutoIncIdsAreConsecutive)
{
    cAutoIncID a, b;
    EXPECT_EQ(b.GetID(), a.GetID() + 1);
}

TEST(Util, AutoIncIdsMadeOnManyThreadsAreAllDistinct)
{
    const int Threads = 4, Each = 2000;
    std::vector<std::vector<Uint32>> Ids(Threads);
    std::vector<std::thread> Makers;
    for (int t = 0; t < Threads; ++t)
        Makers.emplace_back([&Ids, t] {
            for (int n = 0; n < Each; ++n)
                Ids[t].push_back(cAutoIncID().GetID());
        });
    for (std::thread& m : Makers)
        m.join();
    std::set<Uint32> All;
    for (const std::vector<Uint32>& v : Ids)
        All.insert(v.begin(), v.end());
    ASSERT_EQ(All.size(), static_cast<size_t>(Threads * Each));
    // Distinct IDs whose spread is exactly count − 1 leave no gaps.
    EXPECT_EQ(*All.rbegin() - *All.begin(), static_cast<Uint32>(Threads * Each - 1));
}

TEST(Logger, FormatsValues)
{
    ClearLog();
    cLogger& Log = g_Logger;
    // Uint8 prints as a character, and floats print in short general form.
    Log << Uint8(65) << " " << 65 << " " << 0.1f << " " << 1500000.0f << " " << 100.0f << " " << Uint32(4000000000u)
        << " " << 'x' << std::string(" s") << "\n";
    EXPECT_EQ(LogText(), "A 65 0.1 1.5e+06 100 4000000000 x s\n");
    std::string Date = Log.GetDate();
    ASSERT_EQ(Date.size(), 19u);
    EXPECT_EQ(Date[4], '-');
    EXPECT_EQ(Date[10], ' ');
    EXPECT_EQ(Date[13], '.');
    EXPECT_EQ(Date[16], '.');
}

// Each control character becomes one blank: C0, DEL and the UTF-8 C1
// range; other UTF-8 characters (an 0x80 to 0x9F byte after another lead
// byte included) stay, and so do line feeds and tabs when the layout is kept.
TEST(ControlChars, BlankedOneBlankEach)
{
    struct Case
    {
        std::string In, Out, OutLayout;
    };
    const Case Cases[] = {
        {"plain text", "plain text", "plain text"},
        {"a\x1b[2Jb\x07", "a [2Jb ", "a [2Jb "},
        {"l1\nl2\tc\r", "l1 l2 c ", "l1\nl2\tc "},
        {"del\x7f", "del ", "del "},
        {"c1\xc2\x9b" "31m \xc2\x80\xc2\x9f", "c1 31m   ", "c1 31m   "},
        {"nbsp\xc2\xa0 e\xc3\xa9 \xc4\x80 \xe2\x82\xac", "nbsp\xc2\xa0 e\xc3\xa9 \xc4\x80 \xe2\x82\xac",
         "nbsp\xc2\xa0 e\xc3\xa9 \xc4\x80 \xe2\x82\xac"},
        {"end\xc2", "end\xc2", "end\xc2"},
        {std::string("nul\0x", 5), "nul x", "nul x"},
    };
    for (const Case& c : Cases)
    {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(BlankControlChars(c.In), c.Out);
        EXPECT_EQ(BlankControlChars(c.In, true), c.OutLayout);
        // HasControlChars must report true exactly when plain blanking changes the text.
        EXPECT_EQ(HasControlChars(c.In.data(), c.In.size(), false), c.Out != c.In);
    }
}

// A logger told to blank control characters does so in every text it is
// given, whatever its form; numbers and the line structure are untouched.
TEST(Logger, BlanksControlCharactersWhenTold)
{
    ClearLog();
    g_Logger.SetBlankControls(true);
    char Mutable[] = "m\x1b";
    // Uint8(7) and '\r' print as characters and are blanked, the tab and line feed survive, and
    // the C1 pair becomes one blank.
    g_Logger << "lit\x07 " << std::string("str\x1b[0m ") << Mutable << ' ' << '\r' << Uint8(7) << 12 << "\t\xc2\x85|\n";
    g_Logger.LogLine("line\x1b", 3.5f, "\n");
    g_Logger.SetBlankControls(false);
    g_Logger << "raw\x07\n";
    EXPECT_EQ(LogText(), "lit  str [0m m    12\t |\nline 3.5\nraw\x07\n");
    ClearLog();
}

TEST(Logger, LinesFromOneSourceAreLimitedAndSummedUpEachSecond)
{
    ClearLog();
    // Builds a value whose bytes in memory are a, b, c, d, the order inet_ntoa prints.
    auto Host = [](Uint8 a, Uint8 b, Uint8 c, Uint8 d) {
        const Uint8 Bytes[4] = {a, b, c, d};
        Uint32 h;
        std::memcpy(&h, Bytes, 4);
        return h;
    };
    const Uint32 Flooder = Host(10, 0, 0, 1), Other = Host(10, 0, 0, 2);
    for (Uint32 i = 0; i < LOG_LINES_PER_SOURCE + 25; ++i)
        g_Logger.LogFrom(Flooder, "junk ", i, "\n");
    g_Logger.LogFrom(Other, "other\n");
    for (int i = 0; i < 3; ++i)
        g_Logger.LogFrom(0, "unknown source\n");
    const std::string Text = LogText();
    // The first LOG_LINES_PER_SOURCE lines pass, and the 25 beyond them are dropped with no note
    // yet.
    EXPECT_NE(Text.find("junk " + std::to_string(LOG_LINES_PER_SOURCE - 1) + "\n"), std::string::npos);
    EXPECT_EQ(Text.find("junk " + std::to_string(LOG_LINES_PER_SOURCE) + "\n"), std::string::npos);
    EXPECT_NE(Text.find("other\n"), std::string::npos);
    EXPECT_NE(Text.find("unknown source\nunknown source\nunknown source\n"), std::string::npos);
    EXPECT_EQ(Text.find("ignored"), std::string::npos);
    // Once the second is over, one line sums up what was left out; the
    // next second starts afresh.
    SDL_Delay(LOG_SOURCE_WINDOW_MS + 50);
    g_Logger.ReportIgnored();
    EXPECT_NE(LogText().find("25 more log lines ignored from 10.0.0.1\n"), std::string::npos);
    EXPECT_EQ(LogText().find("ignored from 10.0.0.2"), std::string::npos);
    g_Logger.LogFrom(Flooder, "again\n");
    EXPECT_NE(LogText().find("again\n"), std::string::npos);
}

TEST(Logger, EachLineReachesTheFileAtOnce)
{
    const std::string Name = ::testing::TempDir() + "logger_write_through.log";
    std::ofstream File(Name, std::ios::out | std::ios::trunc);
    g_Logger.AddStream(File);
    g_Logger.LogLine("first line ", 1, "\n");
    g_Logger << "second " << "line\n";
    // Read back through another handle, without closing or flushing: what
    // a crash or a kill would leave on disk.
    std::ifstream In(Name);
    std::stringstream Got;
    Got << In.rdbuf();
    g_Logger.RemoveStream(File);
    EXPECT_EQ(Got.str(), "first line 1\nsecond line\n");
    std::remove(Name.c_str());
}

TEST(Logger, LinesFromManyThreadsAreNeverSplit)
{
    ClearLog();
    constexpr int Threads = 4, Lines = 300;
    std::vector<std::thread> Writers;
    for (int t = 0; t < Threads; ++t)
        Writers.emplace_back([t] {
            for (int n = 0; n < Lines; ++n)
                g_Logger.LogLine("writer ", t, " line ", n, " of ", static_cast<int>(Lines), " ends here\n");
        });
    for (std::thread& w : Writers)
        w.join();
    std::istringstream In(LogText());
    std::string Line;
    std::vector<int> Next(Threads, 0);
    int Count = 0;
    while (std::getline(In, Line))
    {
        int t = -1, n = -1;
        char Tail[32] = {};
        // Parses each line back; a line spliced from two writers would fail the pattern or the
        // tail check.
        ASSERT_EQ(std::sscanf(Line.c_str(), "writer %d line %d of 300 %31[a-z ]", &t, &n, Tail), 3) << Line;
        ASSERT_EQ(std::string(Tail), "ends here") << Line;
        ASSERT_TRUE(t >= 0 && t < Threads) << Line;
        // Each writer's lines stay whole and in its own order.
        EXPECT_EQ(n, Next[t]++) << Line;
        ++Count;
    }
    EXPECT_EQ(Count, Threads * Lines);
}
