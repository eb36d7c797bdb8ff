#ifndef TV_TOOLS_LEVELGEN_H
#define TV_TOOLS_LEVELGEN_H

#include <string>
#include <vector>

// The level generator: turns a level source (tile sets with a legend of
// characters, and levels drawn as rows of those characters) into a level
// data file, in the text form or the binary form that the map manager reads.
//
// Source format, one statement a line; blank lines and lines whose first
// non-blank character is '#' are comments (except inside a level):
//
//   tileset NAME TILE-WIDTH TILE-HEIGHT TILES-ACROSS TILES-DOWN
//   tile CHAR TILE-NUMBER FLAGS [anything: a comment]
//   level NAME
//   |row of CHARs, one per cell|      (as many as the level is high)
//   end
//
// A tile line belongs to the latest tile set, a level to the latest tile
// set; every row of a level has the same width.

struct sGenLevel
{
    std::string Name;
    int Width = 0, Height = 0;
    std::vector<int> Tiles, Flags; // rows from the top, each row from the left
};

struct sGenTileSet
{
    std::string Name;
    int TileWidth = 0, TileHeight = 0, CountX = 0, CountY = 0;
    std::vector<sGenLevel> Levels;
};

// Reads a level source. False with Error naming the line when it is
// malformed.
bool ParseLevelSource(const std::string& Source, std::vector<sGenTileSet>& Out, std::string& Error);

// The level data file in the text form and in the binary ("vss") form.
std::string LevelDataText(const std::vector<sGenTileSet>& Sets);
std::string LevelDataBinary(const std::vector<sGenTileSet>& Sets);

// A level can hold at most this many tile sets, levels and cells per side:
// the file's counts and sizes are 16-bit numbers.
constexpr int GEN_MAX_COUNT = 65535;

#endif
