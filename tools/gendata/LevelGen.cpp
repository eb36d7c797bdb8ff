/*
 * Turns a level source into tile sets with their levels, then writes them as text or binary level
 * data. ParseLevelSource reads one line at a time: outside a level it takes tileset, tile and
 * level statements, and after a level statement every line is a row of that level until "end". The
 * legend of characters is emptied at each tileset, so each set has its own characters. Both
 * writers give sets and levels in source order; the text form lists all tile rows and then all
 * flag rows, while the binary form pairs tile and flags cell by cell.
 */
#include "LevelGen.h"

#include <map>
#include <sstream>

namespace
{
// One legend character's tile number and flags, copied into every cell drawn with that character.
struct sLegendEntry
{
    int Tile, Flags;
};

// Empty and all-blank lines count as comments too.
bool IsComment(const std::string& Line)
{
    const size_t First = Line.find_first_not_of(" \t\r");
    return First == std::string::npos || Line[First] == '#';
}

// Strips spaces, tabs and carriage returns at both ends, so sources with CRLF line ends still
// match "end" and the '|' delimiters.
std::string Trimmed(const std::string& Line)
{
    const size_t First = Line.find_first_not_of(" \t\r");
    const size_t Last = Line.find_last_not_of(" \t\r");
    return First == std::string::npos ? "" : Line.substr(First, Last - First + 1);
}

bool InRange(int Value, int Low, int High) { return Value >= Low && Value <= High; }

// Low byte first; 300 gives 0x2C then 0x01, and -1 gives 0xFF 0xFF.
void PutU16(std::string& Out, int Value)
{
    Out.push_back(static_cast<char>(Value & 0xFF));
    Out.push_back(static_cast<char>((Value >> 8) & 0xFF));
}

void PutName(std::string& Out, const std::string& Name)
{
    Out += Name;
    Out.push_back('\0');
    Out.push_back('\0'); // the spare byte after every name
}
}  // namespace

bool ParseLevelSource(const std::string& Source, std::vector<sGenTileSet>& Out, std::string& Error)
{
    Out.clear();
    std::map<char, sLegendEntry> Legend;
    // Stays valid while rows are read, since that branch never adds to Out or to the set's Levels.
    sGenLevel* pLevel = nullptr; // the level whose rows are being read
    std::istringstream In(Source);
    std::string Line;
    int Number = 0;
    auto Fail = [&](const std::string& Why) {
        Error = "line " + std::to_string(Number) + ": " + Why;
        return false;
    };
    while (std::getline(In, Line))
    {
        ++Number;
        // Inside a level, comment and blank lines are not skipped, so a blank line fails as a
        // malformed row.
        if (pLevel)
        {
            const std::string Row = Trimmed(Line);
            if (Row == "end")
            {
                if (pLevel->Height == 0)
                    return Fail("level " + pLevel->Name + " has no rows");
                pLevel = nullptr;
                continue;
            }
            if (Row.size() < 2 || Row.front() != '|' || Row.back() != '|')
                return Fail("a row is written between two '|'");
            const std::string Cells = Row.substr(1, Row.size() - 2);
            // The first row fixes the width that every later row must match.
            if (pLevel->Height == 0)
                pLevel->Width = static_cast<int>(Cells.size());
            if (static_cast<int>(Cells.size()) != pLevel->Width)
                return Fail("row of " + std::to_string(Cells.size()) + " cells in a level " +
                            std::to_string(pLevel->Width) + " wide");
            // Height is checked before it is counted up, so a level stops at 65535 rows; at Height
            // 65535 the next row is refused.
            if (pLevel->Width > GEN_MAX_COUNT || pLevel->Height >= GEN_MAX_COUNT)
                return Fail("level " + pLevel->Name + " is too large");
            for (char c : Cells)
            {
                auto It = Legend.find(c);
                if (It == Legend.end())
                    return Fail(std::string("character '") + c + "' is not in the tile set's legend");
                // Cells are appended row by row, so cell (x, y) ends up at index y * Width + x.
                pLevel->Tiles.push_back(It->second.Tile);
                pLevel->Flags.push_back(It->second.Flags);
            }
            ++pLevel->Height;
            continue;
        }
        if (IsComment(Line))
            continue;
        std::istringstream Words(Line);
        std::string Keyword;
        Words >> Keyword;
        if (Keyword == "tileset")
        {
            sGenTileSet Set;
            // Tile sizes must be at least 1, while the counts across and down may be 0.
            if (!(Words >> Set.Name >> Set.TileWidth >> Set.TileHeight >> Set.CountX >> Set.CountY) ||
                !InRange(Set.TileWidth, 1, GEN_MAX_COUNT) || !InRange(Set.TileHeight, 1, GEN_MAX_COUNT) ||
                !InRange(Set.CountX, 0, GEN_MAX_COUNT) || !InRange(Set.CountY, 0, GEN_MAX_COUNT))
                return Fail("tileset NAME TILE-WIDTH TILE-HEIGHT TILES-ACROSS TILES-DOWN");
            if (Out.size() >= GEN_MAX_COUNT)
                return Fail("too many tile sets");
            Out.push_back(Set);
            Legend.clear();
        }
        else if (Keyword == "tile")
        {
            std::string Char;
            sLegendEntry Entry{};
            if (Out.empty())
                return Fail("a tile line before any tile set");
            // CHAR is one word, so a blank cannot be a legend character, and '|' is barred because
            // it delimits rows; words after FLAGS are ignored.
            if (!(Words >> Char >> Entry.Tile >> Entry.Flags) || Char.size() != 1 || Char == "|" ||
                !InRange(Entry.Tile, -32768, 32767) || !InRange(Entry.Flags, 0, GEN_MAX_COUNT))
                return Fail("tile CHAR TILE-NUMBER FLAGS");
            if (!Legend.emplace(Char[0], Entry).second)
                return Fail("character '" + Char + "' is in the legend twice");
        }
        else if (Keyword == "level")
        {
            sGenLevel Level;
            if (Out.empty())
                return Fail("a level before any tile set");
            if (!(Words >> Level.Name))
                return Fail("level NAME");
            if (Out.back().Levels.size() >= GEN_MAX_COUNT)
                return Fail("too many levels");
            Out.back().Levels.push_back(Level);
            pLevel = &Out.back().Levels.back();
        }
        else
            return Fail("unknown statement '" + Keyword + "'");
    }
    if (pLevel)
        return Fail("level " + pLevel->Name + " has no end");
    return true;
}

std::string LevelDataText(const std::vector<sGenTileSet>& Sets)
{
    std::ostringstream Out;
    Out << Sets.size() << '\n';
    for (const sGenTileSet& Set : Sets)
    {
        Out << Set.Name << '\n'
            << Set.TileWidth << ' ' << Set.TileHeight << ' ' << Set.CountX << ' ' << Set.CountY << '\n'
            << Set.Levels.size() << '\n';
        for (const sGenLevel& Level : Set.Levels)
        {
            Out << Level.Name << '\n' << Level.Width << ' ' << Level.Height << '\n';
            // Every tile row comes first, then every flag row, in the same layout GenLevelData
            // writes.
            for (const std::vector<int>* pCells : {&Level.Tiles, &Level.Flags})
                for (int y = 0; y < Level.Height; ++y)
                {
                    for (int x = 0; x < Level.Width; ++x)
                        Out << (x ? " " : "") << (*pCells)[static_cast<size_t>(y * Level.Width + x)];
                    Out << '\n';
                }
        }
    }
    return Out.str();
}

std::string LevelDataBinary(const std::vector<sGenTileSet>& Sets)
{
    // The three letters carry no terminator; the set count follows at once.
    std::string Out = "vss";
    PutU16(Out, static_cast<int>(Sets.size()));
    for (const sGenTileSet& Set : Sets)
    {
        PutName(Out, Set.Name);
        PutU16(Out, Set.TileWidth);
        PutU16(Out, Set.TileHeight);
        PutU16(Out, Set.CountX);
        PutU16(Out, Set.CountY);
        PutU16(Out, static_cast<int>(Set.Levels.size()));
        for (const sGenLevel& Level : Set.Levels)
        {
            PutName(Out, Level.Name);
            PutU16(Out, Level.Width);
            PutU16(Out, Level.Height);
            // The parser gives Tiles and Flags the same length, Width * Height.
            for (size_t i = 0; i < Level.Tiles.size(); ++i)
            {
                PutU16(Out, Level.Tiles[i]); // two's complement: the reader takes it signed
                PutU16(Out, Level.Flags[i]);
            }
        }
    }
    return Out;
}
