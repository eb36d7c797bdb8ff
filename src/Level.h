#ifndef TV_WORLD_LEVEL_H
#define TV_WORLD_LEVEL_H

#include <SDL/SDL.h>

#include <list>
#include <string>
#include <vector>

#include "Entity.h"
#include "Trigger.h"

// A level is a grid of tiles drawn from one tile set; tile flags make a
// tile solid. Levels and tile sets are loaded and owned by the map manager.

#ifdef TAVRUNE_CLIENT
class cImage;
class c2DGraphics;
#endif

// Sides of a solid tile. In collision results a side names the obstacle's
// face: moving right into a wall hits its BOUND_LEFT.
enum MAP_BOUND : Uint8
{
    BOUND_TOP = 1,
    BOUND_LEFT = 2,
    BOUND_BOTTOM = 4,
    BOUND_RIGHT = 8,
    BOUND_NONE = 16,
    BOUND_XWALL = BOUND_LEFT | BOUND_RIGHT,
    BOUND_YWALL = BOUND_TOP | BOUND_BOTTOM,
    BOUND_SOLID = BOUND_XWALL | BOUND_YWALL
};

struct sTile
{
    Sint16 Tile = 0;  // image number in the tile set, from 1 across its rows; 0 or less = none
    Uint16 Flags = 0; // low four bits: MAP_BOUND sides; the rest mean nothing here

    // Any side bit makes the tile solid, whichever side it is.
    bool IsSolid() const { return (Flags & BOUND_SOLID) != 0; }
};

class cTileSet
{
public:
    cTileSet(const std::string& Name, Uint16 TileWidth, Uint16 TileHeight, Uint16 CountX, Uint16 CountY)
        : m_Name(Name), m_TileWidth(TileWidth), m_TileHeight(TileHeight), m_TileCountX(CountX), m_TileCountY(CountY)
    {
    }

    Uint16 GetTileWidth() const { return m_TileWidth; }
    Uint16 GetTileHeight() const { return m_TileHeight; }
    Uint16 GetCountX() const { return m_TileCountX; }
    Uint16 GetCountY() const { return m_TileCountY; }
    const std::string& GetName() const { return m_Name; }
#ifdef TAVRUNE_CLIENT
    cImage* GetImage() const { return m_pTileSet; }
    void SetImage(cImage* pImage) { m_pTileSet = pImage; }
    // Tile n with its top left at the renderer's position; tile 0, numbers
    // past the set and a set without image draw nothing.
    void Draw(short n) const;
    // The raw pixel (in the image's own format) at the centre of tile n; 0
    // without image or for a number outside the set.
    Uint32 GetColour(short n) const;
#endif

private:
    std::string m_Name;
    Uint16 m_TileWidth;  // pixels of one tile; the loader refuses 0
    Uint16 m_TileHeight;
    Uint16 m_TileCountX; // tiles across the tile-set image
    Uint16 m_TileCountY; // tiles down
#ifdef TAVRUNE_CLIENT
    cImage* m_pTileSet = nullptr; // "tiles/" + name + ".png" from the image cache; null when it did not load
#endif
};

// The result of a moving box's collision with a level.
struct sCollisionStats
{
    Uint8 Where = 0;         // MAP_BOUND faces hit; 0 for none
    float Time = -1.0f;      // ms from the start of the step to the contact; -1 for none
    bool Collision = false;
    Sint16 x = 0, y = 0;     // obstacle cell; -1, or the width or height, for the border
};

// Edges of a box at a position: left, right, top, bottom.
void GetAbsBinding(const sPosition& Pos, const SDL_Rect& Bindings, float* Char);

class cLevel
{
public:
    explicit cLevel(const std::string& Name = std::string()) : m_Name(Name) {}

    const std::string& GetName() const { return m_Name; }
    cTileSet* GetTileSet() const { return m_pTileSet; }
    void SetTileSet(cTileSet* pTileSet) { m_pTileSet = pTileSet; }
    const std::string& GetBGFile() const { return m_BGFile; }
    void SetBGFile(const std::string& File) { m_BGFile = File; }
    const std::string& GetMusicFile() const { return m_MusicFile; }
    void SetMusicFile(const std::string& File) { m_MusicFile = File; }
#ifdef TAVRUNE_CLIENT
    cImage* GetBG() const { return m_pBG; }
    void SetBG(cImage* pBG) { m_pBG = pBG; }
    // Background and the visible tiles for a camera whose top left is
    // (off_x, off_y); Bottom is the view's height in pixels.
    void DrawMap(c2DGraphics& Graphics, float off_x, float off_y, int Bottom, bool DrawBG) const;
    // A new picture of the level, Scale pixels per tile; the caller frees it.
    SDL_Surface* DrawMinimap(Uint8 Scale) const;
#endif

    int GetWidth() const { return static_cast<int>(m_Tile.size()); }
    int GetHeight() const { return m_Tile.empty() ? 0 : static_cast<int>(m_Tile.front().size()); }
    // Pixel sizes; 0 without a tile set.
    int GetPxWidth() const;
    int GetPxHeight() const;

    // Column x, unchecked like a vector's.
    std::vector<sTile>& operator[](int x) { return m_Tile[x]; }
    const std::vector<sTile>& operator[](int x) const { return m_Tile[x]; }

    // w columns of h tiles; new tiles are (0, 0).
    void Resize(int w, int h);
    void Free() { m_Tile.clear(); }

    // Appends a copy and returns the stored one (addresses stay while listed).
    cTrigger& AddTrigger(const cTrigger& Trigger);
    std::list<cTrigger>& GetTriggers() { return m_Triggers; }
    const std::list<cTrigger>& GetTriggers() const { return m_Triggers; }

    // Outside the grid everything is solid.
    bool IsSolid(int x, int y) const;

    // The swept collision of Entity's box over the next Elapse ms with the
    // grid; the entity does not move. Empty without a tile set or at rest.
    sCollisionStats Collision(const cEntity& Entity, float Elapse) const;

#ifdef TAVRUNE_SERVER
    // Calls the host's Trigger for each trigger Entity touches within
    // Elapsed ms, in order, until a script has moved it out of this level.
    void CheckTriggers(cEntity& Entity, float Elapsed) const;
    // Without a tile set there is no contact: in the air, no ceiling, no wall.
    bool InAir(const cEntity& Entity) const;
    bool CloseCeiling(const cEntity& Entity) const;
    // pLeft (may be null) tells on which side the wall is.
    bool CloseWall(const cEntity& Entity, bool* pLeft) const;
#else
    void CheckTriggers(cEntity&, float) const {}
#endif

private:
    std::string m_Name;                     // unique within the map manager
    std::vector<std::vector<sTile>> m_Tile; // [x][y]; every column has the same length
    std::list<cTrigger> m_Triggers;         // in the order added
    cTileSet* m_pTileSet = nullptr;         // owned by the map manager
#ifdef TAVRUNE_CLIENT
    cImage* m_pBG = nullptr; // set by the client when the server names the background
#endif
    std::string m_BGFile;
    std::string m_MusicFile;
};

#endif
