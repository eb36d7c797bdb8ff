/*
 * Writes a small server set-up into a directory. GenLevelData builds the level data text of one
 * tile set "ground" with one tile and one level "arena" whose last row is floor.
 * GenerateServerData creates the directories and writes the map, level data, script and script
 * list through Write.
 */
#include "GenData.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace
{
bool Write(const std::string& Path, const std::string& Text)
{
    std::ofstream Out(Path, std::ios::out | std::ios::trunc | std::ios::binary);
    Out << Text;
    // True only when the file opened and the text reached the stream.
    return static_cast<bool>(Out);
}
}  // namespace

// One tile set of a single tile; the arena's bottom row is solid on every
// side, everything above it is open.
std::string GenLevelData(int Width, int Height)
{
    std::ostringstream Out;
    Out << "1\nground\n" << GEN_TILE_SIZE << ' ' << GEN_TILE_SIZE << " 1 1\n";
    Out << "1\narena\n" << Width << ' ' << Height << '\n';
    for (int Pass = 0; Pass < 2; ++Pass)  // tile numbers, then flags
        for (int y = 0; y < Height; ++y)
        {
            for (int x = 0; x < Width; ++x)
            {
                const bool Floor = y == Height - 1;
                // For Width 3 and Height 2 the rows come out as "0 0 0", "1 1 1", then "0 0 0",
                // "15 15 15".
                Out << (x ? " " : "") << (Floor ? (Pass ? 15 : 1) : 0);
            }
            Out << '\n';
        }
    return Out.str();
}

bool GenerateServerData(const std::string& Dir)
{
    // Failures are ignored here, as when a directory exists; a directory that cannot be made shows
    // up as a failed Write.
    mkdir(Dir.c_str(), 0755);
    mkdir((Dir + "/maps").c_str(), 0755);
    mkdir((Dir + "/scripts").c_str(), 0755);
    const std::string Map =
        "# Written by gendata: a one-level arena for trying the server out.\n"
        "TVMFILE maps/default.txt\n"
        "MAP arena\n"
        "RESPAWNPOINT 100 300\n"
        "RESPAWNPOINT 1100 300\n";
    const std::string Script =
        "// Written by gendata: the server's start-up script.\n"
        "func _main()\n"
        "{\n"
        "    print \"Server script loaded\\n\";\n"
        "}\n"
        "\n"
        "func respawn(player)\n"
        "{\n"
        "}\n";
    // The && stops at the first file that fails, leaving the later files unwritten.
    return Write(Dir + "/maps/default.tvw", Map) && Write(Dir + "/maps/default.txt", GenLevelData(GEN_LEVEL_WIDTH, GEN_LEVEL_HEIGHT)) &&
           Write(Dir + "/scripts/server.zss", Script) && Write(Dir + "/serverscriptlist.txt", "server.zss\n");
}
