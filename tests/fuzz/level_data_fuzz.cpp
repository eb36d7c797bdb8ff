// libFuzzer target: arbitrary bytes as a level data file, read in both
// forms ("vss" selects the binary one). Whatever is kept must respect the
// reader's caps and be safe to query: every level has its tile set,
// columns of one length, and answers the collision and contact queries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MapManager.h"

namespace
{
std::string ScratchFile()
{
    char Name[] = "/tmp/tv_level_fuzz_XXXXXX";
    const int fd = mkstemp(Name);
    if (fd < 0)
        std::abort();
    close(fd);
    return Name;
}

void Check(const cLevel& Level)
{
    const cTileSet* pSet = Level.GetTileSet();
    if (!pSet || pSet->GetTileWidth() < MIN_TILE_SIZE || pSet->GetTileWidth() > MAX_TILE_SIZE ||
        pSet->GetTileHeight() < MIN_TILE_SIZE || pSet->GetTileHeight() > MAX_TILE_SIZE)
        std::abort();
    const int w = Level.GetWidth(), h = Level.GetHeight();
    if (w > MAX_LEVEL_SIDE || h > MAX_LEVEL_SIDE || static_cast<Sint64>(w) * h > MAX_LEVEL_CELLS)
        std::abort();
    for (int x = 0; x < w; ++x)
        if (static_cast<int>(Level[x].size()) != h)
            std::abort();

    // A box sweeping across the level in each direction, and standing in it.
    cEntity Box;
    Box.GetBinding() = SDL_Rect{-5, -7, 10, 14};
    const float Speeds[][4] = {{300, 0, 0, 0}, {-300, 0, 0, 0}, {0, 300, 0, 0}, {0, -200, 0, 900}, {250, 250, 0, 0}};
    for (const float* s : Speeds)
    {
        sPosition& p = Box.GetPosition();
        p.x = pSet->GetTileWidth() * 1.5f + 0.5f;
        p.y = pSet->GetTileHeight() * 1.5f + 0.5f;
        p.x_vel = s[0], p.y_vel = s[1], p.x_acc = s[2], p.y_acc = s[3];
        const sCollisionStats r = Level.Collision(Box, 2000);
        if (r.Collision != (r.Time >= 0) || r.x < -1 || r.x > w || r.y < -1 || r.y > h)
            std::abort();
        bool Left;
        (void)Level.InAir(Box);
        (void)Level.CloseCeiling(Box);
        (void)Level.CloseWall(Box, &Left);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const std::string File = ScratchFile();
    std::FILE* f = std::fopen(File.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(Data, 1, Size, f);
    std::fclose(f);

    cMapManager Maps;
    Maps.Load(File.c_str());
    for (const cLevel& Level : Maps.GetLevels())
        Check(Level);
    return 0;
}
