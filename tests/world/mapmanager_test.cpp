/*
 * Tests how cMapManager loads level data in two forms: a binary form that starts with "vss" and a
 * text form. Dump turns the manager's tile sets and levels into comparable strings, and cBinary
 * builds binary files byte by byte. Together they check that both forms load the same world, that
 * damaged or oversized input stops reading while keeping the complete parts already read, that
 * only regular files are opened, and that entities find levels through the global manager while it
 * exists.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MapManager.h"
#include "support/LogCapture.h"
#include "support/ReadFile.h"
#include "support/ScratchDir.h"
#include "support/WorldHost.h"

namespace
{
// TV_TEST_DATA_DIR is expected to be defined by the build as the directory holding the sample
// files.
const std::string LEVELS_DIR = std::string(TV_TEST_DATA_DIR) + "/levels/";

// One line per tile set, and per level a header line (name, size, tile
// set) and a line of its cells as tile/flags, rows from the top.
struct sDump
{
    std::vector<std::string> Sets, Headers, Cells;
};

// Tile sets are looked up by the given names, and a missing set adds no line. The cells of each
// level are listed row by row with x inner, for example "1/15 -1/0 ...".
sDump Dump(cMapManager& Maps, const std::vector<std::string>& SetNames)
{
    sDump d;
    for (const std::string& Name : SetNames)
        if (const cTileSet* p = Maps.GetTileSet(Name.c_str()))
            d.Sets.push_back(Name + " " + std::to_string(p->GetTileWidth()) + "x" + std::to_string(p->GetTileHeight()) +
                             " " + std::to_string(p->GetCountX()) + "x" + std::to_string(p->GetCountY()));
    for (cLevel& l : Maps.GetLevels())
    {
        d.Headers.push_back(l.GetName() + " " + std::to_string(l.GetWidth()) + "x" + std::to_string(l.GetHeight()) +
                            " " + (l.GetTileSet() ? l.GetTileSet()->GetName() + "/" +
                                                        std::to_string(l.GetTileSet()->GetTileWidth())
                                                  : "none"));
        std::string Cells;
        for (int y = 0; y < l.GetHeight(); ++y)
            for (int x = 0; x < l.GetWidth(); ++x)
                Cells += std::to_string(l[x][y].Tile) + "/" + std::to_string(l[x][y].Flags) + " ";
        d.Cells.push_back(Cells);
    }
    return d;
}

// "empty" is listed so that each test can see that a tile set without levels is not kept.
const std::vector<std::string> SAMPLE_SETS = {"rock", "empty"};

// Little-endian writer for binary level data.
struct cBinary
{
    // Bytes starts with the three magic characters the loader tests for. Cases that append a
    // section to another file drop them with substr(3).
    std::string Bytes = "vss";
    // Only the low 16 bits are written, low byte first: 0x1234 becomes 0x34, then 0x12.
    cBinary& U16(long v)
    {
        Bytes += static_cast<char>(v & 0xFF);
        Bytes += static_cast<char>((v >> 8) & 0xFF);
        return *this;
    }
    cBinary& Name(const std::string& n)
    {
        Bytes += n;
        Bytes += '\0';
        Bytes += '\x01'; // spare byte
        return *this;
    }
    // A tile set header: its name, the tile width and height, two 1s and the number of levels that
    // follow.
    cBinary& Set(const std::string& n, long tw, long th, long Levels)
    {
        return Name(n).U16(tw).U16(th).U16(1).U16(1).U16(Levels);
    }
    // Every cell is written as tile 1 with flags BOUND_SOLID, so the bytes grow with w * h.
    cBinary& Level(const std::string& n, long w, long h)
    {
        Name(n).U16(w).U16(h);
        for (long i = 0; i < w * h; ++i)
            U16(1).U16(BOUND_SOLID);
        return *this;
    }
};

class MapManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scratch.Ok());
        ClearLog();
    }
    // Returns the full path, ready to pass to Load.
    std::string Write(const std::string& Name, const std::string& Bytes)
    {
        m_Scratch.Write(Name, Bytes);
        return m_Scratch / Name;
    }

    cTestHost m_Host;
    cScratchDir m_Scratch;
};

TEST_F(MapManagerTest, BinaryAndTextFormsLoadTheSameWorld)
{
    const sDump Expected{{"rock 32x32 8x4"},
                         {"cave 3x2 rock/32", "hall 1x1 rock/32", "pit 2x1 rock/32"},
                         {"1/15 -1/0 3/16 4/1 5/2 6/65535 ", "7/8 ", "1/4 2/4 "}};
    for (const char* File : {"sample.vss", "sample.txt"})
    {
        SCOPED_TRACE(File);
        cMapManager Maps;
        EXPECT_TRUE(Maps.Load((LEVELS_DIR + File).c_str()));
        const sDump d = Dump(Maps, SAMPLE_SETS);
        // A tile set without levels and a second set or level of a loaded
        // name are not kept; the second "rock" section's level uses the first.
        EXPECT_EQ(d.Sets, Expected.Sets);
        EXPECT_EQ(d.Headers, Expected.Headers);
        EXPECT_EQ(d.Cells, Expected.Cells);
        // The second "rock" section is dropped, and its level points at the first set's object
        // itself.
        EXPECT_EQ(Maps.GetLevel("pit")->GetTileSet(), Maps.GetTileSet("rock"));
        EXPECT_EQ(LogText(), "");
    }
}

TEST_F(MapManagerTest, LoadingAgainAddsNothingAndNamesMatchExactly)
{
    cMapManager Maps;
    Maps.Load((LEVELS_DIR + "sample.txt").c_str());
    cLevel* pCave = Maps.GetLevel("cave");
    Maps.Load((LEVELS_DIR + "sample.vss").c_str());
    Maps.Load((LEVELS_DIR + "sample.txt").c_str());
    // Loading the same content again, in either form, adds no level and keeps the first "cave"
    // object.
    EXPECT_EQ(Maps.GetLevels().size(), 3u);
    EXPECT_EQ(Maps.GetLevel("cave"), pCave);
    // Names match case-sensitively: "Cave" finds nothing.
    EXPECT_EQ(Maps.GetLevel("Cave"), nullptr);
    EXPECT_EQ(Maps.GetLevelIt("nowhere"), Maps.GetLevels().end());
    EXPECT_EQ(Maps.GetTileSet("empty"), nullptr);
    const sDump Before = Dump(Maps, SAMPLE_SETS);
    Maps.Free();
    EXPECT_TRUE(Maps.GetLevels().empty());
    EXPECT_EQ(Maps.GetTileSet("rock"), nullptr);

    // A CRLF text with blank lines before every name reads the same.
    std::string Crlf;
    for (char c : ReadFile(LEVELS_DIR + "sample.txt"))
        Crlf += c == '\n' ? std::string("\r\n \r\n") : std::string(1, c);
    Maps.Load(Write("crlf.txt", Crlf).c_str());
    const sDump After = Dump(Maps, SAMPLE_SETS);
    EXPECT_EQ(After.Sets, Before.Sets);
    EXPECT_EQ(After.Headers, Before.Headers);
    EXPECT_EQ(After.Cells, Before.Cells);
}

// Every proper prefix of a valid file: no crash, and whatever was kept
// is exactly what the whole file gives (text cannot tell a cut number
// from a whole one, so only the level headers are compared there).
TEST_F(MapManagerTest, EveryTruncationKeepsOnlyCompleteParts)
{
    for (const char* File : {"sample.vss", "sample.txt"})
    {
        SCOPED_TRACE(File);
        const std::string Whole = ReadFile(LEVELS_DIR + File);
        // A prefix of the binary file is read as binary only while its first three bytes survive,
        // so the log check below skips n = 0.
        const bool Binary = Whole.compare(0, 3, "vss") == 0;
        sDump Full;
        {
            cMapManager Maps;
            Maps.Load((LEVELS_DIR + File).c_str());
            Full = Dump(Maps, SAMPLE_SETS);
        }
        size_t LastCount = 0;
        // n runs to size - 1, so the whole file itself is never loaded here.
        for (size_t n = 0; n < Whole.size(); ++n)
        {
            cMapManager Maps;
            ClearLog();
            Maps.Load(Write("cut", Whole.substr(0, n)).c_str());
            const sDump d = Dump(Maps, SAMPLE_SETS);
            ASSERT_LE(d.Headers.size(), Full.Headers.size()) << n;
            // A longer prefix never keeps fewer levels than a shorter one.
            EXPECT_GE(d.Headers.size(), LastCount) << n;
            LastCount = d.Headers.size();
            for (size_t i = 0; i < d.Headers.size(); ++i)
            {
                EXPECT_EQ(d.Headers[i], Full.Headers[i]) << n;
                if (Binary)
                {
                    EXPECT_EQ(d.Cells[i], Full.Cells[i]) << n;
                }
            }
            if (Binary && n > 0)
            {
                EXPECT_NE(LogText().find("reading stopped there\n"), std::string::npos) << n;
            }
        }
        // The test expects that dropping only the last byte still keeps every level.
        EXPECT_EQ(LastCount, Full.Headers.size());
    }
}

TEST_F(MapManagerTest, SizesAreCheckedBeforeAnythingIsAllocated)
{
    // Each boundary is paired with its neighbour: tile width 1 passes and 0 fails, tile height
    // 1024 passes and 1025 fails, and 32767 tiles wide passes and 32768 fails. 65535 tiles high
    // fails even with width 0, so each side is capped, not just the cell count. 4097 x 4096 is
    // 16,781,312 cells, which exceeds the cap. 100 x 100 needs 10,000 cells but the file holds
    // bytes for one.
    struct
    {
        const char* What;
        std::string Tail; // the section after a valid one
        bool Kept;        // the tail's level "bad" is loaded
    } Cases[] = {
        {"tile width 0", cBinary().Set("b", 0, 8, 1).Level("bad", 1, 1).Bytes.substr(3), false},
        {"tile width 1", cBinary().Set("b", 1, 8, 1).Level("bad", 1, 1).Bytes.substr(3), true},
        {"tile height 1024", cBinary().Set("b", 8, 1024, 1).Level("bad", 1, 1).Bytes.substr(3), true},
        {"tile height 1025", cBinary().Set("b", 8, 1025, 1).Level("bad", 1, 1).Bytes.substr(3), false},
        {"32767 tiles wide", cBinary().Set("b", 8, 8, 1).Level("bad", 32767, 0).Bytes.substr(3), true},
        {"32768 tiles wide", cBinary().Set("b", 8, 8, 1).Level("bad", 32768, 0).Bytes.substr(3), false},
        {"65535 tiles high", cBinary().Set("b", 8, 8, 1).Level("bad", 0, 65535).Bytes.substr(3), false},
        {"more cells than the cap",
         cBinary().Set("b", 8, 8, 1).Name("bad").U16(4097).U16(4096).Bytes.substr(3), false},
        {"more cells than bytes left",
         cBinary().Set("b", 8, 8, 1).Name("bad").U16(100).U16(100).U16(1).U16(1).Bytes.substr(3), false},
    };
    for (const auto& c : Cases)
    {
        SCOPED_TRACE(c.What);
        cMapManager Maps;
        ClearLog();
        // The leading number is the count of sections, here two: the valid one and the tail.
        const std::string File = cBinary().U16(2).Set("a", 8, 8, 1).Level("good", 1, 1).Bytes + c.Tail;
        Maps.Load(Write("sizes.vss", File).c_str());
        EXPECT_NE(Maps.GetLevel("good"), nullptr);
        // A rejected tail logs "reading stopped" and leaves the earlier level "good" in place.
        EXPECT_EQ(Maps.GetLevel("bad") != nullptr, c.Kept);
        EXPECT_EQ(LogText().find("reading stopped") != std::string::npos, !c.Kept) << LogText();
    }
}

TEST_F(MapManagerTest, MalformedTextStopsTheReader)
{
    const char* Cases[] = {
        "1\nset\n8 8 1 1\n2\ngood\n1 1\n5\n1\nbad\n5000 5000\n1 1\n",  // far larger than the file
        "1\nset\n8 8 1 1\n2\ngood\n1 1\n5\n1\nbad\n1 1\nx 1\n",        // no number
        "1\nset\n8 8 1 1\n2\ngood\n1 1\n5\n1\nbad\n1 1\n40000 1\n",    // tile out of range
        "1\nset\n8 8 1 1\n2\ngood\n1 1\n5\n1\nbad\n1 1\n1 -1\n",       // flags out of range
        "1\nset\n8 8 1 1\n2\ngood\n1 1\n5\n1\nbad\n-1 1\n",            // negative size
        "1\nset\n8 8 1 1\n2\ngood\n1 1\n5\n1\nbad\n1 1\n99999999999999999999 1\n",
    };
    for (const char* Text : Cases)
    {
        SCOPED_TRACE(Text);
        cMapManager Maps;
        ClearLog();
        // Each text breaks only in the second section, so "good" must survive while "bad" is never
        // added.
        Maps.Load(Write("bad.txt", Text).c_str());
        EXPECT_NE(Maps.GetLevel("good"), nullptr);
        EXPECT_EQ(Maps.GetLevel("bad"), nullptr);
        EXPECT_NE(LogText().find("reading stopped there\n"), std::string::npos);
    }
}

TEST_F(MapManagerTest, OnlyRegularFilesAreOpened)
{
    const std::string Fifo = m_Scratch / "pipe";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer appears, so the time is taken to catch a
    // loader that opened it.
    const auto Start = std::chrono::steady_clock::now();
    cMapManager Maps;
    // A FIFO, a directory, a missing file and a device are each accepted without error and add
    // nothing.
    for (const std::string& Name : {Fifo, m_Scratch.Path(), m_Scratch / "missing", std::string("/dev/zero")})
        EXPECT_TRUE(Maps.Load(Name.c_str())) << Name;
    EXPECT_TRUE(Maps.GetLevels().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5)) << "opening a pipe blocked";
}

TEST_F(MapManagerTest, EntitiesFindLevelsThroughTheManagerWhileItExists)
{
    // All eleven elements are zero except element 6, which holds the level name that SetPos
    // resolves through the manager.
    ZOLT::sArray Pos(11);
    for (int i = 0; i < 11; ++i)
        Pos.Elements[i] = 0;
    Pos.Elements[6] = "hall";
    cEntity e;
    {
        cMapManager Maps;
        Maps.Load((LEVELS_DIR + "sample.txt").c_str());
        EXPECT_EQ(g_pMapManager, &Maps);
        e.SetPos(ZOLT::sOp(Pos));
        EXPECT_EQ(e.GetPosition().pLevel, Maps.GetLevel("hall"));
    }
    // Once the manager is destroyed, the global pointer is null again and the same name finds no
    // level.
    EXPECT_EQ(g_pMapManager, nullptr);
    e.SetPos(ZOLT::sOp(Pos));
    EXPECT_EQ(e.GetPosition().pLevel, nullptr);
}

#ifdef TAVRUNE_CLIENT
TEST_F(MapManagerTest, TileSetImagesAreAskedForByCheckedName)
{
    cMapManager Maps;
    // Four sections: "rock", a name climbing out of the tiles directory, an empty name and "rock"
    // again. All four levels load.
    const std::string File = cBinary()
                                 .U16(4)
                                 .Set("rock", 8, 8, 1).Level("a", 1, 1)
                                 .Set("../up", 8, 8, 1).Level("b", 1, 1)
                                 .Set("", 8, 8, 1).Level("c", 1, 1)
                                 .Set("rock", 8, 8, 1).Level("d", 1, 1)
                                 .Bytes;
    Maps.Load(Write("images.vss", File).c_str());
    EXPECT_EQ(Maps.GetLevels().size(), 4u);
    // Only the first "rock" asks for an image; the second reuses the set already loaded. The
    // climbing name is refused by the name check, which logs it.
    EXPECT_EQ(m_Host.Images, std::vector<std::string>{"tiles/rock.png"});
    EXPECT_NE(LogText().find("Refused script name tiles/../up.png"), std::string::npos);
}
#endif
} // namespace
