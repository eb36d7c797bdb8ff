#ifndef TV_WORLD_MAPMANAGER_H
#define TV_WORLD_MAPMANAGER_H

#include <SDL/SDL.h>

#include <cstdio>
#include <list>
#include <string>

#include "Level.h"
#include "framework/Singleton.h"

// Level data files: tile sets and the levels drawn with them, read by both
// programs (the client loads whatever files its server names, so the
// reader treats every byte as hostile).

// Fixed underlying type: the value comes from the network, and any number
// must stay a defined value that receivers can refuse.
enum RESOURCE_TYPES : Uint32
{
    RESOURCE_MAP = 0 // a level data file
};

// A file that joining clients must load.
struct sResource
{
    RESOURCE_TYPES Type = RESOURCE_MAP;
    std::string File; // as written in the map file
};

// A level may have at most this many cells: 4096 x 4096 tiles is far more
// than any map needs and keeps one level's grid below 64 MB.
constexpr Sint64 MAX_LEVEL_CELLS = Sint64(4096) * 4096;
// Collision results name the border by the level's width or height in a
// signed 16-bit cell number.
constexpr int MAX_LEVEL_SIDE = 32767;
// Tile sizes in pixels: 0 would divide by zero in every grid query, and no
// tile image is larger.
constexpr int MIN_TILE_SIZE = 1;
constexpr int MAX_TILE_SIZE = 1024;

// Opens Name for reading when it is a regular file (never a device, pipe
// or directory) and reports its size; null otherwise.
std::FILE* OpenRegularFile(const char* Name, long* pSize);

class cMapManager;
// The map manager while it exists; the decoder of positions finds levels
// through it. Set and cleared by the main thread.
extern cMapManager* g_pMapManager;

// Owns every loaded tile set and level, in load order. Entries keep their
// addresses until Free. No lock of its own: in the server the main and
// join threads use it under the world lock.
class cMapManager : public cSingleton<cMapManager>
{
public:
    cMapManager();
    ~cMapManager() override;

    // Adds the tile sets and levels of a level data file ("vss" binary or
    // text) whose names are not loaded yet. A malformed or truncated file
    // stops the reader with a log line: what was complete stays. True
    // whenever it returns; a file that does not open adds nothing.
    bool Load(const char* Filename);
    // Reads a level data file whole without adding anything: false with
    // Problem set when it does not open or is malformed or truncated.
    bool Check(const char* Filename, std::string& Problem);
    void Free();

    std::list<cLevel>& GetLevels() { return m_Levels; }
    // Names compare exactly; the first match wins.
    cLevel* GetLevel(const char* Identifier);
    std::list<cLevel>::iterator GetLevelIt(const char* Identifier);
    cTileSet* GetTileSet(const char* Identifier);

private:
    // Load and Check: adds what is new only when Keep; false with Problem
    // set when the file does not open or the reader stopped early.
    bool Read(const char* Filename, bool Keep, std::string& Problem);

    std::list<cTileSet> m_TileSets; // load order
    std::list<cLevel> m_Levels;     // load order; levels point into m_TileSets
};

#endif
