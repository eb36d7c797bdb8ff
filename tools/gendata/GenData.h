#ifndef TV_TOOLS_GENDATA_H
#define TV_TOOLS_GENDATA_H

#include <string>

// Writes a small playable set-up into the data directory Dir (the server
// tests and benchmarks use it; the bundled content lives in data/): the map
// "maps/default.tvw" with its level data "maps/default.txt" (one level,
// "arena", with a floor and two respawn points), the script
// "scripts/server.zss" and "serverscriptlist.txt" naming it. Existing
// files of those names are replaced; nothing else is touched. False when a
// file cannot be written.
bool GenerateServerData(const std::string& Dir);

// Level data text of one level "arena" of Width x Height tiles of
// GEN_TILE_SIZE pixels whose bottom row is solid.
std::string GenLevelData(int Width, int Height);

// The arena's size in tiles and the tile size in pixels.
constexpr int GEN_LEVEL_WIDTH = 40;
constexpr int GEN_LEVEL_HEIGHT = 15;
constexpr int GEN_TILE_SIZE = 32;

#endif
